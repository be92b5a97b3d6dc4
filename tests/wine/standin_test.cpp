// The vendor stand-in on real Windows (under Wine): made from a simulated program's text, it
// writes the text's registry lines in the view it names and its files with their stamps, shows
// its dialog until a button is pressed the way the setup's watcher presses it, ends with the
// button's or the text's exit code, and refuses what it cannot do before it changes anything.
//
//   standin_test FOLDER   (FOLDER holds vendor_standin.exe)
#include <windows.h>

#include <cstdio>

#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "tests/wine/scratch.h"
#include "tests/wine/wine_check.h"

namespace {

// Runs simulated vendor programs for real and checks what they leave behind from outside. Each
// test empties its own scratch folder, has Make turn a short program text into an executable or
// control, runs that and compares exit codes, registry values, version stamps, services and files
// with the text. RegString, VersionOf, ServiceState and WindowsFile read the results back through
// plain Windows calls and turn absence into a marker such as "(none)" or 0, so a missing effect
// shows up as an ordinary mismatch. The folder set here by wmain must be in place before a test
// calls Make.
std::wstring g_folder;

// Makes the stand-in of the text in the scratch folder and gives its path ("" when --make failed).
// A control's stand-in (--image vendor_control.dll) when extension is ".ocx".
std::wstring Make(const std::wstring& dir, const std::wstring& name, const std::string& programText, const std::wstring& extension = L".exe") {
  // The text file and the product share the scratch folder and the base name, so two calls in one
  // test need different names or the second overwrites the first.
  const std::wstring textFile = dir + L"\\" + name + L".txt", exe = dir + L"\\" + name + extension;
  winetest::WriteBytes(textFile, programText);
  // The folder already ends in a backslash, so the file name follows it directly. The paths are
  // quoted because either may contain spaces.
  const std::wstring image = extension == L".ocx" ? L" --image \"" + g_folder + L"vendor_control.dll\"" : L"";
  void* p = winetest::Start(g_folder + L"vendor_standin.exe", L"--make \"" + textFile + L"\" \"" + exe + L"\"" + image);
  // A failed start and a nonzero exit code from --make both give the empty path, which is why
  // callers test for empty before they run anything.
  return p && winetest::Finish(p, 30000) == 0 ? exe : L"";
}

// Reads one string value from the registry view given by the KEY_WOW64 flag. A missing key, a
// missing value, another type than REG_SZ and a text too long for the buffer all come back as
// "(none)".
std::wstring RegString(REGSAM view, const std::wstring& key, const std::wstring& value) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) return L"(none)";
  wchar_t buf[256] = {};
  // One character is held back from the size: the registry may store a string without its
  // terminator, and the zeroed last character then still ends it. That leaves room for 255
  // characters.
  DWORD size = sizeof buf - sizeof(wchar_t), type = 0;
  LSTATUS r = RegQueryValueExW(h, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(h);
  return r == ERROR_SUCCESS && type == REG_SZ ? buf : L"(none)";
}

std::wstring VersionOf(const std::wstring& file) {
  DWORD ignored = 0, size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (!size) return L"(none)";
  std::string data(size, '\0');
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The fixed block is not a copy: the pointer leads into the data buffer, which must therefore
  // outlive the formatting below.
  if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data()) || !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length))
    return L"(unreadable)";
  wchar_t buf[64];
  // Each 32-bit half holds two numbers, the first in its high word. For 9.0.5000.0 the upper half
  // is 0x00090000 and the lower half 0x13880000, since 5000 is 0x1388.
  swprintf(buf, 64, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
           LOWORD(fixed->dwFileVersionLS));
  return buf;
}

}  // namespace

