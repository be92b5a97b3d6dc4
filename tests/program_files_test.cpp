// The program file step: MDAC, the manifest from a real HTTP server on loopback, the files in
// their folders, controls registered, the manual's copy, and the boxes afterwards.
#include <gtest/gtest.h>

#include "install/install_steps.h"
#include "install/program_rules.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "support/http_fixture.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"

using testing_support::Harness;
using testing_support::HttpFixture;
using plat::RegRoot;

namespace {

// Server folders. kCommon is where the MDAC test puts MDAC_TYP.exe; kMart holds the manifest and
// the files it lists. Serve adds kMart by itself, but the counting calls take the full path, so a
// test serves "a.exe" and counts kMart + "a.exe".
const std::string kCommon = "/FTP/Update/Common/Setup/";
const std::string kMart = "/FTP/Update/Mart/Setup/";
// One fixed HTTP date goes with everything served, so the server hands out the same thing on every
// run.
const std::string kMonday = "Mon, 14 Dec 2026 03:04:05 GMT";
// The text that stands for a signed program on the simulated PC. Tests append lines to it, such as
// a "# name" line that makes each file's contents different.
const std::string kSigned = "#sim-program\nsigned=yes\n";
// A signed control whose registration creates the class Grid.Grid. The reg block is closed by
// "end", so further settings can be appended after it, as the failing registration cases do.
const std::string kGrid =
    "#sim-program\nsigned=yes\nreg:\n[HKEY_CLASSES_ROOT\\Grid.Grid]\n@=\"Grid\"\nend\n";

// MDAC 2.81 is there, so the step goes straight to the manifest.
MachineBuilder Store() {
  // Drive D: has to exist because the installation folder used throughout is D:\POS\.
  return MachineBuilder().Drive(L'D', "fixed").Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\DataAccess]\n\"FullInstallVer\"=\"2.81.1117.0\"");
}

// A store PC whose setup talks to the fixture: the window object created, the installation
// folder D:\POS\ and the source folder C:\Src\.
struct Install {
  // Declared before the harness on purpose: members are destroyed in reverse order, so the server
  // is still listening until the form and the simulated PC are gone.
  HttpFixture server;
  std::unique_ptr<Harness> h;

  // The server address goes into the settings before the form is made. The source and installation
  // folders are set after FormCreate and FillCaptionsAndLists, so nothing those two fill in can
  // replace the values the tests count on.
  explicit Install(MachineBuilder b = Store()) {
    h = std::make_unique<Harness>(b.Folder(L"C:\\Src").Open());
    h->settings().updateServerAddress = server.Address();
    h->NewForm();
    form().FormCreate(&form());
    form().FillCaptionsAndLists();
    form().run.SourceFolder = L"C:\\Src\\";
    form().SetupFolderEdit->caption = L"D:\\POS\\";
  }
  setup::TSetupMainForm& form() { return h->form(); }
  sim::SimPlatform& pc() { return h->pc(); }
  // The path is relative to kMart and may hold a subfolder: entries of the TOVI section are served
  // as "TOVI/name".
  void Serve(const std::string& path, const std::string& body) { server.Put(kMart + path, body, kMonday); }
  // HEAD and GET together, so 0 means the server was not asked for the file in either way. Tests
  // that care about one kind of request call Count directly.
  int Requests(const std::string& path) { return server.Count("HEAD", path) + server.Count("GET", path); }
  // Encodes the text in code page 949, the Korean ANSI code page. A test that needs exact bytes,
  // such as an empty file or a web page, serves CorvelSetup.ini itself instead.
  void Manifest(const std::wstring& ini) { Serve("CorvelSetup.ini", text::ToCodePage(ini, 949)); }
  // Sets the ticks only. Whether a box is enabled matters too, since a ticked but disabled box
  // counts as already installed.
  void Choose(bool pos, bool back) {
    form().ProgramPosCheckBox->SetChecked(pos);
    form().ProgramBackCheckBox->SetChecked(back);
  }
  // Reads the host file that stands behind a simulated path, so a copy is judged by its contents
  // and not only by its presence.
  std::string Bytes(const std::wstring& path) {
    std::string s;
    sim::ReadHostFile(pc().HostPath(path), s);
    return s;
  }
  // The name in the brackets is the one requested from the server, with its subfolder:
  // "TOVI/card.dll", not "card.dll". Refused names and failed downloads share this text.
  std::wstring DownloadBox(const std::wstring& listed) {
    return L"Tavelo 마트 파일(" + listed + L")을 다운로드 하지 못해 설치를 진행할 수 없습니다.";
  }
  // The state after a failed step: both boxes unticked but still enabled, so the user can choose
  // again. A successful step leaves the opposite, ticked and disabled.
  void ExpectBoxesUnticked() {
    for (ui::CheckBox* b : {form().ProgramPosCheckBox, form().ProgramBackCheckBox}) {
      EXPECT_FALSE(b->checked()) << text::ToUtf8(b->name());
      EXPECT_TRUE(b->enabled) << text::ToUtf8(b->name());
    }
  }
};

}  // namespace

