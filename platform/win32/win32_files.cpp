// Files, folders, profile (INI) files and ANSI text files.
#include <algorithm>

#include "platform/profile_text.h"
#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_rules.h"
#include "platform/win32/windows_api.h"

namespace win32 {
namespace {

uint64_t Ticks(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

class File {
 public:
  explicit File(HANDLE h) : h_(h) {}
  ~File() {
    if (ok()) CloseHandle(h_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

bool Win32Platform::FileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return Kept(a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY));
}

bool Win32Platform::FolderExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return Kept(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY));
}

std::wstring Win32Platform::LongPathName(const std::wstring& path) {
  std::vector<wchar_t> buf(MAX_PATH);
  for (int round = 0; round < 4; ++round) {
    DWORD n = GetLongPathNameW(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Kept(std::wstring());
    if (n < buf.size()) return Kept(std::wstring(buf.data(), n));
    buf.resize(n + 1);
  }
  return Kept(std::wstring());
}

std::vector<plat::FolderEntry> Win32Platform::ListFolder(const std::wstring& pattern) {
  std::vector<plat::FolderEntry> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return Kept(out);
  do {
    out.push_back({fd.cFileName, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, fd.dwFileAttributes});
  } while (FindNextFileW(h, &fd));
  KeepLastError();  // ERROR_NO_MORE_FILES
  FindClose(h);
  return out;
}

bool Win32Platform::DoCopyFile(const std::wstring& from, const std::wstring& to, bool overwrite) {
  return Kept(CopyFileW(from.c_str(), to.c_str(), overwrite ? FALSE : TRUE) != FALSE);
}

bool Win32Platform::DoDeleteFile(const std::wstring& path) { return Kept(DeleteFileW(path.c_str()) != FALSE); }

bool Win32Platform::DoCreateFolder(const std::wstring& path) {
  return Kept(CreateDirectoryW(path.c_str(), nullptr) != FALSE);
}

bool Win32Platform::DoRemoveFolder(const std::wstring& path) { return Kept(RemoveDirectoryW(path.c_str()) != FALSE); }

int Win32Platform::DoShellDelete(const std::wstring& from) {
  std::wstring buffer = DoubleZeroTerminated(from);
  SHFILEOPSTRUCTW op{};
  op.hwnd = nullptr;
  op.wFunc = FO_DELETE;
  op.pFrom = buffer.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  return Kept(SHFileOperationW(&op));
}

std::optional<plat::FileTimes> Win32Platform::GetFileTimes(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) return Kept(std::nullopt);
  return Kept(std::optional(plat::FileTimes{Ticks(d.ftCreationTime), Ticks(d.ftLastAccessTime), Ticks(d.ftLastWriteTime)}));
}

std::optional<std::wstring> Win32Platform::ReadAnsiTextFile(const std::wstring& path) {
  File f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) return Kept(std::nullopt);
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(f.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  ::SetLastError(ERROR_SUCCESS);
  KeepLastError();
  return text::FromCodePage(bytes, CP_ACP);
}

bool Win32Platform::DoWriteAnsiTextFile(const std::wstring& path, const std::wstring& content) {
  std::string bytes = text::ToCodePage(content, CP_ACP);
  File f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) return Kept(false);
  DWORD written = 0;
  bool ok = bytes.empty() || (WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                              written == bytes.size());
  return Kept(ok);
}

std::vector<std::wstring> Win32Platform::ProfileSectionNames(const std::wstring& file) {
  std::vector<wchar_t> buf(4096);
  for (;;) {
    DWORD n = GetPrivateProfileSectionNamesW(buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
    // n is size - 2 when the names did not fit.
    if (n + 2 < buf.size() || buf.size() >= (1u << 20)) {
      KeepLastError();
      return SplitMultiString(buf.data(), n);
    }
    buf.resize(buf.size() * 4);
  }
}

std::wstring Win32Platform::GetProfileString(const std::wstring& file, const std::wstring& section,
                                             const std::wstring& key, const std::wstring& def) {
  std::vector<wchar_t> buf(1024);
  for (;;) {
    DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), def.c_str(), buf.data(),
                                       static_cast<DWORD>(buf.size()), file.c_str());
    if (n + 1 < buf.size() || buf.size() >= (1u << 20)) return Kept(std::wstring(buf.data(), n));
    buf.resize(buf.size() * 4);
  }
}

