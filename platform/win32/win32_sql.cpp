#include "platform/odbc/odbc_connection.h"
#include "platform/win32/win32_platform.h"

namespace win32 {

std::unique_ptr<plat::SqlConnection> Win32Platform::CreateSqlConnection() { return odbc::CreateConnection(); }

}  // namespace win32
