// The database steps on a simulated PC: detection, the connection, the engine's network access,
// the engine install and the database file with its logins, against a loopback update server
// that serves the example packages and the DB.7z the build made with the real 7-Zip.
#include <gtest/gtest.h>

#include <filesystem>

#include "install/install_steps.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_sql.h"
#include "platform/text.h"
#include "probe/probe.h"
#include "shell/shell.h"
#include "support/http_fixture.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"

using testing_support::Harness;
using testing_support::HttpFixture;

namespace {

namespace fs = std::filesystem;

const std::string kCommon = "/FTP/Update/Common/Setup/";
const std::string kMart = "/FTP/Update/Mart/Setup/";
const std::string kMonday = "Mon, 14 Dec 2026 03:04:05 GMT";
const std::wstring kPortKey2012 = L"SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL11.MSSQLSERVER\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll";
constexpr plat::RegRoot kLM = plat::RegRoot::LocalMachine;

std::string Slurp(const fs::path& p) {
  std::string s;
  sim::ReadHostFile(p, s);
  return s;
}
std::string ExamplePackage(const std::string& name) { return Slurp(fs::path(SOURCE_DIR) / "examples/update-server/FTP/Update/Common/Setup" / name); }

// The engine's state file of an installed engine (sa and the Windows sysadmin SHOP1\Administrator).
std::wstring EngineIni(const std::wstring& version, const std::wstring& configKey, int port, const std::wstring& extra = L"") {
  return L"[Engine]\r\nVersion=" + version + L"\r\nRegistry=wow32\r\nConfigKey=" + configKey + L"\r\nPort=" + std::to_wstring(port) +
         L"\r\nSysadmins=SHOP1\\Administrator\r\n[Login.sa]\r\nPassword=" + sim::SqlPasswordHash(L"sa", testing_support::kTestPassword) +
         L"\r\nSysadmin=yes\r\n" + extra;
}

// Korean Windows 7 SP1 32-bit named SHOP1 with SQL Server 2012 installed and running on 4171.
MachineBuilder EnginePc(const std::wstring& extra = L"") {
  return MachineBuilder()
      .Computer(L"SHOP1")
      .Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Microsoft SQL Server\\110\\Tools]\r\n"
           L"[HKEY_LOCAL_MACHINE\\" + kPortKey2012 + L"]\r\n\"TcpPort\"=\"4171\"\r\n")
      .FileVersion(L"C:\\Program Files\\Microsoft SQL Server\\110\\Tools\\Binn\\SQLSVC.DLL", L"2011.110.2100.60")
      .Service(L"MSSQLSERVER", L"running")
      .SqlServer(EngineIni(L"11.0", kPortKey2012, 4171, extra));
}

// The main window object on the PC (created, lists filled, no window shown), downloading from
// the fixture into C:\Src\.
struct Db {
  HttpFixture server;
  std::unique_ptr<Harness> h;

  explicit Db(MachineBuilder b, const std::wstring& password = testing_support::kTestPassword) {
    h = std::make_unique<Harness>(b.Folder(L"C:\\Src").Open());
    h->settings().updateServerAddress = server.Address();
    h->settings().databasePassword = password;
    h->NewForm();
    form().FormCreate(&form());
    form().FillCaptionsAndLists();
    form().run.SourceFolder = L"C:\\Src\\";
    h->ClearEvents();  // the start-up's boxes (64-bit Windows) are not the steps'
    server.Put(kCommon + "7za.exe", ExamplePackage("7za.exe"), kMonday);
    server.Put(kMart + "DB.7z", Slurp(fs::path(UPDATE_SERVER_DIR) / "FTP/Update/Mart/Setup/DB.7z"), kMonday);
  }
  setup::TSetupMainForm& form() { return h->form(); }
  sim::SimPlatform& pc() { return h->pc(); }
  sim::SqlEngineState& engine() { return pc().sqlEngine().state(); }
  std::vector<std::wstring> Statements() {
    std::vector<std::wstring> out;
    for (const auto& e : h->Events("sql"))
      if (e.Get("op") == L"execute") out.push_back(e.Get("statement"));
    return out;
  }
  std::vector<std::wstring> BoxTexts() {
    std::vector<std::wstring> out;
    for (const auto& b : h->Boxes()) out.push_back(b.text);
    return out;
  }
  bool Ran(const std::wstring& file, const std::wstring& params) {
    for (const auto& e : h->Events("program"))
      if (text::EqualsNoCase(e.Get("file"), file) && e.Get("parameters") == params) return true;
    return false;
  }
};

bool Has(const std::wstring& s, const std::wstring& part) { return s.find(part) != std::wstring::npos; }

}  // namespace

// ---- detection ------------------------------------------------------------------------------------

