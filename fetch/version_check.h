// The newer-setup check at start-up.
#pragma once

#include <string>

#include "core/context.h"

namespace setup {

// Fetches SetupVersion.ini (Caption names it in the progress text) and compares its first line
// with the setup's own version stamp. True when the server announces a newer setup: the
// information box has been shown and the program is to end.
bool CheckSetupVersion(StepContext& c, const std::wstring& Caption, const std::wstring& OwnVersion);

}  // namespace setup
