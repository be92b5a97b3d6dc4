// The restart of the simulated PC, the whole cycle of a run that restarts Windows and resumes,
// and the rehearsal of it on the example XP store PC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "platform/text.h"
#include "rehearse/update_server.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"
#include "support/text_files.h"

namespace fs = std::filesystem;
using setup::TSetupMainForm;
using testing_support::Harness;

namespace {

using testing_support::Slurp;

const plat::RegRoot kHklm = plat::RegRoot::LocalMachine;
// The values SetupOption and SetupFolder under this key are the record that lets a run resume
// after a restart.
const wchar_t kAppKey[] = L"SOFTWARE\\CorvelPOS\\CorvelMart";
// The native view. On 64-bit Windows a 32-bit program's entries lie under Wow6432Node instead, so
// the first test looks at both.
const wchar_t kRunOnce[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// File names without folders, in the order the journal holds them. Events cleared before the call
// do not count, which lets a test look at one run alone.
std::vector<std::wstring> Started(const Harness& h) {
  std::vector<std::wstring> out;
  for (const auto& e : h.Events("program"))
    if (e.Get("op") == L"start") out.push_back(setup::FileNameOf(e.Get("file")));
  return out;
}

}  // namespace

TEST(SimRestart, ProgramsServicesAndRunOnceEntries) {
  // The RunOnce entries cover different outcomes: a batch file that also holds a line the
  // simulation does not know, a program that is not there, the setup itself in the 32-bit view,
  // and a user entry marked with "!". The services cover a start type left at its default, demand
  // and disabled.
  auto pc = MachineBuilder().Win7Sp1().Arch64().Drive(L'D', "fixed")
                .Service(L"MSSQLSERVER", L"stopped").ServiceStartTime(L"MSSQLSERVER", 3000)
                .Service(L"Spooler", L"running")
                .Service(L"Helper", L"running").Set(L"ServiceStartTypes", L"Helper", L"demand")
                .Service(L"Old", L"running").Set(L"ServiceStartTypes", L"Old", L"disabled")
                .File(L"D:\\POS\\CorvelMart.exe", "pos").File(L"D:\\POS\\keep.txt", "keep").Held(L"D:\\POS\\CorvelMart.exe", L"CorvelMart.exe")
                .AnsiFile(L"C:\\Windows\\CorvelDel.bat", L"@echo off\r\ndel \"D:\\POS\\CorvelMart.exe\"\r\nformat c:\r\ndel \"C:\\Windows\\CorvelDel.bat\"\r\n")
                .Program(L"C:\\Tools\\mark.exe", L"signed=yes\nregkey=[HKEY_CURRENT_USER\\Software\\Mark]\nreg=\"ran\"=dword:00000001")
                .Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce]\n"
                     L"\"CorvelDel.bat\"=\"\\\"C:\\\\Windows\\\\CorvelDel.bat\\\"\"\n"
                     L"\"Gone\"=\"\\\"C:\\\\Nowhere\\\\x.exe\\\"\"\n"
                     L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce]\n"
                     L"\"CorvelMart Setup\"=\"\\\"C:\\\\Users\\\\Administrator\\\\Desktop\\\\MartSetup.exe\\\"\"\n"
                     L"[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce]\n"
                     L"\"!mark\"=\"C:\\\\Tools\\\\mark.exe /once\"\n")
                .Open();
  plat::Journal journal;
  plat::MemorySink sink;
  journal.AddSink(&sink);
  pc->UseJournal(journal);
  // Without this precondition the later check that the file is deleted would not show that the
  // restart had let go of it.
  ASSERT_TRUE(pc->IsHeld(L"D:\\POS\\CorvelMart.exe"));
  uint64_t before = pc->VirtualNow();
  // This just asks for the restart; the PC goes down and comes up again in Restart() below. Until
  // then RestartAsked() stays true.
  pc->RestartWindows();
  ASSERT_TRUE(pc->RestartAsked());
  std::vector<sim::SimPlatform::LogonStart> starts = pc->Restart();

  EXPECT_FALSE(pc->RestartAsked());
  EXPECT_EQ(pc->VirtualNow(), before + sim::SimPlatform::kRestartMs);
  EXPECT_FALSE(pc->IsRunning(L"CorvelMart.exe"));
  // The batch file deleted what was held before the restart, skipped what it does not know,
  // and deleted itself; the rest of the folder stays.
  EXPECT_FALSE(pc->FileExists(L"D:\\POS\\CorvelMart.exe"));
  EXPECT_TRUE(pc->FileExists(L"D:\\POS\\keep.txt"));
  EXPECT_FALSE(pc->FileExists(L"C:\\Windows\\CorvelDel.bat"));
  // The unknown batch line must leave a trace in the log, so a skipped command is not mistaken for
  // one that was carried out.
  bool skipped = false;
  for (const auto& e : sink.OfType("log")) skipped = skipped || text::Contains(e.Get("text"), L"not understood, skipped: format c:");
  EXPECT_TRUE(skipped);
  // Every entry ran once and is gone, in both views and for the user.
  EXPECT_TRUE(pc->registry().Find(kHklm, kRunOnce)->values().empty());
  // Find must still give a key, as its result is dereferenced: the entries go, the emptied key
  // stays. That includes "Gone", whose program does not exist.
  EXPECT_TRUE(pc->registry().Find(kHklm, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce")->values().empty());
  EXPECT_TRUE(pc->registry().Find(plat::RegRoot::CurrentUser, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce")->values().empty());
  // The clock is moved on by one before the value mark.exe writes is looked at, as a program's
  // effects belong to virtual time.
  pc->Advance(1);
  EXPECT_EQ(pc->RegReadDword(plat::RegRoot::CurrentUser, L"Software\\Mark", L"ran"), 1u);
  // The setup is given back to the driver.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, L"C:\\Users\\Administrator\\Desktop\\MartSetup.exe");
  EXPECT_EQ(starts[0].arguments, L"");
  // Services as their start types say.
  EXPECT_EQ(pc->QueryServiceState(L"MSSQLSERVER"), 2u);
  pc->Advance(3000);
  EXPECT_EQ(pc->QueryServiceState(L"MSSQLSERVER"), 4u);
  EXPECT_EQ(pc->QueryServiceState(L"Spooler"), 4u);
  // Helper and Old both ran before the restart. Their start types, demand and disabled, keep them
  // from coming back.
  EXPECT_EQ(pc->QueryServiceState(L"Helper"), 1u);
  EXPECT_EQ(pc->QueryServiceState(L"Old"), 1u);
  // The journal and its sink were declared after pc and so are destroyed before it. The PC must
  // let go of them first, or it would hold a pointer to a dead journal.
  pc->SetJournal(nullptr);
}

TEST(SimRestart, BadStartTypeRefusesTheProfile) {
  // An unknown start type has to fail when the profile is opened, not later in the middle of a
  // simulated restart.
  EXPECT_THROW(MachineBuilder().Service(L"X", L"running").Set(L"ServiceStartTypes", L"X", L"sometimes").Open(), std::runtime_error);
}

// XP SP3 with nothing installed, SQL Server 2008 R2 chosen: the packages, the record, the
// restart, and the run that the logon starts, which finds everything present and goes on.
TEST(RestartCycle, PowerShellRestartThenTheResumedRunFindsTheComponents) {
  std::string error;
  auto server = rehearse::UpdateServer::Start(UPDATE_SERVER_DIR, error);
  ASSERT_TRUE(server) << error;
  Harness h(MachineBuilder().XpSp3().Korean().SetupVersion(L"1.0.0.5").FileVersion(L"C:\\WINDOWS\\system32\\msi.dll", L"3.1.4001.5512")
                .Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce]").Open());
  // Set before Start(), so the run finds the local server from its first download on.
  h.settings().updateServerAddress = text::FromUtf8(server->Address());
  h.Start();
  h.form().SQLEngineCheckBox->UserClick();
  ASSERT_TRUE(h.form().SQLEngineComboBox->UserSelect(1));
  h.form().SetupButton->UserClick();
  // The click comes back with a restart asked for and not yet carried out; the first run ends
  // here.
  ASSERT_TRUE(h.pc().RestartAsked());
  // Kept for the comparison after the restart, where the folder has to come out of the saved
  // record.
  std::wstring folder = h.form().SetupFolderEdit->caption;
  std::vector<std::wstring> firstRun = Started(h);
  // An assertion because back() follows. The PowerShell package is last, and it is the one after
  // which Windows must restart.
  ASSERT_EQ(firstRun.size(), 4u);
  EXPECT_EQ(firstRun.back(), L"WindowsXP-KB926140-v5-x86-KOR.exe");

  // Drops the first run's events, so Started(h) and Logged below see what the resumed run did.
  h.ClearEvents();
  std::vector<sim::SimPlatform::LogonStart> starts = h.pc().Restart();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, h.pc().ModulePath());
  EXPECT_FALSE(h.pc().RegValueExists(kHklm, kRunOnce, L"CorvelMart Setup")) << "Windows deletes the entry it runs";

  h.Start();
  // Taken after the second Start(), so the reference belongs to the resumed run's form.
  TSetupMainForm& f = h.form();
  EXPECT_TRUE(h.Logged(L"RestoreResumeState", L"a saved selection was restored: the run resumes"));
  // The probe reads these versions from the PC as the first run's packages left it, which is why
  // the steps below have nothing to install again.
  EXPECT_DOUBLE_EQ(f.probe.DotNetFxVersion, 3.5);
  EXPECT_DOUBLE_EQ(f.probe.InstallerVersion, 4.5);
  EXPECT_DOUBLE_EQ(f.probe.PowerShellVersion, 1.0);
  // Nobody chose anything in this run: engine and folder are restored from the record.
  EXPECT_EQ(f.SQLEngineComboBox->itemIndex(), 1);
  EXPECT_EQ(f.SetupFolderEdit->caption, folder);
  for (const std::wstring& package : Started(h))
    EXPECT_EQ(std::find(firstRun.begin(), firstRun.end(), package), firstRun.end()) << "runs again: " << text::ToUtf8(package);
  for (const wchar_t* step : {L"InstallDotNetFramework", L"InstallWindowsInstaller", L"InstallPowerShell", L"RegisterProgram"})
    EXPECT_TRUE(h.Logged(step, L"done")) << text::ToUtf8(step);
  // back() on an empty list is undefined, so the test ends here if no box was shown.
  ASSERT_FALSE(h.Boxes().empty());
  EXPECT_EQ(h.Boxes().back().text, L"Tavelo 마트 설치가 완료 되었습니다.");
  EXPECT_FALSE(h.pc().RestartAsked());
  // A record left behind would make the next ordinary start look like a resumed run.
  EXPECT_FALSE(h.pc().RegValueExists(kHklm, kAppKey, L"SetupOption"));
  EXPECT_FALSE(h.pc().RegValueExists(kHklm, kAppKey, L"SetupFolder"));
}

namespace {

struct Rehearsed {
  // Stays -1 when the command did not end by itself, so it cannot be taken for an exit code.
  int exitCode = -1;
  std::string transcript;
  fs::path out;
};

Rehearsed RehearseXp(const std::string& script, const std::string& extra) {
  // The process id keeps test processes running side by side apart, and the counter keeps the
  // calls within one process apart.
  static int counter = 0;
  Rehearsed r;
  fs::path work = fs::temp_directory_path() / ("restart-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // Process ids come round again, so a folder of an earlier process may still lie there.
  fs::remove_all(work);
  fs::create_directories(work);
  r.out = work / "pc";
  // The temporary stream closes at the end of this statement, so the script is on disk before the
  // command reads it.
  std::ofstream(work / "script.txt") << script;
  // extra stands before the "--", among the rehearsal's own options; what follows the "--" is in
  // the setup's /Name=value form.
  std::string cmd = std::string(REHEARSE_EXE) + " --machine '" + SOURCE_DIR + "/examples/machines/korean-xp-sp3-32bit' --out '" +
                    r.out.string() + "' --script '" + (work / "script.txt").string() + "' --update-server '" + UPDATE_SERVER_DIR + "' " +
                    extra + " -- /DatabasePassword=" + text::ToUtf8(testing_support::kTestPassword) + " > '" + (work / "t.txt").string() +
                    "' 2>&1";
  int status = std::system(cmd.c_str());
  // system returns a wait status, not the exit code. WEXITSTATUS means something just when
  // WIFEXITED holds; a command ended by a signal gives -1.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.transcript = Slurp(work / "t.txt");
  // The password is handed over on the command line, so each rehearsal also checks that it is not
  // printed.
  EXPECT_EQ(r.transcript.find(text::ToUtf8(testing_support::kTestPassword)), std::string::npos) << "the password is in the transcript";
  return r;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  // Each search begins one character after the last hit, so overlapping hits count too: "aa" is
  // found twice in "aaa".
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The same choice as in the cycle test above, entry 1 of the engine list, but made through the
// script's clicks on the form.
const char kXpScript[] =
    "click SQLEngineLabel\n"
    "pick SQLEngineComboBox 1\n"
    "press SetupButton\n";

}  // namespace

TEST(RestartRehearsal, XpRuntimePackagesRestartAndResume) {
  Rehearsed r = RehearseXp(kXpScript, "");
  ASSERT_EQ(r.exitCode, 0) << r.transcript;
  const std::string& t = r.transcript;
  // Each position is that of the first occurrence, and the transcript grows with time, so
  // comparing positions compares the order of events.
  size_t net = t.find("dotnetfx35.exe  parameters=/passive /norestart /lang:KOR");
  size_t hotfix = t.find("NDP35SP1-KB958484-x86.exe  parameters=/passive /norestart");
  size_t installer = t.find("WindowsXP-KB942288-v3-x86.exe  parameters=/quiet /norestart");
  size_t powerShell = t.find("WindowsXP-KB926140-v5-x86-KOR.exe  parameters=/quiet /norestart");
  size_t record = t.find("name=SetupOption");
  size_t box = t.find("지금 'Microsoft Windows'를 재시작 해야합니다.");
  size_t restart = t.find("===== RESTART Windows shuts down");
  size_t runOnce = t.find("===== RESTART the logon runs a RunOnce entry:");
  size_t second = t.find("===== RUN run 2 of the setup");
  size_t done = t.find("Tavelo 마트 설치가 완료 되었습니다.");
  // npos is the largest size_t, so a missing text in the middle of the chain fails the comparison
  // with its successor. The final text has no successor, which is why done is checked against npos
  // by itself.
  ASSERT_NE(net, std::string::npos) << t;
  EXPECT_LT(net, hotfix);
  EXPECT_LT(hotfix, installer);
  EXPECT_LT(installer, powerShell);
  EXPECT_LT(powerShell, record);
  EXPECT_LT(record, box);
  EXPECT_LT(box, restart);
  EXPECT_LT(restart, runOnce);
  EXPECT_LT(runOnce, second);
  EXPECT_LT(second, done);
  EXPECT_NE(done, std::string::npos) << t;
  // The first position alone would not show a second start after the resume, so the occurrences
  // are counted.
  EXPECT_EQ(Count(t, "dotnetfx35.exe  parameters"), 1u) << "each package runs once";
  // The end state: no record, no RunOnce entry.
  std::string reg = Slurp(r.out / "registry.reg");
  EXPECT_EQ(reg.find("SetupOption"), std::string::npos);
  EXPECT_EQ(reg.find("CorvelMart Setup"), std::string::npos);
}

TEST(RestartRehearsal, MaxRestartsStopsALoop) {
  // With a limit of 0 the first restart asked for is already one too many.
  Rehearsed r = RehearseXp(kXpScript, "--max-restarts 0");
  EXPECT_EQ(r.exitCode, 3) << r.transcript;
  EXPECT_NE(r.transcript.find("more than --max-restarts 0"), std::string::npos) << r.transcript;
  // Such a heading appears when the logon starts the setup again, as "run 2" does in the test
  // above; none means that no resumed run began.
  EXPECT_EQ(r.transcript.find("===== RUN"), std::string::npos);
  // The PC was not restarted: the entry and the record wait for the next logon.
  std::string reg = Slurp(r.out / "registry.reg");
  // Entry and record must both survive: the RunOnce entry starts the setup at the next logon, and
  // the record tells it what was chosen.
  EXPECT_NE(reg.find("CorvelMart Setup"), std::string::npos);
  EXPECT_NE(reg.find("SetupOption"), std::string::npos);
}
