// Every file a step of the setup may fetch from the update server, on any Windows it serves and
// for any choice in the window: the list the release check and the offline layout work from.
// It is built from the steps' own tables, so a change there shows here.
#pragma once

#include <string>
#include <vector>

#include "fetch/manifest.h"

namespace setup {

// What the steps expect of a fetched file.
enum class ReleaseFileKind {
  Plain,    // used as it is: a list, a description, a library or program that is only copied
  Program,  // started by path: its signature must verify
  Control,  // registered: its signature must verify
  Archive,  // unpacked with the 7-Zip extractor: it must test sound, its top level as below
};

// What the step that unpacks an archive expects at its top level.
enum class ArchiveLayout {
  None,            // not an archive
  Any,             // unpacked as it is (the themes)
  DatabaseFiles,   // the database's data and log files (requiredTopLevel)
  VanModule,       // plain file names (the VAN list names each), its controls registered, the
                   // setup programs of a "VANDriver" folder run
  SecurityModule,  // the module's installer (requiredTopLevel), which is run
};

struct ReleaseFile {
  std::wstring folder;  // below the server's address, ending with "/"
  std::wstring name;    // a plain file name
  ReleaseFileKind kind = ReleaseFileKind::Plain;
  ArchiveLayout layout = ArchiveLayout::None;
  std::vector<std::wstring> requiredTopLevel;  // files an archive must hold at its top level
  std::vector<std::wstring> programsInside;    // of those, the ones the setup runs (signature-checked)
  std::wstring neededBy;                       // the step and choice that fetch it, for reports
  std::wstring Path() const { return folder + name; }
};

// The files every installation draws from, before the manifest is known: the newer-setup
// check's file, the extractor, the runtime packages of every Windows version, bitness and
// edition, the engines, the fonts, themes and remote support files, the VAN and security
// modules, the database archive and the manifest itself. Each path once, in step order.
std::vector<ReleaseFile> FixedReleaseFiles();

// The files the manifest's sections name, as the program step fetches them: below the
// edition's folder (the VAN section's from its subfolder); controls and the programs the setup
// starts after installing are signature-checked. An entry that is not a plain file name, which
// the setup refuses to fetch, is left out (ManifestProblems names it). Each path once.
std::vector<ReleaseFile> ManifestReleaseFiles(const std::vector<ManifestSection>& sections);

// FixedReleaseFiles and then ManifestReleaseFiles, each path once.
std::vector<ReleaseFile> AllReleaseFiles(const std::vector<ManifestSection>& sections);

}  // namespace setup
