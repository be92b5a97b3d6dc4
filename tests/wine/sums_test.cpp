// The checksum lists on the Win32 backend, under Wine: CryptoAPI's check of a list's signature
// and the setup's downloads from folders with lists over WinHTTP. scripts/test-wine.sh
// (tests/wine/sums_tests.sh) makes the files and serves the tree:
//
//   sums_test FOLDER ADDRESS
//
// FOLDER: public.txt (the trusted key as the setting writes it), other-public.txt (another
//   key), list (a checksum list), list.sig (its signature by the trusted key, as
//   "openssl dgst -sha256 -sign" writes it), list.sha256 (the list's SHA-256 in hex).
// ADDRESS: http://127.0.0.1:PORT, serving a tree whose lists are signed by the trusted key:
//   FTP/Update/Common/Setup/good.bin ("good"), bad.bin (changed after its list was written)
//   FTP/Update/Mart/Setup/x.bin ("x"), whose SHA256SUMS was changed after it was signed
#include <algorithm>
#include <cstdio>

#include "app/setup_main.h"
#include "fetch/sums.h"
#include "tests/support/sha256_vectors.h"
#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"
#include "tests/wine/scratch.h"
#include "tests/wine/wine_check.h"

namespace {

std::wstring g_folder, g_address;

std::wstring Key(const wchar_t* name) { return text::Trim(text::FromUtf8(winetest::ReadBytes(g_folder + name))); }
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::wstring Scratch(const std::wstring& name) { return winetest::ScratchFolder(L"sums-" + name) + L"\\"; }

// A main window object on the real backend, with the trusted key set.
struct Setup {
  win32::Win32Platform platform;
  plat::MemorySink events;
  plat::Journal journal;
  std::unique_ptr<setup::TSetupMainForm> form;
  explicit Setup(const std::wstring& name, const std::wstring& key) {
    journal.AddSink(&events);
    platform.SetJournal(&journal);
    setup::Settings settings;
    settings.updateServerAddress = g_address;
    settings.trustedSumsKey = key;
    form = std::make_unique<setup::TSetupMainForm>(platform, settings, std::vector<std::wstring>{});
    form->FillCaptionsAndLists();
    form->probe.WindowsFolder = platform.WindowsDirectory() + L"\\";
    form->run.SourceFolder = Scratch(name);
  }
  bool Logged(const std::string& type, const std::wstring& part) const {
    for (const auto& e : events.OfType(type))
      if (text::Contains(e.Get("result"), part)) return true;
    return false;
  }
};

}  // namespace

TEST_CASE("CryptoAPI checks a list's signature: good, changed data, another key, no key") {
  win32::Win32Platform p;
  const std::string list = winetest::ReadBytes(g_folder + L"list");
  const std::vector<uint8_t> sig = Bytes(winetest::ReadBytes(g_folder + L"list.sig"));
  auto trusted = plat::PublicKeyFromText(Key(L"public.txt"));
  auto other = plat::PublicKeyFromText(Key(L"other-public.txt"));
  CHECK(trusted && other && !list.empty() && sig.size() == 256);
  if (!trusted || !other) return;
  CHECK_EQ(p.VerifyRsaSha256(*trusted, list, sig), plat::SignatureCheck::Good);
  CHECK_EQ(p.VerifyRsaSha256(*trusted, list + "x", sig), plat::SignatureCheck::Bad);
  std::vector<uint8_t> flipped = sig;
  flipped[0] ^= 0x80;
  CHECK_EQ(p.VerifyRsaSha256(*trusted, list, flipped), plat::SignatureCheck::Bad);
  CHECK_EQ(p.VerifyRsaSha256(*trusted, list, std::vector<uint8_t>(sig.begin() + 1, sig.end())), plat::SignatureCheck::Bad);
  CHECK_EQ(p.VerifyRsaSha256(*other, list, sig), plat::SignatureCheck::Bad);
  CHECK_EQ(p.VerifyRsaSha256({0x30, 0x03, 0x02, 0x01, 0x05}, list, sig), plat::SignatureCheck::KeyUnusable);
}

