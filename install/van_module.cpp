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
  if (!UnpackVanArchive(archive, setupFolder)) return FailVanModule(text::Format(kInstallFailed, {title}) + LastErrorText());

  for (const DriverVariant& v : DriverVariantsFor(vanIndex, VanSecurityModuleComboBox->itemIndex()))
    UseSecurityDriverBuild(v, setupFolder);

  SetProgressText(text::Format(L"%s 설치 중...", {title}));
  RegisterVanModuleEntries(archive);
  RunVanDriverSetups();

  platform_.RegWriteDword(plat::RegRoot::LocalMachine, std::wstring(VanMarkerKey), std::wstring(VanMarkerValue), EditionVanIndex);

  if (!InstallSecurityModule()) return false;

  VanModuleCheckBox->enabled = false;
  VanModuleComboBox->enabled = VanModuleCheckBox->enabled;
  VanSecurityModuleComboBox->enabled = VanModuleCheckBox->enabled;
  return true;
}

bool TSetupMainForm::FailVanModule(const std::wstring& message) {
  VanModuleCheckBox->SetChecked(false);
  ShowErrorMessage(message);
  return false;
}

// Three runs of the extractor: into the system folder, the installation folder and the
// scratch copy SourceFolder\VANDriver (which serves only to list the archive's top level). The
// scratch copy is emptied first, and nothing else is deleted: what an earlier run left there
// would otherwise be listed as part of this module.
bool TSetupMainForm::UnpackVanArchive(const std::wstring& archive, const std::wstring& setupFolder) {
  const std::wstring extractor = SourceFolder + SevenZipExtractorName;
  if (platform_.FolderExists(SourceFolder + L"VANDriver")) DeleteFolder(SourceFolder + L"VANDriver", true);
  const plat::MaskedText runs[] = {
      SevenZipParameters(SevenZipLayout::Spaced, SystemFolder, SourceFolder, archive),
      SevenZipParameters(SevenZipLayout::Spaced, setupFolder, SourceFolder, archive),
      SevenZipParameters(SevenZipLayout::SubFolder, L"VANDriver", SourceFolder, archive),
  };
  for (const auto& parameters : runs)
    if (!RunProgram(extractor, parameters, L"", false, true)) return false;
  return true;
}

// Reads the S build of a driver DLL in the system and installation folders; changes the plain
// build there into a copy of it. Touches only the two names the variant gives, in those two
// folders. Where the archive brought no S build, the plain build stays: deleting it would
// leave the module without its driver.
void TSetupMainForm::UseSecurityDriverBuild(const DriverVariant& variant, const std::wstring& setupFolder) {
  for (const std::wstring& folder : {SystemFolder, setupFolder}) {
    if (!platform_.FileExists(folder + variant.securityBuild)) {
      LogStep(L"InstallVanModule", L"no " + folder + variant.securityBuild + L": " + variant.plain + L" kept");
      continue;
    }
    platform_.DeleteFile(folder + variant.plain);
    CopyFileReplacing(folder + variant.securityBuild, folder + variant.plain);
  }
}

// Reads the scratch copy's top level; registers its controls and imports its registry files
// from the system folder, and writes the VAN list file (also when a registration throws, with
// the entries gathered so far). Leaves the scratch copy in place.
void TSetupMainForm::RegisterVanModuleEntries(const std::wstring& archive) {
  std::vector<std::wstring> listed;
  auto saveList = [&] {
    std::wstring list = VanListText(archive, SystemFolder, listed);
    if (!list.empty()) platform_.WriteAnsiTextFile(SystemFolder + std::wstring(InternalName) + std::wstring(VanListFileSuffix), list);
  };
  try {
    for (const plat::FolderEntry& e : platform_.ListFolder(SourceFolder + L"VANDriver\\*.*")) {
      if (e.name.empty() || e.name[0] == L'.') continue;
      if (!IsVanListEntry(e.name)) {
        LogStep(L"InstallVanModule", L"archive entry skipped, not a plain file name: " + e.name);
        continue;
      }
      listed.push_back(e.name);
      std::wstring lower = text::Lower(e.name);
      if (text::Contains(lower, L".ocx")) RegisterControl(SystemFolder + e.name);
      else if (text::Contains(lower, L".reg"))
        RunProgram(L"regedit.exe", text::Format(L"/s \"%s\"", {SystemFolder + e.name}), L"", false, true);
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
  const std::wstring folder = SystemFolder + L"VANDriver";
  if (!platform_.FolderExists(folder)) return;
  for (const plat::FolderEntry& e : platform_.ListFolder(folder + L"\\*.exe"))
    if (IsVanDriverSetupProgram(e.name, e.isFolder)) RunProgram(folder + L"\\" + e.name, L"", L"", true, true);
  DeleteFolder(folder, true);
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
  if (!RunProgram(SourceFolder + SevenZipExtractorName, SevenZipParameters(SevenZipLayout::Plain, SourceFolder, SourceFolder, module->archive), L"",
                  false, true))
    return FailVanModule(text::Format(L"%s(%s) 파일을 복사하지 못했습니다.\r", {name, module->archive}) + LastErrorText());

  bool started;
  {
    WatcherOn watcher(Timer);
    started = RunProgram(SourceFolder + module->installer, module->arguments, L"", false, true);
  }
  if (!started) return FailVanModule(text::Format(kInstallFailed, {name}) + LastErrorText());
  return true;
}

}  // namespace setup
