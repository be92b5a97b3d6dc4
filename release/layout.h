// Offline layouts: the update server's files copied into a folder, in the server's tree, so that
// the folder (on a stick, on a share) can stand as UpdateServerAddress where no line is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/context.h"

namespace setup {


// Where a file of the server's tree goes in a layout folder: the folder it goes into (ending with
// "\") and its name. Empty when the server path ("FTP/Update/Common/Setup/7za.exe") does not name
// a file inside the tree: the rules of a folder as the update server (fetch/folder_source.h), so
// a layout writes nowhere a later install could not read from.
struct LayoutPlace {
  std::wstring folder;
  std::wstring name;
};
std::optional<LayoutPlace> LayoutPlaceFor(const std::wstring& layoutFolder, const std::wstring& serverPath);

// What a layout came to, by server path.
struct LayoutTally {
  std::vector<std::wstring> fetched;  // copied now
  std::vector<std::wstring> kept;     // already there and not older than the server's
  std::vector<std::wstring> failed;   // "<path>: <why>"
  bool cancelled = false;             // the window was closed: later files were not tried
};

// Brings the checksum list ("SHA256SUMS") and its signature of each folder of these server paths
// into the layout as the server has them, and the release statement FTP/Update/RELEASE with its
// signature: fetched, or kept when current; a list the server no longer has is removed from the
// layout. Touches no other file of the layout.
void LayoutChecksumLists(StepContext& c, const std::wstring& layoutFolder, const std::vector<std::wstring>& serverPaths,
                         LayoutTally& tally);

// Lays out the files (server paths, "/" between parts) into the folder, one by one, through the
// window's downloads: a file already there and not older than the server's is only asked about
// (HEAD); a missing or older one is fetched and stamped with the server's time. Progress goes to
// the window and the log. Stops at a cancel; a file that fails is noted and the next one is tried.
void LayoutFiles(StepContext& c, const std::wstring& layoutFolder, const std::vector<std::wstring>& serverPaths,
                 LayoutTally& tally);

// The whole layout into the folder: every file any step may fetch on any Windows and for any
// choice (release/release_files.h), then the files the manifest's sections name, read from the
// layout's own copy of the manifest. A folder that cannot be made fails at once.
LayoutTally MakeLayout(StepContext& c, const std::wstring& layoutFolder);

}  // namespace setup
