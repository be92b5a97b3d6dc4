// Decisions about the earlier installation and the source folder that need no I/O.
#pragma once

#include <string>
#include <vector>

namespace setup {

// What to do with one numbered source-folder candidate.
enum class CandidateUse { Reuse, Skip, Create };
// exists: the candidate folder exists; names: the names of its entries (as listed, "." and ".."
// included). Reusable: no entry of its own (names empty or starting with "."), or at least one
// entry matching "*corvel*.*" (a leftover of this product).
CandidateUse DecideCandidate(bool exists, const std::vector<std::wstring>& names);

// "<temp>7ZipSfx.nnn\" for n in 0..999.
std::wstring CandidateFolder(const std::wstring& tempFolder, int n);

// The folder is one of the numbered source folders: exactly tempFolder + "7ZipSfx." + three
// digits + "\" (any letter case; the trailing backslash may be missing). Nothing deeper, nothing
// else named 7ZipSfx.
bool IsNumberedSourceFolder(const std::wstring& folder, const std::wstring& tempFolder);
// The setup runs from a folder a self-extracting package unpacked into: its own folder is a
// numbered source folder.
bool StartedFromSfxFolder(const std::wstring& modulePath, const std::wstring& tempFolder);
// What the end of the run may delete: the source folder only when it is a numbered source
// folder that this run created, emptied, or was started from (ownedByThisRun). Never the
// temporary folder itself, never a folder found full and left alone, never anything else.
bool MayDeleteSourceFolder(const std::wstring& sourceFolder, const std::wstring& tempFolder, bool ownedByThisRun);

// The file a run that ends in a restart it asked for (a resume record is there) leaves in its
// source folder: the setup the restart starts looks for it, takes that folder as it is and keeps
// the copies that are still current. Its name holds "corvel", so a kept folder that no resumed
// run takes is a leftover of this product, emptied by a later start like any other.
inline constexpr wchar_t KeptSourceFolderMark[] = L"CorvelMart.resume";

// The VAN code named by the first line of the VAN list file ("[TOVI]" gives "TOVI"), or "".
std::wstring VanCodeFromListFirstLine(const std::wstring& firstLine);
// Index of the code among the VAN codes (exact, case-sensitive), or -1.
int VanIndexOfCode(const std::wstring& code);

}  // namespace setup
