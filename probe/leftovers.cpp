// Decisions about the earlier installation and the source folder that need no I/O.
#include "probe/leftovers.h"

#include "app/setup_const.h"
#include "platform/text.h"

namespace setup {

CandidateUse DecideCandidate(bool exists, const std::vector<std::wstring>& names) {
  if (!exists) return CandidateUse::Create;
  bool empty = true;
  for (const std::wstring& n : names) {
    if (n.empty() || n[0] == L'.') continue;
    empty = false;
    if (text::WildcardMatch(L"*corvel*.*", n)) return CandidateUse::Reuse;
  }
  return empty ? CandidateUse::Reuse : CandidateUse::Skip;
}

std::wstring CandidateFolder(const std::wstring& tempFolder, int n) {
  std::wstring number = std::to_wstring(n);
  while (number.size() < 3) number.insert(number.begin(), L'0');
  return tempFolder + L"7ZipSfx." + number + L"\\";
}

bool StartedFromSfxFolder(const std::wstring& modulePath, const std::wstring& tempFolder) {
  return text::Contains(text::Lower(modulePath), text::Lower(tempFolder + L"7ZipSfx."));
}

std::wstring VanCodeFromListFirstLine(const std::wstring& firstLine) {
  if (firstLine.empty() || firstLine[0] != L'[') return L"";
  std::wstring code;
  for (wchar_t c : firstLine.substr(1))
    if (c != L']') code.push_back(c);
  return code;
}

int VanIndexOfCode(const std::wstring& code) {
  for (int i = 0; i < VanCount; ++i)
    if (code == VanNames[i]) return i;
  return -1;
}

}  // namespace setup
