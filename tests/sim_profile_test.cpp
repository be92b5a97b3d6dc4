// The machine profile: Windows facts and folders from machine.ini, saving back, the virtual
// clock, message box defaults and the system's error texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_sql.h"
#include "platform/text.h"
#include "support/machine_builder.h"

namespace fs = std::filesystem;

namespace {

// Opens in binary so line ends come back exactly as stored, which the save tests compare. A file
// that cannot be opened yields an empty string rather than an error.
std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes a profile that holds nothing but machine.ini and opens it. When the profile is refused
// the result is null and the reason is left in error, so callers check the pointer before using
// it.
std::unique_ptr<sim::SimPlatform> OpenIni(const std::string& machineIni, std::string& error) {
  fs::path folder = simtest::MakeTempFolder();
  // The stream is a temporary, so it is flushed and closed at the end of this statement. Open on
  // the next line therefore finds the whole text on disk.
  std::ofstream(folder / "machine.ini", std::ios::binary) << machineIni;
  auto pc = sim::SimPlatform::Open(folder, error);
  // The folder has one owner on each path: an opened platform deletes it on closing, while after a
  // refusal there is no platform to do so and it is removed here. Callers may use ProfileFolder()
  // as long as they keep the platform.
  if (pc) pc->DeleteFolderWhenClosed();
  else fs::remove_all(folder);
  return pc;
}

}  // namespace

// The section is written [windows] and the key version here, but [Windows] and Version in the
// second profile, so both spellings must be accepted. The numbers go in as decimal and as 0x hex.
TEST(SimProfile, WindowsFactsFromMachineIni) {
  std::string error;
  auto pc = OpenIni(
      "[windows]\r\nversion=5.2.3790\r\nServicePack=2\r\nProductType=3\r\nSuiteMask=0x0040\r\nArchitecture=amd64\r\n"
      "LanguageId=0x0412\r\nComputerName=MART-01\r\nUserName=점장\r\n",
      error);
  ASSERT_TRUE(pc) << error;
  auto v = pc->GetVersionExtended();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 5u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->build, 3790u);
  // The profile has no key for this one; 2 is the platform id Windows gives for the NT family. The
  // "Service Pack 2" text below is likewise made from the number in ServicePack.
  EXPECT_EQ(v->platformId, 2u);
  EXPECT_EQ(v->servicePackMajor, 2);
  EXPECT_EQ(v->csdVersion, L"Service Pack 2");
  EXPECT_EQ(v->productType, 3);
  EXPECT_EQ(v->suiteMask, 0x0040);
  EXPECT_EQ(pc->NativeProcessorArchitecture(), plat::kArchAmd64);
  EXPECT_EQ(pc->UserName(), L"점장");
  EXPECT_EQ(pc->ComputerName(), L"MART-01");
  EXPECT_EQ(pc->GetVersionBasic()->major, 5u);

  // The two "no" switches model a Windows that lacks the newer calls. Each of those then returns
  // an empty result, while the basic version call must still answer from the same Version line.
  auto old = OpenIni("[Windows]\r\nVersion=5.1.2600\r\nServicePack=0\r\nNativeSystemInfo=no\r\nVersionEx=no\r\n", error);
  ASSERT_TRUE(old) << error;
  EXPECT_FALSE(old->NativeProcessorArchitecture()) << "GetNativeSystemInfo missing";
  EXPECT_FALSE(old->GetVersionExtended());
  EXPECT_EQ(old->GetVersionBasic()->minor, 1u);
}

