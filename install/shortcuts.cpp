// Shortcut operations: CreateShortcut, FindShortcut, DeleteShortcut.
#include <exception>

#include "app/setup_main.h"
#include "install/program_rules.h"
#include "platform/text.h"

namespace setup {

namespace {
// An all-users shell folder with its backslash, or "" when Windows does not give it (then
// nothing is made, searched or removed there).
std::wstring CommonFolder(plat::Platform& p, plat::SpecialFolder which) {
  std::wstring folder = p.GetSpecialFolder(which);
  return folder.empty() ? folder : text::AddBackslash(folder);
}
}  // namespace

// Reads whether the target exists; changes the all-users desktop and Programs menu (the link
// files, the program group's folders). Leaves nothing when the target is missing; the results
// of the link saves are journalled, not judged.
bool TSetupMainForm::CreateShortcut(const std::wstring& Target, const std::wstring& Arguments, const std::wstring& LinkName,
                                    const std::wstring& ProgramGroup, bool OnDesktop, bool InProgramGroup) {
  if (!platform_.FileExists(Target)) {
    LogStep(L"CreateShortcut", L"no " + Target + L": " + LinkName + L" not made");
    return true;
  }
  try {
    auto save = [&](const std::wstring& linkPath) {
      bool ok = platform_.CreateShellLink(linkPath, Target, Arguments, LinkWorkingFolder(Target), LinkDescription(LinkName));
      platform_.journal().Record("link", {{"op", L"create"}, {"path", linkPath}, {"target", Target}, {"arguments", Arguments},
                                          {"result", ok ? L"ok" : L"failed"}});
    };
    if (OnDesktop) {
      std::wstring desktop = CommonFolder(platform_, plat::SpecialFolder::CommonDesktop);
      if (desktop.empty()) return false;
      save(desktop + LinkName + L".lnk");
    }
    if (InProgramGroup) {
      std::wstring programs = CommonFolder(platform_, plat::SpecialFolder::CommonPrograms);
      if (programs.empty()) return false;
      std::wstring group = programs + ProgramGroup;
      if (!runner.ForceFolder(group, text::Trim(L" 프로그램 그룹"))) return false;
      save(group + L"\\" + LinkName + L".lnk");
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Reads the folder tree and the links in it; changes nothing.
std::wstring TSetupMainForm::FindShortcut(const std::wstring& Folder, const std::wstring& TargetName) {
  if (Folder.empty()) return L"";
  for (const plat::FolderEntry& e : platform_.ListFolder(Folder + L"*.*")) {
    if (e.name.empty() || e.name[0] == L'.') continue;
    if (e.isFolder) {
      std::wstring found = FindShortcut(Folder + e.name + L"\\", TargetName);
      if (!found.empty()) return found;
    } else if (IsLinkFileName(e.name)) {
      std::optional<plat::ShellLink> link = platform_.ReadShellLink(Folder + e.name);
      if (link && LinkTargets(link->target, TargetName)) return Folder + e.name;
    }
  }
  return L"";
}

// Reads the all-users desktop and Programs menu; deletes the first link to the target in each
// asked for, and the program group folders that this leaves empty. It may remove only folders
// strictly below the all-users Programs folder, never that folder or its parents.
void TSetupMainForm::DeleteShortcut(const std::wstring& TargetName, bool FromDesktop, bool FromProgramsMenu) {
  if (FromDesktop) {
    std::wstring link = FindShortcut(CommonFolder(platform_, plat::SpecialFolder::CommonDesktop), TargetName);
    if (!link.empty()) platform_.DeleteFile(link);
  }
  if (FromProgramsMenu) {
    std::wstring programs = CommonFolder(platform_, plat::SpecialFolder::CommonPrograms);
    std::wstring link = FindShortcut(programs, TargetName);
    if (link.empty() || !platform_.DeleteFile(link)) return;
    for (const std::wstring& folder : FoldersToRemoveAfterLink(link, programs))
      if (!platform_.RemoveFolder(folder)) break;
  }
}

}  // namespace setup
