// End to end: the rehearsal tool on the example store PCs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/setup_main.h"
#include "platform/text.h"
#include "rehearse/rehearsal.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"
#include "support/text_files.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Slurp;
using testing_support::Has;

// Carries one finished rehearsal from Rehearse to the checks. The transcript and JSON are read
// into memory, while the PC's end state stays on disk under out. A test can therefore open that
// folder with SimPlatform::Open, read its files directly, or hand it back to Rehearse as the
// machine of a second run.
struct RunResult {
  // Stays -1 when the tool did not exit by itself, for example when a signal killed it. A normal
  // exit gives 0 to 255, so the two cannot be confused.
  int exitCode = -1;
  std::string transcript;
  std::vector<std::string> json;  // one event per line
  fs::path out;
};

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// Runs the rehearsal tool. Every rehearsal runs with the test password (the last switch wins,
// so it is the one in force) and fails when that password shows anywhere: transcript, JSON, or
// the PC's end state.
RunResult Rehearse(const std::string& machine, const std::string& script = "", std::vector<std::string> setupArgs = {},
                   const std::string& updateServer = "http://127.0.0.1:1") {
  // Numbers the runs of this process, and the process id in the folder name keeps test programs
  // running side by side apart. Two rehearsals in one test thus never share a work folder.
  static int counter = 0;
  RunResult r;
  fs::path work = fs::temp_directory_path() / ("rehearsal-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // Process ids are reused, so a folder of the same name may be left from an earlier run. It is
  // cleared first, then made again because the script, the JSON and the redirected output are all
  // written into it. The pc folder inside is only named here; making it is the tool's job.
  fs::remove_all(work);
  fs::create_directories(work);
  r.out = work / "pc";
  // A machine named by a full path is an end state of an earlier rehearsal.
  std::string machinePath = machine.rfind('/', 0) == 0 ? machine : std::string(SOURCE_DIR) + "/examples/machines/" + machine;
  std::string cmd = std::string(REHEARSE_EXE) + " --machine '" + machinePath + "' --out '" + r.out.string() +
                    "' --json '" + (work / "t.jsonl").string() +
                    "' --update-server '" + updateServer + "'";  // by default nothing listens there: the setup goes on without
  // An empty script means that no --script switch is passed at all, rather than a script file
  // without lines.
  if (!script.empty()) {
    std::ofstream(work / "script.txt") << script;
    cmd += " --script '" + (work / "script.txt").string() + "'";
  }
  // The list was taken by value, so adding to it leaves the caller's arguments alone. It must be
  // added after them, or a password given by a test would be the last one.
  setupArgs.push_back("/DatabasePassword=" + text::ToUtf8(testing_support::kTestPassword));
  // Ends the tool's own switches; what follows is the command line of the setup being rehearsed.
  cmd += " --";
  for (const auto& a : setupArgs) cmd += " " + Quoted(a);
  // Error output goes into the same file, so the password search below covers it and a failed
  // check can print it.
  cmd += " > '" + (work / "t.txt").string() + "' 2>&1";
  int status = std::system(cmd.c_str());
  // std::system returns a wait status, not an exit code. The code may be taken out of it only when
  // the process ended normally.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.transcript = Slurp(work / "t.txt");
  std::istringstream lines(Slurp(work / "t.jsonl"));
  // Splits at line ends, so an event's position in the vector is its order in the run. The newline
  // after the last event adds no empty entry.
  for (std::string line; std::getline(lines, line);) r.json.push_back(line);
  const std::string password = text::ToUtf8(testing_support::kTestPassword);
  // These checks use EXPECT because the ASSERT macros return without a value and do not compile in
  // a function that returns a RunResult. A leak fails the calling test, which still gets its
  // result and goes on.
  EXPECT_EQ(r.transcript.find(password), std::string::npos) << "the password is in the transcript";
  EXPECT_EQ(Slurp(work / "t.jsonl").find(password), std::string::npos) << "the password is in the JSON";
  EXPECT_EQ(testing_support::FilesHolding(r.out, testing_support::kTestPassword, 949), std::vector<std::string>{})
      << "the password is in the PC's end state";
  return r;
}

// Picks events by plain text search and keeps their order, so front() is the first of its kind and
// back() the last. The match needs the JSON written without blanks around the colon. Quotes inside
// a JSON string are escaped, so a message that quotes such a record does not match. The result is
// empty when the type never occurred.
std::vector<std::string> OfType(const RunResult& r, const std::string& type) {
  std::vector<std::string> out;
  for (const auto& e : r.json)
    if (e.find("\"type\":\"" + type + "\"") != std::string::npos) out.push_back(e);
  return out;
}

}  // namespace

TEST(Rehearsal, EnglishWindowsGetsTheRefusalAndNothingElse) {
  RunResult r = Rehearse("english-win7-sp1-32bit");
  // An attended refusal leaves the tool's exit code at 0. The same PC run with /quiet records code
  // 1603 in its exit event, which UnattendedFailuresNameTheirCauseAndCode checks.
  ASSERT_EQ(r.exitCode, 0) << r.transcript;
  auto boxes = OfType(r, "box");
  // The count is asserted, not just expected, because the next lines index the first box; with an
  // empty vector that would be undefined behaviour.
  ASSERT_EQ(boxes.size(), 1u) << r.transcript;
  EXPECT_TRUE(Has(boxes[0], "\"text\":\"This setup program can only be run in Microsoft Windows KOREAN Version.\""));
  EXPECT_TRUE(Has(boxes[0], "\"icon\":\"error\""));
  EXPECT_TRUE(Has(boxes[0], "\"caption\":\"TOVI Tavelo Mart Setup\""));
  // With no progress event and no window in the transcript, the refusal must have come before
  // either.
  EXPECT_TRUE(OfType(r, "progress").empty());
  EXPECT_FALSE(Has(r.transcript, "window shown"));
  ASSERT_EQ(OfType(r, "exit").size(), 1u);
}

