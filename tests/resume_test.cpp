// Resume after a restart and the Windows runtime components: the record's text, the packages
// for each Windows, and the steps on a simulated PC fetching from the example update server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/resume.h"
#include "core/resume_rules.h"
#include "platform/text.h"
#include "prereq/prereq_steps.h"
#include "prereq/runtime_rules.h"
#include "rehearse/update_server.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"

namespace fs = std::filesystem;
using namespace setup;
using testing_support::Harness;

namespace {

// Tests resuming at three levels. Table tests call the plain rule functions that encode and decode
// the record and pick package names. Step tests describe a PC with MachineBuilder, open it in a
// Harness, point the settings at a local update server and call the install steps, either through
// the window or one at a time. Start-up tests plant registry values first and then run h.Start().
// Results are read from the harness's recorded events and message boxes and from the simulated
// registry, so events are cleared after the set-up part wherever exact lists of started programs
// are compared.
const wchar_t kAppKey[] = L"SOFTWARE\\CorvelPOS\\CorvelMart";
const wchar_t kRunOnce[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const plat::RegRoot kHklm = plat::RegRoot::LocalMachine;

// A Korean XP SP3 PC with nothing installed but Windows Installer 3.1, as stores have it.
MachineBuilder XpPc() {
  // The RunOnce key is planted here because SaveResumeState opens that key and does not create it.
  // Without this line the restart test would find no RunOnce entry, though the option and folder
  // values would still be written.
  return MachineBuilder().XpSp3().Korean().SetupVersion(L"1.0.0.5").FileVersion(L"C:\\WINDOWS\\system32\\msi.dll", L"3.1.4001.5512")
      .Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce]");
}

// The example update server, served for the test.
struct Served {
  // Null when the server could not start; Address() checks for that, so a test can go on to its
  // own failures without a null dereference.
  std::unique_ptr<rehearse::UpdateServer> server;
  explicit Served(const fs::path& root = UPDATE_SERVER_DIR) {
    std::string error;
    server = rehearse::UpdateServer::Start(root, error);
    // ADD_FAILURE marks the test failed but lets it continue. The ASSERT macros cannot be used
    // here, because they return from the function and a constructor does not allow that.
    if (!server) ADD_FAILURE() << "no update server: " << error;
  }
  // With no server the steps still get a well-formed local address, so their downloads fail as
  // ordinary download errors.
  std::wstring Address() const { return server ? text::FromUtf8(server->Address()) : L"http://127.0.0.1:1"; }
};

// The file names of the programs started, in order.
std::vector<std::wstring> Started(const Harness& h) {
  std::vector<std::wstring> out;
  // The "program" events are not all starts, so the op is checked before the file name is taken.
  for (const auto& e : h.Events("program"))
    if (e.Get("op") == L"start") out.push_back(FileNameOf(e.Get("file")));
  return out;
}

std::vector<std::wstring> BoxTexts(const Harness& h) {
  std::vector<std::wstring> out;
  for (const auto& b : h.Boxes()) out.push_back(b.text);
  return out;
}

// A window object ready for the install steps without start-up: facts read, lists filled,
// downloads into C:\Src\.
TSetupMainForm& StepForm(Harness& h) {
  // Calls FormCreate and FillCaptionsAndLists directly where other tests use h.Start(), so a test
  // can set the boxes and probe values itself and then call single steps. The lists must be filled
  // before a test selects an engine by its index.
  h.NewForm();
  TSetupMainForm& f = h.form();
  f.FormCreate(&f);
  f.FillCaptionsAndLists();
  // The steps download into this folder, so it is made before SourceFolder names it. SourceFolder
  // keeps its closing backslash.
  h.pc().CreateFolder(L"C:\\Src");
  f.run.SourceFolder = L"C:\\Src\\";
  return f;
}

// A value as a .reg file writes it.
std::wstring Escaped(const std::wstring& s) {
  std::wstring out;
  for (wchar_t ch : s) out += ch == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, ch);
  return out;
}

