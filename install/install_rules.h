// Decisions of the program file, registration and shortcut steps that need no I/O.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace setup {

// ---- program files ----

// "FullInstallVer" of MDAC cut to its major and minor number ("2.81.1117.0" -> "2.81"); "" when
// it counts as missing (4 characters or fewer, or no "x.y" of 3 to 5 characters at its start).
std::wstring MdacMajorMinor(const std::wstring& fullInstallVer);

// The MDAC installer, run on 32-bit workstation Windows whose MDAC is older than 2.81.
inline constexpr wchar_t MdacPackage[] = L"MDAC_TYP.exe";
// The program manifest, in the edition's server folder.
inline constexpr wchar_t ManifestFileName[] = L"CorvelSetup.ini";

// One line of the program manifest: the file's name below the manifest's server folder, and
// where it goes ("WIN", "SYS", "DLL", "Download"; anything else: the installation folder).
struct ManifestEntry {
  std::wstring name;
  std::wstring kind;
};
struct ManifestSection {
  std::wstring name;
  std::vector<std::pair<std::wstring, std::wstring>> lines;  // key (file name), value (kind), in file order
};
// The sections that apply, in the order they are read: POS, BACK, COMMON, the edition's VAN code.
std::vector<std::wstring> ManifestSectionNames(bool pos, bool back, const std::wstring& vanCode);
// The entries of the sections in order, duplicates kept; the VAN section's names get
// "<code>/" in front (fetched from that subfolder).
std::vector<ManifestEntry> ManifestEntries(const std::vector<ManifestSection>& sections, const std::wstring& vanCode);
// The destination folder of a kind (kinds compared without regard to case); every folder given
// and returned ends with a backslash.
std::wstring DestinationFolder(const std::wstring& kind, const std::wstring& installFolder, const std::wstring& windowsFolder,
                               const std::wstring& systemFolder);
// The destination kinds a manifest line may name, in upper case; any other kind means the
// installation folder, as "APP" does.
inline constexpr const wchar_t* ManifestKinds[] = {L"WIN", L"SYS", L"DLL", L"DOWNLOAD", L"APP"};
// What is wrong with the manifest as fetched, in the words its box shows after the manifest's
// name; empty when it lists files for the chosen programs. head: its first bytes; sections: its
// section names as the profile functions read them; wanted: the sections that apply
// (ManifestSectionNames); entries: how many files those list. An empty file, a web page (an
// error page served in its place), a file without sections and one that lists nothing for the
// chosen programs are each told apart.
std::optional<std::wstring> ManifestFault(const std::string& head, const std::vector<std::wstring>& sections,
                                          const std::vector<std::wstring>& wanted, size_t entries);
// A control to register after copying: ".ocx" anywhere in the lower-cased name.
bool IsControlFile(const std::wstring& name);

// ---- registration ----

// The uninstall command: <setup copy> /uninstall "<folder>" Mart.
std::wstring UninstallCommand(const std::wstring& setupCopy, const std::wstring& installFolder);
// The folder an uninstall command names: the argument after "/uninstall" (any letter case), up to
// its closing quote or, unquoted, up to the next blank; "" when there is none.
std::wstring UninstallCommandFolder(const std::wstring& command);
// The application key of an edition (6 and 7 add "\0001").
std::wstring ApplicationKey(unsigned editionCode);

struct ConfigWrite {
  std::wstring section, key, value;
};
// The database keys: written over what is there (overwrite), or only where missing.
struct ConfigDatabase {
  bool overwrite = false;
  std::wstring ip, port, name;
};
// Every write of "Config.ini" in its order. present(section, key) tells whether the file holds
// the key already (an empty value counts); keys that are missing, and the keys written always,
// are written.
std::vector<ConfigWrite> ConfigIniWrites(const std::function<bool(const std::wstring&, const std::wstring&)>& present,
                                         const ConfigDatabase& database, const std::wstring& vanCode,
                                         const std::wstring& titleWebAddress);

// ---- shortcuts ----

struct ShortcutSpec {
  std::wstring target, arguments, name;
  bool onDesktop = false, inProgramGroup = false;
};
// The product's three shortcuts in their order: back-office, POS, uninstall.
std::vector<ShortcutSpec> ProductShortcuts(const std::wstring& installFolder, const std::wstring& setupCopy);
// "Tavelo <name> 프로그램".
std::wstring LinkDescription(const std::wstring& linkName);
// The target's folder without its trailing backslash.
std::wstring LinkWorkingFolder(const std::wstring& target);
// A listed name that may be a link: ".lnk" anywhere in the lower-cased name.
bool IsLinkFileName(const std::wstring& name);
// Whether a link whose target path is targetPath points to a file named targetName (exact case).
bool LinkTargets(const std::wstring& targetPath, const std::wstring& targetName);
// The folders that may be removed, in order, once the link at linkPath is gone: the folder that
// held it, then its parents, each strictly below the all-users Programs folder. Nothing for a
// link that is not below that folder, or for a path with an empty, "." or ".." part.
std::vector<std::wstring> FoldersToRemoveAfterLink(const std::wstring& linkPath, const std::wstring& programsFolder);

}  // namespace setup
