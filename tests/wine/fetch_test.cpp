// The setup's downloads and archive extraction over WinHTTP, under Wine, against the test
// HTTP server that scripts/test-wine.sh runs on loopback (http-fixture):
//
//   fetch_test ADDRESS [FILTER]
//
// ADDRESS: http://127.0.0.1:PORT, serving below /FTP/Update/Common/Setup/:
//   a.bin      pattern 300000 bytes, seed 1, Last-Modified "Mon, 14 Dec 2026 03:04:05 GMT"
//   sub/b.txt  pattern 10 bytes, seed 2, Last-Modified "Tue, 15 Dec 2026 00:00:00 GMT"
//   cut.bin    pattern 200000 bytes, seed 7, Monday's time; its first GET ends after 50000 bytes
//   slow.bin   pattern 2000000 bytes, seed 3, Monday's time; sent 4000 bytes every 20 ms
//   long.bin   pattern 251 bytes, seed 4, Monday's time; every GET chunked, 1 MiB longer
//   trickle.bin  pattern 2000 bytes, seed 5, Monday's time; sent a byte every 20 ms
//   stall.bin  pattern 2000 bytes, seed 6, Monday's time; every GET stops for 3 s after 10 bytes
//   7za.exe    the real 7-Zip extractor, signed with a test certificate
//   DB.7z      a 7-Zip archive of CorvelMart.mdf ("database") and sub\readme.txt ("readme")
//   TOVI_Ex.7z the VAN module: TOVIVan32.dll ("van"), 토비설정.reg (REGEDIT4, CP949: SOFTWARE\TOVI\VAN
//              "Host"="van.tovi.example") and VANDriver\Setup.exe (a signed program)
//   VistaFont_KOR.exe  a signed program standing in for the font installer
//   Themes.7z  Tavelo.theme ("theme")
//   ezHelpClientCotrol.ocx, ezHelpClient.inf  the remote support files
#include <cstdio>

#include "app/setup_main.h"
#include "install/install_steps.h"
#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"
#include "prereq/prereq_steps.h"
#include "tests/support/pattern_bytes.h"
#include "tests/wine/scratch.h"
#include "tests/wine/wine_check.h"

namespace {

std::wstring g_address;
const std::wstring kMonday = L"Mon, 14 Dec 2026 03:04:05 GMT";
const std::wstring kTuesday = L"Tue, 15 Dec 2026 00:00:00 GMT";

std::wstring Scratch(const std::wstring& name) { return winetest::ScratchFolder(L"fetch-" + name) + L"\\"; }

// A main window object on the real backend, its downloads going into a scratch folder.
struct Setup {
  win32::Win32Platform platform;
  plat::MemorySink events;
  plat::Journal journal;
  std::unique_ptr<setup::TSetupMainForm> form;
  explicit Setup(const std::wstring& name) {
    journal.AddSink(&events);
    platform.SetJournal(&journal);
    setup::Settings settings;
    settings.updateServerAddress = g_address;
    form = std::make_unique<setup::TSetupMainForm>(platform, settings, std::vector<std::wstring>{});
    form->FillCaptionsAndLists();
    form->probe.WindowsFolder = platform.WindowsDirectory() + L"\\";
    form->run.SourceFolder = Scratch(name);
  }
  std::vector<plat::JournalEvent> Requests(const std::wstring& method) const {
    std::vector<plat::JournalEvent> out;
    for (const auto& e : events.OfType("download"))
      if (e.Get("method") == method) out.push_back(e);
    return out;
  }
  uint64_t WriteTime(const std::wstring& name) {
    auto t = platform.GetFileTimes(form->run.SourceFolder + name);
    return t ? t->written : 0;
  }
  std::vector<std::wstring> Files() {
    std::vector<std::wstring> out;
    for (const auto& e : platform.ListFolder(form->run.SourceFolder + L"*.*"))
      if (!e.isFolder) out.push_back(e.name);
    return out;
  }
};

}  // namespace

