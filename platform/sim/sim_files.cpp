// Files of the simulated PC: Windows paths mapped case-insensitively onto the profile's drive
// folders, with the error codes Windows gives.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>
#include <time.h>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace sim {

namespace fs = std::filesystem;
namespace err = plat::err;

namespace {
constexpr uint32_t kErrorDirectory = 267;   // ERROR_DIRECTORY: the name is not a folder
constexpr uint32_t kErrorBadNetPath = 53;   // ERROR_BAD_NETPATH
constexpr int kDeInvalidFiles = 0x7C;       // SHFileOperation: the source path is invalid
constexpr size_t kMaxPath = 259;            // MAX_PATH less the terminating zero
constexpr uint32_t kAttrDirectory = 0x10, kAttrArchive = 0x20;
constexpr uint32_t kErrorFileExists = 80;   // ERROR_FILE_EXISTS
constexpr uint32_t kErrorDiskFull = 112;    // ERROR_DISK_FULL
constexpr uint32_t kProcNotFound = 127;      // ERROR_PROC_NOT_FOUND

fs::path U8(const std::wstring& s) { return fs::path(text::ToUtf8(s)); }
std::wstring NameOf(const fs::path& p) { return text::FromUtf8(p.filename().string()); }

bool HasWildcard(const std::wstring& s) { return s.find_first_of(L"*?") != std::wstring::npos; }

bool BadNameChar(wchar_t c, bool wildcardsOk) {
  if (c < 32) return true;
  if (c == L'*' || c == L'?') return !wildcardsOk;
  return c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|';
}

// Windows drops trailing dots and spaces of a path part.
std::wstring StripTrailingDotsAndSpaces(std::wstring s) {
  // These two have a meaning to ParseWinPath and would otherwise be stripped to nothing. A part
  // such as "..." does become empty, and is skipped there.
  if (s == L"." || s == L"..") return s;
  while (!s.empty() && (s.back() == L'.' || s.back() == L' ')) s.pop_back();
  return s;
}

// Gives 0, the start of 1970, when the time cannot be read.
int64_t HostWriteTimeUnixMs(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return 0;
  auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

// The ranks keep "." and ".." in front; by plain comparison a name starting with "!" would come
// before them.
bool SortsBefore(const plat::FolderEntry& a, const plat::FolderEntry& b) {
  auto rank = [](const std::wstring& n) { return n == L"." ? 0 : n == L".." ? 1 : 2; };
  if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
  return text::Upper(a.name) < text::Upper(b.name);
}
}  // namespace

// ---- short (8.3) names ------------------------------------------------------------------------

namespace {
bool Is83Char(wchar_t c) {
  if ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9')) return true;
  return std::wstring(L"!#$%&'()-@^_`{}~").find(c) != std::wstring::npos;
}

// The characters of a name part that an 8.3 alias keeps: upper case, spaces, dots and
// characters outside ASCII left out, + , ; = [ ] turned into _.
std::wstring AliasChars(const std::wstring& s) {
  // Example: "a b+c" becomes AB_C. The result may be empty, which ShortNameAliases has to deal
  // with.
  std::wstring out;
  for (wchar_t c : s) {
    if (std::wstring(L"+,;=[]").find(c) != std::wstring::npos) out.push_back(L'_');
    else if (Is83Char(c)) out.push_back(c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c);
  }
  return out;
}
}  // namespace

bool IsShortName(const std::wstring& name) {
  if (name == L"." || name == L"..") return true;
  // Split at the first dot, so in "a.b.c" the extension is "b.c" and the dot inside it rules the
  // name out. ShortNameAliases splits at the last one.
  size_t dot = name.find(L'.');
  std::wstring base = name.substr(0, dot), ext = dot == std::wstring::npos ? L"" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find(L'.') != std::wstring::npos) return false;
  if (dot != std::wstring::npos && ext.empty()) return false;
  for (wchar_t c : base + ext)
    if (!Is83Char(c)) return false;
  return true;
}

// The result runs parallel to names, with an empty string for a name that is already short.
// Numbers are handed out in the order of the upper-case names, so they do not hang on the order in
// which the host lists a folder.
std::vector<std::wstring> ShortNameAliases(const std::vector<std::wstring>& names) {
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return text::Upper(names[a]) < text::Upper(names[b]); });
  std::vector<std::wstring> out(names.size());
  std::map<std::wstring, int> used;  // base + "." + ext -> the last number given
  for (size_t i : order) {
    const std::wstring& name = names[i];
    if (IsShortName(name)) continue;
    size_t dot = name.rfind(L'.');
    // A leading dot starts no extension: ".profile" is all base and gets PROFIL~1.
    bool hasExt = dot != std::wstring::npos && dot > 0;
    std::wstring base = AliasChars(hasExt ? name.substr(0, dot) : name);
    std::wstring ext = hasExt ? AliasChars(name.substr(dot + 1)).substr(0, 3) : L"";
    if (base.empty()) base = L"_";
    // Names share a counter when the first six characters of the base and the extension agree,
    // whatever follows in the base.
    int n = ++used[base.substr(0, 6) + L"." + ext];
    std::wstring number = L"~" + std::to_wstring(n);
    // The base gives way to the number within eight characters: "Program Files" becomes PROGRA~1,
    // and a tenth name with the same start would get PROGR~10.
    out[i] = base.substr(0, 8 - number.size()) + number + (ext.empty() ? L"" : L"." + ext);
  }
  return out;
}