TEST(Detection, PrerequisitesAndEngineFromKeysAndFiles) {
  struct Case {
    const char* what;
    MachineBuilder pc;
    double dotNet, msi, powerShell, sql;
    std::wstring port;
    int engineIndex;  // -1: engine controls untouched
  };
  const std::wstring ndp = L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\";
  const std::wstring mss = L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Microsoft SQL Server\\";
  const std::wstring pf = L"C:\\Program Files\\Microsoft SQL Server\\";
  Case cases[] = {
      {"nothing installed", MachineBuilder(), 0, 0, 0, 0, L"4171", -1},
      {".NET 3.5 key without its file, 2.0 complete",
       MachineBuilder().Reg(ndp + L"v3.5]\r\n" + ndp + L"v2.0.50727]\r\n").File(L"C:\\Windows\\Microsoft.NET\\Framework\\v2.0.50727\\mscorlib.dll", ""),
       2.0, 0, 0, 0, L"4171", -1},
      {".NET 3.5 complete, Windows Installer 4.5, PowerShell",
       MachineBuilder()
           .Reg(ndp + L"v3.5]\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\PowerShell\\1]\r\n\"Install\"=dword:00000001\r\n")
           .File(L"C:\\Windows\\Microsoft.NET\\Framework\\v3.5\\Microsoft.Build.Tasks.v3.5.dll", "")
           .FileVersion(L"C:\\Windows\\system32\\msi.dll", L"4.5.6001.22159"),
       3.5, 4.5, 1.0, 0, L"4171", -1},
      {"PowerShell Install written as text", MachineBuilder().Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\PowerShell\\1]\r\n\"Install\"=\"1\"\r\n"),
       0, 0, 0, 0, L"4171", -1},
      {"2008 R2 with its port",
       MachineBuilder()
           .Reg(mss + L"100\\Tools]\r\n" + mss + L"MSSQL10_50.MSSQLSERVER\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll]\r\n\"TcpPort\"=\"1533\"\r\n")
           .FileVersion(pf + L"100\\Tools\\Binn\\SQLSVC.DLL", L"2009.100.1600.1"),
       0, 0, 0, 10.5, L"1533", 1},
      {"2008 (a 2007 stamp) reads the MSSQL10 key",
       MachineBuilder()
           .Reg(mss + L"100\\Tools]\r\n" + mss + L"MSSQL10.MSSQLSERVER\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll]\r\n\"TcpPort\"=\"1600\"\r\n")
           .FileVersion(pf + L"100\\Tools\\Binn\\SQLSVC.DLL", L"2007.100.1600.22"),
       0, 0, 0, 10.0, L"1600", 1},
      {"2012 and 2005 both: probe order wins, empty port is 4171",
       MachineBuilder()
           .Reg(mss + L"110\\Tools]\r\n" + mss + L"90\\Tools]\r\n[HKEY_LOCAL_MACHINE\\" + kPortKey2012 + L"]\r\n\"TcpPort\"=\"\"\r\n")
           .FileVersion(pf + L"110\\Tools\\Binn\\SQLSVC.DLL", L"2011.110.2100.60")
           .FileVersion(pf + L"90\\Tools\\Binn\\SQLSVC90.DLL", L"2005.90.5000.0"),
       0, 0, 0, 11, L"4171", 0},
      {"2005 key without its file", MachineBuilder().Reg(mss + L"90\\Tools]\r\n"), 0, 0, 0, 0, L"4171", -1},
  };
  for (auto& c : cases) {
    Db d(c.pc);
    auto& f = d.form();
    f.SQLEngineCheckBox->SetChecked(false);
    EXPECT_TRUE(DetectInstalledComponents(f.context(), false)) << c.what;
    EXPECT_EQ(f.probe.DotNetFxVersion, c.dotNet) << c.what;
    EXPECT_EQ(f.probe.InstallerVersion, c.msi) << c.what;
    EXPECT_EQ(f.probe.PowerShellVersion, c.powerShell) << c.what;
    EXPECT_EQ(f.probe.SQLVersion, c.sql) << c.what;
    EXPECT_EQ(f.probe.SQLPort, c.port) << c.what;
    if (c.engineIndex < 0) {
      EXPECT_TRUE(f.SQLEngineCheckBox->enabled) << c.what;
      EXPECT_FALSE(f.SQLEngineCheckBox->checked()) << c.what;
    } else {
      EXPECT_FALSE(f.SQLEngineCheckBox->enabled) << c.what;
      EXPECT_TRUE(f.SQLEngineCheckBox->checked()) << c.what;
      EXPECT_FALSE(f.SQLEngineComboBox->enabled) << c.what;
      EXPECT_EQ(f.SQLEngineComboBox->itemIndex(), c.engineIndex) << c.what;
    }
    EXPECT_TRUE(d.BoxTexts().empty()) << c.what;
  }
}

TEST(Detection, PortIsFixedByTheFirstCall) {
  Db d(EnginePc());
  ASSERT_TRUE(DetectInstalledComponents(d.form().context(), false));
  EXPECT_EQ(d.form().probe.SQLPort, L"4171");
  d.pc().RegWriteString(kLM, kPortKey2012, L"TcpPort", L"5000");
  DetectInstalledComponents(d.form().context(), false);
  EXPECT_EQ(d.form().probe.SQLPort, L"4171");
}

// A leftover TcpPort that is no port number counts as absent: the engine installed afterwards,
// its firewall rule and Config.ini get 4171, not the leftover.
TEST(Detection, ALeftoverPortThatIsNoPortCountsAsAbsent) {
  const std::wstring key2000 = L"SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib\\Tcp";
  const std::wstring key2005 = L"SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL.1\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll";
  struct Case {
    const char* what;
    std::wstring leftover, port;
    bool noted;
  } cases[] = {
      {"a connection string's separator", L"4171;Database=master", L"4171", true},
      {"beyond the last port", L"99999", L"4171", true},
      {"a sign", L"-5", L"4171", true},
      {"hex", L"0x10", L"4171", true},
      {"a port of its own", L"1433", L"1433", false},
  };
  for (const auto& c : cases) {
    Db d(MachineBuilder().XpSp3().Computer(L"SHOP1").Reg(L"[HKEY_LOCAL_MACHINE\\" + key2000 + L"]\r\n\"TcpPort\"=\"" + c.leftover + L"\"\r\n"));
    d.server.Put(kCommon + "SQLEXPR_ADV_KOR.exe", ExamplePackage("SQLEXPR_ADV_KOR.exe"), kMonday);
    auto& f = d.form();
    ASSERT_TRUE(DetectInstalledComponents(f.context(), false)) << c.what;
    EXPECT_EQ(f.probe.SQLPort, c.port) << c.what;
    bool noted = false;
    for (const auto& e : d.h->Events("log")) noted = noted || (Has(e.Get("text"), L"TcpPort '" + c.leftover + L"'") && Has(e.Get("text"), L"taken as absent"));
    EXPECT_EQ(noted, c.noted) << c.what;
    f.SQLEngineCheckBox->SetChecked(true);
    f.SQLEngineComboBox->SetItemIndex(2);
    ASSERT_TRUE(InstallSQLEngine(f.context())) << c.what << ": " << (d.BoxTexts().empty() ? "" : text::ToUtf8(d.BoxTexts()[0]));
    EXPECT_EQ(d.pc().RegReadString(kLM, key2005, L"TcpPort"), c.port) << c.what;
    EXPECT_EQ(d.pc().RegReadString(kLM, key2000, L"TcpPort"), c.port) << c.what;
    EXPECT_EQ(std::to_wstring(d.engine().port), c.port) << c.what;
    SetFirewallRules(f.context(), L"C:\\POS\\", true);
    ASSERT_FALSE(d.pc().FirewallRules().empty()) << c.what;
    EXPECT_EQ(d.pc().FirewallRules()[0], L"netsh firewall add portopening TCP " + c.port + L" \"Microsoft SQL Server 2005 Express Edition SP4\"") << c.what;
  }
}

