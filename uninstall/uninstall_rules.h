// What the removal of an installation may delete, and the texts it writes. No I/O here.
#pragma once

#include <string>
#include <vector>

namespace setup {

// The one place that says what a removal may delete.
class RemovalScope {
 public:
  // protectedFolders: the folders that are not ours (see SetupFolderProblem), each as Windows
  // names it and in its long form.
  RemovalScope(std::wstring systemFolder, std::vector<std::wstring> protectedFolders)
      : systemFolder_(std::move(systemFolder)), protected_(std::move(protectedFolders)) {}

  // The folder may be emptied and removed: a folder the install run would accept too (see
  // SetupFolderProblem: a full, well-formed path without a device name, no root, and neither is
  // nor contains a protected folder). longForm is the folder's long form where it exists ("" otherwise).
  bool MayRemoveFolder(const std::wstring& folder, const std::wstring& longForm) const;
  // Why not ("" when it may).
  std::wstring RemoveFolderProblem(const std::wstring& folder, const std::wstring& longForm) const;
  // An entry of the installation folder, as listed: a plain name (not ".", "..", nothing with a
  // backslash, slash or wildcard).
  static bool IsPlainEntryName(const std::wstring& name);
  // A line of the VAN list file names a file to remove: a well-formed path of an entry directly
  // inside the system folder (that is all the VAN module step writes there).
  bool MayDeleteVanListEntry(const std::wstring& line) const;

 private:
  std::wstring systemFolder_;
  std::vector<std::wstring> protected_;
};

// The folder given to /uninstall is this product's installation: it is (as given or in its long
// form, folderForms) one of the folders the PC records for it (the application key's "path", the
// folder of the uninstall entry's command; each as recorded and in its long form), or holds one of
// the product's program files (holdsProgramFile). A folder inside or around a recorded one is not.
bool IsProductInstallation(const std::vector<std::wstring>& folderForms, const std::vector<std::wstring>& recordedFolders,
                           bool holdsProgramFile);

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

// The uninstall command: <setup copy> /uninstall "<folder>" Mart.
std::wstring UninstallCommand(const std::wstring& setupCopy, const std::wstring& installFolder);
// The folder an uninstall command names: the argument after "/uninstall" (any letter case), up to
// its closing quote or, unquoted, up to the next blank; "" when there is none.
std::wstring UninstallCommandFolder(const std::wstring& command);

}  // namespace setup
