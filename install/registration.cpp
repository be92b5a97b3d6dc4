// Registration of the installed product: uninstall entry, application key, Config.ini, the
// after-install programs and the shortcuts.
#include <map>
#include <stdexcept>
#include <unordered_set>

#include "install/install_steps.h"

#include "core/context.h"
#include "core/setup_const.h"
#include "db/database.h"
#include "db/db_config_form.h"
#include "fetch/program_runner.h"
#include "install/program_rules.h"
#include "uninstall/uninstall_rules.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "probe/probe.h"
#include "shell/shell.h"

namespace setup {

namespace {

using plat::RegRoot;

const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvelMart";
const wchar_t kLocalServer[] = L"127.0.0.1";

// A write that did not take: it ends the registration with the step's box, which names what
// could not be written and why (the system's text for the error).
struct WriteFailed : std::runtime_error {
  WriteFailed(const std::wstring& target, uint32_t code) : std::runtime_error(text::ToUtf8(target)), target(target), code(code) {}
  std::wstring target;
  uint32_t code;
};

void Check(plat::Platform& p, bool ok, const std::wstring& what) {
  if (!ok) throw WriteFailed(what, p.LastError());
}

std::wstring RegistryValueName(const std::wstring& key, const std::wstring& name) {
  return L"HKEY_LOCAL_MACHINE\\" + key + L" (" + name + L")";
}

void WriteUninstallEntry(StepContext& c, const std::wstring& setupCopy, const std::wstring& folder) {
  plat::Platform& p = c.platform;
  if (!p.RegOpenKey(RegRoot::LocalMachine, kUninstallKey, true)) return;
  auto write = [&](const wchar_t* name, const std::wstring& value) {
    Check(p, p.RegWriteString(RegRoot::LocalMachine, kUninstallKey, name, value), RegistryValueName(kUninstallKey, name));
  };
  write(L"DisplayName", std::wstring(ProductTitle));
  write(L"UninstallString", UninstallCommand(setupCopy, folder));
  write(L"DisplayIcon", setupCopy);
  write(L"DisplayVersion", GetFileVersionMajorMinor(c.platform, setupCopy));
  write(L"Publisher", L"Tavelo");
  for (const wchar_t* name : {L"NoModify", L"NoRepair"})
    Check(p, p.RegWriteDword(RegRoot::LocalMachine, kUninstallKey, name, 1), RegistryValueName(kUninstallKey, name));
}

void WriteApplicationKey(StepContext& c, const std::wstring& folder) {
  plat::Platform& p = c.platform;
  const std::wstring key = ApplicationKey(EditionCode);
  if (!p.RegOpenKey(RegRoot::LocalMachine, key, true)) return;
  Check(p, p.RegWriteString(RegRoot::LocalMachine, key, L"path", folder), RegistryValueName(key, L"path"));
  if (!p.RegValueExists(RegRoot::LocalMachine, key, L"guest"))
    Check(p, p.RegWriteString(RegRoot::LocalMachine, key, L"guest", L"Demo"), RegistryValueName(key, L"guest"));
}

// An unattended run answers the database dialog with /dbserver= and /dbname= (each missing one
// as the dialog would show it: Config.ini's value, else the local default), tried once as the
// dialog tries them and written whatever the try gives (the server may be off at install time).
// Without either switch, as when the dialog is closed without a setting: the local defaults.
ConfigDatabase UnattendedDatabase(StepContext& c, const std::wstring& config) {
  const UnattendedOptions& o = c.unattended;
  const std::wstring name(ProductDatabaseName);
  if (o.dbServer.empty() && o.dbName.empty()) {
    LogStep(c.platform, L"RegisterProgram", L"unattended: the database dialog is not shown; the local defaults fill the missing keys");
    return {false, kLocalServer, c.probe.SQLPort, name};
  }
  plat::Platform& p = c.platform;
  std::wstring server = o.dbServer.empty() ? p.GetProfileString(config, L"공통", L"DB_IP", kLocalServer) : o.dbServer;
  std::wstring database = o.dbName.empty() ? p.GetProfileString(config, L"공통", L"DB_NAME", name) : o.dbName;
  std::unique_ptr<plat::SqlConnection> test = p.CreateSqlConnection();
  bool answered = test->Open(DBConfigTestLogin(server, database, c.settings.databasePassword));
  std::wstring why = answered ? L"" : test->ErrorText();
  test->Close();
  LogStep(c.platform, L"RegisterProgram", L"unattended: the database dialog's answers from /dbserver= and /dbname=: " + server + L" - " + database +
                                    (answered ? L" (a test login succeeded)" : L" (a test login failed: " + why + L"; written as given)"));
  return {true, server, c.probe.SQLPort, database};
}

// The database the programs use: the local one when it answers, else what the settings dialog
// gives (OK), else only the missing keys with the local defaults.
ConfigDatabase ChooseDatabase(StepContext& c, const std::wstring& config) {
  const std::wstring name(ProductDatabaseName);
  if (c.selection.engine.checked && c.db.ConnectDatabase(false, false, kLocalServer, c.probe.SQLPort, name)) {
    if (!c.unattended.dbServer.empty() || !c.unattended.dbName.empty())
      LogStep(c.platform, L"RegisterProgram", L"unattended: the product database answers on this PC, so the database dialog is not asked: "
                                    L"/dbserver= and /dbname= are not used");
    return {true, kLocalServer, c.probe.SQLPort, name};
  }
  if (c.unattended.unattended()) return UnattendedDatabase(c, config);
  std::wstring server = c.platform.GetProfileString(config, L"공통", L"DB_IP", kLocalServer);
  std::wstring database = c.platform.GetProfileString(config, L"공통", L"DB_NAME", name);
  if (c.prompts.AskDatabase(server, database)) return {true, server, c.probe.SQLPort, database};
  return {false, kLocalServer, c.probe.SQLPort, name};
}

// Each section's key names are read once and every key is written in one write of the file, so
// that a Config.ini with many keys costs what reading and writing it once costs.
void WriteConfigIni(StepContext& c, const std::wstring& folder) {
  plat::Platform& p = c.platform;
  const std::wstring config = folder + L"Config.ini";
  ConfigDatabase database = ChooseDatabase(c, config);
  std::map<std::wstring, std::unordered_set<std::wstring>> names;  // lower-case section -> lower-case keys
  auto present = [&](const std::wstring& section, const std::wstring& key) {
    auto [it, added] = names.try_emplace(text::Lower(section));
    if (added)
      for (const std::wstring& k : p.ProfileKeyNames(config, section)) it->second.insert(text::Lower(k));
    return it->second.count(text::Lower(key)) > 0;
  };
  std::vector<plat::ProfileChange> changes;
  for (const ConfigWrite& w : ConfigIniWrites(present, database, std::wstring(EditionVanCode),
                                              c.settings.titleWebAddress))
    changes.push_back({w.section, w.key, w.value});
  Check(p, p.ChangeProfile(config, changes), config);
}

void RunAfterInstallPrograms(StepContext& c, const std::wstring& folder) {
  bool back = c.selection.back.checked, pos = c.selection.pos.checked;
  const bool groups[] = {back || pos, back, pos, c.selection.engine.checked};
  for (size_t i = 0; i < PostInstallRuns.size(); ++i) {
    const PostInstallRun& run = PostInstallRuns[i];
    if (groups[i] && !run.file.empty())
      c.runner.RunProgram(folder + std::wstring(run.file), std::wstring(run.argument), L"", false, false);
  }
}

void CreateProductShortcuts(StepContext& c, const std::wstring& folder, const std::wstring& setupCopy) {
  const std::wstring group = L"Tavelo\\" + std::wstring(ProductTitle);
  for (const ShortcutSpec& s : ProductShortcuts(folder, setupCopy))
    if (!CreateShortcut(c, s.target, s.arguments, s.name, group, s.onDesktop, s.inProgramGroup)) {
      c.prompts.ShowErrorMessage(L"바로가기를 만들지 못했습니다.");
      return;
    }
}

}  // namespace

// Step 10. Reads the component boxes, the installation folder and the running setup; changes the
// firewall (always), then, when a program box is ticked: the setup copy in the Windows folder,
// the uninstall entry, the application key, Config.ini in the installation folder, the
// after-install programs and the shortcuts. A write that fails ends the step with its box (what
// could not be written, and why) and stops the run; what was done before stays in place.
bool RegisterProgram(StepContext& c) {
  SetFirewallRules(c, L"", true);
  if (!c.selection.back.checked && !c.selection.pos.checked) return true;
  c.prompts.SetProgressText(L"환경 설정 중...");
  const std::wstring folder = c.selection.SetupFolder;
  try {
    const std::wstring running = c.platform.ModulePath();
    const std::wstring setupCopy = c.probe.WindowsFolder + FileNameOf(running);
    // Run from the copy itself (a second install started from the Windows folder): copying it
    // onto itself would delete it first.
    if (!text::EqualsNoCase(running, setupCopy)) c.runner.CopyFileReplacing(running, setupCopy);
    WriteUninstallEntry(c, setupCopy, folder);
    WriteApplicationKey(c, folder);
    WriteConfigIni(c, folder);
    RunAfterInstallPrograms(c, folder);
    CreateProductShortcuts(c, folder, setupCopy);
  } catch (const WriteFailed& e) {
    LogStep(c.platform, L"RegisterProgram", L"stopped: " + e.target + L" could not be written (error " + std::to_wstring(e.code) + L")");
    c.prompts.ShowErrorMessage(text::Format(L"%s 프로그램을 등록하지 못했습니다.\r%s에 쓰지 못했습니다.\r", {std::wstring(ProductTitle), e.target}) +
                     c.platform.SystemErrorText(e.code));
    return false;
  } catch (const std::exception& e) {
    LogStep(c.platform, L"RegisterProgram", L"stopped: " + text::FromUtf8(e.what()));
    c.prompts.ShowErrorMessage(text::Format(L"%s 프로그램을 등록하지 못했습니다.\r%s", {std::wstring(ProductTitle), text::FromUtf8(e.what())}));
    return false;
  }
  return true;
}

}  // namespace setup
