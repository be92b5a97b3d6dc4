// Every Windows operation the setup performs goes through Platform.
//
// Two backends implement it: platform/win32 (the real thing, for MartSetup.exe) and
// platform/sim (a simulated store PC for the Linux rehearsal and the tests).
//
// Conventions:
// - Paths are Windows paths (std::wstring). Folders come back without a trailing backslash.
// - The registry is always used through the 32-bit view with full access.
// - Operations never throw; failures are reported by their result and LastError().
// - Operations that change the machine (registry, files, programs, boxes) are journalled by
//   this base class (non-virtual public wrapper, protected virtual Do...), so both backends
//   log the same events in the same words.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/journal.h"
#include "platform/masked_text.h"
#include "platform/sha256.h"

namespace plat {

// ---- constants with the values Windows gives them ------------------------------------------
namespace mb {
constexpr unsigned kOk = 0x0, kYesNo = 0x4;
constexpr unsigned kIconError = 0x10, kIconQuestion = 0x20, kIconInformation = 0x40;
constexpr unsigned kDefButton2 = 0x100;
}  // namespace mb
constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7;

namespace err {
constexpr uint32_t kSuccess = 0, kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5,
                   kInvalidHandle = 6, kNotReady = 21, kSharingViolation = 32,
                   kBadNetName = 59, kNetNameDeleted = 64, kInvalidParameter = 87,
                   kDirNotEmpty = 145, kAlreadyExists = 183, kFilenameTooLong = 206,
                   kNoMoreItems = 259, kInvalidName = 123, kBadPathName = 161,
                   kNoAssociation = 1155, kNotSupported = 50, kDiskFull = 112;
}  // namespace err

enum class RegRoot { LocalMachine, CurrentUser, Users };
enum class RegType { None, String, ExpandString, Binary, DWord, MultiString };

enum class DriveType : unsigned { Unknown = 0, NoRootDir = 1, Removable = 2, Fixed = 3, Remote = 4, CdRom = 5, RamDisk = 6 };

enum class SpecialFolder { ProgramFiles, CommonDesktop, CommonPrograms, Fonts, Desktop, CommonAppData,
                           // the user's documents, Programs menu and application data; all users' documents
                           Documents, Programs, AppData, CommonDocuments,
                           // the user's and all users' Start menus, the user's local application data,
                           // the user's profile, and Common Files of the Program Files folder above
                           StartMenu, CommonStartMenu, LocalAppData, Profile, CommonFiles };

constexpr uint16_t kArchX86 = 0, kArchIa64 = 6, kArchAmd64 = 9;
constexpr uint8_t kVerNtWorkstation = 1, kVerNtDomainController = 2, kVerNtServer = 3;
constexpr uint16_t kSuiteEmbeddedNt = 0x0040;
constexpr uint32_t kPlatformWin32Nt = 2;

// GetVersionExW with a plain OSVERSIONINFOW.
struct OsVersionBasic {
  uint32_t major = 0, minor = 0, build = 0, platformId = 0;
};
// GetVersionExW with OSVERSIONINFOEXW.
struct OsVersionEx {
  uint32_t major = 0, minor = 0, build = 0, platformId = 0;
  std::wstring csdVersion;
  uint16_t servicePackMajor = 0, servicePackMinor = 0, suiteMask = 0;
  uint8_t productType = 0;
};
// The two words of VS_FIXEDFILEINFO.
struct FileVersion {
  uint32_t ms = 0, ls = 0;
};

// One change of a profile (INI) file: a key set to a value, or deleted (no value).
struct ProfileChange {
  std::wstring section, key;
  std::optional<std::wstring> value;
};

struct FolderEntry {
  std::wstring name;
  bool isFolder = false;
  uint32_t attributes = 0;
};

// Times in Windows FILETIME units (100 ns since 1601-01-01, UTC).
struct FileTimes {
  uint64_t created = 0, accessed = 0, written = 0;
};

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
// Days since 1970-01-01 of a day of the proleptic Gregorian calendar, and back (one copy for
// HTTP dates, the simulated clock and the release statement's dates).
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day);

struct ProcessHandle {
  uintptr_t value = 0;
  explicit operator bool() const { return value != 0; }
};

// A titled top-level window as the window watcher sees it.
struct TopWindow {
  uintptr_t handle = 0;
  std::wstring caption;
  std::wstring className;
  bool visible = false;
};

