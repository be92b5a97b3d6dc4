// Decisions about the Windows facts that need no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace setup {

struct WindowsFacts {
  int32_t major = 0, minor = 0, servicePack = 0;
  bool server = false, is64bit = false, embedded = false;
};

// basic: the plain version query; ex: the extended one (empty when it failed); kernelVersion: the
// major.minor text of kernel32.dll's version, or "" when the file is absent; arch: the native
// processor architecture, empty when GetNativeSystemInfo does not exist.
WindowsFacts DecideWindowsFacts(const std::optional<plat::OsVersionBasic>& basic,
                                const std::optional<plat::OsVersionEx>& ex,
                                const std::wstring& kernelVersion,
                                std::optional<uint16_t> arch);

// A folder that the ProfileList key names (ProfileImagePath, ProfilesDirectory, Public, ...) as
// Windows means it: %SystemDrive%, %SystemRoot% and %windir% (any letter case) expanded from the
// Windows folder, and a bare name (XP's AllUsersProfile "All Users") taken inside profilesFolder.
// "" when it holds any other variable or does not come out as a full path.
std::wstring ProfileListFolder(const std::wstring& value, const std::wstring& windowsFolder, const std::wstring& profilesFolder);

// "major.minor" of dwFileVersionMS.
std::wstring FormatMajorMinor(uint32_t versionMS);
// "%.04d.%.02d.%.02d.%d" of the four numbers.
std::wstring FormatVersionStamp(const plat::FileVersion& v);

}  // namespace setup
