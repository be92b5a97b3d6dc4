// The install button's handler on a simulated PC.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/machine_builder.h"
#include "support/setup_harness.h"

using setup::TSetupMainForm;
using testing_support::Harness;

namespace {

// Windows 7 as it comes: .NET Framework 3.5 is part of it, so the runtime steps have nothing to do.
Harness Win7(MachineBuilder b = MachineBuilder()) {
  // Drive D is there so that folders such as D:\POS can be made. No drive Q is declared, and
  // FolderThatCannotBeMade relies on that.
  return Harness(b.Windows(6, 1, 7601).ServicePack(1).Korean().Drive(L'D', "fixed")
                     .Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5]")
                     .File(L"C:\\Windows\\Microsoft.NET\\Framework\\v3.5\\Microsoft.Build.Tasks.v3.5.dll", "")
                     .Open());
}

// Names come out in the order the steps were logged, so a test can compare the sequence as well as
// the count. The install-run entry stands for the whole run and is left out. A full run therefore
// counts 10, and one that stops at the step with index 3 counts 4.
std::vector<std::wstring> StartedSteps(const Harness& h) {
  std::vector<std::wstring> out;
  for (const auto& e : h.Events("step"))
    if (e.Get("detail") == L"start" && e.Get("name") != L"install-run") out.push_back(e.Get("name"));
  return out;
}

// Idle after a run is not the state before it: the folder box and the install button stay disabled
// until a check box is clicked, while the panel, the close button and the system menu are back.
void ExpectIdleAfterRun(TSetupMainForm& f) {
  EXPECT_TRUE(f.MainPanel->enabled);
  EXPECT_FALSE(f.SetupFolderEdit->enabled);
  EXPECT_FALSE(f.SetupButton->enabled);
  EXPECT_TRUE(f.CloseButton->enabled);
  EXPECT_TRUE(f.systemMenu);
  EXPECT_FALSE(f.waitCursor);
  EXPECT_FALSE(f.ProgressPanel->visible);
}

}  // namespace

TEST(InstallRun, FolderValidationThroughTheButton) {
  struct Case { const wchar_t* typed; const wchar_t* box; const wchar_t* after; } cases[] = {
      {L"", L"설치 폴더를 지정하십시오.", L""},
      {L"c:", L"c: 폴더에는 설치할 수 없습니다.", L"c:"},
      {L"C:\\", L"C:\\ 폴더에는 설치할 수 없습니다.", L"C:\\"},
      {L"D:\\", L"D:\\ 폴더에는 설치할 수 없습니다.", L"D:\\"},
      {L"c:\\WINDOWS\\SYSTEM32", L"c:\\WINDOWS\\SYSTEM32 폴더에는 설치할 수 없습니다.", L"c:\\WINDOWS\\SYSTEM32"},
      {L"C:\\Program Files", L"C:\\Program Files 폴더에는 설치할 수 없습니다.", L"C:\\Program Files"},
      {L"POS", L"POS 폴더에는 설치할 수 없습니다.", L"POS"},
  };
  for (const auto& c : cases) {
    Harness h = Win7();
    h.Start();
    TSetupMainForm& f = h.form();
    f.ProgramPosCheckBox->UserClick();
    f.SetupFolderEdit->caption = c.typed;
    // Clearing comes after the ticks and right before the click, so that the boxes and steps
    // counted below are those the button caused.
    h.ClearEvents();
    f.SetupButton->UserClick();
    ASSERT_EQ(h.Boxes().size(), 1u) << testing::PrintToString(c.typed);
    EXPECT_EQ(h.Boxes()[0].text, c.box);
    EXPECT_EQ(f.SetupFolderEdit->caption, c.after);
    EXPECT_TRUE(StartedSteps(h).empty());
    // Here the button stays enabled, unlike after a run, which shows that the refusal comes before
    // the window is put into its busy state.
    EXPECT_TRUE(f.SetupButton->enabled) << "a refusal leaves the window idle, unchanged";
  }
}

