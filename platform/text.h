// Text conversions and comparisons shared by the core and both backends.
#pragma once

#include <cstdint>
#include <optional>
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

// The bytes of base64 text (RFC 4648, with its padding); blanks and line breaks between the
// digits are ignored. Empty for anything else: another character, a group of fewer than four
// digits, data after the padding, or leftover bits that are not zero.
std::optional<std::vector<uint8_t>> DecodeBase64(const std::wstring& digits);

// ---- shared helpers of the setup ----
// A non-empty text gets one trailing backslash when it lacks one; anything else is unchanged.
std::wstring AddBackslash(const std::wstring& folder);
// A signed decimal of fewer than ten characters; 0 for anything else (empty, too long, not a
// number). Never fails.
int32_t TextToInteger(const std::wstring& s);
// A decimal number written with the user's locale's decimal separator; 0 for an empty text or
// anything that is not wholly a number.
double TextToFloat(const std::wstring& s);

// ---- Windows paths, as text ----
// A drive root (X:\ or X:), a share root (\\server\share\), or a bare backslash.
bool IsRootPath(const std::wstring& path);
// An absolute path on a drive (X:\...) or a share (\\server\share\...) whose components are
// well formed: no empty, "." or ".." components, no characters Windows forbids in names, no
// component ending in a space or a dot.
bool IsWellFormedAbsolutePath(const std::wstring& path);
// A name Windows keeps for a device (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 and the COM/LPT
// with a superscript 1-3), in any letter case, also with an extension or trailing spaces
// ("nul.txt", "COM1 "): such a name opens the device, never a file or folder.
bool IsReservedDeviceName(const std::wstring& component);
// Some component of the path is a reserved device name.
bool HasReservedDeviceName(const std::wstring& path);

}  // namespace text
