// Registry family, native view (KEY_WOW64_64KEY): what a 64-bit program reads on 64-bit
// Windows. 32-bit Windows ignores the flag, so there it is the one registry.
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_rules.h"
#include "platform/win32/windows_api.h"

namespace win32 {
namespace {

constexpr REGSAM kNativeView = KEY_WOW64_64KEY;

HKEY Root(plat::RegRoot root) {
  switch (root) {
    case plat::RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case plat::RegRoot::CurrentUser: return HKEY_CURRENT_USER;
    case plat::RegRoot::Users: return HKEY_USERS;
  }
  return HKEY_LOCAL_MACHINE;
}

}  // namespace

bool Win32Platform::RegKeyExistsNative(plat::RegRoot root, const std::wstring& key) {
  HKEY h = nullptr;
  LONG r = RegOpenKeyExW(Root(root), key.c_str(), 0, KEY_READ | kNativeView, &h);
  if (r == ERROR_SUCCESS) RegCloseKey(h);
  ::SetLastError(static_cast<DWORD>(r));
  return Kept(r == ERROR_SUCCESS);
}

std::optional<std::wstring> Win32Platform::RegReadStringNative(plat::RegRoot root, const std::wstring& key, const std::wstring& name) {
  HKEY h = nullptr;
  LONG r = RegOpenKeyExW(Root(root), key.c_str(), 0, KEY_READ | kNativeView, &h);
  if (r != ERROR_SUCCESS) {
    ::SetLastError(static_cast<DWORD>(r));
    return Kept(std::optional<std::wstring>());
  }
  DWORD type = REG_NONE, bytes = 0;
  std::vector<uint8_t> data;
  r = RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &bytes);
  while (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) {
    data.resize(bytes);
    r = RegQueryValueExW(h, name.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &bytes);
    if (r == ERROR_SUCCESS) {
      data.resize(bytes);
      break;
    }
  }
  RegCloseKey(h);
  ::SetLastError(static_cast<DWORD>(r));
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return Kept(std::optional<std::wstring>());
  return Kept(std::optional(StringFromRegData(data.data(), data.size())));
}

bool Win32Platform::DoRegWriteStringNative(plat::RegRoot root, const std::wstring& key, const std::wstring& name,
                                           const std::wstring& value) {
  HKEY h = nullptr;
  LONG r = RegCreateKeyExW(Root(root), key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | kNativeView,
                           nullptr, &h, nullptr);
  if (r == ERROR_SUCCESS) {
    r = RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
  }
  ::SetLastError(static_cast<DWORD>(r));
  return Kept(r == ERROR_SUCCESS);
}

}  // namespace win32
