// The main window object of the setup. One run of the setup is one TSetupMainForm: it owns the
// whole state (detected facts, folders, modes) and the selection controls; every install step,
// probe and helper is one of its methods, defined in the folder of its subsystem.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/setup_const.h"
#include "app/unattended.h"
#include "core/prompts.h"
#include "core/state.h"
#include "db/database.h"
#include "fetch/program_runner.h"
#include "fetch/download.h"
#include "fetch/sums.h"
#include "install/van_rules.h"
#include "platform/platform.h"
#include "ui/form.h"

namespace setup {

class RemovalScope;
struct RemovalFacts;
struct RemovalPlan;

// One element per file of a download request: true where the file is in SourceFolder.
using THTTPResult = std::vector<bool>;

class TSetupMainForm : public ui::Form, public Prompts {
 public:
  // args: the command line without the executable, switches already taken out.
  TSetupMainForm(plat::Platform& platform, Settings settings, std::vector<std::wstring> args);
  ~TSetupMainForm() override;

  plat::Platform& platform() { return platform_; }
  const Settings& settings() const { return settings_; }

  // ---- state the steps share ----
  ProbeState probe;  // what the probe found on this PC
  RunState run;      // the run's own state

  // ---- services the steps call, built once per run ----
  Runner runner;      // programs, file copies, folders
  Database db;        // the connection to the engine, the engine service's waits

  // ---- the window's parts ----
  ui::Image* TitleImage;
  ui::Label* VersionLabel;
  ui::Label* TitleLabel;
  ui::Label* TitleSubLabel;
  ui::Button* SetupButton;
  ui::Button* CloseButton;
  ui::Panel* MainPanel;
  ui::Bevel* SQLBevel;
  ui::Bevel* ProgramBevel;
  ui::Label* SetupFolderLabel;
  ui::Button* SetupFolderButton;
  ui::Label* ProgramBackLabel;
  ui::Label* ProgramPosLabel;
  ui::Label* VanModuleLabel;
  ui::Label* SQLEngineLabel;
  ui::Label* SQLDBFileLabel;
  ui::CheckBox* VanModuleCheckBox;
  ui::CheckBox* ProgramBackCheckBox;
  ui::CheckBox* ProgramPosCheckBox;
  ui::CheckBox* SQLEngineCheckBox;
  ui::CheckBox* SQLDBFileCheckBox;
  ui::ComboBox* VanModuleComboBox;
  ui::ComboBox* SQLEngineComboBox;
  ui::Edit* SetupFolderEdit;
  ui::ComboBox* VanSecurityModuleComboBox;
  ui::Panel* ProgressPanel;
  ui::Shape* ProgressShape;
  ui::Label* ProgressLabel;
  ui::Label* ProgressTitleLabel;
  ui::ProgressBar* ProgressBar;
  ui::Timer* Timer;

  // ---- event handlers ----
  void FormCreate(ui::Control* Sender);
  void FormShow(ui::Control* Sender);
  void FormClose(ui::Control* Sender, bool& Action);
  void FormDestroy(ui::Control* Sender);
  void CheckBoxClick(ui::Control* Sender);
  void CheckBoxLabelClick(ui::Control* Sender);
  void SetupFolderButtonClick(ui::Control* Sender);
  void SetupButtonClick(ui::Control* Sender);
  void CloseButtonClick(ui::Control* Sender);
  void TimerTimer(ui::Control* Sender);

  // ---- shared operations ----
  void ShowInfoMessage(const std::wstring& Text) override;
  void ShowErrorMessage(const std::wstring& Text) override;
  bool ShowQuestionMessage(const std::wstring& Text) override;
  static int32_t TextToInteger(const std::wstring& Text);
  static double TextToFloat(const std::wstring& Text);
  static std::wstring AddBackslash(const std::wstring& Folder);
  void SetProgressText(const std::wstring& Text) override;
  static std::wstring SetupCaption();

  // ---- Windows facts ----
  void GetWindowsVersion(int32_t& Major, int32_t& Minor, int32_t& ServicePack, bool& Server, bool& Is64bit, bool& Embedded);
  std::wstring GetFileVersionMajorMinor(const std::wstring& FileName);
  std::wstring GetFileVersionText(const std::wstring& FileName);

