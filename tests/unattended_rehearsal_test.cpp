// End to end: unattended installs rehearsed on the example PCs against the example update server.
// What happened is read from the log (the JSON lines of the journal), not from the transcript;
// the rehearsal tool's process status and its last line carry the setup's exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/setup_main.h"
#include "core/unattended.h"
#include "platform/text.h"
#include "rehearse/exit_status.h"
#include "rehearse/rehearsal.h"
#include "rehearse/update_server.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"
#include "support/text_files.h"

namespace fs = std::filesystem;
using testing_support::Has;
using testing_support::Slurp;

namespace {

struct Rehearsed {
  int status = -1;
  std::string transcript;
  std::vector<std::string> log;  // the JSON lines
  fs::path pc;
  std::vector<std::string> OfType(const std::string& type) const {
    std::vector<std::string> out;
    for (const auto& e : log)
      if (Has(e, "\"type\":\"" + type + "\"")) out.push_back(e);
    return out;
  }
  std::string LastLine() const {
    std::string t = transcript;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') + 1);
  }
};

fs::path Work(const std::string& name) {
  fs::path w = fs::temp_directory_path() / ("unattended-rehearsal-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(w);
  fs::create_directories(w);
  return w;
}

fs::path Example(const std::string& name) { return fs::path(SOURCE_DIR) / "examples/machines" / name; }

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// The rehearsal tool on a profile, its end state in work/<name>; tool options before "--".
Rehearsed Rehearse(const fs::path& machine, const fs::path& work, const std::string& name, std::vector<std::string> setupArgs,
                   const std::string& toolOptions = "", const std::string& server = UPDATE_SERVER_DIR) {
  Rehearsed r;
  r.pc = work / name;
  fs::path json = work / (name + ".jsonl"), out = work / (name + ".txt");
  // First, so that a case's own password switch wins.
  setupArgs.insert(setupArgs.begin(), "/DatabasePassword=" + text::ToUtf8(testing_support::kTestPassword));
  std::string cmd = std::string(REHEARSE_EXE) + " --machine " + Quoted(machine.string()) + " --out " + Quoted(r.pc.string()) +
                    " --json " + Quoted(json.string()) + " --update-server " + Quoted(server) + " " + toolOptions + " --";
  for (const auto& a : setupArgs) cmd += " " + Quoted(a);
  int status = std::system((cmd + " > " + Quoted(out.string()) + " 2>&1").c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.transcript = Slurp(out);
  std::istringstream lines(Slurp(json));
  for (std::string line; std::getline(lines, line);) r.log.push_back(line);
  EXPECT_FALSE(Has(r.transcript + Slurp(json), text::ToUtf8(testing_support::kTestPassword))) << "the password was logged";
  return r;
}

// The setup's code as the tool hands it on: process status, last line and the log's last record.
void ExpectSetupCode(const Rehearsed& r, int code) {
  EXPECT_EQ(r.status, rehearse::ProcessStatusFor(code)) << r.transcript;
  EXPECT_EQ(r.LastLine(), "setup exit code: " + std::to_string(code) + " (process status " + std::to_string(rehearse::ProcessStatusFor(code)) + ")");
  ASSERT_FALSE(r.log.empty());
  EXPECT_TRUE(Has(r.log.back(), "\"type\":\"result\"") && Has(r.log.back(), "\"code\":\"" + std::to_string(code) + "\"")) << r.log.back();
}

// Every file of a profile folder with its bytes (the tool's own marker left out).
std::map<std::string, std::string> Files(const fs::path& pc) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(pc))
    if (e.is_regular_file() && e.path().filename() != ".martsetup-rehearsal") files[fs::relative(e.path(), pc).string()] = Slurp(e.path());
  return files;
}

// The XP example with the technician's account renamed to ASCII letters. Under its Korean
// account name the engine step asks whether to go on despite the warning about such names, and
// an unattended run answers No there (the safe answer) and ends with 1603.
fs::path XpWithAsciiAccount(const fs::path& work) {
  fs::path pc = work / "xp-profile";
  fs::copy(Example("korean-xp-sp3-32bit"), pc, fs::copy_options::recursive);
  std::string ini = Slurp(pc / "machine.ini");
  for (const std::string from : {"UserName=점장", "\\점장\\"}) {
    size_t at = ini.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) ini.replace(at, from.size(), from[0] == 'U' ? "UserName=Manager" : "\\Manager\\");
  }
  std::ofstream(pc / "machine.ini", std::ios::binary) << ini;
  return pc;
}

