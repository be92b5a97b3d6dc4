// Removal of an installation (uninstall mode), and of an earlier VAN module before a new one.
#include "app/setup_folder_rules.h"
#include "app/settings.h"
#include "app/setup_main.h"
#include "install/program_rules.h"
#include "platform/text.h"
#include "uninstall/uninstall_rules.h"

namespace setup {

namespace {
constexpr uint32_t kWmQueryEndSession = 0x0011;
const std::wstring kAppKey = ApplicationKey(EditionCode);
const wchar_t kRunOnceKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kBatchName[] = L"CorvelDel.bat";

std::wstring Product() { return std::wstring(ProductTitle); }

// Nothing in the folder but "." and "..".
bool FolderIsEmpty(plat::Platform& p, const std::wstring& folder) {
  for (const plat::FolderEntry& e : p.ListFolder(folder + L"\\*.*"))
    if (e.name != L"." && e.name != L"..") return false;
  return true;
}

// The folder holds one of the product's executables (the back-office and POS tables).
bool HoldsProgramFile(plat::Platform& p, const std::wstring& folder) {
  for (size_t i = 0; i < BackOfficePrograms.size() / 2; ++i)
    if (p.FileExists(folder + std::wstring(BackOfficePrograms[i]))) return true;
  for (size_t i = 0; i < PosPrograms.size() / 2; ++i)
    if (p.FileExists(folder + std::wstring(PosPrograms[i]))) return true;
  return false;
}

// The names in a folder listing that are the folder's own entries (none starting with ".").
std::vector<plat::FolderEntry> OwnEntries(plat::Platform& p, const std::wstring& pattern) {
  std::vector<plat::FolderEntry> out;
  for (const plat::FolderEntry& e : p.ListFolder(pattern))
    if (!e.name.empty() && e.name[0] != L'.' && RemovalScope::IsPlainEntryName(e.name)) out.push_back(e);
  return out;
}
}  // namespace

// Reads the folders of this PC; changes nothing; leaves the rules of what a removal may delete.
RemovalScope TSetupMainForm::UninstallScope() { return RemovalScope(SystemFolder, ProtectedFolderList()); }

// Reads the application key's "path" and the uninstall entry's command; changes nothing; leaves
// the folders they record for this product, each as recorded and in its long form.
std::vector<std::wstring> TSetupMainForm::RecordedInstallFolders() {
  const auto hklm = plat::RegRoot::LocalMachine;
  const std::wstring entry = std::wstring(kUninstallKey) + L"\\" + std::wstring(InternalName);
  std::vector<std::wstring> out;
  for (const std::wstring& folder : {platform_.RegReadString(hklm, kAppKey, L"path").value_or(L""),
                                     UninstallCommandFolder(platform_.RegReadString(hklm, entry, L"UninstallString").value_or(L""))})
    if (!folder.empty()) {
      out.push_back(folder);
      out.push_back(LongFolderForm(folder));
    }
  return out;
}

// Reads UninstallFolder, the recorded installation folders and the program files in it; changes
// nothing; leaves false (after its error box) for a folder that must not be removed: one that
// is missing, inside the Windows folder, is or contains a folder that is not ours, or is not this
// product's installation.
bool TSetupMainForm::CheckUninstallFolder(const RemovalScope& scope) {
  const std::wstring notGiven = text::Format(L"%s 설치 폴더를 지정하지 않아 설치를 제거할 수 없습니다.", {Product()});
  if (UninstallFolder.empty() || !platform_.FolderExists(UninstallFolder)) {
    ShowErrorMessage(notGiven);
    return false;
  }
  if (!WindowsFolder.empty() && text::Contains(text::Lower(UninstallFolder), text::Lower(WindowsFolder))) {
    ShowErrorMessage(text::Format(L"%s 프로그램이 시스템 폴더에 설치되어 있어 제거할 수 없습니다.", {Product()}));
    return false;
  }
  const std::wstring longForm = LongFolderForm(UninstallFolder);
  if (std::wstring why = scope.RemoveFolderProblem(UninstallFolder, longForm); !why.empty()) {
    LogStep(L"UninstallProgram", L"refused: " + why);
    ShowErrorMessage(notGiven);
    return false;
  }
  if (!IsProductInstallation({UninstallFolder, longForm}, RecordedInstallFolders(), HoldsProgramFile(platform_, UninstallFolder))) {
    LogStep(L"UninstallProgram", L"refused: " + UninstallFolder + L" is not an installation of " + Product() +
                                     L" (not the folder the PC records for it, and none of its program files is in it)");
    ShowErrorMessage(notGiven);
    return false;
  }
  return true;
}

// Reads the installation folder's OCX files; changes their registrations (regsvr32 /u);
// leaves the files.
void TSetupMainForm::UnregisterFolderControls() {
  for (const plat::FolderEntry& e : OwnEntries(platform_, UninstallFolder + L"*.ocx"))
    if (!e.isFolder)
      RunProgram(L"regsvr32.exe", plat::MaskedText(text::Format(L"/u /s \"%s%s\"", {UninstallFolder, e.name})), L"", false, true);
}

// Reads the VAN list file; changes: unregisters and deletes the files it names directly in the
// system folder, deletes the list; leaves every other line's target, every file Windows protects
// (or that it cannot tell about), each logged, and the failed deletions in Pending.
void TSetupMainForm::RemoveVanModuleFiles(const RemovalScope& scope, std::vector<std::wstring>& Pending) {
  const std::wstring listFile = SystemFolder + std::wstring(InternalName) + std::wstring(VanListFileSuffix);
  if (!platform_.FileExists(listFile)) return;
  for (const std::wstring& line : text::SplitLines(platform_.ReadAnsiTextFile(listFile).value_or(L""))) {
    if (!IsVanListPathLine(line)) continue;
    if (!scope.MayDeleteVanListEntry(line)) {
      LogStep(L"UninstallProgram", L"VAN list line skipped (not an entry of the system folder): " + line);
      continue;
    }
    if (!platform_.FileExists(line)) continue;
    if (platform_.WindowsProtectsFile(line)) {
      LogStep(L"UninstallProgram", L"VAN list line skipped (protected by Windows, or that cannot be asked): " + line);
      continue;
    }
    if (text::Contains(text::Lower(line), L".ocx"))
      RunProgram(L"regsvr32.exe", plat::MaskedText(L"/u /s \"" + line + L"\""), L"", false, true);
    if (!platform_.DeleteFile(line)) Pending.push_back(PendingDeleteLine(line));
  }
  platform_.DeleteFile(listFile);
}

// Reads the top-level windows; changes: asks the product's running programs to end (three
// rounds); leaves programs that do not answer running.
void TSetupMainForm::AskProgramsToEnd() {
  constexpr size_t kPairs = ProgramWindows.size() / 2;
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < kPairs; ++i) {
      std::wstring caption(ProgramWindows[i]), className(ProgramWindows[i + kPairs]);
      if (caption.empty() && className.empty()) continue;
      uintptr_t window = platform_.FindWindow(className, caption);
      if (!window) continue;
      LogStep(L"UninstallProgram", L"asking the window '" + (caption.empty() ? className : caption) + L"' to end");
      platform_.SendMessage(window, kWmQueryEndSession, 0, 0);
      platform_.Sleep(500);
    }
}

