// The simulated store PC: a Platform that works on a machine profile folder (machine.ini,
// registry.reg, drive_c/ ...; see docs/profile-format.md) instead of Windows.
//
// It works in place: files under drive_x/ change as the setup changes them, and Save() writes
// machine.ini and registry.reg back. Time is virtual: Sleep and waits advance a clock that starts
// at the profile's [Windows] Date, and programs end by that clock.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_profile.h"
#include "platform/sim/sim_programs.h"
#include "platform/sim/sim_registry.h"
#include "platform/sim/sim_sql.h"

namespace sim {

// An absolute Windows path taken apart: "C:\a\b" is drive 'C' with parts {"a", "b"}.
struct WinPath {
  wchar_t drive = 0;  // upper case
  std::vector<std::wstring> parts;
  std::wstring Text() const;  // C:\a\b (C:\ for the root)
  std::wstring Key() const;   // Text() in lower case, to compare paths
  bool IsRoot() const { return parts.empty(); }
  WinPath Parent() const;
  WinPath Child(const std::wstring& name) const;
};
// Parses a Windows path: "." and ".." are resolved, "/" counts as "\", a path without a drive
// is taken relative to baseFolder. Sets error (3, 123, 206, 53) and returns empty when it cannot
// be a path. Wildcards are allowed in the last part only when lastMayHaveWildcards.
std::optional<WinPath> ParseWinPath(const std::wstring& path, const std::wstring& baseFolder,
                                    bool lastMayHaveWildcards, uint32_t& error);

// Short (8.3) names. A name that already is one (at most 8 characters, a dot and at most 3, of
// the characters 8.3 names allow) has no alias. Every other name of a folder gets one the way
// Windows makes them: the name's characters without spaces, dots and characters outside ASCII,
// upper case, + , ; = [ ] turned into _, cut to 6 (5 from ~10 on), then ~N, then the first 3
// characters of the extension. N counts from 1 among the names that share those 6 characters and
// the extension, in the order of the names sorted as NTFS sorts them (upper case), so that
// "Program Files" is PROGRA~1 and "Program Files (x86)" PROGRA~2, as on a new Windows 7.
bool IsShortName(const std::wstring& name);
// The alias of each name ("" where the name needs none), for the names of one folder.
std::vector<std::wstring> ShortNameAliases(const std::vector<std::wstring>& names);

// The button a message box answers with when nobody clicks: its default button (the first, or
// the second with MB_DEFBUTTON2).
int DefaultBoxAnswer(unsigned flags);

// The simulated PC's signature check of data (platform/sim/sim_crypto.cpp), as the platform's
// VerifyRsaSha256 contract says; the host's tools that judge a server's lists use it too.
plat::SignatureCheck VerifyRsaSha256WithOpenSsl(const std::vector<uint8_t>& publicKeyInfo, const std::string& data,
                                                const std::vector<uint8_t>& signature);

// The simulated PC's SHA-256, and that of the host's tools that judge a server's files: OpenSSL's.
std::unique_ptr<plat::Sha256> NewOpenSslSha256();
std::string Sha256Hex(const std::string& bytes);

class SimPlatform : public plat::Platform {
 public:
  static std::unique_ptr<SimPlatform> Open(const std::filesystem::path& profile, std::string& error);
  ~SimPlatform() override;

  bool Save();  // machine.ini + registry.reg back into the folder
  const std::filesystem::path& ProfileFolder() const { return folder_; }
  // The profile folder is deleted when this object is destroyed (for temporary test machines).
  void DeleteFolderWhenClosed() { deleteFolder_ = true; }
  // Where a Windows path lives on the host (each part matched without regard to case; parts
  // that do not exist are taken as written). Empty when the path cannot be mapped.
  std::filesystem::path HostPath(const std::wstring& windowsPath);

  // ---- hooks set by the driver (rehearsal or test) ----
  // Default: the box's default button (IDOK, IDYES, or IDNO with MB_DEFBUTTON2).
  std::function<int(const std::wstring& text, const std::wstring& caption, unsigned flags)> onMessageBox;
  // Default: cancel.
  std::function<std::optional<std::wstring>(const std::wstring& title)> onBrowseForFolder;
  // Called by ProcessMessages() and by every wait slice.
  std::function<void()> onPump;