// Gives the end of a sentence about the file, or an empty string when there is nothing against
// reading it. ReadHostFile relies on the empty answer.
std::wstring HostFileProblem(const fs::path& p) {
  std::error_code ec;
  fs::file_status status = fs::status(p, ec);
  if (!fs::exists(status)) return L"does not exist";
  if (!fs::is_regular_file(status)) return L"is not a regular file";
  uintmax_t size = fs::file_size(p, ec);
  if (ec) return L"cannot be read";
  if (size > kMaxHostFileBytes) return L"is larger than " + std::to_wstring(kMaxHostFileBytes >> 20) + L" MiB";
  return L"";
}

// out is assigned at the very end, so on failure the caller's string is as it was.
bool ReadHostFile(const fs::path& p, std::string& out) {
  if (!HostFileProblem(p).empty()) return false;
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string bytes = std::move(ss).str();
  if (in.bad() || bytes.size() > kMaxHostFileBytes) return false;  // grown since it was looked at
  out = std::move(bytes);
  return true;
}

// ---- Windows paths ----------------------------------------------------------------------------

std::wstring WinPath::Text() const { return std::wstring(1, drive) + L":\\" + text::Join(parts, L"\\"); }
// The lower-case text is what holds_, versions_ and protectedFiles_ are looked up by, so two
// spellings of a path that differ in case meet in one entry.
std::wstring WinPath::Key() const { return text::Lower(Text()); }

// The parent of a drive's root is the root itself.
WinPath WinPath::Parent() const {
  WinPath p = *this;
  if (!p.parts.empty()) p.parts.pop_back();
  return p;
}

WinPath WinPath::Child(const std::wstring& name) const {
  WinPath p = *this;
  p.parts.push_back(name);
  return p;
}

// Turns a path into a drive and clean parts without looking at the host. error is written on
// failure alone, so a caller that tests it afterwards has to set it to 0 first.
std::optional<WinPath> ParseWinPath(const std::wstring& pathIn, const std::wstring& baseFolder, bool lastMayHaveWildcards,
                                    uint32_t& error) {
  std::wstring s = pathIn;
  std::replace(s.begin(), s.end(), L'/', L'\\');
  // Has to come before the test for network paths, as this prefix starts with two backslashes as
  // well.
  if (s.rfind(L"\\\\?\\", 0) == 0) s.erase(0, 4);
  if (s.empty()) { error = err::kPathNotFound; return std::nullopt; }
  if (s.rfind(L"\\\\", 0) == 0) { error = kErrorBadNetPath; return std::nullopt; }
  WinPath out;
  std::wstring rest;
  bool hasDrive = s.size() >= 2 && s[1] == L':' && iswalpha(s[0]);
  if (hasDrive) {
    out.drive = text::Upper(s.substr(0, 1))[0];
    // "C:a" and "C:\a" come out alike: no current folder per drive is kept, and the empty part
    // before a leading backslash is skipped below.
    rest = s.substr(2);
  } else if (s[0] == L'\\') {
    // A path from the root takes just the drive letter of the base folder.
    if (baseFolder.size() < 2 || baseFolder[1] != L':') { error = err::kPathNotFound; return std::nullopt; }
    out.drive = text::Upper(baseFolder.substr(0, 1))[0];
    rest = s;
  } else {
    if (baseFolder.size() < 2 || baseFolder[1] != L':') { error = err::kPathNotFound; return std::nullopt; }
    std::wstring base = baseFolder;
    if (base.back() != L'\\') base += L"\\";
    // The second round starts from the base folder and gets an empty base itself, so the recursion
    // ends there even if the base has no proper drive letter.
    return ParseWinPath(base + s, L"", lastMayHaveWildcards, error);
  }
  // A relative path arrives here with its base in front, so the limit counts both. It is measured
  // before ".." is resolved: a long path that would shrink is still refused.
  if (s.size() > kMaxPath) { error = err::kFilenameTooLong; return std::nullopt; }
  auto raw = text::Split(rest, L'\\');
  for (size_t i = 0; i < raw.size(); ++i) {
    std::wstring part = StripTrailingDotsAndSpaces(raw[i]);
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      // Going up from the root stays at the root: C:\a\..\..\b is C:\b.
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    // Wildcards are let through in the last part alone; a folder on the way there has to be named
    // in full.
    bool last = i + 1 == raw.size();
    for (wchar_t c : part)
      if (BadNameChar(c, last && lastMayHaveWildcards)) { error = err::kInvalidName; return std::nullopt; }
    out.parts.push_back(part);
  }
  return out;
}

// ---- mapping onto the host --------------------------------------------------------------------

fs::path SimPlatform::DriveFolder(wchar_t drive) const {
  // Drive C is the folder drive_c below the profile's folder.
  return folder_ / ("drive_" + text::ToUtf8(text::Lower(std::wstring(1, drive))));
}

// Gives 0 or the error code. The order decides which error wins: writing to a CD-ROM drive whose
// folder is missing reports that it is not ready, not that access is denied.
uint32_t SimPlatform::DriveProblem(wchar_t drive, Access access) const {
  auto it = facts_.drives.find(drive);
  if (it == facts_.drives.end()) return err::kPathNotFound;
  bool media = it->second == plat::DriveType::CdRom || it->second == plat::DriveType::Removable;
  std::error_code ec;
  // For CD-ROM and removable drives a missing host folder stands for a drive with no medium in it.
  if (media && !fs::is_directory(DriveFolder(drive), ec)) return err::kNotReady;
  if (it->second == plat::DriveType::CdRom && access == Access::Write) return err::kAccessDenied;
  return 0;
}

