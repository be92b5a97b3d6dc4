// A scratch folder for a Wine check: %TEMP%\<name>, emptied and made anew.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/win32_platform.h"

namespace winetest {

inline std::wstring ScratchFolder(const std::wstring& name) {
  win32::Win32Platform p;
  std::wstring dir = p.TempPath() + L"\\" + name;
  p.ShellDelete(dir);
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

}  // namespace winetest