TEST(Detection, OnlyAnotherInstanceEndsTheProgram) {
  struct Case {
    const char* what;
    std::wstring value;  // regedit line of InstalledInstances
    bool refused;
  } cases[] = {
      // SQLEXPRESS
      {"named instance only", L"hex(7):53,00,51,00,4c,00,45,00,58,00,50,00,52,00,45,00,53,00,53,00,00,00,00,00", true},
      // MSSQLSERVER, sqlexpress
      {"default and named", L"hex(7):4d,00,53,00,53,00,51,00,4c,00,53,00,45,00,52,00,56,00,45,00,52,00,00,00,73,00,71,00,6c,00,65,00,78,00,70,00,72,00,65,00,73,00,73,00,00,00,00,00", false},
      {"another type", L"\"SQLEXPRESS\"", false},
  };
  for (const auto& c : cases) {
    Db d(EnginePc().Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Microsoft SQL Server]\r\n\"InstalledInstances\"=" + c.value + L"\r\n"));
    EXPECT_EQ(DetectInstalledComponents(d.form().context(), false), !c.refused) << c.what;
    auto boxes = d.BoxTexts();
    ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u) << c.what;
    if (c.refused) EXPECT_TRUE(Has(boxes[0], L"다른 인스턴스(SQLEXPRESS)를")) << c.what;
  }
}

TEST(Detection, ProductDatabaseAnswersOnlyWhileTheServiceRuns) {
  const std::wstring attached = L"[Database.CorvelMart]\r\nData=C:\\M\\Data\\CorvelMart.mdf\r\nLog=C:\\M\\Data\\CorvelMart_log.ldf\r\n";
  {
    Db d(EnginePc(attached));
    DetectInstalledComponents(d.form().context(), true);
    EXPECT_TRUE(d.form().probe.DBFileInstalled);
    EXPECT_FALSE(d.form().db.DBConnection->IsOpen());
  }
  {
    Db d(EnginePc().Service(L"MSSQLSERVER", L"stopped"));
    uint64_t before = d.pc().VirtualNow();
    DetectInstalledComponents(d.form().context(), true);
    EXPECT_FALSE(d.form().probe.DBFileInstalled);
    EXPECT_TRUE(d.h->Events("sql").empty());  // no connection was tried
    EXPECT_EQ(d.pc().VirtualNow(), before);
  }
  {
    Db d(EnginePc());  // running, but no product database
    DetectInstalledComponents(d.form().context(), true);
    EXPECT_FALSE(d.form().probe.DBFileInstalled);
  }
}

TEST(Detection, APendingStartIsWaitedForAtMostTheBound) {
  Db d(EnginePc().Service(L"MSSQLSERVER", L"stopped").ServiceStartTime(L"MSSQLSERVER", 3000));
  d.pc().SetServiceState(L"MSSQLSERVER", 1);
  d.form().runner.RunProgram(L"net", plat::MaskedText(L"start MSSQLSERVER"), L"", false, true);
  EXPECT_TRUE(d.form().db.WaitForSQLServerStart());  // 3 s: within the bound

  Db slow(EnginePc().Service(L"MSSQLSERVER", L"stopped").ServiceStartTime(L"MSSQLSERVER", 3600 * 1000));
  slow.form().runner.RunProgram(L"net", plat::MaskedText(L"start MSSQLSERVER"), L"", false, true);
  uint64_t before = slow.pc().VirtualNow();
  EXPECT_FALSE(slow.form().db.WaitForSQLServerStart());
  uint64_t waited = slow.pc().VirtualNow() - before;
  EXPECT_GE(waited, slow.form().db.serviceWaits.startMs);
  EXPECT_LT(waited, slow.form().db.serviceWaits.startMs + 1000);
}

// ---- the connection --------------------------------------------------------------------------------

TEST(Connection, OpensOnceAndReportsTheDriversMessage) {
  Db d(EnginePc());
  auto& f = d.form();
  f.probe.SQLPort = L"4171";
  ASSERT_TRUE(f.db.ConnectDatabase(true, true, L"", L"", L""));
  auto connects = d.h->Events("sql");
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].Get("server"), L"SHOP1,4171");
  EXPECT_EQ(connects[0].Get("database"), L"master");
  EXPECT_EQ(connects[0].Get("authentication"), L"windows");
  EXPECT_EQ(connects[0].Get("user"), L"SHOP1\\Administrator");
  // Open already: true, nothing changes (no second connection).
  EXPECT_TRUE(f.db.ConnectDatabase(true, false, L"10.1.1.1", L"1", L"Other"));
  EXPECT_EQ(d.h->Events("sql").size(), 1u);
  EXPECT_TRUE(f.db.DisconnectDatabase());

  // sa with the password over SQL authentication; a wrong password is refused.
  EXPECT_TRUE(f.db.ConnectDatabase(true, true, L"127.0.0.1", L"4171", L""));
  f.db.DisconnectDatabase();
  d.engine().logins[L"sa"].passwordHash = sim::SqlPasswordHash(L"sa", L"another");
  EXPECT_FALSE(f.db.ConnectDatabase(false, true, L"127.0.0.1", L"4171", L""));
  EXPECT_TRUE(d.BoxTexts().empty());

  d.pc().SetServiceState(L"MSSQLSERVER", 1);
  EXPECT_FALSE(f.db.ConnectDatabase(true, true, L"", L"", L""));
  auto boxes = d.BoxTexts();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], L"데이터베이스에 접속하지 못했습니다.\r[Microsoft][ODBC SQL Server Driver][DBNETLIB]SQL Server does not exist or access denied.");
}

