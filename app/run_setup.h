// The program: creates the main window object, shows it unless creation ended the program or
// chose uninstall mode, runs the message loop, destroys the window object. Both builds call it.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "ui/form.h"

namespace setup {

// args: the command line without the executable (switches included; they are taken out here).
// The journal of platform receives the start-up facts and every event of the run.
// Returns the process exit code (0). planOnly (the rehearsal's --plan): the install button and a
// confirmed removal record their plan in the journal and end the run with nothing applied.
int RunSetup(plat::Platform& platform, ui::WindowHost& host, const std::vector<std::wstring>& args, bool planOnly = false);

// Settings that cannot be used (SettingsProblem's message): the error box (answered by itself
// when a box answerer is set, and logged), the exit record and 1639. Nothing else is touched.
int RefuseSettings(plat::Platform& platform, const std::wstring& why);

// "MartSetup_<yyyymmdd>_<hhmmss>.log" for the given time.
std::wstring LogFileName(const plat::LocalTime& t);

}  // namespace setup