TEST(InstallRun, ReservedNamesAndShortNamesOfRefusedFolders) {
  // A device name is refused as the last part, as a folder in the middle, with an extension and in
  // lower case, since Windows reserves it in all these forms. PROGRA~2 is the usual short name of
  // the 32-bit program folder on 64-bit Windows, so comparing long names alone would let it
  // through.
  struct Case { const wchar_t* typed; } cases[] = {{L"D:\\CON"}, {L"D:\\NUL\\x"}, {L"D:\\COM1.txt"}, {L"d:\\pos\\lpt1"},
                                                  {L"C:\\PROGRA~2"}, {L"c:\\progra~2\\"}};
  for (const auto& c : cases) {
    // Win7() is not used because the short-name cases need a 64-bit PC. The .NET entries can be
    // left out, as no step gets to start.
    Harness h(MachineBuilder().Windows(6, 1, 7601).ServicePack(1).Korean().Arch64().Drive(L'D', "fixed")
                  .Folder(L"C:\\Program Files").Folder(L"C:\\Windows\\SysWOW64").Open());
    h.Start();
    TSetupMainForm& f = h.form();
    f.ProgramPosCheckBox->UserClick();
    f.SetupFolderEdit->caption = c.typed;
    h.ClearEvents();
    f.SetupButton->UserClick();
    ASSERT_EQ(h.Boxes().size(), 1u) << testing::PrintToString(c.typed);
    EXPECT_EQ(h.Boxes()[0].text, std::wstring(c.typed) + L" 폴더에는 설치할 수 없습니다.");
    EXPECT_TRUE(StartedSteps(h).empty());
    // The name has to be checked before the folder is created; a check made afterwards would still
    // show the right box but leave a file event here.
    EXPECT_TRUE(h.Events("file").empty()) << "no folder was made: " << testing::PrintToString(c.typed);
  }
}

TEST(InstallRun, OnlyTheEngineNeedsNoFolder) {
  Harness h = Win7();
  h.Start();
  TSetupMainForm& f = h.form();
  f.SQLEngineCheckBox->UserClick();
  // Ticking the engine also ticks the database file, so this click takes that tick away again and
  // leaves the engine as the sole choice. With the database file still chosen, the empty folder
  // would not be the case under test.
  f.SQLDBFileCheckBox->UserClick();
  f.SetupFolderEdit->caption = L"";
  // The run itself is under test: the engine and database steps go on without a server.
  f.installSteps()[3].run = [](setup::StepContext&) { return true; };
  f.installSteps()[4].run = [](setup::StepContext&) { return true; };
  h.ClearEvents();
  f.SetupButton->UserClick();
  // One component is chosen, yet all ten steps start: a step with nothing to install is still
  // entered and logged.
  EXPECT_EQ(StartedSteps(h).size(), 10u);
  ASSERT_FALSE(h.Boxes().empty());
  EXPECT_EQ(h.Boxes().back().text, L"Tavelo 마트 설치가 완료 되었습니다.");
  EXPECT_TRUE(f.closeRequested());
}

TEST(InstallRun, FullRunNormalisesCreatesAndCompletes) {
  Harness h = Win7();
  h.Start();
  TSetupMainForm& f = h.form();
  f.ProgramBackCheckBox->UserClick();
  f.ProgramPosCheckBox->UserClick();
  f.SetupFolderEdit->caption = L"D:\\POS";
  // This has the closing backslash that the typed folder lacks. No folder question is expected
  // below, so the two must be compared after the typed text has been normalised.
  f.probe.ProgramInstalledFolder = L"D:\\POS\\";
  h.ClearEvents();
  bool busySeen = false;
  // The busy state lasts only as long as the run, so it is sampled from inside a step and checked
  // after the click returns. Replacing this step also spares the test an update server for the
  // program files.
  f.installSteps()[5].run = [&](setup::StepContext&) {
    busySeen = !f.MainPanel->enabled && !f.SetupButton->enabled && !f.CloseButton->enabled && !f.systemMenu && f.waitCursor && f.ProgressPanel->visible;
    return true;
  };
  f.SetupButton->UserClick();
  EXPECT_TRUE(busySeen);
  EXPECT_EQ(f.SetupFolderEdit->caption, L"D:\\POS\\");
  EXPECT_TRUE(h.pc().FolderExists(L"D:\\POS"));
  // A name's place in this list is its index in installSteps(), which the tests use when they
  // replace a step: 3 is InstallSQLEngine, 4 is InstallDatabaseFile and 5 is InstallProgramFiles.
  // A step inserted before them shifts those indexes.
  std::vector<std::wstring> expected = {L"InstallDotNetFramework", L"InstallWindowsInstaller", L"InstallPowerShell", L"InstallSQLEngine",
                                        L"InstallDatabaseFile", L"InstallProgramFiles", L"InstallVanModule", L"InstallFonts",
                                        L"InstallThemesAndTools", L"RegisterProgram"};
  EXPECT_EQ(StartedSteps(h), expected);
  // Same folder as the earlier installation: no folder question. No engine: the database dialog
  // opens at registration, and closing it unanswered asks once.
  ASSERT_EQ(h.Boxes().size(), 2u);
  EXPECT_EQ(h.Boxes()[0].text, L"데이터베이스 설정을 하지 않고 종료하시겠습니까?\r\r그냥 종료할 경우 기본값(127.0.0.1 - CorvelMart)으로 설정됩니다.");
  EXPECT_EQ(h.Boxes()[1].text, L"Tavelo 마트 설치가 완료 되었습니다.");
  EXPECT_TRUE(f.closeRequested());
  ExpectIdleAfterRun(f);
}