TEST(Connection, WindowsUserNotOnTheSysadminListIsRefused) {
  Db d(EnginePc().User(L"kim"));
  d.form().probe.SQLPort = L"4171";
  EXPECT_FALSE(d.form().db.ConnectDatabase(true, true, L"", L"", L""));
  ASSERT_EQ(d.BoxTexts().size(), 1u);
  EXPECT_TRUE(Has(d.BoxTexts()[0], L"Login failed for user 'SHOP1\\kim'."));
}

// ---- network access ---------------------------------------------------------------------------------

TEST(Network, PortGoesWhereTheEngineReadsIt) {
  // A stopped 2005 engine on a 32-bit PC: no stop command, the MSSQL.1 key and the 2000 keys.
  const std::wstring key2005 = L"SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL.1\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll";
  Db d(MachineBuilder().Computer(L"SHOP1").Service(L"MSSQLSERVER", L"stopped").SqlServer(EngineIni(L"9.0", key2005, 0)));
  d.form().probe.SQLVersion = 9;
  d.form().probe.SQLPort = L"4171";
  ConfigureSQLServerNetwork(d.form().context());
  EXPECT_FALSE(d.Ran(L"net", L"stop MSSQLSERVER"));
  EXPECT_TRUE(d.Ran(L"net", L"start MSSQLSERVER"));
  EXPECT_EQ(d.pc().RegReadString(kLM, key2005, L"TcpPort"), L"4171");
  EXPECT_EQ(d.pc().RegReadString(kLM, L"SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib", L"ProtocolList"), L"tcp");
  EXPECT_EQ(d.pc().RegReadString(kLM, L"SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib\\Tcp", L"TcpPort"), L"4171");
  EXPECT_TRUE(d.pc().RegSubKeyNames(kLM, L"SOFTWARE\\Microsoft\\Microsoft SQL Server").size() == 1u);  // MSSQL.1 only
  EXPECT_EQ(d.pc().QueryServiceState(L"MSSQLSERVER"), 4u);
  EXPECT_EQ(d.engine().port, 4171);
}

TEST(Network, SixtyFourBitEngineGetsItsPortInTheNativeView) {
  Db d(MachineBuilder().Win7Sp1().Arch64().Computer(L"SHOP1").Service(L"MSSQLSERVER", L"running")
           .Reg(L"[HKEY_LOCAL_MACHINE\\" + kPortKey2012 + L"]\r\n\"TcpPort\"=\"\"\r\n")
           .SqlServer(L"[Engine]\r\nVersion=11.0\r\nRegistry=native\r\nConfigKey=" + kPortKey2012 + L"\r\nPort=0\r\n"));
  d.form().probe.SQLVersion = 11;
  d.form().probe.SQLPort = L"4171";
  ConfigureSQLServerNetwork(d.form().context());
  EXPECT_TRUE(d.Ran(L"net", L"stop MSSQLSERVER"));
  EXPECT_EQ(d.pc().RegReadStringNative(kLM, kPortKey2012, L"TcpPort"), L"4171");
  EXPECT_FALSE(d.pc().RegKeyExists(kLM, kPortKey2012));  // nothing under Wow6432Node
  EXPECT_EQ(d.engine().port, 4171);
}

TEST(Firewall, RulesForEachWindowsAndTheRepairOnXp) {
  const wchar_t* programs[] = {L"CorvelMart.exe", L"CorvelPOSTR.exe", L"CorvelMartPOS.exe", L"CorvelPOS.POS.exe", L"CorvelPOS.Demon.exe"};
  {
    MachineBuilder b = MachineBuilder().Drive(L'D', "fixed");
    for (auto p : programs) b.File(std::wstring(L"D:\\POS\\") + p, "x");
    Db d(b);
    auto& f = d.form();
    f.SetupFolderEdit->caption = L"D:\\POS\\";
    f.ProgramBackCheckBox->SetChecked(true);
    f.ProgramPosCheckBox->SetChecked(true);
    f.SQLEngineCheckBox->SetChecked(true);
    f.SQLEngineComboBox->SetItemIndex(2);
    f.probe.SQLPort = L"4171";
    SetFirewallRules(f.context(), L"", true);
    auto rules = d.pc().FirewallRules();
    ASSERT_EQ(rules.size(), 12u);
    EXPECT_EQ(rules[0], L"netsh advfirewall firewall add rule name=\"Microsoft SQL Server 2005 Express Edition SP4\" dir=in action=allow protocol=TCP localport=4171");
    SetFirewallRules(f.context(), L"D:\\POS\\", false);
    EXPECT_EQ(d.pc().FirewallRules().size(), 22u);  // two deletes per program, no port rule
  }
  for (bool cached : {true, false}) {
    MachineBuilder b = MachineBuilder().XpSp3().Reg(
        L"[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment]\r\n\"Path\"=\"C:\\\\WINDOWS\\\\system32\"\r\n");
    b.File(L"C:\\M\\CorvelMartPOS.exe", "x");
    if (cached) b.File(L"C:\\WINDOWS\\system32\\dllcache\\framedyn.dll", "wmi");
    Db d(b);
    auto& f = d.form();
    f.ProgramPosCheckBox->SetChecked(true);
    SetFirewallRules(f.context(), L"C:\\M\\", true);
    EXPECT_EQ(d.pc().FileExists(L"C:\\WINDOWS\\system32\\framedyn.dll"), cached);
    EXPECT_EQ(d.BoxTexts().size(), cached ? 0u : 1u);
    EXPECT_EQ(d.pc().FirewallRules(), std::vector<std::wstring>{L"netsh firewall add allowedprogram \"C:\\M\\CorvelMartPOS.exe\" \"Tavelo 마트 POS\" ENABLE"});
  }
}

// ---- the engine install ---------------------------------------------------------------------------

