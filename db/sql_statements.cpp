#include "db/sql_statements.h"

#include "core/setup_const.h"
#include "platform/text.h"

namespace setup {

namespace {
std::wstring Doubled(const std::wstring& value, wchar_t c) {
  std::wstring out;
  for (wchar_t ch : value) {
    out.push_back(ch);
    if (ch == c) out.push_back(c);
  }
  return out;
}
}  // namespace

std::wstring SqlLiteralText(const std::wstring& value) { return Doubled(value, L'\''); }
std::wstring SqlNameText(const std::wstring& value) { return Doubled(value, L']'); }

std::wstring UseStatement(const std::wstring& database) { return L"use [" + SqlNameText(database) + L"]"; }

std::wstring DetachStatement(const std::wstring& database) {
  return L"exec sp_detach_db '" + SqlLiteralText(database) + L"'";
}

std::wstring AttachStatement(const std::wstring& database, const std::wstring& dataFile, const std::wstring& logFile) {
  return L"exec sp_attach_db N'" + SqlLiteralText(database) + L"', N'" + SqlLiteralText(dataFile) + L"', N'" +
         SqlLiteralText(logFile) + L"'";
}

std::vector<plat::MaskedText> LoginStatements(double SQLVersion, const std::wstring& login, const std::wstring& password,
                                              const std::wstring& database) {
  const std::wstring lit = SqlLiteralText(login), name = SqlNameText(login);
  const plat::MaskedText secret = plat::MaskedText::Secret(SqlLiteralText(password));
  std::vector<plat::MaskedText> out;
  out.push_back(UseStatement(L"master"));
  if (SQLVersion != 8) {
    out.push_back(L"if not exists (select * from sys.server_principals where name = N'" + lit + L"')   create LOGIN [" + name +
                  L"] with PASSWORD=N'" + secret + L"', DEFAULT_DATABASE=[" + SqlNameText(database) +
                  L"], DEFAULT_LANGUAGE=[한국어], CHECK_EXPIRATION=OFF, CHECK_POLICY=OFF");
  } else {
    out.push_back(L"if not exists (select * from master.dbo.syslogins where name = '" + lit + L"')   exec sp_addlogin '" + lit +
                  L"', '" + secret + L"', '" + SqlLiteralText(database) + L"'");
  }
  out.push_back(UseStatement(database));
  if (SQLVersion != 8) {
    out.push_back(L"if not exists (select * from sys.database_principals where name = N'" + lit + L"')   create USER [" + name +
                  L"] for LOGIN [" + name + L"] with DEFAULT_SCHEMA=[dbo]");
  } else {
    out.push_back(L"if not exists (select * from dbo.sysusers where name = '" + lit + L"')   exec sp_adduser '" + lit + L"', '" + lit + L"'");
  }
  for (const wchar_t* role : {L"db_accessadmin", L"db_backupoperator", L"db_datareader", L"db_datawriter", L"db_ddladmin", L"db_owner"})
    out.push_back(std::wstring(L"exec sp_addrolemember N'") + role + L"', N'" + lit + L"'");
  out.push_back(L"exec sp_addsrvrolemember '" + lit + L"','sysadmin'");
  return out;
}

DatabaseConnectionPlan PlanDatabaseConnection(bool UseMaster, const std::wstring& Server, const std::wstring& Port,
                                              const std::wstring& Database, const std::wstring& computerName,
                                              const std::wstring& SQLPort) {
  DatabaseConnectionPlan p;
  p.windowsAuthentication = Server.empty();
  p.host = Server.empty() ? computerName : Server;
  p.database = UseMaster ? L"master" : Database.empty() ? std::wstring(ProductDatabaseName) : Database;
  p.port = text::TextToInteger(Port.empty() ? SQLPort : Port);
  if (!Server.empty()) p.user = UseMaster ? L"sa" : L"zividu";
  return p;
}

}  // namespace setup
