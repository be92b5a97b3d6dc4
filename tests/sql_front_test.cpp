// The host's front of a Wine prefix's engine, reached as the setup reaches it: through ODBC and
// FreeTDS over TDS on loopback, with the engine's state in the prefix's Windows folder.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/odbc/odbc_connection.h"
#include "platform/sim/sim_sql.h"
#include "platform/text.h"
#include "tests/support/sql_front.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
void Put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A loopback port nobody listens on now.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A prefix with C: and D: (the shop's data drive, with the database's files), a 2005 engine
// whose sa has a password, and its service running on a free port.
class SqlFront : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ODBCSYSINI", ODBC_CONFIG_DIR, 1);
    setenv("TDSVER", "7.4", 1);
    fs::remove_all(root);
    fs::create_directories(root / "prefix/dosdevices");
    fs::create_directories(root / "prefix/drive_c/windows");
    fs::create_symlink("../drive_c", root / "prefix/dosdevices/c:");
    fs::create_symlink(root / "shop", root / "prefix/dosdevices/d:");
    Put(root / "shop/POS/Data/CorvelMart.mdf", "data");
    Put(root / "shop/POS/Data/CorvelMart_log.ldf", "log");
    Put(host.StateFile(), text::ToUtf8(L"[Engine]\r\nVersion=9.0\r\nRegistry=wow32\r\nPort=0\r\nSysadmins=BUILTIN\\Administrators\r\n"
                                       L"[Login.sa]\r\nPassword=" + sim::SqlPasswordHash(L"sa", L"quelbin") +
                                       L"\r\nDefaultDatabase=master\r\nWindows=no\r\nSysadmin=yes\r\n"));
    host.SetLog((root / "front.log").string(), true);
    port = FreePort();
    Put(host.RunningFile(), std::to_string(port));
    front.Poll();
  }
  void TearDown() override { fs::remove_all(root); }

  plat::SqlLogin Sa(const std::wstring& password = L"quelbin") {
    plat::SqlLogin l;
    l.host = L"127.0.0.1";
    l.port = port;
    l.database = L"master";
    l.user = L"sa";
    l.password = password;
    l.loginTimeoutSeconds = 2;
    return l;
  }

  static fs::path Root() {
    return fs::temp_directory_path() /
           ("sql-front-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  fs::path root = Root();
  sqlfront::PrefixHost host{root / "prefix", L"WINE-PC\\root"};
  sqlfront::Front front{host};
  int port = 0;
  std::unique_ptr<plat::SqlConnection> db = odbc::CreateConnection();
};

TEST_F(SqlFront, AnswersWithTheEnginesRulesAndKeepsWhatItDidInThePrefix) {
  ASSERT_EQ(front.port(), port);
  EXPECT_FALSE(db->Open(Sa(L"wrong")));
  EXPECT_NE(db->ErrorText().find(L"Login failed for user 'sa'."), std::wstring::npos) << text::ToUtf8(db->ErrorText());

  ASSERT_TRUE(db->Open(Sa())) << text::ToUtf8(db->ErrorText());
  // The files are looked for on the prefix's drives, without regard to case.
  EXPECT_FALSE(db->Execute(L"exec sp_attach_db N'CorvelMart', N'D:\\POS\\Data\\Missing.mdf'"));
  EXPECT_NE(db->ErrorText().find(L"Unable to open the physical file \"D:\\POS\\Data\\Missing.mdf\""), std::wstring::npos)
      << text::ToUtf8(db->ErrorText());
  ASSERT_TRUE(db->Execute(L"exec sp_attach_db N'CorvelMart', N'd:\\pos\\data\\CORVELMART.mdf', N'D:\\POS\\Data\\CorvelMart_log.ldf'"))
      << text::ToUtf8(db->ErrorText());
  ASSERT_TRUE(db->Execute(L"use [master]\ncreate LOGIN [zividu] with PASSWORD=N'secret1', DEFAULT_DATABASE=[CorvelMart]"))
      << text::ToUtf8(db->ErrorText());
  db->Close();

  sim::SqlEngineState kept;
  ASSERT_EQ(sim::ReadSqlEngineState(text::FromUtf8(Slurp(host.StateFile())), kept), L"");
  ASSERT_EQ(kept.databases.count(L"corvelmart"), 1u);
  EXPECT_EQ(kept.databases[L"corvelmart"].dataFile, L"d:\\pos\\data\\CORVELMART.mdf");
  ASSERT_EQ(kept.logins.count(L"zividu"), 1u);
  EXPECT_EQ(kept.logins[L"zividu"].passwordHash, sim::SqlPasswordHash(L"zividu", L"secret1"));
  EXPECT_EQ(Slurp(host.StateFile()).find("secret1"), std::string::npos);
  // The log names what was done, never a password: not of a login made, not of a batch that
  // cannot be read (whose error would quote it).
  ASSERT_TRUE(db->Open(Sa())) << text::ToUtf8(db->ErrorText());
  EXPECT_FALSE(db->Execute(L"create LOGIN [kim] with PASSWORD=N'secret2"));
  EXPECT_FALSE(db->Execute(L"exec sp_addlogin 'kim', 'secret3'"));  // a 2000 engine's procedure, not this one's
  db->Close();
  const std::string log = Slurp(root / "front.log");
  EXPECT_NE(log.find("create login zividu ok"), std::string::npos) << log;
  for (const char* secret : {"secret1", "secret2", "secret3", "quelbin"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in:\n" << log;

  // The new login reaches its database; the next start of the service takes the state up again.
  plat::SqlLogin z = Sa(L"secret1");
  z.user = L"zividu";
  z.database = L"CorvelMart";
  EXPECT_FALSE(db->Open(z)) << "no user in the database yet";
  fs::remove(host.RunningFile());
  front.Poll();
  Put(host.RunningFile(), std::to_string(port));
  front.Poll();
  z.database = L"master";
  EXPECT_TRUE(db->Open(z)) << text::ToUtf8(db->ErrorText());
}

TEST_F(SqlFront, NobodyAnswersWhileTheServiceIsStoppedOrOnAnotherPort) {
  ASSERT_TRUE(db->Open(Sa())) << text::ToUtf8(db->ErrorText());
  db->Close();
  fs::remove(host.RunningFile());
  front.Poll();
  EXPECT_EQ(front.port(), 0);
  EXPECT_FALSE(db->Open(Sa()));

  const int other = FreePort();
  Put(host.RunningFile(), std::to_string(other));
  front.Poll();
  EXPECT_EQ(front.port(), other);
  EXPECT_FALSE(db->Open(Sa())) << "the old port";
  plat::SqlLogin moved = Sa();
  moved.port = other;
  EXPECT_TRUE(db->Open(moved)) << text::ToUtf8(db->ErrorText());
  db->Close();

  // An engine with no fixed TCP port, a file that names no port, or a state that cannot be read:
  // it answers on none (a number past 65535 is not taken modulo 65536).
  for (const char* bad : {"0", "70000", "-1", "", "4171x", "99999999999999999999"}) {
    Put(host.RunningFile(), std::to_string(other));
    front.Poll();
    ASSERT_EQ(front.port(), other);
    Put(host.RunningFile(), bad);
    front.Poll();
    EXPECT_EQ(front.port(), 0) << "'" << bad << "'";
  }
  Put(host.StateFile(), "[Engine]\r\nVersion=7.0\r\n");
  Put(host.RunningFile(), std::to_string(other));
  front.Poll();
  EXPECT_EQ(front.port(), 0);
}

TEST(SqlFrontPaths, AWindowsPathIsFoundInThePrefixWithoutRegardToCase) {
  const fs::path prefix = fs::temp_directory_path() / ("sql-front-paths-" + std::to_string(getpid()));
  fs::remove_all(prefix);
  fs::create_directories(prefix / "dosdevices");
  fs::create_directories(prefix / "drive_c/POS/Data");
  Put(prefix / "drive_c/POS/Data/CorvelMart.mdf", "x");
  fs::create_symlink("../drive_c", prefix / "dosdevices/c:");
  struct Case {
    const char* what;
    std::wstring path;
    bool found;
  } cases[] = {
      {"as written", L"C:\\POS\\Data\\CorvelMart.mdf", true},
      {"other case, drive too", L"c:\\pos\\DATA\\corvelmart.MDF", true},
      {"forward slashes, which Windows takes as separators", L"C:/POS/Data/CorvelMart.mdf", true},
      {"a drive the prefix does not have", L"D:\\POS\\Data\\CorvelMart.mdf", false},
      {"a missing file", L"C:\\POS\\Data\\Other.mdf", false},
      {"no drive", L"POS\\Data\\CorvelMart.mdf", false},
      {"the drive alone", L"C:", false},
      {"a .. part is not followed out of the prefix", L"C:\\..\\..\\etc\\passwd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(!sqlfront::HostPath(prefix, c.path).empty(), c.found) << c.what;
  fs::remove_all(prefix);
}

}  // namespace