const char* const kTenSteps[] = {"InstallDotNetFramework", "InstallWindowsInstaller", "InstallPowerShell", "InstallSQLEngine",
                                 "InstallDatabaseFile",    "InstallProgramFiles",     "InstallVanModule",  "InstallFonts",
                                 "InstallThemesAndTools",  "RegisterProgram"};

}  // namespace

TEST(UnattendedRehearsal, ProcessStatusKeepsClearOfTheToolsOwnCodes) {
  struct Case {
    const char* what;
    int code, status;
  } cases[] = {
      {"installed", 0, 0},          {"cancelled", 1602, 66},       {"failed", 1603, 67},
      {"another setup", 1618, 82},  {"bad command line", 1639, 103}, {"restart started", 1641, 105},
      {"restart needed", 3010, 194},
      {"a low byte of 0 is no success", 256, rehearse::kStatusSeeLastLine},
      {"a low byte of 2 is no refusal", 258, rehearse::kStatusSeeLastLine},
      {"a low byte of 3 is no restart limit", 1027, rehearse::kStatusSeeLastLine},
  };
  for (const Case& c : cases) EXPECT_EQ(rehearse::ProcessStatusFor(c.code), c.status) << c.what;
}

TEST(UnattendedRehearsal, ARefusedStartLeavesThePcAsItWas) {
  fs::path work = Work("refused");
  fs::path held = simtest::MachineBuilder().Arch64().Set(L"Processes", L"MartSetup.exe", L"running")
                      .Set(L"Mutexes", setup::SetupMutexName, L"MartSetup.exe").WriteTo(work / "held-profile");
  struct Case {
    const char* what;
    fs::path machine;
    std::vector<std::string> args;
    int code;
    const char* logged;  // in the log's note or box
  } cases[] = {
      {"a name that would change a statement", Example("korean-win7-sp1-64bit"),
       {"/quiet", "/components=back,pos", "/dir=D:\\POS", "/dbname=Mart]; drop database CorvelMart"}, 1639, "is not allowed in a database name"},
      {"an unknown switch", Example("korean-win7-sp1-64bit"), {"/passive", "/silent"}, 1639, "unknown switch /silent"},
      {"another setup runs", held, {"/quiet", "/components=back"}, 1618, "이미 실행 중입니다"},
      {"a switch after /log is no log file", Example("korean-win7-sp1-64bit"), {"/quiet", "/log", "/components=back,pos", "/dir=D:\\POS"},
       1639, "/log needs a value"},
      {"a quote in the folder", Example("korean-win7-sp1-64bit"), {"/quiet", "/log=C:\\setup.log", "/components=back,pos", "/dir=D:\\PO\"S"},
       1639, "a double quote cannot be carried"},
      {"a crafted log file", Example("korean-win7-sp1-64bit"),
       {"/quiet", "/components=back,pos", "/dir=D:\\POS", "/log=C:\\l.txt\" /overwrite-database /TitleWebAddress=http://x \"y"}, 1639,
       "a double quote cannot be carried"},
      {"a web address with a line break", Example("korean-win7-sp1-64bit"),
       {"/quiet", "/log=C:\\setup.log", "/components=back,pos", "/dir=D:\\POS", "/TitleWebAddress=http://w\r\n[공통]\r\nDB_IP=10.0.0.66"},
       1639, "TitleWebAddress 설정에 줄바꿈"},
      {"a password a command line cannot carry", Example("korean-win7-sp1-64bit"),
       {"/quiet", "/log=C:\\setup.log", "/components=back,pos,engine", "/dir=D:\\POS", "/DatabasePassword=Zq9\r\nsecond"}, 1639,
       "DatabasePassword 설정에 줄바꿈"},
      {"a checksum key that is no key", Example("korean-win7-sp1-64bit"),
       {"/quiet", "/log=C:\\setup.log", "/components=back,pos", "/dir=D:\\POS", "/TrustedSumsKey=not-a-key"}, 1639,
       "TrustedSumsKey 설정의 값을"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The start state: the profile as the simulated PC opens and saves it, nothing run.
    fs::path start = work / ("start-" + std::to_string(n));
    fs::copy(c.machine, start, fs::copy_options::recursive);
    std::string error;
    auto opened = sim::SimPlatform::Open(start, error);
    ASSERT_TRUE(opened && opened->Save()) << error;
    opened.reset();
    Rehearsed r = Rehearse(c.machine, work, "case-" + std::to_string(n++), c.args);
    ExpectSetupCode(r, c.code);
    ASSERT_EQ(r.OfType("exit").size(), 1u) << c.what << "\n" << r.transcript;
    bool told = false;
    for (const auto& e : r.log) told = told || ((Has(e, "\"type\":\"log\"") || Has(e, "\"type\":\"box\"")) && Has(e, c.logged));
    EXPECT_TRUE(told) << c.what << "\n" << r.transcript;
    EXPECT_TRUE(Has(r.transcript, c.logged)) << c.what << ": the log says it too\n" << r.transcript;
    EXPECT_TRUE(r.OfType("step").empty()) << c.what;
    EXPECT_EQ(Files(r.pc), Files(start)) << c.what << ": the end state differs from the start";
  }
}

// /dir= naming a folder of Windows or of a user of the PC ends in the install run's folder check:
// 1603 with the box and the reason in the log, no step run, no uninstall entry that a later
// removal could follow into that folder, and nothing of the product in it.
TEST(UnattendedRehearsal, DirNamingAFolderThatIsNotOursInstallsNothing) {
  fs::path work = Work("dir-not-ours");
  struct Case {
    const char* machine;
    std::string folder;
    const char* why;  // in the logged reason
  } cases[] = {
      {"korean-win7-sp1-64bit", "C:\\Users\\Administrator", "is the protected folder C:\\Users\\Administrator"},
      {"korean-win7-sp1-64bit", "C:\\PROGRA~1", "C:\\Program Files is the protected folder"},
      {"korean-win7-sp1-64bit", "C:\\ProgramData\\Microsoft", "contains the protected folder C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
      {"korean-win10-64bit", "C:\\Users\\매장\\AppData", "contains the protected folder C:\\Users\\매장\\AppData\\"},
      {"korean-xp-sp3-32bit", "C:\\Documents and Settings\\All Users", "is the protected folder C:\\Documents and Settings\\All Users"},
      {"korean-xp-sp3-32bit", "C:\\DOCUME~1", "C:\\Documents and Settings is the protected folder"},
  };
  auto json = [](const std::string& s) {  // as a JSON string holds it
    std::string out;
    for (char ch : s) out += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    return out;
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.machine) + " " + c.folder);
    Rehearsed r = Rehearse(Example(c.machine), work, "case-" + std::to_string(n++), {"/quiet", "/components=back,pos", "/dir=" + c.folder});
    ExpectSetupCode(r, 1603);
    bool boxed = false, reason = false;
    for (const auto& e : r.OfType("box")) boxed = boxed || Has(e, " 폴더에는 설치할 수 없습니다.");
    for (const auto& e : r.OfType("step")) reason = reason || (Has(e, "folder refused: ") && Has(e, json(c.why)));
    EXPECT_TRUE(boxed) << r.transcript;
    EXPECT_TRUE(reason) << r.transcript;
    for (const char* step : kTenSteps)
      for (const auto& e : r.OfType("step")) EXPECT_FALSE(Has(e, std::string("\"name\":\"") + step + "\"")) << e;
    EXPECT_FALSE(Has(Slurp(r.pc / "registry.reg"), "Uninstall\\CorvelMart]"));
    for (const auto& e : fs::recursive_directory_iterator(r.pc)) EXPECT_NE(e.path().filename(), "CorvelMart.exe") << e.path();
  }
}

