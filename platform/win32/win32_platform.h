// The real Windows backend of plat::Platform, for MartSetup.exe.
//
// Registry: every key is opened through the 32-bit view (KEY_WOW64_32KEY): reads with
// KEY_READ, changes with KEY_ALL_ACCESS. Errors: LastError() is the Windows error code of the
// last operation of this object, kept at once after each call, so the journal writes that the
// base class makes after an operation cannot overwrite it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

typedef struct HWND__* HWND;

namespace win32 {

class Win32Platform : public plat::Platform {
 public:
  Win32Platform();
  ~Win32Platform() override;

  // The main window: owner of message boxes and of the folder browser (0 for none).
  void SetOwnerWindow(HWND owner) { owner_ = owner; }
  HWND ownerWindow() const { return owner_; }

  // ---- registry ----
  bool RegKeyExists(plat::RegRoot root, const std::wstring& key) override;
  plat::RegType RegValueType(plat::RegRoot root, const std::wstring& key, const std::wstring& name) override;
  std::optional<std::wstring> RegReadString(plat::RegRoot root, const std::wstring& key, const std::wstring& name) override;
  std::optional<uint32_t> RegReadDword(plat::RegRoot root, const std::wstring& key, const std::wstring& name) override;
  std::optional<std::vector<std::wstring>> RegReadMultiString(plat::RegRoot root, const std::wstring& key, const std::wstring& name) override;
  std::vector<std::wstring> RegValueNames(plat::RegRoot root, const std::wstring& key) override;
  std::vector<std::wstring> RegSubKeyNames(plat::RegRoot root, const std::wstring& key) override;
  // The native view (KEY_WOW64_64KEY), for a 64-bit engine's own configuration.
  bool RegKeyExistsNative(plat::RegRoot root, const std::wstring& key) override;
  std::optional<std::wstring> RegReadStringNative(plat::RegRoot root, const std::wstring& key, const std::wstring& name) override;

  // ---- services ----
  uint32_t QueryServiceState(const std::wstring& name) override;

  // ---- programs ----
  bool WaitProcess(plat::ProcessHandle process, uint32_t timeoutMs) override;
  std::optional<uint32_t> ProcessExitCode(plat::ProcessHandle process) override;
  void CloseProcess(plat::ProcessHandle process) override;
  bool VerifySignature(const std::wstring& file) override;

  // ---- system facts ----
  std::optional<plat::OsVersionBasic> GetVersionBasic() override;
  std::optional<plat::OsVersionEx> GetVersionExtended() override;
  std::optional<uint16_t> NativeProcessorArchitecture() override;
  std::optional<plat::FileVersion> GetFileVersion(const std::wstring& file) override;
  std::optional<bool> IsFileProtected(const std::wstring& path) override;
  uint16_t SystemDefaultLangId() override;
  std::wstring ComputerName() override;
  std::wstring UserName() override;
  plat::DriveType GetDriveType(const std::wstring& root) override;
  std::wstring ModulePath() override;

  // ---- folders ----
  std::wstring WindowsDirectory() override;
  std::wstring SystemDirectory() override;
  std::wstring TempPath() override;
  std::wstring GetSpecialFolder(plat::SpecialFolder which) override;
  std::optional<std::wstring> BrowseForFolder(const std::wstring& title) override;

  // ---- files ----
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
  // Reading files (win32_files.cpp): CreateFileW for reading, sharing read, write and delete.
  std::optional<int64_t> FileSize(const std::wstring& path) override;
  bool ReadFilePieces(const std::wstring& path, int64_t from, const std::function<bool(const char*, size_t)>& piece) override;
  std::optional<uint64_t> DiskFreeBytes(const std::wstring& folder) override;

  // ---- control self-registration, shell links ----
  std::optional<int32_t> CallRegistrationEntry(const std::wstring& library, bool unregister) override;
  bool CreateShellLink(const std::wstring& linkPath, const std::wstring& target, const std::wstring& arguments,
                       const std::wstring& workingFolder, const std::wstring& description) override;
  std::optional<plat::ShellLink> ReadShellLink(const std::wstring& linkPath) override;