// A bad value must stop the open instead of being cut down to fit or replaced by a default.
// Several numbers are chosen so that cutting would give a plausible result: 4294967297 is 2^32 + 1
// and would become 1, 65536 would become 0 in 16 bits, and 0x10412 would become 0x0412.
TEST(SimProfile, UnreadableValuesRefuseToOpenNamingSectionAndKey) {
  // names is the section and key as the message must spell them. The dates cover a wrong layout, a
  // day February lacks, 29 February in 2025 (not a leap year) and a year too long for an integer.
  struct Case { const char* ini; const char* names; } cases[] = {
      {"[Windows]\r\nVersion=seven\r\n", "[Windows] Version"},
      {"[Windows]\r\nVersion=6.1.99999999999\r\n", "[Windows] Version"},
      {"[Windows]\r\nVersion=1.2.3.4.5\r\n", "[Windows] Version"},
      {"[Windows]\r\nServicePack=4294967297\r\n", "[Windows] ServicePack"},
      {"[Windows]\r\nServicePack=99999999999999999999\r\n", "[Windows] ServicePack"},
      {"[Windows]\r\nServicePack=65536\r\n", "[Windows] ServicePack"},
      {"[Windows]\r\nLanguageId=0x10412\r\n", "[Windows] LanguageId"},
      {"[Windows]\r\nSuiteMask=0x1FFFF\r\n", "[Windows] SuiteMask"},
      {"[Windows]\r\nProductType=256\r\n", "[Windows] ProductType"},
      {"[Windows]\r\nArchitecture=arm\r\n", "[Windows] Architecture"},
      {"[Windows]\r\nDate=15.12.2026\r\n", "[Windows] Date"},
      {"[Windows]\r\nDate=2026-02-31\r\n", "[Windows] Date"},
      {"[Windows]\r\nDate=2025-02-29 10:00:00\r\n", "[Windows] Date"},
      {"[Windows]\r\nDate=99999999999999999999-01-01\r\n", "[Windows] Date"},
      {"[Windows]\r\nTimeZone=+99999999999:00\r\n", "[Windows] TimeZone"},
      {"[Drives]\r\nC=floppy\r\n", "[Drives] C"},
      {"[FreeSpace]\r\nC=lots\r\n", "[FreeSpace] C"},
      {"[FreeSpace]\r\nC=-5G\r\n", "[FreeSpace] C"},
      {"[FreeSpace]\r\nC=20Q\r\n", "[FreeSpace] C"},
      {"[FreeSpace]\r\nC=99999999999T\r\n", "[FreeSpace] C"},
      {"[FreeSpace]\r\nCD=5G\r\n", "[FreeSpace] CD"},
      {"[Setup]\r\nFileVersion=1.x\r\n", "[Setup] FileVersion"},
      {"[Setup]\r\nFileVersion=1.65536.0.0\r\n", "[Setup] FileVersion"},
      {"[FileVersions]\r\nC:\\a.dll=1.2.3.4.5\r\n", "[FileVersions] C:\\a.dll"},
      {"[FileVersions]\r\nC:\\a.dll=99999999999999999999\r\n", "[FileVersions] C:\\a.dll"},
      {"[Services]\r\nSpooler=weird\r\n", "[Services] Spooler"},
      {"[ServiceStartTimes]\r\nSpooler=99999999999999999999\r\n", "[ServiceStartTimes] Spooler"},
      {"[Processes]\r\npos.exe=sleeping\r\n", "[Processes] pos.exe"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that a message left by one case cannot satisfy the next.
    std::string error;
    EXPECT_FALSE(OpenIni(c.ini, error)) << c.ini;
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The rest of the message is left open here, since it differs with the kind of value.
    EXPECT_EQ(error.rfind(std::string("machine.ini: ") + c.names + ": bad value", 0), 0u) << error;
  }
  // The edges that Windows' own types hold still open.
  std::string error;
  // These are the largest values that fit, one below the refused 65536 for ServicePack and for a
  // version part. 2024 is a leap year, so the 29 February refused above for 2025 is good here.
  auto pc = OpenIni("[Windows]\r\nServicePack=65535\r\nLanguageId=0xFFFF\r\nDate=2024-02-29\r\n[FileVersions]\r\nC:\\a.dll=65535.65535.65535.65535\r\n", error);
  ASSERT_TRUE(pc) << error;
  // Comparing with 65535 also shows that the number stays unsigned: held in a signed 16-bit field
  // it would read as -1.
  EXPECT_EQ(pc->GetVersionExtended()->servicePackMajor, 65535);
  EXPECT_EQ(pc->Now().month, 2);
  EXPECT_EQ(pc->Now().day, 29);
}

// Each case starts from an empty folder and make puts in whatever the case needs. A folder
// standing where a file belongs must be refused with the file's name, not treated as an empty
// file.
TEST(SimProfile, AProfileNeedsItsFiles) {
  struct Case { const char* what; std::function<void(const fs::path&)> make; const char* says; } cases[] = {
      {"no machine.ini", [](const fs::path&) {}, "no machine.ini"},
      {"machine.ini is a folder", [](const fs::path& f) { fs::create_directories(f / "machine.ini"); }, "machine.ini in"},
      {"registry.reg is a folder",
       [](const fs::path& f) {
         // A readable machine.ini comes first, so that registry.reg is what stops the open and not
         // the missing machine.ini of the first case.
         std::ofstream(f / "machine.ini") << "[Windows]\r\n";
         fs::create_directories(f / "registry.reg");
       },
       "registry.reg in"},
  };
  for (const auto& c : cases) {
    fs::path folder = simtest::MakeTempFolder();
    c.make(folder);
    std::string error;
    EXPECT_FALSE(sim::SimPlatform::Open(folder, error)) << c.what;
    // Only a fragment is looked for, because the folder is a fresh temporary one and its path is
    // not known when the table is written.
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    fs::remove_all(folder);
  }
}

// Each file of the profile is read whole, so one that never ends or is too large is refused by
// name; a value that cannot be read is named by its own key, and nothing is guessed.
TEST(SimProfile, FilesAndValuesThatCannotBeReadAreNamed) {
  // A password value in the form the profile accepts. The Sysadmin case needs it so that the flag
  // is the only thing wrong with that login, and the good profile at the end uses it again.
  const std::wstring hash = sim::SqlPasswordHash(L"sa", L"x");
  // Here error is the complete message, with %s where the profile's folder appears. The pipe case
  // must be refused by its file type: an ordinary open for reading would wait for a writer and the
  // test would hang.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string error;
  } cases[] = {
      {"registry.reg past the size limit",
       [](const fs::path& f) {
         std::ofstream(f / "registry.reg") << "Windows Registry Editor Version 5.00\r\n";
         // Growing the file by resize needs no 64 MiB of text to be written. 64 << 20 is 67108864
         // bytes, and the extra one puts the file just past the limit.
         fs::resize_file(f / "registry.reg", (uintmax_t{64} << 20) + 1);
       },
       "registry.reg in %s is larger than 64 MiB"},
      {"sqlserver.ini a pipe that nobody writes",
       [](const fs::path& f) { ASSERT_EQ(mkfifo((f / "sqlserver.ini").c_str(), 0600), 0); },
       "sqlserver.ini: is not a regular file"},
      {"a login's Windows flag that is no yes or no",
       [](const fs::path& f) { std::ofstream(f / "sqlserver.ini") << "[Engine]\nVersion=11.0\n[Login.x]\nWindows=perhaps\n"; },
       "sqlserver.ini: [Login.x] Windows: bad value 'perhaps' (yes or no)"},
      {"a login's Sysadmin flag that is no yes or no",
       [&](const fs::path& f) { std::ofstream(f / "sqlserver.ini") << "[Engine]\nVersion=11.0\n[Login.sa]\nPassword=" << text::ToUtf8(hash) << "\nSysadmin=often\n"; },
       "sqlserver.ini: [Login.sa] Sysadmin: bad value 'often' (yes or no)"},
      {"a kept password that is not 64 hex digits",
       [](const fs::path& f) { std::ofstream(f / "sqlserver.ini") << "[Engine]\nVersion=11.0\n[Login.x]\nPassword=sha256:zz\n"; },
       "sqlserver.ini: [Login.x] Password: not a kept password (sha256: and 64 hex digits)"},
      {"a password written as itself is not shown",
       [](const fs::path& f) { std::ofstream(f / "sqlserver.ini") << "[Engine]\nVersion=11.0\n[Login.x]\nPassword=quelbin\n"; },
       "sqlserver.ini: [Login.x] Password: not a kept password (sha256: and 64 hex digits)"},
      {"a database's InUse that is no yes or no",
       [](const fs::path& f) { std::ofstream(f / "sqlserver.ini") << "[Engine]\nVersion=11.0\n[Database.CorvelMart]\nInUse=sometimes\n"; },
       "sqlserver.ini: [Database.CorvelMart] InUse: bad value 'sometimes' (yes or no)"},
      {"a mutex name that is not one",
       [](const fs::path& f) { std::ofstream(f / "machine.ini", std::ios::app) << "[Mutexes]\r\na\\b=MartSetup.exe\r\n"; },
       "machine.ini: [Mutexes] a\\b: bad name (a mutex name: Global\\ or Local\\ and a name without a backslash, or a name alone)"},
      {"a mutex without the program holding it",
       [](const fs::path& f) { std::ofstream(f / "machine.ini", std::ios::app) << "[Mutexes]\r\nGlobal\\x=\r\n"; },
       "machine.ini: [Mutexes] Global\\x: bad value '' (the image of the program holding it)"},
  };
  for (const auto& c : cases) {
    fs::path folder = simtest::MakeTempFolder();
    // Written before make runs, because the mutex cases append their section to this file and the
    // other cases need a good machine.ini to get as far as the file they spoil.
    std::ofstream(folder / "machine.ini") << "[Windows]\r\nVersion=6.1.7601\r\n";
    c.make(folder);
    std::string error, expected = c.error;
    // Only messages that carry the folder contain %s; the others are compared as they stand.
    if (size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, folder.string());
    EXPECT_FALSE(sim::SimPlatform::Open(folder, error)) << c.what;
    // The whole text is compared, not a part. That is what proves the password case: its expected
    // message does not contain the word written in the file, so a message that echoed it would
    // fail here.
    EXPECT_EQ(error, expected) << c.what;
    fs::remove_all(folder);
  }
  // The words a flag may be written with still open.
  fs::path folder = simtest::MakeTempFolder();
  std::ofstream(folder / "machine.ini") << "[Windows]\r\nVersion=6.1.7601\r\n";
  // Between them the flags use No, TRUE, 1 and yes, so case does not matter and digits count as
  // well. The second login has a backslash in its section name and no Password, being a Windows
  // login.
  std::ofstream(folder / "sqlserver.ini") << "[Engine]\nVersion=11.0\n[Login.sa]\nPassword=" << text::ToUtf8(hash)
                                          << "\nWindows=No\nSysadmin=TRUE\n[Login.BUILTIN\\Users]\nWindows=1\n[Database.a]\nInUse=yes\n";
  std::string error;
  // The opened platform is a temporary that is gone after this check, and it was not told to
  // delete its folder, so the folder is removed by hand below.
  EXPECT_TRUE(sim::SimPlatform::Open(folder, error)) << error;
  fs::remove_all(folder);
}

