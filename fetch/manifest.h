// The program manifest "CorvelSetup.ini" of the update server: its sections, its destination
// kinds and the rules of reading it, for the program step, the offline layout and the release
// check alike.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat {
class Platform;
}

namespace setup {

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

// The destination kinds a manifest line may name, in upper case; any other kind means the
// installation folder, as "APP" does.
inline constexpr const wchar_t* ManifestKinds[] = {L"WIN", L"SYS", L"DLL", L"DOWNLOAD", L"APP"};
// The kind read for a key without a value.
inline constexpr wchar_t DefaultManifestKind[] = L"APP";

// The sections that apply, in the order they are read: POS, BACK, COMMON, the edition's VAN code.
std::vector<std::wstring> ManifestSectionNames(bool pos, bool back, const std::wstring& vanCode);
// The sections that any choice of programs reads (POS, BACK, COMMON, this edition's VAN code).
std::vector<std::wstring> AllManifestSectionNames();

// The named sections, each with its lines as linesOf(section) gives them (key, value, in file
// order; nothing for a missing section). A key without a value reads as DefaultManifestKind.
std::vector<ManifestSection> ManifestSectionsFrom(
    const std::vector<std::wstring>& names,
    const std::function<std::vector<std::pair<std::wstring, std::wstring>>(const std::wstring&)>& linesOf);
// The named sections of the manifest file, read through the platform's profile functions
// (GetPrivateProfileStringW: a key named twice reads its first value both times), by the rule
// of ManifestSectionsFrom.
std::vector<ManifestSection> ReadManifestSections(plat::Platform& platform, const std::wstring& file,
                                                  const std::vector<std::wstring>& names);

// The entries of the sections in order, duplicates kept; the VAN section's names get
// "<code>/" in front (fetched from that subfolder).
std::vector<ManifestEntry> ManifestEntries(const std::vector<ManifestSection>& sections, const std::wstring& vanCode);
// The destination folder of a kind (kinds compared without regard to case); every folder given
// and returned ends with a backslash.
std::wstring DestinationFolder(const std::wstring& kind, const std::wstring& installFolder, const std::wstring& windowsFolder,
                               const std::wstring& systemFolder);
// One of ManifestKinds, compared without regard to case.
bool IsManifestKind(const std::wstring& kind);

// What is wrong with the manifest as fetched, in the words its box shows after the manifest's
// name; empty when it lists files for the chosen programs. head: its first bytes; sections: its
// section names as the profile functions read them; wanted: the sections that apply
// (ManifestSectionNames); entries: how many files those list. An empty file, a web page (an
// error page served in its place), a file without sections and one that lists nothing for the
// chosen programs are each told apart.
std::optional<std::wstring> ManifestFault(const std::string& head, const std::vector<std::wstring>& sections,
                                          const std::vector<std::wstring>& wanted, size_t entries);

// What is wrong with the manifest's sections for a release, one line each: a section that any
// choice reads and that is missing or empty, an entry that is not a plain file name (only the
// VAN section's files come from a subfolder), a destination kind that is not one of
// ManifestKinds. presentSections: the sections the file holds.
std::vector<std::wstring> ManifestProblems(const std::vector<ManifestSection>& sections,
                                           const std::vector<std::wstring>& presentSections);

}  // namespace setup
