// Plays the technician of a rehearsal script against the real MartSetup.exe, for the tests under
// Wine: starts the program, answers its message boxes by the script's answer rules, and performs
// the script's actions on the real window's controls as a user would (posted clicks, text put
// into the edit box, which then notifies the window).
//
//   technician --program EXE --script FILE --out FILE [--timeout SEC] [--args TEXT]
//              [--env NAME=VALUE]...
//
// --args is appended to the program's command line; --env sets a variable of the program's
// environment (TEMP, TMP: the temporary folder it sees).
//
// The script is the rehearsal's (docs/script-format.md), read by the rehearsal's own parser
// (rehearse/script.cpp). Supported here: `answer ok|cancel|yes|no [when "text"]`,
// `tick`/`untick <check box>`, `press`/`click <button>`, `type <edit box> "text"` and
// `wait <ms>`; any other action is reported as failed, and so is a script that does not parse. As in a rehearsal, actions are
// performed when the setup waits for the user, a box that no rule answers gets its default
// button, an action on a disabled or hidden control does nothing, and when the script has
// nothing more to do and the setup waits for the user, the technician closes the window.
//
// The report (UTF-8, one line each, fields separated by tabs; \r \n \t and \ escaped):
//   box     icon caption text buttons answer   icon: information|question|warning|error|none|unknown
//   action  script line, result                done | nothing to do | skipped: ... | failed: ...
//   close   (the technician closed the window at the end of the script)
//   exit    the program's exit code, or "timeout" (the program was then ended)
// Exits 0 when every action took effect and the program ended by itself within the time.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rehearse/script.h"
#include "tests/wine/win_text.h"

namespace {

using namespace winetext;

// ---- the script ----------------------------------------------------------------------------

using rehearse::Action;
using rehearse::Script;
using rehearse::Verb;

std::wstring WordOfButton(int id) {
  switch (id) {
    case IDOK: return L"ok";
    case IDCANCEL: return L"cancel";
    case IDYES: return L"yes";
    case IDNO: return L"no";
    default: return L"id" + std::to_wstring(id);
  }
}

// ---- text and the report -------------------------------------------------------------------

bool ReadFileText(const std::wstring& path, std::wstring& text) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return false;
  std::string bytes;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  text = FromUtf8(bytes);
  return true;
}

class Report {
 public:
  explicit Report(const std::wstring& path) : f_(_wfopen(path.c_str(), L"wb")) {}
  ~Report() {
    if (f_) fclose(f_);
  }
  bool ok() const { return f_ != nullptr; }
  void Line(const std::vector<std::wstring>& fields) {
    std::wstring line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? L"\t" : L"") + (i ? Escape(fields[i]) : fields[i]);
    std::string bytes = Utf8(line + L"\n");
    fwrite(bytes.data(), 1, bytes.size(), f_);
    fflush(f_);
  }

 private:
  FILE* f_;
};

// ---- windows of the program ----------------------------------------------------------------

std::wstring TextOf(HWND h) {
  wchar_t buf[4096] = {};
  DWORD_PTR got = 0;
  // WM_GETTEXT: GetWindowTextW does not read the controls of another process.
  SendMessageTimeoutW(h, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, &got);
  return buf;
}

bool IsBox(HWND h) { return ClassOf(h) == L"#32770"; }

struct TopSearch {
  DWORD pid;
  bool boxes;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTop(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<TopSearch*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == s->pid && IsWindowVisible(h) && IsBox(h) == s->boxes) s->found.push_back(h);
  return TRUE;
}