// Reads the installation folder; changes: deletes its files and every subfolder without a
// database file; leaves the database folders, and the files in use in Pending.
void TSetupMainForm::RemoveFolderContents(std::vector<std::wstring>& Pending) {
  for (const plat::FolderEntry& e : OwnEntries(platform_, UninstallFolder + L"*.*")) {
    std::wstring path = UninstallFolder + e.name;
    if (!e.isFolder) {
      if (!platform_.DeleteFile(path)) Pending.push_back(PendingDeleteLine(path));
      continue;
    }
    std::vector<std::wstring> files;
    for (const plat::FolderEntry& inner : OwnEntries(platform_, path + L"\\*.*"))
      if (!inner.isFolder) files.push_back(inner.name);
    if (HoldsDatabaseFile(files)) LogStep(L"UninstallProgram", L"kept (holds a database file): " + path);
    else DeleteFolder(path, true);
  }
}

// Reads UninstallFolder and its parents; changes: removes each one found empty, climbing until
// one is not empty, not removable, or not a folder a removal may touch (a drive root, a system
// or profile folder); leaves UninstallFolder at the folder where the climb stopped.
void TSetupMainForm::RemoveEmptyFolders(const RemovalScope& scope) {
  std::wstring folder = UninstallFolder;
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  for (;;) {
    if (!scope.MayRemoveFolder(folder, LongFolderForm(folder))) break;
    if (!FolderIsEmpty(platform_, folder) || !platform_.RemoveFolder(folder)) break;
    folder = ParentFolder(folder);
    UninstallFolder = AddBackslash(folder);
  }
}

