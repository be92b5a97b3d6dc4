// Programs on the simulated PC: the text that stands in for a program's binary, Windows command
// lines, and the host's 7-Zip.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sim {

// A simulated program: a text file whose first line is "#sim-program", then key=value lines
// (see docs/profile-format.md).
struct SimProgram {
  bool isSigned = false;
  std::wstring signer;  // SHA-1 thumbprint, hex
  std::optional<plat::FileVersion> version;
  std::optional<uint64_t> runsMs = 0;  // empty: runs until ended from outside
  uint32_t exitCode = 0;
  std::wstring window;                // caption of the top-level window it shows while running
  std::wstring windowClass;           // that window's class (default "#32770" with buttons, else the image name)
  // Buttons of that window (a dialog): the program waits until one is pressed, then ends with
  // the button's exit code (default: exit=) and, unless noEffects, its effects.
  struct Button {
    std::wstring text;
    int id = 0;
    std::optional<uint32_t> exitCode;
    bool noEffects = false;
  };
  std::vector<Button> buttons;
  bool ignoresEndRequest = false;     // endrequest=ignores: WM_QUERYENDSESSION and WM_CLOSE change nothing
  std::vector<std::wstring> holds;    // files it holds while running
  std::wstring tool;                  // "7za": runs the host's 7-Zip
  // Effects when it ends.
  std::wstring regText;               // regedit text (with its header) of its registry changes
  bool reg32 = false;                 // regview=32: the changes go through the 32-bit view
  struct FileEffect {
    std::wstring path;
    std::optional<plat::FileVersion> version;
  };
  std::vector<FileEffect> files;
  std::vector<std::pair<std::wstring, uint32_t>> services;  // name, state
  std::vector<std::pair<std::wstring, std::wstring>> fonts;  // file in the Fonts folder, registered name
  // As a library (a control that registers itself): the entry points it exports (empty: both
  // DllRegisterServer and DllUnregisterServer), the HRESULT each returns, and the registry lines
  // DllUnregisterServer applies (empty: it deletes the keys the registry lines above name).
  // DllRegisterServer applies the registry lines above; neither applies anything on failure.
  std::vector<std::wstring> exports;
  uint32_t registerResult = 0, unregisterResult = 0;
  std::wstring unregText;
  bool Exports(const std::wstring& entry) const;
  // A SQL Server engine it installs as MSSQLSERVER: its version (11.0, 10.5, 10.0, 9.0, 8.0) and
  // the registry view its configuration lives in (native for a 64-bit engine on 64-bit Windows).
  std::wstring sqlServer;
  bool sqlServerNative = false;
};

bool IsSimProgramText(const std::string& bytes);
// Parses the text of a simulated program; empty with the problem in error when it is malformed.
std::optional<SimProgram> ParseSimProgram(const std::wstring& text, std::wstring& error);

// Signed, and trusted by the platform's trusted-signer rule.
bool SignerTrusted(const SimProgram& p, const std::vector<std::wstring>& trusted);

// Splits a command line into arguments the way CommandLineToArgvW does.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line);

// Splits a command line the way 7-Zip does: a double quote only starts or ends quoting, and a
// backslash is an ordinary character (so -o"C:\out\" names C:\out\).
std::vector<std::wstring> SplitSevenZipCommandLine(const std::wstring& line);

// Splits a command line the way Windows Installer reads its properties (msiexec's documented
// rule: PROPERTY="Embedded ""Quotes"" White Space"): a double quote starts or ends quoting, two
// quotes inside quoting stand for one, and a backslash is an ordinary character.
std::vector<std::wstring> SplitMsiCommandLine(const std::wstring& line);

// The arguments of a 7-Zip command line with every Windows path (also after -o) replaced by
// what mapPath gives for it.
std::vector<std::wstring> MapSevenZipArguments(const std::vector<std::wstring>& args,
                                               const std::function<std::wstring(const std::wstring&)>& mapPath);

// Runs a host program with its output discarded; its exit code, or -1 when it could not start.
int RunHostProgram(const std::vector<std::string>& argv);
// The same with its standard output into outFd (-1: discarded), and its standard error there
// too when errorsToo.
int RunHostProgram(const std::vector<std::string>& argv, int outFd, bool errorsToo);

// Which of Windows' own tools a bare program name names ("net", "netsh", "regedit",
// "regsvr32"), or "" for none.
std::wstring BareToolName(const std::wstring& file);

}  // namespace sim