// Expected paths are written out in full for each machine, so a wrong default shows up as a plain
// difference. A machine is Korean unless English() is called, and its user is Administrator unless
// User() names one.
TEST(SimProfile, FoldersByWindowsVersionLanguageAndBitness) {
  struct Case {
    const char* what;
    MachineBuilder machine;
    const wchar_t* windows;
    const wchar_t* temp;
    const wchar_t* programFiles;
    const wchar_t* commonDesktop;
    const wchar_t* commonPrograms;
    const wchar_t* setup;
  };
  // On the 64-bit machine Program Files is the (x86) folder, which is what Windows gives a 32-bit
  // program. The XP rows differ from each other only in the localized folder names; Temp and
  // Program Files stay English on both.
  const Case cases[] = {
      {"Korean XP", MachineBuilder().XpSp3().User(L"pos"), L"C:\\WINDOWS",
       L"C:\\Documents and Settings\\pos\\Local Settings\\Temp", L"C:\\Program Files",
       L"C:\\Documents and Settings\\All Users\\바탕 화면", L"C:\\Documents and Settings\\All Users\\시작 메뉴\\프로그램",
       L"C:\\Documents and Settings\\pos\\바탕 화면\\MartSetup.exe"},
      {"English XP", MachineBuilder().XpSp3().English().User(L"pos"), L"C:\\WINDOWS",
       L"C:\\Documents and Settings\\pos\\Local Settings\\Temp", L"C:\\Program Files",
       L"C:\\Documents and Settings\\All Users\\Desktop", L"C:\\Documents and Settings\\All Users\\Start Menu\\Programs",
       L"C:\\Documents and Settings\\pos\\Desktop\\MartSetup.exe"},
      {"64-bit Windows 7", MachineBuilder().Win7Sp1().Arch64(), L"C:\\Windows", L"C:\\Users\\Administrator\\AppData\\Local\\Temp",
       L"C:\\Program Files (x86)", L"C:\\Users\\Public\\Desktop", L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
       L"C:\\Users\\Administrator\\Desktop\\MartSetup.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pc = c.machine.Open();
    EXPECT_EQ(pc->WindowsDirectory(), c.windows);
    // Built from the expected Windows folder instead of a column of its own, as system32 and Fonts
    // sit below it on all three machines.
    EXPECT_EQ(pc->SystemDirectory(), std::wstring(c.windows) + L"\\system32");
    EXPECT_EQ(pc->TempPath(), c.temp);
    EXPECT_EQ(pc->GetSpecialFolder(plat::SpecialFolder::ProgramFiles), c.programFiles);
    EXPECT_EQ(pc->GetSpecialFolder(plat::SpecialFolder::CommonDesktop), c.commonDesktop);
    EXPECT_EQ(pc->GetSpecialFolder(plat::SpecialFolder::CommonPrograms), c.commonPrograms);
    EXPECT_EQ(pc->GetSpecialFolder(plat::SpecialFolder::Fonts), std::wstring(c.windows) + L"\\Fonts");
    EXPECT_EQ(pc->ModulePath(), c.setup);
    // Paths alone are not enough: a freshly opened machine must also have the Temp folder, the
    // setup program and kernel32.dll on its simulated disk, without the case asking for them.
    EXPECT_TRUE(pc->FolderExists(c.temp)) << "a PC's usual folders exist";
    EXPECT_TRUE(pc->FileExists(c.setup)) << "the running setup is there";
    EXPECT_TRUE(pc->FileExists(std::wstring(c.windows) + L"\\system32\\kernel32.dll"));
  }
}

TEST(SimProfile, NamedFoldersWinAndAnEmptyTempFails) {
  // The Windows folder is given with a trailing backslash and must come back without it, or
  // joining "\system32" would double the separator. An empty Temp is a setting in its own right:
  // it makes TempPath fail and does not bring back the default.
  auto pc = MachineBuilder().KnownFolder(L"Windows", L"D:\\WINNT\\").Drive(L'D', "fixed").TempFolder(L"").NoKernel32().Open();
  EXPECT_EQ(pc->WindowsDirectory(), L"D:\\WINNT");
  EXPECT_EQ(pc->SystemDirectory(), L"D:\\WINNT\\system32") << "follows the Windows folder";
  // Cleared first, so that a nonzero code afterwards can only come from the failing TempPath call.
  pc->SetLastError(0);
  EXPECT_EQ(pc->TempPath(), L"");
  EXPECT_NE(pc->LastError(), 0u);
  EXPECT_FALSE(pc->FileExists(L"D:\\WINNT\\system32\\kernel32.dll"));
}

TEST(SimProfile, SetupStampAndFileVersions) {
  auto pc = MachineBuilder().SetupPath(L"C:\\T\\7ZipSfx.002\\MartSetup.exe").SetupVersion(L"1.0.0.5")
                .FileVersion(L"C:\\Windows\\system32\\kernel32.dll", L"10.0.19041.1").Open();
  EXPECT_EQ(pc->ModulePath(), L"C:\\T\\7ZipSfx.002\\MartSetup.exe");
  auto setup = pc->GetFileVersion(pc->ModulePath());
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->ms, 0x00010000u);
  EXPECT_EQ(setup->ls, 0x00000005u);
  auto kernel = pc->GetFileVersion(L"C:\\Windows\\system32\\kernel32.dll");
  ASSERT_TRUE(kernel);
  EXPECT_EQ(kernel->ms, (10u << 16) | 0u);
  EXPECT_EQ(kernel->ls, (19041u << 16) | 1u);
  // The word "none" stands for a file without version information, so the lookup gives an empty
  // result instead of 0.0.0.0.
  auto none = MachineBuilder().SetupVersion(L"none").Open();
  EXPECT_FALSE(none->GetFileVersion(none->ModulePath()));
}

