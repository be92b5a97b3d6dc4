// Fonts on the simulated PC: font resources added to the session, the font-change broadcast,
// and what a font installer does (its font=... lines).
#include <filesystem>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace sim {

namespace fs = std::filesystem;

namespace {
const wchar_t kFontsKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// The file kinds GDI loads; anything else is not a font resource.
bool IsFontFileName(const std::wstring& name) {
  for (const wchar_t* pattern : {L"*.ttf", L"*.ttc", L"*.otf", L"*.fon", L"*.fnt"})
    if (text::WildcardMatch(pattern, name)) return true;
  return false;
}
}  // namespace

int SimPlatform::AddFontResource(const std::wstring& file) {
  // A bare name is looked for in the Fonts folder, as GDI does.
  std::wstring path = file.find_first_of(L"\\/") == std::wstring::npos ? facts_.fontsFolder + L"\\" + file : file;
  int added = 0;
  if (!FileExists(path)) SetLastError(plat::err::kFileNotFound);
  else if (!IsFontFileName(path)) SetLastError(plat::err::kInvalidParameter);
  else added = 1;
  if (added) {
    std::wstring key = text::Lower(LongPathName(path));
    bool known = false;
    for (const auto& f : fonts_) known = known || text::Lower(f) == key;
    if (!known) fonts_.push_back(LongPathName(path));
  }
  journal().Record("font", {{"op", L"add"}, {"file", file}, {"fonts", std::to_wstring(added)}});
  return added;
}

void SimPlatform::BroadcastFontChange() {
  ++fontChanges_;
  journal().Record("font", {{"op", L"broadcast"}, {"message", L"WM_FONTCHANGE"}});
}

// A font installer's font=<file>|<name>: the file goes into the Fonts folder, is registered
// under its name in the Fonts key and added to the session.
void SimPlatform::InstallFontEffect(const std::wstring& file, const std::wstring& name) {
  std::wstring path = facts_.fontsFolder + L"\\" + file;
  auto t = Locate(path, Access::Write);
  if (!t || !WriteFileBytes(*t, "")) return;
  DoRegWriteString(plat::RegRoot::LocalMachine, kFontsKey, name, file);
  AddFontResource(path);
}

}  // namespace sim
