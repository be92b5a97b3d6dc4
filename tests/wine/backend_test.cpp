// The Win32 backend against the real API, run under Wine by scripts/test-wine.sh:
//   backend_test FIXTURES [FILTER]
// FIXTURES holds box_helper.exe, child_exit.exe, its signed copies (child_signed.exe,
// child_other.exe signed by another certificate, child_tampered.exe) and thumbprint.txt, the
// SHA-1 thumbprint of child_signed.exe's certificate, reg_test.dll, NanumGothic.ttf, and
// MartSetup.exe with version.txt, the four numbers its build stamped.
// Expects the Korean 64-bit prefix the script makes (Windows 7 SP1, system language 0x0412,
// ANSI code page 949).
//   backend_test --restart   asks Windows to restart (the script checks what that ended).
#include <cstdio>

#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_rules.h"
#include "platform/win32/windows_api.h"
#include "tests/wine/scratch.h"
#include "tests/wine/wine_check.h"

using plat::RegRoot;
using plat::RegType;

namespace {

// Set once by wmain before the cases run and made to end in a backslash there, so Fixture can join
// names by plain concatenation.
std::wstring g_fixtures;
// One throwaway key for the HKEY_LOCAL_MACHINE cases. They delete it when they finish, so a case
// can start from a key that is absent in both registry views.
const std::wstring kTestKey = L"SOFTWARE\\MartSetupBackendTest";

// Takes a bare file name. It relies on wmain having closed g_fixtures with a backslash, otherwise
// folder and name would run together.
std::wstring Fixture(const std::wstring& name) { return g_fixtures + name; }

// A fresh scratch folder under the temporary folder.
std::wstring Scratch(const std::wstring& name) { return winetest::ScratchFolder(name); }

// Opens a key in an explicit view, bypassing the backend.
bool RawKeyExists(HKEY root, const std::wstring& key, REGSAM view) {
  HKEY h = nullptr;
  // The view flag decides which half of a 64-bit registry is searched, whatever the bitness of
  // this program. A key that cannot be opened for reading counts as absent, so the function gives
  // no reason for a false.
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// ---- decisions without system calls ----

TEST_CASE("rules: multi-string split and join") {
  // The lengths are given explicitly because a wide string built from a bare literal would stop at
  // its first null. In the first row 7 takes in the literal's own closing null as well: a, null,
  // b, c and three nulls.
  struct Row {
    std::wstring data;
    std::vector<std::wstring> strings;
  };
  const Row rows[] = {
      {std::wstring(L"a\0bc\0\0", 7), {L"a", L"bc"}},
      {std::wstring(L"\0\0", 2), {}},
      {std::wstring(L"only", 4), {L"only"}},                   // no terminators at all
      {std::wstring(L"x\0\0y\0\0", 7), {L"x"}},                 // the empty string ends the list
      {std::wstring(L"한글\0경로\0\0", 7), {L"한글", L"경로"}},
  };
  // The size goes in as a count of characters, not bytes. The split has to cope with a missing
  // terminator without reading past that count, which the row with four bare letters exercises.
  for (const auto& r : rows) CHECK_EQ(win32::SplitMultiString(r.data.data(), r.data.size()), r.strings);
  CHECK_EQ(win32::JoinMultiString({L"a", L"bc"}), std::wstring(L"a\0bc\0\0", 6));
  CHECK_EQ(win32::JoinMultiString({}), std::wstring(L"\0\0", 2));
  // An empty string cannot be stored inside a multi-string, since it would read as the end of the
  // list. Join therefore drops it: a, empty, b becomes a, null, b, null, null, which is 5
  // characters, and b is not lost to a later reader.
  CHECK_EQ(win32::JoinMultiString({L"a", L"", L"b"}), std::wstring(L"a\0b\0\0", 5));
}

TEST_CASE("rules: registry text, key paths, folders, shell buffers") {
  // Little-endian UTF-16 as the registry hands it over. The text ends at the first null, so the C
  // behind it is not part of the value.
  const uint8_t terminated[] = {'A', 0, 'B', 0, 0, 0, 'C', 0};
  const uint8_t bare[] = {'A', 0, 'B', 0, 'C'};  // no terminator, odd byte
  CHECK_EQ(win32::StringFromRegData(terminated, sizeof terminated), std::wstring(L"AB"));
  // Five bytes hold two whole characters and half of a third. The odd byte is dropped, giving AB,
  // and nothing is read beyond the given size.
  CHECK_EQ(win32::StringFromRegData(bare, sizeof bare), std::wstring(L"AB"));
  CHECK_EQ(win32::StringFromRegData(bare, 0), std::wstring());

  struct Split {
    std::wstring key, parent, leaf;
  };
  const Split splits[] = {{L"SOFTWARE\\A\\B", L"SOFTWARE\\A", L"B"},
                          {L"SOFTWARE\\A\\", L"SOFTWARE", L"A"},
                          {L"Top", L"", L"Top"},
                          {L"", L"", L""}};
  for (const auto& s : splits) {
    auto [parent, leaf] = win32::SplitKeyPath(s.key);
    CHECK_EQ(parent, s.parent);
    CHECK_EQ(leaf, s.leaf);
  }
  CHECK_EQ(win32::WithoutTrailingBackslash(L"C:\\windows\\"), std::wstring(L"C:\\windows"));
  CHECK_EQ(win32::WithoutTrailingBackslash(L"C:\\windows"), std::wstring(L"C:\\windows"));
  // The shell's file operations take a list of paths ended by an extra null. The pattern has 8
  // characters, so the buffer holds 10 and the nulls sit at 8 and 9.
  std::wstring buf = win32::DoubleZeroTerminated(L"C:\\T\\*.*");
  CHECK_EQ(buf.size(), size_t{10});
  CHECK(buf[8] == L'\0' && buf[9] == L'\0');
}

TEST_CASE("rules: shell errors, hex bytes, tick count") {
  struct ShellRow {
    uintptr_t instApp;
    uint32_t lastError, expected;
  };
  // ShellExecute reports failure as an instance value of 32 or less. Such a value wins over the
  // last error (2 beats 5), and 31, no association, is translated to the Win32 code 1155. For 0
  // and for values above 32 the last error is the answer, as in 42 with 87.
  const ShellRow shellRows[] = {{2, 5, 2}, {3, 0, 3}, {31, 0, 1155}, {42, 87, 87}, {0, 8, 8}};
  for (const auto& r : shellRows) CHECK_EQ(win32::ShellExecuteError(r.instApp, r.lastError), r.expected);
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
  CHECK_EQ(win32::HexBytes(bytes, 3), std::wstring(L"00ab7f"));

  // These two carry the state from call to call: the previous 32-bit reading and the wraps counted
  // so far. The four calls below therefore depend on their order.
  uint32_t last = 0;
  uint64_t high = 0;
  CHECK_EQ(win32::ExtendTickCount(100, last, high), uint64_t{100});
  CHECK_EQ(win32::ExtendTickCount(0xFFFFFFF0u, last, high), uint64_t{0xFFFFFFF0u});
  // 5 is lower than the previous reading 0xFFFFFFF0, so the 32-bit counter must have wrapped and
  // 2^32 is added. The next reading, 6, is higher than 5 and must not count as a second wrap.
  CHECK_EQ(win32::ExtendTickCount(5, last, high), (uint64_t{1} << 32) + 5);  // wrapped
  CHECK_EQ(win32::ExtendTickCount(6, last, high), (uint64_t{1} << 32) + 6);
}

// ---- registry ----

TEST_CASE("registry: values written through the 32-bit view land in Wow6432Node and read back") {
  win32::Win32Platform p;
  // Clears what an interrupted earlier run may have left. The result is ignored because the key is
  // normally absent.
  p.RegDeleteTree(RegRoot::LocalMachine, kTestKey);
  const std::wstring key = kTestKey + L"\\설정";
  CHECK(!p.RegKeyExists(RegRoot::LocalMachine, key));
  // Opening with the create flag off must fail on a missing key and must not make it. The same
  // call with the flag on follows.
  CHECK(!p.RegOpenKey(RegRoot::LocalMachine, key, false));
  CHECK(p.RegOpenKey(RegRoot::LocalMachine, key, true));
  CHECK(p.RegWriteString(RegRoot::LocalMachine, key + L"\\새 키", L"x", L"y"));  // a write makes a missing key
  CHECK_EQ(p.RegReadString(RegRoot::LocalMachine, key + L"\\새 키", L"x").value_or(L""), std::wstring(L"y"));
  CHECK(p.RegWriteString(RegRoot::LocalMachine, key, L"path", L"C:\\Tavelo 마트\\"));
  CHECK(p.RegWriteDword(RegRoot::LocalMachine, key, L"MTV", 4));
  CHECK(p.RegWriteMultiString(RegRoot::LocalMachine, key, L"list", {L"하나", L"two"}));

  // Read back through the backend alone, a write to the wrong view would go unnoticed, since the
  // read would go to the same wrong place. The raw look through the 64-bit view shows where the
  // data really landed.
  CHECK(RawKeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\MartSetupBackendTest\\설정", KEY_WOW64_64KEY));
  CHECK(!RawKeyExists(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY));

  CHECK_EQ(p.RegReadString(RegRoot::LocalMachine, key, L"path").value_or(L"<absent>"), std::wstring(L"C:\\Tavelo 마트\\"));
  // The fallback 99 differs from the written 4, so a value that reads as absent fails the check
  // instead of passing by chance.
  CHECK_EQ(p.RegReadDword(RegRoot::LocalMachine, key, L"MTV").value_or(99), uint32_t{4});
  CHECK_EQ(p.RegReadMultiString(RegRoot::LocalMachine, key, L"list").value_or(std::vector<std::wstring>{}),
           (std::vector<std::wstring>{L"하나", L"two"}));
  CHECK_EQ(p.RegValueType(RegRoot::LocalMachine, key, L"MTV"), RegType::DWord);
  CHECK_EQ(p.RegValueType(RegRoot::LocalMachine, key, L"list"), RegType::MultiString);
  CHECK_EQ(p.RegValueType(RegRoot::LocalMachine, key, L"none"), RegType::None);
  auto names = p.RegValueNames(RegRoot::LocalMachine, key);
  // The order in which the registry lists values is not guaranteed, so the names are sorted first.
  // Capitals sort before small letters, which puts MTV ahead of list.
  std::sort(names.begin(), names.end());
  CHECK_EQ(names, (std::vector<std::wstring>{L"MTV", L"list", L"path"}));
  // Names come back relative to the key asked about and one level deep: the test key lists its
  // child but not the grandchild.
  CHECK_EQ(p.RegSubKeyNames(RegRoot::LocalMachine, kTestKey), std::vector<std::wstring>{L"설정"});
  CHECK_EQ(p.RegSubKeyNames(RegRoot::LocalMachine, key), std::vector<std::wstring>{L"새 키"});
  p.RegDeleteTree(RegRoot::LocalMachine, kTestKey);
}

TEST_CASE("registry: a value of another type, a missing value or key reads as absent") {
  win32::Win32Platform p;
  p.RegOpenKey(RegRoot::LocalMachine, kTestKey, true);
  p.RegWriteString(RegRoot::LocalMachine, kTestKey, L"text", L"4");
  p.RegWriteDword(RegRoot::LocalMachine, kTestKey, L"number", 4);
  HKEY h = nullptr;
  // Opened in the 32-bit view because that is where the backend reads. The raw API is used so that
  // the test controls the exact bytes and the type of the next two values.
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestKey.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &h);
  const wchar_t bare[] = {L'n', L'o', L'z'};  // REG_SZ written without its terminator
  // The size is 6 bytes, three characters with no null. The backend must still return noz and take
  // nothing from behind the data.
  RegSetValueExW(h, L"bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(bare), sizeof bare);
  const BYTE blob[] = {1, 2, 3};
  RegSetValueExW(h, L"blob", 0, REG_BINARY, blob, sizeof blob);
  RegCloseKey(h);

  // The text holds the digit 4, yet it is not converted: a read of the wrong type gives an empty
  // result, so callers can tell it from a stored number.
  CHECK(!p.RegReadDword(RegRoot::LocalMachine, kTestKey, L"text"));
  CHECK(!p.RegReadString(RegRoot::LocalMachine, kTestKey, L"number"));
  CHECK(!p.RegReadMultiString(RegRoot::LocalMachine, kTestKey, L"text"));
  CHECK_EQ(p.RegReadString(RegRoot::LocalMachine, kTestKey, L"bare").value_or(L"<absent>"), std::wstring(L"noz"));
  CHECK_EQ(p.RegValueType(RegRoot::LocalMachine, kTestKey, L"blob"), RegType::Binary);
  CHECK(!p.RegReadString(RegRoot::LocalMachine, kTestKey, L"missing"));
  CHECK(!p.RegReadDword(RegRoot::LocalMachine, kTestKey + L"\\nokey", L"number"));
  CHECK(p.RegValueNames(RegRoot::LocalMachine, kTestKey + L"\\nokey").empty());
  CHECK(p.RegSubKeyNames(RegRoot::LocalMachine, kTestKey + L"\\nokey").empty());
  CHECK(p.RegDeleteValue(RegRoot::LocalMachine, kTestKey, L"text"));
  CHECK(!p.RegValueExists(RegRoot::LocalMachine, kTestKey, L"text"));
  // The second delete fails because the value is gone. LastError has to be asked directly
  // afterwards, before another platform call replaces the code.
  CHECK(!p.RegDeleteValue(RegRoot::LocalMachine, kTestKey, L"text"));
  CHECK_EQ(p.LastError(), uint32_t{ERROR_FILE_NOT_FOUND});
  p.RegDeleteTree(RegRoot::LocalMachine, kTestKey);
}

TEST_CASE("registry: delete tree removes every level of the 32-bit key and spares the 64-bit one") {
  win32::Win32Platform p;
  // Three levels below the test key, with the sibling b2 beside b. The plain registry delete
  // refuses a key that has subkeys, so the tree has to be emptied from the bottom up, on both
  // branches.
  const std::wstring deep = kTestKey + L"\\a\\b\\c";
  CHECK(p.RegOpenKey(RegRoot::LocalMachine, deep, true));
  CHECK(p.RegOpenKey(RegRoot::LocalMachine, kTestKey + L"\\a\\b2", true));
  p.RegWriteString(RegRoot::LocalMachine, deep, L"v", L"1");
  HKEY h64 = nullptr;
  // A key of the same name in the 64-bit view, made with the raw API. It stands next to the 32-bit
  // tree so the case can show that deleting one leaves the other alone.
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTestKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h64, nullptr);
  RegCloseKey(h64);
  CHECK(RawKeyExists(HKEY_LOCAL_MACHINE, kTestKey, KEY_WOW64_64KEY));

  CHECK(p.RegDeleteTree(RegRoot::LocalMachine, kTestKey));
  CHECK(!p.RegKeyExists(RegRoot::LocalMachine, kTestKey));
  CHECK(RawKeyExists(HKEY_LOCAL_MACHINE, kTestKey, KEY_WOW64_64KEY));
  // Deleting a missing tree is reported as failure, so a caller that merely wants the key gone has
  // to ignore the result, as the cleanup calls here do.
  CHECK(!p.RegDeleteTree(RegRoot::LocalMachine, kTestKey));  // already gone
  // RegDeleteKeyExW by name: this program keeps to what XP imports, like the setup.
  using DeleteKeyEx = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
  auto deleteKeyEx = reinterpret_cast<DeleteKeyEx>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW")));
  CHECK(deleteKeyEx != nullptr);
  // The backend's delete has just been shown to spare this key, so it needs its own cleanup with
  // the 64-bit flag. It has no subkeys, which this function requires.
  if (deleteKeyEx) deleteKeyEx(HKEY_LOCAL_MACHINE, kTestKey.c_str(), KEY_WOW64_64KEY, 0);
}

TEST_CASE("registry: the native view is where a 64-bit program reads, not Wow6432Node") {
  win32::Win32Platform p;
  const std::wstring key = kTestKey + L"\\MSSQL11.MSSQLSERVER\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll";
  // The missing parent keys are made by the write itself; no RegOpenKey comes first.
  CHECK(p.RegWriteStringNative(RegRoot::LocalMachine, key, L"TcpPort", L"4171"));
  CHECK(RawKeyExists(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY));
  // Needs the earlier cases to have removed their 32-bit key, since one left behind would look
  // like a redirected write here.
  CHECK(!RawKeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\MartSetupBackendTest", KEY_WOW64_64KEY));
  CHECK(p.RegKeyExistsNative(RegRoot::LocalMachine, key));
  CHECK(!p.RegKeyExists(RegRoot::LocalMachine, key));  // the 32-bit view does not see it
  CHECK_EQ(p.RegReadStringNative(RegRoot::LocalMachine, key, L"TcpPort").value_or(L"<absent>"), std::wstring(L"4171"));
  CHECK(!p.RegReadStringNative(RegRoot::LocalMachine, key, L"None"));
  using DeleteTree = LONG(WINAPI*)(HKEY, LPCWSTR);
  auto deleteTree = reinterpret_cast<DeleteTree>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegDeleteTreeW")));
  HKEY h = nullptr;
  // RegDeleteTreeW has no parameter for the view. Opening the parent SOFTWARE in the 64-bit view
  // and deleting relative to that handle makes the delete happen in that view.
  if (deleteTree && RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &h) == ERROR_SUCCESS) {
    deleteTree(h, L"MartSetupBackendTest");
    RegCloseKey(h);
  }
  CHECK(!p.RegKeyExistsNative(RegRoot::LocalMachine, kTestKey));
}

TEST_CASE("registry: current user and the default user") {
  win32::Win32Platform p;
  struct Row {
    RegRoot root;
    std::wstring key;
  };
  // Neither of these roots goes through the Wow6432Node path checked above. The second row is the
  // profile stored under HKEY_USERS, addressed with .DEFAULT as the first part of the key path.
  const Row rows[] = {{RegRoot::CurrentUser, L"Software\\MartSetupBackendTest"},
                      {RegRoot::Users, L".DEFAULT\\Software\\MartSetupBackendTest"}};
  for (const auto& r : rows) {
    CHECK(p.RegOpenKey(r.root, r.key, true));
    CHECK(p.RegWriteString(r.root, r.key, L"SetupFolder", L"D:\\포스\\"));
    CHECK_EQ(p.RegReadString(r.root, r.key, L"SetupFolder").value_or(L""), std::wstring(L"D:\\포스\\"));
    CHECK(p.RegDeleteTree(r.root, r.key));
    CHECK(!p.RegKeyExists(r.root, r.key));
  }
}

// ---- system facts and folders ----

TEST_CASE("facts: versions of the Windows 7 SP1 prefix, 64-bit processor, kernel32 file version") {
  win32::Win32Platform p;
  auto basic = p.GetVersionBasic();
  CHECK(basic.has_value());
  if (basic) {
    CHECK_EQ(basic->major, uint32_t{6});
    CHECK_EQ(basic->minor, uint32_t{1});
    CHECK_EQ(basic->platformId, plat::kPlatformWin32Nt);
  }
  auto ex = p.GetVersionExtended();
  CHECK(ex.has_value());
  if (ex) {
    CHECK_EQ(ex->major, uint32_t{6});
    CHECK_EQ(ex->servicePackMajor, uint16_t{1});
    CHECK_EQ(ex->csdVersion, std::wstring(L"Service Pack 1"));
    CHECK_EQ(ex->productType, plat::kVerNtWorkstation);
    // The suite mask is a set of bits, so only the embedded bit is tested; other bits may be set
    // without failing the case.
    CHECK_EQ(ex->suiteMask & plat::kSuiteEmbeddedNt, 0);
  }
  // This is a 32-bit program, yet the answer has to be the machine's own processor rather than the
  // x86 one that the emulation layer presents.
  CHECK_EQ(p.NativeProcessorArchitecture().value_or(0xFFFF), plat::kArchAmd64);
  auto kernel = p.GetFileVersion(p.SystemDirectory() + L"\\kernel32.dll");
  CHECK(kernel.has_value());
  if (kernel) CHECK_EQ(kernel->ms >> 16, uint32_t{10});  // Wine's kernel32 carries 10.0.x whatever the prefix says
  // A file version is two 32-bit words with two 16-bit numbers each: ms holds major and minor, ls
  // the last two. Version 10.0 gives ms 0x000A0000, and shifting by 16 gives 10.
  std::printf("    kernel32.dll %u.%u.%u.%u\n", kernel ? kernel->ms >> 16 : 0, kernel ? kernel->ms & 0xFFFF : 0,
              kernel ? kernel->ls >> 16 : 0, kernel ? kernel->ls & 0xFFFF : 0);
  CHECK(!p.GetFileVersion(p.ModulePath()));  // this program has no version resource
  CHECK(!p.GetFileVersion(L"C:\\no\\such.dll"));
}

TEST_CASE("facts: SfcIsFileProtected is had from the system folder's sfc.dll and answers by name") {
  win32::Win32Platform p;
  const std::wstring kernel32 = p.SystemDirectory() + L"\\kernel32.dll";
  std::optional<bool> system = p.IsFileProtected(kernel32);
  // Looked up at run time: empty only when it cannot be asked. (Wine has the function but
  // protects nothing: it answers no even for kernel32.dll; Windows answers yes.)
  CHECK(system.has_value());
  std::optional<bool> ours = p.IsFileProtected(Scratch(L"sfc") + L"\\TOVIVan32.dll");
  CHECK(ours.has_value());
  // The fallback is true so that an empty answer, meaning it could not be asked, fails here and
  // does not pass as a no.
  CHECK_EQ(ours.value_or(true), false);  // no file of ours is Windows'
  std::printf("    SfcIsFileProtected: kernel32.dll %s, a scratch file %s\n", system ? (*system ? "yes" : "no") : "cannot ask",
              ours ? (*ours ? "yes" : "no") : "cannot ask");
  CHECK(!p.WindowsProtectsFile(Scratch(L"sfc") + L"\\a.dll"));
}

TEST_CASE("facts: Korean system language, names, drive types, module path") {
  win32::Win32Platform p;
  CHECK_EQ(p.SystemDefaultLangId(), uint16_t{0x0412});
  CHECK_EQ(GetACP(), 949u);
  wchar_t env[256] = {};
  GetEnvironmentVariableW(L"USERNAME", env, 256);
  CHECK(!p.UserName().empty());
  // The environment serves as a second source for the same name, so the expected value need not be
  // fixed in the test and the prefix may belong to whichever user runs it.
  CHECK_EQ(p.UserName(), std::wstring(env));
  GetEnvironmentVariableW(L"COMPUTERNAME", env, 256);
  CHECK(!p.ComputerName().empty());
  CHECK_EQ(p.ComputerName(), std::wstring(env));
  CHECK_EQ(p.GetDriveType(L"C:\\"), plat::DriveType::Fixed);
  // Relies on the prefix having no drive Q. A missing root has its own answer, distinct from the
  // drive types.
  CHECK_EQ(p.GetDriveType(L"Q:\\"), plat::DriveType::NoRootDir);
  // Only the file name is compared, since the folder depends on where the script put the program.
  // If there were no backslash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole
  // string.
  CHECK(text::EqualsNoCase(p.ModulePath().substr(p.ModulePath().rfind(L'\\') + 1), L"backend_test.exe"));
}

TEST_CASE("folders: system folders without trailing backslash") {
  win32::Win32Platform p;
  CHECK(text::EqualsNoCase(p.WindowsDirectory(), L"C:\\windows"));
  CHECK(text::EqualsNoCase(p.SystemDirectory(), L"C:\\windows\\system32"));
  std::wstring temp = p.TempPath();
  // Windows returns the temporary path with a trailing backslash. The platform strips it, so
  // callers add their own separator when they append a name.
  CHECK(!temp.empty() && temp.back() != L'\\');
  CHECK(p.FolderExists(temp));
  // The folders a 32-bit program gets, as the store's i686 build does on 64-bit Windows.
  CHECK(text::EqualsNoCase(p.GetSpecialFolder(plat::SpecialFolder::ProgramFiles), L"C:\\Program Files (x86)"));
  CHECK(text::EqualsNoCase(p.GetSpecialFolder(plat::SpecialFolder::CommonFiles), L"C:\\Program Files (x86)\\Common Files"));
  CHECK(text::EqualsNoCase(p.GetSpecialFolder(plat::SpecialFolder::Fonts), L"C:\\windows\\Fonts"));
  CHECK(text::EqualsNoCase(p.GetSpecialFolder(plat::SpecialFolder::CommonDesktop), L"C:\\users\\Public\\Desktop"));
  CHECK(text::EqualsNoCase(p.GetSpecialFolder(plat::SpecialFolder::CommonPrograms),
                           L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"));
  CHECK(text::EqualsNoCase(p.GetSpecialFolder(plat::SpecialFolder::CommonAppData), L"C:\\ProgramData"));
  std::wstring desktop = p.GetSpecialFolder(plat::SpecialFolder::Desktop);
  CHECK(!desktop.empty() && desktop.back() != L'\\');
}

// ---- files ----

TEST_CASE("files: ANSI text files are CP949 on a Korean system") {
  win32::Win32Platform p;
  std::wstring dir = Scratch(L"ansi");
  std::wstring file = dir + L"\\목록.txt";
  CHECK(p.WriteAnsiTextFile(file, L"가나다\r\nabc\r\n"));
  // Compared as raw bytes, because a round trip alone would also succeed with another encoding
  // used both ways. Each Korean character takes two bytes in code page 949; the first, 가, is B0
  // A1.
  CHECK_EQ(winetest::ReadBytes(file), std::string("\xB0\xA1\xB3\xAA\xB4\xD9\r\nabc\r\n"));
  CHECK_EQ(p.ReadAnsiTextFile(file).value_or(L"<absent>"), std::wstring(L"가나다\r\nabc\r\n"));
  CHECK(!p.ReadAnsiTextFile(dir + L"\\없음.txt"));
  // The writer does not create missing folders. The failure is reported as a path that was not
  // found, not as a missing file.
  CHECK(!p.WriteAnsiTextFile(dir + L"\\no\\such\\folder.txt", L"x"));
  CHECK_EQ(p.LastError(), uint32_t{ERROR_PATH_NOT_FOUND});
}

TEST_CASE("files: a Korean INI section round-trips in CP949") {
  win32::Win32Platform p;
  std::wstring ini = Scratch(L"ini") + L"\\Config.ini";
  CHECK(p.WriteProfileString(ini, L"설정", L"이름", L"토비 마트"));
  CHECK(p.WriteProfileString(ini, L"Setup", L"path", L"C:\\Tavelo\\"));
  CHECK_EQ(p.GetProfileString(ini, L"설정", L"이름", L"x"), std::wstring(L"토비 마트"));
  CHECK_EQ(p.GetProfileString(ini, L"Setup", L"path", L""), std::wstring(L"C:\\Tavelo\\"));
  CHECK_EQ(p.GetProfileString(ini, L"Setup", L"missing", L"기본"), std::wstring(L"기본"));
  // The raw bytes are searched for section and key, since reading back through the same functions
  // would not show which code page the file is in.
  std::string raw = winetest::ReadBytes(ini);
  CHECK(raw.find(text::ToCodePage(L"[설정]", 949)) != std::string::npos);
  CHECK(raw.find(text::ToCodePage(L"이름=토비 마트", 949)) != std::string::npos);
  // 3000 Korean characters are 6000 bytes in code page 949. The profile API cuts a value off when
  // the buffer is too small, so a correct read has to notice this and try again with more room.
  std::wstring longValue(3000, L'가');  // longer than the first buffer
  CHECK(p.WriteProfileString(ini, L"Setup", L"long", longValue));
  CHECK_EQ(p.GetProfileString(ini, L"Setup", L"long", L""), longValue);
}

// Many keys in one read and one write, edited by our rules and read back by Windows' own.
TEST_CASE("files: ChangeProfile edits an INI file as the profile functions read it") {
  win32::Win32Platform p;
  std::wstring dir = Scratch(L"ini-many");
  std::wstring record = dir + L"\\DN_FileInfo.ini";
  std::wstring before = L"; 기록\r\n[DOWNLOADINFO]\r\nMart_100.sql=1\r\n가게.exe=2\r\nMART_101.SQL=3\r\n\r\n[Other]\r\nx.sql=4\r\n";
  winetest::WriteBytes(record, text::ToCodePage(before, 949));
  // An empty optional deletes a key and a string sets it. Section and key match without regard to
  // case, so mart_100.sql removes Mart_100.sql. The same key name under another section would
  // stay.
  CHECK(p.ChangeProfile(record, {{L"downloadinfo", L"mart_100.sql", std::nullopt},
                                 {L"DOWNLOADINFO", L"MART_101.SQL", std::nullopt},
                                 {L"DOWNLOADINFO", L"새.exe", std::wstring(L"5")}}));
  // The new key goes behind the last key of its section and ahead of the blank line. The comment,
  // the untouched key and the other section keep their bytes and their order.
  CHECK_EQ(winetest::ReadBytes(record),
           text::ToCodePage(L"; 기록\r\n[DOWNLOADINFO]\r\n가게.exe=2\r\n새.exe=5\r\n\r\n[Other]\r\nx.sql=4\r\n", 949));
  CHECK(p.ProfileKeyNames(record, L"DOWNLOADINFO") == (std::vector<std::wstring>{L"가게.exe", L"새.exe"}));
  CHECK_EQ(p.GetProfileString(record, L"Other", L"x.sql", L""), std::wstring(L"4"));
  // A UTF-16LE file stays one; a new file is made in CP949; a folder in the file's place is refused.
  std::wstring unicode = dir + L"\\unicode.ini";
  // The two bytes FF FE mark the file as UTF-16LE. The edit has to keep the mark and write the new
  // line in the same encoding, or Windows could no longer read the file as one text.
  winetest::WriteBytes(unicode, "\xFF\xFE" + text::ToUtf16Le(L"[S]\r\na=1\r\n"));
  CHECK(p.ChangeProfile(unicode, {{L"S", L"b", std::wstring(L"가")}}));
  CHECK_EQ(winetest::ReadBytes(unicode), "\xFF\xFE" + text::ToUtf16Le(L"[S]\r\na=1\r\nb=가\r\n"));
  CHECK_EQ(p.GetProfileString(unicode, L"S", L"b", L""), std::wstring(L"가"));
  std::wstring fresh = dir + L"\\Config.ini";
  CHECK(p.ChangeProfile(fresh, {{L"공통", L"DB_IP", std::wstring(L"127.0.0.1")}, {L"공통", L"매장코드", std::wstring(L"0001")}}));
  CHECK_EQ(winetest::ReadBytes(fresh), text::ToCodePage(L"[공통]\r\nDB_IP=127.0.0.1\r\n매장코드=0001\r\n", 949));
  CHECK_EQ(p.GetProfileString(fresh, L"공통", L"매장코드", L""), std::wstring(L"0001"));
  std::wstring folder = dir + L"\\Folder.ini";
  CHECK(CreateDirectoryW(folder.c_str(), nullptr));
  CHECK(!p.ChangeProfile(folder, {{L"S", L"k", std::wstring(L"v")}}));
  CHECK_EQ(p.LastError(), uint32_t{ERROR_ACCESS_DENIED});
  // With the line break written as it stands, the rest of the value would become a section header
  // [X]. The change is refused before it touches the file, so the old address is still there two
  // checks later.
  CHECK(!p.ChangeProfile(fresh, {{L"공통", L"DB_IP", std::wstring(L"1\r\n[X]")}}));
  CHECK_EQ(p.LastError(), uint32_t{ERROR_INVALID_PARAMETER});
  CHECK_EQ(p.GetProfileString(fresh, L"공통", L"DB_IP", L""), std::wstring(L"127.0.0.1"));
}

TEST_CASE("files: copy, delete, folders, listing and times; the error survives the journal") {
  win32::Win32Platform p;
  std::wstring dir = Scratch(L"files");
  std::wstring journalPath = dir + L"\\journal.log";
  // The journal lies inside the folder under test, which is why journal.log turns up in the
  // listing below.
  FILE* jf = _wfopen(journalPath.c_str(), L"wb");
  plat::Journal journal;
  plat::FileSink sink(jf);
  journal.AddSink(&sink);
  // From here on the file operations are journalled to a real file, and that writing may itself
  // change the thread's last error. The LastError checks below show that the operation's own code
  // is kept.
  p.SetJournal(&journal);

  std::wstring a = dir + L"\\원본.txt", b = dir + L"\\사본.txt";
  winetest::WriteBytes(a, "one");
  CHECK(p.FileExists(a));
  CHECK(!p.FolderExists(a));
  CHECK(p.CopyFile(a, b, false));
  // The third argument permits overwriting. Without it an existing target is an error and stays as
  // it was; with it the second copy replaces one by two.
  CHECK(!p.CopyFile(a, b, false));
  CHECK_EQ(p.LastError(), uint32_t{ERROR_FILE_EXISTS});
  winetest::WriteBytes(a, "two");
  CHECK(p.CopyFile(a, b, true));
  CHECK_EQ(winetest::ReadBytes(b), std::string("two"));
  CHECK(p.DeleteFile(b));
  CHECK(!p.DeleteFile(b));
  CHECK_EQ(p.LastError(), uint32_t{ERROR_FILE_NOT_FOUND});

  CHECK(p.CreateFolder(dir + L"\\하위"));
  CHECK(p.FolderExists(dir + L"\\하위"));
  CHECK(!p.CreateFolder(dir + L"\\없는\\하위"));
  CHECK_EQ(p.LastError(), uint32_t{ERROR_PATH_NOT_FOUND});
  winetest::WriteBytes(dir + L"\\하위\\f.txt", "x");
  // RemoveFolder takes away an empty folder only. Removing contents as well is the job of
  // ShellDelete, which has its own case.
  CHECK(!p.RemoveFolder(dir + L"\\하위"));
  CHECK_EQ(p.LastError(), uint32_t{ERROR_DIR_NOT_EMPTY});

  std::vector<std::wstring> names;
  for (const auto& e : p.ListFolder(dir + L"\\*.*")) names.push_back(e.name + (e.isFolder ? L"/" : L""));
  // Folders carry a slash so that name and kind are compared together. In code order ../ comes
  // before ./ because a dot is lower than a slash, and the Korean names follow the Latin one.
  std::sort(names.begin(), names.end());
  CHECK_EQ(names, (std::vector<std::wstring>{L"../", L"./", L"journal.log", L"원본.txt", L"하위/"}));
  CHECK(p.ListFolder(dir + L"\\*.zzz").empty());

  auto times = p.GetFileTimes(a);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  uint64_t nowTicks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  CHECK(times.has_value());
  // File times count 100-nanosecond steps, 10,000,000 to the second, so the limit is 600 seconds.
  // The first comparison has to come first: for a time in the future the unsigned subtraction
  // would wrap to a huge number.
  if (times) CHECK(times->written <= nowTicks && nowTicks - times->written < 600ull * 10000000ull);
  CHECK(!p.GetFileTimes(dir + L"\\none"));

  // The platform must let go of the journal before the file is closed, or a later operation would
  // write to a closed stream. Closing also flushes the text, so the log is read after that.
  p.SetJournal(nullptr);
  fclose(jf);
  std::wstring log = winetest::ReadUtf8File(journalPath);
  CHECK(log.find(L"사본.txt") != std::wstring::npos);  // the base class journalled the changes
}

TEST_CASE("files: shell delete of a folder's contents and of the folder") {
  win32::Win32Platform p;
  std::wstring dir = Scratch(L"7ZipSfx.000");
  CreateDirectoryW((dir + L"\\안쪽").c_str(), nullptr);
  winetest::WriteBytes(dir + L"\\안쪽\\a.dll", "x");
  winetest::WriteBytes(dir + L"\\b.txt", "y");
  // The pattern removes files and subfolders together with their contents but keeps the folder
  // itself. Zero means success here, unlike the true and false of the other file calls.
  CHECK_EQ(p.ShellDelete(dir + L"\\*.*"), 0);
  CHECK(p.FolderExists(dir));
  CHECK_EQ(p.ListFolder(dir + L"\\*.*").size(), size_t{2});  // "." and ".." only
  CHECK_EQ(p.ShellDelete(dir), 0);
  CHECK(!p.FolderExists(dir));
  CHECK(p.ShellDelete(dir) != 0);
}

// ---- errors, clock, message pump ----

TEST_CASE("errors: system texts and the kept last error") {
  win32::Win32Platform p;
  // File not found, access denied, sharing violation and already exists. The wording depends on
  // the system language, so only the length, the closing line break and the difference between two
  // texts are checked.
  for (uint32_t code : {2u, 5u, 32u, 183u}) {
    std::wstring t = p.SystemErrorText(code);
    std::printf("    error %u: %s\n", code, winetest::Show(t).c_str());
    CHECK(t.size() > 2);
    CHECK(t.size() >= 2 && t.substr(t.size() - 2) == L"\r\n");
  }
  CHECK(p.SystemErrorText(2) != p.SystemErrorText(5));
  // A code without a system text gives an empty string, so a message built from it must carry the
  // number as well.
  CHECK_EQ(p.SystemErrorText(0x2FFFFFFF), std::wstring());
  p.SetLastError(1234);
  CHECK_EQ(p.LastError(), uint32_t{1234});
  CHECK_EQ(GetLastError(), DWORD{1234});
}

TEST_CASE("clock: ticks advance across a sleep, local time is now") {
  win32::Win32Platform p;
  uint64_t before = p.TickCount();
  p.Sleep(60);
  uint64_t after = p.TickCount();
  CHECK(after > before);  // Wine's tick count moves in coarse steps: only the direction is certain
  SYSTEMTIME st;
  GetLocalTime(&st);
  auto now = p.Now();
  CHECK_EQ(now.year, int{st.wYear});
  CHECK_EQ(now.month, int{st.wMonth});
  CHECK(now.day >= 1 && now.day <= 31);
}

// Counts the WM_APP messages that reached CountingProc. It is global because a window procedure
// has no other simple way to report back; the pump case resets it before use.
int g_dispatched = 0;
// WM_APP is counted and swallowed, and the rest gets default handling. The count therefore shows
// that a message was dispatched to the window, not merely taken from the queue.
LRESULT CALLBACK CountingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_APP) {
    ++g_dispatched;
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

HWND MakeWindow(const wchar_t* caption, bool visible) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"MartBackendTestWindow";
  // Runs for each window made. From the second time on it fails because the class exists already,
  // which does no harm: the window below is created by class name. The caller has to destroy the
  // window.
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, wc.lpszClassName, caption, WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr,
                           wc.hInstance, nullptr);
  if (visible) ShowWindow(h, SW_SHOWNORMAL);
  return h;
}

TEST_CASE("message pump: dispatches what is pending and leaves a quit for the loop") {
  win32::Win32Platform p;
  HWND w = MakeWindow(L"pump", false);
  g_dispatched = 0;
  for (int i = 0; i < 3; ++i) PostMessageW(w, WM_APP, 0, 0);
  p.ProcessMessages();
  CHECK_EQ(g_dispatched, 3);
  // A quit request taken by the inner pump and not put back would be lost to the program's main
  // loop, which would then run on. The pump has to dispatch around it and leave it, with its exit
  // code 7, for the loop below.
  PostQuitMessage(7);
  PostMessageW(w, WM_APP, 0, 0);
  p.ProcessMessages();
  MSG msg;
  bool quit = false;
  // PeekMessage returns true for WM_QUIT too, unlike GetMessage, so this loop ends when the queue
  // is empty. Draining it also matters for later cases: a leftover quit would close the next
  // message box at once.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit = true;
      CHECK_EQ(msg.wParam, WPARAM{7});
    }
  }
  CHECK(quit);
  DestroyWindow(w);
}

