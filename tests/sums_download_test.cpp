// Downloads from folders with checksum lists (signed or not) on a real server on loopback, into
// the source folder of a simulated PC; the lists as --write-sums writes them.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "rehearse/sums_writer.h"
#include "rehearse/update_server.h"
#include "support/http_fixture.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"
#include "support/text_files.h"

namespace fs = std::filesystem;
using testing_support::Harness;

namespace {

const fs::path kKeys = TEST_KEYS_DIR;
const char kCommon[] = "FTP/Update/Common/Setup/";
const char kMart[] = "FTP/Update/Mart/Setup/";
const std::wstring kSource = L"C:\\Src\\";

std::string Slurp(const fs::path& p) { return testing_support::Slurp(p); }
void Put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}
std::wstring PublicKey() { return text::FromUtf8(Slurp(kKeys / "sums-public.txt")); }

// Another RSA key pair, made by the build (the HTTPS tests' test root): its private key in
// PEM, its public key as the setting writes it.
struct OtherKey {
  fs::path pem = fs::path(TEST_CERTS_DIR) / "ca.key";
  std::wstring publicText;
  OtherKey() {
    FILE* f = fopen(pem.c_str(), "rb");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (f) fclose(f);
    EXPECT_TRUE(key) << pem;
    if (!key) return;
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(key.get(), &der);
    std::string b64(4 * ((length + 2) / 3) + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der, length);
    OPENSSL_free(der);
    b64.pop_back();
    publicText = text::FromUtf8(b64);
  }
};

// A server folder tree served on loopback.
struct Server {
  fs::path root = simtest::MakeTempFolder();
  std::unique_ptr<rehearse::UpdateServer> server;

  Server& File(const std::string& path, const std::string& bytes) {
    Put(root / path, bytes);
    return *this;
  }
  // The lists as --write-sums writes them, signed with the key when one is given.
  void WriteSums(const fs::path& key = {}) {
    std::vector<fs::path> written;
    std::string error;
    ASSERT_TRUE(rehearse::WriteSums(root, key, written, error)) << error;
  }
  std::wstring Address() {
    if (!server) {
      std::string error;
      server = rehearse::UpdateServer::Start(root, error);
      EXPECT_TRUE(server) << error;
    }
    return text::FromUtf8(server->Address());
  }
  ~Server() {
    server.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// The setup's window object downloading from the server into C:\Src\.
struct Fetch {
  std::unique_ptr<Harness> h;
  explicit Fetch(Server& s, const std::wstring& key = L"") {
    h = std::make_unique<Harness>(simtest::MachineBuilder().Folder(L"C:\\Src").Open());
    h->settings().updateServerAddress = s.Address();
    h->settings().trustedSumsKey = key;
    h->NewForm();
    form().FormCreate(&form());
    form().FillCaptionsAndLists();
    form().run.SourceFolder = kSource;
  }
  setup::TSetupMainForm& form() { return h->form(); }
  setup::THTTPResult Download(std::vector<std::wstring> names, std::wstring url = L"", bool checkNewer = true) {
    setup::THTTPResult r;
    form().fetch.DownloadFiles(L"", names, checkNewer, url.empty() ? form().fetch.CommonSetupURL() : url, r);
    return r;
  }
  fs::path Host(const std::wstring& name) { return h->pc().HostPath(kSource + name); }
  std::string Local(const std::wstring& name) { return Slurp(Host(name)); }
  void PutLocal(const std::wstring& name, const std::string& bytes) { Put(Host(name), bytes); }
  std::vector<std::string> SourceFiles() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Host(L""))) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::wstring> Results(const std::string& type, const char* field = "result") {
    std::vector<std::wstring> out;
    for (const auto& e : h->Events(type)) out.push_back(e.Get(field));
    return out;
  }
  // The requests the setup made, from its journal (the server notes a request only after its
  // answer, which may be after the client has gone on): method and path below the address.
  int Asked(const std::string& method, const std::string& path) {
    const std::wstring address = h->settings().updateServerAddress + L"/" + text::FromUtf8(path);
    int n = 0;
    for (const auto& e : h->Events("download")) n += e.Get("method") == text::FromUtf8(method) && e.Get("address") == address;
    if (method == "GET")
      for (const auto& e : h->Events("sums")) n += e.Get("op") == L"fetch" && e.Get("address") == address;
    return n;
  }
  bool Logged(const std::string& type, const std::wstring& part) {
    for (const std::wstring& r : Results(type))
      if (text::Contains(r, part)) return true;
    return false;
  }
};

}  // namespace

