// The VAN module step on a simulated PC, against update servers on loopback.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/setup_main.h"
#include "install/install_steps.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "support/machine_builder.h"
#include "support/served_tree.h"
#include "support/setup_harness.h"

using testing_support::Harness;
using testing_support::ServedTree;

namespace {

namespace fs = std::filesystem;

// Both folders end in a backslash because the tests append file names to them directly.
const std::wstring kSystem = L"C:\\WINDOWS\\system32\\";
const std::wstring kSetup = L"C:\\POS\\";
// The step writes this list of what it placed in the system folder. A later run reads it to remove
// the earlier module's files, so a wrong line here costs the PC a file.
const std::wstring kVanList = kSystem + L"CorvelMartVANList.ini";
// The step writes the value MTV under this key once the operator's part is done; with operator 4
// chosen, the tests expect it to be 4.
const std::wstring kMarkerKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Audio";

// Describes a simulated program that passes the signature check. The lines are appended as they
// are, so each needs its own line end.
std::string Program(const std::string& lines) { return "#sim-program\nsigned=yes\n" + lines; }

// A Korean XP store PC with the VAN module ticked (the operator pinned to TOVI), installing
// into C:\POS\ with downloads into C:\Src\.
struct VanStep {
  std::unique_ptr<Harness> h;

