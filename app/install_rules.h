// Decisions of the install run that need no I/O.
#pragma once

#include <optional>
#include <string>

namespace setup {

// Whether the installation folder (as typed) may be used. Refused: the Windows, system and
// Program Files folders (any letter case, with or without the backslash), every drive root,
// relative or malformed paths, and a path with a reserved device name in it (D:\CON,
// D:\NUL\x, D:\COM1.txt). longForm is the typed path's long form where it exists (its short
// names resolved; "" otherwise), so that C:\PROGRA~2 is refused like the folder it names. A
// later removal deletes everything in this folder, so a store's data must never be at stake
// because of what was typed here.
bool IsAcceptableSetupFolder(const std::wstring& typed, const std::wstring& longForm, const std::wstring& windowsFolder,
                             const std::wstring& systemFolder, const std::wstring& programFilesFolder);

// The restart warning before the run: PowerShell missing and 2012 or 2008 R2 chosen.
bool NeedsRestartWarning(double powerShellVersion, bool engineChosen, int engineIndex);
// The 2000 engine blocks the programs of the supermarket editions.
bool Refuses2000Engine(unsigned editionCode, double sqlVersion, bool programChosen);

}  // namespace setup
