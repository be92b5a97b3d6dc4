// Decisions of the database subsystem that need no I/O: the SQL the setup sends, where a
// connection goes, the engine's package, refusal and parameters, the netsh lines, the keys.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/network_rules.h"
#include "db/sql_engine_rules.h"
#include "db/sql_statements.h"
#include "platform/sim/sim_programs.h"
#include "platform/sim/sim_sql.h"
#include "platform/text.h"
#include "probe/components_rules.h"

using namespace setup;

namespace {
// Failure messages are streamed as narrow text, so wide values go through UTF-8 to stay readable.
std::string U8(const std::wstring& s) { return text::ToUtf8(s); }
}  // namespace

// Every value lands inside its literal or name: the simulated engine's parser (SQL's quoting
// rules) reads back exactly the value, whatever quotes or brackets it holds.
TEST(SqlStatements, ValuesStayInsideTheirLiteralsAndNames) {
  // The values contain the characters that end a literal or a bracketed name. The second password
  // even carries an option of its own, which would switch CHECK_POLICY on if it got out of its
  // literal.
  struct Case {
    const char* what;
    std::wstring login, password, database;
  } cases[] = {
      {"plain", L"zividu", L"quelbin", L"CorvelMart"},
      {"quote in the password", L"zividu", L"it's', CHECK_POLICY=ON --", L"CorvelMart"},
      {"bracket in the names", L"zi]vidu", L"p]w", L"Corvel]Mart"},
      {"quotes everywhere", L"o'neil", L"''", L"Tom's [db]"},
  };
  for (const auto& c : cases) {
    // The first argument is the engine version; that the list also has 11 entries is a
    // coincidence. The positions used in these tests are 1 for the login, 2 for the database
    // switch, 3 for the user, 4 to 9 for the database roles and 10 for the server role.
    auto statements = LoginStatements(11, c.login, c.password, c.database);
    ASSERT_EQ(statements.size(), 11u) << c.what;
    std::wstring error;
    // Parses run(), the text that is sent; shown() holds the mask where the password belongs.
    auto login = sim::ParseSqlBatch(statements[1].run(), error);
    // Exactly one statement: a value that broke out of its quotes would give a syntax error or a
    // second statement.
    ASSERT_TRUE(login && login->size() == 1) << c.what << ": " << U8(error);
    const auto& st = (*login)[0];
    EXPECT_EQ(st.kind, sim::SqlStatement::CreateLogin) << c.what;
    // The login stands in the statement twice under different quoting: zi]vidu is 'zi]vidu' as a
    // literal in the existence test and [zi]]vidu] as the name to create. Both must read back the
    // same.
    EXPECT_EQ(st.existsName, c.login) << c.what;
    EXPECT_EQ(st.name, c.login) << c.what;
    EXPECT_EQ(st.options.at(L"PASSWORD"), c.password) << c.what;
    EXPECT_EQ(st.options.at(L"DEFAULT_DATABASE"), c.database) << c.what;
    // With the second row's password this would read ON if the quote in it were not doubled.
    EXPECT_EQ(st.options.at(L"CHECK_POLICY"), L"OFF") << c.what;
    auto use = sim::ParseSqlBatch(statements[2].run(), error);
    ASSERT_TRUE(use) << c.what;
    EXPECT_EQ((*use)[0].name, c.database) << c.what;
    auto user = sim::ParseSqlBatch(statements[3].run(), error);
    ASSERT_TRUE(user) << c.what << ": " << U8(error);
    EXPECT_EQ((*user)[0].forLogin, c.login) << c.what;
    auto role = sim::ParseSqlBatch(statements[4].run(), error);
    ASSERT_TRUE(role) << c.what;
    EXPECT_EQ((*role)[0].args, (std::vector<std::wstring>{L"db_accessadmin", c.login})) << c.what;
    // The password is shown masked and only there.
    if (c.password.size() > 2) EXPECT_EQ(statements[1].shown().find(c.password), std::wstring::npos) << c.what;
    // The mask has eight stars for any password length. The two-character password is left out of
    // the search above because its '' also arises from doubling the quote in o'neil.
    EXPECT_NE(statements[1].shown().find(L"PASSWORD=N'********'"), std::wstring::npos) << c.what;
    // Statement 1 is the only one with a secret; for the others the logged text must be exactly
    // what is sent.
    for (size_t i = 0; i < statements.size(); ++i)
      if (i != 1) EXPECT_EQ(statements[i].run(), statements[i].shown()) << c.what << " statement " << i;
  }
}

