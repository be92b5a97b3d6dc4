// A windowed program for the restart test:  session_victim MARKER [SECONDS]
// Makes a hidden top-level window, writes "ready" to MARKER, then pumps messages for SECONDS
// (default 60). Each end-of-session message it gets is appended: "query" for
// WM_QUERYENDSESSION (agreed to), "end 1" / "end 0" for WM_ENDSESSION.
#include <windows.h>

#include <string>

namespace {
std::wstring g_marker;

void Append(const char* line) {
  HANDLE h = CreateFileW(g_marker.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  WriteFile(h, line, static_cast<DWORD>(strlen(line)), &put, nullptr);
  WriteFile(h, "\n", 1, &put, nullptr);
  CloseHandle(h);
}

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_QUERYENDSESSION) {
    Append("query");
    return TRUE;
  }
  if (m == WM_ENDSESSION) {
    Append(w ? "end 1" : "end 0");
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  g_marker = argv[1];
  DWORD seconds = argc > 2 ? static_cast<DWORD>(_wtoi(argv[2])) : 60;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"MartSessionVictim";
  RegisterClassW(&wc);
  CreateWindowExW(0, wc.lpszClassName, L"MartSetup session victim", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                  wc.hInstance, nullptr);
  Append("ready");
  DWORD end = GetTickCount() + seconds * 1000;
  while (GetTickCount() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  return 0;
}
