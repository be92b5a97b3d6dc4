/*
 * Turns the command line and the INI file into one Settings value. SplitCommandLine first lifts
 * the known switches out of the arguments; LoadSettings then starts from the built-in defaults,
 * lays the INI values over them and applies the switches last, so a switch wins. The path helpers
 * only cut strings and do not look at the disk.
 */
#include "app/settings.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace setup {

namespace {
constexpr const wchar_t* kSwitchNames[] = {L"UpdateServerAddress", L"DatabasePassword", L"TitleWebAddress"};
}

CommandLine SplitCommandLine(const std::vector<std::wstring>& args) {
  CommandLine cmd;
  for (const auto& a : args) {
    bool isSwitch = false;
    for (const wchar_t* name : kSwitchNames) {
      // The equals sign is part of the match: "/TitleWebAddress" alone stays positional, while
      // "/TitleWebAddress=" is a switch with an empty value.
      std::wstring prefix = L"/" + std::wstring(name) + L"=";
      if (text::StartsWithNoCase(a, prefix)) {
        // Stores the spelling from the table, not the typed one, so LoadSettings can compare names
        // exactly.
        cmd.switches.emplace_back(name, a.substr(prefix.size()));
        isSwitch = true;
        break;
      }
    }
    if (!isSwitch) cmd.positional.push_back(a);
  }
  return cmd;
}

Settings LoadSettings(plat::Platform& platform, const std::wstring& iniPath, const CommandLine& cmd) {
  Settings s;
  if (platform.FileExists(iniPath)) {
    s.updateServerAddress = platform.GetProfileString(iniPath, L"Setup", L"UpdateServerAddress", s.updateServerAddress);
    s.databasePassword = platform.GetProfileString(iniPath, L"Setup", L"DatabasePassword", s.databasePassword);
    s.titleWebAddress = platform.GetProfileString(iniPath, L"Setup", L"TitleWebAddress", s.titleWebAddress);
    // Blank entries are dropped: "A, ,B" gives A and B.
    for (const auto& t : text::Split(platform.GetProfileString(iniPath, L"Setup", L"TrustedSigners", L""), L','))
      if (!text::Trim(t).empty()) s.trustedSigners.push_back(text::Trim(t));
  }
  // Applied in command-line order, so the last of a repeated switch counts, and an empty value
  // replaces the INI value too.
  for (const auto& [name, value] : cmd.switches) {
    if (name == L"UpdateServerAddress") s.updateServerAddress = value;
    else if (name == L"DatabasePassword") s.databasePassword = value;
    else if (name == L"TitleWebAddress") s.titleWebAddress = value;
  }
  // The base address carries no trailing slash: the folders are appended with one.
  while (!s.updateServerAddress.empty() && s.updateServerAddress.back() == L'/') s.updateServerAddress.pop_back();
  return s;
}

std::wstring FolderOf(const std::wstring& path) {
  size_t p = path.find_last_of(L"\\/");
  return p == std::wstring::npos ? std::wstring() : path.substr(0, p + 1);
}

// A colon also ends the folder part: "C:a.exe" gives "a.exe". A path ending in a separator gives
// "".
std::wstring FileNameOf(const std::wstring& path) {
  size_t p = path.find_last_of(L"\\/:");
  return p == std::wstring::npos ? path : path.substr(p + 1);
}

}  // namespace setup
