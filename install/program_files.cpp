// Program files from the manifest, with MDAC before them.
#include <algorithm>
#include <exception>

#include "app/setup_main.h"
#include "fetch/manifest.h"
#include "install/program_files_plan.h"
#include "install/program_rules.h"
#include "platform/text.h"

namespace setup {

namespace {

const wchar_t* const kManifest = ManifestFileName;
const wchar_t kDataAccessKey[] = L"SOFTWARE\\Microsoft\\DataAccess";

std::wstring Product() { return std::wstring(ProductTitle); }
std::wstring VanCode() { return std::wstring(EditionVanCode); }

void ShowDownloadFailure(TSetupMainForm& f, const std::wstring& listedName) {
  f.ShowErrorMessage(text::Format(L"%s 파일(%s)을 다운로드 하지 못해 설치를 진행할 수 없습니다.", {Product(), listedName}));
}

// MDAC's installed version ("" when missing), read on 32-bit workstation Windows only (nullopt
// elsewhere: it is not needed there).
std::optional<std::wstring> InstalledMdac(TSetupMainForm& f) {
  if (f.probe.WindowsServer || f.probe.Windows64bit) return std::nullopt;
  return f.platform().RegReadString(plat::RegRoot::LocalMachine, kDataAccessKey, L"FullInstallVer").value_or(L"");
}
bool MdacIsCurrent(const std::wstring& installed) { return TSetupMainForm::TextToFloat(MdacMajorMinor(installed)) >= 2.81; }

// MDAC 2.81 or later on 32-bit workstation Windows: fetched and run when older or missing.
bool EnsureMdac(TSetupMainForm& f) {
  std::optional<std::wstring> installed = InstalledMdac(f);
  if (!installed) return true;
  f.LogStep(L"InstallProgramFiles", L"MDAC " + (installed->empty() ? std::wstring(L"missing") : *installed));
  if (MdacIsCurrent(*installed)) return true;
  if (f.DownloadFile(L"MDAC", MdacPackage, false, f.CommonSetupURL()) &&
      f.runner.RunProgram(f.run.SourceFolder + MdacPackage, L"/q", L"MDAC", true, true))
    return true;
  f.ShowErrorMessage(text::Format(L"%s을(를) 설치하지 못했습니다.\r", {L"MDAC"}) + f.LastErrorText());
  return false;
}

// The manifest's entries for the chosen programs, in the order they are fetched and copied.
std::vector<ManifestEntry> ReadManifest(TSetupMainForm& f, bool pos, bool back) {
  return ManifestEntries(ReadManifestSections(f.platform(), f.run.SourceFolder + kManifest, ManifestSectionNames(pos, back, VanCode())), VanCode());
}

// The manifest must list files for the chosen programs; when it does not (an empty file, an
// error page served in its place), its box says what is wrong with it, naming it.
bool ManifestUsable(TSetupMainForm& f, bool pos, bool back, size_t entries) {
  const std::wstring file = f.run.SourceFolder + kManifest;
  std::string head;
  f.platform().ReadFilePieces(file, 0, [&](const char* bytes, size_t count) {
    head.assign(bytes, std::min<size_t>(count, 512));
    return false;
  });
  std::optional<std::wstring> fault = ManifestFault(head, f.platform().ProfileSectionNames(file), ManifestSectionNames(pos, back, VanCode()), entries);
  if (!fault) return true;
  f.LogStep(L"InstallProgramFiles", L"refused manifest " + file + L": " + *fault);
  f.ShowErrorMessage(text::Format(L"%s 파일 목록(%s)이 올바르지 않아 설치를 진행할 수 없습니다.\r%s", {Product(), kManifest, *fault}));
  return false;
}

// Fetches every entry of the plan into the source folder; false (after its box) when one fails.
bool FetchEntries(TSetupMainForm& f, const ProgramFilesPlan& plan) {
  std::vector<std::wstring> names;
  for (const ProgramFileCopy& c : plan.copies) names.push_back(c.listed);
  THTTPResult results;
  if (!names.empty()) f.DownloadFiles(L"", names, true, L"", results);
  if (results.empty() || results.size() != names.size()) {
    ShowDownloadFailure(f, L"");
    return false;
  }
  for (size_t i = 0; i < names.size(); ++i)
    if (!results[i]) {
      ShowDownloadFailure(f, names[i]);
      return false;
    }
  return true;
}

// Makes the plan's folders, copies every file to its folder and registers the controls among
// them, then the manual's copy; false when a folder or a copy failed (its box shown).
bool ApplyProgramFilesPlan(TSetupMainForm& f, const ProgramFilesPlan& plan) {
  for (const std::wstring& folder : plan.folders)
    if (!f.runner.ForceFolder(folder, Product())) return false;
  for (const ProgramFileCopy& c : plan.copies) {
    f.SetProgressText(text::Format(L"%s 복사 중...", {Product()}));
    if (!f.runner.CopyFileReplacing(c.from, c.to)) {
      f.ShowErrorMessage(text::Format(L"%s(%s) 파일을 복사하지 못했습니다.\r", {Product(), c.name}) + f.LastErrorText());
      return false;
    }
    if (c.registerControl) f.RegisterControl(c.to);
  }
  if (plan.manualCopy) f.runner.CopyFileReplacing(plan.manualCopy->from, plan.manualCopy->to);
  return true;
}

// The manifest's plan for the chosen programs: downloads the manifest into the source folder and
// reads it; nullopt (after its box) when the manifest cannot be had or used, or names a file
// that is not plain (the download's own rule; the first such entry is reported as listed before
// anything is fetched, since copying it would write outside its destination folder).
std::optional<ProgramFilesPlan> BuildProgramFilesPlan(TSetupMainForm& f, bool pos, bool back) {
  if (!f.DownloadFile(Product(), kManifest, false, L"") || !f.platform().FileExists(f.run.SourceFolder + kManifest)) {
    ShowDownloadFailure(f, kManifest);
    return std::nullopt;
  }
  std::vector<ManifestEntry> entries = ReadManifest(f, pos, back);
  if (!ManifestUsable(f, pos, back, entries.size())) return std::nullopt;
  ProgramFilesPlan plan = PlanProgramFiles(entries, f.run.SourceFolder, f.SetupFolderEdit->caption, f.probe.WindowsFolder, f.probe.SystemFolder);
  if (plan.refusedEntry) {
    f.LogStep(L"InstallProgramFiles", L"refused manifest entry " + *plan.refusedEntry + L": not a plain file name");
    ShowDownloadFailure(f, *plan.refusedEntry);
    return std::nullopt;
  }
  return plan;
}

bool InstallChosenProgramFiles(TSetupMainForm& f, bool pos, bool back) {
  if (!EnsureMdac(f)) return false;
  std::optional<ProgramFilesPlan> plan = BuildProgramFilesPlan(f, pos, back);
  return plan && FetchEntries(f, *plan) && ApplyProgramFilesPlan(f, *plan);
}

}  // namespace

std::vector<std::wstring> TSetupMainForm::ProgramFilesPlanLines() {
  bool pos = Chosen(ProgramPosCheckBox), back = Chosen(ProgramBackCheckBox);
  if (!pos && !back) return {L"no program chosen: no program file is copied"};
  std::vector<std::wstring> lines;
  std::optional<std::wstring> mdac = InstalledMdac(*this);
  if (mdac && !MdacIsCurrent(*mdac))
    lines.push_back(L"fetch " + std::wstring(MdacPackage) + L" and run it with /q (MDAC " + (mdac->empty() ? std::wstring(L"missing") : *mdac) +
                    L", 2.81 needed)");
  std::optional<ProgramFilesPlan> plan = BuildProgramFilesPlan(*this, pos, back);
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
void UntickChosenPrograms(TSetupMainForm& f) {
  for (ui::CheckBox* box : {f.ProgramPosCheckBox, f.ProgramBackCheckBox})
    if (TSetupMainForm::Chosen(box)) box->SetChecked(false);
}

}  // namespace

// Step 6. Reads the program boxes, MDAC's installed version and the manifest "CorvelSetup.ini"
// with the files it lists on the update server. Changes the source folder (downloads), the
// installation folder with its DLL and Download folders, the Windows and system folders (the
// entries that go there) and the registry (MDAC, the controls it registers). Leaves files
// copied before a failure in place; on success the installed boxes are disabled, on failure
// (or an error passing out) they are unticked.
bool TSetupMainForm::InstallProgramFiles() {
  bool pos = Chosen(ProgramPosCheckBox), back = Chosen(ProgramBackCheckBox);
  if (!pos && !back) return true;
  bool ok = false;
  try {
    ok = InstallChosenProgramFiles(*this, pos, back);
  } catch (...) {
    UntickChosenPrograms(*this);
    throw;
  }
  if (!ok) {
    UntickChosenPrograms(*this);
    return false;
  }
  for (ui::CheckBox* box : {ProgramPosCheckBox, ProgramBackCheckBox})
    if (Chosen(box)) box->enabled = false;
  return true;
}

}  // namespace setup