// ---- the index of host folders --------------------------------------------------------------
// A folder is listed once and its listing kept while the folder is unchanged: the same folder
// (device and inode) with the same last-write time, which moves whenever an entry is created,
// deleted or renamed in it (by the setup, a simulated program, the host's 7-Zip or anything
// else). A listing taken while the folder's time was recent is used once and not kept: a change
// within the same tick of the file system's clock would not move the time. A tick is at most a
// few milliseconds where times have fractions of a second (Linux takes file times from its
// coarse clock, one scheduler tick); a file system that keeps whole seconds shows no fraction.

namespace {
constexpr int64_t kSettledNs = 20 * 1000 * 1000;               // times with fractions of a second
constexpr int64_t kSettledWholeSecondsNs = 2000 * 1000 * 1000;  // times in whole (or two) seconds

int64_t Nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }
}  // namespace

// The pointer is good until the next call, which may replace the listing or the scratch copy it
// points to; take what is needed from it before asking again.
const SimPlatform::FolderListing* SimPlatform::ListingOf(const std::string& dir) const {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    listings_.erase(dir);
    return nullptr;
  }
  const uint64_t device = st.st_dev, inode = st.st_ino;
  // Read before the folder is listed: if an entry changes during the listing, the folder's time
  // moves past this one and the next call lists it again.
  const int64_t changed = Nanoseconds(st.st_mtim);
  auto known = listings_.find(dir);
  if (known != listings_.end() && known->second.device == device && known->second.inode == inode && known->second.changedNs == changed)
    return &known->second;
  struct timespec now {};
  // Taken ahead of the listing too, so time spent listing does not make a recent change look
  // settled.
  clock_gettime(CLOCK_REALTIME, &now);
  FolderListing listing{device, inode, changed, {}, {}};
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string host = entry.path().filename().native();
    std::wstring name = text::FromUtf8(host);
    // entries.size() is the index the entry gets in the next statement. The name is moved away
    // there, so its lower-case form has to be made first.
    listing.byLowerName[text::Lower(name)].push_back(listing.entries.size());
    listing.entries.push_back({std::move(name), std::move(host)});
  }
  // With fractions in the time, a folder changed 5 ms ago is not settled and one changed 30 ms ago
  // is; without them the wait is two seconds. A folder time ahead of the clock gives a negative
  // age and is not settled either.
  const bool settled = Nanoseconds(now) - changed >= (st.st_mtim.tv_nsec == 0 ? kSettledWholeSecondsNs : kSettledNs);
  // A listing that broke off with an error is used this once as well, so a partial one is not
  // remembered.
  if (ec || !settled) {
    listings_.erase(dir);
    scratchListing_ = std::move(listing);
    return &scratchListing_;
  }
  return &(listings_[dir] = std::move(listing));
}

// The entry of a host folder that a Windows name means: the same name (an exact match wins over
// one in another letter case), or the entry whose 8.3 alias it is. Its name as the host spells
// it, or empty.
std::optional<std::string> SimPlatform::FindEntry(const std::string& dir, const std::wstring& part) const {
  const FolderListing* listing = ListingOf(dir);
  if (!listing) return std::nullopt;
  auto same = listing->byLowerName.find(text::Lower(part));
  if (same != listing->byLowerName.end()) {
    // The host may hold several names that differ in case alone. The exact spelling is looked for
    // among them first, and otherwise the one listed first stands in.
    for (size_t i : same->second)
      if (listing->entries[i].name == part) return listing->entries[i].host;
    return listing->entries[same->second.front()].host;
  }
  // The aliases made by ShortNameAliases contain a "~", so for other names the work below can be
  // skipped.
  if (part.find(L'~') == std::wstring::npos) return std::nullopt;
  // An alias depends on its neighbours through the numbering, so the whole folder's names go in,
  // not just the likely ones.
  std::vector<std::wstring> names;
  for (const auto& e : listing->entries) names.push_back(e.name);
  std::vector<std::wstring> aliases = ShortNameAliases(names);
  // An empty alias marks a name that is short already; it was tried above under its own name.
  for (size_t i = 0; i < aliases.size(); ++i)
    if (!aliases[i].empty() && text::EqualsNoCase(aliases[i], part)) return listing->entries[i].host;
  return std::nullopt;
}

fs::path SimPlatform::MapToHost(const WinPath& p) const {
  std::string dir = DriveFolder(p.drive).native();
  // Once a part is not found, nothing below it can be, so the remaining parts are taken as
  // written. With drive_c/Windows on the host, C:\WINDOWS\New\a.txt maps to
  // drive_c/Windows/New/a.txt, the place where it would be created.
  bool searching = true;
  for (const auto& part : p.parts) {
    std::optional<std::string> found = searching ? FindEntry(dir, part) : std::nullopt;
    searching = found.has_value();
    dir += '/';
    dir += found ? *found : text::ToUtf8(part);
  }
  return fs::path(std::move(dir));
}

std::wstring SimPlatform::LongPathName(const std::wstring& path) {
  auto t = Locate(path, Access::Read);
  if (!t) return L"";
  std::string dir = DriveFolder(t->win.drive).native();
  WinPath longForm{t->win.drive, {}};
  for (const auto& part : t->win.parts) {
    std::optional<std::string> found = FindEntry(dir, part);
    if (!found) {
      // The missing part is the last one when the parts found so far are one short of the total:
      // with three parts, two found means the file is missing, fewer that a folder on the way is.
      SetLastError(longForm.parts.size() + 1 == t->win.parts.size() ? err::kFileNotFound : err::kPathNotFound);
      return L"";
    }
    longForm.parts.push_back(text::FromUtf8(*found));
    (dir += '/') += *found;
  }
  std::wstring out = longForm.Text();
  // Parsing loses a trailing separator, so it is put back here. The root's text ends in one
  // already.
  if (!path.empty() && (path.back() == L'\\' || path.back() == L'/') && !longForm.IsRoot()) out += L"\\";
  return out;
}

