/*
 * Turns INI text into a simulated Windows machine. IniText keeps a profile as a plain vector of
 * lines and edits it in place, so comments and blank lines survive changes made elsewhere.
 * ReadMachineFacts runs a chain of readers over one IniText, each filling part of a MachineFacts
 * and sharing a FactReader that remembers the first bad value. The chain has a fixed order,
 * because default folders depend on the Windows facts and the default setup path depends on the
 * folders. The same text also yields window declarations, and the rest converts dates, numbers,
 * versions, state names and system error texts.
 */
#include "platform/sim/sim_profile.h"

#include <cstdio>
#include <cwchar>
#include <limits>
#include <unordered_set>

#include "platform/text.h"

namespace sim {

// ---- INI text ---------------------------------------------------------------------------------

namespace {
// What counts as a header or an entry is decided in plat; the IniText methods below go through
// these three wrappers, so they agree on the syntax.
bool IsHeader(const std::wstring& line) { return plat::IsProfileHeader(line); }
std::wstring HeaderName(const std::wstring& line) { return plat::ProfileHeaderName(line); }
bool SplitEntry(const std::wstring& line, std::wstring& key, std::wstring& value) { return plat::SplitProfileEntry(line, key, value); }
}  // namespace

// Trims first, then takes off one pair of matching quotes, so spaces inside the quotes are kept:
// "' a '" gives " a ". The length test stops a lone quote character from being matched against
// itself.
std::wstring CleanProfileValue(const std::wstring& raw) {
  std::wstring v = text::Trim(raw);
  if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

std::vector<std::wstring> IniText::SplitIniLines(const std::wstring& content) {
  std::wstring c = content;
  // A leading byte order mark would otherwise become part of the first line's text.
  if (!c.empty() && c[0] == 0xFEFF) c.erase(0, 1);
  return text::SplitLines(c);
}

// Returns the index of the header line, or npos. The first header with the name wins, ignoring
// case, so a later section of the same name is not reached by the methods that look up by name.
size_t IniText::FindSection(const std::wstring& section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (IsHeader(lines_[i]) && text::EqualsNoCase(HeaderName(lines_[i]), section)) return i;
  return std::wstring::npos;
}

// Gives the index one past the section's last line: the next header, whatever its name, or the end
// of the text. Pass a real header index; with npos the addition wraps to 0 and the scan starts at
// the top.
size_t IniText::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && !IsHeader(lines_[i])) ++i;
  return i;
}

// A missing section and a missing key both give nullopt. The first matching key wins, and its
// value comes back trimmed and unquoted.
std::optional<std::wstring> IniText::Get(const std::wstring& section, const std::wstring& key) const {
  size_t h = FindSection(section);
  if (h == std::wstring::npos) return std::nullopt;
  std::wstring k, v;
  for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i)
    if (SplitEntry(lines_[i], k, v) && text::EqualsNoCase(k, key)) return CleanProfileValue(v);
  return std::nullopt;
}

// Changes the first matching key or adds a new one. The value is written as given while Get trims
// and unquotes, so a value whose outer spaces matter must bring its own quotes.
void IniText::Set(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  size_t h = FindSection(section);
  if (h == std::wstring::npos) {
    // Sets a new section off with one blank line, unless the text is empty or already ends in a
    // blank line.
    if (!lines_.empty() && !text::Trim(lines_.back()).empty()) lines_.push_back(L"");
    lines_.push_back(L"[" + section + L"]");
    lines_.push_back(key + L"=" + value);
    return;
  }
  // lastEntry starts at the header itself, so in a section with no content the new key lands
  // directly below the header.
  size_t end = SectionEnd(h), lastEntry = h;
  std::wstring k, v;
  for (size_t i = h + 1; i < end; ++i) {
    // Comment lines count as content too; blank lines do not. For the lines "[A]", "x=1", "",
    // "[B]" lastEntry ends at 1 and the new key goes in at 2, before the blank line that separates
    // the sections.
    if (!text::Trim(lines_[i]).empty()) lastEntry = i;
    if (SplitEntry(lines_[i], k, v) && text::EqualsNoCase(k, key)) {
      // Rebuilds the whole line but keeps the key as the file spells it, not as the caller does.
      lines_[i] = k + L"=" + value;
      return;
    }
  }
  lines_.insert(lines_.begin() + static_cast<long>(lastEntry + 1), key + L"=" + value);
}

// Removes the first match and says whether there was one. If the key is repeated further down, Get
// then finds that next one.
bool IniText::Remove(const std::wstring& section, const std::wstring& key) {
  size_t h = FindSection(section);
  if (h == std::wstring::npos) return false;
  std::wstring k, v;
  for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i)
    if (SplitEntry(lines_[i], k, v) && text::EqualsNoCase(k, key)) {
      lines_.erase(lines_.begin() + static_cast<long>(i));
      // Leaving at once matters: after the erase, end would be one too large for the shortened
      // vector.
      return true;
    }
  return false;
}

// Lists entries in file order with their keys spelled as in the file. For a repeated key the first
// value is kept, which matches what Get returns.
std::vector<std::pair<std::wstring, std::wstring>> IniText::Entries(const std::wstring& section) const {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  size_t h = FindSection(section);
  if (h == std::wstring::npos) return out;
  std::wstring k, v;
  std::unordered_set<std::wstring> seen;  // lower-case keys: a repeated key counts once, in one look-up
  for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i)
    if (SplitEntry(lines_[i], k, v) && seen.insert(text::Lower(k)).second) out.push_back({k, CleanProfileValue(v)});
  return out;
}

