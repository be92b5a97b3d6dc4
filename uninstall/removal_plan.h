// The removal of an installation as a plan: what the PC showed before anything is removed, the
// operations that follow from it in their order with what each may touch, and the refusal that
// leaves the PC untouched. No I/O here: the removal reads the facts, builds the plan, and applies
// it; the rehearsal's --plan prints it instead.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uninstall/uninstall_rules.h"

namespace setup {

// What the PC showed before the removal; the folder's own facts (controls, entries, climb) are
// read only for a folder the removal may take (RefuseRemovalFolder is empty).
struct RemovalFacts {
  bool vanModuleOnly = false;  // the VAN module step's removal of the modules alone
  std::wstring folder;         // as given to /uninstall, with a trailing backslash
  bool folderExists = false;
  std::wstring longForm;                     // the folder's long form ("" when it has none)
  std::vector<std::wstring> recordedFolders;  // RecordedInstallFolders
  bool holdsProgramFile = false;              // one of the product's executables is in it
  std::wstring windowsFolder, systemFolder, programFilesFolder;  // each with a trailing backslash
  std::wstring setupFileName;                 // the setup's own file name (its uninstall shortcut)
  std::vector<std::wstring> controls;         // the ".ocx" files directly in the folder
  struct Entry {
    std::wstring name;
    bool isFolder = false;
    std::vector<std::wstring> files;  // of a subfolder: the files directly in it
  };
  std::vector<Entry> entries;  // the folder's own entries (plain names)
  // The folder without its trailing backslash, then each of its parents, with its long form.
  std::vector<std::pair<std::wstring, std::wstring>> climb;
  bool vanListExists = false;
  std::vector<std::wstring> vanListLines;  // the VAN list file's lines, in order
};

enum class RemovalOpKind {
  RemoveFirewallRules,  // path: the folder whose programs' rules go
  DeleteShortcut,       // path: the target's file name; fromDesktop
  UnregisterControl,    // path: a control in the folder (regsvr32 /u)
  RunUninstaller,       // path: a module's uninstaller, run with "-u"
  SkipVanListLine,      // path: a line naming nothing the removal may delete (logged)
  DeleteVanFile,        // path: a file directly in the system folder; unregister: a control first
  DeleteVanList,        // path: the VAN list file
  AskProgramsToEnd,     // the product's windows, three rounds
  DeleteFile,           // path: a file directly in the folder
  DeleteFolder,         // path: a subfolder without a database file, with all in it
  KeepFolder,           // path: a subfolder with a database file (logged)
  RemoveFolderIfEmpty,  // path: the folder, then its parents: removed while each is empty
  RemoveRegistryEntries,  // "path" of the application key, the deletion batch file, the uninstall entry
};

struct RemovalOp {
  RemovalOpKind kind;
  std::wstring path;
  bool fromDesktop = false;
  bool unregister = false;
};

// Why the folder is not removed: the box the technician sees, and the log's reason ("" for none).
struct RemovalRefusal {
  std::wstring box, log;
};

struct RemovalPlan {
  std::optional<RemovalRefusal> refusal;  // set: the plan holds no operation
  std::vector<RemovalOp> ops;
};

// The refusal of a folder that must not be removed: one that is missing, inside the Windows
// folder, is or contains a folder that is not ours, or is not this product's installation.
std::optional<RemovalRefusal> RefuseRemovalFolder(const RemovalFacts& facts, const RemovalScope& scope);

// The VAN list file of the system folder.
std::wstring VanListFile(const std::wstring& systemFolder);

// The removal's operations in their order. With vanModuleOnly only the module uninstallers and
// the VAN list's files; otherwise, unless refused, the whole installation but its database folders.
RemovalPlan PlanRemoval(const RemovalFacts& facts, const RemovalScope& scope);

// The plan as a technician reads it, one line per operation.
std::vector<std::wstring> DescribeRemovalPlan(const RemovalPlan& plan);

}  // namespace setup
