// The comparison of the two worlds: reading both journals back, the mapping of what is each
// PC's own, and the diff.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/journal.h"
#include "platform/text.h"
#include "rehearse/two_worlds.h"

namespace {

plat::JournalEvent Event(std::string type, std::vector<plat::JournalField> fields, uint64_t ms = 0) {
  plat::JournalEvent e;
  e.type = std::move(type);
  e.fields = std::move(fields);
  e.virtualMs = ms;
  return e;
}

// The line FileSink writes for an event.
std::string LogLine(const plat::JournalEvent& e) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  plat::FileSink(f).Write(e);
  fclose(f);
  std::string line(buf, size);
  free(buf);
  return line;
}

}  // namespace

TEST(TwoWorlds, BothJournalsReadBackAsTheyWereWritten) {
  const plat::JournalEvent events[] = {
      Event("box", {{"icon", L"question"}, {"text", L"Tavelo 마트 프로그램이\r(D:\\POS\\)\r\r변경?"}, {"buttons", L"yesno"}}, 62),
      Event("program", {{"op", L"start"}, {"parameters", L"x -y -o\"C:\\Windows\\Resources\\Themes\" \"a b.7z\""}, {"show", L"hidden"}}, 3723456),
      Event("registry", {{"op", L"set"}, {"name", L"a=b"}, {"value", L""}, {"kind", L"REG_SZ"}}),
      Event("log", {{"text", L"tab\there, \\ back\nslash \"quoted\""}}),
      Event("exit", {}),
  };
  for (const auto& e : events) {
    for (bool json : {true, false}) {
      std::string line = json ? plat::FormatEventJson(e) : LogLine(e);
      auto back = json ? twoworlds::ParseJsonLine(line) : twoworlds::ParseLogLine(line);
      ASSERT_TRUE(back) << line;
      EXPECT_EQ(back->type, e.type) << line;
      EXPECT_EQ(back->virtualMs, e.virtualMs) << line;
      ASSERT_EQ(back->fields.size(), e.fields.size()) << line;
      for (size_t i = 0; i < e.fields.size(); ++i) {
        EXPECT_EQ(back->fields[i].key, e.fields[i].key) << line;
        EXPECT_EQ(back->fields[i].value, e.fields[i].value) << line;
      }
    }
  }
  // The rehearsal's JSON names the clock "ms" first; a download's own "ms" (its time) follows.
  auto download = twoworlds::ParseJsonLine(R"({"type":"download","ms":250,"method":"GET","ms":"12","result":"ok"})");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->virtualMs, 250u);
  EXPECT_EQ(download->Get("ms"), L"12");
  const char* notLines[] = {"", "step name=x", "12.34 step", "    12.345", "0.000 box text=\"open", "{\"ms\":1}",
                            "{\"type\":\"box\"", "{\"type\":\"box\",\"text\":\"\\u00e9\"}", "{\"type\":\"box\"} extra"};
  for (const char* l : notLines) {
    EXPECT_FALSE(twoworlds::ParseLogLine(l)) << l;
    EXPECT_FALSE(twoworlds::ParseJsonLine(l)) << l;
  }
}

