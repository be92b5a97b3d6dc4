// The earlier installation (installation folder, installed programs, VAN) and the choice of the
// temporary source folder that downloads go to.
#include "probe/probe.h"

#include "core/resume.h"
#include "core/settings.h"
#include "core/setup_const.h"
#include "fetch/program_runner.h"
#include "platform/text.h"
#include "probe/leftovers.h"

namespace setup {

void FindInstalledProgram(StepContext& c) {
  const std::wstring appKey = ApplicationKey(EditionCode);
  std::wstring folder = c.selection.SetupFolder;
  if (c.platform.RegOpenKey(plat::RegRoot::LocalMachine, appKey, false))
    folder = c.platform.RegReadString(plat::RegRoot::LocalMachine, appKey, L"path").value_or(L"");

  if (folder.empty()) {
    folder = c.platform.GetDriveType(L"D:\\") == plat::DriveType::Fixed
                 ? std::wstring(L"D:\\")
                 : text::AddBackslash(c.platform.GetSpecialFolder(plat::SpecialFolder::ProgramFiles));
    if (!folder.empty()) folder += L"Tavelo\\MartPOS\\";
  }
  folder = text::AddBackslash(folder);
  c.Show({ChoiceChange::Kind::Folder, Component::Back, -1, folder});

  if (c.platform.FileExists(folder + std::wstring(BackOfficePrograms[0]))) c.Untick(Component::Back);
  if (c.platform.FileExists(folder + std::wstring(PosPrograms[0]))) c.Untick(Component::Pos);
  if (!c.selection.back.checked || !c.selection.pos.checked) c.probe.ProgramInstalledFolder = folder;
  c.platform.journal().Record("fact", {{"name", L"installation-folder"}, {"value", folder}});

  std::wstring vanList = c.probe.SystemFolder + std::wstring(InternalName) + std::wstring(VanListFileSuffix);
  if (!c.platform.FileExists(vanList)) return;
  std::vector<std::wstring> lines = text::SplitLines(c.platform.ReadAnsiTextFile(vanList).value_or(L""));
  if (lines.empty()) return;
  int index = VanIndexOfCode(VanCodeFromListFirstLine(lines[0]));
  if (index < 0) return;
  c.Show({ChoiceChange::Kind::EarlierItem, Component::Van, index, {}});
  c.platform.journal().Record("fact", {{"name", L"earlier-van"}, {"value", std::wstring(VanNames[index])}});
}

void CleanLeftovers(StepContext& c) {
  std::wstring temp = c.platform.TempPath();
  c.run.SourceFolder = text::AddBackslash(temp.empty() ? std::wstring(L"C:\\Temp\\") : temp);
  c.run.tempFolder = c.run.SourceFolder;
  c.run.sourceFolderOwned = false;

  std::wstring self = c.platform.ModulePath();
  if (StartedFromSfxFolder(self, c.run.tempFolder)) {
    c.run.SourceFolder = FolderOf(self);
    c.run.sourceFolderOwned = true;  // the package's own folder goes when the setup ends
    c.platform.journal().Record("fact", {{"name", L"source-folder"}, {"value", c.run.SourceFolder}});
    return;
  }

  // The run before a restart it asked for kept its folder: this run, which resumes it, takes it
  // as it is (its copies are fetched again only when the server's are newer).
  if (ResumeRecordPending(c.platform)) {
    for (int n = 0; n < 1000; ++n) {
      std::wstring candidate = CandidateFolder(c.run.tempFolder, n);
      if (!c.platform.FileExists(candidate + KeptSourceFolderMark)) continue;
      c.platform.DeleteFile(candidate + KeptSourceFolderMark);
      c.run.SourceFolder = candidate;
      c.run.sourceFolderOwned = true;
      c.platform.journal().Record("fact", {{"name", L"source-folder"}, {"value", c.run.SourceFolder}});
      c.platform.journal().Note(L"the source folder is the one the run before the restart kept");
      return;
    }
  }

  for (int n = 0; n < 1000; ++n) {
    std::wstring candidate = CandidateFolder(c.run.tempFolder, n);
    bool exists = c.platform.FolderExists(candidate);
    std::vector<std::wstring> names;
    if (exists)
      for (const plat::FolderEntry& e : c.platform.ListFolder(candidate + L"*.*")) names.push_back(e.name);
    CandidateUse use = DecideCandidate(exists, names);
    if (use == CandidateUse::Reuse) {
      c.runner.DeleteFolder(candidate, false);
      c.run.SourceFolder = candidate;
      c.run.sourceFolderOwned = true;
      break;
    }
    if (use == CandidateUse::Create && c.runner.ForceFolder(candidate, L"")) {
      c.run.SourceFolder = candidate;
      c.run.sourceFolderOwned = true;
      break;
    }
  }
  c.platform.journal().Record("fact", {{"name", L"source-folder"}, {"value", c.run.SourceFolder}});
  if (!c.run.sourceFolderOwned)
    c.platform.journal().Note(L"no numbered source folder could be used: downloads go to " + c.run.SourceFolder +
                             L", and nothing will be deleted at the end");
}

}  // namespace setup