// ---- message boxes and the folder browser, answered by box_helper ----

struct Answered {
  // What the call under test returned, as a number. The helper's exit code and its report on the
  // boxes it saw are kept apart, so a case can tell a wrong answer from a helper that failed.
  int result;
  int helperExit;
  std::vector<winetest::BoxReport> boxes;
};

// A modal box blocks this process until it is answered, so the answer has to come from another
// one. The helper is started first, then show runs and blocks, then the helper's exit code and
// report are collected.
template <class Show>
Answered WithHelper(const std::wstring& name, const std::wstring& answers, const std::wstring& caption, Show show) {
  std::wstring report = Scratch(L"boxes-" + name) + L"\\report.txt";
  std::wstring args = L"answer --out \"" + report + L"\" --answers " + answers + L" --timeout 20";
  // With an empty caption the option is left out. The folder browser and the shell's own error box
  // use this, as their titles are not ours to set.
  if (!caption.empty()) args += L" --caption \"" + caption + L"\"";
  void* helper = winetest::Start(Fixture(L"box_helper.exe"), args);
  CHECK(helper != nullptr);
  int result = show();
  // The wait of 30 seconds is longer than the helper's own limit of 20, so a helper that found no
  // box can still end by itself and report that.
  int exitCode = winetest::Finish(helper, 30000);
  return {result, exitCode, winetest::ReadBoxReport(report)};
}

