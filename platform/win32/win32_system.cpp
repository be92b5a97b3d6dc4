// System facts, folders, message boxes, errors, clock and message pump.
#include "platform/win32/com_scope.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_rules.h"
#include "platform/win32/windows_api.h"

namespace win32 {
namespace {

// Calls fill(buffer, size) -> length until the text fits; "" when fill fails.
template <class Fill>
std::wstring GrowingText(Fill fill, DWORD first = MAX_PATH) {
  std::vector<wchar_t> buf(first);
  for (int round = 0; round < 8; ++round) {
    DWORD n = fill(buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return L"";
    if (n < buf.size()) return std::wstring(buf.data(), n);
    buf.resize(std::max<size_t>(n + 1, buf.size() * 2));
  }
  return L"";
}

// The x86_64 build is the store's i686 build under test: like the registry family, which reads
// the 32-bit view, it gets the Program Files folders a 32-bit program gets (on 64-bit Windows,
// "C:\Program Files (x86)", where the 32-bit engines and tools that the setup looks for are).
#if defined(_WIN64)
constexpr int kProgramFiles = CSIDL_PROGRAM_FILESX86, kCommonFiles = CSIDL_PROGRAM_FILES_COMMONX86;
#else
constexpr int kProgramFiles = CSIDL_PROGRAM_FILES, kCommonFiles = CSIDL_PROGRAM_FILES_COMMON;
#endif

int FolderId(plat::SpecialFolder which) {
  switch (which) {
    case plat::SpecialFolder::ProgramFiles: return kProgramFiles;
    case plat::SpecialFolder::CommonDesktop: return CSIDL_COMMON_DESKTOPDIRECTORY;
    case plat::SpecialFolder::CommonPrograms: return CSIDL_COMMON_PROGRAMS;
    case plat::SpecialFolder::Fonts: return CSIDL_FONTS;
    case plat::SpecialFolder::Desktop: return CSIDL_DESKTOPDIRECTORY;
    case plat::SpecialFolder::CommonAppData: return CSIDL_COMMON_APPDATA;
    case plat::SpecialFolder::Documents: return CSIDL_PERSONAL;
    case plat::SpecialFolder::Programs: return CSIDL_PROGRAMS;
    case plat::SpecialFolder::AppData: return CSIDL_APPDATA;
    case plat::SpecialFolder::CommonDocuments: return CSIDL_COMMON_DOCUMENTS;
    case plat::SpecialFolder::StartMenu: return CSIDL_STARTMENU;
    case plat::SpecialFolder::CommonStartMenu: return CSIDL_COMMON_STARTMENU;
    case plat::SpecialFolder::LocalAppData: return CSIDL_LOCAL_APPDATA;
    case plat::SpecialFolder::Profile: return CSIDL_PROFILE;
    case plat::SpecialFolder::CommonFiles: return kCommonFiles;
  }
  return kProgramFiles;
}

}  // namespace

Win32Platform::Win32Platform() = default;

void Win32Platform::KeepLastError() { lastError_ = ::GetLastError(); }

void Win32Platform::SetLastError(uint32_t code) {
  ::SetLastError(code);
  lastError_ = code;
}

// ---- system facts ----

std::optional<plat::OsVersionBasic> Win32Platform::GetVersionBasic() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExW(&v)) return Kept(std::nullopt);
  return Kept(plat::OsVersionBasic{v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber, v.dwPlatformId});
}

std::optional<plat::OsVersionEx> Win32Platform::GetVersionExtended() {
  OSVERSIONINFOEXW v{};
  static_assert(sizeof v == 284, "OSVERSIONINFOEXW is 284 bytes");
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) return Kept(std::nullopt);
  plat::OsVersionEx out;
  out.major = v.dwMajorVersion;
  out.minor = v.dwMinorVersion;
  out.build = v.dwBuildNumber;
  out.platformId = v.dwPlatformId;
  out.csdVersion = v.szCSDVersion;
  out.servicePackMajor = v.wServicePackMajor;
  out.servicePackMinor = v.wServicePackMinor;
  out.suiteMask = v.wSuiteMask;
  out.productType = v.wProductType;
  return Kept(std::optional(out));
}

std::optional<uint16_t> Win32Platform::NativeProcessorArchitecture() {
  // Looked up at run time: Windows 2000 and XP before SP1 do not have it.
  using NativeInfo = void(WINAPI*)(SYSTEM_INFO*);
  auto fn = reinterpret_cast<NativeInfo>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo")));
  if (!fn) return Kept(std::nullopt);
  SYSTEM_INFO si{};
  fn(&si);
  return Kept(std::optional<uint16_t>(si.wProcessorArchitecture));
}

