// How the setup reads its own command line.
#pragma once

#include <string>
#include <vector>

namespace setup {

// Splits a whole command line into words the way the classic toolkit's ParamStr reads it:
// words are separated by spaces and control characters; double quotes group what stands between
// them (spaces included) and are removed; a backslash is an ordinary character, so
// /uninstall "D:\POS\" Mart gives "/uninstall", "D:\POS\", "Mart". A word that is only an
// empty pair of quotes is skipped. The program's own name, when the line holds it, is word 0.
std::vector<std::wstring> SplitSetupCommandLine(const std::wstring& line);

}  // namespace setup
