// Decisions that need no I/O, as tables.
#include <gtest/gtest.h>

#include "core/setup_folder_rules.h"
#include "app/selection_rules.h"
#include "core/settings.h"
#include "app/setup_main.h"
#include "app/startup_rules.h"
#include "fetch/download.h"
#include "fetch/runner.h"
#include "platform/text.h"
#include "probe/leftovers.h"
#include "probe/windows_facts.h"

using namespace setup;

TEST(StartupRules, WindowsAgeRefusal) {
  struct Case { int major, minor, sp; bool refused; } cases[] = {
      {4, 0, 6, true}, {5, 0, 4, true}, {5, 1, 0, true}, {5, 1, 1, true}, {5, 1, 2, false}, {5, 1, 3, false},
      {5, 2, 0, false}, {6, 0, 0, false}, {6, 1, 1, false}, {10, 0, 0, false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsWindowsTooOld(c.major, c.minor, c.sp), c.refused) << c.major << "." << c.minor << " SP" << c.sp;
}

TEST(StartupRules, UninstallArgumentAnyCase) {
  EXPECT_TRUE(IsUninstallArgument(L"/uninstall"));
  EXPECT_TRUE(IsUninstallArgument(L"/UNINSTALL"));
  EXPECT_TRUE(IsUninstallArgument(L"/UnInstall"));
  EXPECT_FALSE(IsUninstallArgument(L"uninstall"));
  EXPECT_FALSE(IsUninstallArgument(L"/uninstall "));
  EXPECT_FALSE(IsUninstallArgument(L""));
}

TEST(StartupRules, VanMarker) {
  struct Case { int marker; bool refuses; const wchar_t* name; } cases[] = {
      {-1, false, nullptr}, {4, false, nullptr}, {0, true, L"QELM (퀠름)"}, {12, true, L"Delvane (델베인)"},
      {3, true, L"SAVK (사브크)"}, {13, true, L"VAN 13"}, {-5, false, nullptr}};
  for (const Case& c : cases) {
    EXPECT_EQ(MarkerRefuses(c.marker, EditionVanIndex), c.refuses) << c.marker;
    if (c.name) EXPECT_EQ(MarkerVanDisplayName(c.marker), c.name);
  }
}

TEST(StartupRules, SetupPackagePath) {
  EXPECT_EQ(SetupPackagePath(L"D:\\pkg", true), L"D:\\pkg\\MartSetup.exe");
  EXPECT_EQ(SetupPackagePath(L"D:\\pkg\\", true), L"D:\\pkg\\MartSetup.exe");
  EXPECT_EQ(SetupPackagePath(L"D:\\missing", false), L"");
  EXPECT_EQ(SetupPackagePath(L"", false), L"");
}

TEST(SharedHelpers, TextToInteger) {
  struct Case { const wchar_t* text; int32_t value; } cases[] = {
      {L"4171", 4171}, {L"", 0}, {L"1234567890", 0}, {L"123456789", 123456789}, {L"12a", 0},
      {L"-5", -5}, {L"+7", 7}, {L"-", 0}, {L" 1", 0}, {L"0010", 10}};
  for (const Case& c : cases) EXPECT_EQ(text::TextToInteger(c.text), c.value) << text::ToUtf8(c.text);
}

TEST(SharedHelpers, TextToFloat) {
  EXPECT_DOUBLE_EQ(text::TextToFloat(L""), 0);
  EXPECT_DOUBLE_EQ(text::TextToFloat(L"2.8"), 2.8);
  EXPECT_DOUBLE_EQ(text::TextToFloat(L"10.5"), 10.5);
  EXPECT_DOUBLE_EQ(text::TextToFloat(L"abc"), 0);
  EXPECT_DOUBLE_EQ(text::TextToFloat(L"3.5x"), 0);
}

TEST(SharedHelpers, AddBackslashAndCaption) {
  EXPECT_EQ(text::AddBackslash(L""), L"");
  EXPECT_EQ(text::AddBackslash(L"C:\\"), L"C:\\");
  EXPECT_EQ(text::AddBackslash(L"C:\\POS"), L"C:\\POS\\");
  EXPECT_EQ(TSetupMainForm::SetupCaption(), L"TOVI Tavelo Mart Setup");
  EXPECT_EQ(text::Format(L"%s 설치가 완료 되었습니다.", {L"Tavelo 마트"}), L"Tavelo 마트 설치가 완료 되었습니다.");
  EXPECT_EQ(text::Format(L"%d%% %s", {L"5", L"x"}), L"5% x");
}

TEST(ProductTables, PairedColumnsAgree) {
  for (int i = 0; i < VanCount; ++i)
    EXPECT_EQ(std::wstring(VanNames[i + VanCount]).rfind(std::wstring(VanNames[i]) + L" (", 0), 0u) << i;
  EXPECT_EQ(VanNames[EditionVanIndex], L"TOVI");
  EXPECT_EQ(VanNames[EditionVanIndex + VanCount], L"TOVI (토비)");
  EXPECT_EQ(BackOfficePrograms[2], L"Tavelo 마트 관리");
  EXPECT_EQ(PosPrograms[3], L"Tavelo 마트 POS");
  EXPECT_TRUE(PostInstallRuns[1].file.empty() && PostInstallRuns[2].file.empty());
  EXPECT_EQ(PostInstallRuns[0].argument, L"martsetup");
  EXPECT_EQ(ProgramWindows[4], L"TCorvelMartForm");
}

TEST(WindowsFacts, Decisions) {
  using plat::OsVersionBasic;
  using plat::OsVersionEx;
  auto ex = [](uint32_t ma, uint32_t mi, uint16_t sp, uint8_t type, uint16_t suite = 0) {
    OsVersionEx v;
    v.major = ma;
    v.minor = mi;
    v.platformId = 2;
    v.servicePackMajor = sp;
    v.productType = type;
    v.suiteMask = suite;
    return std::optional<OsVersionEx>(v);
  };
  std::optional<uint16_t> x86 = plat::kArchX86, amd64 = plat::kArchAmd64, ia64 = plat::kArchIa64, none;
  struct Case {
    const char* what;
    std::optional<OsVersionEx> ex;
    std::wstring kernel;
    std::optional<uint16_t> arch;
    WindowsFacts expect;
  } cases[] = {
      {"XP SP3 32-bit", ex(5, 1, 3, 1), L"5.1", x86, {5, 1, 3, false, false, false}},
      {"Server 2003", ex(5, 2, 2, 3), L"5.2", x86, {5, 2, 2, true, false, false}},
      {"XP x64 (5.2 workstation)", ex(5, 2, 2, 1), L"5.2", amd64, {5, 2, 2, true, true, false}},
      {"7 SP1 64-bit", ex(6, 1, 1, 1), L"6.1", amd64, {6, 1, 1, false, true, false}},
      {"kernel32 10.0 wins over 6.2", ex(6, 2, 0, 1), L"10.0", amd64, {10, 0, 0, false, true, false}},
      {"kernel32 absent", ex(6, 2, 0, 1), L"", amd64, {6, 2, 0, false, true, false}},
      {"kernel32 without a version resource", ex(6, 1, 1, 1), L"65535.65535", x86, {65535, 65535, 1, false, false, false}},
      {"no GetNativeSystemInfo", ex(5, 1, 2, 1), L"5.1", none, {5, 1, 2, false, false, false}},
      {"domain controller counts as server", ex(6, 1, 1, 2), L"6.1", amd64, {6, 1, 1, true, true, false}},
      {"IA64", ex(5, 2, 1, 3), L"5.2", ia64, {5, 2, 1, true, true, false}},
      {"embedded", ex(5, 1, 2, 1, 0x40), L"5.1", x86, {5, 1, 2, false, false, true}},
      {"extended query failed: basic numbers stand", std::nullopt, L"6.1", amd64, {6, 1, 0, false, false, false}},
  };
  for (const Case& c : cases) {
    WindowsFacts f = DecideWindowsFacts(OsVersionBasic{6, 1, 7601, 2}, c.ex, c.kernel, c.arch);
    EXPECT_EQ(f.major, c.expect.major) << c.what;
    EXPECT_EQ(f.minor, c.expect.minor) << c.what;
    EXPECT_EQ(f.servicePack, c.expect.servicePack) << c.what;
    EXPECT_EQ(f.server, c.expect.server) << c.what;
    EXPECT_EQ(f.is64bit, c.expect.is64bit) << c.what;
    EXPECT_EQ(f.embedded, c.expect.embedded) << c.what;
  }
}

TEST(WindowsFacts, VersionTexts) {
  EXPECT_EQ(FormatVersionStamp({(1u << 16) | 0, (0u << 16) | 5}), L"0001.00.00.5");
  EXPECT_EQ(FormatVersionStamp({(2009u << 16) | 100, (1600u << 16) | 1}), L"2009.100.1600.1");
  EXPECT_EQ(FormatVersionStamp({(10u << 16) | 50, (4000u << 16) | 0}), L"0010.50.4000.0");
  EXPECT_EQ(FormatMajorMinor((6u << 16) | 1), L"6.1");
  EXPECT_EQ(FormatMajorMinor(0xFFFFFFFFu), L"65535.65535");
}

TEST(SelectionRules, EditionRulesPerWindows) {
  struct Case { const char* what; int picked, major, minor, sp; bool refused; int replacement; const wchar_t* starts; } cases[] = {
      {"2012 on 7 without SP", 0, 6, 1, 0, true, 1, L"Microsoft SQL Server 2012 Express Edition은(는)\rWindows Vista/2008 SP2"},
      {"2012 on 7 SP1", 0, 6, 1, 1, false, -1, nullptr},
      {"2012 on XP", 0, 5, 1, 3, true, 1, L"Microsoft SQL Server 2012"},
      {"2012 on Vista SP1", 0, 6, 0, 1, true, 1, nullptr},
      {"2012 on Vista SP2", 0, 6, 0, 2, false, -1, nullptr},
      {"2012 on 8 (6.2)", 0, 6, 2, 0, false, -1, nullptr},
      {"2012 on 10", 0, 10, 0, 0, false, -1, nullptr},
      {"2000 on 7", 3, 6, 1, 1, true, 2, L"Microsoft SQL Server 2000 MSDE SP4은(는)\rWindows Vista, Windows 7 이상에는 설치할 수 없습니다."},
      {"2000 on XP", 3, 5, 1, 3, true, 2, L"Tavelo 마트을(를) 사용하려면\rMicrosoft SQL Server 2005 Express Edition SP4 이상을 설치하여야 합니다."},
      {"2005 on XP", 2, 5, 1, 2, false, -1, nullptr},
      {"2008 R2 on XP", 1, 5, 1, 2, false, -1, nullptr},
  };
  for (const Case& c : cases) {
    EditionRuleOutcome r = DecideEditionRule(c.picked, c.major, c.minor, c.sp, EditionCode);
    EXPECT_EQ(r.refused, c.refused) << c.what;
    EXPECT_EQ(r.replacement, c.replacement) << c.what;
    if (c.starts) EXPECT_EQ(r.message.rfind(c.starts, 0), 0u) << c.what << ": " << text::ToUtf8(r.message);
  }
  EXPECT_EQ(DefaultEngineIndex(EditionCode), 2);
  EXPECT_EQ(DefaultEngineIndex(1), 3);
}

TEST(InstallRules, SetupFolderValidation) {
  const std::wstring win = L"C:\\WINDOWS\\", sys = L"C:\\WINDOWS\\system32\\", pf = L"C:\\Program Files\\";
  struct Case { const wchar_t* typed; bool ok; } cases[] = {
      {L"C:\\", false}, {L"c:\\", false}, {L"c:", false}, {L"C:", false}, {L"D:\\", false}, {L"d:", false},
      {L"C:\\WINDOWS", false}, {L"c:\\windows\\", false}, {L"C:\\Windows\\System32", false},
      {L"c:\\program files", false}, {L"C:\\PROGRAM FILES\\", false},
      {L"C:\\POS\\", true}, {L"C:\\POS", true}, {L"D:\\POS", true}, {L"D:\\Tavelo\\MartPOS\\", true},
      {L"C:\\Program Files\\Tavelo\\MartPOS\\", true}, {L"D:\\매장\\POS", true},
      {L"POS", false}, {L"\\POS", false}, {L"..\\POS", false}, {L"D:POS", false}, {L"D:\\POS\\..\\", false},
      {L"D:\\POS\\.\\x", false}, {L"D:\\\\POS", false}, {L"D:\\PO?S", false}, {L"D:\\POS:x", false}, {L"D:\\POS.", false},
      {L"D:\\POS\\ ", false}, {L"\\\\server\\share\\", false}, {L"\\\\server\\share", false}, {L"\\\\server\\share\\POS", true},
      {L"\\", false},
      {L"D:\\CON", false}, {L"D:\\con\\", false}, {L"D:\\NUL\\x", false}, {L"D:\\COM1.txt", false},
      {L"D:\\POS\\lpt9", false}, {L"D:\\aux.tar.gz\\POS", false}, {L"D:\\PRN\\", false},
      {L"D:\\CONSOLE", true}, {L"D:\\COM10", true}, {L"D:\\LPT0", true}, {L"D:\\POS\\NULL", true}, {L"D:\\ACON", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsAcceptableSetupFolder(c.typed, L"", {win, sys, pf}), c.ok) << text::ToUtf8(c.typed);
  // Where the path exists, its long form is compared too.
  struct Long { const wchar_t* typed; const wchar_t* longForm; bool ok; } longs[] = {
      {L"C:\\PROGRA~1", L"C:\\Program Files", false},
      {L"c:\\progra~1\\", L"C:\\Program Files\\", false},
      {L"C:\\WINDOWS~1", L"C:\\WINDOWS", false},
      {L"C:\\PROGRA~1\\Tavelo", L"C:\\Program Files\\Tavelo", true},
      {L"D:\\MARTPO~1", L"D:\\MartPOS folder", true},
  };
  for (const auto& l : longs)
    EXPECT_EQ(IsAcceptableSetupFolder(l.typed, l.longForm, {win, sys, pf}), l.ok) << text::ToUtf8(l.typed);
}

// Folders are compared as Windows compares them; a parent contains its children, not the
// folders whose names merely start alike.
TEST(InstallRules, FoldersComparedAsWindowsComparesThem) {
  struct Case { const char* what; const wchar_t* outer; const wchar_t* inner; bool contains; } cases[] = {
      {"a child", L"C:\\Users", L"C:\\Users\\Administrator\\Desktop", true},
      {"itself, other case and backslash", L"c:\\USERS\\", L"C:\\Users", true},
      {"trailing dots and blanks dropped", L"C:\\Users. \\", L"C:\\Users\\Public", true},
      {"slashes", L"C:/Users", L"C:\\Users\\Public", true},
      {"a climb resolved", L"C:\\Tavelo\\..\\Users", L"C:\\Users\\Public", true},
      {"doubled backslashes", L"C:\\\\Users", L"C:\\Users\\Public", true},
      {"a name that only starts alike", L"C:\\Users\\Admin", L"C:\\Users\\Administrator", false},
      {"a folder inside is not containing", L"C:\\Users\\Administrator\\Desktop", L"C:\\Users\\Administrator", false},
      {"another drive", L"D:\\Users", L"C:\\Users", false},
      {"nothing", L"", L"C:\\Users", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderIsOrContains(c.outer, c.inner), c.contains) << c.what;
}

// A folder that is or contains a folder of Windows or of the PC's users is never an installation
// folder: the install run would fill it and a removal would empty it.
TEST(InstallRules, FoldersThatAreOrContainProtectedOnesAreRefused) {
  const std::vector<std::wstring> kept = {
      L"C:\\Windows\\", L"C:\\Windows\\system32\\", L"C:\\Program Files (x86)\\", L"C:\\Program Files",
      L"C:\\Program Files (x86)\\Common Files", L"C:\\Users", L"C:\\Users\\Administrator", L"C:\\Users\\Public",
      L"C:\\Users\\Default", L"C:\\ProgramData", L"C:\\Users\\Administrator\\AppData\\Local\\Temp",
      L"C:\\Users\\Administrator\\Desktop", L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"};
  struct Case { const char* what; const wchar_t* typed; const wchar_t* longForm; const wchar_t* naming; } cases[] = {
      {"the profile", L"C:\\Users\\Administrator", L"", L"is the protected folder C:\\Users\\Administrator"},
      {"the profiles root", L"C:\\Users\\", L"", L"is the protected folder C:\\Users"},
      {"AppData holds Temp", L"C:\\Users\\Administrator\\AppData", L"", L"contains the protected folder C:\\Users\\Administrator\\AppData\\Local\\Temp"},
      {"ProgramData\\Microsoft holds the Programs menu", L"C:\\ProgramData\\Microsoft", L"", L"contains"},
      {"the 64-bit Program Files", L"C:\\Program Files", L"", L"is the protected folder"},
      {"its short name", L"C:\\PROGRA~1", L"C:\\Program Files", L"C:\\Program Files is the protected folder"},
      {"Common Files", L"C:\\Program Files (x86)\\Common Files\\", L"", L"is the protected folder"},
      {"a profile by its short name", L"C:\\Users\\ADMINI~1", L"C:\\Users\\Administrator", L"is the protected folder"},
      {"Public in another case", L"c:\\users\\public\\", L"", L"is the protected folder"},
      {"a drive root", L"D:\\", L"", L"root"},
      {"an installation folder", L"D:\\POS", L"D:\\POS", nullptr},
      {"under the 32-bit Program Files", L"C:\\Program Files (x86)\\Tavelo\\MartPOS\\", L"", nullptr},
      {"inside the documents, holding nothing of Windows", L"C:\\Users\\Administrator\\Documents\\POS", L"", nullptr},
      {"inside Local, beside Temp", L"C:\\Users\\Administrator\\AppData\\Local\\Tavelo", L"", nullptr},
      {"a name that only starts like a profile", L"C:\\Users\\Administrator2", L"", nullptr},
  };
  for (const Case& c : cases) {
    std::wstring why = SetupFolderProblem(c.typed, c.longForm, kept);
    if (!c.naming) {
      EXPECT_EQ(why, L"") << c.what;
      continue;
    }
    EXPECT_NE(why.find(c.naming), std::wstring::npos) << c.what << ": " << text::ToUtf8(why);
  }
}

// The folders of the ProfileList key, as Windows writes them there.
TEST(WindowsFacts, ProfileListFolders) {
  struct Case { const wchar_t* value; const wchar_t* windows; const wchar_t* root; const wchar_t* folder; } cases[] = {
      {L"%SystemDrive%\\Users", L"C:\\Windows\\", L"", L"C:\\Users"},
      {L"%systemroot%\\system32\\config\\systemprofile", L"C:\\Windows", L"", L"C:\\Windows\\system32\\config\\systemprofile"},
      {L"%WINDIR%\\ServiceProfiles\\LocalService", L"D:\\WINNT\\", L"", L"D:\\WINNT\\ServiceProfiles\\LocalService"},
      {L"C:\\Users\\매장", L"C:\\Windows\\", L"C:\\Users", L"C:\\Users\\매장"},
      {L"All Users", L"C:\\WINDOWS\\", L"C:\\Documents and Settings", L"C:\\Documents and Settings\\All Users"},
      {L"%SystemDrive%\\Documents and Settings\\점장", L"C:\\WINDOWS\\", L"", L"C:\\Documents and Settings\\점장"},
      {L"%USERPROFILE%\\x", L"C:\\Windows\\", L"", L""},
      {L"%SystemDrive\\Users", L"C:\\Windows\\", L"", L""},
      {L"Default User", L"C:\\WINDOWS\\", L"", L""},
      {L"", L"C:\\Windows\\", L"C:\\Users", L""},
      {L"%SystemDrive%\\Users", L"", L"", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProfileListFolder(c.value, c.windows, c.root), c.folder) << text::ToUtf8(c.value) << " with " << text::ToUtf8(c.windows);
}

TEST(TextHelpers, ReservedDeviceNames) {
  struct Case { const wchar_t* name; bool reserved; } cases[] = {
      {L"CON", true}, {L"con", true}, {L"Prn", true}, {L"AUX", true}, {L"NUL", true}, {L"COM1", true}, {L"com9", true},
      {L"LPT1", true}, {L"lpt9", true}, {L"NUL.txt", true}, {L"com1.tar.gz", true}, {L"CON ", true}, {L"CON .txt", true},
      {L"COM\u00B9", true}, {L"LPT\u00B3", true},
      {L"COM0", false}, {L"LPT0", false}, {L"COM10", false}, {L"CONSOLE", false}, {L"ACON", false}, {L"NULL", false},
      {L" CON", false}, {L"", false}, {L"COM", false}, {L"LPT\u00B4", false}, {L"Tavelo", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::IsReservedDeviceName(c.name), c.reserved) << text::ToUtf8(c.name);
}

TEST(InstallRules, RestartWarningAnd2000Engine) {
  EXPECT_TRUE(NeedsRestartWarning(0, true, 0));
  EXPECT_TRUE(NeedsRestartWarning(0, true, 1));
  EXPECT_FALSE(NeedsRestartWarning(0, true, 2));
  EXPECT_FALSE(NeedsRestartWarning(1.0, true, 0));
  EXPECT_FALSE(NeedsRestartWarning(0, false, 0));
  EXPECT_TRUE(Refuses2000Engine(5, 8.0, true));
  EXPECT_FALSE(Refuses2000Engine(5, 8.0, false));
  EXPECT_FALSE(Refuses2000Engine(5, 9.0, true));
  EXPECT_FALSE(Refuses2000Engine(4, 8.0, true));
}

TEST(RunnerRules, ShellDeletePath) {
  struct Case { const wchar_t* folder; bool withRoot; const wchar_t* path; } cases[] = {
      {L"C:\\T\\7ZipSfx.000", false, L"C:\\T\\7ZipSfx.000\\*.*"},
      {L"C:\\T\\7ZipSfx.000\\", true, L"C:\\T\\7ZipSfx.000"},
      {L"C:\\T\\7ZipSfx.000", true, L"C:\\T\\7ZipSfx.000"},
      {L"", true, nullptr}, {L"", false, nullptr}, {L"C:\\", false, nullptr}, {L"D:", true, nullptr},
      {L"\\\\srv\\share", false, nullptr}, {L"POS", true, nullptr}, {L"D:\\POS\\..", true, nullptr},
  };
  for (const Case& c : cases) {
    auto p = ShellDeletePath(c.folder, c.withRoot);
    if (c.path) {
      ASSERT_TRUE(p.has_value()) << text::ToUtf8(c.folder);
      EXPECT_EQ(*p, c.path);
    } else {
      EXPECT_FALSE(p.has_value()) << text::ToUtf8(c.folder);
    }
  }
  std::wstring longest = L"C:\\" + std::wstring(256, L'a');  // 259 characters: fits
  EXPECT_TRUE(ShellDeletePath(longest, true).has_value());
  EXPECT_FALSE(ShellDeletePath(longest + L"b", true).has_value());
  EXPECT_FALSE(ShellDeletePath(longest, false).has_value());  // with \*.* it no longer fits
}

TEST(RunnerRules, SystemLibraryInUse) {
  EXPECT_TRUE(IsSystemLibrary(L"C:\\WINDOWS\\system32\\MSVCR71.DLL", L"C:\\Windows\\"));
  EXPECT_TRUE(IsSystemLibrary(L"c:\\windows\\system32\\x.ocx", L"C:\\WINDOWS\\"));
  EXPECT_FALSE(IsSystemLibrary(L"D:\\POS\\x.dll", L"C:\\WINDOWS\\"));
  EXPECT_FALSE(IsSystemLibrary(L"C:\\WINDOWS\\system32\\x.exe", L"C:\\WINDOWS\\"));
}

TEST(LeftoverRules, Candidates) {
  struct Case { const char* what; bool exists; std::vector<std::wstring> names; CandidateUse use; } cases[] = {
      {"missing", false, {}, CandidateUse::Create},
      {"empty", true, {L".", L".."}, CandidateUse::Reuse},
      {"only dot files", true, {L".", L"..", L".hidden"}, CandidateUse::Reuse},
      {"other product", true, {L".", L"..", L"setup.exe", L"data.cab"}, CandidateUse::Skip},
      {"leftover of this product", true, {L".", L"..", L"corvel_old.tmp"}, CandidateUse::Reuse},
      {"leftover among others", true, {L"x.dat", L"CorvelSetup.ini"}, CandidateUse::Reuse},
      {"corvel without a dot", true, {L"CORVEL"}, CandidateUse::Reuse},
  };
  for (const Case& c : cases) EXPECT_EQ(DecideCandidate(c.exists, c.names), c.use) << c.what;
  EXPECT_EQ(CandidateFolder(L"C:\\T\\", 2), L"C:\\T\\7ZipSfx.002\\");
  EXPECT_EQ(CandidateFolder(L"C:\\T\\", 999), L"C:\\T\\7ZipSfx.999\\");
}

TEST(LeftoverRules, WhatTheEndOfTheRunMayDelete) {
  const std::wstring temp = L"C:\\T\\";
  struct Case { const char* what; std::wstring folder; bool owned; bool deleted; } cases[] = {
      {"a candidate the run made", L"C:\\T\\7ZipSfx.000\\", true, true},
      {"any letter case, no trailing backslash", L"c:\\t\\7zipsfx.123", true, true},
      {"a candidate found full and left alone", L"C:\\T\\7ZipSfx.000\\", false, false},
      {"the temporary folder itself", L"C:\\T\\", true, false},
      {"the temporary folder without its backslash", L"C:\\T", true, false},
      {"a folder below a candidate", L"C:\\T\\7ZipSfx.000\\docs\\", true, false},
      {"a 7ZipSfx. name that is no number", L"C:\\T\\7ZipSfx.keep\\", true, false},
      {"two digits", L"C:\\T\\7ZipSfx.01\\", true, false},
      {"four digits", L"C:\\T\\7ZipSfx.0001\\", true, false},
      {"a candidate of another temporary folder", L"D:\\T\\7ZipSfx.000\\", true, false},
      {"empty", L"", true, false},
      {"the drive", L"C:\\", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(MayDeleteSourceFolder(c.folder, temp, c.owned), c.deleted) << c.what;
  EXPECT_FALSE(MayDeleteSourceFolder(L"\\7ZipSfx.000\\", L"", true)) << "no temporary folder: nothing";
  struct Started { std::wstring module; bool fromPackage; } started[] = {
      {L"c:\\t\\7zipsfx.002\\MartSetup.exe", true},
      {L"C:\\T\\7ZipSfx.keep\\docs\\MartSetup.exe", false},
      {L"C:\\T\\7ZipSfx.002\\sub\\MartSetup.exe", false},
      {L"C:\\Users\\a\\Desktop\\MartSetup.exe", false},
      {L"C:\\X\\C:\\T\\7ZipSfx.002\\MartSetup.exe", false},
      {L"MartSetup.exe", false},
  };
  for (const auto& s : started) EXPECT_EQ(StartedFromSfxFolder(s.module, temp), s.fromPackage) << text::ToUtf8(s.module);
}

TEST(LeftoverRules, VanListFirstLine) {
  EXPECT_EQ(VanIndexOfCode(VanCodeFromListFirstLine(L"[TOVI]")), 4);
  EXPECT_EQ(VanIndexOfCode(VanCodeFromListFirstLine(L"[QELM]")), 0);
  EXPECT_EQ(VanIndexOfCode(VanCodeFromListFirstLine(L"TOVI")), -1);
  EXPECT_EQ(VanIndexOfCode(VanCodeFromListFirstLine(L"[tovi]")), -1);
  EXPECT_EQ(VanIndexOfCode(VanCodeFromListFirstLine(L"[]")), -1);
  EXPECT_EQ(VanIndexOfCode(VanCodeFromListFirstLine(L"")), -1);
  EXPECT_EQ(VanCodeFromListFirstLine(L"[TO]VI]"), L"TOVI");
}


TEST(TrustedSigners, OneRuleForBothBackends) {
  const std::wstring t = L"A1B2C3D4E5F60718293A4B5C6D7E8F9012345678";
  struct Norm { const wchar_t* written; const wchar_t* normal; } norms[] = {
      {L"a1b2c3d4e5f60718293a4b5c6d7e8f9012345678", L"A1B2C3D4E5F60718293A4B5C6D7E8F9012345678"},
      {L"A1:B2:C3:D4:E5:F6:07:18:29:3A:4B:5C:6D:7E:8F:90:12:34:56:78", L"A1B2C3D4E5F60718293A4B5C6D7E8F9012345678"},
      {L" a1 b2 c3 d4 e5 f6 07 18 29 3a 4b 5c 6d 7e 8f 90 12 34 56 78 ", L"A1B2C3D4E5F60718293A4B5C6D7E8F9012345678"},
      {L"", nullptr}, {L"00ff", nullptr},                                  // too short
      {L"A1B2C3D4E5F60718293A4B5C6D7E8F901234567", nullptr},               // 39 digits
      {L"A1B2C3D4E5F60718293A4B5C6D7E8F90123456789", nullptr},             // 41 digits
      {L"G1B2C3D4E5F60718293A4B5C6D7E8F9012345678", nullptr},              // not hex
      {L"A1-B2-C3-D4-E5-F6-07-18-29-3A-4B-5C-6D-7E-8F-90-12-34-56-78", nullptr},  // another separator
  };
  for (const auto& n : norms) {
    auto got = plat::NormalizeThumbprint(n.written);
    if (n.normal) EXPECT_EQ(got, std::wstring(n.normal)) << text::ToUtf8(n.written);
    else EXPECT_FALSE(got) << text::ToUtf8(n.written);
  }
  struct Row { const char* what; std::vector<std::wstring> list; std::wstring signer; bool trusted; } rows[] = {
      {"empty list: whatever Windows accepts", {}, t, true},
      {"empty list, no certificate", {}, L"", true},
      {"on the list, other spelling", {L"a1:b2:c3:d4:e5:f6:07:18:29:3a:4b:5c:6d:7e:8f:90:12:34:56:78"}, t, true},
      {"signer in lower case", {t}, text::Lower(t), true},
      {"not on the list", {L"0000000000000000000000000000000000000000"}, t, false},
      {"no certificate found", {t}, L"", false},
      {"a list of only invalid entries trusts no one", {L"ffff", L"zz"}, t, false},
      {"an invalid entry beside a valid one", {L"ffff", t}, t, true},
      {"a prefix of the thumbprint is no match", {t.substr(0, 38)}, t, false},
  };
  for (const auto& r : rows) EXPECT_EQ(plat::SignerTrusted(r.signer, r.list), r.trusted) << r.what;
}

TEST(DownloadRules, LocalCopyIsCurrentComparesWholeSecondsInUtc) {
  const uint64_t lm = plat::ParseHttpDate(L"Tue, 15 Dec 2026 00:00:00 GMT");
  const uint64_t second = 10000000;
  struct Case { const char* what; uint64_t local; bool current; } cases[] = {
      {"same moment", lm, true},
      {"later", lm + 3600 * second, true},
      {"later within the same second", lm + second / 2, true},
      {"one second earlier", lm - second, false},
      {"a quarter second earlier: an older second", lm - second / 4, false},
      {"nine hours earlier (local time taken for UTC)", lm - 9 * 3600 * second, false},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalCopyIsCurrent(c.local, lm), c.current) << c.what;
  EXPECT_TRUE(LocalCopyIsCurrent(lm, 0)) << "no Last-Modified: any copy is kept";
}

TEST(DownloadRules, NewerSetupVersion) {
  struct Case { const wchar_t* server; const wchar_t* own; bool newer; } cases[] = {
      {L"0001.00.00.8", L"0001.00.00.7", true},
      {L"0001.00.00.7", L"0001.00.00.7", false},
      {L"0001.00.00.10", L"0001.00.00.9", true},   // four numbers, not text
      {L"0001.00.00.9", L"0001.00.00.10", false},
      {L"0002.00.00.0", L"0001.99.99.99", true},
      {L"1.0.0.8", L"0001.00.00.7", true},
      {L" 0001.00.00.8 ", L"0001.00.00.7", true},
      {L"0001.00.00.7", L"", true},                // no own stamp: any announced text is newer
      {L"beta", L"0001.00.00.7", true},            // not a stamp: compared as text
      {L"0001.00.00", L"0001.00.00.7", false},     // as text, a shorter prefix sorts first
      {L"0001.00.00.7a", L"0001.00.00.7", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsNewerSetupVersion(c.server, c.own), c.newer) << text::ToUtf8(c.server) << " vs " << text::ToUtf8(c.own);
}

TEST(DownloadRules, TransferCapOfTheHeadAndTheDrive) {
  const int64_t kMiB = 1 << 20;
  const uint64_t reserve = kFreeSpaceReserve;
  struct Case { const char* what; int64_t head, written; uint64_t free; int64_t cap; bool byFreeSpace; } cases[] = {
      {"the HEAD's length within the room", 251, 0, reserve + 10 * kMiB, 251, false},
      {"no length announced: the room", -1, 0, reserve + 10 * kMiB, 10 * kMiB, true},
      {"a length past the room: the room", 20 * kMiB, 0, reserve + 10 * kMiB, 10 * kMiB, true},
      {"bytes already written count besides the room", -1, 3 * kMiB, reserve + 10 * kMiB, 13 * kMiB, true},
      {"an empty file announced", 0, 0, reserve + 1, 0, false},
      {"free space below the reserve: nothing more", -1, 5, reserve - 1, 5, true},
      {"exactly the reserve free", 1, 0, reserve, 0, true},
      {"a drive larger than any file", -1, 0, UINT64_MAX, INT64_MAX, true},
  };
  for (const Case& c : cases) {
    TransferCap cap = CapOfTransfer(c.head, c.written, c.free);
    EXPECT_EQ(cap.bytes, c.cap) << c.what;
    EXPECT_EQ(cap.byFreeSpace, c.byFreeSpace) << c.what;
  }
}

TEST(DownloadRules, LowSpeedIsFewerThanTheBytesInAPeriod) {
  // Each row: the transfer's total bytes seen at a time (ms from the request); the first time
  // the watch says it is not moving, or -1 when it never does.
  struct Seen { uint64_t ms; int64_t moved; };
  struct Case { const char* what; std::vector<Seen> seen; int64_t failsAt; } cases[] = {
      {"a byte a second", {{1000, 1}, {30000, 30}, {59999, 59}, {60000, 60}}, 60000},
      {"1 KiB in the first period, nothing more in the second", {{500, 1024}, {60500, 1024}, {61000, 1025}, {120000, 1030}, {121000, 1031}}, 121000},
      {"1 KiB in each period", {{1000, 600}, {60000, 1024}, {90000, 1500}, {120000, 2048}, {180000, 3072}}, -1},
      {"the whole body at once", {{10, 5000000}}, -1},
      {"nothing yet, seen before the period ends", {{59999, 0}}, -1},
      {"1023 bytes in the period", {{60000, 1023}}, 60000},
      {"a long silence then a burst: judged on what the period held", {{200000, 1024}}, -1},
  };
  for (const Case& c : cases) {
    LowSpeedWatch watch(1024, 60000, 0);
    int64_t failed = -1;
    for (const Seen& s : c.seen)
      if (failed < 0 && !watch.Moving(s.moved, s.ms)) failed = static_cast<int64_t>(s.ms);
    EXPECT_EQ(failed, c.failsAt) << c.what;
  }
  LowSpeedWatch late(1024, 60000, 5000);
  EXPECT_TRUE(late.Moving(0, 64999)) << "periods start at the request";
  EXPECT_FALSE(late.Moving(0, 65000));
  EXPECT_EQ(late.Refusal(), L"too slow: fewer than 1024 bytes in 60000 ms");
}

TEST(DownloadRules, SevenZipCommandLines) {
  EXPECT_EQ(SevenZipParameters(SevenZipLayout::Plain, L"C:\\Windows\\system32\\", L"C:\\T\\7ZipSfx.000\\", L"VAN.7z"),
            L"x -y -o\"C:\\Windows\\system32\\\" \"C:\\T\\7ZipSfx.000\\VAN.7z\"");
  EXPECT_EQ(SevenZipParameters(SevenZipLayout::SubFolder, L"VANDriver", L"C:\\T\\7ZipSfx.000\\", L"VAN.7z"),
            L"x -y -o\"C:\\T\\7ZipSfx.000\\VANDriver\" \"C:\\T\\7ZipSfx.000\\VAN.7z\"");
  EXPECT_EQ(SevenZipParameters(SevenZipLayout::Spaced, L"D:\\POS\\", L"C:\\S\\", L"VAN.7z"), L"x -y -o\"D:\\POS\\\"   \"C:\\S\\VAN.7z\"");
}

// 7-Zip's exit codes: 1 is warnings only; 2 and above (an archive it cannot open, a bad command
// line, no memory, stopped) and an end that cannot be read are failures.
TEST(DownloadRules, SevenZipOutcomeByExitCode) {
  struct Case { bool started; std::optional<uint32_t> exit; UnpackResult result; const char* what; } cases[] = {
      {true, 0u, UnpackResult::Done, "no error"},
      {true, 1u, UnpackResult::Done, "warnings only"},
      {true, 2u, UnpackResult::Failed, "fatal error: an archive it cannot open"},
      {true, 7u, UnpackResult::Failed, "command line error"},
      {true, 8u, UnpackResult::Failed, "not enough memory"},
      {true, 255u, UnpackResult::Failed, "stopped"},
      {true, 0xC0000005u, UnpackResult::Failed, "crashed"},
      {true, std::nullopt, UnpackResult::Failed, "the exit code cannot be read"},
      {false, std::nullopt, UnpackResult::NotStarted, "not started"},
  };
  for (const Case& c : cases) {
    UnpackOutcome o = SevenZipOutcome(c.started, c.exit);
    EXPECT_EQ(o.result, c.result) << c.what;
    EXPECT_EQ(static_cast<bool>(o), c.result == UnpackResult::Done) << c.what;
  }
  EXPECT_EQ(SevenZipFailureText(L"TOVI_Ex.7z", 2u), L"TOVI_Ex.7z 파일의 압축을 풀지 못했습니다(7za.exe 종료 코드 2).");
  EXPECT_EQ(SevenZipFailureText(L"DB.7z", std::nullopt), L"DB.7z 파일의 압축을 풀지 못했습니다(7za.exe 종료 코드를 알 수 없음).");
}

TEST(HttpRules, DatesInTheirThreeFormsAndBack) {
  const uint64_t expected = plat::ParseHttpDate(L"Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(expected, (784111777ull + 11644473600ull) * 10000000ull);
  for (const wchar_t* same : {L"Sunday, 06-Nov-94 08:49:37 GMT", L"Sun Nov  6 08:49:37 1994", L"sun, 06 nov 1994 08:49:37 gmt"})
    EXPECT_EQ(plat::ParseHttpDate(same), expected) << text::ToUtf8(same);
  for (const wchar_t* bad : {L"", L"yesterday", L"Sun, 31 Feb 2026 00:00:00 GMT", L"Sun, 06 Nov 1994 24:00:00 GMT",
                             L"Sun, 06 Foo 1994 08:49:37 GMT", L"Sun, 06 Nov 1994 08:49 GMT", L"Sun, 06 Nov 1500 08:49:37 GMT"})
    EXPECT_EQ(plat::ParseHttpDate(bad), 0u) << text::ToUtf8(bad);
  for (const wchar_t* date : {L"Sun, 06 Nov 1994 08:49:37 GMT", L"Tue, 29 Feb 2028 23:59:59 GMT", L"Thu, 01 Jan 1970 00:00:00 GMT",
                              L"Mon, 01 Jan 1601 00:00:00 GMT"})
    EXPECT_EQ(plat::FormatHttpDate(plat::ParseHttpDate(date)), date);
}

TEST(HttpRules, AddressesAsSent) {
  EXPECT_EQ(plat::EncodeUrl(L"http://h:8080/FTP/Update/Common/Setup/7za.exe"), "http://h:8080/FTP/Update/Common/Setup/7za.exe");
  EXPECT_EQ(plat::EncodeUrl(L"http://h/Setup/매뉴얼.chm"), "http://h/Setup/%EB%A7%A4%EB%89%B4%EC%96%BC.chm");
  EXPECT_EQ(plat::EncodeUrl(L"http://h/a b#c.txt"), "http://h/a%20b%23c.txt");
  EXPECT_EQ(plat::EncodeUrl(L"http://[::1]:80/a%20b"), "http://[::1]:80/a%20b");
}

// The user-info of an address is never sent and never shown; nothing else of it changes.
TEST(HttpRules, UserInfoIsNeitherSentNorShown) {
  struct Case { const char* what; const wchar_t* address; const char* sent; const wchar_t* shown; } cases[] = {
      {"user and password", L"http://admin:S3cretPw@host:8080/FTP/a.7z", "http://host:8080/FTP/a.7z", L"http://********@host:8080/FTP/a.7z"},
      {"a base address without a path", L"http://admin:S3cretPw@host", "http://host", L"http://********@host"},
      {"a user alone", L"https://admin@host/x", "https://host/x", L"https://********@host/x"},
      {"an @ in the password: up to the last one before the path", L"http://u:p@ss@host/x", "http://host/x", L"http://********@host/x"},
      {"? and # in the password", L"http://u:p?#w@host/x", "http://host/x", L"http://********@host/x"},
      {"an empty user-info", L"http://@host/x", "http://host/x", L"http://********@host/x"},
      {"an @ in the path is a name", L"http://host/FTP/a@b.7z", "http://host/FTP/a@b.7z", L"http://host/FTP/a@b.7z"},
      {"no user-info", L"http://update.tavelo.example:8080", "http://update.tavelo.example:8080", L"http://update.tavelo.example:8080"},
      {"a folder as the server", L"E:\\Mart/FTP/a@b.7z", nullptr, L"E:\\Mart/FTP/a@b.7z"},
      {"a share", L"\\\\nas\\Mart/FTP/x", nullptr, L"\\\\nas\\Mart/FTP/x"},
      {"no scheme before ://", L"://u:p@host/x", nullptr, L"://u:p@host/x"},
  };
  for (const Case& c : cases) {
    plat::MaskedText t = plat::AddressText(c.address);
    EXPECT_EQ(t.run(), c.address) << c.what;
    EXPECT_EQ(t.shown(), c.shown) << c.what;
    if (c.sent) EXPECT_EQ(plat::EncodeUrl(c.address), c.sent) << c.what;
  }
}

TEST(HttpRules, ContentRange) {
  int64_t first = 0, last = 0, total = 0;
  EXPECT_TRUE(plat::ParseContentRange(L"bytes 100-999/1000", first, last, total));
  EXPECT_EQ(first, 100);
  EXPECT_EQ(last, 999);
  EXPECT_EQ(total, 1000);
  EXPECT_TRUE(plat::ParseContentRange(L"bytes 0-9/*", first, last, total));
  EXPECT_EQ(total, -1);
  for (const wchar_t* bad : {L"", L"bytes */1000", L"bytes 10-5/100", L"bytes 0-100/100", L"items 0-1/2", L"bytes a-b/c"})
    EXPECT_FALSE(plat::ParseContentRange(bad, first, last, total)) << text::ToUtf8(bad);
}
