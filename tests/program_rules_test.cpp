// Decisions of installing the programs: files, registration and shortcuts.
#include <gtest/gtest.h>

#include <map>

#include "core/setup_const.h"
#include "install/program_rules.h"
#include "uninstall/uninstall_rules.h"
#include "shell/shortcut_rules.h"
#include "platform/text.h"

using namespace setup;

// The version is cut before its second dot. The result is empty when the text has four characters
// or fewer, or when the first dot is not the second or third character.
TEST(ProgramRules, MdacVersionCutToMajorAndMinor) {
  // Some rows traced: "10.0.19041.1" has its first dot in third place and gives "10.0"; "28100.1"
  // has it in sixth place and gives nothing; "2.81x" is long enough but has no second dot, so it
  // is returned whole. The program file step treats an empty result as a version that is too old.
  struct Case { const char* what; const wchar_t* installed; const wchar_t* cut; } cases[] = {
      {"2.81 with build", L"2.81.1117.0", L"2.81"},
      {"2.80 with build", L"2.80.1022.0", L"2.80"},
      {"one-digit minor", L"6.0.6001.18000", L"6.0"},
      {"two-digit major", L"10.0.19041.1", L"10.0"},
      {"three-digit minor", L"2.812.1.0", L"2.812"},
      {"written alone, 4 characters", L"2.81", L""},
      {"written alone, 3 characters", L"2.8", L""},
      {"empty", L"", L""},
      {"no dot where one belongs", L"28100.1", L""},
      {"letters before the dot", L"abc.def.g", L""},
      {"5 characters, whole", L"2.81x", L"2.81x"},
  };
  for (const Case& c : cases) EXPECT_EQ(MdacMajorMinor(c.installed), c.cut) << c.what;
}

// Two kinds of name tests with different strictness: the extension checks ignore case and
// position, while the comparison of a link's target is exact.
TEST(ProgramRules, ControlsAndLinksByName) {
  // The dot is part of what is looked for, so "gridocx.dll" and "alnk" do not count, while
  // "grid.Ocx.bak" and "a.lnk.txt" do although the extension is not at the end.
  struct Case { const wchar_t* name; bool control, link; } cases[] = {
      {L"grid.ocx", true, false}, {L"GRID.OCX", true, false}, {L"grid.Ocx.bak", true, false}, {L"gridocx.dll", false, false},
      {L"a.lnk", false, true},    {L"A.LNK", false, true},    {L"a.lnk.txt", false, true},    {L"alnk", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsControlFile(c.name), c.control) << text::ToUtf8(c.name);
    EXPECT_EQ(IsLinkFileName(c.name), c.link) << text::ToUtf8(c.name);
  }
  // The part after the last backslash must equal the name in full and in the same letter case. A
  // path without a folder is compared as it is, and an empty path matches nothing.
  struct Target { const wchar_t* path; const wchar_t* name; bool match; } targets[] = {
      {L"D:\\POS\\CorvelMart.exe", L"CorvelMart.exe", true},
      {L"D:\\POS\\corvelmart.exe", L"CorvelMart.exe", false},
      {L"D:\\POS\\CorvelMart.exe", L"CorvelMart", false},
      {L"D:\\POS\\CorvelMartPOS.exe", L"CorvelMart.exe", false},
      {L"CorvelMart.exe", L"CorvelMart.exe", true},
      {L"", L"CorvelMart.exe", false},
  };
  for (const Target& t : targets) EXPECT_EQ(LinkTargets(t.path, t.name), t.match) << text::ToUtf8(t.path);
}

