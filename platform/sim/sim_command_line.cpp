/*
 * Turns one command line into words under three sets of quoting rules. SplitCommandLine gives
 * backslashes before a quote a meaning of their own, while the other two share
 * SplitWithPlainBackslashes and differ in whether a doubled quote inside quoting stands for one.
 * An unclosed quote runs to the end of the line in each of them.
 */
#include "platform/sim/sim_command_line.h"

namespace sim {

std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
  std::vector<std::wstring> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= line.size()) break;
    std::wstring arg;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      wchar_t c = line[i];
      if (c == L'\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == L'\\') { ++n; ++i; }
        if (i < line.size() && line[i] == L'"') {
          arg.append(n / 2, L'\\');
          if (n % 2) arg.push_back(L'"');
          else quoted = !quoted;
        } else {
          arg.append(n, L'\\');
          // The run ended on a character not yet handled; stepping back lets the loop's ++i land
          // on it.
          --i;
        }
      } else if (c == L'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') { arg.push_back(L'"'); ++i; }
        else quoted = !quoted;
      } else if ((c == L' ' || c == L'\t') && !quoted) {
        break;
      } else {
        arg.push_back(c);
      }
    }
    out.push_back(arg);
  }
  return out;
}

namespace {
// Words separated by blanks and tabs outside quotes; a double quote starts or ends quoting and a
// backslash is an ordinary character. With doubledQuote, two quotes inside quoting stand for one.
std::vector<std::wstring> SplitWithPlainBackslashes(const std::wstring& line, bool doubledQuote) {
  std::vector<std::wstring> out;
  std::wstring arg;
  // inArg tells an empty quoted word from no word: "" sets it without adding a character and still
  // yields an argument.
  bool quoted = false, inArg = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const wchar_t c = line[i];
    if (c == L'"' && doubledQuote && quoted && i + 1 < line.size() && line[i + 1] == L'"') {
      arg.push_back(L'"');
      ++i;
    } else if (c == L'"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == L' ' || c == L'\t') && !quoted) {
      if (inArg) out.push_back(arg);
      arg.clear();
      inArg = false;
    } else {
      arg.push_back(c);
      inArg = true;
    }
  }
  if (inArg) out.push_back(arg);
  return out;
}
}  // namespace

std::vector<std::wstring> SplitSevenZipCommandLine(const std::wstring& line) { return SplitWithPlainBackslashes(line, false); }

std::vector<std::wstring> SplitMsiCommandLine(const std::wstring& line) { return SplitWithPlainBackslashes(line, true); }

}  // namespace sim