TEST_CASE("CryptoAPI's SHA-256 gives the known digests, whole and in pieces, and is named once") {
  win32::Win32Platform p;
  plat::MemorySink events;
  plat::Journal journal;
  journal.AddSink(&events);
  p.SetJournal(&journal);
  std::unique_ptr<plat::Sha256> hash = p.NewSha256();
  std::unique_ptr<plat::Sha256> again = p.NewSha256();
  std::vector<std::wstring> named;
  for (const auto& e : events.OfType("fact"))
    if (e.Get("name") == L"sha256") named.push_back(e.Get("value"));
  CHECK_EQ(named.size(), 1u);
  CHECK(!named.empty() && named[0] == L"CryptoAPI CALG_SHA_256 (PROV_RSA_AES)");
  for (const testing_support::Sha256Vector& c : testing_support::kSha256Vectors) {
    CHECK_EQ(plat::Sha256HexOf(*hash, c.bytes), std::string(c.hex));
    for (size_t piece : {63u, 65u, 4096u}) {
      again->Update("junk", 4);
      again->Reset();
      for (size_t at = 0; at < c.bytes.size(); at += piece) again->Update(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
      CHECK_EQ(again->FinishHex(), std::string(c.hex));
    }
  }
  // The portable code the i686 build falls back to on XP SP2 agrees with it.
  std::unique_ptr<plat::Sha256> portable = plat::NewPortableSha256();
  for (const testing_support::Sha256Vector& c : testing_support::kSha256Vectors) CHECK_EQ(plat::Sha256HexOf(*portable, c.bytes), std::string(c.hex));
  p.SetJournal(nullptr);
}

TEST_CASE("A file's bytes read through the backend give its SHA-256") {
  win32::Win32Platform p;
  std::unique_ptr<plat::Sha256> hash = p.NewSha256();
  size_t pieces = 0;
  CHECK(p.ReadFileBytes(g_folder + L"list", [&](const char* bytes, size_t count) {
    hash->Update(bytes, count);
    ++pieces;
    return true;
  }));
  CHECK_EQ(hash->FinishHex(), text::ToUtf8(Key(L"list.sha256")));
  CHECK(pieces >= 1);
  CHECK(!p.ReadFileBytes(g_folder + L"no such file", [](const char*, size_t) { return true; }));
  CHECK_EQ(p.LastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST_CASE("DownloadFiles with a trusted key: a listed file comes, a changed one does not") {
  Setup s(L"common", Key(L"public.txt"));
  setup::THTTPResult r;
  s.form->fetch.DownloadFiles(L"", {L"good.bin", L"bad.bin"}, true, s.form->fetch.CommonSetupURL(), r);
  CHECK_EQ(r.size(), 2u);
  CHECK(r.size() == 2 && r[0] && !r[1]);
  CHECK_EQ(s.platform.LastError(), static_cast<uint32_t>(ERROR_UNEXP_NET_ERR));
  CHECK_EQ(winetest::ReadBytes(s.form->run.SourceFolder + L"good.bin"), std::string("good"));
  CHECK(!s.platform.FileExists(s.form->run.SourceFolder + L"bad.bin"));
  CHECK(s.Logged("sums", L"files are checked against SHA256SUMS (2 lines)"));
  CHECK(s.Logged("download", L"checksum mismatch: expected "));
}

TEST_CASE("DownloadFiles with a trusted key: a list changed after signing gives nothing") {
  Setup s(L"mart", Key(L"public.txt"));
  setup::THTTPResult r;
  s.form->fetch.DownloadFiles(L"", {L"x.bin"}, true, L"", r);
  CHECK(r.size() == 1 && !r[0]);
  CHECK(!s.platform.FileExists(s.form->run.SourceFolder + L"x.bin"));
  CHECK(s.Logged("sums", L"the signature of SHA256SUMS does not match TrustedSumsKey"));
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: sums_test FOLDER ADDRESS [FILTER]\n");
    return 2;
  }
  g_folder = text::AddBackslash(argv[1]);
  g_address = argv[2];
  return winetest::RunAll(argc > 3 ? text::ToUtf8(argv[3]) : "");
}
