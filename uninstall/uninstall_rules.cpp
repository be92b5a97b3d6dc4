// What the removal of an installation may delete, and the texts it writes.
#include "uninstall/uninstall_rules.h"

#include "app/setup_folder_rules.h"
#include "platform/text.h"

namespace setup {

std::wstring RemovalScope::RemoveFolderProblem(const std::wstring& folder, const std::wstring& longForm) const {
  return SetupFolderProblem(folder, longForm, protected_);
}

bool RemovalScope::MayRemoveFolder(const std::wstring& folder, const std::wstring& longForm) const {
  return RemoveFolderProblem(folder, longForm).empty();
}

bool RemovalScope::IsPlainEntryName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:*?") == std::wstring::npos;
}

bool RemovalScope::MayDeleteVanListEntry(const std::wstring& line) const {
  std::wstring system = text::AddBackslash(systemFolder_);
  if (systemFolder_.empty() || line.size() <= system.size()) return false;
  if (!text::StartsWithNoCase(line, system)) return false;
  std::wstring name = line.substr(system.size());
  return IsPlainEntryName(name) && text::IsWellFormedAbsolutePath(line) && !text::HasReservedDeviceName(line);
}

bool IsProductInstallation(const std::vector<std::wstring>& folderForms, const std::vector<std::wstring>& recordedFolders,
                           bool holdsProgramFile) {
  if (holdsProgramFile) return true;
  for (const std::wstring& form : folderForms)
    for (const std::wstring& recorded : recordedFolders)
      if (!form.empty() && !recorded.empty() && FolderKey(form) == FolderKey(recorded)) return true;
  return false;
}

bool HoldsDatabaseFile(const std::vector<std::wstring>& fileNames) {
  for (const std::wstring& name : fileNames)
    if (text::Contains(text::Lower(name), L".mdf")) return true;
  return false;
}

bool IsVanListPathLine(const std::wstring& line) { return !line.empty() && line[0] != L'['; }

std::wstring PendingDeleteLine(const std::wstring& path) { return L"del \"" + path + L"\""; }

std::wstring DeletionBatchText(const std::vector<std::wstring>& pendingLines, const std::wstring& batchPath) {
  std::wstring out;
  for (const std::wstring& line : pendingLines) out += line + L"\r\n";
  return out + PendingDeleteLine(batchPath) + L"\r\n";
}

std::wstring ParentFolder(const std::wstring& folder) {
  size_t cut = folder.find_last_of(L'\\');
  return cut == std::wstring::npos ? L"" : folder.substr(0, cut);
}

}  // namespace setup
