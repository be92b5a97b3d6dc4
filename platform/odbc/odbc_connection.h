// The SQL client of both builds: ODBC with the driver "SQL Server" (odbc32 on Windows,
// unixODBC with FreeTDS registered under that name on Linux).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace odbc {

constexpr wchar_t kDriverName[] = L"SQL Server";

// A connection-string value written so that Microsoft's driver and FreeTDS read it alike. ODBC
// writes a "}" inside braces as "}}"; Microsoft's driver reads that back, FreeTDS keeps both
// braces and ends a braced value at the first "};". So a value without "}" goes in braces (where
// ";", "=", "{" and blanks are plain text to both), and a value with "}" goes bare, which both
// read up to the next ";". A value with "}" that cannot go bare (it holds ";", or starts with
// "{", or starts or ends with a blank) has no form both read alike: empty.
std::optional<std::wstring> ConnectionValue(const std::wstring& value);

// The string given to SQLDriverConnectW for the login: DRIVER, SERVER (host,port; host alone for
// port 0), DATABASE (when given), then Trusted_Connection=yes or UID and PWD. Empty when a value
// has no ConnectionValue.
std::optional<std::wstring> ConnectionString(const plat::SqlLogin& login);

std::unique_ptr<plat::SqlConnection> CreateConnection();

}  // namespace odbc
