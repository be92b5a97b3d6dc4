// Decisions of installing the programs that need no I/O: their files (MDAC, controls), their
// registration (uninstall entry, Config.ini) and their shortcuts.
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
// A control to register after copying: ".ocx" anywhere in the lower-cased name.
bool IsControlFile(const std::wstring& name);

// ---- registration ----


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
}  // namespace setup
