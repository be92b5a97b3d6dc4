// The earlier installation and the choice of the source folder, on simulated PCs.
#include <gtest/gtest.h>

#include "core/resume.h"
#include "probe/probe.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"

using testing_support::Harness;

namespace {
// The PC the cases start from. It comes back by value, so each case refines its own copy and
// nothing set in one row leaks into another. The user name is part of kTemp below, so the two have
// to change together.
MachineBuilder Win7() { return MachineBuilder().Windows(6, 1, 7601).ServicePack(1).Korean().User(L"Administrator"); }
// Ends in a backslash, because the tests append folder names such as 7ZipSfx.000 to it directly.
const wchar_t kTemp[] = L"C:\\Users\\Administrator\\AppData\\Local\\Temp\\";
// A resume record as the run before a restart leaves it.
const wchar_t kRecord[] = L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart]\n\"SetupOption\"=\"110   0 1\"\n\"SetupFolder\"=\"C:\\\\Shop\\\\\"";
}  // namespace

TEST(FindInstalledProgram, ProposedFolder) {
  struct Case { const char* what; MachineBuilder pc; const wchar_t* folder; } cases[] = {
      {"fixed D:", Win7().Drive(L'D', "fixed"), L"D:\\Tavelo\\MartPOS\\"},
      {"D: is a CD drive", Win7().Drive(L'D', "cdrom"), L"C:\\Program Files\\Tavelo\\MartPOS\\"},
      {"no D:", Win7(), L"C:\\Program Files\\Tavelo\\MartPOS\\"},
      {"no D: on 64-bit", Win7().Arch64(), L"C:\\Program Files (x86)\\Tavelo\\MartPOS\\"},
      {"the application key names the folder", Win7().Drive(L'D', "fixed").Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart]\n\"path\"=\"C:\\\\Shop\""), L"C:\\Shop\\"},
      {"the 64-bit PC keeps it in the 32-bit view", Win7().Arch64().Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\CorvelPOS\\CorvelMart]\n\"path\"=\"E:\\\\Mart\\\\\""), L"E:\\Mart\\"},
  };
  for (auto& c : cases) {
    Harness h(c.pc.Open());
    h.Start();
    // The folder is held twice, in the edit box the user sees and in the probe result, and the two
    // must agree after the start.
    EXPECT_EQ(h.form().SetupFolderEdit->caption, c.folder) << c.what;
    EXPECT_EQ(h.form().probe.ProgramInstalledFolder, c.folder) << c.what;
  }
}

// The first line has to match a known name exactly, with brackets and in the same letter case:
// [TOVI] selects entry 4 and [QELM] entry 0. Without brackets, in lower case or with an unknown
// name the index stays -1, no selection. The indexes depend on the order of the combo box entries.
TEST(FindInstalledProgram, EarlierVan) {
  struct Case { const char* firstLine; int index; } cases[] = {{"[TOVI]", 4}, {"[QELM]", 0}, {"TOVI", -1}, {"[tovi]", -1}, {"[NOPE]", -1}};
  for (const auto& c : cases) {
    Harness h(Win7().File(L"C:\\Windows\\system32\\CorvelMartVANList.ini", std::string(c.firstLine) + "\r\nC:\\Windows\\system32\\van.dll\r\n").Open());
    h.Start();
    EXPECT_EQ(h.form().VanModuleComboBox->itemIndex(), c.index) << c.firstLine;
    // A recognised module is only preselected in the list; the check box stays off, even for the
    // two rows that match.
    EXPECT_FALSE(h.form().VanModuleCheckBox->checked()) << c.firstLine;
  }
}

