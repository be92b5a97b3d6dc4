// Removal of an installation.
//
// This subsystem has not been built yet: each operation does nothing, says so in the log,
// and gives the start-up sequence and the install run the result that lets them go on.
#include "app/setup_main.h"

namespace setup {

bool TSetupMainForm::UninstallProgram(bool VanModuleOnly) {
  LogStep(L"UninstallProgram", L"not built yet: nothing to do");
  return true;
}

}  // namespace setup
