// End to end: the engine and the database on the Windows 7 example PC, rehearsed against the
// example update server with the example scripts, then a second rehearsal on that end state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sim/sim_profile.h"
#include "platform/sim/sim_sql.h"
#include "platform/text.h"
#include "support/setup_harness.h"
#include "support/text_files.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Slurp;
using testing_support::Has;

struct RehearsalRun {
  int exitCode = -1;
  std::string transcript;
  fs::path out;
};

// The rehearsal tool on a profile with an example script, serving the example update server;
// fails when the test password shows in the transcript or the end state.
RehearsalRun Rehearse(const fs::path& machine, const std::string& script, const std::string& name) {
  RehearsalRun r;
  fs::path work = fs::temp_directory_path() / ("db-rehearsal-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(work);
  fs::create_directories(work);
  r.out = work / "pc";
  std::string cmd = std::string(REHEARSE_EXE) + " --machine '" + machine.string() + "' --out '" + r.out.string() + "' --script '" +
                    (fs::path(SOURCE_DIR) / "examples/scripts" / script).string() + "' --update-server '" + UPDATE_SERVER_DIR +
                    "' -- '/DatabasePassword=" + text::ToUtf8(testing_support::kTestPassword) + "' > '" + (work / "t.txt").string() + "' 2>&1";
  int status = std::system(cmd.c_str());
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.transcript = Slurp(work / "t.txt");
  EXPECT_FALSE(Has(r.transcript, text::ToUtf8(testing_support::kTestPassword))) << "the password is in the transcript";
  EXPECT_EQ(testing_support::FilesHolding(r.out, testing_support::kTestPassword, 949), std::vector<std::string>{});
  return r;
}

sim::SqlEngineState EngineOf(const fs::path& profile) {
  sim::SqlEngineState st;
  std::wstring problem = sim::ReadSqlEngineState(text::FromUtf8(Slurp(profile / "sqlserver.ini")), st);
  EXPECT_EQ(problem, L"");
  return st;
}

}  // namespace

TEST(DatabaseRehearsal, EngineAndDatabaseThenOverwriteThenInUse) {
  RehearsalRun first = Rehearse(fs::path(SOURCE_DIR) / "examples/machines/korean-win7-sp1-64bit", "install-engine-and-database.txt", "first");
  ASSERT_EQ(first.exitCode, 0) << first.transcript;
  const std::string& t = first.transcript;
  EXPECT_TRUE(Has(t, "SQLEXPRWT2012_x64_KOR.exe")) << t;
  EXPECT_TRUE(Has(t, "/SAPWD=\\\"********\\\"") || Has(t, "/SAPWD=\"********\"")) << t;
  EXPECT_TRUE(Has(t, "stop MSSQLSERVER")) << t;
  EXPECT_TRUE(Has(t, "start MSSQLSERVER")) << t;
  EXPECT_TRUE(Has(t, "sp_attach_db")) << t;
  EXPECT_TRUE(Has(t, "PASSWORD=N'********'")) << t;
  EXPECT_TRUE(Has(t, "설치가 완료 되었습니다")) << t;
  EXPECT_TRUE(fs::exists(first.out / "drive_d/POS/Data/CorvelMart.mdf"));
  sim::SqlEngineState engine = EngineOf(first.out);
  EXPECT_EQ(engine.version, L"11.0");
  EXPECT_TRUE(engine.nativeView);
  EXPECT_EQ(engine.port, 4171);
  ASSERT_TRUE(engine.databases.count(L"corvelmart"));
  EXPECT_EQ(engine.databases[L"corvelmart"].dataFile, L"D:\\POS\\Data\\CorvelMart.mdf");
  EXPECT_TRUE(engine.databases[L"corvelmart"].users.count(L"zividu"));
  // The port is in the 64-bit engine's own key, not under Wow6432Node.
  std::string reg = Slurp(first.out / "registry.reg");
  EXPECT_TRUE(Has(reg, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL11.MSSQLSERVER\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll]\r\n\"TcpPort\"=\"4171\""));

  RehearsalRun second = Rehearse(first.out, "reinstall-database.txt", "second");
  ASSERT_EQ(second.exitCode, 0) << second.transcript;
  EXPECT_TRUE(Has(second.transcript, "이미 설치되어 있습니다")) << second.transcript;
  size_t detach = second.transcript.find("sp_detach_db");
  ASSERT_NE(detach, std::string::npos) << second.transcript;
  EXPECT_NE(second.transcript.find("sp_attach_db", detach), std::string::npos) << second.transcript;
  EXPECT_TRUE(EngineOf(second.out).databases.count(L"corvelmart"));

  // The database in use: the detach is refused with its box.
  std::string ini = Slurp(second.out / "sqlserver.ini");
  size_t at = ini.find("InUse=no");
  ASSERT_NE(at, std::string::npos);
  ini.replace(at, 8, "InUse=yes");
  std::ofstream(second.out / "sqlserver.ini", std::ios::binary) << ini;
  RehearsalRun third = Rehearse(second.out, "reinstall-database.txt", "third");
  EXPECT_TRUE(Has(third.transcript, "기존 데이터베이스를 분리(사용중지)하지 못해 새로 설치할 수 없습니다.")) << third.transcript;
  EXPECT_TRUE(Has(third.transcript, "because it is currently in use")) << third.transcript;
}