std::vector<HWND> TopWindows(DWORD pid, bool boxes) {
  TopSearch s{pid, boxes, {}};
  EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND OpenBox(DWORD pid) {
  for (HWND h : TopWindows(pid, true))
    if (IsWindowEnabled(h)) return h;
  return nullptr;
}

// A modal dialog of the program (a window with an owner, usable while its owner is disabled).
HWND OpenDialog(DWORD pid) {
  for (HWND h : TopWindows(pid, false))
    if (GetWindow(h, GW_OWNER) && IsWindowEnabled(h)) return h;
  return nullptr;
}

HWND MainWindow(DWORD pid) {
  std::vector<HWND> w = TopWindows(pid, false);
  return w.empty() ? nullptr : w[0];
}

// The controls the script names, found by their class and their place in the window's client
// area (the window's layout is fixed).
struct ControlPlace {
  const wchar_t* name;
  const wchar_t* windowClass;
  int left, top;
};
const ControlPlace kControls[] = {
    {L"ProgramBackCheckBox", L"Button", 25, 110 + 17},
    {L"ProgramPosCheckBox", L"Button", 25, 110 + 47},
    {L"VanModuleCheckBox", L"Button", 25, 110 + 77},
    {L"SQLEngineCheckBox", L"Button", 25, 110 + 137},
    {L"SQLDBFileCheckBox", L"Button", 25, 110 + 167},
    {L"SetupFolderEdit", L"Edit", 125, 110 + 220},
    {L"SetupFolderButton", L"Button", 575, 110 + 219},
    {L"SetupButton", L"Button", 406, 370},
    {L"CloseButton", L"Button", 506, 370},
};

const ControlPlace* PlaceOf(const std::wstring& name) {
  for (const ControlPlace& c : kControls)
    if (name == c.name) return &c;
  return nullptr;
}

struct ChildSearch {
  HWND main;
  const ControlPlace* place;
  HWND found = nullptr;
};

BOOL CALLBACK FindChild(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<ChildSearch*>(lp);
  if (lstrcmpiW(ClassOf(h).c_str(), s->place->windowClass) != 0) return TRUE;
  RECT r;
  GetWindowRect(h, &r);
  MapWindowPoints(HWND_DESKTOP, s->main, reinterpret_cast<POINT*>(&r), 2);
  if (r.left != s->place->left || r.top != s->place->top) return TRUE;
  s->found = h;
  return FALSE;
}

HWND ControlOf(HWND main, const ControlPlace& place) {
  ChildSearch s{main, &place};
  EnumChildWindows(main, FindChild, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The setup waits for the user: its window is shown and usable, no box is open, its close button
// is enabled and reads "닫기" (an install run disables it, a download makes it "취소") and the
// window's thread answers messages.
bool WaitsForUser(DWORD pid) {
  HWND main = MainWindow(pid);
  if (!main || !IsWindowEnabled(main) || OpenBox(pid)) return false;
  HWND close = ControlOf(main, *PlaceOf(L"CloseButton"));
  wchar_t caption[32] = L"";
  DWORD_PTR result = 0;
  if (!close || !IsWindowEnabled(close) ||
      !SendMessageTimeoutW(close, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(caption), SMTO_ABORTIFHUNG, 2000, &result) ||
      std::wstring(caption) != L"닫기")
    return false;
  return SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) != 0 && !OpenBox(pid);
}

// ---- message boxes -------------------------------------------------------------------------

// The box's icon, told by its picture: what the box shows is compared with each standard icon
// drawn on the same background.
struct IconSearch {
  HWND found = nullptr;
};

BOOL CALLBACK FindIcon(HWND h, LPARAM lp) {
  if (lstrcmpiW(ClassOf(h).c_str(), L"Static") != 0 || !IsWindowVisible(h)) return TRUE;
  if ((GetWindowLongPtrW(h, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) return TRUE;
  reinterpret_cast<IconSearch*>(lp)->found = h;
  return FALSE;
}

std::vector<DWORD> Pixels(HDC from, int x, int y, int w, int h, HICON icon, DWORD background) {
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  if (from) {
    BitBlt(dc, 0, 0, w, h, from, x, y, SRCCOPY);
  } else {
    HBRUSH brush = CreateSolidBrush(RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF));
    RECT all{0, 0, w, h};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  }
  GdiFlush();
  std::vector<DWORD> out(static_cast<const DWORD*>(bits), static_cast<const DWORD*>(bits) + static_cast<size_t>(w) * h);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  return out;
}

int Differing(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      int d = static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
      if (d < 0) d = -d;
      if (d > worst) worst = d;
    }
    if (worst > 8) ++n;
  }
  return n;
}

std::wstring IconOf(HWND box) {
  IconSearch s;
  EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&s));
  if (!s.found) return L"none";
  RECT r;
  GetWindowRect(s.found, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return L"none";
  HDC screen = GetDC(nullptr);
  std::vector<DWORD> shown = Pixels(screen, r.left, r.top, w, h, nullptr, 0);
  ReleaseDC(nullptr, screen);
  const struct {
    const wchar_t* name;
    LPCWSTR id;
  } kinds[] = {{L"error", IDI_HAND}, {L"question", IDI_QUESTION}, {L"warning", IDI_EXCLAMATION}, {L"information", IDI_ASTERISK}};
  std::wstring best = L"unknown";
  int bestDiff = w * h / 20;  // at most 5 % of the pixels may differ
  for (const auto& k : kinds) {
    int diff = Differing(shown, Pixels(nullptr, 0, 0, w, h, LoadIconW(nullptr, k.id), shown[0] & 0xFFFFFF));
    if (diff <= bestDiff) {
      bestDiff = diff;
      best = k.name;
    }
  }
  return best;
}

