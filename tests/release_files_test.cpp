// The list of every file a step may fetch: against the example server's tree, and the
// manifest's entries and problems as tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "fetch/download.h"
#include "release/release_files.h"
#include "platform/text.h"

using namespace setup;
namespace fs = std::filesystem;

namespace {

// The search ignores case, as the server does with names, and gives the first match or nullptr.
// The pointer leads into the caller's vector, so that vector must be a named one that outlives the
// pointer and does not grow meanwhile; a temporary list passed here would leave it dangling.
const ReleaseFile* Find(const std::vector<ReleaseFile>& files, const std::wstring& path) {
  for (const ReleaseFile& f : files)
    if (text::EqualsNoCase(f.Path(), path)) return &f;
  return nullptr;
}

// Sections in the order POS, BACK, COMMON, TOVI, each line a file name with its destination kind.
// The names have to agree with the files under examples/update-server, because the tree test
// compares both ways; ManifestProblems also takes this list as its faultless starting point and
// swaps single sections in it.
std::vector<ManifestSection> ExampleSections() {
  return {{L"POS", {{L"CorvelMartPOS.exe", L"APP"}, {L"CorvelPOS.POS.exe", L"APP"}}},
          {L"BACK", {{L"CorvelMart.exe", L"APP"}, {L"CorvelPOSTR.exe", L"APP"}}},
          {L"COMMON", {{L"Updater.exe", L"APP"}, {L"CorvelGrid.ocx", L"SYS"}, {L"CorvelPrint.dll", L"DLL"},
                       {L"notice.txt", L"Download"}, {L"manual.chm", L"APP"}}},
          {L"TOVI", {{L"TOVIPay.dll", L"APP"}}}};
}

}  // namespace

// The example server holds every file of the list, and nothing the list misses: a package
// table that gains or loses a name shows here. Archives are folders named "*.7z" in the
// example tree; SQLEXPR_BROKEN_KOR.exe is there only to be copied over a package.
TEST(ReleaseFiles, ListIsTheExampleServersTree) {
  const fs::path root = fs::path(SOURCE_DIR) / "examples" / "update-server";
  std::set<std::wstring> onServer;
  // The iterator is kept by name rather than hidden in a range-for, because
  // disable_recursion_pending is called on the iterator itself.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // generic_string gives forward slashes on any platform, the form in which ReleaseFile::Path()
    // writes its folders.
    std::wstring rel = text::FromUtf8(fs::relative(it->path(), root).generic_string());
    bool archive = it->is_directory() && text::Lower(rel).ends_with(L".7z");
    // Without this the walk would go down into the folder that stands for an archive, and its
    // contents would be reported as server files the list misses.
    if (archive) it.disable_recursion_pending();
    // Ordinary folders fail both tests and are passed over. Paths go in as lower case, so both
    // sets compare without regard to case.
    if ((it->is_regular_file() || archive) && !rel.ends_with(L"SQLEXPR_BROKEN_KOR.exe")) onServer.insert(text::Lower(rel));
  }
  std::set<std::wstring> listed;
  for (const ReleaseFile& f : AllReleaseFiles(ExampleSections())) {
    // insert gives false in second when the path is already in the set, so two entries that differ
    // just in case count as listed twice.
    EXPECT_TRUE(listed.insert(text::Lower(f.Path())).second) << "listed twice: " << text::ToUtf8(f.Path());
    EXPECT_TRUE(onServer.count(text::Lower(f.Path()))) << "not on the example server: " << text::ToUtf8(f.Path());
  }
  // The loop above proves that what is listed lies on the server; this one proves the reverse.
  // Both are needed for the two sets to be equal.
  for (const std::wstring& p : onServer) EXPECT_TRUE(listed.count(p)) << "on the server, not listed: " << text::ToUtf8(p);
}

