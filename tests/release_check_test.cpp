// The release check: the example server passes; a copy with faults fails and names each; the
// pieces it judges files and runs by, as tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/text.h"
#include "rehearse/release_check.h"
#include "rehearse/sums_writer.h"
#include "rehearse/update_server.h"
#include "support/machine_builder.h"
#include "support/text_files.h"

namespace fs = std::filesystem;
using namespace rehearse;
using testing_support::Has;
using testing_support::Slurp;

namespace {

// Both prefixes end in a slash and serve two ways: joined to a folder they give the place on disk,
// and widened by text::FromUtf8 they are the start of the file name that a finding carries.
const std::string kCommon = "FTP/Update/Common/Setup/", kEdition = "FTP/Update/Mart/Setup/";

// Owns one temporary folder for the length of a scope. Tests declare it before whatever uses the
// folder, so it is destroyed after them. It must not be copied, as each copy would remove the same
// folder.
struct TempFolder {
  fs::path path = simtest::MakeTempFolder();
  ~TempFolder() {
    std::error_code ec;
    // The overload with an error code does not report a failed removal by throwing, which matters
    // because an exception leaving a destructor would end the whole test program.
    fs::remove_all(path, ec);
  }
};

// Replaces the file's content or makes the file, with its parent folders where they are absent.
// Binary mode keeps bytes such as "\r\n" as given, which matters for content that is hashed or
// compared.
void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Serves root for the length of one check and returns every finding, good or bad. The server is a
// local, so it lives until CheckServerContent has returned. Callers that check more than once in a
// test give each check its own work folder.
std::vector<Finding> CheckServed(const fs::path& root, const ContentOptions& options, const fs::path& work) {
  std::string error;
  std::unique_ptr<UpdateServer> server = UpdateServer::Start(root, error);
  // A server that does not start already fails the test here, with the reason. The empty result
  // below only avoids using a null pointer and must not be read as a check without faults.
  EXPECT_TRUE(server) << error;
  if (!server) return {};
  return CheckServerContent(server->Address(), options, work);
}

// Copies the findings that are not ok, in their order, so that tests can count them and print them
// without the good ones.
std::vector<Finding> Failed(const std::vector<Finding>& findings) {
  std::vector<Finding> out;
  for (const Finding& f : findings)
    if (!f.ok()) out.push_back(f);
  return out;
}

std::string Describe(const std::vector<Finding>& findings) {
  std::string out;
  // One line for each finding, as in "7za.exe [signature] no signer named: ...".
  // FaultsAreNamedEach searches this text, so the format is more than a help for reading failures.
  for (const Finding& f : findings) out += text::ToUtf8(f.file + L" [" + f.check + L"] " + f.problem) + "\n";
  return out;
}

}  // namespace

TEST(ReleaseCheck, ExampleServerPasses) {
  TempFolder work;
  ContentOptions options;
  // The stamp in SetupVersion.ini is judged against this list; a stamp older than the setup named
  // here is a fault, as FaultsAreNamedEach shows with 0001.00.00.4.
  options.setupVersions = {L"1.0.0.5"};
  std::vector<Finding> findings = CheckServed(UPDATE_SERVER_DIR, options, work.path);
  // This alone would also hold if nothing had been checked, since an empty list has no failures.
  // The lookups below close that gap.
  EXPECT_TRUE(Failed(findings).empty()) << Describe(Failed(findings));
  // Every kind of check ran: the signature of a program inside an archive among them.
  auto ran = [&](const std::wstring& file, const std::wstring& check) {
    // Looks for the exact pair of file and check and does not ask whether the finding is ok; the
    // expectation above has already covered that.
    for (const Finding& f : findings)
      if (f.file == file && f.check == check) return true;
    return false;
  };
  const std::wstring common = text::FromUtf8(kCommon), edition = text::FromUtf8(kEdition);
  EXPECT_TRUE(ran(edition + L"CorvelSetup.ini", L"manifest"));
  EXPECT_TRUE(ran(common + L"SetupVersion.ini", L"setup version"));
  EXPECT_TRUE(ran(edition + L"DB.7z", L"archive"));
  // A program inside an archive is named by the archive's path, a "!" and the path within the
  // archive. The folder separator inside is a forward slash.
  EXPECT_TRUE(ran(common + L"TOVI_Ex.7z!VANDriver/TOVIDrvSetup.exe", L"signature"));
  EXPECT_TRUE(ran(common + L"SoftCamp.7z!SCSKFPInst.exe", L"signature"));
  EXPECT_TRUE(ran(edition + L"TOVI/TOVIPay.dll", L"present"));
  EXPECT_TRUE(ran(edition + L"CorvelGrid.ocx", L"signature"));
  EXPECT_TRUE(ran(common + L"7za.exe", L"checksum"));
}