// Follows one complete run with both programs chosen: each folder word of the manifest, the
// download from a subfolder, the registration of a control, and what a second press does.
TEST(InstallProgramFiles, EveryEntryLandsInItsFolderAndControlsAreRegistered) {
  Install t;
  // One entry for each folder word, in mixed case because case does not matter: APP is the
  // installation folder, SYS is system32, DLL and DOWNLOAD are subfolders of the installation
  // folder, WIN is the Windows folder. The unknown word Whatever falls back to the installation
  // folder, so odd.txt ends up as D:\POS\odd.txt.
  t.Manifest(L"[POS]\r\nCorvelMartPOS.exe=APP\r\n[BACK]\r\nCorvelMart.exe=app\r\n"
             L"[COMMON]\r\nGrid.OCX.bak=Sys\r\nprint.dll=dll\r\nnotice.txt=DOWNLOAD\r\nwin.txt=win\r\nodd.txt=Whatever\r\nmanual.chm=APP\r\n"
             L"[TOVI]\r\ncard.dll=SYS\r\n");
  // Each body carries its own name, so two files swapped on the way would be noticed when the
  // contents are compared.
  for (const char* f : {"CorvelMartPOS.exe", "CorvelMart.exe", "print.dll", "notice.txt", "win.txt", "odd.txt", "manual.chm", "TOVI/card.dll"})
    t.Serve(f, kSigned + "# " + f + "\n");
  // Served apart from the others because its body must hold the registration block. That is why
  // its row in the table below has nullptr and is checked for presence only.
  t.Serve("Grid.OCX.bak", kGrid);
  t.Choose(true, true);

  ASSERT_TRUE(InstallProgramFiles(t.form().context()));
  EXPECT_TRUE(t.h->Boxes().empty());
  struct Where { const wchar_t* path; const char* served; } files[] = {
      {L"D:\\POS\\CorvelMartPOS.exe", "CorvelMartPOS.exe"}, {L"D:\\POS\\CorvelMart.exe", "CorvelMart.exe"},
      {L"C:\\Windows\\system32\\Grid.OCX.bak", nullptr},     {L"D:\\POS\\DLL\\print.dll", "print.dll"},
      {L"D:\\POS\\Download\\notice.txt", "notice.txt"},      {L"C:\\Windows\\win.txt", "win.txt"},
      {L"D:\\POS\\odd.txt", "odd.txt"},                      {L"D:\\POS\\manual.chm", "manual.chm"},
      {L"C:\\Windows\\system32\\card.dll", "TOVI/card.dll"},
  };
  for (const Where& w : files) {
    EXPECT_TRUE(t.pc().FileExists(w.path)) << text::ToUtf8(w.path);
    if (w.served) EXPECT_EQ(t.Bytes(w.path), kSigned + "# " + w.served + "\n") << text::ToUtf8(w.path);
  }
  // The VAN entry is fetched from its subfolder and kept under its own name.
  EXPECT_EQ(t.server.Count("GET", kMart + "TOVI/card.dll"), 1);
  EXPECT_TRUE(t.pc().FileExists(L"C:\\Src\\card.dll"));
  // ".ocx" anywhere in the name, in any case: registered where it was copied.
  EXPECT_TRUE(t.pc().RegKeyExists(RegRoot::LocalMachine, L"SOFTWARE\\Classes\\Grid.Grid"));
  // The last entry went to the system folder, where there is no manual to copy.
  EXPECT_FALSE(t.pc().FileExists(L"D:\\POS\\매뉴얼.chm"));
  EXPECT_FALSE(t.pc().FileExists(L"C:\\Windows\\system32\\매뉴얼.chm"));
  for (ui::CheckBox* b : {t.form().ProgramPosCheckBox, t.form().ProgramBackCheckBox}) {
    EXPECT_TRUE(b->checked());
    EXPECT_FALSE(b->enabled) << "a second press skips what is installed";
  }
  // Both boxes are ticked but disabled now, so nothing counts as chosen. The call still succeeds,
  // and the manifest count below stays at the 1 of the first run.
  EXPECT_TRUE(InstallProgramFiles(t.form().context()));
  EXPECT_EQ(t.server.Count("GET", kMart + "CorvelSetup.ini"), 1) << "nothing chosen any more: nothing fetched";
}