TEST_CASE("message box: owned by the main window, answered by button id") {
  win32::Win32Platform p;
  HWND owner = MakeWindow(L"MartSetup 소유 창", true);
  p.SetOwnerWindow(owner);
  const std::wstring caption = L"TOVI Tavelo Mart Setup";
  // A lone carriage return and quotation marks must reach the box unchanged, since the text is
  // compared character for character with what the helper read from the window.
  const std::wstring text = L"첫 줄\r둘째 줄 \"따옴표\"";
  struct Row {
    unsigned flags;
    std::wstring answer;
    int expected;
  };
  // The answers are the standard button ids: 7 is No, 6 is Yes and 1 is OK. Having both Yes and No
  // shows that the result follows the button pressed and is not a fixed value.
  const Row rows[] = {{plat::mb::kYesNo | plat::mb::kIconQuestion, L"7", plat::kIdNo},
                      {plat::mb::kYesNo | plat::mb::kIconQuestion, L"6", plat::kIdYes},
                      {plat::mb::kOk | plat::mb::kIconError, L"1", plat::kIdOk}};
  for (const auto& r : rows) {
    auto a = WithHelper(L"mb", r.answer, caption, [&] { return p.MessageBox(text, caption, r.flags); });
    CHECK_EQ(a.result, r.expected);
    CHECK_EQ(a.helperExit, 0);
    CHECK_EQ(a.boxes.size(), size_t{1});
    if (!a.boxes.empty()) {
      CHECK_EQ(a.boxes[0].caption, caption);
      CHECK_EQ(a.boxes[0].text, text);
      // The owner is recognised by its caption, read from another process. A box without an owner
      // could slip behind the main window and leave it usable.
      CHECK_EQ(a.boxes[0].owner, std::wstring(L"MartSetup 소유 창"));
    }
  }
  DestroyWindow(owner);
}