  // ---- folders that are not ours (probe/protected_folders.cpp) ----
  // The folders no installation folder may be or contain (see SetupFolderProblem), each as
  // Windows names it and in its long form.
  std::vector<std::wstring> ProtectedFolderList();
  // The long form of a path: its longest existing part with every short name resolved, followed
  // by the rest as given; "" when nothing of it past the root exists.
  std::wstring LongFolderForm(const std::wstring& Path);

  // ---- selection ----
  void FillCaptionsAndLists();
  bool BrowseForFolder(std::wstring& Folder);

  // ---- earlier installation and source folder ----
  void FindInstalledProgram();
  void CleanLeftovers();

  // ---- downloads, archive extraction, the newer-setup check ----
  void DownloadFiles(const std::wstring& Caption, const std::vector<std::wstring>& FileNames, bool CheckNewer,
                     const std::wstring& URL, THTTPResult& Results);
  bool DownloadFile(const std::wstring& Caption, const std::wstring& FileName, bool CheckNewer, const std::wstring& URL);
  // The HTTP client's work event: the bar follows the bytes received, and the window's messages
  // are processed (so the cancel button works).
  void HTTPWork(plat::HttpClient* Sender, int WorkMode, int64_t WorkCount);
  std::wstring CommonSetupURL() const;
  std::wstring DefaultSetupURL() const;
  // Fetches 7za.exe (common folder) and the archive (from ArchiveURL, ending with "/") with
  // CheckNewer true, shows ProgressText (when not empty) and unpacks (RunSevenZip). Done only
  // when both files arrived and the extractor ended with 0 or 1.
  UnpackOutcome SevenZipExtract(const std::wstring& Caption, const std::wstring& Archive, const std::wstring& ArchiveURL,
                                const std::wstring& Target, SevenZipLayout Layout, const std::wstring& ProgressText);
  // Runs SourceFolder\7za.exe hidden and waits: "x -y" of SourceFolder + Archive into Target by
  // the layout. An exit code of 2 or more (an archive it cannot open) is a failure, logged.
  UnpackOutcome RunSevenZip(const std::wstring& Archive, const std::wstring& Target, SevenZipLayout Layout);
  // The reason a step shows after its own message for an unpack that was not done: the archive
  // and the exit code, or the system's text for an extractor that could not be started.
  std::wstring UnpackFailureText(const UnpackOutcome& Outcome, const std::wstring& Archive);
  void CheckSetupVersion();

  // The waits of a download. Connect and header waits are short so that an unreachable server
  // is known within seconds; a transfer allows 20 minutes between two pieces of data, but fails
  // when it moves fewer than lowSpeedBytes in lowSpeedPeriodMs (LowSpeedWatch), so a wait for
  // data is never longer than that period.
  struct DownloadTimeouts {
    int connectMs = 1000;
    int headReadMs = 1000;
    int getReadMs = 20 * 60 * 1000;
    int64_t lowSpeedBytes = 1024;
    int lowSpeedPeriodMs = 60 * 1000;
    // The wait for a transfer's data, and its low-speed rule for a request made at nowMs.
    int TransferReadMs() const { return getReadMs < lowSpeedPeriodMs ? getReadMs : lowSpeedPeriodMs; }
    LowSpeedWatch LowSpeed(uint64_t nowMs) const { return LowSpeedWatch(lowSpeedBytes, static_cast<uint64_t>(lowSpeedPeriodMs), nowMs); }
  };
  DownloadTimeouts downloadTimeouts;

  // ---- checksum lists of the server's folders (fetch/sums_check.cpp) ----
  // What this run learned of one folder's SHA256SUMS: its state and, when listed, its lines.
  struct FolderSums {
    SumsState state = SumsState::Unreachable;
    std::vector<SumsEntry> list;
  };
  // The folder's list (folder address ending with "/"), fetched with its signature when
  // TrustedSumsKey is set the first time this run asks, and noted in the log then; later calls
  // give what the first one learned, unless the server did not answer (then they ask again).
  const FolderSums& SumsOfFolder(plat::HttpClient& client, const std::wstring& folderAddress);
  // The folder's list when this run has already asked for it.
  const FolderSums* KnownSumsOfFolder(const std::wstring& folderAddress) const;
  SumsUse UseOfFolderSums(const FolderSums& sums) const;
  // The SHA-256 of a file of the PC (64 lower-case hex digits); empty when unreadable. A file
  // this run has hashed already (fetched and checked, or read) is not read again while its size
  // and last-write time are the ones it had then.
  std::optional<std::string> FileSha256(const std::wstring& path);
  // Notes the hash of a file as it is now (its size and last-write time), for FileSha256.
  void RememberFileSha256(const std::wstring& path, const std::string& sum);