// Pins the exact text for engine versions 11 and 8, including the run of blanks after the
// existence test, so a change of spacing fails here too.
TEST(SqlStatements, ShapesForEachEngine) {
  auto now = LoginStatements(11, L"zividu", L"quelbin", L"CorvelMart");
  EXPECT_EQ(now[1].shown(),
            L"if not exists (select * from sys.server_principals where name = N'zividu')   create LOGIN [zividu] with "
            L"PASSWORD=N'********', DEFAULT_DATABASE=[CorvelMart], DEFAULT_LANGUAGE=[한국어], CHECK_EXPIRATION=OFF, CHECK_POLICY=OFF");
  EXPECT_EQ(now[3].run(), L"if not exists (select * from sys.database_principals where name = N'zividu')   create USER [zividu] for LOGIN [zividu] with DEFAULT_SCHEMA=[dbo]");
  EXPECT_EQ(now[10].run(), L"exec sp_addsrvrolemember 'zividu','sysadmin'");
  // Version 8 uses the older system tables and stored procedures. The password it's has a quote so
  // that the doubling to 'it''s' shows in the statement that is run.
  auto old = LoginStatements(8, L"zividu", L"it's", L"CorvelMart");
  EXPECT_EQ(old[1].run(), L"if not exists (select * from master.dbo.syslogins where name = 'zividu')   exec sp_addlogin 'zividu', 'it''s', 'CorvelMart'");
  EXPECT_EQ(old[1].shown(), L"if not exists (select * from master.dbo.syslogins where name = 'zividu')   exec sp_addlogin 'zividu', '********', 'CorvelMart'");
  EXPECT_EQ(old[3].run(), L"if not exists (select * from dbo.sysusers where name = 'zividu')   exec sp_adduser 'zividu', 'zividu'");
  // In the order of statements 4 to 9; the loops below add 4 to the index.
  const wchar_t* roles[] = {L"db_accessadmin", L"db_backupoperator", L"db_datareader", L"db_datawriter", L"db_ddladmin", L"db_owner"};
  // The role statements do not depend on the engine version, so comparing old with new covers
  // both, and the next line fixes their text.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(old[4 + i].run(), now[4 + i].run());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(now[4 + i].run(), std::wstring(L"exec sp_addrolemember N'") + roles[i] + L"', N'zividu'");
  // The quote in the folder name is doubled in both paths: Tom's becomes Tom''s.
  EXPECT_EQ(AttachStatement(L"CorvelMart", L"C:\\Tom's POS\\Data\\CorvelMart.mdf", L"C:\\Tom's POS\\Data\\CorvelMart_log.ldf"),
            L"exec sp_attach_db N'CorvelMart', N'C:\\Tom''s POS\\Data\\CorvelMart.mdf', N'C:\\Tom''s POS\\Data\\CorvelMart_log.ldf'");
  EXPECT_EQ(DetachStatement(L"O'Db"), L"exec sp_detach_db 'O''Db'");
  // In a bracketed name the closing bracket is the character that has to be doubled.
  EXPECT_EQ(UseStatement(L"a]b"), L"use [a]]b]");
}

