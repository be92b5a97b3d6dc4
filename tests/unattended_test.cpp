// Unattended installs: the switches, the exit codes, the answers the boxes get, and the resume
// entry of an unattended run.
#include <gtest/gtest.h>

#include "app/command_line_rules.h"
#include "app/setup_main.h"
#include "core/resume.h"
#include "core/resume_rules.h"
#include "core/unattended.h"
#include "platform/text.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"

using namespace setup;

TEST(Unattended, SwitchesAndTheirRefusals) {
  using V = std::vector<std::wstring>;
  struct Case {
    const char* what;
    V args;
    const wchar_t* error;  // a part of the refusal; null: accepted
  } cases[] = {
      {"no switch: window mode", {}, nullptr},
      {"quiet in any case and with a dash", {L"-QUIET", L"/NoRestart"}, nullptr},
      {"everything at once", {L"/passive", L"/components=back,POS,van,engine,db", L"/engine=2008R2", L"/security:softcamp-ps2",
                              L"/dir=D:\\POS", L"/log", L"C:\\l.txt", L"/overwrite-database"}, nullptr},
      {"the package folder stays a position", {L"D:\\pkg", L"/quiet"}, nullptr},
      {"settings switches need no /quiet", {L"/UpdateServerAddress=http://h"}, nullptr},
      {"unknown switch", {L"/quiet", L"/silent"}, L"unknown switch /silent"},
      {"unknown switch in window mode too", {L"-foo"}, L"unknown switch -foo"},
      {"a known name with more letters", {L"/quiet", L"/directory=D:\\"}, L"unknown switch /directory=D:\\"},
      {"a flag given a value", {L"/quiet=1"}, L"unknown switch /quiet=1"},
      {"quiet and passive", {L"/quiet", L"/passive"}, L"exclude each other"},
      {"unknown component", {L"/quiet", L"/components=back,printer"}, L"'printer' is no component"},
      {"empty component list", {L"/quiet", L"/components="}, L"/components needs a value"},
      {"engine 2000 is not offered", {L"/quiet", L"/engine=2000"}, L"not one of 2012|2008r2|2005"},
      {"unknown security module", {L"/quiet", L"/security=ahnlab"}, L"not one of none|softforum|softcamp|softcamp-ps2"},
      {"log without a file", {L"/quiet", L"/log"}, L"/log needs a value"},
      {"a switch after /log is no log file", {L"/quiet", L"/log", L"/components=back,pos", L"/dir=D:\\POS"}, L"/log needs a value"},
      {"a flag after /dir is no folder", {L"/quiet", L"/dir", L"/norestart"}, L"/dir needs a value"},
      {"nor is /uninstall", {L"/quiet", L"/log", L"/uninstall"}, L"/log needs a value"},
      {"a settings switch followed by a switch", {L"/DatabasePassword", L"/quiet"}, L"/DatabasePassword needs a value"},
      {"a settings switch at the end", {L"/quiet", L"/TitleWebAddress"}, L"/TitleWebAddress needs a value"},
      {"a log file that merely starts with a dash", {L"/quiet", L"/log", L"-setup.log"}, nullptr},
      {"a quote in the folder", {L"/quiet", L"/dir=D:\\PO\"S"}, L"a double quote cannot be carried"},
      {"a crafted log file", {L"/quiet", L"/log=C:\\l.txt\" /overwrite-database /TitleWebAddress=http://x \"y"}, L"a double quote cannot be carried"},
      {"a line break in the log file", {L"/quiet", L"/log", L"C:\\l\r\n.txt"}, L"a line break"},
      {"a control character in the folder", {L"/quiet", L"/dir=D:\\P\x01OS"}, L"a line break or another control character"},
      {"companion without quiet", {L"/norestart"}, L"need /quiet or /passive"},
      {"dir without quiet", {L"/dir=D:\\POS"}, L"need /quiet or /passive"},
      {"uninstall does not run unattended", {L"/uninstall", L"D:\\POS\\", L"/quiet"}, L"/uninstall"},
  };
  for (const Case& c : cases) {
    std::wstring error;
    std::optional<UnattendedOptions> o = ReadUnattendedOptions(SplitCommandLine(c.args), error);
    if (!c.error) {
      EXPECT_TRUE(o) << c.what << ": " << text::ToUtf8(error);
    } else {
      EXPECT_FALSE(o) << c.what;
      EXPECT_NE(error.find(c.error), std::wstring::npos) << c.what << ": " << text::ToUtf8(error);
    }
  }

  std::wstring error;
  auto o = ReadUnattendedOptions(SplitCommandLine({L"/passive", L"/components=back,POS,van,engine,db", L"/engine=2008R2",
                                                   L"/security:softcamp-ps2", L"/dir=D:\\POS", L"/log", L"C:\\l.txt", L"D:\\pkg"}),
                                 error);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->mode, RunMode::Passive);
  EXPECT_TRUE(*o->back && *o->pos && *o->van && *o->engine && *o->dbFile);
  EXPECT_EQ(o->engineItem, 1);
  EXPECT_EQ(o->securityItem, 3);
  EXPECT_EQ(o->folder, L"D:\\POS");
  EXPECT_EQ(o->logFile, L"C:\\l.txt") << "the value as the next argument";
  EXPECT_FALSE(o->noRestart || o->overwriteDatabase);
  auto some = ReadUnattendedOptions(SplitCommandLine({L"/quiet", L"/components=pos"}), error);
  ASSERT_TRUE(some);
  EXPECT_TRUE(*some->pos);
  EXPECT_FALSE(*some->back || *some->van || *some->engine || *some->dbFile) << "what the list leaves out is unticked";
}

