// The earlier installation (installation folder, installed programs, VAN) and the choice of the
// temporary source folder that downloads go to.
#include "app/setup_main.h"
#include "app/settings.h"
#include "platform/text.h"
#include "probe/leftovers.h"

namespace setup {

void TSetupMainForm::FindInstalledProgram() {
  const std::wstring appKey = ApplicationKey(EditionCode);
  if (platform_.RegOpenKey(plat::RegRoot::LocalMachine, appKey, false))
    SetupFolderEdit->caption = platform_.RegReadString(plat::RegRoot::LocalMachine, appKey, L"path").value_or(L"");

  if (SetupFolderEdit->caption.empty()) {
    std::wstring folder = platform_.GetDriveType(L"D:\\") == plat::DriveType::Fixed
                              ? std::wstring(L"D:\\")
                              : AddBackslash(platform_.GetSpecialFolder(plat::SpecialFolder::ProgramFiles));
    if (!folder.empty()) folder += L"Tavelo\\MartPOS\\";
    SetupFolderEdit->caption = folder;
  }
  SetupFolderEdit->caption = AddBackslash(SetupFolderEdit->caption);
  std::wstring folder = SetupFolderEdit->caption;

  if (platform_.FileExists(folder + std::wstring(BackOfficePrograms[0]))) ProgramBackCheckBox->SetChecked(false);
  if (platform_.FileExists(folder + std::wstring(PosPrograms[0]))) ProgramPosCheckBox->SetChecked(false);
  if (!ProgramBackCheckBox->checked() || !ProgramPosCheckBox->checked()) probe.ProgramInstalledFolder = folder;
  platform_.journal().Record("fact", {{"name", L"installation-folder"}, {"value", folder}});

  std::wstring vanList = probe.SystemFolder + std::wstring(InternalName) + std::wstring(VanListFileSuffix);
  if (!platform_.FileExists(vanList)) return;
  std::vector<std::wstring> lines = text::SplitLines(platform_.ReadAnsiTextFile(vanList).value_or(L""));
  if (lines.empty()) return;
  int index = VanIndexOfCode(VanCodeFromListFirstLine(lines[0]));
  if (index < 0) return;
  VanModuleComboBox->SetItemIndex(index);
  VanModuleCheckBox->SetChecked(false);
  platform_.journal().Record("fact", {{"name", L"earlier-van"}, {"value", std::wstring(VanNames[index])}});
}

void TSetupMainForm::CleanLeftovers() {
  std::wstring temp = platform_.TempPath();
  run.SourceFolder = AddBackslash(temp.empty() ? std::wstring(L"C:\\Temp\\") : temp);
  run.tempFolder = run.SourceFolder;
  run.sourceFolderOwned = false;

  std::wstring self = platform_.ModulePath();
  if (StartedFromSfxFolder(self, run.tempFolder)) {
    run.SourceFolder = FolderOf(self);
    run.sourceFolderOwned = true;  // the package's own folder goes when the setup ends
    platform_.journal().Record("fact", {{"name", L"source-folder"}, {"value", run.SourceFolder}});
    return;
  }

  // The run before a restart it asked for kept its folder: this run, which resumes it, takes it
  // as it is (its copies are fetched again only when the server's are newer).
  if (ResumeRecordPending()) {
    for (int n = 0; n < 1000; ++n) {
      std::wstring candidate = CandidateFolder(run.tempFolder, n);
      if (!platform_.FileExists(candidate + KeptSourceFolderMark)) continue;
      platform_.DeleteFile(candidate + KeptSourceFolderMark);
      run.SourceFolder = candidate;
      run.sourceFolderOwned = true;
      platform_.journal().Record("fact", {{"name", L"source-folder"}, {"value", run.SourceFolder}});
      platform_.journal().Note(L"the source folder is the one the run before the restart kept");
      return;
    }
  }

  for (int n = 0; n < 1000; ++n) {
    std::wstring candidate = CandidateFolder(run.tempFolder, n);
    bool exists = platform_.FolderExists(candidate);
    std::vector<std::wstring> names;
    if (exists)
      for (const plat::FolderEntry& e : platform_.ListFolder(candidate + L"*.*")) names.push_back(e.name);
    CandidateUse use = DecideCandidate(exists, names);
    if (use == CandidateUse::Reuse) {
      runner.DeleteFolder(candidate, false);
      run.SourceFolder = candidate;
      run.sourceFolderOwned = true;
      break;
    }
    if (use == CandidateUse::Create && runner.ForceFolder(candidate, L"")) {
      run.SourceFolder = candidate;
      run.sourceFolderOwned = true;
      break;
    }
  }
  platform_.journal().Record("fact", {{"name", L"source-folder"}, {"value", run.SourceFolder}});
  if (!run.sourceFolderOwned)
    platform_.journal().Note(L"no numbered source folder could be used: downloads go to " + run.SourceFolder +
                             L", and nothing will be deleted at the end");
}

}  // namespace setup