std::wstring ButtonsOf(HWND box) {
  bool ok = GetDlgItem(box, IDOK) != nullptr, cancel = GetDlgItem(box, IDCANCEL) != nullptr;
  bool yes = GetDlgItem(box, IDYES) != nullptr, no = GetDlgItem(box, IDNO) != nullptr;
  if (yes && no) return cancel ? L"yesnocancel" : L"yesno";
  if (ok) return cancel ? L"okcancel" : L"ok";
  return L"other";
}

// The box's default button. Wine's message box answers DM_GETDEFID with IDOK also for a Yes/No
// box, which has no such button (the click then returns IDOK to the program, which no user can
// do): a default the box does not have is not taken.
int DefaultButton(HWND box) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(box, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 2000, &result);
  if (HIWORD(result) == DC_HASDEFID && GetDlgItem(box, LOWORD(result))) return LOWORD(result);
  return GetDlgItem(box, IDYES) ? IDYES : IDOK;  // a Yes/No box's first button is its default
}

void AnswerBox(HWND box, Script& script, Report& report) {
  Sleep(300);  // let the box finish drawing
  wchar_t textBuf[4096] = {};
  GetDlgItemTextW(box, 0xFFFF, textBuf, 4096);
  wchar_t captionBuf[1024] = {};
  GetWindowTextW(box, captionBuf, 1024);
  std::wstring text = textBuf, caption = captionBuf;
  rehearse::AnswerRule* rule = rehearse::NextAnswerRule(script, text, caption);
  int id = rule ? rule->answer : DefaultButton(box);
  if (rule) rule->used = true;
  report.Line({L"box", IconOf(box), caption, text, ButtonsOf(box), WordOfButton(id)});
  DWORD_PTR result = 0;
  SendMessageTimeoutW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)),
                      SMTO_ABORTIFHUNG, 2000, &result);
  for (int k = 0; k < 100 && IsWindow(box) && IsWindowVisible(box); ++k) Sleep(100);  // until the box has gone
}

// ---- actions -------------------------------------------------------------------------------

bool IsChecked(HWND box) {
  DWORD_PTR state = 0;
  SendMessageTimeoutW(box, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &state);
  return state == BST_CHECKED;
}

// A check box follows the program's state, not the click: it shows the new state once the
// program has taken the click.
std::wstring Tick(HWND box, bool want) {
  if (IsChecked(box) == want) return L"nothing to do";
  PostMessageW(box, BM_CLICK, 0, 0);
  for (int k = 0; k < 50; ++k) {
    Sleep(100);
    if (IsChecked(box) == want) return L"done";
  }
  return L"failed: the check box did not change";
}

// The window puts the program's text back into an edit box whose change the program missed:
// the text must still be there a while later.
std::wstring Type(HWND edit, const std::wstring& text) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 2000, &result);
  for (int k = 0; k < 8; ++k) {
    Sleep(100);
    std::wstring now = TextOf(edit);
    if (now != text) return L"failed: the edit box shows \"" + now + L"\"";
  }
  return L"done";
}

std::wstring Perform(const Action& a, DWORD pid) {
  if (a.atMs || !a.afterBox.empty()) return L"failed: not supported here";
  if (a.verb == Verb::Wait) {
    Sleep(static_cast<DWORD>(a.waitMs));
    return L"done";
  }
  if (a.verb != Verb::Tick && a.verb != Verb::Untick && a.verb != Verb::Click && a.verb != Verb::Type)
    return L"failed: not supported here";
  const ControlPlace* place = PlaceOf(a.control);
  if (!place) return L"failed: no such control here";
  HWND main = MainWindow(pid);
  HWND control = main ? ControlOf(main, *place) : nullptr;
  if (!control) return L"failed: control not found";
  if (!IsWindowVisible(control) || !IsWindowEnabled(control)) return L"skipped: disabled or hidden";
  if (a.verb == Verb::Tick || a.verb == Verb::Untick) return Tick(control, a.verb == Verb::Tick);
  if (a.verb == Verb::Type) return Type(control, a.value);
  PostMessageW(control, BM_CLICK, 0, 0);  // posted: a click that opens a box would hold a sender
  return L"done";
}

