// The machine profile: INI text with the semantics of Windows' profile functions, the facts of
// machine.ini with their defaults, the virtual calendar, and the system's error texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/profile_text.h"

namespace sim {

// ---- INI text ---------------------------------------------------------------------------------
// Lines of an INI file, read and changed as GetPrivateProfileStringW / WritePrivateProfileStringW
// do: sections and keys without regard to case, values trimmed and stripped of one pair of
// surrounding quotes; a write keeps every other line and adds what is missing.
class IniText {
 public:
  IniText() = default;
  explicit IniText(const std::wstring& content) : lines_(SplitIniLines(content)) {}

  std::optional<std::wstring> Get(const std::wstring& section, const std::wstring& key) const;
  void Set(const std::wstring& section, const std::wstring& key, const std::wstring& value);
  // Removes the key's first line in the section; false when there is none.
  bool Remove(const std::wstring& section, const std::wstring& key);
  // The keys of a section in file order (first occurrence of each), with their values.
  std::vector<std::pair<std::wstring, std::wstring>> Entries(const std::wstring& section) const;
  std::vector<std::wstring> Sections() const;
  bool HasSection(const std::wstring& section) const;
  // Replaces the body of a section (created at the end when missing).
  void ReplaceSection(const std::wstring& section, const std::vector<std::pair<std::wstring, std::wstring>>& entries);
  // Removes a section with its header and body (nothing when there is none).
  void RemoveSection(const std::wstring& section);
  std::wstring ToText(const std::wstring& eol = L"\r\n") const;  // every line ends with eol

 private:
  static std::vector<std::wstring> SplitIniLines(const std::wstring& content);
  // Index of the section header line, or npos.
  size_t FindSection(const std::wstring& section) const;
  size_t SectionEnd(size_t header) const;  // index after the section's last line
  std::vector<std::wstring> lines_;
};

// Value of a profile key as Windows returns it: trimmed, one pair of matching quotes removed.
std::wstring CleanProfileValue(const std::wstring& raw);

// The whole content of a file on the host; false when it cannot be read, or when HostFileProblem
// finds one.
bool ReadHostFile(const std::filesystem::path& p, std::string& out);
// Files are read whole, so only a regular file of at most kMaxHostFileBytes is read: a folder, a
// device (/dev/zero), a pipe or a larger file never is. "" or what is wrong ("is not a regular
// file", "is larger than 64 MiB", "does not exist", "cannot be read").
constexpr uintmax_t kMaxHostFileBytes = uintmax_t{64} << 20;
std::wstring HostFileProblem(const std::filesystem::path& p);

// ---- text files -------------------------------------------------------------------------------
// As Windows' ANSI readers see them (platform/profile_text.h).
using plat::DecodeText;
using plat::EncodeText;
using plat::TextEncoding;

// ---- the virtual calendar ---------------------------------------------------------------------
// Days since 1970-01-01 and back (proleptic Gregorian calendar).
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int& year, int& month, int& day);
// "2026-12-15 09:00:00" (or the date alone) to milliseconds since 1970-01-01 (local time);
// empty when malformed or not a day of the calendar (2026-02-31).
std::optional<int64_t> ParseDateTime(const std::wstring& s);
int DaysInMonth(int year, int month);  // 0 for a month that does not exist
plat::LocalTime LocalTimeAt(int64_t msSince1970);
// FILETIME units (100 ns since 1601, UTC) of a moment given in ms since 1970 (UTC).
uint64_t FileTimeFromUnixMs(int64_t ms);
int64_t UnixMsFromFileTime(uint64_t ft);

// ---- machine.ini --------------------------------------------------------------------------------
// A decimal or 0x-hexadecimal number of at most max; empty when malformed or larger.
std::optional<uint64_t> ParseNumber(const std::wstring& s, uint64_t max);
// yes, true, 1 or no, false, 0 (any case, blanks around); empty for anything else.
std::optional<bool> ParseYesNo(const std::wstring& s);

