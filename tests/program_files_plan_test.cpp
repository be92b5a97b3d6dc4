// The program-file copy plan, checked without running: where each manifest entry is copied, what
// is made first, and the entries that make the plan copy nothing.
#include <gtest/gtest.h>

#include "install/program_files_plan.h"
#include "platform/text.h"

using setup::ManifestEntry;
using setup::PlanProgramFiles;
using setup::ProgramFilesPlan;

namespace {
// The folders end in a backslash because a file name is put straight after them, as in
// C:\Src\a.exe.
const wchar_t kSrc[] = L"C:\\Src\\";
const wchar_t kApp[] = L"D:\\POS\\";
const wchar_t kWin[] = L"C:\\Windows\\";
const wchar_t kSys[] = L"C:\\Windows\\system32\\";

ProgramFilesPlan Plan(const std::vector<ManifestEntry>& entries) { return PlanProgramFiles(entries, kSrc, kApp, kWin, kSys); }
}  // namespace

TEST(ProgramFilesPlan, EachEntryGoesToItsFolder) {
  // "control" is whether the copy is to be registered. Grid.OCX.bak is marked although .OCX is in
  // capitals and not at the end, while card.dll, which goes to the same system folder, is not.
  struct Case {
    const char* what;
    ManifestEntry entry;
    std::wstring from, to;
    bool control;
  } cases[] = {
      {"the installation folder", {L"CorvelMart.exe", L"APP"}, L"C:\\Src\\CorvelMart.exe", L"D:\\POS\\CorvelMart.exe", false},
      {"an unknown kind means the installation folder", {L"odd.txt", L"Whatever"}, L"C:\\Src\\odd.txt", L"D:\\POS\\odd.txt", false},
      {"the Windows folder, kind in any case", {L"win.txt", L"win"}, L"C:\\Src\\win.txt", L"C:\\Windows\\win.txt", false},
      {"the system folder, a control", {L"Grid.OCX.bak", L"Sys"}, L"C:\\Src\\Grid.OCX.bak", L"C:\\Windows\\system32\\Grid.OCX.bak", true},
      {"the DLL folder", {L"print.dll", L"dll"}, L"C:\\Src\\print.dll", L"D:\\POS\\DLL\\print.dll", false},
      {"the Download folder", {L"notice.txt", L"DOWNLOAD"}, L"C:\\Src\\notice.txt", L"D:\\POS\\Download\\notice.txt", false},
      {"a VAN entry loses its server folder", {L"TOVI/card.dll", L"SYS"}, L"C:\\Src\\card.dll", L"C:\\Windows\\system32\\card.dll", false},
  };
  for (const auto& c : cases) {
    // Each entry gets a plan of its own, so its copy is at index 0 and a refusal can come only
    // from that entry.
    ProgramFilesPlan plan = Plan({c.entry});
    ASSERT_FALSE(plan.refusedEntry) << c.what;
    ASSERT_EQ(plan.copies.size(), 1u) << c.what;
    // The listed name keeps its server folder, TOVI/card.dll, as the file has that name on the
    // server; both local paths use card.dll alone.
    EXPECT_EQ(plan.copies[0].listed, c.entry.name) << c.what;
    EXPECT_EQ(plan.copies[0].from, c.from) << c.what;
    EXPECT_EQ(plan.copies[0].to, c.to) << c.what;
    EXPECT_EQ(plan.copies[0].registerControl, c.control) << c.what;
  }
}

TEST(ProgramFilesPlan, FoldersFirstCopiesInOrderManualBesideTheLast) {
  // a.exe is listed twice with different kinds, so the two copies differ only in their target and
  // neither may be dropped.
  ProgramFilesPlan plan = Plan({{L"a.exe", L"APP"}, {L"b.dll", L"SYS"}, {L"a.exe", L"WIN"}});
  // Both folders are planned although no entry here goes into them. Unlike the folders passed in,
  // they have no backslash at the end.
  EXPECT_EQ(plan.folders, (std::vector<std::wstring>{L"D:\\POS\\DLL", L"D:\\POS\\Download"}));
  std::vector<std::wstring> to;
  for (const auto& c : plan.copies) to.push_back(c.to);
  EXPECT_EQ(to, (std::vector<std::wstring>{L"D:\\POS\\a.exe", L"C:\\Windows\\system32\\b.dll", L"C:\\Windows\\a.exe"}))
      << "in the manifest's order, a duplicate kept";
  ASSERT_TRUE(plan.manualCopy);
  EXPECT_EQ(plan.manualCopy->from, L"C:\\Windows\\manual.chm");
  EXPECT_EQ(plan.manualCopy->to, L"C:\\Windows\\매뉴얼.chm");
  // The description begins with fetching the first entry into the source folder, which has to come
  // before any copy from there.
  EXPECT_EQ(setup::DescribeProgramFilesPlan(plan).front(), L"fetch a.exe -> C:\\Src\\a.exe");
}

// An entry that names no plain file would be written outside its folder: the plan then fetches,
// makes and copies nothing at all, not even the entries before it.
TEST(ProgramFilesPlan, AnEntryThatIsNoPlainFileTouchesNothing) {
  struct Case {
    const char* what;
    std::wstring name;
  } cases[] = {
      {"climbing out by backslash", L"..\\..\\Windows\\win.ini"},
      {"climbing out after the server folder", L"TOVI/../x.dll"},
      {"a second folder", L"TOVI/sub/x.dll"},
      {"a drive", L"C:evil.dll"},
      {"a device name", L"nul.dll"},
      {"nothing after the folder", L"TOVI/"},
  };
  for (const auto& c : cases) {
    // The good entry stands first, so a plan that was filled while the entries were being checked
    // would still hold its copy.
    ProgramFilesPlan plan = Plan({{L"good.exe", L"APP"}, {c.name, L"SYS"}});
    // The refused entry is given as the manifest lists it, for use in a message. value_or lets a
    // missing refusal fail as a readable comparison instead of an access to an empty optional.
    EXPECT_EQ(plan.refusedEntry.value_or(L"(none)"), c.name) << c.what;
    EXPECT_TRUE(plan.folders.empty() && plan.copies.empty() && !plan.manualCopy) << c.what;
  }
  // With no entries there is no last copy, and so no folder in which to look for the manual.
  EXPECT_FALSE(Plan({}).manualCopy) << "no manual copy without a file copied";
}
