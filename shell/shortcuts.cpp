// Shortcut operations: CreateShortcut, FindShortcut, DeleteShortcut.
#include "shell/shell.h"

#include <exception>

#include "shell/shortcut_rules.h"
#include "fetch/program_runner.h"
#include "platform/platform.h"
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
bool CreateShortcut(StepContext& c, const std::wstring& Target, const std::wstring& Arguments, const std::wstring& LinkName,
                                    const std::wstring& ProgramGroup, bool OnDesktop, bool InProgramGroup) {
  if (!c.platform.FileExists(Target)) {
    LogStep(c.platform, L"CreateShortcut", L"no " + Target + L": " + LinkName + L" not made");
    return true;
  }
  try {
    auto save = [&](const std::wstring& linkPath) {
      bool ok = c.platform.CreateShellLink(linkPath, Target, Arguments, LinkWorkingFolder(Target), LinkDescription(LinkName));
      c.platform.journal().Record("link", {{"op", L"create"}, {"path", linkPath}, {"target", Target}, {"arguments", Arguments},
                                          {"result", ok ? L"ok" : L"failed"}});
    };
    if (OnDesktop) {
      std::wstring desktop = CommonFolder(c.platform, plat::SpecialFolder::CommonDesktop);
      if (desktop.empty()) return false;
      save(desktop + LinkName + L".lnk");
    }
    if (InProgramGroup) {
      std::wstring programs = CommonFolder(c.platform, plat::SpecialFolder::CommonPrograms);
      if (programs.empty()) return false;
      std::wstring group = programs + ProgramGroup;
      if (!c.runner.ForceFolder(group, text::Trim(L" 프로그램 그룹"))) return false;
      save(group + L"\\" + LinkName + L".lnk");
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Reads the folder tree and the links in it; changes nothing.
std::wstring FindShortcut(StepContext& c, const std::wstring& Folder, const std::wstring& TargetName) {
  if (Folder.empty()) return L"";
  for (const plat::FolderEntry& e : c.platform.ListFolder(Folder + L"*.*")) {
    if (e.name.empty() || e.name[0] == L'.') continue;
    if (e.isFolder) {
      std::wstring found = FindShortcut(c, Folder + e.name + L"\\", TargetName);
      if (!found.empty()) return found;
    } else if (IsLinkFileName(e.name)) {
      std::optional<plat::ShellLink> link = c.platform.ReadShellLink(Folder + e.name);
      if (link && LinkTargets(link->target, TargetName)) return Folder + e.name;
    }
  }
  return L"";
}

// Reads the all-users desktop and Programs menu; deletes the first link to the target in each
// asked for, and the program group folders that this leaves empty. It may remove only folders
// strictly below the all-users Programs folder, never that folder or its parents.
void DeleteShortcut(StepContext& c, const std::wstring& TargetName, bool FromDesktop, bool FromProgramsMenu) {
  if (FromDesktop) {
    std::wstring link = FindShortcut(c, CommonFolder(c.platform, plat::SpecialFolder::CommonDesktop), TargetName);
    if (!link.empty()) c.platform.DeleteFile(link);
  }
  if (FromProgramsMenu) {
    std::wstring programs = CommonFolder(c.platform, plat::SpecialFolder::CommonPrograms);
    std::wstring link = FindShortcut(c, programs, TargetName);
    if (link.empty() || !c.platform.DeleteFile(link)) return;
    for (const std::wstring& folder : FoldersToRemoveAfterLink(link, programs))
      if (!c.platform.RemoveFolder(folder)) break;
  }
}

}  // namespace setup
