// Services, top-level windows and messages, fonts, restart.
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"

namespace win32 {
namespace {

HWND Window(uintptr_t h) { return reinterpret_cast<HWND>(h); }
const wchar_t* OrNull(const std::wstring& s) { return s.empty() ? nullptr : s.c_str(); }

// Titled windows only: the window watcher has no use for the rest.
BOOL CALLBACK CollectWindow(HWND h, LPARAM list) {
  wchar_t caption[257] = {};  // a title is read up to 256 characters
  if (GetWindowTextW(h, caption, 257) == 0) return TRUE;
  wchar_t className[257] = {};
  GetClassNameW(h, className, 257);
  reinterpret_cast<std::vector<plat::TopWindow>*>(list)->push_back(
      {reinterpret_cast<uintptr_t>(h), caption, className, IsWindowVisible(h) != FALSE});
  return TRUE;
}

}  // namespace

uint32_t Win32Platform::QueryServiceState(const std::wstring& name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return Kept(0u);
  uint32_t state = 0;
  if (SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service, &status)) state = status.dwCurrentState;
    KeepLastError();
    CloseServiceHandle(service);
  } else {
    KeepLastError();
  }
  CloseServiceHandle(manager);
  return state;
}

std::vector<plat::TopWindow> Win32Platform::EnumTopWindows() {
  std::vector<plat::TopWindow> windows;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return Kept(windows);
}

uintptr_t Win32Platform::FindWindow(const std::wstring& className, const std::wstring& caption) {
  return Kept(reinterpret_cast<uintptr_t>(FindWindowW(OrNull(className), OrNull(caption))));
}

uintptr_t Win32Platform::FindChildWindow(uintptr_t parent, const std::wstring& className, const std::wstring& caption) {
  return Kept(reinterpret_cast<uintptr_t>(FindWindowExW(Window(parent), nullptr, OrNull(className), OrNull(caption))));
}

bool Win32Platform::ShowWindow(uintptr_t window, int command) {
  return Kept(::ShowWindow(Window(window), command) != FALSE);  // whether it was visible before
}

intptr_t Win32Platform::SendMessage(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return Kept(static_cast<intptr_t>(SendMessageW(Window(window), message, wparam, lparam)));
}

int Win32Platform::AddFontResource(const std::wstring& file) { return Kept(AddFontResourceW(file.c_str())); }

void Win32Platform::BroadcastFontChange() {
  SendNotifyMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
  KeepLastError();
}

void Win32Platform::RestartWindows() {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    CloseHandle(token);
  }
  ExitWindowsEx(EWX_REBOOT, 0);
  KeepLastError();
}

}  // namespace win32