TEST_CASE("A stand-in writes its registry lines in both views and its files with their stamps, and ends with its exit code") {
  const std::wstring dir = winetest::ScratchFolder(L"standin-effects");
  const std::string stamped = "C:\\standin-test\\Binn\\sqlservr.exe";
  std::wstring native = Make(dir, L"native",
                             "#sim-program\nsigned=yes\nversion=9.0.5000.0\nexit=3010\nregview=64\n"
                             "regkey=[HKEY_LOCAL_MACHINE\\SOFTWARE\\StandinTest\\Native]\nreg=\"Version\"=\"9.00.5000.00\"\n"
                             "file=" + stamped + "|2005.90.5000.0\nfile=C:\\standin-test\\empty.txt\n");
  std::wstring wow = Make(dir, L"wow", "#sim-program\nregview=32\nregkey=[HKEY_LOCAL_MACHINE\\SOFTWARE\\StandinTest\\Wow]\nreg=\"Edition\"=\"Express\"\n");
  CHECK(!native.empty() && !wow.empty());
  if (native.empty() || wow.empty()) return;
  // Read before the program has run, so the stamp must come from --make.
  CHECK_EQ(VersionOf(native), std::wstring(L"9.0.5000.0"));  // version= is the program's own stamp
  CHECK_EQ(winetest::Finish(winetest::Start(native, L"/q"), 30000), 3010);
  // This text has no exit= line, so success is expected to be 0, whereas the first program returns
  // the 3010 its text asks for.
  CHECK_EQ(winetest::Finish(winetest::Start(wow, L""), 30000), 0);
  CHECK_EQ(RegString(KEY_WOW64_64KEY, L"SOFTWARE\\StandinTest\\Native", L"Version"), std::wstring(L"9.00.5000.00"));
  CHECK_EQ(RegString(KEY_WOW64_32KEY, L"SOFTWARE\\StandinTest\\Wow", L"Edition"), std::wstring(L"Express"));
  CHECK_EQ(RegString(KEY_WOW64_64KEY, L"SOFTWARE\\StandinTest\\Wow", L"Edition"), std::wstring(L"(none)"));  // 32-bit view only
  CHECK_EQ(VersionOf(text::FromUtf8(stamped)), std::wstring(L"2005.90.5000.0"));
  CHECK_EQ(winetest::ReadBytes(L"C:\\standin-test\\empty.txt"), std::string());
  // Empty content alone would not prove that the file was made, so its presence is checked
  // separately.
  CHECK(GetFileAttributesW(L"C:\\standin-test\\empty.txt") != INVALID_FILE_ATTRIBUTES);
}

TEST_CASE("A stand-in's dialog waits for its button, pressed as the setup's watcher presses it; noeffects leaves the registry alone") {
  const std::wstring dir = winetest::ScratchFolder(L"standin-dialog");
  // Each pass has its own key and file name, so the value written by the pass with effects cannot
  // be mistaken for one from the pass without.
  for (const bool noEffects : {true, false}) {
    const std::string key = noEffects ? "Skipped" : "Done";
    std::wstring exe = Make(dir, L"dialog-" + text::FromUtf8(key),
                            "#sim-program\nwindow=POS INSTALL\nbutton=OK|1|0\nbutton=아니오(&N)|7|5" + std::string(noEffects ? "|noeffects" : "") +
                                "\nregkey=[HKEY_LOCAL_MACHINE\\SOFTWARE\\StandinTest\\" + key + "]\nreg=\"Pressed\"=\"yes\"\n");
    CHECK(!exe.empty());
    if (exe.empty()) return;
    void* process = winetest::Start(exe, L"");
    HWND dialog = nullptr;
    // Looks for the window up to 200 times, 50 ms apart, which gives the new process about 10
    // seconds to show it.
    for (int i = 0; i < 200 && !dialog; ++i, Sleep(50)) dialog = FindWindowW(nullptr, L"POS INSTALL");
    CHECK(dialog != nullptr);
    // The caption is compared as stored, so the ampersand that marks the access key belongs to the
    // text searched for.
    HWND button = dialog ? FindWindowExW(dialog, nullptr, L"Button", L"아니오(&N)") : nullptr;
    CHECK(button != nullptr);
    // Posted, not sent, so the test does not wait inside the dialog's click handling while that
    // program ends.
    if (button) PostMessageW(button, BM_CLICK, 0, 0);
    CHECK_EQ(winetest::Finish(process, 30000), 5);  // the button's exit code
    CHECK_EQ(RegString(KEY_WOW64_64KEY, L"SOFTWARE\\StandinTest\\" + text::FromUtf8(key), L"Pressed"), std::wstring(noEffects ? L"(none)" : L"yes"));
  }
}

TEST_CASE("A control's stand-in registers and unregisters itself through the setup's own call, and a failing entry changes nothing") {
  const std::wstring dir = winetest::ScratchFolder(L"standin-control");
  win32::Win32Platform platform;
  const std::wstring key = L"SOFTWARE\\Classes\\StandinTest.Grid";
  std::wstring grid = Make(dir, L"grid",
                           "#sim-program\nsigned=yes\nversion=2.1.0.7\nregview=32\nreg:\n[HKEY_CLASSES_ROOT\\StandinTest.Grid]\n@=\"Grid\"\nend\n"
                           "unreg:\n[-HKEY_CLASSES_ROOT\\StandinTest.Grid]\nend\n",
                           L".ocx");
  std::wstring failing = Make(dir, L"failing",
                              "#sim-program\nregister-result=-2147467259\nregkey=[HKEY_CLASSES_ROOT\\StandinTest.Failing]\nreg=@=\"x\"\n", L".ocx");
  CHECK(!grid.empty() && !failing.empty());
  if (grid.empty() || failing.empty()) return;
  CHECK_EQ(VersionOf(grid), std::wstring(L"2.1.0.7"));
  // The second argument picks the direction: false registers, true unregisters. Registration has
  // to come first, or the later check for a missing key would prove nothing.
  CHECK(platform.CallRegistrationEntry(grid, false) == std::optional<int32_t>(0));
  // Machine-wide HKEY_CLASSES_ROOT entries live under SOFTWARE\Classes in HKEY_LOCAL_MACHINE,
  // which is where they are read here. The empty value name means the key's default value, written
  // as @ in the text.
  CHECK_EQ(RegString(KEY_WOW64_32KEY, key, L""), std::wstring(L"Grid"));
  CHECK(platform.CallRegistrationEntry(grid, true) == std::optional<int32_t>(0));
  CHECK_EQ(RegString(KEY_WOW64_32KEY, key, L""), std::wstring(L"(none)"));
  // The text gives the result as a signed decimal: -2147467259 has the same 32 bits as 0x80004005,
  // hence the cast.
  CHECK(platform.CallRegistrationEntry(failing, false) == std::optional<int32_t>(static_cast<int32_t>(0x80004005)));
  CHECK_EQ(RegString(KEY_WOW64_64KEY, L"SOFTWARE\\Classes\\StandinTest.Failing", L""), std::wstring(L"(none)"));
}

