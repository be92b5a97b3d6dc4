// Reading files piece by piece: CreateFileW for reading, sharing read, write and delete, so a
// file that another program has open can still be read as a copy would read it.
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"

#include <vector>

namespace win32 {

namespace {
constexpr DWORD kPieceBytes = 64 * 1024;

class ReadHandle {
 public:
  explicit ReadHandle(const std::wstring& path)
      : h_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {}
  ~ReadHandle() {
    if (ok()) CloseHandle(h_);
  }
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};
}  // namespace

std::optional<int64_t> Win32Platform::FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return Kept(std::optional<int64_t>());
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  return Kept(std::optional<int64_t>((static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow));
}

bool Win32Platform::ReadFilePieces(const std::wstring& path, int64_t from, const std::function<bool(const char*, size_t)>& piece) {
  ReadHandle file(path);
  if (!file.ok()) return Kept(false);
  LARGE_INTEGER offset;
  offset.QuadPart = from;
  if (!SetFilePointerEx(file.get(), offset, nullptr, FILE_BEGIN)) return Kept(false);
  std::vector<char> buffer(kPieceBytes);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.data(), kPieceBytes, &got, nullptr)) return Kept(false);
    if (got == 0) return Kept(true);
    if (!piece(buffer.data(), got)) return true;
  }
}

}  // namespace win32
