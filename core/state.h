// The state the steps of a run share, as plain data: what the probe found on the PC and the
// run's own state. The window holds one of each; a step is given the parts it reads or changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace setup {

// A titled top-level window seen by the installer dialog watcher.
struct TWindowList {
  uintptr_t Handle = 0;
  std::wstring Caption;
};

// What the probe found on this PC. Filled at start-up; a step that installs a component brings
// the component's entry up to date.
struct ProbeState {
  // ---- Windows facts ----
  int32_t WindowsMajorVersion = 0;
  int32_t WindowsMinorVersion = 0;
  int32_t WindowsServicePack = 0;
  bool WindowsServer = false;
  bool Windows64bit = false;
  bool WindowsEmbedded = false;
  // ---- Windows' folders, each ending with "\" ----
  std::wstring WindowsFolder;
  std::wstring SystemFolder;
  std::wstring ProgramFilesFolder;
  // ---- installed components ----
  double DotNetFxVersion = 0;
  double InstallerVersion = 0;
  double PowerShellVersion = 0;
  double SQLVersion = 0;
  std::wstring SQLPort;  // filled once by DetectInstalledComponents ("4171" when none is configured)
  bool SoftForumInstalled = false;
  bool DBFileInstalled = false;
  // ---- the earlier installation ----
  std::wstring ProgramInstalledFolder;
};

// What the install run came to, for the exit code.
struct RunRecord {
  bool pressed = false;         // the install run started
  bool completed = false;       // all ten steps returned true
  bool restartStarted = false;  // Windows was asked to restart
  bool restartNeeded = false;   // a restart was due and /norestart held it back
  std::wstring stoppedStep;     // the step that stopped the run
};

// The run's own state: where its files are, what it was started for, and what it must undo or
// keep at its end.
struct RunState {
  std::wstring SourceFolder;       // the fetched files, ending with "\"
  std::wstring SevenZipSetupFile;  // the self-extracting package the setup was started from, or ""
  bool UninstallMode = false;      // started with /uninstall
  std::wstring UninstallFolder;    // the folder /uninstall names, ending with "\"
  // The temporary folder the source folder was chosen in, and whether this run made, emptied or
  // was started from the source folder (only then may the end of the run delete it).
  std::wstring tempFolder;
  bool sourceFolderOwned = false;
  bool resumeSaved = false;  // this run wrote a resume record
  RunRecord record;
  // The top-level windows the dialog watcher saw last; ProcessList points at processList while
  // the window lives.
  std::vector<TWindowList> processList;
  std::vector<TWindowList>* ProcessList = nullptr;
};

}  // namespace setup