// Changes made through the running machine must reach machine.ini, while entries that were not
// touched stay. It is checked twice: in the raw text, then by opening the saved folder as a new
// machine.
TEST(SimProfile, SaveKeepsTheFileAndWritesTheNewState) {
  auto pc = MachineBuilder()
                .Set(L"Windows.1", L"Caption", L"SoftForum 설치").Set(L"Windows.1", L"Buttons", L"예|아니요")
                .Service(L"MSSQL$SQLEXPRESS", L"stopped").Running(L"explorer.exe")
                .Held(L"C:\\a.dll", L"pos.exe").File(L"C:\\a.dll", "").Open();
  // 4 is the Windows code for a running service; the file must hold the word "running" instead of
  // the number.
  pc->SetServiceState(L"MSSQL$SQLEXPRESS", 4);
  // pos.exe is known here as the holder of C:\a.dll. Ending it must release the file as well,
  // which is why its name may not remain anywhere in the saved text.
  pc->EndProgram(L"pos.exe");
  ASSERT_TRUE(pc->Save());
  std::wstring ini = text::FromUtf8(ReadHost(pc->ProfileFolder() / "machine.ini"));
  EXPECT_NE(ini.find(L"[Windows.1]\r\nCaption=SoftForum 설치\r\nButtons=예|아니요"), std::wstring::npos) << text::ToUtf8(ini);
  EXPECT_NE(ini.find(L"MSSQL$SQLEXPRESS=running"), std::wstring::npos);
  EXPECT_NE(ini.find(L"explorer.exe=running"), std::wstring::npos);
  EXPECT_EQ(ini.find(L"pos.exe"), std::wstring::npos) << "an ended program and its held file are gone";
  std::string error;
  // A second platform reads the state from disk, so these checks cannot pass on what the first one
  // still has in memory.
  auto again = sim::SimPlatform::Open(pc->ProfileFolder(), error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->QueryServiceState(L"MSSQL$SQLEXPRESS"), 4u);
  EXPECT_TRUE(again->IsRunning(L"explorer.exe"));
  EXPECT_FALSE(again->IsHeld(L"C:\\a.dll"));
  // A service the profile does not list has state 0, which is distinct from the code of a stopped
  // one.
  EXPECT_EQ(again->QueryServiceState(L"Absent"), 0u);
}

