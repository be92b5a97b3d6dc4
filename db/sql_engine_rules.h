// Decisions of the engine installation that need no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/masked_text.h"

namespace setup {

// The product database as the update server holds it: an archive with the data and log files
// at its top level.
inline constexpr wchar_t DatabaseArchive[] = L"DB.7z";
inline constexpr wchar_t DatabaseDataFile[] = L"CorvelMart.mdf";
inline constexpr wchar_t DatabaseLogFile[] = L"CorvelMart_log.ldf";

// The package of engine index 0 (2012), 1 (2008 R2) or 2 (2005); empty for any other.
std::wstring EnginePackageName(int index, bool windows64bit);

// The refusal box's text for the choice on this Windows, or empty when it may be installed.
std::optional<std::wstring> EngineRefusal(int index, int32_t windowsMajor, int32_t windowsMinor, int32_t servicePack,
                                          uint8_t editionCode);

// The installer's parameter line; the sa password runs as itself and is shown masked. Each
// value is quoted by its installer's own rule: the 2012 and 2008 R2 setup reads its line as
// CommandLineToArgvW does ("..." with \" for a quote and the backslashes before a quote
// doubled); the 2005 setup hands its properties to Windows Installer, whose rule has no escape
// character ("..." with "" for a quote, a backslash as itself).
plat::MaskedText EngineParameters(int index, const std::wstring& computerName, const std::wstring& userName,
                                  const std::wstring& saPassword);
// Whether both rules carry the password exactly: not when it holds a line break or another
// control character, which a command line does not carry through every installer.
bool EngineCommandLineCarries(const std::wstring& saPassword);

// After the installer: the engine version that counts as installed for the choice.
bool EngineVersionAccepted(int index, double SQLVersion);

// The number of characters of the name that the ANSI code page writes as two bytes.
int DoubleByteCharacterCount(const std::wstring& name, unsigned codePage);

}  // namespace setup
