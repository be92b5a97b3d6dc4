// In-process self-registration of the controls that steps install.
//
// This has not been built yet: registering does nothing and says so in the log.
#include "app/setup_main.h"

namespace setup {

void TSetupMainForm::RegisterControl(const std::wstring& File) {
  LogStep(L"RegisterControl", L"not built yet: " + File + L" not registered");
}

}  // namespace setup
