// The vendor stand-in: one Windows program that does on the Windows it runs on what a simulated
// program's text says (docs/profile-format.md, "Simulated programs"), so that the real
// MartSetup.exe can run a whole install under Wine against an update server of stand-ins.
//
//   vendor_standin.exe --make TEXT OUT [--image vendor_control.dll]
//                                        writes OUT: this program's image (or the control
//                                        stand-in's), stamped with the text's version= (its
//                                        version resource), with the text attached; OUT is then
//                                        the stand-in of that program (or control).
//   OUT [arguments]                      reads the attached text and performs it: the window and
//                                        its buttons, the run time (at most 2 s), the held files,
//                                        then (unless
//                                        the pressed button says noeffects) the registry lines
//                                        in the view regview= names and the files with their
//                                        stamps; ends with the exit code.
//
// A service of the text is created with this program's bare image as its binary
// ("--service NAME": it runs until the service manager stops it) and started or stopped.
//
// A SQL Server engine (sqlserver=) is installed as a state file in the Windows folder, which its
// service (MSSQLSERVER) brings up at its start; the host's TDS front answers for it.
//
// A font (font=) is an empty file in the Fonts folder with its name in the Fonts key: the stand-in
// carries no font.
//
// What the text asks that the stand-in cannot do on real Windows yet (a tool, a control's entry
// points, ignoring an end request) is refused: the program says
// so on standard error and ends with 1603 before it changes anything.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim_program_text.h"
#include "platform/sim/sim_sql.h"
#include "program/standin/standin_core.h"
#include "platform/text.h"

using namespace standin;

namespace {

constexpr int kRefused = 1603;
// A run time (runs=) is the rehearsal's virtual time, where an installer may take minutes for
// nothing; on real Windows the stand-in takes at most this long.
constexpr uint64_t kMaxRunMs = 2000;
DWORD RunMs(uint64_t runs) { return static_cast<DWORD>(runs < kMaxRunMs ? runs : kMaxRunMs); }

std::wstring SelfPath() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path;
}

// The files, each made with its stamp (this program's bare image, stamped) or empty.
bool ApplyFiles(const sim::SimProgram& p, const std::string& image, std::wstring& why) {
  for (const sim::SimProgram::FileEffect& f : p.files) {
    const std::wstring path = ExpandPath(f.path);
    MakeParents(path);
    if (!WriteAll(path, f.version ? image : std::string()) || (f.version && !StampVersion(path, *f.version))) {
      why = L"file " + path + L": error " + std::to_wstring(GetLastError());
      return false;
    }
  }
  return true;
}

// ---- the window: a dialog with the text's caption and buttons ----

struct DialogState {
  const sim::SimProgram* program = nullptr;
  int pressed = 0;  // the id of the button pressed, 0: none
};

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(window, DWLP_USER, l);
      state = reinterpret_cast<DialogState*>(l);
      if (state->program->buttons.empty() && state->program->runsMs) SetTimer(window, 1, RunMs(*state->program->runsMs), nullptr);
      return TRUE;
    case WM_TIMER:
      EndDialog(window, 0);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(w) == BN_CLICKED && LOWORD(w) != 0) {
        state->pressed = LOWORD(w);
        EndDialog(window, 0);
      }
      return TRUE;
    case WM_CLOSE:
      EndDialog(window, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

void Align(std::vector<WORD>& t) {
  if (t.size() % 2) t.push_back(0);  // DWORD boundaries
}
void PutText(std::vector<WORD>& t, const std::wstring& s) {
  for (wchar_t c : s) t.push_back(static_cast<WORD>(c));
  t.push_back(0);
}
void PutDword(std::vector<WORD>& t, DWORD v) {
  t.push_back(LOWORD(v));
  t.push_back(HIWORD(v));
}

// Shows the window until a button is pressed (or the run time is over, for a window without
// buttons); the id of the button pressed.
int ShowWindowOfProgram(const sim::SimProgram& p) {
  std::vector<WORD> t;
  const int buttons = static_cast<int>(p.buttons.size());
  PutDword(t, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT);
  PutDword(t, 0);
  t.push_back(static_cast<WORD>(buttons));
  for (short v : {short(40), short(40), short(60 + 60 * buttons), short(50)}) t.push_back(static_cast<WORD>(v));
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class, #32770
  PutText(t, p.window);
  t.push_back(9);
  PutText(t, L"MS Shell Dlg");
  for (int i = 0; i < buttons; ++i) {
    Align(t);
    PutDword(t, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
    PutDword(t, 0);
    for (short v : {short(10 + 60 * i), short(20), short(55), short(14)}) t.push_back(static_cast<WORD>(v));
    t.push_back(static_cast<WORD>(p.buttons[i].id));
    t.push_back(0xFFFF);
    t.push_back(0x0080);  // Button
    PutText(t, p.buttons[i].text);
    t.push_back(0);  // no creation data
  }
  DialogState state{&p, 0};
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr, DialogProc,
                          reinterpret_cast<LPARAM>(&state));
  return state.pressed;
}

// A file (or folder\file) of the Windows folder.
std::wstring WindowsFolderFile(const std::wstring& name) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  return std::wstring(windows) + L"\\" + name;
}