TEST(UnattendedRehearsal, TheDatabaseDialogsAnswersFillConfigIni) {
  fs::path work = Work("dbserver");
  Rehearsed r = Rehearse(Example("korean-win7-sp1-64bit"), work, "pc",
                         {"/quiet", "/components=back,pos", "/dir=D:\\POS", "/dbserver=192.168.0.20", "/DBName:가게DB"});
  ExpectSetupCode(r, 0);
  std::string config = Slurp(r.pc / "drive_d" / "POS" / "Config.ini");
  EXPECT_EQ(config.rfind(text::ToCodePage(L"[공통]\r\nDB_IP=192.168.0.20\r\nDB_PORT=4171\r\nDB_NAME=가게DB\r\n", 949), 0), 0u) << config;
  bool told = false;
  for (const auto& e : r.OfType("step"))
    told = told || (Has(e, "RegisterProgram") && Has(e, "192.168.0.20 - 가게DB") && Has(e, "a test login failed"));
  EXPECT_TRUE(told) << "the log says where the answers came from and that the server did not answer\n" << r.transcript;
  for (const auto& s : r.OfType("state")) EXPECT_FALSE(Has(s, "dialog shown")) << s;
}

// Registration that cannot write Config.ini (a folder stands in its place) fails with its own
// box, and the run ends with 1603 naming that step and that box.
TEST(UnattendedRehearsal, AConfigIniThatCannotBeWrittenEndsWith1603) {
  fs::path work = Work("config-folder");
  fs::path machine = work / "profile";
  fs::copy(Example("korean-win7-sp1-64bit"), machine, fs::copy_options::recursive);
  fs::create_directories(machine / "drive_d" / "POS" / "Config.ini");
  Rehearsed r = Rehearse(machine, work, "pc", {"/quiet", "/components=back,pos", "/dir=D:\\POS"});
  ExpectSetupCode(r, 1603);
  const std::string box = text::ToUtf8(L"Tavelo 마트 프로그램을 등록하지 못했습니다.\\rD:\\\\POS\\\\Config.ini에 쓰지 못했습니다.\\r액세스가 거부되었습니다.");
  auto boxes = r.OfType("box");
  ASSERT_FALSE(boxes.empty()) << r.transcript;
  EXPECT_TRUE(Has(boxes.back(), box)) << boxes.back();
  auto exits = r.OfType("exit");
  ASSERT_EQ(exits.size(), 1u) << r.transcript;
  EXPECT_TRUE(Has(exits[0], "\"code\":\"1603\"") && Has(exits[0], "\"step\":\"RegisterProgram\"") && Has(exits[0], box)) << exits[0];
  EXPECT_TRUE(Has(r.transcript, "D:\\POS\\Config.ini")) << r.transcript;
  EXPECT_TRUE(fs::is_directory(r.pc / "drive_d" / "POS" / "Config.ini")) << "the folder stays as it was";
}