struct ServiceState {
  uint32_t state = 0;  // SERVICE_STOPPED 1 ... SERVICE_RUNNING 4
};
// Service state words as written in machine.ini ("running", "stopped", "start-pending", ...).
std::optional<uint32_t> ServiceStateFromName(const std::wstring& name);
std::wstring ServiceStateName(uint32_t state);

std::optional<plat::DriveType> DriveTypeFromName(const std::wstring& name);
std::wstring DriveTypeName(plat::DriveType t);

// yes, true, 1 or no, false, 0 (any case); empty for anything else.
std::optional<bool> ParseYesNo(const std::wstring& s);

// A version written a.b.c.d (missing parts are 0); empty when malformed.
std::optional<plat::FileVersion> ParseFileVersion(const std::wstring& s);
std::wstring FileVersionText(const plat::FileVersion& v);

struct MachineFacts {
  uint32_t major = 6, minor = 1, build = 7601, platformId = plat::kPlatformWin32Nt;
  uint16_t servicePack = 1, servicePackMinor = 0, suiteMask = 0x0100;
  std::wstring csdVersion = L"Service Pack 1";
  uint8_t productType = plat::kVerNtWorkstation;
  bool versionExWorks = true;
  uint16_t architecture = plat::kArchX86;
  bool nativeSystemInfo = true;
  bool fileProtectionCheck = true;  // SfcIsFileProtected can be had
  uint16_t languageId = 0x0412;
  std::wstring computerName = L"MART-PC", userName = L"Administrator";
  int64_t startMs = 0;          // the virtual clock's start, local time, ms since 1970
  int timeZoneMinutes = 9 * 60;  // local time minus UTC
  std::map<wchar_t, plat::DriveType> drives;  // upper-case letter
  std::map<wchar_t, uint64_t> freeBytes;      // [FreeSpace]: upper-case letter; a drive not named has kDefaultFreeBytes
  static constexpr uint64_t kDefaultFreeBytes = 100ull << 30;
  std::wstring windowsFolder, systemFolder, programFilesFolder, tempFolder, commonDesktop,
      commonPrograms, fontsFolder, desktop, commonAppData;
  std::wstring documents, programs, appData, commonDocuments;  // not created when the profile opens
  std::wstring startMenu, commonStartMenu, localAppData, profile, commonFiles;  // nor these
  std::wstring setupPath;
  std::optional<plat::FileVersion> setupVersion;

  bool Is64Bit() const { return architecture != plat::kArchX86; }
  uint64_t FreeBytes(wchar_t drive) const {
    auto it = freeBytes.find(drive);
    return it == freeBytes.end() ? kDefaultFreeBytes : it->second;
  }
  unsigned AnsiCodePage() const { return languageId == 0x0412 ? 949 : 1252; }
};

// A top-level window declared in machine.ini as [Windows.N].
struct WindowDecl {
  std::wstring caption, className, owner;
  std::vector<std::wstring> buttons;  // Buttons=예|아니요 (texts; an id follows a ":" when given)
  std::vector<int> buttonIds;         // one per button: as given, else its position from 1
  bool ignoresEndRequest = false;     // EndRequest=ignores
  bool visible = true;                // Visible=no: hidden
};
std::vector<WindowDecl> ReadWindowDecls(const IniText& ini);
// The same, with the first value that cannot be read in problem ("" when none).
std::vector<WindowDecl> ReadWindowDecls(const IniText& ini, std::wstring& problem);
// The [Windows.N] body that ReadWindowDecls reads back as the same window.
std::vector<std::pair<std::wstring, std::wstring>> WindowDeclEntries(const WindowDecl& w);

// machine.ini text without its end-of-line comments (a ";" after a space or tab), for reading.
std::wstring StripInlineComments(const std::wstring& content);

// Reads the facts from machine.ini text, with the defaults of the Windows version it names.
// Returns "" or the first problem found.
std::wstring ReadMachineFacts(const IniText& ini, MachineFacts& facts);

// ---- error texts ------------------------------------------------------------------------------
// The text FormatMessage gives for a system error code, in Korean or English, ending with \r\n.
std::wstring SystemErrorMessage(uint32_t code, bool korean);

}  // namespace sim
