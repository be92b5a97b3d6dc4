// Program files from the manifest, with MDAC before them.
#include <algorithm>
#include <exception>

#include "app/setup_main.h"
#include "fetch/manifest.h"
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

// MDAC 2.81 or later on 32-bit workstation Windows: fetched and run when older or missing.
bool EnsureMdac(TSetupMainForm& f) {
  if (f.WindowsServer || f.Windows64bit) return true;
  std::wstring installed = f.platform().RegReadString(plat::RegRoot::LocalMachine, kDataAccessKey, L"FullInstallVer").value_or(L"");
  double version = TSetupMainForm::TextToFloat(MdacMajorMinor(installed));
  f.LogStep(L"InstallProgramFiles", L"MDAC " + (installed.empty() ? std::wstring(L"missing") : installed));
  if (version >= 2.81) return true;
  if (f.DownloadFile(L"MDAC", MdacPackage, false, f.CommonSetupURL()) &&
      f.RunProgram(f.SourceFolder + MdacPackage, L"/q", L"MDAC", true, true))
    return true;
  f.ShowErrorMessage(text::Format(L"%s을(를) 설치하지 못했습니다.\r", {L"MDAC"}) + f.LastErrorText());
  return false;
}

// The manifest's entries for the chosen programs, in the order they are fetched and copied.
std::vector<ManifestEntry> ReadManifest(TSetupMainForm& f, bool pos, bool back) {
  return ManifestEntries(ReadManifestSections(f.platform(), f.SourceFolder + kManifest, ManifestSectionNames(pos, back, VanCode())), VanCode());
}

// The manifest must list files for the chosen programs; when it does not (an empty file, an
// error page served in its place), its box says what is wrong with it, naming it.
bool ManifestUsable(TSetupMainForm& f, bool pos, bool back, size_t entries) {
  const std::wstring file = f.SourceFolder + kManifest;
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

// Every entry must name a plain file once the "first /" rule has taken its folder off (the
// download's own rule); the first that does not is reported as listed, before anything is
// fetched, since copying it would write outside its destination folder.
bool ManifestNamesArePlain(TSetupMainForm& f, const std::vector<ManifestEntry>& entries) {
  for (const ManifestEntry& e : entries)
    if (!LocalFileName(e.name)) {
      f.LogStep(L"InstallProgramFiles", L"refused manifest entry " + e.name + L": not a plain file name");
      ShowDownloadFailure(f, e.name);
      return false;
    }
  return true;
}

bool FetchEntries(TSetupMainForm& f, const std::vector<ManifestEntry>& entries) {
  std::vector<std::wstring> names;
  for (const ManifestEntry& e : entries) names.push_back(e.name);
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

// Copies every entry to its folder and registers the controls among them; the folder of the
// last one copied, or "" when a copy failed (its box shown).
std::wstring CopyEntries(TSetupMainForm& f, const std::vector<ManifestEntry>& entries) {
  const std::wstring folder = f.SetupFolderEdit->caption;
  std::wstring last;
  for (const ManifestEntry& e : entries) {
    std::wstring name = LocalFileName(e.name).value_or(L"");  // plain: checked before the download
    last = DestinationFolder(e.kind, folder, f.WindowsFolder, f.SystemFolder);
    f.SetProgressText(text::Format(L"%s 복사 중...", {Product()}));
    if (!f.CopyFileReplacing(f.SourceFolder + name, last + name)) {
      f.ShowErrorMessage(text::Format(L"%s(%s) 파일을 복사하지 못했습니다.\r", {Product(), name}) + f.LastErrorText());
      return L"";
    }
    if (IsControlFile(name)) f.RegisterControl(last + name);
  }
  return last;
}

bool InstallChosenProgramFiles(TSetupMainForm& f, bool pos, bool back) {
  if (!EnsureMdac(f)) return false;
  if (!f.DownloadFile(Product(), kManifest, false, L"") || !f.platform().FileExists(f.SourceFolder + kManifest)) {
    ShowDownloadFailure(f, kManifest);
    return false;
  }
  std::vector<ManifestEntry> entries = ReadManifest(f, pos, back);
  if (!ManifestUsable(f, pos, back, entries.size()) || !ManifestNamesArePlain(f, entries) || !FetchEntries(f, entries)) return false;
  const std::wstring folder = f.SetupFolderEdit->caption;
  if (!f.ForceFolder(folder + L"DLL", Product()) || !f.ForceFolder(folder + L"Download", Product())) return false;
  std::wstring last = CopyEntries(f, entries);
  if (last.empty() && !entries.empty()) return false;
  // The manual's Korean copy beside it; a manifest without the manual changes nothing.
  f.CopyFileReplacing(last + std::wstring(ManualFileNames[0]), last + std::wstring(ManualFileNames[1]));
  return true;
}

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