// The lists' signatures: good with the key they were signed with, named with another.
TEST(ReleaseCheck, SignedListsVerifyWithTheirKeyOnly) {
  TempFolder work;
  const fs::path good = work.path / "good.pem", other = work.path / "other.pem";
  // Derives the public half from the private key the example's lists were signed with. The
  // assertion stops the test here if openssl is absent or fails, as the checks below would
  // otherwise fail for want of a key file.
  ASSERT_EQ(std::system(("openssl pkey -in '" + std::string(TEST_KEYS_DIR) + "/sums-key.pem' -pubout -out '" + good.string() + "' 2>/dev/null").c_str()), 0);
  // Another key: the HTTPS tests' test root's, made by the build.
  ASSERT_EQ(std::system(("openssl pkey -in '" + std::string(TEST_CERTS_DIR) + "/ca.key' -pubout -out '" + other.string() + "' 2>/dev/null").c_str()), 0);
  ContentOptions options;
  options.setupVersions = {L"1.0.0.5"};
  // The PEM, and the one line of TrustedSumsKey.
  for (const fs::path& key : {good, fs::path(TEST_KEYS_DIR) / "sums-public.txt"}) {
    options.sumsKey = key.string();
    // The work folder takes the key's file name, "with-good.pem" and then "with-sums-public.txt",
    // so the second check cannot meet files left by the first.
    std::vector<Finding> findings = CheckServed(UPDATE_SERVER_DIR, options, work.path / ("with-" + key.filename().string()));
    EXPECT_TRUE(Failed(findings).empty()) << key << "\n" << Describe(Failed(findings));
    // No failures is not enough: a check that ignored the key would give none either. At least one
    // good "checksum signature" finding proves that the signature was really looked at.
    bool verified = false;
    for (const Finding& f : findings) verified = verified || (f.check == L"checksum signature" && f.ok());
    EXPECT_TRUE(verified) << key << "\n" << Describe(findings);
  }

  // Two different refusals: a sound public key that did not sign the lists, and a PEM file that
  // holds a private key where a public one is needed. Each must give its own message.
  struct Wrong {
    const char* what;
    fs::path key;
    const wchar_t* problem;
  } wrong[] = {
      {"another key", other, L"does not verify with the key given"},
      {"a file that is no key", fs::path(TEST_KEYS_DIR) / "sums-key.pem", L"the key given is no RSA public key"},
  };
  for (const Wrong& w : wrong) {
    options.sumsKey = w.key.string();
    std::vector<Finding> failed = Failed(CheckServed(UPDATE_SERVER_DIR, options, work.path / ("wrong-" + w.key.filename().string())));
    // Without this the loop below would pass on an empty list, having compared nothing.
    ASSERT_FALSE(failed.empty()) << w.what;
    // Every failure must carry exactly this text, so a wrong key may not bring down checks that
    // have nothing to do with signatures.
    for (const Finding& f : failed) EXPECT_EQ(f.problem, w.problem) << w.what << "\n" << Describe(failed);
  }
}