std::filesystem::path SimPlatform::HostPath(const std::wstring& windowsPath) {
  uint32_t error = 0;
  // Wildcards are accepted, and drives are checked for being known, not for holding a medium. A
  // path that cannot be mapped gives an empty one and leaves the last error alone.
  auto win = ParseWinPath(windowsPath, SetupFolder(), true, error);
  if (!win || !facts_.drives.count(win->drive)) return {};
  return MapToHost(*win);
}

// The common way from a caller's path to a host path: parse, check the drive, map. On failure the
// last error is set, so callers just return; success does not mean that the file exists.
std::optional<SimPlatform::Target> SimPlatform::Locate(const std::wstring& path, Access access, bool wildcards) {
  uint32_t error = 0;
  auto win = ParseWinPath(path, SetupFolder(), wildcards, error);
  if (win) error = DriveProblem(win->drive, access);
  if (error) {
    SetLastError(error);
    return std::nullopt;
  }
  return Target{*win, MapToHost(*win)};
}

std::wstring SimPlatform::SetupFolder() const {
  // Keeps the trailing backslash. Without one in setupPath, rfind gives npos, npos + 1 wraps to 0
  // and the folder is empty, which makes ParseWinPath refuse relative paths.
  return facts_.setupPath.substr(0, facts_.setupPath.rfind(L'\\') + 1);
}

// Chooses between the two "not found" codes: the file is missing if its folder is there, otherwise
// the path is.
uint32_t SimPlatform::MissingError(const Target& t) const {
  std::error_code ec;
  if (t.win.IsRoot()) return err::kPathNotFound;
  return fs::is_directory(t.host.parent_path(), ec) ? err::kFileNotFound : err::kPathNotFound;
}

// Works silently: a relative path, an unknown drive or one that cannot be written to is passed
// over without setting the last error.
void SimPlatform::ForceFolders(const std::wstring& windowsFolder) {
  uint32_t error = 0;
  auto win = ParseWinPath(windowsFolder, L"", false, error);
  if (!win || DriveProblem(win->drive, Access::Write)) return;
  WinPath step{win->drive, {}};
  std::error_code ec;
  for (const auto& part : win->parts) {
    step.parts.push_back(part);
    // Mapped anew at each step, so folders that exist are found in the host's spelling. For these
    // create_directory does nothing.
    fs::create_directory(MapToHost(step), ec);
  }
}

void SimPlatform::StampNow(const fs::path& host) {
  // The simulated clock is startMs plus the time passed, in local time; the zone's minutes come
  // off to give UTC. With timeZoneMinutes at 120, 7,200,000 ms are subtracted.
  int64_t utcMs = facts_.startMs + static_cast<int64_t>(nowMs_) - facts_.timeZoneMinutes * 60000LL;
  auto sys = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(utcMs));
  std::error_code ec;
  fs::last_write_time(host, std::chrono::file_clock::from_sys(sys), ec);
}

bool SimPlatform::IsHeld(const std::wstring& path) {
  uint32_t error = 0;
  auto win = ParseWinPath(path, L"C:\\", false, error);
  return win && holds_.count(win->Key());
}

void SimPlatform::SetFileVersion(const WinPath& path, std::optional<plat::FileVersion> v) {
  // A recorded nullopt says that the file has no version. That differs from having no record,
  // where GetFileVersion goes on to read the file itself.
  versions_[path.Key()] = {path.Text(), v};
}

void SimPlatform::ForgetFileVersions(const WinPath& pathOrFolder) {
  // The added backslash keeps neighbours apart: forgetting C:\app takes C:\app\x.dll with it but
  // not C:\app2.
  std::wstring key = pathOrFolder.Key(), below = key + L"\\";
  for (auto it = versions_.begin(); it != versions_.end();)
    it = (it->first == key || it->first.rfind(below, 0) == 0) ? versions_.erase(it) : std::next(it);
}

// ---- queries ----------------------------------------------------------------------------------

bool SimPlatform::FileExists(const std::wstring& path) {
  auto t = Locate(path, Access::Read);
  if (!t) return false;
  std::error_code ec;
  if (fs::is_regular_file(t->host, ec)) return true;
  // A folder of that name is reported as a missing file, not as a path error.
  SetLastError(fs::is_directory(t->host, ec) ? err::kFileNotFound : MissingError(*t));
  return false;
}

bool SimPlatform::FolderExists(const std::wstring& path) {
  auto t = Locate(path, Access::Read);
  if (!t) return false;
  std::error_code ec;
  if (fs::is_directory(t->host, ec)) return true;
  SetLastError(MissingError(*t));
  return false;
}

