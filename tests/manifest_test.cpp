// The program manifest: which sections apply, how its lines read, where each kind goes, and what
// makes a fetched manifest unusable.
#include <gtest/gtest.h>

#include "fetch/download.h"
#include "fetch/manifest.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_profile.h"
#include "platform/text.h"
#include "support/machine_builder.h"

using namespace setup;

// The two flags choose POS and BACK, always in that order. COMMON and the section named by the
// third argument follow only when at least one flag is set, so with both off the list is empty
// instead of holding COMMON alone.
TEST(Manifest, ManifestSectionsAndEntriesInOrder) {
  EXPECT_EQ(ManifestSectionNames(true, false, L"TOVI"), (std::vector<std::wstring>{L"POS", L"COMMON", L"TOVI"}));
  EXPECT_EQ(ManifestSectionNames(false, true, L"TOVI"), (std::vector<std::wstring>{L"BACK", L"COMMON", L"TOVI"}));
  EXPECT_EQ(ManifestSectionNames(true, true, L"TOVI"), (std::vector<std::wstring>{L"POS", L"BACK", L"COMMON", L"TOVI"}));
  EXPECT_TRUE(ManifestSectionNames(false, false, L"TOVI").empty());
  // m.chm stands in two sections so that a lost duplicate would show, and one TOVI name already
  // holds a slash to show what the prefix does to it.
  std::vector<ManifestSection> sections = {
      {L"POS", {{L"a.exe", L"APP"}, {L"m.chm", L"APP"}}},
      {L"COMMON", {{L"m.chm", L"APP"}}},
      {L"TOVI", {{L"card.dll", L"SYS"}, {L"sub/x.dll", L"APP"}}},
  };
  // The sections are flattened in the order given. Only the section whose name is the second
  // argument puts that name before its files: card.dll becomes TOVI/card.dll and sub/x.dll becomes
  // TOVI/sub/x.dll, while the POS and COMMON names stay as listed.
  std::vector<ManifestEntry> entries = ManifestEntries(sections, L"TOVI");
  std::vector<std::wstring> names;
  for (const auto& e : entries) names.push_back(e.name + L"=" + e.kind);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a.exe=APP", L"m.chm=APP", L"m.chm=APP", L"TOVI/card.dll=SYS", L"TOVI/sub/x.dll=APP"}));
}

// The manifest goes through the download's own local-name rule: what is no plain file name is
// never fetched or copied.
TEST(Manifest, ManifestLocalNames) {
  // An empty optional means the name is refused. One leading folder is taken off and the rest must
  // be a plain name: TOVI/card.dll gives card.dll, but TOVI/sub/x.dll leaves sub/x.dll and is
  // refused. A device name counts with or without an extension, so nul.txt is refused while
  // CONFIG.ini passes.
  struct Case { const char* what; const wchar_t* listed; std::optional<std::wstring> local; } cases[] = {
      {"plain", L"CorvelMart.exe", L"CorvelMart.exe"},
      {"VAN subfolder", L"TOVI/card.dll", L"card.dll"},
      {"Korean name", L"매뉴얼.chm", L"매뉴얼.chm"},
      {"two folders", L"TOVI/sub/x.dll", std::nullopt},
      {"backslash", L"..\\x.dll", std::nullopt},
      {"parent after the first slash", L"TOVI/..", std::nullopt},
      {"drive", L"C:x.dll", std::nullopt},
      {"nothing after the slash", L"TOVI/", std::nullopt},
      {"a device name", L"CON", std::nullopt},
      {"a device name with an extension", L"nul.txt", std::nullopt},
      {"a device name below the VAN folder", L"TOVI/com1.dll", std::nullopt},
      {"a name that only begins like one", L"CONFIG.ini", L"CONFIG.ini"},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalFileName(c.listed), c.local) << c.what;
}

TEST(Manifest, WhatIsWrongWithAManifest) {
  const std::vector<std::wstring> wanted = {L"POS", L"COMMON", L"TOVI"};
  // ManifestFault gets the file's first bytes, the section names found in it, the wanted names and
  // the number of files those gave. The web page test comes before the section tests: the row with
  // [POS] and one entry is still called a web page. One wanted section is enough, as the first row
  // shows. The UTF-16 text is built with its length of 6 because it holds zero bytes, at which a
  // plain C string would end.
  struct Case { const char* what; std::string head; std::vector<std::wstring> sections; size_t entries; std::optional<std::wstring> fault; } cases[] = {
      {"lists files", "[POS]\r\nCorvelMartPOS.exe=APP\r\n", {L"POS"}, 1, std::nullopt},
      {"UTF-16 with its mark", std::string("\xFF\xFE[\0P\0", 6), {L"POS"}, 1, std::nullopt},
      {"empty", "", {}, 0, L"파일이 비어 있습니다."},
      {"only blanks and line ends", " \r\n\t\r\n", {}, 0, L"파일이 비어 있습니다."},
      {"an error page served in its place", "<!DOCTYPE html>\n<html><body>[POS]</body></html>", {}, 0, L"INI 파일이 아니라 웹 페이지(HTML)입니다."},
      {"a web page whose lines read as sections", "\xEF\xBB\xBF  <html>\n[POS]\nx=APP\n", {L"POS"}, 1, L"INI 파일이 아니라 웹 페이지(HTML)입니다."},
      {"text without sections", "CorvelMart.exe=APP\r\n", {}, 0, L"INI 파일 형식이 아닙니다(구역이 하나도 없습니다)."},
      {"none of the chosen sections", "[BACK]\r\nCorvelMart.exe=APP\r\n", {L"BACK"}, 0, L"POS, COMMON, TOVI 구역이 없습니다."},
      {"the chosen sections are empty", "[POS]\r\n[COMMON]\r\n", {L"pos", L"COMMON"}, 0, L"POS, COMMON, TOVI 구역에 파일이 하나도 없습니다."},
  };
  for (const Case& c : cases) EXPECT_EQ(ManifestFault(c.head, c.sections, wanted, c.entries), c.fault) << c.what;
}