// The release statement: its serial and expiry shown, a warning within a week of its last day,
// and a refusal when it has expired, names another list, or is missing where a key is given.
TEST(ReleaseCheck, TheReleaseStatementIsShownAndChecked) {
  // The private key, used by WriteSums to sign. The check itself is given only the public line
  // from sums-public.txt, and only where withKey is set.
  const fs::path keyPem = fs::path(TEST_KEYS_DIR) / "sums-key.pem";
  // Each case writes a fresh signed statement, may then damage the tree, and names the one finding
  // to look for. The two cases without a key show that expiry and the match with the lists are
  // judged even when no signature can be verified.
  struct Case {
    const char* what;
    std::string expires;  // days from today
    // Runs after the lists and the statement are written, so what it alters is not covered by
    // them. A case with nullptr leaves the tree as it was written.
    std::function<void(const fs::path&)> change;
    bool withKey;
    const wchar_t* file;
    // Compared as the start of the finding's problem, so "RELEASE names " is enough where a text
    // that varies follows. When it is empty the case expects no failure and the note is compared
    // instead.
    const wchar_t* problem;  // "" with the note's part below
    const wchar_t* note;
  } cases[] = {
      {"a month ahead", "30", nullptr, true, L"FTP/Update/RELEASE", L"", L"serial 7, expires "},
      {"three days ahead", "3", nullptr, true, L"FTP/Update/RELEASE", L"", L"⚠ expires within 7 days: publish a new statement"},
      {"expired", "2000-01-01", nullptr, false, L"FTP/Update/RELEASE", L"expired on 2000-01-01 (serial 7, expires 2000-01-01)", L""},
      {"a list changed after the statement", "30",
       [](const fs::path& s) { std::ofstream(s / kCommon / "SHA256SUMS", std::ios::app) << std::string(64, '0') << "  old.bin\n"; }, false,
       L"FTP/Update/Common/Setup/SHA256SUMS", L"RELEASE names ", L""},
      {"no statement, with a key", "30", [](const fs::path& s) { fs::remove(s / "FTP/Update/RELEASE"); }, true, L"FTP/Update/RELEASE",
       L"missing: a signed release statement is required", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder work;
    const fs::path server = work.path / "server";
    // Works on a copy, because WriteSums and the changes write into the tree and the example
    // server is shared with the other tests.
    fs::copy(UPDATE_SERVER_DIR, server, fs::copy_options::recursive);
    std::vector<fs::path> written;
    std::string error;
    // The braces give the serial, 7, and the expiry. That serial comes back in the texts expected
    // above, so the two must be changed together.
    ASSERT_TRUE(WriteSums(server, keyPem, written, error, {7u, c.expires})) << error;
    if (c.change) c.change(server);
    ContentOptions options;
    options.setupVersions = {L"1.0.0.5"};
    if (c.withKey) options.sumsKey = (fs::path(TEST_KEYS_DIR) / "sums-public.txt").string();
    std::vector<Finding> findings = CheckServed(server, options, work.path / "check");
    bool found = false;
    for (const Finding& f : findings) {
      // The statement's own faults are reported as "release statement" and a list that differs
      // from it as "release list". Both are accepted here, as the file name already tells them
      // apart.
      if (f.file != c.file || (f.check != L"release statement" && f.check != L"release list")) continue;
      // rfind with position 0 can match only at the start, so this is a starts-with test. An empty
      // problem matches any finding, which is why the note must then contain the expected part.
      found = found || (f.problem.rfind(c.problem, 0) == 0 && (*c.problem || f.note.find(c.note) != std::wstring::npos));
    }
    EXPECT_TRUE(found) << Describe(findings);
    // Only the fault of the case fails.
    EXPECT_EQ(Failed(findings).size(), *c.problem ? 1u : 0u) << Describe(Failed(findings));
  }
}

// A copy of the example server with one fault of each kind; each is named, and the files
// around them still pass.
TEST(ReleaseCheck, FaultsAreNamedEach) {
  // Two folders, so that what the check writes while working does not end up in the tree being
  // served.
  TempFolder served, work;
  fs::copy(UPDATE_SERVER_DIR, served.path, fs::copy_options::recursive);
  const fs::path common = served.path / kCommon, edition = served.path / kEdition;
  fs::remove(common / "Windows6.0-KB928439-x64.msu");
  // Keeping the first half of the bytes leaves a file that is present and downloads well but is no
  // whole archive. Only 7-Zip's own test can tell, so this reaches a later check than the removed
  // file does.
  std::string archive = Slurp(common / "SoftCamp.7z");
  Write(common / "SoftCamp.7z", archive.substr(0, archive.size() / 2));
  Write(common / "dotnetfx35.exe", "#sim-program\nsigned=no\nruns=1000\n");
  // Signed, but by a signer outside the trusted list used below. It is a fault in the strict check
  // and none in the second one, so it has no row in the expected table.
  Write(edition / "CorvelGrid.ocx", "#sim-program\nsigned=yes\nsigner=00112233445566778899AABBCCDDEEFF00112233\n");
  Write(common / "SetupVersion.ini", "0001.00.00.4\r\n");
  {  // DB.7z without its log file
    TempFolder db;
    Write(db.path / "CorvelMart.mdf", "data");
    // "7z a" adds to an archive that exists, so without this removal the log file would still be
    // inside and the fault would not arise.
    fs::remove(edition / "DB.7z");
    // The change of folder makes 7-Zip store the name without a path. The data file is thus at the
    // top level and the log file is the only thing missing.
    ASSERT_EQ(std::system(("cd '" + db.path.string() + "' && 7z a -bd -y '" + (edition / "DB.7z").string() + "' CorvelMart.mdf >/dev/null").c_str()), 0);
  }
  std::string manifest = Slurp(edition / "CorvelSetup.ini");
  // 19 is the length of "notice.txt=Download". If the manifest no longer holds that entry, find
  // gives npos and replace throws, so the test fails instead of going on with an unchanged
  // manifest.
  manifest.replace(manifest.find("notice.txt=Download"), 19, "notice.txt=Desktop");
  Write(edition / "CorvelSetup.ini", manifest);
  // The lists written again for the changed tree, as a release engineer does; then one file
  // changes after its list was written.
  ASSERT_EQ(std::system((std::string(REHEARSE_EXE) + " --write-sums '" + served.path.string() + "' >/dev/null 2>&1").c_str()), 0);
  // This must come after the lists are written. The other faults must come before, or each changed
  // file would also fail its checksum and the count at the end would be too high.
  Write(edition / "notice.txt", "changed after the list");

  ContentOptions options;
  options.setupVersions = {L"1.0.0.5"};
  options.trustedSigners = {L"AA11BB22CC33DD44EE55FF6600112233445566AA"};
  // The example's programs carry no signer: trusting one signer refuses them all, so the
  // trusted list goes back to empty except for the control's own check below.
  std::vector<Finding> strict = Failed(CheckServed(served.path, options, work.path / "strict"));
  // Only this one line is looked for, as the strict check refuses many files at once. It shows
  // that a program signed without naming a signer is not let through when a trusted list is given.
  EXPECT_TRUE(Has(Describe(strict), "7za.exe [signature] no signer named: not a trusted signer")) << Describe(strict);

  options.trustedSigners.clear();
  std::vector<Finding> failed = Failed(CheckServed(served.path, options, work.path / "any"));
  const std::wstring c = text::FromUtf8(kCommon), e = text::FromUtf8(kEdition);
  // One row for each fault made above. The problem is compared as a beginning, so that "does not
  // match its line (listed " need not spell out the hashes, while file and check must be equal.
  struct Expected {
    const char* what;
    std::wstring file, check, problem;
  } expected[] = {
      {"a file removed", c + L"Windows6.0-KB928439-x64.msu", L"present", L"missing (404)"},
      {"a truncated archive", c + L"SoftCamp.7z", L"archive", L"7-Zip's test fails: the archive is damaged or no archive"},
      {"an unsigned installer", c + L"dotnetfx35.exe", L"signature", L"not signed"},
      {"a database archive without its log file", e + L"DB.7z", L"archive", L"no CorvelMart_log.ldf at its top level"},
      {"an unknown destination kind", e + L"CorvelSetup.ini", L"manifest", L"[COMMON] notice.txt: unknown destination kind \"Desktop\""},
      {"an older stamp", c + L"SetupVersion.ini", L"setup version", L"announces 0001.00.00.4, older than the setup 1.0.0.5"},
      {"a file changed after its list", e + L"notice.txt", L"checksum", L"does not match its line (listed "},
  };
  for (const Expected& x : expected) {
    bool named = false;
    for (const Finding& f : failed) named = named || (f.file == x.file && f.check == x.check && f.problem.rfind(x.problem, 0) == 0);
    EXPECT_TRUE(named) << x.what << "\n" << Describe(failed);
  }
  // With an empty trusted list the control signed by anyone passes: these faults, no more.
  EXPECT_EQ(failed.size(), std::size(expected)) << Describe(failed);
}

TEST(ReleaseCheck, ArchiveLayouts) {
  // Builds the description of an archive that the release expects, with just the fields the layout
  // rules read, so that the table can judge listings without a real archive.
  auto archive = [](setup::ArchiveLayout layout, std::vector<std::wstring> required, std::vector<std::wstring> programs) {
    setup::ReleaseFile f;
    f.kind = setup::ReleaseFileKind::Archive;
    f.layout = layout;
    f.requiredTopLevel = std::move(required);
    f.programsInside = std::move(programs);
    return f;
  };
  using L = setup::ArchiveLayout;
  // The two lists are compared whole and in order: problems for missing files follow the order of
  // the required names, and those for bad entry names follow the order of the entries.
  struct Case {
    const char* what;
    setup::ReleaseFile file;
    // Each entry is a path and whether it is a folder. In the VAN case VANDriver/TOVIDrvSetup.exe,
    // directly in its folder, is to be verified, but VANDriver/sub/deep.exe is not, and neither is
    // the .dll at the top.
    std::vector<ArchiveEntry> entries;
    std::vector<std::wstring> problems, toVerify;
  } cases[] = {
      {"database files at the top level, any case", archive(L::DatabaseFiles, {L"CorvelMart.mdf", L"CorvelMart_log.ldf"}, {}),
       {{L"corvelmart.MDF", false}, {L"CorvelMart_log.ldf", false}}, {}, {}},
      {"database files one folder down do not count", archive(L::DatabaseFiles, {L"CorvelMart.mdf", L"CorvelMart_log.ldf"}, {}),
       {{L"DB", true}, {L"DB/CorvelMart.mdf", false}, {L"DB/CorvelMart_log.ldf", false}},
       {L"no CorvelMart.mdf at its top level", L"no CorvelMart_log.ldf at its top level"}, {}},
      {"a folder named like a required file does not count", archive(L::DatabaseFiles, {L"CorvelMart.mdf"}, {}),
       {{L"CorvelMart.mdf", true}}, {L"no CorvelMart.mdf at its top level"}, {}},
      {"the security module's installer is verified", archive(L::SecurityModule, {L"SCSKFPInst.exe"}, {L"SCSKFPInst.exe"}),
       {{L"SCSKFPInst.exe", false}, {L"readme.txt", false}}, {}, {L"SCSKFPInst.exe"}},
      {"VAN: controls at the top and driver setups are verified; deeper programs are not run",
       archive(L::VanModule, {}, {}),
       {{L"TOVIVanCtl.ocx", false}, {L"TOVIVan32.dll", false}, {L"VANDriver", true}, {L"VANDriver/TOVIDrvSetup.exe", false},
        {L"VANDriver/readme.txt", false}, {L"VANDriver/sub/deep.exe", false}},
       {}, {L"TOVIVanCtl.ocx", L"VANDriver/TOVIDrvSetup.exe"}},
      {"VAN: names the VAN list cannot hold", archive(L::VanModule, {}, {}),
       {{L"trailing.", false}, {L"CON", false}, {L"ok.dll", false}},
       {L"top-level entry \"trailing.\" is no plain file name: the VAN list cannot name it",
        L"top-level entry \"CON\" is no plain file name: the VAN list cannot name it"}, {}},
      {"an empty archive", archive(L::Any, {}, {}), {}, {L"the archive is empty"}, {}},
  };
  for (Case& c : cases) {
    // Filled by the call through a reference, so it is made anew for each case; names left from
    // the case before would spoil the comparison.
    std::vector<std::wstring> toVerify;
    EXPECT_EQ(ArchiveLayoutProblems(c.file, c.entries, toVerify), c.problems) << c.what;
    EXPECT_EQ(toVerify, c.toVerify) << c.what;
  }
}

TEST(ReleaseCheck, SevenZipListing) {
  // The block above the row of dashes describes the archive itself and has a Path line of its own,
  // x.7z, which must not be taken for an entry. The last block has no Folder line and no blank
  // line after it, and must still be kept.
  const std::string listing =
      "7-Zip [64] 16.02\n\nListing archive: x.7z\n\n--\nPath = x.7z\nType = 7z\n\n----------\n"
      "Path = VANDriver\nFolder = +\nAttributes = D_ drwxr-xr-x\n\n"
      "Path = VANDriver/TOVIDrvSetup.exe\nFolder = -\n\nPath = Tavelo.theme\nAttributes = A_ -rw-r--r--\n";
  std::vector<ArchiveEntry> entries = ParseSevenZipListing(listing);
  // Three, not four: the archive's own path is left out. The assertion also guards the indexing
  // below.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].path == L"VANDriver" && entries[0].folder);
  EXPECT_TRUE(entries[1].path == L"VANDriver/TOVIDrvSetup.exe" && !entries[1].folder);
  // An entry whose block says nothing about Folder counts as a file.
  EXPECT_TRUE(entries[2].path == L"Tavelo.theme" && !entries[2].folder);
}

TEST(ReleaseCheck, SimulatedSignatures) {
  TempFolder t;
  const std::wstring signer = L"AA11BB22CC33DD44EE55FF6600112233445566AA";
  // The trusted list decides how much is asked: when empty, signed=yes is enough; otherwise the
  // signer must be in it. Signers match without regard to colons or case, so aa:11:bb:... equals
  // AA11BB.... A program that does not state its signature is treated as unsigned.
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::wstring> trusted;
    std::wstring problem;
  } cases[] = {
      {"signed, any signer trusted", "#sim-program\nsigned=yes\n", {}, L""},
      {"signed by a trusted signer, written another way", "#sim-program\nsigned=yes\nsigner=aa:11:bb:22:cc:33:dd:44:ee:55:ff:66:00:11:22:33:44:55:66:aa\n",
       {signer}, L""},
      {"signed by someone else", "#sim-program\nsigned=yes\nsigner=00112233445566778899AABBCCDDEEFF00112233\n", {signer},
       L"signer 00112233445566778899AABBCCDDEEFF00112233 is not a trusted signer"},
      {"not signed", "#sim-program\nsigned=no\n", {}, L"not signed"},
      {"signature not stated", "#sim-program\nruns=10\n", {}, L"not signed"},
      {"malformed", "#sim-program\nsigned=maybe\n", {}, L"malformed simulated program: line 2: signed must be yes or no"},
      {"a text that is no program", "hello\n", {}, L"neither a Windows program nor a simulated one"},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file, so no text of a longer case may remain behind a shorter
    // one; Write truncates for this.
    Write(t.path / "p.exe", c.text);
    ContentOptions o;
    o.trustedSigners = c.trusted;
    EXPECT_EQ(SignatureProblem(t.path / "p.exe", o), c.problem) << c.what;
  }
  // A file that is not there has an answer of its own and is not mixed up with an unsigned one,
  // even with default options.
  EXPECT_EQ(SignatureProblem(t.path / "absent.exe", {}), L"missing");
}

