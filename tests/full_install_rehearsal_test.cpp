// End to end: every component on the Korean XP example through the PowerShell restart and the
// SoftForum restart, the typical first install on the Korean Windows 7 example, and a second
// rehearsal on each end state, all against the example update server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/text.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"
#include "support/example_rehearsal.h"
#include "support/text_files.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Slurp;
using testing_support::Has;
using testing_support::Count;

using testing_support::Rehearsed;

Rehearsed Rehearse(const fs::path& machine, const fs::path& script, const fs::path& work) {
  return testing_support::RehearseExample(machine, script, work);
}
fs::path Example(const std::string& name) { return testing_support::ExampleMachine(name); }

// Checks that each text appears in the transcript after the one before it.
void ExpectInOrder(const std::string& t, const std::vector<std::pair<const char*, std::string>>& road) {
  size_t at = 0;
  for (const auto& [what, part] : road) {
    size_t found = t.find(part, at);
    ASSERT_NE(found, std::string::npos) << what << ": \"" << part << "\" missing after offset " << at << "\n" << t;
    at = found + part.size();
  }
}

// The files of the simulated PC's drives, with their contents, for before/after comparisons.
std::map<std::string, std::string> Files(const fs::path& pc, const std::string& under) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(pc / under))
    if (e.is_regular_file()) files[fs::relative(e.path(), pc).string()] = Slurp(e.path());
  return files;
}

using testing_support::ExampleScript;

// The example script with the technician keeping the database that is already there.
fs::path KeepingTheDatabase(const std::string& name, const fs::path& work) {
  fs::create_directories(work);
  fs::path script = work / ("again-" + name);
  std::ofstream(script) << "answer no when \"이미 설치되어 있습니다\"\n" << Slurp(ExampleScript(name));
  return script;
}

const char* const kTenSteps[] = {"InstallDotNetFramework", "InstallWindowsInstaller", "InstallPowerShell", "InstallSQLEngine",
                                 "InstallDatabaseFile",    "InstallProgramFiles",     "InstallVanModule",  "InstallFonts",
                                 "InstallThemesAndTools",  "RegisterProgram"};

void ExpectAllTenStepsDone(const std::string& run) {
  for (const char* step : kTenSteps) EXPECT_TRUE(Has(run, std::string("step ") + step + ": done")) << step << "\n" << run;
  EXPECT_FALSE(Has(run, "BOX (error)")) << run;
}

// A second rehearsal on an end state: the same choices, the database kept. Nothing is
// installed again that detection finds, and the registry and the files stay as they were.
void ExpectSecondRehearsalChangesNothing(const Rehearsed& first, const std::string& script, const fs::path& work,
                                         const std::vector<std::string>& notAgain) {
  Rehearsed again = Rehearse(first.pc, KeepingTheDatabase(script, work), work);
  ASSERT_EQ(again.code, 0) << again.transcript;
  ExpectAllTenStepsDone(again.transcript);
  EXPECT_FALSE(Has(again.transcript, "sp_detach_db")) << again.transcript;
  EXPECT_FALSE(Has(again.transcript, "===== RUN run 2")) << "no restart for a component that is present";
  for (const auto& package : notAgain) EXPECT_FALSE(Has(again.transcript, package + "  parameters=")) << package << " ran again";
  EXPECT_EQ(again.File("registry.reg"), first.File("registry.reg"));
  EXPECT_EQ(Files(again.pc, "drive_c"), Files(first.pc, "drive_c"));
  EXPECT_TRUE(Has(again.transcript, "Tavelo 마트 설치가 완료 되었습니다.")) << again.transcript;
}

}  // namespace