// The service manager's state of a service (0 when it has none).
static DWORD ServiceState(const wchar_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceW(manager, name, SERVICE_QUERY_STATUS) : nullptr;
  SERVICE_STATUS s{};
  // No real state is 0 (SERVICE_STOPPED is 1), so 0 can stand for a service that is absent or
  // could not be queried.
  const DWORD state = service && QueryServiceStatus(service, &s) ? s.dwCurrentState : 0;
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return state;
}

TEST_CASE("A stand-in's service is a real one: created, started by the service manager, stopped by another stand-in") {
  const std::wstring dir = winetest::ScratchFolder(L"standin-service");
  std::wstring start = Make(dir, L"start", "#sim-program\nservice=StandinSvc=running\n");
  std::wstring stop = Make(dir, L"stop", "#sim-program\nservice=StandinSvc=stopped\n");
  CHECK(!start.empty() && !stop.empty());
  if (start.empty() || stop.empty()) return;
  // The test needs a system without this service at the start. It only stops the service at the
  // end, so a second run on the same system would fail here.
  CHECK_EQ(ServiceState(L"StandinSvc"), static_cast<DWORD>(0));
  CHECK_EQ(winetest::Finish(winetest::Start(start, L""), 30000), 0);
  CHECK_EQ(ServiceState(L"StandinSvc"), static_cast<DWORD>(SERVICE_RUNNING));
  CHECK_EQ(winetest::Finish(winetest::Start(stop, L""), 30000), 0);
  // Stopped, not 0: the service must stay registered, so that the next start meets an existing
  // one.
  CHECK_EQ(ServiceState(L"StandinSvc"), static_cast<DWORD>(SERVICE_STOPPED));
  CHECK_EQ(winetest::Finish(winetest::Start(start, L""), 30000), 0);  // started again, not created again
  CHECK_EQ(ServiceState(L"StandinSvc"), static_cast<DWORD>(SERVICE_RUNNING));
  CHECK_EQ(winetest::Finish(winetest::Start(stop, L""), 30000), 0);
}

static std::string WindowsFile(const wchar_t* name) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring path = std::wstring(windows) + L"\\" + name;
  // The marker keeps a missing file apart from one that exists but is empty.
  return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? "(none)" : winetest::ReadBytes(path);
}