TEST(ProgramRules, UninstallCommandKeyAndShortcuts) {
  EXPECT_EQ(UninstallCommand(L"C:\\Windows\\setup.exe", L"D:\\Tavelo\\MartPOS\\"),
            L"C:\\Windows\\setup.exe /uninstall \"D:\\Tavelo\\MartPOS\\\" Mart");
  // The argument decides between the plain key and its subkey 0001: 5 gives the plain one, 6 and 7
  // the subkey.
  EXPECT_EQ(ApplicationKey(5), L"SOFTWARE\\CorvelPOS\\CorvelMart");
  EXPECT_EQ(ApplicationKey(6), L"SOFTWARE\\CorvelPOS\\CorvelMart\\0001");
  EXPECT_EQ(ApplicationKey(7), L"SOFTWARE\\CorvelPOS\\CorvelMart\\0001");
  // The order matters to the caller: shortcuts are made in this order and stop at the first
  // failure. The size is asserted because the lines below index into the list.
  auto s = ProductShortcuts(L"D:\\POS\\", L"C:\\Windows\\MartSetup.exe");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].target + L"|" + s[0].name, L"D:\\POS\\CorvelMart.exe|Tavelo 마트 관리");
  EXPECT_TRUE(s[0].onDesktop && s[0].inProgramGroup);
  EXPECT_EQ(s[1].target + L"|" + s[1].name, L"D:\\POS\\CorvelMartPOS.exe|Tavelo 마트 POS");
  EXPECT_TRUE(s[1].onDesktop && s[1].inProgramGroup);
  EXPECT_EQ(s[2].target + L"|" + s[2].arguments + L"|" + s[2].name, L"C:\\Windows\\MartSetup.exe|/uninstall \"D:\\POS\\\"|Tavelo 마트 제거");
  // The removal link appears in the program group only. Its arguments are also shorter than the
  // uninstall command: the word Mart at the end is left out.
  EXPECT_TRUE(!s[2].onDesktop && s[2].inProgramGroup);
  EXPECT_EQ(LinkDescription(L"Tavelo 마트 관리"), L"Tavelo Tavelo 마트 관리 프로그램");
  // The folder is everything before the last backslash, without the backslash itself, so a file in
  // the root of a drive gives "C:" and not "C:\".
  EXPECT_EQ(LinkWorkingFolder(L"D:\\POS\\CorvelMart.exe"), L"D:\\POS");
  EXPECT_EQ(LinkWorkingFolder(L"C:\\setup.exe"), L"C:");
}