// The numbered folders are tried from 000 upwards. A missing one is created, an empty one is used,
// one holding this product's leftovers is emptied and used, and one with another product's files
// is passed over. With other.exe in 000 and corvel_old.tmp in 001, the source becomes 001,
// other.exe stays and corvel_old.tmp goes.
TEST(CleanLeftovers, ChoosesTheSourceFolder) {
  const std::wstring t = kTemp;
  // Both lists hold paths of files, not folders, since they are checked with FileExists below. A
  // folder put in gone would pass without proving anything.
  struct Case {
    const char* what;
    MachineBuilder pc;
    std::wstring source;
    std::vector<std::wstring> kept, gone;
  } cases[] = {
      {"nothing there: 000 is made", Win7(), t + L"7ZipSfx.000\\", {}, {}},
      {"000 empty: used", Win7().Folder(t + L"7ZipSfx.000"), t + L"7ZipSfx.000\\", {}, {}},
      {"000 another product's, 001 a leftover of this one",
       Win7().File(t + L"7ZipSfx.000\\other.exe", "x").File(t + L"7ZipSfx.001\\corvel_old.tmp", "y"),
       t + L"7ZipSfx.001\\", {t + L"7ZipSfx.000\\other.exe"}, {t + L"7ZipSfx.001\\corvel_old.tmp"}},
      {"000 and 001 another product's: 002 is made",
       Win7().File(t + L"7ZipSfx.000\\a.cab", "x").File(t + L"7ZipSfx.001\\b.cab", "x"), t + L"7ZipSfx.002\\",
       {t + L"7ZipSfx.000\\a.cab", t + L"7ZipSfx.001\\b.cab"}, {}},
      {"started from a self-extracted folder: that folder, nothing touched",
       Win7().SetupPath(t + L"7ZipSfx.002\\MartSetup.exe").File(t + L"7ZipSfx.002\\MartSetup.exe", "exe").File(t + L"7ZipSfx.000\\corvel.ini", "x"), t + L"7ZipSfx.002\\",
       {t + L"7ZipSfx.000\\corvel.ini"}, {}},
      {"no temporary folder: C:\\Temp\\", Win7().TempFolder(L""), L"C:\\Temp\\7ZipSfx.000\\", {}, {}},
      {"a kept folder no resumed run took is a leftover: emptied and used",
       Win7().File(t + L"7ZipSfx.000\\dotnetfx35.exe", "x").File(t + L"7ZipSfx.000\\CorvelMart.resume", ""), t + L"7ZipSfx.000\\", {},
       {t + L"7ZipSfx.000\\dotnetfx35.exe", t + L"7ZipSfx.000\\CorvelMart.resume"}},
      {"a record too short to resume: the kept folder is a leftover",
       Win7().File(t + L"7ZipSfx.000\\dotnetfx35.exe", "x").File(t + L"7ZipSfx.000\\CorvelMart.resume", "")
           .Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart]\n\"SetupOption\"=\"1100\""),
       t + L"7ZipSfx.000\\", {}, {t + L"7ZipSfx.000\\dotnetfx35.exe"}},
  };
  // The two rows with a CorvelMart.resume mark show that the mark alone does not protect a folder.
  // Without a record, or with one whose SetupOption is only "1100" (4 characters against the 9 in
  // kRecord), no run resumes and the folder is emptied like any leftover.
  for (auto& c : cases) {
    Harness h(c.pc.Open());
    h.Start();
    EXPECT_EQ(h.form().run.SourceFolder, c.source) << c.what;
    // The folder must really be there after the start and not just be named, which matters for the
    // rows where it has to be created first.
    EXPECT_TRUE(h.pc().FolderExists(c.source)) << c.what;
    for (const auto& k : c.kept) EXPECT_TRUE(h.pc().FileExists(k)) << c.what;
    for (const auto& g : c.gone) EXPECT_FALSE(h.pc().FileExists(g)) << c.what;
    EXPECT_TRUE(h.Boxes().empty()) << c.what;
  }
}

