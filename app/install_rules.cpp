// Decisions of the install run that need no I/O.
#include "app/install_rules.h"

#include "platform/text.h"

namespace setup {

bool IsAcceptableSetupFolder(const std::wstring& typed, const std::wstring& windowsFolder,
                             const std::wstring& systemFolder, const std::wstring& programFilesFolder) {
  std::wstring folder = text::Lower(text::AddBackslash(typed));
  for (const std::wstring& forbidden : {windowsFolder, systemFolder, programFilesFolder, std::wstring(L"c:\\")})
    if (!forbidden.empty() && folder == text::Lower(text::AddBackslash(forbidden))) return false;
  if (text::IsRootPath(folder)) return false;
  return text::IsWellFormedAbsolutePath(folder);
}

bool NeedsRestartWarning(double powerShellVersion, bool engineChosen, int engineIndex) {
  return powerShellVersion == 0 && engineChosen && (engineIndex == 0 || engineIndex == 1);
}

bool Refuses2000Engine(unsigned editionCode, double sqlVersion, bool programChosen) {
  return editionCode >= 5 && editionCode <= 7 && sqlVersion == 8.0 && programChosen;
}

}  // namespace setup
