// Windows version, edition and the version resources of files.
#include "probe/windows_facts.h"

#include "app/setup_main.h"

namespace setup {

void TSetupMainForm::GetWindowsVersion(int32_t& Major, int32_t& Minor, int32_t& ServicePack, bool& Server, bool& Is64bit, bool& Embedded) {
  std::optional<plat::OsVersionEx> ex = platform_.GetVersionExtended();
  std::wstring kernel;
  if (ex && ex->platformId == plat::kPlatformWin32Nt && ex->major >= 5 && platform_.FileExists(probe.SystemFolder + L"kernel32.dll"))
    kernel = GetFileVersionMajorMinor(probe.SystemFolder + L"kernel32.dll");
  WindowsFacts f = DecideWindowsFacts(platform_.GetVersionBasic(), ex, kernel, platform_.NativeProcessorArchitecture());
  Major = f.major;
  Minor = f.minor;
  ServicePack = f.servicePack;
  Server = f.server;
  Is64bit = f.is64bit;
  Embedded = f.embedded;
}

std::wstring TSetupMainForm::GetFileVersionMajorMinor(const std::wstring& FileName) {
  if (!platform_.FileExists(FileName)) return L"";
  std::optional<plat::FileVersion> v = platform_.GetFileVersion(FileName);
  return FormatMajorMinor(v ? v->ms : 0xFFFFFFFFu);
}

std::wstring TSetupMainForm::GetFileVersionText(const std::wstring& FileName) {
  std::optional<plat::FileVersion> v = platform_.GetFileVersion(FileName);
  return v ? FormatVersionStamp(*v) : L"";
}

}  // namespace setup