TEST(Rehearsal, OtherVansMarkerRefusesNamingThatVan) {
  RunResult r = Rehearse("korean-win7-other-van");
  auto boxes = OfType(r, "box");
  ASSERT_EQ(boxes.size(), 1u) << r.transcript;
  // The \\r in this literal is a backslash and an r in the JSON line, the escaped form of the
  // carriage return that splits the message into two lines.
  EXPECT_TRUE(Has(boxes[0], "QELM (퀠름) 전용 프로그램이 설치된 POS입니다.\\r해당 VAN 전용 설치 프로그램을 실행하여 주십시오."));
  EXPECT_TRUE(Has(boxes[0], "\"answer\":\"ok\""));
}

TEST(Rehearsal, SixtyFourBitBoxThenTheWindow) {
  RunResult r = Rehearse("korean-win10-64bit");
  auto boxes = OfType(r, "box");
  // Only the first box is pinned. Later ones are allowed, so another notice on this PC does not
  // break the test.
  ASSERT_GE(boxes.size(), 1u) << r.transcript;
  EXPECT_TRUE(Has(boxes[0], "TOVI Tavelo Mart Setup 프로그램은 Microsoft Windows 64bit 환경에 설치는 되지만 정상적인 실행을 보장하지는 않습니다."));
  EXPECT_TRUE(Has(boxes[0], "\"icon\":\"information\""));
  EXPECT_TRUE(Has(r.transcript, "window shown"));
  // No D: fixed drive on this PC: the folder is proposed under Program Files (x86).
  EXPECT_TRUE(Has(r.transcript, "C:\\Program Files (x86)\\Tavelo\\MartPOS\\")) << r.transcript;
}

TEST(Rehearsal, XpShowsTheWindowWithoutAnyBox) {
  RunResult r = Rehearse("korean-xp-sp3-32bit");
  EXPECT_TRUE(OfType(r, "box").empty()) << r.transcript;
  EXPECT_TRUE(Has(r.transcript, "window shown"));
  // The final state of the window's controls is printed before the technician closes it.
  EXPECT_TRUE(Has(r.transcript, "SetupFolderEdit \"C:\\Program Files\\Tavelo\\MartPOS\\\"")) << r.transcript;
  EXPECT_TRUE(Has(r.transcript, "SQLEngineComboBox = \"Microsoft SQL Server 2005 Express Edition SP4\" (#2)"));
}

