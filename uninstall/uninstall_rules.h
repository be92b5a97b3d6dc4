// What the removal of an installation may delete, and the texts it writes. No I/O here.
#pragma once

#include <string>
#include <vector>

namespace setup {

// The folders a removal must never take away, each as the setup sees it (any of them may be
// empty when Windows did not give it).
struct ProtectedFolders {
  std::wstring windowsFolder, systemFolder, programFilesFolder;
  // The user-profile and all-users folders: desktops, documents, Programs menus, application data.
  std::vector<std::wstring> profileFolders;
};

// The one place that says what a removal may delete.
class RemovalScope {
 public:
  explicit RemovalScope(ProtectedFolders folders) : folders_(std::move(folders)) {}

  // The installation folder may be emptied and removed: an absolute, well-formed path that the
  // install run would accept too (no drive or share root, not the Windows, system or Program
  // Files folder, no reserved device name), and none of the profile folders. longForm is the
  // folder's long form where it exists ("" otherwise), so that short names are seen through.
  bool MayRemoveFolder(const std::wstring& folder, const std::wstring& longForm) const;
  // An entry of the installation folder, as listed: a plain name (not ".", "..", nothing with a
  // backslash, slash or wildcard).
  static bool IsPlainEntryName(const std::wstring& name);
  // A line of the VAN list file names a file to remove: a well-formed path of an entry directly
  // inside the system folder (that is all the VAN module step writes there).
  bool MayDeleteVanListEntry(const std::wstring& line) const;

 private:
  ProtectedFolders folders_;
};

// A subfolder of the installation folder is kept when a file directly inside it has ".mdf" in
// its name (any letter case): it holds the database.
bool HoldsDatabaseFile(const std::vector<std::wstring>& fileNames);

// The lines of the VAN list file that name files: not empty and not starting with "[".
bool IsVanListPathLine(const std::wstring& line);

// del "path"
std::wstring PendingDeleteLine(const std::wstring& path);
// The deletion batch file: the pending lines in their order, then its own deletion; CR LF after
// every line.
std::wstring DeletionBatchText(const std::vector<std::wstring>& pendingLines, const std::wstring& batchPath);

// The parent of a folder given without a trailing backslash ("D:\A\B" gives "D:\A", "D:\A" gives
// "D:"); "" when there is none.
std::wstring ParentFolder(const std::wstring& folder);

}  // namespace setup