// XP through the PowerShell restart without /norestart: 1641 for the run that restarts Windows,
// and again for the resumed run, which ends with the SoftForum restart. (/passive: the dialog
// watcher that answers the SoftForum installer ticks with the window's timer.)
TEST(UnattendedRehearsal, RestartStartedIs1641) {
  fs::path work = Work("restart");
  Rehearsed r = Rehearse(XpWithAsciiAccount(work), work, "pc",
                         {"/passive", "/components=back,pos,van,engine,db", "/engine=2008r2", "/security=softforum", "/dir=C:\\POS"});
  ExpectSetupCode(r, 1641);
  auto exits = r.OfType("exit");
  ASSERT_EQ(exits.size(), 2u) << r.transcript;
  for (const auto& e : exits) EXPECT_TRUE(Has(e, "\"code\":\"1641\"")) << e;
  bool resumedQuiet = false;
  for (const auto& e : r.OfType("restart")) resumedQuiet = resumedQuiet || (Has(e, "run-once") && Has(e, "MartSetup.exe\\\" /passive"));
  EXPECT_TRUE(resumedQuiet) << "the RunOnce entry carries /passive\n" << r.transcript;
  std::string mutexes;
  for (const auto& e : r.OfType("mutex")) mutexes += e;
  EXPECT_EQ(testing_support::Count(mutexes, "\"result\":\"taken\""), 2u) << "the resumed run does not collide with the first: " << mutexes;
  for (const char* step : kTenSteps) {
    bool done = false;
    for (const auto& e : r.OfType("step")) done = done || (Has(e, std::string("\"name\":\"") + step + "\"") && Has(e, "\"detail\":\"done\""));
    EXPECT_TRUE(done) << step;
  }
}

