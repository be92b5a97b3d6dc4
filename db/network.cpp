// Database network access: the engine's TCP port and the firewall rules.
#include <algorithm>

#include "app/setup_main.h"
#include "db/network_rules.h"
#include "platform/text.h"

namespace setup {

namespace {
constexpr plat::RegRoot kLM = plat::RegRoot::LocalMachine;
}

// Reads SQLVersion, SQLPort and the service state; stops MSSQLSERVER (waiting a bounded time),
// writes the port into the registry view the engine reads and starts it again; leaves the
// service started as far as the start command manages.
void TSetupMainForm::ConfigureSQLServerNetwork() {
  if (db.WaitForSQLServerStart()) runner.RunProgram(L"net", plat::MaskedText(L"stop MSSQLSERVER"), L"", false, true);
  uint64_t since = platform_.TickCount();
  while (db.WaitForSQLServerStart()) {
    if (platform_.TickCount() - since >= db.serviceWaits.stopMs) {
      LogStep(L"ConfigureSQLServerNetwork", L"MSSQLSERVER still runs after " + std::to_wstring(db.serviceWaits.stopMs / 1000) +
                                                L" s: the port is written and the service started all the same");
      break;
    }
    platform_.Sleep(500);
    platform_.ProcessMessages();
  }
  if (probe.SQLVersion >= 10 || probe.SQLVersion == 9) {
    if (SQLEngineInNativeView()) platform_.RegWriteStringNative(kLM, SqlTcpPortKey(probe.SQLVersion), L"TcpPort", probe.SQLPort);
    else platform_.RegWriteString(kLM, SqlTcpPortKey(probe.SQLVersion), L"TcpPort", probe.SQLPort);
  }
  platform_.RegWriteString(kLM, kSql2000NetLibKey, L"ProtocolList", L"tcp");
  platform_.RegWriteString(kLM, kSql2000TcpKey, L"TcpPort", probe.SQLPort);
  runner.RunProgram(L"net", plat::MaskedText(L"start MSSQLSERVER"), L"", false, true);
  if (!db.WaitForSQLServerStart()) LogStep(L"ConfigureSQLServerNetwork", L"MSSQLSERVER is not running after the start command");
}

namespace {
// XP and 2003: the firewall commands fail when the WMI library framedyn.dll cannot be found.
bool FirewallEnvironmentBroken(plat::Platform& p, const std::wstring& systemFolder) {
  auto path = p.RegReadString(kLM, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", L"Path");
  if (path && !text::Contains(text::Lower(*path), L"\\system32\\wbem")) return true;
  return !p.FileExists(systemFolder + L"Wbem\\framedyn.dll");
}
}  // namespace

// Reads the Windows version, SystemFolder, SQLPort, the selection and Folder's programs; runs
// netsh for the engine's port and each present program (adds or deletes program rules);
// XP/2003: restores framedyn.dll from dllcache when the firewall environment is broken.
void TSetupMainForm::SetFirewallRules(const std::wstring& Folder, bool Allow) {
  std::wstring folder = Folder.empty() ? SetupFolderEdit->caption : Folder;
  if (probe.WindowsMajorVersion == 5 && FirewallEnvironmentBroken(platform_, probe.SystemFolder)) {
    std::wstring cached = probe.SystemFolder + L"dllcache\\framedyn.dll";
    bool solved = platform_.FileExists(cached) && runner.CopyFileReplacing(cached, probe.SystemFolder + L"framedyn.dll");
    if (!solved)
      ShowErrorMessage(L"Microsoft Windows 방화벽 환경이 잘못되어 방화벽 해제를 할 수 없습니다.\r프로그램과 데이터베이스가 한 PC에서 돌아가는 경우가 아니라면 Windows 방화벽을 해제하여 주십시오.");
  }
  FirewallRequest r;
  r.windowsMajor = probe.WindowsMajorVersion;
  r.allow = Allow;
  r.enginePort = Allow && SQLEngineCheckBox->checked();
  r.port = TextToInteger(probe.SQLPort);
  r.engineName = SQLEngineComboBox->SelectedText();
  auto addPrograms = [&](const auto& table, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      std::wstring name(table[i]);
      if (!name.empty() && platform_.FileExists(folder + name)) r.programs.push_back({folder + name, std::wstring(table[i + count])});
    }
  };
  if (!Allow || ProgramBackCheckBox->checked()) addPrograms(BackOfficePrograms, 2);
  if (!Allow || ProgramPosCheckBox->checked()) addPrograms(PosPrograms, 3);
  for (const auto& command : FirewallCommands(r)) runner.RunProgram(L"netsh", plat::MaskedText(command), L"", false, true);
}

}  // namespace setup
