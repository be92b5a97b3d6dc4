#include "fetch/release.h"

#include <cstdio>

#include "platform/platform.h"
#include "platform/text.h"

namespace setup {

namespace {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsHexHash(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A list path: relative, "/"-separated, no empty, "." or ".." part, ending with "/SHA256SUMS".
bool IsListPath(const std::string& path) {
  const std::string suffix = "/SHA256SUMS";
  if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  if (path.find('\\') != std::string::npos || path.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7F) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<CalendarDate> ParseCalendarDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const std::string y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d)) return std::nullopt;
  CalendarDate date{std::stoi(y), std::stoi(m), std::stoi(d)};
  if (date.year < 2000 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > DaysInMonth(date.year, date.month))
    return std::nullopt;
  return date;
}

std::string CalendarDateText(const CalendarDate& date) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buf;
}

int64_t DayNumber(const CalendarDate& date) { return plat::DaysFromCivil(date.year, date.month, date.day); }

CalendarDate DateOfDayNumber(int64_t days) {
  int64_t year = 0;
  CalendarDate date;
  plat::CivilFromDays(days, year, date.month, date.day);
  date.year = static_cast<int>(year);
  return date;
}

std::optional<ReleaseStatement> ParseReleaseStatement(const std::string& bytes, std::string& error) {
  ReleaseStatement s;
  bool haveSerial = false, haveExpires = false;
  size_t start = 0;
  int number = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? bytes.size() : end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("Serial: ", 0) == 0) {
      const std::string value = line.substr(8);
      if (haveSerial) return fail("a second Serial");
      if (!AllDigits(value) || value.size() > 10 || std::stoull(value) == 0 || std::stoull(value) > 0xFFFFFFFFull)
        return fail("the serial is no number from 1 to 4294967295");
      s.serial = static_cast<uint32_t>(std::stoull(value));
      haveSerial = true;
    } else if (line.rfind("Expires: ", 0) == 0) {
      if (haveExpires) return fail("a second Expires");
      std::optional<CalendarDate> date = ParseCalendarDate(line.substr(9));
      if (!date) return fail("the expiry is no date YYYY-MM-DD");
      s.expires = *date;
      haveExpires = true;
    } else if (line.size() > 66 && IsHexHash(line.substr(0, 64)) && line.compare(64, 2, "  ") == 0) {
      ReleaseList list{line.substr(0, 64), line.substr(66)};
      if (!IsListPath(list.path)) return fail("'" + list.path + "' is no path of a folder's SHA256SUMS");
      for (const ReleaseList& have : s.lists)
        if (Lower(have.path) == Lower(list.path)) return fail("'" + list.path + "' is named twice");
      s.lists.push_back(std::move(list));
    } else {
      return fail("neither Serial, Expires nor '<sha256>  <path>/SHA256SUMS'");
    }
  }
  if (!haveSerial || !haveExpires) {
    error = haveSerial ? "no Expires line" : "no Serial line";
    return std::nullopt;
  }
  return s;
}

std::string ReleaseStatementText(const ReleaseStatement& statement) {
  std::string out = "# The release this update server holds (docs/checksums.md). Signed in RELEASE.sig.\n";
  out += "Serial: " + std::to_string(statement.serial) + "\n";
  out += "Expires: " + CalendarDateText(statement.expires) + "\n";
  for (const ReleaseList& list : statement.lists) out += list.hash + "  " + list.path + "\n";
  return out;
}

Expiry ExpiryOn(const CalendarDate& expires, const CalendarDate& today) {
  const int64_t left = DayNumber(expires) - DayNumber(today);
  if (left < -1) return Expiry::Expired;
  if (left <= kReleaseWarningDays) return Expiry::ExpiringSoon;
  return Expiry::Valid;
}

std::optional<std::string> ListHashInRelease(const ReleaseStatement& statement, const std::string& folder) {
  const std::string wanted = Lower(folder + "SHA256SUMS");
  for (const ReleaseList& list : statement.lists)
    if (Lower(list.path) == wanted) return list.hash;
  return std::nullopt;
}

