// The rehearsal's user: a script of answers and actions (docs/script-format.md). One parser for
// the rehearsal and for the technician that plays the same script against the real program under
// Wine (tests/wine/technician.cpp): this file and platform/text.cpp build with MinGW too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rehearse {

// How the next box that matches gets answered.
struct AnswerRule {
  int answer = 0;          // a button id (plat::kIdYes ...)
  std::wstring whenText;   // empty: any box; else a part of the box's text or caption
  bool used = false;
  int line = 0;
};

// What the next folder picker returns (empty optional: the user cancels).
struct BrowseRule {
  std::optional<std::wstring> folder;
  bool used = false;
  int line = 0;
};

enum class Verb { Tick, Untick, Click, Pick, Type, Close, Wait, EndProgram, Key };

struct Action {
  Verb verb = Verb::Wait;
  std::wstring control;   // control name (Tick/Untick/Click/Pick/Type)
  std::wstring value;     // Pick: index or item text; Type: text; EndProgram: image name; Key: enter, esc, up, down
  uint64_t waitMs = 0;    // Wait
  std::optional<uint64_t> atMs;  // "at T": not before virtual time T (and then also during waits)
  std::wstring afterBox;  // "after "…"": right after a box whose text holds this
  bool done = false;
  bool ready = false;     // for afterBox actions: the box has been seen
  int line = 0;
  std::wstring source;    // the line as written
};

struct Script {
  std::vector<AnswerRule> answers;
  std::vector<BrowseRule> browses;
  std::vector<Action> actions;
};

// Parses the script text. On error returns false with a message naming the line.
bool ParseScript(const std::wstring& text, Script& out, std::wstring& error);

// The rule that answers a box: the first unused one whose text is part of the box's text or
// caption, or that has no text; null when none is left (the box gets its default button).
AnswerRule* NextAnswerRule(Script& script, const std::wstring& boxText, const std::wstring& caption);

// Splits a script line into words; "double quoted" words may hold spaces, \" and \\ escapes.
bool SplitWords(const std::wstring& line, std::vector<std::wstring>& words);

}  // namespace rehearse