// Compared as a whole string, so the \r between the two sentences is part of what is checked.
const wchar_t kRestartBox[] = L"지금 'Microsoft Windows'를 재시작 해야합니다.\r열려있는 모든 프로그램을 닫고 '확인'을 눌러 주십시오.";

}  // namespace

// ---- decisions ----

TEST(ResumeRules, RecordTextAndReadingItBack) {
  // The record has nine positions: three check boxes, two characters for the VAN item, one for the
  // security item, the engine box, the engine item and the database file box. So "111041121"
  // splits into 1 1 1, 04, 1, 1, 2, 1. Items of something not chosen are written as blanks.
  struct Case { const char* what; ResumeSelection s; const wchar_t* text; } cases[] = {
      {"programs and database file", {true, true, false, -1, 0, false, 0, true}, L"110   0 1"},
      {"everything, VAN 4, security 1, engine 2", {true, true, true, 4, 1, true, 2, true}, L"111041121"},
      {"VAN 12 in two digits", {false, false, true, 12, 3, false, 0, false}, L"0011230 0"},
      {"engine alone, 2008 R2", {false, false, false, -1, 0, true, 1, false}, L"000   110"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResumeOptionText(c.s), c.text) << c.what;
    // The round trip works because each row gives unchosen items the values that blanks are read
    // as: -1 for the VAN item, 0 for the security and engine items.
    EXPECT_EQ(ParseResumeOption(c.text), c.s) << c.what;
  }
}

