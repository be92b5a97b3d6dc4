// Resume after a restart, the restart itself, and the compatibility layer.
#include "app/resume_rules.h"
#include "app/setup_main.h"
#include "platform/text.h"

namespace setup {

namespace {
const std::wstring kApplicationKey = ApplicationKey(EditionCode);
const wchar_t kRunOnceKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t kLayersKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
const wchar_t kOptionValue[] = L"SetupOption";
const wchar_t kFolderValue[] = L"SetupFolder";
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

// Reads: the five boxes and three lists, SetupFolderEdit, SevenZipSetupFile, the executable's
// path. Changes: the RunOnce value "CorvelMart Setup" (only when the RunOnce key exists) and the
// application key's "SetupOption" and "SetupFolder" (the key created when missing).
// Leaves: the window, every other value.
void TSetupMainForm::SaveResumeState() {
  if (platform_.RegOpenKey(plat::RegRoot::LocalMachine, kRunOnceKey, false))
    platform_.RegWriteString(plat::RegRoot::LocalMachine, kRunOnceKey, std::wstring(ApplicationTitle),
                             ResumeEntryData(run.SevenZipSetupFile, platform_.ModulePath()) + UnattendedSwitchText(unattended_));
  if (!platform_.RegOpenKey(plat::RegRoot::LocalMachine, kApplicationKey, true)) return;
  ResumeSelection s;
  s.back = Chosen(ProgramBackCheckBox);
  s.pos = Chosen(ProgramPosCheckBox);
  s.van = Chosen(VanModuleCheckBox);
  s.vanItem = VanModuleComboBox->itemIndex();
  s.securityItem = VanSecurityModuleComboBox->itemIndex();
  s.engine = Chosen(SQLEngineCheckBox);
  s.engineItem = SQLEngineComboBox->itemIndex();
  s.dbFile = Chosen(SQLDBFileCheckBox);
  run.resumeSaved = platform_.RegWriteString(plat::RegRoot::LocalMachine, kApplicationKey, kOptionValue, ResumeOptionText(s));
  platform_.RegWriteString(plat::RegRoot::LocalMachine, kApplicationKey, kFolderValue, SetupFolderEdit->caption);
}

bool TSetupMainForm::ResumeRecordPending() {
  return ParseResumeOption(platform_.RegReadString(plat::RegRoot::LocalMachine, kApplicationKey, kOptionValue).value_or(L"")).has_value();
}

// Reads: the application key's "SetupOption" and "SetupFolder" (the key created when missing).
// Changes: the boxes (each change runs the selection rules), the lists, SetupFolderEdit; deletes
// both values. Leaves: the RunOnce key (Windows deleted the entry when it ran it).
// True when a selection was restored and the run is to go on.
bool TSetupMainForm::RestoreResumeState() {
  if (!platform_.RegOpenKey(plat::RegRoot::LocalMachine, kApplicationKey, true)) return false;
  std::wstring option = platform_.RegReadString(plat::RegRoot::LocalMachine, kApplicationKey, kOptionValue).value_or(L"");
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
  std::wstring folder = platform_.RegReadString(plat::RegRoot::LocalMachine, kApplicationKey, kFolderValue).value_or(L"");
  if (!folder.empty()) SetupFolderEdit->caption = folder;
  if (platform_.RegValueExists(plat::RegRoot::LocalMachine, kApplicationKey, kOptionValue))
    platform_.RegDeleteValue(plat::RegRoot::LocalMachine, kApplicationKey, kOptionValue);
  if (platform_.RegValueExists(plat::RegRoot::LocalMachine, kApplicationKey, kFolderValue))
    platform_.RegDeleteValue(plat::RegRoot::LocalMachine, kApplicationKey, kFolderValue);
  LogStep(L"RestoreResumeState", s ? L"a saved selection was restored: the run resumes" : L"no saved selection");
  return s.has_value();
}

// Reads: /norestart of an unattended run. Changes: asks Windows to restart (the shutdown
// privilege taken first), or with /norestart only notes that a restart is due.
// Leaves: the window open; the caller closes it.
void TSetupMainForm::RestartWindows() {
  if (unattended_.noRestart) {
    runRecord_.restartNeeded = true;
    LogStep(L"RestartWindows", L"/norestart: Windows is not restarted; the run needs a restart");
    return;
  }
  runRecord_.restartStarted = true;
  ShowInfoMessage(L"지금 'Microsoft Windows'를 재시작 해야합니다.\r열려있는 모든 프로그램을 닫고 '확인'을 눌러 주십시오.");
  platform_.RestartWindows();
}

}  // namespace setup