std::vector<std::wstring> Win32Platform::ProfileKeyNames(const std::wstring& file, const std::wstring& section) {
  std::vector<wchar_t> buf(4096);
  for (;;) {
    DWORD n = GetPrivateProfileStringW(section.c_str(), nullptr, L"", buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
    // n is size - 2 when the names did not fit. A caller decides by these names whether a key
    // is there, so they are all given: the buffer grows to 64M characters, far beyond any
    // profile file Windows reads.
    if (n + 2 < buf.size() || buf.size() >= (1u << 26)) {
      KeepLastError();
      return SplitMultiString(buf.data(), n);
    }
    buf.resize(buf.size() * 4);
  }
}

bool Win32Platform::DoWriteProfileString(const std::wstring& file, const std::wstring& section,
                                         const std::wstring& key, const std::wstring& value) {
  return Kept(WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != FALSE);
}

bool Win32Platform::DoDeleteProfileKey(const std::wstring& file, const std::wstring& section, const std::wstring& key) {
  return Kept(WritePrivateProfileStringW(section.c_str(), key.c_str(), nullptr, file.c_str()) != FALSE);
}

// One read and one write through one handle, edited by the shared rules of profile_text.h. The
// file is rewritten in place, as WritePrivateProfileStringW rewrites it, so that its attributes and
// security stay; nobody else may write it meanwhile. A bare file name is in the Windows folder.
bool Win32Platform::DoChangeProfile(const std::wstring& file, const std::vector<plat::ProfileChange>& changes) {
  std::wstring path = file;
  if (path.find_first_of(L"\\/") == std::wstring::npos) {
    wchar_t windows[MAX_PATH + 1] = L"";
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return Kept(false);
    path = text::AddBackslash(windows) + path;
  }
  File f(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok() && GetLastError() != ERROR_FILE_NOT_FOUND) return Kept(false);
  std::string bytes;
  if (f.ok()) {
    char chunk[65536];
    DWORD got = 0;
    for (;;) {
      if (!ReadFile(f.get(), chunk, sizeof chunk, &got, nullptr)) return Kept(false);
      if (got == 0) break;
      bytes.append(chunk, got);
    }
  }
  bool changed = false;
  std::optional<std::string> after = plat::ChangeProfileBytes(bytes, CP_ACP, changes, changed);
  if (!after) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return Kept(false);
  }
  if (!changed) {
    ::SetLastError(ERROR_SUCCESS);
    return Kept(true);
  }
  File made(f.ok() ? INVALID_HANDLE_VALUE
                   : CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  HANDLE out = f.ok() ? f.get() : made.get();
  if (out == INVALID_HANDLE_VALUE) return Kept(false);
  // A longer file gets its room first, so that a full disk fails before a byte of it changes.
  LARGE_INTEGER start{}, size{};
  size.QuadPart = static_cast<LONGLONG>(after->size());
  if (after->size() > bytes.size() && (!SetFilePointerEx(out, size, nullptr, FILE_BEGIN) || !SetEndOfFile(out)))
    return Kept(false);
  if (!SetFilePointerEx(out, start, nullptr, FILE_BEGIN)) return Kept(false);
  for (size_t at = 0; at < after->size();) {
    DWORD piece = static_cast<DWORD>(std::min<size_t>(after->size() - at, 1u << 20)), written = 0;
    if (!WriteFile(out, after->data() + at, piece, &written, nullptr) || written != piece) return Kept(false);
    at += piece;
  }
  return Kept(SetEndOfFile(out) != FALSE);
}

// ---- streamed files ----------------------------------------------------------------------------
// GetTempFileNameW makes the temporary file ("mst" and four hex digits, ".tmp") in the folder;
// MoveFileExW puts it over the target in one step, with the last-write time set before.

uintptr_t Win32Platform::DoStreamOpen(const std::wstring& folder, std::wstring& tempPath) {
  wchar_t name[MAX_PATH + 1] = L"";
  if (!GetTempFileNameW(folder.c_str(), L"mst", 0, name)) return Kept(uintptr_t{0});
  HANDLE h = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    KeepLastError();
    DeleteFileW(name);
    return 0;
  }
  uintptr_t id = nextStream_++;
  streams_[id] = Stream{h, name};
  tempPath = name;
  return Kept(id);
}