// Names come in file order, and a name that occurs twice is listed twice, although look-ups by
// name reach the first section alone.
std::vector<std::wstring> IniText::Sections() const {
  std::vector<std::wstring> out;
  for (const auto& l : lines_)
    if (IsHeader(l)) out.push_back(HeaderName(l));
  return out;
}

bool IniText::HasSection(const std::wstring& section) const { return FindSection(section) != std::wstring::npos; }

// Swaps the whole body of the section, including its comments and blank lines, for the given
// entries; the header line stays as spelled. With no entries, an existing section keeps a bare
// header, and a missing one is not created.
void IniText::ReplaceSection(const std::wstring& section, const std::vector<std::pair<std::wstring, std::wstring>>& entries) {
  std::vector<std::wstring> body;
  for (const auto& [k, v] : entries) body.push_back(k + L"=" + v);
  size_t h = FindSection(section);
  if (h == std::wstring::npos) {
    if (entries.empty()) return;
    if (!lines_.empty() && !text::Trim(lines_.back()).empty()) lines_.push_back(L"");
    lines_.push_back(L"[" + section + L"]");
    lines_.insert(lines_.end(), body.begin(), body.end());
    return;
  }
  size_t end = SectionEnd(h);
  // The old separating blank line is erased with the body, so a new one is added when another
  // header follows.
  if (end < lines_.size()) body.push_back(L"");
  // Erasing first leaves the header index valid, so the new body can go in at the same position h
  // + 1.
  lines_.erase(lines_.begin() + static_cast<long>(h + 1), lines_.begin() + static_cast<long>(end));
  lines_.insert(lines_.begin() + static_cast<long>(h + 1), body.begin(), body.end());
}

void IniText::RemoveSection(const std::wstring& section) {
  size_t h = FindSection(section);
  if (h == std::wstring::npos) return;
  // The end must be found before h moves back over blank lines; counted from a blank line, the
  // scan would stop at the section's own header and leave the section in place.
  size_t end = SectionEnd(h);
  while (h > 0 && text::Trim(lines_[h - 1]).empty()) --h;  // with the blank line before it
  lines_.erase(lines_.begin() + static_cast<long>(h), lines_.begin() + static_cast<long>(end));
}

// Puts eol after each line, the last included; an object without lines gives an empty string.
std::wstring IniText::ToText(const std::wstring& eol) const {
  std::wstring out;
  for (const auto& l : lines_) out += l + eol;
  return out;
}

// ---- the virtual calendar ---------------------------------------------------------------------

int64_t DaysFromCivil(int y, int m, int d) { return plat::DaysFromCivil(y, m, d); }

// plat counts the year in 64 bits; it is narrowed here to the int used by the callers.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  int64_t y = 0;
  plat::CivilFromDays(z, y, month, day);
  year = static_cast<int>(y);
}

namespace {
// A field of digits only, at most `width` of them; empty otherwise.
std::optional<int> DigitsField(const std::wstring& s, size_t width) {
  // Signs, inner spaces and the 0x prefix fail the digit test. The callers' width of at most 4
  // also keeps std::stoi far from overflow, so it cannot throw here.
  if (s.empty() || s.size() > width || s.find_first_not_of(L"0123456789") != std::wstring::npos) return std::nullopt;
  return std::stoi(s);
}

// The Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
}  // namespace

// Returns 0 for a month outside 1 to 12. ParseDateTime relies on this instead of testing the month
// itself: for month 13, day 1 is already greater than 0 and the date is refused.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Reads "year-month-day" with an optional "hour:minute:second" after a space, and gives
// milliseconds on the scale LocalTimeAt uses. A date alone means midnight; a time without its
// seconds is refused.
std::optional<int64_t> ParseDateTime(const std::wstring& s) {
  std::vector<std::wstring> halves = text::Split(text::Trim(s), L' ');
  if (halves.size() != 1 && halves.size() != 2) return std::nullopt;
  std::vector<std::wstring> date = text::Split(halves[0], L'-');
  std::vector<std::wstring> time = halves.size() == 2 ? text::Split(halves[1], L':') : std::vector<std::wstring>{L"0", L"0", L"0"};
  if (date.size() != 3 || time.size() != 3) return std::nullopt;
  auto y = DigitsField(date[0], 4), mo = DigitsField(date[1], 2), d = DigitsField(date[2], 2);
  auto h = DigitsField(time[0], 2), mi = DigitsField(time[1], 2), sec = DigitsField(time[2], 2);
  if (!y || !mo || !d || !h || !mi || !sec) return std::nullopt;
  // The year limit matches the start of the FILETIME scale in 1601, so an accepted date does not
  // go below zero in FileTimeFromUnixMs.
  if (*y < 1601 || *d < 1 || *d > DaysInMonth(*y, *mo) || *h > 23 || *mi > 59 || *sec > 59) return std::nullopt;
  // Day 1 at 01:02:03 gives ((1 * 24 + 1) * 60 + 2) * 60000 + 3000 = 90123000. The day count is
  // 64-bit, so the products are too.
  return ((DaysFromCivil(*y, *mo, *d) * 24 + *h) * 60 + *mi) * 60000LL + *sec * 1000LL;
}

// Splits a millisecond count into calendar fields. No time zone is applied here, so a caller that
// wants zone time must add the offset first.
plat::LocalTime LocalTimeAt(int64_t ms) {
  plat::LocalTime t;
  // Plain division rounds toward zero, which would put times before the epoch on the wrong day.
  // The shift rounds down instead: -1 gives day -1 and a rest of 86399999, that is 23:59:59.999 on
  // the day before.
  int64_t days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
  int64_t rest = ms - days * 86400000;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600000);
  t.minute = static_cast<int>(rest / 60000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.millisecond = static_cast<int>(rest % 1000);
  return t;
}

