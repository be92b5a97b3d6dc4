// Decisions about the earlier installation and the source folder that need no I/O.
#include "probe/leftovers.h"

#include "core/setup_const.h"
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

bool IsNumberedSourceFolder(const std::wstring& folder, const std::wstring& tempFolder) {
  std::wstring prefix = text::Lower(text::AddBackslash(tempFolder) + L"7ZipSfx.");
  std::wstring f = text::Lower(text::AddBackslash(folder));
  if (tempFolder.empty() || f.size() != prefix.size() + 4 || f.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < prefix.size() + 3; ++i)
    if (f[i] < L'0' || f[i] > L'9') return false;
  return true;  // the fourth character is the backslash AddBackslash put or kept there
}

bool StartedFromSfxFolder(const std::wstring& modulePath, const std::wstring& tempFolder) {
  size_t cut = modulePath.find_last_of(L'\\');
  return cut != std::wstring::npos && IsNumberedSourceFolder(modulePath.substr(0, cut + 1), tempFolder);
}

bool MayDeleteSourceFolder(const std::wstring& sourceFolder, const std::wstring& tempFolder, bool ownedByThisRun) {
  return ownedByThisRun && IsNumberedSourceFolder(sourceFolder, tempFolder);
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
