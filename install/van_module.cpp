// The VAN module and the keyboard-security module (install step 7).
#include "install/install_steps.h"

#include "core/context.h"
#include "core/setup_const.h"
#include "fetch/fetcher.h"
#include "install/van_rules.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "probe/probe.h"
#include "shell/shell.h"
#include "uninstall/uninstall.h"

namespace setup {

namespace {

// The dialog watcher is on exactly while this object lives, however the scope is left.
class WatcherOn {
 public:
  explicit WatcherOn(Prompts& prompts) : prompts_(prompts) { prompts_.WatchDialogs(true); }
  ~WatcherOn() { prompts_.WatchDialogs(false); }
  WatcherOn(const WatcherOn&) = delete;
  WatcherOn& operator=(const WatcherOn&) = delete;

 private:
  Prompts& prompts_;
};

std::optional<uint64_t> VersionNumberOf(plat::Platform& p, const std::wstring& file) {
  std::optional<plat::FileVersion> v = p.GetFileVersion(file);
  return v ? std::optional<uint64_t>(FileVersionNumber(v->ms, v->ls)) : std::nullopt;
}

const wchar_t kDownloadFailed[] = L"%s 파일(%s)을 다운로드 하지 못해 설치를 진행할 수 없습니다.";
const wchar_t kInstallFailed[] = L"%s을(를) 설치하지 못했습니다.\r";

}  // namespace

static std::wstring VersionTextOf(StepContext& c, const std::wstring& File);
static bool FailVanModule(StepContext& c, const std::wstring& message);
static bool UnpackVanArchive(StepContext& c, const std::wstring& Archive, const std::wstring& SetupFolder, const std::wstring& Title, std::vector<VanSystemEntry>& Placed);
static bool PlaceVanFiles(StepContext& c, const std::wstring& From, const std::wstring& To, bool Replace, std::vector<VanSystemEntry>* Top);
static void UseSecurityDriverBuild(StepContext& c, const DriverVariant& variant, const std::wstring& setupFolder, const std::vector<VanSystemEntry>& placed);
static void RegisterVanModuleEntries(StepContext& c, const std::wstring& archive, const std::vector<VanSystemEntry>& placed);
static void RunVanDriverSetups(StepContext& c);
static bool InstallSecurityModule(StepContext& c);

// Reads the VAN boxes and lists, the installation folder and the operator's archive on the
// update server; replaces the earlier VAN module with the chosen operator's in the system and
// installation folders, writes the VAN list file and the "MTV" marker, and runs the chosen
// security module's installer with the dialog watcher on; shows the VAN box and lists locked
// when done, the VAN box unchecked after a failure.
bool InstallVanModule(StepContext& c) {
  if (!c.selection.van.Chosen() || c.selection.vanItem < 0) return true;
  if (!UninstallProgram(c, true)) return false;

  const int vanIndex = c.selection.vanItem;
  const std::wstring archive = VanArchiveName(vanIndex, EditionCode);
  const std::wstring title = text::Format(L"%s %s", {c.selection.vanName, c.selection.vanCaption});
  const std::wstring setupFolder = c.selection.SetupFolder;

  THTTPResult got;
  c.fetch.DownloadFiles(title, {SevenZipExtractorName, archive}, true, c.fetch.CommonSetupURL(), got);
  if (got.size() != 2 || !got[0] || !got[1]) return FailVanModule(c, text::Format(kDownloadFailed, {title, archive}));

  c.prompts.SetProgressText(text::Format(L"%s 복사 중...", {title}));
  std::vector<VanSystemEntry> placed;
  if (!UnpackVanArchive(c, archive, setupFolder, title, placed)) return false;

  for (const DriverVariant& v : DriverVariantsFor(vanIndex, c.selection.securityItem))
    UseSecurityDriverBuild(c, v, setupFolder, placed);

  c.prompts.SetProgressText(text::Format(L"%s 설치 중...", {title}));
  RegisterVanModuleEntries(c, archive, placed);
  RunVanDriverSetups(c);

  c.platform.RegWriteDword(plat::RegRoot::LocalMachine, std::wstring(VanMarkerKey), std::wstring(VanMarkerValue), EditionVanIndex);

  if (!InstallSecurityModule(c)) return false;

  c.Lock(Component::Van);
  return true;
}

static std::wstring VersionTextOf(StepContext& c, const std::wstring& File) {
  std::wstring stamp = GetFileVersionText(c.platform, File);
  return stamp.empty() ? L"no version" : stamp;
}

static bool FailVanModule(StepContext& c, const std::wstring& message) {
  c.Untick(Component::Van);
  c.prompts.ShowErrorMessage(message);
  return false;
}

// The archive is unpacked twice: into the scratch copy SourceFolder\VANDriver, emptied first
// (what an earlier run left there would otherwise be placed and listed as this module's), and
// into the installation folder, which is the product's own. The system folder gets the scratch
// copy's files one by one (PlaceVanFiles), never a blind unpack: it holds Windows' files and
// files other programs share. An unpack that fails stops the step (its box shown) before
// anything reaches the installation or the system folder.
static bool UnpackVanArchive(StepContext& c, const std::wstring& Archive, const std::wstring& SetupFolder, const std::wstring& Title,
                                      std::vector<VanSystemEntry>& Placed) {
  const std::wstring scratch = c.run.SourceFolder + L"VANDriver";
  if (c.platform.FolderExists(scratch)) c.runner.DeleteFolder(scratch, true);
  for (auto [target, layout] : {std::pair{std::wstring(L"VANDriver"), SevenZipLayout::SubFolder}, std::pair{SetupFolder, SevenZipLayout::Spaced}})
    if (UnpackOutcome unpacked = c.fetch.RunSevenZip(Archive, target, layout); !unpacked)
      return FailVanModule(c, text::Format(kInstallFailed, {Title}) + c.fetch.UnpackFailureText(unpacked, Archive));
  if (PlaceVanFiles(c, scratch, c.probe.SystemFolder, false, &Placed)) return true;
  return FailVanModule(c, text::Format(kInstallFailed, {Title}) + LastErrorText(c.platform));
}

// Reads the scratch folder From; changes the folder To (the system folder, or a folder in it) by
// copying From's files and folders there, each file as PlaceInSystemFolder says (every file
// when Replace, for the module's own VANDriver folder that the step deletes again); leaves
// every file it keeps as it was, each one logged. Top (for the system folder itself) gets one
// element per top-level entry. False, with LastError, when a file or folder could not be made.
static bool PlaceVanFiles(StepContext& c, const std::wstring& From, const std::wstring& To, bool Replace, std::vector<VanSystemEntry>* Top) {
  const std::wstring to = text::AddBackslash(To);
  for (const plat::FolderEntry& e : c.platform.ListFolder(From + L"\\*.*")) {
    if (e.name.empty() || e.name[0] == L'.') continue;
    if (!IsVanListEntry(e.name)) {
      LogStep(c.platform, L"InstallVanModule", L"archive entry skipped, not a plain file name: " + e.name);
      continue;
    }
    const std::wstring source = From + L"\\" + e.name, target = to + e.name;
    VanSystemEntry placed{e.name, false, false};
    if (e.isFolder) {
      bool made = !c.platform.FolderExists(target);
      if (made && !c.runner.ForceFolder(target, L"")) return false;
      bool own = Replace || (Top && text::EqualsNoCase(e.name, L"VANDriver"));
      if (!PlaceVanFiles(c, source, target, own, nullptr)) return false;
      placed = {e.name, made, made};
    } else {
      const bool exists = c.platform.FileExists(target);
      SystemFilePlacement how = Replace ? SystemFilePlacement::New
                                        : PlaceInSystemFolder(exists, exists && c.platform.WindowsProtectsFile(target),
                                                              VersionNumberOf(c.platform, target), VersionNumberOf(c.platform, source));
      auto versions = [&] { return L" (there " + VersionTextOf(c, target) + L", the archive's " + VersionTextOf(c, source) + L")"; };
      if (how == SystemFilePlacement::KeepProtected) {
        LogStep(c.platform, L"InstallVanModule", L"kept, protected by Windows (or that cannot be asked): " + target + versions());
      } else if (how == SystemFilePlacement::KeepShared) {
        LogStep(c.platform, L"InstallVanModule", L"kept, a shared file the archive's copy is not newer than: " + target + versions());
      } else {
        if (how == SystemFilePlacement::ReplaceShared)
          LogStep(c.platform, L"InstallVanModule", L"replaced, a shared file older than the archive's: " + target + versions());
        if (!c.runner.CopyFileReplacing(source, target)) return false;
        placed = {e.name, true, how == SystemFilePlacement::New};
      }
    }
    if (Top) Top->push_back(placed);
  }
  return true;
}

// Reads the S build of a driver DLL in the system and installation folders; changes the plain
// build there into a copy of it. Touches only the two names the variant gives, in those two
// folders. Where the archive brought no S build, the plain build stays: deleting it would
// leave the module without its driver.
static void UseSecurityDriverBuild(StepContext& c, const DriverVariant& variant, const std::wstring& setupFolder,
                                            const std::vector<VanSystemEntry>& placed) {
  for (const std::wstring& folder : {c.probe.SystemFolder, setupFolder}) {
    if (!c.platform.FileExists(folder + variant.securityBuild)) {
      LogStep(c.platform, L"InstallVanModule", L"no " + folder + variant.securityBuild + L": " + variant.plain + L" kept");
      continue;
    }
    if (folder == c.probe.SystemFolder && c.platform.FileExists(folder + variant.plain) && !PlacedInSystemFolder(placed, variant.plain)) {
      LogStep(c.platform, L"InstallVanModule", L"kept (not this module's): " + folder + variant.plain);
      continue;
    }
    c.platform.DeleteFile(folder + variant.plain);
    c.runner.CopyFileReplacing(folder + variant.securityBuild, folder + variant.plain);
  }
}

// Reads what the step placed in the system folder (the archive's top level, in the scratch
// copy's order); registers the controls and imports the registry files it placed there, and
// writes the VAN list file naming what it made there (also when a registration throws, with the
// entries gathered so far). A shared file it kept or replaced is never listed: the next removal
// deletes every file the list names.
static void RegisterVanModuleEntries(StepContext& c, const std::wstring& archive, const std::vector<VanSystemEntry>& placed) {
  std::vector<std::wstring> listed;
  auto saveList = [&] {
    std::wstring list = VanListText(archive, c.probe.SystemFolder, listed);
    if (!list.empty()) c.platform.WriteAnsiTextFile(c.probe.SystemFolder + std::wstring(InternalName) + std::wstring(VanListFileSuffix), list);
  };
  try {
    for (const VanSystemEntry& e : placed) {
      if (e.listed) listed.push_back(e.name);
      if (!e.placed) continue;
      std::wstring lower = text::Lower(e.name);
      if (text::Contains(lower, L".ocx")) RegisterControl(c, c.probe.SystemFolder + e.name);
      else if (text::Contains(lower, L".reg"))
        c.runner.RunProgram(L"regedit.exe", text::Format(L"/s \"%s\"", {c.probe.SystemFolder + e.name}), L"", false, true);
    }
  } catch (...) {
    saveList();
    throw;
  }
  saveList();
}

// Runs the setup programs of the archive's VANDriver folder from the system folder, shown and
// one after the other, then deletes that folder (and nothing else) from the system folder.
static void RunVanDriverSetups(StepContext& c) {
  const std::wstring folder = c.probe.SystemFolder + L"VANDriver";
  if (!c.platform.FolderExists(folder)) return;
  for (const plat::FolderEntry& e : c.platform.ListFolder(folder + L"\\*.exe"))
    if (IsVanDriverSetupProgram(e.name, e.isFolder)) c.runner.RunProgram(folder + L"\\" + e.name, L"", L"", true, true);
  c.runner.DeleteFolder(folder, true);
}

// Reads the security module list; fetches, unpacks into the source folder and runs the chosen
// module's installer with the dialog watcher's timer on for exactly that run.
static bool InstallSecurityModule(StepContext& c) {
  std::optional<SecurityModulePackage> module = SecurityModuleFor(c.selection.securityItem);
  if (!module) return true;
  const std::wstring name = c.selection.securityName;

  THTTPResult got;
  c.fetch.DownloadFiles(name, {SevenZipExtractorName, module->archive}, true, c.fetch.CommonSetupURL(), got);
  if (got.size() != 2 || !got[0] || !got[1]) return FailVanModule(c, text::Format(kDownloadFailed, {name, module->archive}));

  c.prompts.SetProgressText(text::Format(L"%s 설치 중...", {name}));
  if (UnpackOutcome unpacked = c.fetch.RunSevenZip(module->archive, c.run.SourceFolder, SevenZipLayout::Plain); !unpacked)
    return FailVanModule(c, text::Format(L"%s(%s) 파일을 복사하지 못했습니다.\r", {name, module->archive}) + c.fetch.UnpackFailureText(unpacked, module->archive));

  bool started;
  {
    WatcherOn watcher(c.prompts);
    started = c.runner.RunProgram(c.run.SourceFolder + module->installer, module->arguments, L"", false, true);
  }
  if (!started) return FailVanModule(c, text::Format(kInstallFailed, {name}) + LastErrorText(c.platform));
  return true;
}

}  // namespace setup