TEST_CASE("DownloadFiles over WinHTTP: each file arrives whole, stamped with the server's time") {
  Setup s(L"whole");
  setup::THTTPResult r;
  s.form->fetch.DownloadFiles(L"", {L"a.bin", L"sub/b.txt"}, true, s.form->fetch.CommonSetupURL(), r);
  CHECK(r == (setup::THTTPResult{true, true}));
  CHECK(winetest::ReadBytes(s.form->run.SourceFolder + L"a.bin") == testing_support::PatternBytes(300000, 1));
  CHECK(winetest::ReadBytes(s.form->run.SourceFolder + L"b.txt") == testing_support::PatternBytes(10, 2));
  CHECK_EQ(s.WriteTime(L"a.bin"), plat::ParseHttpDate(kMonday));
  CHECK_EQ(s.WriteTime(L"b.txt"), plat::ParseHttpDate(kTuesday));
  CHECK_EQ(s.Files(), (std::vector<std::wstring>{L"a.bin", L"b.txt"}));
  auto gets = s.Requests(L"GET");
  CHECK_EQ(gets.size(), 2u);
  if (gets.size() == 2) {
    CHECK_EQ(gets[0].Get("status"), std::wstring(L"200"));
    CHECK_EQ(gets[0].Get("bytes"), std::wstring(L"300000"));
  }

  // Again: the copies are current, so only their headers are asked for.
  s.events.events.clear();
  s.form->fetch.DownloadFiles(L"", {L"a.bin", L"sub/b.txt"}, true, s.form->fetch.CommonSetupURL(), r);
  CHECK(r == (setup::THTTPResult{true, true}));
  CHECK_EQ(s.Requests(L"HEAD").size(), 2u);
  CHECK_EQ(s.Requests(L"GET").size(), 0u);
}

TEST_CASE("A body cut short is fetched again from where it stopped (Range, If-Range)") {
  Setup s(L"cut");
  CHECK(s.form->fetch.DownloadFile(L"", L"cut.bin", true, s.form->fetch.CommonSetupURL()));
  CHECK(winetest::ReadBytes(s.form->run.SourceFolder + L"cut.bin") == testing_support::PatternBytes(200000, 7));
  auto gets = s.Requests(L"GET");
  CHECK_EQ(gets.size(), 2u);
  if (gets.size() == 2) {
    CHECK(gets[0].Get("result") != L"ok");
    CHECK_EQ(gets[1].Get("status"), std::wstring(L"206"));
    CHECK_EQ(gets[1].Get("range"), std::wstring(L"bytes=50000-"));
    CHECK_EQ(gets[1].Get("bytes"), std::wstring(L"150000"));
  }
  CHECK_EQ(s.WriteTime(L"cut.bin"), plat::ParseHttpDate(kMonday));
  CHECK_EQ(s.Files(), std::vector<std::wstring>{L"cut.bin"});
}

// WinHTTP keeps the same limits as libcurl: the HEAD's length caps a chunked body, and the
// low-speed rule (its period shortened to 300 ms here) ends a trickle and a stall.
TEST_CASE("A body past its HEAD's length, a trickle and a stall are failed attempts over WinHTTP") {
  struct Case {
    const wchar_t* name;
    const wchar_t* logged;
  } cases[] = {
      {L"long.bin", L"more than the 251 bytes its HEAD announced"},
      {L"trickle.bin", L"too slow: fewer than 1024 bytes in 300 ms"},
      {L"stall.bin", L"timed out"},
  };
  for (const Case& c : cases) {
    printf("  %s\n", text::ToUtf8(c.name).c_str());
    Setup s(std::wstring(L"limit-") + c.name);
    s.form->fetch.timeouts.lowSpeedPeriodMs = 300;
    winetest::WriteBytes(s.form->run.SourceFolder + c.name, "earlier copy");
    s.platform.SetLastError(0);
    CHECK(s.form->fetch.DownloadFile(L"", c.name, false, s.form->fetch.CommonSetupURL()));
    CHECK_EQ(s.platform.LastError(), 59u);
    CHECK_EQ(winetest::ReadBytes(s.form->run.SourceFolder + c.name), std::string("earlier copy"));
    CHECK_EQ(s.Files(), std::vector<std::wstring>{c.name});
    auto gets = s.Requests(L"GET");
    CHECK_EQ(gets.size(), 3u);
    for (const auto& g : gets) {
      printf("    GET: %s bytes, %s\n", text::ToUtf8(g.Get("bytes")).c_str(), text::ToUtf8(g.Get("result")).c_str());
      CHECK(g.Get("result").find(c.logged) != std::wstring::npos);
      CHECK(std::stoll(g.Get("bytes")) <= 251);
    }
  }
  Setup s(L"free");
  std::optional<uint64_t> free = s.platform.DiskFreeBytes(s.form->run.SourceFolder);
  CHECK(free && *free > 0);  // GetDiskFreeSpaceExW on the source folder's drive
  CHECK(!s.platform.DiskFreeBytes(s.form->run.SourceFolder + L"no such folder\\"));
}