// ---- the run -------------------------------------------------------------------------------

struct Options {
  std::wstring program, script, out, args;
  std::vector<std::wstring> env;  // NAME=VALUE
  DWORD timeoutMs = 60000;
};

bool Start(const Options& o, PROCESS_INFORMATION& pi) {
  const std::wstring& program = o.program;
  for (const std::wstring& e : o.env) {  // inherited by the program
    size_t eq = e.find(L'=');
    if (eq == std::wstring::npos || !SetEnvironmentVariableW(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str())) return false;
  }
  std::wstring folder = program.substr(0, program.find_last_of(L'\\') + 1);
  std::wstring commandLine = L"\"" + program + L"\"" + (o.args.empty() ? L"" : L" " + o.args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi) != 0;
}

int Run(const Options& o) {
  std::wstring text, why;
  if (!ReadFileText(o.script, text)) return 2;
  Report report(o.out);
  if (!report.ok()) return 2;
  Script script;
  if (!rehearse::ParseScript(text, script, why)) {
    report.Line({L"action", why, L"failed: the script does not parse"});
    return 1;
  }
  bool allDone = script.browses.empty();
  if (!allDone) report.Line({L"action", L"browse", L"failed: not supported here"});

  PROCESS_INFORMATION pi{};
  if (!Start(o, pi)) {
    report.Line({L"exit", L"not started: error " + std::to_wstring(GetLastError())});
    return 1;
  }
  DWORD deadline = GetTickCount() + o.timeoutMs;
  size_t next = 0;
  DWORD idleSince = 0, dialogSince = 0;
  bool closed = false;
  while (WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT && GetTickCount() < deadline) {
    if (HWND box = OpenBox(pi.dwProcessId)) {
      AnswerBox(box, script, report);
      idleSince = 0;
      continue;
    }
    // A dialog the script has nothing for is closed with its close box once it has stayed open
    // a moment, as the rehearsal closes it.
    if (HWND dialog = OpenDialog(pi.dwProcessId)) {
      if (!dialogSince) dialogSince = GetTickCount();
      if (GetTickCount() - dialogSince > 1000) {
        report.Line({L"dialog", TextOf(dialog), L"closed with its close box"});
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        dialogSince = 0;
      }
      idleSince = 0;
      continue;
    }
    dialogSince = 0;
    if (!WaitsForUser(pi.dwProcessId)) {
      idleSince = 0;
      continue;
    }
    if (next < script.actions.size()) {
      const Action& a = script.actions[next++];
      std::wstring result = Perform(a, pi.dwProcessId);
      if (result.rfind(L"failed", 0) == 0) allDone = false;
      report.Line({L"action", a.source, result});
      continue;
    }
    // Nothing more to do: the technician closes the window once it has stayed idle a while.
    if (!idleSince) idleSince = GetTickCount();
    if (!closed && GetTickCount() - idleSince > 2000) {
      report.Line({L"close"});
      PostMessageW(MainWindow(pi.dwProcessId), WM_CLOSE, 0, 0);
      closed = true;
    }
  }
  DWORD code = STILL_ACTIVE;
  bool ended = WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code);
  if (!ended) {
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  report.Line({L"exit", ended ? std::to_wstring(code) : L"timeout"});
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ended && allDone && next == script.actions.size() ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::wstring k = argv[i], v = argv[i + 1];
    if (k == L"--program") o.program = v;
    else if (k == L"--script") o.script = v;
    else if (k == L"--out") o.out = v;
    else if (k == L"--timeout") o.timeoutMs = static_cast<DWORD>(_wtoi(v.c_str())) * 1000;
    else if (k == L"--args") o.args = v;
    else if (k == L"--env") o.env.push_back(v);
    else return 2;
  }
  if (o.program.empty() || o.script.empty() || o.out.empty()) return 2;
  return Run(o);
}
