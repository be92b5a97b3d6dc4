#include "app/startup_rules.h"

#include "core/setup_const.h"
#include "platform/text.h"

namespace setup {

bool IsWindowsTooOld(int32_t major, int32_t minor, int32_t servicePack) {
  if (major < 5) return true;
  if (major == 5 && minor == 0) return true;
  return major == 5 && minor == 1 && servicePack < 2;
}

bool IsUninstallArgument(const std::wstring& arg) { return text::Lower(arg) == L"/uninstall"; }

bool MarkerRefuses(int32_t marker, int32_t editionVanIndex) { return marker >= 0 && marker != editionVanIndex; }

std::wstring MarkerVanDisplayName(int32_t marker) {
  if (marker >= 0 && marker < VanCount) return std::wstring(VanNames[marker + VanCount]);
  return L"VAN " + std::to_wstring(marker);
}

std::wstring SetupPackagePath(const std::wstring& argument1, bool folderExists) {
  std::wstring folder = text::AddBackslash(folderExists ? argument1 : std::wstring());
  if (folder.empty()) return folder;
  return folder + text::Format(L"%sSetup.exe", {std::wstring(EditionName)});
}

}  // namespace setup