// ---- fonts: the file in the Fonts folder (empty: a stand-in carries no font), its name in
// the Fonts key, loaded, and the change announced ----------------------------------------------

bool ApplyFonts(const sim::SimProgram& p, std::wstring& why) {
  if (p.fonts.empty()) return true;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0, nullptr, 0,
                      KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    why = L"the Fonts key: error " + std::to_wstring(GetLastError());
    return false;
  }
  bool ok = true;
  for (const auto& [file, name] : p.fonts) {
    const std::wstring path = WindowsFolderFile(L"Fonts\\" + file);
    MakeParents(path);
    const DWORD bytes = static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t));
    if (!WriteAll(path, "") ||
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()), bytes) != ERROR_SUCCESS) {
      why = L"font " + file + L": error " + std::to_wstring(GetLastError());
      ok = false;
      break;
    }
    AddFontResourceW(path.c_str());  // an empty file loads nothing; a font installer asks all the same
  }
  RegCloseKey(key);
  if (ok) SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
  return ok;
}

// ---- the SQL Server engine ---------------------------------------------------------------
// The engine's state is a file of the Windows folder, in the format of the simulated PC's
// sqlserver.ini; the host's TDS front reads it and answers for the engine while the second file
// says that its service runs (and on which port).

// This Windows as the engine's computer, for the installer and the service.
class StandInSqlHost : public sim::SqlEngineHost {
 public:
  bool EngineServiceRunning() override { return true; }
  std::wstring WindowsAccount() override { return L""; }
  std::wstring ComputerName() override {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &n) ? std::wstring(name, n) : std::wstring();
  }
  bool FileExists(const std::wstring& path) override { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
  std::optional<std::wstring> ReadTcpPort(const std::wstring& key, bool nativeView) override {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | (nativeView ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), &h) != ERROR_SUCCESS)
      return std::nullopt;
    wchar_t value[64] = {};
    DWORD type = 0, size = sizeof value - sizeof(wchar_t);
    LONG rc = RegQueryValueExW(h, L"TcpPort", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::wstring(value, size / sizeof(wchar_t)).c_str();
  }
  void Note(const std::wstring& text) override { fwprintf(stderr, L"vendor_standin: %ls\n", text.c_str()); }
  void WaitUnanswered(int) override {}
};

bool SaveEngine(sim::SqlEngine& engine, std::wstring& why) {
  if (WriteAll(WindowsFolderFile(sim::kStandInEngineFile), text::ToUtf8(sim::WriteSqlEngineState(engine.state())))) return true;
  why = L"the engine's state: error " + std::to_wstring(GetLastError());
  return false;
}

// This program's own command line without the program: what the installer was given.
std::wstring OwnParameters() {
  const std::wstring line = GetCommandLineW();
  size_t i = 0;
  if (!line.empty() && line[0] == L'"') {
    i = line.find(L'"', 1);
    i = i == std::wstring::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
  }
  while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
  return line.substr(i);
}

// sqlserver=: the engine is there now, with what the installer's command line gave it.
bool InstallEngine(const sim::SimProgram& p, std::wstring& why) {
  if (p.sqlServer.empty()) return true;
  StandInSqlHost host;
  sim::SqlEngine engine(host);
  engine.Install(p.sqlServer, p.sqlServerNative, OwnParameters());
  return SaveEngine(engine, why);
}

