#include "platform/sim/sim_programs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace sim {

namespace fs = std::filesystem;
namespace err = plat::err;

// ---- command lines ----------------------------------------------------------------------------

namespace {
bool LooksLikeWindowsPath(const std::wstring& s) {
  return s.size() >= 3 && iswalpha(s[0]) && s[1] == L':' && (s[2] == L'\\' || s[2] == L'/');
}
}  // namespace

std::vector<std::wstring> MapSevenZipArguments(const std::vector<std::wstring>& args,
                                               const std::function<std::wstring(const std::wstring&)>& mapPath) {
  std::vector<std::wstring> out;
  for (const auto& a : args) {
    if (LooksLikeWindowsPath(a)) out.push_back(mapPath(a));
    else if (a.size() > 2 && a[0] == L'-' && (a[1] == L'o' || a[1] == L'O') && LooksLikeWindowsPath(a.substr(2)))
      out.push_back(a.substr(0, 2) + mapPath(a.substr(2)));
    else out.push_back(a);
  }
  return out;
}

int RunHostProgram(const std::vector<std::string>& argv) { return RunHostProgram(argv, -1, false); }

namespace {
// The program's file: a name with a "/" as it is, any other looked for along PATH once per
// process; empty when there is none.
std::string ProgramFile(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  static std::mutex guard;
  static std::map<std::string, std::string> found;
  std::lock_guard<std::mutex> lock(guard);
  auto known = found.find(name);
  if (known != found.end()) return known->second;
  std::string file;
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0; file.empty() && start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = (end > start ? dirs.substr(start, end - start) : std::string(".")) + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) file = candidate;
    start = end + 1;
  }
  return found[name] = file;
}
}  // namespace

