// SQL Server engine installation.
#include "install/install_steps.h"

#include "core/context.h"
#include "core/setup_const.h"
#include "db/database.h"
#include "db/network_rules.h"
#include "db/sql_engine_rules.h"
#include "fetch/fetcher.h"
#include "platform/text.h"
#include "probe/probe.h"

namespace setup {

namespace {
constexpr plat::RegRoot kLM = plat::RegRoot::LocalMachine;

unsigned AnsiCodePageOf(uint16_t languageId) { return languageId == 0x0412 ? 949 : 1252; }
}  // namespace

// Reads the engine choice, the Windows facts, the computer and user names and the database
// password; fetches and runs the engine's package, detects the engine again and configures its
// network; shows the engine box unticked when the package could not run, locked once
// installed. A partly installed engine and fetched files stay.
bool InstallSQLEngine(StepContext& c) {
  const int index = c.selection.engineItem;
  if (!c.selection.engine.Chosen() || index < 0 || index > 3) return true;
  const std::wstring name = c.selection.engineName;
  if (auto refusal = EngineRefusal(index, c.probe.WindowsMajorVersion, c.probe.WindowsMinorVersion, c.probe.WindowsServicePack, EditionCode)) {
    c.prompts.ShowErrorMessage(*refusal);
    return false;
  }
  const std::wstring computer = c.platform.ComputerName(), user = c.platform.UserName();
  const unsigned codePage = AnsiCodePageOf(c.platform.SystemDefaultLangId());
  const std::wstring nameQuestion =
      L"%s 이름에 영문(또는 숫자) 이외의 값이 있으면 데이터베이스를 설치 시 문제가 발생합니다.\r이 설치 프로그램을 종료하고 컴퓨터 및 사용자 이름을 모두 영문으로 수정 하기를 권장합니다.\r\r경고를 무시하고 계속 설치 하시겠습니까?";
  const std::vector<std::pair<std::wstring, std::wstring>> names{{L"컴퓨터", computer}, {L"사용자 계정", user}};
  for (const auto& [what, value] : names)
    for (int i = DoubleByteCharacterCount(value, codePage); i > 0; --i)
      if (!c.prompts.ShowQuestionMessage(text::Format(nameQuestion, {what}))) return false;
  if (c.probe.WindowsMajorVersion > 5 && text::Lower(user) != L"administrator") {
    c.prompts.ShowErrorMessage(L"Windows Vista, Windows 7 이상에서는 'Administrator'로 로그인해야\rMicrosoft SQL Server를 설치할 수 있습니다.\r재부팅 후 로그인 시 'Administrator'를 선택해 주십시오.");
    c.runner.RunProgram(L"net", plat::MaskedText(L"user administrator /active:yes"), L"", false, true);
    return false;
  }

  const std::wstring package = EnginePackageName(index, c.probe.Windows64bit);
  const plat::MaskedText parameters = EngineParameters(index, computer, user, c.settings.databasePassword);
  const std::wstring notInstalled = text::Format(L"%s을(를) 설치하지 못했습니다.\r", {name});
  const bool fetched = c.fetch.DownloadFile(name, package, true, c.fetch.CommonSetupURL());
  // The 2005 package that does not verify counts as one that could not be fetched.
  if (!fetched || (index == 2 && !c.platform.VerifySignature(c.run.SourceFolder + package))) {
    c.Untick(Component::Engine);
    if (index == 2)
      c.prompts.ShowErrorMessage(text::Format(L"%s 파일(%s)을 다운로드 하지 못해 설치를 진행할 수 없습니다.", {name, package}) + L"\r" + LastErrorText(c.platform));
    else
      c.prompts.ShowErrorMessage(notInstalled + LastErrorText(c.platform));
    return false;
  }
  if (!c.runner.RunProgram(c.run.SourceFolder + package, parameters, name, true, true)) {
    c.Untick(Component::Engine);
    c.prompts.ShowErrorMessage(notInstalled + LastErrorText(c.platform));
    return false;
  }

  if (!DetectInstalledComponents(c, false)) {
    c.prompts.CloseWindow();
    return false;
  }
  if (!EngineVersionAccepted(index, c.probe.SQLVersion)) {
    c.prompts.ShowErrorMessage(notInstalled + LastErrorText(c.platform));
    return false;
  }
  c.Lock(Component::Engine);
  ConfigureSQLServerNetwork(c);
  return true;
}

// Reads SQLVersion, SQLPort and the service state; stops MSSQLSERVER (waiting a bounded time),
// writes the port into the registry view the engine reads and starts it again; leaves the
// service started as far as the start command manages.
void ConfigureSQLServerNetwork(StepContext& c) {
  if (c.db.WaitForSQLServerStart()) c.runner.RunProgram(L"net", plat::MaskedText(L"stop MSSQLSERVER"), L"", false, true);
  uint64_t since = c.platform.TickCount();
  while (c.db.WaitForSQLServerStart()) {
    if (c.platform.TickCount() - since >= c.db.serviceWaits.stopMs) {
      LogStep(c.platform, L"ConfigureSQLServerNetwork", L"MSSQLSERVER still runs after " + std::to_wstring(c.db.serviceWaits.stopMs / 1000) +
                                                L" s: the port is written and the service started all the same");
      break;
    }
    c.platform.Sleep(500);
    c.platform.ProcessMessages();
  }
  if (c.probe.SQLVersion >= 10 || c.probe.SQLVersion == 9) {
    if (SQLEngineInNativeView(c)) c.platform.RegWriteStringNative(kLM, SqlTcpPortKey(c.probe.SQLVersion), L"TcpPort", c.probe.SQLPort);
    else c.platform.RegWriteString(kLM, SqlTcpPortKey(c.probe.SQLVersion), L"TcpPort", c.probe.SQLPort);
  }
  c.platform.RegWriteString(kLM, kSql2000NetLibKey, L"ProtocolList", L"tcp");
  c.platform.RegWriteString(kLM, kSql2000TcpKey, L"TcpPort", c.probe.SQLPort);
  c.runner.RunProgram(L"net", plat::MaskedText(L"start MSSQLSERVER"), L"", false, true);
  if (!c.db.WaitForSQLServerStart()) LogStep(c.platform, L"ConfigureSQLServerNetwork", L"MSSQLSERVER is not running after the start command");
}

}  // namespace setup
