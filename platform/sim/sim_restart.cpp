// The simulated PC's restart: ExitWindowsEx, and the next logon with its RunOnce entries.
#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace sim {

namespace {
const wchar_t kRunOnce[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t kRunOnce32[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t kUserRunOnce[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

std::wstring Trim(const std::wstring& s) {
  size_t a = s.find_first_not_of(L" \t"), b = s.find_last_not_of(L" \t");
  return a == std::wstring::npos ? L"" : s.substr(a, b - a + 1);
}

// The program of a command line (quoted or up to the first blank) and what follows it.
std::pair<std::wstring, std::wstring> SplitProgram(const std::wstring& command) {
  std::wstring c = Trim(command);
  if (!c.empty() && c[0] == L'"') {
    size_t end = c.find(L'"', 1);
    if (end == std::wstring::npos) return {c.substr(1), L""};
    return {c.substr(1, end - 1), Trim(c.substr(end + 1))};
  }
  size_t blank = c.find_first_of(L" \t");
  if (blank == std::wstring::npos) return {c, L""};
  return {c.substr(0, blank), Trim(c.substr(blank + 1))};
}

std::wstring FileNameOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool EndsWithNoCase(const std::wstring& s, const std::wstring& tail) {
  return s.size() >= tail.size() && text::EqualsNoCase(s.substr(s.size() - tail.size()), tail);
}
}  // namespace

void SimPlatform::RestartWindows() {
  restartAsked_ = true;
  journal().Record("restart", {{"op", L"asked"}, {"what", L"ExitWindowsEx(EWX_REBOOT): Windows restarts when the setup has ended"}});
}

std::vector<SimPlatform::LogonStart> SimPlatform::Restart() {
  Settle();
  journal().Record("restart", {{"op", L"shutdown"}, {"what", L"Windows shuts down"}});
  EndEveryProgramForRestart();
  nowMs_ += kRestartMs;
  StartServicesAfterRestart();
  restartAsked_ = false;
  journal().Record("restart", {{"op", L"logon"}, {"what", L"Windows has restarted; the user logs on"}});
  std::vector<LogonStart> starts;
  for (const std::wstring& command : TakeRunOnceEntries())
    if (std::optional<LogonStart> s = RunLogonCommand(command)) starts.push_back(*s);
  return starts;
}

// Programs are ended as a shutdown ends them: what they had not finished is not done.
void SimPlatform::EndEveryProgramForRestart() {
  for (Process& p : processes_) {
    if (p.ended) continue;
    p.ended = true;
    p.handleOpen = false;
    journal().Record("program", {{"op", L"end"}, {"file", p.file}, {"exit", L"ended by the shutdown"}});
  }
  holds_.clear();
  mutexes_.clear();  // every holder has ended, the setup too
}

void SimPlatform::StartServicesAfterRestart() {
  for (Service& s : services_) {
    s.pendingUntil = 0;
    if (s.startType != 2) {
      s.state = 1;
    } else if (s.startMs) {
      s.state = 2;
      s.pendingUntil = nowMs_ + s.startMs;
      s.pendingTarget = 4;
    } else {
      s.state = 4;
    }
    journal().Record("service", {{"name", s.name}, {"state", ServiceStateName(s.state)}, {"why", s.startType == 2 ? L"automatic start" : L"not started automatically"}});
  }
}

// The commands of every RunOnce entry, each value deleted as Windows deletes it. The keys are
// named in the real registry layout: on 64-bit Windows both views' entries run.
std::vector<std::wstring> SimPlatform::TakeRunOnceEntries() {
  struct Place {
    plat::RegRoot root;
    const wchar_t* key;
  };
  std::vector<Place> places{{plat::RegRoot::LocalMachine, kRunOnce}};
  if (facts_.Is64Bit()) places.push_back({plat::RegRoot::LocalMachine, kRunOnce32});
  places.push_back({plat::RegRoot::CurrentUser, kUserRunOnce});
  std::vector<std::wstring> commands;
  for (const Place& place : places) {
    RegKey* key = registry_.Find(place.root, place.key);
    if (!key) continue;
    std::vector<RegValue> values = key->values();
    for (const RegValue& v : values) {
      if (v.type != regtype::kSz && v.type != regtype::kExpandSz) continue;
      std::wstring command = BytesToString(v.data).value_or(L"");
      bool afterRun = !v.name.empty() && v.name[0] == L'!';
      std::wstring where = std::wstring(plat::RegRootName(place.root)) + L"\\" + place.key;
      journal().Record("restart", {{"op", L"run-once"}, {"what", L"the logon runs a RunOnce entry:"}, {"key", where}, {"name", v.name}, {"command", command}});
      // An entry marked "!" goes only once its program has run; the simulation runs it at once,
      // so both kinds are gone after the logon.
      key->RemoveValue(v.name);
      journal().Record("registry", {{"op", L"delete-value"}, {"key", where}, {"name", v.name},
                                    {"result", afterRun ? L"deleted by Windows after it ran" : L"deleted by Windows before it runs"}});
      commands.push_back(command);
    }
  }
  return commands;
}

std::optional<SimPlatform::LogonStart> SimPlatform::RunLogonCommand(const std::wstring& command) {
  auto [program, arguments] = SplitProgram(command);
  if (!FileExists(program)) {
    journal().Note(L"run-once: " + program + L" does not exist: nothing runs");
    return std::nullopt;
  }
  if (EndsWithNoCase(program, L".bat") || EndsWithNoCase(program, L".cmd")) {
    RunBatchFile(program);
    return std::nullopt;
  }
  if (text::EqualsNoCase(FileNameOf(program), FileNameOf(facts_.setupPath))) return LogonStart{program, arguments};
  plat::ProcessHandle process;
  if (ShellExecute(program, plat::MaskedText(arguments), true, process) && process) CloseProcess(process);
  return std::nullopt;
}

// The few commands a removal batch file holds; anything else is noted and skipped.
void SimPlatform::RunBatchFile(const std::wstring& path) {
  std::optional<std::wstring> body = ReadAnsiTextFile(path);
  if (!body) {
    journal().Note(L"run-once: cannot read " + path);
    return;
  }
  int number = 0;
  for (const std::wstring& raw : text::SplitLines(*body)) {
    ++number;
    std::wstring line = Trim(raw);
    if (!line.empty() && line[0] == L'@') line = Trim(line.substr(1));
    auto [verb, rest] = SplitProgram(line);
    std::wstring v = text::Lower(verb);
    if (v.empty() || v == L"rem" || v == L"echo" || line.rfind(L"::", 0) == 0) continue;
    if (v == L"del" || v == L"erase") {
      std::wstring target = rest;
      while (target.size() > 1 && target[0] == L'/') {  // switches such as /f /q
        size_t blank = target.find(L' ');
        target = blank == std::wstring::npos ? L"" : Trim(target.substr(blank + 1));
      }
      std::wstring file = SplitProgram(target).first;
      if (!file.empty()) DeleteFile(file);
      continue;
    }
    journal().Note(path + L" line " + std::to_wstring(number) + L": not understood, skipped: " + line);
  }
}

}  // namespace sim