// posix_spawn, which does not copy the caller's memory map as fork does: a rehearsal starts the
// host's 7-Zip several times, the release check a rehearsal per pair.
int RunHostProgram(const std::vector<std::string>& argv, int outFd, bool errorsToo) {
  if (argv.empty()) return -1;
  const std::string file = ProgramFile(argv[0]);
  if (file.empty()) return -1;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (errorsToo && outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, file.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (!WIFEXITED(status)) return -1;
  int code = WEXITSTATUS(status);
  return code == 127 ? -1 : code;
}

std::wstring BareToolName(const std::wstring& file) {
  std::wstring f = text::Lower(text::Trim(file));
  if (f.size() > 4 && f.substr(f.size() - 4) == L".exe") f.resize(f.size() - 4);
  for (const wchar_t* tool : {L"net", L"netsh", L"regedit", L"regsvr32"})
    if (f == tool) return tool;
  return L"";
}

// ---- programs of the simulated PC -------------------------------------------------------------

namespace {
constexpr uint32_t kStillActive = 259;
constexpr uint32_t kBadExeFormat = 193;
constexpr uint32_t kProcNotFound = 127;

std::wstring ImageOf(const std::wstring& file) {
  size_t slash = file.find_last_of(L"\\/");
  return slash == std::wstring::npos ? file : file.substr(slash + 1);
}

bool SameImage(const std::wstring& a, const std::wstring& b) {
  auto bare = [](std::wstring s) {
    s = text::Lower(s);
    return s.size() > 4 && s.substr(s.size() - 4) == L".exe" ? s.substr(0, s.size() - 4) : s;
  };
  return bare(a) == bare(b);
}

}  // namespace

SimPlatform::Process& SimPlatform::AddProcess(const std::wstring& image, const std::wstring& file) {
  Process p;
  p.id = nextId_;
  nextId_ += 4;
  p.image = image;
  p.file = file;
  p.startMs = nowMs_;
  processes_.push_back(std::move(p));
  return processes_.back();
}

SimPlatform::Process* SimPlatform::FindProcess(plat::ProcessHandle h) {
  for (auto& p : processes_)
    if (p.id == h.value && p.handleOpen) return &p;
  SetLastError(err::kInvalidHandle);
  return nullptr;
}

bool SimPlatform::IsRunning(const std::wstring& imageName) const {
  for (const auto& p : processes_)
    if (!p.ended && SameImage(p.image, imageName)) return true;
  return false;
}

std::vector<std::wstring> SimPlatform::RunningPrograms() const {
  std::vector<std::wstring> out;
  for (const auto& p : processes_)
    if (!p.ended) out.push_back(p.image);
  return out;
}

std::vector<std::wstring> SimPlatform::ProgramWindows() const {
  std::vector<std::wstring> out;
  for (const auto& p : processes_)
    if (!p.ended && p.program && !p.program->window.empty()) out.push_back(p.program->window);
  return out;
}

void SimPlatform::Hold(Process& p, const std::wstring& windowsPath) {
  uint32_t error = 0;
  auto win = ParseWinPath(windowsPath, L"C:\\", false, error);
  if (!win) return;
  holds_[win->Key()] = win->Text();
  p.holds.push_back(win->Key());
}

std::optional<SimProgram> SimPlatform::ReadSimProgram(const Target& t, bool& isProgram) {
  std::string bytes;
  isProgram = false;
  std::error_code ec;
  if (!fs::is_regular_file(t.host, ec) || !ReadHostFile(t.host, bytes)) return std::nullopt;
  FileProgramText file = ReadProgramText(bytes);
  if (file.kind == FileProgramText::NotProgram) return std::nullopt;
  isProgram = true;
  if (file.kind == FileProgramText::ImageWithoutText) {  // fails closed: no program the PC can run
    journal().Note(L"program " + t.win.Text() + L" cannot be run here: " + file.why);
    return std::nullopt;
  }
  std::wstring why;
  auto p = ParseSimProgram(text::FromUtf8(file.text), why);
  if (!p) journal().Note(L"simulated program " + t.win.Text() + L" is malformed: " + why);
  return p;
}

// Ends every program whose time is up, in the order of their end, with the clock at each end.
void SimPlatform::Settle() {
  for (;;) {
    Process* next = nullptr;
    for (auto& p : processes_)
      if (!p.ended && p.endMs && *p.endMs <= nowMs_ && (!next || *p.endMs < *next->endMs)) next = &p;
    if (!next) return;
    Finish(*next);
  }
}

void SimPlatform::Finish(Process& p) {
  p.ended = true;
  CloseWindowsOf(p.id);
  for (const auto& key : p.holds) {
    bool stillHeld = false;
    for (const auto& other : processes_)
      if (&other != &p && !other.ended)
        for (const auto& k : other.holds) stillHeld = stillHeld || k == key;
    if (!stillHeld) holds_.erase(key);
  }
  uintptr_t id = p.id;
  uint32_t code = p.onEnd ? p.onEnd() : ApplyEffects(p);
  for (auto& q : processes_)  // effects may have started programs: find it again
    if (q.id == id) {
      q.exitCode = code;
      journal().Record("program", {{"op", L"end"}, {"file", q.file}, {"exit", std::to_wstring(code)}});
    }
}

namespace {
// A file= line may start with %ProgramFiles%: the Program Files folder a 32-bit program sees
// (the x86 one on a 64-bit PC), as a vendor's installer asks Windows for it.
std::wstring ExpandProgramFiles(const std::wstring& path, const std::wstring& programFiles) {
  const std::wstring token = L"%ProgramFiles%";
  if (path.size() < token.size() || !text::EqualsNoCase(path.substr(0, token.size()), token)) return path;
  return programFiles + path.substr(token.size());
}
}  // namespace

uint32_t SimPlatform::ApplyEffects(const Process& p) {
  if (!p.program) return p.exitCode;
  const SimProgram& prog = *p.program;
  uint32_t code = prog.exitCode;
  if (prog.tool == L"7za") code = RunSevenZip(p.params);
  if (!prog.regText.empty()) {
    ParsedRegText parsed = ParseRegText(prog.regText, AnsiCodePage());
    for (auto e : parsed.edits) {
      if (prog.reg32) e.key = Stored(e.root, e.key);
      registry_.Apply(e);
    }
  }
  for (const auto& f : prog.files) {
    uint32_t error = 0;
    auto win = ParseWinPath(ExpandProgramFiles(f.path, facts_.programFilesFolder), L"C:\\", false, error);
    if (!win || win->IsRoot() || DriveProblem(win->drive, Access::Write)) continue;
    ForceFolders(win->Parent().Text());
    Target t{*win, MapToHost(*win)};
    if (!WriteFileBytes(t, "")) continue;
    if (f.version) SetFileVersion(*win, f.version);
  }
  if (!prog.sqlServer.empty()) sql_->Install(prog.sqlServer, prog.sqlServerNative, p.params);
  for (const auto& [name, state] : prog.services) SetServiceState(name, state);
  for (const auto& [file, name] : prog.fonts) InstallFontEffect(file, name);
  if (!prog.fonts.empty()) BroadcastFontChange();
  return code;
}

bool SimPlatform::DoShellExecute(const std::wstring& file, const std::wstring& params, bool show, plat::ProcessHandle& process) {
  Process* started = nullptr;
  if (file.find_first_of(L"\\/:") == std::wstring::npos) {
    std::wstring tool = BareToolName(file);
    if (tool.empty()) return SetLastError(err::kFileNotFound), false;
    started = &AddProcess(ImageOf(file), file);
    StartTool(tool, params, *started);
  } else {
    auto t = Locate(file, Access::Read);
    std::error_code ec;
    if (!t || !fs::exists(t->host, ec)) return SetLastError(err::kFileNotFound), false;
    if (fs::is_directory(t->host, ec)) return true;  // the shell opens a folder window: nothing to wait for
    bool isProgram = false;
    auto program = ReadSimProgram(*t, isProgram);
    if (isProgram && !program) return SetLastError(kBadExeFormat), false;
    started = &AddProcess(ImageOf(t->win.Text()), file);
    started->params = params;
    started->endMs = nowMs_;
    if (program) {
      started->endMs = program->runsMs ? std::optional<uint64_t>(nowMs_ + *program->runsMs) : std::nullopt;
      for (const auto& h : program->holds) Hold(*started, h);
      started->program = std::move(program);
      if (!started->program->buttons.empty()) started->endMs.reset();  // a dialog waits for its button
      OpenProgramWindow(*started);
    }
  }
  started->handleOpen = true;
  process.value = started->id;
  return true;
}

bool SimPlatform::StartTool(const std::wstring& tool, const std::wstring& params, Process& p) {
  std::vector<std::wstring> args = SplitCommandLine(params);
  p.params = params;
  p.endMs = nowMs_;
  if (tool == L"net") p.onEnd = [this, args] { return RunNet(args); };
  else if (tool == L"netsh") p.onEnd = [this, params] { firewall_.push_back(L"netsh " + params); return 0u; };
  else if (tool == L"regedit") p.onEnd = [this, args] { return RunRegedit(args); };
  else if (tool == L"regsvr32") p.onEnd = [this, args] { return RunRegsvr32(args); };
  return true;
}

uint32_t SimPlatform::RunNet(const std::vector<std::wstring>& args) {
  if (args.size() < 2) return 1;
  std::wstring verb = text::Lower(args[0]);
  std::wstring name = args[1];
  for (size_t i = 2; i < args.size(); ++i) name += L" " + args[i];
  if (verb == L"user") return 0;  // accounts are not modelled
  Service* s = FindService(name);
  if (!s || (verb != L"start" && verb != L"stop")) return 2;
  if (verb == L"start") {
    if (s->state != 1) return 2;  // already started (or on its way)
    if (s->startMs) {
      s->state = 2;
      s->pendingUntil = nowMs_ + s->startMs;
      s->pendingTarget = 4;
    } else {
      s->state = 4;
      ServiceReached(*s);
    }
    return 0;
  }
  if (s->state == 1) return 2;
  s->state = 1;
  s->pendingUntil = 0;
  return 0;
}

uint32_t SimPlatform::RunRegedit(const std::vector<std::wstring>& args) {
  std::wstring file;
  for (const auto& a : args)
    if (a.empty() || (a[0] != L'/' && a[0] != L'-')) file = a;
  auto t = file.empty() ? std::nullopt : Locate(file, Access::Read);
  std::string bytes;
  if (!t || !ReadHostFile(t->host, bytes)) {
    journal().Note(L"regedit: cannot read " + file);
    return 1;
  }
  RegFileText reg = DecodeRegFile(bytes, AnsiCodePage());
  std::wstring problem = registry_.Import(reg.text, AnsiCodePage());
  if (problem.empty()) return 0;
  journal().Note(L"regedit: " + file + L": " + problem);
  return 1;
}

// regsvr32's exit codes: 3 the library cannot be loaded, 4 no such entry point, 5 the entry
// point failed.
uint32_t SimPlatform::RunRegsvr32(const std::vector<std::wstring>& args) {
  constexpr uint32_t kLoadLibraryFailed = 3, kNoEntryPoint = 4, kEntryFailed = 5;
  std::wstring file;
  bool unregister = false;
  for (const auto& a : args) {
    if (text::EqualsNoCase(a, L"/u") || text::EqualsNoCase(a, L"-u")) unregister = true;
    else if (!a.empty() && a[0] != L'/' && a[0] != L'-') file = a;
  }
  if (file.empty()) return kLoadLibraryFailed;
  std::optional<int32_t> result = CallRegistrationEntry(file, unregister);
  if (!result) return LastError() == kProcNotFound ? kNoEntryPoint : kLoadLibraryFailed;
  return *result < 0 ? kEntryFailed : 0;
}

uint32_t SimPlatform::RunSevenZip(const std::wstring& params) {
  auto args = MapSevenZipArguments(SplitSevenZipCommandLine(params), [this](const std::wstring& w) {
    return text::FromUtf8(HostPath(w).string());
  });
  std::vector<std::string> argv{"7z"};
  for (const auto& a : args) argv.push_back(text::ToUtf8(a));
  int code = RunHostProgram(argv);
  if (code < 0) {
    argv[0] = "7za";
    code = RunHostProgram(argv);
  }
  if (code < 0) {
    journal().Note(L"7za: the host's 7-Zip could not be started");
    return 2;  // 7-Zip's fatal error
  }
  return static_cast<uint32_t>(code);
}

bool SimPlatform::WaitProcess(plat::ProcessHandle process, uint32_t timeoutMs) {
  Settle();
  Process* p = FindProcess(process);
  if (!p) return true;
  if (p->ended) return true;
  uint64_t step = timeoutMs;
  if (p->endMs) step = std::min<uint64_t>(step, *p->endMs - nowMs_);
  Advance(step);
  if (onPump) onPump();
  Settle();
  p = FindProcess(process);
  return !p || p->ended;
}

std::optional<uint32_t> SimPlatform::ProcessExitCode(plat::ProcessHandle process) {
  Settle();
  Process* p = FindProcess(process);
  if (!p) return std::nullopt;
  return p->ended ? p->exitCode : kStillActive;
}

void SimPlatform::CloseProcess(plat::ProcessHandle process) {
  if (Process* p = FindProcess(process)) p->handleOpen = false;
}

bool SimPlatform::VerifySignature(const std::wstring& file) {
  constexpr uint32_t kTrustNoSignature = 0x800B0100, kTrustSubjectNotTrusted = 0x800B0004;
  auto t = Locate(file, Access::Read);
  if (!t) return false;
  bool isProgram = false;
  auto program = ReadSimProgram(*t, isProgram);
  if (program && SignerTrusted(*program, trustedSigners())) return true;
  // As on Windows: a signature whose signer is not on the trusted list is not trusted.
  SetLastError(program && program->isSigned ? kTrustSubjectNotTrusted : kTrustNoSignature);
  return false;
}

bool SimPlatform::EndProgram(const std::wstring& imageName) {
  Settle();
  bool any = false;
  for (auto& p : processes_)
    if (!p.ended && SameImage(p.image, imageName)) {
      p.endMs = nowMs_;
      any = true;
    }
  Settle();
  return any;
}

void SimPlatform::Advance(uint64_t ms) {
  uint64_t target = nowMs_ + ms;
  for (;;) {
    std::optional<uint64_t> next;
    for (const auto& p : processes_)
      if (!p.ended && p.endMs && *p.endMs <= target && (!next || *p.endMs < *next)) next = *p.endMs;
    if (!next) break;
    nowMs_ = std::max(nowMs_, *next);
    Settle();
  }
  nowMs_ = target;
}

// ---- services ---------------------------------------------------------------------------------

SimPlatform::Service* SimPlatform::FindService(const std::wstring& name) {
  for (auto& s : services_)
    if (text::EqualsNoCase(s.name, name)) {
      if (s.pendingUntil && s.pendingUntil <= nowMs_) {
        s.state = s.pendingTarget;
        s.pendingUntil = 0;
        ServiceReached(s);
      }
      return &s;
    }
  return nullptr;
}

void SimPlatform::SetServiceState(const std::wstring& name, uint32_t state) {
  Service* s = FindService(name);
  if (!s) {
    services_.push_back({name, state, 0, 0, 0});
    ServiceReached(services_.back());
    return;
  }
  s->state = state;
  s->pendingUntil = 0;
  ServiceReached(*s);
}

// The SQL Server engine reads its configuration when its service has started.
void SimPlatform::ServiceReached(const Service& s) {
  if (s.state == 4 && text::EqualsNoCase(s.name, L"MSSQLSERVER")) sql_->Started();
}

uint32_t SimPlatform::QueryServiceState(const std::wstring& name) {
  constexpr uint32_t kServiceDoesNotExist = 1060;
  Service* s = FindService(name);
  if (!s) SetLastError(kServiceDoesNotExist);
  return s ? s->state : 0;
}

}  // namespace sim
