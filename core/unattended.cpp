/*
 * Turns the split command line into the options of an unattended run, or into one error text, and
 * serves that run later: it writes options back as switches for the resume entry, answers message
 * boxes and gives the exit code. ReadUnattendedOptions drives the reading and hands each switch
 * that is not a setting to ReadSwitchValue, which uses the value checks. The first refused switch
 * ends the reading with an empty result.
 */
#include "core/unattended.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace setup {

namespace {
// Values of /engine= and /security=, at their list item's index.
constexpr const wchar_t* kEngineValues[] = {L"2012", L"2008r2", L"2005"};
constexpr const wchar_t* kSecurityValues[] = {L"none", L"softforum", L"softcamp", L"softcamp-ps2"};

// Letter case is ignored, so "2008R2" gives 1. Index 0 is a valid hit; callers must test the
// optional, not the number in it.
template <size_t N>
std::optional<int> IndexOf(const wchar_t* const (&values)[N], const std::wstring& value) {
  for (size_t i = 0; i < N; ++i)
    if (text::EqualsNoCase(value, values[i])) return static_cast<int>(i);
  return std::nullopt;
}

template <size_t N>
std::wstring Choices(const wchar_t* const (&values)[N]) {
  return text::Join(std::vector<std::wstring>(std::begin(values), std::end(values)), L"|");
}

bool ReadComponents(const std::wstring& value, UnattendedOptions& o, std::wstring& error) {
  // Clearing all five first makes the list complete: "back,db" sets the other three to false
  // instead of leaving them unset, and a repeated /components= replaces the earlier one.
  o.back = o.pos = o.van = o.engine = o.dbFile = false;
  for (const std::wstring& raw : text::Split(value, L',')) {
    std::wstring c = text::Lower(text::Trim(raw));
    std::optional<bool>* box = c == L"back" ? &o.back : c == L"pos" ? &o.pos : c == L"van" ? &o.van : c == L"engine" ? &o.engine : c == L"db" ? &o.dbFile : nullptr;
    if (!box) {
      error = L"/components=" + value + L": '" + raw + L"' is no component (back, pos, van, engine, db)";
      return false;
    }
    *box = true;
  }
  return true;
}

// A value the resume entry carries must come back from it exactly (see UnattendedSwitchText).
std::wstring CarriedValueProblem(const std::wstring& value) {
  for (wchar_t c : value) {
    // UnattendedSwitchText puts the value between double quotes, so a quote inside it would end
    // the argument early.
    if (c == L'"') return L"a double quote cannot be carried into the resume entry";
    if (c < L' ' || c == 0x7F) return L"a line break or another control character is not allowed";
  }
  return L"";
}

// Expects an empty error on entry, because the last line reads success from it. A refused value
// may already be stored in o, which the caller then drops.
bool ReadSwitchValue(const std::wstring& name, const std::wstring& value, UnattendedOptions& o, std::wstring& error) {
  if (name == L"quiet" || name == L"passive") {
    RunMode mode = name == L"quiet" ? RunMode::Quiet : RunMode::Passive;
    // Repeating the same mode passes, but /quiet with /passive is refused in either order; here
    // the last one does not win.
    if (o.mode != RunMode::Window && o.mode != mode) {
      error = L"/quiet and /passive exclude each other";
      return false;
    }
    o.mode = mode;
  } else if (name == L"norestart") {
    o.noRestart = true;
  } else if (name == L"overwrite-database") {
    o.overwriteDatabase = true;
  } else if (value.empty()) {
    // "/dir=" with nothing after the "=" ends here. The switches that stand alone have an empty
    // value by nature and must be handled before this test.
    error = L"/" + name + L" needs a value";
    return false;
  } else if (name == L"log" || name == L"dir") {
    if (std::wstring why = CarriedValueProblem(value); !why.empty()) error = L"/" + name + L"=" + value + L": " + why;
    (name == L"log" ? o.logFile : o.folder) = value;
  } else if (name == L"components") {
    return ReadComponents(value, o, error);
  } else if (name == L"engine") {
    // The condition tests whether an item was found, not its index: "2012" stores 0 and passes.
    if (!(o.engineItem = IndexOf(kEngineValues, value))) error = L"/engine=" + value + L": not one of " + Choices(kEngineValues);
  } else if (name == L"security") {
    if (!(o.securityItem = IndexOf(kSecurityValues, value))) error = L"/security=" + value + L": not one of " + Choices(kSecurityValues);
  } else if (name == L"dbserver") {
    if (std::wstring why = DatabaseServerProblem(value); !why.empty()) error = L"/dbserver=" + value + L": " + why;
    o.dbServer = value;
  } else if (name == L"dbname") {
    if (std::wstring why = DatabaseNameProblem(value); !why.empty()) error = L"/dbname=" + value + L": " + why;
    o.dbName = value;
  }
  return error.empty();
}
}  // namespace