// What a shell link (.lnk) holds, as IShellLinkW gives it back after IPersistFile::Load.
struct ShellLink {
  std::wstring target;         // GetPath with SLGP_UNCPRIORITY
  std::wstring arguments;
  std::wstring workingFolder;
  std::wstring description;
};

// ---- HTTP ----------------------------------------------------------------------------------
// One request at a time, plain HTTP (or HTTPS where the client has it), no redirects followed, no
// proxy but the system's. Both clients (WinHTTP, libcurl) keep this contract:
// - connectMs bounds the connection (name lookup excluded); readMs bounds every wait for data:
//   for the response's headers and between two pieces of the body.
// - Get streams the body into the receiver, never the whole body in memory; the receiver stops
//   the transfer at once by returning false.
// - complete is true only when the body ended as the response said it would: as long as its
//   Content-Length, or at the end of its chunked encoding. A body the server ends early (a
//   reset, a close) is not complete; a body without either may only end with the connection,
//   and then counts as complete.
// - An address's user-info ("user:password@" before the host) is never sent: neither client
//   authenticates, and both ask for the address EncodeUrl gives, which drops it.
struct HttpTimeouts {
  int connectMs = 10000;
  int readMs = 30000;
};
// "bytes=from-" with "If-Range: ifRange" (the Last-Modified text of the copy being continued):
// the server answers 206 with the rest, or 200 with the whole body when the copy changed.
struct HttpRange {
  int64_t from = 0;  // 0: the whole body, no Range header
  std::wstring ifRange;
};
struct HttpResponse {
  bool transportOk = false;   // the exchange ended without a transport error or a stop
  bool stopped = false;       // the receiver stopped the transfer
  bool complete = false;      // see the contract above
  int status = 0;             // 0 when no response arrived
  int64_t contentLength = -1;  // -1 when the server did not say
  std::wstring lastModified;   // the Last-Modified header as sent, or empty
  uint64_t lastModifiedTime = 0;  // the same as FILETIME units (UTC), 0 when absent or unreadable
  std::wstring contentRange;   // the Content-Range header as sent, or empty
  int64_t bodyBytes = 0;       // bytes of body handed to the receiver
  uint32_t elapsedMs = 0;      // wall-clock time of the exchange
  std::wstring error;          // transport error text when !transportOk
};
class HttpBodyReceiver {
 public:
  virtual ~HttpBodyReceiver() = default;
  // The status line and headers have arrived (the fields above that come from headers are set).
  virtual bool Start(const HttpResponse& head) = 0;
  virtual bool Data(const char* bytes, size_t count) = 0;
};
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResponse Head(const std::wstring& url, const HttpTimeouts& t) = 0;
  virtual HttpResponse Get(const std::wstring& url, const HttpTimeouts& t, const HttpRange& range,
                           HttpBodyReceiver& receiver) = 0;
};

// The rules both clients share.
// An IMF-fixdate, RFC 850 or asctime date (RFC 9110 5.6.7) as FILETIME units, UTC; 0 when unreadable.
uint64_t ParseHttpDate(const std::wstring& text);
// FILETIME units (UTC) as an IMF-fixdate: "Tue, 15 Dec 2026 00:00:00 GMT".
std::wstring FormatHttpDate(uint64_t fileTime);
// The address as sent: without its user-info, and every byte of its UTF-8 form outside the
// characters an address may carry as they are written %XX (so spaces and Korean names travel
// safely); "%" stays.
std::string EncodeUrl(const std::wstring& url);
// An address as used (run: as given) and as the log, the transcript and the boxes show it
// (shown: its user-info, the "user:password@" between "scheme://" and the host, as "********@").
// The user-info ends at the last "@" before the first "/" after "scheme://".
MaskedText AddressText(const std::wstring& url);
// "bytes first-last/total" of a 206 answer; false when it is not one.
bool ParseContentRange(const std::wstring& header, int64_t& first, int64_t& last, int64_t& total);
// HTTPS: both clients check the server's certificate as their system does (a trusted root, the
// address's host name, the dates) and offer no way to skip the check. A refused certificate is a
// transport error whose text starts with "certificate refused: " and the reason.
enum class CertificateProblem { Untrusted, NameMismatch, Expired, NotYetValid, Revoked, Other };
// The error text of a refused certificate: "certificate refused: untrusted (...)", "... name
// mismatch (...)", "... expired (...)"; detail is the client's own words, when it has any.
std::wstring CertificateRefusal(CertificateProblem problem, const std::wstring& host, const std::wstring& detail);