// With only the POS box ticked the step reads POS, COMMON and TOVI and passes over BACK, wherever
// that section stands in the manifest.
TEST(InstallProgramFiles, OnlyThePosSectionsAndTheManualBesideTheLastFile) {
  Install t;
  // The last entry, card.dll, goes to the installation folder, where manual.chm has been copied as
  // well. The manual is looked for beside the last file, so here its Korean-named copy is made,
  // unlike in the test above, where the last file went to system32.
  t.Manifest(L"[BACK]\r\nCorvelMart.exe=APP\r\n[POS]\r\nmanual.chm=APP\r\nCorvelMartPOS.exe=APP\r\n"
             L"[COMMON]\r\nmanual.chm=APP\r\n[TOVI]\r\ncard.dll=APP\r\n");
  for (const char* f : {"CorvelMart.exe", "CorvelMartPOS.exe", "TOVI/card.dll"}) t.Serve(f, kSigned);
  t.Serve("manual.chm", "help");
  t.Choose(true, false);

  ASSERT_TRUE(InstallProgramFiles(t.form().context()));
  EXPECT_EQ(t.Requests(kMart + "CorvelMart.exe"), 0) << "the BACK section is not read";
  EXPECT_FALSE(t.pc().FileExists(L"D:\\POS\\CorvelMart.exe"));
  // Listed twice: asked for and copied twice.
  EXPECT_EQ(t.server.Count("HEAD", kMart + "manual.chm"), 2);
  // The second copy leaves the same file behind as the first, so the disk cannot show that there
  // were two. The recorded events can; each matching one adds 1.
  int copies = 0;
  for (const auto& e : t.h->Events("file"))
    copies += e.Get("op") == L"copy" && e.Get("path") == L"D:\\POS\\manual.chm";
  EXPECT_EQ(copies, 2);
  EXPECT_EQ(t.Bytes(L"D:\\POS\\매뉴얼.chm"), "help");
  // Only the box of the installed program is locked. The other stays unticked and free for a later
  // press.
  EXPECT_FALSE(t.form().ProgramPosCheckBox->enabled);
  EXPECT_TRUE(t.form().ProgramBackCheckBox->enabled);
  EXPECT_FALSE(t.form().ProgramBackCheckBox->checked());
  EXPECT_TRUE(t.pc().FolderExists(L"D:\\POS\\DLL")) << "made even when nothing goes there";
  EXPECT_TRUE(t.pc().FolderExists(L"D:\\POS\\Download"));
}

