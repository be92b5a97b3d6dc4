// The SQL the setup sends, built as (what runs, what is shown): every value goes into a string
// literal with its single quotes doubled or into a bracketed name with its "]" doubled, so no
// value can end its literal or name early, and the password is shown masked.
#pragma once

#include <string>
#include <vector>

#include "platform/masked_text.h"

namespace setup {

// The value as the inside of a '...' literal: every ' doubled.
std::wstring SqlLiteralText(const std::wstring& value);
// The value as the inside of a [...] name: every ] doubled.
std::wstring SqlNameText(const std::wstring& value);

std::wstring UseStatement(const std::wstring& database);
std::wstring DetachStatement(const std::wstring& database);
std::wstring AttachStatement(const std::wstring& database, const std::wstring& dataFile, const std::wstring& logFile);

// The login, its user and its roles, in the order they run (SQL Server 2000 when SQLVersion
// is 8): use master, the login when missing, use the database, the user when missing, six
// database roles, the server role sysadmin.
std::vector<plat::MaskedText> LoginStatements(double SQLVersion, const std::wstring& login, const std::wstring& password,
                                              const std::wstring& database);

// Where the main window's connection goes.
struct DatabaseConnectionPlan {
  std::wstring host;
  int port = 0;
  std::wstring database;
  bool windowsAuthentication = false;
  std::wstring user;  // SQL authentication only
};
// Server given: SQL authentication as sa (UseMaster) or the application login; else this
// computer with Windows authentication. Database: master with UseMaster, else the one given or
// the product's. Port: the one given, else SQLPort.
DatabaseConnectionPlan PlanDatabaseConnection(bool UseMaster, const std::wstring& Server, const std::wstring& Port,
                                              const std::wstring& Database, const std::wstring& computerName,
                                              const std::wstring& SQLPort);

}  // namespace setup