// A real Windows library signed here with a throw-away certificate: osslsigncode judges it
// against the given roots and, with trusted signers, the leaf certificate's SHA-1 hash.
TEST(ReleaseCheck, WindowsSignatures) {
  const fs::path pe = "/usr/lib/gcc/x86_64-w64-mingw32/12-win32/libssp-0.dll";
  // These are tools of the machine and not of the build, so their absence skips the test. An
  // openssl failure further on is a real failure.
  if (!fs::exists(pe) || std::system("command -v osslsigncode >/dev/null") != 0) GTEST_SKIP() << "no MinGW library or osslsigncode";
  TempFolder t;
  const std::string d = t.path.string();
  // The signing certificate is made here on the build's test key (no key is generated here).
  ASSERT_EQ(std::system(("cd '" + d + "' && openssl req -x509 -key '" + std::string(TEST_CERTS_DIR) + "/server.key' -out cert.pem -days 3650 "
                         "-subj '/CN=Release Check Test' -addext extendedKeyUsage=codeSigning >/dev/null 2>&1 && "
                         "cp '" + pe.string() + "' plain.dll && osslsigncode sign -certs cert.pem -key '" + std::string(TEST_CERTS_DIR) + "/server.key' -in plain.dll -out signed.dll >/dev/null && "
                         "openssl x509 -in cert.pem -noout -fingerprint -sha1 | cut -d= -f2 > thumb.txt")
                            .c_str()),
            0);
  // openssl prints the hash as pairs with colons between them and a line end; Trim takes off only
  // the white space around it. The colons stay, so the trusted case also covers a thumbprint
  // written that way.
  const std::wstring thumb = text::Trim(text::FromUtf8(Slurp(t.path / "thumb.txt")));
  // The signing certificate is self-signed, so cert.pem is signer and root in one, and withRoot
  // decides whether its chain can be accepted. A list with entries of which none is a thumbprint
  // must refuse everything: read as empty, it would accept any signer.
  struct Case {
    const char* what;
    const char* file;
    bool withRoot;
    std::vector<std::wstring> trusted;
    std::wstring problem;
  } cases[] = {
      {"signed, root given", "signed.dll", true, {}, L""},
      {"signed, its signer trusted", "signed.dll", true, {L"AA11BB22CC33DD44EE55FF6600112233445566AA", thumb}, L""},
      {"signed by a signer not trusted", "signed.dll", true, {L"AA11BB22CC33DD44EE55FF6600112233445566AA"},
       L"signature does not verify for a trusted signer"},
      {"signed, root unknown", "signed.dll", false, {}, L"signature does not verify"},
      {"not signed", "plain.dll", true, {}, L"signature does not verify"},
      {"a trusted list of no thumbprints trusts nothing", "signed.dll", true, {L"not-a-thumbprint"},
       L"no trusted signer is a thumbprint: nothing is trusted"},
  };
  for (const Case& c : cases) {
    ContentOptions o;
    o.trustedSigners = c.trusted;
    // Without a root the option keeps its default, and the same signed.dll that passes in the
    // first case must then fail.
    if (c.withRoot) o.caFile = d + "/cert.pem";
    EXPECT_EQ(SignatureProblem(t.path / c.file, o), c.problem) << c.what;
  }
}

