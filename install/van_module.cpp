// The VAN module and the keyboard-security module (install step 7).
#include "app/setup_main.h"
#include "install/van_rules.h"
#include "platform/text.h"

namespace setup {

namespace {

// The watcher's timer is on exactly while this object lives, however the scope is left.
class WatcherOn {
 public:
  explicit WatcherOn(ui::Timer* timer) : timer_(timer) { timer_->enabled = true; }
  ~WatcherOn() { timer_->enabled = false; }
  WatcherOn(const WatcherOn&) = delete;
  WatcherOn& operator=(const WatcherOn&) = delete;

 private:
  ui::Timer* timer_;
};

std::optional<uint64_t> VersionNumberOf(plat::Platform& p, const std::wstring& file) {
  std::optional<plat::FileVersion> v = p.GetFileVersion(file);
  return v ? std::optional<uint64_t>(FileVersionNumber(v->ms, v->ls)) : std::nullopt;
}

const wchar_t kDownloadFailed[] = L"%s 파일(%s)을 다운로드 하지 못해 설치를 진행할 수 없습니다.";
const wchar_t kInstallFailed[] = L"%s을(를) 설치하지 못했습니다.\r";

}  // namespace

// Reads the VAN boxes and lists, the installation folder and the operator's archive on the
// update server; replaces the earlier VAN module with the chosen operator's in the system and
// installation folders, writes the VAN list file and the "MTV" marker, and runs the chosen
// security module's installer with the dialog watcher on; leaves the VAN controls disabled
// when done, the VAN box unchecked after a failure.
bool TSetupMainForm::InstallVanModule() {
  if (!Chosen(VanModuleCheckBox) || VanModuleComboBox->itemIndex() < 0) return true;
  if (!UninstallProgram(true)) return false;

  const int vanIndex = VanModuleComboBox->itemIndex();
  const std::wstring archive = VanArchiveName(vanIndex, EditionCode);
  const std::wstring title = text::Format(L"%s %s", {VanModuleComboBox->SelectedText(), VanModuleLabel->caption});
  const std::wstring setupFolder = SetupFolderEdit->caption;

  THTTPResult got;
  DownloadFiles(title, {SevenZipExtractorName, archive}, true, CommonSetupURL(), got);
  if (got.size() != 2 || !got[0] || !got[1]) return FailVanModule(text::Format(kDownloadFailed, {title, archive}));

  SetProgressText(text::Format(L"%s 복사 중...", {title}));
  std::vector<VanSystemEntry> placed;
  if (!UnpackVanArchive(archive, setupFolder, title, placed)) return false;

  for (const DriverVariant& v : DriverVariantsFor(vanIndex, VanSecurityModuleComboBox->itemIndex()))
    UseSecurityDriverBuild(v, setupFolder, placed);

  SetProgressText(text::Format(L"%s 설치 중...", {title}));
  RegisterVanModuleEntries(archive, placed);
  RunVanDriverSetups();

  platform_.RegWriteDword(plat::RegRoot::LocalMachine, std::wstring(VanMarkerKey), std::wstring(VanMarkerValue), EditionVanIndex);

  if (!InstallSecurityModule()) return false;

  VanModuleCheckBox->enabled = false;
  VanModuleComboBox->enabled = VanModuleCheckBox->enabled;
  VanSecurityModuleComboBox->enabled = VanModuleCheckBox->enabled;
  return true;
}

std::wstring TSetupMainForm::VersionTextOf(const std::wstring& File) {
  std::wstring stamp = GetFileVersionText(File);
  return stamp.empty() ? L"no version" : stamp;
}

bool TSetupMainForm::FailVanModule(const std::wstring& message) {
  VanModuleCheckBox->SetChecked(false);
  ShowErrorMessage(message);
  return false;
}

// The archive is unpacked twice: into the scratch copy SourceFolder\VANDriver, emptied first
// (what an earlier run left there would otherwise be placed and listed as this module's), and
// into the installation folder, which is the product's own. The system folder gets the scratch
// copy's files one by one (PlaceVanFiles), never a blind unpack: it holds Windows' files and
// files other programs share. An unpack that fails stops the step (its box shown) before
// anything reaches the installation or the system folder.
bool TSetupMainForm::UnpackVanArchive(const std::wstring& Archive, const std::wstring& SetupFolder, const std::wstring& Title,
                                      std::vector<VanSystemEntry>& Placed) {
  const std::wstring scratch = run.SourceFolder + L"VANDriver";
  if (platform_.FolderExists(scratch)) runner.DeleteFolder(scratch, true);
  for (auto [target, layout] : {std::pair{std::wstring(L"VANDriver"), SevenZipLayout::SubFolder}, std::pair{SetupFolder, SevenZipLayout::Spaced}})
    if (UnpackOutcome unpacked = RunSevenZip(Archive, target, layout); !unpacked)
      return FailVanModule(text::Format(kInstallFailed, {Title}) + UnpackFailureText(unpacked, Archive));
  if (PlaceVanFiles(scratch, probe.SystemFolder, false, &Placed)) return true;
  return FailVanModule(text::Format(kInstallFailed, {Title}) + LastErrorText());
}

// Reads the scratch folder From; changes the folder To (the system folder, or a folder in it) by
// copying From's files and folders there, each file as PlaceInSystemFolder says (every file
// when Replace, for the module's own VANDriver folder that the step deletes again); leaves
// every file it keeps as it was, each one logged. Top (for the system folder itself) gets one
// element per top-level entry. False, with LastError, when a file or folder could not be made.
bool TSetupMainForm::PlaceVanFiles(const std::wstring& From, const std::wstring& To, bool Replace, std::vector<VanSystemEntry>* Top) {
  const std::wstring to = AddBackslash(To);
  for (const plat::FolderEntry& e : platform_.ListFolder(From + L"\\*.*")) {
    if (e.name.empty() || e.name[0] == L'.') continue;
    if (!IsVanListEntry(e.name)) {
      LogStep(L"InstallVanModule", L"archive entry skipped, not a plain file name: " + e.name);
      continue;
    }
    const std::wstring source = From + L"\\" + e.name, target = to + e.name;
    VanSystemEntry placed{e.name, false, false};
    if (e.isFolder) {
      bool made = !platform_.FolderExists(target);
      if (made && !runner.ForceFolder(target, L"")) return false;
      bool own = Replace || (Top && text::EqualsNoCase(e.name, L"VANDriver"));
      if (!PlaceVanFiles(source, target, own, nullptr)) return false;
      placed = {e.name, made, made};
    } else {
      const bool exists = platform_.FileExists(target);
      SystemFilePlacement how = Replace ? SystemFilePlacement::New
                                        : PlaceInSystemFolder(exists, exists && platform_.WindowsProtectsFile(target),
                                                              VersionNumberOf(platform_, target), VersionNumberOf(platform_, source));
      auto versions = [&] { return L" (there " + VersionTextOf(target) + L", the archive's " + VersionTextOf(source) + L")"; };
      if (how == SystemFilePlacement::KeepProtected) {
        LogStep(L"InstallVanModule", L"kept, protected by Windows (or that cannot be asked): " + target + versions());
      } else if (how == SystemFilePlacement::KeepShared) {
        LogStep(L"InstallVanModule", L"kept, a shared file the archive's copy is not newer than: " + target + versions());
      } else {
        if (how == SystemFilePlacement::ReplaceShared)
          LogStep(L"InstallVanModule", L"replaced, a shared file older than the archive's: " + target + versions());
        if (!runner.CopyFileReplacing(source, target)) return false;
        placed = {e.name, true, how == SystemFilePlacement::New};
      }
    }
    if (Top) Top->push_back(placed);
  }
  return true;
}

// Reads the S build of a driver DLL in the system and installation folders; changes the plain
// build there into a copy of it. Touches only the two names the variant gives, in those two
// folders. Where the archive brought no S build, the plain build stays: deleting it would
// leave the module without its driver.
void TSetupMainForm::UseSecurityDriverBuild(const DriverVariant& variant, const std::wstring& setupFolder,
                                            const std::vector<VanSystemEntry>& placed) {
  for (const std::wstring& folder : {probe.SystemFolder, setupFolder}) {
    if (!platform_.FileExists(folder + variant.securityBuild)) {
      LogStep(L"InstallVanModule", L"no " + folder + variant.securityBuild + L": " + variant.plain + L" kept");
      continue;
    }
    if (folder == probe.SystemFolder && platform_.FileExists(folder + variant.plain) && !PlacedInSystemFolder(placed, variant.plain)) {
      LogStep(L"InstallVanModule", L"kept (not this module's): " + folder + variant.plain);
      continue;
    }
    platform_.DeleteFile(folder + variant.plain);
    runner.CopyFileReplacing(folder + variant.securityBuild, folder + variant.plain);
  }
}

// Reads what the step placed in the system folder (the archive's top level, in the scratch
// copy's order); registers the controls and imports the registry files it placed there, and
// writes the VAN list file naming what it made there (also when a registration throws, with the
// entries gathered so far). A shared file it kept or replaced is never listed: the next removal
// deletes every file the list names.
void TSetupMainForm::RegisterVanModuleEntries(const std::wstring& archive, const std::vector<VanSystemEntry>& placed) {
  std::vector<std::wstring> listed;
  auto saveList = [&] {
    std::wstring list = VanListText(archive, probe.SystemFolder, listed);
    if (!list.empty()) platform_.WriteAnsiTextFile(probe.SystemFolder + std::wstring(InternalName) + std::wstring(VanListFileSuffix), list);
  };
  try {
    for (const VanSystemEntry& e : placed) {
      if (e.listed) listed.push_back(e.name);
      if (!e.placed) continue;
      std::wstring lower = text::Lower(e.name);
      if (text::Contains(lower, L".ocx")) RegisterControl(probe.SystemFolder + e.name);
      else if (text::Contains(lower, L".reg"))
        runner.RunProgram(L"regedit.exe", text::Format(L"/s \"%s\"", {probe.SystemFolder + e.name}), L"", false, true);
    }
  } catch (...) {
    saveList();
    throw;
  }
  saveList();
}

// Runs the setup programs of the archive's VANDriver folder from the system folder, shown and
// one after the other, then deletes that folder (and nothing else) from the system folder.
void TSetupMainForm::RunVanDriverSetups() {
  const std::wstring folder = probe.SystemFolder + L"VANDriver";
  if (!platform_.FolderExists(folder)) return;
  for (const plat::FolderEntry& e : platform_.ListFolder(folder + L"\\*.exe"))
    if (IsVanDriverSetupProgram(e.name, e.isFolder)) runner.RunProgram(folder + L"\\" + e.name, L"", L"", true, true);
  runner.DeleteFolder(folder, true);
}

// Reads the security module list; fetches, unpacks into the source folder and runs the chosen
// module's installer with the dialog watcher's timer on for exactly that run.
bool TSetupMainForm::InstallSecurityModule() {
  std::optional<SecurityModulePackage> module = SecurityModuleFor(VanSecurityModuleComboBox->itemIndex());
  if (!module) return true;
  const std::wstring name = VanSecurityModuleComboBox->SelectedText();

  THTTPResult got;
  DownloadFiles(name, {SevenZipExtractorName, module->archive}, true, CommonSetupURL(), got);
  if (got.size() != 2 || !got[0] || !got[1]) return FailVanModule(text::Format(kDownloadFailed, {name, module->archive}));

  SetProgressText(text::Format(L"%s 설치 중...", {name}));
  if (UnpackOutcome unpacked = RunSevenZip(module->archive, run.SourceFolder, SevenZipLayout::Plain); !unpacked)
    return FailVanModule(text::Format(L"%s(%s) 파일을 복사하지 못했습니다.\r", {name, module->archive}) + UnpackFailureText(unpacked, module->archive));

  bool started;
  {
    WatcherOn watcher(Timer);
    started = runner.RunProgram(run.SourceFolder + module->installer, module->arguments, L"", false, true);
  }
  if (!started) return FailVanModule(text::Format(kInstallFailed, {name}) + LastErrorText());
  return true;
}

}  // namespace setup
