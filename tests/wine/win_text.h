// Small text helpers of the Wine test programs: windows' classes and texts, and the escaping
// of their reports (one line per record, tab-separated).
#pragma once

#include <string>

#include "platform/text.h"
#include "platform/win32/windows_api.h"

namespace winetext {

using text::FromUtf8;
inline std::string Utf8(const std::wstring& s) { return text::ToUtf8(s); }

// \r, \n, \t and \ written as escapes, so that a record stays on one line.
inline std::wstring Escape(const std::wstring& s) {
  std::wstring out;
  for (wchar_t c : s) {
    if (c == L'\r') out += L"\\r";
    else if (c == L'\n') out += L"\\n";
    else if (c == L'\t') out += L"\\t";
    else if (c == L'\\') out += L"\\\\";
    else out.push_back(c);
  }
  return out;
}

inline std::wstring ClassOf(HWND h) {
  wchar_t buf[256] = {};
  GetClassNameW(h, buf, 256);
  return buf;
}

inline std::wstring WindowText(HWND h) {
  wchar_t buf[1024] = {};
  GetWindowTextW(h, buf, 1024);
  return buf;
}

}  // namespace winetext