TEST(EngineInstall, Windows7SixtyFourBit2012EndToEnd) {
  Db d(MachineBuilder().Win7Sp1().Arch64().Computer(L"SHOP1"));
  d.server.Put(kCommon + "SQLEXPRWT2012_x64_KOR.exe", ExamplePackage("SQLEXPRWT2012_x64_KOR.exe"), kMonday);
  auto& f = d.form();
  DetectInstalledComponents(f.context(), false);
  f.SQLEngineCheckBox->SetChecked(true);
  f.SQLEngineComboBox->SetItemIndex(0);
  ASSERT_TRUE(InstallSQLEngine(f.context())) << (d.BoxTexts().empty() ? "" : text::ToUtf8(d.BoxTexts()[0]));
  EXPECT_TRUE(d.BoxTexts().empty());
  EXPECT_EQ(f.probe.SQLVersion, 11);
  EXPECT_FALSE(f.SQLEngineCheckBox->enabled);
  EXPECT_FALSE(f.SQLEngineComboBox->enabled);
  // The parameters ran with the password and were shown masked.
  bool shownMasked = false;
  for (const auto& e : d.h->Events("program"))
    shownMasked = shownMasked || Has(e.Get("parameters"), L"/SAPWD=\"********\"");
  EXPECT_TRUE(shownMasked);
  EXPECT_TRUE(d.Ran(L"net", L"stop MSSQLSERVER"));
  EXPECT_TRUE(d.Ran(L"net", L"start MSSQLSERVER"));
  EXPECT_EQ(d.pc().RegReadStringNative(kLM, kPortKey2012, L"TcpPort"), L"4171");
  EXPECT_EQ(d.engine().port, 4171);
  // The engine knows sa by the setting's password and the setup's user as sysadmin.
  EXPECT_EQ(d.engine().sysadmins, std::vector<std::wstring>{L"SHOP1\\Administrator"});
  EXPECT_EQ(d.engine().logins[L"sa"].passwordHash, sim::SqlPasswordHash(L"sa", testing_support::kTestPassword));
  EXPECT_TRUE(f.db.ConnectDatabase(true, true, L"", L"", L""));
}

TEST(EngineInstall, FailuresShowOneBoxEach) {
  struct Case {
    const char* what;
    MachineBuilder pc;
    int index;
    std::string served;  // package content ("": not on the server)
    std::vector<int> answers;
    const wchar_t* box;  // part of the last box's text
    size_t boxes;
    bool checkedAfter;
  } cases[] = {
      {"installer ends without an engine", MachineBuilder().Win7Sp1().Arch64(), 0, ExamplePackage("SQLEXPR_BROKEN_KOR.exe"), {},
       L"Microsoft SQL Server 2012 Express Edition을(를) 설치하지 못했습니다.\r", 1, true},
      {"2008 R2 package not on the server", MachineBuilder().Win7Sp1(), 1, "", {}, L"설치하지 못했습니다.\r", 1, false},
      {"2005 package not on the server", MachineBuilder().XpSp3(), 2, "", {},
       L"Microsoft SQL Server 2005 Express Edition SP4 파일(SQLEXPR_ADV_KOR.exe)을 다운로드 하지 못해 설치를 진행할 수 없습니다.\r", 1, false},
      {"2005 package unsigned: Windows' own text for the refusal", MachineBuilder().XpSp3(), 2, "#sim-program\r\nsigned=no\r\n", {},
       L"(SQLEXPR_ADV_KOR.exe)을 다운로드 하지 못해 설치를 진행할 수 없습니다.\r주체에 서명이 없습니다.\r\n", 1, false},
      {"user is not Administrator", MachineBuilder().Win7Sp1().User(L"admin"), 1, "", {}, L"'Administrator'로 로그인해야", 1, true},
      {"Hangul computer name, third answer No", MachineBuilder().XpSp3().Computer(L"계산대"), 2, "", {plat::kIdYes, plat::kIdYes, plat::kIdNo},
       L"컴퓨터 이름에 영문(또는 숫자) 이외의 값이", 3, true},
      {"MSDE on XP", MachineBuilder().XpSp3(), 3, "", {}, L"이상을 설치하여야 합니다.", 1, true},
  };
  for (auto& c : cases) {
    Db d(c.pc);
    std::string name = text::ToUtf8(std::wstring(c.index == 2 ? L"SQLEXPR_ADV_KOR.exe" : c.index == 0 ? L"SQLEXPRWT2012_x64_KOR.exe" : L"SQLEXPRWT_x86_KOR.exe"));
    if (!c.served.empty()) d.server.Put(kCommon + name, c.served, kMonday);
    d.h->Answer({});
    for (int a : c.answers) d.h->Answer({a});
    auto& f = d.form();
    f.SQLEngineCheckBox->SetChecked(true);
    f.SQLEngineComboBox->SetItemIndex(c.index);
    EXPECT_FALSE(InstallSQLEngine(f.context())) << c.what;
    auto boxes = d.BoxTexts();
    ASSERT_EQ(boxes.size(), c.boxes) << c.what;
    EXPECT_TRUE(Has(boxes.back(), c.box)) << c.what << ": " << text::ToUtf8(boxes.back());
    EXPECT_EQ(f.SQLEngineCheckBox->checked(), c.checkedAfter) << c.what;
    EXPECT_TRUE(f.SQLEngineCheckBox->enabled) << c.what;
  }
}

TEST(EngineInstall, NotAdministratorEnablesTheAccount) {
  Db d(MachineBuilder().Win7Sp1().User(L"admin"));
  d.form().SQLEngineCheckBox->SetChecked(true);
  d.form().SQLEngineComboBox->SetItemIndex(1);
  EXPECT_FALSE(InstallSQLEngine(d.form().context()));
  EXPECT_TRUE(d.Ran(L"net", L"user administrator /active:yes"));
  EXPECT_EQ(d.server.Count("*"), 0);  // nothing fetched
}

