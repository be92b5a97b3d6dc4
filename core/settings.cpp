#include "core/settings.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace setup {

namespace {
// Switches that take a value: the settings (SettingSwitches) and these.
constexpr const wchar_t* kValueSwitchNames[] = {L"log", L"components", L"engine", L"security", L"dir", L"dbserver", L"dbname", L"layout"};
// Switches that stand alone: their value is always empty.
constexpr const wchar_t* kFlagNames[] = {L"quiet", L"passive", L"norestart", L"overwrite-database"};
constexpr const wchar_t* kPasswordSwitch = L"DatabasePassword";

const std::vector<const wchar_t*>& SwitchNames() {
  static const std::vector<const wchar_t*> names = [] {
    std::vector<const wchar_t*> all(std::begin(SettingSwitches), std::end(SettingSwitches));
    all.insert(all.end(), std::begin(kValueSwitchNames), std::end(kValueSwitchNames));
    return all;
  }();
  return names;
}

struct SwitchWord {
  const wchar_t* name = nullptr;  // null: not a switch
  bool valueFollows = false;      // the value is the next argument
  std::wstring head, value;       // "/DatabasePassword=" and "x" of "/DatabasePassword=x"
};

SwitchWord ReadSwitch(const std::wstring& arg) {
  SwitchWord w;
  if (arg.size() < 2 || (arg[0] != L'/' && arg[0] != L'-')) return w;
  for (const wchar_t* name : kFlagNames)
    if (text::EqualsNoCase(arg.substr(1), name)) {
      w.name = name;
      w.head = arg;
      return w;
    }
  for (const wchar_t* name : SwitchNames()) {
    std::wstring n(name);
    if (!text::StartsWithNoCase(arg.substr(1), n)) continue;
    size_t end = 1 + n.size();
    if (end == arg.size()) {
      w.name = name;
      w.valueFollows = true;
      w.head = arg;
    } else if (arg[end] == L'=' || arg[end] == L':') {
      w.name = name;
      w.head = arg.substr(0, end + 1);
      w.value = arg.substr(end + 1);
    }
    return w;
  }
  return w;
}

// "/x" or "-x" that is not "/uninstall", the one switch the setup reads as a position.
bool LooksLikeSwitch(const std::wstring& arg) {
  return arg.size() >= 2 && (arg[0] == L'/' || arg[0] == L'-') && !text::EqualsNoCase(arg, L"/uninstall");
}

// "/" or "-" followed by the name of a switch the setup knows, "/uninstall" included, whatever
// follows the name: such an argument is never the value of the switch before it.
bool StartsKnownSwitch(const std::wstring& arg) {
  if (arg.size() < 2 || (arg[0] != L'/' && arg[0] != L'-')) return false;
  const std::wstring rest = arg.substr(1);
  if (text::StartsWithNoCase(rest, L"uninstall")) return true;
  for (const wchar_t* name : kFlagNames)
    if (text::StartsWithNoCase(rest, name)) return true;
  for (const wchar_t* name : SwitchNames())
    if (text::StartsWithNoCase(rest, name)) return true;
  return false;
}

plat::MaskedText ValueOf(const wchar_t* name, const std::wstring& value) {
  if (std::wstring(name) == kPasswordSwitch) return plat::MaskedText::Secret(value);
  if (std::wstring(name) == L"UpdateServerAddress") return plat::AddressText(value);  // its user-info, when it has one
  return plat::MaskedText(value);
}
}  // namespace

bool IsSettingSwitch(const std::wstring& name) {
  for (const wchar_t* setting : SettingSwitches)
    if (name == setting) return true;
  return false;
}

CommandLine SplitCommandLine(const std::vector<std::wstring>& args) {
  CommandLine cmd;
  for (size_t i = 0; i < args.size(); ++i) {
    SwitchWord w = ReadSwitch(args[i]);
    if (!w.name) {
      if (LooksLikeSwitch(args[i])) cmd.unknownSwitches.push_back(args[i]);
      cmd.positional.push_back(args[i]);
      cmd.arguments.push_back(args[i]);
      continue;
    }
    if (w.valueFollows) {
      cmd.arguments.push_back(w.head);
      if (i + 1 < args.size() && !StartsKnownSwitch(args[i + 1])) {
        w.value = args[++i];
        cmd.arguments.push_back(ValueOf(w.name, w.value));
      } else {
        cmd.withoutValue.push_back(w.name);
      }
    } else {
      cmd.arguments.push_back(w.head + ValueOf(w.name, w.value));
    }
    cmd.switches.emplace_back(w.name, w.value);
  }
  return cmd;
}

Settings LoadSettings(plat::Platform& platform, const std::wstring& iniPath, const CommandLine& cmd) {
  Settings s;
  if (platform.FileExists(iniPath)) {
    bool hasSetup = false;
    for (const std::wstring& section : platform.ProfileSectionNames(iniPath)) hasSetup = hasSetup || text::EqualsNoCase(section, L"Setup");
    if (!hasSetup) platform.journal().Note(iniPath + L" has no [Setup] section: the built-in settings are used");
    s.updateServerAddress = platform.GetProfileString(iniPath, L"Setup", L"UpdateServerAddress", s.updateServerAddress);
    s.databasePassword = platform.GetProfileString(iniPath, L"Setup", L"DatabasePassword", s.databasePassword);
    s.titleWebAddress = platform.GetProfileString(iniPath, L"Setup", L"TitleWebAddress", s.titleWebAddress);
    for (const auto& t : text::Split(platform.GetProfileString(iniPath, L"Setup", L"TrustedSigners", L""), L','))
      if (!text::Trim(t).empty()) s.trustedSigners.push_back(text::Trim(t));
    s.trustedSumsKey = platform.GetProfileString(iniPath, L"Setup", L"TrustedSumsKey", s.trustedSumsKey);
  }
  for (const auto& [name, value] : cmd.switches) {
    if (name == L"UpdateServerAddress") s.updateServerAddress = value;
    else if (name == kPasswordSwitch) s.databasePassword = value;
    else if (name == L"TitleWebAddress") s.titleWebAddress = value;
    else if (name == L"TrustedSumsKey") s.trustedSumsKey = value;
  }
  // The base address carries no trailing slash: the folders are appended with one. A folder as
  // the update server (E:\Mart\) loses its trailing backslashes the same way.
  while (!s.updateServerAddress.empty() && (s.updateServerAddress.back() == L'/' || s.updateServerAddress.back() == L'\\'))
    s.updateServerAddress.pop_back();
  return s;
}

std::wstring FolderOf(const std::wstring& path) {
  size_t p = path.find_last_of(L"\\/");
  return p == std::wstring::npos ? std::wstring() : path.substr(0, p + 1);
}

std::wstring FileNameOf(const std::wstring& path) {
  size_t p = path.find_last_of(L"\\/:");
  return p == std::wstring::npos ? path : path.substr(p + 1);
}

}  // namespace setup