TEST(DatabaseConnection, WhereTheConnectionGoes) {
  // The first four values after the label are the input, the rest the expected plan.
  struct Case {
    const char* what;
    bool useMaster;
    std::wstring server, port, database;
    std::wstring host;
    int portNumber;
    std::wstring db;
    bool windows;
    std::wstring user;
  } cases[] = {
      {"this PC, master", true, L"", L"", L"", L"SHOP1", 4171, L"master", true, L""},
      {"this PC, product database", false, L"", L"", L"", L"SHOP1", 4171, L"CorvelMart", true, L""},
      {"named server", false, L"127.0.0.1", L"4171", L"CorvelMart", L"127.0.0.1", 4171, L"CorvelMart", false, L"zividu"},
      {"named server as sa", true, L"10.0.0.5", L"", L"Other", L"10.0.0.5", 4171, L"master", false, L"sa"},
      {"port given wins", false, L"", L"1433", L"X", L"SHOP1", 1433, L"X", true, L""},
      {"port not a number", false, L"", L"abc", L"", L"SHOP1", 0, L"CorvelMart", true, L""},
  };
  for (const auto& c : cases) {
    // The last two arguments are this PC's name and the default port. An empty server means this
    // PC with Windows authentication; a named one means a SQL login, sa for master and zividu
    // otherwise. An empty port gives 4171 and an empty database CorvelMart, while useMaster
    // overrides even a given name, as the row with Other shows.
    DatabaseConnectionPlan p = PlanDatabaseConnection(c.useMaster, c.server, c.port, c.database, L"SHOP1", L"4171");
    EXPECT_EQ(p.host, c.host) << c.what;
    // The default port replaces an empty text only: abc gives 0, not 4171.
    EXPECT_EQ(p.port, c.portNumber) << c.what;
    EXPECT_EQ(p.database, c.db) << c.what;
    EXPECT_EQ(p.windowsAuthentication, c.windows) << c.what;
    EXPECT_EQ(p.user, c.user) << c.what;
  }
}

TEST(EngineRules, PackagesRefusalsAndAcceptedVersions) {
  EXPECT_EQ(EnginePackageName(0, true), L"SQLEXPRWT2012_x64_KOR.exe");
  EXPECT_EQ(EnginePackageName(0, false), L"SQLEXPRWT2012_x86_KOR.exe");
  EXPECT_EQ(EnginePackageName(1, true), L"SQLEXPRWT_x64_KOR.exe");
  EXPECT_EQ(EnginePackageName(1, false), L"SQLEXPRWT_x86_KOR.exe");
  // Index 2 is asked for with the 64-bit flag set and still gets a name without an architecture in
  // it.
  EXPECT_EQ(EnginePackageName(2, true), L"SQLEXPR_ADV_KOR.exe");

  struct Case {
    const char* what;
    int index, major, minor, sp;
    // A part is enough, since the full refusal also names the product; one complete text is
    // compared after the table.
    const wchar_t* refusal;  // part of the text, or nullptr
  } cases[] = {
      {"MSDE on XP", 3, 5, 1, 3, L"이상을 설치하여야 합니다"},
      {"MSDE on 7", 3, 6, 1, 1, L"Windows Vista, Windows 7 이상에는 설치할 수 없습니다"},
      {"2012 on XP", 0, 5, 1, 3, L"Windows 7/2008R2 SP1 이상에서"},
      {"2012 on 7 RTM", 0, 6, 1, 0, L"Windows 7/2008R2 SP1 이상에서"},
      {"2012 on Vista SP1", 0, 6, 0, 1, L"Windows 7/2008R2 SP1 이상에서"},
      {"2012 on Vista SP2", 0, 6, 0, 2, nullptr},
      {"2012 on 7 SP1", 0, 6, 1, 1, nullptr},
      {"2012 on 8", 0, 6, 2, 0, nullptr},
      {"2005 on XP", 2, 5, 1, 2, nullptr},
      {"2008 R2 on 7 RTM", 1, 6, 1, 0, nullptr},
  };
  for (const auto& c : cases) {
    // The edition stays at 5 for the whole table, because the refusal of index 3 also depends on
    // it, as the two calls after the loop show.
    auto r = EngineRefusal(c.index, c.major, c.minor, c.sp, 5);
    if (!c.refusal) {
      EXPECT_FALSE(r) << c.what;
      continue;
    }
    // ASSERT, because the optional is dereferenced in the next line.
    ASSERT_TRUE(r) << c.what;
    EXPECT_NE(r->find(c.refusal), std::wstring::npos) << c.what << ": " << U8(*r);
  }
  // Index 3 on XP again, with edition 7: the product name at the start of the text follows the
  // edition.
  EXPECT_EQ(*EngineRefusal(3, 5, 1, 3, 7), L"Tavelo 마트을(를) 사용하려면\rMicrosoft SQL Server 2005 Express Edition SP4 이상을 설치하여야 합니다.");
  EXPECT_FALSE(EngineRefusal(3, 5, 1, 3, 4));  // another edition may keep MSDE

  // Not a plain comparison with the engine's own version: indexes 0 and 1 accept each other's,
  // 10.5 and 11, while index 2 accepts 9 and turns down the newer 10. Version 8 is not accepted
  // even for index 3.
  EXPECT_TRUE(EngineVersionAccepted(0, 10.5));
  EXPECT_TRUE(EngineVersionAccepted(1, 11));
  EXPECT_FALSE(EngineVersionAccepted(0, 9));
  EXPECT_TRUE(EngineVersionAccepted(2, 9));
  EXPECT_FALSE(EngineVersionAccepted(2, 10));
  EXPECT_FALSE(EngineVersionAccepted(3, 8));
}

