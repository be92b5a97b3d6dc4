// The checksum lists' decisions: SHA-256, the list's lines, what a folder's state means, the
// key as written in the setting.
#include <gtest/gtest.h>

#include <functional>

#include "fetch/sums.h"
#include "platform/sim/sim_platform.h"
#include "support/machine_builder.h"
#include "support/sha256_vectors.h"
#include "platform/platform.h"
#include "platform/text.h"

using setup::SumsState;
using setup::SumsUse;

// Every SHA-256 the Linux build has: the portable code (Windows without a provider) and OpenSSL
// (the simulated PC, the sums writer, the release check).
TEST(Sha256, KnownDigestsWholeAndInPieces) {
  struct Provider { const char* what; std::function<std::unique_ptr<plat::Sha256>()> make; } providers[] = {
      {"portable", plat::NewPortableSha256},
      {"OpenSSL", sim::NewOpenSslSha256},
  };
  for (const Provider& p : providers) {
    std::unique_ptr<plat::Sha256> h = p.make();
    for (const testing_support::Sha256Vector& c : testing_support::kSha256Vectors) {
      EXPECT_EQ(plat::Sha256HexOf(*h, c.bytes), c.hex) << p.what << ", " << c.what;
      // Pieces that straddle the 64-byte blocks give the same digest, and the hash starts over.
      for (size_t piece : {1u, 63u, 65u, 4096u}) {
        if (piece == 1 && c.bytes.size() > 100000) continue;
        h->Update("junk", 4);
        h->Reset();
        for (size_t at = 0; at < c.bytes.size(); at += piece) h->Update(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
        EXPECT_EQ(h->FinishHex(), c.hex) << p.what << ", " << c.what << ", pieces of " << piece;
        EXPECT_EQ(h->FinishHex(), testing_support::kSha256Vectors[0].hex) << p.what << ": Finish starts over";
      }
    }
  }
}

// The simulated PC hands out OpenSSL's and names it in the journal once.
TEST(Sha256, ThePlatformNamesItsProviderOnce) {
  auto pc = MachineBuilder().Open();
  plat::MemorySink events;
  plat::Journal journal;
  journal.AddSink(&events);
  pc->UseJournal(journal);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plat::Sha256HexOf(*pc->NewSha256(), "abc"), testing_support::kSha256Vectors[1].hex);
  std::vector<std::wstring> named;
  for (const auto& e : events.OfType("fact"))
    if (e.Get("name") == L"sha256") named.push_back(e.Get("value"));
  EXPECT_EQ(named, std::vector<std::wstring>{L"OpenSSL EVP"});
  pc->SetJournal(nullptr);
}

