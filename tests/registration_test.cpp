// Registration of the installed product and the shortcut operations on the simulated PC.
#include <gtest/gtest.h>

#include "install/install_steps.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "shell/shell.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"

using plat::RegRoot;
using testing_support::Harness;

namespace {

const std::wstring kPrograms = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
const std::wstring kDesktop = L"C:\\Users\\Public\\Desktop";
// Two levels below Programs. The removal tests depend on this, since the inner folder can be
// emptied while the outer one still holds something.
const std::wstring kGroup = kPrograms + L"\\Tavelo\\Tavelo 마트";
const std::wstring kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvelMart";
const std::wstring kAppKey = L"SOFTWARE\\CorvelPOS\\CorvelMart";
const std::wstring kSigned = L"signed=yes";

// A store PC with the programs installed in D:\POS\.
MachineBuilder Installed() {
  // The programs must really be there: a shortcut whose target does not exist is passed over
  // without an error, and a test would then miss links for no visible reason.
  return MachineBuilder().Drive(L'D', "fixed")
      .Program(L"D:\\POS\\CorvelMart.exe", kSigned)
      .Program(L"D:\\POS\\CorvelMartPOS.exe", kSigned)
      .Program(L"D:\\POS\\Updater.exe", kSigned)
      .Program(L"D:\\POS\\CorvelPOSTR.exe", kSigned);
}

// A link directly in Programs, "\a.lnk", gives an empty string, which added to kPrograms is the
// Programs folder itself.
std::wstring LinkFolder(const std::wstring& link) { return link.substr(0, link.find_last_of(L'\\')); }

struct Registration {
  std::unique_ptr<Harness> h;
  // The form's own start-up runs first, and the installation folder is set after it, so the tests'
  // folder is the one that holds.
  explicit Registration(MachineBuilder b = Installed()) {
    h = std::make_unique<Harness>(b.Open());
    h->NewForm();
    form().FormCreate(&form());
    form().FillCaptionsAndLists();
    form().SetupFolderEdit->caption = L"D:\\POS\\";
    form().probe.SQLPort = L"4171";  // as start-up detection leaves it on a PC without an engine
  }
  setup::TSetupMainForm& form() { return h->form(); }
  sim::SimPlatform& pc() { return h->pc(); }
  // A missing value reads as "(none)", so it cannot be confused with one that is present but
  // empty.
  std::wstring Reg(const std::wstring& key, const std::wstring& name) {
    return pc().RegReadString(RegRoot::LocalMachine, key, name).value_or(L"(none)");
  }
  // Raw bytes, so the code page and the line ends of Config.ini are compared along with the text.
  std::string Bytes(const std::wstring& path) {
    std::string s;
    sim::ReadHostFile(pc().HostPath(path), s);
    return s;
  }
  // File, parameters and the hidden window must all match in one event. Empty parameters therefore
  // mean that the program was started without any, not that they do not matter.
  bool Started(const std::wstring& file, const std::wstring& parameters) {
    for (const auto& e : h->Events("program"))
      if (e.Get("op") == L"start" && e.Get("file") == file && e.Get("parameters") == parameters && e.Get("show") == L"hidden") return true;
    return false;
  }
};

}  // namespace

