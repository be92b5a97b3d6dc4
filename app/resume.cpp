// Resume after a restart and the compatibility layer.
//
// This subsystem has not been built yet: each operation does nothing, says so in the log,
// and gives the start-up sequence and the install run the result that lets them go on.
#include "app/setup_main.h"

namespace setup {

void TSetupMainForm::SetCompatibilityLayer() {
  LogStep(L"SetCompatibilityLayer", L"not built yet: nothing to do");
}

bool TSetupMainForm::RestoreResumeState() {
  LogStep(L"RestoreResumeState", L"not built yet: nothing to do");
  return false;
}

}  // namespace setup