TEST(InstallRun, EarlierInstallationQuestionBothWays) {
  const wchar_t question[] = L"Tavelo 마트 프로그램이 다음 폴더에 설치되어 있었습니다.\r(D:\\POS\\)\r\r설치 폴더를 변경하시겠습니까?";
  // No means keep the earlier folder: its path is put into the box and the click ends without a
  // run. Yes means go on with the folder typed.
  for (int answer : {plat::kIdNo, plat::kIdYes}) {
    Harness h = Win7();
    h.Start();
    TSetupMainForm& f = h.form();
    f.probe.ProgramInstalledFolder = L"D:\\POS\\";
    f.ProgramBackCheckBox->UserClick();
    f.SetupFolderEdit->caption = L"d:\\pos\\";  // letter case counts
    f.installSteps()[5].run = [](setup::StepContext&) { return true; };  // no update server here: the program files are not the point
    h.ClearEvents();
    // The answer is queued before the click because the question is asked and answered while
    // UserClick() is still running.
    h.Answer({answer});
    f.SetupButton->UserClick();
    // At least one box, not exactly one: after Yes the run goes on and may show more.
    ASSERT_GE(h.Boxes().size(), 1u);
    EXPECT_EQ(h.Boxes()[0].text, question);
    if (answer == plat::kIdNo) {
      EXPECT_EQ(f.SetupFolderEdit->caption, L"D:\\POS\\");
      EXPECT_TRUE(StartedSteps(h).empty());
      // The question comes before the folder is made, so answering No leaves nothing on the disk.
      EXPECT_FALSE(h.pc().FolderExists(L"D:\\POS"));
    } else {
      EXPECT_EQ(f.SetupFolderEdit->caption, L"d:\\pos\\");
      EXPECT_EQ(StartedSteps(h).size(), 10u);
    }
  }
}

TEST(InstallRun, FolderThatCannotBeMade) {
  Harness h = Win7();
  h.Start();
  TSetupMainForm& f = h.form();
  f.ProgramBackCheckBox->UserClick();
  f.SetupFolderEdit->caption = L"Q:\\POS";  // no such drive
  // With no earlier installation recorded, the folder question cannot add a second box to the one
  // expected.
  f.probe.ProgramInstalledFolder.clear();
  h.ClearEvents();
  f.SetupButton->UserClick();
  ASSERT_EQ(h.Boxes().size(), 1u);
  // Searching backwards from position 0 can match at the start alone, so this is a test for a
  // prefix.
  EXPECT_EQ(h.Boxes()[0].text.rfind(L"설치 폴더를 만들 수 없습니다.\r", 0), 0u);
  EXPECT_GT(h.Boxes()[0].text.size(), std::wstring(L"설치 폴더를 만들 수 없습니다.\r").size()) << "the system's text follows";
  EXPECT_TRUE(StartedSteps(h).empty());
}

TEST(InstallRun, The2000EngineRefusesPrograms) {
  const wchar_t refusal[] = L"Microsoft SQL Server 2000 MSDE SP4가 설치되어 있어 설치를 진행할 수 없습니다.\r설치된 Microsoft SQL Server 2000 MSDE SP4를 제거하고 이 프로그램을 다시 실행하십시오.";
  for (bool programChosen : {true, false}) {
    Harness h = Win7();
    h.Start();
    TSetupMainForm& f = h.form();
    // 8.0 is the version number of SQL Server 2000. It is put into the probe directly, in place of
    // an installed engine.
    f.probe.SQLVersion = 8.0;
    (programChosen ? f.ProgramPosCheckBox : f.VanModuleCheckBox)->UserClick();
    f.SetupFolderEdit->caption = L"D:\\POS\\";
    f.probe.ProgramInstalledFolder.clear();
    h.ClearEvents();
    f.SetupButton->UserClick();
    ASSERT_FALSE(h.Boxes().empty());
    // Each line checks both directions: with a program chosen the refusal is the first box and
    // nothing starts; with the van module alone the first box is another one and the steps run.
    EXPECT_EQ(h.Boxes()[0].text == refusal, programChosen);
    EXPECT_EQ(StartedSteps(h).empty(), programChosen);
  }
}