TEST_CASE("folder browser: cancel gives nothing, OK gives a file-system folder") {
  win32::Win32Platform p;
  // Answer 2 is the Cancel button. The optional is turned into 1 or 0 because the helper function
  // passes back a plain number.
  auto cancelled = WithHelper(L"browse-cancel", L"2", L"", [&] { return p.BrowseForFolder(L"설치 폴더").has_value() ? 1 : 0; });
  CHECK_EQ(cancelled.result, 0);
  CHECK_EQ(cancelled.helperExit, 0);
  std::optional<std::wstring> chosen;
  auto ok = WithHelper(L"browse-ok", L"1", L"", [&] {
    chosen = p.BrowseForFolder(L"설치 폴더");
    return chosen.has_value() ? 1 : 0;
  });
  CHECK_EQ(ok.helperExit, 0);
  std::printf("    OK chose %s\n", chosen ? winetest::Show(*chosen).c_str() : "nothing");
  // Which folder is selected when the dialog opens depends on the machine, so the path is printed
  // rather than compared. If there is one, it must exist as a folder.
  if (chosen) CHECK(p.FolderExists(*chosen));
}

// ---- programs ----

TEST_CASE("programs: shell start hidden, wait, exit code, Korean arguments") {
  win32::Win32Platform p;
  std::wstring marker = Scratch(L"run") + L"\\marker.txt";
  plat::ProcessHandle proc;
  // The argument with a space is quoted and must arrive as one. The child uses --exit and --marker
  // itself and writes the remaining arguments to the marker file.
  CHECK(p.ShellExecute(Fixture(L"child_exit.exe"), L"--exit 7 --marker \"" + marker + L"\" \"가 나\" /q", false, proc));
  CHECK(static_cast<bool>(proc));
  int rounds = 0;
  // WaitProcess gives up after 50 ms, and messages are handled between the tries, so windows stay
  // alive while a program runs. 400 rounds make about 20 seconds, after which the exit code check
  // fails instead of the test hanging.
  while (!p.WaitProcess(proc, 50) && rounds < 400) {
    p.ProcessMessages();
    ++rounds;
  }
  CHECK_EQ(p.ProcessExitCode(proc).value_or(999), uint32_t{7});
  p.CloseProcess(proc);
  // show=0 is the hidden start. The bar separates arguments, so the quoted pair with its space
  // counts as one and the quotes are gone.
  CHECK_EQ(winetest::ReadUtf8File(marker), std::wstring(L"show=0\nargs=가 나|/q\n"));

  // The handle variable is used again, which is fine because CloseProcess has released the first
  // process. The marker name gets a 2 at its end, so this run cannot be mistaken for the first
  // one's file.
  CHECK(p.ShellExecute(Fixture(L"child_exit.exe"), L"--marker \"" + marker + L"2\"", true, proc));
  while (!p.WaitProcess(proc, 50)) p.ProcessMessages();
  p.CloseProcess(proc);
  CHECK_EQ(winetest::ReadUtf8File(marker + L"2"), std::wstring(L"show=1\nargs=\n"));

}