// ---- SQL -----------------------------------------------------------------------------------
// A connection to SQL Server through its ODBC driver "SQL Server": the server as host,port,
// SQL authentication (user, password) or Windows authentication of the user the setup runs
// as, a login timeout, never a prompt. The client journals nothing: callers journal the
// statement as they show it (secrets masked).
struct SqlLogin {
  std::wstring host;  // host name or address
  int port = 0;       // 0: host only, the driver's default port
  std::wstring database;
  bool windowsAuthentication = false;
  std::wstring user, password;  // SQL authentication only
  int loginTimeoutSeconds = 3;
};
class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  // Opens the connection (an open one is closed first). False with ErrorText() on failure.
  virtual bool Open(const SqlLogin& login) = 0;
  // Closes it; false only when closing failed (the connection is gone all the same).
  virtual bool Close() = 0;
  virtual bool IsOpen() const = 0;
  // Runs the text as one batch, however many statements it holds, in the connection's current
  // database. Every result is read, so an error of a later statement is reported too; false
  // with ErrorText() at the first error.
  virtual bool Execute(const std::wstring& sql) = 0;
  // The message of the last failure, as the driver gave it.
  virtual std::wstring ErrorText() const = 0;
};

// ---- streamed files ------------------------------------------------------------------------
// A file written piece by piece (a download): the bytes go into a new temporary file in a folder,
// which replaces its target in one step when it is complete. Until then the target keeps what it
// had (or stays absent); a file given up (Discard, or the object destroyed) leaves nothing behind.
class Platform;
class StreamedFile {
 public:
  StreamedFile() = default;
  StreamedFile(Platform* platform, uintptr_t handle, std::wstring tempPath)
      : platform_(platform), handle_(handle), tempPath_(std::move(tempPath)) {}
  StreamedFile(StreamedFile&& o) noexcept { *this = std::move(o); }
  StreamedFile& operator=(StreamedFile&& o) noexcept;
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;
  ~StreamedFile() { Discard(); }

  explicit operator bool() const { return handle_ != 0; }
  const std::wstring& tempPath() const { return tempPath_; }
  int64_t size() const { return size_; }  // bytes written since the start or the last Rewind
  bool Append(const char* bytes, size_t count);
  bool Rewind();  // empties the file to be written again from its start
  // Closes the file, stamps its last-write time (FILETIME units, UTC) when one is given, and
  // moves it over target (replacing it). True: the file is the target now and this object is
  // done. False: nothing changed at target, and the file may be committed again or discarded.
  bool Commit(const std::wstring& target, std::optional<uint64_t> writeTime);
  void Discard();

 private:
  Platform* platform_ = nullptr;
  uintptr_t handle_ = 0;
  std::wstring tempPath_;
  int64_t size_ = 0;
};

enum class MutexResult { Taken, Held, Failed };

// The result of checking a signature of data.
enum class SignatureCheck {
  Good,
  Bad,          // the signature does not match the data with this key
  KeyUnusable,  // the key is no RSA public key, or the system has no means to check with it
};

class Platform {
 public:
  virtual ~Platform() = default;

  void SetJournal(Journal* j) { journal_ = j; }
  Journal& journal() { return journal_ ? *journal_ : NullJournal(); }

  // ---- registry (32-bit view, full access) ----
  virtual bool RegKeyExists(RegRoot root, const std::wstring& key) = 0;
  // Opens the key, creating it (with its parents) when create is true.
  bool RegOpenKey(RegRoot root, const std::wstring& key, bool create);
  virtual RegType RegValueType(RegRoot root, const std::wstring& key, const std::wstring& name) = 0;
  bool RegValueExists(RegRoot root, const std::wstring& key, const std::wstring& name) {
    return RegValueType(root, key, name) != RegType::None;
  }
  // A missing key or value, or one of another type, reads as absent.
  virtual std::optional<std::wstring> RegReadString(RegRoot root, const std::wstring& key, const std::wstring& name) = 0;
  virtual std::optional<uint32_t> RegReadDword(RegRoot root, const std::wstring& key, const std::wstring& name) = 0;
  virtual std::optional<std::vector<std::wstring>> RegReadMultiString(RegRoot root, const std::wstring& key, const std::wstring& name) = 0;
  virtual std::vector<std::wstring> RegValueNames(RegRoot root, const std::wstring& key) = 0;
  virtual std::vector<std::wstring> RegSubKeyNames(RegRoot root, const std::wstring& key) = 0;
  bool RegWriteString(RegRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& value);
  bool RegWriteDword(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t value);
  bool RegWriteMultiString(RegRoot root, const std::wstring& key, const std::wstring& name, const std::vector<std::wstring>& value);
  bool RegDeleteValue(RegRoot root, const std::wstring& key, const std::wstring& name);
  bool RegDeleteTree(RegRoot root, const std::wstring& key);

