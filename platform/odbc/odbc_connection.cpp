#include "platform/odbc/odbc_connection.h"

#include "platform/text.h"

#ifdef _WIN32
#include "platform/win32/windows_api.h"
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace odbc {
namespace {

static_assert(sizeof(SQLWCHAR) == 2, "ODBC wide text is UTF-16 on both builds");
using SqlText = std::basic_string<SQLWCHAR>;

// UTF-16 for the driver; on Linux wchar_t holds UTF-32.
SqlText ToSql(const std::wstring& s) {
  std::string bytes = text::ToUtf16Le(s);
  SqlText out(bytes.size() / 2, 0);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<SQLWCHAR>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return out;
}

std::wstring FromSql(const SQLWCHAR* p, size_t n) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) {
    bytes.push_back(static_cast<char>(p[i] & 0xFF));
    bytes.push_back(static_cast<char>(p[i] >> 8));
  }
  return text::FromUtf16Le(bytes);
}

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The message of the handle's first diagnostic record; what failed when there is none.
std::wstring FirstDiagnostic(SQLSMALLINT type, SQLHANDLE handle, const wchar_t* call) {
  SQLWCHAR state[6] = {};
  SQLINTEGER native = 0;
  std::vector<SQLWCHAR> message(1024);
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRecW(type, handle, 1, state, &native, message.data(),
                                static_cast<SQLSMALLINT>(message.size()), &length);
  if (Succeeded(rc) && length >= static_cast<SQLSMALLINT>(message.size())) {
    message.resize(static_cast<size_t>(length) + 1);
    rc = SQLGetDiagRecW(type, handle, 1, state, &native, message.data(),
                        static_cast<SQLSMALLINT>(message.size()), &length);
  }
  if (!Succeeded(rc) || length <= 0) return std::wstring(call) + L" failed without a diagnostic record";
  return FromSql(message.data(), std::min(static_cast<size_t>(length), message.size() - 1));
}

class Connection : public plat::SqlConnection {
 public:
  ~Connection() override { Close(); }

  bool Open(const plat::SqlLogin& login) override {
    Close();
    error_.clear();
    std::optional<std::wstring> connection = ConnectionString(login);
    if (!connection)
      return Fail(L"A server, database, user name or password that holds \"}\" cannot also hold \";\", begin with \"{\" "
                  L"or begin or end with a blank: the ODBC drivers would not all read it alike");
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
      env_ = SQL_NULL_HENV;
      return Fail(L"The ODBC environment could not be allocated");
    }
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
      dbc_ = SQL_NULL_HDBC;
      error_ = FirstDiagnostic(SQL_HANDLE_ENV, env_, L"SQLAllocHandle");
      Release();
      return false;
    }
    SQLSetConnectAttrW(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login.loginTimeoutSeconds)), 0);
    SqlText text = ToSql(*connection);
    if (text.size() > 32767) {
      Release();
      return Fail(L"The connection settings are too long");
    }
    SQLWCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()), completed,
                                     static_cast<SQLSMALLINT>(sizeof completed / sizeof completed[0]),
                                     &completedLength, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc)) {
      error_ = FirstDiagnostic(SQL_HANDLE_DBC, dbc_, L"SQLDriverConnectW");
      Release();
      return false;
    }
    open_ = true;
    return true;
  }

  bool Close() override {
    bool clean = true;
    if (open_) clean = Succeeded(SQLDisconnect(dbc_));
    open_ = false;
    Release();
    return clean;
  }

  bool IsOpen() const override { return open_; }

  bool Execute(const std::wstring& sql) override {
    error_.clear();
    if (!open_) return Fail(L"The connection is not open");
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
      error_ = FirstDiagnostic(SQL_HANDLE_DBC, dbc_, L"SQLAllocHandle");
      return false;
    }
    SqlText text = ToSql(sql);
    SQLRETURN rc = SQLExecDirectW(stmt, text.data(), static_cast<SQLINTEGER>(text.size()));
    const wchar_t* call = L"SQLExecDirectW";
    if (rc == SQL_NO_DATA) rc = SQL_SUCCESS;  // a first statement that touched no rows; more may follow
    // Each statement of the batch leaves a result; an error may wait in any of them.
    while (Succeeded(rc)) {
      rc = SQLMoreResults(stmt);
      call = L"SQLMoreResults";
    }
    bool ok = rc == SQL_NO_DATA;
    if (!ok) error_ = FirstDiagnostic(SQL_HANDLE_STMT, stmt, call);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
  }

  std::wstring ErrorText() const override { return error_; }

 private:
  bool Fail(const wchar_t* text) {
    error_ = text;
    return false;
  }
  void Release() {
    if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    dbc_ = SQL_NULL_HDBC;
    env_ = SQL_NULL_HENV;
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool open_ = false;
  std::wstring error_;
};

}  // namespace

std::optional<std::wstring> ConnectionValue(const std::wstring& value) {
  if (value.find(L'}') == std::wstring::npos) return L"{" + value + L"}";
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  if (value.find(L';') != std::wstring::npos || value.front() == L'{' || blank(value.front()) || blank(value.back()))
    return std::nullopt;
  return value;
}

std::optional<std::wstring> ConnectionString(const plat::SqlLogin& login) {
  std::wstring server = login.host;
  if (login.port != 0) server += L"," + std::to_wstring(login.port);
  std::vector<std::pair<const wchar_t*, std::wstring>> attributes{{L"DRIVER", kDriverName}, {L"SERVER", server}};
  if (!login.database.empty()) attributes.push_back({L"DATABASE", login.database});
  if (!login.windowsAuthentication) {
    attributes.push_back({L"UID", login.user});
    attributes.push_back({L"PWD", login.password});
  }
  std::wstring s;
  for (const auto& [name, value] : attributes) {
    std::optional<std::wstring> written = ConnectionValue(value);
    if (!written) return std::nullopt;
    s += std::wstring(name) + L"=" + *written + L";";
  }
  if (login.windowsAuthentication) s += L"Trusted_Connection=yes;";
  return s;
}

std::unique_ptr<plat::SqlConnection> CreateConnection() { return std::make_unique<Connection>(); }

}  // namespace odbc