// Milliseconds from the start of 1601, where FILETIME begins, to the start of 1970: 134774 days of
// 86400000.
constexpr int64_t kUnixEpochIn1601Ms = 11644473600000LL;
// A FILETIME tick is 100 ns, so there are 10000 in a millisecond. The sum must not be negative, or
// the cast to unsigned turns it into a huge time.
uint64_t FileTimeFromUnixMs(int64_t ms) { return static_cast<uint64_t>(ms + kUnixEpochIn1601Ms) * 10000ULL; }
// Drops what is below a millisecond, so a tick count that is not a multiple of 10000 does not
// survive the way there and back.
int64_t UnixMsFromFileTime(uint64_t ft) { return static_cast<int64_t>(ft / 10000ULL) - kUnixEpochIn1601Ms; }

// ---- small value parsers ----------------------------------------------------------------------

std::optional<uint64_t> ParseNumber(const std::wstring& s, uint64_t max) {
  // Takes plain decimal, or hex after 0x, with outer spaces allowed. Signs and trailing characters
  // make the whole text unreadable instead of ending the number early.
  std::wstring t = text::Trim(s);
  bool hex = text::StartsWithNoCase(t, L"0x");
  std::wstring digits = hex ? t.substr(2) : t;
  // Catches blank text and also a bare "0x", which would otherwise come out as 0.
  if (digits.empty()) return std::nullopt;
  uint64_t base = hex ? 16 : 10, v = 0;
  for (wchar_t c : digits) {
    uint64_t d;
    if (c >= L'0' && c <= L'9') d = c - L'0';
    else if (hex && c >= L'a' && c <= L'f') d = c - L'a' + 10;
    else if (hex && c >= L'A' && c <= L'F') d = c - L'A' + 10;
    else return std::nullopt;
    // Tested before the multiplication so that v cannot pass max on the way. With max 65535 and v
    // 6553, the digit 5 gives a limit of 6553 and passes, while 6 gives 6552 and is refused.
    if (v > (max - d) / base) return std::nullopt;  // beyond max
    v = v * base + d;
  }
  return v;
}

namespace {
struct NamedService {
  const wchar_t* name;
  uint32_t state;
};
// Used in both directions, by ServiceStateFromName and ServiceStateName. The numbers are the
// current-state codes of the Windows service API, so they must not be renumbered.
const NamedService kServiceStates[] = {
    {L"stopped", 1}, {L"start-pending", 2}, {L"stop-pending", 3}, {L"running", 4},
    {L"continue-pending", 5}, {L"pause-pending", 6}, {L"paused", 7},
};

struct NamedDrive {
  const wchar_t* name;
  plat::DriveType type;
};
// Serves DriveTypeFromName and DriveTypeName alike; a type added here becomes readable and
// writable at once.
const NamedDrive kDriveTypes[] = {
    {L"fixed", plat::DriveType::Fixed}, {L"removable", plat::DriveType::Removable},
    {L"cdrom", plat::DriveType::CdRom}, {L"remote", plat::DriveType::Remote},
    {L"ramdisk", plat::DriveType::RamDisk},
};

}  // namespace

// Other text, blank included, gives nullopt and not false, so FactReader::Read can report it
// instead of silently taking it as no.
std::optional<bool> ParseYesNo(const std::wstring& s) {
  std::wstring t = text::Lower(text::Trim(s));
  if (t == L"yes" || t == L"true" || t == L"1") return true;
  if (t == L"no" || t == L"false" || t == L"0") return false;
  return std::nullopt;
}

namespace {

std::optional<uint16_t> ParseArchitecture(const std::wstring& s) {
  std::wstring t = text::Lower(text::Trim(s));
  if (t == L"x86") return plat::kArchX86;
  if (t == L"amd64" || t == L"x64") return plat::kArchAmd64;
  if (t == L"ia64") return plat::kArchIa64;
  return std::nullopt;
}

// "+09:00" / "-05:30" / "0" to minutes east of UTC.
std::optional<int> ParseTimeZone(const std::wstring& s) {
  // The number returned is added east of UTC, so zones to the west are negative. "0" and "UTC" are
  // the two forms that need no sign.
  std::wstring t = text::Trim(s);
  if (t == L"0" || text::EqualsNoCase(t, L"UTC")) return 0;
  int h = 0, m = 0;
  wchar_t sign = 0;
  // Must come before t[0] and t.substr(1), which need a sign and something after it.
  if (t.size() < 2) return std::nullopt;
  sign = t[0];
  auto parts = text::Split(t.substr(1), L':');
  // Both the sign and the colon are required: "+09:00" is read, "+9" and "09:00" are not.
  if ((sign != L'+' && sign != L'-') || parts.size() != 2) return std::nullopt;
  auto hours = ParseNumber(parts[0], 14), minutes = ParseNumber(parts[1], 59);
  if (!hours || !minutes) return std::nullopt;
  h = static_cast<int>(*hours);
  m = static_cast<int>(*minutes);
  // The sign covers hours and minutes together: "-05:30" gives -(5 * 60 + 30) = -330.
  return (sign == L'-' ? -1 : 1) * (h * 60 + m);
}

std::wstring NoTrailingBackslash(std::wstring s) {
  while (s.size() > 3 && s.back() == L'\\') s.pop_back();
  return s;
}
}  // namespace

std::optional<uint32_t> ServiceStateFromName(const std::wstring& name) {
  for (const auto& s : kServiceStates)
    if (text::EqualsNoCase(text::Trim(name), s.name)) return s.state;
  return std::nullopt;
}

// A state outside the table is given as its digits, which ServiceStateFromName does not read back.
std::wstring ServiceStateName(uint32_t state) {
  for (const auto& s : kServiceStates)
    if (s.state == state) return s.name;
  return std::to_wstring(state);
}

