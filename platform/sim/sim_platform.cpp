/*
 * Opens a machine profile folder as a simulated PC, answers registry, system, folder, message box
 * and HTTP requests from it, and writes the state back. Open builds the object and runs Load,
 * which fills the facts, services, programs, registry and SQL engine in memory; the requests then
 * work on that memory, and Save turns it into files again. Failures are reported as on Windows, by
 * an empty or false result plus a last error code for the caller to fetch. Time is the virtual
 * nowMs_, which HTTP exchanges push forward by the real time they take.
 */
#include "platform/sim/sim_platform.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/curl/curl_http.h"
#include "platform/text.h"

namespace sim {

namespace fs = std::filesystem;
using plat::RegRoot;

namespace {
// Binary mode keeps the host from changing line ends, so the \r\n or \n already in the bytes
// reaches the disk as it is. An existing file is replaced whole.
bool WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}
}  // namespace

// ---- opening and saving ---------------------------------------------------------------------

std::unique_ptr<SimPlatform> SimPlatform::Open(const fs::path& profile, std::string& error) {
  // The constructor is private, so std::make_unique cannot be used here. When Load fails, pc is
  // destroyed on return, and since deleteFolder_ is still false the profile folder stays on disk.
  std::unique_ptr<SimPlatform> pc(new SimPlatform());
  // Load reads everything relative to folder_, so it has to be set first.
  pc->folder_ = profile;
  error = pc->Load();
  if (!error.empty()) return nullptr;
  return pc;
}

// Open streams go first, because their temporary files must be closed before the folder that may
// hold them is removed. The loop takes the first handle again and again, so it ends only because
// DoStreamDiscard takes that handle out of streams_.
SimPlatform::~SimPlatform() {
  while (!streams_.empty()) DoStreamDiscard(streams_.begin()->first);
  if (!deleteFolder_) return;
  // With an error_code, remove_all reports trouble instead of throwing, which a destructor must
  // not do; a folder that cannot be removed is left behind.
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

// Returns "" or one line saying what is wrong, and stops at the first problem. The order matters:
// the facts come before the registry, whose import needs their ANSI code page, and the drive
// folders are prepared last, once every file has been accepted.
std::string SimPlatform::Load() {
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) return "no profile folder " + folder_.string();
  fs::path ini = folder_ / "machine.ini", regFile = folder_ / "registry.reg";
  if (!fs::exists(ini, ec)) return "no machine.ini in " + folder_.string() + ": not a machine profile";
  if (!fs::is_regular_file(ini, ec)) return "machine.ini in " + folder_.string() + " is not a file";
  if (fs::exists(regFile, ec) && !fs::is_regular_file(regFile, ec)) return "registry.reg in " + folder_.string() + " is not a file";
  // registry.reg may be missing, so a problem with its name or place counts only when the file is
  // there.
  for (const fs::path& file : {ini, regFile})
    if (std::wstring why = HostFileProblem(file); !why.empty() && fs::exists(file, ec))
      return file.filename().string() + " in " + folder_.string() + " " + text::ToUtf8(why);
  std::string bytes;
  if (!ReadHostFile(ini, bytes)) return "cannot read " + ini.string();
  // Both encodings are decoded as UTF-8 below; the difference kept here is whether Save puts the
  // three BOM bytes back.
  machineIniEncoding_ = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? TextEncoding::Utf8Bom : TextEncoding::Ansi;
  // Only a file with line ends and not one \r\n among them is saved with \n. A mixed file, or one
  // of a single line, is saved with \r\n.
  if (bytes.find('\n') != std::string::npos && bytes.find("\r\n") == std::string::npos) machineIniEol_ = L"\n";
  machineIni_ = IniText(text::FromUtf8(machineIniEncoding_ == TextEncoding::Utf8Bom ? bytes.substr(3) : bytes));
  // Two forms are kept apart: machineIni_ holds the text with its comments, for Save to edit,
  // while readable is a copy without inline comments, from which values are read. Reading values
  // from machineIni_ would take the comment as part of the value.
  IniText readable(StripInlineComments(machineIni_.ToText()));
  std::wstring problem = ReadMachineFacts(readable, facts_);
  if (problem.empty()) problem = LoadState(readable);
  if (problem.empty()) problem = LoadTrustedRoots(readable);
  if (!problem.empty()) return "machine.ini: " + text::ToUtf8(problem);
  // Without the file the registry starts empty and regEncoding_ keeps its default, UTF-8, for the
  // file that Save creates.
  if (fs::exists(regFile, ec)) {
    if (!ReadHostFile(regFile, bytes)) return "cannot read " + regFile.string();
    RegFileText reg = DecodeRegFile(bytes, AnsiCodePage());
    regEncoding_ = reg.encoding;
    problem = registry_.Import(reg.text, AnsiCodePage());
    if (!problem.empty()) return "registry.reg: " + text::ToUtf8(problem);
  }
  problem = sql_->Load(folder_ / "sqlserver.ini");
  if (!problem.empty()) return "sqlserver.ini: " + text::ToUtf8(problem);
  PrepareDrivesAndFolders();
  return "";
}

