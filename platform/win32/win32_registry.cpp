// Registry family: always the 32-bit view. Reads open with KEY_READ, changes with
// KEY_ALL_ACCESS; writing a value makes its key when it is missing. No RegDeleteTreeW (Vista
// and later): trees are removed key by key.
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_rules.h"
#include "platform/win32/windows_api.h"

namespace win32 {
namespace {

constexpr REGSAM kView = KEY_WOW64_32KEY;

HKEY RootKey(plat::RegRoot root) {
  switch (root) {
    case plat::RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case plat::RegRoot::CurrentUser: return HKEY_CURRENT_USER;
    case plat::RegRoot::Users: return HKEY_USERS;
  }
  return HKEY_LOCAL_MACHINE;
}

// An open key, closed when it goes out of scope.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  // RegOpenKeyExW; the Windows error code, 0 on success (also set as the last error).
  LONG Open(HKEY parent, const std::wstring& path, REGSAM access) {
    LONG r = RegOpenKeyExW(parent, path.c_str(), 0, access | kView, &h_);
    if (r != ERROR_SUCCESS) h_ = nullptr;
    ::SetLastError(static_cast<DWORD>(r));
    return r;
  }
  LONG Create(HKEY parent, const std::wstring& path) {
    LONG r = RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS | kView, nullptr, &h_, nullptr);
    if (r != ERROR_SUCCESS) h_ = nullptr;
    ::SetLastError(static_cast<DWORD>(r));
    return r;
  }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

// Sets the registry call's result as the thread's last error; true on success.
bool Succeeded(LONG r) {
  ::SetLastError(static_cast<DWORD>(r));
  return r == ERROR_SUCCESS;
}

using DeleteKeyEx = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// RegDeleteKeyExW exists from Vista (and on the 64-bit XP); older systems have no registry
// views to choose from, so RegDeleteKeyW does the same there.
LONG DeleteOneKey(HKEY parent, const std::wstring& name) {
  static const auto deleteKeyEx = reinterpret_cast<DeleteKeyEx>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW")));
  if (deleteKeyEx) return deleteKeyEx(parent, name.c_str(), kView, 0);
  return RegDeleteKeyW(parent, name.c_str());
}

std::vector<std::wstring> SubKeysOf(HKEY key) {
  std::vector<std::wstring> names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];  // key names are at most 255 characters
    DWORD len = 256;
    LONG r = RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_MORE_DATA) continue;
    if (r != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  return names;
}

// Deletes parent\name with everything below it.
LONG DeleteKeyTree(HKEY parent, const std::wstring& name) {
  {
    Key key;
    LONG r = key.Open(parent, name, KEY_ALL_ACCESS);
    if (r != ERROR_SUCCESS) return r;
    for (const auto& sub : SubKeysOf(key.get())) {
      r = DeleteKeyTree(key.get(), sub);
      if (r != ERROR_SUCCESS) return r;
    }
  }
  return DeleteOneKey(parent, name);
}

}  // namespace

bool Win32Platform::RegKeyExists(plat::RegRoot root, const std::wstring& key) {
  Key k;
  return Kept(k.Open(RootKey(root), key, KEY_READ) == ERROR_SUCCESS);
}

std::optional<std::vector<uint8_t>> Win32Platform::QueryValue(plat::RegRoot root, const std::wstring& key,
                                                              const std::wstring& name, unsigned long& type) {
  Key k;
  if (k.Open(RootKey(root), key, KEY_READ) != ERROR_SUCCESS) return Kept(std::nullopt);
  DWORD bytes = 0;
  DWORD t = REG_NONE;
  LONG r = RegQueryValueExW(k.get(), name.c_str(), nullptr, &t, nullptr, &bytes);
  std::vector<uint8_t> data;
  while (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) {
    data.resize(bytes);
    r = RegQueryValueExW(k.get(), name.c_str(), nullptr, &t, data.empty() ? nullptr : data.data(), &bytes);
    if (r == ERROR_SUCCESS) {
      data.resize(bytes);
      type = t;
      Succeeded(r);
      return Kept(std::optional(std::move(data)));
    }
  }
  Succeeded(r);
  return Kept(std::nullopt);
}

plat::RegType Win32Platform::RegValueType(plat::RegRoot root, const std::wstring& key, const std::wstring& name) {
  unsigned long type = REG_NONE;
  if (!QueryValue(root, key, name, type)) return plat::RegType::None;
  switch (type) {
    case REG_SZ: return plat::RegType::String;
    case REG_EXPAND_SZ: return plat::RegType::ExpandString;
    case REG_DWORD: return plat::RegType::DWord;
    case REG_MULTI_SZ: return plat::RegType::MultiString;
    default: return plat::RegType::Binary;  // present, but none of the kinds the setup reads
  }
}