std::vector<plat::FolderEntry> SimPlatform::ListFolder(const std::wstring& pattern) {
  std::vector<plat::FolderEntry> out;
  auto t = Locate(pattern, Access::Read, true);
  if (!t) return out;
  std::error_code ec;
  // The root has no last part, and parts.back() below needs one.
  if (t->win.IsRoot()) {
    SetLastError(err::kFileNotFound);
    return out;
  }
  const std::wstring mask = t->win.parts.back();
  // Only the folder part of the mapping is used; the last part is a mask and is matched against
  // the entries below.
  fs::path folder = t->host.parent_path();
  if (!fs::is_directory(folder, ec)) {
    SetLastError(err::kPathNotFound);
    return out;
  }
  // A drive's root has no "." and "..", so they are added for deeper folders alone, and just when
  // the mask matches them.
  if (!t->win.Parent().IsRoot())
    for (const wchar_t* dot : {L".", L".."})
      if (text::WildcardMatch(mask, dot)) out.push_back({dot, true, kAttrDirectory});
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::wstring name = NameOf(entry.path());
    if (!text::WildcardMatch(mask, name)) continue;
    bool isFolder = entry.is_directory(ec);
    out.push_back({name, isFolder, isFolder ? kAttrDirectory : kAttrArchive});
  }
  std::sort(out.begin(), out.end(), SortsBefore);
  if (out.empty()) SetLastError(err::kFileNotFound);
  return out;
}

std::optional<plat::FileTimes> SimPlatform::GetFileTimes(const std::wstring& path) {
  auto t = Locate(path, Access::Read);
  if (!t) return std::nullopt;
  std::error_code ec;
  if (!fs::exists(t->host, ec)) {
    SetLastError(MissingError(*t));
    return std::nullopt;
  }
  uint64_t ft = FileTimeFromUnixMs(HostWriteTimeUnixMs(t->host));
  // The host's last-write time serves for the three times of a file.
  return plat::FileTimes{ft, ft, ft};
}

std::optional<plat::FileVersion> SimPlatform::GetFileVersion(const std::wstring& file) {
  constexpr uint32_t kResourceTypeNotFound = 1813;
  auto t = Locate(file, Access::Read);
  if (!t) return std::nullopt;
  uint32_t error = 0;
  auto setup = ParseWinPath(facts_.setupPath, L"C:\\", false, error);
  // The setup answers from the facts before the host is looked at, so its file need not be there.
  if (setup && setup->Key() == t->win.Key()) {
    if (!facts_.setupVersion) SetLastError(kResourceTypeNotFound);
    return facts_.setupVersion;
  }
  std::error_code ec;
  if (!fs::is_regular_file(t->host, ec)) {
    SetLastError(fs::is_directory(t->host, ec) ? err::kAccessDenied : MissingError(*t));
    return std::nullopt;
  }
  std::optional<plat::FileVersion> v;
  // A recorded version comes before what the file's own content says.
  auto it = versions_.find(t->win.Key());
  if (it != versions_.end()) {
    v = it->second.version;
  } else {
    bool isProgram = false;
    if (auto p = ReadSimProgram(*t, isProgram)) v = p->version;
  }
  if (!v) SetLastError(kResourceTypeNotFound);
  return v;
}

// By name, as SfcIsFileProtected answers: a file of [ProtectedFiles] is protected whether it is
// there or not; a path that cannot be read names no protected file.
std::optional<bool> SimPlatform::IsFileProtected(const std::wstring& path) {
  // nullopt means that the question cannot be asked on this system; false below means that it was
  // asked and the file is not protected.
  if (!facts_.fileProtectionCheck) {
    SetLastError(kProcNotFound);
    return std::nullopt;
  }
  uint32_t error = 0;
  auto win = ParseWinPath(path, L"C:\\", false, error);
  bool guarded = win && protectedFiles_.count(win->Key()) > 0;
  if (!guarded) SetLastError(err::kFileNotFound);
  return guarded;
}

std::optional<std::wstring> SimPlatform::ReadAnsiTextFile(const std::wstring& path) {
  auto t = Locate(path, Access::Read);
  if (!t) return std::nullopt;
  std::error_code ec;
  std::string bytes;
  // Tested ahead of the read, since ReadHostFile fails for a folder too but does not tell why.
  if (fs::is_directory(t->host, ec)) {
    SetLastError(err::kAccessDenied);
    return std::nullopt;
  }
  if (!ReadHostFile(t->host, bytes)) {
    SetLastError(MissingError(*t));
    return std::nullopt;
  }
  // The code page is what DecodeText falls back on; a byte-order mark in the file still decides.
  return DecodeText(bytes, AnsiCodePage());
}

std::wstring SimPlatform::ProfileFilePath(const std::wstring& file) {
  // A bare name such as a.ini means the Windows folder, as the profile functions have it; a name
  // with a separator is left to Locate.
  if (file.find_first_of(L"\\/") != std::wstring::npos) return file;
  return facts_.windowsFolder + L"\\" + file;
}

std::optional<IniText> SimPlatform::ReadProfileFile(const std::wstring& file) {
  auto t = Locate(ProfileFilePath(file), Access::Read);
  std::string bytes;
  std::error_code ec;
  if (!t || fs::is_directory(t->host, ec) || !ReadHostFile(t->host, bytes)) {
    // When Locate failed it has set the error already, and there is no target to ask about.
    if (t) SetLastError(MissingError(*t));
    return std::nullopt;
  }
  return IniText(DecodeText(bytes, AnsiCodePage()));
}

std::vector<std::wstring> SimPlatform::ProfileSectionNames(const std::wstring& file) {
  std::optional<IniText> ini = ReadProfileFile(file);
  return ini ? ini->Sections() : std::vector<std::wstring>{};
}

std::wstring SimPlatform::GetProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                                           const std::wstring& def) {
  auto t = Locate(ProfileFilePath(file), Access::Read);
  std::string bytes;
  if (!t || !ReadHostFile(t->host, bytes)) {
    if (t) SetLastError(MissingError(*t));
    return def;
  }
  auto v = IniText(DecodeText(bytes, AnsiCodePage())).Get(section, key);
  // A missing key sets the last error as well, so a caller can tell the default from a stored
  // value that equals it.
  if (!v) SetLastError(err::kFileNotFound);
  return v ? *v : def;
}

