// Program files from the manifest, with MDAC before them.
#include <algorithm>
#include <exception>

#include "install/install_steps.h"

#include "core/context.h"
#include "core/setup_const.h"
#include "fetch/fetcher.h"
#include "fetch/manifest.h"
#include "install/program_files_plan.h"
#include "install/program_rules.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "shell/shell.h"

namespace setup {

namespace {

const wchar_t* const kManifest = ManifestFileName;
const wchar_t kDataAccessKey[] = L"SOFTWARE\\Microsoft\\DataAccess";

std::wstring Product() { return std::wstring(ProductTitle); }
std::wstring VanCode() { return std::wstring(EditionVanCode); }

void ShowDownloadFailure(StepContext& c, const std::wstring& listedName) {
  c.prompts.ShowErrorMessage(text::Format(L"%s 파일(%s)을 다운로드 하지 못해 설치를 진행할 수 없습니다.", {Product(), listedName}));
}

// MDAC's installed version ("" when missing), read on 32-bit workstation Windows only (nullopt
// elsewhere: it is not needed there).
std::optional<std::wstring> InstalledMdac(StepContext& c) {
  if (c.probe.WindowsServer || c.probe.Windows64bit) return std::nullopt;
  return c.platform.RegReadString(plat::RegRoot::LocalMachine, kDataAccessKey, L"FullInstallVer").value_or(L"");
}
bool MdacIsCurrent(const std::wstring& installed) { return text::TextToFloat(MdacMajorMinor(installed)) >= 2.81; }

// MDAC 2.81 or later on 32-bit workstation Windows: fetched and run when older or missing.
bool EnsureMdac(StepContext& c) {
  std::optional<std::wstring> installed = InstalledMdac(c);
  if (!installed) return true;
  LogStep(c.platform, L"InstallProgramFiles", L"MDAC " + (installed->empty() ? std::wstring(L"missing") : *installed));
  if (MdacIsCurrent(*installed)) return true;
  if (c.fetch.DownloadFile(L"MDAC", MdacPackage, false, c.fetch.CommonSetupURL()) &&
      c.runner.RunProgram(c.run.SourceFolder + MdacPackage, L"/q", L"MDAC", true, true))
    return true;
  c.prompts.ShowErrorMessage(text::Format(L"%s을(를) 설치하지 못했습니다.\r", {L"MDAC"}) + LastErrorText(c.platform));
  return false;
}

// The manifest's entries for the chosen programs, in the order they are fetched and copied.
std::vector<ManifestEntry> ReadManifest(StepContext& c, bool pos, bool back) {
  return ManifestEntries(ReadManifestSections(c.platform, c.run.SourceFolder + kManifest, ManifestSectionNames(pos, back, VanCode())), VanCode());
}

// The manifest must list files for the chosen programs; when it does not (an empty file, an
// error page served in its place), its box says what is wrong with it, naming it.
bool ManifestUsable(StepContext& c, bool pos, bool back, size_t entries) {
  const std::wstring file = c.run.SourceFolder + kManifest;
  std::string head;
  c.platform.ReadFilePieces(file, 0, [&](const char* bytes, size_t count) {
    head.assign(bytes, std::min<size_t>(count, 512));
    return false;
  });
  std::optional<std::wstring> fault = ManifestFault(head, c.platform.ProfileSectionNames(file), ManifestSectionNames(pos, back, VanCode()), entries);
  if (!fault) return true;
  LogStep(c.platform, L"InstallProgramFiles", L"refused manifest " + file + L": " + *fault);
  c.prompts.ShowErrorMessage(text::Format(L"%s 파일 목록(%s)이 올바르지 않아 설치를 진행할 수 없습니다.\r%s", {Product(), kManifest, *fault}));
  return false;
}

// Fetches every entry of the plan into the source folder; false (after its box) when one fails.
bool FetchEntries(StepContext& c, const ProgramFilesPlan& plan) {
  std::vector<std::wstring> names;
  for (const ProgramFileCopy& copy : plan.copies) names.push_back(copy.listed);
  THTTPResult results;
  if (!names.empty()) c.fetch.DownloadFiles(L"", names, true, L"", results);
  if (results.empty() || results.size() != names.size()) {
    ShowDownloadFailure(c, L"");
    return false;
  }
  for (size_t i = 0; i < names.size(); ++i)
    if (!results[i]) {
      ShowDownloadFailure(c, names[i]);
      return false;
    }
  return true;
}

// Makes the plan's folders, copies every file to its folder and registers the controls among
// them, then the manual's copy; false when a folder or a copy failed (its box shown).
bool ApplyProgramFilesPlan(StepContext& c, const ProgramFilesPlan& plan) {
  for (const std::wstring& folder : plan.folders)
    if (!c.runner.ForceFolder(folder, Product())) return false;
  for (const ProgramFileCopy& copy : plan.copies) {
    c.prompts.SetProgressText(text::Format(L"%s 복사 중...", {Product()}));
    if (!c.runner.CopyFileReplacing(copy.from, copy.to)) {
      c.prompts.ShowErrorMessage(text::Format(L"%s(%s) 파일을 복사하지 못했습니다.\r", {Product(), copy.name}) + LastErrorText(c.platform));
      return false;
    }
    if (copy.registerControl) RegisterControl(c, copy.to);
  }
  if (plan.manualCopy) c.runner.CopyFileReplacing(plan.manualCopy->from, plan.manualCopy->to);
  return true;
}

// The manifest's plan for the chosen programs: downloads the manifest into the source folder and
// reads it; nullopt (after its box) when the manifest cannot be had or used, or names a file
// that is not plain (the download's own rule; the first such entry is reported as listed before
// anything is fetched, since copying it would write outside its destination folder).
std::optional<ProgramFilesPlan> BuildProgramFilesPlan(StepContext& c, bool pos, bool back) {
  if (!c.fetch.DownloadFile(Product(), kManifest, false, L"") || !c.platform.FileExists(c.run.SourceFolder + kManifest)) {
    ShowDownloadFailure(c, kManifest);
    return std::nullopt;
  }
  std::vector<ManifestEntry> entries = ReadManifest(c, pos, back);
  if (!ManifestUsable(c, pos, back, entries.size())) return std::nullopt;
  ProgramFilesPlan plan = PlanProgramFiles(entries, c.run.SourceFolder, c.selection.SetupFolder, c.probe.WindowsFolder, c.probe.SystemFolder);
  if (plan.refusedEntry) {
    LogStep(c.platform, L"InstallProgramFiles", L"refused manifest entry " + *plan.refusedEntry + L": not a plain file name");
    ShowDownloadFailure(c, *plan.refusedEntry);
    return std::nullopt;
  }
  return plan;
}

bool InstallChosenProgramFiles(StepContext& c, bool pos, bool back) {
  if (!EnsureMdac(c)) return false;
  std::optional<ProgramFilesPlan> plan = BuildProgramFilesPlan(c, pos, back);
  return plan && FetchEntries(c, *plan) && ApplyProgramFilesPlan(c, *plan);
}

}  // namespace

std::vector<std::wstring> ProgramFilesPlanLines(StepContext& c) {
  bool pos = c.selection.pos.Chosen(), back = c.selection.back.Chosen();
  if (!pos && !back) return {L"no program chosen: no program file is copied"};
  std::vector<std::wstring> lines;
  std::optional<std::wstring> mdac = InstalledMdac(c);
  if (mdac && !MdacIsCurrent(*mdac))
    lines.push_back(L"fetch " + std::wstring(MdacPackage) + L" and run it with /q (MDAC " + (mdac->empty() ? std::wstring(L"missing") : *mdac) +
                    L", 2.81 needed)");
  std::optional<ProgramFilesPlan> plan = BuildProgramFilesPlan(c, pos, back);
  if (!plan) {
    lines.push_back(L"the manifest cannot be used (its box above): the step stops here and copies nothing");
    return lines;
  }
  for (const std::wstring& line : DescribeProgramFilesPlan(*plan)) lines.push_back(line);
  return lines;
}

namespace {

// A failed step leaves the boxes it was to install unticked (each change runs the selection
// rules as a click would), so that the technician ticks them again to retry.
void UntickChosenPrograms(StepContext& c) {
  for (Component box : {Component::Pos, Component::Back})
    if (c.selection.of(box).Chosen()) c.Untick(box);
}

}  // namespace

// Step 6. Reads the program boxes, MDAC's installed version and the manifest "CorvelSetup.ini"
// with the files it lists on the update server. Changes the source folder (downloads), the
// installation folder with its DLL and Download folders, the Windows and system folders (the
// entries that go there) and the registry (MDAC, the controls it registers). Leaves files
// copied before a failure in place; on success the installed boxes are disabled, on failure
// (or an error passing out) they are unticked.
bool InstallProgramFiles(StepContext& c) {
  bool pos = c.selection.pos.Chosen(), back = c.selection.back.Chosen();
  if (!pos && !back) return true;
  bool ok = false;
  try {
    ok = InstallChosenProgramFiles(c, pos, back);
  } catch (...) {
    UntickChosenPrograms(c);
    throw;
  }
  if (!ok) {
    UntickChosenPrograms(c);
    return false;
  }
  for (Component box : {Component::Pos, Component::Back})
    if (c.selection.of(box).Chosen()) c.Lock(box);
  return true;
}

}  // namespace setup
