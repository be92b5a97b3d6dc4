// The main window's database connection: ConnectDatabase, DisconnectDatabase and DBScript.
#include "app/setup_main.h"
#include "db/sql_statements.h"
#include "platform/text.h"

namespace setup {

// Reads SQLPort, the computer name and the database password; opens DBConnection (left open
// for the caller); shows the connection failure box when ShowError.
bool TSetupMainForm::ConnectDatabase(bool ShowError, bool UseMaster, const std::wstring& Server, const std::wstring& Port,
                                     const std::wstring& Database) {
  DatabaseConnectionPlan plan = PlanDatabaseConnection(UseMaster, Server, Port, Database, platform_.ComputerName(), probe.SQLPort);
  if (DBConnection && DBConnection->IsOpen()) return true;
  plat::SqlLogin login;
  login.host = plan.host;
  login.port = plan.port;
  login.database = plan.database;
  login.windowsAuthentication = plan.windowsAuthentication;
  login.user = plan.user;
  if (!plan.windowsAuthentication) login.password = settings_.databasePassword;
  login.loginTimeoutSeconds = 3;
  if (!DBConnection) DBConnection = platform_.CreateSqlConnection();
  bool ok = DBConnection->Open(login);
  std::wstring who = plan.windowsAuthentication ? platform_.ComputerName() + L"\\" + platform_.UserName() : plan.user;
  std::vector<plat::JournalField> fields{{"op", L"connect"},
                                         {"server", plan.host + L"," + std::to_wstring(plan.port)},
                                         {"database", plan.database},
                                         {"user", who},
                                         {"authentication", plan.windowsAuthentication ? L"windows" : L"sql"},
                                         {"result", ok ? L"ok" : L"failed"}};
  if (!ok) fields.push_back({"error", DBConnection->ErrorText()});
  platform_.journal().Record("sql", fields);
  if (ok) return true;
  if (ShowError) ShowErrorMessage(L"데이터베이스에 접속하지 못했습니다.\r" + DBConnection->ErrorText());
  return false;
}

// Closes DBConnection when it is open; false only when closing failed.
bool TSetupMainForm::DisconnectDatabase() {
  if (!DBConnection || !DBConnection->IsOpen()) return true;
  bool ok = DBConnection->Close();
  platform_.journal().Record("sql", {{"op", L"disconnect"}, {"result", ok ? L"ok" : L"failed"}});
  return ok;
}

// Runs one statement on the open DBConnection; the journal holds its shown form.
bool TSetupMainForm::DBScript(const plat::MaskedText& Sql, std::wstring& Error) {
  bool ok = DBConnection && DBConnection->IsOpen() && DBConnection->Execute(Sql.run());
  if (!ok) Error = DBConnection && DBConnection->IsOpen() ? DBConnection->ErrorText() : L"the database connection is not open";
  std::vector<plat::JournalField> fields{{"op", L"execute"}, {"statement", Sql.shown()}, {"result", ok ? L"ok" : L"failed"}};
  if (!ok) fields.push_back({"error", Error});
  platform_.journal().Record("sql", fields);
  return ok;
}

}  // namespace setup