TEST(ResumeRules, ItemsAPositionCannotHoldKeepTheTextNineLong) {
  // These rows need a separate expected result, because an item that does not fit its position is
  // written as blanks and its value is lost. VAN item 100 would take three characters and shift
  // everything after it; as two blanks it gives "001  00 0" and reads back as -1. An engine chosen
  // with item -1 comes back as item 0, the first in the list.
  struct Case { const char* what; ResumeSelection s; const wchar_t* text; ResumeSelection back; } cases[] = {
      {"VAN chosen with no item, no security item", {false, false, true, -1, -1, false, 0, false}, L"001   0 0",
       {false, false, true, -1, 0, false, 0, false}},
      {"a VAN item of three digits", {false, false, true, 100, 0, false, 0, false}, L"001  00 0", {false, false, true, -1, 0, false, 0, false}},
      {"engine chosen with no item", {false, false, false, -1, 0, true, -1, false}, L"000   1 0", {false, false, false, -1, 0, true, 0, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResumeOptionText(c.s), c.text) << c.what;
    EXPECT_EQ(ParseResumeOption(c.text), c.back) << c.what;
  }
}

TEST(ResumeRules, ParsingOddRecords) {
  // Fewer than nine characters gives no selection at all, which differs from a selection with
  // everything off. In "2a10x01yZ" the 2, the a and the Z leave their boxes unchecked, "0x" reads
  // as VAN item 0 and y as engine item 0, while the two characters "1" at the third and seventh
  // positions check VAN and engine.
  struct Case { const char* what; const wchar_t* text; std::optional<ResumeSelection> s; } cases[] = {
      {"eight characters restore nothing", L"11104112", std::nullopt},
      {"empty", L"", std::nullopt},
      {"longer: the first nine count", L"111041121xyz", ResumeSelection{true, true, true, 4, 1, true, 2, true}},
      {"only \"1\" checks a box; a letter reads as item 0", L"2a10x01yZ", ResumeSelection{false, false, true, 0, 0, true, 0, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseResumeOption(c.text), c.s) << c.what;
}

TEST(ResumeRules, RunOnceEntryStartsThePackageElseTheExecutable) {
  // An empty first argument means there is no package, so the second path is used. The quotes keep
  // a path with a space, as in this desktop folder, together as one program name on the command
  // line.
  EXPECT_EQ(ResumeEntryData(L"", L"C:\\Users\\점장\\바탕 화면\\MartSetup.exe"), L"\"C:\\Users\\점장\\바탕 화면\\MartSetup.exe\"");
  EXPECT_EQ(ResumeEntryData(L"D:\\pkg\\MartSetup.exe", L"C:\\x\\MartSetup.exe"), L"\"D:\\pkg\\MartSetup.exe\"");
}

TEST(RuntimeRules, PackagesForEachWindows) {
  // An empty name means that this Windows has no package to install for that component, as in the
  // rows for 7 and 10. The 64-bit XP row expects the x86 Installer package but x64 files for the
  // other two, so the three names cannot be derived from one shared suffix.
  struct Case { const char* what; int major, minor; bool is64, embedded; const wchar_t *installer, *powerShell, *net20FollowUp; } cases[] = {
      {"XP", 5, 1, false, false, L"WindowsXP-KB942288-v3-x86.exe", L"WindowsXP-KB926140-v5-x86-KOR.exe", L"NDP20SP2-KB958481-x86.exe"},
      {"XP embedded", 5, 1, false, true, L"WindowsXP-KB942288-v3-x86.exe", L"WindowsXP-KB926139-v2-x86-ENU.exe", L"NDP20SP2-KB958481-x86.exe"},
      {"XP 64-bit goes before embedded", 5, 1, true, true, L"WindowsXP-KB942288-v3-x86.exe", L"WindowsServer2003.WindowsXP-KB926139-v2-x64-ENU.exe",
       L"NDP20SP2-KB958481-x64.exe"},
      {"2003", 5, 2, false, false, L"WindowsServer2003-KB942288-v4-x86.exe", L"WindowsServer2003-KB926140-v5-x86-KOR.exe", L"NDP20SP2-KB958481-x86.exe"},
      {"2003 64-bit", 5, 2, true, false, L"WindowsServer2003-KB942288-v4-x64.exe", L"WindowsServer2003.WindowsXP-KB926139-v2-x64-ENU.exe",
       L"NDP20SP2-KB958481-x64.exe"},
      {"Vista", 6, 0, false, false, L"Windows6.0-KB942288-v2-x86.msu", L"Windows6.0-KB928439-x86.msu", L"Windows6.0-KB958481-x86.msu"},
      {"Vista 64-bit", 6, 0, true, false, L"Windows6.0-KB942288-v2-x64.msu", L"Windows6.0-KB928439-x64.msu", L"Windows6.0-KB958481-x64.msu"},
      {"7", 6, 1, true, false, L"", L"", L""},
      {"10", 10, 0, false, false, L"", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsInstallerPackage(c.major, c.minor, c.is64), c.installer) << c.what;
    // Only the PowerShell choice takes the embedded flag, and 64-bit is decided before it: a PC
    // with both set gets the x64 package, not the embedded one.
    EXPECT_EQ(PowerShellPackage(c.major, c.minor, c.is64, c.embedded), c.powerShell) << c.what;
    EXPECT_EQ(DotNet20FollowUp(c.major, c.minor, c.is64), c.net20FollowUp) << c.what;
  }
  using V = std::vector<std::wstring>;
  EXPECT_EQ(DotNet35FollowUps(5, 1, false), V{L"NDP35SP1-KB958484-x86.exe"});
  // Vista 64-bit is the only one of these four with a second follow-up, and the order in the list
  // matters to the comparison. The extra parentheses are needed because a comma inside braces
  // would otherwise split the macro's arguments.
  EXPECT_EQ(DotNet35FollowUps(6, 0, true), (V{L"NDP35SP1-KB958484-x64.exe", L"Windows6.0-KB967190-x64.msu"}));
  EXPECT_EQ(DotNet35FollowUps(6, 0, false), V{L"NDP35SP1-KB958484-x86.exe"});
  EXPECT_EQ(DotNet35FollowUps(6, 1, true), V{L"NDP35SP1-KB958484-x64.exe"});
}

TEST(RuntimeRules, WhichEngineNeedsWhat) {
  // Items 0 and 1 are the newer engines, 2 is the 2005 engine and 3 needs neither. Both functions
  // give false for item -1 and whenever the engine is not chosen, whatever the index says.
  struct Case { bool chosen; int index; bool newEngine, engine2005; } cases[] = {
      {true, 0, true, false}, {true, 1, true, false}, {true, 2, false, true}, {true, 3, false, false},
      {true, -1, false, false}, {false, 0, false, false}, {false, 2, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(NewEngineToInstall(c.chosen, c.index), c.newEngine) << c.chosen << " " << c.index;
    EXPECT_EQ(Engine2005ToInstall(c.chosen, c.index), c.engine2005) << c.chosen << " " << c.index;
  }
}

// ---- the steps on a simulated PC ----

TEST(RuntimeComponents, XpWith2008R2InstallsInOrderThenRecordsAndRestarts) {
  Served served;
  Harness h(XpPc().Open());
  h.settings().updateServerAddress = served.Address();
  h.Start();
  TSetupMainForm& f = h.form();
  // The choices go through UserClick and UserSelect, and the run through the setup button, so this
  // test covers the whole path from window to restart that the step tests below leave out.
  f.SQLEngineCheckBox->UserClick();
  ASSERT_TRUE(f.SQLEngineComboBox->UserSelect(1));
  // The test does not set this box, so its state is read before the run and used for the last
  // character of the expected record.
  bool dbFile = TSetupMainForm::Chosen(f.SQLDBFileCheckBox);
  // Drops what start-up recorded, so the checks below see the run alone.
  h.ClearEvents();
  f.SetupButton->UserClick();

  // .NET 3.5 and its follow-up come first, then Windows Installer, then PowerShell. The exact list
  // also proves that nothing else was started, the engine's own setup included.
  EXPECT_EQ(Started(h), (std::vector<std::wstring>{L"dotnetfx35.exe", L"NDP35SP1-KB958484-x86.exe", L"WindowsXP-KB942288-v3-x86.exe",
                                                   L"WindowsXP-KB926140-v5-x86-KOR.exe"}));
  // ASSERT, since the next two lines index into the list.
  ASSERT_EQ(BoxTexts(h).size(), 2u);
  EXPECT_NE(BoxTexts(h)[0].find(L"'Microsoft Windows PowerShell'을 설치하는 도중 시스템이 재부팅됩니다."), std::wstring::npos);
  EXPECT_EQ(BoxTexts(h)[1], kRestartBox);
  EXPECT_EQ(h.pc().RegReadString(kHklm, kRunOnce, L"CorvelMart Setup"), L"\"" + h.pc().ModulePath() + L"\"");
  // No programs and no VAN give "000" and three blanks, then 1 for the engine and 1 for the 2008
  // R2 item; the database file's character completes the nine.
  EXPECT_EQ(h.pc().RegReadString(kHklm, kAppKey, L"SetupOption"), std::wstring(L"000   11") + (dbFile ? L"1" : L"0"));
  EXPECT_EQ(h.pc().RegReadString(kHklm, kAppKey, L"SetupFolder"), f.SetupFolderEdit->caption);
  EXPECT_TRUE(h.pc().RestartAsked());
  EXPECT_TRUE(f.closeRequested());
  // The run ends in the PowerShell step, so the engine is not started now. The record and the
  // RunOnce entry checked above are what carry that choice over the restart.
  EXPECT_TRUE(h.Logged(L"InstallPowerShell", L"stopped the run"));
  EXPECT_FALSE(h.Logged(L"InstallSQLEngine", L"start"));
}

TEST(RuntimeComponents, PackagesByChoiceAndWindows) {
  // dotNet and installer are the versions the probe is made to report, started is the exact list
  // of programs in order, and installerAfter is the probe's Installer version once the steps are
  // done.
  struct Case {
    const char* what;
    MachineBuilder pc;
    bool pos;
    int engine;  // -1: none chosen
    double dotNet, installer;
    std::vector<std::wstring> started;
    double installerAfter;
  } cases[] = {
      {"2005 engine on XP without .NET", XpPc(), false, 2, 0, 3.1, {L"NetFx20SP2_x86.exe", L"NDP20SP2-KB958481-x86.exe"}, 3.1},
      {"POS alone on 64-bit Windows 7 without .NET", MachineBuilder().Win7Sp1().Arch64().FileVersion(L"C:\\Windows\\system32\\msi.dll", L"5.0.7601.17514"),
       true, -1, 0, 5.0, {L"NetFx20SP2_x64.exe"}, 5.0},
      {"POS alone with .NET 2.0", XpPc(), true, -1, 2.0, 3.1, {}, 3.1},
      {"POS alone with .NET 3.5", XpPc(), true, -1, 3.5, 3.1, {}, 3.1},
      {"2008 R2 on Windows 7 with an old Installer reading", MachineBuilder().Win7Sp1(), false, 1, 3.5, 3.1, {}, 4.5},
      {"2012 on Vista 64-bit with everything but PowerShell",
       MachineBuilder().Windows(6, 0, 6002).ServicePack(2).Arch64().FileVersion(L"C:\\Windows\\system32\\msi.dll", L"4.5.6001.22159"), false, 0, 3.5, 4.5,
       {L"Windows6.0-KB928439-x64.msu"}, 4.5},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own server and PC, so nothing installed by one row is present in the next.
    Served served;
    Harness h(c.pc.Open());
    h.settings().updateServerAddress = served.Address();
    TSetupMainForm& f = StepForm(h);
    f.ProgramPosCheckBox->SetChecked(c.pos);
    f.SQLEngineCheckBox->SetChecked(c.engine >= 0);
    if (c.engine >= 0) f.SQLEngineComboBox->SetItemIndex(c.engine);
    // Overwrites what StepForm has just read from the PC, so these lines must follow it. The steps
    // go by the probe's values, which lets a row claim a version the simulated PC does not have.
    f.probe.DotNetFxVersion = c.dotNet;
    f.probe.InstallerVersion = c.installer;
    f.probe.PowerShellVersion = 0;
    h.ClearEvents();
    // This step and the next return true both when they install something and when there is
    // nothing to do; true means the run may go on.
    EXPECT_TRUE(InstallDotNetFramework(f.context()));
    EXPECT_TRUE(InstallWindowsInstaller(f.context()));
    bool last = InstallPowerShell(f.context());
    // The 64-bit Windows 7 row starts NetFx20SP2_x64.exe with no follow-up, because
    // DotNet20FollowUp gives an empty name for 6.1. POS alone is satisfied by .NET 2.0 or 3.5 and
    // starts nothing.
    EXPECT_EQ(Started(h), c.started);
    // The Windows 7 row goes from 3.1 to 4.5 without starting a program: that Windows has no
    // Installer package, so only the reading is raised. With the 2005 engine on XP it stays at
    // 3.1, as that engine does not ask for a newer Installer.
    EXPECT_DOUBLE_EQ(f.probe.InstallerVersion, c.installerAfter);
    // Only the Vista row ends with the PowerShell package, so only there is false expected. The
    // empty check comes first because back() on an empty vector is undefined.
    EXPECT_EQ(last, c.started.empty() || c.started.back().find(L"KB928439") == std::wstring::npos) << "only PowerShell stops the run";
  }
}

TEST(RuntimeComponents, EngineAlreadyThereAndNoPosNeedNothing) {
  Harness h(XpPc().Open());
  TSetupMainForm& f = StepForm(h);
  f.SQLEngineCheckBox->SetChecked(true);
  f.SQLEngineComboBox->SetItemIndex(1);
  // A checked box that is disabled does not count as chosen, so an engine picked in the list still
  // leads to no .NET, Installer or PowerShell work.
  f.SQLEngineCheckBox->enabled = false;  // detection found an engine
  h.ClearEvents();
  EXPECT_TRUE(InstallDotNetFramework(f.context()));
  EXPECT_TRUE(InstallWindowsInstaller(f.context()));
  EXPECT_TRUE(InstallPowerShell(f.context()));
  // No server address is set in this test; the steps must return before they try to fetch
  // anything.
  EXPECT_TRUE(h.Events("download").empty());
  EXPECT_TRUE(Started(h).empty());
}

TEST(RuntimeComponents, FailuresShowTheStepsBoxAndStop) {
  // A server that has only a .NET 3.5 package that installs nothing, and a PowerShell package
  // that installs nothing.
  fs::path root = simtest::MakeTempFolder();
  fs::create_directories(root / "FTP/Update/Common/Setup");
  // The signed line is needed, as the runner refuses to start an unsigned program. With no other
  // instructions the package runs and changes nothing, so the step finds its component still
  // absent afterwards.
  const char* inert = "#sim-program\nsigned=yes\n";
  for (const char* name : {"dotnetfx35.exe", "WindowsXP-KB926140-v5-x86-KOR.exe"}) {
    std::ofstream(root / "FTP/Update/Common/Setup" / name) << inert;
  }
  Served served(root);
  // step picks the function to call: 1 for .NET, 2 for Windows Installer, 3 for PowerShell. A
  // nonzero error is the system error whose text must follow the box's first line; 0 means only
  // that first line is compared.
  struct Case { const char* what; int step; const wchar_t* box; uint32_t error; } cases[] = {
      {"the package is not on the server", 2, L"Microsoft Windows Installer 4.5을(를) 설치하지 못했습니다.\r", 2},
      {".NET 3.5 ran but is not there", 1, L"Microsoft .NET Framework 3.5 SP1을(를) 설치하지 못했습니다.\r", 0},
      {"PowerShell ran but is not there", 3, L"Microsoft Windows PowerShell 1.0을(를) 설치하지 못했습니다.\r", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(XpPc().Open());
    h.settings().updateServerAddress = served.Address();
    TSetupMainForm& f = StepForm(h);
    f.SQLEngineCheckBox->SetChecked(true);
    f.SQLEngineComboBox->SetItemIndex(1);
    h.ClearEvents();
    // Each step is called alone on a new PC, so the PowerShell row is not held up by the Installer
    // package that this server lacks.
    bool ok = c.step == 1 ? InstallDotNetFramework(f.context()) : c.step == 2 ? InstallWindowsInstaller(f.context()) : InstallPowerShell(f.context());
    EXPECT_FALSE(ok);
    ASSERT_EQ(h.Boxes().size(), 1u);
    EXPECT_EQ(h.Boxes()[0].icon, L"error");
    // Error 2 is the Windows code for a file not found. In the other rows rfind with position 0
    // matches at the start only, which makes it a test for a prefix.
    if (c.error) EXPECT_EQ(h.Boxes()[0].text, c.box + h.pc().SystemErrorText(c.error));
    else EXPECT_EQ(h.Boxes()[0].text.rfind(c.box, 0), 0u) << text::ToUtf8(h.Boxes()[0].text);
    // A failed step must leave neither a restart request nor a record, or the next start would
    // resume a run that was stopped by an error.
    EXPECT_FALSE(h.pc().RestartAsked());
    EXPECT_FALSE(h.pc().RegValueExists(kHklm, kAppKey, L"SetupOption"));
  }
  fs::remove_all(root);
}

TEST(RuntimeComponents, EmbeddedXpGetsTheImagingComponentFirst) {
  Served served;
  Harness h(XpPc().SuiteMask(0x0140).Open());
  h.settings().updateServerAddress = served.Address();
  TSetupMainForm& f = StepForm(h);
  // The whole test depends on the suite mask being read as embedded, so that is settled before any
  // step runs.
  ASSERT_TRUE(f.probe.WindowsEmbedded);
  f.SQLEngineCheckBox->SetChecked(true);
  f.SQLEngineComboBox->SetItemIndex(1);
  h.ClearEvents();
  EXPECT_TRUE(InstallDotNetFramework(f.context()));
  EXPECT_TRUE(InstallWindowsInstaller(f.context()));
  // False although the package installed: PowerShell ends the run here just as it does on ordinary
  // XP.
  EXPECT_FALSE(InstallPowerShell(f.context()));
  // The imaging component goes before .NET 3.5, and PowerShell is the ENU package for embedded XP
  // where ordinary XP gets the KOR one.
  EXPECT_EQ(Started(h), (std::vector<std::wstring>{L"wic_x86_enu.exe", L"dotnetfx35.exe", L"NDP35SP1-KB958484-x86.exe",
                                                   L"WindowsXP-KB942288-v3-x86.exe", L"WindowsXP-KB926139-v2-x86-ENU.exe"}));
}

// ---- the resume record at start-up ----

TEST(Resume, StartUpRestoresTheRecordAndDeletesIt) {
  // resumes tells whether start-up goes straight into an install run; back, pos and engine are the
  // check boxes expected afterwards. The folder may be restored even when the run is not resumed,
  // as in the row with eight characters.
  struct Case {
    const char* what;
    const wchar_t* option;  // nullptr: no value
    const wchar_t* folder;
    bool resumes;
    bool back, pos, engine;
  } cases[] = {
      {"eight characters: only the folder", L"11104112", L"D:\\Shop\\", false, false, false, false},
      {"no record", nullptr, nullptr, false, false, false, false},
      {"programs and database file", L"110   0 1", L"D:\\Shop\\", true, true, true, false},
      {"an engine item the list does not have: no engine", L"000   191", L"", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring reg = L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart]\n";
    // A null option leaves the key in place with neither value, and the null folder of that row is
    // never touched. The row "000   191" asks for engine item 9: the engine box ends up unchecked,
    // yet the run still resumes.
    if (c.option) reg += L"\"SetupOption\"=\"" + std::wstring(c.option) + L"\"\n\"SetupFolder\"=\"" + Escaped(c.folder) + L"\"\n";
    Harness h(MachineBuilder().Win7Sp1().Drive(L'D', "fixed").SetupVersion(L"1.0.0.5").Reg(reg).Open());
    h.Start();
    TSetupMainForm& f = h.form();
    EXPECT_EQ(h.Logged(L"install-run", L"pressed"), c.resumes);
    bool versionChecked = false;
    // A request for SetupVersion.ini is the sign of the newer-setup check, so its address is
    // searched for among the downloads.
    for (const auto& e : h.Events("download")) versionChecked = versionChecked || text::Contains(e.Get("address"), L"SetupVersion.ini");
    EXPECT_EQ(versionChecked, !c.resumes) << "a resumed run makes no newer-setup check";
    EXPECT_EQ(f.ProgramBackCheckBox->checked(), c.back);
    EXPECT_EQ(f.ProgramPosCheckBox->checked(), c.pos);
    EXPECT_EQ(f.SQLEngineCheckBox->checked(), c.engine);
    // Skipped for a null or empty folder, where the row names no folder to expect.
    if (c.folder && *c.folder) EXPECT_EQ(f.SetupFolderEdit->caption, c.folder);
    // Both values must be gone in every row, even when the record was too short to resume. A
    // record left behind would be read again at each later start.
    EXPECT_FALSE(h.pc().RegValueExists(kHklm, kAppKey, L"SetupOption"));
    EXPECT_FALSE(h.pc().RegValueExists(kHklm, kAppKey, L"SetupFolder"));
  }
}

// A record whose folder is or holds a folder of Windows or of the PC's users resumes into the
// folder check, which refuses it as it refuses a typed one: no step runs, nothing is installed or
// registered, and the record is gone.
TEST(Resume, ARecordedFolderThatIsNotOursIsRefused) {
  // The same kinds of folder in different spellings: with and without the closing backslash, in
  // lower case and as the short name PROGRA~1. Comparing the text alone would miss some of them.
  const wchar_t* folders[] = {L"C:\\Users\\Administrator\\", L"C:\\PROGRA~1\\", L"C:\\ProgramData\\Microsoft", L"c:\\users"};
  for (const wchar_t* folder : folders) {
    SCOPED_TRACE(text::ToUtf8(folder));
    // The workbook stands for a user's own data in the refused folder; the last check of the loop
    // proves that it is still there.
    Harness h(MachineBuilder().Win7Sp1().SetupVersion(L"1.0.0.5").File(L"C:\\Users\\Administrator\\Documents\\매출.xls", "sales")
                  .Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart]\n\"SetupOption\"=\"110   0 0\"\n\"SetupFolder\"=\"" +
                       Escaped(folder) + L"\"\n")
                  .Open());
    h.Start();
    EXPECT_TRUE(h.Logged(L"install-run", L"pressed"));
    // The message repeats the folder exactly as recorded, short name and letter case included, and
    // it must be the only box shown.
    EXPECT_EQ(BoxTexts(h), std::vector<std::wstring>{std::wstring(folder) + L" 폴더에는 설치할 수 없습니다."});
    // Being pressed is not enough to count as a step: no step may have recorded a start.
    for (const auto& e : h.Events("step")) EXPECT_NE(e.Get("detail"), L"start") << text::ToUtf8(e.Get("name"));
    EXPECT_FALSE(h.pc().RegKeyExists(kHklm, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvelMart"));
    EXPECT_FALSE(h.pc().RegValueExists(kHklm, kAppKey, L"path"));
    EXPECT_FALSE(h.pc().RegValueExists(kHklm, kAppKey, L"SetupFolder"));
    EXPECT_TRUE(h.pc().FileExists(L"C:\\Users\\Administrator\\Documents\\매출.xls"));
  }
}

TEST(Resume, CompatibilityLayerAfterXpOnly) {
  const wchar_t layers[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
  // values is the number of entries expected under the Layers key. XP gets none, later Windows one
  // for the running executable, and a package folder given as argument adds a second.
  struct Case { const char* what; MachineBuilder pc; std::vector<std::wstring> args; size_t values; } cases[] = {
      {"XP: none", XpPc(), {}, 0},
      {"Windows 7: the executable", MachineBuilder().Win7Sp1(), {}, 1},
      {"Windows 7 started with a package folder: both", MachineBuilder().Win7Sp1().Folder(L"C:\\pkg"), {L"C:\\pkg"}, 2},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(c.pc.Open());
    h.Start(c.args);
    std::vector<std::wstring> names = h.pc().RegValueNames(plat::RegRoot::CurrentUser, layers);
    // ASSERT, since the names are indexed next. The executable's entry is expected first and the
    // package's second.
    ASSERT_EQ(names.size(), c.values);
    if (c.values) EXPECT_EQ(names[0], h.pc().ModulePath());
    if (c.values > 1) EXPECT_EQ(names[1], L"C:\\pkg\\MartSetup.exe");
    for (const auto& n : names) EXPECT_EQ(h.pc().RegReadString(plat::RegRoot::CurrentUser, layers, n), L"WINXPSP2");
  }
}

TEST(Resume, RecordWithoutRunOnceKeyIsStillWrittenAndReadAtTheNextStart) {
  // Built without XpPc(), because that helper plants the RunOnce key.
  Harness h(MachineBuilder().XpSp3().Korean().Open());  // no RunOnce key on this PC
  TSetupMainForm& f = StepForm(h);
  f.ProgramPosCheckBox->SetChecked(true);
  f.SetupFolderEdit->caption = L"C:\\POS\\";
  SaveResumeState(f.context());
  EXPECT_FALSE(h.pc().RegKeyExists(kHklm, kRunOnce)) << "the RunOnce key is opened, not created";
  // Only POS is checked: 010 for the boxes, three blanks for the VAN and security items, 0 for no
  // engine, a blank for its item and 0 for the database file.
  EXPECT_EQ(h.pc().RegReadString(kHklm, kAppKey, L"SetupOption"), L"010   0 0");
  EXPECT_EQ(h.pc().RegReadString(kHklm, kAppKey, L"SetupFolder"), L"C:\\POS\\");
}
