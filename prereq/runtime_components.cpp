// Windows runtime components: .NET Framework (with the Windows Imaging Component), Windows
// Installer and PowerShell, the first three install steps.
#include "app/setup_main.h"
#include "platform/text.h"
#include "prereq/runtime_rules.h"

namespace setup {

namespace {
const wchar_t kDotNet35[] = L"Microsoft .NET Framework 3.5 SP1";
const wchar_t kDotNet20[] = L"Microsoft .NET Framework 2.0 SP2";
const wchar_t kWic[] = L"Microsoft Windows Imaging Component";
const wchar_t kInstaller[] = L"Microsoft Windows Installer 4.5";
const wchar_t kPowerShell[] = L"Microsoft Windows PowerShell 1.0";
const wchar_t kPassive[] = L"/passive /norestart";
const wchar_t kPassiveKorean[] = L"/passive /norestart /lang:KOR";
const wchar_t kQuiet[] = L"/quiet /norestart";
}  // namespace

void TSetupMainForm::ShowRuntimeInstallError(const std::wstring& Name) {
  std::wstring reason = LastErrorText();  // read before the box can change it
  ShowErrorMessage(text::Format(L"%s을(를) 설치하지 못했습니다.\r", {Name}) + reason);
}

// Reads: the update server's common folder, SourceFolder. Changes: the package in SourceFolder,
// what the package installs. Leaves: the detected versions (the caller detects again).
bool TSetupMainForm::InstallRuntimePackage(const std::wstring& Package, const std::wstring& Switches, const std::wstring& Name,
                                           bool FollowUp) {
  bool ok = DownloadFile(Name, Package, true, CommonSetupURL()) && runner.RunProgram(run.SourceFolder + Package, Switches, Name, true, true);
  if (ok) return true;
  if (FollowUp) platform_.journal().Note(L"follow-up package " + Package + L" could not be installed: the step goes on");
  else ShowRuntimeInstallError(Name);
  return false;
}

// Reads: DotNetFxVersion, the engine and POS choices, the Windows facts. Changes: .NET Framework
// 3.5 SP1 (with the Windows Imaging Component on embedded Windows, whose wmphoto.dll goes first)
// or 2.0 SP2 and their hotfixes; the detected versions. Leaves: the choices.
bool TSetupMainForm::InstallDotNetFramework() {
  bool newEngine = NewEngineToInstall(Chosen(SQLEngineCheckBox), SQLEngineComboBox->itemIndex());
  if (probe.DotNetFxVersion < 3.5 && newEngine) {
    if (probe.WindowsEmbedded) {
      std::wstring photo = probe.SystemFolder + L"wmphoto.dll";
      if (platform_.FileExists(photo)) {
        platform_.CallRegistrationEntry(photo, true);
        platform_.DeleteFile(photo);
      }
      if (!InstallRuntimePackage(ImagingComponentPackage, kPassive, kWic, false)) return false;
    }
    if (!InstallRuntimePackage(DotNet35Package, kPassiveKorean, kDotNet35, false)) return false;
    DetectInstalledComponents(false);
    if (probe.DotNetFxVersion != 3.5) {
      ShowRuntimeInstallError(kDotNet35);
      return false;
    }
    for (const std::wstring& hotfix : DotNet35FollowUps(probe.WindowsMajorVersion, probe.WindowsMinorVersion, probe.Windows64bit))
      InstallRuntimePackage(hotfix, kPassive, kDotNet35, true);
    return true;
  }
  if (probe.DotNetFxVersion >= 2.0) return true;
  bool posChosen = Chosen(ProgramPosCheckBox) && IsSupermarketEdition(EditionCode);
  if (!posChosen && !Engine2005ToInstall(Chosen(SQLEngineCheckBox), SQLEngineComboBox->itemIndex())) return true;
  if (!InstallRuntimePackage(DotNet20Package(probe.Windows64bit), kPassiveKorean, kDotNet20, false)) return false;
  DetectInstalledComponents(false);
  if (probe.DotNetFxVersion != 2.0) {
    ShowRuntimeInstallError(kDotNet20);
    return false;
  }
  std::wstring hotfix = DotNet20FollowUp(probe.WindowsMajorVersion, probe.WindowsMinorVersion, probe.Windows64bit);
  if (!hotfix.empty()) InstallRuntimePackage(hotfix, kPassive, kDotNet20, true);
  return true;
}

// Reads: InstallerVersion, the engine choice, the Windows facts. Changes: Windows Installer 4.5;
// the detected versions (on Windows that has 4.5 built in, InstallerVersion becomes 4.5).
// Leaves: the choices.
bool TSetupMainForm::InstallWindowsInstaller() {
  if (probe.InstallerVersion >= 4.5 || !NewEngineToInstall(Chosen(SQLEngineCheckBox), SQLEngineComboBox->itemIndex())) return true;
  std::wstring package = WindowsInstallerPackage(probe.WindowsMajorVersion, probe.WindowsMinorVersion, probe.Windows64bit);
  if (package.empty()) {
    probe.InstallerVersion = 4.5;
    return true;
  }
  if (!InstallRuntimePackage(package, kQuiet, kInstaller, false)) return false;
  DetectInstalledComponents(false);
  if (probe.InstallerVersion == 4.5) return true;
  ShowRuntimeInstallError(kInstaller);
  return false;
}

// Reads: PowerShellVersion, the engine choice, the Windows facts. Changes: PowerShell 1.0; then
// the resume record and RunOnce entry, a restart of Windows and the window's closing (false:
// the run stops and goes on after the restart). Leaves: the choices.
bool TSetupMainForm::InstallPowerShell() {
  if (probe.PowerShellVersion >= 1.0 || !NewEngineToInstall(Chosen(SQLEngineCheckBox), SQLEngineComboBox->itemIndex())) return true;
  std::wstring package = PowerShellPackage(probe.WindowsMajorVersion, probe.WindowsMinorVersion, probe.Windows64bit, probe.WindowsEmbedded);
  if (package.empty()) return true;
  if (!InstallRuntimePackage(package, kQuiet, kPowerShell, false)) return false;
  DetectInstalledComponents(false);
  if (probe.PowerShellVersion != 1.0) {
    ShowRuntimeInstallError(kPowerShell);
    return false;
  }
  SaveResumeState();
  RestartWindows();
  Close();
  return false;
}

}  // namespace setup