  // ---- registry, native view ----
  // The view a 64-bit program sees on 64-bit Windows (KEY_WOW64_64KEY), for the configuration
  // that a 64-bit program (a 64-bit SQL Server engine) reads itself; on 32-bit Windows there is
  // one registry and this is it. Writes are journalled like the ones above, with view=native.
  virtual bool RegKeyExistsNative(RegRoot root, const std::wstring& key) = 0;
  virtual std::optional<std::wstring> RegReadStringNative(RegRoot root, const std::wstring& key, const std::wstring& name) = 0;
  bool RegWriteStringNative(RegRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& value);

  // ---- services ----
  // Current state (SERVICE_START_PENDING 2, SERVICE_RUNNING 4, ...), 0 when unreadable.
  virtual uint32_t QueryServiceState(const std::wstring& name) = 0;

  // ---- programs ----
  // ShellExecuteExW "open" with SEE_MASK_NOCLOSEPROCESS|SEE_MASK_NOASYNC. Returns false when the
  // shell refused; process is empty when nothing is there to wait for. The program gets
  // params.run(); the journal records params.shown().
  bool ShellExecute(const std::wstring& file, const MaskedText& params, bool show, ProcessHandle& process);
  // WaitForSingleObject with a timeout: true when the process has ended.
  virtual bool WaitProcess(ProcessHandle process, uint32_t timeoutMs) = 0;
  virtual std::optional<uint32_t> ProcessExitCode(ProcessHandle process) = 0;
  virtual void CloseProcess(ProcessHandle process) = 0;
  // Authenticode check (WinVerifyTrust, generic verify action, no UI) plus the trusted-signer
  // rule (SignerTrusted, below) for the signing certificate's SHA-1 thumbprint.
  virtual bool VerifySignature(const std::wstring& file) = 0;
  void SetTrustedSigners(std::vector<std::wstring> thumbprints) { trustedSigners_ = std::move(thumbprints); }
  const std::vector<std::wstring>& trustedSigners() const { return trustedSigners_; }

  // ---- system facts ----
  virtual std::optional<OsVersionBasic> GetVersionBasic() = 0;
  virtual std::optional<OsVersionEx> GetVersionExtended() = 0;
  // wProcessorArchitecture of GetNativeSystemInfo; empty when that function does not exist.
  virtual std::optional<uint16_t> NativeProcessorArchitecture() = 0;
  // The fixed file information of the file's version resource; empty when there is none.
  virtual std::optional<FileVersion> GetFileVersion(const std::wstring& file) = 0;
  virtual uint16_t SystemDefaultLangId() = 0;
  virtual std::wstring ComputerName() = 0;
  virtual std::wstring UserName() = 0;
  virtual DriveType GetDriveType(const std::wstring& root) = 0;
  // Full path of the running setup executable.
  virtual std::wstring ModulePath() = 0;

  // ---- system file protection ----
  // SfcIsFileProtected: whether Windows guards the file (Windows File Protection on XP, Windows
  // Resource Protection from Vista on) and keeps its own copy there. Empty when the question
  // cannot be asked (no sfc.dll in the system folder, or no such function in it).
  virtual std::optional<bool> IsFileProtected(const std::wstring& path) = 0;
  // The rule for a caller about to delete or replace a file: hands off when Windows protects
  // it, and also when that cannot be asked (journalled then).
  bool WindowsProtectsFile(const std::wstring& path);

  // ---- folders (no trailing backslash; empty on failure) ----
  virtual std::wstring WindowsDirectory() = 0;
  virtual std::wstring SystemDirectory() = 0;
  virtual std::wstring TempPath() = 0;
  virtual std::wstring GetSpecialFolder(SpecialFolder which) = 0;
  // SHBrowseForFolderW owned by the main window; empty when the user cancels.
  virtual std::optional<std::wstring> BrowseForFolder(const std::wstring& title) = 0;

