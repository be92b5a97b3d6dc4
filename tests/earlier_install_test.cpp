// The earlier installation and the choice of the source folder, on simulated PCs.
#include <gtest/gtest.h>

#include "support/machine_builder.h"
#include "support/setup_harness.h"

using testing_support::Harness;

namespace {
MachineBuilder Win7() { return MachineBuilder().Windows(6, 1, 7601).ServicePack(1).Korean().User(L"Administrator"); }
const wchar_t kTemp[] = L"C:\\Users\\Administrator\\AppData\\Local\\Temp\\";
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
    EXPECT_EQ(h.form().SetupFolderEdit->caption, c.folder) << c.what;
    EXPECT_EQ(h.form().ProgramInstalledFolder, c.folder) << c.what;
  }
}

TEST(FindInstalledProgram, EarlierVan) {
  struct Case { const char* firstLine; int index; } cases[] = {{"[TOVI]", 4}, {"[QELM]", 0}, {"TOVI", -1}, {"[tovi]", -1}, {"[NOPE]", -1}};
  for (const auto& c : cases) {
    Harness h(Win7().File(L"C:\\Windows\\system32\\CorvelMartVANList.ini", std::string(c.firstLine) + "\r\nC:\\Windows\\system32\\van.dll\r\n").Open());
    h.Start();
    EXPECT_EQ(h.form().VanModuleComboBox->itemIndex(), c.index) << c.firstLine;
    EXPECT_FALSE(h.form().VanModuleCheckBox->checked()) << c.firstLine;
  }
}

TEST(CleanLeftovers, ChoosesTheSourceFolder) {
  const std::wstring t = kTemp;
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
  };
  for (auto& c : cases) {
    Harness h(c.pc.Open());
    h.Start();
    EXPECT_EQ(h.form().SourceFolder, c.source) << c.what;
    EXPECT_TRUE(h.pc().FolderExists(c.source)) << c.what;
    for (const auto& k : c.kept) EXPECT_TRUE(h.pc().FileExists(k)) << c.what;
    for (const auto& g : c.gone) EXPECT_FALSE(h.pc().FileExists(g)) << c.what;
    EXPECT_TRUE(h.Boxes().empty()) << c.what;
  }
}