TEST_CASE("programs: a program the shell cannot find fails after the shell's own error box") {
  win32::Win32Platform p;
  plat::ProcessHandle proc;
  uint32_t error = 0;
  auto a = WithHelper(L"shell-missing", L"1", L"", [&] {
    bool ok = p.ShellExecute(Fixture(L"missing.exe"), L"", false, proc);
    // Fetched inside the lambda, straight after the failed start. Waiting for the helper and
    // reading its report make system calls of their own that could replace the code.
    error = p.LastError();
    return ok ? 1 : 0;
  });
  CHECK_EQ(a.result, 0);
  CHECK(!proc);
  CHECK_EQ(error, uint32_t{ERROR_FILE_NOT_FOUND});
  CHECK_EQ(a.boxes.size(), size_t{1});  // the mask has no SEE_MASK_FLAG_NO_UI
  if (!a.boxes.empty()) std::printf("    shell box: %s\n", winetest::Show(a.boxes[0].text).c_str());
}

TEST_CASE("programs: signature check with and without trusted signers") {
  win32::Win32Platform p;
  std::wstring thumb = text::Trim(winetest::ReadUtf8File(Fixture(L"thumbprint.txt")));
  CHECK(!thumb.empty());
  struct Row {
    std::wstring file;
    bool withList, trusted;
  };
  // Without a list, a valid signature by either certificate is enough. With a list the signer must
  // be on it too, so child_other.exe passes without and fails with. Unsigned, altered and missing
  // files are refused.
  const Row rows[] = {
      {L"child_exit.exe", false, false},    {L"child_exit.exe", true, false},
      {L"child_signed.exe", false, true},   {L"child_signed.exe", true, true},
      {L"child_other.exe", false, true},    {L"child_other.exe", true, false},
      {L"child_tampered.exe", false, false}, {L"missing.exe", false, false},
  };
  for (const auto& r : rows) {
    // The first entry matches none of the files. It shows that the whole list is searched and that
    // one match is sufficient.
    p.SetTrustedSigners(r.withList ? std::vector<std::wstring>{L"00ff", thumb} : std::vector<std::wstring>{});
    bool got = p.VerifySignature(Fixture(r.file));
    if (got != r.trusted) std::printf("    %s with%s list\n", winetest::Show(r.file).c_str(), r.withList ? "" : "out");
    CHECK_EQ(got, r.trusted);
  }
}