TEST(InstallRun, RestartWarning) {
  // The warning needs both conditions, no PowerShell (0) and an engine entry at index 0 or 1.
  // Index 2 gives none even without PowerShell, and index 1 gives none once PowerShell 1.0 is
  // present.
  struct Case { double powerShell; int engine; bool warned; } cases[] = {{0, 1, true}, {0, 0, true}, {0, 2, false}, {1.0, 1, false}};
  for (const auto& c : cases) {
    Harness h = Win7();
    h.Start();
    TSetupMainForm& f = h.form();
    f.probe.PowerShellVersion = c.powerShell;
    f.SQLEngineCheckBox->UserClick();
    f.SQLEngineComboBox->SetItemIndex(c.engine);
    // The database file ticked along with the engine stays ticked here, unlike in
    // OnlyTheEngineNeedsNoFolder, so the run is given a folder.
    f.SetupFolderEdit->caption = L"D:\\POS\\";
    f.probe.ProgramInstalledFolder.clear();
    f.installSteps()[3].run = [](setup::StepContext&) { return true; };  // the warning is under test, not the engine
    f.installSteps()[4].run = [](setup::StepContext&) { return true; };
    h.ClearEvents();
    f.SetupButton->UserClick();
    auto boxes = h.Boxes();
    ASSERT_FALSE(boxes.empty());
    bool warned = boxes[0].text.find(L"'Microsoft Windows PowerShell'을 설치하는 도중 시스템이 재부팅됩니다.") != std::wstring::npos;
    EXPECT_EQ(warned, c.warned) << c.engine;
    if (warned) {
      EXPECT_EQ(boxes[0].icon, L"information");
      // The message opens with the quoted text of the selected list entry, so it has to follow the
      // selection and not name a fixed engine.
      EXPECT_EQ(boxes[0].text.rfind(L"'" + f.SQLEngineComboBox->items[c.engine] + L"' 설치에 필요한\r", 0), 0u);
    }
    EXPECT_EQ(StartedSteps(h).size(), 10u) << "the run goes on";
  }
}

TEST(InstallRun, WindowComesBackAfterAFailingOrThrowingStep) {
  for (bool throws : {false, true}) {
    Harness h = Win7();
    h.Start();
    TSetupMainForm& f = h.form();
    f.ProgramPosCheckBox->UserClick();
    f.SetupFolderEdit->caption = L"D:\\POS\\";
    f.probe.ProgramInstalledFolder.clear();
    f.installSteps()[3].run = [throws](setup::StepContext&) -> bool {
      if (throws) throw std::runtime_error("control registration failed");
      return false;
    };
    h.ClearEvents();
    f.SetupButton->UserClick();
    // Indexes 0 to 3 have started, which makes four; the failing step itself is counted because
    // its start is logged before it runs.
    EXPECT_EQ(StartedSteps(h).size(), 4u) << "the run stops at the failing step";
    EXPECT_FALSE(f.closeRequested());
    ExpectIdleAfterRun(f);
    auto boxes = h.Boxes();
    // An exception is caught by the run and its text shown in an error box. A step that returns
    // false gets no box from the run.
    if (throws) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, L"CorvelMart Setup");
      EXPECT_EQ(boxes[0].text, L"control registration failed");
      EXPECT_EQ(boxes[0].icon, L"error");
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    // Ticking any box runs the rules again and gives the button back.
    f.ProgramBackCheckBox->UserClick();
    EXPECT_TRUE(f.SetupButton->enabled);
    EXPECT_TRUE(f.SetupFolderEdit->enabled);
  }
}

TEST(InstallRun, TidyingUnchecksWhatCannotBeInstalled) {
  Harness h = Win7();
  h.Start();
  TSetupMainForm& f = h.form();
  f.SQLEngineCheckBox->UserClick();  // ticks the database file too
  // Index -1 means no entry is selected, so the ticked engine box names nothing that could be
  // installed.
  f.SQLEngineComboBox->SetItemIndex(-1);
  f.SetupFolderEdit->caption = L"D:\\POS\\";
  f.probe.ProgramInstalledFolder.clear();
  h.ClearEvents();
  f.SetupButton->UserClick();
  // The ticks are corrected on the button click itself, and in order of dependence: the engine
  // goes first, then the database file that relies on it.
  EXPECT_FALSE(f.SQLEngineCheckBox->checked());
  EXPECT_FALSE(f.SQLDBFileCheckBox->checked()) << "no engine box checked: the database file goes too";
}