TEST(ReleaseCheck, RunOutcomes) {
  using K = RunOutcome::Kind;
  // Short makers for the two kinds of event that ClassifyRun is tested with, with the field names
  // the journal uses: name and detail for a step, icon and text for a box.
  auto step = [](const wchar_t* name, const wchar_t* detail) { return plat::JournalEvent{"step", {{"name", name}, {"detail", detail}}}; };
  auto box = [](const wchar_t* icon, const wchar_t* text) { return plat::JournalEvent{"box", {{"icon", icon}, {"text", text}}}; };
  // A box counts against a run only if its step does not get to "done". A step that stopped
  // without a box, followed by steps that finish, is the restart and completes. Before any step,
  // an error box means Refused and an info box Ended. A nonzero exit is the tool's failure
  // whatever the events say.
  struct Case {
    const char* what;
    std::vector<plat::JournalEvent> events;
    int exit;
    K kind;
    // The step named is the one that was open when the run failed, and the text is that of its box
    // with line breaks turned into blanks, so "파일을\r다운로드" becomes "파일을 다운로드".
    std::wstring step, text;
  } cases[] = {
      {"every step done", {step(L"InstallSQLEngine", L"start"), step(L"InstallSQLEngine", L"done"), step(L"RegisterProgram", L"start"),
                           step(L"RegisterProgram", L"done"), box(L"info", L"설치가 완료 되었습니다.")},
       0, K::Completed, L"", L""},
      {"a step stopped the run with its box",
       {step(L"InstallDatabaseFile", L"start"), box(L"error", L"DB.7z 파일을\r다운로드 하지 못해"), step(L"InstallDatabaseFile", L"stopped the run")},
       0, K::Failed, L"InstallDatabaseFile", L"DB.7z 파일을 다운로드 하지 못해"},
      {"an error escaped a step", {step(L"InstallVanModule", L"start"), box(L"error", L"컨트롤을 등록하지 못했습니다.")}, 0, K::Failed,
       L"InstallVanModule", L"컨트롤을 등록하지 못했습니다."},
      {"the restart then the resumed run completes",
       {step(L"InstallPowerShell", L"start"), step(L"InstallPowerShell", L"stopped the run"), step(L"RegisterProgram", L"start"),
        step(L"RegisterProgram", L"done")},
       0, K::Completed, L"", L""},
      {"a box inside a step that goes on", {step(L"InstallDatabaseFile", L"start"), box(L"error", L"로그인을 등록하지 못했습니다."),
                                            step(L"InstallDatabaseFile", L"done"), step(L"RegisterProgram", L"done")},
       0, K::Completed, L"", L""},
      {"refused before any step", {box(L"error", L"설치 폴더를 지정하십시오.")}, 0, K::Refused, L"", L"설치 폴더를 지정하십시오."},
      {"the newer-setup box ends it", {box(L"info", L"새 버전이 등록되었습니다.")}, 0, K::Ended, L"", L"새 버전이 등록되었습니다."},
      {"the tool failed", {}, 2, K::ToolError, L"", L"cannot read the script"},
      {"the restart limit", {step(L"RegisterProgram", L"done")}, 3, K::ToolError, L"", L"exit code 3"},
  };
  for (const Case& c : cases) {
    // Only exit code 2 comes with a message here. With code 3 the message is empty, and the
    // outcome's text must then be made from the code: "exit code 3".
    RunOutcome o = ClassifyRun(c.events, c.exit, c.exit == 2 ? L"cannot read the script" : L"");
    EXPECT_EQ(o.kind, c.kind) << c.what;
    EXPECT_EQ(o.step, c.step) << c.what;
    EXPECT_EQ(o.text, c.text) << c.what;
  }
}

