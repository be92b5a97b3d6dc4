#include "program/standin/standin_core.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/sim_registry.h"

namespace standin {

namespace {
// The attachment: the text's bytes, their count (8 bytes, little-endian), then this mark.
const char kMark[] = "VSTAND1!";
constexpr size_t kMarkSize = 8;
}  // namespace

bool ReadAll(const std::wstring& path, std::string& out) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(h, &size) && size.QuadPart < (1LL << 31);
  out.assign(ok ? static_cast<size_t>(size.QuadPart) : 0, '\0');
  DWORD got = 0;
  ok = ok && (out.empty() || (ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) && got == out.size()));
  CloseHandle(h);
  return ok;
}

bool WriteAll(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = bytes.empty() || (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size());
  return CloseHandle(h) && ok;
}

// Where the PE image's sections end in the file: what comes after is no part of the program
// (the attachment, then a signature). 0 when the headers cannot be read.
size_t ImageEnd(const std::string& file) {
  auto u16 = [&](size_t at) { return at + 2 <= file.size() ? static_cast<size_t>(static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8) : 0; };
  auto u32 = [&](size_t at) { return at + 4 <= file.size() ? u16(at) | u16(at + 2) << 16 : 0; };
  const size_t pe = u32(0x3C);
  if (file.compare(0, 2, "MZ") != 0 || pe + 24 > file.size() || file.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return 0;
  const size_t sections = u16(pe + 6), table = pe + 24 + u16(pe + 20);
  size_t end = 0;
  for (size_t i = 0; i < sections; ++i) end = std::max(end, u32(table + 40 * i + 20) + u32(table + 40 * i + 16));
  return end;
}

void SplitImage(const std::string& file, std::string& image, std::string& attached) {
  image = file;
  attached.clear();
  const size_t start = ImageEnd(file);
  if (start == 0) return;
  for (size_t at = file.size() >= kMarkSize ? file.size() - kMarkSize + 1 : 0; at-- > start + 8;) {
    if (std::memcmp(file.data() + at, kMark, kMarkSize) != 0) continue;
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(file[at - 8 + i]);
    if (n > at - 8 - start) continue;
    attached = file.substr(at - 8 - n, n);
    image = file.substr(0, at - 8 - n);
    return;
  }
}

std::string VersionResource(const plat::FileVersion& v) {
  std::string out(92, '\0');
  auto put16 = [&](size_t at, uint16_t x) { std::memcpy(&out[at], &x, 2); };
  auto put32 = [&](size_t at, uint32_t x) { std::memcpy(&out[at], &x, 4); };
  put16(0, 92);
  put16(2, 52);
  put16(4, 0);
  const wchar_t key[] = L"VS_VERSION_INFO";
  std::memcpy(&out[6], key, sizeof key);  // 32 bytes with the terminating zero, then 2 of padding
  const uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, v.ms, v.ls, v.ms, v.ls, 0x3F, 0, 0x00040004, 1, 0, 0, 0};
  for (int i = 0; i < 13; ++i) put32(40 + 4 * i, fixed[i]);
  return out;
}

bool StampVersion(const std::wstring& file, const plat::FileVersion& v) {
  HANDLE h = BeginUpdateResourceW(file.c_str(), FALSE);
  if (!h) return false;
  std::string res = VersionResource(v);
  bool ok = UpdateResourceW(h, RT_VERSION, MAKEINTRESOURCEW(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), res.data(), static_cast<DWORD>(res.size()));
  return EndUpdateResourceW(h, !ok) && ok;
}

void MakeParents(const std::wstring& file) {
  for (size_t at = file.find(L'\\', 3); at != std::wstring::npos; at = file.find(L'\\', at + 1))
    CreateDirectoryW(file.substr(0, at).c_str(), nullptr);
}

std::wstring ExpandPath(const std::wstring& path) {
  const std::wstring token = L"%ProgramFiles%";
  if (path.compare(0, token.size(), token) != 0) return path;
  wchar_t buf[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"ProgramFiles(x86)", buf, MAX_PATH);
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
        if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
        break;
      case sim::RegEdit::DeleteKey:
        r = RegOpenKeyExW(root, e.key.c_str(), 0, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | view, &key);
        if (r == ERROR_SUCCESS) r = DeleteTree(key);
        if (key) RegCloseKey(key);
        key = nullptr;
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

std::string Attached(const std::string& image, const std::string& text) {
  std::string out = image + text;
  const uint64_t n = text.size();
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out.append(kMark, kMarkSize);
}

}  // namespace standin
