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

// The Korean font installer, run when "malgun.ttf" is not registered.
inline constexpr wchar_t KoreanFontPackage[] = L"VistaFont_KOR.exe";
// The Windows themes, unpacked into Windows\Resources\Themes.
inline constexpr wchar_t ThemesArchive[] = L"Themes.7z";
// The remote support control (registered) and its description, copied side by side.
inline constexpr wchar_t RemoteSupportControl[] = L"ezHelpClientCotrol.ocx";
inline constexpr wchar_t RemoteSupportDescription[] = L"ezHelpClient.inf";

// Whether an entry of the installation folder's "*.reg" listing is a registry file to import:
// a file whose name is not empty and does not begin with ".".
bool IsRegistryImportFile(const std::wstring& name, bool isFolder);

}  // namespace setup