TEST(ReleaseCheck, JournalLinesReadBack) {
  // The text holds the characters that JSON needs escaped: a quote, a backslash, line ends, a tab
  // and a control character, next to Korean ones. Writing and reading must give back the same
  // string.
  plat::JournalEvent e{"box", {{"text", L"따옴표 \" 역슬래시 \\ 줄\r\n탭\t제어\x01"}, {"icon", L"error"}}, 1234};
  std::optional<plat::JournalEvent> back = ParseJournalJsonLine(plat::FormatEventJson(e));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type, "box");
  EXPECT_EQ(back->virtualMs, 1234u);
  EXPECT_EQ(back->Get("text"), e.Get("text"));
  EXPECT_EQ(back->Get("icon"), L"error");
  // A download carries its own "ms" (the transfer's time) after the clock's: a field, and the
  // event is not lost.
  plat::JournalEvent d{"download", {{"method", L"GET"}, {"ms", L"7"}, {"result", L"ok"}}, 600017};
  back = ParseJournalJsonLine(plat::FormatEventJson(d));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->virtualMs, 600017u);
  EXPECT_EQ(back->Get("ms"), L"7");
  EXPECT_EQ(back->Get("result"), L"ok");
  // Each line breaks one thing: nothing at all, an object or string left open, no JSON, no type,
  // and a missing comma between fields. All must give no event, not one that is half filled.
  for (const char* bad : {"", "{", "not json", "{\"type\":\"box\",\"text\":\"unterminated}", "{\"text\":\"no type\"}", "{\"type\":\"x\" \"a\":\"b\"}"})
    EXPECT_FALSE(ParseJournalJsonLine(bad)) << bad;
}