  // ---- the ten install steps ----
  bool InstallDotNetFramework();
  bool InstallWindowsInstaller();
  bool InstallPowerShell();
  bool InstallSQLEngine();
  bool InstallDatabaseFile();
  bool InstallProgramFiles();
  // What InstallProgramFiles would do now, as lines: reads what it reads before it copies (the
  // manifest fetched into the source folder); changes nothing else.
  std::vector<std::wstring> ProgramFilesPlanLines();
  bool InstallVanModule();
  bool InstallFonts();
  bool InstallThemesAndTools();
  bool RegisterProgram();

  // ---- resume after a restart, and the restart ----
  // Records the selection and folder and registers the setup to run once at the next logon.
  void SaveResumeState();
  // A resume record (a readable "SetupOption") waits for the setup the restart starts.
  bool ResumeRecordPending();
  // Tells the user, then asks Windows to restart; the caller closes the window.
  void RestartWindows();
  // A runtime package from the common update folder, run shown and waited for. A main package
  // that cannot be fetched or started shows the step's error box and gives false; a follow-up's
  // failure is logged and gives false without a box.
  bool InstallRuntimePackage(const std::wstring& Package, const std::wstring& Switches, const std::wstring& Name, bool FollowUp);
  // The runtime step's error box: "<Name> could not be installed" and the last error's text.
  void ShowRuntimeInstallError(const std::wstring& Name);
  // ---- parts of the VAN module step ----
  bool FailVanModule(const std::wstring& Message);  // unchecks the VAN box, shows the box: false
  // False after the step's box.
  bool UnpackVanArchive(const std::wstring& Archive, const std::wstring& SetupFolder, const std::wstring& Title,
                        std::vector<VanSystemEntry>& Placed);
  bool PlaceVanFiles(const std::wstring& From, const std::wstring& To, bool Replace, std::vector<VanSystemEntry>* Top);
  std::wstring VersionTextOf(const std::wstring& File);  // the stamp, or "no version"
  void UseSecurityDriverBuild(const DriverVariant& Variant, const std::wstring& SetupFolder, const std::vector<VanSystemEntry>& Placed);
  void RegisterVanModuleEntries(const std::wstring& Archive, const std::vector<VanSystemEntry>& Placed);
  void RunVanDriverSetups();
  bool InstallSecurityModule();

  // ---- parts of the themes and tools step ----
  void InstallThemes();
  void InstallRemoteSupportControl();
  void ImportSetupFolderRegistryFiles();

  // ---- network access ----
  // Adds the firewall rules for the engine's port and the programs of Folder ("": the folder typed
  // in SetupFolderEdit), or deletes the program rules when Allow is false.
  void SetFirewallRules(const std::wstring& Folder, bool Allow);

  // ---- database engine, connection and network (db/, probe/components.cpp) ----
  // Stops MSSQLSERVER, writes SQLPort into the engine's configuration and starts it again.
  void ConfigureSQLServerNetwork();
  // Whether the engine of SQLVersion keeps its configuration in the native (64-bit) view.
  bool SQLEngineInNativeView();
  // The parts of InstallDatabaseFile.
  enum class PartResult { Go, Skip, Stop };
  PartResult InstallDatabaseFilePart(const std::wstring& label, bool& attached);
  void CreateDatabaseLogins(const std::wstring& label);
  void ClearScriptRecord();

  // ---- controls ----
  // Self-registers a control in-process: verifies its signature, loads it, calls its
  // DllRegisterServer, frees it. A failure is thrown and ends the install run.
  void RegisterControl(const std::wstring& File);