// The text holds what a rewrite would easily lose: bare \n line ends, a comment line, a comment
// after a value, and z.dll listed before a.dll. Saving must return it byte for byte, which works
// as a check because both helpers use binary mode.
TEST(SimProfile, SavingAnUnchangedProfileChangesNothing) {
  const std::string ini =
      "; a store PC\n[Windows]\nVersion=5.1.2600\nServicePack=3\nEmbedded=yes\n\n[Services]\nSpooler=running ; printing\n\n"
      "[FileVersions]\nC:\\z.dll=1.0.0.0\nC:\\a.dll=none\n\n"
      "[Firewall]\nRule1=netsh firewall add portopening TCP 4171 SQL ENABLE\n";
  std::string error;
  auto pc = OpenIni(ini, error);
  ASSERT_TRUE(pc) << error;
  // Embedded=yes has no field of its own; it appears as one bit of the suite mask. Masking first
  // keeps the check independent of other bits.
  EXPECT_EQ(pc->GetVersionExtended()->suiteMask & plat::kSuiteEmbeddedNt, plat::kSuiteEmbeddedNt);
  ASSERT_TRUE(pc->Save());
  EXPECT_EQ(ReadHost(pc->ProfileFolder() / "machine.ini"), ini) << "comments, order and line ends kept";
}

