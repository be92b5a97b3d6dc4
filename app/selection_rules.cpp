// Decisions of component selection that need no I/O.
#include "app/selection_rules.h"

#include "core/setup_const.h"
#include "platform/text.h"

namespace setup {

EditionRuleOutcome DecideEditionRule(int picked, int32_t major, int32_t minor, int32_t servicePack, uint8_t editionCode) {
  EditionRuleOutcome out;
  auto refuse = [&out](std::wstring message, int replacement) {
    out.refused = true;
    out.message = std::move(message);
    out.replacement = replacement;
    return out;
  };
  // Comes before the edition rule below, so a supermarket edition on Windows 6 or later gets the
  // Windows message; both rules replace item 3 with 2.
  if (picked == 3 && major > 5)
    return refuse(text::Format(L"%s은(는)\rWindows Vista, Windows 7 이상에는 설치할 수 없습니다.", {std::wstring(SQLEngineNames[3])}), 2);
  // Service packs count only for 6.0 and 6.1: 6.0 needs 2, 6.1 needs 1, and 6.2 passes with 0.
  // Everything below 6 is too old.
  bool tooOldFor2012 = major < 6 || (major == 6 && minor == 0 && servicePack < 2) || (major == 6 && minor == 1 && servicePack < 1);
  if (picked == 0 && tooOldFor2012)
    return refuse(text::Format(L"%s은(는)\rWindows Vista/2008 SP2 이상 또는\rWindows 7/2008R2 SP1 이상에서 설치할 수 있습니다.", {std::wstring(SQLEngineNames[0])}), 1);
  if (picked == 3 && IsSupermarketEdition(editionCode))
    return refuse(text::Format(L"%s을(를) 사용하려면\r%s 이상을 설치하여야 합니다.", {std::wstring(ProductTitle), std::wstring(SQLEngineNames[2])}), 2);
  return out;
}

// Supermarket editions start on 2 because DecideEditionRule refuses them item 3.
int DefaultEngineIndex(uint8_t editionCode) { return IsSupermarketEdition(editionCode) ? 2 : 3; }

bool NeedsRestartWarning(double powerShellVersion, bool engineChosen, int engineIndex) {
  return powerShellVersion == 0 && engineChosen && (engineIndex == 0 || engineIndex == 1);
}

// Editions 5, 6 and 7 are meant, both ends included. The version must equal 8.0 exactly.
bool Refuses2000Engine(unsigned editionCode, double sqlVersion, bool programChosen) {
  return editionCode >= 5 && editionCode <= 7 && sqlVersion == 8.0 && programChosen;
}

}  // namespace setup
