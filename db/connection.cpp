// The main window's database connection: ConnectDatabase and DisconnectDatabase.
//
// This subsystem has not been built yet: each operation does nothing, says so in the log,
// and gives its callers the result that lets them go on (no connection).
#include "app/setup_main.h"

namespace setup {

bool TSetupMainForm::ConnectDatabase(bool, bool, const std::wstring&, const std::wstring&, const std::wstring&) {
  LogStep(L"ConnectDatabase", L"not built yet: no connection");
  return false;
}

bool TSetupMainForm::DisconnectDatabase() {
  LogStep(L"DisconnectDatabase", L"not built yet: nothing to do");
  return true;
}

}  // namespace setup