  // ---- files ----
  virtual bool FileExists(const std::wstring& path) = 0;      // a file, not a folder
  virtual bool FolderExists(const std::wstring& path) = 0;
  // GetLongPathNameW: the path of an existing file or folder with every short (8.3) name
  // replaced by its long name; empty when the path does not exist.
  virtual std::wstring LongPathName(const std::wstring& path) = 0;
  // FindFirstFile/FindNextFile with the pattern (e.g. C:\T\*.*); "." and ".." included as Windows gives them.
  virtual std::vector<FolderEntry> ListFolder(const std::wstring& pattern) = 0;
  bool CopyFile(const std::wstring& from, const std::wstring& to, bool overwrite);
  bool DeleteFile(const std::wstring& path);
  bool CreateFolder(const std::wstring& path);  // one level, as CreateDirectoryW
  bool RemoveFolder(const std::wstring& path);  // an empty folder, as RemoveDirectoryW
  // SHFileOperationW FO_DELETE, FOF_SILENT|FOF_NOCONFIRMATION; from is one path (may end in a
  // wildcard). Returns the shell's result, 0 on success.
  int ShellDelete(const std::wstring& from);
  virtual std::optional<FileTimes> GetFileTimes(const std::wstring& path) = 0;
  // Text files in the ANSI code page of the machine.
  virtual std::optional<std::wstring> ReadAnsiTextFile(const std::wstring& path) = 0;
  bool WriteAnsiTextFile(const std::wstring& path, const std::wstring& text);
  // Profile (INI) files, read as GetPrivateProfileStringW reads them: ANSI (the system code
  // page), or UTF-16LE with its byte-order mark.
  // The names of the file's sections (GetPrivateProfileSectionNamesW); empty without a file.
  virtual std::vector<std::wstring> ProfileSectionNames(const std::wstring& file) = 0;
  virtual std::wstring GetProfileString(const std::wstring& file, const std::wstring& section,
                                        const std::wstring& key, const std::wstring& def) = 0;
  // The key names of a section in file order (GetPrivateProfileStringW without a key name);
  // empty without the file or the section.
  virtual std::vector<std::wstring> ProfileKeyNames(const std::wstring& file, const std::wstring& section) = 0;
  // A section, key or value holding a line break (CR or LF) is refused (false, LastError 87)
  // and nothing is written: Windows would write it as it is, and the break would start a new
  // key or section of the file.
  bool WriteProfileString(const std::wstring& file, const std::wstring& section,
                          const std::wstring& key, const std::wstring& value);
  // WritePrivateProfileStringW without a value: the key goes, the rest of the file stays.
  bool DeleteProfileKey(const std::wstring& file, const std::wstring& section, const std::wstring& key);
  // Many keys of one profile file changed with one read and one write of the file, where a key
  // at a time (the two calls above) reads and writes the whole file for each key. The result is
  // what those calls would leave, change after change (platform/profile_text.h tells the rules):
  // every other line stays as it was (other keys in their order, comments, other sections) and so
  // does the encoding (the ANSI code page, or UTF-16LE / UTF-8 with its mark; ANSI for a new
  // file). A missing file is made when a change sets a key; deletions alone leave it missing (true).
  // False with LastError, and the file unchanged, when it cannot be read (a folder: 5) or written,
  // or when a change cannot be written as a line of its own (87). Each change is journalled as
  // the single calls journal it.
  bool ChangeProfile(const std::wstring& file, const std::vector<ProfileChange>& changes);

  // ---- streamed files ----
  // A new temporary file in the folder (see StreamedFile); empty with LastError on failure.
  StreamedFile CreateStreamedFile(const std::wstring& folder);