// The end of the run deletes the source folder only when this run made it, emptied it, or was
// started from it; the temporary folder and everything the run found are kept.
TEST(CleanLeftovers, TheEndOfTheRunDeletesOnlyWhatTheRunMade) {
  const std::wstring t = kTemp;
  const std::wstring longTemp = L"C:\\" + std::wstring(245, L't');  // no 7ZipSfx.nnn\ fits below it
  // When no candidate can be used, the temporary folder itself becomes the source folder. user.doc
  // is there to show that the end of the run then leaves it alone.
  MachineBuilder allFull = Win7().File(t + L"user.doc", "mine");
  // Pads the number to three digits: 7 gives 007, 42 gives 042 and 999 stays 999. Each of the
  // thousand folders gets a file, so none of them counts as empty.
  for (int n = 0; n < 1000; ++n) allFull.File(t + L"7ZipSfx." + (n < 10 ? L"00" : n < 100 ? L"0" : L"") + std::to_wstring(n) + L"\\setup.cab", "x");
  // Unlike in the test above, kept may name files or folders, and gone names folders only.
  struct Case {
    const char* what;
    MachineBuilder pc;
    std::wstring source;
    bool nothingDeletedNote;
    std::vector<std::wstring> kept, gone;
  } cases[] = {
      {"a Temp path so long that no candidate fits", Win7().TempFolder(longTemp).File(longTemp + L"\\user.doc", "mine"),
       longTemp + L"\\", true, {longTemp + L"\\user.doc", longTemp}, {}},
      {"all thousand candidates hold another product's files", allFull, t, true,
       {t + L"user.doc", t + L"7ZipSfx.000\\setup.cab", t + L"7ZipSfx.999\\setup.cab"}, {}},
      {"started from a folder below a 7ZipSfx. name", Win7().SetupPath(t + L"7ZipSfx.keep\\docs\\MartSetup.exe").File(t + L"7ZipSfx.keep\\docs\\letter.doc", "mine"),
       t + L"7ZipSfx.000\\", false, {t + L"7ZipSfx.keep\\docs\\letter.doc", t + L"7ZipSfx.keep\\docs\\MartSetup.exe"}, {t + L"7ZipSfx.000"}},
      {"started one level deeper than a package folder", Win7().SetupPath(t + L"7ZipSfx.002\\sub\\MartSetup.exe"),
       t + L"7ZipSfx.000\\", false, {t + L"7ZipSfx.002\\sub\\MartSetup.exe"}, {t + L"7ZipSfx.000"}},
      {"started from the package folder: it goes at the end", Win7().SetupPath(t + L"7ZipSfx.002\\MartSetup.exe"),
       t + L"7ZipSfx.002\\", false, {}, {t + L"7ZipSfx.002"}},
      {"a leftover of this product is emptied, used and deleted",
       Win7().File(t + L"7ZipSfx.000\\other.exe", "x").File(t + L"7ZipSfx.001\\corvel_old.tmp", "y"), t + L"7ZipSfx.001\\", false,
       {t + L"7ZipSfx.000\\other.exe"}, {t + L"7ZipSfx.001"}},
  };
  for (auto& c : cases) {
    Harness h(c.pc.Open());
    h.Start();
    EXPECT_EQ(h.form().run.SourceFolder, c.source) << c.what;
    bool noted = false;
    // Looks through the whole log, so the rows that expect no note also prove that it was not
    // written anywhere during the start.
    for (const auto& e : h.Events("log")) noted = noted || e.Get("text").find(L"nothing will be deleted at the end") != std::wstring::npos;
    EXPECT_EQ(noted, c.nothingDeletedNote) << c.what;
    // The deletion happens in this handler, so the source folder and the note are checked before
    // it and the surviving files after it.
    h.form().FormDestroy(&h.form());
    for (const auto& k : c.kept) EXPECT_TRUE(h.pc().FileExists(k) || h.pc().FolderExists(k)) << c.what << ": " << testing::PrintToString(k);
    for (const auto& g : c.gone) EXPECT_FALSE(h.pc().FolderExists(g)) << c.what << ": " << testing::PrintToString(g);
  }
}

