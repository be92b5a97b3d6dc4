/*
 * Decides from path strings alone, without touching the disk, what a link is called, which links
 * match and which folders may go; the callers do the listing and deleting.
 */
#include "shell/shortcut_rules.h"

#include "platform/text.h"

namespace setup {

std::wstring LinkDescription(const std::wstring& linkName) { return L"Tavelo " + linkName + L" 프로그램"; }

std::wstring LinkWorkingFolder(const std::wstring& target) {
  size_t cut = target.find_last_of(L'\\');
  return cut == std::wstring::npos ? L"" : target.substr(0, cut);
}

bool IsLinkFileName(const std::wstring& name) { return text::Contains(text::Lower(name), L".lnk"); }

bool LinkTargets(const std::wstring& targetPath, const std::wstring& targetName) {
  size_t cut = targetPath.find_last_of(L"\\/");
  return (cut == std::wstring::npos ? targetPath : targetPath.substr(cut + 1)) == targetName;
}

std::vector<std::wstring> FoldersToRemoveAfterLink(const std::wstring& linkPath, const std::wstring& programsFolder) {
  std::wstring root = text::AddBackslash(programsFolder);
  // A drive root such as "C:\" has 3 characters and is refused, as is an empty folder.
  if (root.size() < 4 || !text::StartsWithNoCase(linkPath, root)) return {};
  std::vector<std::wstring> parts = text::Split(linkPath.substr(root.size()), L'\\');
  for (const std::wstring& p : parts)
    if (p.empty() || p == L"." || p == L".." || p.find(L'/') != std::wstring::npos) return {};
  std::vector<std::wstring> out;
  std::wstring folder = linkPath;
  // With root "C:\P\", the link "C:\P\A\B\x.lnk" has 3 parts and gives "C:\P\A\B", then "C:\P\A".
  // Inner folders come first, since a parent can only be empty after them.
  for (size_t depth = parts.size() - 1; depth > 0; --depth) {  // parts.back() is the link itself
    folder = folder.substr(0, folder.find_last_of(L'\\'));
    out.push_back(folder);
  }
  return out;
}

}  // namespace setup
