// The text that stands in for a vendor program's binary: "#sim-program", then key=value lines
// (docs/profile-format.md). The simulated PC runs it; on Windows the vendor stand-in program
// performs it. Portable: no host or Windows calls.
#pragma once

#include <cstdint>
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

// A stand-in (program/standin/) is a real Windows image with the program's text attached after
// its sections: the text's bytes, their count (8 bytes, little-endian), then a mark. A signature
// may follow the attachment. Only the PE header layout is read.
//
// Where the image's sections end in the file (what comes after is no part of the program: the
// attachment, then a signature); 0 when the headers cannot be read.
size_t ImageEnd(const std::string& file);
// The image without an attachment, and the attached text (empty when there is none). The mark
// is looked for from the end, after the image's sections.
void SplitImage(const std::string& file, std::string& image, std::string& attached);
// The image with the text attached.
std::string Attached(const std::string& image, const std::string& text);

// What a file is to the simulated PC when it starts or loads it, or reads its version or
// signature: a program's text (plain, or attached to a stand-in's image), a Windows image
// that carries no text it can run (fails closed: no program it can run), or no program at all.
struct FileProgramText {
  enum Kind { NotProgram, Text, ImageWithoutText } kind = NotProgram;
  std::string text;  // Text: the program's text, UTF-8 without a byte order mark
  std::wstring why;  // ImageWithoutText: what is wrong with it
};
FileProgramText ReadProgramText(const std::string& bytes);
// Parses the text of a simulated program; empty with the problem in error when it is malformed.
std::optional<SimProgram> ParseSimProgram(const std::wstring& text, std::wstring& error);

// Signed, and trusted by the platform's trusted-signer rule.
bool SignerTrusted(const SimProgram& p, const std::vector<std::wstring>& trusted);

}  // namespace sim
