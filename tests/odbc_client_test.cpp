// The ODBC client against the TDS test server on loopback, through unixODBC and FreeTDS
// registered as the driver "SQL Server".
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <chrono>

#include "platform/odbc/odbc_connection.h"
#include "platform/text.h"
#include "tests/support/tds_server.h"

namespace {

// The test server keeps its strings as char16_t and the client takes wchar_t, which are different
// types and on Linux of different sizes. U16 and W convert by way of UTF-8, so names outside ASCII
// compare correctly too.
std::u16string U16(const std::wstring& s) { return tds::FromUtf8(text::ToUtf8(s)); }
std::wstring W(const std::u16string& s) { return text::FromUtf8(tds::Utf8(s)); }

// The driver name "SQL Server" is mapped to FreeTDS in the build's own odbcinst.ini.
void RegisterDriver() {
  // unixODBC looks for odbcinst.ini in the folder this variable names, so it has to be set before
  // the first connection is made. The last argument, 1, replaces a value already in the
  // environment.
  setenv("ODBCSYSINI", ODBC_CONFIG_DIR, 1);
  // SQL Server speaks TDS 7.x: no fall-back to Sybase's 5.0 (whose clean-up after a login
  // timeout never ends) when a server does not answer.
  setenv("TDSVER", "7.4", 1);
}

// Googletest builds a new fixture for each test, so every test starts with its own server, empty
// records and an unopened connection. Counts such as one login or no connections rely on this.
class OdbcClient : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDriver();
    // Both accounts are valid SQL logins. zividu is the default of Login(); sa is for the Windows
    // login test, where SQL credentials sent by mistake would be accepted and recorded, not just
    // refused.
    server.AddAccount(u"zividu", u"quelbin");
    server.AddAccount(u"sa", u"quelbin");
  }
  // Gives a login that succeeds when nothing is passed. Tests change single fields of the result
  // to get the case they need; the time limit and the kind of authentication keep their defaults.
  plat::SqlLogin Login(const std::wstring& user = L"zividu", const std::wstring& password = L"quelbin") {
    plat::SqlLogin l;
    l.host = L"127.0.0.1";
    l.port = server.port();
    l.database = L"CorvelMart";
    l.user = user;
    l.password = password;
    return l;
  }
  tds::Server server;
  // Declared after the server and so destroyed before it: the connection is closed while its
  // server still exists.
  std::unique_ptr<plat::SqlConnection> db = odbc::CreateConnection();
};

