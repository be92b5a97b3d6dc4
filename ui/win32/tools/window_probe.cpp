// Watches the setup's window from outside, for scripts/screenshot.sh (run under Wine):
//
//   window_probe wait [--timeout SEC]
//     Answers the setup's message boxes (OK, or No for a question) and prints each as
//     "box<TAB>text"; once the main window is shown with its captions filled, no box is open and
//     the program has answered messages for a while, prints "window<TAB>x y width height"
//     (screen pixels of the whole window) and exits 0; exits 1 on time-out.
//   window_probe close
//     Asks the main window to close (as its close box does).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t kWindowClass[] = L"MartSetupForm";
const wchar_t kBoxClass[] = L"#32770";

std::string Utf8(const std::wstring& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring TextOf(HWND h) {
  wchar_t buf[2048] = {};
  GetWindowTextW(h, buf, 2048);
  return buf;
}

std::wstring ClassOf(HWND h) {
  wchar_t buf[256] = {};
  GetClassNameW(h, buf, 256);
  return buf;
}

struct Boxes {
  DWORD process;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectBox(HWND h, LPARAM lp) {
  auto* boxes = reinterpret_cast<Boxes*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == boxes->process && IsWindowVisible(h) && ClassOf(h) == kBoxClass) boxes->found.push_back(h);
  return TRUE;
}

// The setup's open message boxes.
std::vector<HWND> OpenBoxes(HWND main) {
  Boxes boxes{0, {}};
  GetWindowThreadProcessId(main, &boxes.process);
  EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&boxes));
  return boxes.found;
}

// Any box of any process with a #32770 class and the setup's caption, before the window exists.
HWND AnyBox() {
  HWND box = FindWindowW(kBoxClass, L"TOVI Tavelo Mart Setup");
  return box && IsWindowVisible(box) ? box : nullptr;
}

void Answer(HWND box) {
  if (!IsWindowEnabled(box)) return;
  Sleep(300);  // let it finish drawing
  wchar_t text[4096] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 4096);
  int id = GetDlgItem(box, IDOK) ? IDOK : GetDlgItem(box, IDNO) ? IDNO : IDCANCEL;
  printf("box\t%s\n", Utf8(text).c_str());
  fflush(stdout);
  DWORD_PTR result = 0;
  SendMessageTimeoutW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)),
                      SMTO_ABORTIFHUNG, 2000, &result);
  for (int i = 0; i < 50 && IsWindow(box) && IsWindowVisible(box); ++i) Sleep(100);
}

// Captions filled: every push button directly on the window has its text.
bool Filled(HWND main) {
  int buttons = 0, withText = 0;
  for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) != L"Button" && ClassOf(child) != L"BUTTON") continue;
    ++buttons;
    if (!TextOf(child).empty()) ++withText;
  }
  return buttons > 0 && withText == buttons;
}

bool Responsive(HWND main) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &result) != 0;
}

int Wait(DWORD timeoutMs) {
  const DWORD deadline = GetTickCount() + timeoutMs, settle = 1500;
  DWORD quietSince = 0;
  while (GetTickCount() < deadline) {
    HWND main = FindWindowW(kWindowClass, nullptr);
    if (!main) {
      if (HWND box = AnyBox()) Answer(box);
      Sleep(100);
      continue;
    }
    std::vector<HWND> boxes = OpenBoxes(main);
    for (HWND box : boxes) Answer(box);
    bool quiet = boxes.empty() && IsWindowVisible(main) && Filled(main) && Responsive(main);
    if (!quiet) {
      quietSince = 0;
    } else if (!quietSince) {
      quietSince = GetTickCount();
    } else if (GetTickCount() - quietSince >= settle) {
      RECT r;
      GetWindowRect(main, &r);
      printf("window\t%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
      fflush(stdout);
      return 0;
    }
    Sleep(100);
  }
  fprintf(stderr, "window_probe: the setup's window did not settle in time\n");
  return 1;
}

int Close() {
  HWND main = FindWindowW(kWindowClass, nullptr);
  if (!main) return 1;
  PostMessageW(main, WM_CLOSE, 0, 0);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring command = argv[1];
  DWORD timeoutMs = 60000;
  for (int i = 2; i + 1 < argc; i += 2)
    if (std::wstring(argv[i]) == L"--timeout") timeoutMs = static_cast<DWORD>(_wtoi(argv[i + 1])) * 1000;
  if (command == L"wait") return Wait(timeoutMs);
  if (command == L"close") return Close();
  return 2;
}