// A name that is no plain file name once "first /" is applied could be written outside its
// folder: the whole step is refused before anything is fetched or copied.
TEST(InstallProgramFiles, EntriesThatAreNoPlainFileNameAreRefusedBeforeAnyDownload) {
  // The listed column is what the box must show: the key itself in COMMON, with "TOVI/" before it
  // in TOVI. Dropping everything up to the first slash is not enough for these names: "a/b/c.dll"
  // leaves "b/c.dll", "x/.." leaves "..", and "TOVI/../x.dll" leaves "../x.dll". CON, nul.txt and
  // com1.dll are device names to Windows, even with an extension, and "C:evil.dll" is relative to
  // the current folder of a drive.
  struct Case { const wchar_t* section; const wchar_t* key; const wchar_t* listed; } cases[] = {
      {L"COMMON", L"..\\evil.dll", L"..\\evil.dll"},
      {L"COMMON", L"sub\\x.dll", L"sub\\x.dll"},
      {L"COMMON", L"C:evil.dll", L"C:evil.dll"},
      {L"COMMON", L"a/b/c.dll", L"a/b/c.dll"},
      {L"COMMON", L"x/..", L"x/.."},
      {L"TOVI", L"../x.dll", L"TOVI/../x.dll"},
      {L"TOVI", L"sub/x.dll", L"TOVI/sub/x.dll"},
      {L"COMMON", L"D:\\POS\\x.exe", L"D:\\POS\\x.exe"},
      {L"COMMON", L"CON", L"CON"},
      {L"COMMON", L"nul.txt", L"nul.txt"},
      {L"TOVI", L"com1.dll", L"TOVI/com1.dll"},
  };
  for (const Case& c : cases) {
    Install t;
    // A good entry stands before the bad one. If names were checked one by one while downloading,
    // ok.exe would already have been requested; the count of 0 below shows that the whole list is
    // checked first.
    t.Manifest(L"[POS]\r\nok.exe=APP\r\n[" + std::wstring(c.section) + L"]\r\n" + c.key + L"=APP\r\n");
    t.Serve("ok.exe", kSigned);
    t.Choose(true, false);
    // Drops the events of the preparation, so a copy seen afterwards can only come from the step.
    t.h->ClearEvents();
    EXPECT_FALSE(InstallProgramFiles(t.form().context())) << text::ToUtf8(c.listed);
    ASSERT_EQ(t.h->Boxes().size(), 1u) << text::ToUtf8(c.listed);
    EXPECT_EQ(t.h->Boxes()[0].text, t.DownloadBox(c.listed));
    EXPECT_EQ(t.Requests(kMart + "ok.exe"), 0) << text::ToUtf8(c.listed);
    for (const auto& e : t.h->Events("file"))
      EXPECT_NE(e.Get("op"), L"copy") << text::ToUtf8(c.listed);
    // The subfolders are made after the names have been checked, so a refused manifest leaves no
    // trace on the disk.
    EXPECT_FALSE(t.pc().FolderExists(L"D:\\POS\\DLL"));
    t.ExpectBoxesUnticked();
  }
}

// A missing manifest and a missing listed file give the same kind of box; only the name in it
// differs.
TEST(InstallProgramFiles, DownloadFailuresNameTheFileAndCopyNothing) {
  // In the second case the first and third files are on the server and only TOVI/card.dll is not.
  // This shows both that the files before the failure are not installed and that the files after
  // it are not asked for.
  struct Case { const char* what; std::wstring manifest; bool serveManifest; std::wstring listed; } cases[] = {
      {"no manifest on the server", L"", false, L"CorvelSetup.ini"},
      {"a listed file missing", L"[POS]\r\nCorvelMartPOS.exe=APP\r\n[TOVI]\r\ncard.dll=SYS\r\nlast.dll=APP\r\n", true, L"TOVI/card.dll"},
  };
  for (const Case& c : cases) {
    Install t;
    if (c.serveManifest) t.Manifest(c.manifest);
    t.Serve("CorvelMartPOS.exe", kSigned);
    t.Serve("TOVI/last.dll", kSigned);
    t.Choose(true, false);
    EXPECT_FALSE(InstallProgramFiles(t.form().context())) << c.what;
    ASSERT_EQ(t.h->Boxes().size(), 1u) << c.what;
    EXPECT_EQ(t.h->Boxes()[0].text, t.DownloadBox(c.listed)) << c.what;
    // Copying starts only when every download has succeeded. CorvelMartPOS.exe can be had from the
    // server in both cases, yet it must not reach the installation folder, or a store would be
    // left with half an update.
    EXPECT_FALSE(t.pc().FileExists(L"D:\\POS\\CorvelMartPOS.exe")) << c.what;
    EXPECT_EQ(t.server.Count("GET", kMart + "TOVI/last.dll"), 0) << c.what << ": later files are not requested";
    t.ExpectBoxesUnticked();
  }
}