// A value normally goes in braces. One that holds "}" goes bare instead, as in PWD=p};, and that
// works only if it has no semicolon, no opening brace in front and no blank at either end. A value
// that fits neither form gives an empty optional. No server is needed, as only the text is built.
TEST(OdbcConnectionString, EveryValueIsWrittenSoThatNoneCanAddAnAttribute) {
  struct Case {
    const char* what;
    plat::SqlLogin login;
    std::optional<std::wstring> expected;  // empty: refused
  };
  auto sql = [](std::wstring host, int port, std::wstring db, std::wstring user, std::wstring pwd) {
    plat::SqlLogin l;
    l.host = host, l.port = port, l.database = db, l.user = user, l.password = pwd;
    return l;
  };
  // A user and password are filled in on purpose: the expected text for a Windows login then
  // proves that they are left out, not merely that they were empty.
  auto windows = [&](std::wstring host, int port, std::wstring db) {
    auto l = sql(host, port, db, L"sa", L"secret");
    l.windowsAuthentication = true;
    return l;
  };
  const Case cases[] = {
      {"SQL login with a port", sql(L"127.0.0.1", 4171, L"CorvelMart", L"zividu", L"quelbin"),
       L"DRIVER={SQL Server};SERVER={127.0.0.1,4171};DATABASE={CorvelMart};UID={zividu};PWD={quelbin};"},
      {"port 0: the host alone", sql(L"SHOP1", 0, L"master", L"sa", L"x"),
       L"DRIVER={SQL Server};SERVER={SHOP1};DATABASE={master};UID={sa};PWD={x};"},
      {"Windows login: no user or password is passed", windows(L"SHOP1", 4171, L"master"),
       L"DRIVER={SQL Server};SERVER={SHOP1,4171};DATABASE={master};Trusted_Connection=yes;"},
      {"no database: the login's default", sql(L"h", 1, L"", L"u", L"p"),
       L"DRIVER={SQL Server};SERVER={h,1};UID={u};PWD={p};"},
      {"separators, opening braces and blanks stay inside their braces", sql(L"a;b", 1, L"db;UID=sa", L" u=v ", L"p{w;PWD=x"),
       L"DRIVER={SQL Server};SERVER={a;b,1};DATABASE={db;UID=sa};UID={ u=v };PWD={p{w;PWD=x};"},
      {"a closing brace: the value goes bare", sql(L"h", 0, L"d}b", L"u}", L"p}"),
       L"DRIVER={SQL Server};SERVER={h};DATABASE=d}b;UID=u};PWD=p};"},
      {"closing braces only, an opening one inside", sql(L"h", 0, L"", L"}", L"}}a{b="),
       L"DRIVER={SQL Server};SERVER={h};UID=};PWD=}}a{b=;"},
      {"empty password", sql(L"h", 0, L"", L"u", L""), L"DRIVER={SQL Server};SERVER={h};UID={u};PWD={};"},
      {"a closing brace and a semicolon", sql(L"h", 0, L"", L"u", L"x};UID=sa"), std::nullopt},
      {"a closing brace and a semicolon apart", sql(L"h", 0, L"", L"u", L";}"), std::nullopt},
      {"a closing brace, starting with an opening one", sql(L"h", 0, L"", L"{u}", L"p"), std::nullopt},
      {"a closing brace and a leading blank", sql(L"h", 0, L"", L"u", L" p}"), std::nullopt},
      {"a closing brace and a trailing blank", sql(L"h", 0, L"", L"u", L"p}\t"), std::nullopt},
      {"a server with a closing brace and a semicolon", sql(L"h};Trusted_Connection=yes", 0, L"", L"u", L"p"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(odbc::ConnectionString(c.login), c.expected) << c.what;
}

TEST_F(OdbcClient, SqlLoginReachesTheServerAsGiven) {
  ASSERT_TRUE(db->Open(Login())) << text::ToUtf8(db->ErrorText());
  EXPECT_TRUE(db->IsOpen());
  auto logins = server.Logins();
  // Exactly one login record also shows that the client did not try a second time. The ASSERT
  // protects the indexing below.
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].user, u"zividu");
  EXPECT_EQ(logins[0].password, u"quelbin");
  EXPECT_EQ(logins[0].database, u"CorvelMart");
  EXPECT_FALSE(logins[0].integratedSecurity);
  EXPECT_TRUE(db->Close());
  EXPECT_FALSE(db->IsOpen());
}

// A driver that took a value's separators or braces for its own would send other credentials;
// FreeTDS would read "p}" written the ODBC way ({p}}}) as "p}}". Each value arrives as given.
TEST_F(OdbcClient, ValuesWithSeparatorsAndBracesArriveAsGiven) {
  // The first row needs braces, since its values hold semicolons and "=". The second holds "}" and
  // so goes bare; the opening brace in Corvel}}Mart{x does no harm there because it is not the
  // first character.
  struct Case {
    const char* what;
    std::wstring user, password, database;
  } cases[] = {
      {"separators and opening braces (in braces)", L"z;i=v{u", L"p;w{d=x;UID=sa", L"Corvel;DRIVER=x{"},
      {"closing braces (bare)", L"z}i", L"p}", L"Corvel}}Mart{x"},
  };
  for (const auto& c : cases) {
    // The server must know the odd user and password first, or the login would be refused and Open
    // would fail.
    server.AddAccount(U16(c.user), U16(c.password));
    auto login = Login(c.user, c.password);
    login.database = c.database;
    ASSERT_TRUE(db->Open(login)) << c.what << ": " << text::ToUtf8(db->ErrorText());
    // The same connection object is opened again for the next row, so it is closed first.
    db->Close();
    auto logins = server.Logins();
    ASSERT_FALSE(logins.empty()) << c.what;
    // back() is the newest login, whatever earlier rows have left in the list. Comparing what the
    // server decoded, not the connection text, tests the driver's reading of that text.
    EXPECT_EQ(W(logins.back().user), c.user) << c.what;
    EXPECT_EQ(W(logins.back().password), c.password) << c.what;
    EXPECT_EQ(W(logins.back().database), c.database) << c.what;
  }
}

// A value with "}" and ";" has no form both drivers read alike (FreeTDS ends a braced value at
// the first "};", so it could add attributes of its own): refused before anything is sent.
TEST_F(OdbcClient, ValueHoldingACloseBraceAndSemicolonIsRefused) {
  struct Case {
    const char* what;
    plat::SqlLogin login;
  };
  // Each value closes its own brace and then tries to add attributes, and the last ones open a
  // brace again so that the client's closing one would fit.
  std::vector<Case> cases = {{"password", Login(L"zividu", L"x};UID=sa;PWD={quelbin")},
                             {"user", Login(L"zividu};PWD={quelbin", L"x")},
                             {"database", Login()},
                             {"host", Login()}};
  // Login() takes only user and password, so the database and the host are set afterwards by
  // index. These two lines depend on the order of the rows above.
  cases[2].login.database = L"master};Trusted_Connection=yes";
  cases[3].login.host = L"127.0.0.1};Trusted_Connection=yes;X={";
  for (const auto& c : cases) {
    EXPECT_FALSE(db->Open(c.login)) << c.what;
    // The start of the text shows that the client itself refused the value; a message from the
    // driver or the server would begin differently.
    EXPECT_TRUE(db->ErrorText().starts_with(L"A server, database, user name or password that holds \"}\"")) << c.what << ": " << text::ToUtf8(db->ErrorText());
  }
  // Checked once after the loop, this covers all four rows: a single connection from any of them
  // would make the count more than zero.
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(OdbcClient, RefusedLoginGivesTheServersMessage) {
  EXPECT_FALSE(db->Open(Login(L"zividu", L"wrong")));
  EXPECT_FALSE(db->IsOpen());
  // Only the end is compared, because the driver manager and the driver put their own names in
  // brackets before the server's message.
  EXPECT_TRUE(db->ErrorText().ends_with(L"Login failed for user 'zividu'.")) << text::ToUtf8(db->ErrorText());
  // After a refused login Execute must fail by itself, and the empty batch list shows that no
  // statement got through.
  EXPECT_FALSE(db->Execute(L"select 1"));
  EXPECT_TRUE(server.Batches().empty());
}

TEST_F(OdbcClient, WindowsLoginSendsNoSqlCredentials) {
  auto login = Login(L"sa", L"quelbin");
  login.windowsAuthentication = true;
  // The result is not checked here because it depends on whether the machine running the test has
  // a Kerberos ticket.
  db->Open(login);
  // FreeTDS asks Kerberos for the Windows login (and fails here, having no ticket, before its
  // login record); whatever reaches the server must not be the SQL login.
  EXPECT_EQ(server.Connections(), 1);
  // Without a ticket the list is empty and the loop checks nothing; with one, each record must be
  // marked as a Windows login and carry no name or password.
  for (const auto& l : server.Logins()) {
    EXPECT_TRUE(l.integratedSecurity);
    EXPECT_EQ(l.user, u"");
    EXPECT_EQ(l.password, u"");
  }
  // Both outcomes are accepted, but they must agree: the connection is open exactly when a login
  // record has reached the server.
  EXPECT_EQ(db->IsOpen(), !server.Logins().empty()) << text::ToUtf8(db->ErrorText());
}

TEST_F(OdbcClient, BatchRunsAsOneTextAndEveryStatementSucceeds) {
  ASSERT_TRUE(db->Open(Login()));
  // Three statements with CRLF between them. The Korean language name also checks that text
  // outside ASCII reaches the server unchanged.
  const std::wstring batch =
      L"use [master]\r\n"
      L"create LOGIN [zividu] with PASSWORD=N'quelbin', DEFAULT_LANGUAGE=[한국어]\r\n"
      L"exec sp_addsrvrolemember 'zividu','sysadmin'";
  EXPECT_TRUE(db->Execute(batch)) << text::ToUtf8(db->ErrorText());
  auto batches = server.Batches();
  // One batch, not three: the client must not split the text at its line ends.
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(W(batches[0]), batch);
}

TEST_F(OdbcClient, AnErrorInAnyStatementOfTheBatchIsReported) {
  // From here on the server answers a statement with sp_attach_db in it with this error, while the
  // other statements still succeed.
  server.AddFailure({u"sp_attach_db", 1802, 16, u"CREATE DATABASE failed. Some file names listed could not be created."});
  ASSERT_TRUE(db->Open(Login()));
  struct Case {
    const char* what;
    std::wstring batch;
  };
  // The place of the failing statement is what matters. When it is last, two good results come
  // before the error, and Execute sees it only if it reads on through all of them.
  const Case cases[] = {
      {"the only statement", L"exec sp_attach_db 'CorvelMart'"},
      {"the first of three", L"exec sp_attach_db 'CorvelMart'\nuse [master]\nuse [CorvelMart]"},
      {"the last of three", L"use [master]\nuse [CorvelMart]\nexec sp_attach_db 'CorvelMart'"},
  };
  // All rows share one connection, so a failed batch whose results were not read to the end would
  // also disturb the row after it.
  for (const auto& c : cases) {
    EXPECT_FALSE(db->Execute(c.batch)) << c.what;
    EXPECT_TRUE(db->ErrorText().ends_with(L"CREATE DATABASE failed. Some file names listed could not be created."))
        << c.what << ": " << text::ToUtf8(db->ErrorText());
  }
  // The connection stays usable after a failed batch.
  EXPECT_TRUE(db->Execute(L"use [master]")) << text::ToUtf8(db->ErrorText());
}

// The fault the draining guards against: the driver reports the first statement's result on
// its own and leaves the later error to be fetched.
TEST_F(OdbcClient, LaterErrorIsNotSeenWithoutReadingEveryResult) {
  server.AddFailure({u"sp_attach_db", 1802, 16, u"failed"});
  // Plain ODBC calls are used here, without the client class, because that class reads all results
  // and would hide what the driver does.
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
  // The version has to be set before a connection handle is allocated from this environment; the
  // driver manager refuses the allocation otherwise.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
  // The optional can be read without a test because the values of Login() hold no closing brace
  // and are never refused.
  std::string connect = text::ToUtf8(*odbc::ConnectionString(Login()));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                             SQL_DRIVER_NOPROMPT)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
  // The call succeeds although the second statement fails, since its return value covers only the
  // first result. The error appears when SQLMoreResults moves on to the next one.
  EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"use [master]\nexec sp_attach_db 'x'", SQL_NTS)));
  EXPECT_EQ(SQLMoreResults(stmt), SQL_ERROR);
  // The handles go in the reverse order of their making, and the connection is ended before its
  // handle is freed: ODBC does not free a handle that is still connected.
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

TEST_F(OdbcClient, LoginTimeoutEndsAWaitForAServerThatNeverAnswers) {
  auto login = Login();
  login.port = server.silentPort();
  login.loginTimeoutSeconds = 1;
  // A steady clock is used so that a change of the system time during the wait cannot distort the
  // measurement.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(db->Open(login));
  auto waited = std::chrono::steady_clock::now() - start;
  // The limit is ten times the timeout asked for, which leaves room for a slow machine.
  EXPECT_LT(waited, std::chrono::seconds(10)) << "the login timeout of 1 s was not kept";
  EXPECT_FALSE(db->ErrorText().empty());
  EXPECT_FALSE(db->IsOpen());
}

}  // namespace
