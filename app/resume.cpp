// The selection restored after a restart, and the compatibility layer.
#include "app/setup_main.h"
#include "core/resume.h"
#include "core/resume_rules.h"
#include "platform/text.h"

namespace setup {

namespace {
const std::wstring kApplicationKey = ApplicationKey(EditionCode);
const wchar_t kLayersKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
const wchar_t kLayer[] = L"WINXPSP2";

// The list item for a restored index: an index the list does not have selects `otherwise`.
int ItemOrElse(const ui::ComboBox* list, int index, int otherwise) {
  return index >= 0 && index < static_cast<int>(list->items.size()) ? index : otherwise;
}
}  // namespace

// Reads: WindowsMajorVersion, the running executable's path, SevenZipSetupFile.
// Changes: HKCU AppCompatFlags\Layers (created when missing) on Windows after XP: "WINXPSP2"
// under the executable's path and the setup package's. Leaves: everything else; XP untouched.
void TSetupMainForm::SetCompatibilityLayer() {
  if (probe.WindowsMajorVersion <= 5) return;
  if (!platform_.RegOpenKey(plat::RegRoot::CurrentUser, kLayersKey, true)) return;
  platform_.RegWriteString(plat::RegRoot::CurrentUser, kLayersKey, platform_.ModulePath(), kLayer);
  if (!run.SevenZipSetupFile.empty()) platform_.RegWriteString(plat::RegRoot::CurrentUser, kLayersKey, run.SevenZipSetupFile, kLayer);
}

// Reads: the application key's "SetupOption" and "SetupFolder" (the key created when missing).
// Changes: the boxes (each change runs the selection rules), the lists, SetupFolderEdit; deletes
// both values. Leaves: the RunOnce key (Windows deleted the entry when it ran it).
// True when a selection was restored and the run is to go on.
bool TSetupMainForm::RestoreResumeState() {
  if (!platform_.RegOpenKey(plat::RegRoot::LocalMachine, kApplicationKey, true)) return false;
  std::wstring option = platform_.RegReadString(plat::RegRoot::LocalMachine, kApplicationKey, kResumeOptionValue).value_or(L"");
  std::optional<ResumeSelection> s = ParseResumeOption(option);
  if (s) {
    ProgramBackCheckBox->SetChecked(s->back);
    ProgramPosCheckBox->SetChecked(s->pos);
    VanModuleCheckBox->SetChecked(s->van);
    VanModuleComboBox->SetItemIndex(ItemOrElse(VanModuleComboBox, s->vanItem, -1));
    VanSecurityModuleComboBox->SetItemIndex(ItemOrElse(VanSecurityModuleComboBox, s->securityItem, 0));
    SQLEngineCheckBox->SetChecked(s->engine);
    SQLEngineComboBox->SetItemIndex(ItemOrElse(SQLEngineComboBox, s->engineItem, -1));
    SQLDBFileCheckBox->SetChecked(s->dbFile);
  } else if (!option.empty()) {
    platform_.journal().Note(L"SetupOption '" + option + L"' is shorter than 9 characters: no selection is restored");
  }
  std::wstring folder = platform_.RegReadString(plat::RegRoot::LocalMachine, kApplicationKey, kResumeFolderValue).value_or(L"");
  if (!folder.empty()) SetupFolderEdit->caption = folder;
  if (platform_.RegValueExists(plat::RegRoot::LocalMachine, kApplicationKey, kResumeOptionValue))
    platform_.RegDeleteValue(plat::RegRoot::LocalMachine, kApplicationKey, kResumeOptionValue);
  if (platform_.RegValueExists(plat::RegRoot::LocalMachine, kApplicationKey, kResumeFolderValue))
    platform_.RegDeleteValue(plat::RegRoot::LocalMachine, kApplicationKey, kResumeFolderValue);
  LogStep(L"RestoreResumeState", s ? L"a saved selection was restored: the run resumes" : L"no saved selection");
  return s.has_value();
}

}  // namespace setup