// XP with /norestart: 3010, Windows left running; the technician restarts the PC, the RunOnce
// entry starts the setup with its switches, and the resumed run ends with 0.
TEST(UnattendedRehearsal, NoRestartGives3010ThenTheResumedRunEndsWithZero) {
  fs::path work = Work("norestart");
  Rehearsed first = Rehearse(XpWithAsciiAccount(work), work, "first",
                             {"/quiet", "/norestart", "/components=back,pos,engine", "/engine=2008r2", "/dir=C:\\POS",
                              "/dbserver=192.168.0.20"});
  ExpectSetupCode(first, 3010);
  ASSERT_EQ(first.OfType("exit").size(), 1u) << first.transcript;
  EXPECT_TRUE(Has(first.OfType("exit")[0], "\"code\":\"3010\""));
  bool heldBack = false;
  for (const auto& e : first.OfType("step")) heldBack = heldBack || (Has(e, "RestartWindows") && Has(e, "/norestart"));
  EXPECT_TRUE(heldBack) << first.transcript;
  EXPECT_TRUE(first.OfType("restart").empty()) << "Windows is not restarted";

  Rehearsed resumed = Rehearse(first.pc, work, "resumed", {}, "--restart");
  ExpectSetupCode(resumed, 0);
  bool entry = false;
  for (const auto& e : resumed.OfType("restart"))
    entry = entry || (Has(e, "run-once") && Has(e, "/quiet /norestart") && Has(e, "/dbserver=192.168.0.20"));
  EXPECT_TRUE(entry) << "the logon runs the entry with the switches\n" << resumed.transcript;
  ASSERT_EQ(resumed.OfType("exit").size(), 1u) << resumed.transcript;
  EXPECT_TRUE(Has(resumed.OfType("exit")[0], "\"code\":\"0\""));
  bool restored = false, registered = false;
  for (const auto& e : resumed.OfType("step")) {
    restored = restored || Has(e, "a saved selection was restored");
    registered = registered || (Has(e, "\"name\":\"RegisterProgram\"") && Has(e, "\"detail\":\"done\""));
  }
  EXPECT_TRUE(restored && registered) << resumed.transcript;
  EXPECT_TRUE(fs::exists(resumed.pc / "drive_c" / "POS" / "CorvelMart.exe"));
  // The product database is not on this PC (no database file chosen): the registration asks the
  // dialog, and the resumed run still has its answer.
  std::string config = Slurp(resumed.pc / "drive_c" / "POS" / "Config.ini");
  EXPECT_TRUE(Has(config, "DB_IP=192.168.0.20\r\n")) << config;

  // Nothing to resume: the logon starts no setup, and the tool says so with its own code.
  Rehearsed nothing = Rehearse(resumed.pc, work, "nothing", {}, "--restart");
  EXPECT_EQ(nothing.status, rehearse::kStatusNoSetupRan) << nothing.transcript;
  EXPECT_TRUE(nothing.OfType("exit").empty());
  // Only the settings switches may follow "--": the resumed setup takes its own from the entry.
  Rehearsed refused = Rehearse(first.pc, work, "refused", {"/quiet"}, "--restart");
  EXPECT_EQ(refused.status, rehearse::kStatusRefused) << refused.transcript;
  EXPECT_FALSE(fs::exists(refused.pc));
  // TrustedSumsKey is one of the settings: it may follow "--" like the others.
  Rehearsed keyed = Rehearse(resumed.pc, work, "keyed", {"/TrustedSumsKey=MAMCAQU="}, "--restart");
  EXPECT_EQ(keyed.status, rehearse::kStatusNoSetupRan) << keyed.transcript;
}

