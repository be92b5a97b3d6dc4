// The installation folder: how folders compare, and which folder may be one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace setup {

// A folder as Windows compares it: "/" read as "\", "." and ".." resolved, the trailing dots and
// blanks of every name removed, lower case, one trailing backslash ("C:\Users.\Admin \" gives
// "c:\users\admin\"). Short (8.3) names are not resolved here: compare long forms.
std::wstring FolderKey(const std::wstring& folder);
// outer is inner, or one of inner's parents (both compared by FolderKey).
bool FolderIsOrContains(const std::wstring& outer, const std::wstring& inner);

// Why a folder may not be an installation folder, "" when it may: the folder the install run
// fills, /dir= names, the resume record restores, and a removal empties. Refused: a relative or
// malformed path, a path with a reserved device name in it (D:\CON, D:\NUL\x, D:\COM1.txt), every
// drive or share root, and every folder that is or contains one of the protected folders (the
// Windows, system and Program Files folders, the profiles and the special folders of the PC; each
// given as Windows names it and in its long form). The folder is judged as typed and in its long
// form (longForm: its short names resolved, "" when it cannot be had), so that C:\PROGRA~1 is
// refused like the folder it names. A later removal deletes everything in this folder, so a
// store's data must never be at stake because of what was typed here.
std::wstring SetupFolderProblem(const std::wstring& typed, const std::wstring& longForm, const std::vector<std::wstring>& protectedFolders);
inline bool IsAcceptableSetupFolder(const std::wstring& typed, const std::wstring& longForm, const std::vector<std::wstring>& protectedFolders) {
  return SetupFolderProblem(typed, longForm, protectedFolders).empty();
}

}  // namespace setup
