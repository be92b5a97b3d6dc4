// Every file a step may fetch from the update server, built from the steps' own tables.
#include "release/release_files.h"

#include "core/setup_const.h"
#include "db/sql_engine_rules.h"
#include "fetch/download.h"
#include "install/program_rules.h"
#include "install/van_rules.h"
#include "platform/text.h"
#include "prereq/fonts_rules.h"
#include "prereq/runtime_rules.h"

namespace setup {

namespace {

// The Windows versions the runtime tables tell apart, and one of each later family: XP, Server
// 2003 (and XP x64), Vista and Server 2008, 7, 8, 8.1, 10.
struct WindowsVersion {
  int major, minor;
};
// A package that only a version without a row here would use is left out of the release list,
// since the version-dependent tables are asked just for these rows.
constexpr WindowsVersion kWindowsVersions[] = {{5, 1}, {5, 2}, {6, 0}, {6, 1}, {6, 2}, {6, 3}, {10, 0}};

// Adds a file unless its path is listed already; an archive listed again gains the other
// choice's required files.
class FileList {
 public:
  // Paths are compared in lower case, so two spellings of one file count as one. The first entry
  // keeps its kind, layout and neededBy; a repeat only adds to the two lists of files inside the
  // archive. The order of the Add calls therefore decides how a shared path is checked.
  void Add(ReleaseFile f) {
    std::wstring key = text::Lower(f.Path());
    for (ReleaseFile& have : files_) {
      if (text::Lower(have.Path()) != key) continue;
      for (const std::wstring& r : f.requiredTopLevel) AddOnce(have.requiredTopLevel, r);
      for (const std::wstring& p : f.programsInside) AddOnce(have.programsInside, p);
      return;
    }
    files_.push_back(std::move(f));
  }
  void Add(const std::wstring& folder, const std::wstring& name, ReleaseFileKind kind, const std::wstring& neededBy) {
    // An empty name adds nothing, so callers can pass on a table's answer without testing it.
    if (!name.empty()) Add(ReleaseFile{folder, name, kind, ArchiveLayout::None, {}, {}, neededBy});
  }
  void AddArchive(const std::wstring& folder, const std::wstring& name, ArchiveLayout layout, std::vector<std::wstring> required,
                  std::vector<std::wstring> programs, const std::wstring& neededBy) {
    Add(ReleaseFile{folder, name, ReleaseFileKind::Archive, layout, std::move(required), std::move(programs), neededBy});
  }
  // Moves the files out, so it is the last call on a list.
  std::vector<ReleaseFile> Take() { return std::move(files_); }

