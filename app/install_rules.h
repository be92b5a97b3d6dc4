// Decisions of the install run that need no I/O.
#pragma once

#include <optional>
#include <string>

namespace setup {

// Whether the installation folder (as typed) may be used. Refused: the Windows, system and
// Program Files folders (any letter case, with or without the backslash), every drive root,
// and relative or malformed paths. A later removal deletes everything in this folder, so a
// store's data must never be at stake because of what was typed here.
bool IsAcceptableSetupFolder(const std::wstring& typed, const std::wstring& windowsFolder,
                             const std::wstring& systemFolder, const std::wstring& programFilesFolder);

// A drive root (X:\ or X:), a share root (\\server\share\), or a bare backslash.
bool IsRootPath(const std::wstring& path);
// An absolute path on a drive (X:\...) or a share (\\server\share\...) whose components are
// well formed: no empty, "." or ".." components, no characters Windows forbids in names, no
// component ending in a space or a dot.
bool IsWellFormedAbsolutePath(const std::wstring& path);

// The restart warning before the run: PowerShell missing and 2012 or 2008 R2 chosen.
bool NeedsRestartWarning(double powerShellVersion, bool engineChosen, int engineIndex);
// The 2000 engine blocks the programs of the supermarket editions.
bool Refuses2000Engine(unsigned editionCode, double sqlVersion, bool programChosen);

}  // namespace setup
