// Detection of prerequisites and of the database engine.
//
// Only the prerequisites are read here so far (.NET Framework, Windows Installer, PowerShell),
// so that the runtime component steps can judge their packages; the database engine, its port,
// the database test and the instance check have not been built yet and are logged as such.
#include "app/setup_main.h"

namespace setup {

bool TSetupMainForm::DetectInstalledComponents(bool TestDatabase) {
  const plat::RegRoot hklm = plat::RegRoot::LocalMachine;
  DotNetFxVersion = 0;
  if (platform_.RegKeyExists(hklm, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5") &&
      platform_.FileExists(WindowsFolder + L"\\Microsoft.NET\\Framework\\v3.5\\Microsoft.Build.Tasks.v3.5.dll"))
    DotNetFxVersion = 3.5;
  if (DotNetFxVersion == 0 && platform_.RegKeyExists(hklm, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727") &&
      platform_.FileExists(WindowsFolder + L"\\Microsoft.NET\\Framework\\v2.0.50727\\mscorlib.dll"))
    DotNetFxVersion = 2.0;
  InstallerVersion = 0;
  if (platform_.FileExists(SystemFolder + L"\\msi.dll")) InstallerVersion = TextToFloat(GetFileVersionMajorMinor(SystemFolder + L"\\msi.dll"));
  PowerShellVersion = 0;
  if (platform_.RegReadDword(hklm, L"SOFTWARE\\Microsoft\\PowerShell\\1", L"Install").value_or(0) == 1) PowerShellVersion = 1.0;
  platform_.journal().Record("fact", {{"name", L"prerequisites"},
                                      {"value", L".NET " + std::to_wstring(DotNetFxVersion).substr(0, 3) + L", Windows Installer " +
                                                    std::to_wstring(InstallerVersion).substr(0, 3) + L", PowerShell " +
                                                    std::to_wstring(PowerShellVersion).substr(0, 3)}});
  LogStep(L"DetectInstalledComponents", L"not built yet: the database engine is not looked for");
  return true;
}

}  // namespace setup