// ---- MartSetup.exe's resources ----

TEST_CASE("packaging: MartSetup.exe carries the build's version numbers and its manifest") {
  win32::Win32Platform p;
  std::wstring exe = Fixture(L"MartSetup.exe");
  auto parts = text::Split(text::Trim(winetest::ReadUtf8File(Fixture(L"version.txt"))), L'.');
  CHECK_EQ(parts.size(), size_t{4});
  auto v = p.GetFileVersion(exe);
  CHECK(v.has_value());
  if (v && parts.size() == 4) {
    CHECK_EQ(v->ms >> 16, static_cast<uint32_t>(std::stoul(parts[0])));
    CHECK_EQ(v->ms & 0xFFFF, static_cast<uint32_t>(std::stoul(parts[1])));
    CHECK_EQ(v->ls >> 16, static_cast<uint32_t>(std::stoul(parts[2])));
    CHECK_EQ(v->ls & 0xFFFF, static_cast<uint32_t>(std::stoul(parts[3])));
  }
  // Loaded as data, so the setup's code does not run and its imports are not resolved; the
  // resources can still be read.
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  CHECK(module != nullptr);
  HRSRC res = module ? FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) : nullptr;  // RT_MANIFEST
  CHECK(res != nullptr);
  if (res) {
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, res)));
    // A resource has no closing null, so its length must come from SizeofResource. The string is a
    // copy and does not depend on the module that is freed at the end.
    std::string manifest(data, SizeofResource(module, res));
    // asInvoker means the program starts with the rights of its caller, without a prompt of its
    // own. Version 6 of the common controls is what gives a program themed controls.
    for (const char* needle : {"level=\"asInvoker\"", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                               "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
      if (manifest.find(needle) == std::string::npos) std::printf("    manifest lacks %s\n", needle);
      CHECK(manifest.find(needle) != std::string::npos);
    }
  }
  if (module) FreeLibrary(module);
}