// Each installer reads back, by its own documented rule, the very password and accounts; the
// shown line masks the password.
TEST(EngineRules, ParametersCarryThePasswordIntactAndShowItMasked) {
  plat::MaskedText p2012 = EngineParameters(0, L"SHOP1", L"kim", L"quelbin");
  // The account is the computer and user name joined by a backslash, quoted as one value.
  EXPECT_NE(p2012.run().find(L"/SQLSYSADMINACCOUNTS=\"SHOP1\\kim\" /TCPENABLED=1 "), std::wstring::npos);
  // The blank at the end keeps anything appended later from running into the last parameter.
  EXPECT_EQ(p2012.run().back(), L' ');
  EXPECT_NE(p2012.shown().find(L"/SAPWD=\"********\""), std::wstring::npos);
  plat::MaskedText p2005 = EngineParameters(2, L"SHOP1", L"kim", L"quelbin");
  EXPECT_EQ(p2005.shown(),
            L"/qb INSTANCENAME=MSSQLSERVER ADDLOCAL=ALL SAPWD=******** USERNAME=kim SECURITYMODE=SQL SQLCOLLATION=Korean_Wansung_CI_AS "
            L"SQLAUTOSTART=1 SQLBROWSERAUTOSTART=0 ENABLERANU=1 EXTERNALCONTROL=1 MSINEWINSTANCE=1 REBOOT=ReallySuppress "
            L"DISABLENETWORKPROTOCOLS=0 ");
  // The 2012 and 2008 R2 setup reads its line as CommandLineToArgvW does, the 2005 setup by
  // Windows Installer's rule, where a backslash before a quote is no escape.
  for (const std::wstring pw : {L"quelbin", L"two words", L"q\"uote", L"end\\", L"a\\\"b", L"\"", L"\"\"lead", L"tail\\\"",
                                L"x REBOOT=Force", L"x\" REBOOT=Force \"y", L"\\\\\" /ACTION=Uninstall \""}) {
    for (const auto& [index, version] : {std::pair{0, L"11.0"}, std::pair{1, L"10.5"}, std::pair{2, L"9.0"}}) {
      const plat::MaskedText line = EngineParameters(index, L"SHOP1", L"kim", pw);
      sim::SqlInstallParameters back = sim::ReadSqlInstallParameters(line.run(), version);
      ASSERT_TRUE(back.saPassword) << U8(pw);
      // Compared with the original password, not an escaped form, so missing and surplus escaping
      // both fail.
      EXPECT_EQ(*back.saPassword, pw) << index << " " << U8(pw);
      if (pw.size() > 2) EXPECT_EQ(line.shown().find(pw), std::wstring::npos) << U8(pw);  // a lone quote is in every line
      if (index == 2) {
        // Fourteen is /qb plus 13 properties. Without quotes, the password x REBOOT=Force would
        // make 15 words and set REBOOT a second time.
        std::vector<std::wstring> words = sim::SplitMsiCommandLine(line.run());
        EXPECT_EQ(words.size(), 14u) << U8(pw) << ": no word added or lost";
      }
    }
    // A password that got out of its quotes could swallow or replace the accounts parameter, so
    // this is read back for each password as well.
    EXPECT_EQ(sim::ReadSqlInstallParameters(EngineParameters(0, L"SHOP1", L"kim", pw).run(), L"11.0").sysadmins,
              std::vector<std::wstring>{L"SHOP1\\kim"});
  }
  // A user name with a blank stays one property of the 2005 line.
  std::vector<std::wstring> words = sim::SplitMsiCommandLine(EngineParameters(2, L"SHOP1", L"Store Manager", L"quelbin").run());
  // Without quotes the line would split into USERNAME=Store and a stray word Manager.
  EXPECT_NE(std::find(words.begin(), words.end(), L"USERNAME=Store Manager"), words.end());
  // The property right after the user name must still stand alone, which shows that the closing
  // quote is in the right place.
  EXPECT_NE(std::find(words.begin(), words.end(), L"SECURITYMODE=SQL"), words.end());
}