  // ---- reading files ----
  // The size in bytes of an existing file; empty with LastError when it is missing (2, 3), is a
  // folder (5, as opening one for reading gives) or cannot be reached.
  virtual std::optional<int64_t> FileSize(const std::wstring& path) = 0;
  // Opens the file for reading (others may read and write it meanwhile) and hands its bytes from
  // offset `from` to its end to `piece`, in order, in pieces of at most 64 KiB; a piece that
  // returns false ends the reading (a stop, not a failure). False with LastError when the file
  // cannot be opened, positioned or read; pieces handed before a failure stay handed.
  virtual bool ReadFilePieces(const std::wstring& path, int64_t from, const std::function<bool(const char*, size_t)>& piece) = 0;
  // The bytes free for this user on the drive that holds an existing folder (the first figure of
  // GetDiskFreeSpaceExW); empty with LastError when it cannot be read.
  virtual std::optional<uint64_t> DiskFreeBytes(const std::wstring& folder) = 0;
  // ---- file contents and signatures of data ----
  // The whole file from its start, as ReadFilePieces hands it (every piece taken).
  bool ReadFileBytes(const std::wstring& path, const std::function<bool(const char* bytes, size_t count)>& sink) {
    return ReadFilePieces(path, 0, sink);
  }
  // Checks an RSA PKCS#1 v1.5 signature over SHA-256 of data (as "openssl dgst -sha256 -sign"
  // writes it: the big-endian number, as long as the modulus) with the public key given as
  // the DER bytes of its SubjectPublicKeyInfo (see PublicKeyFromText).
  virtual SignatureCheck VerifyRsaSha256(const std::vector<uint8_t>& publicKeyInfo, const std::string& data,
                                         const std::vector<uint8_t>& signature) = 0;
  // A new SHA-256 from the system's provider. The backend chooses the provider once per run, at
  // the first call, and keeps it; the journal names it then (fact "sha256").
  std::unique_ptr<Sha256> NewSha256();

  // ---- control self-registration ----
  // Loads the library and calls DllRegisterServer (or DllUnregisterServer); the HRESULT, or
  // empty when the library or the entry point could not be had.
  virtual std::optional<int32_t> CallRegistrationEntry(const std::wstring& library, bool unregister) = 0;

  // ---- shell links ----
  virtual bool CreateShellLink(const std::wstring& linkPath, const std::wstring& target,
                               const std::wstring& arguments, const std::wstring& workingFolder,
                               const std::wstring& description) = 0;
  // Loads a link file (read access); empty when the file is missing or is no link.
  virtual std::optional<ShellLink> ReadShellLink(const std::wstring& linkPath) = 0;

  // ---- top-level windows and messages ----
  virtual std::vector<TopWindow> EnumTopWindows() = 0;
  virtual uintptr_t FindWindow(const std::wstring& className, const std::wstring& caption) = 0;
  virtual uintptr_t FindChildWindow(uintptr_t parent, const std::wstring& className, const std::wstring& caption) = 0;
  virtual bool ShowWindow(uintptr_t window, int command) = 0;
  virtual intptr_t SendMessage(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;

  // ---- fonts ----
  virtual int AddFontResource(const std::wstring& file) = 0;
  virtual void BroadcastFontChange() = 0;

  // ---- restart ----
  // Takes the shutdown privilege and asks Windows to restart; results are ignored by callers.
  virtual void RestartWindows() = 0;

  // ---- message boxes ----
  // MessageBoxW owned by the main window; flags are mb:: values; returns the button id.
  int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags);
  // Unattended runs: every box is answered by this instead of being shown, and its record says
  // so (by="unattended"). An empty function shows the boxes again.
  using BoxAnswerer = std::function<int(const std::wstring& text, unsigned flags)>;
  void SetBoxAnswerer(BoxAnswerer answerer) { boxAnswerer_ = std::move(answerer); }

  // ---- named mutexes ----
  // One program of a kind at a time: CreateMutexW with the name. Taken: this program holds it
  // now, until it releases it or ends. Held: another program holds one of that name (on Windows
  // ERROR_ALREADY_EXISTS, or ERROR_ACCESS_DENIED when another user made it). Failed: the name
  // could not be had for another reason (LastError tells which). Names are case-sensitive.
  MutexResult TakeNamedMutex(const std::wstring& name);
  void ReleaseNamedMutex(const std::wstring& name);

  // ---- errors ----
  virtual uint32_t LastError() = 0;
  virtual void SetLastError(uint32_t code) = 0;
  // The system's text for an error code, as Korean Windows prints it (ends with "\r\n").
  virtual std::wstring SystemErrorText(uint32_t code) = 0;

  // ---- clock and message pump ----
  virtual void Sleep(uint32_t ms) = 0;
  virtual uint64_t TickCount() = 0;  // milliseconds since start
  virtual LocalTime Now() = 0;
  // Lets the window process its pending messages (and, in the simulation, lets scripted
  // actions and timers that are due run).
  virtual void ProcessMessages() = 0;

  // ---- clients ----
  virtual std::unique_ptr<HttpClient> CreateHttpClient() = 0;
  virtual std::unique_ptr<SqlConnection> CreateSqlConnection() = 0;