// ---- services, controls, shell links, windows, fonts ----

TEST_CASE("services: the state of a running service, 0 for one that does not exist") {
  win32::Win32Platform p;
  CHECK_EQ(p.QueryServiceState(L"PlugPlay"), uint32_t{SERVICE_RUNNING});
  // Zero is free to mean no answer, because the real service states begin at 1 with stopped.
  // LastError then tells why.
  CHECK_EQ(p.QueryServiceState(L"MartSetupNoSuchService"), uint32_t{0});
  CHECK_EQ(p.LastError(), uint32_t{ERROR_SERVICE_DOES_NOT_EXIST});
}

TEST_CASE("controls: the library's registration entries are called and their results returned") {
  win32::Win32Platform p;
  const std::wstring key = L"Software\\MartSetupBackendTest";
  p.RegDeleteTree(plat::RegRoot::CurrentUser, key);
  // The library writes through the 64-bit view of HKCU, which is the same key: HKCU is shared.
  CHECK_EQ(p.CallRegistrationEntry(Fixture(L"reg_test.dll"), false).value_or(-1), int32_t{0});
  CHECK_EQ(p.RegReadDword(plat::RegRoot::CurrentUser, key, L"Registered").value_or(0), uint32_t{1});
  // The second argument selects the unregister entry. This one removes its value and still returns
  // a failure code, which must come back unchanged: as a signed number it is negative, and it
  // differs from the fallback -1.
  CHECK_EQ(p.CallRegistrationEntry(Fixture(L"reg_test.dll"), true).value_or(-1), static_cast<int32_t>(0x80040201u));
  CHECK(!p.RegValueExists(plat::RegRoot::CurrentUser, key, L"Registered"));
  // An empty result means the entry was not called at all. That is a different case from an entry
  // that ran and returned a failure code.
  CHECK(!p.CallRegistrationEntry(Fixture(L"absent.ocx"), false));  // no system box either
  CHECK(!p.CallRegistrationEntry(p.SystemDirectory() + L"\\version.dll", false));  // no entry point
  p.RegDeleteTree(plat::RegRoot::CurrentUser, key);
}