std::optional<UnattendedOptions> ReadUnattendedOptions(const CommandLine& cmd, std::wstring& error) {
  error.clear();
  // Tested first so that the message names the real mistake: "/quite /norestart" reports /quite,
  // not a need for /quiet.
  if (!cmd.unknownSwitches.empty()) {
    error = L"unknown switch " + cmd.unknownSwitches.front() +
            L" (known: /quiet /passive /norestart /log /components= /engine= /security= /dir= /dbserver= /dbname= "
            L"/overwrite-database "
            L"/UpdateServerAddress= /DatabasePassword= /TitleWebAddress= /uninstall)";
    return std::nullopt;
  }
  // The loop below skips the settings, so this is where a bare /DatabasePassword as the last
  // argument is refused; "/DatabasePassword=" passes with an empty value.
  if (!cmd.withoutValue.empty()) {
    error = L"/" + cmd.withoutValue.front() + L" needs a value";
    return std::nullopt;
  }
  UnattendedOptions o;
  bool companion = false;
  // Every occurrence is checked, even one that a later switch overrides: "/engine=2000
  // /engine=2005" is refused at the first.
  for (const auto& [name, value] : cmd.switches) {
    if (IsSettingSwitch(name)) continue;  // settings, not options of unattended runs
    if (!ReadSwitchValue(name, value, o, error)) return std::nullopt;
    // Collected here and judged after the loop, so that /dir= may stand before /quiet.
    companion = companion || (name != L"quiet" && name != L"passive");
  }
  // Switches are already taken out of the positions, so "/quiet /uninstall D:\POS\" still has
  // /uninstall in front.
  if (o.unattended() && !cmd.positional.empty() && text::EqualsNoCase(cmd.positional.front(), L"/uninstall")) {
    error = L"/uninstall asks its question and does not run with /quiet or /passive";
    return std::nullopt;
  }
  if (companion && !o.unattended()) {
    error = L"/norestart, /log, /components=, /engine=, /security=, /dir=, /dbserver=, /dbname= and /overwrite-database "
            L"need /quiet or /passive";
    return std::nullopt;
  }
  return o;
}

namespace {
bool AsciiLetterOrDigit(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'); }
bool HangulLetter(wchar_t c) { return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x3131 && c <= 0x318E); }
std::wstring Shown(wchar_t c) {
  if (c < L' ' || c == 0x7F) return L"a control character";
  return c == L' ' ? L"a blank" : L"'" + std::wstring(1, c) + L"'";
}
}  // namespace

// Accepts host names and dotted addresses such as 192.168.0.5. A backslash, comma or colon is
// refused, and so are the quotes and control characters that the resume entry could not carry.
std::wstring DatabaseServerProblem(const std::wstring& server) {
  if (server.empty()) return L"no server named";
  if (server.size() > 253) return L"longer than 253 characters";
  size_t label = 0;
  // Runs one step past the end so that the last part is checked like one followed by a dot; "db."
  // fails there with an empty part.
  for (size_t i = 0; i <= server.size(); ++i) {
    if (i == server.size() || server[i] == L'.') {
      // Must come before the '-' test: with a leading dot, i is 0 and i - 1 would wrap around. In
      // "db-.local" the dot is at i = 3 with label 3, so the test looks at positions 2 and 0 and
      // finds the '-'.
      if (label == 0) return L"an empty part between dots";
      if (label > 63) return L"a part longer than 63 characters";
      if (server[i - 1] == L'-' || server[i - label] == L'-') return L"a part starts or ends with '-'";
      label = 0;
      continue;
    }
    wchar_t c = server[i];
    if (!AsciiLetterOrDigit(c) && c != L'-' && c != L'_') return Shown(c) + L" is not allowed in a host name or address";
    ++label;
  }
  return L"";
}

