// The vendor stand-in: one Windows program that does on the Windows it runs on what a simulated
// program's text says (docs/profile-format.md, "Simulated programs"), so that the real
// MartSetup.exe can run a whole install under Wine against an update server of stand-ins.
//
//   vendor_standin.exe --make TEXT OUT   writes OUT: this program's image, stamped with the
//                                        text's version= (its version resource), with the text
//                                        attached; OUT is then the stand-in of that program.
//   OUT [arguments]                      reads the attached text and performs it: the window and
//                                        its buttons, the run time (at most 2 s), the held files,
//                                        then (unless
//                                        the pressed button says noeffects) the registry lines
//                                        in the view regview= names and the files with their
//                                        stamps; ends with the exit code.
//
// What the text asks that the stand-in cannot do on real Windows yet (a tool, a service, a font,
// a SQL Server engine, a control's entry points, ignoring an end request) is refused: the program
// says so on standard error and ends with 1603 before it changes anything.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim_program_text.h"
#include "platform/sim/sim_registry.h"
#include "platform/text.h"

namespace {

// The attachment: the text's bytes, their count (8 bytes, little-endian), then this mark.
const char kMark[] = "VSTAND1!";
constexpr size_t kMarkSize = 8;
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

bool ReadAll(const std::wstring& path, std::string& out) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(h, &size) && size.QuadPart < (1LL << 31);
  out.assign(ok ? static_cast<size_t>(size.QuadPart) : 0, '\0');
  DWORD got = 0;
  ok = ok && (out.empty() || (ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) && got == out.size()));
  CloseHandle(h);
  return ok;
}

bool WriteAll(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = bytes.empty() || (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size());
  return CloseHandle(h) && ok;
}

// Where the PE image's sections end in the file: what comes after is no part of the program
// (the attachment, then a signature). 0 when the headers cannot be read.
size_t ImageEnd(const std::string& file) {
  auto u16 = [&](size_t at) { return at + 2 <= file.size() ? static_cast<size_t>(static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8) : 0; };
  auto u32 = [&](size_t at) { return at + 4 <= file.size() ? u16(at) | u16(at + 2) << 16 : 0; };
  const size_t pe = u32(0x3C);
  if (file.compare(0, 2, "MZ") != 0 || pe + 24 > file.size() || file.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return 0;
  const size_t sections = u16(pe + 6), table = pe + 24 + u16(pe + 20);
  size_t end = 0;
  for (size_t i = 0; i < sections; ++i) end = std::max(end, u32(table + 40 * i + 20) + u32(table + 40 * i + 16));
  return end;
}

// The image without an attachment, and the attached text (empty when there is none). The mark
// is looked for from the end, after the image's sections: a signature appended after the
// attachment comes after it.
void SplitImage(const std::string& file, std::string& image, std::string& attached) {
  image = file;
  attached.clear();
  const size_t start = ImageEnd(file);
  if (start == 0) return;
  for (size_t at = file.size() >= kMarkSize ? file.size() - kMarkSize + 1 : 0; at-- > start + 8;) {
    if (std::memcmp(file.data() + at, kMark, kMarkSize) != 0) continue;
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(file[at - 8 + i]);
    if (n > at - 8 - start) continue;
    attached = file.substr(at - 8 - n, n);
    image = file.substr(0, at - 8 - n);
    return;
  }
}

// A version resource with only its fixed part: what GetFileVersionInfo and VerQueryValue("\")
// read.
std::string VersionResource(const plat::FileVersion& v) {
  std::string out(92, '\0');
  auto put16 = [&](size_t at, uint16_t x) { std::memcpy(&out[at], &x, 2); };
  auto put32 = [&](size_t at, uint32_t x) { std::memcpy(&out[at], &x, 4); };
  put16(0, 92);
  put16(2, 52);
  put16(4, 0);
  const wchar_t key[] = L"VS_VERSION_INFO";
  std::memcpy(&out[6], key, sizeof key);  // 32 bytes with the terminating zero, then 2 of padding
  const uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, v.ms, v.ls, v.ms, v.ls, 0x3F, 0, 0x00040004, 1, 0, 0, 0};
  for (int i = 0; i < 13; ++i) put32(40 + 4 * i, fixed[i]);
  return out;
}

bool StampVersion(const std::wstring& file, const plat::FileVersion& v) {
  HANDLE h = BeginUpdateResourceW(file.c_str(), FALSE);
  if (!h) return false;
  std::string res = VersionResource(v);
  bool ok = UpdateResourceW(h, RT_VERSION, MAKEINTRESOURCEW(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), res.data(), static_cast<DWORD>(res.size()));
  return EndUpdateResourceW(h, !ok) && ok;
}

// The parent folders of a file, made when missing.
void MakeParents(const std::wstring& file) {
  for (size_t at = file.find(L'\\', 3); at != std::wstring::npos; at = file.find(L'\\', at + 1))
    CreateDirectoryW(file.substr(0, at).c_str(), nullptr);
}

// "%ProgramFiles%" is the folder a 32-bit program sees.
std::wstring ExpandPath(const std::wstring& path) {
  const std::wstring token = L"%ProgramFiles%";
  if (path.compare(0, token.size(), token) != 0) return path;
  wchar_t buf[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"ProgramFiles(x86)", buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) n = GetEnvironmentVariableW(L"ProgramFiles", buf, MAX_PATH);
  return std::wstring(buf, n < MAX_PATH ? n : 0) + path.substr(token.size());
}

