// Programs on the simulated PC: the text that stands in for a program's binary, Windows command
// lines, and the host's 7-Zip.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_program_text.h"

namespace sim {

// Splits a command line into arguments the way CommandLineToArgvW does.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line);

// Splits a command line the way 7-Zip does: a double quote only starts or ends quoting, and a
// backslash is an ordinary character (so -o"C:\out\" names C:\out\).
std::vector<std::wstring> SplitSevenZipCommandLine(const std::wstring& line);

// Splits a command line the way Windows Installer reads its properties (msiexec's documented
// rule: PROPERTY="Embedded ""Quotes"" White Space"): a double quote starts or ends quoting, two
// quotes inside quoting stand for one, and a backslash is an ordinary character.
std::vector<std::wstring> SplitMsiCommandLine(const std::wstring& line);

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
