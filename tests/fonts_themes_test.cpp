// The fonts step and the themes and tools step on a simulated PC, against update servers on
// loopback.
#include <gtest/gtest.h>

#include "app/setup_main.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "prereq/prereq_steps.h"
#include "support/machine_builder.h"
#include "support/served_tree.h"
#include "support/setup_harness.h"

using testing_support::Harness;
using testing_support::ServedTree;

namespace {

// The root is left out because RegReadString takes it as a separate argument; FontsReg puts
// HKEY_LOCAL_MACHINE in front for the .reg text.
const std::wstring kFontsKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const std::wstring kDesktop = L"Control Panel\\Desktop";
const std::wstring kDefaultDesktop = L".DEFAULT\\Control Panel\\Desktop";

// Each pair becomes one line under the Fonts key, so {"HY (TrueType)", "HMFMMUEX.TTC"} gives "HY
// (TrueType)"="HMFMMUEX.TTC". Nothing is escaped, so names and files must be free of quotes and
// backslashes.
std::wstring FontsReg(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> fonts) {
  std::wstring reg = L"[HKEY_LOCAL_MACHINE\\" + kFontsKey + L"]\n";
  for (auto [name, file] : fonts) reg += std::wstring(L"\"") + name + L"\"=\"" + file + L"\"\n";
  return reg;
}
// Both keys start at "0", a value the step does not write, so "0" afterwards means left alone and
// "2" means written. FontSmoothingType is absent on purpose: its mere presence later shows a
// write.
const wchar_t kDesktopKeys[] = L"[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"FontSmoothing\"=\"0\"\n"
                               L"[HKEY_USERS\\.DEFAULT\\Control Panel\\Desktop]\n\"FontSmoothing\"=\"0\"\n";

// A Korean Windows 7 store PC with the POS program ticked, installing into C:\POS\.
struct Step {
  // The tests declare their ServedTree before their Step, so the harness is destroyed first and
  // the server outlives it.
  std::unique_ptr<Harness> h;
  Step(const std::wstring& server, MachineBuilder b) {
    h = testing_support::StepHarness(server, b);
    // With no program ticked both steps do nothing, so this tick is what gives them work.
    // NothingWithoutAProgram takes it away again.
    form().ProgramPosCheckBox->SetChecked(true);
  }
  setup::TSetupMainForm& form() { return h->form(); }
  sim::SimPlatform& pc() { return h->pc(); }
  // Names of the files fetched with GET, in journal order; other methods are left out. The name is
  // what follows the last slash, so an address ending in /Setup/Themes.7z gives "Themes.7z".
  // Without a slash, rfind returns npos, adding 1 wraps to 0, and the whole address is kept.
  std::vector<std::wstring> Requested() {
    std::vector<std::wstring> out;
    for (const auto& e : h->Events("download"))
      if (e.Get("method") == L"GET") out.push_back(e.Get("address").substr(e.Get("address").rfind(L'/') + 1));
    return out;
  }
  // One string per started program: file, parameters and window state joined by single spaces, for
  // example "C:\Src\VistaFont_KOR.exe /q shown". Empty parameters would leave two spaces in a row,
  // which an expected string has to copy.
  std::vector<std::wstring> Started() {
    std::vector<std::wstring> out;
    for (const auto& e : h->Events("program"))
      if (e.Get("op") == L"start") out.push_back(e.Get("file") + L" " + e.Get("parameters") + L" " + e.Get("show"));
    return out;
  }
  // The result is optional, so a comparison with L"2" or L"0" holds only when the value is really
  // there.
  std::optional<std::wstring> Smoothing(plat::RegRoot root, const std::wstring& key) { return pc().RegReadString(root, key, L"FontSmoothing"); }
};

// A test that does not call this has no installer on its server, and the download fails.
void ServeFontInstaller(ServedTree& tree) { tree.ExampleCommon("VistaFont_KOR.exe"); }

}  // namespace