ReleaseState JudgeRelease(const ReleaseFacts& f) {
  using Got = ReleaseFacts::Got;
  if (f.statement == Got::Failed) return ReleaseState::Unreachable;
  if (f.statement == Got::NotThere) return f.highestAccepted ? ReleaseState::Missing : ReleaseState::None;
  if (f.tooLong) return ReleaseState::Malformed;
  if (!f.keyUsable) return ReleaseState::KeyUnusable;
  if (f.signature == Got::Failed) return ReleaseState::Unreachable;
  if (f.signature == Got::NotThere) return ReleaseState::SignatureMissing;
  if (!f.signatureGood) return ReleaseState::SignatureBad;
  if (!f.parsed) return ReleaseState::Malformed;
  if (ExpiryOn(f.parsed->expires, f.today) == Expiry::Expired) return ReleaseState::Expired;
  if (f.recordUnreadable) return ReleaseState::RecordUnreadable;
  if (f.highestAccepted && f.parsed->serial < *f.highestAccepted) return ReleaseState::RolledBack;
  return ReleaseState::Accepted;
}

bool ReleaseAllowsFetching(ReleaseState state) { return state == ReleaseState::Accepted || state == ReleaseState::None; }

const wchar_t* ReleaseStateText(ReleaseState state) {
  switch (state) {
    case ReleaseState::Accepted: return L"accepted";
    case ReleaseState::None: return L"the server has no RELEASE and this PC has accepted none: the folders' lists are checked as before";
    case ReleaseState::Unreachable: return L"RELEASE (or its signature) could not be fetched";
    case ReleaseState::Missing: return L"the server has no RELEASE, but this PC has accepted one";
    case ReleaseState::SignatureMissing: return L"RELEASE.sig is not there";
    case ReleaseState::SignatureBad: return L"the signature of RELEASE does not match TrustedSumsKey";
    case ReleaseState::KeyUnusable: return L"TrustedSumsKey cannot be used to check signatures";
    case ReleaseState::Malformed: return L"RELEASE is no release statement";
    case ReleaseState::Expired: return L"RELEASE has expired";
    case ReleaseState::RolledBack: return L"RELEASE is older than the release this PC accepted";
    case ReleaseState::RecordUnreadable: return L"the PC's ReleaseSerial is no 32-bit number: the serial cannot be judged";
  }
  return L"";
}

std::wstring ReleaseRefusalText(ReleaseState state, const std::optional<ReleaseStatement>& statement, std::optional<uint32_t> highestAccepted) {
  const std::wstring head = L"업데이트 서버의 릴리스 정보(RELEASE)를 받아들일 수 없어 파일을 받지 않습니다.\r";
  const std::wstring tail = L"\r업데이트 서버 주소가 올바른지 확인하고, 계속되면 본사에 문의하십시오.";
  std::wstring why;
  switch (state) {
    case ReleaseState::Expired:
      why = text::Format(L"릴리스 정보의 유효 기간이 %s에 끝났습니다(이 PC의 날짜 기준).",
                         {text::FromUtf8(statement ? CalendarDateText(statement->expires) : std::string("?"))});
      break;
    case ReleaseState::RolledBack:
      why = text::Format(L"서버의 릴리스 번호 %s가 이 PC가 이미 받은 릴리스 번호 %s보다 낮습니다(이전 릴리스).",
                         {std::to_wstring(statement ? statement->serial : 0), std::to_wstring(highestAccepted.value_or(0))});
      break;
    case ReleaseState::Missing:
      why = text::Format(L"서버에 릴리스 정보가 없습니다. 이 PC는 릴리스 번호 %s를 이미 받았습니다.", {std::to_wstring(highestAccepted.value_or(0))});
      break;
    case ReleaseState::Unreachable:
      why = L"릴리스 정보나 그 서명을 받지 못했습니다.";
      break;
    case ReleaseState::RecordUnreadable:
      why = L"이 PC에 기록된 릴리스 번호(ReleaseSerial)를 읽을 수 없어 서버의 릴리스 번호를 판단할 수 없습니다.";
      break;
    case ReleaseState::Malformed:
      why = L"릴리스 정보의 형식이 올바르지 않습니다.";
      break;
    case ReleaseState::KeyUnusable:
      why = L"TrustedSumsKey로 서명을 확인할 수 없습니다.";
      break;
    case ReleaseState::SignatureMissing:
    case ReleaseState::SignatureBad:
    default:
      why = L"릴리스 정보의 서명이 없거나 TrustedSumsKey와 맞지 않습니다.";
      break;
  }
  return head + why + tail;
}

}  // namespace setup
