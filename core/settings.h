// Installer settings: MartSetup.ini beside the program, overridden by command-line switches.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/masked_text.h"

namespace plat { class Platform; }

namespace setup {

struct Settings {
  std::wstring updateServerAddress = L"http://update.tavelo.example:8080";
  std::wstring databasePassword = L"quelbin";
  std::wstring titleWebAddress = L"http://www.tavelo.example/mart";
  // SHA-1 thumbprints of the certificates whose signatures are trusted for programs the setup
  // starts by path, as written; empty: every signature Windows accepts.
  std::vector<std::wstring> trustedSigners;
  // The RSA public key that signs the server's checksum lists (SHA256SUMS.sig): the base64 body
  // of its PEM "PUBLIC KEY" on one line. Empty: lists are used when a folder has one, unsigned.
  std::wstring trustedSumsKey;
};

// The switches that stand for the settings of MartSetup.ini: every run of the setup takes them,
// a layout and a run after a restart included.
inline constexpr const wchar_t* SettingSwitches[] = {L"UpdateServerAddress", L"DatabasePassword", L"TitleWebAddress", L"TrustedSumsKey"};
// One of SettingSwitches, by its name as SplitCommandLine gives it.
bool IsSettingSwitch(const std::wstring& name);

// The command line without the executable, split into the setup's positional arguments and the
// switches UpdateServerAddress, DatabasePassword, TitleWebAddress and TrustedSumsKey, and the unattended ones
// (core/unattended.h): quiet, passive, norestart and overwrite-database stand alone; log,
// components, engine, security, dir, dbserver and dbname take a value. A switch is written with
// "/" or "-", its name in any letter case, and its value after "=" or ":" in the same argument
// (/DatabasePassword=x, -databasepassword:x) or as the next argument (/DatabasePassword x).
// The next argument is never taken as a value when it starts with "/" or "-" and the name of a
// known switch (/log /components=back names no log file): the switch then has no value.
// A switch is taken out wherever it stands, so "/uninstall D:\POS\" keeps its positions; when a
// switch is repeated, the last one wins.
struct CommandLine {
  std::vector<std::wstring> positional;
  std::vector<std::pair<std::wstring, std::wstring>> switches;  // name (as known), value, in order
  // Every argument as given (run) and as the log shows it (shown): the value of each password
  // switch masked, and the user-info of an UpdateServerAddress, in every form and occurrence.
  std::vector<plat::MaskedText> arguments;
  // Arguments written as a switch ("/x", "-x") that no switch here knows; "/uninstall" is a
  // position, not one of these. They stay in positional too.
  std::vector<std::wstring> unknownSwitches;
  // Switches that take a value written without one: the last argument, or followed by a known
  // switch (names as known). The command line is refused then.
  std::vector<std::wstring> withoutValue;
};
CommandLine SplitCommandLine(const std::vector<std::wstring>& args);

// Reads [Setup] of the INI file (missing keys keep the defaults) with the platform's profile
// functions, then applies the switches. A file without a [Setup] section is noted in the log.
Settings LoadSettings(plat::Platform& platform, const std::wstring& iniPath, const CommandLine& cmd);

// Folder of a full file name, with its trailing backslash.
std::wstring FolderOf(const std::wstring& path);
// File-name part of a full file name.
std::wstring FileNameOf(const std::wstring& path);

}  // namespace setup
