// The removal of an installation as a plan.
#include "uninstall/removal_plan.h"

#include "core/setup_const.h"
#include "platform/text.h"

namespace setup {

namespace {
// Turns facts gathered beforehand into an ordered list of removal operations, or into a refusal,
// without touching the PC itself. PlanRemoval runs RefuseRemovalFolder before it adds an
// operation, unless only the VAN modules are to go, and takes its decisions from the facts and the
// RemovalScope passed in. DescribeRemovalPlan renders the same operations as text, so a new
// operation kind needs both a place in the plan and a case there.
std::wstring Product() { return std::wstring(ProductTitle); }
}  // namespace

// Plain concatenation: systemFolder must already end with a backslash.
std::wstring VanListFile(const std::wstring& systemFolder) {
  return systemFolder + std::wstring(InternalName) + std::wstring(VanListFileSuffix);
}

// The first failing test decides. The box text stays general, while the log part carries the
// precise reason where there is one.
std::optional<RemovalRefusal> RefuseRemovalFolder(const RemovalFacts& f, const RemovalScope& scope) {
  const std::wstring notGiven = text::Format(L"%s 설치 폴더를 지정하지 않아 설치를 제거할 수 없습니다.", {Product()});
  if (f.folder.empty() || !f.folderExists) return RemovalRefusal{notGiven, L""};
  if (!f.windowsFolder.empty() && text::Contains(text::Lower(f.folder), text::Lower(f.windowsFolder)))
    return RemovalRefusal{text::Format(L"%s 프로그램이 시스템 폴더에 설치되어 있어 제거할 수 없습니다.", {Product()}), L""};
  if (std::wstring why = scope.RemoveFolderProblem(f.folder, f.longForm); !why.empty()) return RemovalRefusal{notGiven, L"refused: " + why};
  if (!IsProductInstallation({f.folder, f.longForm}, f.recordedFolders, f.holdsProgramFile))
    return RemovalRefusal{notGiven, L"refused: " + f.folder + L" is not an installation of " + Product() +
                                        L" (not the folder the PC records for it, and none of its program files is in it)"};
  return std::nullopt;
}

RemovalPlan PlanRemoval(const RemovalFacts& f, const RemovalScope& scope) {
  using K = RemovalOpKind;
  RemovalPlan plan;
  auto add = [&plan](RemovalOp op) { plan.ops.push_back(std::move(op)); };
  if (!f.vanModuleOnly) {
    // Assigns and tests at once: a set optional ends planning while ops is still empty, which
    // keeps a refused plan free of operations.
    if ((plan.refusal = RefuseRemovalFolder(f, scope))) return plan;
    add({K::RemoveFirewallRules, f.folder});
    add({K::DeleteShortcut, std::wstring(BackOfficePrograms[0]), true});
    add({K::DeleteShortcut, std::wstring(PosPrograms[0]), true});
    add({K::DeleteShortcut, f.setupFileName, false});
    // Unregistering is planned ahead of the file deletions below because regsvr32 has to load the
    // control to unregister it.
    for (const std::wstring& control : f.controls) add({K::UnregisterControl, f.folder + control});
  }
  // The facts don't say whether these uninstallers exist, so both operations are always planned
  // and whoever applies them must check.
  add({K::RunUninstaller, f.programFilesFolder + L"SoftCamp\\Secure KeyStroke for POS\\UnSCSKPOS.exe"});
  add({K::RunUninstaller, f.systemFolder + L"POSManager.exe"});
  if (f.vanListExists) {
    for (const std::wstring& line : f.vanListLines) {
      if (!IsVanListPathLine(line)) continue;
      // Lines that aren't paths were dropped silently above; a path outside the scope still gets
      // an operation, so that it can be reported. The third initializer is fromDesktop, the fourth
      // unregister.
      if (!scope.MayDeleteVanListEntry(line)) add({K::SkipVanListLine, line});
      else add({K::DeleteVanFile, line, false, text::Contains(text::Lower(line), L".ocx")});
    }
    add({K::DeleteVanList, VanListFile(f.systemFolder)});
  }
  if (f.vanModuleOnly) return plan;
  // Comes before the entries are deleted, since Windows won't delete the executable of a running
  // program.
  add({K::AskProgramsToEnd, L""});
  for (const RemovalFacts::Entry& e : f.entries) {
    std::wstring path = f.folder + e.name;
    // A subfolder is judged by the files directly in it: one database file there keeps the whole
    // subfolder.
    add({!e.isFolder ? K::DeleteFile : HoldsDatabaseFile(e.files) ? K::KeepFolder : K::DeleteFolder, path});
  }
  // Runs from the folder upwards and stops at the first one out of scope, so no parent above it is
  // planned. If the third of four is disallowed, two operations result.
  for (const auto& [folder, longForm] : f.climb) {
    if (!scope.MayRemoveFolder(folder, longForm)) break;
    add({K::RemoveFolderIfEmpty, folder});
  }
  add({K::RemoveRegistryEntries, L""});
  return plan;
}

std::vector<std::wstring> DescribeRemovalPlan(const RemovalPlan& plan) {
  using K = RemovalOpKind;
  // Cuts the log's leading "refused: ": the first space is at index 8, so the text starts at 9.
  // With an empty log the box text is used.
  if (plan.refusal)
    return {L"refuse: " + (plan.refusal->log.empty() ? plan.refusal->box : plan.refusal->log.substr(plan.refusal->log.find(L' ') + 1)) +
            L"; nothing is removed"};
  std::vector<std::wstring> out;
  // There is no default case, so a kind without its own case would vanish from the description.
  for (const RemovalOp& op : plan.ops) switch (op.kind) {
      case K::RemoveFirewallRules: out.push_back(L"remove the firewall rules of the programs in " + op.path); break;
      case K::DeleteShortcut: out.push_back(L"delete the shortcuts to " + op.path + (op.fromDesktop ? L" (desktop and Programs menu)" : L" (Programs menu)")); break;
      case K::UnregisterControl: out.push_back(L"unregister the control " + op.path); break;
      case K::RunUninstaller: out.push_back(L"run " + op.path + L" -u (when it is there)"); break;
      case K::SkipVanListLine: out.push_back(L"skip the VAN list line " + op.path + L" (not an entry of the system folder)"); break;
      case K::DeleteVanFile: out.push_back((op.unregister ? L"unregister and delete " : L"delete ") + op.path + L" (when there, and not protected by Windows)"); break;
      case K::DeleteVanList: out.push_back(L"delete the VAN list " + op.path); break;
      case K::AskProgramsToEnd: out.push_back(L"ask the product's running programs to end"); break;
      case K::DeleteFile: out.push_back(L"delete " + op.path); break;
      case K::DeleteFolder: out.push_back(L"delete the folder " + op.path + L" with everything in it"); break;
      case K::KeepFolder: out.push_back(L"keep " + op.path + L" (holds a database file)"); break;
      case K::RemoveFolderIfEmpty: out.push_back(L"remove the folder " + op.path + L" when empty, else stop climbing"); break;
      case K::RemoveRegistryEntries:
        out.push_back(L"remove the installation's registry entries (\"path\" of the application key, the uninstall entry) and leave "
                      L"the files still in use to a deletion batch run at the next logon");
        break;
    }
  return out;
}

}  // namespace setup
