// The release statement: one file at the update server's "FTP/Update/RELEASE", signed by the
// TrustedSumsKey key in "FTP/Update/RELEASE.sig", that says which release the server holds: a
// serial number that only grows, the last day the statement holds, and the SHA-256 of every
// folder's SHA256SUMS (docs/checksums.md). Decisions that need no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace setup {

// Paths from the server's root.
constexpr const wchar_t* kReleasePath = L"FTP/Update/RELEASE";
constexpr const wchar_t* kReleaseSignaturePath = L"FTP/Update/RELEASE.sig";
constexpr size_t kMaxReleaseBytes = 1024 * 1024;
// The registry value, under the application key, that holds the highest serial this PC accepted.
constexpr const wchar_t* kReleaseSerialValue = L"ReleaseSerial";
// The days before its last day from which a statement is reported as expiring (release check).
constexpr int kReleaseWarningDays = 7;

struct CalendarDate {
  int year = 0, month = 0, day = 0;
  bool operator==(const CalendarDate&) const = default;
};
// "YYYY-MM-DD", a real day of the Gregorian calendar from 2000 to 9999.
std::optional<CalendarDate> ParseCalendarDate(const std::string& text);
std::string CalendarDateText(const CalendarDate& date);
// Days since 1970-01-01, and back.
int64_t DayNumber(const CalendarDate& date);
CalendarDate DateOfDayNumber(int64_t days);

// One folder's list: its SHA-256 (64 lower-case hex digits) and its path from the server's root
// ("FTP/Update/Common/Setup/SHA256SUMS").
struct ReleaseList {
  std::string hash;
  std::string path;
};
struct ReleaseStatement {
  uint32_t serial = 0;
  CalendarDate expires;  // the last day the statement holds
  std::vector<ReleaseList> lists;
};

// The statement's text, as the writer writes it and a person reads it:
//   # comment lines
//   Serial: 12
//   Expires: 2027-01-15
//   <64 hex digits>  FTP/Update/Common/Setup/SHA256SUMS
// ended by LF or CRLF. Serial 1 to 4294967295, each of Serial and Expires once; a list path is
// relative, "/"-separated, without "." or ".." parts, ends with "/SHA256SUMS" and is named once.
// Anything else makes the statement unusable: error then says which line and why.
std::optional<ReleaseStatement> ParseReleaseStatement(const std::string& bytes, std::string& error);
std::string ReleaseStatementText(const ReleaseStatement& statement);

enum class Expiry {
  Valid,
  ExpiringSoon,  // within kReleaseWarningDays of its last day
  Expired,       // past its last day and one day of grace (a clock a little off, time zones)
};
Expiry ExpiryOn(const CalendarDate& expires, const CalendarDate& today);

// The hash the statement gives for a folder's list (folder: its path from the server's root,
// ending with "/"; compared without regard to case, as the server matches names); empty when
// the statement does not name it.
std::optional<std::string> ListHashInRelease(const ReleaseStatement& statement, const std::string& folder);

// What a run with TrustedSumsKey learned of the server's statement.
enum class ReleaseState {
  Accepted,          // signed, readable, not expired, not older than what this PC accepted
  None,              // the server has no statement (404) and this PC has accepted none: lists as before
  Unreachable,       // the statement or its signature could not be fetched (asked again later)
  Missing,           // the server has no statement, but this PC has accepted one
  SignatureMissing,  // RELEASE.sig is not there
  SignatureBad,      // the signature does not verify with TrustedSumsKey
  KeyUnusable,       // TrustedSumsKey cannot check signatures
  Malformed,         // the statement is no statement (ParseReleaseStatement)
  Expired,           // past its last day and the day of grace, by this PC's clock
  RolledBack,        // its serial is lower than the highest this PC accepted
  RecordUnreadable,  // the PC's ReleaseSerial is there but no 32-bit number: the serial cannot be judged
};

// The facts a run gathers, in the order it gathers them.
struct ReleaseFacts {
  enum class Got { File, NotThere, Failed };
  Got statement = Got::Failed;
  bool tooLong = false;  // the statement is longer than kMaxReleaseBytes: no statement
  Got signature = Got::Failed;
  bool keyUsable = true;
  bool signatureGood = false;
  std::optional<ReleaseStatement> parsed;  // when signed and readable
  CalendarDate today;
  std::optional<uint32_t> highestAccepted;  // the registry's value, when there is one
  bool recordUnreadable = false;            // the registry has the value, but no 32-bit number
};
ReleaseState JudgeRelease(const ReleaseFacts& facts);
// Whether files may be fetched after that verdict.
bool ReleaseAllowsFetching(ReleaseState state);
// The log's text for a state.
const wchar_t* ReleaseStateText(ReleaseState state);
// The box a refused statement shows (Korean, as the technician reads it), naming which check
// failed: the signature, the expiry (with its date) or the serial (with both numbers).
std::wstring ReleaseRefusalText(ReleaseState state, const std::optional<ReleaseStatement>& statement,
                                std::optional<uint32_t> highestAccepted);

}  // namespace setup