// Two separate rules come out of the rows: the installer runs when Malgun Gothic is not
// registered, and smoothing is written when either of the two fonts is missing. The third row
// tells them apart: Malgun is there, the HY font is not, so only the smoothing is written.
TEST(Fonts, WhatIsRegisteredDecidesTheInstallerAndTheSmoothing) {
  struct Case {
    std::wstring reg;
    bool installerRuns, smoothingWritten;
    const char* what;
  } cases[] = {
      {FontsReg({{L"Malgun Gothic (TrueType)", L"malgun.ttf"}, {L"HY (TrueType)", L"hmfmmuex.ttc"}}), false, false, "both registered: nothing"},
      {FontsReg({{L"HY (TrueType)", L"HMFMMUEX.TTC"}}), true, true, "only the other font: installer, then smoothing"},
      {FontsReg({{L"Malgun Gothic (TrueType)", L"MALGUN.TTF"}}), false, true, "malgun in any case counts as found"},
      {L"", true, true, "no Fonts key"},
  };
  for (const Case& c : cases) {
    // A new server and PC for each row, since the step changes the registry and the loaded fonts.
    ServedTree tree;
    ServeFontInstaller(tree);
    Step s(tree.Address(), MachineBuilder().Reg(c.reg).Reg(kDesktopKeys));
    EXPECT_TRUE(InstallFonts(s.form().context())) << c.what;
    bool ran = false;
    // The whole string has to match, so a wrong folder, a missing /q or a hidden window counts as
    // not run.
    for (const auto& p : s.Started()) ran = ran || p == L"C:\\Src\\VistaFont_KOR.exe /q shown";
    EXPECT_EQ(ran, c.installerRuns) << c.what;
    if (c.installerRuns) {
      // The installer registers the font under its Korean name, while the rows above use the
      // English one, so this value cannot come from the prepared registry.
      EXPECT_EQ(s.pc().RegReadString(plat::RegRoot::LocalMachine, kFontsKey, L"맑은 고딕 (TrueType)"), L"malgun.ttf") << c.what;
      EXPECT_TRUE(s.pc().FileExists(L"C:\\Windows\\Fonts\\malgun.ttf")) << c.what;
      // Two fonts are loaded but only one broadcast follows: the change is announced once for the
      // run, not once per font.
      EXPECT_EQ(s.pc().LoadedFonts().size(), 2u) << c.what;
      EXPECT_EQ(s.pc().FontChangeBroadcasts(), 1) << c.what;
    }
    // The signed-in user's settings and those of the .DEFAULT profile must change together.
    for (auto [root, key] : {std::pair{plat::RegRoot::CurrentUser, kDesktop}, std::pair{plat::RegRoot::Users, kDefaultDesktop}}) {
      EXPECT_EQ(s.Smoothing(root, key), c.smoothingWritten ? L"2" : L"0") << c.what;
      EXPECT_EQ(s.pc().RegReadDword(root, key, L"FontSmoothingType"), c.smoothingWritten ? std::optional<uint32_t>(2) : std::nullopt) << c.what;
    }
  }
}

// The user's key exists but holds no FontSmoothing value, and the .DEFAULT key is absent
// altogether. What counts is the key, not an earlier value; Wallpaper is there only to create the
// key.
TEST(Fonts, SmoothingGoesOnlyIntoKeysThatExist) {
  ServedTree tree;
  Step s(tree.Address(), MachineBuilder().Reg(FontsReg({{L"Malgun Gothic (TrueType)", L"malgun.ttf"}}))
                             .Reg(L"[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"\"\n"));
  EXPECT_TRUE(InstallFonts(s.form().context()));
  EXPECT_EQ(s.Smoothing(plat::RegRoot::CurrentUser, kDesktop), L"2");
  // Writing must not create the missing key as a side effect.
  EXPECT_FALSE(s.pc().RegKeyExists(plat::RegRoot::Users, kDefaultDesktop));
}

TEST(Fonts, AFailedDownloadSkipsTheInstallerSilently) {
  ServedTree tree;  // no font installer on the server
  // No Fonts key is set up, so the step wants the installer and has to try the download.
  Step s(tree.Address(), MachineBuilder().Reg(kDesktopKeys));
  EXPECT_TRUE(InstallFonts(s.form().context()));
  EXPECT_TRUE(s.Started().empty());
  EXPECT_TRUE(s.h->Boxes().empty());
  // The smoothing does not depend on the installer having run.
  EXPECT_EQ(s.Smoothing(plat::RegRoot::CurrentUser, kDesktop), L"2");
}

