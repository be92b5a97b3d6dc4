// Unattended installs: the switches that run the setup without questions, the answers its boxes
// get then, and the exit codes that tell remote tools what happened (Windows Installer's codes).
#pragma once

#include <optional>
#include <string>

#include "core/settings.h"

namespace setup {

enum class RunMode { Window, Quiet, Passive };

// What /quiet, /passive and their companions ask for. Component ticks are absent when
// /components= was not given (the window's own defaults stay then).
struct UnattendedOptions {
  RunMode mode = RunMode::Window;
  bool noRestart = false;
  bool overwriteDatabase = false;
  std::wstring logFile;
  std::optional<bool> back, pos, van, engine, dbFile;  // set together by /components=
  std::optional<int> engineItem;                       // SQLEngineComboBox item
  std::optional<int> securityItem;                     // VanSecurityModuleComboBox item
  std::wstring folder;                                 // /dir=
  std::wstring dbServer, dbName;                       // /dbserver=, /dbname=: the database dialog's answers
  bool unattended() const { return mode != RunMode::Window; }
};

// Reads the unattended switches of a split command line. An unknown switch, a switch without
// its value (settings switches too), a bad value, /quiet with /passive, or a companion switch
// without /quiet or /passive gives the message that refuses the command line (nothing has
// changed then). The values the resume entry carries may hold no double quote and no line break
// or other control character (/log and /dir; the database switches' rules below exclude them).
std::optional<UnattendedOptions> ReadUnattendedOptions(const CommandLine& cmd, std::wstring& error);

// What is wrong with a database server or database name for Config.ini, where the installed
// programs put them into a connection string (and the name into SQL): empty when it is sound.
// A server is a host name or IPv4 address: ASCII letters, digits, "-" and "_" in dot-separated
// labels of 1 to 63 characters, 253 at most. A name is 1 to 123 letters (ASCII or Hangul),
// digits, "_" and "-", starting with a letter or "_". Anything else (blanks, quotes, ";", "=",
// brackets, braces, line breaks ...) could change what the string or statement does.
std::wstring DatabaseServerProblem(const std::wstring& server);
std::wstring DatabaseNameProblem(const std::wstring& name);

// The switches that a resumed run must get again, as one command-line tail (" /quiet ..."):
// each switch with a value written "/name=value" in double quotes, so that the setup's own
// splitter (SplitSetupCommandLine) reads back every value exactly, for options that
// ReadUnattendedOptions accepted.
std::wstring UnattendedSwitchText(const UnattendedOptions& o);

// The named mutex every run of this setup holds (window mode, unattended and /uninstall alike),
// across the sessions of the PC: a second run finds it held and ends with 1618.
inline constexpr wchar_t SetupMutexName[] = L"Global\\CorvelMart Setup";

// How a run ended, as far as the exit code tells it.
enum class RunOutcome { Completed, RestartNeeded, RestartStarted, Cancelled, Failed, AlreadyRunning, BadCommandLine };
int ExitCodeFor(RunOutcome outcome);

// The button an unattended run presses on a box (flags are plat::mb values): OK on every
// information or error box; on a question the safe answer, which is No except where the switches
// asked for the change the question is about (/dir keeps its folder, /overwrite-database
// overwrites the database).
int UnattendedAnswer(const std::wstring& text, unsigned flags, const UnattendedOptions& o);

}  // namespace setup
