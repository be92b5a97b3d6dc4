// Decisions of the install run that need no I/O.
#include "app/install_rules.h"

#include <vector>

#include "platform/text.h"

namespace setup {

bool IsAcceptableSetupFolder(const std::wstring& typed, const std::wstring& longForm, const std::wstring& windowsFolder,
                             const std::wstring& systemFolder, const std::wstring& programFilesFolder) {
  std::vector<std::wstring> forms = {typed};
  if (!longForm.empty()) forms.push_back(longForm);  // empty: the path does not exist yet
  for (const std::wstring& form : forms) {
    std::wstring folder = text::Lower(text::AddBackslash(form));
    for (const std::wstring& forbidden : {windowsFolder, systemFolder, programFilesFolder, std::wstring(L"c:\\")})
      if (!forbidden.empty() && folder == text::Lower(text::AddBackslash(forbidden))) return false;
    if (text::IsRootPath(folder) || !text::IsWellFormedAbsolutePath(folder) || text::HasReservedDeviceName(folder)) return false;
  }
  return true;
}

bool NeedsRestartWarning(double powerShellVersion, bool engineChosen, int engineIndex) {
  return powerShellVersion == 0 && engineChosen && (engineIndex == 0 || engineIndex == 1);
}

bool Refuses2000Engine(unsigned editionCode, double sqlVersion, bool programChosen) {
  return editionCode >= 5 && editionCode <= 7 && sqlVersion == 8.0 && programChosen;
}

}  // namespace setup