TEST(EngineInstall, NothingToDoWithoutAChoice) {
  Db d{MachineBuilder()};
  auto& f = d.form();
  f.SQLEngineCheckBox->SetChecked(false);
  EXPECT_TRUE(InstallSQLEngine(f.context()));
  f.SQLEngineCheckBox->SetChecked(true);
  f.SQLEngineComboBox->SetItemIndex(-1);
  EXPECT_TRUE(InstallSQLEngine(f.context()));
  f.SQLEngineComboBox->SetItemIndex(0);
  f.SQLEngineCheckBox->enabled = false;
  EXPECT_TRUE(InstallSQLEngine(f.context()));
  EXPECT_EQ(d.server.Count("*"), 0);
  EXPECT_TRUE(d.h->Events("program").empty());
}

// ---- the database file and logins ---------------------------------------------------------------

namespace {
// The engine PC with a downloaded-scripts record in the installation folder.
Db& Ready(Db& d, const std::wstring& folder) {
  auto& f = d.form();
  f.probe.SQLPort = L"4171";
  f.probe.SQLVersion = 11;
  f.SetupFolderEdit->caption = folder;
  f.SQLEngineCheckBox->SetChecked(true);
  f.SQLDBFileCheckBox->SetChecked(true);
  return d;
}
}  // namespace

// The sa password the engine installer sets is the login's password, whatever quotes,
// backslashes and blanks it holds, on each installer's own command-line rule.
TEST(EngineInstall, ThePasswordReachesEachEngineAsTheLoginGetsIt) {
  struct Case {
    const char* what;
    MachineBuilder pc;
    int index;
    std::string package;
    std::wstring password;
  } cases[] = {
      {"2005, a quote", MachineBuilder().XpSp3(), 2, "SQLEXPR_ADV_KOR.exe", L"pa\"ss"},
      {"2005, a backslash before a quote", MachineBuilder().XpSp3(), 2, "SQLEXPR_ADV_KOR.exe", L"a\\\"b c"},
      {"2005, a property of its own after a quote", MachineBuilder().XpSp3(), 2, "SQLEXPR_ADV_KOR.exe", L"x\" SECURITYMODE=Windows \"y"},
      {"2012, a backslash before a quote", MachineBuilder().Win7Sp1().Arch64(), 0, "SQLEXPRWT2012_x64_KOR.exe", L"a\\\"b c\\"},
      {"2012, a switch of its own after a quote", MachineBuilder().Win7Sp1().Arch64(), 0, "SQLEXPRWT2012_x64_KOR.exe", L"x\" /SAPWD=\"y"},
  };
  for (auto& c : cases) {
    Db d(c.pc.Computer(L"SHOP1"), c.password);
    d.server.Put(kCommon + c.package, ExamplePackage(c.package), kMonday);
    auto& f = d.form();
    DetectInstalledComponents(f.context(), false);
    f.SQLEngineCheckBox->SetChecked(true);
    f.SQLEngineComboBox->SetItemIndex(c.index);
    ASSERT_TRUE(InstallSQLEngine(f.context())) << c.what << ": " << (d.BoxTexts().empty() ? "" : text::ToUtf8(d.BoxTexts()[0]));
    EXPECT_EQ(d.engine().logins[L"sa"].passwordHash, sim::SqlPasswordHash(L"sa", c.password)) << c.what;
    Ready(d, L"C:\\POS\\").form().probe.SQLVersion = c.index == 2 ? 9 : 11;
    ASSERT_TRUE(InstallDatabaseFile(f.context())) << c.what << ": " << (d.BoxTexts().empty() ? "" : text::ToUtf8(d.BoxTexts()[0]));
    EXPECT_EQ(d.engine().logins.at(L"zividu").passwordHash, sim::SqlPasswordHash(L"zividu", c.password)) << c.what;
    // Both logins open with the one setting.
    EXPECT_TRUE(f.db.ConnectDatabase(false, true, L"127.0.0.1", L"4171", L"")) << c.what << ": sa";
    f.db.DisconnectDatabase();
    EXPECT_TRUE(f.db.ConnectDatabase(false, false, L"127.0.0.1", L"4171", L"CorvelMart")) << c.what << ": zividu";
    f.db.DisconnectDatabase();
    for (const auto& e : d.h->Events("program")) EXPECT_FALSE(Has(e.Get("parameters"), c.password)) << c.what << ": shown masked";
  }
}

TEST(DatabaseFile, UnpacksAttachesAndCreatesTheLoginInAFolderWithAnApostrophe) {
  Db d(EnginePc().AnsiFile(L"C:\\Tom's POS\\Download\\DN_FileInfo.ini",
                           L"[DOWNLOADINFO]\r\nMart_100.sql=1\r\nCorvelMart.exe=2\r\nMART_101.SQL=3\r\n[Other]\r\nx.sql=4\r\n"));
  auto& f = Ready(d, L"C:\\Tom's POS\\").form();
  ASSERT_TRUE(InstallDatabaseFile(f.context())) << (d.BoxTexts().empty() ? "" : text::ToUtf8(d.BoxTexts()[0]));
  EXPECT_TRUE(d.BoxTexts().empty());
  EXPECT_FALSE(f.SQLDBFileCheckBox->enabled);
  EXPECT_TRUE(f.SQLDBFileCheckBox->checked());
  EXPECT_TRUE(d.pc().FileExists(L"C:\\Tom's POS\\Data\\CorvelMart.mdf"));
  EXPECT_TRUE(d.pc().FileExists(L"C:\\Tom's POS\\Data\\CorvelMart_log.ldf"));
  auto& db = d.engine().databases.at(L"corvelmart");
  EXPECT_EQ(db.dataFile, L"C:\\Tom's POS\\Data\\CorvelMart.mdf");
  EXPECT_EQ(db.users.at(L"zividu"),
            (std::vector<std::wstring>{L"db_accessadmin", L"db_backupoperator", L"db_datareader", L"db_datawriter", L"db_ddladmin", L"db_owner"}));
  EXPECT_TRUE(d.engine().logins.at(L"zividu").sysadmin);
  EXPECT_FALSE(f.db.DBConnection->IsOpen());
  // The application login opens the product database with the setting's password.
  EXPECT_TRUE(f.db.ConnectDatabase(false, false, L"127.0.0.1", L"4171", L"CorvelMart"));
  f.db.DisconnectDatabase();
  // The script keys went, the rest stayed.
  const std::wstring record = L"C:\\Tom's POS\\Download\\DN_FileInfo.ini";
  EXPECT_EQ(d.pc().ProfileKeyNames(record, L"DOWNLOADINFO"), std::vector<std::wstring>{L"CorvelMart.exe"});
  EXPECT_EQ(d.pc().ProfileKeyNames(record, L"Other"), std::vector<std::wstring>{L"x.sql"});

  // A second press in the same window: no attach, the logins are checked again (no-ops).
  d.h->ClearEvents();
  ASSERT_TRUE(InstallDatabaseFile(f.context()));
  auto statements = d.Statements();
  ASSERT_EQ(statements.size(), 11u);
  EXPECT_TRUE(Has(statements[1], L"create LOGIN [zividu]"));
  EXPECT_TRUE(d.BoxTexts().empty());
}

