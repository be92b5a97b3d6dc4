// Program entry and start-up checks: creation, showing, closing and destruction of the main window.
#include "app/setup_main.h"
#include "app/startup_rules.h"
#include "core/resume.h"
#include "fetch/version_check.h"
#include "platform/text.h"
#include "probe/leftovers.h"
#include "probe/probe.h"
#include "uninstall/uninstall.h"

namespace setup {

namespace {
const std::wstring kMarkerKey(VanMarkerKey);
const std::wstring kMarkerValue(VanMarkerValue);
}

void TSetupMainForm::FormCreate(ui::Control*) {
  VersionLabel->caption = GetFileVersionText(platform_, platform_.ModulePath());

  probe.WindowsFolder = text::AddBackslash(platform_.WindowsDirectory());
  probe.SystemFolder = text::AddBackslash(platform_.SystemDirectory());
  probe.ProgramFilesFolder = text::AddBackslash(platform_.GetSpecialFolder(plat::SpecialFolder::ProgramFiles));

  GetWindowsVersion(platform_, probe.SystemFolder, probe.WindowsMajorVersion, probe.WindowsMinorVersion, probe.WindowsServicePack, probe.WindowsServer, probe.Windows64bit, probe.WindowsEmbedded);
  platform_.journal().Record("fact", {{"name", L"windows"},
                                      {"value", text::Format(L"%d.%d SP%d server=%s 64bit=%s embedded=%s",
                                                             {std::to_wstring(probe.WindowsMajorVersion), std::to_wstring(probe.WindowsMinorVersion),
                                                              std::to_wstring(probe.WindowsServicePack), probe.WindowsServer ? L"yes" : L"no",
                                                              probe.Windows64bit ? L"yes" : L"no", probe.WindowsEmbedded ? L"yes" : L"no"})}});

  if (IsWindowsTooOld(probe.WindowsMajorVersion, probe.WindowsMinorVersion, probe.WindowsServicePack)) {
    ShowErrorMessage(L"이 프로그램은 'Microsoft Windows XP Service Pack 2' 이상에서 실행됩니다.");
    Terminate();
    return;
  }

  if (IsUninstallArgument(Argument(1))) {
    run.UninstallMode = true;
    run.UninstallFolder = text::AddBackslash(Argument(2));
    if (ShowQuestionMessage(text::Format(L"%s 프로그램을 제거하시겠습니까?", {std::wstring(ProductTitle)}))) {
      StepContext& c = context();
      if (planOnly_) RecordPlan(L"UninstallProgram", DescribeRemovalPlan(BuildRemovalPlan(c, false)));
      else UninstallProgram(c, false);
    }
    Terminate();
    return;
  }

  if (probe.Windows64bit)
    ShowInfoMessage(text::Format(L"%s 프로그램은 Microsoft Windows 64bit 환경에 설치는 되지만 정상적인 실행을 보장하지는 않습니다.", {SetupCaption()}));

  uint16_t lang = platform_.SystemDefaultLangId();
  platform_.journal().Record("fact", {{"name", L"language"}, {"value", L"0x" + text::Hex(lang, 4)}});
  if (lang != 0x0412) {
    ShowErrorMessage(L"This setup program can only be run in Microsoft Windows KOREAN Version.");
    Terminate();
    return;
  }

  run.ProcessList = &run.processList;
}

// The VAN marker: -1 when the key, the value, or a 32-bit integer is not there.
static int32_t ReadVanMarker(plat::Platform& p) {
  plat::RegType type = p.RegValueType(plat::RegRoot::LocalMachine, kMarkerKey, kMarkerValue);  // None without the key too
  if (type == plat::RegType::None) return -1;
  std::optional<uint32_t> v = p.RegReadDword(plat::RegRoot::LocalMachine, kMarkerKey, kMarkerValue);
  if (!v) {
    // Another VAN's setup writes the marker as a 32-bit integer; anything else was not written
    // by one, so it marks nothing.
    p.journal().Note(L"VAN marker MTV is not a 32-bit integer: taken as no marker");
    return -1;
  }
  return static_cast<int32_t>(*v);
}

void TSetupMainForm::FormShow(ui::Control*) {
  int32_t marker = ReadVanMarker(platform_);
  platform_.journal().Record("fact", {{"name", L"van-marker"}, {"value", std::to_wstring(marker)}});
  if (MarkerRefuses(marker, EditionVanIndex)) {
    ShowErrorMessage(text::Format(L"%s 전용 프로그램이 설치된 POS입니다.\r해당 VAN 전용 설치 프로그램을 실행하여 주십시오.",
                                  {MarkerVanDisplayName(marker)}));
    Close();
    return;
  }

  FillCaptionsAndLists();
  if (host()) host()->Sync(*this);

  if (StepContext& c = context(); !DetectInstalledComponents(c, true)) {
    Close();
    return;
  }

  run.SevenZipSetupFile = SetupPackagePath(Argument(1), platform_.FolderExists(Argument(1)));
  platform_.journal().Record("fact", {{"name", L"setup-package"}, {"value", run.SevenZipSetupFile}});

  SetCompatibilityLayer();
  StepContext& c = context();
  FindInstalledProgram(c);
  CleanLeftovers(c);

  if (RestoreResumeState()) {
    SetupButtonClick(SetupButton);
  } else {
    CheckSetupVersion();
  }
}

// The newer-setup check; the close button is enabled after it.
void TSetupMainForm::CheckSetupVersion() {
  StepContext& c = context();
  if (setup::CheckSetupVersion(c, caption, VersionLabel->caption)) Terminate();
  CloseButton->enabled = true;
  if (host()) host()->Sync(*this);
}

void TSetupMainForm::FormClose(ui::Control*, bool&) {
  tag = 1;
  platform_.journal().Record("state", {{"what", L"close requested"}});
}

void TSetupMainForm::CloseButtonClick(ui::Control*) {
  if (CloseButton->enabled) Close();
}

void TSetupMainForm::FormDestroy(ui::Control*) {
  run.ProcessList = nullptr;
  run.processList.clear();
  if (run.SourceFolder.empty()) return;
  if (!MayDeleteSourceFolder(run.SourceFolder, run.tempFolder, run.sourceFolderOwned))
    platform_.journal().Note(L"the source folder " + run.SourceFolder + L" is not one this run made: it is left as it is");
  else if (!KeepSourceFolderForResume())
    runner.DeleteFolder(run.SourceFolder, true);
}

// Reads: whether this run wrote a resume record and it is still there, the source folder.
// Changes: writes the mark into the source folder. Leaves: the folder and its copies for the
// run after the restart. A package's own folder is not kept: the restart unpacks the package
// anew into another folder, so nothing would take this one.
bool TSetupMainForm::KeepSourceFolderForResume() {
  if (!run.resumeSaved || StartedFromSfxFolder(platform_.ModulePath(), run.tempFolder) || !ResumeRecordPending(platform_)) return false;
  if (!platform_.WriteAnsiTextFile(run.SourceFolder + KeptSourceFolderMark, L"Kept for the setup that runs after the restart.\r\n")) return false;
  platform_.journal().Note(L"the source folder " + run.SourceFolder + L" stays for the run after the restart");
  return true;
}

}  // namespace setup