TEST(SumsDownload, ListedFilesAreCheckedAndTheListIsFetchedOncePerFolder) {
  Server s;
  s.File(std::string(kCommon) + "a.bin", "alpha").File(std::string(kCommon) + "sub/b.txt", "beta").File(std::string(kMart) + "c.ini", "gamma");
  s.WriteSums();
  Fetch f(s);
  EXPECT_EQ(f.Download({L"a.bin", L"sub/b.txt"}), (setup::THTTPResult{true, true}));
  EXPECT_EQ(f.Download({L"a.bin"}, L"", false), (setup::THTTPResult{true}));
  EXPECT_EQ(f.Download({L"c.ini"}, f.form().fetch.DefaultSetupURL()), (setup::THTTPResult{true}));
  EXPECT_EQ(f.Local(L"a.bin"), "alpha");
  EXPECT_EQ(f.Local(L"b.txt"), "beta");
  EXPECT_EQ(f.Local(L"c.ini"), "gamma");
  // One list per folder and run, the subfolder's own list for its file.
  EXPECT_EQ(f.Asked("GET", std::string(kCommon) + "SHA256SUMS"), 1);
  EXPECT_EQ(f.Asked("GET", std::string(kCommon) + "sub/SHA256SUMS"), 1);
  EXPECT_EQ(f.Asked("GET", std::string(kMart) + "SHA256SUMS"), 1);
  EXPECT_EQ(f.Asked("GET", std::string(kCommon) + "SHA256SUMS.sig"), 0) << "no key, no signature asked for";
  EXPECT_EQ(f.Results("sums").size(), 6u) << "three fetches, three folder lines";
  EXPECT_TRUE(f.Logged("sums", L"files are checked against SHA256SUMS (1 line)"));
}

