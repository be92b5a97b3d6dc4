// Decisions of the resume after a restart that need no I/O: the resume record's text, reading it
// back, and the command the RunOnce entry starts.
#pragma once

#include <optional>
#include <string>

namespace setup {

// The selection as the resume record holds it. Item indexes are list indexes; -1 is no item.
struct ResumeSelection {
  bool back = false, pos = false, van = false;
  int vanItem = -1;       // VanModuleComboBox
  int securityItem = 0;   // VanSecurityModuleComboBox
  bool engine = false;
  int engineItem = 0;     // SQLEngineComboBox
  bool dbFile = false;
  bool operator==(const ResumeSelection&) const = default;
};

// "SetupOption": nine characters, one per position (1 back-office, 2 POS, 3 VAN, 4-5 the VAN item
// as two digits, 6 the security item, 7 engine, 8 the engine item, 9 database file). The items of
// a component not chosen are blanks; an item that one position cannot hold (none selected, or
// more digits than it has) is written as blanks too, which reads back as no VAN item and as
// item 0 of the other lists, so the text always keeps its nine characters.
std::wstring ResumeOptionText(const ResumeSelection& s);

// The selection a "SetupOption" text restores; empty when the text is shorter than nine
// characters (nothing is restored then). A box is checked exactly when its position is "1";
// two blanks select no VAN item, a blank selects item 0 of the security and engine lists, and
// anything else is read as a number (TextToInteger: what is no number reads as 0).
std::optional<ResumeSelection> ParseResumeOption(const std::wstring& text);

// The RunOnce entry's data: the setup package when there is one, else the running executable,
// in double quotes, without arguments.
std::wstring ResumeEntryData(const std::wstring& sevenZipSetupFile, const std::wstring& modulePath);

}  // namespace setup
