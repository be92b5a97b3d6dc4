// The database service: the run's connection (ConnectDatabase, DisconnectDatabase, DBScript) and
// the engine service's state and start wait.
#include "db/database.h"

#include "db/sql_statements.h"
#include "platform/text.h"

namespace setup {

namespace {
constexpr uint32_t kServiceStartPending = 2, kServiceRunning = 4;
}  // namespace

// Reads SQLPort, the computer name and the database password; opens DBConnection (left open
// for the caller); shows the connection failure box when ShowError.
bool Database::ConnectDatabase(bool ShowError, bool UseMaster, const std::wstring& Server, const std::wstring& Port,
                               const std::wstring& Database) {
  DatabaseConnectionPlan plan = PlanDatabaseConnection(UseMaster, Server, Port, Database, platform_.ComputerName(), probe_.SQLPort);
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
  if (ShowError) prompts_.ShowErrorMessage(L"데이터베이스에 접속하지 못했습니다.\r" + DBConnection->ErrorText());
  return false;
}

// Closes DBConnection when it is open; false only when closing failed.
bool Database::DisconnectDatabase() {
  if (!DBConnection || !DBConnection->IsOpen()) return true;
  bool ok = DBConnection->Close();
  platform_.journal().Record("sql", {{"op", L"disconnect"}, {"result", ok ? L"ok" : L"failed"}});
  return ok;
}

// Runs one statement on the open DBConnection; the journal holds its shown form.
bool Database::DBScript(const plat::MaskedText& Sql, std::wstring& Error) {
  bool ok = DBConnection && DBConnection->IsOpen() && DBConnection->Execute(Sql.run());
  if (!ok) Error = DBConnection && DBConnection->IsOpen() ? DBConnection->ErrorText() : L"the database connection is not open";
  std::vector<plat::JournalField> fields{{"op", L"execute"}, {"statement", Sql.shown()}, {"result", ok ? L"ok" : L"failed"}};
  if (!ok) fields.push_back({"error", Error});
  platform_.journal().Record("sql", fields);
  return ok;
}

// Reads the service's state; 0 when it cannot be read.
uint32_t Database::QueryServiceState(const std::wstring& Name) { return platform_.QueryServiceState(Name); }

// Reads MSSQLSERVER's state, waiting while a start is pending (500 ms polls, pumping the
// window's messages) for at most serviceWaits.startMs; true when it runs afterwards.
bool Database::WaitForSQLServerStart() {
  try {
    uint64_t since = platform_.TickCount();
    while (QueryServiceState(L"MSSQLSERVER") == kServiceStartPending) {
      if (platform_.TickCount() - since >= serviceWaits.startMs) {
        platform_.journal().Record("step", {{"name", L"WaitForSQLServerStart"},
                                            {"detail", L"MSSQLSERVER still starting after " + std::to_wstring(serviceWaits.startMs / 1000) + L" s"}});
        break;
      }
      platform_.Sleep(500);
      platform_.ProcessMessages();
    }
    return QueryServiceState(L"MSSQLSERVER") == kServiceRunning;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace setup