namespace {
std::wstring BadValue(const wchar_t* section, const std::wstring& key, const std::wstring& value) {
  return std::wstring(L"[") + section + L"] " + key + L": bad value '" + value + L"'";
}
}  // namespace

// Services, running programs, held files, version stamps and firewall rules of machine.ini.
// Returns "" or the first value that cannot be read.
std::wstring SimPlatform::LoadState(const IniText& ini) {
  // Services come first, since the two sections after this one look their names up with
  // FindService.
  for (const auto& [name, state] : ini.Entries(L"Services")) {
    auto s = ServiceStateFromName(state);
    if (!s) return BadValue(L"Services", name, state);
    services_.push_back({name, *s, 0, 0, 0});
  }
  // An entry for a service that [Services] does not list still has to be a valid number, but is
  // then passed over. The same goes for the start types below.
  for (const auto& [name, ms] : ini.Entries(L"ServiceStartTimes")) {
    auto v = ParseNumber(ms, 0xFFFFFFFFu);  // a wait of up to 49 days
    if (!v) return BadValue(L"ServiceStartTimes", name, ms);
    if (Service* s = FindService(name)) s->startMs = *v;
  }
  for (const auto& [name, type] : ini.Entries(L"ServiceStartTypes")) {
    std::wstring t = text::Lower(type);
    // 0 marks a word that is not known; it is never stored as a start type.
    uint32_t code = t == L"auto" ? 2 : t == L"demand" || t == L"manual" ? 3 : t == L"disabled" ? 4 : 0;
    if (!code) return BadValue(L"ServiceStartTypes", name, type);
    if (Service* s = FindService(name)) s->startType = code;
  }
  for (const auto& [image, state] : ini.Entries(L"Processes")) {
    if (!text::EqualsNoCase(state, L"running") && !text::EqualsNoCase(state, L"stopped")) return BadValue(L"Processes", image, state);
    // Clearing endMs leaves the program without a time to end, so it runs until something ends it.
    // A program listed as stopped adds nothing, and one already running is not added twice.
    if (text::EqualsNoCase(state, L"running") && !IsRunning(image)) AddProcess(image, image).endMs.reset();
  }
  uint32_t error = 0;
  for (const auto& [path, image] : ini.Entries(L"HeldFiles")) {
    if (!ParseWinPath(path, L"C:\\", false, error)) return BadValue(L"HeldFiles", path, image) + L" (not a path)";
    if (!IsRunning(image)) AddProcess(image, image).endMs.reset();
    // Several programs may share an image name, and ended ones stay in processes_, so the file
    // goes to the first one still running and the loop stops there.
    for (auto& p : processes_)
      if (!p.ended && text::EqualsNoCase(p.image, image)) {
        Hold(p, path);
        break;
      }
  }
  if (std::wstring problem = LoadMutexes(ini); !problem.empty()) return problem;
  for (const auto& [path, version] : ini.Entries(L"FileVersions")) {
    auto win = ParseWinPath(path, L"C:\\", false, error);
    auto stamp = ParseFileVersion(version);
    if (!win) return BadValue(L"FileVersions", path, version) + L" (not a path)";
    // An empty stamp is accepted only for the word none. It is stored as an entry without a
    // version, which is not the same as having no entry for the file.
    if (!stamp && !text::EqualsNoCase(version, L"none")) return BadValue(L"FileVersions", path, version);
    // The lower-case key makes lookups ignore case, while the path text is kept beside it for Save
    // to write.
    versions_[win->Key()] = {win->Text(), stamp};
  }
  for (const auto& [path, guarded] : ini.Entries(L"ProtectedFiles")) {
    auto win = ParseWinPath(path, L"C:\\", false, error);
    auto yes = ParseYesNo(guarded);
    if (!win) return BadValue(L"ProtectedFiles", path, guarded) + L" (not a path)";
    if (!yes) return BadValue(L"ProtectedFiles", path, guarded);
    // A "no" is checked and then dropped, so it has the same effect here as leaving the file out.
    if (*yes) protectedFiles_.insert(win->Key());
  }
  // Only the rule text is kept, in the order of the section; Save numbers the rules anew from
  // Rule1.
  for (const auto& [key, rule] : ini.Entries(L"Firewall")) firewall_.push_back(rule);
  std::wstring windowProblem;
  windows_ = ReadWindowDecls(ini, windowProblem);
  if (!windowProblem.empty()) return windowProblem;
  OpenDeclaredWindows();
  return L"";
}

