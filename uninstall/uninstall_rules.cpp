// What the removal of an installation may delete, and the texts it writes.
#include "uninstall/uninstall_rules.h"

#include "core/setup_const.h"
#include "core/setup_folder_rules.h"
#include "platform/text.h"

namespace setup {

// Judges paths and file names purely as text, and builds or parses the command and batch lines the
// removal exchanges with Windows. The scope's folders are fixed at construction, so callers gather
// them first. An empty problem text means permission, which MayRemoveFolder turns into a yes or
// no.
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
  // The closing backslash makes the prefix test stop at a folder boundary: with C:\Win\Sys, the
  // line C:\Win\Sys2\a.dll does not match.
  if (systemFolder_.empty() || line.size() <= system.size()) return false;
  if (!text::StartsWithNoCase(line, system)) return false;
  std::wstring name = line.substr(system.size());
  // A backslash left in the name fails here, so entries of deeper subfolders are refused too.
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
  // The batch's own deletion must come last, since the lines before it still have to run from that
  // file.
  return out + PendingDeleteLine(batchPath) + L"\r\n";
}

std::wstring ParentFolder(const std::wstring& folder) {
  size_t cut = folder.find_last_of(L'\\');
  return cut == std::wstring::npos ? L"" : folder.substr(0, cut);
}

std::wstring UninstallCommand(const std::wstring& setupCopy, const std::wstring& installFolder) {
  return setupCopy + L" /uninstall \"" + installFolder + L"\" " + std::wstring(EditionName);
}

std::wstring UninstallCommandFolder(const std::wstring& command) {
  const std::wstring lower = text::Lower(command), sw = L"/uninstall";
  size_t at = lower.find(sw);
  // Skips longer words such as /uninstaller: the switch counts only before a blank or at the end
  // of the command.
  while (at != std::wstring::npos && at + sw.size() < lower.size() && lower[at + sw.size()] != L' ' && lower[at + sw.size()] != L'\t')
    at = lower.find(sw, at + 1);
  if (at == std::wstring::npos) return L"";
  size_t from = command.find_first_not_of(L" \t", at + sw.size());
  if (from == std::wstring::npos) return L"";
  if (command[from] == L'"') {
    size_t end = command.find(L'"', from + 1);
    // A quote that is never closed yields no folder rather than a guessed one.
    return end == std::wstring::npos ? L"" : command.substr(from + 1, end - from - 1);
  }
  // Without a later blank the count is huge, and substr cuts it to the rest of the command.
  return command.substr(from, command.find_first_of(L" \t", from) - from);
}

}  // namespace setup