// ---- changes ----------------------------------------------------------------------------------

bool SimPlatform::WriteFileBytes(const Target& t, const std::string& bytes) {
  std::error_code ec;
  if (t.win.IsRoot() || fs::is_directory(t.host, ec)) {
    SetLastError(err::kAccessDenied);
    return false;
  }
  if (!fs::is_directory(t.host.parent_path(), ec)) {
    SetLastError(err::kPathNotFound);
    return false;
  }
  if (holds_.count(t.win.Key())) {
    SetLastError(err::kSharingViolation);
    return false;
  }
  std::ofstream out(t.host, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closed before the test, since buffered bytes may fail to reach the disk only at this point.
  out.close();
  if (!out) {
    SetLastError(err::kAccessDenied);
    return false;
  }
  // After the close, or the last flush would put the host's clock back on the file.
  StampNow(t.host);
  // A version recorded for the old content does not describe the new one.
  ForgetFileVersions(t.win);
  return true;
}

bool SimPlatform::DoWriteAnsiTextFile(const std::wstring& path, const std::wstring& textIn) {
  auto t = Locate(path, Access::Write);
  return t && WriteFileBytes(*t, text::ToCodePage(textIn, AnsiCodePage()));
}

bool SimPlatform::DoWriteProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                                       const std::wstring& value) {
  auto t = Locate(ProfileFilePath(file), Access::Write);
  if (!t) return false;
  std::string bytes;
  TextEncoding encoding = TextEncoding::Ansi;
  IniText ini;
  std::error_code ec;
  // A file that is not there starts as empty text in the ANSI code page; one that is there hands
  // its encoding on to EncodeText below.
  if (fs::is_regular_file(t->host, ec) && ReadHostFile(t->host, bytes)) ini = IniText(DecodeText(bytes, AnsiCodePage(), &encoding));
  ini.Set(section, key, value);
  return WriteFileBytes(*t, EncodeText(ini.ToText(), AnsiCodePage(), encoding));
}

std::vector<std::wstring> SimPlatform::ProfileKeyNames(const std::wstring& file, const std::wstring& section) {
  std::vector<std::wstring> out;
  if (std::optional<IniText> ini = ReadProfileFile(file))
    for (const auto& [key, value] : ini->Entries(section)) out.push_back(key);
  return out;
}

bool SimPlatform::DoDeleteProfileKey(const std::wstring& file, const std::wstring& section, const std::wstring& key) {
  auto t = Locate(ProfileFilePath(file), Access::Write);
  std::string bytes;
  std::error_code ec;
  // Both ways give false. The comma expression sets the error when there is a target; otherwise
  // Locate has done so.
  if (!t || !fs::is_regular_file(t->host, ec) || !ReadHostFile(t->host, bytes)) return t && (SetLastError(MissingError(*t)), false);
  TextEncoding encoding = TextEncoding::Ansi;
  IniText ini(DecodeText(bytes, AnsiCodePage(), &encoding));
  if (!ini.Remove(section, key)) return true;  // nothing to delete: Windows reports success
  return WriteFileBytes(*t, EncodeText(ini.ToText(), AnsiCodePage(), encoding));
}

bool SimPlatform::DoChangeProfile(const std::wstring& file, const std::vector<plat::ProfileChange>& changes) {
  auto t = Locate(ProfileFilePath(file), Access::Write);
  if (!t) return false;
  std::error_code ec;
  std::string bytes;
  if (fs::is_directory(t->host, ec)) return SetLastError(err::kAccessDenied), false;
  // An existing file that cannot be read is refused here; going on with empty bytes would replace
  // its content with the changes alone.
  if (fs::exists(t->host, ec) && !ReadHostFile(t->host, bytes)) return SetLastError(err::kAccessDenied), false;
  bool changed = false;
  std::optional<std::string> after = plat::ChangeProfileBytes(bytes, AnsiCodePage(), changes, changed);
  if (!after) return SetLastError(err::kInvalidParameter), false;
  // No write takes place, so the file keeps its time and its recorded version, and a held file
  // does not fail.
  if (!changed) return SetLastError(err::kSuccess), true;
  return WriteFileBytes(*t, *after);
}

bool SimPlatform::DoCopyFile(const std::wstring& from, const std::wstring& to, bool overwrite) {
  auto src = Locate(from, Access::Read);
  if (!src) return false;
  std::error_code ec;
  if (!fs::exists(src->host, ec)) return SetLastError(MissingError(*src)), false;
  if (fs::is_directory(src->host, ec)) return SetLastError(err::kAccessDenied), false;
  auto dst = Locate(to, Access::Write);
  if (!dst) return false;
  if (dst->win.IsRoot() || fs::is_directory(dst->host, ec)) return SetLastError(err::kAccessDenied), false;
  if (!fs::is_directory(dst->host.parent_path(), ec)) return SetLastError(err::kPathNotFound), false;
  bool exists = fs::exists(dst->host, ec);
  if (exists && !overwrite) return SetLastError(80), false;  // ERROR_FILE_EXISTS
  // Copying a file onto itself is told by the keys, so another letter case does not hide it, and
  // is answered like a held target.
  if (holds_.count(dst->win.Key()) || dst->win.Key() == src->win.Key()) return SetLastError(err::kSharingViolation), false;
  if (!fs::copy_file(src->host, dst->host, fs::copy_options::overwrite_existing, ec))
    return SetLastError(err::kAccessDenied), false;
  // The copy keeps the source's write time instead of getting the simulated clock's.
  fs::last_write_time(dst->host, fs::last_write_time(src->host, ec), ec);
  // A recorded version follows the file to its copy. Without a record the target's old one has to
  // go, or it would be reported for the new content.
  auto v = versions_.find(src->win.Key());
  uint32_t error = 0;
  auto setup = ParseWinPath(facts_.setupPath, L"C:\\", false, error);
  if (setup && setup->Key() == src->win.Key()) SetFileVersion(dst->win, facts_.setupVersion);  // a copy of the setup keeps its stamp
  else if (v != versions_.end()) SetFileVersion(dst->win, v->second.version);
  else ForgetFileVersions(dst->win);
  return true;
}

