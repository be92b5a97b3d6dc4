// Windows command lines read by the rules of the programs that read them. Portable: the
// simulated PC and the stand-ins that do a program's text on real Windows share them.
#pragma once

#include <string>
#include <vector>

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

}  // namespace sim