// Follows one install through three sources: the events for order, the transcript for what the
// window showed, and the end state for what was left on the PC. Here the update server is a folder
// instead of an address, so no network is needed.
TEST(Rehearsal, InstallRunOnWindows7) {
  // The example technician installs the back-office and POS programs from the example server.
  RunResult r = Rehearse("korean-win7-sp1-64bit", Slurp(fs::path(SOURCE_DIR) / "examples/scripts/install-programs.txt"), {}, UPDATE_SERVER_DIR);
  ASSERT_EQ(r.exitCode, 0) << r.transcript;
  // The folder box was normalised and the folder made on D:.
  EXPECT_TRUE(fs::is_directory(r.out / "drive_d" / "POS")) << r.transcript;
  EXPECT_TRUE(Has(r.transcript, "SetupFolderEdit \"D:\\POS\\\"")) << r.transcript;
  // The busy state, then the ten steps in order.
  auto states = OfType(r, "state");
  bool busy = false;
  // One busy event is enough; its place among the other states is not checked.
  for (const auto& s : states) busy = busy || Has(s, "\"what\":\"busy\"");
  EXPECT_TRUE(busy);
  const char* order[] = {"InstallDotNetFramework", "InstallWindowsInstaller", "InstallPowerShell", "InstallSQLEngine", "InstallDatabaseFile",
                         "InstallProgramFiles", "InstallVanModule", "InstallFonts", "InstallThemesAndTools", "RegisterProgram"};
  std::vector<std::string> started;
  for (const auto& s : OfType(r, "step"))
    if (Has(s, "\"detail\":\"start\"")) started.push_back(s);
  // Exactly ten start records are needed before the loop indexes them. The count also catches a
  // step that started twice, which the comparison by position could report only as a confusing
  // mismatch.
  ASSERT_EQ(started.size(), 10u) << r.transcript;
  for (size_t i = 0; i < 10; ++i) EXPECT_TRUE(Has(started[i], std::string("\"name\":\"") + order[i] + "\"")) << i;
  // The completion box, and the program ends.
  auto boxes = OfType(r, "box");
  ASSERT_FALSE(boxes.empty());
  EXPECT_TRUE(Has(boxes.back(), "\"text\":\"Tavelo 마트 설치가 완료 되었습니다.\""));
  // The program ends (the updater it started ends after it, when the PC is saved).
  ASSERT_FALSE(OfType(r, "exit").empty());
  // (The tool's "result" record with the setup's code closes the JSON.)
  ASSERT_GE(r.json.size(), 2u);
  EXPECT_TRUE(Has(r.json.back(), "\"type\":\"result\"")) << r.json.back();
  // The size check above protects this index: size() is unsigned, so with fewer than two events
  // the subtraction would wrap to a huge number.
  const std::string& last = r.json[r.json.size() - 2];
  EXPECT_TRUE(Has(last, "\"type\":\"exit\"") || Has(last, "Updater.exe")) << last;
  // The source folder is gone at the end.
  EXPECT_FALSE(fs::exists(r.out / "drive_c" / "Users" / "Administrator" / "AppData" / "Local" / "Temp" / "7ZipSfx.000"));

  // The end state, opened as a PC: the manifest's files in their folders, the control
  // registered, the manual copied, the uninstall entry, the application key, Config.ini, the
  // updater started and the three shortcuts.
  std::string error;
  auto pc = sim::SimPlatform::Open(r.out, error);
  // Open reports failure through a null result and the error text, so this has to stop the test
  // before the first use of pc.
  ASSERT_TRUE(pc) << error;
  for (const wchar_t* f : {L"D:\\POS\\CorvelMart.exe", L"D:\\POS\\CorvelPOSTR.exe", L"D:\\POS\\CorvelMartPOS.exe",
                           L"D:\\POS\\CorvelPOS.POS.exe", L"D:\\POS\\Updater.exe", L"D:\\POS\\DLL\\CorvelPrint.dll",
                           L"D:\\POS\\Download\\notice.txt", L"D:\\POS\\TOVIPay.dll", L"C:\\Windows\\system32\\CorvelGrid.ocx",
                           L"D:\\POS\\manual.chm", L"D:\\POS\\매뉴얼.chm", L"C:\\Windows\\MartSetup.exe"})
    EXPECT_TRUE(pc->FileExists(f)) << text::ToUtf8(f);
  EXPECT_TRUE(pc->RegKeyExists(plat::RegRoot::LocalMachine, L"SOFTWARE\\Classes\\CLSID\\{6A1D3C52-3E1B-4C84-9B0C-2F4E5C6D7A81}\\InprocServer32"));
  // The line above asks through the platform call and finds the classes under SOFTWARE\Classes.
  // This one looks into the stored registry, where a 32-bit program's classes on 64-bit Windows
  // lie under Wow6432Node. Together they show that the redirection took place.
  EXPECT_TRUE(pc->registry().Find(plat::RegRoot::LocalMachine, L"SOFTWARE\\Wow6432Node\\Classes\\CorvelGrid.Grid")) << "the 32-bit view";
  const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvelMart";
  // The command names the copy in the Windows folder, not a file under D:\POS, because the
  // uninstall empties that folder. The Lifecycle tests start their uninstall with these same three
  // arguments.
  EXPECT_EQ(pc->RegReadString(plat::RegRoot::LocalMachine, uninstall, L"UninstallString"),
            L"C:\\Windows\\MartSetup.exe /uninstall \"D:\\POS\\\" Mart");
  EXPECT_EQ(pc->RegReadString(plat::RegRoot::LocalMachine, uninstall, L"DisplayVersion"), L"1.0");
  EXPECT_EQ(pc->RegReadString(plat::RegRoot::LocalMachine, L"SOFTWARE\\CorvelPOS\\CorvelMart", L"path"), L"D:\\POS\\");
  EXPECT_EQ(pc->RegReadString(plat::RegRoot::LocalMachine, L"SOFTWARE\\CorvelPOS\\CorvelMart", L"guest"), L"Demo");
  // Compares the whole file byte for byte, so the order of the keys, the CRLF line ends, the blank
  // lines and code page 949 for the Korean text all count. A new key in Config.ini has to be added
  // here too.
  EXPECT_EQ(Slurp(r.out / "drive_d" / "POS" / "Config.ini"),
            text::ToCodePage(L"[공통]\r\nDB_IP=127.0.0.1\r\nDB_PORT=4171\r\nDB_NAME=CorvelMart\r\nDB_USER=zividu\r\n매장코드=0001\r\n\r\n"
                             L"[POS]\r\nPOS_IP=127.0.0.1\r\nTITLE=TOVI\r\nTITLE_KOR=Tavelo\r\nTITLE_URL=http://www.tavelo.example/mart\r\n\r\n"
                             L"[MAIN]\r\nOKCASHBAG=0\r\nTOVI=1\r\n\r\n[FTP]\r\nUPDATE=1\r\n",
                             949));
  bool updater = false;
  // All three parts must be in the same event; a start of one program and the parameter of another
  // do not add up. The four backslashes in the literal are two in the JSON, which stand for one in
  // the path.
  for (const auto& e : OfType(r, "program"))
    updater = updater || (Has(e, "\"op\":\"start\"") && Has(e, "D:\\\\POS\\\\Updater.exe") && Has(e, "\"parameters\":\"martsetup\""));
  EXPECT_TRUE(updater) << r.transcript;
  // Holds the same word that was passed as the updater's parameter, so the updater was not only
  // started but also left its mark in the registry.
  EXPECT_EQ(pc->RegReadString(plat::RegRoot::LocalMachine, L"SOFTWARE\\CorvelPOS\\CorvelMart\\Updater", L"LastRun"), L"martsetup");
  const std::wstring group = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Tavelo\\Tavelo 마트\\";
  for (const std::wstring link : {L"C:\\Users\\Public\\Desktop\\Tavelo 마트 관리.lnk", L"C:\\Users\\Public\\Desktop\\Tavelo 마트 POS.lnk"})
    EXPECT_TRUE(pc->ReadShellLink(link)) << text::ToUtf8(link);
  // A missing shortcut gives an empty link here, so the check fails with a readable difference
  // instead of reading an optional that holds nothing.
  EXPECT_EQ(pc->ReadShellLink(group + L"Tavelo 마트 관리.lnk").value_or(plat::ShellLink{}).target, L"D:\\POS\\CorvelMart.exe");
  EXPECT_EQ(pc->ReadShellLink(group + L"Tavelo 마트 POS.lnk").value_or(plat::ShellLink{}).target, L"D:\\POS\\CorvelMartPOS.exe");
  EXPECT_EQ(pc->ReadShellLink(group + L"Tavelo 마트 제거.lnk").value_or(plat::ShellLink{}).target, L"C:\\Windows\\MartSetup.exe");
}