TEST(DatabaseFile, AnExistingLoginKeepsItsPassword) {
  Db d(EnginePc(L"[Login.zividu]\r\nPassword=" + sim::SqlPasswordHash(L"zividu", L"older") + L"\r\n"));
  auto& f = Ready(d, L"C:\\M\\").form();
  ASSERT_TRUE(InstallDatabaseFile(f.context()));
  EXPECT_EQ(d.engine().logins.at(L"zividu").passwordHash, sim::SqlPasswordHash(L"zividu", L"older"));
  EXPECT_TRUE(d.BoxTexts().empty());
}

TEST(DatabaseFile, SecondRunAsksAndDetachesFirst) {
  const std::wstring attached =
      L"[Database.CorvelMart]\r\nData=D:\\POS\\Data\\CorvelMart.mdf\r\nLog=D:\\POS\\Data\\CorvelMart_log.ldf\r\nUser.zividu=db_owner\r\n";
  const std::wstring record = L"D:\\POS\\Download\\DN_FileInfo.ini";
  struct Case {
    const char* what;
    std::wstring engineExtra;
    int answer;
    bool result;
    std::vector<std::wstring> statementsStart;
    const wchar_t* box;  // part of the last box, or nullptr for the question alone
    bool recordKept;
  } cases[] = {
      {"No: nothing at all", attached, plat::kIdNo, true, {}, nullptr, true},
      {"Yes: detached, unpacked and attached again", attached, plat::kIdYes, true,
       {L"use [master]", L"exec sp_detach_db 'CorvelMart'", L"use [master]",
        L"exec sp_attach_db N'CorvelMart', N'D:\\POS\\Data\\CorvelMart.mdf', N'D:\\POS\\Data\\CorvelMart_log.ldf'"},
       nullptr, false},
      {"Yes, but the database is in use", attached + L"InUse=yes\r\n", plat::kIdYes, false,
       {L"use [master]", L"exec sp_detach_db 'CorvelMart'"},
       L"기존 데이터베이스를 분리(사용중지)하지 못해 새로 설치할 수 없습니다.\r[Microsoft][ODBC SQL Server Driver][SQL Server]Cannot detach the database 'CorvelMart' because it is currently in use.",
       true},
  };
  for (const auto& c : cases) {
    Db d(EnginePc(c.engineExtra).Drive(L'D', "fixed").AnsiFile(record, L"[DOWNLOADINFO]\r\nMart_100.sql=1\r\n"));
    auto& f = Ready(d, L"D:\\POS\\").form();
    DetectInstalledComponents(f.context(), true);
    ASSERT_TRUE(f.probe.DBFileInstalled) << c.what;
    d.h->Answer({c.answer});
    EXPECT_EQ(InstallDatabaseFile(f.context()), c.result) << c.what;
    auto statements = d.Statements();
    ASSERT_GE(statements.size(), c.statementsStart.size()) << c.what;
    for (size_t i = 0; i < c.statementsStart.size(); ++i) EXPECT_EQ(statements[i], c.statementsStart[i]) << c.what << " " << i;
    if (c.statementsStart.empty()) EXPECT_TRUE(statements.empty()) << c.what;
    auto boxes = d.BoxTexts();
    ASSERT_EQ(boxes.size(), c.box ? 2u : 1u) << c.what;
    EXPECT_TRUE(Has(boxes[0], L"이미 설치되어 있습니다.")) << c.what;
    if (c.box) EXPECT_EQ(boxes[1], c.box) << c.what;
    EXPECT_EQ(d.pc().ProfileKeyNames(record, L"DOWNLOADINFO").size(), c.recordKept ? 1u : 0u) << c.what;
    EXPECT_EQ(f.SQLDBFileCheckBox->checked(), c.result) << c.what;
    EXPECT_TRUE(d.engine().databases.count(L"corvelmart")) << c.what;
    EXPECT_FALSE(f.db.DBConnection->IsOpen()) << c.what;
  }
}