// A manifest that lists nothing for the chosen programs fails the step as a failed download
// does, with a box naming it and what is wrong with it, before any other file is fetched.
TEST(InstallProgramFiles, AManifestThatListsNothingIsNamedWithWhatIsWrong) {
  // The common beginning of the box. Each case adds its own sentence after the carriage return.
  const std::wstring box = L"Tavelo 마트 파일 목록(CorvelSetup.ini)이 올바르지 않아 설치를 진행할 수 없습니다.\r";
  // The manifests are raw bytes here because some of them are no INI text. The web page holds a
  // [POS] line and an entry on purpose: a reader that only looked for sections would accept it.
  // The last two cases differ in that the sections are absent in one and present but empty in the
  // other, and each has its own message.
  struct Case { const char* what; std::string manifest; std::wstring fault; } cases[] = {
      {"an empty file", "", L"파일이 비어 있습니다."},
      {"an error page served with 200", "<html><head><title>404</title></head><body>[POS]\nCorvelMartPOS.exe=APP</body></html>",
       L"INI 파일이 아니라 웹 페이지(HTML)입니다."},
      {"no section at all", "CorvelMartPOS.exe=APP\r\n", L"INI 파일 형식이 아닙니다(구역이 하나도 없습니다)."},
      {"only another program's section", "[BACK]\r\nCorvelMart.exe=APP\r\n", L"POS, COMMON, TOVI 구역이 없습니다."},
      {"the chosen sections are empty", "[POS]\r\n[COMMON]\r\n[BACK]\r\nCorvelMart.exe=APP\r\n", L"POS, COMMON, TOVI 구역에 파일이 하나도 없습니다."},
  };
  for (const Case& c : cases) {
    Install t;
    t.Serve("CorvelSetup.ini", c.manifest);
    // Both programs are on the server, so the request count of 0 below is the step's own decision
    // and not a lack of files.
    t.Serve("CorvelMartPOS.exe", kSigned);
    t.Serve("CorvelMart.exe", kSigned);
    t.Choose(true, false);
    EXPECT_FALSE(InstallProgramFiles(t.form().context())) << c.what;
    // EXPECT and not ASSERT, so that one wrong case does not end the loop for the rest. The check
    // for an empty list in the next line then keeps the index valid.
    EXPECT_EQ(t.h->Boxes().size(), 1u) << c.what;
    if (!t.h->Boxes().empty()) EXPECT_EQ(t.h->Boxes()[0].text, box + c.fault) << c.what;
    EXPECT_EQ(t.Requests(kMart + "CorvelMartPOS.exe") + t.Requests(kMart + "CorvelMart.exe"), 0) << c.what;
    EXPECT_FALSE(t.pc().FolderExists(L"D:\\POS\\DLL")) << c.what;
    t.ExpectBoxesUnticked();
  }
}

// A file held open leads to a yes/no question first. Answering no gives up on the file, and the
// step ends with the system's reason.
TEST(InstallProgramFiles, AFileInUseThatStaysInUseStopsTheStep) {
  // The target already exists with known contents and is held by the running program, so a copy
  // over it fails until the program lets go.
  Install t(Store().File(L"D:\\POS\\CorvelMart.exe", "old").Held(L"D:\\POS\\CorvelMart.exe", L"CorvelMart.exe"));
  t.Manifest(L"[BACK]\r\nCorvelMart.exe=APP\r\nnext.dll=APP\r\n");
  t.Serve("CorvelMart.exe", kSigned);
  t.Serve("next.dll", kSigned);
  t.Choose(false, true);
  t.h->Answer({plat::kIdNo});
  EXPECT_FALSE(InstallProgramFiles(t.form().context()));
  auto boxes = t.h->Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].buttons, L"yesno");
  // 32 is the Windows sharing violation, the error for a file another process has open.
  EXPECT_EQ(boxes[1].text, L"Tavelo 마트(CorvelMart.exe) 파일을 복사하지 못했습니다.\r" + t.pc().SystemErrorText(32));
  // The earlier file is left whole, and next.dll, which comes later in the list, is not copied
  // either.
  EXPECT_EQ(t.Bytes(L"D:\\POS\\CorvelMart.exe"), "old");
  EXPECT_FALSE(t.pc().FileExists(L"D:\\POS\\next.dll"));
  t.ExpectBoxesUnticked();
}

