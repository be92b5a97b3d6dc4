// The rules of the product's shortcuts: their description and working folder, which files are
// links to a target, and the program group folders a removed link may leave to delete.
#pragma once

#include <string>
#include <vector>

namespace setup {

// "Tavelo <name> 프로그램".
std::wstring LinkDescription(const std::wstring& linkName);
// The target's folder without its trailing backslash.
std::wstring LinkWorkingFolder(const std::wstring& target);
// A listed name that may be a link: ".lnk" anywhere in the lower-cased name.
bool IsLinkFileName(const std::wstring& name);
// Whether a link whose target path is targetPath points to a file named targetName (exact case).
bool LinkTargets(const std::wstring& targetPath, const std::wstring& targetName);
// The folders that may be removed, in order, once the link at linkPath is gone: the folder that
// held it, then its parents, each strictly below the all-users Programs folder. Nothing for a
// link that is not below that folder, or for a path with an empty, "." or ".." part.
std::vector<std::wstring> FoldersToRemoveAfterLink(const std::wstring& linkPath, const std::wstring& programsFolder);

}  // namespace setup
