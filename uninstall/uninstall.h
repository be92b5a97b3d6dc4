// The removal of an installation (/uninstall), and of an earlier VAN module before a new one.
#pragma once

#include "core/context.h"
#include "uninstall/removal_plan.h"

namespace setup {

// The removal UninstallProgram would carry out now (reads only): for a folder that is not this
// product's installation, only the refusal.
RemovalPlan BuildRemovalPlan(StepContext& c, bool VanModuleOnly);
// Takes the installation in UninstallFolder (or, with VanModuleOnly, only the VAN and security
// modules) off the PC as its plan says. False only with VanModuleOnly, when files of the old
// VAN module are in use (after its box, the window closing).
bool UninstallProgram(StepContext& c, bool VanModuleOnly);

}  // namespace setup