// The folder an uninstall entry records: what a removal compares the folder it is given with.
TEST(ProgramRules, TheFolderAnUninstallCommandNames) {
  // The first row feeds the output of UninstallCommand back in, so the writer and the reader of
  // the entry cannot drift apart. The switch is found in any letter case but only as a whole word:
  // neither "/uninstallx" nor a folder called uninstall in the program's path counts. A quoted
  // folder may hold blanks, an unquoted one ends at the first blank, and a quote that is never
  // closed gives an empty result.
  struct Case { const char* what; std::wstring command; const wchar_t* folder; } cases[] = {
      {"as written", UninstallCommand(L"C:\\Windows\\MartSetup.exe", L"D:\\Tavelo\\MartPOS\\"), L"D:\\Tavelo\\MartPOS\\"},
      {"a folder with blanks, switch in capitals", L"C:\\WINDOWS\\MartSetup.exe /UNINSTALL \"C:\\Program Files\\Tavelo\\\" Mart", L"C:\\Program Files\\Tavelo\\"},
      {"unquoted", L"C:\\Windows\\MartSetup.exe /uninstall D:\\POS Mart", L"D:\\POS"},
      {"a path holding the word first", L"C:/uninstall/MartSetup.exe /uninstall \"D:\\POS\\\"", L"D:\\POS\\"},
      {"no switch", L"C:\\Windows\\MartSetup.exe", L""},
      {"a longer switch", L"C:\\Windows\\MartSetup.exe /uninstallx D:\\POS", L""},
      {"nothing after it", L"C:\\Windows\\MartSetup.exe /uninstall", L""},
      {"a quote never closed", L"C:\\Windows\\MartSetup.exe /uninstall \"D:\\POS", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(UninstallCommandFolder(c.command), c.folder) << c.what;
}

TEST(ProgramRules, ConfigIniWritesInOrderAndOnlyWhatIsMissing) {
  // Joins the writes into one line in the order they are returned, so that a wrong order fails as
  // surely as a wrong value.
  auto render = [](const std::vector<ConfigWrite>& w) {
    std::wstring out;
    for (const auto& x : w) out += L"[" + x.section + L"]" + x.key + L"=" + x.value + L";";
    return out;
  };
  // These four close every expected list, because they are written whether or not the file already
  // has them.
  const std::wstring always = L"[MAIN]TOVI=1;[POS]TITLE=TOVI;[POS]TITLE_KOR=Tavelo;[POS]TITLE_URL=http://u;";
  struct Case {
    const char* what;
    // Only the presence of an entry counts, since the lookup below uses count and does not read
    // the bool.
    std::map<std::wstring, bool> present;  // "section|key"
    ConfigDatabase db;
    std::wstring writes;
  } cases[] = {
      {"fresh file, database answered", {}, {true, L"127.0.0.1", L"4171", L"CorvelMart"},
       L"[공통]DB_IP=127.0.0.1;[공통]DB_PORT=4171;[공통]DB_NAME=CorvelMart;[공통]DB_USER=zividu;[공통]매장코드=0001;"
       L"[POS]POS_IP=127.0.0.1;[MAIN]OKCASHBAG=0;[FTP]UPDATE=1;" + always},
      {"fresh file, dialog cancelled", {}, {false, L"127.0.0.1", L"4171", L"CorvelMart"},
       L"[공통]DB_IP=127.0.0.1;[공통]DB_PORT=4171;[공통]DB_NAME=CorvelMart;[공통]DB_USER=zividu;[공통]매장코드=0001;"
       L"[POS]POS_IP=127.0.0.1;[MAIN]OKCASHBAG=0;[FTP]UPDATE=1;" + always},
      {"earlier file, dialog cancelled", {{L"공통|DB_IP", true}, {L"공통|매장코드", true}, {L"FTP|UPDATE", true}},
       {false, L"127.0.0.1", L"4171", L"CorvelMart"},
       L"[공통]DB_PORT=4171;[공통]DB_NAME=CorvelMart;[공통]DB_USER=zividu;[POS]POS_IP=127.0.0.1;[MAIN]OKCASHBAG=0;" + always},
      {"earlier file, dialog confirmed", {{L"공통|DB_IP", true}, {L"공통|DB_PORT", true}, {L"공통|DB_NAME", true}},
       {true, L"10.0.0.9", L"4171", L"Shop"},
       L"[공통]DB_IP=10.0.0.9;[공통]DB_PORT=4171;[공통]DB_NAME=Shop;[공통]DB_USER=zividu;[공통]매장코드=0001;"
       L"[POS]POS_IP=127.0.0.1;[MAIN]OKCASHBAG=0;[FTP]UPDATE=1;" + always},
      {"the always keys are written even when present", {{L"MAIN|TOVI", true}, {L"POS|TITLE", true}},
       {false, L"127.0.0.1", L"4171", L"CorvelMart"},
       L"[공통]DB_IP=127.0.0.1;[공통]DB_PORT=4171;[공통]DB_NAME=CorvelMart;[공통]DB_USER=zividu;[공통]매장코드=0001;"
       L"[POS]POS_IP=127.0.0.1;[MAIN]OKCASHBAG=0;[FTP]UPDATE=1;" + always},
  };
  for (const Case& c : cases) {
    auto present = [&](const std::wstring& s, const std::wstring& k) { return c.present.count(s + L"|" + k) > 0; };
    EXPECT_EQ(render(ConfigIniWrites(present, c.db, L"TOVI", L"http://u")), c.writes) << c.what;
  }
}

// The only folders DeleteShortcut may remove: those that held the link, strictly below the
// all-users Programs folder. Every input that should make it touch nothing gives nothing.
TEST(ProgramRules, FoldersToRemoveAfterALinkStayBelowThePrograms) {
  const std::wstring P = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
  using V = std::vector<std::wstring>;
  // The innermost folder comes first because a folder can be removed only once it is empty.
  // "Programs2" shows that the match must end at a backslash and not merely share the beginning. A
  // link with "..", "." or an empty part is refused outright, and so is a Programs folder that is
  // unknown or a drive root. Letter case is ignored in the comparison, but the result keeps the
  // spelling of the link.
  struct Case { const char* what; std::wstring link, programs; V folders; } cases[] = {
      {"group of two levels", P + L"\\Tavelo\\Tavelo 마트\\a.lnk", P, {P + L"\\Tavelo\\Tavelo 마트", P + L"\\Tavelo"}},
      {"programs folder with its backslash", P + L"\\Tavelo\\a.lnk", P + L"\\", {P + L"\\Tavelo"}},
      {"other letter case", L"c:\\programdata\\microsoft\\windows\\start menu\\programs\\T\\a.lnk", P,
       {L"c:\\programdata\\microsoft\\windows\\start menu\\programs\\T"}},
      {"directly in Programs", P + L"\\a.lnk", P, {}},
      {"the Programs folder itself", P, P, {}},
      {"a sibling sharing the prefix", P + L"2\\T\\a.lnk", P, {}},
      {"outside the Programs folder", L"C:\\Users\\Public\\Desktop\\T\\a.lnk", P, {}},
      {"climbing out with ..", P + L"\\T\\..\\..\\a.lnk", P, {}},
      {"a . part", P + L"\\.\\a.lnk", P, {}},
      {"an empty part", P + L"\\\\a.lnk", P, {}},
      {"no Programs folder known", L"C:\\T\\a.lnk", L"", {}},
      {"a drive root as Programs folder", L"C:\\T\\a.lnk", L"C:\\", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FoldersToRemoveAfterLink(c.link, c.programs), c.folders) << c.what;
}