// A first registration on a clean PC, checked in full: the uninstall entry, the application key,
// Config.ini, the program started afterwards and the five links.
TEST(RegisterProgram, WritesEntryKeyConfigRunsTheUpdaterAndMakesTheShortcuts) {
  Registration t;
  t.form().ProgramBackCheckBox->SetChecked(true);
  t.form().ProgramPosCheckBox->SetChecked(true);
  t.form().ProgramBackCheckBox->enabled = false;  // installed by an earlier press: registered all the same

  ASSERT_TRUE(RegisterProgram(t.form().context()));
  // No engine here and nobody answers the database dialog: closing it asks, and the default stays.
  ASSERT_EQ(t.h->Boxes().size(), 1u);
  EXPECT_EQ(t.h->Boxes()[0].text, L"데이터베이스 설정을 하지 않고 종료하시겠습니까?\r\r그냥 종료할 경우 기본값(127.0.0.1 - CorvelMart)으로 설정됩니다.");
  // The setup copies itself to the Windows folder under this fixed name. The uninstall command,
  // the icon and the removal link all point to that copy, so removal does not depend on where the
  // setup was first run from.
  const std::wstring copy = L"C:\\Windows\\MartSetup.exe";
  EXPECT_TRUE(t.pc().FileExists(copy));
  EXPECT_EQ(t.Reg(kUninstallKey, L"DisplayName"), L"Tavelo 마트");
  EXPECT_EQ(t.Reg(kUninstallKey, L"UninstallString"), L"C:\\Windows\\MartSetup.exe /uninstall \"D:\\POS\\\" Mart");
  EXPECT_EQ(t.Reg(kUninstallKey, L"DisplayIcon"), copy);
  EXPECT_EQ(t.Reg(kUninstallKey, L"DisplayVersion"), L"1.0");
  EXPECT_EQ(t.Reg(kUninstallKey, L"Publisher"), L"Tavelo");
  EXPECT_EQ(t.pc().RegReadDword(RegRoot::LocalMachine, kUninstallKey, L"NoModify"), 1u);
  EXPECT_EQ(t.pc().RegReadDword(RegRoot::LocalMachine, kUninstallKey, L"NoRepair"), 1u);
  EXPECT_EQ(t.Reg(kAppKey, L"path"), L"D:\\POS\\");
  EXPECT_EQ(t.Reg(kAppKey, L"guest"), L"Demo");
  // A fresh Config.ini, in the ANSI code page with CR LF, its keys in the order first written.
  EXPECT_EQ(t.Bytes(L"D:\\POS\\Config.ini"),
            text::ToCodePage(L"[공통]\r\nDB_IP=127.0.0.1\r\nDB_PORT=4171\r\nDB_NAME=CorvelMart\r\nDB_USER=zividu\r\n매장코드=0001\r\n\r\n"
                             L"[POS]\r\nPOS_IP=127.0.0.1\r\nTITLE=TOVI\r\nTITLE_KOR=Tavelo\r\nTITLE_URL=http://www.tavelo.example/mart\r\n\r\n"
                             L"[MAIN]\r\nOKCASHBAG=0\r\nTOVI=1\r\n\r\n[FTP]\r\nUPDATE=1\r\n",
                             949));
  EXPECT_TRUE(t.Started(L"D:\\POS\\Updater.exe", L"martsetup"));
  EXPECT_FALSE(t.Started(L"D:\\POS\\CorvelPOSTR.exe", L"")) << "the engine box is not ticked";
  // The shortcuts: two on the desktop, three in the program group.
  struct Link { std::wstring path, target, arguments, workingFolder, description; } links[] = {
      {kDesktop + L"\\Tavelo 마트 관리.lnk", L"D:\\POS\\CorvelMart.exe", L"", L"D:\\POS", L"Tavelo Tavelo 마트 관리 프로그램"},
      {kGroup + L"\\Tavelo 마트 관리.lnk", L"D:\\POS\\CorvelMart.exe", L"", L"D:\\POS", L"Tavelo Tavelo 마트 관리 프로그램"},
      {kDesktop + L"\\Tavelo 마트 POS.lnk", L"D:\\POS\\CorvelMartPOS.exe", L"", L"D:\\POS", L"Tavelo Tavelo 마트 POS 프로그램"},
      {kGroup + L"\\Tavelo 마트 POS.lnk", L"D:\\POS\\CorvelMartPOS.exe", L"", L"D:\\POS", L"Tavelo Tavelo 마트 POS 프로그램"},
      {kGroup + L"\\Tavelo 마트 제거.lnk", copy, L"/uninstall \"D:\\POS\\\"", L"C:\\Windows", L"Tavelo Tavelo 마트 제거 프로그램"},
  };
  for (const Link& l : links) {
    auto got = t.pc().ReadShellLink(l.path);
    // Asserted because the result is dereferenced right below; a missing link would otherwise
    // bring the whole run down.
    ASSERT_TRUE(got) << text::ToUtf8(l.path);
    EXPECT_EQ(got->target, l.target);
    EXPECT_EQ(got->arguments, l.arguments);
    EXPECT_EQ(got->workingFolder, l.workingFolder);
    EXPECT_EQ(got->description, l.description);
  }
  EXPECT_FALSE(t.pc().FileExists(kDesktop + L"\\Tavelo 마트 제거.lnk"));
}

