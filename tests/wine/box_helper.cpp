// Answers message boxes of another program and reports them, for the tests under Wine.
//
//   box_helper answer --out FILE --answers 1,6,7 [--caption TEXT] [--timeout SEC]
//                     [--release EVENT --release-at K]
//     Waits for each box in turn (a visible, enabled #32770 window with that caption, or any
//     caption), writes "box<TAB>caption<TAB>text<TAB>answer<TAB>owner caption" to FILE
//     (UTF-8, \r \n \t and \ escaped), then clicks the button with the next id. Before the
//     K-th box is answered it sets the named event EVENT and waits for EVENT_done (a holder
//     program releasing a file). Exits 0 when every answer was given, 1 on time-out.
//   box_helper wait-window --caption TEXT [--timeout SEC]
//     Exits 0 once a visible top-level window with that caption (not a box) exists.
//   box_helper close-window --caption TEXT
//     Posts WM_CLOSE to the top-level windows with that caption (not boxes).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>
#include "tests/wine/win_text.h"

namespace {

using namespace winetext;

struct Options {
  std::wstring out, caption, release;
  std::vector<int> answers;
  int releaseAt = 0;
  DWORD timeoutMs = 30000;
};

struct Search {
  const std::wstring* caption;
  bool boxes;  // #32770 windows, or everything else
  std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  if (!IsWindowVisible(h)) return TRUE;
  if ((ClassOf(h) == L"#32770") != s->boxes) return TRUE;
  if (!s->caption->empty() && WindowText(h) != *s->caption) return TRUE;
  s->found.push_back(h);
  return TRUE;
}

std::vector<HWND> Windows(const std::wstring& caption, bool boxes) {
  Search s{&caption, boxes, {}};
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND WaitForBox(const Options& o, DWORD deadline) {
  while (GetTickCount() < deadline) {
    for (HWND h : Windows(o.caption, true)) {
      if (IsWindowEnabled(h)) return h;
    }
    Sleep(100);
  }
  return nullptr;
}

void Release(const std::wstring& name) {
  HANDLE ev = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (ev) {
    SetEvent(ev);
    CloseHandle(ev);
  }
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, (name + L"_done").c_str());
  WaitForSingleObject(done, 10000);
  CloseHandle(done);
}

int Answer(const Options& o) {
  FILE* out = _wfopen(o.out.c_str(), L"ab");
  if (!out) return 2;
  DWORD deadline = GetTickCount() + o.timeoutMs;
  for (size_t i = 0; i < o.answers.size(); ++i) {
    HWND box = WaitForBox(o, deadline);
    if (!box) {
      fclose(out);
      return 1;
    }
    Sleep(300);  // let the box finish drawing
    wchar_t textBuf[4096] = {};
    GetDlgItemTextW(box, 0xFFFF, textBuf, 4096);
    HWND owner = GetWindow(box, GW_OWNER);
    int id = o.answers[i];
    std::wstring line = L"box\t" + Escape(WindowText(box)) + L"\t" + Escape(textBuf) + L"\t" + std::to_wstring(id) +
                        L"\t" + Escape(owner ? WindowText(owner) : L"") + L"\n";
    std::string bytes = Utf8(line);
    fwrite(bytes.data(), 1, bytes.size(), out);
    fflush(out);
    if (!o.release.empty() && o.releaseAt == static_cast<int>(i) + 1) Release(o.release);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)),
                        SMTO_ABORTIFHUNG, 2000, &result);
    for (int k = 0; k < 100 && IsWindow(box); ++k) Sleep(100);  // until the box has gone
  }
  fclose(out);
  return 0;
}

int WaitWindow(const Options& o) {
  DWORD deadline = GetTickCount() + o.timeoutMs;
  while (GetTickCount() < deadline) {
    if (!Windows(o.caption, false).empty()) return 0;
    Sleep(100);
  }
  return 1;
}

int CloseWindow(const Options& o) {
  auto found = Windows(o.caption, false);
  for (HWND h : found) PostMessageW(h, WM_CLOSE, 0, 0);
  return found.empty() ? 1 : 0;
}

std::vector<int> Ids(const std::wstring& list) {
  std::vector<int> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(L',', start);
    std::wstring part = list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    if (!part.empty()) out.push_back(_wtoi(part.c_str()));
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring command = argv[1];
  Options o;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::wstring k = argv[i], v = argv[i + 1];
    if (k == L"--out") o.out = v;
    else if (k == L"--caption") o.caption = v;
    else if (k == L"--answers") o.answers = Ids(v);
    else if (k == L"--timeout") o.timeoutMs = static_cast<DWORD>(_wtoi(v.c_str())) * 1000;
    else if (k == L"--release") o.release = v;
    else if (k == L"--release-at") o.releaseAt = _wtoi(v.c_str());
    else return 2;
  }
  if (command == L"answer") return Answer(o);
  if (command == L"wait-window") return WaitWindow(o);
  if (command == L"close-window") return CloseWindow(o);
  return 2;
}