TEST(Rehearsal, NoPasswordSwitchLeaksAndNothingElseIsGarbled) {
  // Every form a Windows program is commonly given, repeated, and a password that is also a word
  // of the caption: each value is masked, the caption and the other texts stay whole.
  RunResult r = Rehearse("korean-win10-64bit", "", {"/DatabasePassword=First1", "-databasepassword:Second2", "/DATABASEPASSWORD:Third3",
                                                    "-DatabasePassword=Fourth4", "/DatabasePassword", "Fifth5", "/DatabasePassword=Tavelo"});
  ASSERT_EQ(r.exitCode, 0) << r.transcript;
  // The sixth password, Tavelo, is left out of this list because the word rightly appears in the
  // caption and in paths. Its masking is checked in the argument list below.
  for (const char* secret : {"First1", "Second2", "Third3", "Fourth4", "Fifth5"}) {
    EXPECT_FALSE(Has(r.transcript, secret)) << secret;
    for (const auto& e : r.json) EXPECT_FALSE(Has(e, secret)) << secret;
  }
  // Stays empty when the tool reports no such fact, and then the check below fails.
  std::string arguments;
  for (const auto& e : OfType(r, "fact"))
    if (Has(e, "\"name\":\"arguments\"")) arguments = e;
  // Seven masks: six for the values given above and one for the password that Rehearse appends.
  // Each mask has eight stars whether the value had six characters (First1) or seven (Second2), so
  // the length is not shown either. The spelling and separator of each switch are kept, and a
  // value passed as a separate word is masked too. The last argument was not given by the test; it
  // carries the address from --update-server.
  EXPECT_TRUE(Has(arguments, "\"value\":\"/DatabasePassword=******** -databasepassword:******** /DATABASEPASSWORD:******** "
                             "-DatabasePassword=******** /DatabasePassword ******** /DatabasePassword=******** /DatabasePassword=******** "
                             "/UpdateServerAddress=http://127.0.0.1:1\""))
      << arguments;
  auto boxes = OfType(r, "box");
  ASSERT_FALSE(boxes.empty());
  // Tavelo was a password in this run, so masking by replacing the word wherever it occurs would
  // spoil this caption.
  EXPECT_TRUE(Has(boxes[0], "\"caption\":\"TOVI Tavelo Mart Setup\"")) << boxes[0];
  EXPECT_TRUE(Has(boxes[0], "TOVI Tavelo Mart Setup 프로그램은")) << boxes[0];
  EXPECT_TRUE(Has(r.transcript, "window shown"));
}

// The folder has content that no rehearsal put there, so the tool has to fail and leave the file
// in place. An empty folder is accepted instead, as the end of RefusesWhatWouldHarmItsInput shows.
TEST(Rehearsal, RefusesToOverwriteAFolderItDidNotMake) {
  fs::path victim = fs::temp_directory_path() / ("rehearsal-victim-" + std::to_string(getpid()));
  fs::create_directories(victim);
  std::ofstream(victim / "store-data.txt") << "keep me";
  std::string cmd = std::string(REHEARSE_EXE) + " --machine '" + SOURCE_DIR + "/examples/machines/korean-xp-sp3-32bit' --out '" + victim.string() + "' >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(victim / "store-data.txt"));
  fs::remove_all(victim);
}

// Runs the driver inside the test process, without the tool. The rehearsal object is not called
// directly; it plays the technician on the PC it was given, so it must stay alive while RunProgram
// waits.
TEST(RehearsalDriver, AProgramThatNeverEndsIsEndedByTheTechnician) {
  auto pc = MachineBuilder().File(L"C:\\src\\hang.exe", "#sim-program\nsigned=yes\nruns=forever\n").Open();
  rehearse::Rehearsal r(*pc, rehearse::Script{});
  setup::TSetupMainForm form(*pc, setup::Settings{}, {});
  EXPECT_TRUE(form.runner.RunProgram(L"C:\\src\\hang.exe", L"", L"", false, true));
  // Four hours in milliseconds, 14,400,000, on the simulated clock; the test itself does not wait
  // that long. RunProgram still returns true although the program had to be ended.
  EXPECT_GE(pc->VirtualNow(), 4ull * 60 * 60 * 1000);
  EXPECT_TRUE(pc->RunningPrograms().empty());
}

TEST(Rehearsal, ScriptActsAsTheTechnician) {
  // The script never presses SetupButton, so nothing is installed and only the window's behaviour
  // is tested. Not every line is a step: the "after" line stands below the pick that raises its
  // box and still takes effect, and "browse" gives the folder that the picker opened by the next
  // line returns.
  RunResult r = Rehearse("korean-win7-sp1-64bit",
                         "click SQLEngineLabel\n"
                         "pick SQLEngineComboBox \"Microsoft SQL Server 2000 MSDE SP4\"\n"
                         "after \"Windows Vista, Windows 7 이상에는\" tick ProgramPosCheckBox\n"
                         "browse \"D:\\Shop\"\n"
                         "press SetupFolderButton\n"
                         "pick VanSecurityModuleComboBox 1\n");
  ASSERT_EQ(r.exitCode, 0) << r.transcript;
  auto boxes = OfType(r, "box");
  ASSERT_EQ(boxes.size(), 2u) << r.transcript;  // the 64-bit box, then the edition refusal
  EXPECT_TRUE(Has(boxes[1], "Microsoft SQL Server 2000 MSDE SP4은(는)\\rWindows Vista, Windows 7 이상에는 설치할 수 없습니다."));
  // The final state: the caption click ticked the engine (and the database file), the refused
  // edition was replaced by 2005, the box's follow-up ticked the POS program, the picker filled
  // the folder, and the security list cannot be picked without the VAN module.
  size_t final = r.transcript.rfind("final state");
  ASSERT_NE(final, std::string::npos);
  std::string state = r.transcript.substr(final);
  EXPECT_TRUE(Has(state, "SQLEngineCheckBox [x]"));
  EXPECT_TRUE(Has(state, "SQLDBFileCheckBox [x]"));
  EXPECT_TRUE(Has(state, "ProgramPosCheckBox [x]"));
  EXPECT_TRUE(Has(state, "SQLEngineComboBox = \"Microsoft SQL Server 2005 Express Edition SP4\" (#2)"));
  // The closing quote follows Shop directly: the picked folder is shown without a final backslash,
  // unlike the proposed folder on the XP machine.
  EXPECT_TRUE(Has(state, "SetupFolderEdit \"D:\\Shop\""));
  // Looked up in the whole transcript because it is reported when the script line runs, not in the
  // final state. A line that cannot be carried out is noted and the run still ends with 0.
  EXPECT_TRUE(Has(r.transcript, "pick VanSecurityModuleComboBox 1: not possible: the control is disabled or hidden"));
}

