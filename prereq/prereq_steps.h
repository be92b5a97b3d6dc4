// The install steps that prepare Windows: the runtime components (steps 1 to 3) and the fonts,
// themes and support tools (steps 8 and 9). Each takes the run's context and gives false when
// the install run is to stop.
#pragma once

#include "core/context.h"

namespace setup {

bool InstallDotNetFramework(StepContext& c);
bool InstallWindowsInstaller(StepContext& c);
// After PowerShell is installed: the resume record, a restart of Windows and the window's
// closing; false (the run goes on after the restart).
bool InstallPowerShell(StepContext& c);
bool InstallFonts(StepContext& c);
bool InstallThemesAndTools(StepContext& c);

}  // namespace setup