std::optional<plat::DriveType> DriveTypeFromName(const std::wstring& name) {
  for (const auto& d : kDriveTypes)
    if (text::EqualsNoCase(text::Trim(name), d.name)) return d.type;
  return std::nullopt;
}

// A type that is not in the table is written as fixed, and so reads back as Fixed.
std::wstring DriveTypeName(plat::DriveType t) {
  for (const auto& d : kDriveTypes)
    if (d.type == t) return d.name;
  return L"fixed";
}

// One to four dot-separated parts of 16 bits each; parts left out count as 0. One unreadable part
// refuses the whole version.
std::optional<plat::FileVersion> ParseFileVersion(const std::wstring& s) {
  auto parts = text::Split(text::Trim(s), L'.');
  if (parts.empty() || parts.size() > 4) return std::nullopt;
  uint32_t n[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < parts.size(); ++i) {
    auto v = ParseNumber(parts[i], 0xFFFF);
    if (!v) return std::nullopt;
    n[i] = static_cast<uint32_t>(*v);
  }
  return plat::FileVersion{(n[0] << 16) | n[1], (n[2] << 16) | n[3]};
}

std::wstring FileVersionText(const plat::FileVersion& v) {
  return std::to_wstring(v.ms >> 16) + L"." + std::to_wstring(v.ms & 0xFFFF) + L"." + std::to_wstring(v.ls >> 16) +
         L"." + std::to_wstring(v.ls & 0xFFFF);
}

// ---- machine.ini --------------------------------------------------------------------------------

namespace {
// Collects the first problem while the facts are read.
struct FactReader {
  // Held by reference, so the IniText must outlive the reader.
  const IniText& ini;
  // Empty as long as no value has failed.
  std::wstring problem;