  // ---- top-level windows and messages, fonts, restart ----
  // The titled top-level windows, in the order EnumWindows gives them.
  std::vector<plat::TopWindow> EnumTopWindows() override;
  uintptr_t FindWindow(const std::wstring& className, const std::wstring& caption) override;
  uintptr_t FindChildWindow(uintptr_t parent, const std::wstring& className, const std::wstring& caption) override;
  bool ShowWindow(uintptr_t window, int command) override;
  intptr_t SendMessage(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  int AddFontResource(const std::wstring& file) override;
  void BroadcastFontChange() override;
  void RestartWindows() override;

  // ---- HTTP: WinHTTP ----
  std::unique_ptr<plat::HttpClient> CreateHttpClient() override;
  // CreateFileW with read sharing and ReadFile (platform/win32/win32_crypto.cpp).
  // CryptoAPI: the key imported from its SubjectPublicKeyInfo into a PROV_RSA_AES verify-only
  // context (the provider type that has SHA-256, XP SP3 on), CryptVerifySignatureW.
  plat::SignatureCheck VerifyRsaSha256(const std::vector<uint8_t>& publicKeyInfo, const std::string& data,
                                       const std::vector<uint8_t>& signature) override;

  // ---- errors ----
  uint32_t LastError() override { return lastError_; }
  void SetLastError(uint32_t code) override;
  std::wstring SystemErrorText(uint32_t code) override;

  // ---- clock and message pump ----
  void Sleep(uint32_t ms) override;
  uint64_t TickCount() override;
  plat::LocalTime Now() override;
  void ProcessMessages() override;

  // ---- clients ----
  // The ODBC client (platform/odbc) with the driver "SQL Server".
  std::unique_ptr<plat::SqlConnection> CreateSqlConnection() override;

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
  // The SHA-256 provider, chosen at the first hash and kept until the object goes: CryptoAPI's
  // CALG_SHA_256 in a PROV_RSA_AES verify-only context (XP SP3 on), or where this Windows has
  // none (XP SP2), the portable code.
  std::unique_ptr<plat::Sha256> DoNewSha256(std::wstring& provider) override;
  plat::MutexResult DoTakeNamedMutex(const std::wstring& name) override;
  void DoReleaseNamedMutex(const std::wstring& name) override;

 private:
  // Keeps the calling thread's last error as the result of this object's last operation.
  void KeepLastError();
  template <class T>
  T Kept(T result) {
    KeepLastError();
    return result;
  }
  bool WriteValue(plat::RegRoot root, const std::wstring& key, const std::wstring& name,
                  unsigned long type, const void* data, size_t bytes);
  // The raw value; empty when the key or value is missing.
  std::optional<std::vector<uint8_t>> QueryValue(plat::RegRoot root, const std::wstring& key,
                                                 const std::wstring& name, unsigned long& type);

  // Streamed files being written: the open file (nullptr after a failed commit closed it) and
  // its temporary path, by handle.
  struct Stream {
    void* file = nullptr;
    std::wstring path;
  };
  std::map<uintptr_t, Stream> streams_;
  uintptr_t nextStream_ = 1;
  bool ReopenStream(Stream& s);

  // Named mutexes this program took, by name (closed when released or when the program ends).
  std::map<std::wstring, void*> mutexes_;

  // The SHA-256 provider: chosen once; the context (a HCRYPTPROV, 0 for the portable code).
  bool sha256Chosen_ = false;
  uintptr_t sha256Context_ = 0;
  std::wstring sha256Provider_;

  HWND owner_ = nullptr;
  uint32_t lastError_ = 0;
  uint32_t lastTick_ = 0;
  uint64_t tickHigh_ = 0;
};

}  // namespace win32
