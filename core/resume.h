// The resume record and the restart: a run that must restart Windows records the selection and
// the folder and registers the setup to run once at the next logon, which restores them.
#pragma once

#include "core/context.h"

namespace setup {

// The values of the application key that hold the resume record.
inline constexpr const wchar_t* kResumeOptionValue = L"SetupOption";
inline constexpr const wchar_t* kResumeFolderValue = L"SetupFolder";

// Reads the selection, the installation folder, SevenZipSetupFile and the executable's path.
// Changes the RunOnce value "CorvelMart Setup" (only when the RunOnce key exists) and the
// application key's "SetupOption" and "SetupFolder" (the key created when missing).
void SaveResumeState(StepContext& c);
// A resume record (a readable "SetupOption") waits for the setup the restart starts.
bool ResumeRecordPending(plat::Platform& platform);
// Tells the user, then asks Windows to restart (with /norestart only notes that a restart is
// due); the caller closes the window.
void RestartWindows(StepContext& c);

}  // namespace setup