  std::optional<std::wstring> Raw(const wchar_t* section, const wchar_t* key) { return ini.Get(section, key); }
  // Keeps the first problem and ignores later ones; reading goes on after it, so the other facts
  // are still filled.
  void Fail(const wchar_t* section, const wchar_t* key, const std::wstring& value) {
    if (problem.empty()) problem = std::wstring(L"[") + section + L"] " + key + L": bad value '" + value + L"'";
  }
  // Overwrites target only when the key is present and parses. A missing key or a bad value leaves
  // what was there, so a default has to be set before the call.
  template <typename T, typename Parse>
  void Read(const wchar_t* section, const wchar_t* key, T& target, Parse parse) {
    auto raw = Raw(section, key);
    if (!raw) return;
    auto v = parse(*raw);
    if (v) target = static_cast<T>(*v);
    else Fail(section, key, *raw);
  }
  // A number that the target's type holds; a larger one is unreadable, never cut.
  template <typename T>
  void Number(const wchar_t* section, const wchar_t* key, T& target) {
    // The limit comes from the target's own type, which makes the cast in Read lossless.
    Read(section, key, target, [](const std::wstring& s) { return ParseNumber(s, std::numeric_limits<T>::max()); });
  }
};

// Parses by hand because three fields belong together: they are set as a group, or not touched at
// all when a part is bad.
void ReadVersion(FactReader& r, MachineFacts& f) {
  auto v = r.Raw(L"Windows", L"Version");
  if (!v) return;
  auto parts = text::Split(*v, L'.');
  std::optional<uint64_t> n[3];
  for (size_t i = 0; i < parts.size() && i < 3; ++i) n[i] = ParseNumber(parts[i], 0xFFFFFFFFu);
  // Two or three parts are accepted. "5.1" gives major 5, minor 1 and build 0, while "5", "5.1.x"
  // and four parts are reported.
  if (parts.size() < 2 || parts.size() > 3 || !n[0] || !n[1] || (parts.size() == 3 && !n[2])) {
    r.Fail(L"Windows", L"Version", *v);
    return;
  }
  f.major = static_cast<uint32_t>(*n[0]);
  f.minor = static_cast<uint32_t>(*n[1]);
  f.build = n[2] ? static_cast<uint32_t>(*n[2]) : 0;
}

// Must run before ReadFolders, whose defaults use the version, language and user name read here.
// Keys that are absent mostly leave the values MachineFacts came with.
void ReadWindows(FactReader& r, MachineFacts& f) {
  ReadVersion(r, f);
  r.Number(L"Windows", L"ServicePack", f.servicePack);
  r.Number(L"Windows", L"ServicePackMinor", f.servicePackMinor);
  // Derived after ServicePack is read: 3 gives "Service Pack 3" and 0 gives empty text. A
  // CSDVersion key then replaces it.
  f.csdVersion = f.servicePack ? L"Service Pack " + std::to_wstring(f.servicePack) : L"";
  if (auto csd = r.Raw(L"Windows", L"CSDVersion")) f.csdVersion = *csd;
  r.Number(L"Windows", L"ProductType", f.productType);
  r.Number(L"Windows", L"SuiteMask", f.suiteMask);
  bool embedded = false;
  r.Read(L"Windows", L"Embedded", embedded, ParseYesNo);
  // Comes after SuiteMask, since reading that number would overwrite the bit. Embedded=no does not
  // clear a bit that SuiteMask itself sets.
  if (embedded) f.suiteMask |= plat::kSuiteEmbeddedNt;
  r.Number(L"Windows", L"PlatformId", f.platformId);
  r.Read(L"Windows", L"Architecture", f.architecture, ParseArchitecture);
  r.Read(L"Windows", L"NativeSystemInfo", f.nativeSystemInfo, ParseYesNo);
  r.Read(L"Windows", L"SfcIsFileProtected", f.fileProtectionCheck, ParseYesNo);
  r.Read(L"Windows", L"VersionEx", f.versionExWorks, ParseYesNo);
  r.Number(L"Windows", L"LanguageId", f.languageId);
  if (auto v = r.Raw(L"Windows", L"ComputerName")) f.computerName = *v;
  if (auto v = r.Raw(L"Windows", L"UserName")) f.userName = *v;
  // 0x0412 is the Windows language id for Korean, whose zone is 540 minutes east. LanguageId must
  // be read before this line, and an explicit TimeZone after it.
  f.timeZoneMinutes = f.languageId == 0x0412 ? 9 * 60 : 0;
  r.Read(L"Windows", L"TimeZone", f.timeZoneMinutes, ParseTimeZone);
  // A fixed default gives profiles without a Date the same starting moment on each run. The
  // literal passes ParseDateTime, so the dereference holds.
  f.startMs = *ParseDateTime(L"2026-12-15 09:00:00");
  r.Read(L"Windows", L"Date", f.startMs, ParseDateTime);
}

// Fills the folder fields from facts already read, choosing the Documents and Settings layout for
// major versions below 6 and the Users layout from 6 on.
void DefaultFolders(MachineFacts& f) {
  // The language matters for the older layout alone: there the folders on disk have Korean names,
  // while newer Windows keeps English names on disk and translates what is displayed.
  bool xp = f.major < 6, korean = f.languageId == 0x0412;
  const std::wstring& u = f.userName;
  f.programFilesFolder = f.Is64Bit() ? L"C:\\Program Files (x86)" : L"C:\\Program Files";
  if (xp) {
    f.windowsFolder = L"C:\\WINDOWS";
    f.tempFolder = L"C:\\Documents and Settings\\" + u + L"\\Local Settings\\Temp";
    std::wstring all = L"C:\\Documents and Settings\\All Users\\";
    f.commonDesktop = all + (korean ? L"바탕 화면" : L"Desktop");
    f.commonPrograms = all + (korean ? L"시작 메뉴\\프로그램" : L"Start Menu\\Programs");
    f.desktop = L"C:\\Documents and Settings\\" + u + (korean ? L"\\바탕 화면" : L"\\Desktop");
    f.commonAppData = all + L"Application Data";
    std::wstring mine = L"C:\\Documents and Settings\\" + u + L"\\";
    f.documents = mine + (korean ? L"내 문서" : L"My Documents");
    f.programs = mine + (korean ? L"시작 메뉴\\프로그램" : L"Start Menu\\Programs");
    f.appData = mine + L"Application Data";
    f.commonDocuments = all + L"Documents";
    f.profile = L"C:\\Documents and Settings\\" + u;
    f.startMenu = mine + (korean ? L"시작 메뉴" : L"Start Menu");
    f.commonStartMenu = all + (korean ? L"시작 메뉴" : L"Start Menu");
    f.localAppData = mine + L"Local Settings\\Application Data";
  } else {
    f.windowsFolder = L"C:\\Windows";
    f.tempFolder = L"C:\\Users\\" + u + L"\\AppData\\Local\\Temp";
    f.commonDesktop = L"C:\\Users\\Public\\Desktop";
    f.commonPrograms = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
    f.desktop = L"C:\\Users\\" + u + L"\\Desktop";
    f.commonAppData = L"C:\\ProgramData";
    f.documents = L"C:\\Users\\" + u + L"\\Documents";
    f.appData = L"C:\\Users\\" + u + L"\\AppData\\Roaming";
    // Built from appData, so appData has to be assigned first; startMenu below needs the same.
    f.programs = f.appData + L"\\Microsoft\\Windows\\Start Menu\\Programs";
    f.commonDocuments = L"C:\\Users\\Public\\Documents";
    f.profile = L"C:\\Users\\" + u;
    f.startMenu = f.appData + L"\\Microsoft\\Windows\\Start Menu";
    f.commonStartMenu = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
    f.localAppData = L"C:\\Users\\" + u + L"\\AppData\\Local";
  }
  // These last three hang on the Windows and Program Files folders chosen above, so they come
  // after both branches.
  f.systemFolder = f.windowsFolder + L"\\system32";
  f.fontsFolder = f.windowsFolder + L"\\Fonts";
  f.commonFiles = f.programFilesFolder + L"\\Common Files";
}

void ReadFolders(FactReader& r, MachineFacts& f) {
  // Defaults are complete before the overrides are read. Moving AppData or Profile in the profile
  // therefore does not move the folders that were derived from them.
  DefaultFolders(f);
  // Maps each [Folders] key to the field it overrides. A folder without a row here cannot be set
  // from the profile.
  const std::pair<const wchar_t*, std::wstring*> keys[] = {
      {L"Windows", &f.windowsFolder}, {L"System", &f.systemFolder}, {L"ProgramFiles", &f.programFilesFolder},
      {L"Temp", &f.tempFolder}, {L"CommonDesktop", &f.commonDesktop}, {L"CommonPrograms", &f.commonPrograms},
      {L"Fonts", &f.fontsFolder}, {L"Desktop", &f.desktop}, {L"CommonAppData", &f.commonAppData},
      {L"Documents", &f.documents}, {L"Programs", &f.programs}, {L"AppData", &f.appData},
      {L"CommonDocuments", &f.commonDocuments}, {L"StartMenu", &f.startMenu}, {L"CommonStartMenu", &f.commonStartMenu},
      {L"LocalAppData", &f.localAppData}, {L"Profile", &f.profile}, {L"CommonFiles", &f.commonFiles},
  };
  bool windowsGiven = r.Raw(L"Folders", L"Windows").has_value();
  for (const auto& [key, target] : keys)
    if (auto v = r.Raw(L"Folders", key)) *target = NoTrailingBackslash(*v);
  if (windowsGiven) {  // the system and font folders follow a moved Windows folder unless named
    // Windows=D:\WINNT gives D:\WINNT\system32 and D:\WINNT\Fonts. This runs after the loop so
    // that it sees the new folder with its trailing backslash removed.
    if (!r.Raw(L"Folders", L"System")) f.systemFolder = f.windowsFolder + L"\\system32";
    if (!r.Raw(L"Folders", L"Fonts")) f.fontsFolder = f.windowsFolder + L"\\Fonts";
  }
  // An empty ProgramFiles gives an empty Common Files as well, not a path that starts at the root
  // of the current drive.
  if (r.Raw(L"Folders", L"ProgramFiles") && !r.Raw(L"Folders", L"CommonFiles"))  // Common Files follows a moved Program Files
    f.commonFiles = f.programFilesFolder.empty() ? L"" : f.programFilesFolder + L"\\Common Files";
}

void ReadDrives(FactReader& r, MachineFacts& f) {
  f.drives.clear();
  // Without a [Drives] section the machine has a fixed C. Once the section exists, even empty, it
  // is the full list and C is not added.
  if (!r.ini.HasSection(L"Drives")) {
    f.drives[L'C'] = plat::DriveType::Fixed;
    return;
  }
  for (const auto& [letter, type] : r.ini.Entries(L"Drives")) {
    auto t = DriveTypeFromName(type);
    std::wstring l = text::Upper(letter);
    // Accepts "d:" as well as "D"; the map key is the bare upper-case letter.
    if (l.size() == 2 && l[1] == L':') l.pop_back();
    // A bad line is reported and skipped, and the remaining drives are still read.
    if (!t || l.size() != 1 || l[0] < L'A' || l[0] > L'Z') {
      r.Fail(L"Drives", letter.c_str(), type);
      continue;
    }
    f.drives[l[0]] = *t;
  }
}

// [FreeSpace] C=20G: the bytes free on a drive, a number with an optional K, M, G or T (1024-based).
void ReadFreeSpace(FactReader& r, MachineFacts& f) {
  // There is no default here: a drive that is not listed, or whose value is bad, has no entry in
  // freeBytes.
  f.freeBytes.clear();
  for (const auto& [letter, value] : r.ini.Entries(L"FreeSpace")) {
    std::wstring l = text::Upper(letter), v = text::Upper(text::Trim(value));
    if (l.size() == 2 && l[1] == L':') l.pop_back();
    int shift = 0;
    // Drops the B of KB, MB, GB and TB, so "20GB" goes on as "20G". A B without a unit letter
    // before it stays and makes the value unreadable.
    if (!v.empty() && v.back() == L'B' && v.size() > 1 && std::wstring(L"KMGT").find(v[v.size() - 2]) != std::wstring::npos) v.pop_back();
    if (size_t unit = v.empty() ? std::wstring::npos : std::wstring(L"KMGT").find(v.back()); unit != std::wstring::npos) {
      // K, M, G and T stand at 0 to 3, giving shifts of 10, 20, 30 and 40. "20G" becomes 20 << 30
      // = 21474836480.
      shift = 10 * static_cast<int>(unit + 1);
      v.pop_back();
    }
    // The digit test rules out hex, which ParseNumber would take, and a space before the unit.
    // Shifting the limit down beforehand means that n << shift loses no high bits.
    std::optional<uint64_t> n = v.empty() || v.find_first_not_of(L"0123456789") != std::wstring::npos ? std::nullopt : ParseNumber(v, UINT64_MAX >> shift);
    if (!n || l.size() != 1 || l[0] < L'A' || l[0] > L'Z') {
      r.Fail(L"FreeSpace", letter.c_str(), value);
      continue;
    }
    f.freeBytes[l[0]] = *n << shift;
  }
}

// Runs after ReadFolders because the default path lies on the desktop, wherever the profile has
// put it.
void ReadSetup(FactReader& r, MachineFacts& f) {
  f.setupPath = f.desktop + L"\\MartSetup.exe";
  if (auto v = r.Raw(L"Setup", L"Path")) f.setupPath = *v;
  f.setupVersion = ParseFileVersion(L"1.0.0.0");
  auto v = r.Raw(L"Setup", L"FileVersion");
  if (!v) return;
  // "none" means a setup file without version information. An unreadable version also leaves
  // setupVersion empty, but is reported as a problem.
  if (text::EqualsNoCase(*v, L"none")) f.setupVersion.reset();
  else if (!(f.setupVersion = ParseFileVersion(*v))) r.Fail(L"Setup", L"FileVersion", *v);
}
}  // namespace