// The rehearsal tool refuses, before it copies or runs anything, what would harm its input or
// lose its output; a refusal leaves no output folder behind.
TEST(RehearsalTool, RefusesWhatWouldHarmItsInput) {
  fs::path work = fs::temp_directory_path() / ("rehearsal-input-" + std::to_string(getpid()));
  fs::remove_all(work);
  // The cases work on a copy of the example PC, so a check that fails to refuse damages the copy
  // and not the source tree. The file store-data.txt in it shows whether anything was touched.
  fs::path prev = work / "prev";
  fs::create_directories(prev);
  fs::copy(fs::path(SOURCE_DIR) / "examples/machines/korean-xp-sp3-32bit", prev, fs::copy_options::recursive);
  std::ofstream(prev / "drive_c" / "store-data.txt") << "keep me";
  std::ofstream(work / "script.txt") << "tick ProgramBackCheckBox\n";
  fs::create_directories(work / "a-folder");
  fs::create_directories(work / "empty-out");
  // Twenty nines are more than a 64-bit integer can hold (about 18.4 times ten to the 18th at
  // most), so this value cannot be read as a number. The refusal must name the section and key.
  std::ofstream(work / "bad-machine.ini") << "[Windows]\r\nServicePack=99999999999999999999\r\n";
  fs::path badProfile = work / "bad";
  fs::create_directories(badProfile);
  fs::copy_file(work / "bad-machine.ini", badProfile / "machine.ini");
  const std::string w = work.string(), p = prev.string();
  // "says" is text the message must contain, mostly the switch at fault. "mustNotExist" is empty
  // where --out names a folder that is there already and has to stay. The arguments reach the
  // shell unquoted, so they must hold no blanks. The path with /./prev/ is the profile itself,
  // which a comparison of the plain strings would miss. /dev/full can be opened but fails on
  // writing, so opening the JSON file is not enough of a test.
  struct Case { const char* what; std::string args; const char* says; std::string mustNotExist; } cases[] = {
      {"--out is the profile", "--machine " + p + " --out " + p, "--out", ""},
      {"--out is the profile, spelt another way", "--machine " + p + " --out " + w + "/./prev/", "--out", ""},
      {"--out inside the profile", "--machine " + p + " --out " + p + "/out", "--out", p + "/out"},
      {"--out holds the profile", "--machine " + p + " --out " + w, "--out", ""},
      {"--json inside the profile", "--machine " + p + " --out " + w + "/o1 --json " + p + "/t.jsonl", "--json", w + "/o1"},
      {"--json inside the output folder", "--machine " + p + " --out " + w + "/o2 --json " + w + "/o2/t.jsonl", "--json", w + "/o2"},
      {"--json that takes no bytes", "--machine " + p + " --out " + w + "/o3 --json /dev/full", "--json", w + "/o3"},
      {"--json is a folder", "--machine " + p + " --out " + w + "/o4 --json " + w + "/a-folder", "--json", w + "/o4"},
      {"--script is a folder", "--machine " + p + " --out " + w + "/o5 --script " + w + "/a-folder", "--script", w + "/o5"},
      {"--script is missing", "--machine " + p + " --out " + w + "/o6 --script " + w + "/none.txt", "--script", w + "/o6"},
      {"--machine without machine.ini", "--machine " + w + "/a-folder --out " + w + "/o7", "--machine", w + "/o7"},
      {"an unreadable profile", "--machine " + badProfile.string() + " --out " + w + "/o8", "[Windows] ServicePack", w + "/o8"},
  };
  for (const auto& c : cases) {
    std::string cmd = std::string(REHEARSE_EXE) + " " + c.args + " > " + w + "/said.txt 2>&1";
    int status = std::system(cmd.c_str());
    std::string said = Slurp(work / "said.txt");
    EXPECT_NE(WEXITSTATUS(status), 0) << c.what;
    EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
    // This text opens a rehearsal's transcript, so its absence shows that the refusal came before
    // the start.
    EXPECT_EQ(said.find("rehearsal of"), std::string::npos) << c.what << ": the setup did not run";
    if (!c.mustNotExist.empty()) EXPECT_FALSE(fs::exists(c.mustNotExist)) << c.what << ": no half-made output folder";
    // Checked after each case, so the first one that harms the profile is named in the failure.
    EXPECT_EQ(Slurp(prev / "drive_c" / "store-data.txt"), "keep me") << c.what;
    EXPECT_TRUE(fs::exists(prev / "machine.ini")) << c.what;
    EXPECT_FALSE(fs::exists(prev / "drive_c" / "prev")) << c.what << ": no copy of the profile inside itself";
  }
  // An empty folder is a good output folder, and the profile it was copied from is untouched.
  std::string cmd = std::string(REHEARSE_EXE) + " --machine " + p + " --out " + w + "/empty-out --json " + w + "/t.jsonl >/dev/null 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
  EXPECT_TRUE(fs::exists(work / "empty-out" / "machine.ini"));
  EXPECT_NE(Slurp(work / "t.jsonl").find("\"type\":\"exit\""), std::string::npos);
  // rfind with position 0 looks only at the very start, so this reads "does not begin with a
  // newline". The tool tries the JSON file with one byte before it copies anything, and that byte
  // must not remain as an empty first line.
  EXPECT_EQ(Slurp(work / "t.jsonl").rfind("\n", 0), std::string::npos) << "the probe newline was taken back";
  fs::remove_all(work);
}

// ---- the whole life of an installation: install with the engine and database, then /uninstall
// on exactly what the install left ----

