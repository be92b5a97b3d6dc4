// Windows version, edition and the version resources of files.
#include "probe/windows_facts.h"

#include "probe/probe.h"

namespace setup {

void GetWindowsVersion(plat::Platform& platform, const std::wstring& SystemFolder, int32_t& Major, int32_t& Minor, int32_t& ServicePack, bool& Server, bool& Is64bit, bool& Embedded) {
  std::optional<plat::OsVersionEx> ex = platform.GetVersionExtended();
  std::wstring kernel;
  if (ex && ex->platformId == plat::kPlatformWin32Nt && ex->major >= 5 && platform.FileExists(SystemFolder + L"kernel32.dll"))
    kernel = GetFileVersionMajorMinor(platform, SystemFolder + L"kernel32.dll");
  WindowsFacts f = DecideWindowsFacts(platform.GetVersionBasic(), ex, kernel, platform.NativeProcessorArchitecture());
  Major = f.major;
  Minor = f.minor;
  ServicePack = f.servicePack;
  Server = f.server;
  Is64bit = f.is64bit;
  Embedded = f.embedded;
}

std::wstring GetFileVersionMajorMinor(plat::Platform& platform, const std::wstring& FileName) {
  if (!platform.FileExists(FileName)) return L"";
  std::optional<plat::FileVersion> v = platform.GetFileVersion(FileName);
  return FormatMajorMinor(v ? v->ms : 0xFFFFFFFFu);
}

std::wstring GetFileVersionText(plat::Platform& platform, const std::wstring& FileName) {
  std::optional<plat::FileVersion> v = platform.GetFileVersion(FileName);
  return v ? FormatVersionStamp(*v) : L"";
}

}  // namespace setup
