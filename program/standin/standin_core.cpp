#include "program/standin/standin_core.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/sim_registry.h"

namespace standin {

bool ReadAll(const std::wstring& path, std::string& out) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  // Below 2 GB the size fits the single DWORD-sized read that follows; a larger file is refused.
  bool ok = GetFileSizeEx(h, &size) && size.QuadPart < (1LL << 31);
  out.assign(ok ? static_cast<size_t>(size.QuadPart) : 0, '\0');
  DWORD got = 0;
  // An empty file succeeds without a read, and a short read counts as failure.
  ok = ok && (out.empty() || (ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) && got == out.size()));
  CloseHandle(h);
  return ok;
}

bool WriteAll(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  // CREATE_ALWAYS has already emptied an existing file, so a failed write does not leave the old
  // content behind.
  bool ok = bytes.empty() || (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size());
  return CloseHandle(h) && ok;
}

std::string VersionResource(const plat::FileVersion& v) {
  // 92 bytes: 6 of header words, 32 of key, 2 of padding, then 13 DWORDs (52 bytes) from offset
  // 40.
  std::string out(92, '\0');
  auto put16 = [&](size_t at, uint16_t x) { std::memcpy(&out[at], &x, 2); };
  auto put32 = [&](size_t at, uint32_t x) { std::memcpy(&out[at], &x, 4); };
  put16(0, 92);
  put16(2, 52);
  put16(4, 0);
  const wchar_t key[] = L"VS_VERSION_INFO";
  std::memcpy(&out[6], key, sizeof key);  // 32 bytes with the terminating zero, then 2 of padding
  // The ms and ls pair appears twice, as file version and as product version.
  const uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, v.ms, v.ls, v.ms, v.ls, 0x3F, 0, 0x00040004, 1, 0, 0, 0};
  for (int i = 0; i < 13; ++i) put32(40 + 4 * i, fixed[i]);
  return out;
}

bool StampVersion(const std::wstring& file, const plat::FileVersion& v) {
  HANDLE h = BeginUpdateResourceW(file.c_str(), FALSE);
  if (!h) return false;
  std::string res = VersionResource(v);
  bool ok = UpdateResourceW(h, RT_VERSION, MAKEINTRESOURCEW(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), res.data(), static_cast<DWORD>(res.size()));
  // The second argument means discard, so a failed update leaves the file's resources as they
  // were.
  return EndUpdateResourceW(h, !ok) && ok;
}

void MakeParents(const std::wstring& file) {
  // Starting at index 3 skips the root: C:\POS\bin\a.exe makes C:\POS, then C:\POS\bin. Results
  // are ignored because an existing folder also fails.
  for (size_t at = file.find(L'\\', 3); at != std::wstring::npos; at = file.find(L'\\', at + 1))
    CreateDirectoryW(file.substr(0, at).c_str(), nullptr);
}

std::wstring ExpandPath(const std::wstring& path) {
  const std::wstring token = L"%ProgramFiles%";
  // The token counts only at the very start and in this exact case; other paths return unchanged.
  if (path.compare(0, token.size(), token) != 0) return path;
  wchar_t buf[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"ProgramFiles(x86)", buf, MAX_PATH);
  // 32-bit Windows has no ProgramFiles(x86) variable, hence the second lookup.
  if (n == 0 || n >= MAX_PATH) n = GetEnvironmentVariableW(L"ProgramFiles", buf, MAX_PATH);
  return std::wstring(buf, n < MAX_PATH ? n : 0) + path.substr(token.size());
}

static HKEY RootKey(plat::RegRoot root) {
  switch (root) {
    case plat::RegRoot::CurrentUser: return HKEY_CURRENT_USER;
    case plat::RegRoot::Users: return HKEY_USERS;
    case plat::RegRoot::LocalMachine:
    default: return HKEY_LOCAL_MACHINE;
  }
}

// RegDeleteTreeW (Vista and later, which is what the stand-in runs on), looked up at run time:
// the build targets XP's headers.
static LSTATUS DeleteTree(HKEY key) {
  using Fn = LSTATUS(WINAPI*)(HKEY, LPCWSTR);
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegDeleteTreeW")));
  // With a null subkey the call empties the key but keeps the key itself.
  return fn ? fn(key, nullptr) : ERROR_CALL_NOT_IMPLEMENTED;
}

bool ApplyRegistry(const std::wstring& regText, bool reg32, std::wstring& why) {
  if (regText.empty()) return true;
  sim::ParsedRegText parsed = sim::ParseRegText(regText, GetACP());
  if (!parsed.error.empty()) {
    why = L"registry lines: " + parsed.error;
    return false;
  }
  const REGSAM view = reg32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  // Edits run in text order and stop at the first failure; those already made stay.
  for (const sim::RegEdit& e : parsed.edits) {
    HKEY root = RootKey(e.root), key = nullptr;
    LSTATUS r = ERROR_SUCCESS;
    switch (e.kind) {
      case sim::RegEdit::CreateKey:
      case sim::RegEdit::SetValue:
        r = RegCreateKeyExW(root, e.key.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr);
        if (r == ERROR_SUCCESS && e.kind == sim::RegEdit::SetValue)
          r = RegSetValueExW(key, e.value.name.empty() ? nullptr : e.value.name.c_str(), 0, e.value.type,
                             reinterpret_cast<const BYTE*>(e.value.data.data()), static_cast<DWORD>(e.value.data.size()));
        break;
      case sim::RegEdit::DeleteValue:
        r = RegOpenKeyExW(root, e.key.c_str(), 0, KEY_SET_VALUE | view, &key);
        if (r == ERROR_SUCCESS) r = RegDeleteValueW(key, e.value.name.empty() ? nullptr : e.value.name.c_str());
        // Deleting what is already absent counts as done.
        if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
        break;
      case sim::RegEdit::DeleteKey:
        r = RegOpenKeyExW(root, e.key.c_str(), 0, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | view, &key);
        if (r == ERROR_SUCCESS) r = DeleteTree(key);
        if (key) RegCloseKey(key);
        // Cleared so that the shared close after the switch does not close the handle twice.
        key = nullptr;
        // RegDeleteKeyExW refuses a key that still has subkeys, so the tree is emptied first.
        if (r == ERROR_SUCCESS) r = RegDeleteKeyExW(root, e.key.c_str(), view, 0);
        if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
        break;
    }
    if (key) RegCloseKey(key);
    if (r != ERROR_SUCCESS) {
      why = L"registry " + e.key + L": error " + std::to_wstring(r);
      return false;
    }
  }
  return true;
}

}  // namespace standin