// Every drive that is always there gets its folder, and a Windows PC its usual folders.
void SimPlatform::PrepareDrivesAndFolders() {
  // Errors of the folder calls are collected here and not looked at: a folder that cannot be made
  // does not keep the profile from opening.
  std::error_code ec;
  for (const auto& [letter, type] : facts_.drives)
    if (type != plat::DriveType::CdRom && type != plat::DriveType::Removable) fs::create_directories(DriveFolder(letter), ec);
  // An empty entry means this PC has no such folder; the folder methods further down then fail
  // with path not found.
  for (const std::wstring* f : {&facts_.windowsFolder, &facts_.systemFolder, &facts_.fontsFolder, &facts_.programFilesFolder,
                                &facts_.tempFolder, &facts_.commonDesktop, &facts_.commonPrograms, &facts_.desktop,
                                &facts_.commonAppData})
    if (!f->empty()) ForceFolders(*f);
  uint32_t err = 0;
  auto setup = ParseWinPath(facts_.setupPath, L"C:\\", false, err);
  // Nothing is made for a setup path that cannot be parsed, is a bare root such as D:\, or lies on
  // a drive that cannot be written, such as a setup started from a disc.
  if (!setup || setup->IsRoot() || DriveProblem(setup->drive, Access::Write)) return;
  ForceFolders(setup->Parent().Text());
  fs::path host = MapToHost(*setup);
  if (!fs::exists(host, ec)) WriteBytes(host, "MartSetup (simulated)\r\n");
}

// Rewrites a section of machine.ini only when what it says has changed, so that an unchanged
// section keeps its order and comments.
void SimPlatform::ReplaceSectionIfChanged(const IniText& readable, const std::wstring& section,
                                          const std::vector<std::pair<std::wstring, std::wstring>>& entries) {
  // Brings both lists to one form: "Spooler=x, Eventlog=y" and "eventlog=y, spooler=x" both become
  // eventlog=y, spooler=x and count as equal. Values are compared exactly, so a change of case in
  // a value is a change.
  auto normalized = [](std::vector<std::pair<std::wstring, std::wstring>> list) {
    for (auto& [k, v] : list) k = text::Lower(k);
    std::sort(list.begin(), list.end());
    return list;
  };
  // The comparison uses the text without comments, but the replacement is made in machineIni_, the
  // text that gets saved.
  if (normalized(readable.Entries(section)) != normalized(entries)) machineIni_.ReplaceSection(section, entries);
}