std::optional<std::wstring> Win32Platform::RegReadString(plat::RegRoot root, const std::wstring& key, const std::wstring& name) {
  unsigned long type = REG_NONE;
  auto data = QueryValue(root, key, name, type);
  if (!data || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  return StringFromRegData(data->data(), data->size());
}

std::optional<uint32_t> Win32Platform::RegReadDword(plat::RegRoot root, const std::wstring& key, const std::wstring& name) {
  unsigned long type = REG_NONE;
  auto data = QueryValue(root, key, name, type);
  if (!data || type != REG_DWORD || data->size() != 4) return std::nullopt;
  const auto& d = *data;
  return static_cast<uint32_t>(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24));
}

std::optional<std::vector<std::wstring>> Win32Platform::RegReadMultiString(plat::RegRoot root, const std::wstring& key, const std::wstring& name) {
  unsigned long type = REG_NONE;
  auto data = QueryValue(root, key, name, type);
  if (!data || type != REG_MULTI_SZ) return std::nullopt;
  std::wstring units;
  for (size_t i = 0; i + 1 < data->size(); i += 2) units.push_back(static_cast<wchar_t>((*data)[i] | ((*data)[i + 1] << 8)));
  return SplitMultiString(units.data(), units.size());
}

std::vector<std::wstring> Win32Platform::RegValueNames(plat::RegRoot root, const std::wstring& key) {
  std::vector<std::wstring> names;
  Key k;
  if (k.Open(RootKey(root), key, KEY_READ) != ERROR_SUCCESS) return Kept(names);
  DWORD longest = 0;
  RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr, nullptr);
  std::vector<wchar_t> buf(longest + 2);
  for (DWORD i = 0;; ++i) {
    DWORD len = static_cast<DWORD>(buf.size());
    LONG r = RegEnumValueW(k.get(), i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_MORE_DATA) {  // a value added since the count: grow and retry
      buf.resize(buf.size() * 2 + 256);
      --i;
      continue;
    }
    if (r != ERROR_SUCCESS) break;
    names.emplace_back(buf.data(), len);
  }
  Succeeded(ERROR_SUCCESS);
  return Kept(names);
}

std::vector<std::wstring> Win32Platform::RegSubKeyNames(plat::RegRoot root, const std::wstring& key) {
  Key k;
  if (k.Open(RootKey(root), key, KEY_READ) != ERROR_SUCCESS) return Kept(std::vector<std::wstring>{});
  auto names = SubKeysOf(k.get());
  Succeeded(ERROR_SUCCESS);
  return Kept(names);
}

bool Win32Platform::DoRegCreateKey(plat::RegRoot root, const std::wstring& key) {
  Key k;
  return Kept(k.Create(RootKey(root), key) == ERROR_SUCCESS);
}

bool Win32Platform::WriteValue(plat::RegRoot root, const std::wstring& key, const std::wstring& name,
                               unsigned long type, const void* data, size_t bytes) {
  Key k;  // a missing key is made, as the simulated PC does
  if (k.Create(RootKey(root), key) != ERROR_SUCCESS) return Kept(false);
  LONG r = RegSetValueExW(k.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(bytes));
  return Kept(Succeeded(r));
}

bool Win32Platform::DoRegWriteString(plat::RegRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  return WriteValue(root, key, name, REG_SZ, value.c_str(), (value.size() + 1) * sizeof(wchar_t));
}

bool Win32Platform::DoRegWriteDword(plat::RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t value) {
  DWORD v = value;
  return WriteValue(root, key, name, REG_DWORD, &v, sizeof v);
}

bool Win32Platform::DoRegWriteMultiString(plat::RegRoot root, const std::wstring& key, const std::wstring& name, const std::vector<std::wstring>& value) {
  std::wstring data = JoinMultiString(value);
  return WriteValue(root, key, name, REG_MULTI_SZ, data.data(), data.size() * sizeof(wchar_t));
}

bool Win32Platform::DoRegDeleteValue(plat::RegRoot root, const std::wstring& key, const std::wstring& name) {
  Key k;
  if (k.Open(RootKey(root), key, KEY_ALL_ACCESS) != ERROR_SUCCESS) return Kept(false);
  return Kept(Succeeded(RegDeleteValueW(k.get(), name.c_str())));
}

bool Win32Platform::DoRegDeleteTree(plat::RegRoot root, const std::wstring& key) {
  auto [parentPath, leaf] = SplitKeyPath(key);
  if (leaf.empty()) return Kept(Succeeded(ERROR_INVALID_PARAMETER));  // never a whole root
  if (parentPath.empty()) return Kept(Succeeded(DeleteKeyTree(RootKey(root), leaf)));
  Key parent;
  if (parent.Open(RootKey(root), parentPath, KEY_ALL_ACCESS) != ERROR_SUCCESS) return Kept(false);
  return Kept(Succeeded(DeleteKeyTree(parent.get(), leaf)));
}

}  // namespace win32
