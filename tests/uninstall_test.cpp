// Removal of an installation: what it may delete, the removal on installed simulated PCs, the
// VAN module removal of the VAN module step, and a rehearsal of /uninstall.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/text.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"
#include "support/text_files.h"
#include "uninstall/removal_plan.h"
#include "uninstall/uninstall.h"
#include "uninstall/uninstall_rules.h"

namespace fs = std::filesystem;
using plat::RegRoot;
using setup::RemovalScope;
using testing_support::Harness;

namespace {

const wchar_t kQuestion[] = L"Tavelo 마트 프로그램을 제거하시겠습니까?";
const wchar_t kNoFolder[] = L"Tavelo 마트 설치 폴더를 지정하지 않아 설치를 제거할 수 없습니다.";
const wchar_t kInWindows[] = L"Tavelo 마트 프로그램이 시스템 폴더에 설치되어 있어 제거할 수 없습니다.";
const wchar_t kUndeleted[] = L"Tavelo 마트 프로그램 제거 도중 일부 파일이 삭제되지 않았습니다.\r재부팅하면 지워지지만 지워지지 않을 경우 수동으로 제거하십시오.";
const wchar_t kDone[] = L"Tavelo 마트 프로그램 제거가 완료되었습니다.";
const wchar_t kVanInUse[] = L"기존 VAN 모듈이 사용 중이어서 새로 설치할 수 없습니다.\r재부팅 후 다시 설치하여 주십시오.";

const wchar_t kAppKey[] = L"SOFTWARE\\CorvelPOS\\CorvelMart";
const wchar_t kRunOnce[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t kUninstallEntry[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvelMart";
const wchar_t kVanList[] = L"C:\\Windows\\system32\\CorvelMartVANList.ini";

RemovalScope Win7Scope() {
  return RemovalScope(L"C:\\Windows\\system32\\",
                      {L"C:\\Windows\\", L"C:\\Windows\\system32\\", L"C:\\Program Files\\", L"C:\\Users\\Administrator\\Desktop", L"C:\\Users\\Public\\Desktop", L"C:\\Users\\Administrator\\Documents",
                        L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs", L"C:\\ProgramData"});
}

// The product as the install leaves it in D:\POS, with the VAN module in the system folder.
MachineBuilder Installed() {
  return MachineBuilder()
      .Drive(L'D', "fixed")
      .File(L"D:\\POS\\CorvelMart.exe", "back office")
      .File(L"D:\\POS\\CorvelMartPOS.exe", "pos")
      .File(L"D:\\POS\\Config.ini", "[Config]\r\n")
      .Program(L"D:\\POS\\TvGrid.ocx", L"signed=yes")
      .File(L"D:\\POS\\TOVI\\readme.txt", "tovi")
      .File(L"D:\\POS\\Data\\CorvelMart.mdf", "db")
      .File(L"D:\\POS\\Data\\CorvelMart_log.ldf", "log")
      .AnsiFile(kVanList, L"[TOVI_Ex]\r\nC:\\Windows\\system32\\TOVICard.ocx\r\nC:\\Windows\\system32\\TOVIDrv.dll\r\n"
                          L"C:\\Windows\\system32\\VANDriver\r\n")
      .File(L"C:\\Windows\\system32\\TOVICard.ocx", "ocx")
      .File(L"C:\\Windows\\system32\\TOVIDrv.dll", "dll")
      .File(L"C:\\Windows\\system32\\VANDriver\\tovi.sys", "sys")
      .Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart]\n\"path\"=\"D:\\\\POS\\\\\"\n\"guest\"=\"1\"\n"
           L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvelMart]\n\"DisplayName\"=\"Tavelo 마트\"\n"
           L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce]\n"
           L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Audio]\n\"MTV\"=dword:00000004\n");
}

// The POS program runs, holds its executable and does not end when asked.
MachineBuilder& WithStubbornPos(MachineBuilder& b) {
  return b.Held(L"D:\\POS\\CorvelMartPOS.exe", L"CorvelMartPOS.exe")
      .Window(L"Tavelo 판매", L"", L"CorvelMartPOS.exe", L"", {{L"EndRequest", L"ignores"}});
}

// Every file of the PC's drives with its bytes, and the whole registry.
std::string Snapshot(sim::SimPlatform& pc) {
  std::ostringstream out;
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(pc.ProfileFolder()); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), pc.ProfileFolder()).string();
    if (rel.rfind("drive_", 0) != 0) continue;
    std::string bytes;
    if (it->is_regular_file()) sim::ReadHostFile(it->path(), bytes);
    files[rel] = it->is_directory() ? "<folder>" : bytes;
  }
  for (const auto& [rel, bytes] : files) out << rel << "=" << bytes << "\n";
  out << text::ToUtf8(pc.ExportRegText());
  return out.str();
}

std::vector<std::wstring> BoxTexts(const Harness& h) {
  std::vector<std::wstring> out;
  for (const auto& b : h.Boxes()) out.push_back(b.text);
  return out;
}

std::vector<std::wstring> Started(const Harness& h) {
  std::vector<std::wstring> out;
  for (const auto& e : h.Events("program"))
    if (e.Get("op") == L"start") out.push_back(e.Get("file") + L" " + e.Get("parameters"));
  return out;
}

// An example PC of examples/machines, opened from a scratch copy that goes with it.
std::unique_ptr<sim::SimPlatform> OpenExample(const std::string& name) {
  fs::path folder = simtest::MakeTempFolder();
  fs::copy(fs::path(SOURCE_DIR) / "examples/machines" / name, folder, fs::copy_options::recursive);
  std::string error;
  std::unique_ptr<sim::SimPlatform> pc = sim::SimPlatform::Open(folder, error);
  if (!pc) {
    fs::remove_all(folder);
    throw std::runtime_error(name + " does not open: " + error);
  }
  pc->DeleteFolderWhenClosed();
  return pc;
}

// A file put on the PC behind the setup's back (nothing journalled).
void Plant(sim::SimPlatform& pc, const std::wstring& path, const std::string& bytes) {
  fs::path host = pc.HostPath(path);
  fs::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << bytes;
}

// Whether the removal logged why it refused the folder.
bool LoggedRefusal(const Harness& h) {
  for (const auto& e : h.Events("step"))
    if (e.Get("name") == L"UninstallProgram" && e.Get("detail").rfind(L"refused: ", 0) == 0) return true;
  return false;
}

std::string HostBytes(sim::SimPlatform& pc, const std::wstring& path) {
  std::string bytes;
  sim::ReadHostFile(pc.HostPath(path), bytes);
  return bytes;
}

}  // namespace

// ---- what a removal may delete ----