TEST(DatabaseFile, FailuresOfTheFilePart) {
  {  // DB.7z missing on the server
    Db d(EnginePc());
    d.server.Misbehave({.method = "*", .path = kMart + "DB.7z", .times = 10, .status = 404});
    auto& f = Ready(d, L"C:\\M\\").form();
    EXPECT_FALSE(InstallDatabaseFile(f.context()));
    ASSERT_EQ(d.BoxTexts().size(), 1u);
    EXPECT_EQ(d.BoxTexts()[0], f.SQLDBFileLabel->caption + L" 파일(DB.7z)을 다운로드 하지 못해 설치를 진행할 수 없습니다.");
    EXPECT_FALSE(f.SQLDBFileCheckBox->checked());
  }
  {  // DB.7z is an error page served with 200: 7-Zip cannot open it, so nothing is attached
    Db d(EnginePc());
    d.server.Put(kMart + "DB.7z", "<html><body>Service Unavailable</body></html>", kMonday);
    auto& f = Ready(d, L"C:\\M\\").form();
    EXPECT_FALSE(InstallDatabaseFile(f.context()));
    EXPECT_EQ(d.BoxTexts(), std::vector<std::wstring>{f.SQLDBFileLabel->caption +
                                                      L"(DB.7z) 파일을 복사하지 못했습니다.\rDB.7z 파일의 압축을 풀지 못했습니다(7za.exe 종료 코드 2)."});
    EXPECT_FALSE(f.SQLDBFileCheckBox->checked());
    EXPECT_TRUE(d.Statements().empty()) << "no attach after a failed unpack";
    EXPECT_FALSE(d.engine().databases.count(L"corvelmart"));
  }
  {  // the engine is stopped: the connection box, then the step goes on without the database
    Db d(EnginePc().Service(L"MSSQLSERVER", L"stopped"));
    auto& f = Ready(d, L"C:\\M\\").form();
    EXPECT_TRUE(InstallDatabaseFile(f.context()));
    ASSERT_EQ(d.BoxTexts().size(), 1u);
    EXPECT_TRUE(Has(d.BoxTexts()[0], L"데이터베이스에 접속하지 못했습니다.\r"));
    EXPECT_FALSE(f.SQLDBFileCheckBox->checked());
    EXPECT_TRUE(d.Statements().empty());
  }
  {  // a database of that name attached from elsewhere: the attach box
    Db d(EnginePc(L"[Database.CorvelMart]\r\nData=C:\\Old\\a.mdf\r\nLog=C:\\Old\\a.ldf\r\n"));
    auto& f = Ready(d, L"C:\\M\\").form();
    EXPECT_FALSE(InstallDatabaseFile(f.context()));
    ASSERT_EQ(d.BoxTexts().size(), 1u);
    EXPECT_EQ(d.BoxTexts()[0], f.SQLDBFileLabel->caption +
                                   L"을 등록하지 못했습니다.\r[Microsoft][ODBC SQL Server Driver][SQL Server]Database 'CorvelMart' already exists. Choose a different database name.");
    EXPECT_FALSE(f.SQLDBFileCheckBox->checked());
  }
}

// Part C alone (the database component not chosen): the script keys of DOWNLOADINFO go, and every
// other line of the record stays as it was, whatever its size or encoding.
TEST(DatabaseFile, ComponentNotChosenOnlyClearsTheRecord) {
  const std::wstring record = L"C:\\M\\Download\\DN_FileInfo.ini";
  std::wstring many = L"[DOWNLOADINFO]\r\n", manyAfter = many;
  for (int i = 0; i < 20000; ++i) {
    std::wstring line = (i % 2 ? L"Mart_" + std::to_wstring(i) + L".sql" : L"가게_" + std::to_wstring(i) + L".exe") + L"=20261215\r\n";
    many += line;
    if (i % 2 == 0) manyAfter += line;
  }
  const std::wstring mixed = L"; 받은 파일\r\n[DOWNLOADINFO]\r\nMart_100.sql=1\r\nCorvelMart.exe=2\r\n; 손으로 적음\r\nMART_101.SQL=3\r\n"
                             L"script.sql.bak=4\r\n\r\n[Other]\r\nx.sql=5\r\n";
  const std::wstring mixedAfter = L"; 받은 파일\r\n[DOWNLOADINFO]\r\nCorvelMart.exe=2\r\n; 손으로 적음\r\n\r\n[Other]\r\nx.sql=5\r\n";
  struct Case {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"script keys in any case, comments, Korean and another section", text::ToCodePage(mixed, 949), text::ToCodePage(mixedAfter, 949)},
      {"a UTF-16LE record stays one", "\xFF\xFE" + text::ToUtf16Le(mixed), "\xFF\xFE" + text::ToUtf16Le(mixedAfter)},
      {"20,000 keys, every other one a script", text::ToCodePage(many, 949), text::ToCodePage(manyAfter, 949)},
      {"no script keys: not written, LF line ends kept", "[DOWNLOADINFO]\nCorvelMart.exe=2\n", "[DOWNLOADINFO]\nCorvelMart.exe=2\n"},
  };
  for (const auto& c : cases) {
    Db d(EnginePc().File(record, c.before));
    auto& f = d.form();
    f.SetupFolderEdit->caption = L"C:\\M\\";
    f.SQLEngineCheckBox->SetChecked(false);
    f.SQLDBFileCheckBox->SetChecked(true);
    EXPECT_TRUE(InstallDatabaseFile(f.context())) << c.what;
    EXPECT_TRUE(d.h->Events("sql").empty()) << c.what;
    EXPECT_EQ(d.server.Count("*"), 0) << c.what;
    std::string after;
    ASSERT_TRUE(sim::ReadHostFile(d.pc().HostPath(record), after)) << c.what;
    if (c.after.size() < 4096) EXPECT_EQ(after, c.after) << c.what;
    else EXPECT_TRUE(after == c.after) << c.what << " (too long to print)";
  }
}

TEST(DatabaseFile, SqlServer2000GetsItsLoginThroughTheSystemProcedures) {
  const std::wstring key2000 = L"SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib\\Tcp";
  Db d(MachineBuilder().Computer(L"SHOP1").Service(L"MSSQLSERVER", L"running").SqlServer(EngineIni(L"8.0", key2000, 4171)));
  auto& f = Ready(d, L"C:\\M\\").form();
  f.probe.SQLVersion = 8;
  ASSERT_TRUE(InstallDatabaseFile(f.context()));
  EXPECT_TRUE(d.BoxTexts().empty()) << (d.BoxTexts().empty() ? "" : text::ToUtf8(d.BoxTexts()[0]));
  auto statements = d.Statements();
  ASSERT_EQ(statements.size(), 13u);  // use, attach, then the eleven of the logins
  EXPECT_TRUE(Has(statements[3], L"exec sp_addlogin 'zividu', '********', 'CorvelMart'"));
  EXPECT_TRUE(Has(statements[5], L"exec sp_adduser 'zividu', 'zividu'"));
  EXPECT_EQ(d.engine().databases.at(L"corvelmart").users.at(L"zividu").size(), 6u);
  EXPECT_TRUE(f.db.ConnectDatabase(false, false, L"127.0.0.1", L"4171", L"CorvelMart"));
}