 protected:
  virtual bool DoRegCreateKey(RegRoot root, const std::wstring& key) = 0;
  virtual bool DoRegWriteString(RegRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& value) = 0;
  virtual bool DoRegWriteDword(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t value) = 0;
  virtual bool DoRegWriteMultiString(RegRoot root, const std::wstring& key, const std::wstring& name, const std::vector<std::wstring>& value) = 0;
  virtual bool DoRegDeleteValue(RegRoot root, const std::wstring& key, const std::wstring& name) = 0;
  virtual bool DoRegDeleteTree(RegRoot root, const std::wstring& key) = 0;
  virtual bool DoRegWriteStringNative(RegRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& value) = 0;
  virtual bool DoDeleteProfileKey(const std::wstring& file, const std::wstring& section, const std::wstring& key) = 0;
  virtual bool DoChangeProfile(const std::wstring& file, const std::vector<ProfileChange>& changes) = 0;
  virtual bool DoShellExecute(const std::wstring& file, const std::wstring& params, bool show, ProcessHandle& process) = 0;
  virtual bool DoCopyFile(const std::wstring& from, const std::wstring& to, bool overwrite) = 0;
  virtual bool DoDeleteFile(const std::wstring& path) = 0;
  virtual bool DoCreateFolder(const std::wstring& path) = 0;
  virtual bool DoRemoveFolder(const std::wstring& path) = 0;
  virtual int DoShellDelete(const std::wstring& from) = 0;
  virtual bool DoWriteAnsiTextFile(const std::wstring& path, const std::wstring& text) = 0;
  virtual bool DoWriteProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key, const std::wstring& value) = 0;
  virtual int DoMessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) = 0;
  // Streamed files: open gives a handle (0 on failure) and the temporary file's path.
  virtual uintptr_t DoStreamOpen(const std::wstring& folder, std::wstring& tempPath) = 0;
  virtual bool DoStreamWrite(uintptr_t handle, const char* bytes, size_t count) = 0;
  virtual bool DoStreamRewind(uintptr_t handle) = 0;
  // On success the handle is closed and gone; on failure it stays open.
  virtual bool DoStreamCommit(uintptr_t handle, const std::wstring& target, std::optional<uint64_t> writeTime) = 0;
  virtual void DoStreamDiscard(uintptr_t handle) = 0;  // closes and deletes the temporary file
  // A hash of the provider the backend chose; provider is set to its name ("OpenSSL EVP", ...).
  virtual std::unique_ptr<Sha256> DoNewSha256(std::wstring& provider) = 0;
  virtual MutexResult DoTakeNamedMutex(const std::wstring& name) = 0;
  virtual void DoReleaseNamedMutex(const std::wstring& name) = 0;  // only one this program took

 private:
  friend class StreamedFile;
  static Journal& NullJournal();
  Journal* journal_ = nullptr;
  BoxAnswerer boxAnswerer_;
  std::vector<std::wstring> trustedSigners_;
  bool sha256Named_ = false;
};

// ---- the trusted-signer rule, for both backends ----
// A SHA-1 thumbprint as written by people and tools ("AB CD ...", "ab:cd:...", "ABCD..."):
// spaces and colons are ignored, letters may have any case. The normal form is 40 upper-case
// hex digits; anything else (another length, another character, empty) is no thumbprint.
std::optional<std::wstring> NormalizeThumbprint(const std::wstring& written);
// With an empty list every signature Windows accepts is trusted. Otherwise the signer's
// thumbprint must be a thumbprint and equal one on the list; entries of the list that are no
// thumbprint match nothing, so a list of only such entries trusts no signer.
bool SignerTrusted(const std::wstring& signerThumbprint, const std::vector<std::wstring>& trusted);

// ---- the public key of a signed checksum list, for both backends ----
// The key as written in a setting: the base64 body of a PEM "PUBLIC KEY" (an X.509
// SubjectPublicKeyInfo), on one line or several; blanks, line breaks and the PEM's
// "-----BEGIN/END PUBLIC KEY-----" lines are ignored. Its DER bytes, or empty when the text is
// not base64 of something that begins as a DER sequence.
std::optional<std::vector<uint8_t>> PublicKeyFromText(const std::wstring& written);

const wchar_t* RegRootName(RegRoot root);
std::wstring AnswerName(int buttonId);  // ok, cancel, yes, no

}  // namespace plat