TEST(FontsAndThemes, NothingWithoutAProgram) {
  ServedTree tree;
  ServeFontInstaller(tree);
  // Everything that would otherwise cause work is in place: no registered font, a reachable
  // installer, desktop keys and a .reg file to import.
  Step s(tree.Address(), MachineBuilder().Reg(kDesktopKeys).File(L"C:\\POS\\Mart.reg", "REGEDIT4\r\n"));
  s.form().ProgramPosCheckBox->SetChecked(false);
  // Having nothing to do counts as success, so both steps return true.
  EXPECT_TRUE(InstallFonts(s.form().context()));
  EXPECT_TRUE(InstallThemesAndTools(s.form().context()));
  EXPECT_TRUE(s.h->Events("download").empty());
  EXPECT_TRUE(s.h->Events("registry").empty());
  // The themes step deletes a .reg file it has imported, so the file still being here shows that
  // it was not touched.
  EXPECT_TRUE(s.pc().FileExists(L"C:\\POS\\Mart.reg"));
}

TEST(Themes, ThemesExceptOnServersAndTheRemoteSupportControlEverywhere) {
  struct Case { unsigned productType; bool themes; const char* what; } cases[] = {
      {1, true, "a workstation gets the themes"},
      {3, false, "a server does not"},
  };
  for (const Case& c : cases) {
    ServedTree tree;
    // One file lies at the top of the archive and one in a folder. The check on
    // Themes\Tavelo\Tavelo.msstyles shows that the folder survives unpacking.
    tree.CommonArchive("Themes.7z", {{"Tavelo.theme", "[Theme]"}, {"Tavelo/Tavelo.msstyles", "style"}});
    tree.ExampleCommon("ezHelpClientCotrol.ocx").ExampleCommon("ezHelpClient.inf");
    Step s(tree.Address(), MachineBuilder().ProductType(c.productType));
    EXPECT_TRUE(InstallThemesAndTools(s.form().context())) << c.what;
    EXPECT_EQ(s.pc().FileExists(L"C:\\Windows\\Resources\\Themes\\Tavelo\\Tavelo.msstyles"), c.themes) << c.what;
    auto requested = s.Requested();
    // On the server the archive is not even requested; on the workstation it is fetched exactly
    // once.
    EXPECT_EQ(std::count(requested.begin(), requested.end(), L"Themes.7z"), c.themes ? 1 : 0) << c.what;
    const std::wstring control = L"C:\\Windows\\Downloaded Program Files\\ezHelpClientCotrol.ocx";
    EXPECT_TRUE(s.pc().FileExists(control)) << c.what;
    EXPECT_TRUE(s.pc().FileExists(L"C:\\Windows\\Downloaded Program Files\\ezHelpClient.inf")) << c.what;
    // Copying the control is not enough: it must also be registered, by its full path in the
    // target folder.
    EXPECT_TRUE(testing_support::RegisterControlCalled(*s.h, control)) << c.what;
  }
}

TEST(Themes, AThemesArchiveTheExtractorCannotOpenIsSkippedLikeAFailedDownload) {
  ServedTree tree;
  // The download itself succeeds, because the server delivers this page under the archive's name.
  // The fault only shows when the extractor ends with exit code 2.
  tree.Common("Themes.7z", "<html><body>Bad Gateway</body></html>");
  tree.ExampleCommon("ezHelpClientCotrol.ocx").ExampleCommon("ezHelpClient.inf");
  Step s(tree.Address(), MachineBuilder());
  EXPECT_TRUE(InstallThemesAndTools(s.form().context()));
  EXPECT_TRUE(s.h->Boxes().empty());
  // The user sees no box, so the log is where the failure can be found.
  EXPECT_TRUE(s.h->Logged(L"SevenZipExtract", L"Themes.7z 파일의 압축을 풀지 못했습니다(7za.exe 종료 코드 2)."));
  EXPECT_TRUE(s.pc().FileExists(L"C:\\Windows\\Downloaded Program Files\\ezHelpClientCotrol.ocx")) << "the next group goes on";
}