 private:
  static void AddOnce(std::vector<std::wstring>& list, const std::wstring& v) {
    for (const std::wstring& have : list)
      if (text::EqualsNoCase(have, v)) return;
    list.push_back(v);
  }
  std::vector<ReleaseFile> files_;
};

// Asks the tables for each combination rather than for the running machine. Blank answers and
// packages shared between versions are dropped by FileList, so no filter is needed here.
void AddRuntimePackages(FileList& list, const std::wstring& common) {
  const auto program = ReleaseFileKind::Program;
  list.Add(common, ImagingComponentPackage, program, L".NET Framework 3.5 on embedded Windows");
  list.Add(common, DotNet35Package, program, L".NET Framework 3.5");
  for (const WindowsVersion& w : kWindowsVersions)
    for (bool is64 : {false, true})
      for (const std::wstring& hotfix : DotNet35FollowUps(w.major, w.minor, is64)) list.Add(common, hotfix, program, L".NET Framework 3.5");
  for (bool is64 : {false, true}) list.Add(common, DotNet20Package(is64), program, L".NET Framework 2.0");
  for (const WindowsVersion& w : kWindowsVersions)
    for (bool is64 : {false, true}) list.Add(common, DotNet20FollowUp(w.major, w.minor, is64), program, L".NET Framework 2.0");
  for (const WindowsVersion& w : kWindowsVersions)
    for (bool is64 : {false, true}) list.Add(common, WindowsInstallerPackage(w.major, w.minor, is64), program, L"Windows Installer 4.5");
  // Embedded Windows is a third question here: 7 versions x 2 bitnesses x 2 = 28 calls, of which
  // only distinct paths stay.
  for (const WindowsVersion& w : kWindowsVersions)
    for (bool is64 : {false, true})
      for (bool embedded : {false, true})
        list.Add(common, PowerShellPackage(w.major, w.minor, is64, embedded), program, L"PowerShell 1.0");
}

void AddEngines(FileList& list, const std::wstring& common) {
  // The same index picks the package and the name shown in reports, so both must keep one order.
  for (int index = 0; index < static_cast<int>(SQLEngineNames.size()); ++index)
    for (bool is64 : {false, true}) list.Add(common, EnginePackageName(index, is64), ReleaseFileKind::Program, std::wstring(SQLEngineNames[index]));
}

void AddVanAndSecurityModules(FileList& list, const std::wstring& common) {
  // No required files are given here, so a check has no installer name to look for in this
  // archive.
  list.AddArchive(common, VanArchiveName(EditionVanIndex, EditionCode), ArchiveLayout::VanModule, {}, {}, L"VAN module");
  // Index 0 is not asked for, and a module without a package is passed over. The installer goes
  // into both lists because it must be present and is also run. If two modules share an archive,
  // it stays one entry that requires both installers.
  for (int index = 1; index < static_cast<int>(SecurityModuleNames.size()); ++index)
    if (std::optional<SecurityModulePackage> module = SecurityModuleFor(index))
      list.AddArchive(common, module->archive, ArchiveLayout::SecurityModule, {module->installer}, {module->installer},
                      std::wstring(SecurityModuleNames[index]));
}

bool IsPostInstallProgram(const std::wstring& name) {
  // Rows with an empty file are skipped before the comparison, which ignores case.
  for (const PostInstallRun& run : PostInstallRuns)
    if (!run.file.empty() && text::EqualsNoCase(name, std::wstring(run.file))) return true;
  return false;
}

}  // namespace

std::vector<ReleaseFile> FixedReleaseFiles() {
  const std::wstring common = CommonServerFolder(), edition = EditionServerFolder();
  FileList list;
  list.Add(common, SetupVersionFileName, ReleaseFileKind::Plain, L"newer-setup check");
  list.Add(common, SevenZipExtractorName, ReleaseFileKind::Program, L"every archive");
  AddRuntimePackages(list, common);
  list.Add(common, MdacPackage, ReleaseFileKind::Program, L"MDAC on 32-bit workstation Windows");
  list.Add(edition, ManifestFileName, ReleaseFileKind::Plain, L"programs");
  AddVanAndSecurityModules(list, common);
  AddEngines(list, common);
  list.AddArchive(edition, DatabaseArchive, ArchiveLayout::DatabaseFiles, {DatabaseDataFile, DatabaseLogFile}, {}, L"database file");
  list.Add(common, KoreanFontPackage, ReleaseFileKind::Program, L"fonts");
  list.AddArchive(common, ThemesArchive, ArchiveLayout::Any, {}, {}, L"themes");
  list.Add(common, RemoteSupportControl, ReleaseFileKind::Control, L"remote support");
  list.Add(common, RemoteSupportDescription, ReleaseFileKind::Plain, L"remote support");
  return list.Take();
}

std::vector<ReleaseFile> ManifestReleaseFiles(const std::vector<ManifestSection>& sections) {
  FileList list;
  for (const ManifestEntry& e : ManifestEntries(sections, std::wstring(EditionVanCode))) {
    // The part of the entry before its file name becomes the subfolder, separator included:
    // "VAN/x.dll" with the name "x.dll" leaves 9 - 5 = 4 characters, "VAN/". An entry that yields
    // no file name is dropped.
    std::optional<std::wstring> name = LocalFileName(e.name);
    if (!name) continue;
    std::wstring sub = e.name.size() > name->size() ? e.name.substr(0, e.name.size() - name->size()) : L"";
    // The separator is cut off before the folder is tested, so "VAN/" is tested as "VAN". A plain
    // file name has an empty sub and must bypass this test, or it would be treated as a bad
    // folder.
    if (!sub.empty() && !LocalFileName(sub.substr(0, sub.size() - 1))) continue;  // "../x", "/x": not a folder below
    // The control test comes first, so a control that is also started after installing stays a
    // Control. Only the bare name is looked at, not its subfolder.
    ReleaseFileKind kind = IsControlFile(*name)           ? ReleaseFileKind::Control
                           : IsPostInstallProgram(*name) ? ReleaseFileKind::Program
                                                         : ReleaseFileKind::Plain;
    list.Add(EditionServerFolder() + sub, *name, kind, L"programs (" + std::wstring(ManifestFileName) + L")");
  }
  return list.Take();
}

std::vector<ReleaseFile> AllReleaseFiles(const std::vector<ManifestSection>& sections) {
  FileList list;
  // The fixed files go in first, so a manifest entry with the same path cannot change their kind:
  // a Program stays a Program even if the manifest alone would make it Plain. Moving from the
  // elements is fine because the returned vector lives until the loop ends and is not used again.
  for (ReleaseFile& f : FixedReleaseFiles()) list.Add(std::move(f));
  for (ReleaseFile& f : ManifestReleaseFiles(sections)) list.Add(std::move(f));
  return list.Take();
}

}  // namespace setup
