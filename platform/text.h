// Text conversions and comparisons shared by the core and both backends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace text {

std::string ToUtf8(const std::wstring& s);
std::wstring FromUtf8(const std::string& s);

// Bytes of the ANSI code page (949 for Korean, 1252 for Western) and back. Characters the code
// page lacks become '?'.
std::string ToCodePage(const std::wstring& s, unsigned codePage);
std::wstring FromCodePage(const std::string& s, unsigned codePage);

// UTF-16LE bytes (as regedit writes them) and back, without a byte-order mark.
std::string ToUtf16Le(const std::wstring& s);
std::wstring FromUtf16Le(const std::string& bytes);

// Lower case as Windows compares paths: ASCII letters and the Latin-1 letters.
std::wstring Lower(const std::wstring& s);
std::wstring Upper(const std::wstring& s);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
bool StartsWithNoCase(const std::wstring& s, const std::wstring& prefix);
bool Contains(const std::wstring& haystack, const std::wstring& needle);

std::wstring Trim(const std::wstring& s);
std::vector<std::wstring> Split(const std::wstring& s, wchar_t sep);
// Splits on \r\n, \n or \r.
std::vector<std::wstring> SplitLines(const std::wstring& s);
std::wstring Join(const std::vector<std::wstring>& parts, const std::wstring& sep);

// Windows wildcard match (* and ?), case-insensitive, as FindFirstFile matches names.
bool WildcardMatch(const std::wstring& pattern, const std::wstring& name);

// The message format of the setup: each %s takes the next string, each %d the next integer
// (given as text), %% is a percent sign. Surplus placeholders stay as they are.
std::wstring Format(const std::wstring& fmt, const std::vector<std::wstring>& args);

std::wstring Hex(uint32_t v, int width);

}  // namespace text