// Gathers the state into lists, replaces the sections of machine.ini that differ, then writes the
// three files in turn. A failed write stops the chain, so the files after it keep their old
// content.
bool SimPlatform::Save() {
  // Programs whose time is up have to end first, or they would be saved as running along with the
  // files and mutexes they held.
  Settle();
  std::vector<std::pair<std::wstring, std::wstring>> services, processes, held, versions, rules;
  for (const auto& s : services_) services.push_back({s.name, ServiceStateName(s.state)});
  for (const auto& p : processes_) {
    if (p.ended) continue;
    processes.push_back({p.image, L"running"});
    for (const auto& key : p.holds) held.push_back({holds_[key], p.image});
  }
  for (const auto& [key, v] : versions_) versions.push_back({v.path, v.version ? FileVersionText(*v.version) : L"none"});
  // The names take part in the comparison, so a section whose rules are named otherwise than
  // Rule1, Rule2 and so on is rewritten with these names.
  for (size_t i = 0; i < firewall_.size(); ++i) rules.push_back({L"Rule" + std::to_wstring(i + 1), firewall_[i]});
  IniText readable(StripInlineComments(machineIni_.ToText()));
  ReplaceSectionIfChanged(readable, L"Services", services);
  ReplaceSectionIfChanged(readable, L"Processes", processes);
  ReplaceSectionIfChanged(readable, L"HeldFiles", held);
  ReplaceSectionIfChanged(readable, L"FileVersions", versions);
  ReplaceSectionIfChanged(readable, L"Firewall", rules);
  // Mutexes of the setup itself have an empty image and are left out, as are those whose program
  // has ended: a profile opened later has no holder for them.
  std::vector<std::pair<std::wstring, std::wstring>> mutexes;
  for (const auto& [name, image] : mutexes_)
    if (!image.empty() && IsRunning(image)) mutexes.push_back({name, image});
  ReplaceSectionIfChanged(readable, L"Mutexes", mutexes);
  // Has to run before the text is made on the next line, so that changes it makes to machineIni_
  // reach the file.
  SaveWindows();
  std::string ini = text::ToUtf8(machineIni_.ToText(machineIniEol_));
  if (machineIniEncoding_ == TextEncoding::Utf8Bom) ini = "\xEF\xBB\xBF" + ini;
  // The REGEDIT4 format is the ANSI one; UTF-8 and UTF-16 files get the version 5.00 header.
  RegFileKind kind = regEncoding_ == RegFileText::Ansi ? RegFileKind::Regedit4 : RegFileKind::Unicode5;
  std::string reg = EncodeRegFile(registry_.Export(kind, AnsiCodePage()), regEncoding_, AnsiCodePage());
  return WriteBytes(folder_ / "machine.ini", ini) && WriteBytes(folder_ / "registry.reg", reg) && sql_->Save(folder_ / "sqlserver.ini");
}

// ---- registry ---------------------------------------------------------------------------------

std::wstring SimPlatform::Stored(RegRoot root, const std::wstring& key) const {
  // The methods without Native in their name pass the key through here, so that a value written by
  // one is found by the others. Leaving it out in one of them would make it look at another key on
  // a 64-bit PC.
  return StoredKeyPath(root, key, facts_.Is64Bit());
}

// A missing key and a missing value give the same error. Success leaves the last error as it was.
// The pointer leads into the registry's own storage, so use it before anything changes that key.
const RegValue* SimPlatform::FindValue(RegRoot root, const std::wstring& key, const std::wstring& name) {
  RegKey* k = registry_.Find(root, Stored(root, key));
  RegValue* v = k ? k->FindValue(name) : nullptr;
  if (!v) SetLastError(plat::err::kFileNotFound);
  return v;
}

