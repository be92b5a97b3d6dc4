#include "platform/win32/win32_rules.h"

namespace win32 {

std::vector<std::wstring> SplitMultiString(const wchar_t* data, size_t chars) {
  std::vector<std::wstring> out;
  size_t start = 0;
  while (start < chars) {
    size_t end = start;
    while (end < chars && data[end] != L'\0') ++end;
    if (end == start) break;  // the empty string that ends the list
    out.emplace_back(data + start, end - start);
    start = end + 1;
  }
  return out;
}

std::wstring JoinMultiString(const std::vector<std::wstring>& strings) {
  std::wstring out;
  for (const auto& s : strings) {
    if (s.empty()) continue;
    out += s;
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  if (out.size() == 1) out.push_back(L'\0');  // an empty list is two zeros
  return out;
}

std::wstring StringFromRegData(const uint8_t* data, size_t bytes) {
  std::wstring out;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    wchar_t c = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (c == L'\0') break;
    out.push_back(c);
  }
  return out;
}

std::pair<std::wstring, std::wstring> SplitKeyPath(const std::wstring& key) {
  std::wstring k = key;
  while (!k.empty() && k.back() == L'\\') k.pop_back();
  size_t p = k.rfind(L'\\');
  if (p == std::wstring::npos) return {L"", k};
  return {k.substr(0, p), k.substr(p + 1)};
}

std::wstring WithoutTrailingBackslash(std::wstring folder) {
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

std::wstring DoubleZeroTerminated(const std::wstring& path) {
  std::wstring out = path;
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

std::wstring HexBytes(const uint8_t* data, size_t bytes) {
  static const wchar_t* digits = L"0123456789abcdef";
  std::wstring out;
  for (size_t i = 0; i < bytes; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0xF]);
  }
  return out;
}

uint32_t ShellExecuteError(uintptr_t instApp, uint32_t lastError) {
  switch (instApp) {
    case 2: return 2;      // SE_ERR_FNF: ERROR_FILE_NOT_FOUND
    case 3: return 3;      // SE_ERR_PNF: ERROR_PATH_NOT_FOUND
    case 5: return 5;      // SE_ERR_ACCESSDENIED: ERROR_ACCESS_DENIED
    case 8: return 8;      // SE_ERR_OOM: ERROR_NOT_ENOUGH_MEMORY
    case 11: return 193;   // ERROR_BAD_FORMAT: ERROR_BAD_EXE_FORMAT
    case 26: return 32;    // SE_ERR_SHARE: ERROR_SHARING_VIOLATION
    case 27:               // SE_ERR_ASSOCINCOMPLETE
    case 31: return 1155;  // SE_ERR_NOASSOC: ERROR_NO_ASSOCIATION
    case 32: return 1157;  // SE_ERR_DLLNOTFOUND: ERROR_DLL_NOT_FOUND
    default: return lastError;
  }
}

uint64_t ExtendTickCount(uint32_t now, uint32_t& last, uint64_t& high) {
  if (now < last) high += uint64_t{1} << 32;
  last = now;
  return high + now;
}

}  // namespace win32