TEST_CASE("shell links: saved with target, arguments, folder and description") {
  win32::Win32Platform p;
  std::wstring dir = Scratch(L"links");
  std::wstring lnk = dir + L"\\Tavelo 마트 관리.lnk";
  CHECK(p.CreateShellLink(lnk, Fixture(L"child_exit.exe"), L"/관리 --x", dir, L"Tavelo 마트 관리"));
  CHECK(p.FileExists(lnk));
  // The link is first read with the shell's own COM objects, so a mistake shared by the platform's
  // writer and reader cannot hide. The interfaces are released before CoUninitialize ends COM for
  // this thread.
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  CHECK(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))));
  IPersistFile* file = nullptr;
  if (link && SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    CHECK(SUCCEEDED(file->Load(lnk.c_str(), STGM_READ)));
    wchar_t buf[MAX_PATH] = {};
    link->GetPath(buf, MAX_PATH, nullptr, SLGP_UNCPRIORITY);
    CHECK(text::EqualsNoCase(buf, Fixture(L"child_exit.exe")));
    link->GetArguments(buf, MAX_PATH);
    CHECK_EQ(std::wstring(buf), std::wstring(L"/관리 --x"));
    link->GetWorkingDirectory(buf, MAX_PATH);
    CHECK(text::EqualsNoCase(buf, dir));
    link->GetDescription(buf, MAX_PATH);
    CHECK_EQ(std::wstring(buf), std::wstring(L"Tavelo 마트 관리"));
    file->Release();
  }
  if (link) link->Release();
  CoUninitialize();
  // The link's folder is not created on the way, so saving into a missing one fails.
  CHECK(!p.CreateShellLink(dir + L"\\없는\\x.lnk", Fixture(L"child_exit.exe"), L"", L"", L""));
  // Read back through the platform.
  std::optional<plat::ShellLink> read = p.ReadShellLink(lnk);
  CHECK(read.has_value());
  if (read) {
    CHECK(text::EqualsNoCase(read->target, Fixture(L"child_exit.exe")));
    CHECK_EQ(read->arguments, std::wstring(L"/관리 --x"));
    CHECK(text::EqualsNoCase(read->workingFolder, dir));
    CHECK_EQ(read->description, std::wstring(L"Tavelo 마트 관리"));
  }
  CHECK(!p.ReadShellLink(dir + L"\\none.lnk"));
  CHECK(!p.ReadShellLink(Fixture(L"thumbprint.txt")));  // no link
}

int g_fontChanges = 0;
LRESULT CALLBACK FontWatchProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Counts the message and still passes it on, so the window behaves normally. The windows case
  // resets the counter just before the broadcast.
  if (m == WM_FONTCHANGE) ++g_fontChanges;
  return DefWindowProcW(h, m, w, l);
}

TEST_CASE("windows: titled windows are listed, found by class and caption, shown, sent messages") {
  win32::Win32Platform p;
  WNDCLASSW wc{};
  wc.lpfnWndProc = FontWatchProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TCorvelMartForm";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, wc.lpszClassName, L"Tavelo 판매", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                             nullptr, wc.hInstance, nullptr);
  HWND button = CreateWindowExW(0, L"Button", L"확인", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top, nullptr, wc.hInstance, nullptr);
  ShowWindow(top, SW_SHOWNORMAL);
  auto handle = reinterpret_cast<uintptr_t>(top);

  bool listed = false;
  for (const auto& w : p.EnumTopWindows()) {
    // Applies to the other programs' windows in the list as well: a top-level window without a
    // caption must have been filtered out.
    CHECK(!w.caption.empty());
    if (w.handle == handle) {
      listed = true;
      CHECK_EQ(w.caption, std::wstring(L"Tavelo 판매"));
      CHECK_EQ(w.className, std::wstring(L"TCorvelMartForm"));
      CHECK(w.visible);
    }
  }
  CHECK(listed);
  CHECK_EQ(p.FindWindow(L"TCorvelMartForm", L"Tavelo 판매"), handle);
  // An empty class or caption stands for one that is not given, so the other alone decides. Passed
  // on as an empty string, it would match only windows whose caption is really empty.
  CHECK_EQ(p.FindWindow(L"", L"Tavelo 판매"), handle);
  CHECK_EQ(p.FindWindow(L"TCorvelMartForm", L""), handle);
  CHECK_EQ(p.FindWindow(L"", L"없는 창"), uintptr_t{0});
  CHECK_EQ(p.FindChildWindow(handle, L"Button", L"확인"), reinterpret_cast<uintptr_t>(button));
  CHECK_EQ(p.FindChildWindow(handle, L"Button", L"취소"), uintptr_t{0});
  // The message's result is handed back as it is: the button's caption has two characters.
  CHECK_EQ(p.SendMessage(reinterpret_cast<uintptr_t>(button), WM_GETTEXTLENGTH, 0, 0), intptr_t{2});
  // The return value tells whether the window was visible before, not whether the call succeeded.
  // Hiding it a second time therefore gives false.
  CHECK(p.ShowWindow(handle, SW_HIDE));  // it was visible
  CHECK(!IsWindowVisible(top));
  CHECK(!p.ShowWindow(handle, SW_HIDE));

  g_fontChanges = 0;
  // The window is hidden by now but still receives the message, since a broadcast goes to hidden
  // top-level windows too. The count must be exactly 1: one broadcast for one window with this
  // procedure.
  p.BroadcastFontChange();
  p.ProcessMessages();
  CHECK_EQ(g_fontChanges, 1);
  DestroyWindow(top);
}

TEST_CASE("fonts: a font file is added, a missing one is not") {
  win32::Win32Platform p;
  // The return value is the number of fonts added from the file, so zero is the failure.
  CHECK(p.AddFontResource(Fixture(L"NanumGothic.ttf")) > 0);
  CHECK_EQ(p.AddFontResource(Fixture(L"absent.ttf")), 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::printf("usage: backend_test FIXTURES [FILTER]\n");
    return 2;
  }
  // Checked before the argument is taken as a folder. The return happens ahead of RunAll, so no
  // test case runs in this mode.
  if (std::wstring(argv[1]) == L"--restart") {
    // Asks Windows to restart and returns, as the setup does; the run's script checks that a
    // windowed program was asked to end its session and ended.
    win32::Win32Platform p;
    p.RestartWindows();
    return 0;
  }
  g_fixtures = argv[1];
  // Fixture joins folder and name without a separator, so a missing backslash is added here. The
  // caller may give the folder either way.
  if (!g_fixtures.empty() && g_fixtures.back() != L'\\') g_fixtures += L'\\';
  return winetest::RunAll(argc > 2 ? text::ToUtf8(argv[2]) : "");
}
