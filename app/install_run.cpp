// The install run: the install button's handler.
#include <exception>

#include "app/selection_rules.h"
#include "app/setup_main.h"
#include "core/resume.h"
#include "core/setup_folder_rules.h"
#include "install/install_steps.h"
#include "platform/text.h"
#include "prereq/prereq_steps.h"
#include "probe/probe.h"

namespace setup {

void TSetupMainForm::SetupButtonClick(ui::Control*) {
  LogStep(L"install-run", L"pressed");
  run.record.pressed = true;
  // Tidy the selection; each change runs the selection rules again.
  if (Chosen(VanModuleCheckBox) && VanModuleComboBox->itemIndex() < 0) {
    VanModuleCheckBox->SetChecked(false);
    VanSecurityModuleComboBox->SetItemIndex(0);
  }
  if (Chosen(SQLEngineCheckBox) && SQLEngineComboBox->itemIndex() < 0) SQLEngineCheckBox->SetChecked(false);
  if (!SQLEngineCheckBox->checked() && Chosen(SQLDBFileCheckBox)) SQLDBFileCheckBox->SetChecked(false);

  bool folderNeeded = Chosen(ProgramBackCheckBox) || Chosen(ProgramPosCheckBox) || Chosen(VanModuleCheckBox) || Chosen(SQLDBFileCheckBox);
  if (folderNeeded && !ValidateSetupFolder()) return;

  if (Refuses2000Engine(EditionCode, probe.SQLVersion, Chosen(ProgramBackCheckBox) || Chosen(ProgramPosCheckBox))) {
    std::wstring engine(SQLEngineNames[3]);
    ShowErrorMessage(text::Format(L"%s가 설치되어 있어 설치를 진행할 수 없습니다.\r설치된 %s를 제거하고 이 프로그램을 다시 실행하십시오.", {engine, engine}));
    return;
  }

  if (NeedsRestartWarning(probe.PowerShellVersion, Chosen(SQLEngineCheckBox), SQLEngineComboBox->itemIndex()))
    ShowInfoMessage(text::Format(L"'%s' 설치에 필요한\r'Microsoft Windows PowerShell'을 설치하는 도중 시스템이 재부팅됩니다.\r재부팅 후 설치 프로그램이 자동으로 실행되지 않으면 다시 실행하십시오.",
                                 {SQLEngineComboBox->SelectedText()}));

  if (planOnly_) {
    RecordInstallPlan(folderNeeded);
    return;
  }
  EnterBusyState();
  try {
    if (RunInstallSteps()) {
      run.record.completed = true;
      ShowInfoMessage(text::Format(L"%s 설치가 완료 되었습니다.", {std::wstring(ProductTitle)}));
      if (probe.SoftForumInstalled) {
        StepContext& c = context();
        RestartWindows(c);
      }
      Close();
    }
  } catch (const std::exception& e) {
    // An error that escaped a step ends the run through the application's own error box.
    platform_.MessageBox(text::FromUtf8(e.what()), std::wstring(ApplicationTitle), plat::mb::kOk | plat::mb::kIconError);
  } catch (...) {
    platform_.MessageBox(L"Unknown error.", std::wstring(ApplicationTitle), plat::mb::kOk | plat::mb::kIconError);
  }
  LeaveBusyState();
}

bool TSetupMainForm::ValidateSetupFolder() {
  std::wstring typed = SetupFolderEdit->caption;
  if (typed.empty()) {
    ShowErrorMessage(text::Format(L"%s를 지정하십시오.", {SetupFolderLabel->caption}));
    return false;
  }
  StepContext& c = context();
  if (std::wstring why = SetupFolderProblem(typed, LongFolderForm(c, typed), ProtectedFolderList(c)); !why.empty()) {
    LogStep(L"install-run", L"folder refused: " + why);
    ShowErrorMessage(text::Format(L"%s 폴더에는 설치할 수 없습니다.", {typed}));
    return false;
  }
  SetupFolderEdit->caption = text::AddBackslash(typed);
  std::wstring folder = SetupFolderEdit->caption;
  if (!probe.ProgramInstalledFolder.empty() && probe.ProgramInstalledFolder != folder) {
    if (!ShowQuestionMessage(text::Format(L"%s 프로그램이 다음 폴더에 설치되어 있었습니다.\r(%s)\r\r%s를 변경하시겠습니까?",
                                          {std::wstring(ProductTitle), probe.ProgramInstalledFolder, SetupFolderLabel->caption}))) {
      SetupFolderEdit->caption = probe.ProgramInstalledFolder;
      return false;
    }
  }
  return planOnly_ || runner.ForceFolder(folder, SetupButton->caption);
}

void TSetupMainForm::RecordPlan(const std::wstring& step, const std::vector<std::wstring>& lines) {
  for (const std::wstring& line : lines) platform_.journal().Record("plan", {{"step", step}, {"line", line}});
}

void TSetupMainForm::RecordInstallPlan(bool folderNeeded) {
  LogStep(L"install-run", L"--plan: the plan is shown and nothing is installed");
  if (folderNeeded) RecordPlan(L"install-run", {L"make the installation folder " + SetupFolderEdit->caption + L" (when it is not there)"});
  StepContext& c = context();
  RecordPlan(L"InstallProgramFiles", ProgramFilesPlanLines(c));
  RecordPlan(L"install-run", {L"the other steps decide as they run and are not planned"});
  Close();
}

void TSetupMainForm::EnterBusyState() {
  waitCursor = true;
  systemMenu = false;
  MainPanel->enabled = false;
  SetupButton->enabled = false;
  CloseButton->enabled = false;
  ProgressPanel->visible = true;
  if (host()) host()->Sync(*this);
  platform_.journal().Record("state", {{"what", L"busy"}});
}

void TSetupMainForm::LeaveBusyState() {
  MainPanel->enabled = true;
  SetupFolderEdit->enabled = false;
  SetupButton->enabled = false;
  CloseButton->enabled = true;
  systemMenu = true;
  waitCursor = false;
  ProgressPanel->visible = false;
  if (host()) host()->Sync(*this);
  platform_.journal().Record("state", {{"what", L"idle"}});
}

// The selection is read from the window once here; the steps' decisions keep it up to date.
bool TSetupMainForm::RunInstallSteps() {
  StepContext& c = context();
  for (const InstallStep& s : installSteps_) {
    LogStep(s.name, L"start");
    bool ok = s.run(c);
    LogStep(s.name, ok ? L"done" : L"stopped the run");
    if (!ok) {
      run.record.stoppedStep = s.name;
      return false;
    }
  }
  return true;
}

std::vector<TSetupMainForm::InstallStep> TSetupMainForm::DefaultInstallSteps() {
  return {
      {L"InstallDotNetFramework", InstallDotNetFramework},
      {L"InstallWindowsInstaller", InstallWindowsInstaller},
      {L"InstallPowerShell", InstallPowerShell},
      {L"InstallSQLEngine", InstallSQLEngine},
      {L"InstallDatabaseFile", InstallDatabaseFile},
      {L"InstallProgramFiles", InstallProgramFiles},
      {L"InstallVanModule", InstallVanModule},
      {L"InstallFonts", InstallFonts},
      {L"InstallThemesAndTools", InstallThemesAndTools},
      {L"RegisterProgram", RegisterProgram},
  };
}

}  // namespace setup