// A run that wrote a resume record keeps its source folder for the run after the restart, marked
// so that the next start finds it (or, when no run takes it, empties it as a leftover); a run
// without a record, and a package's own folder (the restart unpacks the package anew), go as
// before.
TEST(CleanLeftovers, ARunThatEndsInARestartItAskedForKeepsItsSourceFolder) {
  const std::wstring t = kTemp;
  struct Case {
    const char* what;
    MachineBuilder pc;
    bool saveRecord;
    std::wstring source;
    bool kept;
  } cases[] = {
      {"a record written: kept and marked", Win7(), true, t + L"7ZipSfx.000\\", true},
      {"no record: deleted", Win7(), false, t + L"7ZipSfx.000\\", false},
      {"started from the package's folder: deleted even with a record", Win7().SetupPath(t + L"7ZipSfx.002\\MartSetup.exe"), true,
       t + L"7ZipSfx.002\\", false},
  };
  for (auto& c : cases) {
    Harness h(c.pc.Open());
    h.Start();
    // An assertion that ends the test, because the steps below write into c.source and would say
    // nothing about a run that chose another folder.
    ASSERT_EQ(h.form().run.SourceFolder, c.source) << c.what;
    // Written after the start, since choosing the folder may empty it. The file stands for a
    // download the next run would want to find again.
    h.pc().WriteAnsiTextFile(c.source + L"dotnetfx35.exe", L"x");
    // Must come before FormDestroy, which decides between keeping and deleting by whether this run
    // has saved a record.
    if (c.saveRecord) SaveResumeState(h.form().context());
    h.form().FormDestroy(&h.form());
    EXPECT_EQ(h.pc().FileExists(c.source + L"dotnetfx35.exe"), c.kept) << c.what;
    EXPECT_EQ(h.pc().FileExists(c.source + L"CorvelMart.resume"), c.kept) << c.what;
    EXPECT_EQ(h.pc().FolderExists(c.source), c.kept) << c.what;
  }
}

// With a resume record waiting, the start takes the folder the run before the restart kept,
// wherever it is among the numbered folders, as it is (only the mark goes).
TEST(CleanLeftovers, AWaitingResumeRecordTakesTheKeptFolderAsItIs) {
  const std::wstring t = kTemp;
  // 000 is empty and would be taken by a normal start, and 001 belongs to another product. Only a
  // search for the mark leads to 002, so the test fails if the first usable folder is taken
  // instead.
  Harness h(Win7().Folder(t + L"7ZipSfx.000").File(t + L"7ZipSfx.001\\other.cab", "x")
                .File(t + L"7ZipSfx.002\\dotnetfx35.exe", "x").File(t + L"7ZipSfx.002\\CorvelMart.resume", "").Reg(kRecord).Open());
  setup::TSetupMainForm& f = h.NewForm();
  f.FormCreate(&f);
  // Called on its own instead of through Start(), so the folders can be looked at right after the
  // choice.
  CleanLeftovers(f.context());
  EXPECT_EQ(f.run.SourceFolder, t + L"7ZipSfx.002\\");
  EXPECT_TRUE(h.pc().FileExists(t + L"7ZipSfx.002\\dotnetfx35.exe"));
  // With the mark gone, the folder is kept once more only if this run saves a record of its own.
  EXPECT_FALSE(h.pc().FileExists(t + L"7ZipSfx.002\\CorvelMart.resume"));
  EXPECT_TRUE(h.pc().FileExists(t + L"7ZipSfx.001\\other.cab"));
  EXPECT_TRUE(h.pc().FolderExists(t + L"7ZipSfx.000"));
  // The resumed run ends without another record: the folder goes.
  f.FormDestroy(&f);
  EXPECT_FALSE(h.pc().FolderExists(t + L"7ZipSfx.002"));
}