// /passive: the technician closes the window while the run downloads; the run stops after the
// file in hand and the setup ends with 1602.
TEST(UnattendedRehearsal, ClosingThePassiveWindowDuringTheRunCancels) {
  fs::path work = Work("cancel");
  fs::copy(Example("korean-win7-sp1-64bit"), work / "pc", fs::copy_options::recursive);
  std::string error;
  auto pc = sim::SimPlatform::Open(work / "pc", error);
  ASSERT_TRUE(pc) << error;
  auto server = rehearse::UpdateServer::Start(UPDATE_SERVER_DIR, error);
  ASSERT_TRUE(server) << error;
  plat::Journal journal;
  plat::MemorySink log;
  journal.AddSink(&log);
  pc->UseJournal(journal);
  rehearse::Rehearsal rehearsal(*pc, rehearse::Script{});
  auto pump = pc->onPump;
  bool closed = false;
  pc->onPump = [&] {
    auto* form = dynamic_cast<setup::TSetupMainForm*>(rehearsal.form());
    // The close box is there only while a download runs.
    if (!closed && form && form->runRecord().pressed && form->systemMenu) {
      closed = true;
      form->Close();
    }
    pump();
  };
  int code = rehearsal.Run({L"/passive", L"/components=back,pos", L"/dir=D:\\POS", L"/UpdateServerAddress=" + text::FromUtf8(server->Address()),
                            std::wstring(L"/DatabasePassword=") + testing_support::kTestPassword});
  pc->SetJournal(nullptr);
  EXPECT_TRUE(closed);
  EXPECT_EQ(code, 1602);
  auto exits = log.OfType("exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].Get("code"), L"1602");
  EXPECT_EQ(exits[0].Get("step"), L"InstallProgramFiles") << "the log names the step the close stopped";
  bool shown = false;
  for (const auto& s : log.OfType("state")) shown = shown || s.Get("what") == L"window shown";
  EXPECT_TRUE(shown) << "/passive shows its window";
  for (const auto& s : log.OfType("step")) EXPECT_NE(s.Get("name"), L"RegisterProgram") << "no step after the cancelled one";
  EXPECT_FALSE(fs::exists(work / "pc" / "drive_d" / "POS" / "Config.ini"));
}

// /quiet shows no window, but the window is made: its timer drives the dialog watcher, which
// answers the SoftForum installer's dialog. Nobody has to end the installer.
TEST(UnattendedRehearsal, QuietRunAnswersTheInstallerDialogThroughTheWatcher) {
  fs::path work = Work("quiet-watcher");
  Rehearsed r = Rehearse(XpWithAsciiAccount(work), work, "pc",
                         {"/quiet", "/norestart", "/components=back,pos,van", "/security=softforum", "/dir=C:\\POS"});
  ExpectSetupCode(r, 3010);
  for (const auto& a : r.OfType("action")) EXPECT_FALSE(Has(a, "did not end in time")) << a;
  for (const auto& s : r.OfType("state")) EXPECT_FALSE(Has(s, "window shown")) << s;
  bool vanDone = false;
  for (const auto& e : r.OfType("step")) vanDone = vanDone || (Has(e, "InstallVanModule") && Has(e, "\"detail\":\"done\""));
  EXPECT_TRUE(vanDone) << r.transcript;
}

// An update server address with a user name and password: the install goes on (neither is sent:
// the address is asked for without them), and the password shows nowhere, neither in the
// transcript nor in the JSON log nor in the PC's end state, while each address shows as
// "http://********@host...".
TEST(UnattendedRehearsal, TheUpdateServersPasswordShowsNowhere) {
  fs::path work = Work("user-info");
  std::string error;
  std::unique_ptr<rehearse::UpdateServer> server = rehearse::UpdateServer::Start(UPDATE_SERVER_DIR, error);
  ASSERT_TRUE(server) << error;
  const std::string host = server->Address().substr(std::string("http://").size());
  Rehearsed r = Rehearse(Example("korean-win7-sp1-64bit"), work, "pc", {"/quiet", "/components=back,pos", "/dir=D:\\POS"}, "",
                         "http://admin:S3cretPw@" + host);
  ExpectSetupCode(r, 0);
  EXPECT_TRUE(fs::exists(r.pc / "drive_d" / "POS" / "CorvelMart.exe"));
  EXPECT_FALSE(Has(r.transcript, "S3cretPw"));
  EXPECT_FALSE(Has(r.transcript, "admin:"));
  for (const auto& e : r.log) EXPECT_FALSE(Has(e, "S3cretPw")) << e;
  EXPECT_EQ(testing_support::FilesHolding(r.pc, L"S3cretPw", 949), std::vector<std::string>{});
  int masked = 0;
  for (const auto& e : r.OfType("download")) masked += Has(e, "http://********@" + host + "/FTP/Update/");
  EXPECT_GT(masked, 10) << "every download names its address, masked";
  std::string facts;
  for (const auto& e : r.OfType("fact")) facts += e;
  EXPECT_TRUE(Has(facts, "\"value\":\"http://********@" + host + "\"")) << facts;
  EXPECT_TRUE(Has(facts, "/UpdateServerAddress=http://********@" + host)) << facts;
}
