// A vendor installer's dialog, for the watcher test under Wine:  installer_dialog TITLE [SECONDS]
// Shows a titled top-level window with the buttons "예(&Y)" (id 6) and "아니오(&N)" (id 7) and
// waits until one is pressed. Exits with the pressed button's id, plus 100 when the window was
// still visible at that moment; 0 when SECONDS (default 60) pass without a press.
#include <windows.h>

namespace {
HWND g_dialog = nullptr;

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
    int id = LOWORD(w);
    PostQuitMessage(id + (IsWindowVisible(g_dialog) ? 100 : 0));
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  UINT seconds = argc > 2 ? static_cast<UINT>(_wtoi(argv[2])) : 60;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"MartInstallerDialog";
  RegisterClassW(&wc);
  g_dialog = CreateWindowExW(0, wc.lpszClassName, argv[1], WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 100, 100, 320, 140,
                             nullptr, nullptr, wc.hInstance, nullptr);
  CreateWindowExW(0, L"Button", L"예(&Y)", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 40, 60, 100, 28, g_dialog,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDYES)), wc.hInstance, nullptr);
  CreateWindowExW(0, L"Button", L"아니오(&N)", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 170, 60, 100, 28, g_dialog,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDNO)), wc.hInstance, nullptr);
  SetTimer(nullptr, 0, seconds * 1000, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == nullptr) return 0;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
