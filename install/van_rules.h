// Decisions of the VAN module step that need no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace setup {

// The operator's archive: its code followed by ".7z"; the extended build ("_Ex.7z") for
// operator 4 in the editions that use it (1, 2, 5, 6, 7). Empty for an index outside the table.
std::wstring VanArchiveName(int operatorIndex, unsigned editionCode);

// What a security module brings: its archive, its installer and the installer's arguments.
struct SecurityModulePackage {
  std::wstring archive, installer, arguments;
};
// Empty for index 0 (no module) and for an index outside the table.
std::optional<SecurityModulePackage> SecurityModuleFor(int securityIndex);

// The security ("S") build of an operator's driver DLLs that replaces the plain one, in the
// order the files are handled: each plain name with the S build that goes over it.
struct DriverVariant {
  std::wstring plain, securityBuild;
};
// Empty when the operator has no such build or no security module is chosen.
std::vector<DriverVariant> DriverVariantsFor(int operatorIndex, int securityIndex);

// Whether a top-level entry of the operator's archive goes into the VAN list. The list is read
// back line by line by the next removal, which deletes every file it names in the system
// folder, so an entry must be one plain Windows file name: not empty, not beginning with ".",
// no path separator, wildcard, quote, control character or other character Windows refuses in
// a name, no trailing blank or dot, no device name.
bool IsVanListEntry(const std::wstring& name);

// The VAN list file's text: "[archive without .7z]" and then one line per entry, systemFolder
// (ending with a backslash) + name, each line ended by CR LF. Empty when there is no entry.
std::wstring VanListText(const std::wstring& archiveName, const std::wstring& systemFolder,
                         const std::vector<std::wstring>& entries);

// The files of the archive's "VANDriver" folder that are run: "*.exe", not beginning with ".".
bool IsVanDriverSetupProgram(const std::wstring& name, bool isFolder);

// ---- the archive's files in the system folder ----
// The earlier module's removal has taken every file its VAN list named (all but the ones
// Windows protects) before the archive is placed, so a file the system folder still holds is
// not the module's: it belongs to Windows or is shared with other programs.
enum class SystemFilePlacement {
  New,            // nothing there: copied; at the archive's top level, listed
  ReplaceShared,  // a shared file older than the archive's copy: copied over it, never listed
  KeepShared,     // a shared file at least as new, or the archive's copy has no version: kept
  KeepProtected,  // a file there that Windows protects (or that cannot be asked): kept
};
// Versions are FileVersionNumber's; empty: the file has no version resource. Windows
// Installer's rule: a versioned file replaces an unversioned one, the higher of two versions
// wins (an equal one stays), an unversioned file never replaces one that is there (it may hold
// a user's changes).
SystemFilePlacement PlaceInSystemFolder(bool exists, bool protectedByWindows, std::optional<uint64_t> installedVersion,
                                        std::optional<uint64_t> archiveVersion);
// major.minor.build.revision (the two words of VS_FIXEDFILEINFO) as one number that orders them.
inline uint64_t FileVersionNumber(uint32_t ms, uint32_t ls) { return (static_cast<uint64_t>(ms) << 32) | ls; }

// What the step did with one top-level entry of the archive in the system folder.
struct VanSystemEntry {
  std::wstring name;
  bool placed = false;  // this step wrote it there (new, or over an older shared file)
  bool listed = false;  // it goes into the VAN list: the step made it in the system folder
};
// Whether this step placed the entry named so (any letter case).
bool PlacedInSystemFolder(const std::vector<VanSystemEntry>& entries, const std::wstring& name);

}  // namespace setup