TEST(RegisterProgram, AnEarlierInstallationKeepsWhatIsNotAlwaysWritten) {
  // The file holds one key of each kind: DB_IP and the store code with values, DB_USER present but
  // empty, and TITLE, which is always rewritten. The registry has an older guest and path.
  Registration t(Installed()
                     .AnsiFile(L"D:\\POS\\Config.ini", L"[공통]\r\nDB_IP=10.0.0.5\r\n매장코드=0123\r\nDB_USER=\r\n[POS]\r\nTITLE=OLD\r\n")
                     .Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart]\n\"guest\"=\"Guest1\"\n\"path\"=\"C:\\\\Old\\\\\""));
  t.form().ProgramPosCheckBox->SetChecked(true);
  t.form().SQLEngineCheckBox->SetChecked(true);
  ASSERT_TRUE(RegisterProgram(t.form().context()));
  // The guest name is written only when there is none, whereas the path follows the folder of the
  // present installation every time.
  EXPECT_EQ(t.Reg(kAppKey, L"guest"), L"Guest1");
  EXPECT_EQ(t.Reg(kAppKey, L"path"), L"D:\\POS\\");
  // The local database does not answer and the dialog is not confirmed: only missing keys.
  auto ini = [&](const wchar_t* s, const wchar_t* k) { return t.pc().GetProfileString(L"D:\\POS\\Config.ini", s, k, L"(none)"); };
  EXPECT_EQ(ini(L"공통", L"DB_IP"), L"10.0.0.5");
  EXPECT_EQ(ini(L"공통", L"매장코드"), L"0123");
  EXPECT_EQ(ini(L"공통", L"DB_USER"), L"") << "present, even empty";
  EXPECT_EQ(ini(L"공통", L"DB_NAME"), L"CorvelMart");
  // One of the always-written keys, so the store's OLD is replaced even though the dialog was not
  // confirmed.
  EXPECT_EQ(ini(L"POS", L"TITLE"), L"TOVI");
  EXPECT_TRUE(t.Started(L"D:\\POS\\CorvelPOSTR.exe", L"")) << "the engine box is ticked";
}

// A Config.ini of a store with many keys: every line stays where it was, the missing keys join
// their sections, and the always-written ones follow in their own sections.
TEST(RegisterProgram, AConfigIniWithManyKeysKeepsEveryOneOfThem) {
  std::wstring before = L"[공통]\r\n";
  // The lines from 10000 up take at least 18 bytes each in the ANSI code page, so that half alone
  // is over 180,000 bytes. A reader or writer with a small fixed buffer would lose lines here.
  for (int i = 0; i < 20000; ++i) before += L"설정_" + std::to_wstring(i) + L"=" + std::to_wstring(i * 7) + L"\r\n";
  before += L"매장코드=0123\r\n";
  Registration t(Installed().AnsiFile(L"D:\\POS\\Config.ini", before));
  t.form().ProgramPosCheckBox->SetChecked(true);
  ASSERT_TRUE(RegisterProgram(t.form().context()));
  // The store code is already in the file and is not added again; the four missing DB keys follow
  // it at the end of their section. New sections appear in the order of their first write. TOVI=1
  // is written after UPDATE=1 but still stands above it, because its section MAIN was opened
  // earlier by OKCASHBAG.
  const std::string expected = text::ToCodePage(
      before + L"DB_IP=127.0.0.1\r\nDB_PORT=4171\r\nDB_NAME=CorvelMart\r\nDB_USER=zividu\r\n\r\n"
               L"[POS]\r\nPOS_IP=127.0.0.1\r\nTITLE=TOVI\r\nTITLE_KOR=Tavelo\r\nTITLE_URL=http://www.tavelo.example/mart\r\n\r\n"
               L"[MAIN]\r\nOKCASHBAG=0\r\nTOVI=1\r\n\r\n[FTP]\r\nUPDATE=1\r\n",
      949);
  EXPECT_TRUE(t.Bytes(L"D:\\POS\\Config.ini") == expected) << "(too long to print)";
}