// Registration happens after the copy and on the copied file, so a failure there leaves the file
// in place but no class in the registry.
TEST(InstallProgramFiles, AControlThatCannotBeRegisteredEndsTheRunWithTheBoxesUnticked) {
  // Three ways to fail: the file has no signature, its registration function returns an error, or
  // it exports only the function that unregisters. In the last two the registry block is present,
  // so the missing key shows that it was not applied.
  struct Case { const char* what; std::string body; } cases[] = {
      {"unsigned", "#sim-program\nsigned=no\n"},
      {"its DllRegisterServer fails", kGrid + "register-result=0x80004005\n"},
      {"no entry point", kGrid + "exports=DllUnregisterServer\n"},
  };
  for (const Case& c : cases) {
    Install t;
    t.Manifest(L"[POS]\r\ngrid.ocx=APP\r\n");
    t.Serve("grid.ocx", c.body);
    t.Choose(true, false);
    // This failure leaves the step as an exception and not as a false result. Callers have to
    // expect both, and the boxes must be unticked on either way out.
    EXPECT_THROW(InstallProgramFiles(t.form().context()), std::runtime_error) << c.what;
    EXPECT_TRUE(t.pc().FileExists(L"D:\\POS\\grid.ocx")) << c.what << ": what was copied stays";
    EXPECT_FALSE(t.pc().RegKeyExists(RegRoot::LocalMachine, L"SOFTWARE\\Classes\\Grid.Grid")) << c.what;
    t.ExpectBoxesUnticked();
  }
}

TEST(InstallProgramFiles, MdacOnlyOn32BitWorkstationsBelow281) {
  // "2.81 alone" installs although the version is high enough: four characters give an empty major
  // and minor, which counts as older. A missing value counts the same way. On 64-bit Windows and
  // on a server, product type 3, MDAC is left alone even when no version is found.
  struct Case { const char* what; MachineBuilder pc; bool installs; } cases[] = {
      {"2.81.1117.0", MachineBuilder().Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\DataAccess]\n\"FullInstallVer\"=\"2.81.1117.0\""), false},
      {"2.80.1022.0", MachineBuilder().Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\DataAccess]\n\"FullInstallVer\"=\"2.80.1022.0\""), true},
      {"2.81 alone", MachineBuilder().Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\DataAccess]\n\"FullInstallVer\"=\"2.81\""), true},
      {"missing", MachineBuilder(), true},
      {"missing on 64-bit Windows", MachineBuilder().Arch64(), false},
      {"missing on Windows Server", MachineBuilder().ProductType(3), false},
  };
  for (Case& c : cases) {
    Install t(c.pc.Drive(L'D', "fixed"));
    // The installer is on the server in every case, so a count of 0 means the step did not want
    // it.
    t.server.Put(kCommon + "MDAC_TYP.exe", kSigned + "runs=3000\n", kMonday);
    t.Manifest(L"[POS]\r\na.exe=APP\r\n");
    t.Serve("a.exe", kSigned);
    t.Choose(true, false);
    EXPECT_TRUE(InstallProgramFiles(t.form().context())) << c.what;
    EXPECT_EQ(t.server.Count("GET", kCommon + "MDAC_TYP.exe"), c.installs ? 1 : 0) << c.what;
    // Looks for the event of the program's end, not of its start, because the step has to wait for
    // MDAC before it goes on. The path shows that it runs from the source folder.
    bool ran = false;
    for (const auto& e : t.h->Events("program"))
      ran = ran || (e.Get("op") == L"ended" && e.Get("file") == L"C:\\Src\\MDAC_TYP.exe");
    EXPECT_EQ(ran, c.installs) << c.what << ": run and waited for";
  }
  // Not to be had: the step stops before the manifest.
  Install t(MachineBuilder().Drive(L'D', "fixed"));
  t.Manifest(L"[POS]\r\na.exe=APP\r\n");
  t.Choose(true, false);
  EXPECT_FALSE(InstallProgramFiles(t.form().context()));
  ASSERT_EQ(t.h->Boxes().size(), 1u);
  // Nothing serves MDAC_TYP.exe on this PC, and 2 is the Windows error for a file that is not
  // found.
  EXPECT_EQ(t.h->Boxes()[0].text, L"MDAC을(를) 설치하지 못했습니다.\r" + t.pc().SystemErrorText(2));
  EXPECT_EQ(t.Requests(kMart + "CorvelSetup.ini"), 0);
  t.ExpectBoxesUnticked();
}

