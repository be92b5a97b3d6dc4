// Decisions of start-up that need no I/O.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// Windows older than XP SP2 (5.2 passes whatever its service pack).
bool IsWindowsTooOld(int32_t major, int32_t minor, int32_t servicePack);
// "/uninstall" in any letter case.
bool IsUninstallArgument(const std::wstring& arg);
// A marker of 0 or more that is not this edition's VAN refuses the machine.
bool MarkerRefuses(int32_t marker, int32_t editionVanIndex);
// The display name the refusal names; markers without one are named by their number.
std::wstring MarkerVanDisplayName(int32_t marker);
// SevenZipSetupFile from argument 1 (folderExists: argument 1 names an existing folder).
std::wstring SetupPackagePath(const std::wstring& argument1, bool folderExists);

}  // namespace setup