// Reads the pending deletions; changes: removes "path" of the application key, writes the
// deletion batch file and its run-once value, deletes the uninstall entry; leaves the
// application key's other values.
void TSetupMainForm::RemoveRegistryEntries(const std::vector<std::wstring>& Pending) {
  const auto hklm = plat::RegRoot::LocalMachine;
  if (platform_.RegValueExists(hklm, kAppKey, L"path")) platform_.RegDeleteValue(hklm, kAppKey, L"path");
  if (!Pending.empty()) {
    const std::wstring batch = WindowsFolder + kBatchName;
    if (!platform_.WriteAnsiTextFile(batch, DeletionBatchText(Pending, batch)))
      LogStep(L"UninstallProgram", L"the deletion batch file could not be written: " + batch);
    else if (platform_.RegKeyExists(hklm, kRunOnceKey))
      platform_.RegWriteString(hklm, kRunOnceKey, kBatchName, L"\"" + batch + L"\"");
  }
  const std::wstring entry = std::wstring(kUninstallKey) + L"\\" + std::wstring(InternalName);
  if (platform_.RegKeyExists(hklm, kUninstallKey) && platform_.RegKeyExists(hklm, entry)) platform_.RegDeleteTree(hklm, entry);
}

// Reads UninstallFolder, the VAN list file, the registry; changes: takes the installation (or,
// with VanModuleOnly, only the VAN and security modules) off the PC; leaves the database
// folder, the application key's other values, the VAN marker and the setup itself.
bool TSetupMainForm::UninstallProgram(bool VanModuleOnly) {
  RemovalScope scope = UninstallScope();
  std::vector<std::wstring> pending;
  if (!VanModuleOnly) {
    if (!CheckUninstallFolder(scope)) return true;
    SetFirewallRules(UninstallFolder, false);
    DeleteShortcut(std::wstring(BackOfficePrograms[0]), true, true);
    DeleteShortcut(std::wstring(PosPrograms[0]), true, true);
    DeleteShortcut(FileNameOf(platform_.ModulePath()), false, true);
    UnregisterFolderControls();
  }
  RunProgram(ProgramFilesFolder + L"SoftCamp\\Secure KeyStroke for POS\\UnSCSKPOS.exe", plat::MaskedText(L"-u"), L"", false, true);
  RunProgram(SystemFolder + L"POSManager.exe", plat::MaskedText(L"-u"), L"", false, true);
  RemoveVanModuleFiles(scope, pending);
  if (VanModuleOnly) {
    if (pending.empty()) return true;
    ShowErrorMessage(L"기존 VAN 모듈이 사용 중이어서 새로 설치할 수 없습니다.\r재부팅 후 다시 설치하여 주십시오.");
    Close();
    return false;
  }
  AskProgramsToEnd();
  RemoveFolderContents(pending);
  RemoveEmptyFolders(scope);
  RemoveRegistryEntries(pending);
  if (!pending.empty())
    ShowInfoMessage(text::Format(L"%s 프로그램 제거 도중 일부 파일이 삭제되지 않았습니다.\r재부팅하면 지워지지만 지워지지 않을 경우 수동으로 제거하십시오.", {Product()}));
  ShowInfoMessage(text::Format(L"%s 프로그램 제거가 완료되었습니다.", {Product()}));
  return true;
}

}  // namespace setup
