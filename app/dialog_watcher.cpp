// The watcher that answers the security-module installers' dialogs on the 500 ms timer.
//
// This subsystem has not been built yet. The timer stays disabled until the VAN module step
// switches it on, so the handler has nothing to answer; it says so in the log if it ever runs.
#include "app/setup_main.h"

namespace setup {

void TSetupMainForm::TimerTimer(ui::Control*) { LogStep(L"TimerTimer", L"not built yet: nothing to do"); }

}  // namespace setup