// A Config.ini that cannot be written ends the step with its own box naming the file and the
// system's reason; the step fails (the run stops there) and the shortcuts are not made.
TEST(RegisterProgram, AConfigIniThatCannotBeWrittenFailsTheStepWithItsBox) {
  // Two different system errors, to show that the box passes on the real reason: a folder of the
  // same name gives access denied, an open file gives the sharing violation.
  struct Case {
    const char* what;
    MachineBuilder pc;
    std::wstring reason;
  } cases[] = {
      {"a folder in its place", Installed().Folder(L"D:\\POS\\Config.ini"), L"액세스가 거부되었습니다.\r\n"},
      {"held open by the POS program", Installed().AnsiFile(L"D:\\POS\\Config.ini", L"[공통]\r\n매장코드=0123\r\n").Held(L"D:\\POS\\Config.ini", L"CorvelMartPOS.exe"),
       L"다른 프로세스가 파일을 사용 중이기 때문에 프로세스가 액세스 할 수 없습니다.\r\n"},
  };
  for (auto& c : cases) {
    Registration t(c.pc);
    t.form().ProgramPosCheckBox->SetChecked(true);
    EXPECT_FALSE(RegisterProgram(t.form().context())) << c.what;
    auto boxes = t.h->Boxes();
    // Asserted because back() on an empty list is undefined.
    ASSERT_FALSE(boxes.empty()) << c.what;
    // The last box is the one to look at, since the question of the database dialog can come
    // before it.
    EXPECT_EQ(boxes.back().text, L"Tavelo 마트 프로그램을 등록하지 못했습니다.\rD:\\POS\\Config.ini에 쓰지 못했습니다.\r" + c.reason) << c.what;
    EXPECT_EQ(boxes.back().icon, L"error") << c.what;
    EXPECT_FALSE(t.pc().FileExists(kDesktop + L"\\Tavelo 마트 POS.lnk")) << c.what << ": nothing after the failed write";
    EXPECT_FALSE(t.Started(L"D:\\POS\\Updater.exe", L"martsetup")) << c.what << ": the after-install programs do not run";
  }
}

// Ticking the engine alone is not a reason to register the product. The step succeeds and leaves
// the registry, the links, Config.ini and the Windows folder untouched.
TEST(RegisterProgram, WithoutAProgramOnlyTheFirewallPartRuns) {
  Registration t;
  t.form().SQLEngineCheckBox->SetChecked(true);
  EXPECT_TRUE(RegisterProgram(t.form().context()));
  EXPECT_TRUE(t.h->Events("registry").empty());
  EXPECT_TRUE(t.h->Events("link").empty());
  EXPECT_FALSE(t.pc().FileExists(L"D:\\POS\\Config.ini"));
  EXPECT_FALSE(t.pc().FileExists(L"C:\\Windows\\MartSetup.exe"));
}

TEST(RegisterProgram, AProgramGroupThatCannotBeMadeStopsTheShortcutsWithOneMessage) {
  // A file already has the name of the group's outer folder, so that folder cannot be created.
  Registration t(Installed().File(kPrograms + L"\\Tavelo", "a file where the group's folder goes"));
  t.form().ProgramPosCheckBox->SetChecked(true);
  // Unlike a Config.ini that cannot be written, failed shortcuts do not fail the step: the product
  // is registered by then and can be used without them.
  EXPECT_TRUE(RegisterProgram(t.form().context()));
  auto boxes = t.h->Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, L"데이터베이스 설정을 하지 않고 종료하시겠습니까?\r\r그냥 종료할 경우 기본값(127.0.0.1 - CorvelMart)으로 설정됩니다.") << "the database dialog, closed unanswered";
  // Only the beginning is compared, as the system's own reason follows after the carriage return.
  EXPECT_TRUE(text::StartsWithNoCase(boxes[1].text, L"프로그램 그룹 폴더를 만들 수 없습니다.\r"));
  EXPECT_EQ(boxes[2].text, L"바로가기를 만들지 못했습니다.");
  // The first shortcut puts its desktop link in place, then fails at the group folder, and that
  // ends the list. The management link is made although only the POS box is ticked, so the ticks
  // do not choose among the shortcuts.
  EXPECT_TRUE(t.pc().FileExists(kDesktop + L"\\Tavelo 마트 관리.lnk")) << "the desktop link comes first";
  EXPECT_FALSE(t.pc().FileExists(kDesktop + L"\\Tavelo 마트 POS.lnk")) << "the later shortcuts are not attempted";
}

