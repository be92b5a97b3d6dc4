// The SQL client of the Win32 backend under Wine: odbc32 → the host's unixODBC → FreeTDS
// registered as "SQL Server", against the TDS test server running on the host:
//   odbc_test PORT SILENT_PORT KEYLESS_PORT RECORD_FILE [FILTER]
// The server (tds-fixture) checks Windows logins with the service keytab of the Kerberos realm
// the run started (tests/wine/lib.sh); a second one on KEYLESS_PORT has no key for its service
// and refuses them. The server knows the login zividu/quelbin, the login z;i=v{u with the
// password p;w{d=x;UID=sa and the login z}i with the password p}, fails every statement that contains sp_attach_db with error 1802,
// and appends every login and batch it receives to RECORD_FILE as a line.
#include <cstdio>
#include <cstdlib>

#include "app/setup_main.h"
#include "db/sql_statements.h"
#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"
#include "tests/wine/wine_check.h"

namespace {

int g_port = 0, g_silentPort = 0, g_keylessPort = 0;
std::wstring g_record;
const std::wstring kAttachError = L"CREATE DATABASE failed. Some file names listed could not be created.";

std::vector<std::wstring> RecordLines() {
  std::vector<std::wstring> lines;
  for (auto& l : text::SplitLines(winetest::ReadUtf8File(g_record)))
    if (!l.empty()) lines.push_back(l);
  return lines;
}

plat::SqlLogin Login(const std::wstring& user = L"zividu", const std::wstring& password = L"quelbin") {
  plat::SqlLogin l;
  l.host = L"127.0.0.1";
  l.port = g_port;
  l.database = L"CorvelMart";
  l.user = user;
  l.password = password;
  return l;
}

bool EndsWith(const std::wstring& s, const std::wstring& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_CASE("SQL login reaches the server with its user, password and database") {
  win32::Win32Platform p;
  auto db = p.CreateSqlConnection();
  size_t before = RecordLines().size();
  CHECK(db->Open(Login()));
  CHECK_EQ(db->ErrorText(), std::wstring());
  auto lines = RecordLines();
  CHECK_EQ(lines.size(), before + 1);
  if (lines.size() > before)
    CHECK_EQ(lines.back(), std::wstring(L"login user=zividu password=quelbin database=CorvelMart integrated=no accepted=yes"));
  CHECK(db->Close());
  CHECK(!db->IsOpen());
}

TEST_CASE("values with separators and braces arrive as given; a value holding }; is refused") {
  win32::Win32Platform p;
  auto db = p.CreateSqlConnection();
  struct Case {
    std::wstring user, password, database;
  } cases[] = {
      {L"z;i=v{u", L"p;w{d=x;UID=sa", L"Corvel;DRIVER=x{"},  // in braces
      {L"z}i", L"p}", L"Corvel}}Mart{x"},                      // bare: FreeTDS would keep a doubled brace
  };
  for (const Case& c : cases) {
    auto login = Login(c.user, c.password);
    login.database = c.database;
    CHECK(db->Open(login));
    CHECK_EQ(db->ErrorText(), std::wstring());
    db->Close();
    auto lines = RecordLines();
    if (!lines.empty())
      CHECK_EQ(lines.back(), L"login user=" + c.user + L" password=" + c.password + L" database=" + c.database + L" integrated=no accepted=yes");
  }
  size_t before = RecordLines().size();
  CHECK(!db->Open(Login(L"zividu", L"x};UID=sa;PWD={quelbin")));
  CHECK(db->ErrorText().find(L"that holds \"}\"") != std::wstring::npos);
  CHECK_EQ(RecordLines().size(), before);
}

TEST_CASE("refused login: the server's message") {
  win32::Win32Platform p;
  auto db = p.CreateSqlConnection();
  CHECK(!db->Open(Login(L"zividu", L"wrong")));
  CHECK(!db->IsOpen());
  if (!EndsWith(db->ErrorText(), L"Login failed for user 'zividu'."))
    winetest::Fail(__FILE__, __LINE__, "error text: " + winetest::Show(db->ErrorText()));
}

TEST_CASE("a batch runs as one text, Korean included") {
  win32::Win32Platform p;
  auto db = p.CreateSqlConnection();
  CHECK(db->Open(Login()));
  CHECK(db->Execute(L"use [master]\r\ncreate LOGIN [zividu] with DEFAULT_LANGUAGE=[한국어]"));
  CHECK_EQ(db->ErrorText(), std::wstring());
  auto lines = RecordLines();
  if (!lines.empty())
    CHECK_EQ(lines.back(), std::wstring(L"batch use [master]\\r\\ncreate LOGIN [zividu] with DEFAULT_LANGUAGE=[한국어]"));
}

TEST_CASE("an error of the last statement of a batch is reported") {
  win32::Win32Platform p;
  auto db = p.CreateSqlConnection();
  CHECK(db->Open(Login()));
  CHECK(!db->Execute(L"use [master]\nuse [CorvelMart]\nexec sp_attach_db 'CorvelMart'"));
  if (!EndsWith(db->ErrorText(), kAttachError))
    winetest::Fail(__FILE__, __LINE__, "error text: " + winetest::Show(db->ErrorText()));
  CHECK(db->Execute(L"use [master]"));
}

// The realm MART.TEST of tests/wine/lib.sh is running: FreeTDS gets a ticket for
// MSSQLSvc/127.0.0.1:PORT with the ticket cache of the client clerk, and the server checks it.
TEST_CASE("Windows login: opens through Kerberos as the realm's client, no SQL credentials sent") {
  win32::Win32Platform p;
  auto db = p.CreateSqlConnection();
  auto login = Login();  // a valid SQL login, which must not be used
  login.windowsAuthentication = true;
  size_t before = RecordLines().size();
  CHECK(db->Open(login));
  CHECK_EQ(db->ErrorText(), std::wstring());
  auto lines = RecordLines();
  CHECK_EQ(lines.size(), before + 1);
  if (lines.size() > before)
    CHECK_EQ(lines.back(), std::wstring(L"login user= password= database=CorvelMart integrated=yes accepted=yes principal=clerk@MART.TEST"));
  CHECK(db->Execute(L"use [master]"));
  CHECK_EQ(db->ErrorText(), std::wstring());
}

// The second server's keytab lacks its service key: the ticket is good, the server cannot read it.
TEST_CASE("Windows login: a ticket the server cannot check is refused") {
  win32::Win32Platform p;
  auto db = p.CreateSqlConnection();
  auto login = Login();
  login.windowsAuthentication = true;
  login.port = g_keylessPort;
  size_t before = RecordLines().size();
  CHECK(!db->Open(login));
  CHECK(!db->IsOpen());
  if (!EndsWith(db->ErrorText(), L"cannot be used with Windows authentication."))
    winetest::Fail(__FILE__, __LINE__, "error text: " + winetest::Show(db->ErrorText()));
  auto lines = RecordLines();
  CHECK_EQ(lines.size(), before + 1);
  const std::wstring refused = L"login user= password= database=CorvelMart integrated=yes accepted=no refused: ";
  if (lines.size() > before && lines.back().compare(0, refused.size(), refused) != 0)
    winetest::Fail(__FILE__, __LINE__, "record: " + winetest::Show(lines.back()));
}

TEST_CASE("login timeout against a server that never answers") {
  win32::Win32Platform p;
  auto db = p.CreateSqlConnection();
  auto login = Login();
  login.port = g_silentPort;
  login.loginTimeoutSeconds = 1;
  DWORD start = GetTickCount();
  CHECK(!db->Open(login));
  DWORD waited = GetTickCount() - start;
  if (waited >= 10000) winetest::Fail(__FILE__, __LINE__, "waited " + std::to_string(waited) + " ms for a 1 s login timeout");
  CHECK(!db->ErrorText().empty());
}

TEST_CASE("ConnectDatabase: the application login over odbc32, statements shown masked") {
  win32::Win32Platform p;
  plat::MemorySink events;
  plat::Journal journal;
  journal.AddSink(&events);
  p.SetJournal(&journal);
  setup::Settings settings;
  settings.databasePassword = L"quelbin";
  setup::TSetupMainForm form(p, settings, {});
  size_t before = RecordLines().size();
  CHECK(form.db.ConnectDatabase(false, false, L"127.0.0.1", std::to_wstring(g_port), L"CorvelMart"));
  auto lines = RecordLines();
  CHECK_EQ(lines.size(), before + 1);
  if (lines.size() > before)
    CHECK_EQ(lines.back(), std::wstring(L"login user=zividu password=quelbin database=CorvelMart integrated=no accepted=yes"));
  // Open already: nothing new reaches the server.
  CHECK(form.db.ConnectDatabase(false, true, L"127.0.0.1", std::to_wstring(g_port), L"master"));
  CHECK_EQ(RecordLines().size(), before + 1);
  std::wstring error;
  auto statements = setup::LoginStatements(11, L"zividu", L"it's", L"CorvelMart");
  CHECK(form.db.DBScript(statements[1], error));
  lines = RecordLines();
  if (!lines.empty()) CHECK(lines.back().find(L"PASSWORD=N'it''s'") != std::wstring::npos);
  bool masked = false;
  for (const auto& e : events.OfType("sql")) masked = masked || e.Get("statement").find(L"PASSWORD=N'********'") != std::wstring::npos;
  CHECK(masked);
  CHECK(!form.db.DBScript(setup::AttachStatement(L"CorvelMart", L"C:\\a.mdf", L"C:\\a.ldf"), error));
  if (!EndsWith(error, kAttachError)) winetest::Fail(__FILE__, __LINE__, "error text: " + winetest::Show(error));
  CHECK(form.db.DisconnectDatabase());
  CHECK(!form.db.DBConnection->IsOpen());
  settings.databasePassword = L"wrong";
  setup::TSetupMainForm refused(p, settings, {});
  CHECK(!refused.db.ConnectDatabase(false, false, L"127.0.0.1", std::to_wstring(g_port), L"CorvelMart"));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: odbc_test PORT SILENT_PORT KEYLESS_PORT RECORD_FILE [FILTER]\n");
    return 2;
  }
  g_port = _wtoi(argv[1]);
  g_silentPort = _wtoi(argv[2]);
  g_keylessPort = _wtoi(argv[3]);
  g_record = argv[4];
  return winetest::RunAll(argc > 5 ? text::ToUtf8(argv[5]) : "");
}