// The tool end to end: the example profiles' first against a script, in the report folder.
TEST(ReleaseCheck, ToolWritesReportsAndExitCode) {
  TempFolder t;
  fs::create_directories(t.path / "profiles");
  // Only this one profile is copied, so that with the two scripts the tool makes exactly two runs,
  // one meant to complete and one meant to be refused.
  fs::copy(fs::path(SOURCE_DIR) / "examples/machines/korean-win7-sp1-64bit", t.path / "profiles/korean-win7-sp1-64bit",
           fs::copy_options::recursive);
  fs::create_directories(t.path / "scripts");
  fs::copy(fs::path(SOURCE_DIR) / "examples/scripts/install-programs.txt", t.path / "scripts/install-programs.txt");
  // Leaves the folder field empty before pressing the button, which makes the setup refuse before
  // its first step. The box text is the one searched for in the reports below.
  Write(t.path / "scripts/no-folder.txt", "tick ProgramBackCheckBox\ntype SetupFolderEdit \"\"\npress SetupButton\n");
  const std::string report = (t.path / "report").string();
  // The paths go to the shell without quotes, so they must hold no blanks. Output and errors go to
  // out.txt, which is printed if the exit code is not as expected.
  std::string cmd = std::string(REHEARSE_EXE) + " --check-release " + UPDATE_SERVER_DIR + " --profiles " + (t.path / "profiles").string() +
                    " --scripts " + (t.path / "scripts").string() + " --report " + report + " --jobs 2 >" + (t.path / "out.txt").string() + " 2>&1";
  int status = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code. WEXITSTATUS has a meaning only if the
  // process ended by itself, so that is asserted first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << Slurp(t.path / "out.txt");  // the refused run fails the check
  const std::string md = Slurp(t.path / "report/release-check.md"), html = Slurp(t.path / "report/release-check.html");
  // The link is relative to the report folder, as runs, profile, script, so the folder can be
  // moved as a whole. The same file is opened below to see that the transcript is really there.
  EXPECT_TRUE(Has(md, "✅ [completed](runs/korean-win7-sp1-64bit/install-programs.txt)")) << md;
  EXPECT_TRUE(Has(md, "❌ [refused](runs/korean-win7-sp1-64bit/no-folder.txt)")) << md;
  EXPECT_TRUE(Has(md, "| korean-win7-sp1-64bit | no-folder | [refused: 설치 폴더를 지정하십시오.](runs/korean-win7-sp1-64bit/no-folder.txt) |")) << md;
  EXPECT_TRUE(Has(html, "<td class=\"bad\" title=\"refused: 설치 폴더를 지정하십시오.\"><a href=\"runs/korean-win7-sp1-64bit/no-folder.txt\">refused</a>"))
      << html;
  EXPECT_TRUE(Has(Slurp(t.path / "report/runs/korean-win7-sp1-64bit/install-programs.txt"), "RegisterProgram"));

  // A report folder that is something else is left alone.
  Write(t.path / "other/keep.txt", "mine");
  status = std::system((std::string(REHEARSE_EXE) + " --check-release " + UPDATE_SERVER_DIR + " --report " + (t.path / "other").string() +
                        " >/dev/null 2>&1").c_str());
  // 2 says that the tool did not do its work, apart from the 1 above, which says that the check
  // was done and found faults.
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(Slurp(t.path / "other/keep.txt"), "mine");
}