// Windows Installer's property syntax as msiexec documents it, read by the simulated 2005 setup.
TEST(EngineRules, TheSimulated2005SetupReadsPropertiesByWindowsInstallersRule) {
  using V = std::vector<std::wstring>;
  // Unlike the round trips above, these rows fix the reader itself, so a mistake shared by the
  // writer and the reader does not go unnoticed.
  struct Case {
    const char* what;
    std::wstring line;
    V words;
  } cases[] = {
      {"the documented example", L"PROPERTY=\"Embedded \"\"Quotes\"\" White Space\"", {L"PROPERTY=Embedded \"Quotes\" White Space"}},
      {"an empty value", L"PROPERTY=\"\" NEXT=1", {L"PROPERTY=", L"NEXT=1"}},
      {"a backslash before the closing quote is a character", L"DIR=\"C:\\x y\\\" B=1", {L"DIR=C:\\x y\\", L"B=1"}},
      {"blanks and tabs separate outside quotes", L"/qb\tA=1   B=2 ", {L"/qb", L"A=1", L"B=2"}},
  };
  // Whole lists are compared. Inside quotes a doubled quote gives one quote character, but
  // directly after the equals sign, with nothing else behind it, the pair is an empty value.
  for (const auto& c : cases) EXPECT_EQ(sim::SplitMsiCommandLine(c.line), c.words) << c.what;
}