bool SimPlatform::DoDeleteFile(const std::wstring& path) {
  auto t = Locate(path, Access::Write);
  if (!t) return false;
  std::error_code ec;
  if (!fs::exists(t->host, ec)) return SetLastError(MissingError(*t)), false;
  if (fs::is_directory(t->host, ec)) return SetLastError(err::kAccessDenied), false;
  if (holds_.count(t->win.Key())) return SetLastError(err::kSharingViolation), false;
  if (!fs::remove(t->host, ec)) return SetLastError(err::kAccessDenied), false;
  // Otherwise a new file of this name would inherit the version.
  ForgetFileVersions(t->win);
  return true;
}

bool SimPlatform::DoCreateFolder(const std::wstring& path) {
  auto t = Locate(path, Access::Write);
  if (!t) return false;
  std::error_code ec;
  // A reserved device name (CON, NUL, COM1.txt ...) names the device, not a folder: Windows says
  // "the directory name is invalid".
  if (!t->win.IsRoot() && text::IsReservedDeviceName(t->win.parts.back())) return SetLastError(kErrorDirectory), false;
  // The root counts as existing even where its host folder is missing.
  if (t->win.IsRoot() || fs::exists(t->host, ec)) return SetLastError(err::kAlreadyExists), false;
  if (!fs::is_directory(t->host.parent_path(), ec)) return SetLastError(err::kPathNotFound), false;
  if (!fs::create_directory(t->host, ec)) return SetLastError(err::kAccessDenied), false;
  StampNow(t->host);
  return true;
}

bool SimPlatform::DoRemoveFolder(const std::wstring& path) {
  auto t = Locate(path, Access::Write);
  if (!t) return false;
  std::error_code ec;
  if (t->win.IsRoot()) return SetLastError(err::kAccessDenied), false;
  if (!fs::exists(t->host, ec)) return SetLastError(MissingError(*t)), false;
  if (!fs::is_directory(t->host, ec)) return SetLastError(kErrorDirectory), false;
  // Checked by itself to give the right code; a failing remove below is reported as access denied.
  if (!fs::is_empty(t->host, ec)) return SetLastError(err::kDirNotEmpty), false;
  if (!fs::remove(t->host, ec)) return SetLastError(err::kAccessDenied), false;
  return true;
}

// Deletes a file or a folder with everything in it, in name order, stopping at the first item
// that cannot go; gives 0 or the error code.
int SimPlatform::DeleteTree(const Target& t) {
  std::error_code ec;
  if (fs::is_directory(t.host, ec)) {
    // The names are collected first, because deleting entries while the iterator runs over them
    // may or may not show in what it gives.
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(t.host, ec)) names.push_back(NameOf(entry.path()));
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return text::Upper(a) < text::Upper(b); });
    // What was deleted before a failure stays deleted, and the folder itself remains because its
    // removal is not reached.
    for (const auto& name : names)
      if (int r = DeleteTree({t.win.Child(name), t.host / U8(name)})) return r;
  } else if (holds_.count(t.win.Key())) {
    return static_cast<int>(err::kSharingViolation);
  }
  // A folder is empty by now, so the plain remove serves for it and for a file.
  if (!fs::remove(t.host, ec)) return static_cast<int>(err::kAccessDenied);
  ForgetFileVersions(t.win);
  return 0;
}

int SimPlatform::DoShellDelete(const std::wstring& from) {
  auto t = Locate(from, Access::Write, true);
  // The last error keeps the code from Locate while the return value is the shell's own, so the
  // two can differ here.
  if (!t) return kDeInvalidFiles;
  std::error_code ec;
  if (t->win.IsRoot()) return SetLastError(err::kAccessDenied), static_cast<int>(err::kAccessDenied);
  fs::path folder = t->host.parent_path();
  if (!fs::is_directory(folder, ec)) return SetLastError(err::kPathNotFound), kDeInvalidFiles;
  const std::wstring mask = t->win.parts.back();
  // A plain name has to exist, while a mask that matches nothing falls through the loop below and
  // gives 0.
  if (!HasWildcard(mask)) {
    if (!fs::exists(t->host, ec)) return SetLastError(err::kFileNotFound), static_cast<int>(err::kFileNotFound);
    int r = DeleteTree(*t);
    if (r) SetLastError(static_cast<uint32_t>(r));
    return r;
  }
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (text::WildcardMatch(mask, NameOf(entry.path()))) names.push_back(NameOf(entry.path()));
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return text::Upper(a) < text::Upper(b); });
  for (const auto& name : names) {
    // The names come from the host's own listing, so they are joined to the folder directly
    // instead of being mapped.
    if (int r = DeleteTree({t->win.Parent().Child(name), folder / U8(name)})) {
      SetLastError(static_cast<uint32_t>(r));
      return r;
    }
  }
  return 0;
}