std::optional<plat::FileVersion> Win32Platform::GetFileVersion(const std::wstring& file) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return Kept(std::nullopt);
  std::vector<uint8_t> buf(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, buf.data())) return Kept(std::nullopt);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(buf.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info || len < sizeof *info) {
    return Kept(std::nullopt);
  }
  return Kept(std::optional(plat::FileVersion{info->dwFileVersionMS, info->dwFileVersionLS}));
}

std::optional<bool> Win32Platform::IsFileProtected(const std::wstring& path) {
  // Looked up at run time and only in the system folder, so that no sfc.dll beside the setup
  // (in a download folder, say) is ever loaded in its place.
  std::wstring system = SystemDirectory();
  if (system.empty()) return Kept(std::nullopt);
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE sfc = LoadLibraryW((system + L"\\sfc.dll").c_str());
  SetErrorMode(oldMode);
  if (!sfc) return Kept(std::nullopt);
  using IsProtected = BOOL(WINAPI*)(HANDLE, LPCWSTR);
  auto fn = reinterpret_cast<IsProtected>(reinterpret_cast<void*>(GetProcAddress(sfc, "SfcIsFileProtected")));
  std::optional<bool> out;
  if (fn) out = fn(nullptr, path.c_str()) != FALSE;
  KeepLastError();
  FreeLibrary(sfc);
  return out;
}

uint16_t Win32Platform::SystemDefaultLangId() { return GetSystemDefaultLangID(); }

std::wstring Win32Platform::ComputerName() {
  wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD len = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(buf, &len)) return Kept(std::wstring());
  return Kept(std::wstring(buf, len));
}

std::wstring Win32Platform::UserName() {
  wchar_t buf[257];  // UNLEN + 1
  DWORD len = 257;
  if (!GetUserNameW(buf, &len) || len == 0) return Kept(std::wstring());
  return Kept(std::wstring(buf, len - 1));  // len counts the terminating zero
}

plat::DriveType Win32Platform::GetDriveType(const std::wstring& root) {
  return Kept(static_cast<plat::DriveType>(GetDriveTypeW(root.c_str())));
}

std::wstring Win32Platform::ModulePath() {
  return Kept(GrowingText([](wchar_t* b, DWORD n) { return GetModuleFileNameW(nullptr, b, n); }));
}

// ---- folders ----

std::wstring Win32Platform::WindowsDirectory() {
  wchar_t buf[MAX_PATH];
  UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return Kept(std::wstring());
  return Kept(WithoutTrailingBackslash(std::wstring(buf, n)));
}

std::wstring Win32Platform::SystemDirectory() {
  wchar_t buf[MAX_PATH];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return Kept(std::wstring());
  return Kept(WithoutTrailingBackslash(std::wstring(buf, n)));
}

std::wstring Win32Platform::TempPath() {
  return Kept(WithoutTrailingBackslash(GrowingText([](wchar_t* b, DWORD n) { return GetTempPathW(n, b); })));
}

std::wstring Win32Platform::GetSpecialFolder(plat::SpecialFolder which) {
  wchar_t buf[MAX_PATH] = {};
  HRESULT hr = SHGetFolderPathW(nullptr, FolderId(which), nullptr, SHGFP_TYPE_CURRENT, buf);
  if (FAILED(hr)) {
    ::SetLastError(static_cast<DWORD>(HRESULT_CODE(hr)));
    return Kept(std::wstring());
  }
  return Kept(WithoutTrailingBackslash(buf));
}

std::optional<std::wstring> Win32Platform::BrowseForFolder(const std::wstring& title) {
  ComScope com;  // the new dialog style needs COM on this thread
  LPITEMIDLIST root = nullptr;
  SHGetSpecialFolderLocation(owner_, CSIDL_DESKTOP, &root);
  wchar_t display[MAX_PATH] = {};
  BROWSEINFOW bi{};
  bi.hwndOwner = owner_;
  bi.pidlRoot = root;
  bi.pszDisplayName = display;
  bi.lpszTitle = title.c_str();
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  LPITEMIDLIST chosen = SHBrowseForFolderW(&bi);
  std::optional<std::wstring> result;
  if (chosen) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(chosen, path)) result = std::wstring(path);
    CoTaskMemFree(chosen);
  }
  if (root) CoTaskMemFree(root);
  return Kept(result);
}

// ---- message boxes ----

int Win32Platform::DoMessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) {
  return Kept(MessageBoxW(owner_, text.c_str(), caption.c_str(), flags));
}

// ---- errors ----

std::wstring Win32Platform::SystemErrorText(uint32_t code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = (n && buf) ? std::wstring(buf, n) : std::wstring();
  if (buf) LocalFree(buf);
  return text;
}

// ---- clock and message pump ----

void Win32Platform::Sleep(uint32_t ms) { ::Sleep(ms); }

uint64_t Win32Platform::TickCount() { return ExtendTickCount(GetTickCount(), lastTick_, tickHigh_); }

plat::LocalTime Win32Platform::Now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void Win32Platform::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Leave the quit for the message loop that owns it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace win32
