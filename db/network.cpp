// Database network access: the engine's TCP port and the firewall rules.
//
// This subsystem has not been built yet: each operation does nothing and says so in the log.
#include "app/setup_main.h"

namespace setup {

void TSetupMainForm::SetFirewallRules(const std::wstring&, bool) {
  LogStep(L"SetFirewallRules", L"not built yet: nothing to do");
}

}  // namespace setup