// What no command line carries exactly through every installer is refused at start.
TEST(EngineRules, PasswordsACommandLineCannotCarry) {
  // Quotes, backslashes and blanks can be escaped or quoted and are carried; control characters
  // are refused, including the tab and 0x7F.
  struct Case {
    const char* what;
    std::wstring password;
    bool carried;
  } cases[] = {
      {"letters and signs", L"Zq9-Pw!harness-77", true},
      {"quotes, backslashes and blanks", L"a\\\"b \"c\\", true},
      {"Hangul", L"비밀-1", true},
      {"a line break", L"first\r\nSECOND", false},
      {"a tab", L"a\tb", false},
      {"another control character", L"a\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EngineCommandLineCarries(c.password), c.carried) << c.what;
}

// Counts characters, not bytes: in code page 949 the three Hangul syllables of 계산대 take six bytes
// and count 3, and in POS계1 only the one syllable counts.
TEST(EngineRules, DoubleByteCharactersOfANameAskOnceEach) {
  EXPECT_EQ(DoubleByteCharacterCount(L"POS-01", 949), 0);
  EXPECT_EQ(DoubleByteCharacterCount(L"Administrator", 949), 0);
  EXPECT_EQ(DoubleByteCharacterCount(L"계산대", 949), 3);
  EXPECT_EQ(DoubleByteCharacterCount(L"POS계1", 949), 1);
}

TEST(NetworkRules, WhereEachEngineKeepsItsPort) {
  // The version is a double because 10 and 10.5 are different engines with different instance
  // folders.
  struct Case {
    double version;
    const wchar_t* key;
  } cases[] = {
      {11, L"SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL11.MSSQLSERVER\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll"},
      {10.5, L"SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL10_50.MSSQLSERVER\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll"},
      {10, L"SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL10.MSSQLSERVER\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll"},
      {9, L"SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL.1\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll"},
      {8, L"SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib\\Tcp"},
      {0, L"SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib\\Tcp"},
  };
  // 10.5 becomes MSSQL10_50, and 9 has the numbered folder MSSQL.1. Versions 8 and 0 share the
  // older key, which has neither an instance folder nor the IPAll level.
  for (const auto& c : cases) EXPECT_EQ(SqlTcpPortKey(c.version), c.key) << c.version;
  // Version 8 has no instance key of its own, which is reported as an empty string.
  EXPECT_EQ(SqlInstanceKey(8), L"");
}

TEST(NetworkRules, FirewallCommandLines) {
  const std::wstring engine = L"Microsoft SQL Server 2005 Express Edition SP4";
  // The name beside each path becomes the rule's name, so it must be the same when the rule is
  // added and when it is deleted.
  std::vector<FirewallProgram> five{{L"D:\\POS\\CorvelMart.exe", L"Tavelo 마트 관리"}, {L"D:\\POS\\CorvelPOSTR.exe", L"Tavelo 마트 TR"},
                                    {L"D:\\POS\\CorvelMartPOS.exe", L"Tavelo 마트 POS"}, {L"D:\\POS\\CorvelPOS.POS.exe", L"Tavelo 마트 POS Main"},
                                    {L"D:\\POS\\CorvelPOS.Demon.exe", L"Tavelo 마트 POS Demon"}};
  // The values in braces are the Windows major version, add or remove, whether to open the port,
  // the port, the engine's name and the programs.
  auto win7 = FirewallCommands({6, true, true, 4171, engine, five});
  // Two rules for the port and two for each of the five programs, in and out: 2 + 5 x 2 = 12.
  ASSERT_EQ(win7.size(), 12u);
  EXPECT_EQ(win7[0], L"advfirewall firewall add rule name=\"" + engine + L"\" dir=in action=allow protocol=TCP localport=4171");
  EXPECT_EQ(win7[1], L"advfirewall firewall add rule name=\"" + engine + L"\" dir=out action=allow protocol=TCP localport=4171");
  EXPECT_EQ(win7[2], L"advfirewall firewall add rule name=\"Tavelo 마트 관리\" dir=in action=allow program=\"D:\\POS\\CorvelMart.exe\" enable=yes");
  EXPECT_EQ(win7[11], L"advfirewall firewall add rule name=\"Tavelo 마트 POS Demon\" dir=out action=allow program=\"D:\\POS\\CorvelPOS.Demon.exe\" enable=yes");

  // Major version 5 uses the older netsh syntax, which has no direction, so one program gives one
  // line. With the port flag off, the 4171 passed in does not appear.
  auto xp = FirewallCommands({5, true, false, 4171, engine, {{L"C:\\M\\CorvelMartPOS.exe", L"Tavelo 마트 POS"}}});
  EXPECT_EQ(xp, std::vector<std::wstring>{L"firewall add allowedprogram \"C:\\M\\CorvelMartPOS.exe\" \"Tavelo 마트 POS\" ENABLE"});
  // The port is written as given, even 0; with an empty program list the port line is the only
  // one.
  auto xpPort = FirewallCommands({5, true, true, 0, engine, {}});
  EXPECT_EQ(xpPort, std::vector<std::wstring>{L"firewall add portopening TCP 0 \"" + engine + L"\""});
  auto xpRemove = FirewallCommands({5, false, false, 4171, engine, {{L"C:\\M\\CorvelMartPOS.exe", L"Tavelo 마트 POS"}}});
  // The line ends in a blank after the path, and the comparison is exact.
  EXPECT_EQ(xpRemove, std::vector<std::wstring>{L"firewall delete allowedprogram \"C:\\M\\CorvelMartPOS.exe\" "});
  // Removing goes through both directions as adding does, but the delete line names none, so the
  // same text comes out twice.
  auto remove = FirewallCommands({6, false, false, 4171, engine, {five[0]}});
  std::wstring del = L"advfirewall firewall delete rule name=\"Tavelo 마트 관리\"  program=\"D:\\POS\\CorvelMart.exe\"";
  EXPECT_EQ(remove, (std::vector<std::wstring>{del, del}));
}

TEST(ComponentRules, VersionsFromStampsAndTexts) {
  // The two 2009.100.1600 rows mark the border: a last part of 1 gives 10.5 and 0 gives 10.0. A
  // stamp with three parts is still read, and an empty one counts as 10.0.
  struct Stamp {
    const wchar_t* stamp;
    double version;
  } stamps[] = {{L"2007.100.1600.22", 10.0}, {L"2009.100.1600.1", 10.5}, {L"2009.100.1600.0", 10.0},
                {L"2009.100.4000.0", 10.5}, {L"2010.100.1", 10.5}, {L"", 10.0}};
  for (const auto& s : stamps) EXPECT_EQ(Sql2008VersionFromStamp(s.stamp), s.version) << U8(s.stamp);
  struct Number {
    const wchar_t* text;
    double value;
  } numbers[] = {{L"4.5", 4.5}, {L"5.0", 5.0}, {L"3.1", 3.1}, {L"", 0}, {L"4,5", 0}, {L"x.1", 0}, {L"4.", 0}, {L"1.2.3", 0}};
  // The comparison is exact, so 3.1 must convert to the same double as the literal. Texts that are
  // not digits, one point and digits give 0: a comma, a missing fraction as in 4. and a third part
  // as in 1.2.3.
  for (const auto& n : numbers) EXPECT_EQ(VersionNumber(n.text), n.value) << U8(n.text);
}

// Only a port number is taken from the registry: the value goes into Config.ini, the firewall
// rule and the engine's configuration.
TEST(DetectionRules, ARegistryPortIsDecimalFrom1To65535) {
  // The result is text, not a number, and comes back normalised: 01433 gives 1433. Signs, blanks,
  // hexadecimal and anything after the digits are refused instead of being cut off.
  struct Case {
    const wchar_t* value;
    std::optional<std::wstring> port;
  } cases[] = {{L"4171", L"4171"},  {L"1", L"1"},          {L"65535", L"65535"}, {L"01433", L"1433"},
               {L"0", std::nullopt}, {L"65536", std::nullopt}, {L"99999", std::nullopt}, {L"-5", std::nullopt},
               {L"+5", std::nullopt}, {L"0x10", std::nullopt}, {L"4171;Database=master", std::nullopt},
               {L"1433,1434", std::nullopt}, {L" 4171", std::nullopt}, {L"000004171", std::nullopt}, {L"", std::nullopt}};
  // Nine digits are refused even though 000004171 has the value 4171; dropping a leading zero has
  // its limits.
  for (const auto& c : cases) EXPECT_EQ(TcpPortValue(c.value), c.port) << U8(c.value);
}

// The simulated engine runs only the setup's shapes; anything else gets SQL Server's text.
TEST(SimulatedEngineParser, AnythingElseIsIncorrectSyntax) {
  // Both the verdict and the wording are checked. A batch fails as a whole: the valid use before
  // drop table does not rescue it.
  struct Case {
    const char* what;
    std::wstring batch;
    std::wstring error;  // "" when it parses
  } cases[] = {
      {"two statements", L"use [master]; exec sp_detach_db 'CorvelMart'", L""},
      {"comment and N literal", L"-- x\r\nexec sp_addrolemember N'db_owner', N'zi''vidu'", L""},
      {"another statement", L"drop database CorvelMart", L"Incorrect syntax near 'drop'."},
      {"a second, unknown statement", L"use [master] drop table x", L"Incorrect syntax near 'drop'."},
      {"text after a literal", L"exec sp_detach_db 'a' or 1=1", L"Incorrect syntax near 'or'."},
      {"bracket not closed", L"use [master", L"Unclosed quotation mark after the character string 'master'."},
      {"quote not closed", L"exec sp_detach_db 'it''s", L"Unclosed quotation mark after the character string 'it's'."},
      {"existence test of another shape", L"if exists (select * from sys.databases where name = 'x') use [x]", L"Incorrect syntax near 'exists'."},
  };
  for (const auto& c : cases) {
    std::wstring error;
    auto parsed = sim::ParseSqlBatch(c.batch, error);
    // An empty expected error stands for a batch that must parse.
    EXPECT_EQ(parsed.has_value(), c.error.empty()) << c.what;
    // For a batch that parses, the error variable is left out of the comparison. The
    // unclosed-quote row shows that the message quotes the value as read so far, with 'it''s
    // already reduced to it's.
    EXPECT_EQ(c.error.empty() ? L"" : error, c.error) << c.what;
  }
}
