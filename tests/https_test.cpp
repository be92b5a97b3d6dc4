// HTTPS from the update server: the VAN step against the example server served over HTTPS with
// the build's throwaway certificates (scripts/make-test-certs.sh), the roots a profile declares,
// and the rehearsal tool's HTTPS server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/setup_main.h"
#include "install/install_steps.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "rehearse/update_server.h"
#include "support/machine_builder.h"
#include "support/served_tree.h"
#include "support/setup_harness.h"
#include "support/text_files.h"

namespace fs = std::filesystem;
using testing_support::Harness;

namespace {

const fs::path kCerts = TEST_CERTS_DIR;
// Ends in a backslash, so a file name can be appended directly.
const std::wstring kSystem = L"C:\\WINDOWS\\system32\\";

// Every certificate is paired with the same server.key, so it must have been issued for that key
// or the server does not start. A failure is reported here and null is returned, so callers need
// an ASSERT before they use the server.
std::unique_ptr<rehearse::UpdateServer> ServeExample(const std::string& certificate) {
  std::string error;
  auto server = rehearse::UpdateServer::Start(UPDATE_SERVER_DIR, error, 0, {kCerts / certificate, kCerts / "server.key"});
  EXPECT_TRUE(server) << error;
  return server;
}

// A Korean XP store PC with the VAN module ticked, downloading from server.
std::unique_ptr<Harness> VanStep(const std::wstring& server, MachineBuilder b) {
  // XP SP3 is applied here, so callers only pass what differs, which is whether the PC trusts the
  // test root.
  auto h = testing_support::StepHarness(server, b.XpSp3());
  h->form().VanModuleCheckBox->SetChecked(true);
  // The first entry is the TOVI module, whose TOVI_Ex.7z and TOVIVan32.dll the tests look for.
  h->form().VanSecurityModuleComboBox->SetItemIndex(0);
  return h;
}

// The profile entry holds the path of the root's PEM file, not its content. A plain
// MachineBuilder() therefore stands for a PC that does not know this root.
MachineBuilder TrustingTheTestRoot() { return MachineBuilder().Set(L"TrustedRoots", L"MartSetupTestRoot", text::FromUtf8((kCerts / "ca.pem").string())); }

// Download events whose method matches exactly, copied in journal order.
std::vector<plat::JournalEvent> Requests(const Harness& h, const std::wstring& method) {
  std::vector<plat::JournalEvent> out;
  for (const auto& e : h.Events("download"))
    if (e.Get("method") == method) out.push_back(e);
  return out;
}

}  // namespace

TEST(Https, TheVanStepInstallsFromAServerWhoseRootThePcTrusts) {
  auto server = ServeExample("server.pem");
  ASSERT_TRUE(server);
  ASSERT_EQ(server->Address().rfind("https://127.0.0.1:", 0), 0u);
  auto h = VanStep(text::FromUtf8(server->Address()), TrustingTheTestRoot());

  ASSERT_TRUE(InstallVanModule(h->form().context()));
  EXPECT_TRUE(h->pc().FileExists(kSystem + L"TOVIVan32.dll"));
  EXPECT_TRUE(h->Boxes().empty());
  auto gets = Requests(*h, L"GET");
  // Exactly two transfers: a file fetched a second time would raise the count.
  ASSERT_EQ(gets.size(), 2u);
  for (const auto& g : gets) {
    // Both files must come from this server and its common setup folder, over the HTTPS address.
    EXPECT_EQ(g.Get("address").rfind(text::FromUtf8(server->Address()) + L"/FTP/Update/Common/Setup/", 0), 0u);
    EXPECT_EQ(g.Get("result"), L"ok");
  }
}

