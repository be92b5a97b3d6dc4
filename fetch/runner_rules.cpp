// Decisions of the program runner and file helpers that need no I/O.
#include "fetch/runner.h"

#include "platform/text.h"

namespace setup {

std::optional<std::wstring> ShellDeletePath(const std::wstring& folder, bool withRoot) {
  if (folder.empty() || text::IsRootPath(folder) || !text::IsWellFormedAbsolutePath(folder)) return std::nullopt;
  std::wstring path = text::AddBackslash(folder) + (withRoot ? L"" : L"*.*");
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  if (path.size() > 259) return std::nullopt;
  return path;
}

bool IsSystemLibrary(const std::wstring& destination, const std::wstring& windowsFolder) {
  std::wstring d = text::Lower(destination);
  bool library = text::Contains(d, L".ocx") || text::Contains(d, L".dll");
  return library && text::Contains(d, text::Lower(windowsFolder));
}

}  // namespace setup
