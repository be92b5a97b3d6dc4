/*
 * Turns list indexes, the edition code, file names and version numbers into the archive names, DLL
 * pairs, list text and placement verdicts that InstallVanModule and its helpers act on. The step
 * first asks for the archive name, then passes each unpacked entry through IsVanListEntry and each
 * file not being replaced outright through PlaceInSystemFolder. What it records per entry comes
 * back to PlacedInSystemFolder before a driver DLL is overwritten. No state is kept between calls,
 * so a result depends on the arguments and fixed tables alone.
 */
#include "install/van_rules.h"

#include "core/setup_const.h"
#include "platform/text.h"

namespace setup {

std::wstring VanArchiveName(int operatorIndex, unsigned editionCode) {
  if (operatorIndex < 0 || operatorIndex >= VanCount) return L"";
  std::wstring name = std::wstring(VanNames[operatorIndex]) + L".7z";
  bool extended = editionCode == 1 || editionCode == 2 || (editionCode >= 5 && editionCode <= 7);
  if (operatorIndex != 4 || !extended) return name;
  std::wstring out;
  // Copies the name and puts "_Ex" before each ".7z". The scan runs over name, not out, so the
  // ".7z" just written is not matched again.
  for (size_t i = 0; i < name.size();) {
    if (name.compare(i, 3, L".7z") == 0) {
      out += L"_Ex.7z";
      i += 3;
    } else {
      out += name[i++];
    }
  }
  return out;
}

std::optional<SecurityModulePackage> SecurityModuleFor(int securityIndex) {
  switch (securityIndex) {
    case 1: return SecurityModulePackage{L"SoftForum.7z", L"Pos_Installer.exe", L""};
    case 2: return SecurityModulePackage{L"SoftCamp.7z", L"SCSKFPInst.exe", L"usenewps2"};
    case 3: return SecurityModulePackage{L"SoftCamp.7z", L"SCSKFPInst.exe", L""};
    default: return std::nullopt;
  }
}

std::vector<DriverVariant> DriverVariantsFor(int operatorIndex, int securityIndex) {
  if (securityIndex <= 0) return {};
  std::vector<std::wstring> formats;
  if (operatorIndex == 5) formats = {L"Uvovan32%s.dll", L"TestUvovan32%s.dll"};
  if (operatorIndex == 6) formats = {L"AuthComm%s.dll"};
  std::vector<DriverVariant> out;
  // "AuthComm%s.dll" gives the pair AuthComm.dll and AuthCommS.dll.
  for (const auto& f : formats) out.push_back({text::Format(f, {L""}), text::Format(f, {L"S"})});
  return out;
}

bool IsVanListEntry(const std::wstring& name) {
  // Windows drops trailing blanks and dots when it opens a path, so such a name in the list would
  // point at a different file.
  if (name.empty() || name[0] == L'.' || name.back() == L' ' || name.back() == L'.') return false;
  for (wchar_t c : name)
    if (c < 0x20 || c == 0x7F || std::wstring(L"\\/:*?\"<>|").find(c) != std::wstring::npos) return false;
  return !text::IsReservedDeviceName(name);
}

std::wstring VanListText(const std::wstring& archiveName, const std::wstring& systemFolder,
                         const std::vector<std::wstring>& entries) {
  if (entries.empty()) return L"";
  std::wstring header = archiveName;
  if (header.size() >= 3 && text::EqualsNoCase(header.substr(header.size() - 3), L".7z")) header.resize(header.size() - 3);
  std::wstring out = L"[" + header + L"]\r\n";
  for (const auto& e : entries) out += systemFolder + e + L"\r\n";
  return out;
}

bool IsVanDriverSetupProgram(const std::wstring& name, bool isFolder) {
  return !isFolder && !name.empty() && name[0] != L'.' && text::WildcardMatch(L"*.exe", name);
}

SystemFilePlacement PlaceInSystemFolder(bool exists, bool protectedByWindows, std::optional<uint64_t> installedVersion,
                                        std::optional<uint64_t> archiveVersion) {
  if (!exists) return SystemFilePlacement::New;
  if (protectedByWindows) return SystemFilePlacement::KeepProtected;
  // Tested before the installed version, so when neither file has a version the one already there
  // stays.
  if (!archiveVersion) return SystemFilePlacement::KeepShared;
  if (!installedVersion || *archiveVersion > *installedVersion) return SystemFilePlacement::ReplaceShared;
  return SystemFilePlacement::KeepShared;
}

bool PlacedInSystemFolder(const std::vector<VanSystemEntry>& entries, const std::wstring& name) {
  // An entry the step kept has placed false and does not count, even if its name matches.
  for (const VanSystemEntry& e : entries)
    if (e.placed && text::EqualsNoCase(e.name, name)) return true;
  return false;
}

}  // namespace setup