// Each refused certificate: three refused header requests, no GET, the step's own download
// message, and nothing of the module on the PC.
TEST(Https, RefusedCertificatesFailTheStepWithItsDownloadMessage) {
  // The first two rows reach "untrusted" from opposite sides: a PC that trusts the test root meets
  // a certificate from another one, then a good certificate meets a PC without the root. The last
  // two trust the root, so only the name or the expiry date can be the reason.
  struct Case {
    const char* certificate;
    bool pcTrustsTheTestRoot;
    // Only the beginning of the journal's result, which may go on after it.
    std::wstring reason;
    const char* what;
  } cases[] = {
      {"other-server.pem", true, L"certificate refused: untrusted", "issued by a root the PC was not told of"},
      {"server.pem", false, L"certificate refused: untrusted", "the test root, on a PC that does not trust it"},
      {"wrong-name.pem", true, L"certificate refused: name mismatch (it is not made out to 127.0.0.1)", "made out to another host"},
      {"expired.pem", true, L"certificate refused: expired", "expired in 2020"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = ServeExample(c.certificate);
    ASSERT_TRUE(server);
    auto h = VanStep(text::FromUtf8(server->Address()), c.pcTrustsTheTestRoot ? TrustingTheTestRoot() : MachineBuilder());

    EXPECT_FALSE(InstallVanModule(h->form().context()));
    // The folder's checksum list is the first request: three refusals, and no file of a folder
    // whose list could not be had is asked for.
    std::vector<plat::JournalEvent> fetches;
    // The requests for the checksum list are journaled under "sums", not "download", so Requests()
    // does not see them.
    for (const auto& e : h->Events("sums"))
      if (e.Get("op") == L"fetch") fetches.push_back(e);
    // ASSERT rather than EXPECT, because with an empty list the loop below would check nothing and
    // still pass.
    ASSERT_EQ(fetches.size(), 3u);
    for (const auto& e : fetches) EXPECT_EQ(e.Get("result").rfind(c.reason, 0), 0u) << text::ToUtf8(e.Get("result"));
    EXPECT_TRUE(Requests(*h, L"HEAD").empty());
    EXPECT_TRUE(Requests(*h, L"GET").empty());
    // Three refusals lead to a single box. Its text is the general download message; the
    // certificate reason appears only in the journal.
    ASSERT_EQ(h->Boxes().size(), 1u);
    EXPECT_EQ(h->Boxes()[0].text, L"TOVI (토비) VAN 모듈 파일(TOVI_Ex.7z)을 다운로드 하지 못해 설치를 진행할 수 없습니다.");
    EXPECT_EQ(h->pc().LastError(), plat::err::kBadNetName);
    EXPECT_FALSE(h->pc().FileExists(kSystem + L"TOVIVan32.dll"));
    // VanStep ticked this box, so it is the failed step that cleared it.
    EXPECT_FALSE(h->form().VanModuleCheckBox->checked());
  }
}

TEST(Https, TrustedRootsOfTheProfile) {
  // Read once, both to build the files of every row and to compare with what the PC reports. An
  // empty text would make the good row meaningless, hence the check.
  const std::string pem = testing_support::Slurp(kCerts / "ca.pem");
  ASSERT_FALSE(pem.empty());
  struct Case {
    // Written after Root= exactly as it stands. A relative path is looked up inside the profile
    // folder, and the backslash in the first row has to work there too.
    std::wstring value;
    std::string problem;  // "" when the profile opens
    const char* what;
  } cases[] = {
      {L"certs\\root.pem", "", "a file of the profile, written the Windows way"},
      {L"certs/missing.pem", "[TrustedRoots] Root: 'certs/missing.pem' does not exist", "a missing file"},
      {L"certs", "[TrustedRoots] Root: 'certs' is not a regular file", "a folder"},
      {L"/dev/zero", "[TrustedRoots] Root: '/dev/zero' is not a regular file", "a device that never ends"},
      {L"certs/huge.pem", "[TrustedRoots] Root: 'certs/huge.pem' is larger than 64 MiB", "a file past the size a profile file may have"},
      {L"certs/notes.txt", "[TrustedRoots] Root: 'certs/notes.txt' holds no PEM certificate", "a file that is no certificate"},
      {L"certs/garbled.pem", "[TrustedRoots] Root: 'certs/garbled.pem' certificate 2 is not base64 of a DER certificate",
       "a second certificate whose body is not base64"},
      {L"certs/cut.pem", "[TrustedRoots] Root: 'certs/cut.pem' certificate 1 has no END line", "a certificate cut short"},
      {L"", "[TrustedRoots] Root: no file named", "no file at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row gets the full set of files; only the Root line differs, so the error can only come
    // from the file it names.
    fs::path folder = simtest::MakeTempFolder();
    fs::create_directories(folder / "certs");
    std::ofstream(folder / "certs/root.pem") << pem;
    std::ofstream(folder / "certs/notes.txt") << "not a certificate\n";
    // The first certificate is good, so the error must name number 2. The $ and * in its body are
    // not base64 characters.
    std::ofstream(folder / "certs/garbled.pem") << pem << "-----BEGIN CERTIFICATE-----\nMIIB$not*base64\n-----END CERTIFICATE-----\n";
    // Half of the text keeps the BEGIN line and loses the END line.
    std::ofstream(folder / "certs/cut.pem") << pem.substr(0, pem.size() / 2);
    // Begins with a real certificate, so only its size can be the reason for refusing it. The
    // temporary stream is closed at the end of this statement, before the file is resized.
    std::ofstream(folder / "certs/huge.pem") << pem;
    // 64 << 20 is 67108864 bytes, and the file is made 67108865 long.
    fs::resize_file(folder / "certs/huge.pem", (uintmax_t{64} << 20) + 1);  // sparse: one byte past the limit
    // Has to come before the next line, which appends the section to the machine.ini written here.
    MachineBuilder().WriteTo(folder);
    std::ofstream(folder / "machine.ini", std::ios::app) << "[TrustedRoots]\r\nRoot=" << text::ToUtf8(c.value) << "\r\n";
    std::string error;
    auto pc = sim::SimPlatform::Open(folder, error);
    if (c.problem.empty()) {
      ASSERT_TRUE(pc) << error;
      // The PEM text is handed on unchanged, byte for byte.
      EXPECT_EQ(pc->DeclaredRootsPem(), pem);
    } else {
      // One bad root stops the whole profile from opening; it is not skipped with a warning.
      EXPECT_FALSE(pc);
      EXPECT_EQ(error, "machine.ini: " + c.problem);
    }
    // The PC is built on this folder, so it is released before the folder is deleted.
    pc.reset();
    fs::remove_all(folder);
  }
}

TEST(Https, TheUpdateServerRefusesACertificateItCannotUse) {
  struct Case {
    // Certificate first, then key; an empty path means that it was not given.
    rehearse::TlsFiles tls;
    std::string error;
    const char* what;
  } cases[] = {
      {{kCerts / "server.pem", ""}, "HTTPS needs both a certificate and its key", "no key"},
      {{kCerts / "missing.pem", kCerts / "server.key"}, "no file " + (kCerts / "missing.pem").string(), "a missing certificate"},
      {{kCerts / "other-ca.pem", kCerts / "server.key"},
       "cannot use the certificate " + (kCerts / "other-ca.pem").string() + " with the key " + (kCerts / "server.key").string(),
       "a certificate of another key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    // Start reports failure by returning nothing and filling in error, which is new for each row,
    // so no text is left over from the row before.
    EXPECT_FALSE(rehearse::UpdateServer::Start(UPDATE_SERVER_DIR, error, 0, c.tls));
    EXPECT_EQ(error, c.error);
  }
}

// The rehearsal tool serves the folder over HTTPS with the certificate given, to a profile that
// trusts its root; and refuses a certificate without a key before it copies anything.
TEST(Https, RehearsalOverHttps) {
  fs::path work = simtest::MakeTempFolder();
  fs::path machine = fs::path(SOURCE_DIR) / "examples/machines/korean-win7-sp1-64bit";
  fs::path profile = work / "profile";
  // The test adds a section to machine.ini, so it works on a copy and leaves the example as it is.
  fs::copy(machine, profile, fs::copy_options::recursive);
  {
    // The block closes the stream, so the section is on disk before the tool reads the profile.
    std::ofstream ini(profile / "machine.ini", std::ios::app);
    // The leading line break keeps the section header off the last line of the file, should that
    // line have no ending of its own.
    ini << "\r\n[TrustedRoots]\r\nMartSetupTestRoot=" << (kCerts / "ca.pem").string() << "\r\n";
  }
  // Runs the tool through the shell and returns its exit code. Paths are put in single quotes, so
  // they must not contain one themselves; tls is inserted as it is, because it holds several
  // arguments. Both output streams go to t.txt, which each call overwrites.
  auto rehearse = [&](const std::string& tls, const fs::path& out) {
    std::string cmd = std::string(REHEARSE_EXE) + " --machine '" + profile.string() + "' --out '" + out.string() + "' --script '" +
                      SOURCE_DIR + "/examples/scripts/programs-fonts-themes.txt' --update-server '" + UPDATE_SERVER_DIR + "' " + tls +
                      " -- /DatabasePassword=" + text::ToUtf8(testing_support::kTestPassword) + " > '" + (work / "t.txt").string() + "' 2>&1";
    int status = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code. A tool that was killed gives -1, which
    // matches neither of the codes expected below.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string certificate = "--update-server-cert '" + (kCerts / "server.pem").string() + "'";
  const std::string key = "--update-server-key '" + (kCerts / "server.key").string() + "'";

  EXPECT_EQ(rehearse(certificate + " " + key, work / "out"), 0) << testing_support::Slurp(work / "t.txt");
  // Read before the second call replaces the file.
  std::string transcript = testing_support::Slurp(work / "t.txt");
  EXPECT_TRUE(testing_support::Has(transcript, "served at https://127.0.0.1:")) << transcript;
  // Being served over HTTPS is not enough: the simulated PC must also have downloaded from that
  // address.
  EXPECT_TRUE(testing_support::Has(transcript, "download GET https://127.0.0.1:")) << transcript;
  EXPECT_FALSE(testing_support::Has(transcript, "certificate refused")) << transcript;

  // The same profile and certificate with the key left out, so the missing key alone leads to exit
  // code 2.
  EXPECT_EQ(rehearse(certificate, work / "refused"), 2);
  EXPECT_TRUE(testing_support::Has(testing_support::Slurp(work / "t.txt"), "--update-server-cert and --update-server-key go together"));
  EXPECT_FALSE(fs::exists(work / "refused"));
  fs::remove_all(work);
}