std::wstring DatabaseNameProblem(const std::wstring& name) {
  if (name.empty()) return L"no name given";
  if (name.size() > 123) return L"longer than 123 characters";
  for (size_t i = 0; i < name.size(); ++i) {
    wchar_t c = name[i];
    // Digits are kept apart from letters because they may not come first: "mart1" passes, "1mart"
    // does not.
    bool letter = HangulLetter(c) || (AsciiLetterOrDigit(c) && !(c >= L'0' && c <= L'9'));
    if (i == 0 && !letter && c != L'_') return L"it must start with a letter or '_'";
    if (!letter && !AsciiLetterOrDigit(c) && c != L'_' && c != L'-') return Shown(c) + L" is not allowed in a database name";
  }
  return L"";
}

std::wstring UnattendedSwitchText(const UnattendedOptions& o) {
  if (!o.unattended()) return L"";
  // Each switch with a value is one argument, name and value joined by "=" and the whole in
  // double quotes: the setup's own splitter gives back what stands between the quotes, and a
  // value can neither end the argument nor stand as a switch of its own.
  auto carried = [](const wchar_t* name, const std::wstring& value) { return L" \"/" + std::wstring(name) + L"=" + value + L"\""; };
  // Every piece begins with a blank, so the text can be appended as it is: a quiet run with folder
  // D:\POS gives /quiet "/dir=D:\POS" after a leading blank.
  std::wstring t = o.mode == RunMode::Quiet ? L" /quiet" : L" /passive";
  if (o.noRestart) t += L" /norestart";
  if (o.overwriteDatabase) t += L" /overwrite-database";
  if (!o.logFile.empty()) t += carried(L"log", o.logFile);
  // The selection itself travels in the resume record; only what the boxes need goes again.
  if (!o.folder.empty()) t += carried(L"dir", o.folder);
  // The database dialog is asked by the last step, after the restart.
  if (!o.dbServer.empty()) t += carried(L"dbserver", o.dbServer);
  if (!o.dbName.empty()) t += carried(L"dbname", o.dbName);
  return t;
}

// These are the Windows Installer exit codes, which deployment tools know: 3010 means success with
// a restart still due, 1641 success with the restart under way.
int ExitCodeFor(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed: return 0;
    case RunOutcome::RestartNeeded: return 3010;
    case RunOutcome::RestartStarted: return 1641;
    case RunOutcome::Cancelled: return 1602;
    case RunOutcome::Failed: return 1603;
    case RunOutcome::AlreadyRunning: return 1618;
    case RunOutcome::BadCommandLine: return 1639;
  }
  return 1603;
}

int UnattendedAnswer(const std::wstring& text, unsigned flags, const UnattendedOptions& o) {
  // The low four bits of the flags hold the button set; icon and default button lie above them and
  // must not affect the comparison. Any other set of buttons is answered with OK.
  if ((flags & 0xF) != plat::mb::kYesNo) return plat::kIdOk;
  // The two questions a switch answers: the folder change and the database overwrite.
  bool folderChange = text.find(L"를 변경하시겠습니까?") != std::wstring::npos;
  // The question is recognised by its wording. If the message text changes, this must change with
  // it, or the answer falls back to No despite the switch.
  bool databaseOverwrite = text.find(L"지금 덮어쓰시겠습니까?") != std::wstring::npos;
  if (folderChange && !o.folder.empty()) return plat::kIdYes;
  if (databaseOverwrite && o.overwriteDatabase) return plat::kIdYes;
  // Without its switch a question gets No, so an unattended run agrees to overwrite a database
  // only with /overwrite-database.
  return plat::kIdNo;
}

}  // namespace setup