TEST(SumsList, ReadsWhatSha256sumWrites) {
  const std::string a(64, 'a'), b(64, 'b'), upper(64, 'C');
  struct Case { const char* what; std::string text; std::vector<std::pair<std::string, std::wstring>> lines; } cases[] = {
      {"text mode, LF", a + "  7za.exe\n" + b + "  TOVI_Ex.7z\n", {{a, L"7za.exe"}, {b, L"TOVI_Ex.7z"}}},
      {"binary mode, CRLF, no end of line", a + " *7za.exe\r\n" + b + " *SetupVersion.ini", {{a, L"7za.exe"}, {b, L"SetupVersion.ini"}}},
      {"upper-case hex, ./, blanks and Korean in the name", upper + "  ./매뉴얼 사본.chm\n\n", {{std::string(64, 'c'), L"매뉴얼 사본.chm"}}},
      {"the same line twice", a + "  x\n" + a + "  X\n", {{a, L"x"}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    std::wstring error;
    auto list = setup::ParseSums(c.text, error);
    ASSERT_TRUE(list) << c.what << ": " << text::ToUtf8(error);
    ASSERT_EQ(list->size(), c.lines.size()) << c.what;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ((*list)[i].hash, c.lines[i].first) << c.what;
      EXPECT_EQ((*list)[i].name, c.lines[i].second) << c.what;
    }
  }
}

TEST(SumsList, RefusesTheWholeListForOneBadLineAndSaysWhich) {
  const std::string a(64, 'a'), b(64, 'b');
  struct Case { const char* what; std::string text; const wchar_t* error; } cases[] = {
      {"one blank", a + " x\n", L"line 1: not"},
      {"a short hash", a.substr(1) + "  x\n", L"line 1: not"},
      {"not hex", std::string(63, 'a') + "g  x\n", L"line 1: the hash is not 64 hex digits"},
      {"no name", a + "  \n", L"line 1: the name \"\" is not a file of the folder"},
      {"md5sum's list", "d41d8cd98f00b204e9800998ecf8427e  x\n", L"line 1: not"},
      {"a name that leaves the folder", a + "  ok\n" + b + "  ../Mart/Setup/x\n", L"line 2: the name \"../Mart/Setup/x\" is not a file of the folder"},
      {"an absolute name", a + "  /etc/x\n", L"line 1: the name"},
      {"a drive", a + "  C:x\n", L"line 1: the name"},
      {"a Windows path", a + "  sub\\x\n", L"line 1: the name"},
      {"an escaped name is no Windows name", "\\" + a + "  back\\\\slash\n", L"line 1: the name \"back\\slash\" is not a file of the folder"},
      {"a broken escape", "\\" + a + "  x\\t\n", L"line 1: a name with a broken escape"},
      {"one name, two hashes (case apart)", a + "  7za.exe\n\n" + b + "  7ZA.EXE\n", L"line 3: \"7ZA.EXE\" is listed twice with two hashes"},
  };
  for (const Case& c : cases) {
    std::wstring error;
    EXPECT_FALSE(setup::ParseSums(c.text, error)) << c.what;
    EXPECT_TRUE(text::Contains(error, c.error)) << c.what << ": " << text::ToUtf8(error);
  }
}

TEST(SumsList, FindsANameWithoutRegardToCaseAndSplitsAddresses) {
  std::vector<setup::SumsEntry> list{{std::string(64, 'a'), L"TOVI_Ex.7z"}, {std::string(64, 'b'), L"7za.exe"}};
  EXPECT_EQ(setup::ExpectedSum(list, L"tovi_ex.7Z"), std::string(64, 'a'));
  EXPECT_EQ(setup::ExpectedSum(list, L"7za.exe"), std::string(64, 'b'));
  EXPECT_FALSE(setup::ExpectedSum(list, L"7za"));

  struct Case { const wchar_t* address; const wchar_t* folder; const wchar_t* name; } cases[] = {
      {L"http://h:1/FTP/Update/Common/Setup/7za.exe", L"http://h:1/FTP/Update/Common/Setup/", L"7za.exe"},
      {L"http://h:1/FTP/Update/Mart/Setup/TOVI/TOVIPay.dll", L"http://h:1/FTP/Update/Mart/Setup/TOVI/", L"TOVIPay.dll"},
      {L"file", L"", L"file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(setup::SplitAddress(c.address).folder, c.folder);
    EXPECT_EQ(setup::SplitAddress(c.address).name, c.name);
  }
}

TEST(SumsList, WhatAFolderStateMeansForItsFiles) {
  struct Case { const char* what; SumsState state; SumsUse withoutKey, withKey; } cases[] = {
      {"listed (and signed when a key is set)", SumsState::Listed, SumsUse::Check, SumsUse::Check},
      {"no list: as before lists existed, unless a key asks for one", SumsState::Absent, SumsUse::Unchecked, SumsUse::Refuse},
      {"the list could not be fetched (an error status, a redirect, no answer)", SumsState::Unreachable, SumsUse::Refuse, SumsUse::Refuse},
      {"a list that is no list tells good from bad for no file", SumsState::Malformed, SumsUse::Refuse, SumsUse::Refuse},
      {"no signature", SumsState::SignatureMissing, SumsUse::Refuse, SumsUse::Refuse},
      {"a bad signature", SumsState::SignatureBad, SumsUse::Refuse, SumsUse::Refuse},
      {"a key that cannot check", SumsState::KeyUnusable, SumsUse::Refuse, SumsUse::Refuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(setup::UseOfFolder(c.state, false), c.withoutKey) << c.what;
    EXPECT_EQ(setup::UseOfFolder(c.state, true), c.withKey) << c.what;
  }
}

TEST(SumsKey, TheSettingsTextBecomesTheKeysDerBytes) {
  // "MA0GCSqGSIb3DQEBAQUAA..." is how every RSA SubjectPublicKeyInfo begins; this one is short
  // but well formed base64 of a DER sequence: 30 03 02 01 05.
  struct Case { const char* what; const wchar_t* written; std::vector<uint8_t> der; } cases[] = {
      {"one line", L"MAMCAQU=", {0x30, 0x03, 0x02, 0x01, 0x05}},
      {"the PEM as it is, with its lines", L"-----BEGIN PUBLIC KEY-----\nMAMC\r\nAQU=\n-----END PUBLIC KEY-----\n", {0x30, 0x03, 0x02, 0x01, 0x05}},
      {"blanks around", L"  MAMCAQU=  ", {0x30, 0x03, 0x02, 0x01, 0x05}},
      {"empty", L"", {}},
      {"not base64", L"MAMC#QU=", {}},
      {"data after the padding", L"MAMCAQU=AAAA", {}},
      {"a group cut short", L"MAMCAQ", {}},
      {"leftover bits not zero", L"MAMCAQV=", {}},
      {"no DER sequence", L"AAMCAQU=", {}},
      {"a SHA-256 fingerprint instead of the key", L"9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318", {}},
  };
  for (const Case& c : cases) {
    auto der = plat::PublicKeyFromText(c.written);
    if (c.der.empty()) EXPECT_FALSE(der) << c.what;
    else EXPECT_EQ(der.value_or(std::vector<uint8_t>{}), c.der) << c.what;
  }
}