namespace {
setup::TSetupMainForm* g_cancelling = nullptr;
void CALLBACK PressCancel(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (g_cancelling) g_cancelling->CloseButton->UserClick();  // the user presses 취소
}
}  // namespace

TEST_CASE("Cancel during a transfer stops it at once and leaves no file") {
  Setup s(L"cancel");
  winetest::WriteBytes(s.form->run.SourceFolder + L"slow.bin", "earlier copy");
  g_cancelling = s.form.get();
  SetTimer(nullptr, 0, 700, PressCancel);
  DWORD start = GetTickCount();
  setup::THTTPResult r;
  s.form->fetch.DownloadFiles(L"", {L"slow.bin", L"a.bin"}, false, s.form->fetch.CommonSetupURL(), r);
  DWORD took = GetTickCount() - start;
  g_cancelling = nullptr;
  CHECK(took < 5000);  // the whole file takes 10 s
  CHECK(r == (setup::THTTPResult{true, false}));
  CHECK_EQ(winetest::ReadBytes(s.form->run.SourceFolder + L"slow.bin"), std::string("earlier copy"));
  CHECK_EQ(s.Files(), std::vector<std::wstring>{L"slow.bin"});
  CHECK(s.form->closeRequested());
  auto gets = s.Requests(L"GET");
  CHECK(!gets.empty() && gets.back().Get("result") == L"cancelled");
  CHECK_EQ(s.Requests(L"HEAD").size(), 1u);  // a.bin was not requested
}

TEST_CASE("SevenZipExtract runs the real 7-Zip: -o\"folder\\\" names the folder") {
  Setup s(L"7zip");
  std::wstring target = Scratch(L"7zip-target");  // ends with a backslash
  CHECK(s.form->fetch.SevenZipExtract(L"DB", L"DB.7z", s.form->fetch.CommonSetupURL(), target, setup::SevenZipLayout::Plain, L"DB 복사 중..."));
  CHECK_EQ(winetest::ReadBytes(target + L"CorvelMart.mdf"), std::string("database"));
  CHECK_EQ(winetest::ReadBytes(target + L"sub\\readme.txt"), std::string("readme"));
  CHECK(s.form->fetch.SevenZipExtract(L"DB", L"DB.7z", s.form->fetch.CommonSetupURL(), L"VANDriver", setup::SevenZipLayout::SubFolder, L""));
  CHECK_EQ(winetest::ReadBytes(s.form->run.SourceFolder + L"VANDriver\\CorvelMart.mdf"), std::string("database"));
  int ended = 0;
  for (const auto& e : s.events.OfType("program"))
    if (e.Get("op") == L"ended") ++ended;
  CHECK_EQ(ended, 2);
}

namespace {
// A value written by the 64-bit registry editor, read outside the setup's 32-bit view.
std::wstring Read64(HKEY root, const std::wstring& key, const std::wstring& name) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return L"";
  wchar_t data[256] = {};
  DWORD size = sizeof(data) - sizeof(wchar_t), type = 0;
  LONG r = RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(h);
  return r == ERROR_SUCCESS && type == REG_SZ ? data : L"";
}
}  // namespace