  // ---- virtual time ----
  uint64_t VirtualNow() const { return nowMs_; }
  void Advance(uint64_t ms);  // programs whose time is up end on the way
  // SetJournal plus the journal's clock set to VirtualNow.
  void UseJournal(plat::Journal& journal);

  // ---- programs ----
  // A running program (from the profile or started) ends now, as if its time were up: its
  // effects apply and its held files are released. False when none of that name runs.
  bool EndProgram(const std::wstring& imageName);
  bool IsRunning(const std::wstring& imageName) const;
  std::vector<std::wstring> RunningPrograms() const;  // image names
  // The captions of the windows that running simulated programs show.
  std::vector<std::wstring> ProgramWindows() const;
  // The top-level windows declared in machine.ini ([Windows.N]), as read.
  const std::vector<WindowDecl>& DeclaredWindows() const { return windows_; }

  // ---- fonts ----
  // The font files added to the session (AddFontResource), and the font-change broadcasts sent.
  const std::vector<std::wstring>& LoadedFonts() const { return fonts_; }
  int FontChangeBroadcasts() const { return fontChanges_; }

  // ---- registry, firewall, services, files ----
  std::wstring ImportRegText(const std::wstring& regFileText);  // "" or the first problem
  std::wstring ExportRegText();  // "Windows Registry Editor Version 5.00" text of the whole registry
  Registry& registry() { return registry_; }  // the real (64-bit) layout
  const std::vector<std::wstring>& FirewallRules() const { return firewall_; }
  void SetServiceState(const std::wstring& name, uint32_t state);
  bool IsHeld(const std::wstring& path);
  unsigned AnsiCodePage() const { return facts_.AnsiCodePage(); }
  const MachineFacts& facts() const { return facts_; }
  // The SQL Server engine (sqlserver.ini beside machine.ini).
  SqlEngine& sqlEngine() { return *sql_; }

  // ---- restart ----
  // ExitWindowsEx(EWX_REBOOT) only asks: the setup goes on until it closes its window, as on
  // Windows, and the driver then carries the restart out with Restart().
  bool RestartAsked() const { return restartAsked_; }
  // A program that the logon after a restart starts, for the driver to run: the setup.
  struct LogonStart {
    std::wstring program, arguments;
  };
  // How long a restart takes, in virtual time.
  static constexpr uint64_t kRestartMs = 90 * 1000;
  // Windows restarts and the user logs on again: every running program is ended without
  // finishing its work (its held files are released), virtual time moves on by kRestartMs, each
  // service takes the state its start type gives it ([ServiceStartTypes]: auto, the default,
  // starts as "net start" would; demand and disabled stay stopped), and the RunOnce entries
  // (HKLM in both registry views, then HKCU) run once in the order they were written, each
  // deleted before it runs ("!name": after). An entry runs a batch file (.bat, .cmd: del, erase,
  // rem, echo), starts a simulated program, or starts the setup (a file with the setup's file
  // name), which is given back for the driver to run.
  std::vector<LogonStart> Restart();
  // ---- named mutexes ----
  // [Mutexes] of machine.ini: <name>=<image>, a mutex held by a running program (which runs as
  // if in [Processes]); it goes when that program ends. The setup's own go when it releases
  // them and at a restart.
  std::vector<std::wstring> HeldMutexes() const;  // names, of every holder still running

  // The setup's own executable from now on (a run started from another copy of it).
  void SetSetupPath(const std::wstring& path) { facts_.setupPath = path; }