TEST_CASE("An engine's stand-in leaves the engine's state, hashed, and its service says on which port it runs while it runs") {
  const std::wstring dir = winetest::ScratchFolder(L"standin-engine");
  // Kept as narrow text because it goes both into the program text and into the ANSI registry call
  // below.
  const char* key = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL.1\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll";
  std::wstring setup = Make(dir, L"engine", std::string("#sim-program\nregview=32\nreg:\n[HKEY_LOCAL_MACHINE\\") + key +
                                                "]\n\"TcpPort\"=\"\"\nend\nsqlserver=9.0\nsqlserverview=wow32\nservice=MSSQLSERVER=running\n");
  std::wstring stop = Make(dir, L"stop", "#sim-program\nservice=MSSQLSERVER=stopped\n");
  std::wstring start = Make(dir, L"start", "#sim-program\nservice=MSSQLSERVER=running\n");
  CHECK(!setup.empty() && !stop.empty() && !start.empty());
  if (setup.empty() || stop.empty() || start.empty()) return;
  // The password contains a space, so it is quoted on the command line. The search for its plain
  // form below relies on the same spelling.
  CHECK_EQ(winetest::Finish(winetest::Start(setup, L"/qb INSTANCENAME=MSSQLSERVER SAPWD=\"Sec ret1\" SECURITYMODE=SQL"), 30000), 0);
  std::string state = WindowsFile(L"sqlserver-standin.ini");
  CHECK(state.find("Version=9.0") != std::string::npos && state.find("Registry=wow32") != std::string::npos);
  CHECK(state.find("Sysadmins=BUILTIN\\Administrators") != std::string::npos);
  CHECK(state.find("[Login.sa]") != std::string::npos && state.find("Password=sha256:") != std::string::npos);
  CHECK(state.find("Sec ret1") == std::string::npos);
  CHECK_EQ(WindowsFile(L"sqlserver-standin.running"), std::string("0"));  // no fixed port yet

  // The setup sets the port in the engine's (32-bit) view and restarts the service.
  HKEY h = nullptr;
  CHECK_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &h), ERROR_SUCCESS);
  if (h) {
    // The size counts bytes with the terminator: four digits and one zero make 5.
    RegSetValueExA(h, "TcpPort", 0, REG_SZ, reinterpret_cast<const BYTE*>("4171"), 5);
    RegCloseKey(h);
  }
  // The port is changed while the service runs, so it takes a stop and a start to show it: the
  // running file goes from "0" to absent to "4171".
  CHECK_EQ(winetest::Finish(winetest::Start(stop, L""), 30000), 0);
  CHECK_EQ(WindowsFile(L"sqlserver-standin.running"), std::string("(none)"));
  CHECK_EQ(winetest::Finish(winetest::Start(start, L""), 30000), 0);
  CHECK_EQ(WindowsFile(L"sqlserver-standin.running"), std::string("4171"));
  CHECK(WindowsFile(L"sqlserver-standin.ini").find("Port=4171") != std::string::npos);
  CHECK_EQ(winetest::Finish(winetest::Start(stop, L""), 30000), 0);
}

TEST_CASE("A font's stand-in puts the font's file into the Fonts folder and its name into the Fonts key") {
  const std::wstring dir = winetest::ScratchFolder(L"standin-font");
  // The font's name is spelled as UTF-8 bytes here and as UTF-16 escapes in the lookup below. Both
  // spell the same name, so the check also covers the conversion between them.
  std::wstring exe = Make(dir, L"font", "#sim-program\nfont=standin-test.ttf|\xeb\xa7\x91\xec\x9d\x80 \xea\xb3\xa0\xeb\x94\x95 (TrueType)\n");
  CHECK(!exe.empty());
  if (exe.empty()) return;
  CHECK_EQ(winetest::Finish(winetest::Start(exe, L"/q"), 30000), 0);
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  CHECK(GetFileAttributesW((std::wstring(windows) + L"\\Fonts\\standin-test.ttf").c_str()) != INVALID_FILE_ATTRIBUTES);
  // The font's display name is the value's name and the bare file name is its data, without a
  // folder.
  CHECK_EQ(RegString(KEY_WOW64_64KEY, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", L"\ub9d1\uc740 \uace0\ub515 (TrueType)"),
           std::wstring(L"standin-test.ttf"));
}

TEST_CASE("What a stand-in cannot do on real Windows is refused before anything changes") {
  const std::wstring dir = winetest::ScratchFolder(L"standin-refused");
  std::wstring exe = Make(dir, L"engine",
                          "#sim-program\ntool=7za\nregkey=[HKEY_LOCAL_MACHINE\\SOFTWARE\\StandinTest\\Refused]\nreg=\"x\"=\"y\"\n");
  CHECK(!exe.empty());
  // The tool= line is what gets refused. The registry lines beside it are valid, so their absence
  // afterwards shows that the refusal came before the first write.
  if (!exe.empty()) CHECK_EQ(winetest::Finish(winetest::Start(exe, L""), 30000), 1603);
  CHECK_EQ(RegString(KEY_WOW64_64KEY, L"SOFTWARE\\StandinTest\\Refused", L"x"), std::wstring(L"(none)"));
  // The bare stand-in, with no text attached, does nothing either.
  CHECK_EQ(winetest::Finish(winetest::Start(g_folder + L"vendor_standin.exe", L""), 30000), 1603);
  // A text that is no program is refused by --make.
  winetest::WriteBytes(dir + L"\\bad.txt", "#sim-program\nexit=many\n");
  // The number in exit= cannot be read, and --make reports that with its own exit code 2, unlike
  // the 1603 of a program that refuses to run.
  CHECK_EQ(winetest::Finish(winetest::Start(g_folder + L"vendor_standin.exe", L"--make \"" + dir + L"\\bad.txt\" \"" + dir + L"\\bad.exe\""), 30000), 2);
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: standin_test FOLDER [FILTER]\n");
    return 2;
  }
  // Make and the tests append file names directly to this folder, so it must end in a backslash.
  g_folder = text::AddBackslash(argv[1]);
  return winetest::RunAll(argc > 2 ? text::ToUtf8(argv[2]) : "");
}