  // Security index 0 means no security module. A test that needs another PC passes its own
  // builder; one that needs another operator changes the combo box after construction.
  explicit VanStep(const std::wstring& server, int security = 0, MachineBuilder b = MachineBuilder().XpSp3()) {
    h = testing_support::StepHarness(server, b);
    form().VanModuleCheckBox->SetChecked(true);
    form().VanSecurityModuleComboBox->SetItemIndex(security);
  }
  setup::TSetupMainForm& form() { return h->form(); }
  sim::SimPlatform& pc() { return h->pc(); }
  // "<absent>" keeps a missing file apart from an empty one, which would read as an empty text.
  std::wstring Read(const std::wstring& path) { return pc().ReadAnsiTextFile(path).value_or(L"<absent>"); }
  // Each start becomes "file parameters show" joined by single blanks. A program without
  // parameters therefore shows two blanks in a row, as in "Pos_Installer.exe  hidden", and the
  // expected texts have to repeat that.
  std::vector<std::wstring> Started() {
    std::vector<std::wstring> out;
    for (const auto& e : h->Events("program"))
      if (e.Get("op") == L"start") out.push_back(e.Get("file") + L" " + e.Get("parameters") + L" " + e.Get("show"));
    return out;
  }
  std::vector<std::wstring> BoxTexts() {
    std::vector<std::wstring> out;
    for (const auto& b : h->Boxes()) out.push_back(b.text);
    return out;
  }
};

// Looks for an equal element, not for a part of one, so a wrong argument or window state makes the
// search fail.
bool Has(const std::vector<std::wstring>& list, const std::wstring& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

TEST(VanModule, InstallsTheExampleOperatorArchive) {
  std::string error;
  auto server = rehearse::UpdateServer::Start(UPDATE_SERVER_DIR, error);
  ASSERT_TRUE(server) << error;
  VanStep t(text::FromUtf8(server->Address()));

  // ASSERT, because every check below reads what a completed step leaves behind.
  ASSERT_TRUE(InstallVanModule(t.form().context()));

  // Unpacked into the system and the installation folders.
  for (const std::wstring& folder : {kSystem, kSetup}) {
    EXPECT_TRUE(t.pc().FileExists(folder + L"TOVIVan32.dll")) << text::ToUtf8(folder);
    EXPECT_TRUE(t.pc().FileExists(folder + L"TOVIVanCtl.ocx")) << text::ToUtf8(folder);
  }
  // The archive's top level, in the listing's order, under the system folder.
  EXPECT_EQ(t.Read(kVanList), L"[TOVI_Ex]\r\n" + kSystem + L"TOVIVan.reg\r\n" + kSystem + L"TOVIVan32.dll\r\n" + kSystem +
                                 L"TOVIVanCtl.ocx\r\n" + kSystem + L"VANDriver\r\n");

  // The control is registered from the system folder only; the registry file imported from there.
  auto started = t.Started();
  EXPECT_TRUE(Has(started, L"regedit.exe /s \"" + kSystem + L"TOVIVan.reg\" hidden"));
  // The value comes out of the registry file, so it shows that the import took effect and not
  // merely that regedit was started.
  EXPECT_EQ(t.pc().RegReadString(plat::RegRoot::LocalMachine, L"SOFTWARE\\TOVI\\VAN", L"Host"), L"van.tovi.example");
  EXPECT_TRUE(testing_support::RegisterControlCalled(*t.h, kSystem + L"TOVIVanCtl.ocx"));
  // The same control lies in both folders. Registering the second copy as well would point the
  // registration at C:\POS.
  EXPECT_FALSE(testing_support::RegisterControlCalled(*t.h, kSetup + L"TOVIVanCtl.ocx"));

  // Both driver setups ran shown from the system folder; the folder is gone there, not elsewhere.
  EXPECT_TRUE(Has(started, kSystem + L"VANDriver\\TOVIDrvSetup.exe  shown"));
  EXPECT_TRUE(Has(started, kSystem + L"VANDriver\\TOVIPortSetup.exe  shown"));
  EXPECT_EQ(t.pc().RegReadString(plat::RegRoot::LocalMachine, L"SOFTWARE\\TOVI\\Driver", L"Version"), L"2.1.0.4");
  // The list checked above still names VANDriver although the step has removed that folder by now.
  EXPECT_FALSE(t.pc().FolderExists(kSystem + L"VANDriver"));
  EXPECT_TRUE(t.pc().FileExists(kSetup + L"VANDriver\\TOVIDrvSetup.exe"));

  EXPECT_EQ(t.pc().RegReadDword(plat::RegRoot::LocalMachine, kMarkerKey, L"MTV"), 4u);
  // After a success the module's box and both lists are locked. A failure unticks the box instead,
  // as the failure tests check.
  EXPECT_FALSE(t.form().VanModuleCheckBox->enabled);
  EXPECT_FALSE(t.form().VanModuleComboBox->enabled);
  EXPECT_FALSE(t.form().VanSecurityModuleComboBox->enabled);
  EXPECT_TRUE(t.BoxTexts().empty());
}

TEST(VanModule, SecurityModulesRunWithTheWatcherOn) {
  struct Case { int security; std::string archive, installer; std::wstring expected; const char* what; } cases[] = {
      {1, "SoftForum.7z", "Pos_Installer.exe", L"C:\\Src\\Pos_Installer.exe  hidden", "SoftForum"},
      {2, "SoftCamp.7z", "SCSKFPInst.exe", L"C:\\Src\\SCSKFPInst.exe usenewps2 hidden", "SoftCamp"},
      {3, "SoftCamp.7z", "SCSKFPInst.exe", L"C:\\Src\\SCSKFPInst.exe  hidden", "SoftCamp for PS/2: no argument"},
  };
  for (const Case& c : cases) {
    // A fresh server and PC for each row, so that no file or registry value of one row can satisfy
    // the next.
    ServedTree tree;
    // The operator's archive is served as well, because the step handles it first and would stop
    // there without it.
    tree.CommonArchive("TOVI_Ex.7z", {{"TOVIVan32.dll", "x"}});
    // The running time keeps the installer alive across several pumps, so the callback below can
    // see it. The registry value proves that it ran to its effect.
    tree.CommonArchive(c.archive, {{c.installer, Program("runs=2000\nregkey=[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sec]\nreg=\"Done\"=dword:1\n")}});
    VanStep s(tree.Address(), c.security);
    std::vector<bool> timerWhileRunning;
    // Called while the step waits. It records the timer's state only during the installer's run,
    // since the timer may rightly be off before and after.
    s.pc().onPump = [&] {
      if (s.pc().IsRunning(text::FromUtf8(c.installer))) timerWhileRunning.push_back(s.form().Timer->enabled);
    };

    EXPECT_TRUE(InstallVanModule(s.form().context())) << c.what;
    EXPECT_TRUE(Has(s.Started(), c.expected)) << c.what;
    EXPECT_EQ(s.pc().RegReadDword(plat::RegRoot::LocalMachine, L"SOFTWARE\\Sec", L"Done"), 1u) << c.what;
    // Without a sample, the count of false values below would be 0 and the test would pass having
    // seen nothing.
    ASSERT_FALSE(timerWhileRunning.empty()) << c.what;
    EXPECT_EQ(std::count(timerWhileRunning.begin(), timerWhileRunning.end(), false), 0) << c.what;
    // The watcher belongs to the security installer's run only and has to be off again when the
    // step returns.
    EXPECT_FALSE(s.form().Timer->enabled) << c.what;
  }
}

TEST(VanModule, NoSecurityModuleFetchesNoneAndNeverStartsTheWatcher) {
  ServedTree tree;
  tree.CommonArchive("TOVI_Ex.7z", {{"TOVIVan32.dll", "x"}});
  VanStep s(tree.Address(), 0);
  bool timerSeen = false;
  // Once true, the flag stays true, so even a timer that was on for a single pump is caught.
  s.pc().onPump = [&] { timerSeen = timerSeen || s.form().Timer->enabled; };
  EXPECT_TRUE(InstallVanModule(s.form().context()));
  // "Soft" is common to the names SoftForum.7z and SoftCamp.7z, so this one search covers both
  // archives.
  for (const auto& e : s.h->Events("download"))
    EXPECT_FALSE(text::Contains(e.Get("address"), L"Soft")) << text::ToUtf8(e.Get("address"));
  EXPECT_FALSE(timerSeen);
  EXPECT_EQ(s.pc().RegReadDword(plat::RegRoot::LocalMachine, kMarkerKey, L"MTV"), 4u);
}

// The operator's module comes first and the security module second. A failure in the first part
// leaves neither marker nor driver; a failure in the second leaves both in place, although the
// step still reports failure and unticks the box.
TEST(VanModule, FailuresShowTheirBoxAndUncheckTheModule) {
  const std::wstring title = L"TOVI (토비) VAN 모듈";
  const std::wstring forum = L"소프트포럼 보안모듈";
  struct Case {
    bool vanArchive, forumArchive, installerInArchive, signedExtractor;
    std::wstring box;
    bool markerWritten;
    const char* what;
  } cases[] = {
      {false, true, true, true, title + L" 파일(TOVI_Ex.7z)을 다운로드 하지 못해 설치를 진행할 수 없습니다.", false, "operator archive missing"},
      {true, true, true, false, title + L"을(를) 설치하지 못했습니다.\r", false, "an extractor that does not verify is not run"},
      {true, false, true, true, forum + L" 파일(SoftForum.7z)을 다운로드 하지 못해 설치를 진행할 수 없습니다.", true, "security archive missing"},
      {true, true, false, true, forum + L"을(를) 설치하지 못했습니다.\r", true, "installer missing from its archive"},
  };
  for (const Case& c : cases) {
    ServedTree tree;
    if (c.vanArchive) tree.CommonArchive("TOVI_Ex.7z", {{"TOVIVan32.dll", "x"}});
    // The last row serves the archive without the installer's name in it, so download and
    // unpacking succeed and the missing program is the only cause of failure.
    if (c.forumArchive) tree.CommonArchive("SoftForum.7z", {{c.installerInArchive ? "Pos_Installer.exe" : "readme.txt", Program("")}});
    // This extractor differs from a usable one in its signature only, so a refusal can come from
    // nothing else.
    if (!c.signedExtractor) tree.Common("7za.exe", "#sim-program\nsigned=no\ntool=7za\n");
    VanStep s(tree.Address(), 1);

    EXPECT_FALSE(InstallVanModule(s.form().context())) << c.what;
    auto boxes = s.h->Boxes();
    // Exactly one box: a failure must not be reported again on the way out. ASSERT guards the
    // access to boxes[0] below.
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    // Only the beginning is compared. In two rows the expected text stops at the carriage return,
    // which leaves the detail after it open.
    EXPECT_TRUE(text::StartsWithNoCase(boxes[0].text, c.box)) << c.what << ": " << text::ToUtf8(boxes[0].text);
    EXPECT_EQ(boxes[0].icon, L"error") << c.what;
    EXPECT_FALSE(s.form().VanModuleCheckBox->checked()) << c.what;
    EXPECT_FALSE(s.form().Timer->enabled) << c.what;
    EXPECT_EQ(s.pc().RegValueExists(plat::RegRoot::LocalMachine, kMarkerKey, L"MTV"), c.markerWritten) << c.what;
    // The driver and the marker go together: the PC is marked exactly in the rows where the
    // operator's files were placed.
    EXPECT_EQ(s.pc().FileExists(kSystem + L"TOVIVan32.dll"), c.markerWritten) << c.what;
  }
}

TEST(VanModule, NothingToDoWithoutTheBoxOrAnOperator) {
  ServedTree tree;
  for (int which = 0; which < 2; ++which) {
    // The constructor ticks the box and the operator is preset, so each round takes away just one
    // of the two conditions.
    VanStep s(tree.Address());
    if (which == 0) s.form().VanModuleCheckBox->SetChecked(false);
    else s.form().VanModuleComboBox->SetItemIndex(-1);
    // Nothing to do counts as success, so a caller that stops at false carries on.
    EXPECT_TRUE(InstallVanModule(s.form().context()));
    EXPECT_TRUE(s.h->Events("download").empty()) << which;
    EXPECT_FALSE(s.pc().RegValueExists(plat::RegRoot::LocalMachine, kMarkerKey, L"MTV")) << which;
  }
}

TEST(VanModule, SecurityBuildsReplaceThePlainDriversOnlyWhereTheyCame) {
  // Operator 5 (UVO) with a security module: its S builds go over the plain ones; a plain
  // driver whose S build the archive lacks is kept rather than deleted, and so is a plain
  // driver the system folder held before that is not this module's.
  struct Case { const char* what; bool foreign; std::wstring systemMain; } cases[] = {
      {"a new PC", false, L"S main"},
      {"another program's Uvovan32.dll in the system folder", true, L"another program's"},
  };
  for (const Case& c : cases) {
    ServedTree tree;
    // TestUvovan32S.dll is left out on purpose: the test driver then has no S build, and its plain
    // file must survive in both folders.
    tree.CommonArchive("UVO.7z", {{"Uvovan32.dll", "plain main"}, {"Uvovan32S.dll", "S main"}, {"TestUvovan32.dll", "plain test"}});
    tree.CommonArchive("SoftCamp.7z", {{"SCSKFPInst.exe", Program("")}});
    MachineBuilder b = MachineBuilder().XpSp3();
    // Neither this file nor the archive's has a version, so the one already there stays. The S
    // build must then not go over it either, as the plain file in that place did not come from
    // this archive.
    if (c.foreign) b.File(kSystem + L"Uvovan32.dll", "another program's");
    VanStep s(tree.Address(), 2, b);
    // Has to follow the construction of s, which starts out with operator 4.
    s.form().VanModuleComboBox->SetItemIndex(5);

    ASSERT_TRUE(InstallVanModule(s.form().context())) << c.what;
    EXPECT_EQ(s.Read(kSystem + L"Uvovan32.dll"), c.systemMain) << c.what;
    // The installation folder gets the S build in both rows; what the system folder held before
    // has no say there.
    EXPECT_EQ(s.Read(kSetup + L"Uvovan32.dll"), L"S main") << c.what;
    for (const std::wstring& folder : {kSystem, kSetup}) EXPECT_EQ(s.Read(folder + L"TestUvovan32.dll"), L"plain test") << c.what;
    // "[UVO]" and its line end are 5 + 2 = 7 characters. The heading is written even where the
    // main driver is not listed.
    EXPECT_EQ(s.Read(kVanList).substr(0, 7), L"[UVO]\r\n") << c.what;
    EXPECT_EQ(text::Contains(s.Read(kVanList), kSystem + L"Uvovan32.dll\r\n"), !c.foreign) << c.what;
  }
}

TEST(VanModule, TheListNamesOnlyWhatThisArchiveHolds) {
  // A scratch copy left in the source folder by an earlier run must not reach the list: the
  // next removal deletes every file the list names from the system folder.
  struct Case { std::map<std::string, std::string> entries; std::wstring list; const char* what; } cases[] = {
      {{{"TOVIVan32.dll", "x"}}, L"[TOVI_Ex]\r\n" + kSystem + L"TOVIVan32.dll\r\n", "one file"},
      {{}, L"<absent>", "an empty archive: no list"},
  };
  for (const Case& c : cases) {
    ServedTree tree;
    tree.CommonArchive("TOVI_Ex.7z", c.entries);
    // The leftover carries the name of a real system file. If the list were made from the folder's
    // contents and not from the archive's, kernel32.dll would be named and the next removal would
    // delete it.
    VanStep s(tree.Address(), 0, MachineBuilder().XpSp3().File(L"C:\\Src\\VANDriver\\kernel32.dll", "stale"));
    ASSERT_TRUE(InstallVanModule(s.form().context())) << c.what;
    EXPECT_EQ(s.Read(kVanList), c.list) << c.what;
    EXPECT_TRUE(s.pc().FileExists(kSystem + L"kernel32.dll")) << c.what;
    // An empty archive is still a success: the marker is written even though there is no list.
    EXPECT_EQ(s.pc().RegReadDword(plat::RegRoot::LocalMachine, kMarkerKey, L"MTV"), 4u) << c.what;
  }
}

namespace {
// Whether the step logged a line beginning with this text.
bool LoggedStart(const Harness& h, const std::wstring& start) {
  for (const auto& e : h.Events("step"))
    if (e.Get("name") == L"InstallVanModule" && text::StartsWithNoCase(e.Get("detail"), start)) return true;
  return false;
}
}  // namespace

// A file the system folder holds before the unpack and the earlier module's list does not name
// is shared: only a newer version replaces it, and it never reaches the list (the next removal
// deletes every file the list names). A file Windows protects is never written.
TEST(VanModule, SharedFilesOfTheSystemFolderAreReplacedOnlyByNewerVersionsAndNeverListed) {
  const std::wstring dll = kSystem + L"msvcr71.dll";
  struct Case {
    const char* what;
    const wchar_t* there;    // the PC's stamp of msvcr71.dll ([FileVersions]); "none": no version resource
    const char* archived;    // the archive's version= line; "": a file without a version
    bool named, guarded, checkable;  // in the earlier list; protected; SfcIsFileProtected can be had
    bool replaced, listed;
  } cases[] = {
      {"the archive's copy is older: kept", L"7.10.6030.0", "7.10.3052.4", false, false, true, false, false},
      {"the same version: kept", L"7.10.3052.4", "7.10.3052.4", false, false, true, false, false},
      {"the archive's copy is newer: replaced, not listed", L"7.10.3052.4", "7.10.6030.0", false, false, true, true, false},
      {"the archive's copy has no version: kept", L"7.10.3052.4", "", false, false, true, false, false},
      {"the PC's copy has no version: replaced, not listed", L"none", "7.10.3052.4", false, false, true, true, false},
      {"neither has a version: kept", L"none", "", false, false, true, false, false},
      {"Windows protects it: kept even for a newer one", L"7.10.3052.4", "9.0.0.0", false, true, true, false, false},
      {"the protection cannot be asked: kept", L"7.10.3052.4", "9.0.0.0", false, false, false, false, false},
      {"the earlier module's own file: removed, then placed and listed", L"7.10.6030.0", "7.10.3052.4", true, false, true, true, true},
      {"the earlier list names a protected file: it stays", L"7.10.3052.4", "9.0.0.0", true, true, true, false, false},
  };
  for (const Case& c : cases) {
    ServedTree tree;
    // The last line sets these bytes apart from the PC's copy, so the comparison below tells the
    // two files apart even when their versions are equal.
    std::string archived = std::string("#sim-program\n") + (*c.archived ? std::string("version=") + c.archived + "\n" : "") + "; the archive's copy\n";
    // TOVIVan32.dll is new on this PC and so is listed in every row; the list exists even when
    // msvcr71.dll is kept out of it.
    tree.CommonArchive("TOVI_Ex.7z", {{"TOVIVan32.dll", "van"}, {"msvcr71.dll", archived}});
    MachineBuilder b = MachineBuilder().XpSp3().File(dll, "the PC's copy").FileVersion(dll, c.there);
    // The file named here is removed before the unpacking. The archive's copy then finds its place
    // empty and goes in as new, which is why 7.10.3052.4 can follow 7.10.6030.0 in that row.
    if (c.named) b.AnsiFile(kVanList, L"[TOVI_Ex]\r\n" + dll + L"\r\n");
    if (c.guarded) b.Protected(dll);
    if (!c.checkable) b.Set(L"Windows", L"SfcIsFileProtected", L"no");
    VanStep s(tree.Address(), 0, b);

    ASSERT_TRUE(InstallVanModule(s.form().context())) << c.what;
    std::string bytes;
    // Reads the raw bytes from the host's file, so the comparison does not depend on a text
    // conversion.
    sim::ReadHostFile(s.pc().HostPath(dll), bytes);
    EXPECT_EQ(bytes, c.replaced ? archived : "the PC's copy") << c.what;
    // The version expected afterwards is the archive's if the file was replaced, otherwise the
    // PC's. A missing version is an empty text on either side: an archive without one, or "none"
    // on the PC.
    std::wstring stamp = c.replaced ? std::wstring(*c.archived ? text::FromUtf8(c.archived) : L"") : (std::wstring(c.there) == L"none" ? L"" : c.there);
    auto v = s.pc().GetFileVersion(dll);
    EXPECT_EQ(v ? sim::FileVersionText(*v) : L"", stamp) << c.what;
    // msvcr71.dll comes before TOVIVan32.dll, so the order disregards case; by character codes the
    // capital T would come first.
    EXPECT_EQ(s.Read(kVanList), L"[TOVI_Ex]\r\n" + (c.listed ? dll + L"\r\n" : L"") + kSystem + L"TOVIVan32.dll\r\n") << c.what;
    EXPECT_EQ(s.Read(kSetup + L"msvcr71.dll"), text::FromUtf8(archived)) << c.what << ": the installation folder is the product's own";
    // A shared file that stays has to leave a line in the log, since no box tells anyone that the
    // archive's copy was not used.
    if (!c.replaced && !c.named) EXPECT_TRUE(LoggedStart(*s.h, L"kept, ")) << c.what;
    EXPECT_EQ(s.pc().RegReadDword(plat::RegRoot::LocalMachine, kMarkerKey, L"MTV"), 4u) << c.what;
  }
}

// An archive 7-Zip cannot open (an error page served with 200) fails the step like a failed
// download: its own box, the box unticked, and nothing after the unpack (no list, no marker, no
// security module). Exit code 1 (warnings only) is no failure.
TEST(VanModule, AnArchiveTheExtractorCannotOpenStopsTheStep) {
  const std::wstring title = L"TOVI (토비) VAN 모듈";
  // Served with status 200 this counts as a good download, so the fault shows only when the
  // extractor tries to open the file.
  const std::string page = "<!DOCTYPE html><html><body>Not here</body></html>";
  struct Case {
    const char* what;
    bool vanPage, forumPage;
    std::string extractor;  // the served 7za.exe ("": the real one)
    bool result;
    std::wstring box;
    bool markerWritten;
  } cases[] = {
      {"the operator's archive is a web page", true, false, "", false,
       title + L"을(를) 설치하지 못했습니다.\rTOVI_Ex.7z 파일의 압축을 풀지 못했습니다(7za.exe 종료 코드 2).", false},
      {"the security module's archive is a web page", false, true, "", false,
       L"소프트포럼 보안모듈(SoftForum.7z) 파일을 복사하지 못했습니다.\rSoftForum.7z 파일의 압축을 풀지 못했습니다(7za.exe 종료 코드 2).", true},
      {"an extractor that ends with 7", false, false, "#sim-program\nsigned=yes\nexit=7\n", false,
       title + L"을(를) 설치하지 못했습니다.\rTOVI_Ex.7z 파일의 압축을 풀지 못했습니다(7za.exe 종료 코드 7).", false},
      {"an extractor that ends with 1 (warnings)", false, false, "#sim-program\nsigned=yes\nexit=1\n", true, L"", true},
  };
  for (const Case& c : cases) {
    ServedTree tree;
    if (c.vanPage) tree.Common("TOVI_Ex.7z", page);
    else tree.CommonArchive("TOVI_Ex.7z", {{"TOVIVan32.dll", "van"}});
    if (c.forumPage) tree.Common("SoftForum.7z", page);
    else tree.CommonArchive("SoftForum.7z", {{"Pos_Installer.exe", Program("")}});
    if (!c.extractor.empty()) tree.Common("7za.exe", c.extractor);
    // The replaced extractors only return an exit code and unpack nothing. With a security module
    // chosen, its installer would be missing and the step would fail for that reason, so those
    // rows choose none.
    VanStep s(tree.Address(), c.extractor.empty() ? 1 : 0);

    EXPECT_EQ(InstallVanModule(s.form().context()), c.result) << c.what;
    // Compared whole, so the exit code in the message counts too: 2 from the extractor that cannot
    // open the page, 7 from the replaced one.
    EXPECT_EQ(s.BoxTexts(), c.box.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.box}) << c.what;
    EXPECT_EQ(s.form().VanModuleCheckBox->checked(), c.result) << c.what;
    EXPECT_EQ(s.pc().RegValueExists(plat::RegRoot::LocalMachine, kMarkerKey, L"MTV"), c.markerWritten) << c.what;
    // A list needs an unpacking that yielded entries. The extractor that ends with 1 lets the step
    // succeed and mark the PC, but it has unpacked nothing, so there is no list.
    EXPECT_EQ(s.pc().FileExists(kVanList), c.markerWritten && c.extractor.empty()) << c.what;
    if (c.vanPage) {
      EXPECT_FALSE(s.pc().FolderExists(kSetup + L"VANDriver")) << c.what << ": nothing reached the installation folder";
      int runs = 0;
      // Contains gives a bool, which adds 1 for each start of 7za.exe. A count of 2 would mean
      // that a second folder was tried after the first failure.
      for (const auto& st : s.Started()) runs += text::Contains(st, L"7za.exe");
      EXPECT_EQ(runs, 1) << c.what << ": the first failure ends the unpacking";
    }
    // Holds in every row: the security archive was either unreadable, not reached or not chosen.
    EXPECT_FALSE(Has(s.Started(), L"C:\\Src\\Pos_Installer.exe  hidden")) << c.what;
  }
}