HKEY RootKey(plat::RegRoot root) {
  switch (root) {
    case plat::RegRoot::CurrentUser: return HKEY_CURRENT_USER;
    case plat::RegRoot::Users: return HKEY_USERS;
    case plat::RegRoot::LocalMachine:
    default: return HKEY_LOCAL_MACHINE;
  }
}

// RegDeleteTreeW (Vista and later, which is what the stand-in runs on), looked up at run time:
// the build targets XP's headers.
LSTATUS DeleteTree(HKEY key) {
  using Fn = LSTATUS(WINAPI*)(HKEY, LPCWSTR);
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegDeleteTreeW")));
  return fn ? fn(key, nullptr) : ERROR_CALL_NOT_IMPLEMENTED;
}

// The registry lines, in the view regview= names (64: the real layout, 32: through the 32-bit
// view). False with why at the first that fails.
bool ApplyRegistry(const sim::SimProgram& p, std::wstring& why) {
  if (p.regText.empty()) return true;
  sim::ParsedRegText parsed = sim::ParseRegText(p.regText, GetACP());
  if (!parsed.error.empty()) {
    why = L"registry lines: " + parsed.error;
    return false;
  }
  const REGSAM view = p.reg32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  for (const sim::RegEdit& e : parsed.edits) {
    HKEY root = RootKey(e.root), key = nullptr;
    LSTATUS r = ERROR_SUCCESS;
    switch (e.kind) {
      case sim::RegEdit::CreateKey:
      case sim::RegEdit::SetValue:
        r = RegCreateKeyExW(root, e.key.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr);
        if (r == ERROR_SUCCESS && e.kind == sim::RegEdit::SetValue)
          r = RegSetValueExW(key, e.value.name.empty() ? nullptr : e.value.name.c_str(), 0, e.value.type,
                             reinterpret_cast<const BYTE*>(e.value.data.data()), static_cast<DWORD>(e.value.data.size()));
        break;
      case sim::RegEdit::DeleteValue:
        r = RegOpenKeyExW(root, e.key.c_str(), 0, KEY_SET_VALUE | view, &key);
        if (r == ERROR_SUCCESS) r = RegDeleteValueW(key, e.value.name.empty() ? nullptr : e.value.name.c_str());
        if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
        break;
      case sim::RegEdit::DeleteKey:
        r = RegOpenKeyExW(root, e.key.c_str(), 0, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | view, &key);
        if (r == ERROR_SUCCESS) r = DeleteTree(key);
        if (key) RegCloseKey(key);
        key = nullptr;
        if (r == ERROR_SUCCESS) r = RegDeleteKeyExW(root, e.key.c_str(), view, 0);
        if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
        break;
    }
    if (key) RegCloseKey(key);
    if (r != ERROR_SUCCESS) {
      why = L"registry " + e.key + L": error " + std::to_wstring(r);
      return false;
    }
  }
  return true;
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

// What the text asks that the stand-in does not do; empty when it does all of it.
std::wstring Unsupported(const sim::SimProgram& p) {
  std::wstring out;
  auto add = [&](const wchar_t* what, bool asked) {
    if (asked) out += (out.empty() ? L"" : L", ") + std::wstring(what);
  };
  add(L"tool=", !p.tool.empty());
  add(L"service=", !p.services.empty());
  add(L"font=", !p.fonts.empty());
  add(L"sqlserver=", !p.sqlServer.empty());
  add(L"exports= (a control)", !p.exports.empty() || p.registerResult || p.unregisterResult || !p.unregText.empty());
  add(L"endrequest=ignores", p.ignoresEndRequest);
  return out;
}

int Make(const std::wstring& textFile, const std::wstring& out) {
  std::string self, image, ignored, bytes;
  if (!ReadAll(SelfPath(), self) || !ReadAll(textFile, bytes)) {
    fwprintf(stderr, L"vendor_standin --make: cannot read %ls\n", textFile.c_str());
    return 2;
  }
  SplitImage(self, image, ignored);
  std::wstring error;
  std::optional<sim::SimProgram> p = sim::ParseSimProgram(text::FromUtf8(bytes), error);
  if (!p) {
    fwprintf(stderr, L"vendor_standin --make: %ls: %ls\n", textFile.c_str(), error.c_str());
    return 2;
  }
  uint64_t n = bytes.size();
  std::string tail = bytes;
  for (int i = 0; i < 8; ++i) tail.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  tail.append(kMark, kMarkSize);
  if (!WriteAll(out, image) || (p->version && !StampVersion(out, *p->version))) {
    fwprintf(stderr, L"vendor_standin --make: cannot write %ls (error %lu)\n", out.c_str(), GetLastError());
    return 2;
  }
  std::string stamped;
  if (!ReadAll(out, stamped) || !WriteAll(out, stamped + tail)) {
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
  if (effects && !(ApplyRegistry(*p, why) && ApplyFiles(*p, image, why))) {
    fwprintf(stderr, L"vendor_standin: %ls\n", why.c_str());
    return kRefused;
  }
  return static_cast<int>(exitCode);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wstring(argv[1]) == L"--make") return Make(argv[2], argv[3]);
  return Run();
}
