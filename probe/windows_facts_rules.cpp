// Decisions about the Windows facts and version stamps that need no I/O.
#include "probe/windows_facts.h"

#include <cstdio>

#include "platform/text.h"

namespace setup {

WindowsFacts DecideWindowsFacts(const std::optional<plat::OsVersionBasic>& basic,
                                const std::optional<plat::OsVersionEx>& ex,
                                const std::wstring& kernelVersion,
                                std::optional<uint16_t> arch) {
  WindowsFacts f;
  if (basic) {
    f.major = static_cast<int32_t>(basic->major);
    f.minor = static_cast<int32_t>(basic->minor);
  }
  if (!ex || ex->platformId != plat::kPlatformWin32Nt || ex->major < 5) return f;
  f.major = static_cast<int32_t>(ex->major);
  f.minor = static_cast<int32_t>(ex->minor);
  f.servicePack = ex->servicePackMajor;

  // The kernel's own version wins over what compatibility settings make the query report.
  size_t dot = kernelVersion.find(L'.');
  if (f.major >= 5 && !kernelVersion.empty() && dot != std::wstring::npos) {
    f.major = text::TextToInteger(kernelVersion.substr(0, dot));
    f.minor = text::TextToInteger(kernelVersion.substr(dot + 1));
  }

  if (f.major >= 6) f.server = ex->productType != plat::kVerNtWorkstation;
  else if (f.major == 5) f.server = f.minor == 2;

  f.is64bit = arch && (*arch == plat::kArchAmd64 || *arch == plat::kArchIa64);
  f.embedded = (ex->suiteMask & plat::kSuiteEmbeddedNt) != 0;
  return f;
}

std::wstring FormatMajorMinor(uint32_t versionMS) {
  return std::to_wstring(versionMS >> 16) + L"." + std::to_wstring(versionMS & 0xFFFF);
}

std::wstring FormatVersionStamp(const plat::FileVersion& v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.04u.%.02u.%.02u.%u", v.ms >> 16, v.ms & 0xFFFF, v.ls >> 16, v.ls & 0xFFFF);
  return std::wstring(buf, buf + std::char_traits<char>::length(buf));
}

std::wstring ProfileListFolder(const std::wstring& value, const std::wstring& windowsFolder, const std::wstring& profilesFolder) {
  std::wstring windows = windowsFolder;
  while (!windows.empty() && windows.back() == L'\\') windows.pop_back();
  if (windows.size() < 2 || windows[1] != L':') return L"";
  const std::pair<std::wstring, std::wstring> known[] = {
      {L"%systemdrive%", windows.substr(0, 2)}, {L"%systemroot%", windows}, {L"%windir%", windows}};
  std::wstring out;
  for (size_t i = 0; i < value.size();) {
    bool expanded = false;
    for (const auto& [name, folder] : known)
      if (text::Lower(value.substr(i, name.size())) == name) {
        out += folder;
        i += name.size();
        expanded = true;
        break;
      }
    if (expanded) continue;
    if (value[i] == L'%') return L"";  // a variable the setup cannot know
    out += value[i++];
  }
  out = text::Trim(out);
  if (!out.empty() && out.find(L'\\') == std::wstring::npos && !profilesFolder.empty()) out = text::AddBackslash(profilesFolder) + out;
  return text::IsWellFormedAbsolutePath(out) ? out : L"";
}

}  // namespace setup