bool SimPlatform::WriteValue(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t type, std::string data) {
  RegKey* k = registry_.Create(root, Stored(root, key));
  if (!k) return SetLastError(plat::err::kInvalidParameter), false;  // deeper than Windows keeps keys
  k->SetValue(name, type, std::move(data));
  return true;
}

bool SimPlatform::RegKeyExists(RegRoot root, const std::wstring& key) {
  if (registry_.Find(root, Stored(root, key))) return true;
  SetLastError(plat::err::kFileNotFound);
  return false;
}

plat::RegType SimPlatform::RegValueType(RegRoot root, const std::wstring& key, const std::wstring& name) {
  const RegValue* v = FindValue(root, key, name);
  return v ? KindOf(v->type) : plat::RegType::None;
}

namespace {
// Set when a value exists but has another type or unusable data, so that callers can tell this
// from a value that is missing, which gives file not found.
constexpr uint32_t kErrorInvalidData = 13;
}

std::optional<std::wstring> SimPlatform::RegReadString(RegRoot root, const std::wstring& key, const std::wstring& name) {
  const RegValue* v = FindValue(root, key, name);
  if (!v) return std::nullopt;
  if (v->type == regtype::kSz || v->type == regtype::kExpandSz) return BytesToString(v->data);
  SetLastError(kErrorInvalidData);
  return std::nullopt;
}

std::optional<uint32_t> SimPlatform::RegReadDword(RegRoot root, const std::wstring& key, const std::wstring& name) {
  const RegValue* v = FindValue(root, key, name);
  if (!v) return std::nullopt;
  // A value of another type and a DWORD whose bytes cannot be read both end up empty here and
  // share one error.
  auto d = v->type == regtype::kDword ? BytesToDword(v->data) : std::nullopt;
  if (!d) SetLastError(kErrorInvalidData);
  return d;
}

std::optional<std::vector<std::wstring>> SimPlatform::RegReadMultiString(RegRoot root, const std::wstring& key, const std::wstring& name) {
  const RegValue* v = FindValue(root, key, name);
  if (!v) return std::nullopt;
  if (v->type == regtype::kMultiSz) return BytesToMultiString(v->data);
  SetLastError(kErrorInvalidData);
  return std::nullopt;
}

// The list is empty both for a missing key and for a key without values. Only the first sets the
// last error, and success does not clear it, so a caller that must tell them apart resets it
// beforehand.
std::vector<std::wstring> SimPlatform::RegValueNames(RegRoot root, const std::wstring& key) {
  std::vector<std::wstring> out;
  RegKey* k = registry_.Find(root, Stored(root, key));
  if (!k) SetLastError(plat::err::kFileNotFound);
  else for (const auto& v : k->values()) out.push_back(v.name);
  return out;
}

// Gives the names as spelled in the key, not the upper-case form under which the map files them. A
// missing key is reported as in RegValueNames.
std::vector<std::wstring> SimPlatform::RegSubKeyNames(RegRoot root, const std::wstring& key) {
  std::vector<std::wstring> out;
  RegKey* k = registry_.Find(root, Stored(root, key));
  if (!k) SetLastError(plat::err::kFileNotFound);
  else for (const auto& [upper, sub] : k->subkeys) out.push_back(sub->name);
  return out;
}

bool SimPlatform::DoRegCreateKey(RegRoot root, const std::wstring& key) {
  if (registry_.Create(root, Stored(root, key))) return true;
  SetLastError(plat::err::kInvalidParameter);  // deeper than Windows keeps keys
  return false;
}

bool SimPlatform::DoRegWriteString(RegRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  return WriteValue(root, key, name, regtype::kSz, StringBytes(value));
}

// The native view is the real layout: no redirection.
bool SimPlatform::RegKeyExistsNative(RegRoot root, const std::wstring& key) {
  if (registry_.Find(root, key)) return true;
  SetLastError(plat::err::kFileNotFound);
  return false;
}