// Time moves only by what the test asks for, so exact values can be compared. The tick count
// starts at 0 whatever date the machine is given.
TEST(SimProfile, VirtualClock) {
  auto pc = MachineBuilder().Date(L"2026-12-31 23:59:30").Open();
  EXPECT_EQ(pc->TickCount(), 0u);
  pc->Sleep(45 * 1000);
  EXPECT_EQ(pc->TickCount(), 45000u);
  plat::LocalTime t = pc->Now();
  // 23:59:30 plus 45 seconds is 00:00:15 of the next day, which carries through minute, hour, day,
  // month and year at once. Comparing vectors shows all six parts when one is wrong.
  EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}), std::vector<int>({2027, 1, 1, 0, 0, 15}));
  plat::Journal journal;
  plat::MemorySink sink;
  journal.AddSink(&sink);
  // From here the journal takes its times from this machine's clock: 45000 ms slept plus 5 ms
  // advanced gives the 45005 expected on the note.
  pc->UseJournal(journal);
  pc->Advance(5);
  journal.Note(L"now");
  EXPECT_EQ(sink.events.back().virtualMs, 45005u);
}

// Without a hook no one is there to press a button, so the answer is the default one: the first
// button, or the second when kDefButton2 is set. That turns Yes into No for the same yes-or-no
// box.
TEST(SimProfile, MessageBoxesGetTheirDefaultButtonUnlessHooked) {
  auto pc = MachineBuilder().Open();
  struct Case {
    unsigned flags;
    int answer;
  };
  const Case cases[] = {
      {plat::mb::kOk | plat::mb::kIconError, plat::kIdOk},
      {plat::mb::kYesNo | plat::mb::kIconQuestion, plat::kIdYes},
      {plat::mb::kYesNo | plat::mb::kDefButton2, plat::kIdNo},
  };
  for (const auto& c : cases) EXPECT_EQ(pc->MessageBox(L"text", L"caption", c.flags), c.answer) << c.flags;
  std::wstring seen;
  // Once set, the hook decides the answer: this box would otherwise return Yes. It also receives
  // the text, kept in seen to show that it arrives unchanged.
  pc->onMessageBox = [&](const std::wstring& t, const std::wstring&, unsigned) {
    seen = t;
    return plat::kIdNo;
  };
  EXPECT_EQ(pc->MessageBox(L"질문", L"caption", plat::mb::kYesNo), plat::kIdNo);
  EXPECT_EQ(seen, L"질문");
  // With no hook the folder dialog acts as if cancelled and returns an empty result.
  EXPECT_FALSE(pc->BrowseForFolder(L"폴더"));
  pc->onBrowseForFolder = [](const std::wstring&) { return std::optional<std::wstring>(L"D:\\POS"); };
  EXPECT_EQ(pc->BrowseForFolder(L"폴더"), L"D:\\POS");
}

