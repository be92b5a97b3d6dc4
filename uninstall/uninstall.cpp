// Removal of an installation (uninstall mode), and of an earlier VAN module before a new one.
#include "uninstall/uninstall.h"

#include "core/settings.h"
#include "core/setup_const.h"
#include "core/setup_folder_rules.h"
#include "fetch/program_runner.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "probe/probe.h"
#include "shell/shell.h"
#include "uninstall/removal_plan.h"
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

static RemovalScope UninstallScope(StepContext& c);
static std::vector<std::wstring> RecordedInstallFolders(StepContext& c);
static RemovalFacts ReadRemovalFacts(StepContext& c, const RemovalScope& scope, bool VanModuleOnly);
static void ApplyRemovalPlan(StepContext& c, const RemovalPlan& plan, std::vector<std::wstring>& Pending);
static void AskProgramsToEnd(StepContext& c);
static void RemoveRegistryEntries(StepContext& c, const std::vector<std::wstring>& Pending);

// Reads the folders of this PC; changes nothing; leaves the rules of what a removal may delete.
static RemovalScope UninstallScope(StepContext& c) { return RemovalScope(c.probe.SystemFolder, ProtectedFolderList(c)); }

// Reads the application key's "path" and the uninstall entry's command; changes nothing; leaves
// the folders they record for this product, each as recorded and in its long form.
static std::vector<std::wstring> RecordedInstallFolders(StepContext& c) {
  const auto hklm = plat::RegRoot::LocalMachine;
  const std::wstring entry = std::wstring(kUninstallKey) + L"\\" + std::wstring(InternalName);
  std::vector<std::wstring> out;
  for (const std::wstring& folder : {c.platform.RegReadString(hklm, kAppKey, L"path").value_or(L""),
                                     UninstallCommandFolder(c.platform.RegReadString(hklm, entry, L"UninstallString").value_or(L""))})
    if (!folder.empty()) {
      out.push_back(folder);
      out.push_back(LongFolderForm(c, folder));
    }
  return out;
}

// Reads the VAN list file and UninstallFolder: whether it is there, its long form, the recorded
// installation folders, the program files in it and, only for a folder the removal may take,
// its controls, its entries (a subfolder's files with it) and its parents; changes nothing;
// leaves the facts the removal is planned from.
static RemovalFacts ReadRemovalFacts(StepContext& c, const RemovalScope& scope, bool VanModuleOnly) {
  RemovalFacts f;
  f.vanModuleOnly = VanModuleOnly;
  f.windowsFolder = c.probe.WindowsFolder;
  f.systemFolder = c.probe.SystemFolder;
  f.programFilesFolder = c.probe.ProgramFilesFolder;
  f.setupFileName = FileNameOf(c.platform.ModulePath());
  const std::wstring listFile = VanListFile(f.systemFolder);
  if ((f.vanListExists = c.platform.FileExists(listFile))) f.vanListLines = text::SplitLines(c.platform.ReadAnsiTextFile(listFile).value_or(L""));
  if (VanModuleOnly) return f;
  f.folder = c.run.UninstallFolder;
  f.folderExists = !f.folder.empty() && c.platform.FolderExists(f.folder);
  if (!f.folderExists) return f;
  f.longForm = LongFolderForm(c, f.folder);
  f.recordedFolders = RecordedInstallFolders(c);
  f.holdsProgramFile = HoldsProgramFile(c.platform, f.folder);
  if (RefuseRemovalFolder(f, scope)) return f;
  for (const plat::FolderEntry& e : OwnEntries(c.platform, f.folder + L"*.ocx"))
    if (!e.isFolder) f.controls.push_back(e.name);
  for (const plat::FolderEntry& e : OwnEntries(c.platform, f.folder + L"*.*")) {
    RemovalFacts::Entry entry{e.name, e.isFolder, {}};
    if (e.isFolder)
      for (const plat::FolderEntry& inner : OwnEntries(c.platform, f.folder + e.name + L"\\*.*"))
        if (!inner.isFolder) entry.files.push_back(inner.name);
    f.entries.push_back(std::move(entry));
  }
  std::wstring folder = f.folder;
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  for (; !folder.empty(); folder = ParentFolder(folder)) f.climb.push_back({folder, LongFolderForm(c, folder)});
  return f;
}

// Reads what ReadRemovalFacts reads; changes nothing; leaves the plan of the removal.
RemovalPlan BuildRemovalPlan(StepContext& c, bool VanModuleOnly) {
  RemovalScope scope = UninstallScope(c);
  return PlanRemoval(ReadRemovalFacts(c, scope, VanModuleOnly), scope);
}