TEST(RemovalScope, FoldersARemovalMustNotEmpty) {
  struct Case {
    const char* what;
    std::wstring folder, longForm;
    bool allowed;
  } cases[] = {
      {"an installation folder", L"D:\\POS\\", L"D:\\POS", true},
      {"one under Program Files", L"C:\\Program Files\\Tavelo\\", L"", true},
      {"empty", L"", L"", false},
      {"a drive root", L"D:\\", L"D:\\", false},
      {"a drive without a backslash", L"D:", L"", false},
      {"a share root", L"\\\\pos-server\\share\\", L"", false},
      {"the Windows folder in another case", L"c:\\WINDOWS", L"", false},
      {"the system folder", L"C:\\Windows\\system32\\", L"", false},
      {"Program Files", L"C:\\Program Files\\", L"", false},
      {"Program Files by its short name", L"C:\\PROGRA~1\\", L"C:\\Program Files", false},
      {"a relative path", L"POS\\", L"", false},
      {"a path climbing out", L"D:\\POS\\..\\", L"", false},
      {"a reserved device name", L"D:\\CON\\", L"", false},
      {"a wildcard", L"D:\\P*\\", L"", false},
      {"the desktop", L"C:\\Users\\Administrator\\Desktop\\", L"", false},
      {"the all-users desktop in another case", L"c:\\users\\public\\desktop", L"", false},
      {"the Programs menu", L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\", L"", false},
      {"the application data folder", L"C:\\ProgramData\\", L"", false},
      {"the documents folder", L"C:\\Users\\Administrator\\Documents", L"", false},
      {"a folder inside the documents folder", L"C:\\Users\\Administrator\\Documents\\POS\\", L"", true},
      {"a short name of the desktop", L"C:\\Users\\ADMINI~1\\Desktop\\", L"C:\\Users\\Administrator\\Desktop", false},
  };
  RemovalScope scope = Win7Scope();
  for (const auto& c : cases) EXPECT_EQ(scope.MayRemoveFolder(c.folder, c.longForm), c.allowed) << c.what;
}

TEST(RemovalScope, OnlyThisProductsInstallationIsItsOwn) {
  const std::vector<std::wstring> recorded = {L"D:\\Tavelo\\MartPOS\\", L"D:\\MARTPO~1\\", L""};
  struct Case {
    const char* what;
    std::vector<std::wstring> forms;
    bool holdsProgramFile, ours;
  } cases[] = {
      {"the recorded folder", {L"D:\\Tavelo\\MartPOS"}, false, true},
      {"in another case, with a trailing dot", {L"d:\\tavelo\\martpos.\\"}, false, true},
      {"its long form is recorded", {L"D:\\TAVELO~1\\MARTPO~1", L"D:\\Tavelo\\MartPOS"}, false, true},
      {"a short form is recorded", {L"D:\\MARTPO~1\\"}, false, true},
      {"the folder around it", {L"D:\\Tavelo"}, false, false},
      {"a folder inside it", {L"D:\\Tavelo\\MartPOS\\Data"}, false, false},
      {"another folder", {L"D:\\Shop"}, false, false},
      {"another folder holding a program file", {L"D:\\Shop"}, true, true},
      {"nothing given", {L""}, false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(setup::IsProductInstallation(c.forms, recorded, c.holdsProgramFile), c.ours) << c.what;
  EXPECT_FALSE(setup::IsProductInstallation({L"D:\\Shop"}, {L"", L""}, false)) << "nothing recorded";
}

TEST(RemovalScope, VanListLinesOnlyNameEntriesOfTheSystemFolder) {
  struct Case {
    const char* what;
    std::wstring line;
    bool allowed;
  } cases[] = {
      {"a file of the system folder", L"C:\\Windows\\system32\\TOVICard.ocx", true},
      {"in another letter case", L"c:\\WINDOWS\\SYSTEM32\\tovi.dll", true},
      {"a file deeper down", L"C:\\Windows\\system32\\VANDriver\\tovi.sys", false},
      {"the system folder itself", L"C:\\Windows\\system32\\", false},
      {"climbing out", L"C:\\Windows\\system32\\..\\win.ini", false},
      {"a wildcard", L"C:\\Windows\\system32\\*.*", false},
      {"a folder sharing the prefix", L"C:\\Windows\\system32x\\a.dll", false},
      {"another drive", L"D:\\POS\\CorvelMart.exe", false},
      {"a relative name", L"TOVICard.ocx", false},
      {"a reserved device name", L"C:\\Windows\\system32\\nul.dll", false},
      {"a name ending in a dot", L"C:\\Windows\\system32\\tovi.", false},
  };
  RemovalScope scope = Win7Scope();
  for (const auto& c : cases) EXPECT_EQ(scope.MayDeleteVanListEntry(c.line), c.allowed) << c.what;
}

TEST(RemovalRules, BatchFileAndDatabaseFolders) {
  EXPECT_EQ(setup::DeletionBatchText({L"del \"C:\\Windows\\system32\\a.dll\"", L"del \"D:\\POS\\b.exe\""}, L"C:\\Windows\\CorvelDel.bat"),
            L"del \"C:\\Windows\\system32\\a.dll\"\r\ndel \"D:\\POS\\b.exe\"\r\ndel \"C:\\Windows\\CorvelDel.bat\"\r\n");
  struct Case {
    const char* what;
    std::vector<std::wstring> files;
    bool holds;
  } cases[] = {
      {"the database file", {L"readme.txt", L"CorvelMart.MDF"}, true},
      {"only a log file", {L"CorvelMart_log.ldf"}, false},
      {"empty", {}, false},
      {".mdf inside a name", {L"old.mdf.bak"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(setup::HoldsDatabaseFile(c.files), c.holds) << c.what;
}

// ---- the removal plan, checked without running ----

namespace {
using setup::RemovalFacts;
using setup::RemovalOpKind;
using K = RemovalOpKind;
using PlannedOp = std::pair<RemovalOpKind, std::wstring>;

// What Installed() shows in D:\Tavelo\POS (recorded as the installation), with two VAN list lines
// that name nothing the removal may delete.
RemovalFacts Found() {
  RemovalFacts f;
  f.folder = L"D:\\Tavelo\\POS\\";
  f.folderExists = true;
  f.longForm = L"D:\\Tavelo\\POS";
  f.recordedFolders = {L"D:\\Tavelo\\POS\\", L"D:\\Tavelo\\POS"};
  f.windowsFolder = L"C:\\Windows\\";
  f.systemFolder = L"C:\\Windows\\system32\\";
  f.programFilesFolder = L"C:\\Program Files\\";
  f.setupFileName = L"MartSetup.exe";
  f.controls = {L"TvGrid.ocx"};
  f.entries = {{L"CorvelMart.exe", false, {}}, {L"TOVI", true, {L"readme.txt"}}, {L"Data", true, {L"CorvelMart_log.ldf", L"CorvelMart.MDF"}}};
  f.climb = {{L"D:\\Tavelo\\POS", L"D:\\Tavelo\\POS"}, {L"D:\\Tavelo", L"D:\\Tavelo"}, {L"D:", L""}};
  f.vanListExists = true;
  f.vanListLines = {L"[TOVI_Ex]", L"C:\\Windows\\system32\\TOVICard.ocx", L"C:\\Windows\\system32\\VANDriver\\tovi.sys",
                    L"", L"D:\\Tavelo\\POS\\Data\\CorvelMart.mdf", L"C:\\Windows\\system32\\TOVIDrv.dll"};
  return f;
}

std::vector<PlannedOp> Ops(const setup::RemovalPlan& plan) {
  std::vector<PlannedOp> out;
  for (const auto& op : plan.ops) out.push_back({op.kind, op.path});
  return out;
}
}  // namespace

TEST(RemovalPlan, TakesTheInstallationInOrderAndKeepsTheDatabase) {
  setup::RemovalPlan plan = setup::PlanRemoval(Found(), Win7Scope());
  ASSERT_FALSE(plan.refusal);
  const std::vector<PlannedOp> expected = {
      {K::RemoveFirewallRules, L"D:\\Tavelo\\POS\\"},
      {K::DeleteShortcut, L"CorvelMart.exe"},
      {K::DeleteShortcut, L"CorvelMartPOS.exe"},
      {K::DeleteShortcut, L"MartSetup.exe"},
      {K::UnregisterControl, L"D:\\Tavelo\\POS\\TvGrid.ocx"},
      {K::RunUninstaller, L"C:\\Program Files\\SoftCamp\\Secure KeyStroke for POS\\UnSCSKPOS.exe"},
      {K::RunUninstaller, L"C:\\Windows\\system32\\POSManager.exe"},
      {K::DeleteVanFile, L"C:\\Windows\\system32\\TOVICard.ocx"},
      {K::SkipVanListLine, L"C:\\Windows\\system32\\VANDriver\\tovi.sys"},
      {K::SkipVanListLine, L"D:\\Tavelo\\POS\\Data\\CorvelMart.mdf"},
      {K::DeleteVanFile, L"C:\\Windows\\system32\\TOVIDrv.dll"},
      {K::DeleteVanList, L"C:\\Windows\\system32\\CorvelMartVANList.ini"},
      {K::AskProgramsToEnd, L""},
      {K::DeleteFile, L"D:\\Tavelo\\POS\\CorvelMart.exe"},
      {K::DeleteFolder, L"D:\\Tavelo\\POS\\TOVI"},
      {K::KeepFolder, L"D:\\Tavelo\\POS\\Data"},
      {K::RemoveFolderIfEmpty, L"D:\\Tavelo\\POS"},
      {K::RemoveFolderIfEmpty, L"D:\\Tavelo"},
      {K::RemoveRegistryEntries, L""},
  };
  EXPECT_EQ(Ops(plan), expected);
  EXPECT_TRUE(plan.ops[7].unregister) << "a control of the VAN list is unregistered before it goes";
  EXPECT_FALSE(plan.ops[10].unregister);
  EXPECT_TRUE(plan.ops[1].fromDesktop && !plan.ops[3].fromDesktop) << "the setup's own shortcut is only in the Programs menu";
  EXPECT_EQ(setup::DescribeRemovalPlan(plan).size(), expected.size());
}

// The inputs that must make the removal touch nothing: the plan is a refusal without operations.
TEST(RemovalPlan, FoldersThatAreNotOursTouchNothing) {
  struct Case {
    const char* what;
    std::wstring folder, longForm;
    bool exists, holdsProgramFile;
    const wchar_t* box;
    bool logged;
  } cases[] = {
      {"no folder given", L"", L"", false, false, kNoFolder, false},
      {"a folder that is not there", L"D:\\Gone\\", L"", false, true, kNoFolder, false},
      {"inside the Windows folder, in another case", L"c:\\windows\\Tavelo\\", L"C:\\Windows\\Tavelo", true, true, kInWindows, false},
      {"a drive root", L"D:\\", L"D:\\", true, true, kNoFolder, true},
      {"Program Files", L"C:\\Program Files\\", L"C:\\Program Files", true, true, kNoFolder, true},
      {"the desktop by its short name", L"C:\\Users\\ADMINI~1\\Desktop\\", L"C:\\Users\\Administrator\\Desktop", true, true, kNoFolder, true},
      {"a folder holding the documents folder", L"C:\\Users\\Administrator\\", L"C:\\Users\\Administrator", true, true, kNoFolder, true},
      {"a relative path", L"POS\\", L"", true, true, kNoFolder, true},
      {"a shop's folder, not recorded and without a program file", L"D:\\Shop\\", L"D:\\Shop", true, false, kNoFolder, true},
      {"a folder inside the recorded one", L"D:\\Tavelo\\POS\\Data\\", L"D:\\Tavelo\\POS\\Data", true, false, kNoFolder, true},
      {"the folder around the recorded one", L"D:\\Tavelo\\", L"D:\\Tavelo", true, false, kNoFolder, true},
  };
  for (const auto& c : cases) {
    RemovalFacts f = Found();
    f.folder = c.folder;
    f.longForm = c.longForm;
    f.folderExists = c.exists;
    f.holdsProgramFile = c.holdsProgramFile;
    setup::RemovalPlan plan = setup::PlanRemoval(f, Win7Scope());
    EXPECT_TRUE(plan.ops.empty()) << c.what;
    ASSERT_TRUE(plan.refusal) << c.what;
    EXPECT_EQ(plan.refusal->box, c.box) << c.what;
    EXPECT_EQ(plan.refusal->log.rfind(L"refused: ", 0) == 0, c.logged) << c.what;
  }
}

// The emptied folders are removed upwards while each is one a removal may touch.
TEST(RemovalPlan, TheClimbStopsBelowWhatIsNotOurs) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::wstring, std::wstring>> climb;
    std::vector<std::wstring> removed;
  } cases[] = {
      {"below the drive root", {{L"D:\\A\\B", L""}, {L"D:\\A", L""}, {L"D:", L""}}, {L"D:\\A\\B", L"D:\\A"}},
      {"below the documents folder",
       {{L"C:\\Users\\Administrator\\Documents\\POS", L""}, {L"C:\\Users\\Administrator\\Documents", L""}, {L"C:\\Users\\Administrator", L""}},
       {L"C:\\Users\\Administrator\\Documents\\POS"}},
      {"below Program Files known by its long name",
       {{L"C:\\PROGRA~1\\Tavelo\\POS", L"C:\\Program Files\\Tavelo\\POS"}, {L"C:\\PROGRA~1\\Tavelo", L"C:\\Program Files\\Tavelo"},
        {L"C:\\PROGRA~1", L"C:\\Program Files"}, {L"C:", L""}},
       {L"C:\\PROGRA~1\\Tavelo\\POS", L"C:\\PROGRA~1\\Tavelo"}},
  };
  for (const auto& c : cases) {
    RemovalFacts f = Found();
    f.folder = c.climb[0].first + L"\\";
    f.longForm = c.climb[0].second;
    f.holdsProgramFile = true;
    f.climb = c.climb;
    std::vector<std::wstring> removed;
    for (const auto& op : setup::PlanRemoval(f, Win7Scope()).ops)
      if (op.kind == K::RemoveFolderIfEmpty) removed.push_back(op.path);
    EXPECT_EQ(removed, c.removed) << c.what;
  }
}

// The VAN module step removes the modules alone, whatever the folder: no refusal, nothing of the
// installation; without a VAN list only the uninstallers run.
TEST(RemovalPlan, VanModuleOnlyTouchesTheModulesAlone) {
  RemovalFacts f = Found();
  f.vanModuleOnly = true;
  f.folder = L"C:\\Windows\\";
  setup::RemovalPlan plan = setup::PlanRemoval(f, Win7Scope());
  EXPECT_FALSE(plan.refusal);
  std::vector<RemovalOpKind> kinds;
  for (const auto& op : plan.ops) kinds.push_back(op.kind);
  EXPECT_EQ(kinds, (std::vector<RemovalOpKind>{K::RunUninstaller, K::RunUninstaller, K::DeleteVanFile, K::SkipVanListLine, K::SkipVanListLine,
                                               K::DeleteVanFile, K::DeleteVanList}));
  f.vanListExists = false;
  EXPECT_EQ(setup::PlanRemoval(f, Win7Scope()).ops.size(), 2u);
}

// ---- the removal on a simulated PC ----

TEST(Uninstall, RefusedFoldersChangeNothing) {
  struct Case {
    const char* what;
    std::vector<std::wstring> args;
    const wchar_t* box;
  } cases[] = {
      {"no folder given", {L"/uninstall"}, kNoFolder},
      {"a folder that does not exist", {L"/uninstall", L"D:\\Gone\\"}, kNoFolder},
      {"a folder inside the Windows folder", {L"/uninstall", L"C:\\Windows\\Tavelo"}, kInWindows},
      {"a drive root", {L"/uninstall", L"D:\\"}, kNoFolder},
      {"Program Files", {L"/uninstall", L"C:\\Program Files"}, kNoFolder},
      {"Program Files by its short name", {L"/uninstall", L"C:\\PROGRA~1"}, kNoFolder},
      {"the all-users desktop", {L"/uninstall", L"C:\\Users\\Public\\Desktop\\"}, kNoFolder},
      {"the user's documents", {L"/uninstall", L"C:\\Users\\Administrator\\Documents"}, kNoFolder},
      {"a relative path", {L"/uninstall", L"POS"}, kNoFolder},
  };
  for (const auto& c : cases) {
    MachineBuilder b = Installed();
    b.File(L"C:\\Windows\\Tavelo\\CorvelMart.exe", "old").File(L"C:\\Users\\Public\\Desktop\\Tavelo 마트.lnk", "link")
        .File(L"C:\\Program Files\\Other\\other.exe", "other").File(L"C:\\Users\\Administrator\\Desktop\\POS\\x.txt", "x")
        .File(L"C:\\Users\\Administrator\\Documents\\가계부.xls", "x");
    Harness h(b.Open());
    std::string before = Snapshot(h.pc());
    h.Answer({plat::kIdYes});
    h.Start(c.args);
    EXPECT_EQ(BoxTexts(h), (std::vector<std::wstring>{kQuestion, c.box})) << c.what;
    EXPECT_EQ(Snapshot(h.pc()), before) << c.what;
    EXPECT_TRUE(Started(h).empty()) << c.what;
  }
}

// --plan: a confirmed /uninstall records the plan of the removal and changes nothing on the PC;
// for a folder that is not ours the plan is the refusal alone.
TEST(Uninstall, PlanOnlyShowsTheRemovalAndChangesNothing) {
  struct Case {
    const char* what;
    std::wstring folder;
    std::vector<std::wstring> someLines;  // in this order, among the plan's lines
  } cases[] = {
      {"the installation", L"D:\\POS\\",
       {L"unregister the control D:\\POS\\TvGrid.ocx",
        L"unregister and delete C:\\Windows\\system32\\TOVICard.ocx (when there, and not protected by Windows)",
        L"delete C:\\Windows\\system32\\TOVIDrv.dll (when there, and not protected by Windows)",
        L"delete D:\\POS\\CorvelMart.exe", L"keep D:\\POS\\Data (holds a database file)", L"delete the folder D:\\POS\\TOVI with everything in it",
        L"remove the folder D:\\POS when empty, else stop climbing"}},
      {"a drive root", L"D:\\", {L"refuse: D:\\ is a drive or share root; nothing is removed"}},
  };
  for (const auto& c : cases) {
    Harness h(Installed().Open());
    std::string before = Snapshot(h.pc());
    h.Answer({plat::kIdYes});
    h.NewForm({L"/uninstall", c.folder});
    h.form().SetPlanOnly(true);
    h.form().FormCreate(&h.form());
    EXPECT_EQ(Snapshot(h.pc()), before) << c.what;
    EXPECT_TRUE(Started(h).empty()) << c.what;
    EXPECT_EQ(BoxTexts(h), (std::vector<std::wstring>{kQuestion})) << c.what;
    std::vector<std::wstring> lines;
    for (const auto& e : h.Events("plan")) lines.push_back(e.Get("line"));
    auto at = lines.begin();
    for (const std::wstring& line : c.someLines) {
      at = std::find(at, lines.end(), line);
      EXPECT_NE(at, lines.end()) << c.what << ": " << text::ToUtf8(line) << "\nin\n" << text::ToUtf8(text::Join(lines, L"\n"));
      if (at == lines.end()) at = lines.begin();
    }
  }
}

// Every folder of Windows or of the PC's users on the example PCs, given to /uninstall: the
// product's own files lie in each of them and the PC records the profile as the installation
// (as a /quiet /dir= run into it would have left it), yet the box says that no folder was given
// and the PC stays as it was. So does a shop's own folder with nothing of the product in it.
TEST(Uninstall, NoFolderOfWindowsOrOfItsUsersIsEmptied) {
  struct Pc {
    const char* machine;
    std::wstring profile;
    std::vector<std::wstring> kept;  // each holds the product's program file and a sheet of the shop
    std::wstring shop;               // holds only the shop's sheet
    std::vector<std::wstring> given;
  } pcs[] = {
      {"korean-win7-sp1-64bit", L"C:\\Users\\Administrator",
       {L"C:\\Users", L"C:\\Users\\Administrator", L"C:\\Users\\Administrator\\AppData", L"C:\\Users\\Administrator\\AppData\\Local\\Temp",
        L"C:\\Users\\Administrator\\Desktop", L"C:\\Users\\Public", L"C:\\Users\\Default", L"C:\\ProgramData\\Microsoft", L"C:\\Program Files",
        L"C:\\Program Files\\Common Files", L"C:\\Program Files (x86)\\Common Files"},
       L"D:\\Shop",
       {L"C:\\Users\\Administrator", L"C:\\Users\\ADMINI~1\\", L"C:\\Users", L"C:\\Users\\Public", L"C:\\Users\\Default",
        L"C:\\Users\\Administrator\\AppData", L"C:\\Users\\Administrator\\AppData\\Local\\Temp", L"c:\\users\\administrator\\desktop",
        L"C:\\ProgramData\\Microsoft", L"C:\\Program Files", L"C:\\PROGRA~1", L"C:\\Program Files\\Common Files",
        L"C:\\Program Files (x86)\\Common Files", L"C:\\", L"D:\\Shop"}},
      {"korean-win10-64bit", L"C:\\Users\\매장",
       {L"C:\\Users", L"C:\\Users\\매장", L"C:\\Users\\매장\\AppData", L"C:\\Users\\매장\\AppData\\Local\\Temp", L"C:\\Users\\Public",
        L"C:\\Users\\Default", L"C:\\ProgramData\\Microsoft", L"C:\\Program Files", L"C:\\Program Files (x86)\\Common Files"},
       L"C:\\Shop",
       {L"C:\\Users\\매장", L"C:\\Users", L"C:\\Users\\Public", L"C:\\Users\\Default", L"C:\\Users\\매장\\AppData",
        L"C:\\Users\\매장\\AppData\\Local\\Temp", L"C:\\ProgramData\\Microsoft", L"C:\\Program Files", L"C:\\PROGRA~1",
        L"C:\\Program Files (x86)\\Common Files", L"C:\\Shop"}},
      {"korean-xp-sp3-32bit", L"C:\\Documents and Settings\\점장",
       {L"C:\\Documents and Settings", L"C:\\Documents and Settings\\All Users", L"C:\\Documents and Settings\\Default User",
        L"C:\\Documents and Settings\\LocalService", L"C:\\Documents and Settings\\점장", L"C:\\Documents and Settings\\점장\\Local Settings",
        L"C:\\Documents and Settings\\점장\\Local Settings\\Temp", L"C:\\Program Files", L"C:\\Program Files\\Common Files"},
       L"C:\\Shop",
       {L"C:\\Documents and Settings", L"C:\\DOCUME~1", L"C:\\Documents and Settings\\All Users", L"C:\\Documents and Settings\\Default User",
        L"C:\\Documents and Settings\\LocalService", L"C:\\Documents and Settings\\점장", L"C:\\Documents and Settings\\점장\\Local Settings",
        L"C:\\Documents and Settings\\점장\\Local Settings\\Temp", L"C:\\Program Files", L"C:\\PROGRA~1",
        L"C:\\Program Files\\Common Files", L"C:\\Shop"}},
  };
  for (const Pc& p : pcs)
    for (const std::wstring& given : p.given) {
      SCOPED_TRACE(std::string(p.machine) + ": " + text::ToUtf8(given));
      std::unique_ptr<sim::SimPlatform> pc = OpenExample(p.machine);
      for (const std::wstring& folder : p.kept) {
        Plant(*pc, folder + L"\\CorvelMart.exe", "back office");
        Plant(*pc, folder + L"\\매출.xls", "sales");
      }
      Plant(*pc, p.shop + L"\\매출.xls", "sales");
      pc->RegWriteString(RegRoot::LocalMachine, kAppKey, L"path", p.profile + L"\\");
      pc->RegWriteString(RegRoot::LocalMachine, kUninstallEntry, L"UninstallString",
                         L"C:\\Windows\\MartSetup.exe /uninstall \"" + p.profile + L"\\\" Mart");
      Harness h(std::move(pc));
      std::string before = Snapshot(h.pc());
      h.Answer({plat::kIdYes});
      h.Start({L"/uninstall", given});
      EXPECT_EQ(BoxTexts(h), (std::vector<std::wstring>{kQuestion, kNoFolder}));
      EXPECT_EQ(Snapshot(h.pc()), before);
      EXPECT_TRUE(Started(h).empty());
      EXPECT_TRUE(LoggedRefusal(h));
    }
}

// /uninstall empties only this product's installation: the folder the PC records for it, or a
// folder holding its program files. Around or inside the installation, or elsewhere: refused,
// and nothing changes.
TEST(Uninstall, OnlyThisProductsInstallationIsEmptied) {
  const std::wstring entryKey = L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvelMart]\n";
  struct Case {
    const char* what;
    MachineBuilder pc;
    std::wstring given, gone;  // gone: "" when refused
  } cases[] = {
      {"a shop's folder with nothing of ours", Installed().File(L"D:\\Shop\\가격표.xls", "p").File(L"D:\\Shop\\Setup.exe", "s"), L"D:\\Shop", L""},
      {"the folder around the installation",
       MachineBuilder().Drive(L'D', "fixed").File(L"D:\\Shop\\가격표.xls", "p").File(L"D:\\Shop\\POS\\CorvelMart.exe", "m")
           .Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart]\n\"path\"=\"D:\\\\Shop\\\\POS\\\\\"\n"),
       L"D:\\Shop", L""},
      {"the database folder inside it", Installed(), L"D:\\POS\\Data", L""},
      {"the folder the application key records, without program files",
       MachineBuilder().Drive(L'D', "fixed").File(L"D:\\POS\\Config.ini", "[공통]\r\n")
           .Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart]\n\"path\"=\"D:\\\\POS\\\\\"\n"),
       L"d:\\pos", L"D:\\POS"},
      {"the folder of the uninstall entry, by its short name",
       MachineBuilder().Drive(L'D', "fixed").File(L"D:\\Tavelo MartPOS\\Config.ini", "[공통]\r\n")
           .Reg(entryKey + L"\"UninstallString\"=\"C:\\\\Windows\\\\MartSetup.exe /uninstall \\\"D:\\\\TAVELO~1\\\\\\\" Mart\"\n"),
       L"D:\\Tavelo MartPOS\\", L"D:\\Tavelo MartPOS"},
      {"a folder holding a POS program file", MachineBuilder().Drive(L'D', "fixed").File(L"D:\\Kasse\\CorvelPOS.Demon.exe", "d"),
       L"D:\\Kasse", L"D:\\Kasse"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(c.pc.Open());
    std::string before = Snapshot(h.pc());
    h.Answer({plat::kIdYes});
    h.Start({L"/uninstall", c.given});
    if (c.gone.empty()) {
      EXPECT_EQ(BoxTexts(h), (std::vector<std::wstring>{kQuestion, kNoFolder}));
      EXPECT_EQ(Snapshot(h.pc()), before);
      EXPECT_TRUE(LoggedRefusal(h));
    } else {
      EXPECT_EQ(BoxTexts(h), (std::vector<std::wstring>{kQuestion, kDone}));
      EXPECT_FALSE(h.pc().FolderExists(c.gone));
    }
  }
}

