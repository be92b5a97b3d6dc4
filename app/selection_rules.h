// Decisions of the component selection that need no I/O.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// What the engine edition rules do with a picked edition on this Windows.
struct EditionRuleOutcome {
  bool refused = false;
  std::wstring message;  // the error box text when refused
  int replacement = -1;  // the item selected instead when refused
};
EditionRuleOutcome DecideEditionRule(int picked, int32_t major, int32_t minor, int32_t servicePack, uint8_t editionCode);

// The edition selected when the lists are filled.
int DefaultEngineIndex(uint8_t editionCode);

// The restart warning before the run: PowerShell missing and 2012 or 2008 R2 chosen.
bool NeedsRestartWarning(double powerShellVersion, bool engineChosen, int engineIndex);
// The 2000 engine blocks the programs of the supermarket editions.
bool Refuses2000Engine(unsigned editionCode, double sqlVersion, bool programChosen);

}  // namespace setup