// Reads, for each operation, what only the moment can tell (a VAN file still there, Windows
// protecting it, a folder still empty); changes what the operations name, in their order;
// leaves every file Windows protects (or that it cannot tell about) and every skipped line
// logged, the failed deletions in Pending, and UninstallFolder at the folder where the climb of
// emptied folders stopped.
static void ApplyRemovalPlan(StepContext& c, const RemovalPlan& plan, std::vector<std::wstring>& Pending) {
  using K = RemovalOpKind;
  bool climbStopped = false;
  for (const RemovalOp& op : plan.ops) switch (op.kind) {
      case K::RemoveFirewallRules:
        SetFirewallRules(c, op.path, false);
        break;
      case K::DeleteShortcut:
        DeleteShortcut(c, op.path, op.fromDesktop, true);
        break;
      case K::UnregisterControl:
        c.runner.RunProgram(L"regsvr32.exe", plat::MaskedText(L"/u /s \"" + op.path + L"\""), L"", false, true);
        break;
      case K::RunUninstaller:
        c.runner.RunProgram(op.path, plat::MaskedText(L"-u"), L"", false, true);
        break;
      case K::SkipVanListLine:
        LogStep(c.platform, L"UninstallProgram", L"VAN list line skipped (not an entry of the system folder): " + op.path);
        break;
      case K::DeleteVanFile:
        if (!c.platform.FileExists(op.path)) break;
        if (c.platform.WindowsProtectsFile(op.path)) {
          LogStep(c.platform, L"UninstallProgram", L"VAN list line skipped (protected by Windows, or that cannot be asked): " + op.path);
          break;
        }
        if (op.unregister) c.runner.RunProgram(L"regsvr32.exe", plat::MaskedText(L"/u /s \"" + op.path + L"\""), L"", false, true);
        if (!c.platform.DeleteFile(op.path)) Pending.push_back(PendingDeleteLine(op.path));
        break;
      case K::DeleteVanList:
        c.platform.DeleteFile(op.path);
        break;
      case K::AskProgramsToEnd:
        AskProgramsToEnd(c);
        break;
      case K::DeleteFile:
        if (!c.platform.DeleteFile(op.path)) Pending.push_back(PendingDeleteLine(op.path));
        break;
      case K::DeleteFolder:
        c.runner.DeleteFolder(op.path, true);
        break;
      case K::KeepFolder:
        LogStep(c.platform, L"UninstallProgram", L"kept (holds a database file): " + op.path);
        break;
      case K::RemoveFolderIfEmpty:
        if (climbStopped || !FolderIsEmpty(c.platform, op.path) || !c.platform.RemoveFolder(op.path)) {
          climbStopped = true;
          break;
        }
        c.run.UninstallFolder = text::AddBackslash(ParentFolder(op.path));
        break;
      case K::RemoveRegistryEntries:
        RemoveRegistryEntries(c, Pending);
        break;
    }
}

// Reads the top-level windows; changes: asks the product's running programs to end (three
// rounds); leaves programs that do not answer running.
static void AskProgramsToEnd(StepContext& c) {
  constexpr size_t kPairs = ProgramWindows.size() / 2;
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < kPairs; ++i) {
      std::wstring caption(ProgramWindows[i]), className(ProgramWindows[i + kPairs]);
      if (caption.empty() && className.empty()) continue;
      uintptr_t window = c.platform.FindWindow(className, caption);
      if (!window) continue;
      LogStep(c.platform, L"UninstallProgram", L"asking the window '" + (caption.empty() ? className : caption) + L"' to end");
      c.platform.SendMessage(window, kWmQueryEndSession, 0, 0);
      c.platform.Sleep(500);
    }
}

// Reads the pending deletions; changes: removes "path" of the application key, writes the
// deletion batch file and its run-once value, deletes the uninstall entry; leaves the
// application key's other values.
static void RemoveRegistryEntries(StepContext& c, const std::vector<std::wstring>& Pending) {
  const auto hklm = plat::RegRoot::LocalMachine;
  if (c.platform.RegValueExists(hklm, kAppKey, L"path")) c.platform.RegDeleteValue(hklm, kAppKey, L"path");
  if (!Pending.empty()) {
    const std::wstring batch = c.probe.WindowsFolder + kBatchName;
    if (!c.platform.WriteAnsiTextFile(batch, DeletionBatchText(Pending, batch)))
      LogStep(c.platform, L"UninstallProgram", L"the deletion batch file could not be written: " + batch);
    else if (c.platform.RegKeyExists(hklm, kRunOnceKey))
      c.platform.RegWriteString(hklm, kRunOnceKey, kBatchName, L"\"" + batch + L"\"");
  }
  const std::wstring entry = std::wstring(kUninstallKey) + L"\\" + std::wstring(InternalName);
  if (c.platform.RegKeyExists(hklm, kUninstallKey) && c.platform.RegKeyExists(hklm, entry)) c.platform.RegDeleteTree(hklm, entry);
}

// Reads UninstallFolder, the VAN list file, the registry; changes: takes the installation (or,
// with VanModuleOnly, only the VAN and security modules) off the PC as its plan says; leaves the
// database folders, the application key's other values, the VAN marker and the setup itself.
// A folder that must not be removed is refused (its box shown) before anything is touched.
bool UninstallProgram(StepContext& c, bool VanModuleOnly) {
  RemovalPlan plan = BuildRemovalPlan(c, VanModuleOnly);
  if (plan.refusal) {
    if (!plan.refusal->log.empty()) LogStep(c.platform, L"UninstallProgram", plan.refusal->log);
    c.prompts.ShowErrorMessage(plan.refusal->box);
    return true;
  }
  std::vector<std::wstring> pending;
  ApplyRemovalPlan(c, plan, pending);
  if (VanModuleOnly) {
    if (pending.empty()) return true;
    c.prompts.ShowErrorMessage(L"기존 VAN 모듈이 사용 중이어서 새로 설치할 수 없습니다.\r재부팅 후 다시 설치하여 주십시오.");
    c.prompts.CloseWindow();
    return false;
  }
  if (!pending.empty())
    c.prompts.ShowInfoMessage(text::Format(L"%s 프로그램 제거 도중 일부 파일이 삭제되지 않았습니다.\r재부팅하면 지워지지만 지워지지 않을 경우 수동으로 제거하십시오.", {Product()}));
  c.prompts.ShowInfoMessage(text::Format(L"%s 프로그램 제거가 완료되었습니다.", {Product()}));
  return true;
}

}  // namespace setup