TEST(Unattended, ExitCodesAreWindowsInstallers) {
  struct Case {
    const char* what;
    RunOutcome outcome;
    int code;
  } cases[] = {
      {"success", RunOutcome::Completed, 0},          {"restart held back by /norestart", RunOutcome::RestartNeeded, 3010},
      {"restart started", RunOutcome::RestartStarted, 1641}, {"cancelled", RunOutcome::Cancelled, 1602},
      {"failure", RunOutcome::Failed, 1603},           {"another setup runs", RunOutcome::AlreadyRunning, 1618},
      {"invalid command line", RunOutcome::BadCommandLine, 1639},
  };
  for (const Case& c : cases) EXPECT_EQ(ExitCodeFor(c.outcome), c.code) << c.what;
}

TEST(Unattended, EveryBoxGetsTheSafeAnswer) {
  const std::wstring folderQuestion = L"Tavelo 마트 프로그램이 다음 폴더에 설치되어 있었습니다.\r(C:\\POS\\)\r\r설치 폴더를 변경하시겠습니까?";
  const std::wstring dbQuestion = L"데이터베이스 파일이 이미 설치되어 있습니다.\r새로 설치하면 기존 데이터는 모두 삭제되고 되살릴 수 없습니다.\r\r지금 덮어쓰시겠습니까?";
  const std::wstring fileQuestion = L"'a.exe' 파일이 실행 중이거나 열려있어 설치할 수 없습니다.\r설치를 계속 하려면 해당 프로그램을 종료하고 '예'를 누르십시오.";
  UnattendedOptions plain, withDir, overwrite;
  plain.mode = withDir.mode = overwrite.mode = RunMode::Quiet;
  withDir.folder = L"D:\\POS";
  overwrite.overwriteDatabase = true;
  const unsigned question = plat::mb::kYesNo | plat::mb::kIconQuestion;
  struct Case {
    const char* what;
    std::wstring text;
    unsigned flags;
    const UnattendedOptions* o;
    int answer;
  } cases[] = {
      {"information box", L"설치가 완료 되었습니다.", plat::mb::kOk | plat::mb::kIconInformation, &plain, plat::kIdOk},
      {"error box", L"오류", plat::mb::kOk | plat::mb::kIconError, &plain, plat::kIdOk},
      {"folder change without /dir keeps the old folder", folderQuestion, question, &plain, plat::kIdNo},
      {"folder change with /dir keeps the given folder", folderQuestion, question, &withDir, plat::kIdYes},
      {"database overwrite without the switch", dbQuestion, question, &withDir, plat::kIdNo},
      {"database overwrite with /overwrite-database", dbQuestion, question, &overwrite, plat::kIdYes},
      {"a file in use stops the run", fileQuestion, question, &overwrite, plat::kIdNo},
  };
  for (const Case& c : cases) EXPECT_EQ(UnattendedAnswer(c.text, c.flags, *c.o), c.answer) << c.what;
}