bool Win32Platform::ReopenStream(Stream& s) {
  if (s.file) return true;
  HANDLE h = CreateFileW(s.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Kept(false);
  SetFilePointer(h, 0, nullptr, FILE_END);
  s.file = h;
  return true;
}

bool Win32Platform::DoStreamWrite(uintptr_t handle, const char* bytes, size_t count) {
  auto it = streams_.find(handle);
  if (it == streams_.end()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return Kept(false);
  }
  if (!ReopenStream(it->second)) return false;
  while (count > 0) {
    DWORD piece = static_cast<DWORD>(count > (1u << 30) ? (1u << 30) : count), written = 0;
    if (!WriteFile(it->second.file, bytes, piece, &written, nullptr) || written == 0) return Kept(false);
    bytes += written;
    count -= written;
  }
  return true;
}

bool Win32Platform::DoStreamRewind(uintptr_t handle) {
  auto it = streams_.find(handle);
  if (it == streams_.end()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return Kept(false);
  }
  if (!ReopenStream(it->second)) return false;
  HANDLE h = it->second.file;
  return Kept(SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(h));
}

bool Win32Platform::DoStreamCommit(uintptr_t handle, const std::wstring& target, std::optional<uint64_t> writeTime) {
  auto it = streams_.find(handle);
  if (it == streams_.end()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return Kept(false);
  }
  Stream& s = it->second;
  if (!ReopenStream(s)) return false;
  if (writeTime) {
    FILETIME ft{static_cast<DWORD>(*writeTime & 0xFFFFFFFFu), static_cast<DWORD>(*writeTime >> 32)};
    if (!SetFileTime(s.file, nullptr, nullptr, &ft)) return Kept(false);
  }
  bool closed = CloseHandle(s.file) != FALSE;
  s.file = nullptr;
  if (!closed) return Kept(false);
  if (!MoveFileExW(s.path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return Kept(false);
  streams_.erase(it);
  return Kept(true);
}

void Win32Platform::DoStreamDiscard(uintptr_t handle) {
  auto it = streams_.find(handle);
  if (it == streams_.end()) return;
  if (it->second.file) CloseHandle(it->second.file);
  DeleteFileW(it->second.path.c_str());
  streams_.erase(it);
}

// ---- reading files piece by piece: shared for reading, writing and deleting, as a copy reads ----

std::optional<int64_t> Win32Platform::FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return Kept(std::optional<int64_t>());
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  return Kept(std::optional<int64_t>((static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow));
}

std::optional<uint64_t> Win32Platform::DiskFreeBytes(const std::wstring& folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return Kept(std::optional<uint64_t>());
  return Kept(std::optional<uint64_t>(available.QuadPart));
}

bool Win32Platform::ReadFilePieces(const std::wstring& path, int64_t from, const std::function<bool(const char*, size_t)>& piece) {
  File file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.ok()) return Kept(false);
  LARGE_INTEGER offset;
  offset.QuadPart = from;
  if (!SetFilePointerEx(file.get(), offset, nullptr, FILE_BEGIN)) return Kept(false);
  constexpr DWORD kPieceBytes = 64 * 1024;
  std::vector<char> buffer(kPieceBytes);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.data(), kPieceBytes, &got, nullptr)) return Kept(false);
    if (got == 0) return Kept(true);
    if (!piece(buffer.data(), got)) return true;
  }
}

}  // namespace win32
