// Windows runtime components: .NET Framework (with the Windows Imaging Component), Windows
// Installer and PowerShell, the first three install steps.
#include "prereq/prereq_steps.h"

#include "core/context.h"
#include "core/setup_const.h"
#include "core/resume.h"
#include "fetch/fetcher.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "prereq/runtime_rules.h"
#include "probe/probe.h"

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

static void ShowRuntimeInstallError(StepContext& c, const std::wstring& Name);
static bool InstallRuntimePackage(StepContext& c, const std::wstring& Package, const std::wstring& Switches, const std::wstring& Name, bool FollowUp);

static void ShowRuntimeInstallError(StepContext& c, const std::wstring& Name) {
  std::wstring reason = LastErrorText(c.platform);  // read before the box can change it
  c.prompts.ShowErrorMessage(text::Format(L"%s을(를) 설치하지 못했습니다.\r", {Name}) + reason);
}

// Reads: the update server's common folder, SourceFolder. Changes: the package in SourceFolder,
// what the package installs. Leaves: the detected versions (the caller detects again).
static bool InstallRuntimePackage(StepContext& c, const std::wstring& Package, const std::wstring& Switches, const std::wstring& Name,
                                           bool FollowUp) {
  bool ok = c.fetch.DownloadFile(Name, Package, true, c.fetch.CommonSetupURL()) && c.runner.RunProgram(c.run.SourceFolder + Package, Switches, Name, true, true);
  if (ok) return true;
  if (FollowUp) c.platform.journal().Note(L"follow-up package " + Package + L" could not be installed: the step goes on");
  else ShowRuntimeInstallError(c, Name);
  return false;
}

// Reads: DotNetFxVersion, the engine and POS choices, the Windows facts. Changes: .NET Framework
// 3.5 SP1 (with the Windows Imaging Component on embedded Windows, whose wmphoto.dll goes first)
// or 2.0 SP2 and their hotfixes; the detected versions. Leaves: the choices.
bool InstallDotNetFramework(StepContext& c) {
  bool newEngine = NewEngineToInstall(c.selection.engine.Chosen(), c.selection.engineItem);
  if (c.probe.DotNetFxVersion < 3.5 && newEngine) {
    if (c.probe.WindowsEmbedded) {
      std::wstring photo = c.probe.SystemFolder + L"wmphoto.dll";
      if (c.platform.FileExists(photo)) {
        c.platform.CallRegistrationEntry(photo, true);
        c.platform.DeleteFile(photo);
      }
      if (!InstallRuntimePackage(c, ImagingComponentPackage, kPassive, kWic, false)) return false;
    }
    if (!InstallRuntimePackage(c, DotNet35Package, kPassiveKorean, kDotNet35, false)) return false;
    DetectInstalledComponents(c, false);
    if (c.probe.DotNetFxVersion != 3.5) {
      ShowRuntimeInstallError(c, kDotNet35);
      return false;
    }
    for (const std::wstring& hotfix : DotNet35FollowUps(c.probe.WindowsMajorVersion, c.probe.WindowsMinorVersion, c.probe.Windows64bit))
      InstallRuntimePackage(c, hotfix, kPassive, kDotNet35, true);
    return true;
  }
  if (c.probe.DotNetFxVersion >= 2.0) return true;
  bool posChosen = c.selection.pos.Chosen() && IsSupermarketEdition(EditionCode);
  if (!posChosen && !Engine2005ToInstall(c.selection.engine.Chosen(), c.selection.engineItem)) return true;
  if (!InstallRuntimePackage(c, DotNet20Package(c.probe.Windows64bit), kPassiveKorean, kDotNet20, false)) return false;
  DetectInstalledComponents(c, false);
  if (c.probe.DotNetFxVersion != 2.0) {
    ShowRuntimeInstallError(c, kDotNet20);
    return false;
  }
  std::wstring hotfix = DotNet20FollowUp(c.probe.WindowsMajorVersion, c.probe.WindowsMinorVersion, c.probe.Windows64bit);
  if (!hotfix.empty()) InstallRuntimePackage(c, hotfix, kPassive, kDotNet20, true);
  return true;
}

// Reads: InstallerVersion, the engine choice, the Windows facts. Changes: Windows Installer 4.5;
// the detected versions (on Windows that has 4.5 built in, InstallerVersion becomes 4.5).
// Leaves: the choices.
bool InstallWindowsInstaller(StepContext& c) {
  if (c.probe.InstallerVersion >= 4.5 || !NewEngineToInstall(c.selection.engine.Chosen(), c.selection.engineItem)) return true;
  std::wstring package = WindowsInstallerPackage(c.probe.WindowsMajorVersion, c.probe.WindowsMinorVersion, c.probe.Windows64bit);
  if (package.empty()) {
    c.probe.InstallerVersion = 4.5;
    return true;
  }
  if (!InstallRuntimePackage(c, package, kQuiet, kInstaller, false)) return false;
  DetectInstalledComponents(c, false);
  if (c.probe.InstallerVersion == 4.5) return true;
  ShowRuntimeInstallError(c, kInstaller);
  return false;
}

// Reads: PowerShellVersion, the engine choice, the Windows facts. Changes: PowerShell 1.0; then
// the resume record and RunOnce entry, a restart of Windows and the window's closing (false:
// the run stops and goes on after the restart). Leaves: the choices.
bool InstallPowerShell(StepContext& c) {
  if (c.probe.PowerShellVersion >= 1.0 || !NewEngineToInstall(c.selection.engine.Chosen(), c.selection.engineItem)) return true;
  std::wstring package = PowerShellPackage(c.probe.WindowsMajorVersion, c.probe.WindowsMinorVersion, c.probe.Windows64bit, c.probe.WindowsEmbedded);
  if (package.empty()) return true;
  if (!InstallRuntimePackage(c, package, kQuiet, kPowerShell, false)) return false;
  DetectInstalledComponents(c, false);
  if (c.probe.PowerShellVersion != 1.0) {
    ShowRuntimeInstallError(c, kPowerShell);
    return false;
  }
  SaveResumeState(c);
  RestartWindows(c);
  c.prompts.CloseWindow();
  return false;
}

}  // namespace setup