TEST_CASE("InstallVanModule: the real 7-Zip, regedit and the driver setup; the VAN list in CP949") {
  Setup s(L"van");
  s.form->probe.SystemFolder = s.platform.SystemDirectory() + L"\\";
  std::wstring setupFolder = Scratch(L"van-pos");
  s.form->SetupFolderEdit->caption = setupFolder;
  s.form->VanModuleCheckBox->SetChecked(true);
  CHECK_EQ(s.form->VanModuleComboBox->itemIndex(), 4);
  CHECK(InstallVanModule(s.form->context()));
  for (const std::wstring& folder : {s.form->probe.SystemFolder, setupFolder})
    CHECK_EQ(winetest::ReadBytes(folder + L"TOVIVan32.dll"), std::string("van"));
  CHECK_EQ(Read64(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TOVI\\VAN", L"Host"), std::wstring(L"van.tovi.example"));
  bool driverSetupRan = false;
  for (const auto& e : s.events.OfType("program"))
    driverSetupRan = driverSetupRan || (e.Get("op") == L"ended" && e.Get("file") == s.form->probe.SystemFolder + L"VANDriver\\Setup.exe");
  CHECK(driverSetupRan);
  CHECK(!s.platform.FolderExists(s.form->probe.SystemFolder + L"VANDriver"));
  CHECK(s.platform.FileExists(setupFolder + L"VANDriver\\Setup.exe"));
  std::string list = winetest::ReadBytes(s.form->probe.SystemFolder + L"CorvelMartVANList.ini");
  CHECK(list.rfind("[TOVI_Ex]\r\n", 0) == 0);
  CHECK(list.find(text::ToCodePage(s.form->probe.SystemFolder + L"토비설정.reg\r\n", 949)) != std::string::npos);
  CHECK_EQ(s.platform.RegReadDword(plat::RegRoot::LocalMachine, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Audio", L"MTV").value_or(0), 4u);
  CHECK(!s.form->VanModuleCheckBox->enabled);
}

TEST_CASE("InstallFonts and InstallThemesAndTools on the real registry and the real 7-Zip") {
  Setup s(L"fonts");
  s.form->ProgramPosCheckBox->SetChecked(true);
  s.form->SetupFolderEdit->caption = Scratch(L"fonts-pos");
  const std::wstring desktop = L"Control Panel\\Desktop", defaultDesktop = L".DEFAULT\\Control Panel\\Desktop";
  bool defaultExists = s.platform.RegKeyExists(plat::RegRoot::Users, defaultDesktop);
  CHECK(InstallFonts(s.form->context()));
  bool installerRan = false;
  for (const auto& e : s.events.OfType("program"))
    installerRan = installerRan || (e.Get("op") == L"start" && e.Get("parameters") == L"/q" && e.Get("show") == L"shown");
  CHECK(installerRan);  // Wine registers neither Korean font
  CHECK_EQ(s.platform.RegReadString(plat::RegRoot::CurrentUser, desktop, L"FontSmoothing").value_or(L""), std::wstring(L"2"));
  CHECK_EQ(s.platform.RegReadDword(plat::RegRoot::CurrentUser, desktop, L"FontSmoothingType").value_or(0), 2u);
  if (defaultExists) CHECK_EQ(s.platform.RegReadDword(plat::RegRoot::Users, defaultDesktop, L"FontSmoothingType").value_or(0), 2u);
  else CHECK(!s.platform.RegKeyExists(plat::RegRoot::Users, defaultDesktop));

  // The remote support control is a signed test control that marks its registration.
  const std::wstring marker = L"Software\\MartSetupBackendTest";
  s.platform.RegDeleteTree(plat::RegRoot::CurrentUser, marker);
  CHECK(InstallThemesAndTools(s.form->context()));
  CHECK_EQ(s.platform.RegReadDword(plat::RegRoot::CurrentUser, marker, L"Registered").value_or(0), 1u);
  s.platform.RegDeleteTree(plat::RegRoot::CurrentUser, marker);
  CHECK_EQ(winetest::ReadBytes(s.form->probe.WindowsFolder + L"Resources\\Themes\\Tavelo.theme"), std::string("theme"));
  CHECK(s.platform.FileExists(s.form->probe.WindowsFolder + L"Downloaded Program Files\\ezHelpClientCotrol.ocx"));
  CHECK(s.platform.FileExists(s.form->probe.WindowsFolder + L"Downloaded Program Files\\ezHelpClient.inf"));
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: fetch_test ADDRESS [FILTER]\n");
    return 2;
  }
  g_address = argv[1];
  return winetest::RunAll(argc > 2 ? text::ToUtf8(argv[2]) : "");
}
