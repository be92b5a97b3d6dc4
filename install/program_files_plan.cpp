// The program files as a plan.
#include "install/program_files_plan.h"

#include "core/setup_const.h"
#include "fetch/download.h"

namespace setup {

ProgramFilesPlan PlanProgramFiles(const std::vector<ManifestEntry>& entries, const std::wstring& sourceFolder,
                                  const std::wstring& installFolder, const std::wstring& windowsFolder,
                                  const std::wstring& systemFolder) {
  ProgramFilesPlan plan;
  // Every name is checked before anything is planned, so a bad last entry still returns a plan
  // with no folders or copies, and the dereference of LocalFileName below has a value.
  for (const ManifestEntry& e : entries)
    if (!LocalFileName(e.name)) {
      plan.refusedEntry = e.name;
      return plan;
    }
  plan.folders = {installFolder + L"DLL", installFolder + L"Download"};
  for (const ManifestEntry& e : entries) {
    std::wstring name = *LocalFileName(e.name);
    std::wstring folder = DestinationFolder(e.kind, installFolder, windowsFolder, systemFolder);
    // The control test sees the name with its folder taken off, so ".ocx" in the listed folder
    // part does not count.
    plan.copies.push_back({e.name, name, sourceFolder + name, folder + name, IsControlFile(name)});
  }
  if (!plan.copies.empty()) {
    // One copy is made per entry, so a plan with copies means entries.back() exists. The source is
    // the manual's installed place, not the source folder, so this copy has to run after all the
    // others.
    std::wstring last = DestinationFolder(entries.back().kind, installFolder, windowsFolder, systemFolder);
    std::wstring manual(ManualFileNames[0]), korean(ManualFileNames[1]);
    plan.manualCopy = ProgramFileCopy{manual, manual, last + manual, last + korean, false};
  }
  return plan;
}

std::vector<std::wstring> DescribeProgramFilesPlan(const ProgramFilesPlan& plan) {
  if (plan.refusedEntry) return {L"refuse the manifest: entry " + *plan.refusedEntry + L" names no plain file; nothing is fetched or copied"};
  std::vector<std::wstring> out;
  // A separate pass, because all fetches finish before the first folder is made; keep this order
  // in step with FetchEntries and ApplyProgramFilesPlan.
  for (const ProgramFileCopy& c : plan.copies) out.push_back(L"fetch " + c.listed + L" -> " + c.from);
  for (const std::wstring& folder : plan.folders) out.push_back(L"make folder " + folder);
  for (const ProgramFileCopy& c : plan.copies) {
    out.push_back(L"copy " + c.from + L" -> " + c.to + L" (replacing)");
    if (c.registerControl) out.push_back(L"register the control " + c.to);
  }
  if (plan.manualCopy)
    out.push_back(L"copy " + plan.manualCopy->from + L" -> " + plan.manualCopy->to + L" (replacing; when the manual is there)");
  return out;
}

}  // namespace setup