// Korean XP SP3 with nothing installed: the runtime packages, the record and the restart, then
// the setup started at the logon goes through all ten steps, the watcher answers SoftForum's
// dialog, and Windows restarts once more at the end.
TEST(FullInstallRehearsal, XpEverythingThroughBothRestartsThenAgainOnItsEndState) {
  fs::path work = simtest::MakeTempFolder();
  Rehearsed r = Rehearse(Example("korean-xp-sp3-32bit"), ExampleScript("xp-full-install.txt"), work / "1");
  ASSERT_EQ(r.code, 0) << r.transcript;
  const std::string& t = r.transcript;
  ExpectInOrder(t, {
                       {".NET 3.5", "dotnetfx35.exe  parameters=/passive /norestart /lang:KOR"},
                       {".NET 3.5 SP1 hotfix", "NDP35SP1-KB958484-x86.exe  parameters=/passive /norestart"},
                       {"Windows Installer 4.5", "WindowsXP-KB942288-v3-x86.exe  parameters=/quiet /norestart"},
                       {"PowerShell", "WindowsXP-KB926140-v5-x86-KOR.exe  parameters=/quiet /norestart"},
                       {"the resume record", "name=SetupOption"},
                       {"the restart box", "지금 'Microsoft Windows'를 재시작 해야합니다."},
                       {"the restart", "===== RESTART Windows shuts down"},
                       {"the RunOnce entry", "===== RESTART the logon runs a RunOnce entry:"},
                       {"the resumed run", "===== RUN run 2 of the setup"},
                       {"the record is read", "a saved selection was restored: the run resumes"},
                       {"the engine", "SQLEXPRWT_x86_KOR.exe  parameters="},
                       {"the database", "exec sp_attach_db N'CorvelMart'"},
                       {"the login", "sp_addsrvrolemember 'zividu','sysadmin'"},
                       {"the program files", "step InstallProgramFiles: done"},
                       {"the VAN list", "path=C:\\WINDOWS\\system32\\CorvelMartVANList.ini  result=ok"},
                       {"the marker", "name=MTV  kind=REG_DWORD  value=4"},
                       {"the SoftForum installer", "Pos_Installer.exe  show=hidden  result=ok"},
                       {"the watcher", "step TimerTimer: pressing '아니오(&N)'"},
                       {"fonts", "font: op=broadcast  message=WM_FONTCHANGE"},
                       {"themes", "-o\"C:\\WINDOWS\\Resources\\Themes\""},
                       {"registration", "step RegisterProgram: done"},
                       {"the completion box", "Tavelo 마트 설치가 완료 되었습니다."},
                       {"SoftForum's restart box", "지금 'Microsoft Windows'를 재시작 해야합니다."},
                       {"SoftForum's restart", "===== RESTART Windows shuts down"},
                   });
  ExpectAllTenStepsDone(t.substr(t.find("===== RUN run 2")));
  EXPECT_EQ(Count(t, "dotnetfx35.exe  parameters"), 1u) << "each package runs once";
  EXPECT_EQ(Count(t, "===== RUN"), 1u) << "no setup runs after SoftForum's restart";

  std::string reg = r.File("registry.reg");
  EXPECT_FALSE(Has(reg, "SetupOption")) << reg;
  EXPECT_FALSE(Has(reg, "\"CorvelMart Setup\"")) << reg;
  EXPECT_TRUE(Has(reg, "SoftForum\\XecureKeyPad POS")) << "the dialog's No lets the installer finish:\n" << reg;
  EXPECT_TRUE(Has(reg, "\"MTV\"=dword:00000004")) << reg;
  for (const char* file : {"drive_c/POS/CorvelMart.exe", "drive_c/POS/CorvelMartPOS.exe", "drive_c/POS/Config.ini", "drive_c/POS/Data/CorvelMart.mdf",
                           "drive_c/WINDOWS/system32/TOVIVanCtl.ocx", "drive_c/WINDOWS/Fonts/malgun.ttf"})
    EXPECT_TRUE(fs::exists(r.pc / file)) << file;

  ExpectSecondRehearsalChangesNothing(r, "xp-full-install.txt", work / "2",
                                      {"dotnetfx35.exe", "WindowsXP-KB926140-v5-x86-KOR.exe", "SQLEXPRWT_x86_KOR.exe", "VistaFont_KOR.exe"});
  fs::remove_all(work);
}

// The typical first install on the Korean Windows 7 example: steps 1 to 3 find nothing to do,
// the 2005 engine is installed and found, and the run ends without a restart.
TEST(FullInstallRehearsal, Windows7TypicalFirstInstallThenAgainOnItsEndState) {
  fs::path work = simtest::MakeTempFolder();
  Rehearsed r = Rehearse(Example("korean-win7-sp1-64bit"), ExampleScript("typical-first-install.txt"), work / "1");
  ASSERT_EQ(r.code, 0) << r.transcript;
  const std::string& t = r.transcript;
  ExpectAllTenStepsDone(t);
  ExpectInOrder(t, {
                       {"the engine", "SQLEXPR_ADV_KOR.exe  parameters="},
                       {"the engine is found", "fact: name=components  value=.NET 3.5, Windows Installer 5, PowerShell 1, SQL Server 9"},
                       {"the port", "name=TcpPort"},
                       {"the service again", "start MSSQLSERVER"},
                       {"the database", "exec sp_attach_db N'CorvelMart', N'D:\\POS\\Data\\CorvelMart.mdf'"},
                       {"the manifest", "CorvelSetup.ini"},
                       {"the VAN list", "CorvelMartVANList.ini  result=ok"},
                       {"themes", "Themes.7z"},
                       {"registration", "Updater.exe  parameters=martsetup"},
                       {"the completion box", "Tavelo 마트 설치가 완료 되었습니다."},
                   });
  for (const char* package : {"dotnetfx35.exe", "KB942288", "KB928439", "VistaFont_KOR.exe", "Pos_Installer.exe"})
    EXPECT_FALSE(Has(t, package)) << package << " is not needed here";
  EXPECT_FALSE(Has(t, "=====")) << "no restart on this road";
  EXPECT_TRUE(fs::exists(r.pc / "drive_c/Program Files (x86)/Microsoft SQL Server/90/Tools/Binn/SQLSVC90.DLL"));

  ExpectSecondRehearsalChangesNothing(r, "typical-first-install.txt", work / "2", {"SQLEXPR_ADV_KOR.exe"});
  fs::remove_all(work);
}
