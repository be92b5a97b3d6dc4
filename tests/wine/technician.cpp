// Plays the technician of a rehearsal script against the real MartSetup.exe, for the tests under
// Wine: starts the program, answers its message boxes by the script's answer rules, and performs
// the script's actions on the real window's controls as a user would (posted clicks, text put
// into the edit box, which then notifies the window).
//
//   technician --program EXE --script FILE --out FILE [--timeout SEC]
//
// The script is the rehearsal's (docs/script-format.md). Supported here: `answer ok|cancel|yes|no
// [when "text"]`, `tick`/`untick <check box>`, `press`/`click <button>`, `type <edit box>
// "text"` and `wait <ms>`; any other line is reported as failed. As in a rehearsal, actions are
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
#include "tests/wine/win_text.h"

namespace {

using namespace winetext;

// ---- the script ----------------------------------------------------------------------------

struct AnswerRule {
  int button = IDOK;
  std::wstring when;
  bool used = false;
};

struct Action {
  std::wstring line;  // as written, for the report
  std::vector<std::wstring> words;
};

struct Script {
  std::vector<AnswerRule> answers;
  std::vector<Action> actions;
  std::vector<std::wstring> unreadable;
};

// Splits a line into words: double quotes group words with spaces (\" and \\ inside quotes),
// # outside quotes starts a comment.
std::vector<std::wstring> Words(const std::wstring& line) {
  std::vector<std::wstring> words;
  std::wstring word;
  bool quoted = false, inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    wchar_t c = line[i];
    if (quoted) {
      if (c == L'\\' && i + 1 < line.size() && (line[i + 1] == L'"' || line[i + 1] == L'\\')) word.push_back(line[++i]);
      else if (c == L'"') quoted = false;
      else word.push_back(c);
    } else if (c == L'#') {
      break;
    } else if (c == L' ' || c == L'\t' || c == L'\r') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      inWord = true;
      if (c == L'"') quoted = true;
      else word.push_back(c);
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

int ButtonOfWord(const std::wstring& w) {
  if (w == L"ok") return IDOK;
  if (w == L"cancel") return IDCANCEL;
  if (w == L"yes") return IDYES;
  if (w == L"no") return IDNO;
  return 0;
}

std::wstring WordOfButton(int id) {
  switch (id) {
    case IDOK: return L"ok";
    case IDCANCEL: return L"cancel";
    case IDYES: return L"yes";
    case IDNO: return L"no";
    default: return L"id" + std::to_wstring(id);
  }
}

Script ReadScript(const std::wstring& text) {
  Script s;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    while (!line.empty() && (line.back() == L'\r' || line.back() == L' ')) line.pop_back();
    std::vector<std::wstring> w = Words(line);
    if (!w.empty() && w[0] == L"answer") {
      AnswerRule rule;
      rule.button = w.size() >= 2 ? ButtonOfWord(w[1]) : 0;
      if (w.size() == 4 && w[2] == L"when") rule.when = w[3];
      if (rule.button == 0 || (w.size() != 2 && w.size() != 4)) s.unreadable.push_back(line);
      else s.answers.push_back(rule);
    } else if (!w.empty()) {
      s.actions.push_back({line, w});
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return s;
}

// The first unused rule whose text is in the box's text or caption (or that has none); -1: none.
int ChooseRule(const std::vector<AnswerRule>& rules, const std::wstring& caption, const std::wstring& text) {
  for (size_t i = 0; i < rules.size(); ++i) {
    const AnswerRule& r = rules[i];
    if (r.used) continue;
    if (r.when.empty() || text.find(r.when) != std::wstring::npos || caption.find(r.when) != std::wstring::npos)
      return static_cast<int>(i);
  }
  return -1;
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

// The setup waits for the user: its window is shown and usable, no box is open, the window has
// its system menu (an install run takes it away) and the window's thread answers messages.
bool WaitsForUser(DWORD pid) {
  HWND main = MainWindow(pid);
  if (!main || !IsWindowEnabled(main) || OpenBox(pid)) return false;
  if ((GetWindowLongPtrW(main, GWL_STYLE) & WS_SYSMENU) == 0) return false;
  DWORD_PTR result = 0;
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

int DefaultButton(HWND box) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(box, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 2000, &result);
  return HIWORD(result) == DC_HASDEFID ? LOWORD(result) : IDOK;
}

void AnswerBox(HWND box, Script& script, Report& report) {
  Sleep(300);  // let the box finish drawing
  wchar_t textBuf[4096] = {};
  GetDlgItemTextW(box, 0xFFFF, textBuf, 4096);
  wchar_t captionBuf[1024] = {};
  GetWindowTextW(box, captionBuf, 1024);
  std::wstring text = textBuf, caption = captionBuf;
  int rule = ChooseRule(script.answers, caption, text);
  int id = rule >= 0 ? script.answers[rule].button : DefaultButton(box);
  if (rule >= 0) script.answers[rule].used = true;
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
  const std::vector<std::wstring>& w = a.words;
  if (w[0] == L"wait" && w.size() == 2) {
    Sleep(static_cast<DWORD>(_wtoi(w[1].c_str())));
    return L"done";
  }
  bool known = ((w[0] == L"tick" || w[0] == L"untick" || w[0] == L"press" || w[0] == L"click") && w.size() == 2) ||
               (w[0] == L"type" && w.size() == 3);
  if (!known) return L"failed: not supported here";
  const ControlPlace* place = PlaceOf(w[1]);
  if (!place) return L"failed: no such control here";
  HWND main = MainWindow(pid);
  HWND control = main ? ControlOf(main, *place) : nullptr;
  if (!control) return L"failed: control not found";
  if (!IsWindowVisible(control) || !IsWindowEnabled(control)) return L"skipped: disabled or hidden";
  if (w[0] == L"tick" || w[0] == L"untick") return Tick(control, w[0] == L"tick");
  if (w[0] == L"type") return Type(control, w[2]);
  PostMessageW(control, BM_CLICK, 0, 0);  // posted: a click that opens a box would hold a sender
  return L"done";
}

// ---- the run -------------------------------------------------------------------------------

struct Options {
  std::wstring program, script, out;
  DWORD timeoutMs = 60000;
};

bool Start(const std::wstring& program, PROCESS_INFORMATION& pi) {
  std::wstring folder = program.substr(0, program.find_last_of(L'\\') + 1);
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi) != 0;
}

int Run(const Options& o) {
  std::wstring text;
  if (!ReadFileText(o.script, text)) return 2;
  Script script = ReadScript(text);
  Report report(o.out);
  if (!report.ok()) return 2;
  bool allDone = script.unreadable.empty();
  for (const std::wstring& line : script.unreadable) report.Line({L"action", line, L"failed: unreadable answer"});

  PROCESS_INFORMATION pi{};
  if (!Start(o.program, pi)) {
    report.Line({L"exit", L"not started: error " + std::to_wstring(GetLastError())});
    return 1;
  }
  DWORD deadline = GetTickCount() + o.timeoutMs;
  size_t next = 0;
  DWORD idleSince = 0;
  bool closed = false;
  while (WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT && GetTickCount() < deadline) {
    if (HWND box = OpenBox(pi.dwProcessId)) {
      AnswerBox(box, script, report);
      idleSince = 0;
      continue;
    }
    if (!WaitsForUser(pi.dwProcessId)) {
      idleSince = 0;
      continue;
    }
    if (next < script.actions.size()) {
      const Action& a = script.actions[next++];
      std::wstring result = Perform(a, pi.dwProcessId);
      if (result.rfind(L"failed", 0) == 0) allDone = false;
      report.Line({L"action", a.line, result});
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
    else return 2;
  }
  if (o.program.empty() || o.script.empty() || o.out.empty()) return 2;
  return Run(o);
}
