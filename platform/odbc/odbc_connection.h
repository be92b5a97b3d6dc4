// The SQL client of both builds: ODBC with the driver "SQL Server" (odbc32 on Windows,
// unixODBC with FreeTDS registered under that name on Linux).
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace odbc {

constexpr wchar_t kDriverName[] = L"SQL Server";

// A connection-string value in braces with every "}" doubled, so that no value can end its
// attribute early or add another one.
std::wstring QuoteValue(const std::wstring& value);

// True when a value of the login holds "};". FreeTDS ends a braced value there even when the
// brace is doubled, so such a value could add attributes of its own: it is refused.
bool HoldsBraceSemicolon(const plat::SqlLogin& login);

// The string given to SQLDriverConnectW for the login: DRIVER, SERVER (host,port; host alone for
// port 0), DATABASE (when given), then Trusted_Connection=yes or UID and PWD.
std::wstring ConnectionString(const plat::SqlLogin& login);

std::unique_ptr<plat::SqlConnection> CreateConnection();

}  // namespace odbc