TEST(RegisterProgram, RunFromTheCopyInTheWindowsFolderKeepsIt) {
  // The running setup and the place it would be copied to are the same file here. Its known
  // contents show afterwards that it was neither emptied nor deleted by a copy onto itself.
  Registration t(Installed().SetupPath(L"C:\\Windows\\MartSetup.exe").File(L"C:\\Windows\\MartSetup.exe", "the setup"));
  t.form().ProgramPosCheckBox->SetChecked(true);
  EXPECT_TRUE(RegisterProgram(t.form().context()));
  EXPECT_EQ(t.Bytes(L"C:\\Windows\\MartSetup.exe"), "the setup");
}

TEST(CreateShortcut, AMissingTargetMakesNothingAndIsNoFailure) {
  Registration t;
  // The target is checked before anything is created, so not even the group folder appears, and
  // the result is true so that the remaining shortcuts are still tried.
  EXPECT_TRUE(CreateShortcut(t.form().context(), L"D:\\POS\\none.exe", L"", L"x", L"Tavelo\\Tavelo 마트", true, true));
  EXPECT_TRUE(t.h->Events("link").empty());
  EXPECT_FALSE(t.pc().FolderExists(kPrograms + L"\\Tavelo"));
}

TEST(FindShortcut, DepthFirstInListingOrderFirstExactMatchWins) {
  // A holds a subfolder and a file that is no link; B stands beside it. This gives the search
  // something to descend into, something to ignore and a later branch.
  Registration t(Installed().Folder(kPrograms + L"\\A\\Deep").File(kPrograms + L"\\A\\note.txt", "x").Folder(kPrograms + L"\\B"));
  // The assertion inside returns from the lambda only, which must therefore have no result value.
  auto link = [&](const std::wstring& at, const std::wstring& target) { ASSERT_TRUE(t.pc().CreateShellLink(kPrograms + at, target, L"", L"", L"")); };
  // The link in B is made first, yet it must not be found first: the order of the folder listing
  // decides, not the order of creation.
  link(L"\\B\\b.lnk", L"D:\\Two\\CorvelMart.exe");
  link(L"\\A\\x.lnk", L"D:\\One\\CorvelMart.exe");
  link(L"\\A\\Deep\\w.lnk", L"D:\\Deep\\CorvelMart.exe");
  link(L"\\A\\case.lnk", L"D:\\One\\corvelmart.exe");
  const std::wstring root = kPrograms + L"\\";
  // The search enters Deep when it meets it in A, before it reaches x.lnk, so the deeper link
  // wins. case.lnk does not match because its target is spelled in small letters; the next search,
  // with that spelling, finds exactly that one.
  EXPECT_EQ(FindShortcut(t.form().context(), root, L"CorvelMart.exe"), root + L"A\\Deep\\w.lnk");
  EXPECT_EQ(FindShortcut(t.form().context(), root, L"corvelmart.exe"), root + L"A\\case.lnk");
  // The search starts at the folder it is given, so the matches in A are out of reach.
  EXPECT_EQ(FindShortcut(t.form().context(), root + L"B\\", L"CorvelMart.exe"), root + L"B\\b.lnk");
  EXPECT_EQ(FindShortcut(t.form().context(), root, L"CorvelMart"), L"");
  // Deletes the link the first search found. Deep is empty after that and goes too, while A stays
  // in use through its other files. The two flags choose the places to look in: first the desktop,
  // then the program group.
  DeleteShortcut(t.form().context(), L"CorvelMart.exe", false, true);
  EXPECT_FALSE(t.pc().FileExists(root + L"A\\Deep\\w.lnk"));
  EXPECT_FALSE(t.pc().FolderExists(root + L"A\\Deep"));
  EXPECT_TRUE(t.pc().FileExists(root + L"A\\x.lnk")) << "only the first match goes";
  EXPECT_TRUE(t.pc().FileExists(root + L"B\\b.lnk"));
}