// The engine's service started: it reads its port and says that it runs. Nothing when this is
// not the engine's service or no engine was installed.
void EngineStarted(const std::wstring& service) {
  if (_wcsicmp(service.c_str(), L"MSSQLSERVER") != 0) return;
  std::string bytes;
  if (!ReadAll(WindowsFolderFile(sim::kStandInEngineFile), bytes)) return;
  StandInSqlHost host;
  sim::SqlEngine engine(host);
  if (!sim::ReadSqlEngineState(text::FromUtf8(bytes), engine.state()).empty()) return;
  engine.Started();
  std::wstring why;
  if (SaveEngine(engine, why)) WriteAll(WindowsFolderFile(sim::kStandInEngineRunning), std::to_string(engine.state().port));
}

void EngineStopped(const std::wstring& service) {
  if (_wcsicmp(service.c_str(), L"MSSQLSERVER") == 0) DeleteFileW(WindowsFolderFile(sim::kStandInEngineRunning).c_str());
}

// ---- services: a service of the text is this program's bare image run as a service ----

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;

void Report(DWORD state) {
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  SetServiceStatus(g_status, &s);
}

DWORD WINAPI ServiceHandler(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_stop);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  g_status = RegisterServiceCtrlHandlerExW(argc ? argv[0] : L"", ServiceHandler, nullptr);
  if (!g_status) return;
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const std::wstring name = argc ? argv[0] : L"";
  EngineStarted(name);
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_stop, INFINITE);
  EngineStopped(name);
  Report(SERVICE_STOPPED);
}

// The service manager's side of this process: "--service NAME" on its command line.
int RunAsService(const std::wstring& name) {
  std::wstring own = name;
  SERVICE_TABLE_ENTRYW table[] = {{own.data(), ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
}

// Waits (at most 10 s) until the service is in the state.
bool WaitForState(SC_HANDLE service, DWORD state) {
  SERVICE_STATUS s{};
  for (int i = 0; i < 200; ++i, Sleep(50))
    if (QueryServiceStatus(service, &s) && s.dwCurrentState == state) return true;
  return false;
}

// The text's services: created when new (this program's bare image, copied into the Windows
// folder, as their binary), then started or stopped as their state says.
bool ApplyServices(const sim::SimProgram& p, const std::string& image, std::wstring& why) {
  if (p.services.empty()) return true;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    why = L"service manager: error " + std::to_wstring(GetLastError());
    return false;
  }
  bool ok = true;
  for (const auto& [name, state] : p.services) {
    const std::wstring binary = WindowsFolderFile(name + L"_standin.exe");
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS);
    if (!service && WriteAll(binary, image))
      service = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                               SERVICE_ERROR_NORMAL, (L"\"" + binary + L"\" --service " + name).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!service) {
      why = L"service " + name + L": error " + std::to_wstring(GetLastError());
      ok = false;
      break;
    }
    SERVICE_STATUS s{};
    if (state == SERVICE_RUNNING) ok = (StartServiceW(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) && WaitForState(service, SERVICE_RUNNING);
    else if (state == SERVICE_STOPPED) ok = (ControlService(service, SERVICE_CONTROL_STOP, &s) || GetLastError() == ERROR_SERVICE_NOT_ACTIVE) && WaitForState(service, SERVICE_STOPPED);
    CloseServiceHandle(service);
    if (!ok) {
      why = L"service " + name + L": it did not reach its state (error " + std::to_wstring(GetLastError()) + L")";
      break;
    }
  }
  CloseServiceHandle(manager);
  return ok;
}

// What the text asks that the stand-in does not do; empty when it does all of it.
std::wstring Unsupported(const sim::SimProgram& p) {
  std::wstring out;
  auto add = [&](const wchar_t* what, bool asked) {
    if (asked) out += (out.empty() ? L"" : L", ") + std::wstring(what);
  };
  add(L"tool=", !p.tool.empty());
  for (const auto& [name, state] : p.services) add(L"service= in a state other than running or stopped", state != SERVICE_RUNNING && state != SERVICE_STOPPED);
  add(L"exports= (a control)", !p.exports.empty() || p.registerResult || p.unregisterResult || !p.unregText.empty());
  add(L"endrequest=ignores", p.ignoresEndRequest);
  return out;
}

