#include "core/resume.h"

#include "core/resume_rules.h"
#include "core/setup_const.h"
#include "platform/platform.h"

namespace setup {

namespace {
const std::wstring kApplicationKey = ApplicationKey(EditionCode);
const wchar_t kRunOnceKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
}  // namespace

// Leaves: the window, every other value.
void SaveResumeState(StepContext& c) {
  if (c.platform.RegOpenKey(plat::RegRoot::LocalMachine, kRunOnceKey, false))
    c.platform.RegWriteString(plat::RegRoot::LocalMachine, kRunOnceKey, std::wstring(ApplicationTitle),
                              ResumeEntryData(c.run.SevenZipSetupFile, c.platform.ModulePath()) + UnattendedSwitchText(c.unattended));
  if (!c.platform.RegOpenKey(plat::RegRoot::LocalMachine, kApplicationKey, true)) return;
  const Selection& chosen = c.selection;
  ResumeSelection s;
  s.back = chosen.back.Chosen();
  s.pos = chosen.pos.Chosen();
  s.van = chosen.van.Chosen();
  s.vanItem = chosen.vanItem;
  s.securityItem = chosen.securityItem;
  s.engine = chosen.engine.Chosen();
  s.engineItem = chosen.engineItem;
  s.dbFile = chosen.database.Chosen();
  c.run.resumeSaved = c.platform.RegWriteString(plat::RegRoot::LocalMachine, kApplicationKey, kResumeOptionValue, ResumeOptionText(s));
  c.platform.RegWriteString(plat::RegRoot::LocalMachine, kApplicationKey, kResumeFolderValue, chosen.SetupFolder);
}

bool ResumeRecordPending(plat::Platform& platform) {
  return ParseResumeOption(platform.RegReadString(plat::RegRoot::LocalMachine, kApplicationKey, kResumeOptionValue).value_or(L"")).has_value();
}

// Reads: /norestart of an unattended run. Changes: asks Windows to restart (the shutdown
// privilege taken first), or with /norestart only notes that a restart is due.
// Leaves: the window open; the caller closes it.
void RestartWindows(StepContext& c) {
  if (c.unattended.noRestart) {
    c.run.record.restartNeeded = true;
    LogStep(c.platform, L"RestartWindows", L"/norestart: Windows is not restarted; the run needs a restart");
    return;
  }
  c.run.record.restartStarted = true;
  c.prompts.ShowInfoMessage(L"지금 'Microsoft Windows'를 재시작 해야합니다.\r열려있는 모든 프로그램을 닫고 '확인'을 눌러 주십시오.");
  c.platform.RestartWindows();
}

}  // namespace setup