// DeleteShortcut removes the link, then the folders it emptied, and never the all-users Programs
// folder or anything above it, nor a folder that still holds something.
TEST(DeleteShortcut, RemovesEmptiedGroupFoldersOnlyBelowThePrograms) {
  // The paths are relative to Programs, so an empty string in the kept list is the Programs folder
  // itself, which must survive in every case.
  struct Case {
    const char* what;
    std::wstring link;   // below the Programs folder ("" : the desktop)
    std::wstring other;  // another file that stays, below the Programs folder
    std::vector<std::wstring> gone, kept;
  } cases[] = {
      {"the last link of the group", L"\\Tavelo\\Tavelo 마트\\a.lnk", L"", {L"\\Tavelo"}, {L""}},
      {"a link directly in Programs", L"\\a.lnk", L"", {L"\\a.lnk"}, {L""}},
      {"the vendor folder holds more", L"\\Tavelo\\Tavelo 마트\\a.lnk", L"\\Tavelo\\readme.txt", {L"\\Tavelo\\Tavelo 마트"}, {L"\\Tavelo", L""}},
      {"another link in the group", L"\\Tavelo\\Tavelo 마트\\a.lnk", L"\\Tavelo\\Tavelo 마트\\b.lnk", {L"\\Tavelo\\Tavelo 마트\\a.lnk"},
       {L"\\Tavelo\\Tavelo 마트", L""}},
  };
  for (const Case& c : cases) {
    // The link's folder is built into the machine beforehand, so the test does not rely on
    // CreateShellLink to make it.
    MachineBuilder b = Installed().Folder(kPrograms + LinkFolder(c.link));
    if (!c.other.empty()) b.File(kPrograms + c.other, "x");
    Registration t(b);
    ASSERT_TRUE(t.pc().CreateShellLink(kPrograms + c.link, L"D:\\POS\\CorvelMart.exe", L"", L"", L""));
    // In the first case both group levels are empty and go. In the third the inner folder goes,
    // but Tavelo still holds readme.txt and stays. In the fourth b.lnk keeps even the inner
    // folder.
    DeleteShortcut(t.form().context(), L"CorvelMart.exe", true, true);
    EXPECT_FALSE(t.pc().FileExists(kPrograms + c.link)) << c.what;
    // An entry of the gone list may name a folder or a file, so both are checked.
    for (const auto& g : c.gone) EXPECT_FALSE(t.pc().FolderExists(kPrograms + g) || t.pc().FileExists(kPrograms + g)) << c.what << " " << text::ToUtf8(g);
    for (const auto& k : c.kept) EXPECT_TRUE(t.pc().FolderExists(kPrograms + k)) << c.what << " " << text::ToUtf8(k);
    // The folder above Programs, to show that the removal did not climb past its limit.
    EXPECT_TRUE(t.pc().FolderExists(L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu")) << c.what;
  }
  // From the desktop only the link goes; the desktop folder stays even when empty.
  Registration t;
  ASSERT_TRUE(t.pc().CreateShellLink(kDesktop + L"\\a.lnk", L"D:\\POS\\CorvelMart.exe", L"", L"", L""));
  // With the flags the other way round only the desktop is searched, and no folder is removed
  // after the link.
  DeleteShortcut(t.form().context(), L"CorvelMart.exe", true, false);
  EXPECT_FALSE(t.pc().FileExists(kDesktop + L"\\a.lnk"));
  EXPECT_TRUE(t.pc().FolderExists(kDesktop));
}
