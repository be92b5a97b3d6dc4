// Decisions of the fonts and themes steps that need no I/O.
#pragma once

#include <string>
#include <vector>

namespace setup {

// Which of the two Korean font files the Fonts key registers, from its values' data in the
// key's order. The scan stops once both are found.
struct KoreanFonts {
  bool malgun = false;  // "malgun.ttf"
  bool human = false;   // "hmfmmuex.ttc"
  bool Both() const { return malgun && human; }
};
KoreanFonts FindKoreanFonts(const std::vector<std::wstring>& fontFiles);

// Whether an entry of the installation folder's "*.reg" listing is a registry file to import:
// a file whose name is not empty and does not begin with ".".
bool IsRegistryImportFile(const std::wstring& name, bool isFolder);

}  // namespace setup
