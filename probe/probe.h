// The probe: what is on this PC before anything is installed (Windows facts, the installed
// components, the earlier installation, the folders that are not ours) and the source folder
// the run's downloads go to. Filled at start-up into ProbeState and RunState; the steps that
// install a component probe again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "platform/platform.h"

namespace setup {

// ---- Windows facts (probe/windows_facts.cpp) ----
void GetWindowsVersion(plat::Platform& platform, const std::wstring& SystemFolder, int32_t& Major, int32_t& Minor, int32_t& ServicePack,
                       bool& Server, bool& Is64bit, bool& Embedded);
// "major.minor" of a file's version stamp ("" when the file is missing).
std::wstring GetFileVersionMajorMinor(plat::Platform& platform, const std::wstring& FileName);
// "a.b.c.d" of a file's version stamp ("" when it has none).
std::wstring GetFileVersionText(plat::Platform& platform, const std::wstring& FileName);

// ---- installed components (probe/components.cpp) ----
// Reads the .NET, Windows Installer, PowerShell and SQL Server keys and files, the engine's
// port (in the view the engine reads) and, with TestDatabase, the product database; writes the
// version fields, SQLPort (once) and DBFileInstalled, and shows the engine choice locked when
// one is found. False when SQL Server has only another instance: the box is shown and the
// window must close.
bool DetectInstalledComponents(StepContext& c, bool TestDatabase);
// Whether the engine of SQLVersion keeps its configuration in the native (64-bit) view.
bool SQLEngineInNativeView(StepContext& c);

// ---- the earlier installation and the source folder (probe/installed_program.cpp) ----
// The installation folder (recorded, or the default), the programs and the VAN module found
// there, shown as the window's starting selection.
void FindInstalledProgram(StepContext& c);
// Chooses the source folder under the temporary folder (emptying a numbered leftover of an
// earlier run, or taking the one the run before a restart kept).
void CleanLeftovers(StepContext& c);

// ---- folders that are not ours (probe/protected_folders.cpp) ----
// The folders no installation folder may be or contain (see SetupFolderProblem), each as
// Windows names it and in its long form.
std::vector<std::wstring> ProtectedFolderList(StepContext& c);
// The long form of a path: its longest existing part with every short name resolved, followed
// by the rest as given; "" when nothing of it past the root exists.
std::wstring LongFolderForm(StepContext& c, const std::wstring& Path);

}  // namespace setup