std::optional<std::wstring> SimPlatform::RegReadStringNative(RegRoot root, const std::wstring& key, const std::wstring& name) {
  RegKey* k = registry_.Find(root, key);
  RegValue* v = k ? k->FindValue(name) : nullptr;
  if (!v) return SetLastError(plat::err::kFileNotFound), std::nullopt;
  if (v->type == regtype::kSz || v->type == regtype::kExpandSz) return BytesToString(v->data);
  SetLastError(kErrorInvalidData);
  return std::nullopt;
}

bool SimPlatform::DoRegWriteStringNative(RegRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  RegKey* k = registry_.Create(root, key);
  if (!k) return SetLastError(plat::err::kInvalidParameter), false;
  k->SetValue(name, regtype::kSz, StringBytes(value));
  return true;
}

bool SimPlatform::DoRegWriteDword(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t value) {
  return WriteValue(root, key, name, regtype::kDword, DwordBytes(value));
}

bool SimPlatform::DoRegWriteMultiString(RegRoot root, const std::wstring& key, const std::wstring& name, const std::vector<std::wstring>& value) {
  return WriteValue(root, key, name, regtype::kMultiSz, MultiStringBytes(value));
}

bool SimPlatform::DoRegDeleteValue(RegRoot root, const std::wstring& key, const std::wstring& name) {
  RegKey* k = registry_.Find(root, Stored(root, key));
  if (k && k->RemoveValue(name)) return true;
  SetLastError(plat::err::kFileNotFound);
  return false;
}

bool SimPlatform::DoRegDeleteTree(RegRoot root, const std::wstring& key) {
  if (registry_.DeleteTree(root, Stored(root, key))) return true;
  SetLastError(plat::err::kFileNotFound);
  return false;
}

// Key paths in the text are taken in the real layout, without the redirection of Stored.
std::wstring SimPlatform::ImportRegText(const std::wstring& regFileText) { return registry_.Import(regFileText, AnsiCodePage()); }

// The format is fixed here, whatever encoding registry.reg had; only Save follows regEncoding_.
std::wstring SimPlatform::ExportRegText() { return registry_.Export(RegFileKind::Unicode5, AnsiCodePage()); }

// ---- system facts -----------------------------------------------------------------------------

std::optional<plat::OsVersionBasic> SimPlatform::GetVersionBasic() {
  // Answers even where versionExWorks is off, so a caller refused by GetVersionExtended still has
  // the basic numbers.
  return plat::OsVersionBasic{facts_.major, facts_.minor, facts_.build, facts_.platformId};
}

std::optional<plat::OsVersionEx> SimPlatform::GetVersionExtended() {
  if (!facts_.versionExWorks) {
    SetLastError(plat::err::kInvalidParameter);
    return std::nullopt;
  }
  plat::OsVersionEx v;
  v.major = facts_.major;
  v.minor = facts_.minor;
  v.build = facts_.build;
  v.platformId = facts_.platformId;
  v.csdVersion = facts_.csdVersion;
  v.servicePackMajor = facts_.servicePack;
  v.servicePackMinor = facts_.servicePackMinor;
  v.suiteMask = facts_.suiteMask;
  v.productType = facts_.productType;
  return v;
}

std::optional<uint16_t> SimPlatform::NativeProcessorArchitecture() {
  // Empty stands for a Windows without this call; unlike the failures around it, it sets no last
  // error.
  if (!facts_.nativeSystemInfo) return std::nullopt;
  return facts_.architecture;
}

plat::DriveType SimPlatform::GetDriveType(const std::wstring& root) {
  std::wstring r = text::Upper(root);
  // Only a bare drive passes: "c:" and "c:\" both look up C, while "C:\Temp" leaves "\Temp" after
  // the colon and gives NoRootDir, as does a lone "C".
  if (r.size() < 2 || r[1] != L':' || (r.size() > 2 && r.substr(2) != L"\\")) return plat::DriveType::NoRootDir;
  auto it = facts_.drives.find(r[0]);
  return it == facts_.drives.end() ? plat::DriveType::NoRootDir : it->second;
}

