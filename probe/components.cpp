// Detection of prerequisites and of the database engine, and the service waits.
#include <algorithm>
#include <cwchar>

#include "probe/probe.h"

#include "core/setup_const.h"
#include "db/database.h"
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
bool DetectInstalledComponents(StepContext& c, bool TestDatabase) {
  auto keyAndFile = [&](const std::wstring& key, const std::wstring& file) {
    return c.platform.RegKeyExists(kLM, key) && c.platform.FileExists(file);
  };
  c.probe.DotNetFxVersion = 0;
  if (keyAndFile(L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5",
                 c.probe.WindowsFolder + L"\\Microsoft.NET\\Framework\\v3.5\\Microsoft.Build.Tasks.v3.5.dll"))
    c.probe.DotNetFxVersion = 3.5;
  if (c.probe.DotNetFxVersion == 0 && keyAndFile(L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727",
                                         c.probe.WindowsFolder + L"\\Microsoft.NET\\Framework\\v2.0.50727\\mscorlib.dll"))
    c.probe.DotNetFxVersion = 2.0;

  c.probe.InstallerVersion = 0;
  if (c.platform.FileExists(c.probe.SystemFolder + L"\\msi.dll")) c.probe.InstallerVersion = VersionNumber(GetFileVersionMajorMinor(c.platform, c.probe.SystemFolder + L"\\msi.dll"));

  c.probe.PowerShellVersion = 0;
  if (c.platform.RegReadDword(kLM, L"SOFTWARE\\Microsoft\\PowerShell\\1", L"Install") == std::optional<uint32_t>(1)) c.probe.PowerShellVersion = 1.0;

  c.probe.SQLVersion = 0;
  for (const auto& engine : kEngineProbes) {
    if (!keyAndFile(engine.key, c.probe.ProgramFilesFolder + engine.file)) continue;
    c.probe.SQLVersion = engine.version == 10.0 ? Sql2008VersionFromStamp(GetFileVersionText(c.platform, c.probe.ProgramFilesFolder + engine.file)) : engine.version;
    c.Show({ChoiceChange::Kind::Found, Component::Engine, engine.index, {}});
    break;
  }
  auto number = [](double v) {
    wchar_t buf[32];
    std::swprintf(buf, 32, L"%g", v);
    return std::wstring(buf);
  };
  c.platform.journal().Record("fact", {{"name", L"components"},
                                      {"value", L".NET " + number(c.probe.DotNetFxVersion) + L", Windows Installer " + number(c.probe.InstallerVersion) +
                                                    L", PowerShell " + number(c.probe.PowerShellVersion) + L", SQL Server " + number(c.probe.SQLVersion)}});

  if (c.probe.SQLPort.empty()) {
    std::wstring key = SqlTcpPortKey(c.probe.SQLVersion);
    auto port = SQLEngineInNativeView(c) ? c.platform.RegReadStringNative(kLM, key, L"TcpPort") : c.platform.RegReadString(kLM, key, L"TcpPort");
    // The port goes into Config.ini, the firewall rule and the engine's configuration: only a
    // port number is taken from the registry.
    std::optional<std::wstring> usable = port && !port->empty() ? TcpPortValue(*port) : std::nullopt;
    if (port && !port->empty() && !usable)
      c.platform.journal().Note(L"TcpPort '" + *port + L"' of " + key + L" is no port from 1 to 65535: taken as absent");
    c.probe.SQLPort = usable.value_or(std::to_wstring(DefaultSQLPort));
    c.platform.journal().Record("fact", {{"name", L"sql-port"}, {"value", c.probe.SQLPort}});
  }

  if (TestDatabase && c.selection.engine.checked && c.db.WaitForSQLServerStart() && c.db.ConnectDatabase(false, false, L"", L"", L"")) {
    c.probe.DBFileInstalled = true;
    c.db.DisconnectDatabase();
  }

  if (c.probe.SQLVersion > 0) {
    auto instances = c.platform.RegValueType(kLM, L"SOFTWARE\\Microsoft\\Microsoft SQL Server", L"InstalledInstances") == plat::RegType::MultiString
                         ? c.platform.RegReadMultiString(kLM, L"SOFTWARE\\Microsoft\\Microsoft SQL Server", L"InstalledInstances")
                         : std::nullopt;
    std::vector<std::wstring> names;
    for (const auto& i : instances.value_or(std::vector<std::wstring>{})) names.push_back(text::Upper(i));
    if (!names.empty() && std::find(names.begin(), names.end(), L"MSSQLSERVER") == names.end()) {
      c.prompts.ShowErrorMessage(text::Format(L"설치된 'Microsoft SQL Server'가 다른 인스턴스(%s)를 사용하고 있습니다.\rExpress 버전은 여러 인스턴스를 지원하지 않으므로, 설치된 'Microsoft SQL Server'를 제거한 후 이 프로그램을 다시 실행하십시오.",
                                    {names.front()}));
      return false;
    }
  }
  return true;
}

// The engine of SQLVersion is a 64-bit one on 64-bit Windows when its instance key lives in
// the native view; it then reads its configuration there.
bool SQLEngineInNativeView(StepContext& c) {
  std::wstring instance = SqlInstanceKey(c.probe.SQLVersion);
  return c.probe.Windows64bit && !instance.empty() && c.platform.RegKeyExistsNative(kLM, instance);
}

}  // namespace setup
