// The database server settings dialog.
//
// This dialog has not been built yet: showing it does nothing, says so in the log and ends as
// Cancel, so the caller keeps the values it set.
#include "db/db_config_form.h"

#include "app/setup_main.h"

namespace setup {

TSetupDBConfigForm::TSetupDBConfigForm(TSetupMainForm& owner) : owner_(owner) {}

bool TSetupDBConfigForm::ShowModal() {
  owner_.LogStep(L"TSetupDBConfigForm", L"not built yet: closed as Cancel");
  return false;
}

}  // namespace setup