TEST(SumsDownload, AFileThatIsNotTheListedOneFailsThreeTimesAndIsNotPutInPlace) {
  struct Case { const char* what; std::string served; const wchar_t* logged; } cases[] = {
      {"a flipped byte", "alphA", L"checksum mismatch: expected "},
      {"a file the list does not name", "", L"not in SHA256SUMS: got "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server s;
    s.File(std::string(kCommon) + "a.bin", "alpha").File(std::string(kCommon) + "ok.txt", "fine");
    s.WriteSums();
    if (c.served.empty()) s.File(std::string(kCommon) + "new.bin", "unlisted");
    else s.File(std::string(kCommon) + "a.bin", c.served);
    const std::wstring name = c.served.empty() ? L"new.bin" : L"a.bin";
    Fetch f(s);
    f.form().platform().SetLastError(0);
    EXPECT_EQ(f.Download({L"ok.txt", name}), (setup::THTTPResult{true, false}));
    EXPECT_EQ(f.form().platform().LastError(), plat::err::kBadNetName);
    EXPECT_EQ(f.Asked("GET", std::string(kCommon) + text::ToUtf8(name)), 3);
    EXPECT_EQ(f.SourceFiles(), (std::vector<std::string>{"ok.txt"})) << "nothing else, no temporary file";
    int logged = 0;
    for (const std::wstring& r : f.Results("download"))
      if (text::Contains(r, c.logged) && text::Contains(r, text::FromUtf8(sim::Sha256Hex(c.served.empty() ? "unlisted" : c.served)))) ++logged;
    EXPECT_EQ(logged, 3) << "each attempt logs both hashes";
  }
}

TEST(SumsDownload, AKeptCopyIsUsedOnlyWhenItMatchesTheList) {
  Server s;
  s.File(std::string(kCommon) + "a.bin", "alpha").File(std::string(kCommon) + "b.bin", "beta");
  s.WriteSums();
  // Copies newer than the server's: today they would be kept as they are.
  Fetch f(s);
  f.PutLocal(L"a.bin", "alpha");
  f.PutLocal(L"b.bin", "BETA");
  EXPECT_EQ(f.Download({L"a.bin", L"b.bin"}), (setup::THTTPResult{true, true}));
  EXPECT_EQ(f.Asked("GET", std::string(kCommon) + "a.bin"), 0) << "the matching copy is kept";
  EXPECT_EQ(f.Asked("GET", std::string(kCommon) + "b.bin"), 1) << "the other is fetched again";
  EXPECT_EQ(f.Local(L"b.bin"), "beta");
  EXPECT_TRUE(f.Logged("download", L"the local copy does not match SHA256SUMS (expected " + text::FromUtf8(sim::Sha256Hex("beta")) +
                                       L", found " + text::FromUtf8(sim::Sha256Hex("BETA"))));
}

// Only what will be checked is hashed: a folder without a list gives its files unhashed (the
// platform's SHA-256 is never asked for), a listed one hashes them.
TEST(SumsDownload, OnlyAFolderWithAListIsHashed) {
  Server s;
  s.File(std::string(kCommon) + "a.bin", "alpha").File(std::string(kMart) + "b.bin", "beta");
  s.WriteSums();
  fs::remove(s.root / kCommon / "SHA256SUMS");
  Fetch f(s);
  auto hashed = [&f] {
    int n = 0;
    for (const auto& e : f.h->Events("fact")) n += e.Get("name") == L"sha256";
    return n;
  };
  EXPECT_EQ(f.Download({L"a.bin"}), (setup::THTTPResult{true}));
  EXPECT_EQ(f.Download({L"a.bin"}), (setup::THTTPResult{true})) << "the kept copy, current";
  EXPECT_EQ(hashed(), 0) << "nothing of a folder without a list is hashed";
  EXPECT_EQ(f.Download({L"b.bin"}, f.form().fetch.DefaultSetupURL()), (setup::THTTPResult{true}));
  EXPECT_EQ(hashed(), 1) << "the listed file is, with the provider named once";
}

// A copy this run has hashed (fetched and checked, or read) is not read again while its size and
// last-write time stay those it had: the run's hash stands, so even bytes changed behind the
// setup's back without touching either go unnoticed. Another time or size: read again.
TEST(SumsDownload, ACopyThisRunHashedIsNotReadAgainWhileItsSizeAndTimeStay) {
  struct Case { const char* what; std::string bytes; bool newTime; bool fetchedAgain; } cases[] = {
      {"same size and time: not read again", "ALPHA", false, false},
      {"another time: read again, and fetched", "ALPHA", true, true},
      {"another size: read again, and fetched", "alphabet", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server s;
    s.File(std::string(kCommon) + "a.bin", "alpha");
    s.WriteSums();
    Fetch f(s);
    ASSERT_EQ(f.Download({L"a.bin"}), (setup::THTTPResult{true}));
    const fs::file_time_type written = fs::last_write_time(f.Host(L"a.bin"));
    f.PutLocal(L"a.bin", c.bytes);
    fs::last_write_time(f.Host(L"a.bin"), c.newTime ? written + std::chrono::seconds(5) : written);
    EXPECT_EQ(f.Download({L"a.bin"}), (setup::THTTPResult{true}));
    EXPECT_EQ(f.Asked("GET", std::string(kCommon) + "a.bin"), c.fetchedAgain ? 2 : 1);
    EXPECT_EQ(f.Local(L"a.bin"), c.fetchedAgain ? "alpha" : c.bytes);
  }
}

TEST(SumsDownload, KeptCopiesLeftByAnEarlyEndAreCheckedToo) {
  // The second file is gone from the server: the request ends there, and the third file's kept
  // copy, which does not match the list, counts as not there. The first one's good copy stays.
  Server s;
  s.File(std::string(kCommon) + "a.bin", "alpha").File(std::string(kCommon) + "gone.bin", "x").File(std::string(kCommon) + "c.bin", "gamma");
  s.WriteSums();
  fs::remove(s.root / kCommon / "gone.bin");
  Fetch f(s);
  f.PutLocal(L"a.bin", "alpha");
  f.PutLocal(L"gone.bin", "x");
  f.PutLocal(L"c.bin", "GAMMA");
  EXPECT_EQ(f.Download({L"a.bin", L"gone.bin", L"c.bin"}), (setup::THTTPResult{true, true, false}));
  EXPECT_EQ(f.form().platform().LastError(), plat::err::kFileNotFound);
  EXPECT_EQ(f.Local(L"c.bin"), "GAMMA") << "nothing is deleted";
  EXPECT_TRUE(f.Logged("download", L"the local copy is not used: expected " + text::FromUtf8(sim::Sha256Hex("gamma"))));
}

TEST(SumsDownload, AServerThatDoesNotAnswerLeavesKeptCopiesInUseOnlyWithoutAKey) {
  for (bool withKey : {false, true}) {
    SCOPED_TRACE(withKey ? "with a key" : "without a key");
    auto h = std::make_unique<Harness>(simtest::MachineBuilder().Folder(L"C:\\Src").Open());
    h->settings().trustedSumsKey = withKey ? PublicKey() : L"";  // the harness's server address: nobody listens
    setup::TSetupMainForm& form = h->NewForm();
    form.FormCreate(&form);
    form.FillCaptionsAndLists();
    form.run.SourceFolder = kSource;
    Put(h->pc().HostPath(kSource + L"a.bin"), "alpha");
    setup::THTTPResult r;
    form.fetch.DownloadFiles(L"", {L"a.bin"}, true, form.fetch.CommonSetupURL(), r);
    EXPECT_EQ(r, (setup::THTTPResult{!withKey}));
    EXPECT_EQ(form.platform().LastError(), plat::err::kBadNetName);
    // The list is asked for again with the next request: one that did not come is not kept.
    size_t fetches = h->Events("sums").size();
    form.fetch.DownloadFiles(L"", {L"a.bin"}, true, form.fetch.CommonSetupURL(), r);
    EXPECT_EQ(h->Events("sums").size(), 2 * fetches);
  }
}

TEST(SumsDownload, WithoutAListTheFilesComeAsBeforeAndTheLogSaysSoOncePerFolder) {
  Server s;
  s.File(std::string(kCommon) + "a.bin", "alpha").File(std::string(kCommon) + "b.bin", "beta");
  Fetch f(s);
  f.PutLocal(L"b.bin", "BETA");  // newer than the server's: kept as it is
  EXPECT_EQ(f.Download({L"a.bin", L"b.bin"}), (setup::THTTPResult{true, true}));
  EXPECT_EQ(f.Download({L"a.bin"}, L"", false), (setup::THTTPResult{true}));
  EXPECT_EQ(f.Local(L"b.bin"), "BETA");
  EXPECT_EQ(f.Asked("GET", std::string(kCommon) + "SHA256SUMS"), 1);
  std::vector<std::wstring> folders;
  for (const auto& e : f.h->Events("sums"))
    if (e.Get("op") == L"folder") folders.push_back(e.Get("result"));
  EXPECT_EQ(folders, (std::vector<std::wstring>{L"files of this folder cannot be checked: the folder has no SHA256SUMS"}));
}

// Without TrustedSumsKey only a 404 means "this folder has no list": any other way the list fails
// to come (after three attempts) refuses every file of the folder, so that a changed file is
// never taken for want of its list.
TEST(SumsDownload, OnlyANotFoundListLeavesAFolderUnchecked) {
  using testing_support::Misbehaviour;
  const std::string folder = "/FTP/Update/Common/Setup/";
  const wchar_t* refused = L"no file of this folder is used: SHA256SUMS (or its signature) could not be fetched";
  struct Case {
    const char* what;
    std::vector<Misbehaviour> odd;  // of SHA256SUMS
    bool listed;                    // the server has a list (of the file before it changed)
    bool fetched;
    uint32_t lastError;
    const wchar_t* logged;
  } cases[] = {
      {"500 three times", {{.times = 3, .status = 500}}, true, false, 59, refused},
      {"a redirect", {{.times = 3, .status = 302, .location = "http://elsewhere.example/SHA256SUMS"}}, true, false, 59, refused},
      {"403 three times", {{.times = 3, .status = 403}}, true, false, 59, refused},
      {"cut short three times", {{.times = 3, .cutAfter = 10}}, true, false, 59, refused},
      {"reset three times", {{.times = 3, .reset = true}}, true, false, 59, refused},
      {"two failures, then the list: the changed file is refused by it", {{.times = 2, .status = 503}}, true, false, 59,
       L"files are checked against SHA256SUMS (1 line)"},
      {"404: no list, the file comes as before lists existed", {}, false, true, 0 /* not looked at */,
       L"files of this folder cannot be checked: the folder has no SHA256SUMS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::HttpFixture server;
    server.Put(folder + "a.bin", "ALPHA", "Mon, 14 Dec 2026 03:04:05 GMT");
    if (c.listed) server.Put(folder + "SHA256SUMS", sim::Sha256Hex("alpha") + "  a.bin\n", "Mon, 14 Dec 2026 03:04:05 GMT");
    for (Misbehaviour odd : c.odd) {
      odd.path = folder + "SHA256SUMS";
      server.Misbehave(odd);
    }
    Harness h(simtest::MachineBuilder().Folder(L"C:\\Src").Open());
    h.settings().updateServerAddress = server.Address();
    setup::TSetupMainForm& form = h.NewForm();
    form.FormCreate(&form);
    form.FillCaptionsAndLists();
    form.run.SourceFolder = kSource;
    form.platform().SetLastError(0);
    setup::THTTPResult r;
    form.fetch.DownloadFiles(L"", {L"a.bin"}, true, form.fetch.CommonSetupURL(), r);
    EXPECT_EQ(r, (setup::THTTPResult{c.fetched}));
    if (!c.fetched) EXPECT_EQ(form.platform().LastError(), c.lastError);
    EXPECT_EQ(h.pc().FileExists(kSource + L"a.bin"), c.fetched);
    if (c.logged == refused) EXPECT_EQ(server.Count("HEAD", folder + "a.bin") + server.Count("GET", folder + "a.bin"), 0) << "the file is not asked for";
    bool logged = false;
    for (const auto& e : h.Events("sums")) logged = logged || (e.Get("op") == L"folder" && e.Get("result") == c.logged);
    EXPECT_TRUE(logged) << c.logged;
  }
}

TEST(SumsDownload, AListThatIsNoListRefusesTheFolder) {
  Server s;
  s.File(std::string(kCommon) + "a.bin", "alpha").File(std::string(kCommon) + "SHA256SUMS", "not a list\n");
  Fetch f(s);
  f.PutLocal(L"b.bin", "kept");
  EXPECT_EQ(f.Download({L"a.bin", L"b.bin"}), (setup::THTTPResult{false, false}));
  EXPECT_EQ(f.form().platform().LastError(), plat::err::kBadNetName);
  EXPECT_EQ(f.Asked("HEAD", std::string(kCommon) + "a.bin"), 0) << "nothing is fetched from the folder";
  EXPECT_TRUE(f.Logged("sums", L"no file of this folder is used: SHA256SUMS is not a checksum list (SHA256SUMS line 1: not"));
}

TEST(SumsDownload, WithATrustedKeyOnlySignedListsGiveFiles) {
  OtherKey other;
  struct Case {
    const char* what;
    std::function<void(Server&)> serve;
    std::wstring key;
    bool fetched;
    const wchar_t* logged;
  } cases[] = {
      {"signed with the trusted key", [](Server& s) { s.WriteSums(kKeys / "sums-key.pem"); }, PublicKey(), true, L"files are checked against SHA256SUMS (2 lines)"},
      {"the same key written as its PEM", [](Server& s) { s.WriteSums(kKeys / "sums-key.pem"); },
       L"-----BEGIN PUBLIC KEY-----\n" + PublicKey() + L"\n-----END PUBLIC KEY-----", true, L"files are checked"},
      {"a list changed after signing",
       [](Server& s) {
         s.WriteSums(kKeys / "sums-key.pem");
         s.File(std::string(kCommon) + "a.bin", "ALPHA");
         std::string list, error;
         EXPECT_TRUE(rehearse::FolderSumsText(s.root / kCommon, list, error)) << error;
         s.File(std::string(kCommon) + "SHA256SUMS", list);
       },
       PublicKey(), false, L"the signature of SHA256SUMS does not match TrustedSumsKey"},
      {"signed with another key", [&other](Server& s) { s.WriteSums(other.pem); }, PublicKey(), false, L"does not match TrustedSumsKey"},
      {"no signature",
       [](Server& s) {
         s.WriteSums();
         fs::remove(s.root / "FTP/Update/RELEASE");  // a server without a release statement: the list's own signature is missed
       },
       PublicKey(), false, L"SHA256SUMS.sig could not be fetched"},
      {"a release statement without its signature", [](Server& s) { s.WriteSums(); }, PublicKey(), false, L"RELEASE.sig is not there"},
      {"no list", [](Server&) {}, PublicKey(), false, L"no file of this folder is used: the folder has no SHA256SUMS"},
      {"a key that is no key", [](Server& s) { s.WriteSums(kKeys / "sums-key.pem"); }, L"MAMCAQU=", false,
       L"TrustedSumsKey cannot be used to check signatures"},
      {"a key that is not base64", [](Server& s) { s.WriteSums(kKeys / "sums-key.pem"); }, L"not a key", false, L"TrustedSumsKey cannot be used"},
      {"no key: the signature is not looked at", [&other](Server& s) { s.WriteSums(other.pem); }, L"", true, L"files are checked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server s;
    s.File(std::string(kCommon) + "a.bin", "alpha").File(std::string(kCommon) + "b.bin", "beta");
    c.serve(s);
    Fetch f(s, c.key);
    f.PutLocal(L"b.bin", "beta");  // a good copy from an earlier run
    setup::THTTPResult r = f.Download({L"a.bin", L"b.bin"});
    EXPECT_EQ(r, (setup::THTTPResult{c.fetched, c.fetched}));
    EXPECT_TRUE(f.Logged("sums", c.logged)) << text::ToUtf8(text::Join(f.Results("sums"), L" | "));
    if (!c.fetched) {
      EXPECT_EQ(f.Asked("HEAD", std::string(kCommon) + "a.bin"), 0);
      EXPECT_EQ(f.SourceFiles(), (std::vector<std::string>{"b.bin"}));
    }
  }
}

TEST(SumsSignature, TheSimulatedPcChecksWithOpenSsl) {
  OtherKey other;
  auto pc = simtest::MachineBuilder().Open();
  const std::string list = std::string(64, 'a') + "  7za.exe\n";
  std::string error;
  std::string sig = rehearse::SignSha256(kKeys / "sums-key.pem", list, error);
  ASSERT_FALSE(sig.empty()) << error;
  const std::vector<uint8_t> signature(sig.begin(), sig.end());
  std::vector<uint8_t> flipped = signature;
  flipped[10] ^= 1;
  const auto trusted = plat::PublicKeyFromText(PublicKey()), another = plat::PublicKeyFromText(other.publicText);
  ASSERT_TRUE(trusted && another);
  struct Case { const char* what; std::vector<uint8_t> key; std::string data; std::vector<uint8_t> signature; plat::SignatureCheck result; } cases[] = {
      {"good", *trusted, list, signature, plat::SignatureCheck::Good},
      {"other data", *trusted, list + "x", signature, plat::SignatureCheck::Bad},
      {"a flipped bit of the signature", *trusted, list, flipped, plat::SignatureCheck::Bad},
      {"a signature cut short", *trusted, list, std::vector<uint8_t>(signature.begin(), signature.end() - 1), plat::SignatureCheck::Bad},
      {"no signature", *trusted, list, {}, plat::SignatureCheck::Bad},
      {"another key", *another, list, signature, plat::SignatureCheck::Bad},
      {"no key", {0x30, 0x03, 0x02, 0x01, 0x05}, list, signature, plat::SignatureCheck::KeyUnusable},
  };
  for (const Case& c : cases) EXPECT_EQ(pc->VerifyRsaSha256(c.key, c.data, c.signature), c.result) << c.what;
}

TEST(SumsWriter, WritesAListPerFolderWithFilesThatTheSetupReadsBack) {
  Server s;
  s.File(std::string(kCommon) + "7za.exe", "tool").File(std::string(kCommon) + "매뉴얼 사본.chm", "manual").File(std::string(kMart) + "TOVI/TOVIPay.dll", "pay");
  s.File(std::string(kCommon) + "SHA256SUMS.sig", "stale");
  fs::create_directories(s.root / "empty");
  s.WriteSums();
  EXPECT_FALSE(fs::exists(s.root / "SHA256SUMS")) << "a folder without files gets no list";
  EXPECT_FALSE(fs::exists(s.root / "empty/SHA256SUMS"));
  EXPECT_FALSE(fs::exists(s.root / kCommon / "SHA256SUMS.sig")) << "an unsigned list takes no old signature along";
  EXPECT_FALSE(fs::exists(s.root / kMart / "SHA256SUMS")) << "the edition folder itself holds only a folder";
  EXPECT_EQ(Slurp(s.root / kCommon / "SHA256SUMS"),
            sim::Sha256Hex("tool") + "  7za.exe\n" + sim::Sha256Hex("manual") + "  매뉴얼 사본.chm\n");
  std::wstring error;
  auto list = setup::ParseSums(Slurp(s.root / kMart / "TOVI/SHA256SUMS"), error);
  ASSERT_TRUE(list);
  EXPECT_EQ(setup::ExpectedSum(*list, L"TOVIPay.dll"), sim::Sha256Hex("pay"));

  // Written again after a change, with a signature that the trusted key verifies.
  s.File(std::string(kCommon) + "7za.exe", "tool 2");
  s.WriteSums(kKeys / "sums-key.pem");
  std::string listed = Slurp(s.root / kCommon / "SHA256SUMS"), sig = Slurp(s.root / kCommon / "SHA256SUMS.sig");
  EXPECT_TRUE(testing_support::Has(listed, sim::Sha256Hex("tool 2") + "  7za.exe\n"));
  auto pc = simtest::MachineBuilder().Open();
  EXPECT_EQ(pc->VerifyRsaSha256(*plat::PublicKeyFromText(PublicKey()), listed, std::vector<uint8_t>(sig.begin(), sig.end())),
            plat::SignatureCheck::Good);
}

TEST(SumsWriter, TheCommandRefusesBadInputAndWritesNothingThen) {
  fs::path work = simtest::MakeTempFolder();
  Put(work / "tree/a.bin", "alpha");
  Put(work / "odd/a.bin", "alpha");
  Put(work / "odd/back\\slash", "x");
  Put(work / "bad.pem", "-----BEGIN PRIVATE KEY-----\nnonsense\n-----END PRIVATE KEY-----\n");
  struct Case { const char* what; std::string args; const char* error; } cases[] = {
      {"no folder", "--write-sums", "needs the server folder"},
      {"a folder that is not there", "--write-sums '" + (work / "nothere").string() + "'", "is not a folder"},
      {"a key that is no key", "--write-sums '" + (work / "tree").string() + "' --sign-key '" + (work / "bad.pem").string() + "'", "is no RSA private key"},
      {"a key file that is not there", "--write-sums '" + (work / "tree").string() + "' --sign-key '" + (work / "none.pem").string() + "'", "cannot open the key"},
      {"a name no Windows server has", "--write-sums '" + (work / "odd").string() + "'", "a name with a backslash or a line break cannot be listed"},
      {"two folders", "--write-sums '" + (work / "tree").string() + "' '" + work.string() + "'", "unexpected"},
  };
  for (const Case& c : cases) {
    std::string cmd = std::string(REHEARSE_EXE) + " " + c.args + " > '" + (work / "out.txt").string() + "' 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << c.what;
    EXPECT_TRUE(testing_support::Has(Slurp(work / "out.txt"), c.error)) << c.what << ": " << Slurp(work / "out.txt");
    EXPECT_FALSE(fs::exists(work / "tree/SHA256SUMS") || fs::exists(work / "odd/SHA256SUMS")) << c.what;
  }
  std::string cmd = std::string(REHEARSE_EXE) + " --write-sums '" + (work / "tree").string() + "' --sign-key '" + (kKeys / "sums-key.pem").string() +
                    "' > '" + (work / "out.txt").string() + "' 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << Slurp(work / "out.txt");
  EXPECT_TRUE(fs::exists(work / "tree/SHA256SUMS.sig"));
  fs::remove_all(work);
}

TEST(SumsKey, ComesFromMartSetupIniAndTheSwitchOverridesIt) {
  const wchar_t ini[] = L"C:\\Setup\\MartSetup.ini";
  auto pc = simtest::MachineBuilder().File(ini, "[Setup]\r\nTrustedSumsKey=MAMCAQU=\r\n").Open();
  EXPECT_EQ(setup::LoadSettings(*pc, ini, {}).trustedSumsKey, L"MAMCAQU=");
  EXPECT_EQ(setup::LoadSettings(*pc, ini, setup::SplitCommandLine({L"-trustedsumskey:"})).trustedSumsKey, L"") << "an empty switch turns it off";
  EXPECT_EQ(setup::LoadSettings(*pc, ini, setup::SplitCommandLine({L"/TrustedSumsKey", L"QUJD"})).trustedSumsKey, L"QUJD");
  auto plain = simtest::MachineBuilder().Open();
  EXPECT_EQ(setup::LoadSettings(*plain, ini, {}).trustedSumsKey, L"") << "empty by default";
}