// ---- folders, boxes, errors, clock ------------------------------------------------------------

namespace {
// Passes the folder through and adds the error code when it is empty, so the folder methods below
// need no check of their own.
std::wstring FolderOrFail(const std::wstring& f, SimPlatform& pc) {
  if (f.empty()) pc.SetLastError(plat::err::kPathNotFound);
  return f;
}
}  // namespace

std::wstring SimPlatform::WindowsDirectory() { return FolderOrFail(facts_.windowsFolder, *this); }
std::wstring SimPlatform::SystemDirectory() { return FolderOrFail(facts_.systemFolder, *this); }
std::wstring SimPlatform::TempPath() { return FolderOrFail(facts_.tempFolder, *this); }

std::wstring SimPlatform::GetSpecialFolder(plat::SpecialFolder which) {
  switch (which) {
    case plat::SpecialFolder::ProgramFiles: return FolderOrFail(facts_.programFilesFolder, *this);
    case plat::SpecialFolder::CommonDesktop: return FolderOrFail(facts_.commonDesktop, *this);
    case plat::SpecialFolder::CommonPrograms: return FolderOrFail(facts_.commonPrograms, *this);
    case plat::SpecialFolder::Fonts: return FolderOrFail(facts_.fontsFolder, *this);
    case plat::SpecialFolder::Desktop: return FolderOrFail(facts_.desktop, *this);
    case plat::SpecialFolder::CommonAppData: return FolderOrFail(facts_.commonAppData, *this);
    case plat::SpecialFolder::Documents: return FolderOrFail(facts_.documents, *this);
    case plat::SpecialFolder::Programs: return FolderOrFail(facts_.programs, *this);
    case plat::SpecialFolder::AppData: return FolderOrFail(facts_.appData, *this);
    case plat::SpecialFolder::CommonDocuments: return FolderOrFail(facts_.commonDocuments, *this);
    case plat::SpecialFolder::StartMenu: return FolderOrFail(facts_.startMenu, *this);
    case plat::SpecialFolder::CommonStartMenu: return FolderOrFail(facts_.commonStartMenu, *this);
    case plat::SpecialFolder::LocalAppData: return FolderOrFail(facts_.localAppData, *this);
    case plat::SpecialFolder::Profile: return FolderOrFail(facts_.profile, *this);
    case plat::SpecialFolder::CommonFiles: return FolderOrFail(facts_.commonFiles, *this);
  }
  return L"";
}

std::optional<std::wstring> SimPlatform::BrowseForFolder(const std::wstring& title) {
  if (onBrowseForFolder) return onBrowseForFolder(title);
  return std::nullopt;
}

int DefaultBoxAnswer(unsigned flags) {
  bool second = (flags & plat::mb::kDefButton2) != 0;
  // The low four bits choose the set of buttons; icon and default-button flags lie above them and
  // must be masked off. For kYesNo with kDefButton2 the mask leaves kYesNo, and second makes the
  // answer kIdNo.
  switch (flags & 0xF) {
    case plat::mb::kYesNo: return second ? plat::kIdNo : plat::kIdYes;
    case 0x1: return second ? plat::kIdCancel : plat::kIdOk;  // MB_OKCANCEL
    default: return plat::kIdOk;
  }
}

int SimPlatform::DoMessageBox(const std::wstring& textIn, const std::wstring& caption, unsigned flags) {
  return onMessageBox ? onMessageBox(textIn, caption, flags) : DefaultBoxAnswer(flags);
}

std::wstring SimPlatform::SystemErrorText(uint32_t code) { return SystemErrorMessage(code, facts_.languageId == 0x0412); }

// The clock moves with nowMs_ and not with the host's time, so two calls with no wait between them
// give the same time and a run can be repeated.
plat::LocalTime SimPlatform::Now() { return LocalTimeAt(facts_.startMs + static_cast<int64_t>(nowMs_)); }

