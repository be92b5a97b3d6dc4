#include "prereq/fonts_rules.h"

#include "platform/text.h"

namespace setup {

KoreanFonts FindKoreanFonts(const std::vector<std::wstring>& fontFiles) {
  KoreanFonts found;
  for (const std::wstring& file : fontFiles) {
    std::wstring lower = text::Lower(file);
    if (lower == L"malgun.ttf") found.malgun = true;
    else if (lower == L"hmfmmuex.ttc") found.human = true;
    if (found.Both()) break;
  }
  return found;
}

bool IsRegistryImportFile(const std::wstring& name, bool isFolder) {
  return !isFolder && !name.empty() && name[0] != L'.' && text::WildcardMatch(L"*.reg", name);
}

}  // namespace setup