  // ---- removal of an installation (uninstall/uninstall.cpp) ----
  RemovalScope UninstallScope();
  std::vector<std::wstring> RecordedInstallFolders();
  RemovalFacts ReadRemovalFacts(const RemovalScope& scope, bool VanModuleOnly);
  // The removal UninstallProgram would carry out now (reads only).
  RemovalPlan BuildRemovalPlan(bool VanModuleOnly);
  void ApplyRemovalPlan(const RemovalPlan& plan, std::vector<std::wstring>& Pending);
  void AskProgramsToEnd();
  void RemoveRegistryEntries(const std::vector<std::wstring>& Pending);

  // ---- shortcuts ----
  bool CreateShortcut(const std::wstring& Target, const std::wstring& Arguments, const std::wstring& LinkName,
                      const std::wstring& ProgramGroup, bool OnDesktop, bool InProgramGroup);
  std::wstring FindShortcut(const std::wstring& Folder, const std::wstring& TargetName);
  void DeleteShortcut(const std::wstring& TargetName, bool FromDesktop, bool FromProgramsMenu);

  // ---- start-up: installed components, compatibility layer, resume record; and the removal ----
  bool DetectInstalledComponents(bool TestDatabase);
  void SetCompatibilityLayer();
  bool RestoreResumeState();
  // False only with VanModuleOnly, when files of the old VAN module are in use (after its box).
  bool UninstallProgram(bool VanModuleOnly);

  // The ten steps in their order. Tests may replace one (a step that fails or throws).
  struct InstallStep {
    std::wstring name;
    std::function<bool()> run;
  };
  std::vector<InstallStep>& installSteps() { return installSteps_; }

  // Chosen: box enabled and checked.
  static bool Chosen(const ui::CheckBox* box) { return box->enabled && box->checked(); }
  // The positional argument n (counted from 1), or "".
  std::wstring Argument(size_t n) const;
  // The system's text for the last Windows error.
  std::wstring LastErrorText();
  // A journal note about the run's progress (steps, decisions).
  void LogStep(const std::wstring& step, const std::wstring& detail);

  // ---- unattended runs (app/unattended_run.cpp) ----
  // What the install run came to, for the exit code.
  struct RunRecord {
    bool pressed = false;         // the install run started
    bool completed = false;       // all ten steps returned true
    bool restartStarted = false;  // Windows was asked to restart
    bool restartNeeded = false;   // a restart was due and /norestart held it back
    std::wstring stoppedStep;     // the step that stopped the run
  };
  void SetUnattended(const UnattendedOptions& o) { unattended_ = o; }
  // The rehearsal's --plan: the install button and a confirmed removal record their plan
  // ("plan" events) and end the run, nothing applied.
  void SetPlanOnly(bool on) { planOnly_ = on; }
  const UnattendedOptions& unattended() const { return unattended_; }
  const RunRecord& runRecord() const { return runRecord_; }
  void ApplyUnattendedSelection();
  RunOutcome UnattendedOutcome() const;

 private:
  void BuildWindow();
  void ApplySelectionRules(ui::Control* Sender);
  void ApplyEditionRules();
  void EnterBusyState();
  void LeaveBusyState();
  bool ValidateSetupFolder();
  // --plan: records what the install button would have done, as far as it can be known before
  // the steps run (the program files of the chosen programs), and ends the run.
  void RecordInstallPlan(bool folderNeeded);
  void RecordPlan(const std::wstring& step, const std::vector<std::wstring>& lines);
  bool planOnly_ = false;
  bool RunInstallSteps();
  std::vector<InstallStep> DefaultInstallSteps();

  plat::Platform& platform_;
  // At the end of a run that wrote a resume record: the source folder is marked and kept for the
  // run after the restart. False when it is not to be kept (or the mark cannot be written).
  bool KeepSourceFolderForResume();
  Settings settings_;
  std::vector<std::wstring> args_;
  std::vector<InstallStep> installSteps_;
  uint64_t lastTransferRecordMs_ = 0;
  std::wstring transferAddress_;
  std::map<std::wstring, FolderSums> folderSums_;  // by folder address
  FolderSums lastUnreachableSums_;                 // the answer for a folder whose list did not come
  // The files this run hashed: by path in lower case, with the size and last-write time they had.
  struct HashedFile {
    int64_t size = 0;
    uint64_t written = 0;
    std::string sum;
  };
  std::map<std::wstring, HashedFile> hashedFiles_;
  UnattendedOptions unattended_;
  RunRecord runRecord_;
};

}  // namespace setup
