// Installer settings: MartSetup.ini beside the program, overridden by command-line switches.
#pragma once

#include <string>
#include <vector>

namespace plat { class Platform; }

namespace setup {

struct Settings {
  std::wstring updateServerAddress = L"http://update.tavelo.example:8080";
  std::wstring databasePassword = L"quelbin";
  std::wstring titleWebAddress = L"http://www.tavelo.example/mart";
  // SHA-1 thumbprints of the certificates whose signatures are trusted for programs the setup
  // starts by path; empty: every signature Windows accepts.
  std::vector<std::wstring> trustedSigners;
};

// The command line without the executable, split into the setup's positional arguments and the
// switches /UpdateServerAddress=, /DatabasePassword=, /TitleWebAddress= (any letter case).
// A switch is taken out wherever it stands, so "/uninstall D:\POS\" keeps its positions.
struct CommandLine {
  std::vector<std::wstring> positional;
  std::vector<std::pair<std::wstring, std::wstring>> switches;  // name (as known), value
};
CommandLine SplitCommandLine(const std::vector<std::wstring>& args);

// Reads [Setup] of the INI file (missing keys keep the defaults), then applies the switches.
Settings LoadSettings(plat::Platform& platform, const std::wstring& iniPath, const CommandLine& cmd);

// Folder of a full file name, with its trailing backslash.
std::wstring FolderOf(const std::wstring& path);
// File-name part of a full file name.
std::wstring FileNameOf(const std::wstring& path);

}  // namespace setup