// --plan: the install button records the copies of the chosen programs as the step would make
// them, fetching only the manifest, and installs nothing: no folder, no file, no control.
TEST(InstallProgramFiles, PlanOnlyShowsTheCopiesAndInstallsNothing) {
  Install t;
  t.Manifest(L"[POS]\r\nCorvelMartPOS.exe=APP\r\n[BACK]\r\nCorvelMart.exe=APP\r\n[COMMON]\r\nGrid.ocx=SYS\r\n[TOVI]\r\ncard.dll=DLL\r\n");
  // Only one of the listed files is served. A plan that tried to download the others would fail,
  // so it has to be made from the manifest alone.
  t.Serve("CorvelMartPOS.exe", kSigned);
  t.Choose(true, false);
  t.form().SetPlanOnly(true);
  // Goes through the install button and not the step itself, since the plan setting belongs to the
  // form.
  t.form().SetupButtonClick(t.form().SetupButton);

  std::vector<std::wstring> lines;
  for (const auto& e : t.h->Events("plan"))
    if (e.Get("step") == L"InstallProgramFiles") lines.push_back(e.Get("line"));
  // The order is part of what is checked: all downloads, then the folders, then the copies, with a
  // control registered right after its own copy. CorvelMart.exe is absent because BACK was not
  // chosen. The manual's line names D:\POS\DLL because card.dll, the last entry, goes there, and
  // it is worded as a condition since a plan cannot know whether the manual will be present.
  EXPECT_EQ(lines, (std::vector<std::wstring>{
                       L"fetch CorvelMartPOS.exe -> C:\\Src\\CorvelMartPOS.exe",
                       L"fetch Grid.ocx -> C:\\Src\\Grid.ocx",
                       L"fetch TOVI/card.dll -> C:\\Src\\card.dll",
                       L"make folder D:\\POS\\DLL",
                       L"make folder D:\\POS\\Download",
                       L"copy C:\\Src\\CorvelMartPOS.exe -> D:\\POS\\CorvelMartPOS.exe (replacing)",
                       L"copy C:\\Src\\Grid.ocx -> C:\\Windows\\system32\\Grid.ocx (replacing)",
                       L"register the control C:\\Windows\\system32\\Grid.ocx",
                       L"copy C:\\Src\\card.dll -> D:\\POS\\DLL\\card.dll (replacing)",
                       L"copy D:\\POS\\DLL\\manual.chm -> D:\\POS\\DLL\\매뉴얼.chm (replacing; when the manual is there)",
                   }));
  EXPECT_FALSE(t.pc().FolderExists(L"D:\\POS"));
  EXPECT_EQ(t.server.Count("GET", kMart + "CorvelSetup.ini"), 1);
  EXPECT_EQ(t.Requests(kMart + "CorvelMartPOS.exe"), 0) << "only the manifest is fetched";
  for (const auto& e : t.h->Events("file")) EXPECT_NE(e.Get("op"), L"copy") << text::ToUtf8(e.Get("path"));
  EXPECT_TRUE(t.h->Events("program").empty());
  EXPECT_TRUE(t.form().ProgramPosCheckBox->checked() && t.form().ProgramPosCheckBox->enabled) << "the selection stays as it was";
}
