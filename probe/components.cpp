// Detection of prerequisites and of the database engine, and the service waits.
#include <algorithm>
#include <cwchar>

#include "app/setup_main.h"
#include "db/network_rules.h"
#include "probe/components_rules.h"
#include "platform/text.h"

namespace setup {

namespace {
constexpr plat::RegRoot kLM = plat::RegRoot::LocalMachine;

struct EngineProbe {
  const wchar_t* key;
  const wchar_t* file;
  double version;  // 10 here means: tell 2008 and 2008 R2 apart by the file's stamp
  int index;
};
constexpr EngineProbe kEngineProbes[] = {
    {L"SOFTWARE\\Microsoft\\Microsoft SQL Server\\110\\Tools", L"Microsoft SQL Server\\110\\Tools\\Binn\\SQLSVC.DLL", 11.0, 0},
    {L"SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\Tools", L"Microsoft SQL Server\\100\\Tools\\Binn\\SQLSVC.DLL", 10.0, 1},
    {L"SOFTWARE\\Microsoft\\Microsoft SQL Server\\90\\Tools", L"Microsoft SQL Server\\90\\Tools\\Binn\\SQLSVC90.DLL", 9.0, 2},
    {L"SOFTWARE\\Microsoft\\Microsoft SQL Server\\80\\Replication\\ArticleResolver", L"Microsoft SQL Server\\80\\Tools\\Binn\\sqlsvc.DLL", 8.0, 3},
};
}  // namespace

// Reads the .NET, Windows Installer, PowerShell and SQL Server keys and files, the engine's
// port (in the view the engine reads) and, with TestDatabase, the product database; writes the
// version fields, SQLPort (once) and DBFileInstalled, and locks the engine choice when one is
// found. False when SQL Server has only another instance: the box is shown and the window must
// close.
bool TSetupMainForm::DetectInstalledComponents(bool TestDatabase) {
  auto keyAndFile = [&](const std::wstring& key, const std::wstring& file) {
    return platform_.RegKeyExists(kLM, key) && platform_.FileExists(file);
  };
  probe.DotNetFxVersion = 0;
  if (keyAndFile(L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5",
                 probe.WindowsFolder + L"\\Microsoft.NET\\Framework\\v3.5\\Microsoft.Build.Tasks.v3.5.dll"))
    probe.DotNetFxVersion = 3.5;
  if (probe.DotNetFxVersion == 0 && keyAndFile(L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727",
                                         probe.WindowsFolder + L"\\Microsoft.NET\\Framework\\v2.0.50727\\mscorlib.dll"))
    probe.DotNetFxVersion = 2.0;

  probe.InstallerVersion = 0;
  if (platform_.FileExists(probe.SystemFolder + L"\\msi.dll")) probe.InstallerVersion = VersionNumber(GetFileVersionMajorMinor(probe.SystemFolder + L"\\msi.dll"));

  probe.PowerShellVersion = 0;
  if (platform_.RegReadDword(kLM, L"SOFTWARE\\Microsoft\\PowerShell\\1", L"Install") == std::optional<uint32_t>(1)) probe.PowerShellVersion = 1.0;

  probe.SQLVersion = 0;
  for (const auto& engine : kEngineProbes) {
    if (!keyAndFile(engine.key, probe.ProgramFilesFolder + engine.file)) continue;
    probe.SQLVersion = engine.version == 10.0 ? Sql2008VersionFromStamp(GetFileVersionText(probe.ProgramFilesFolder + engine.file)) : engine.version;
    SQLEngineCheckBox->enabled = false;
    SQLEngineCheckBox->SetChecked(true);
    SQLEngineComboBox->enabled = false;
    SQLEngineComboBox->SetItemIndex(engine.index);
    break;
  }
  auto number = [](double v) {
    wchar_t buf[32];
    std::swprintf(buf, 32, L"%g", v);
    return std::wstring(buf);
  };
  platform_.journal().Record("fact", {{"name", L"components"},
                                      {"value", L".NET " + number(probe.DotNetFxVersion) + L", Windows Installer " + number(probe.InstallerVersion) +
                                                    L", PowerShell " + number(probe.PowerShellVersion) + L", SQL Server " + number(probe.SQLVersion)}});

  if (probe.SQLPort.empty()) {
    std::wstring key = SqlTcpPortKey(probe.SQLVersion);
    auto port = SQLEngineInNativeView() ? platform_.RegReadStringNative(kLM, key, L"TcpPort") : platform_.RegReadString(kLM, key, L"TcpPort");
    // The port goes into Config.ini, the firewall rule and the engine's configuration: only a
    // port number is taken from the registry.
    std::optional<std::wstring> usable = port && !port->empty() ? TcpPortValue(*port) : std::nullopt;
    if (port && !port->empty() && !usable)
      platform_.journal().Note(L"TcpPort '" + *port + L"' of " + key + L" is no port from 1 to 65535: taken as absent");
    probe.SQLPort = usable.value_or(std::to_wstring(DefaultSQLPort));
    platform_.journal().Record("fact", {{"name", L"sql-port"}, {"value", probe.SQLPort}});
  }

  if (TestDatabase && SQLEngineCheckBox->checked() && db.WaitForSQLServerStart() && db.ConnectDatabase(false, false, L"", L"", L"")) {
    probe.DBFileInstalled = true;
    db.DisconnectDatabase();
  }

  if (probe.SQLVersion > 0) {
    auto instances = platform_.RegValueType(kLM, L"SOFTWARE\\Microsoft\\Microsoft SQL Server", L"InstalledInstances") == plat::RegType::MultiString
                         ? platform_.RegReadMultiString(kLM, L"SOFTWARE\\Microsoft\\Microsoft SQL Server", L"InstalledInstances")
                         : std::nullopt;
    std::vector<std::wstring> names;
    for (const auto& i : instances.value_or(std::vector<std::wstring>{})) names.push_back(text::Upper(i));
    if (!names.empty() && std::find(names.begin(), names.end(), L"MSSQLSERVER") == names.end()) {
      ShowErrorMessage(text::Format(L"설치된 'Microsoft SQL Server'가 다른 인스턴스(%s)를 사용하고 있습니다.\rExpress 버전은 여러 인스턴스를 지원하지 않으므로, 설치된 'Microsoft SQL Server'를 제거한 후 이 프로그램을 다시 실행하십시오.",
                                    {names.front()}));
      return false;
    }
  }
  return true;
}

// The engine of SQLVersion is a 64-bit one on 64-bit Windows when its instance key lives in
// the native view; it then reads its configuration there.
bool TSetupMainForm::SQLEngineInNativeView() {
  std::wstring instance = SqlInstanceKey(probe.SQLVersion);
  return probe.Windows64bit && !instance.empty() && platform_.RegKeyExistsNative(kLM, instance);
}

}  // namespace setup
