// A program for the runner tests:  child_exit --exit N --marker FILE [--sleep MS] [--ask TEXT] [ARG...]
// Writes FILE (UTF-8): "show=<the show state it was started with>" and "args=" with its
// arguments joined by "|", sleeps, then exits with code N; with --ask it first shows a Yes/No
// question box with TEXT and exits with the button pressed (IDYES 6, IDNO 7) instead.
#include <windows.h>

#include <string>
#include "tests/wine/win_text.h"

namespace {

using namespace winetext;
}  // namespace

int wmain() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  int code = 0;
  DWORD sleepMs = 0;
  std::wstring marker, args, ask;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--exit" && i + 1 < argc) code = _wtoi(argv[++i]);
    else if (a == L"--marker" && i + 1 < argc) marker = argv[++i];
    else if (a == L"--sleep" && i + 1 < argc) sleepMs = static_cast<DWORD>(_wtoi(argv[++i]));
    else if (a == L"--ask" && i + 1 < argc) ask = argv[++i];
    else args += (args.empty() ? L"" : L"|") + a;
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  GetStartupInfoW(&si);
  int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1;
  if (!ask.empty()) code = MessageBoxW(nullptr, ask.c_str(), L"child_exit", MB_YESNO | MB_ICONQUESTION);
  if (sleepMs) Sleep(sleepMs);
  if (!marker.empty()) {
    std::string body = "show=" + std::to_string(show) + "\nargs=" + Utf8(args) + "\n";
    HANDLE h = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    if (h != INVALID_HANDLE_VALUE) {
      WriteFile(h, body.data(), static_cast<DWORD>(body.size()), &put, nullptr);
      CloseHandle(h);
    }
  }
  return code;
}
