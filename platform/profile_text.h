// Profile (INI) file text for both backends: its lines as Windows' profile functions see them
// (section headers, key lines), its encoding, and many key changes applied in one pass.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat {

// ---- lines ----
// A section header: the trimmed line starts with "[". Its name is what stands before "]" (or the
// rest of the line), trimmed.
bool IsProfileHeader(const std::wstring& line);
std::wstring ProfileHeaderName(const std::wstring& line);
// A "key=value" line: the trimmed key before the first "=" and the raw value after it. False for
// headers, lines without "=", an empty key and comments (a key starting with ";").
bool SplitProfileEntry(const std::wstring& line, std::wstring& key, std::wstring& rawValue);

// ---- encoding ----
// A text file as Windows' ANSI readers see it: a UTF-16LE or UTF-8 byte-order mark is honoured,
// anything else is in the ANSI code page.
enum class TextEncoding { Ansi, Utf16Le, Utf8Bom };
std::wstring DecodeText(const std::string& bytes, unsigned codePage, TextEncoding* found = nullptr);
std::string EncodeText(const std::wstring& s, unsigned codePage, TextEncoding encoding);

// ---- many changes at once ----
// Applies the changes to the lines of a profile file in one pass over them, with the result that
// WritePrivateProfileStringW would leave, change after change: a key is found in the first
// section of its name (names compared without regard to case); a set replaces the key's first
// line (keeping the file's spelling of the key) or adds "key=value" after the section's last
// line that is not blank, or adds the section at the end of the file (after a blank line); a
// deletion removes the key's first line. A key named by several changes gets its last one; keys
// new to a section are added in the order of their first change. False, with the lines
// untouched, when a change cannot be written as one line of its own (a section holding "]", a
// key that is empty, holds "=", starts with "[" or ";", or any text holding a line break or a
// NUL). `changed` tells whether any line changed.
bool ApplyProfileChanges(std::vector<std::wstring>& lines, const std::vector<ProfileChange>& changes, bool& changed);

// The bytes of a profile file after the changes: decoded (DecodeText), edited
// (ApplyProfileChanges), written back with CR LF line ends in the encoding it had (ANSI for a
// new file). Empty when a change is refused; `changed` false when the file stays as it is.
std::optional<std::string> ChangeProfileBytes(const std::string& bytes, unsigned codePage,
                                              const std::vector<ProfileChange>& changes, bool& changed);

}  // namespace plat