TEST(Themes, OneRemoteSupportFileMissingInstallsNeither) {
  ServedTree tree;
  tree.ExampleCommon("ezHelpClientCotrol.ocx");  // the .inf is missing
  Step s(tree.Address(), MachineBuilder());
  EXPECT_TRUE(InstallThemesAndTools(s.form().context()));
  // The server does have this file, so its absence here shows that the pair is installed together
  // or not at all.
  EXPECT_FALSE(s.pc().FileExists(L"C:\\Windows\\Downloaded Program Files\\ezHelpClientCotrol.ocx"));
  EXPECT_FALSE(testing_support::RegisterControlCalled(*s.h, L"C:\\Windows\\Downloaded Program Files\\ezHelpClientCotrol.ocx"));
  EXPECT_TRUE(s.h->Boxes().empty());
}

TEST(Themes, RegistryFilesOfTheInstallationFolderAreImportedAndConsumed) {
  ServedTree tree;
  // The three .reg files write different values, A, B and C, into one key, so each value tells
  // which file was imported. POS.REG covers the extension in capitals, .old.reg a name that begins
  // with a dot, and notes.txt another file type.
  Step s(tree.Address(), MachineBuilder()
                             .File(L"C:\\POS\\Mart.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Mart]\r\n\"A\"=\"1\"\r\n")
                             .File(L"C:\\POS\\POS.REG", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Mart]\r\n\"B\"=\"2\"\r\n")
                             .File(L"C:\\POS\\.old.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Mart]\r\n\"C\"=\"3\"\r\n")
                             .File(L"C:\\POS\\notes.txt", "x"));
  EXPECT_TRUE(InstallThemesAndTools(s.form().context()));
  EXPECT_EQ(s.pc().RegReadString(plat::RegRoot::LocalMachine, L"SOFTWARE\\Mart", L"A"), L"1");
  EXPECT_EQ(s.pc().RegReadString(plat::RegRoot::LocalMachine, L"SOFTWARE\\Mart", L"B"), L"2");
  EXPECT_FALSE(s.pc().RegValueExists(plat::RegRoot::LocalMachine, L"SOFTWARE\\Mart", L"C"));
  auto started = s.Started();
  // The path is quoted for folders with spaces, and /s keeps regedit from asking for confirmation.
  EXPECT_NE(std::find(started.begin(), started.end(), L"regedit.exe /s \"C:\\POS\\Mart.reg\" hidden"), started.end());
  // Imported files are deleted, so a later run does not find them again.
  EXPECT_FALSE(s.pc().FileExists(L"C:\\POS\\Mart.reg"));
  EXPECT_FALSE(s.pc().FileExists(L"C:\\POS\\POS.REG"));
  EXPECT_TRUE(s.pc().FileExists(L"C:\\POS\\.old.reg"));
  EXPECT_TRUE(s.pc().FileExists(L"C:\\POS\\notes.txt"));
}

TEST(SimFonts, AddFontResourceAndTheBroadcast) {
  // All three files are empty, so the name and not the content decides what counts as a font.
  auto pc = MachineBuilder().File(L"C:\\Windows\\Fonts\\gulim.ttc", "").File(L"C:\\T\\shop.ttf", "").File(L"C:\\T\\readme.txt", "").Open();
  struct Case { const wchar_t* file; int added; const char* what; } cases[] = {
      {L"gulim.ttc", 1, "a bare name is looked for in the Fonts folder"},
      {L"C:\\T\\shop.ttf", 1, "a path"},
      {L"C:\\T\\missing.ttf", 0, "no file"},
      {L"C:\\T\\readme.txt", 0, "not a font"},
      {L"C:\\T\\SHOP.TTF", 1, "the same font again"},
  };
  // The rows share one PC and their order matters: the last one needs shop.ttf to have been loaded
  // by the second.
  for (const Case& c : cases) EXPECT_EQ(pc->AddFontResource(c.file), c.added) << c.what;
  // The repeated call returned 1 but added no entry. The list holds full paths, even for the bare
  // name, and keeps the spelling of the first call.
  EXPECT_EQ(pc->LoadedFonts(), (std::vector<std::wstring>{L"C:\\Windows\\Fonts\\gulim.ttc", L"C:\\T\\shop.ttf"}));
  // Loading fonts announces nothing by itself; the caller has to broadcast afterwards.
  EXPECT_EQ(pc->FontChangeBroadcasts(), 0);
  pc->BroadcastFontChange();
  EXPECT_EQ(pc->FontChangeBroadcasts(), 1);
}
