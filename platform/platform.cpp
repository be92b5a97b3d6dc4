#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/text.h"

namespace plat {

namespace {
std::wstring ResultWord(bool ok) { return ok ? L"ok" : L"failed"; }

std::wstring IconName(unsigned flags) {
  switch (flags & 0xF0) {
    case mb::kIconError: return L"error";
    case mb::kIconQuestion: return L"question";
    case mb::kIconInformation: return L"information";
    default: return L"none";
  }
}
std::wstring ButtonsName(unsigned flags) { return (flags & 0xF) == mb::kYesNo ? L"yesno" : L"ok"; }
}  // namespace

std::wstring AnswerName(int id) {
  switch (id) {
    case kIdOk: return L"ok";
    case kIdCancel: return L"cancel";
    case kIdYes: return L"yes";
    case kIdNo: return L"no";
    default: return L"id" + std::to_wstring(id);
  }
}

const wchar_t* RegRootName(RegRoot root) {
  switch (root) {
    case RegRoot::LocalMachine: return L"HKEY_LOCAL_MACHINE";
    case RegRoot::CurrentUser: return L"HKEY_CURRENT_USER";
    case RegRoot::Users: return L"HKEY_USERS";
  }
  return L"?";
}

std::optional<std::wstring> NormalizeThumbprint(const std::wstring& written) {
  std::wstring out;
  for (wchar_t c : written) {
    if (c == L' ' || c == L':') continue;
    bool hex = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
    if (!hex) return std::nullopt;
    out.push_back(c >= L'a' ? static_cast<wchar_t>(c - 32) : c);
  }
  if (out.size() != 40) return std::nullopt;
  return out;
}

bool SignerTrusted(const std::wstring& signerThumbprint, const std::vector<std::wstring>& trusted) {
  if (trusted.empty()) return true;
  std::optional<std::wstring> signer = NormalizeThumbprint(signerThumbprint);
  if (!signer) return false;
  for (const auto& t : trusted)
    if (NormalizeThumbprint(t) == signer) return true;
  return false;
}

Journal& Platform::NullJournal() {
  static Journal j;
  return j;
}

static std::wstring KeyName(RegRoot root, const std::wstring& key) {
  return std::wstring(RegRootName(root)) + L"\\" + key;
}

bool Platform::RegOpenKey(RegRoot root, const std::wstring& key, bool create) {
  if (RegKeyExists(root, key)) return true;
  if (!create) return false;
  bool ok = DoRegCreateKey(root, key);
  journal().Record("registry", {{"op", L"create-key"}, {"key", KeyName(root, key)}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::RegWriteString(RegRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  bool ok = DoRegWriteString(root, key, name, value);
  journal().Record("registry", {{"op", L"set"}, {"key", KeyName(root, key)}, {"name", name}, {"kind", L"REG_SZ"}, {"value", value}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::RegWriteStringNative(RegRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  bool ok = DoRegWriteStringNative(root, key, name, value);
  journal().Record("registry", {{"op", L"set"}, {"view", L"native"}, {"key", KeyName(root, key)}, {"name", name}, {"kind", L"REG_SZ"}, {"value", value}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::RegWriteDword(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t value) {
  bool ok = DoRegWriteDword(root, key, name, value);
  journal().Record("registry", {{"op", L"set"}, {"key", KeyName(root, key)}, {"name", name}, {"kind", L"REG_DWORD"}, {"value", std::to_wstring(value)}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::RegWriteMultiString(RegRoot root, const std::wstring& key, const std::wstring& name, const std::vector<std::wstring>& value) {
  bool ok = DoRegWriteMultiString(root, key, name, value);
  journal().Record("registry", {{"op", L"set"}, {"key", KeyName(root, key)}, {"name", name}, {"kind", L"REG_MULTI_SZ"}, {"value", text::Join(value, L"|")}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::RegDeleteValue(RegRoot root, const std::wstring& key, const std::wstring& name) {
  bool ok = DoRegDeleteValue(root, key, name);
  journal().Record("registry", {{"op", L"delete-value"}, {"key", KeyName(root, key)}, {"name", name}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::RegDeleteTree(RegRoot root, const std::wstring& key) {
  bool ok = DoRegDeleteTree(root, key);
  journal().Record("registry", {{"op", L"delete-key"}, {"key", KeyName(root, key)}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::ShellExecute(const std::wstring& file, const MaskedText& params, bool show, ProcessHandle& process) {
  process = {};
  bool ok = DoShellExecute(file, params.run(), show, process);
  journal().Record("program", {{"op", L"start"}, {"file", file}, {"parameters", params.shown()}, {"show", show ? L"shown" : L"hidden"}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::WindowsProtectsFile(const std::wstring& path) {
  std::optional<bool> guarded = IsFileProtected(path);
  if (!guarded) journal().Record("file", {{"op", L"protection-unknown"}, {"path", path}, {"result", L"treated as protected"}});
  return !guarded || *guarded;
}

bool Platform::CopyFile(const std::wstring& from, const std::wstring& to, bool overwrite) {
  bool ok = DoCopyFile(from, to, overwrite);
  journal().Record("file", {{"op", L"copy"}, {"from", from}, {"path", to}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::DeleteFile(const std::wstring& path) {
  bool ok = DoDeleteFile(path);
  journal().Record("file", {{"op", L"delete"}, {"path", path}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::CreateFolder(const std::wstring& path) {
  bool ok = DoCreateFolder(path);
  journal().Record("file", {{"op", L"create-folder"}, {"path", path}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::RemoveFolder(const std::wstring& path) {
  bool ok = DoRemoveFolder(path);
  journal().Record("file", {{"op", L"remove-folder"}, {"path", path}, {"result", ResultWord(ok)}});
  return ok;
}

int Platform::ShellDelete(const std::wstring& from) {
  int r = DoShellDelete(from);
  journal().Record("file", {{"op", L"shell-delete"}, {"path", from}, {"result", r == 0 ? L"ok" : L"failed " + std::to_wstring(r)}});
  return r;
}

bool Platform::WriteAnsiTextFile(const std::wstring& path, const std::wstring& text) {
  bool ok = DoWriteAnsiTextFile(path, text);
  journal().Record("file", {{"op", L"write"}, {"path", path}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::WriteProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  auto lineBreak = [](const std::wstring& t) { return t.find_first_of(L"\r\n") != std::wstring::npos; };
  const bool refused = lineBreak(section) || lineBreak(key) || lineBreak(value);
  bool ok = !refused && DoWriteProfileString(file, section, key, value);
  if (refused) SetLastError(87);  // ERROR_INVALID_PARAMETER
  journal().Record("file", {{"op", L"ini"}, {"path", file}, {"section", section}, {"name", key}, {"value", value},
                            {"result", refused ? L"refused: a line break would start another line of the file" : ResultWord(ok)}});
  return ok;
}

bool Platform::DeleteProfileKey(const std::wstring& file, const std::wstring& section, const std::wstring& key) {
  bool ok = DoDeleteProfileKey(file, section, key);
  journal().Record("file", {{"op", L"ini-delete"}, {"path", file}, {"section", section}, {"name", key}, {"result", ResultWord(ok)}});
  return ok;
}
bool Platform::ChangeProfile(const std::wstring& file, const std::vector<ProfileChange>& changes) {
  bool ok = DoChangeProfile(file, changes);
  for (const ProfileChange& c : changes) {
    if (c.value)
      journal().Record("file", {{"op", L"ini"}, {"path", file}, {"section", c.section}, {"name", c.key}, {"value", *c.value}, {"result", ResultWord(ok)}});
    else
      journal().Record("file", {{"op", L"ini-delete"}, {"path", file}, {"section", c.section}, {"name", c.key}, {"result", ResultWord(ok)}});
  }
  return ok;
}

std::unique_ptr<Sha256> Platform::NewSha256() {
  std::wstring provider;
  std::unique_ptr<Sha256> hash = DoNewSha256(provider);
  if (!sha256Named_) {
    sha256Named_ = true;
    journal().Record("fact", {{"name", L"sha256"}, {"value", provider}});
  }
  return hash;
}

int Platform::MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) {
  if (boxAnswerer_) {
    int answer = boxAnswerer_(text, flags);
    journal().Record("box", {{"icon", IconName(flags)}, {"caption", caption}, {"text", text}, {"buttons", ButtonsName(flags)},
                             {"answer", AnswerName(answer)}, {"by", L"unattended"}});
    return answer;
  }
  int answer = DoMessageBox(text, caption, flags);
  journal().Record("box", {{"icon", IconName(flags)}, {"caption", caption}, {"text", text}, {"buttons", ButtonsName(flags)}, {"answer", AnswerName(answer)}});
  return answer;
}

// ---- named mutexes -----------------------------------------------------------------------

MutexResult Platform::TakeNamedMutex(const std::wstring& name) {
  MutexResult r = DoTakeNamedMutex(name);
  const wchar_t* result = r == MutexResult::Taken ? L"taken" : r == MutexResult::Held ? L"held by another program" : L"failed";
  journal().Record("mutex", {{"op", L"take"}, {"name", name}, {"result", result}});
  return r;
}

// Not journalled: it changes nothing that outlives the program (its end releases it too).
void Platform::ReleaseNamedMutex(const std::wstring& name) { DoReleaseNamedMutex(name); }

// ---- streamed files ----------------------------------------------------------------------

StreamedFile Platform::CreateStreamedFile(const std::wstring& folder) {
  std::wstring temp;
  uintptr_t h = DoStreamOpen(folder, temp);
  journal().Record("file", {{"op", L"create-temp"}, {"path", h ? temp : folder}, {"result", ResultWord(h != 0)}});
  return h ? StreamedFile(this, h, temp) : StreamedFile();
}

StreamedFile& StreamedFile::operator=(StreamedFile&& o) noexcept {
  if (this != &o) {
    Discard();
    platform_ = o.platform_;
    handle_ = o.handle_;
    tempPath_ = std::move(o.tempPath_);
    size_ = o.size_;
    o.handle_ = 0;
    o.size_ = 0;
  }
  return *this;
}

bool StreamedFile::Append(const char* bytes, size_t count) {
  if (!handle_ || !platform_->DoStreamWrite(handle_, bytes, count)) return false;
  size_ += static_cast<int64_t>(count);
  return true;
}

bool StreamedFile::Rewind() {
  if (!handle_ || !platform_->DoStreamRewind(handle_)) return false;
  size_ = 0;
  return true;
}

bool StreamedFile::Commit(const std::wstring& target, std::optional<uint64_t> writeTime) {
  if (!handle_) return false;
  bool ok = platform_->DoStreamCommit(handle_, target, writeTime);
  platform_->journal().Record("file", {{"op", L"replace"}, {"from", tempPath_}, {"path", target},
                                       {"bytes", std::to_wstring(size_)},
                                       {"time", writeTime ? FormatHttpDate(*writeTime) : L"(as written)"},
                                       {"result", ResultWord(ok)}});
  if (ok) handle_ = 0;
  return ok;
}

void StreamedFile::Discard() {
  if (!handle_) return;
  platform_->DoStreamDiscard(handle_);
  platform_->journal().Record("file", {{"op", L"discard"}, {"path", tempPath_}, {"bytes", std::to_wstring(size_)}});
  handle_ = 0;
  size_ = 0;
}

// ---- HTTP rules ----------------------------------------------------------------------------

namespace {
constexpr uint64_t kFileTimeUnixEpochSeconds = 11644473600ull;  // 1601-01-01 to 1970-01-01
constexpr uint64_t kTicksPerSecond = 10000000ull;
const wchar_t* const kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun", L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
const wchar_t* const kWeekdays[] = {L"Thu", L"Fri", L"Sat", L"Sun", L"Mon", L"Tue", L"Wed"};  // 1970-01-01 was a Thursday


bool AllDigits(const std::wstring& s) { return !s.empty() && s.find_first_not_of(L"0123456789") == std::wstring::npos; }

int DaysInMonth(int64_t y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}
}  // namespace

int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

uint64_t ParseHttpDate(const std::wstring& textIn) {
  std::wstring t = textIn;
  for (wchar_t& c : t)
    if (c == L',' || c == L'-' || c == L'\t') c = L' ';
  std::vector<std::wstring> tokens;
  for (const std::wstring& w : text::Split(t, L' '))
    if (!w.empty()) tokens.push_back(w);
  if (tokens.size() < 4) return 0;
  int month = 0, hour = -1, minute = -1, second = -1;
  std::vector<std::wstring> numbers;
  bool zone = false;
  for (size_t i = 1; i < tokens.size(); ++i) {  // tokens[0] is the weekday
    const std::wstring& w = tokens[i];
    if (w.find(L':') != std::wstring::npos) {
      std::vector<std::wstring> hms = text::Split(w, L':');
      if (hms.size() != 3 || hour >= 0 || !AllDigits(hms[0]) || !AllDigits(hms[1]) || !AllDigits(hms[2]) || hms[0].size() > 2 ||
          hms[1].size() != 2 || hms[2].size() != 2)
        return 0;
      hour = std::stoi(hms[0]);
      minute = std::stoi(hms[1]);
      second = std::stoi(hms[2]);
    } else if (text::EqualsNoCase(w, L"GMT") || text::EqualsNoCase(w, L"UTC")) {
      zone = true;
    } else if (AllDigits(w) && w.size() <= 4) {
      numbers.push_back(w);
    } else {
      int found = 0;
      for (int m = 0; m < 12; ++m)
        if (text::EqualsNoCase(w, kMonths[m])) found = m + 1;
      if (!found || month) return 0;
      month = found;
    }
  }
  (void)zone;
  if (!month || hour < 0 || numbers.size() != 2) return 0;
  int day = std::stoi(numbers[0]);
  int64_t year = std::stoll(numbers[1]);
  if (numbers[1].size() <= 2) year += year < 70 ? 2000 : 1900;  // RFC 850's two-digit years
  if (year < 1601 || year > 30827 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 60) return 0;
  int64_t unixSeconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + std::min(second, 59);
  return static_cast<uint64_t>(unixSeconds + static_cast<int64_t>(kFileTimeUnixEpochSeconds)) * kTicksPerSecond;
}

std::wstring FormatHttpDate(uint64_t fileTime) {
  int64_t unixSeconds = static_cast<int64_t>(fileTime / kTicksPerSecond) - static_cast<int64_t>(kFileTimeUnixEpochSeconds);
  int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
  int64_t secs = unixSeconds - days * 86400;
  int64_t y = 0;
  int m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  wchar_t buf[64];
  swprintf(buf, sizeof buf / sizeof buf[0], L"%ls, %02d %ls %04lld %02d:%02d:%02d GMT", kWeekdays[((days % 7) + 7) % 7], d,
           kMonths[m - 1], static_cast<long long>(y), static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
           static_cast<int>(secs % 60));
  return buf;
}

namespace {
// Where the user-info of an address lies: [first, end) holds "user:password@"; empty (first ==
// end) when the address has none.
std::pair<size_t, size_t> UserInfoOf(const std::wstring& url) {
  size_t scheme = url.find(L"://");
  if (scheme == std::wstring::npos || scheme == 0) return {0, 0};
  for (size_t i = 0; i < scheme; ++i) {
    const wchar_t c = url[i];
    const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    if (!letter && !(i > 0 && ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.'))) return {0, 0};
  }
  const size_t first = scheme + 3;
  // The host part ends at the first "/": "?" and "#" are characters of names here (EncodeUrl
  // writes "#" as %23), and a user-info holding them must not slip past.
  const size_t authorityEnd = std::min(url.find(L'/', first), url.size());
  const size_t at = url.rfind(L'@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at == std::wstring::npos || at < first) return {first, first};
  return {first, at + 1};
}
}  // namespace

MaskedText AddressText(const std::wstring& url) {
  auto [first, end] = UserInfoOf(url);
  if (first == end) return MaskedText(url);
  return MaskedText(url.substr(0, first)) + MaskedText::Secret(url.substr(first, end - first - 1)) + MaskedText(url.substr(end - 1));
}

std::string EncodeUrl(const std::wstring& url) {
  static const char kKept[] = "-._~:/?@!$&'()*+,;=%[]";
  auto [first, end] = UserInfoOf(url);
  std::string bytes = text::ToUtf8(url.substr(0, first) + url.substr(end)), out;
  for (unsigned char c : bytes) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c && std::strchr(kKept, c))) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

bool ParseContentRange(const std::wstring& header, int64_t& first, int64_t& last, int64_t& total) {
  std::wstring h = text::Trim(header);
  if (!text::StartsWithNoCase(h, L"bytes ")) return false;
  h = text::Trim(h.substr(6));
  size_t dash = h.find(L'-'), slash = h.find(L'/');
  if (dash == std::wstring::npos || slash == std::wstring::npos || dash > slash) return false;
  std::wstring a = h.substr(0, dash), b = h.substr(dash + 1, slash - dash - 1), c = h.substr(slash + 1);
  if (!AllDigits(a) || !AllDigits(b) || a.size() > 18 || b.size() > 18) return false;
  first = std::stoll(a);
  last = std::stoll(b);
  if (c == L"*") total = -1;
  else if (AllDigits(c) && c.size() <= 18) total = std::stoll(c);
  else return false;
  return first <= last && (total < 0 || last < total);
}

std::wstring CertificateRefusal(CertificateProblem problem, const std::wstring& host, const std::wstring& detail) {
  std::wstring reason;
  switch (problem) {
    case CertificateProblem::Untrusted: reason = L"untrusted (no root this PC trusts issued it)"; break;
    case CertificateProblem::NameMismatch: reason = L"name mismatch (it is not made out to " + host + L")"; break;
    case CertificateProblem::Expired: reason = L"expired"; break;
    case CertificateProblem::NotYetValid: reason = L"not yet valid"; break;
    case CertificateProblem::Revoked: reason = L"revoked"; break;
    case CertificateProblem::Other: reason = L"not accepted"; break;
  }
  std::wstring out = L"certificate refused: " + reason;
  if (!detail.empty()) out += L": " + detail;
  return out;
}

}  // namespace plat
