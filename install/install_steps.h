// The install steps that install the product: the engine (step 4), the database (5), the
// program files (6), the VAN module (7) and the registration (10). Each takes the run's context
// and gives false when the install run is to stop.
#pragma once

#include <string>
#include <vector>

#include "core/context.h"

namespace setup {

bool InstallSQLEngine(StepContext& c);
// Stops MSSQLSERVER, writes SQLPort into the engine's configuration and starts it again.
void ConfigureSQLServerNetwork(StepContext& c);
bool InstallDatabaseFile(StepContext& c);
// The ".sql" keys of DN_FileInfo.ini's DOWNLOADINFO go (the database step's last part).
void ClearScriptRecord(StepContext& c);
bool InstallProgramFiles(StepContext& c);
// What InstallProgramFiles would do now, as lines: reads what it reads before it copies (the
// manifest fetched into the source folder); changes nothing else.
std::vector<std::wstring> ProgramFilesPlanLines(StepContext& c);
bool InstallVanModule(StepContext& c);
bool RegisterProgram(StepContext& c);

}  // namespace setup