TEST(ReleaseFiles, WhatTheStepsExpect) {
  // Both folder strings end with a slash, since the file names are appended to them directly.
  const std::wstring common = CommonServerFolder(), edition = EditionServerFolder();
  // The vectors required and programs are compared whole, so order and number count too. For
  // SoftCamp.7z the same name stands in both: the file must lie at the archive's top level, and it
  // is a program to be checked.
  struct Case {
    const char* what;
    std::wstring path;
    ReleaseFileKind kind;
    ArchiveLayout layout;
    std::vector<std::wstring> required, programs;
  } cases[] = {
      {"the newer-setup check's stamp", common + L"SetupVersion.ini", ReleaseFileKind::Plain, ArchiveLayout::None, {}, {}},
      {"the extractor runs", common + L"7za.exe", ReleaseFileKind::Program, ArchiveLayout::None, {}, {}},
      {"XP's Windows Installer", common + L"WindowsXP-KB942288-v3-x86.exe", ReleaseFileKind::Program, ArchiveLayout::None, {}, {}},
      {"Vista x64's second .NET 3.5 hotfix", common + L"Windows6.0-KB967190-x64.msu", ReleaseFileKind::Program, ArchiveLayout::None, {}, {}},
      {"embedded XP's PowerShell", common + L"WindowsXP-KB926139-v2-x86-ENU.exe", ReleaseFileKind::Program, ArchiveLayout::None, {}, {}},
      {"the 2005 engine", common + L"SQLEXPR_ADV_KOR.exe", ReleaseFileKind::Program, ArchiveLayout::None, {}, {}},
      {"the database in the edition's folder", edition + L"DB.7z", ReleaseFileKind::Archive, ArchiveLayout::DatabaseFiles,
       {L"CorvelMart.mdf", L"CorvelMart_log.ldf"}, {}},
      {"the edition's VAN operator, extended build", common + L"TOVI_Ex.7z", ReleaseFileKind::Archive, ArchiveLayout::VanModule, {}, {}},
      {"one SoftCamp archive for both of its choices", common + L"SoftCamp.7z", ReleaseFileKind::Archive,
       ArchiveLayout::SecurityModule, {L"SCSKFPInst.exe"}, {L"SCSKFPInst.exe"}},
      {"the remote support control", common + L"ezHelpClientCotrol.ocx", ReleaseFileKind::Control, ArchiveLayout::None, {}, {}},
      {"its description", common + L"ezHelpClient.inf", ReleaseFileKind::Plain, ArchiveLayout::None, {}, {}},
      {"the manifest", edition + L"CorvelSetup.ini", ReleaseFileKind::Plain, ArchiveLayout::None, {}, {}},
  };
  // This copy must stay alive through the loop, as Find returns pointers into it.
  const std::vector<ReleaseFile> files = FixedReleaseFiles();
  for (const Case& c : cases) {
    const ReleaseFile* f = Find(files, c.path);
    // An assertion, not an expectation: f is dereferenced in the lines that follow, so a path that
    // is not listed has to end the test here.
    ASSERT_NE(f, nullptr) << c.what;
    EXPECT_EQ(f->kind, c.kind) << c.what;
    EXPECT_EQ(f->layout, c.layout) << c.what;
    EXPECT_EQ(f->requiredTopLevel, c.required) << c.what;
    EXPECT_EQ(f->programsInside, c.programs) << c.what;
    // Which steps need the file is not compared, just that at least one is named.
    EXPECT_FALSE(f->neededBy.empty()) << c.what;
  }
  // The counterpart of the exclusion in the tree test: the broken package lies in the example tree
  // but must not become a file a step may fetch.
  EXPECT_EQ(Find(files, common + L"SQLEXPR_BROKEN_KOR.exe"), nullptr);
}