TEST(Manifest, DestinationFolderByKind) {
  // The kind is compared without regard to case but is not trimmed, so " SYS" with its leading
  // blank is an unknown kind. Unknown and empty kinds fall back to the installation folder and are
  // not refused.
  struct Case { const wchar_t* kind; const wchar_t* folder; } cases[] = {
      {L"WIN", L"C:\\Windows\\"},       {L"win", L"C:\\Windows\\"},           {L"SYS", L"C:\\Windows\\system32\\"},
      {L"Sys", L"C:\\Windows\\system32\\"}, {L"DLL", L"D:\\POS\\DLL\\"},      {L"dll", L"D:\\POS\\DLL\\"},
      {L"Download", L"D:\\POS\\Download\\"}, {L"DOWNLOAD", L"D:\\POS\\Download\\"}, {L"APP", L"D:\\POS\\"},
      {L"", L"D:\\POS\\"},              {L"Whatever", L"D:\\POS\\"},          {L" SYS", L"D:\\POS\\"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DestinationFolder(c.kind, L"D:\\POS\\", L"C:\\Windows\\", L"C:\\Windows\\system32\\"), c.folder) << text::ToUtf8(c.kind);
}

// The program step and the layout read the manifest through the profile functions, the release
// check reads the file's text itself: both must see the same lines, a key without a value
// included (it goes to the installation folder, as APP does).
TEST(Manifest, EveryReaderSeesTheSameLines) {
  const std::wstring file = L"C:\\Src\\CorvelSetup.ini";
  // The text holds the cases on which two readers could differ: a key with nothing after "=", a
  // kind in lower case, and no [COMMON] section at all.
  const std::string text = "[POS]\r\nCorvelMartPOS.exe=APP\r\nnotice.txt=\r\nCorvelGrid.ocx=sys\r\n[TOVI]\r\nTOVIPay.dll=DLL\r\n";
  auto pc = simtest::MachineBuilder().File(file, text).Open();
  const std::vector<std::wstring> names = {L"POS", L"COMMON", L"TOVI"};
  // There is one element for each name asked for, in that order, so the absent COMMON is present
  // without lines. The empty value of notice.txt has become APP, and "sys" keeps the file's
  // spelling because case is ignored only when the folder is chosen.
  const std::vector<ManifestSection> expected = {
      {L"POS", {{L"CorvelMartPOS.exe", L"APP"}, {L"notice.txt", L"APP"}, {L"CorvelGrid.ocx", L"sys"}}},
      {L"COMMON", {}},
      {L"TOVI", {{L"TOVIPay.dll", L"DLL"}}},
  };
  auto same = [&](const std::vector<ManifestSection>& read, const char* who) {
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
    // lambda, so the second reader is still checked after the first has failed.
    ASSERT_EQ(read.size(), expected.size()) << who;
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].name, expected[i].name) << who;
      EXPECT_EQ(read[i].lines, expected[i].lines) << who << ": [" << text::ToUtf8(read[i].name) << "]";
    }
  };
  same(ReadManifestSections(*pc, file, names), "through the profile functions");
  sim::IniText ini(text::FromUtf8(text));
  // The section source is passed in as a function. The rule that turns an empty value into APP
  // must therefore hold for entries from the parsed text as well as for those from the profile
  // functions.
  same(ManifestSectionsFrom(names, [&](const std::wstring& s) { return ini.Entries(s); }), "from the file's text");
  // A section that is absent reads like one without lines, so the section names really in the file
  // are passed beside the sections read. POS and TOVI are there; BACK and COMMON are reported.
  EXPECT_TRUE(ManifestProblems(ReadManifestSections(*pc, file, AllManifestSectionNames()), pc->ProfileSectionNames(file)) ==
              (std::vector<std::wstring>{L"[BACK]: section missing", L"[COMMON]: section missing"}));
}
