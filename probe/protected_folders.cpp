// The folders of the PC that no installation may be or contain: Windows', Program Files, the
// profiles and the special folders of its users.
#include "probe/probe.h"

#include "core/setup_folder_rules.h"
#include "platform/text.h"
#include "probe/windows_facts.h"

namespace setup {

namespace {
using plat::RegRoot;
using plat::SpecialFolder;
const wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
}  // namespace

// Reads the long forms of the path and of its parents; changes nothing.
std::wstring LongFolderForm(StepContext& c, const std::wstring& Path) {
  std::wstring folder = Path, rest;
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  while (!folder.empty() && !text::IsRootPath(folder)) {
    std::wstring longForm = c.platform.LongPathName(folder);
    if (!longForm.empty()) return rest.empty() ? longForm : text::AddBackslash(longForm) + rest;
    size_t cut = folder.find_last_of(L"\\/");
    if (cut == std::wstring::npos) break;
    rest = folder.substr(cut + 1) + (rest.empty() ? L"" : L"\\" + rest);
    folder = folder.substr(0, cut);
  }
  return L"";
}

// Reads: the Windows, system and Program Files folders found at start, the temporary folder,
// every special folder, the Program Files and Common Files values of both registry views, and the
// ProfileList key (the profiles root, All Users / Public / Default, ProgramData, every profile).
// Changes nothing. Leaves: each folder as Windows names it and in its long form; a ProfileList
// value that names no folder the setup can read is noted in the log.
std::vector<std::wstring> ProtectedFolderList(StepContext& c) {
  std::vector<std::wstring> found = {c.probe.WindowsFolder, c.probe.SystemFolder, c.probe.ProgramFilesFolder, c.platform.TempPath()};
  for (SpecialFolder which : {SpecialFolder::ProgramFiles, SpecialFolder::CommonFiles, SpecialFolder::Fonts, SpecialFolder::Profile,
                              SpecialFolder::Desktop, SpecialFolder::CommonDesktop, SpecialFolder::Documents, SpecialFolder::CommonDocuments,
                              SpecialFolder::StartMenu, SpecialFolder::CommonStartMenu, SpecialFolder::Programs, SpecialFolder::CommonPrograms,
                              SpecialFolder::AppData, SpecialFolder::LocalAppData, SpecialFolder::CommonAppData})
    found.push_back(c.platform.GetSpecialFolder(which));

  // Both Program Files folders of 64-bit Windows: the 32-bit view names the one a 32-bit program
  // sees, the native view the one of 64-bit programs.
  const RegRoot hklm = RegRoot::LocalMachine;
  for (const wchar_t* name : {L"ProgramFilesDir", L"CommonFilesDir", L"ProgramFilesDir (x86)", L"CommonFilesDir (x86)",
                              L"ProgramW6432Dir", L"CommonW6432Dir"}) {
    found.push_back(c.platform.RegReadString(hklm, kCurrentVersionKey, name).value_or(L""));
    found.push_back(c.platform.RegReadStringNative(hklm, kCurrentVersionKey, name).value_or(L""));
  }
  const std::wstring x86 = L" (x86)\\";
  if (c.probe.ProgramFilesFolder.size() > x86.size() && text::Lower(c.probe.ProgramFilesFolder).ends_with(x86))
    found.push_back(c.probe.ProgramFilesFolder.substr(0, c.probe.ProgramFilesFolder.size() - x86.size()));

  // The profiles: ProfilesDirectory, XP's names inside it, Vista's folders, then every profile.
  auto profileFolder = [&](const std::wstring& key, const std::wstring& name, const std::wstring& root) {
    std::optional<std::wstring> value = c.platform.RegReadString(hklm, key, name);
    if (!value || value->empty()) return std::wstring();
    std::wstring folder = ProfileListFolder(*value, c.probe.WindowsFolder, root);
    if (folder.empty()) c.platform.journal().Note(L"ProfileList: " + key + L" " + name + L" '" + *value + L"' names no folder the setup can read");
    return folder;
  };
  const std::wstring profilesRoot = profileFolder(kProfileListKey, L"ProfilesDirectory", L"");
  found.push_back(profilesRoot);
  for (const wchar_t* name : {L"AllUsersProfile", L"DefaultUserProfile", L"Default", L"Public", L"ProgramData"})
    found.push_back(profileFolder(kProfileListKey, name, profilesRoot));
  for (const std::wstring& sid : c.platform.RegSubKeyNames(hklm, kProfileListKey))
    found.push_back(profileFolder(std::wstring(kProfileListKey) + L"\\" + sid, L"ProfileImagePath", profilesRoot));

  std::vector<std::wstring> out, keys;
  auto add = [&](const std::wstring& folder) {
    if (folder.empty()) return;
    std::wstring key = FolderKey(folder);
    for (const std::wstring& k : keys)
      if (k == key) return;
    keys.push_back(key);
    out.push_back(folder);
  };
  for (const std::wstring& folder : found) {
    add(folder);
    add(LongFolderForm(c, folder));
  }
  return out;
}

}  // namespace setup