// Writes out: the image (this program's, or imageFile's: the control stand-in) stamped with the
// text's version= and with the text attached.
int Make(const std::wstring& textFile, const std::wstring& out, const std::wstring& imageFile) {
  std::string base, image, ignored, bytes;
  if (!ReadAll(imageFile.empty() ? SelfPath() : imageFile, base) || !ReadAll(textFile, bytes)) {
    fwprintf(stderr, L"vendor_standin --make: cannot read %ls\n", (imageFile.empty() ? textFile : imageFile + L" or " + textFile).c_str());
    return 2;
  }
  SplitImage(base, image, ignored);
  std::wstring error;
  std::optional<sim::SimProgram> p = sim::ParseSimProgram(text::FromUtf8(bytes), error);
  if (!p) {
    fwprintf(stderr, L"vendor_standin --make: %ls: %ls\n", textFile.c_str(), error.c_str());
    return 2;
  }
  if (!imageFile.empty() && !(p->Exports(L"DllRegisterServer") && p->Exports(L"DllUnregisterServer"))) {
    fwprintf(stderr, L"vendor_standin --make: %ls: the control stand-in exports both entry points\n", textFile.c_str());
    return 2;
  }
  if (!WriteAll(out, image) || (p->version && !StampVersion(out, *p->version))) {
    fwprintf(stderr, L"vendor_standin --make: cannot write %ls (error %lu)\n", out.c_str(), GetLastError());
    return 2;
  }
  std::string stamped;
  if (!ReadAll(out, stamped) || !WriteAll(out, Attached(stamped, bytes))) {
    fwprintf(stderr, L"vendor_standin --make: cannot attach the text to %ls\n", out.c_str());
    return 2;
  }
  return 0;
}

int Run() {
  std::string self, image, attached;
  if (!ReadAll(SelfPath(), self)) return kRefused;
  SplitImage(self, image, attached);
  std::wstring error;
  std::optional<sim::SimProgram> p = attached.empty() ? std::nullopt : sim::ParseSimProgram(text::FromUtf8(attached), error);
  if (!p) {
    fwprintf(stderr, L"vendor_standin: no program text attached%ls%ls\n", error.empty() ? L"" : L": ", error.c_str());
    return kRefused;
  }
  if (std::wstring no = Unsupported(*p); !no.empty()) {
    fwprintf(stderr, L"vendor_standin: not done on real Windows: %ls\n", no.c_str());
    return kRefused;
  }
  std::vector<HANDLE> held;
  for (const std::wstring& f : p->holds) {
    HANDLE h = CreateFileW(ExpandPath(f).c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) held.push_back(h);
  }
  uint32_t exitCode = p->exitCode;
  bool effects = true;
  if (!p->window.empty() || !p->buttons.empty()) {
    const int pressed = ShowWindowOfProgram(*p);
    for (const sim::SimProgram::Button& b : p->buttons)
      if (b.id == pressed) {
        exitCode = b.exitCode.value_or(exitCode);
        effects = !b.noEffects;
      }
  } else if (p->runsMs) {
    Sleep(RunMs(*p->runsMs));
  }
  for (HANDLE h : held) CloseHandle(h);
  std::wstring why;
  if (effects && !(standin::ApplyRegistry(p->regText, p->reg32, why) && ApplyFiles(*p, image, why) && InstallEngine(*p, why) &&
                  ApplyServices(*p, image, why) && ApplyFonts(*p, why))) {
    fwprintf(stderr, L"vendor_standin: %ls\n", why.c_str());
    return kRefused;
  }
  return static_cast<int>(exitCode);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--service") return RunAsService(argv[2]);
  if (argc == 4 && std::wstring(argv[1]) == L"--make") return Make(argv[2], argv[3], L"");
  if (argc == 6 && std::wstring(argv[1]) == L"--make" && std::wstring(argv[4]) == L"--image") return Make(argv[2], argv[3], argv[5]);
  return Run();
}