// Names from the server and the profiles reach the reports as text: a "|" cannot split a
// Markdown cell, markup cannot enter the HTML, and a link names the transcript safely.
TEST(ReleaseCheck, ReportsKeepOutsideTextAsText) {
  // The report is filled in by hand, without server or runs, so that every outside string can
  // carry characters with a meaning in Markdown or HTML.
  ReleaseReport r;
  r.server = L"http://host/<x>";
  // The first finding has a problem and so fails; the second has an empty one and passes. This
  // gives the "1 of 2" in the headline below.
  r.findings = {{L"FTP/Update/Mart/Setup/CorvelSetup.ini", L"manifest", L"[COMMON] a|b<img src=x>.dll: not a plain file name"},
                {L"FTP/Update/Common/Setup/7za.exe", L"signature", L""}};
  r.profiles = {L"pc <1>"};
  r.scripts = {L"s&1"};
  RunResult run;
  run.profile = L"pc <1>";
  run.script = L"s&1";
  run.outcome.kind = RunOutcome::Refused;
  run.outcome.text = L"\"quoted\" | <b>";
  // In a link the blank becomes %20, "<" %3C, ">" %3E and "&" %26, but the slashes stay, as they
  // divide the folders.
  run.transcript = L"runs/pc <1>/s&1.txt";
  r.runs = {run};
  EXPECT_FALSE(r.passed());
  const std::string md = MarkdownReport(r), html = HtmlReport(r);
  EXPECT_TRUE(Has(md, "**FAILED: 1 of 2 content checks passed, 0 of 1 rehearsals completed**")) << md;
  // Markdown needs both guards: the bar gets a backslash or it would begin a new cell, and the
  // angle brackets become entities because Markdown lets HTML through.
  EXPECT_TRUE(Has(md, "| FTP/Update/Mart/Setup/CorvelSetup.ini | manifest | [COMMON] a\\|b&lt;img src=x&gt;.dll: not a plain file name |")) << md;
  EXPECT_TRUE(Has(md, "[refused: \"quoted\" \\| &lt;b&gt;](runs/pc%20%3C1%3E/s%261.txt)")) << md;
  EXPECT_FALSE(Has(html, "<img")) << html;
  // This searches the whole page, so the report's own markup may not use this tag either.
  EXPECT_FALSE(Has(html, "<b>")) << html;
  EXPECT_TRUE(Has(html, "a|b&lt;img src=x&gt;.dll")) << html;
  // The title is an attribute in double quotes, so quotes in the text must become &quot; or they
  // would end it early. The bar has no meaning in HTML and stays.
  EXPECT_TRUE(Has(html, "title=\"refused: &quot;quoted&quot; | &lt;b&gt;\"><a href=\"runs/pc%20%3C1%3E/s%261.txt\">refused</a>")) << html;

  // Two things kept the report from passing, the failed finding and the refused run. Both are put
  // right before passed() is asked again.
  r.findings.erase(r.findings.begin());
  r.runs[0].outcome.kind = RunOutcome::Completed;
  EXPECT_TRUE(r.passed());
}

// What a pair is meant to do: the last matching rule wins, "*" matches any, an unnamed pair must
// complete; a line that is no rule refuses the file.
TEST(ReleaseCheck, Expectations) {
  std::wstring error;
  // The order of the lines matters, as a later match overrides an earlier one. Blank lines,
  // whole-line comments and a comment after a rule are skipped, and quotes hold a name with blanks
  // together.
  std::optional<std::vector<Expectation>> rules = ParseExpectations(
      "# the English PC refuses every script\n"
      "english-win7-sp1-32bit *  refused\n"
      "\n"
      "*  xp-full-install  failed   # only XP completes it\n"
      "korean-xp-sp3-32bit xp-full-install completed\n"
      "\"pc with blanks\" * ended\n",
      error);
  ASSERT_TRUE(rules) << text::ToUtf8(error);
  // For english-win7-sp1-32bit with xp-full-install the first rule says refused and the second
  // failed; the later gives Failed. For korean-xp-sp3-32bit the second says failed and the third
  // completed, so Completed.
  struct Case {
    const char* what;
    const wchar_t *profile, *script;
    RunOutcome::Kind kind;
  } cases[] = {
      {"a wildcard script", L"english-win7-sp1-32bit", L"install-programs", RunOutcome::Refused},
      {"a later rule wins", L"english-win7-sp1-32bit", L"xp-full-install", RunOutcome::Failed},
      {"an exact rule last", L"korean-xp-sp3-32bit", L"xp-full-install", RunOutcome::Completed},
      {"a wildcard profile", L"korean-win10-64bit", L"xp-full-install", RunOutcome::Failed},
      {"no rule: completes", L"korean-win10-64bit", L"install-programs", RunOutcome::Completed},
      {"a quoted profile name", L"pc with blanks", L"install-programs", RunOutcome::Ended},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpectedKind(*rules, c.profile, c.script), c.kind) << c.what;

  struct Bad {
    const char* what;
    const char* text;
    const char* error;
  } bad[] = {
      {"two words", "pc script\n", "line 1: not"},
      {"an unknown outcome", "# c\npc script crashed\n", "line 2: outcome \"crashed\""},
      {"four words", "pc script refused now\n", "line 1: not"},
      {"an open quote", "\"pc script refused\n", "line 1: a quote is not closed"},
  };
  for (const Bad& b : bad) {
    // Emptied before each case, so a message left by the one before cannot satisfy the search.
    error.clear();
    EXPECT_FALSE(ParseExpectations(b.text, error)) << b.what;
    EXPECT_TRUE(Has(text::ToUtf8(error), b.error)) << b.what << ": " << text::ToUtf8(error);
  }

  // A run is passed when it did what it was meant to do.
  RunResult run;
  // No expectation is set yet, and the default is Completed, so a refused run does not pass. Once
  // Refused is what is expected, the same outcome does.
  run.outcome.kind = RunOutcome::Refused;
  EXPECT_FALSE(run.passed());
  run.expected = RunOutcome::Refused;
  EXPECT_TRUE(run.passed());
}