void SimPlatform::UseJournal(plat::Journal& journal) {
  SetJournal(&journal);
  // The clock captures this, so the journal must not ask for the time once this PC is destroyed.
  journal.SetClock([this] { return VirtualNow(); });
}

// ---- HTTP -----------------------------------------------------------------------------------
// The exchange is real; the virtual clock follows it, so that the transcript shows how long a
// download took and actions of the script that are due meanwhile run while it is under way.
namespace {
class SimHttpClient : public plat::HttpClient {
 public:
  // Keeps a reference to the PC, so a client must not outlive the SimPlatform that made it.
  SimHttpClient(SimPlatform& pc, std::unique_ptr<plat::HttpClient> real) : pc_(pc), real_(std::move(real)) {}

  plat::HttpResponse Head(const std::wstring& url, const plat::HttpTimeouts& t) override {
    // Starts the measurement afresh, so that real time spent between two requests is not added to
    // the virtual clock.
    last_ = Clock::now();
    plat::HttpResponse r = real_->Head(url, t);
    CatchUp();
    return r;
  }
  plat::HttpResponse Get(const std::wstring& url, const plat::HttpTimeouts& t, const plat::HttpRange& range,
                         plat::HttpBodyReceiver& receiver) override {
    // Stands between the real client and the caller's receiver and moves the clock before passing
    // a piece on, so that the receiver sees the time at which the data came. The receiver's answer
    // is returned unchanged, which leaves the decision to go on or stop with it.
    struct Timed : plat::HttpBodyReceiver {
      SimHttpClient* self;
      plat::HttpBodyReceiver* inner;
      bool Start(const plat::HttpResponse& head) override {
        self->CatchUp();
        return inner->Start(head);
      }
      bool Data(const char* bytes, size_t count) override {
        self->CatchUp();
        return inner->Data(bytes, count);
      }
    } timed;
    timed.self = this;
    timed.inner = &receiver;
    last_ = Clock::now();
    plat::HttpResponse r = real_->Get(url, t, range, timed);
    // Covers the time after the last piece, and the whole exchange when no piece came.
    CatchUp();
    return r;
  }

 private:
  using Clock = std::chrono::steady_clock;
  // Moves the virtual clock on by the whole milliseconds passed since last_. With less than one,
  // last_ stays put, so many short gaps still add up.
  void CatchUp() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_);
    if (ms.count() <= 0) return;
    // Adding ms instead of taking the current time keeps the fraction. With calls at 1.6 and 3.2
    // ms, the first counts 1 and the second 2 (3.2 less 1.0), 3 in all; restarting from the
    // current time would count 1 and 1. It is done before Advance, so that a call reached from
    // within Advance does not count the same time twice.
    last_ += ms;
    pc_.Advance(static_cast<uint64_t>(ms.count()));
  }
  SimPlatform& pc_;
  std::unique_ptr<plat::HttpClient> real_;
  // The real time up to which the virtual clock has already been moved.
  Clock::time_point last_;
};
}  // namespace

// The set of roots is put together at the first client and shared by later ones. Without declared
// roots the system's text is shared as it is; otherwise a joined copy is made.
std::unique_ptr<plat::HttpClient> SimPlatform::CreateHttpClient() {
  if (!trustedRoots_) {
    if (declaredRootsPem_.empty()) {
      trustedRoots_ = curlhttp::SystemRootsPem();
    } else {
      std::string roots = *curlhttp::SystemRootsPem();
      // PEM markers need lines of their own: without this line end, the last END line of the
      // system's roots would run into the first BEGIN line of the declared ones.
      if (!roots.empty() && roots.back() != '\n') roots += '\n';
      trustedRoots_ = std::make_shared<const std::string>(roots + declaredRootsPem_);
    }
  }
  return std::make_unique<SimHttpClient>(*this, curlhttp::CreateClient(trustedRoots_));
}

void SimPlatform::ProcessMessages() {
  // Programs that are due end before the hook runs, so that the driver does not see them as still
  // running.
  Settle();
  if (onPump) onPump();
}

}  // namespace sim