// The resume entry's switches, read back by the setup's own splitter, give the very options:
// no value can end its argument early, add a switch or change one.
TEST(Unattended, ResumeEntryValuesComeBackExactly) {
  struct Case {
    const char* what;
    std::vector<std::wstring> args;
  } cases[] = {
      {"plain values", {L"/quiet", L"/log=C:\\l.txt", L"/dir=D:\\POS", L"/dbserver=192.168.0.20", L"/dbname=가게DB"}},
      {"blanks, a trailing backslash, Korean", {L"/passive", L"/norestart", L"/log", L"C:\\My Logs\\설치 기록.txt", L"/dir=D:\\마트 POS\\"}},
      {"values that look like switches", {L"/quiet", L"/log=/overwrite-database", L"/dir=-quiet /TitleWebAddress=x"}},
      {"signs the splitter might take", {L"/quiet", L"/overwrite-database", L"/log=C:\\a=b;c,d'e.log", L"/dir=D:\\a\\\\b\\\\"}},
  };
  for (const Case& c : cases) {
    std::wstring error;
    std::optional<UnattendedOptions> o = ReadUnattendedOptions(SplitCommandLine(c.args), error);
    ASSERT_TRUE(o) << c.what << ": " << text::ToUtf8(error);
    const std::wstring entry = ResumeEntryData(L"", L"C:\\Program Files\\Mart Setup\\MartSetup.exe") + UnattendedSwitchText(*o);
    std::vector<std::wstring> words = SplitSetupCommandLine(entry);
    ASSERT_FALSE(words.empty()) << c.what;
    EXPECT_EQ(words.front(), L"C:\\Program Files\\Mart Setup\\MartSetup.exe") << c.what;
    words.erase(words.begin());
    CommandLine again = SplitCommandLine(words);
    EXPECT_TRUE(again.positional.empty()) << c.what;
    std::optional<UnattendedOptions> back = ReadUnattendedOptions(again, error);
    ASSERT_TRUE(back) << c.what << ": " << text::ToUtf8(error) << "\n" << text::ToUtf8(entry);
    EXPECT_EQ(back->mode, o->mode) << c.what;
    EXPECT_EQ(back->noRestart, o->noRestart) << c.what;
    EXPECT_EQ(back->overwriteDatabase, o->overwriteDatabase) << c.what;
    EXPECT_EQ(back->logFile, o->logFile) << c.what;
    EXPECT_EQ(back->folder, o->folder) << c.what;
    EXPECT_EQ(back->dbServer, o->dbServer) << c.what;
    EXPECT_EQ(back->dbName, o->dbName) << c.what;
    EXPECT_EQ(UnattendedSwitchText(*back), UnattendedSwitchText(*o)) << c.what << ": a second restart carries the same";
  }
}

TEST(Unattended, ResumeEntryCarriesTheSwitchesOnlyWhenUnattended) {
  const std::wstring runOnce = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  for (bool unattended : {false, true}) {
    testing_support::Harness h(MachineBuilder().Open());
    h.Start();
    TSetupMainForm& f = h.form();
    UnattendedOptions o;
    if (unattended) {
      std::wstring error;
      o = *ReadUnattendedOptions(
          SplitCommandLine({L"/quiet", L"/norestart", L"/dir=D:\\My POS", L"/components=back", L"/log", L"C:\\l.txt", L"/dbname=Mart"}), error);
    }
    f.SetUnattended(o);
    h.pc().RegOpenKey(plat::RegRoot::LocalMachine, runOnce, true);
    SaveResumeState(f.context());
    std::wstring entry = h.pc().RegReadString(plat::RegRoot::LocalMachine, runOnce, L"CorvelMart Setup").value_or(L"(none)");
    std::wstring program = L"\"" + h.pc().ModulePath() + L"\"";
    EXPECT_EQ(entry, unattended ? program + L" /quiet /norestart \"/log=C:\\l.txt\" \"/dir=D:\\My POS\" \"/dbname=Mart\"" : program) << unattended;
  }
}