namespace {

// Ends in a backslash, like the desktop path below, so a shortcut's name can be appended directly.
const wchar_t kGroup[] = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Tavelo\\Tavelo 마트\\";
const wchar_t kPublicDesktop[] = L"C:\\Users\\Public\\Desktop\\";
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvelMart";
const wchar_t kAppKey[] = L"SOFTWARE\\CorvelPOS\\CorvelMart";
const wchar_t kGridClsid[] = L"SOFTWARE\\Classes\\CLSID\\{6A1D3C52-3E1B-4C84-9B0C-2F4E5C6D7A81}";
// Answers the uninstall question. The script matches a part of the box's text, so the product name
// in front of it does not matter.
const char kConfirm[] = "answer yes when \"프로그램을 제거하시겠습니까\"\n";

// Compares whole commands, where Has would accept a part. A rule with an extra or missing option
// does not count.
bool HasRule(const std::vector<std::wstring>& rules, const std::wstring& rule) {
  return std::find(rules.begin(), rules.end(), rule) != rules.end();
}

// Lists folders as well as files, relative to the given folder and with forward slashes, for
// example Data and Data/CorvelMart.mdf. The list is sorted because directory iteration has no
// fixed order. A folder that does not exist throws, which fails the test.
std::vector<std::string> NamesUnder(const fs::path& folder) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    names.push_back(fs::relative(it->path(), folder).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

// The example technician's install of both programs with the 2012 engine and the database,
// from the example server; shared by the tests that uninstall its end state.
const RunResult& InstalledWithDatabase() {
  // Runs at the first call and is kept for the rest of the process, so any of these tests also
  // works alone. Since they share the end state, no test may change installed.out: a second
  // rehearsal writes to its own folder, and a test that needs a different PC copies it first.
  static RunResult r = Rehearse("korean-win7-sp1-64bit",
                                Slurp(fs::path(SOURCE_DIR) / "examples/scripts/install-programs-and-database.txt"), {}, UPDATE_SERVER_DIR);
  return r;
}

}  // namespace

TEST(Lifecycle, InstallWithTheEngineAndDatabaseLeavesEverythingInPlace) {
  const RunResult& r = InstalledWithDatabase();
  ASSERT_EQ(r.exitCode, 0) << r.transcript;
  EXPECT_FALSE(Has(r.transcript, "not built yet")) << r.transcript;
  auto boxes = OfType(r, "box");
  ASSERT_FALSE(boxes.empty());
  EXPECT_TRUE(Has(boxes.back(), "\"text\":\"Tavelo 마트 설치가 완료 되었습니다.\"")) << boxes.back();
  for (const auto& b : boxes) EXPECT_FALSE(Has(b, "데이터베이스 설정")) << "the local engine needs no dialog: " << b;

  std::string error;
  auto pc = sim::SimPlatform::Open(r.out, error);
  ASSERT_TRUE(pc) << error;
  for (const wchar_t* f : {L"D:\\POS\\CorvelMart.exe", L"D:\\POS\\CorvelMartPOS.exe", L"D:\\POS\\Updater.exe", L"D:\\POS\\DLL\\CorvelPrint.dll",
                           L"D:\\POS\\manual.chm", L"C:\\Windows\\system32\\CorvelGrid.ocx", L"D:\\POS\\Data\\CorvelMart.mdf",
                           L"C:\\Windows\\MartSetup.exe"})
    EXPECT_TRUE(pc->FileExists(f)) << text::ToUtf8(f);
  // The constant is turned into a string first, because two character arrays cannot be joined with
  // a plus.
  EXPECT_TRUE(pc->RegKeyExists(plat::RegRoot::LocalMachine, std::wstring(kGridClsid) + L"\\InprocServer32"));
  // The engine's port both ways, then each program both ways.
  const auto& rules = pc->FirewallRules();
  const std::wstring engine = L"Microsoft SQL Server 2012 Express";
  bool portIn = false, portOut = false;
  for (const auto& rule : rules) {
    // The name, direction and port must all be in one rule. The name is matched without its
    // closing quote, so the rule's name may go on after "Express". Port 4171 is also the DB_PORT
    // expected in Config.ini below.
    portIn = portIn || (Has(text::ToUtf8(rule), text::ToUtf8(L"name=\"" + engine)) && Has(text::ToUtf8(rule), "dir=in action=allow protocol=TCP localport=4171"));
    portOut = portOut || (Has(text::ToUtf8(rule), text::ToUtf8(L"name=\"" + engine)) && Has(text::ToUtf8(rule), "dir=out action=allow protocol=TCP localport=4171"));
  }
  EXPECT_TRUE(portIn && portOut) << text::ToUtf8(text::Join(rules, L"\n"));
  for (const wchar_t* dir : {L"in", L"out"})
    EXPECT_TRUE(HasRule(rules, std::wstring(L"netsh advfirewall firewall add rule name=\"Tavelo 마트 POS\" dir=") + dir +
                                   L" action=allow program=\"D:\\POS\\CorvelMartPOS.exe\" enable=yes"))
        << text::ToUtf8(text::Join(rules, L"\n"));
  EXPECT_EQ(pc->RegReadString(plat::RegRoot::LocalMachine, kUninstallKey, L"UninstallString"),
            L"C:\\Windows\\MartSetup.exe /uninstall \"D:\\POS\\\" Mart");
  EXPECT_EQ(pc->RegReadString(plat::RegRoot::LocalMachine, kAppKey, L"path"), L"D:\\POS\\");
  std::string config = Slurp(r.out / "drive_d" / "POS" / "Config.ini");
  // A result of 0 means that the file begins with these lines. The rest is left open here, as
  // InstallRunOnWindows7 compares the full file.
  EXPECT_EQ(config.rfind(text::ToCodePage(L"[공통]\r\nDB_IP=127.0.0.1\r\nDB_PORT=4171\r\nDB_NAME=CorvelMart\r\nDB_USER=zividu\r\n", 949), 0), 0u)
      << config;
  bool updater = false;
  for (const auto& e : OfType(r, "program"))
    updater = updater || (Has(e, "\"op\":\"start\"") && Has(e, "D:\\\\POS\\\\Updater.exe") && Has(e, "\"parameters\":\"martsetup\""));
  EXPECT_TRUE(updater);
  for (const std::wstring link : {std::wstring(kPublicDesktop) + L"Tavelo 마트 관리.lnk", std::wstring(kPublicDesktop) + L"Tavelo 마트 POS.lnk",
                                  std::wstring(kGroup) + L"Tavelo 마트 관리.lnk", std::wstring(kGroup) + L"Tavelo 마트 POS.lnk",
                                  std::wstring(kGroup) + L"Tavelo 마트 제거.lnk"})
    EXPECT_TRUE(pc->ReadShellLink(link)) << text::ToUtf8(link);
}

TEST(Lifecycle, UninstallOfThatEndStateKeepsOnlyTheDatabase) {
  const RunResult& installed = InstalledWithDatabase();
  ASSERT_EQ(installed.exitCode, 0) << installed.transcript;
  // Started the way the uninstall entry starts it.
  RunResult r = Rehearse(installed.out.string(), kConfirm, {"/uninstall", "D:\\POS\\", "Mart"});
  ASSERT_EQ(r.exitCode, 0) << r.transcript;
  EXPECT_FALSE(Has(r.transcript, "not built yet")) << r.transcript;
  auto boxes = OfType(r, "box");
  ASSERT_EQ(boxes.size(), 2u) << r.transcript;
  EXPECT_TRUE(Has(boxes[0], "Tavelo 마트 프로그램을 제거하시겠습니까?"));
  EXPECT_TRUE(Has(boxes[1], "Tavelo 마트 프로그램 제거가 완료되었습니다."));

  std::string error;
  auto pc = sim::SimPlatform::Open(r.out, error);
  ASSERT_TRUE(pc) << error;
  // The folder holds only Data with the database; the setup copy stays in the Windows folder.
  std::vector<std::string> left = NamesUnder(r.out / "drive_d" / "POS");
  EXPECT_TRUE(std::find(left.begin(), left.end(), "Data/CorvelMart.mdf") != left.end());
  // Position 0 means that the name starts with Data, which admits the folder itself and everything
  // in it.
  for (const auto& name : left) EXPECT_EQ(name.rfind("Data", 0), 0u) << name;
  EXPECT_TRUE(pc->FileExists(L"C:\\Windows\\MartSetup.exe"));
  // Each program's rules deleted, both directions issuing the same command.
  const auto& rules = pc->FirewallRules();
  for (const wchar_t* program : {L"CorvelMart.exe", L"CorvelMartPOS.exe"}) {
    size_t deletes = 0;
    for (const auto& rule : rules)
      deletes += Has(text::ToUtf8(rule), "advfirewall firewall delete rule") && Has(text::ToUtf8(rule), text::ToUtf8(std::wstring(L"program=\"D:\\POS\\") + program + L"\""));
    EXPECT_EQ(deletes, 2u) << text::ToUtf8(program) << "\n" << text::ToUtf8(text::Join(rules, L"\n"));
  }
  // Shortcuts, the uninstall entry and "path" gone; the key's other values stay (and so does the
  // control in the system folder: only controls of the installation folder are unregistered).
  for (const std::wstring link : {std::wstring(kPublicDesktop) + L"Tavelo 마트 관리.lnk", std::wstring(kPublicDesktop) + L"Tavelo 마트 POS.lnk",
                                  std::wstring(kGroup) + L"Tavelo 마트 관리.lnk", std::wstring(kGroup) + L"Tavelo 마트 POS.lnk",
                                  std::wstring(kGroup) + L"Tavelo 마트 제거.lnk"})
    EXPECT_FALSE(pc->FileExists(link)) << text::ToUtf8(link);
  EXPECT_FALSE(pc->RegKeyExists(plat::RegRoot::LocalMachine, kUninstallKey));
  // The key has to outlive the uninstall because only "path" is removed from it; "guest" is still
  // readable.
  EXPECT_TRUE(pc->RegKeyExists(plat::RegRoot::LocalMachine, kAppKey));
  EXPECT_FALSE(pc->RegReadString(plat::RegRoot::LocalMachine, kAppKey, L"path").has_value());
  EXPECT_EQ(pc->RegReadString(plat::RegRoot::LocalMachine, kAppKey, L"guest"), L"Demo");
  // Nothing was in use, so no file was left for a batch file. The next test shows the other case.
  EXPECT_FALSE(fs::exists(r.out / "drive_c" / "Windows" / "CorvelDel.bat"));
}

TEST(Lifecycle, UninstallWhileThePosProgramIgnoresTheEndRequest) {
  const RunResult& installed = InstalledWithDatabase();
  ASSERT_EQ(installed.exitCode, 0) << installed.transcript;
  // The same end state with the POS program running: it holds its file and ignores the request.
  fs::path machine = installed.out.parent_path() / "pos-running";
  // Needed when the test is repeated in one process: the copy below does not overwrite and would
  // throw on the first file already there.
  fs::remove_all(machine);
  fs::copy(installed.out, machine, fs::copy_options::recursive);
  std::string ini = Slurp(machine / "machine.ini");
  const std::string held = "D:\\POS\\CorvelMartPOS.exe=CorvelMartPOS.exe\n";
  size_t section = ini.find("[HeldFiles]");
  // A section that exists gets the entry right below its header line, so the file does not end up
  // with two sections of that name. Without one, the section is added at the end.
  if (section == std::string::npos) ini += "\n[HeldFiles]\n" + held;
  else ini.insert(ini.find('\n', section) + 1, held);
  ini += "\n[Windows.90]\nCaption=Tavelo 판매\nClass=\nOwner=CorvelMartPOS.exe\nEndRequest=ignores\n";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before Rehearse reads the profile. Binary mode keeps the line ends as they were read.
  std::ofstream(machine / "machine.ini", std::ios::binary | std::ios::trunc) << ini;
  RunResult r = Rehearse(machine.string(), kConfirm, {"/uninstall", "D:\\POS\\", "Mart"});
  ASSERT_EQ(r.exitCode, 0) << r.transcript;
  auto boxes = OfType(r, "box");
  ASSERT_EQ(boxes.size(), 3u) << r.transcript;
  EXPECT_TRUE(Has(boxes[0], "프로그램을 제거하시겠습니까?"));
  EXPECT_TRUE(Has(boxes[1], "일부 파일이 삭제되지 않았습니다.")) << "the box about undeleted files comes before the completion box";
  EXPECT_TRUE(Has(boxes[2], "프로그램 제거가 완료되었습니다."));
  // The batch file deletes the held program first and itself last; the other way round it would
  // remove its own file before the work was done.
  EXPECT_EQ(Slurp(r.out / "drive_c" / "Windows" / "CorvelDel.bat"),
            text::ToCodePage(L"del \"D:\\POS\\CorvelMartPOS.exe\"\r\ndel \"C:\\Windows\\CorvelDel.bat\"\r\n", 949));
  std::string error;
  auto pc = sim::SimPlatform::Open(r.out, error);
  ASSERT_TRUE(pc) << error;
  // Windows runs a RunOnce entry at the next logon and then drops it. By then the POS program no
  // longer holds its file.
  EXPECT_EQ(pc->RegReadString(plat::RegRoot::LocalMachine, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", L"CorvelDel.bat"),
            L"\"C:\\Windows\\CorvelDel.bat\"");
  EXPECT_TRUE(pc->FileExists(L"D:\\POS\\CorvelMartPOS.exe")) << "held: left to the batch file";
  EXPECT_FALSE(pc->FileExists(L"D:\\POS\\CorvelMart.exe"));
  EXPECT_TRUE(pc->FileExists(L"D:\\POS\\Data\\CorvelMart.mdf"));
}

// No engine is ticked, so the setup has to ask where the database is. The lines after SetupButton
// serve that dialog: they fill in two fields, accept a server that cannot be reached, and confirm
// with Enter.
TEST(Lifecycle, WithoutTheEngineTheScriptFillsTheDatabaseDialog) {
  RunResult r = Rehearse("korean-win7-sp1-64bit",
                         "tick ProgramBackCheckBox\n"
                         "tick ProgramPosCheckBox\n"
                         "type SetupFolderEdit \"D:\\POS\"\n"
                         "press SetupButton\n"
                         "type DBIPEdit \"192.168.0.20\"\n"
                         "type DBNameEdit \"가게DB\"\n"
                         "answer yes when \"입력한 데이터베이스 서버로 접속할 수 없습니다\"\n"
                         "key enter\n",
                         {}, UPDATE_SERVER_DIR);
  ASSERT_EQ(r.exitCode, 0) << r.transcript;
  bool shown = false, closed = false;
  for (const auto& s : OfType(r, "state")) {
    shown = shown || Has(s, "dialog shown: \\\"데이터베이스 설정\\\"");
    // A close counts only once this dialog has been shown, so an earlier "dialog closed" of
    // another dialog does not satisfy the check.
    closed = closed || (shown && Has(s, "dialog closed"));
  }
  EXPECT_TRUE(shown && closed) << r.transcript;
  EXPECT_FALSE(Has(r.transcript, "데이터베이스 설정을 하지 않고")) << "confirmed, not closed";
  auto boxes = OfType(r, "box");
  ASSERT_FALSE(boxes.empty());
  EXPECT_TRUE(Has(boxes.back(), "\"text\":\"Tavelo 마트 설치가 완료 되었습니다.\"")) << r.transcript;
  std::string config = Slurp(r.out / "drive_d" / "POS" / "Config.ini");
  // The address and name are the typed ones, while the port and user were not touched and keep the
  // values of a local install. The Korean database name is expected in code page 949.
  EXPECT_EQ(config.rfind(text::ToCodePage(L"[공통]\r\nDB_IP=192.168.0.20\r\nDB_PORT=4171\r\nDB_NAME=가게DB\r\nDB_USER=zividu\r\n", 949), 0), 0u)
      << config;
}

// Unattended: no window, no script, every box answered by the setup itself, and the exit code
// of the setup is the rehearsal's.
TEST(Rehearsal, QuietInstallOnWindows7EndsWithZero) {
  // The switch is written -Quiet here and /quiet in the next test, so both the dash and the
  // different case have to be accepted.
  RunResult r = Rehearse("korean-win7-sp1-64bit", "", {"-Quiet", "/components=back,pos", "/dir=D:\\POS"}, UPDATE_SERVER_DIR);
  ASSERT_EQ(r.exitCode, 0) << r.transcript;
  EXPECT_TRUE(fs::exists(r.out / "drive_d" / "POS" / "CorvelMart.exe")) << r.transcript;
  EXPECT_TRUE(fs::exists(r.out / "drive_d" / "POS" / "CorvelMartPOS.exe")) << r.transcript;
  auto boxes = OfType(r, "box");
  ASSERT_FALSE(boxes.empty());
  // Each box is still recorded with its text, but the answer must come from the setup and not from
  // the rehearsed technician.
  for (const auto& b : boxes) EXPECT_TRUE(Has(b, "\"by\":\"unattended\"")) << b;
  EXPECT_TRUE(Has(boxes.back(), "설치가 완료 되었습니다."));
  for (const auto& s : OfType(r, "state")) EXPECT_FALSE(Has(s, "window shown")) << "/quiet shows no window";
  ASSERT_FALSE(OfType(r, "exit").empty());
  EXPECT_TRUE(Has(OfType(r, "exit").front(), "\"code\":\"0\""));
}

// The setup's exit code is in the exit record (a Linux process status keeps only its low byte).
TEST(Rehearsal, UnattendedFailuresNameTheirCauseAndCode) {
  {
    RunResult r = Rehearse("english-win7-sp1-32bit", "", {"/quiet", "/components=back"});
    auto exits = OfType(r, "exit");
    ASSERT_FALSE(exits.empty()) << r.transcript;
    // Read from the event because the process status could not show it: 1603 keeps only 67 in its
    // low byte, and the 1639 below only 103.
    EXPECT_TRUE(Has(exits.front(), "\"code\":\"1603\"")) << exits.front();
    EXPECT_TRUE(Has(exits.front(), "KOREAN Version")) << exits.front();
  }
  {
    RunResult r = Rehearse("korean-win7-sp1-64bit", "", {"/quiet", "/engine=2019"});
    auto exits = OfType(r, "exit");
    ASSERT_FALSE(exits.empty()) << r.transcript;
    EXPECT_TRUE(Has(exits.front(), "\"code\":\"1639\"")) << exits.front();
    // The log repeats the argument as it was given, so whoever reads it can tell which switch was
    // refused.
    EXPECT_TRUE(Has(r.transcript, "/engine=2019")) << r.transcript;
    EXPECT_TRUE(OfType(r, "box").empty()) << "/quiet: the refusal is only logged";
  }
}