  // ---- Platform ----
  bool RegKeyExists(plat::RegRoot root, const std::wstring& key) override;
  plat::RegType RegValueType(plat::RegRoot root, const std::wstring& key, const std::wstring& name) override;
  std::optional<std::wstring> RegReadString(plat::RegRoot root, const std::wstring& key, const std::wstring& name) override;
  std::optional<uint32_t> RegReadDword(plat::RegRoot root, const std::wstring& key, const std::wstring& name) override;
  std::optional<std::vector<std::wstring>> RegReadMultiString(plat::RegRoot root, const std::wstring& key, const std::wstring& name) override;
  std::vector<std::wstring> RegValueNames(plat::RegRoot root, const std::wstring& key) override;
  std::vector<std::wstring> RegSubKeyNames(plat::RegRoot root, const std::wstring& key) override;
  // The native view: the real layout, not redirected.
  bool RegKeyExistsNative(plat::RegRoot root, const std::wstring& key) override;
  std::optional<std::wstring> RegReadStringNative(plat::RegRoot root, const std::wstring& key, const std::wstring& name) override;

  uint32_t QueryServiceState(const std::wstring& name) override;

  bool WaitProcess(plat::ProcessHandle process, uint32_t timeoutMs) override;
  std::optional<uint32_t> ProcessExitCode(plat::ProcessHandle process) override;
  void CloseProcess(plat::ProcessHandle process) override;
  bool VerifySignature(const std::wstring& file) override;

  std::optional<plat::OsVersionBasic> GetVersionBasic() override;
  std::optional<plat::OsVersionEx> GetVersionExtended() override;
  std::optional<uint16_t> NativeProcessorArchitecture() override;
  std::optional<plat::FileVersion> GetFileVersion(const std::wstring& file) override;
  std::optional<bool> IsFileProtected(const std::wstring& path) override;
  uint16_t SystemDefaultLangId() override { return facts_.languageId; }
  std::wstring ComputerName() override { return facts_.computerName; }
  std::wstring UserName() override { return facts_.userName; }
  plat::DriveType GetDriveType(const std::wstring& root) override;
  std::wstring ModulePath() override { return facts_.setupPath; }

  std::wstring WindowsDirectory() override;
  std::wstring SystemDirectory() override;
  std::wstring TempPath() override;
  std::wstring GetSpecialFolder(plat::SpecialFolder which) override;
  std::optional<std::wstring> BrowseForFolder(const std::wstring& title) override;

  bool FileExists(const std::wstring& path) override;
  bool FolderExists(const std::wstring& path) override;
  std::wstring LongPathName(const std::wstring& path) override;
  std::vector<plat::FolderEntry> ListFolder(const std::wstring& pattern) override;
  std::optional<plat::FileTimes> GetFileTimes(const std::wstring& path) override;
  std::optional<std::wstring> ReadAnsiTextFile(const std::wstring& path) override;
  std::vector<std::wstring> ProfileSectionNames(const std::wstring& file) override;
  std::wstring GetProfileString(const std::wstring& file, const std::wstring& section,
                                const std::wstring& key, const std::wstring& def) override;
  std::vector<std::wstring> ProfileKeyNames(const std::wstring& file, const std::wstring& section) override;
  // Reading files (sim_read.cpp): a file on a removable drive without media is not ready (21).
  std::optional<int64_t> FileSize(const std::wstring& path) override;
  bool ReadFilePieces(const std::wstring& path, int64_t from, const std::function<bool(const char*, size_t)>& piece) override;
  std::optional<uint64_t> DiskFreeBytes(const std::wstring& folder) override;

  // A control is a simulated program (its library entries: see SimProgram); a link is a
  // "#sim-link" text file (docs/profile-format.md).
  std::optional<int32_t> CallRegistrationEntry(const std::wstring& library, bool unregister) override;
  bool CreateShellLink(const std::wstring& linkPath, const std::wstring& target, const std::wstring& arguments,
                       const std::wstring& workingFolder, const std::wstring& description) override;
  std::optional<plat::ShellLink> ReadShellLink(const std::wstring& linkPath) override;

  uint32_t LastError() override { return lastError_; }
  void SetLastError(uint32_t code) override { lastError_ = code; }
  std::wstring SystemErrorText(uint32_t code) override;