// For callers that do not need to know about bad values; the list is the same as from the other
// overload.
std::vector<WindowDecl> ReadWindowDecls(const IniText& ini) {
  std::wstring ignored;
  return ReadWindowDecls(ini, ignored);
}

namespace {
// "예:6" is the text 예 with the id 6; "예" has the id given by its position.
bool ReadButton(const std::wstring& item, int position, WindowDecl& w) {
  // The last colon separates the id, so the text may contain colons if an id follows: "A: B:7" is
  // the text "A: B" with id 7. Without an id, "A: B" is refused, since B is not a number.
  size_t colon = item.rfind(L':');
  int id = position;
  if (colon != std::wstring::npos) {
    auto n = ParseNumber(text::Trim(item.substr(colon + 1)), 0xFFFF);
    if (!n) return false;
    id = static_cast<int>(*n);
  }
  // Text and id are pushed as a pair, after the last possible failure, so both vectors stay
  // equally long; WindowDeclEntries indexes them together.
  w.buttons.push_back(text::Trim(item.substr(0, colon)));
  w.buttonIds.push_back(id);
  return true;
}
}  // namespace

// Returns the windows in file order and puts the first bad value in problem. A bad value does not
// drop its window; the declaration is added with what could be read.
std::vector<WindowDecl> ReadWindowDecls(const IniText& ini, std::wstring& problem) {
  std::vector<WindowDecl> out;
  problem.clear();
  for (const auto& section : ini.Sections()) {
    // The dot keeps the machine's own [Windows] section out of the list.
    if (!text::StartsWithNoCase(section, L"Windows.")) continue;
    WindowDecl w;
    w.caption = ini.Get(section, L"Caption").value_or(L"");
    w.className = ini.Get(section, L"Class").value_or(L"");
    w.owner = ini.Get(section, L"Owner").value_or(L"");
    std::wstring buttons = ini.Get(section, L"Buttons").value_or(L"");
    // Empty text is handled apart, so it gives no buttons whatever Split makes of it.
    std::vector<std::wstring> items = buttons.empty() ? std::vector<std::wstring>{} : text::Split(buttons, L'|');
    // Ids count positions in the written list, from 1. In "Yes|No:x|Cancel" the middle item is
    // refused, and Cancel still gets id 3.
    for (size_t i = 0; i < items.size(); ++i)
      if (!ReadButton(items[i], static_cast<int>(i + 1), w) && problem.empty())
        problem = L"[" + section + L"] Buttons: bad value '" + buttons + L"'";
    std::wstring end = ini.Get(section, L"EndRequest").value_or(L"ends");
    if (!text::EqualsNoCase(end, L"ends") && !text::EqualsNoCase(end, L"ignores") && problem.empty())
      problem = L"[" + section + L"] EndRequest: bad value '" + end + L"'";
    // An unknown word has been reported above and then counts as "ends".
    w.ignoresEndRequest = text::EqualsNoCase(end, L"ignores");
    std::wstring visible = ini.Get(section, L"Visible").value_or(L"yes");
    if (!text::EqualsNoCase(visible, L"yes") && !text::EqualsNoCase(visible, L"no") && problem.empty())
      problem = L"[" + section + L"] Visible: bad value '" + visible + L"'";
    // An unknown word leaves the window visible. Only yes and no are accepted here, not the other
    // spellings ParseYesNo takes.
    w.visible = !text::EqualsNoCase(visible, L"no");
    out.push_back(w);
  }
  return out;
}