TEST(SimProfile, FreeSpaceOfEachDrive) {
  std::string error;
  // The second key is written d: in lower case with a colon and must still mean drive D. Sizes are
  // accepted as G and as MB, both counted in powers of 1024.
  auto pc = OpenIni("[Drives]\r\nC=fixed\r\nD=fixed\r\nE=fixed\r\n[FreeSpace]\r\nC=20G\r\nd:=512MB\r\n", error);
  ASSERT_TRUE(pc) << error;
  // Free space is reported only for a folder that exists, as the last check shows, so the host
  // folders behind the three drives are made before asking.
  for (const char* folder : {"drive_c/Src", "drive_d", "drive_e"}) std::filesystem::create_directories(pc->ProfileFolder() / folder);
  // 20 shifted by 30 is 21474836480 bytes, more than 32 bits hold, hence the ull.
  EXPECT_EQ(pc->DiskFreeBytes(L"C:\\Src\\"), 20ull << 30);
  EXPECT_EQ(pc->DiskFreeBytes(L"D:\\"), 512ull << 20);
  EXPECT_EQ(pc->DiskFreeBytes(L"E:\\"), 100ull << 30) << "a drive not named: the default";
  EXPECT_FALSE(pc->DiskFreeBytes(L"C:\\No such folder"));
  // 2 is the Windows code for "file not found"; the failed query must set it along with the empty
  // result.
  EXPECT_EQ(pc->LastError(), 2u);
}