  int AddFontResource(const std::wstring& file) override;
  void BroadcastFontChange() override;
  // Top-level windows (sim_windows.cpp): those of [Windows.N] and those of running simulated
  // programs, newest first; a window goes when it is closed or its program ends.
  std::vector<plat::TopWindow> EnumTopWindows() override;
  uintptr_t FindWindow(const std::wstring& className, const std::wstring& caption) override;
  uintptr_t FindChildWindow(uintptr_t parent, const std::wstring& className, const std::wstring& caption) override;
  bool ShowWindow(uintptr_t window, int command) override;
  // WM_QUERYENDSESSION and WM_CLOSE end the window's program (or close an ownerless window)
  // unless it ignores end requests; BM_CLICK on a button presses it.
  intptr_t SendMessage(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam) override;

  // libcurl, with the virtual clock moved on by the real time each exchange takes. HTTPS
  // trusts what this PC's Root store would hold: the host's system roots and [TrustedRoots].
  std::unique_ptr<plat::HttpClient> CreateHttpClient() override;
  // The roots of [TrustedRoots] (PEM text), as read when the profile opened.
  const std::string& DeclaredRootsPem() const { return declaredRootsPem_; }
  // A connection to the simulated engine.
  std::unique_ptr<plat::SqlConnection> CreateSqlConnection() override;
  // OpenSSL's RSA with PKCS#1 v1.5 padding over SHA-256 (VerifyRsaSha256WithOpenSsl).
  plat::SignatureCheck VerifyRsaSha256(const std::vector<uint8_t>& publicKeyInfo, const std::string& data,
                                       const std::vector<uint8_t>& signature) override;

  void Sleep(uint32_t ms) override { Advance(ms); }
  uint64_t TickCount() override { return nowMs_; }
  plat::LocalTime Now() override;
  void ProcessMessages() override;
  void RestartWindows() override;