// Windows names some folders by their short names (XP's temporary folder comes as
// C:\DOCUME~1\...): they are protected by their long names too.
TEST(Uninstall, ProtectedFoldersAreKnownByTheirLongNames) {
  const std::wstring temp = L"C:\\Documents and Settings\\Administrator\\Local Settings\\Temp";
  fs::path folder = simtest::MakeTempFolder();
  MachineBuilder().XpSp3().TempFolder(temp).KnownFolder(L"LocalAppData", L"")
      .File(temp + L"\\작업.tmp", "t")
      .File(L"C:\\Documents and Settings\\Administrator\\Local Settings\\CorvelMart.exe", "m")
      .WriteTo(folder);
  // Only now, with the folders there, does the short form name them.
  std::string ini = testing_support::Slurp(folder / "machine.ini");
  std::string longTemp = text::ToUtf8(temp);
  ASSERT_NE(ini.find(longTemp), std::string::npos);
  ini.replace(ini.find(longTemp), longTemp.size(), "C:\\DOCUME~1\\ADMINI~1\\LOCALS~1\\Temp");
  std::ofstream(folder / "machine.ini", std::ios::binary) << ini;
  std::string error;
  std::unique_ptr<sim::SimPlatform> pc = sim::SimPlatform::Open(folder, error);
  ASSERT_TRUE(pc) << error;
  pc->DeleteFolderWhenClosed();
  ASSERT_EQ(pc->TempPath(), L"C:\\DOCUME~1\\ADMINI~1\\LOCALS~1\\Temp");
  Harness h(std::move(pc));
  std::string before = Snapshot(h.pc());
  h.Answer({plat::kIdYes});
  h.Start({L"/uninstall", L"C:\\Documents and Settings\\Administrator\\Local Settings"});
  EXPECT_EQ(BoxTexts(h), (std::vector<std::wstring>{kQuestion, kNoFolder}));
  EXPECT_EQ(Snapshot(h.pc()), before);
  EXPECT_TRUE(h.Logged(L"UninstallProgram", L"refused: C:\\Documents and Settings\\Administrator\\Local Settings\\ contains the protected folder "
                                            L"C:\\Documents and Settings\\Administrator\\Local Settings\\Temp"));
}

