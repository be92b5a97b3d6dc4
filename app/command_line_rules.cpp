#include "app/command_line_rules.h"

namespace setup {

namespace {
bool IsSeparator(wchar_t c) { return c <= L' '; }
}  // namespace

std::vector<std::wstring> SplitSetupCommandLine(const std::wstring& line) {
  std::vector<std::wstring> words;
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    while (i < n && (IsSeparator(line[i]) || (line[i] == L'"' && i + 1 < n && line[i + 1] == L'"'))) i += line[i] == L'"' ? 2 : 1;
    if (i >= n) break;
    std::wstring word;
    while (i < n && !IsSeparator(line[i])) {
      if (line[i] != L'"') {
        word += line[i++];
        continue;
      }
      for (++i; i < n && line[i] != L'"'; ++i) word += line[i];
      if (i < n) ++i;  // the closing quote
    }
    if (word.empty()) break;  // a lone quote at the end
    words.push_back(word);
  }
  return words;
}

}  // namespace setup