 protected:
  bool DoRegCreateKey(plat::RegRoot root, const std::wstring& key) override;
  bool DoRegWriteString(plat::RegRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& value) override;
  bool DoRegWriteDword(plat::RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t value) override;
  bool DoRegWriteMultiString(plat::RegRoot root, const std::wstring& key, const std::wstring& name, const std::vector<std::wstring>& value) override;
  bool DoRegDeleteValue(plat::RegRoot root, const std::wstring& key, const std::wstring& name) override;
  bool DoRegDeleteTree(plat::RegRoot root, const std::wstring& key) override;
  bool DoRegWriteStringNative(plat::RegRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& value) override;
  bool DoDeleteProfileKey(const std::wstring& file, const std::wstring& section, const std::wstring& key) override;
  bool DoChangeProfile(const std::wstring& file, const std::vector<plat::ProfileChange>& changes) override;
  bool DoShellExecute(const std::wstring& file, const std::wstring& params, bool show, plat::ProcessHandle& process) override;
  bool DoCopyFile(const std::wstring& from, const std::wstring& to, bool overwrite) override;
  bool DoDeleteFile(const std::wstring& path) override;
  bool DoCreateFolder(const std::wstring& path) override;
  bool DoRemoveFolder(const std::wstring& path) override;
  int DoShellDelete(const std::wstring& from) override;
  bool DoWriteAnsiTextFile(const std::wstring& path, const std::wstring& text) override;
  bool DoWriteProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key, const std::wstring& value) override;
  int DoMessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) override;
  uintptr_t DoStreamOpen(const std::wstring& folder, std::wstring& tempPath) override;
  bool DoStreamWrite(uintptr_t handle, const char* bytes, size_t count) override;
  bool DoStreamRewind(uintptr_t handle) override;
  bool DoStreamCommit(uintptr_t handle, const std::wstring& target, std::optional<uint64_t> writeTime) override;
  void DoStreamDiscard(uintptr_t handle) override;
  std::unique_ptr<plat::Sha256> DoNewSha256(std::wstring& provider) override;
  plat::MutexResult DoTakeNamedMutex(const std::wstring& name) override;
  void DoReleaseNamedMutex(const std::wstring& name) override;

 private:
  SimPlatform() = default;

  // ---- opening and saving ----
  std::string Load();
  std::wstring LoadState(const IniText& ini);
  void PrepareDrivesAndFolders();
  void ReplaceSectionIfChanged(const IniText& readable, const std::wstring& section,
                               const std::vector<std::pair<std::wstring, std::wstring>>& entries);

  // ---- paths and files ----
  enum class Access { Read, Write };
  struct Target {
    WinPath win;
    std::filesystem::path host;
  };
  // The host place of a path, after the drive's checks; sets LastError and gives empty on failure.
  std::optional<Target> Locate(const std::wstring& path, Access access, bool wildcards = false);
  std::filesystem::path MapToHost(const WinPath& p) const;
  // Host folders' entries by name in lower case, kept while the folder is unchanged
  // (sim_files.cpp).
  struct FolderListing {
    uint64_t device = 0, inode = 0;
    int64_t changedNs = 0;  // the folder's last-write time when it was listed
    std::unordered_map<std::wstring, std::vector<size_t>> byLowerName;  // into entries, in listing order
    struct Entry {
      std::wstring name;
      std::string host;  // the name as the host spells it
    };
    std::vector<Entry> entries;
  };
  const FolderListing* ListingOf(const std::string& dir) const;
  std::optional<std::string> FindEntry(const std::string& dir, const std::wstring& part) const;
  mutable std::unordered_map<std::string, FolderListing> listings_;  // by host path
  mutable FolderListing scratchListing_;  // a listing used once and not kept
  std::filesystem::path DriveFolder(wchar_t drive) const;
  uint32_t DriveProblem(wchar_t drive, Access access) const;
  uint32_t MissingError(const Target& t) const;
  std::wstring SetupFolder() const;  // relative paths start here (the setup's current folder)  // 2 when the folder exists, else 3
  void ForceFolders(const std::wstring& windowsFolder);
  void StampNow(const std::filesystem::path& host);
  int DeleteTree(const Target& t);
  bool WriteFileBytes(const Target& t, const std::string& bytes);
  std::wstring ProfileFilePath(const std::wstring& file);
  // A profile file as read (ANSI or UTF-16LE); empty with LastError when it cannot be read.
  std::optional<IniText> ReadProfileFile(const std::wstring& file);

  // ---- registry ----
  std::wstring Stored(plat::RegRoot root, const std::wstring& key) const;
  const RegValue* FindValue(plat::RegRoot root, const std::wstring& key, const std::wstring& name);
  bool WriteValue(plat::RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t type, std::string data);

  // ---- programs ----
  struct Process {
    uintptr_t id = 0;
    std::wstring image, file, params;
    uint64_t startMs = 0;
    std::optional<uint64_t> endMs;  // empty: until ended from outside
    bool ended = false;
    bool handleOpen = false;
    uint32_t exitCode = 0;
    std::optional<SimProgram> program;
    std::function<uint32_t()> onEnd;  // effects; gives the exit code
    std::vector<std::wstring> holds;  // keys of held files
  };
  Process& AddProcess(const std::wstring& image, const std::wstring& file);
  Process* FindProcess(plat::ProcessHandle h);
  void Settle();  // ends every program whose time is up
  void Finish(Process& p);
  uint32_t ApplyEffects(const Process& p);
  bool StartTool(const std::wstring& tool, const std::wstring& params, Process& p);
  uint32_t RunNet(const std::vector<std::wstring>& args);
  uint32_t RunRegedit(const std::vector<std::wstring>& args);
  uint32_t RunRegsvr32(const std::vector<std::wstring>& args);
  uint32_t RunSevenZip(const std::wstring& params);
  std::optional<SimProgram> ReadSimProgram(const Target& t, bool& isProgram);
  void Hold(Process& p, const std::wstring& windowsPath);
  void SetFileVersion(const WinPath& path, std::optional<plat::FileVersion> v);
  void ForgetFileVersions(const WinPath& pathOrFolder);
  void InstallFontEffect(const std::wstring& file, const std::wstring& name);

  // Streamed files being written: the temporary file on the host, open while data comes.
  struct Stream {
    WinPath temp;
    std::filesystem::path host;
    FILE* file = nullptr;
    std::shared_ptr<char[]> buffer;  // the file's stdio buffer, alive while the file is open
  };
  std::map<uintptr_t, Stream> streams_;
  uintptr_t nextStream_ = 1;
  bool ReopenStream(Stream& s, const char* mode);

  struct Service {
    std::wstring name;
    uint32_t state = 1;
    uint64_t pendingUntil = 0;
    uint32_t pendingTarget = 0;
    uint64_t startMs = 0;  // how long a start takes ([ServiceStartTimes])
    uint32_t startType = 2;  // SERVICE_AUTO_START 2, SERVICE_DEMAND_START 3, SERVICE_DISABLED 4
  };
  Service* FindService(const std::wstring& name);
  void ServiceReached(const Service& s);
  std::unique_ptr<SqlEngineHost> sqlHost_ = NewSimSqlHost(*this);
  std::unique_ptr<SqlEngine> sql_ = std::make_unique<SqlEngine>(*sqlHost_);
  // [TrustedRoots]: PEM files (relative to the profile folder, or absolute) of the roots added
  // to the machine's Root store. Returns "" or the first entry that cannot be used.
  std::wstring LoadTrustedRoots(const IniText& ini);
  std::string declaredRootsPem_;
  // What this PC's clients trust (the host's roots and [TrustedRoots]), made at the first client.
  std::shared_ptr<const std::string> trustedRoots_;

  std::filesystem::path folder_;
  bool deleteFolder_ = false;
  IniText machineIni_;
  TextEncoding machineIniEncoding_ = TextEncoding::Ansi;  // Ansi here means plain UTF-8
  std::wstring machineIniEol_ = L"\r\n";
  RegFileText::Encoding regEncoding_ = RegFileText::Utf8;
  MachineFacts facts_;
  Registry registry_;
  uint32_t lastError_ = 0;
  uint64_t nowMs_ = 0;
  std::vector<Process> processes_;
  uintptr_t nextId_ = 0x1000;
  std::map<std::wstring, std::wstring> holds_;  // file key -> display path, while held
  struct VersionEntry {
    std::wstring path;
    std::optional<plat::FileVersion> version;
  };
  std::map<std::wstring, VersionEntry> versions_;  // file key -> version ("none": empty)
  std::set<std::wstring> protectedFiles_;            // file keys of [ProtectedFiles]
  std::vector<Service> services_;
  std::vector<std::wstring> firewall_;
  std::vector<WindowDecl> windows_;
  bool restartAsked_ = false;
  // Named mutexes: name -> the image of the program holding it ("" for the setup itself).
  std::map<std::wstring, std::wstring> mutexes_;
  bool MutexHeld(const std::wstring& name) const;
  std::wstring LoadMutexes(const IniText& ini);
  void EndEveryProgramForRestart();
  void StartServicesAfterRestart();
  std::vector<std::wstring> TakeRunOnceEntries();
  std::optional<LogonStart> RunLogonCommand(const std::wstring& command);
  void RunBatchFile(const std::wstring& path);
  std::vector<std::wstring> fonts_;  // added font files
  int fontChanges_ = 0;

  // ---- top-level windows (sim_windows.cpp) ----
  struct SimWindow {
    uintptr_t handle = 0, parent = 0;  // parent 0: a top-level window
    uintptr_t process = 0;             // the program it belongs to (0: none)
    std::wstring caption, className;
    bool visible = true, ignoresEndRequest = false, open = true;
    int id = 0;  // a button's control id
    std::optional<uint32_t> exitCode;  // a button: its program's exit code when pressed
    bool noEffects = false;
  };
  std::vector<SimWindow> simWindows_;  // in the order opened
  uintptr_t nextWindow_ = 0x10010;
  bool windowsChanged_ = false;
  SimWindow* LiveWindow(uintptr_t handle);
  SimWindow& AddWindow(uintptr_t parent, uintptr_t process, const std::wstring& caption, const std::wstring& className);
  void OpenDeclaredWindows();
  void OpenProgramWindow(const Process& p);
  void CloseWindowsOf(uintptr_t process);
  void CloseWindow(SimWindow& w);
  void RequestEnd(SimWindow& w);
  void PressButton(const SimWindow& button);
  void EndProcessNow(uintptr_t process, std::function<uint32_t()> onEnd);
  std::vector<WindowDecl> LiveWindowDecls() const;
  void SaveWindows();
};

}  // namespace sim
