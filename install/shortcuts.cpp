// Shortcut operations: CreateShortcut, FindShortcut, DeleteShortcut.
//
// This subsystem has not been built yet: each operation does nothing and says so in the log.
#include "app/setup_main.h"

namespace setup {

bool TSetupMainForm::CreateShortcut(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                                    bool, bool) {
  LogStep(L"CreateShortcut", L"not built yet: nothing to do");
  return true;
}

std::wstring TSetupMainForm::FindShortcut(const std::wstring&, const std::wstring&) {
  LogStep(L"FindShortcut", L"not built yet: nothing found");
  return L"";
}

void TSetupMainForm::DeleteShortcut(const std::wstring&, bool, bool) {
  LogStep(L"DeleteShortcut", L"not built yet: nothing to do");
}

}  // namespace setup
