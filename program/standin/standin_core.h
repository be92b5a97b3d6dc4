// What the vendor stand-ins (the program and the control) share: the text attached to their
// image, the version stamp of a file, and the registry lines of a text done on real Windows.
#pragma once

#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/sim/sim_program_text.h"

namespace standin {

// The attachment of a program's text to an image (ImageEnd, SplitImage, Attached) is the
// simulated PC's too: platform/sim/sim_program_text.h.
using sim::Attached;
using sim::ImageEnd;
using sim::SplitImage;

bool ReadAll(const std::wstring& path, std::string& out);
bool WriteAll(const std::wstring& path, const std::string& bytes);

// A version resource with only its fixed part: what GetFileVersionInfo and VerQueryValue("\")
// read, written into the PE file.
std::string VersionResource(const plat::FileVersion& v);
bool StampVersion(const std::wstring& file, const plat::FileVersion& v);

// The parent folders of a file, made when missing.
void MakeParents(const std::wstring& file);
// "%ProgramFiles%" is the folder a 32-bit program sees.
std::wstring ExpandPath(const std::wstring& path);

// Regedit text done in the registry: in the real layout (the 64-bit view), or with reg32
// through the 32-bit view. False with why at the first change that fails.
bool ApplyRegistry(const std::wstring& regText, bool reg32, std::wstring& why);

}  // namespace standin
