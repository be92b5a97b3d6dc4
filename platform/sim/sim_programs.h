// Programs on the simulated PC: the text that stands in for a program's binary, Windows command
// lines, and the host's 7-Zip.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_command_line.h"
#include "platform/sim/sim_program_text.h"

namespace sim {

// The arguments of a 7-Zip command line with every Windows path (also after -o) replaced by
// what mapPath gives for it.
std::vector<std::wstring> MapSevenZipArguments(const std::vector<std::wstring>& args,
                                               const std::function<std::wstring(const std::wstring&)>& mapPath);

// Runs a host program with its output discarded; its exit code, or -1 when it could not start.
int RunHostProgram(const std::vector<std::string>& argv);
// The same with its standard output into outFd (-1: discarded), and its standard error there
// too when errorsToo.
int RunHostProgram(const std::vector<std::string>& argv, int outFd, bool errorsToo);

// Which of Windows' own tools a bare program name names ("net", "netsh", "regedit",
// "regsvr32"), or "" for none.
std::wstring BareToolName(const std::wstring& file);

}  // namespace sim