// The reverse of ReadWindowDecls, in the form ReplaceSection takes. Caption and Class are written
// even when empty; the other keys appear only when they differ from the reader's defaults.
std::vector<std::pair<std::wstring, std::wstring>> WindowDeclEntries(const WindowDecl& w) {
  std::vector<std::pair<std::wstring, std::wstring>> out{{L"Caption", w.caption}, {L"Class", w.className}};
  if (!w.owner.empty()) out.push_back({L"Owner", w.owner});
  std::vector<std::wstring> buttons;
  // The id is written out even where it equals the position, so the button keeps it if the list is
  // reordered later.
  for (size_t i = 0; i < w.buttons.size(); ++i) buttons.push_back(w.buttons[i] + L":" + std::to_wstring(w.buttonIds[i]));
  if (!buttons.empty()) out.push_back({L"Buttons", text::Join(buttons, L"|")});
  if (w.ignoresEndRequest) out.push_back({L"EndRequest", L"ignores"});
  if (!w.visible) out.push_back({L"Visible", L"no"});
  return out;
}

// Cuts a comment at the first semicolon that follows a space or tab: "Key=1 ; note" becomes
// "Key=1", while "a;b" is left whole. Each line keeps its place, so line positions do not shift.
std::wstring StripInlineComments(const std::wstring& content) {
  std::wstring out;
  for (const auto& line : text::SplitLines(content)) {
    size_t cut = std::wstring::npos;
    // Starts at 1 because the test looks at the character before; a semicolon in the first column
    // therefore leaves its comment line as it is.
    for (size_t i = 1; i < line.size() && cut == std::wstring::npos; ++i)
      if (line[i] == L';' && (line[i - 1] == L' ' || line[i - 1] == L'\t')) cut = i;
    out += text::Trim(line.substr(0, cut)) + L"\n";
  }
  return out;
}

// Returns an empty string on success, otherwise the first bad value met; facts is filled either
// way. The calls must keep this order, as folders need the Windows facts and the setup path needs
// the desktop.
std::wstring ReadMachineFacts(const IniText& ini, MachineFacts& facts) {
  FactReader r{ini, {}};
  ReadWindows(r, facts);
  ReadFolders(r, facts);
  ReadDrives(r, facts);
  ReadFreeSpace(r, facts);
  ReadSetup(r, facts);
  return r.problem;
}

// ---- error texts ------------------------------------------------------------------------------