TEST(ReleaseFiles, ManifestEntries) {
  const std::wstring edition = EditionServerFolder();
  // Expected entries follow the order of the manifest's lines. When a name comes twice, the first
  // spelling stays: notice.txt under POS and NOTICE.TXT under BACK give one entry, notice.txt.
  struct Case {
    const char* what;
    std::vector<ManifestSection> sections;
    std::vector<std::pair<std::wstring, ReleaseFileKind>> expected;  // path, kind, in order
  } cases[] = {
      {"the VAN section's files come from its subfolder",
       {{L"TOVI", {{L"TOVIPay.dll", L"APP"}}}},
       {{edition + L"TOVI/TOVIPay.dll", ReleaseFileKind::Plain}}},
      {"controls and programs started after installing are checked; others are plain",
       {{L"COMMON", {{L"CorvelGrid.ocx", L"SYS"}, {L"Updater.exe", L"APP"}, {L"CorvelMart.exe", L"APP"}}},
        {L"BACK", {{L"CorvelPOSTR.exe", L"APP"}}}},
       {{edition + L"CorvelGrid.ocx", ReleaseFileKind::Control},
        {edition + L"Updater.exe", ReleaseFileKind::Program},
        {edition + L"CorvelMart.exe", ReleaseFileKind::Plain},
        {edition + L"CorvelPOSTR.exe", ReleaseFileKind::Program}}},
      {"a file in two sections is fetched once",
       {{L"POS", {{L"notice.txt", L"Download"}}}, {L"BACK", {{L"NOTICE.TXT", L"APP"}}}},
       {{edition + L"notice.txt", ReleaseFileKind::Plain}}},
      {"names the setup refuses to fetch are left out; a folder below is kept",
       {{L"COMMON", {{L"..\\x.dll", L"APP"}, {L"../y.dll", L"APP"}, {L"C:z.dll", L"APP"}, {L"a/b/c.dll", L"APP"},
                     {L"sub/ok.dll", L"APP"}}}},
       {{edition + L"sub/ok.dll", ReleaseFileKind::Plain}}},
  };
  for (const Case& c : cases) {
    // Pairs in a vector let one comparison cover path, kind, order and number. Unlike Find, it is
    // exact about case, which is how the kept spelling is checked.
    std::vector<std::pair<std::wstring, ReleaseFileKind>> got;
    for (const ReleaseFile& f : ManifestReleaseFiles(c.sections)) got.push_back({f.Path(), f.kind});
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// This check is stricter than the fetch list: sub/y.dll is a problem here because it is no plain
// file name, while ManifestReleaseFiles keeps a file one folder down, such as sub/ok.dll.
TEST(ReleaseFiles, ManifestProblems) {
  const std::vector<std::wstring> all = AllManifestSectionNames();
  // The list is taken by value, so the caller's sections stay as they were. A section is replaced
  // where the name matches exactly; a name that is not in the list changes nothing.
  auto with = [](std::vector<ManifestSection> s, const ManifestSection& extra) {
    for (ManifestSection& have : s)
      if (have.name == extra.name) have = extra;
    return s;
  };
  // The sections found in the file (present) are given apart from their parsed lines. In "a
  // section missing" the COMMON lines are still there, but COMMON is left out of present, and that
  // alone yields the problem.
  struct Case {
    const char* what;
    std::vector<ManifestSection> sections;
    std::vector<std::wstring> present;
    std::vector<std::wstring> expected;
  } cases[] = {
      {"the example manifest", ExampleSections(), all, {}},
      {"kinds in any case", with(ExampleSections(), {L"COMMON", {{L"a.dll", L"win"}, {L"b.dll", L"Sys"}, {L"c.txt", L"download"}}}), all, {}},
      {"a section missing", ExampleSections(), {L"POS", L"BACK", L"TOVI"}, {L"[COMMON]: section missing"}},
      {"a section without lines", with(ExampleSections(), {L"POS", {}}), all, {L"[POS]: section empty"}},
      {"an unknown kind", with(ExampleSections(), {L"BACK", {{L"CorvelMart.exe", L"PROGRAMFILES"}}}), all,
       {L"[BACK] CorvelMart.exe: unknown destination kind \"PROGRAMFILES\""}},
      {"names with folders, parents and drives",
       with(ExampleSections(), {L"COMMON", {{L"..\\x.dll", L"APP"}, {L"sub/y.dll", L"APP"}, {L"C:z.dll", L"APP"}, {L"ok.dll", L"APP"}}}), all,
       {L"[COMMON] ..\\x.dll: not a plain file name", L"[COMMON] sub/y.dll: not a plain file name",
        L"[COMMON] C:z.dll: not a plain file name"}},
  };
  // Problems are compared in order as well: the three bad names of the last case must be told in
  // the order of their lines, and ok.dll must add nothing.
  for (const Case& c : cases) EXPECT_EQ(ManifestProblems(c.sections, c.present), c.expected) << c.what;
}