TEST(TwoWorlds, EachPcsOwnFactsBecomeThePlaceholders) {
  const twoworlds::Facts rehearsal = {{"temp", L"C:\\Users\\Administrator\\AppData\\Local\\Temp"},
                                      {"source-folder", L"C:\\Users\\Administrator\\AppData\\Local\\Temp\\7ZipSfx.000\\"},
                                      {"user", L"Administrator"},
                                      {"update-server", L"http://127.0.0.1:53983"}};
  const twoworlds::Facts wine = {{"temp", L"C:\\users\\root\\Temp"},
                                 {"source-folder", L"C:\\users\\root\\Temp\\7ZipSfx.001\\"},
                                 {"user", L"root"},
                                 {"update-server", L"http://127.0.0.1:40001"}};
  struct Case {
    const char* what;
    std::wstring rehearsal, wine;
    bool same;
  };
  const Case cases[] = {
      {"the source folder before the temporary folder it lies in",
       L"C:\\Users\\Administrator\\AppData\\Local\\Temp\\7ZipSfx.000\\7za.exe", L"c:\\USERS\\root\\temp\\7ZipSfx.001\\7za.exe", true},
      {"a folder beside the source folder keeps its name", L"C:\\Users\\Administrator\\AppData\\Local\\Temp\\x.log",
       L"C:\\users\\root\\Temp\\y.log", false},
      {"an address with its path", L"http://127.0.0.1:53983/FTP/Update", L"http://127.0.0.1:40001/FTP/Update", true},
      {"the user name as a whole value", L"administrator", L"ROOT", true},
      {"a user name inside a text is a word of the text", L"설치된 Administrator입니다", L"설치된 root입니다", false},
      {"a port that is no fact stays", L"127.0.0.1:4171", L"127.0.0.1:4172", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(twoworlds::MapFacts(c.rehearsal, rehearsal) == twoworlds::MapFacts(c.wine, wine), c.same) << c.what;
}

TEST(TwoWorlds, TheComparedFormKeepsEveryComparedEventAndDropsOnlyTheTablesRows) {
  const std::vector<plat::JournalEvent> sim = {
      Event("fact", {{"name", L"user"}, {"value", L"Administrator"}}),
      Event("step", {{"name", L"InstallFonts"}, {"detail", L"start"}}, 5),
      Event("program", {{"op", L"start"}, {"file", L"netsh"}, {"parameters", L"a"}, {"show", L"hidden"}, {"result", L"ok"}}),
      Event("program", {{"op", L"end"}, {"file", L"netsh"}, {"exit", L"0"}}),
      Event("program", {{"op", L"ended"}, {"file", L"netsh"}, {"exit", L"0"}}),
      Event("registry", {{"op", L"create-key"}, {"key", L"HKEY_CURRENT_USER\\X"}, {"result", L"ok"}}),
      Event("registry", {{"op", L"set"}, {"key", L"HKEY_CURRENT_USER\\X"}, {"name", L"Administrator"}, {"kind", L"REG_SZ"}, {"value", L"1"}}),
      Event("state", {{"what", L"window shown"}}),
      Event("download", {{"method", L"GET"}, {"ms", L"3"}, {"result", L"ok"}}),
      Event("file", {{"op", L"create-temp"}, {"path", L"C:\\Temp\\7ZipSfx.000\\mst0001.tmp"}}),
      Event("exit", {{"code", L"0"}}),
  };
  std::vector<plat::JournalEvent> real = sim;
  real.erase(real.begin() + 3);  // Windows journals no op=end
  real[0].fields[1].value = L"root";
  real[5].fields[2].value = L"root";
  real[5].virtualMs = 999;
  real[6].fields[0].value = L"program ends";     // window states are not compared
  real[7].fields[1].value = L"41";               // a transfer's time is each world's own
  real[8].fields[1].value = L"C:\\Temp\\7ZipSfx.000\\mstc37.tmp";  // and a temporary file's name
  twoworlds::Compared a = twoworlds::CompareForm(sim, twoworlds::JournalFacts(sim));
  twoworlds::Compared b = twoworlds::CompareForm(real, twoworlds::JournalFacts(real));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a["file"].size(), 1u);
  real[8].fields[1].value = L"C:\\Temp\\7ZipSfx.000\\mstc37.tmp.bak";  // a name that is no temporary file's
  EXPECT_NE(a["file"], twoworlds::CompareForm(real, {})["file"]);
  EXPECT_EQ(a["program"].size(), 2u);
  EXPECT_EQ(a["registry"], std::vector<std::wstring>{L"op=set\t\tkey=HKEY_CURRENT_USER\\X\tname=<user>\tkind=REG_SZ\tvalue=1\t"});
  real[3].fields[2].value = L"1";  // the program's exit code differs
  b = twoworlds::CompareForm(real, twoworlds::JournalFacts(real));
  EXPECT_NE(a["program"], b["program"]);
  for (const auto& m : twoworlds::kMappings) EXPECT_TRUE(m.why && *m.why) << m.name << " says why";
}

TEST(TwoWorlds, LoginAndServerNamesAreMappedPartByPartAndTheSimulatedEnginesNotesAreOneWorlds) {
  const twoworlds::Facts sim = {{"computer", L"MART-COUNTER"}, {"user", L"Administrator"}};
  const twoworlds::Facts real = {{"computer", L"VM"}, {"user", L"root"}};
  auto sql = [](std::wstring server, std::wstring user) {
    return Event("sql", {{"op", L"connect"}, {"server", server}, {"user", user}, {"result", L"ok"}});
  };
  struct Case {
    const char* what;
    plat::JournalEvent rehearsal, wine;
    bool same;
  };
  const Case cases[] = {
      {"the engine by the computer's name and its port", sql(L"MART-COUNTER,4171", L"zividu"), sql(L"VM,4171", L"zividu"), true},
      {"a Windows login: computer and user", sql(L"MART-COUNTER,4171", L"MART-COUNTER\\Administrator"), sql(L"VM,4171", L"VM\\root"), true},
      {"another port is a difference", sql(L"MART-COUNTER,4171", L"zividu"), sql(L"VM,1433", L"zividu"), false},
      {"another login is a difference", sql(L"MART-COUNTER,4171", L"MART-COUNTER\\sa"), sql(L"VM,4171", L"VM\\root"), false},
      {"a name part of a statement's text stays a word of it",
       Event("sql", {{"op", L"execute"}, {"statement", L"use [MART-COUNTER]"}}), Event("sql", {{"op", L"execute"}, {"statement", L"use [VM]"}}),
       false},
  };
  for (const Case& c : cases) {
    twoworlds::Compared a = twoworlds::CompareForm({Event("fact", {{"name", L"x"}, {"value", L"y"}}), c.rehearsal}, sim);
    twoworlds::Compared b = twoworlds::CompareForm({c.wine}, real);
    EXPECT_EQ(a["sql"] == b["sql"], c.same) << c.what;
  }
  // The simulated engine's own notes are the rehearsal's alone; the setup's notes are compared.
  twoworlds::Compared notes = twoworlds::CompareForm(
      {Event("log", {{"text", L"SQL Server 9.0 (MSSQLSERVER) installed; sysadmins: BUILTIN\\Administrators"}}),
       Event("log", {{"text", L"SQL Server (MSSQLSERVER) started: TCP port 4171, read from the 32-bit registry view"}}),
       Event("log", {{"text", L"TcpPort 'x' of SOFTWARE\\Microsoft\\MSSQLServer is no port from 1 to 65535: taken as absent"}}),
       Event("log", {{"text", L"the setup says: SQL Server (MSSQLSERVER) installed"}})},
      {});
  EXPECT_EQ(notes["log"].size(), 2u);
}

TEST(TwoWorlds, TheBoxesOnTheScreenReadAsTheJournalsBoxes) {
  const twoworlds::Facts facts = {{"user", L"root"}};
  const plat::JournalEvent box = Event("box", {{"icon", L"question"}, {"caption", L"TOVI"}, {"text", L"root: (D:\\POS\\)\r\r변경?\tx"},
                                               {"buttons", L"yesno"}, {"answer", L"yes"}});
  const std::string report =
      "action\ttick ProgramBackCheckBox\tdone\n"
      "box\tquestion\tTOVI\troot: (D:\\\\POS\\\\)\\r\\r변경?\\tx\tyesno\tyes\n"
      "dialog\t데이터베이스 설정\tclosed with its close box\n"
      "exit\t0\n";
  EXPECT_EQ(twoworlds::ScreenBoxes(report, facts), twoworlds::CompareForm({box}, facts)["box"]);
}

TEST(TwoWorlds, TheDiffShowsWhatOnlyOneSideHas) {
  struct Case {
    std::vector<std::wstring> a, b, diff;
  };
  const Case cases[] = {
      {{L"x", L"y"}, {L"x", L"y"}, {}},
      {{L"x", L"y", L"z"}, {L"x", L"z"}, {L"  x", L"- y", L"  z"}},
      {{L"x"}, {L"x", L"w"}, {L"  x", L"+ w"}},
      {{L"a", L"b"}, {L"b", L"a"}, {L"+ b", L"  a", L"- b"}},
      {{}, {L"n"}, {L"+ n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(twoworlds::Diff(c.a, c.b), c.diff);
}

TEST(TwoWorlds, FilesAndTheRegistrysEndState) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("two-worlds-" + std::to_string(getpid()));
  fs::create_directories(dir / "Sub");
  std::ofstream(dir / "a.txt") << "abc";
  std::ofstream(dir / "Sub" / "B.txt") << "";
  EXPECT_EQ(twoworlds::FileList(dir.string()),
            (std::vector<std::wstring>{L"a.txt\tba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                                       L"Sub\\B.txt\te3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}));
  fs::remove_all(dir);

  const std::string reg =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\CorvelPOS\\CorvelMart]\r\n\"path\"=\"D:\\\\POS\\\\\"\r\n\"n\"=dword:00000010\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\CorvelPOSX]\r\n\"other\"=\"1\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"v\"=\"1\"\r\n";
  std::wstring why;
  auto state = twoworlds::RegistryState(reg, {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS"}, {}, why);
  EXPECT_EQ(why, L"");
  EXPECT_EQ(state, (std::vector<std::wstring>{L"HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart\tn\t4\t16",
                                              L"HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart\tpath\t1\tD:\\POS\\"}));
}
