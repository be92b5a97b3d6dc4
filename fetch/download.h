// Decisions of the downloads, the archive extraction and the newer-setup check that need no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace setup {

// The local name of a requested file: the text after its first "/" (the whole name when there
// is none). Empty when that is no plain file name: it still holds "/" or "\", is "." or "..",
// names a drive ("C:x"), is a device name of Windows ("CON", "nul.txt", "COM1.dll"), or is
// empty. Such a file is never requested.
std::optional<std::wstring> LocalFileName(const std::wstring& requested);

// A local copy is current when its last-write time is the server's Last-Modified time or later.
// Both are FILETIME units, UTC; the copy is taken to the whole second, as HTTP dates are.
bool LocalCopyIsCurrent(uint64_t localWriteTime, uint64_t lastModified);

// The room a download leaves free on the drive it writes to.
inline constexpr uint64_t kFreeSpaceReserve = 64ull << 20;

// The most bytes a file being fetched may reach: the length its HEAD announced, when it
// announced one (headLength >= 0), and no more than the bytes already written plus the drive's
// free space less kFreeSpaceReserve. Past it, the attempt fails.
struct TransferCap {
  int64_t bytes = 0;
  bool byFreeSpace = false;  // the drive's free space is the tighter bound
};
TransferCap CapOfTransfer(int64_t headLength, int64_t written, uint64_t freeBytes);

// The low-speed rule of a transfer: it fails when a period of periodMs passes in which it moved
// fewer than minBytes. Periods follow one another from the start of the request; each is judged
// when the transfer is next seen after its end (a transfer with no data at all is ended by the
// read timeout, which is then no longer than the period). Times are the platform clock's.
class LowSpeedWatch {
 public:
  LowSpeedWatch(int64_t minBytes, uint64_t periodMs, uint64_t startMs)
      : minBytes_(minBytes), periodMs_(periodMs), periodStartMs_(startMs) {}
  // The transfer has moved `moved` bytes in all by nowMs: false when it is too slow.
  bool Moving(int64_t moved, uint64_t nowMs);
  // Why a transfer that is not moving fails: "too slow: fewer than 1024 bytes in 60000 ms".
  std::wstring Refusal() const;

 private:
  int64_t minBytes_;
  uint64_t periodMs_, periodStartMs_;
  int64_t movedAtPeriodStart_ = 0;
};

// The three parameter layouts of the 7-Zip extractor's command line.
enum class SevenZipLayout {
  Plain,      // x -y -o"<target>" "<source folder><archive>"
  SubFolder,  // x -y -o"<source folder><target>" "<source folder><archive>"
  Spaced,     // x -y -o"<target>"   "<source folder><archive>"
};
std::wstring SevenZipParameters(SevenZipLayout layout, const std::wstring& target, const std::wstring& sourceFolder,
                                const std::wstring& archive);

// What one unpack by the extractor came to. 7-Zip ends with 0 (no error), 1 (warnings only:
// the archive was read), 2 (a fatal error: an archive it cannot open, a file it cannot write),
// 7 (a bad command line), 8 (not enough memory) or 255 (stopped).
enum class UnpackResult {
  Done,        // it ran and ended with 0 or 1
  NotFetched,  // the extractor or the archive did not arrive
  NotStarted,  // the extractor could not be started (LastError tells why)
  Failed,      // it ended with 2 or more, or how it ended is unknown
};
struct UnpackOutcome {
  UnpackResult result = UnpackResult::NotStarted;
  std::optional<uint32_t> exitCode;  // as the extractor ended (Done, Failed)
  explicit operator bool() const { return result == UnpackResult::Done; }
};
// The outcome of a run of the extractor: whether it started, and its exit code when it ended.
UnpackOutcome SevenZipOutcome(bool started, std::optional<uint32_t> exitCode);
// What a step shows after its own message when the extractor failed (Failed): the archive and
// the exit code.
std::wstring SevenZipFailureText(const std::wstring& archive, std::optional<uint32_t> exitCode);

// The server announces a newer setup: both stamps of four numbers ("0001.00.00.10") are
// compared number by number; otherwise the server's text must sort after our own, UTF-16 code
// unit by code unit (so an empty own stamp is older than any announced one).
bool IsNewerSetupVersion(const std::wstring& announced, const std::wstring& own);
// Four numbers of digits joined by dots ("0001.00.00.10"), blanks around it aside.
bool IsFourNumberStamp(const std::wstring& stamp);

// The update server's folders below its address, each ending with "/": the files every edition
// shares (CommonSetupURL) and this edition's own (DefaultSetupURL).
std::wstring CommonServerFolder();
std::wstring EditionServerFolder();
// The 7-Zip extractor every archive is unpacked with, fetched from the common folder.
inline constexpr wchar_t SevenZipExtractorName[] = L"7za.exe";
// The newer-setup check's file in the common folder: its first line is the newest setup's stamp.
inline constexpr wchar_t SetupVersionFileName[] = L"SetupVersion.ini";

}  // namespace setup
