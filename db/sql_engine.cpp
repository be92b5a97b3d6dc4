// SQL Server engine installation.
#include "app/setup_main.h"
#include "db/sql_engine_rules.h"
#include "platform/text.h"

namespace setup {

namespace {
unsigned AnsiCodePageOf(uint16_t languageId) { return languageId == 0x0412 ? 949 : 1252; }
}  // namespace

// Reads the engine choice, the Windows facts, the computer and user names and the database
// password; fetches and runs the engine's package, detects the engine again and configures its
// network; changes the engine controls (cleared when the package could not run, disabled once
// installed). A partly installed engine and fetched files stay.
bool TSetupMainForm::InstallSQLEngine() {
  const int index = SQLEngineComboBox->itemIndex();
  if (!Chosen(SQLEngineCheckBox) || index < 0 || index > 3) return true;
  const std::wstring name = SQLEngineComboBox->SelectedText();
  if (auto refusal = EngineRefusal(index, probe.WindowsMajorVersion, probe.WindowsMinorVersion, probe.WindowsServicePack, EditionCode)) {
    ShowErrorMessage(*refusal);
    return false;
  }
  const std::wstring computer = platform_.ComputerName(), user = platform_.UserName();
  const unsigned codePage = AnsiCodePageOf(platform_.SystemDefaultLangId());
  const std::wstring nameQuestion =
      L"%s 이름에 영문(또는 숫자) 이외의 값이 있으면 데이터베이스를 설치 시 문제가 발생합니다.\r이 설치 프로그램을 종료하고 컴퓨터 및 사용자 이름을 모두 영문으로 수정 하기를 권장합니다.\r\r경고를 무시하고 계속 설치 하시겠습니까?";
  const std::vector<std::pair<std::wstring, std::wstring>> names{{L"컴퓨터", computer}, {L"사용자 계정", user}};
  for (const auto& [what, value] : names)
    for (int i = DoubleByteCharacterCount(value, codePage); i > 0; --i)
      if (!ShowQuestionMessage(text::Format(nameQuestion, {what}))) return false;
  if (probe.WindowsMajorVersion > 5 && text::Lower(user) != L"administrator") {
    ShowErrorMessage(L"Windows Vista, Windows 7 이상에서는 'Administrator'로 로그인해야\rMicrosoft SQL Server를 설치할 수 있습니다.\r재부팅 후 로그인 시 'Administrator'를 선택해 주십시오.");
    runner.RunProgram(L"net", plat::MaskedText(L"user administrator /active:yes"), L"", false, true);
    return false;
  }

  const std::wstring package = EnginePackageName(index, probe.Windows64bit);
  const plat::MaskedText parameters = EngineParameters(index, computer, user, settings_.databasePassword);
  const std::wstring notInstalled = text::Format(L"%s을(를) 설치하지 못했습니다.\r", {name});
  const bool fetched = DownloadFile(name, package, true, CommonSetupURL());
  // The 2005 package that does not verify counts as one that could not be fetched.
  if (!fetched || (index == 2 && !platform_.VerifySignature(run.SourceFolder + package))) {
    SQLEngineCheckBox->SetChecked(false);
    if (index == 2)
      ShowErrorMessage(text::Format(L"%s 파일(%s)을 다운로드 하지 못해 설치를 진행할 수 없습니다.", {name, package}) + L"\r" + LastErrorText());
    else
      ShowErrorMessage(notInstalled + LastErrorText());
    return false;
  }
  if (!runner.RunProgram(run.SourceFolder + package, parameters, name, true, true)) {
    SQLEngineCheckBox->SetChecked(false);
    ShowErrorMessage(notInstalled + LastErrorText());
    return false;
  }

  if (!DetectInstalledComponents(false)) {
    Close();
    return false;
  }
  if (!EngineVersionAccepted(index, probe.SQLVersion)) {
    ShowErrorMessage(notInstalled + LastErrorText());
    return false;
  }
  SQLEngineCheckBox->enabled = false;
  SQLEngineComboBox->enabled = false;
  ConfigureSQLServerNetwork();
  return true;
}

}  // namespace setup