// The texts end in a line break, as those from Windows do, and callers get it included. A code
// without a text of its own, such as 98765, still gives a sentence with the number in it.
TEST(SimProfile, SystemErrorTextsInTheMachinesLanguage) {
  auto korean = MachineBuilder().Open();
  auto english = MachineBuilder().English().Open();
  struct Case {
    uint32_t code;
    const wchar_t* korean;
    const wchar_t* english;
  };
  const Case cases[] = {
      {0, L"작업을 완료했습니다.\r\n", L"The operation completed successfully.\r\n"},
      {2, L"지정된 파일을 찾을 수 없습니다.\r\n", L"The system cannot find the file specified.\r\n"},
      {3, L"지정된 경로를 찾을 수 없습니다.\r\n", L"The system cannot find the path specified.\r\n"},
      {5, L"액세스가 거부되었습니다.\r\n", L"Access is denied.\r\n"},
      {32, L"다른 프로세스가 파일을 사용 중이기 때문에 프로세스가 액세스 할 수 없습니다.\r\n",
       L"The process cannot access the file because it is being used by another process.\r\n"},
      {59, L"예기치 않은 네트워크 오류가 발생했습니다.\r\n", L"An unexpected network error occurred.\r\n"},
      {80, L"파일이 있습니다.\r\n", L"The file exists.\r\n"},
      {183, L"파일이 이미 있으므로 만들 수 없습니다.\r\n", L"Cannot create a file when that file already exists.\r\n"},
      {145, L"디렉터리가 비어 있지 않습니다.\r\n", L"The directory is not empty.\r\n"},
      {206, L"파일 이름이나 확장명이 너무 깁니다.\r\n", L"The filename or extension is too long.\r\n"},
      {21, L"장치가 준비되지 않았습니다.\r\n", L"The device is not ready.\r\n"},
      {112, L"디스크 공간이 부족합니다.\r\n", L"There is not enough space on the disk.\r\n"},
      // A signature WinVerifyTrust refuses.
      {0x800B0100, L"주체에 서명이 없습니다.\r\n", L"No signature was present in the subject.\r\n"},
      {0x800B0004, L"지정한 작업에 대해 주체를 신뢰할 수 없습니다.\r\n", L"The subject is not trusted for the specified action.\r\n"},
      {98765, L"알 수 없는 오류(98765)가 발생했습니다.\r\n", L"Unknown error (98765).\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(korean->SystemErrorText(c.code), c.korean) << c.code;
    EXPECT_EQ(english->SystemErrorText(c.code), c.english) << c.code;
  }
  // 949 is the Korean ANSI code page and 1252 the Western European one, so the language setting
  // governs more than the message texts.
  EXPECT_EQ(korean->AnsiCodePage(), 949u);
  EXPECT_EQ(english->AnsiCodePage(), 1252u);
}

// Set must disturb the surrounding text as little as it can. The rows cover an empty text, a key
// found despite different case (the file's own spelling K stays, the old note goes), a new key put
// before the blank line that ends its section, and a new section after a last line without a line
// end.
TEST(SimProfile, IniTextEdits) {
  struct Case {
    const wchar_t* before;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* after;
  };
  const Case cases[] = {
      {L"", L"S", L"k", L"[S]\r\nk=v\r\n"},
      {L"[S]\r\nK = old ; note\r\n", L"s", L"k", L"[S]\r\nK=v\r\n"},
      {L"[S]\r\na=1\r\n\r\n[T]\r\n", L"S", L"b", L"[S]\r\na=1\r\nb=v\r\n\r\n[T]\r\n"},
      {L"top=1\r\n[T]\r\nx=1", L"U", L"k", L"top=1\r\n[T]\r\nx=1\r\n\r\n[U]\r\nk=v\r\n"},
  };
  for (const auto& c : cases) {
    sim::IniText ini(c.before);
    ini.Set(c.section, c.key, L"v");
    EXPECT_EQ(ini.ToText(), c.after) << text::ToUtf8(c.before);
  }
}

// Ties the documentation to the code: the sample in the format description is opened as a real
// profile, so changing one without the other fails here.
TEST(SimProfile, TheDocumentedExampleOpensAsDescribed) {
  // Found from this source file's own path, two levels up and then docs, so the sources must still
  // be where they were compiled. If the document cannot be read, md is empty and the ASSERT below
  // stops the test.
  fs::path doc = fs::path(__FILE__).parent_path().parent_path() / "docs" / "profile-format.md";
  std::string md = ReadHost(doc);
  size_t start = md.find("```ini\n");
  ASSERT_NE(start, std::string::npos) << doc;
  // Skips the 7 characters of the opening fence: three backquotes, "ini" and the line feed. The
  // sample then runs up to the next fence.
  start += 7;
  std::string error;
  auto pc = OpenIni(md.substr(start, md.find("```", start) - start), error);
  ASSERT_TRUE(pc) << error;
  EXPECT_EQ(pc->GetVersionExtended()->csdVersion, L"Service Pack 1");
  EXPECT_EQ(pc->NativeProcessorArchitecture(), plat::kArchAmd64);
  EXPECT_EQ(pc->TempPath(), L"C:\\Users\\Administrator\\AppData\\Local\\Temp") << "end-of-line comments are not values";
  EXPECT_EQ(pc->GetDriveType(L"E:\\"), plat::DriveType::CdRom);
  EXPECT_EQ(pc->QueryServiceState(L"MSSQL$SQLEXPRESS"), 4u);
  EXPECT_TRUE(pc->IsHeld(L"D:\\Tavelo\\MartPOS\\CorvelMart.exe"));
  EXPECT_TRUE(pc->IsRunning(L"CorvelMart.exe"));
  // The size is asserted, not just expected, because the next line reads element 0 and must not
  // run on an empty list. The declared windows below are handled the same way.
  ASSERT_EQ(pc->FirewallRules().size(), 1u);
  EXPECT_EQ(pc->FirewallRules()[0], L"netsh firewall add portopening TCP 4171 \"SQL Server\" ENABLE");
  EXPECT_EQ(pc->GetFileVersion(pc->ModulePath())->ls, 5u);
  ASSERT_EQ(pc->DeclaredWindows().size(), 1u);
  EXPECT_EQ(pc->DeclaredWindows()[0].className, L"#32770");
  // The outer parentheses keep the comma between the two button names from being taken as a
  // separator of macro arguments.
  EXPECT_EQ(pc->DeclaredWindows()[0].buttons, (std::vector<std::wstring>{L"예", L"아니요"}));
}
