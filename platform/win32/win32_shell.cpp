// Control self-registration and shell links.
#include "platform/win32/com_scope.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <vector>

namespace win32 {
namespace {

// Releases a COM interface when it goes out of scope.
template <class T>
struct Releaser {
  T* p = nullptr;
  ~Releaser() {
    if (p) p->Release();
  }
};

}  // namespace

std::optional<int32_t> Win32Platform::CallRegistrationEntry(const std::wstring& library, bool unregister) {
  ComScope com;  // a control's entry point registers COM classes
  // No "cannot find the file" box from the system for a library that cannot be opened.
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(library.c_str());
  SetErrorMode(oldMode);
  if (!module) return Kept(std::nullopt);
  using Entry = HRESULT(STDAPICALLTYPE*)();
  auto entry = reinterpret_cast<Entry>(
      reinterpret_cast<void*>(GetProcAddress(module, unregister ? "DllUnregisterServer" : "DllRegisterServer")));
  std::optional<int32_t> result;
  if (entry) result = static_cast<int32_t>(entry());
  KeepLastError();
  FreeLibrary(module);
  return result;
}

bool Win32Platform::CreateShellLink(const std::wstring& linkPath, const std::wstring& target, const std::wstring& arguments,
                                    const std::wstring& workingFolder, const std::wstring& description) {
  ComScope com;
  Releaser<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link.p)))) {
    return Kept(false);
  }
  link.p->SetDescription(description.c_str());
  link.p->SetPath(target.c_str());
  link.p->SetArguments(arguments.c_str());
  link.p->SetWorkingDirectory(workingFolder.c_str());
  Releaser<IPersistFile> file;
  if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)))) return Kept(false);
  HRESULT hr = file.p->Save(linkPath.c_str(), TRUE);
  if (FAILED(hr)) ::SetLastError(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr));
  return Kept(SUCCEEDED(hr));
}

std::optional<plat::ShellLink> Win32Platform::ReadShellLink(const std::wstring& linkPath) {
  ComScope com;
  Releaser<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link.p)))) {
    return Kept(std::nullopt);
  }
  Releaser<IPersistFile> file;
  if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)))) return Kept(std::nullopt);
  HRESULT hr = file.p->Load(linkPath.c_str(), STGM_READ);
  if (FAILED(hr)) {
    ::SetLastError(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr));
    return Kept(std::nullopt);
  }
  // MAX_PATH characters for the target, as the shell reads it; the text fields get more room.
  constexpr int kLinkText = 1024;
  plat::ShellLink out;
  wchar_t path[MAX_PATH + 1] = {};
  if (SUCCEEDED(link.p->GetPath(path, MAX_PATH, nullptr, SLGP_UNCPRIORITY))) out.target = path;
  std::vector<wchar_t> buf(kLinkText + 1, L'\0');
  if (SUCCEEDED(link.p->GetArguments(buf.data(), kLinkText))) out.arguments = buf.data();
  std::fill(buf.begin(), buf.end(), L'\0');
  if (SUCCEEDED(link.p->GetWorkingDirectory(buf.data(), kLinkText))) out.workingFolder = buf.data();
  std::fill(buf.begin(), buf.end(), L'\0');
  if (SUCCEEDED(link.p->GetDescription(buf.data(), kLinkText))) out.description = buf.data();
  return Kept(std::optional<plat::ShellLink>(out));
}

}  // namespace win32