TEST(Uninstall, RemovesTheInstallationButKeepsTheDatabase) {
  Harness h(Installed().Open());
  h.Answer({plat::kIdYes});
  h.Start({L"/uninstall", L"D:\\POS\\"});
  EXPECT_EQ(BoxTexts(h), (std::vector<std::wstring>{kQuestion, kDone}));
  sim::SimPlatform& pc = h.pc();
  for (const wchar_t* gone : {L"D:\\POS\\CorvelMart.exe", L"D:\\POS\\CorvelMartPOS.exe", L"D:\\POS\\Config.ini", L"D:\\POS\\TvGrid.ocx",
                              L"C:\\Windows\\system32\\TOVICard.ocx", L"C:\\Windows\\system32\\TOVIDrv.dll", kVanList})
    EXPECT_FALSE(pc.FileExists(gone)) << text::ToUtf8(gone);
  EXPECT_FALSE(pc.FolderExists(L"D:\\POS\\TOVI"));
  EXPECT_TRUE(pc.FileExists(L"D:\\POS\\Data\\CorvelMart.mdf"));
  EXPECT_TRUE(pc.FileExists(L"D:\\POS\\Data\\CorvelMart_log.ldf"));
  EXPECT_TRUE(pc.FileExists(L"C:\\Windows\\system32\\VANDriver\\tovi.sys")) << "a folder line of the VAN list is skipped";

  EXPECT_FALSE(pc.RegValueExists(RegRoot::LocalMachine, kAppKey, L"path"));
  EXPECT_TRUE(pc.RegValueExists(RegRoot::LocalMachine, kAppKey, L"guest"));
  EXPECT_FALSE(pc.RegKeyExists(RegRoot::LocalMachine, kUninstallEntry));
  EXPECT_TRUE(pc.RegValueExists(RegRoot::LocalMachine, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Audio", L"MTV"));
  EXPECT_FALSE(pc.FileExists(L"C:\\Windows\\CorvelDel.bat"));
  EXPECT_TRUE(pc.RegValueNames(RegRoot::LocalMachine, kRunOnce).empty());

  auto started = Started(h);
  auto has = [&](const std::wstring& s) { return std::find(started.begin(), started.end(), s) != started.end(); };
  EXPECT_TRUE(has(L"regsvr32.exe /u /s \"D:\\POS\\TvGrid.ocx\"")) << "the folder's OCX";
  EXPECT_TRUE(has(L"regsvr32.exe /u /s \"C:\\Windows\\system32\\TOVICard.ocx\"")) << "the VAN list's OCX by its own path";
  EXPECT_TRUE(h.Logged(L"UninstallProgram", L"kept (holds a database file): D:\\POS\\Data"));
}

TEST(Uninstall, ClimbsThroughEmptiedParentsButNotPastTheRoot) {
  struct Case {
    const char* what;
    MachineBuilder pc;
    std::vector<std::wstring> gone, kept;
  } cases[] = {
      {"every emptied parent goes",
       MachineBuilder().Drive(L'D', "fixed").File(L"D:\\Shop\\Tavelo\\POS\\CorvelMart.exe", "a"),
       {L"D:\\Shop\\Tavelo\\POS", L"D:\\Shop\\Tavelo", L"D:\\Shop"},
       {L"D:\\"}},
      {"a parent with other files stays",
       MachineBuilder().Drive(L'D', "fixed").File(L"D:\\Shop\\Tavelo\\POS\\CorvelMart.exe", "a").File(L"D:\\Shop\\prices.xls", "p"),
       {L"D:\\Shop\\Tavelo\\POS", L"D:\\Shop\\Tavelo"},
       {L"D:\\Shop"}},
      {"Program Files is never removed, even empty",
       MachineBuilder().KnownFolder(L"ProgramFiles", L"C:\\Apps").File(L"C:\\Apps\\Tavelo\\CorvelMart.exe", "a"),
       {L"C:\\Apps\\Tavelo"},
       {L"C:\\Apps"}},
      {"the documents folder stays, even emptied",
       MachineBuilder().File(L"C:\\Users\\Administrator\\Documents\\Tavelo\\POS\\CorvelMartPOS.exe", "p"),
       {L"C:\\Users\\Administrator\\Documents\\Tavelo\\POS", L"C:\\Users\\Administrator\\Documents\\Tavelo"},
       {L"C:\\Users\\Administrator\\Documents"}},
  };
  for (auto& c : cases) {
    Harness h(c.pc.Open());
    h.Answer({plat::kIdYes});
    std::wstring folder = c.gone.front() + L"\\";
    h.Start({L"/uninstall", folder});
    for (const auto& f : c.gone) EXPECT_FALSE(h.pc().FolderExists(f)) << c.what << ": " << text::ToUtf8(f);
    for (const auto& f : c.kept) EXPECT_TRUE(h.pc().FolderExists(f)) << c.what << ": " << text::ToUtf8(f);
    EXPECT_EQ(BoxTexts(h).back(), kDone) << c.what;
  }
}

TEST(Uninstall, FilesInUseAreLeftToTheBatchFile) {
  MachineBuilder b = Installed();
  WithStubbornPos(b)
      .Held(L"C:\\Windows\\system32\\TOVIDrv.dll", L"POSAgent.exe")
      .Held(L"D:\\POS\\CorvelMart.exe", L"CorvelMart.exe")
      .Window(L"CorvelMart", L"TCorvelMartForm", L"CorvelMart.exe");  // answers the request
  Harness h(b.Open());
  h.Answer({plat::kIdYes});
  h.Start({L"/uninstall", L"D:\\POS\\"});
  sim::SimPlatform& pc = h.pc();

  EXPECT_EQ(BoxTexts(h), (std::vector<std::wstring>{kQuestion, kUndeleted, kDone}));
  EXPECT_FALSE(pc.FileExists(L"D:\\POS\\CorvelMart.exe")) << "the back office ended when asked";
  EXPECT_TRUE(pc.FileExists(L"D:\\POS\\CorvelMartPOS.exe"));
  EXPECT_EQ(HostBytes(pc, L"C:\\Windows\\CorvelDel.bat"),
            text::ToCodePage(L"del \"C:\\Windows\\system32\\TOVIDrv.dll\"\r\n"
                             L"del \"D:\\POS\\CorvelMartPOS.exe\"\r\n"
                             L"del \"C:\\Windows\\CorvelDel.bat\"\r\n",
                             949));
  EXPECT_EQ(pc.RegReadString(RegRoot::LocalMachine, kRunOnce, L"CorvelDel.bat"), L"\"C:\\Windows\\CorvelDel.bat\"");
  EXPECT_FALSE(pc.RegKeyExists(RegRoot::LocalMachine, kUninstallEntry)) << "removed even with files pending";
  EXPECT_FALSE(pc.FileExists(kVanList)) << "the list goes whatever happened to its files";

  int asked = 0;
  for (const auto& e : h.Events("step")) asked += e.Get("detail") == L"asking the window 'Tavelo 판매' to end";
  EXPECT_EQ(asked, 3) << "three rounds";
}

TEST(Uninstall, BatchFileWithoutRunOnceKeyAndKoreanPaths) {
  MachineBuilder b = MachineBuilder().Drive(L'D', "fixed").File(L"D:\\마트\\CorvelMartPOS.exe", "pos");
  b.Held(L"D:\\마트\\CorvelMartPOS.exe", L"CorvelMartPOS.exe");
  Harness h(b.Open());
  h.Answer({plat::kIdYes});
  h.Start({L"/uninstall", L"D:\\마트"});
  EXPECT_EQ(HostBytes(h.pc(), L"C:\\Windows\\CorvelDel.bat"),
            text::ToCodePage(L"del \"D:\\마트\\CorvelMartPOS.exe\"\r\ndel \"C:\\Windows\\CorvelDel.bat\"\r\n", 949));
  EXPECT_FALSE(h.pc().RegKeyExists(RegRoot::LocalMachine, kRunOnce)) << "the run-once key is not created";
  EXPECT_EQ(BoxTexts(h), (std::vector<std::wstring>{kQuestion, kUndeleted, kDone}));
}

TEST(Uninstall, VanListLinesOutsideTheSystemFolderAreSkipped) {
  MachineBuilder b = Installed();
  b.AnsiFile(kVanList, L"[TOVI_Ex]\r\n\r\nD:\\POS\\Data\\CorvelMart.mdf\r\nC:\\Windows\\system32\\..\\win.ini\r\n"
                       L"C:\\Windows\\system32\\TOVIDrv.dll\r\n")
      .File(L"C:\\Windows\\win.ini", "[fonts]");
  Harness h(b.Open());
  h.Answer({plat::kIdYes});
  h.Start({L"/uninstall", L"D:\\POS\\"});
  EXPECT_TRUE(h.pc().FileExists(L"D:\\POS\\Data\\CorvelMart.mdf"));
  EXPECT_TRUE(h.pc().FileExists(L"C:\\Windows\\win.ini"));
  EXPECT_FALSE(h.pc().FileExists(L"C:\\Windows\\system32\\TOVIDrv.dll"));
  EXPECT_TRUE(h.Logged(L"UninstallProgram", L"VAN list line skipped (not an entry of the system folder): D:\\POS\\Data\\CorvelMart.mdf"));
}

TEST(UninstallVanModule, RemovesOnlyTheModules) {
  MachineBuilder b = Installed();
  b.Program(L"C:\\Windows\\system32\\POSManager.exe", L"signed=yes")
      .Program(L"C:\\Program Files\\SoftCamp\\Secure KeyStroke for POS\\UnSCSKPOS.exe", L"signed=yes");
  Harness h(b.Open());
  h.NewForm().FormCreate(&h.form());
  h.ClearEvents();
  EXPECT_TRUE(UninstallProgram(h.form().context(), true));
  EXPECT_EQ(Started(h), (std::vector<std::wstring>{L"C:\\Program Files\\SoftCamp\\Secure KeyStroke for POS\\UnSCSKPOS.exe -u",
                                                   L"C:\\Windows\\system32\\POSManager.exe -u",
                                                   L"regsvr32.exe /u /s \"C:\\Windows\\system32\\TOVICard.ocx\""}));
  EXPECT_FALSE(h.pc().FileExists(kVanList));
  EXPECT_FALSE(h.pc().FileExists(L"C:\\Windows\\system32\\TOVIDrv.dll"));
  EXPECT_TRUE(h.pc().FileExists(L"D:\\POS\\CorvelMart.exe")) << "the installation stays";
  EXPECT_TRUE(h.pc().RegKeyExists(RegRoot::LocalMachine, kUninstallEntry));
  EXPECT_FALSE(h.form().closeRequested());
}

TEST(UninstallVanModule, DriverInUseStopsTheStep) {
  MachineBuilder b = Installed();
  b.Held(L"C:\\Windows\\system32\\TOVIDrv.dll", L"POSAgent.exe");
  Harness h(b.Open());
  h.NewForm().FormCreate(&h.form());
  h.ClearEvents();
  EXPECT_FALSE(UninstallProgram(h.form().context(), true));
  EXPECT_EQ(BoxTexts(h), std::vector<std::wstring>{kVanInUse});
  EXPECT_TRUE(h.form().closeRequested());
  EXPECT_FALSE(h.pc().FileExists(kVanList)) << "the list is already gone";
  EXPECT_FALSE(h.pc().FileExists(L"C:\\Windows\\CorvelDel.bat")) << "no batch file for the VAN module step";
}

// A VAN list naming Windows' own files (written by hand, or by an older setup): the removal
// skips every file Windows protects, and every file when it cannot ask, and logs each one;
// through the VAN module step and through /uninstall alike.
TEST(UninstallVanModule, FilesWindowsProtectsStay) {
  const std::wstring kernel32 = L"C:\\Windows\\system32\\kernel32.dll", msi = L"C:\\Windows\\system32\\msi.dll",
                     driver = L"C:\\Windows\\system32\\TOVIDrv.dll";
  struct Case { const char* what; bool vanStep, checkable; std::vector<std::wstring> kept, gone; } cases[] = {
      {"the VAN module step of an install", true, true, {kernel32, msi}, {driver}},
      {"/uninstall", false, true, {kernel32, msi}, {driver}},
      {"the protection cannot be asked: nothing the list names goes", true, false, {kernel32, msi, driver}, {}},
  };
  for (const Case& c : cases) {
    MachineBuilder b = Installed();
    b.AnsiFile(kVanList, L"[TOVI_Ex]\r\n" + kernel32 + L"\r\n" + msi + L"\r\n" + driver + L"\r\n")
        .File(msi, "msi")
        .Protected(kernel32)
        .Protected(msi);
    if (!c.checkable) b.Set(L"Windows", L"SfcIsFileProtected", L"no");
    Harness h(b.Open());
    if (c.vanStep) {
      h.NewForm().FormCreate(&h.form());
      EXPECT_TRUE(UninstallProgram(h.form().context(), true)) << c.what;
    } else {
      h.Answer({plat::kIdYes});
      h.Start({L"/uninstall", L"D:\\POS\\"});
      EXPECT_EQ(BoxTexts(h), (std::vector<std::wstring>{kQuestion, kDone})) << c.what;
    }
    for (const std::wstring& f : c.kept) {
      EXPECT_TRUE(h.pc().FileExists(f)) << c.what << " " << text::ToUtf8(f);
      EXPECT_TRUE(h.Logged(L"UninstallProgram", L"VAN list line skipped (protected by Windows, or that cannot be asked): " + f)) << c.what << " " << text::ToUtf8(f);
    }
    for (const std::wstring& f : c.gone) EXPECT_FALSE(h.pc().FileExists(f)) << c.what << " " << text::ToUtf8(f);
    EXPECT_FALSE(h.pc().FileExists(kVanList)) << c.what;
    EXPECT_FALSE(h.pc().FileExists(L"C:\\Windows\\CorvelDel.bat")) << c.what << ": a kept file is not left to the batch file";
  }
}

TEST(UninstallVanModule, WithoutAListOnlyTheUninstallersRun) {
  Harness h(MachineBuilder().Open());
  h.NewForm().FormCreate(&h.form());
  h.ClearEvents();
  EXPECT_TRUE(UninstallProgram(h.form().context(), true));
  EXPECT_TRUE(Started(h).empty()) << "neither uninstaller exists";
  int missing = 0;
  for (const auto& e : h.Events("program")) missing += e.Get("op") == L"missing";
  EXPECT_EQ(missing, 2);
}

// ---- the rehearsal tool on an installed PC ----

TEST(UninstallRehearsal, PosProgramThatIgnoresTheEndRequest) {
  fs::path work = simtest::MakeTempFolder();
  MachineBuilder b = Installed();
  WithStubbornPos(b).WriteTo(work / "installed");
  std::ofstream(work / "script.txt") << "answer yes when \"제거하시겠습니까\"\n";
  std::string cmd = std::string(REHEARSE_EXE) + " --machine '" + (work / "installed").string() + "' --out '" + (work / "pc").string() +
                    "' --script '" + (work / "script.txt").string() + "' -- /uninstall 'D:\\POS\\' > '" + (work / "t.txt").string() +
                    "' 2>&1";
  int status = std::system(cmd.c_str());
  std::string transcript;
  sim::ReadHostFile(work / "t.txt", transcript);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << transcript;

  size_t question = transcript.find("프로그램을 제거하시겠습니까?"), undeleted = transcript.find("일부 파일이 삭제되지 않았습니다."),
         done = transcript.find("프로그램 제거가 완료되었습니다.");
  ASSERT_NE(done, std::string::npos) << transcript;
  EXPECT_LT(question, undeleted);
  EXPECT_LT(undeleted, done) << "the box about undeleted files comes first";

  std::string bat, reg, ini;
  sim::ReadHostFile(work / "pc" / "drive_c" / "Windows" / "CorvelDel.bat", bat);
  EXPECT_EQ(bat, text::ToCodePage(L"del \"D:\\POS\\CorvelMartPOS.exe\"\r\ndel \"C:\\Windows\\CorvelDel.bat\"\r\n", 949));
  sim::ReadHostFile(work / "pc" / "registry.reg", reg);
  EXPECT_NE(reg.find("\"CorvelDel.bat\"=\"\\\"C:\\\\Windows\\\\CorvelDel.bat\\\"\""), std::string::npos) << reg;
  EXPECT_EQ(reg.find("Uninstall\\CorvelMart]"), std::string::npos);
  EXPECT_TRUE(fs::exists(work / "pc" / "drive_d" / "POS" / "Data" / "CorvelMart.mdf"));
  EXPECT_FALSE(fs::exists(work / "pc" / "drive_d" / "POS" / "CorvelMart.exe"));
  sim::ReadHostFile(work / "pc" / "machine.ini", ini);
  EXPECT_NE(ini.find("Tavelo 판매"), std::string::npos) << "the POS program and its window still run:\n" << ini;
  fs::remove_all(work);
}
