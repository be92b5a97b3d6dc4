// Fonts, themes and support tools (install steps 8 and 9).
#include "prereq/prereq_steps.h"

#include "core/context.h"
#include "core/setup_const.h"
#include "fetch/fetcher.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "prereq/fonts_rules.h"
#include "shell/shell.h"

namespace setup {

namespace {
const wchar_t kFontsKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
const wchar_t kDefaultDesktopKey[] = L".DEFAULT\\Control Panel\\Desktop";
bool ProgramChosen(StepContext& c) { return c.selection.back.checked || c.selection.pos.checked; }
}  // namespace

static void InstallThemes(StepContext& c);
static void InstallRemoteSupportControl(StepContext& c);
static void ImportSetupFolderRegistryFiles(StepContext& c);

// Reads the program boxes and the Fonts key; runs the Korean font installer when "malgun.ttf"
// is not registered and turns on ClearType font smoothing in the current user's and the
// .DEFAULT profile's existing Desktop keys. Leaves both font files registered alone.
bool InstallFonts(StepContext& c) {
  if (!ProgramChosen(c)) return true;
  std::vector<std::wstring> files;
  for (const std::wstring& name : c.platform.RegValueNames(plat::RegRoot::LocalMachine, kFontsKey))
    files.push_back(c.platform.RegReadString(plat::RegRoot::LocalMachine, kFontsKey, name).value_or(L""));
  KoreanFonts found = FindKoreanFonts(files);
  if (found.Both()) return true;

  if (!found.malgun && c.fetch.DownloadFile(L"글꼴", KoreanFontPackage, true, c.fetch.CommonSetupURL()))
    c.runner.RunProgram(c.run.SourceFolder + KoreanFontPackage, L"/q", L"글꼴", true, true);

  for (auto [root, key] : {std::pair{plat::RegRoot::CurrentUser, kDesktopKey}, std::pair{plat::RegRoot::Users, kDefaultDesktopKey}}) {
    if (!c.platform.RegKeyExists(root, key)) continue;
    c.platform.RegWriteString(root, key, L"FontSmoothing", L"2");
    c.platform.RegWriteDword(root, key, L"FontSmoothingType", 2);
  }
  return true;
}

// Reads the program boxes, the Windows edition and the installation folder; unpacks the
// themes into the Windows folder (not on a server), installs and registers the remote
// support control, and imports then deletes the installation folder's .reg files. Leaves
// everything else; only a failed control registration escapes it.
bool InstallThemesAndTools(StepContext& c) {
  if (!ProgramChosen(c)) return true;
  if (!c.probe.WindowsServer) InstallThemes(c);
  InstallRemoteSupportControl(c);
  ImportSetupFolderRegistryFiles(c);
  return true;
}

static void InstallThemes(StepContext& c) {
  const std::wstring caption = L"Windows Themes";
  THTTPResult got;
  c.fetch.DownloadFiles(caption, {SevenZipExtractorName, ThemesArchive}, true, c.fetch.CommonSetupURL(), got);
  if (got.size() != 2 || !got[0] || !got[1]) return;
  const std::wstring target = c.probe.WindowsFolder + L"Resources\\Themes";
  if (!c.runner.ForceFolder(target, L"")) return;
  c.prompts.SetProgressText(text::Format(L"%s 복사 중...", {caption}));
  // A failure here skips the themes as a failed download does (RunSevenZip has logged it).
  c.fetch.RunSevenZip(ThemesArchive, target, SevenZipLayout::Plain);
}

static void InstallRemoteSupportControl(StepContext& c) {
  const std::wstring caption = L"원격 지원 프로그램";
  const std::wstring control = RemoteSupportControl, description = RemoteSupportDescription;
  THTTPResult got;
  c.fetch.DownloadFiles(caption, {control, description}, true, c.fetch.CommonSetupURL(), got);
  if (got.size() != 2 || !got[0] || !got[1]) return;
  const std::wstring target = c.probe.WindowsFolder + L"Downloaded Program Files\\";
  if (!c.runner.ForceFolder(target, L"")) return;
  c.prompts.SetProgressText(text::Format(L"%s 설치 중...", {caption}));
  if (!c.runner.CopyFileReplacing(c.run.SourceFolder + control, target + control)) return;
  if (!c.runner.CopyFileReplacing(c.run.SourceFolder + description, target + description)) return;
  RegisterControl(c, target + control);
}

// Deletes only the .reg files of the installation folder that the registry editor has
// imported; a file whose import could not be started stays.
static void ImportSetupFolderRegistryFiles(StepContext& c) {
  const std::wstring folder = c.selection.SetupFolder;
  if (folder.empty()) return;
  for (const plat::FolderEntry& e : c.platform.ListFolder(folder + L"*.reg")) {
    if (!IsRegistryImportFile(e.name, e.isFolder)) continue;
    if (c.runner.RunProgram(L"regedit.exe", text::Format(L"/s \"%s%s\"", {folder, e.name}), L"", false, true)) c.platform.DeleteFile(folder + e.name);
  }
}

}  // namespace setup
