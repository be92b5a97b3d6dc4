// The program files as a plan: which files of the manifest are copied from the source folder to
// which folder, replacing what is there, and the folders made first. No I/O here: the step builds
// the plan from the manifest's entries, the rehearsal's --plan prints it, the step applies it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fetch/manifest.h"
#include "install/program_rules.h"

namespace setup {

// One copy: the file as the manifest lists it (fetched under that name into the source folder),
// copied to its destination over whatever is there; a control is registered once copied.
struct ProgramFileCopy {
  std::wstring listed, name;  // as listed ("TOVI/card.dll"), and as copied ("card.dll")
  std::wstring from, to;
  bool registerControl = false;
};

struct ProgramFilesPlan {
  // The first entry that names no plain file once the "first /" rule has taken its folder off:
  // such a copy would write outside its folder, so the plan fetches, makes and copies nothing.
  std::optional<std::wstring> refusedEntry;
  std::vector<std::wstring> folders;      // made before any copy, in order
  std::vector<ProgramFileCopy> copies;    // in the manifest's order, duplicates kept
  // The manual's Korean copy beside it, in the folder of the last file copied; a manifest without
  // the manual leaves the copy failing, which stops nothing.
  std::optional<ProgramFileCopy> manualCopy;
};

// The plan for the entries of the chosen programs (ManifestEntries). Every folder given ends with
// a backslash; sourceFolder is where the entries are fetched to.
ProgramFilesPlan PlanProgramFiles(const std::vector<ManifestEntry>& entries, const std::wstring& sourceFolder,
                                  const std::wstring& installFolder, const std::wstring& windowsFolder,
                                  const std::wstring& systemFolder);

// The plan as a technician reads it, one line per operation in the order they run.
std::vector<std::wstring> DescribeProgramFilesPlan(const ProgramFilesPlan& plan);

}  // namespace setup
