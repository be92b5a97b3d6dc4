// Fonts, themes and support tools (install steps 8 and 9).
#include "app/setup_main.h"
#include "platform/text.h"
#include "prereq/fonts_rules.h"

namespace setup {

namespace {
const wchar_t kFontsKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
const wchar_t kDefaultDesktopKey[] = L".DEFAULT\\Control Panel\\Desktop";

bool ProgramChosen(const TSetupMainForm& f) { return f.ProgramBackCheckBox->checked() || f.ProgramPosCheckBox->checked(); }
}  // namespace

// Reads the program boxes and the Fonts key; runs the Korean font installer when "malgun.ttf"
// is not registered and turns on ClearType font smoothing in the current user's and the
// .DEFAULT profile's existing Desktop keys. Leaves both font files registered alone.
bool TSetupMainForm::InstallFonts() {
  if (!ProgramChosen(*this)) return true;
  std::vector<std::wstring> files;
  for (const std::wstring& name : platform_.RegValueNames(plat::RegRoot::LocalMachine, kFontsKey))
    files.push_back(platform_.RegReadString(plat::RegRoot::LocalMachine, kFontsKey, name).value_or(L""));
  KoreanFonts found = FindKoreanFonts(files);
  if (found.Both()) return true;

  if (!found.malgun && DownloadFile(L"글꼴", KoreanFontPackage, true, CommonSetupURL()))
    runner.RunProgram(run.SourceFolder + KoreanFontPackage, L"/q", L"글꼴", true, true);

  for (auto [root, key] : {std::pair{plat::RegRoot::CurrentUser, kDesktopKey}, std::pair{plat::RegRoot::Users, kDefaultDesktopKey}}) {
    if (!platform_.RegKeyExists(root, key)) continue;
    platform_.RegWriteString(root, key, L"FontSmoothing", L"2");
    platform_.RegWriteDword(root, key, L"FontSmoothingType", 2);
  }
  return true;
}

// Reads the program boxes, the Windows edition and the installation folder; unpacks the
// themes into the Windows folder (not on a server), installs and registers the remote
// support control, and imports then deletes the installation folder's .reg files. Leaves
// everything else; only a failed control registration escapes it.
bool TSetupMainForm::InstallThemesAndTools() {
  if (!ProgramChosen(*this)) return true;
  if (!probe.WindowsServer) InstallThemes();
  InstallRemoteSupportControl();
  ImportSetupFolderRegistryFiles();
  return true;
}

void TSetupMainForm::InstallThemes() {
  const std::wstring caption = L"Windows Themes";
  THTTPResult got;
  DownloadFiles(caption, {SevenZipExtractorName, ThemesArchive}, true, CommonSetupURL(), got);
  if (got.size() != 2 || !got[0] || !got[1]) return;
  const std::wstring target = probe.WindowsFolder + L"Resources\\Themes";
  if (!runner.ForceFolder(target, L"")) return;
  SetProgressText(text::Format(L"%s 복사 중...", {caption}));
  // A failure here skips the themes as a failed download does (RunSevenZip has logged it).
  RunSevenZip(ThemesArchive, target, SevenZipLayout::Plain);
}

void TSetupMainForm::InstallRemoteSupportControl() {
  const std::wstring caption = L"원격 지원 프로그램";
  const std::wstring control = RemoteSupportControl, description = RemoteSupportDescription;
  THTTPResult got;
  DownloadFiles(caption, {control, description}, true, CommonSetupURL(), got);
  if (got.size() != 2 || !got[0] || !got[1]) return;
  const std::wstring target = probe.WindowsFolder + L"Downloaded Program Files\\";
  if (!runner.ForceFolder(target, L"")) return;
  SetProgressText(text::Format(L"%s 설치 중...", {caption}));
  if (!runner.CopyFileReplacing(run.SourceFolder + control, target + control)) return;
  if (!runner.CopyFileReplacing(run.SourceFolder + description, target + description)) return;
  RegisterControl(target + control);
}

// Deletes only the .reg files of the installation folder that the registry editor has
// imported; a file whose import could not be started stays.
void TSetupMainForm::ImportSetupFolderRegistryFiles() {
  const std::wstring folder = SetupFolderEdit->caption;
  if (folder.empty()) return;
  for (const plat::FolderEntry& e : platform_.ListFolder(folder + L"*.reg")) {
    if (!IsRegistryImportFile(e.name, e.isFolder)) continue;
    if (runner.RunProgram(L"regedit.exe", text::Format(L"/s \"%s%s\"", {folder, e.name}), L"", false, true)) platform_.DeleteFile(folder + e.name);
  }
}

}  // namespace setup
