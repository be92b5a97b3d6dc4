// Decisions of the program runner and file helpers that need no I/O.
#pragma once

#include <optional>
#include <string>

namespace setup {

// The path DeleteFolder hands to the shell: the folder itself (WithRoot) or everything in it
// (folder\*.*), without a trailing backslash. Empty when the call must not delete anything: an
// empty folder, a drive or share root, a relative path, or a path longer than the shell's
// 260-character buffer allows (259 characters).
std::optional<std::wstring> ShellDeletePath(const std::wstring& folder, bool withRoot);

// A system library in use is left as it is.
bool IsSystemLibrary(const std::wstring& destination, const std::wstring& windowsFolder);

}  // namespace setup