namespace {
struct ErrorText {
  uint32_t code;
  const wchar_t* korean;
  const wchar_t* english;
};
// Texts are stored without a line end, which SystemErrorMessage adds. The order of rows does not
// affect the look-up, but of two rows with the same code the first would win. The codes are
// unsigned, so values such as 0x800B0100 fit as written.
const ErrorText kErrorTexts[] = {
    {0, L"작업을 완료했습니다.", L"The operation completed successfully."},
    {1, L"함수가 잘못되었습니다.", L"Incorrect function."},
    {2, L"지정된 파일을 찾을 수 없습니다.", L"The system cannot find the file specified."},
    {3, L"지정된 경로를 찾을 수 없습니다.", L"The system cannot find the path specified."},
    {4, L"시스템에서 파일을 열 수 없습니다.", L"The system cannot open the file."},
    {5, L"액세스가 거부되었습니다.", L"Access is denied."},
    {6, L"핸들이 잘못되었습니다.", L"The handle is invalid."},
    {8, L"이 명령을 처리하기에 저장 공간이 부족합니다.", L"Not enough storage is available to process this command."},
    {19, L"미디어가 쓰기 금지되어 있습니다.", L"The media is write protected."},
    {21, L"장치가 준비되지 않았습니다.", L"The device is not ready."},
    {32, L"다른 프로세스가 파일을 사용 중이기 때문에 프로세스가 액세스 할 수 없습니다.",
     L"The process cannot access the file because it is being used by another process."},
    {50, L"요청이 지원되지 않습니다.", L"The request is not supported."},
    {53, L"네트워크 경로를 찾을 수 없습니다.", L"The network path was not found."},
    {59, L"예기치 않은 네트워크 오류가 발생했습니다.", L"An unexpected network error occurred."},
    {64, L"지정된 네트워크 이름을 더 이상 사용할 수 없습니다.", L"The specified network name is no longer available."},
    {80, L"파일이 있습니다.", L"The file exists."},
    {87, L"매개 변수가 틀립니다.", L"The parameter is incorrect."},
    {112, L"디스크 공간이 부족합니다.", L"There is not enough space on the disk."},
    {123, L"파일 이름, 디렉터리 이름 또는 볼륨 레이블 구문이 잘못되었습니다.",
     L"The filename, directory name, or volume label syntax is incorrect."},
    {145, L"디렉터리가 비어 있지 않습니다.", L"The directory is not empty."},
    {161, L"지정된 경로가 잘못되었습니다.", L"The specified path is invalid."},
    {183, L"파일이 이미 있으므로 만들 수 없습니다.", L"Cannot create a file when that file already exists."},
    {206, L"파일 이름이나 확장명이 너무 깁니다.", L"The filename or extension is too long."},
    {259, L"데이터가 더 이상 없습니다.", L"No more data is available."},
    {267, L"디렉터리 이름이 올바르지 않습니다.", L"The directory name is invalid."},
    {1060, L"지정된 서비스가 설치된 서비스로 존재하지 않습니다.", L"The specified service does not exist as an installed service."},
    {1155, L"이 작업을 수행하기 위해 지정된 파일과 연결된 응용 프로그램이 없습니다.",
     L"No application is associated with the specified file for this operation."},
    {1223, L"사용자가 작업을 취소했습니다.", L"The operation was canceled by the user."},
    // What WinVerifyTrust gives for a signature it does not accept.
    {0x800B0001, L"알 수 없는 트러스트 공급자입니다.", L"Unknown trust provider."},
    {0x800B0002, L"지정한 트러스트 확인 작업은 지정한 트러스트 공급자가 지원하지 않습니다.",
     L"The trust verification action specified is not supported by the specified trust provider."},
    {0x800B0003, L"주체에 대해 지정한 형식은 지정한 트러스트 공급자가 지원하거나 알고 있는 형식이 아닙니다.",
     L"The form specified for the subject is not one supported or known by the specified trust provider."},
    {0x800B0004, L"지정한 작업에 대해 주체를 신뢰할 수 없습니다.", L"The subject is not trusted for the specified action."},
    {0x800B0100, L"주체에 서명이 없습니다.", L"No signature was present in the subject."},
    {0x800B0101, L"현재 시스템 시계 또는 서명된 파일의 타임스탬프를 기준으로 확인할 때 필요한 인증서가 유효 기간 내에 있지 않습니다.",
     L"A required certificate is not within its validity period when verifying against the current system clock or the timestamp in the signed file."},
    {0x800B0109, L"인증서 체인이 처리되었지만 트러스트 공급자가 신뢰하지 않는 루트 인증서에서 종료되었습니다.",
     L"A certificate chain processed, but terminated in a root certificate which is not trusted by the trust provider."},
    {0x800B010A, L"신뢰할 수 있는 루트 기관에 대한 인증서 체인을 만들 수 없습니다.", L"A certificate chain could not be built to a trusted root authority."},
    {0x800B010B, L"일반 트러스트 오류입니다.", L"Generic trust failure."},
    {0x800B010C, L"발급자가 인증서를 명시적으로 해지했습니다.", L"A certificate was explicitly revoked by its issuer."},
    {0x800B010E, L"해지 기능에서 인증서의 해지 여부를 확인할 수 없습니다.", L"The revocation function was unable to check revocation for the certificate."},
    {0x800B0110, L"인증서가 요청한 용도에 유효하지 않습니다.", L"The certificate is not valid for the requested usage."},
    {0x800B0111, L"사용자가 인증서를 신뢰할 수 없음으로 명시적으로 표시했습니다.", L"The certificate was explicitly marked as untrusted by the user."},
    {0x80096004, L"인증서의 서명을 확인할 수 없습니다.", L"The signature of the certificate cannot be verified."},
    {0x80096010, L"개체의 디지털 서명을 확인하지 못했습니다.", L"The digital signature of the object did not verify."},
};
}  // namespace

// Ends the text with a line break, as system messages from FormatMessage do. A code without a row
// still gets a message with its number: 7 gives "Unknown error (7)." in English.
std::wstring SystemErrorMessage(uint32_t code, bool korean) {
  for (const auto& e : kErrorTexts)
    if (e.code == code) return std::wstring(korean ? e.korean : e.english) + L"\r\n";
  std::wstring n = std::to_wstring(code);
  return korean ? L"알 수 없는 오류(" + n + L")가 발생했습니다.\r\n" : L"Unknown error (" + n + L").\r\n";
}

}  // namespace sim