// ---- streamed files ---------------------------------------------------------------------------
// The temporary file is named as GetTempFileNameW names it ("mst" and four hex digits, ".tmp").

bool SimPlatform::ReopenStream(Stream& s, const char* mode) {
  // An open stream is left as it is and mode has no effect. To start over the file has to be
  // closed first, as DoStreamRewind does.
  if (s.file) return true;
  s.file = fopen(s.host.c_str(), mode);
  if (!s.file) return SetLastError(err::kAccessDenied), false;
  // Pieces of a download go to the disk a megabyte at a time. The buffer is ours: given none,
  // glibc keeps its own of the file system's block size (4 KiB) whatever size is asked for.
  constexpr size_t kBuffer = 1 << 20;
  // The buffer has to outlive the open file, so it is kept with the stream and used again after a
  // reopening.
  if (!s.buffer) s.buffer.reset(new char[kBuffer]);
  // Has to come before the first read or write on the file.
  setvbuf(s.file, s.buffer.get(), _IOFBF, kBuffer);
  return true;
}

uintptr_t SimPlatform::DoStreamOpen(const std::wstring& folder, std::wstring& tempPath) {
  auto t = Locate(folder, Access::Write);
  if (!t) return 0;
  std::error_code ec;
  if (!fs::is_directory(t->host, ec)) return SetLastError(err::kPathNotFound), 0;
  // The first name not taken is used, from mst0001.tmp up to mstFFFF.tmp.
  for (unsigned n = 1; n <= 0xFFFF; ++n) {
    std::wstring name = L"mst" + text::Hex(n, 4) + L".tmp";
    WinPath temp = t->win.Child(name);
    fs::path host = MapToHost(temp);
    if (fs::exists(host, ec)) continue;
    Stream s{temp, host, nullptr};
    if (!ReopenStream(s, "wb")) return 0;
    // The file is created and still empty here; DoStreamCommit sets the time that the finished
    // file keeps.
    StampNow(host);
    uintptr_t h = nextStream_++;
    // The stored copy shares the open file and the buffer with s, so s must not close the file on
    // its way out.
    streams_[h] = s;
    tempPath = temp.Text();
    return h;
  }
  // Reached when the 65,535 names are taken.
  SetLastError(kErrorFileExists);
  return 0;
}

bool SimPlatform::DoStreamWrite(uintptr_t handle, const char* bytes, size_t count) {
  auto it = streams_.find(handle);
  if (it == streams_.end()) return SetLastError(err::kInvalidHandle), false;
  // The file may have been closed by a commit that failed; "ab" then goes on at the end instead of
  // emptying it.
  if (!ReopenStream(it->second, "ab")) return false;
  // With the large buffer a full disk may show only later, which is why DoStreamCommit checks
  // fclose as well.
  if (fwrite(bytes, 1, count, it->second.file) != count) return SetLastError(kErrorDiskFull), false;
  return true;
}

bool SimPlatform::DoStreamRewind(uintptr_t handle) {
  auto it = streams_.find(handle);
  if (it == streams_.end()) return SetLastError(err::kInvalidHandle), false;
  if (it->second.file) fclose(it->second.file);
  it->second.file = nullptr;
  // "wb" empties the file, so the download starts from nothing under the same handle and temporary
  // name.
  return ReopenStream(it->second, "wb");
}

bool SimPlatform::DoStreamCommit(uintptr_t handle, const std::wstring& target, std::optional<uint64_t> writeTime) {
  auto it = streams_.find(handle);
  if (it == streams_.end()) return SetLastError(err::kInvalidHandle), false;
  Stream& s = it->second;
  // Closing writes out what is still buffered. The file is gone after fclose even when it fails,
  // so the pointer is cleared on both ways to prevent a second close.
  if (s.file && fclose(s.file) != 0) {
    s.file = nullptr;
    return SetLastError(kErrorDiskFull), false;
  }
  s.file = nullptr;
  // A failure from here on leaves the stream and its temporary file in place, so the caller can
  // commit again or discard.
  auto dst = Locate(target, Access::Write);
  if (!dst) return false;
  std::error_code ec;
  if (dst->win.IsRoot() || fs::is_directory(dst->host, ec)) return SetLastError(err::kAccessDenied), false;
  if (!fs::is_directory(dst->host.parent_path(), ec)) return SetLastError(err::kPathNotFound), false;
  if (holds_.count(dst->win.Key())) return SetLastError(err::kSharingViolation), false;
  // The time is set on the temporary file, and the rename carries it over to the target.
  if (writeTime) {
    auto sys = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(UnixMsFromFileTime(*writeTime)));
    fs::last_write_time(s.host, std::chrono::file_clock::from_sys(sys), ec);
  } else {
    StampNow(s.host);
  }
  // An existing target is replaced in one step; until then it keeps its old content.
  fs::rename(s.host, dst->host, ec);
  if (ec) return SetLastError(err::kAccessDenied), false;
  ForgetFileVersions(dst->win);
  // Last, because s refers into the entry that goes.
  streams_.erase(it);
  return true;
}

void SimPlatform::DoStreamDiscard(uintptr_t handle) {
  auto it = streams_.find(handle);
  // A handle that was committed has no entry any more, so discarding it afterwards does nothing.
  if (it == streams_.end()) return;
  if (it->second.file) fclose(it->second.file);
  std::error_code ec;
  fs::remove(it->second.host, ec);
  streams_.erase(it);
}

}  // namespace sim
