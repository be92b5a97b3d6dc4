// What the setup registers with Windows for the installed programs, and removes again: the
// shortcuts, the controls that register themselves, and the firewall rules.
#pragma once

#include <string>

#include "core/context.h"

namespace setup {

// ---- shortcuts (shell/shortcuts.cpp) ----
bool CreateShortcut(StepContext& c, const std::wstring& Target, const std::wstring& Arguments, const std::wstring& LinkName,
                    const std::wstring& ProgramGroup, bool OnDesktop, bool InProgramGroup);
std::wstring FindShortcut(StepContext& c, const std::wstring& Folder, const std::wstring& TargetName);
void DeleteShortcut(StepContext& c, const std::wstring& TargetName, bool FromDesktop, bool FromProgramsMenu);

// ---- controls (shell/controls.cpp) ----
// Self-registers a control in-process: verifies its signature, loads it, calls its
// DllRegisterServer, frees it. A failure is thrown and ends the install run.
void RegisterControl(StepContext& c, const std::wstring& File);

// ---- firewall (shell/firewall.cpp) ----
// Adds the firewall rules for the engine's port and the programs of Folder ("": the chosen
// installation folder), or deletes the program rules when Allow is false.
void SetFirewallRules(StepContext& c, const std::wstring& Folder, bool Allow);

}  // namespace setup
