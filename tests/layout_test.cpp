// Offline layouts: the command line of /layout, where a file of the server's tree goes in a layout,
// and laying files out from a server on loopback: fetched, kept, failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/layout_run.h"
#include "app/run_setup.h"
#include "release/layout.h"
#include "platform/text.h"
#include "support/served_tree.h"
#include "support/setup_harness.h"

using testing_support::Harness;
using testing_support::ServedTree;

namespace {

namespace fs = std::filesystem;

TEST(Layout, CommandLineAndItsRefusals) {
  struct Case {
    const char* what;
    std::vector<std::wstring> args;
    const wchar_t* folder;  // nullptr: refused
    // Compared for accepted rows alone; in a refused row it is a filler.
    setup::RunMode mode;
    const wchar_t* refusal;  // part of the message
  } cases[] = {
      {"a drive folder", {L"/layout", L"E:\\Mart"}, L"E:\\Mart\\", setup::RunMode::Window, L""},
      {"with = and quiet", {L"/layout=E:\\Mart\\", L"/quiet"}, L"E:\\Mart\\", setup::RunMode::Quiet, L""},
      {"a share, any case, passive", {L"-LAYOUT:\\\\nas\\share\\Mart", L"/passive"}, L"\\\\nas\\share\\Mart\\", setup::RunMode::Passive, L""},
      {"with the settings and a log", {L"/UpdateServerAddress=http://h:1", L"/layout", L"D:\\L", L"/log", L"C:\\l.txt"}, L"D:\\L\\",
       setup::RunMode::Window, L""},
      {"with the key that signs the checksum lists", {L"/layout", L"E:\\Mart", L"/TrustedSumsKey=MAMCAQU="}, L"E:\\Mart\\",
       setup::RunMode::Window, L""},
      {"no folder", {L"/layout"}, nullptr, setup::RunMode::Window, L"needs a folder"},
      {"a switch is no folder", {L"/layout", L"/quiet"}, nullptr, setup::RunMode::Window, L"/layout needs a folder"},
      {"a settings switch without its value", {L"/layout", L"E:\\Mart", L"/UpdateServerAddress"}, nullptr, setup::RunMode::Window,
       L"/UpdateServerAddress needs a value"},
      {"a relative folder", {L"/layout", L"Mart"}, nullptr, setup::RunMode::Window, L"not a full folder path"},
      {"a drive-relative folder", {L"/layout", L"E:Mart"}, nullptr, setup::RunMode::Window, L"not a full folder path"},
      {"a folder going up", {L"/layout", L"E:\\a\\..\\b"}, nullptr, setup::RunMode::Window, L"not a full folder path"},
      {"a device name", {L"/layout", L"E:\\CON\\x"}, nullptr, setup::RunMode::Window, L"not a full folder path"},
      {"an install switch", {L"/layout", L"E:\\Mart", L"/components=pos"}, nullptr, setup::RunMode::Window, L"/components does not go with /layout"},
      {"another argument", {L"/layout", L"E:\\Mart", L"/uninstall", L"D:\\POS"}, nullptr, setup::RunMode::Window, L"no other argument"},
      {"an unknown switch", {L"/layout", L"E:\\Mart", L"/bogus"}, nullptr, setup::RunMode::Window, L"unknown switch /bogus"},
      {"quiet and passive", {L"/layout", L"E:\\Mart", L"/quiet", L"/passive"}, nullptr, setup::RunMode::Window, L"exclude each other"},
  };
  for (const auto& c : cases) {
    setup::CommandLine cmd = setup::SplitCommandLine(c.args);
    // Refused rows must pass this too. A faulty /layout line is still recognised as a layout
    // command and then refused with a message, so it cannot be taken for an ordinary install.
    ASSERT_TRUE(setup::IsLayoutCommand(cmd)) << c.what;
    std::wstring error;
    std::optional<setup::LayoutOptions> o = setup::ReadLayoutOptions(cmd, error);
    if (c.folder) {
      ASSERT_TRUE(o) << c.what << ": " << text::ToUtf8(error);
      EXPECT_EQ(o->folder, c.folder) << c.what;
      EXPECT_EQ(o->mode, c.mode) << c.what;
    } else {
      EXPECT_FALSE(o) << c.what;
      // Just a fragment of the message is matched, enough to tell that the refusal has the
      // expected reason and not some other one.
      EXPECT_NE(error.find(c.refusal), std::wstring::npos) << c.what << ": " << text::ToUtf8(error);
    }
  }
  EXPECT_FALSE(setup::IsLayoutCommand(setup::SplitCommandLine({L"/quiet", L"E:\\layout"}))) << "a folder named layout is no switch";
}

TEST(Layout, WhereAServerFileGoes) {
  struct Case {
    const char* what;
    const wchar_t* layout;
    const wchar_t* serverPath;
    // The refused rows keep a server path from leading out of the layout: no part may go up, name
    // a drive, a share or a device, and the path must end in a file name. The layout itself must
    // be a full path.
    const wchar_t* folder;  // nullptr: refused
    const wchar_t* name;
  } cases[] = {
      {"a common file", L"D:\\Layout\\", L"FTP/Update/Common/Setup/7za.exe", L"D:\\Layout\\FTP\\Update\\Common\\Setup\\", L"7za.exe"},
      {"a manifest subfolder on a drive root", L"E:\\", L"FTP/Update/Mart/Setup/TOVI/TOVIPay.dll", L"E:\\FTP\\Update\\Mart\\Setup\\TOVI\\",
       L"TOVIPay.dll"},
      {"a share", L"\\\\nas\\s\\L", L"FTP/x.ini", L"\\\\nas\\s\\L\\FTP\\", L"x.ini"},
      {"up out of the layout", L"D:\\Layout\\", L"FTP/../../Windows/win.ini", nullptr, nullptr},
      {"up at once", L"D:\\Layout\\", L"../x.ini", nullptr, nullptr},
      {"a drive in the path", L"D:\\Layout\\", L"C:/Windows/win.ini", nullptr, nullptr},
      {"a share in the path", L"D:\\Layout\\", L"\\\\evil\\s/x.ini", nullptr, nullptr},
      {"a device name", L"D:\\Layout\\", L"FTP/Update/NUL", nullptr, nullptr},
      {"a folder, no file", L"D:\\Layout\\", L"FTP/Update/", nullptr, nullptr},
      {"nothing", L"D:\\Layout\\", L"", nullptr, nullptr},
      {"a relative layout", L"Layout", L"FTP/x.ini", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::optional<setup::LayoutPlace> place = setup::LayoutPlaceFor(c.layout, c.serverPath);
    if (!c.folder) {
      EXPECT_FALSE(place) << c.what << ": " << text::ToUtf8(place ? place->folder + place->name : L"");
      // A refused place is an empty optional, so the checks below must not read it.
      continue;
    }
    ASSERT_TRUE(place) << c.what;
    EXPECT_EQ(place->folder, c.folder) << c.what;
    EXPECT_EQ(place->name, c.name) << c.what;
  }
}

// A PC with a fixed drive D: making a layout in D:\Layout\ from a server on loopback.
struct LayoutPc {
  // Declared before the harness, so it is built first and destroyed last: the server outlives the
  // window that fetches from it.
  ServedTree tree;
  std::unique_ptr<Harness> h;
  // It ends in a backslash because relative paths are appended to it as they are.
  const std::wstring folder = L"D:\\Layout\\";

  LayoutPc() {
    h = std::make_unique<Harness>(MachineBuilder().Drive(L'D', "fixed").Open());
    // The address is set before the form is made. A test that changes the address makes a new form
    // afterwards, in the same order.
    h->settings().updateServerAddress = tree.Address();
    h->NewForm().FillCaptionsAndLists();
  }
  setup::TSetupMainForm& form() { return h->form(); }
  // Each call starts with a fresh tally and no old events, so results and Gets() belong to the
  // latest run, while the files laid out earlier stay on the disk for it to find.
  setup::LayoutTally Run(const std::vector<std::wstring>& paths) {
    h->ClearEvents();
    setup::LayoutTally t;
    setup::LayoutFiles(h->form().context(), folder, paths, t);
    return t;
  }
  // The result of the read is not passed on, so an empty string does not prove that a file is
  // absent; tests of absence ask FileExists() instead.
  std::string Laid(const std::wstring& relative) {
    std::string s;
    sim::ReadHostFile(h->pc().HostPath(folder + relative), s);
    return s;
  }
  size_t Gets() {
    size_t n = 0;
    // Requests that merely ask about a file are left out, so a run in which everything is current
    // counts 0 although it did talk to the server. The comparison adds 1 or 0.
    for (const auto& e : h->Events("download")) n += e.Get("method") == L"GET";
    return n;
  }
};

// The order matters, as tests refer to entries by index. The served tree has 7za.exe from the
// start; the ini file and the DLL have to be added by the test, and one left out is a file missing
// on the server.
const std::vector<std::wstring> kPaths = {L"FTP/Update/Common/Setup/7za.exe", L"FTP/Update/Mart/Setup/CorvelSetup.ini",
                                          L"FTP/Update/Mart/Setup/TOVI/TOVIPay.dll"};

TEST(Layout, FetchesIntoTheServersTreeThenKeepsWhatIsCurrent) {
  LayoutPc pc;
  pc.tree.File("FTP/Update/Mart/Setup/CorvelSetup.ini", "[POS]\r\n").File("FTP/Update/Mart/Setup/TOVI/TOVIPay.dll", "pay");
  setup::LayoutTally t = pc.Run(kPaths);
  // Whole vectors are compared, so the files must also be handled in the order given.
  EXPECT_EQ(t.fetched, kPaths);
  EXPECT_TRUE(t.kept.empty() && t.failed.empty() && !t.cancelled);
  EXPECT_EQ(pc.Laid(L"FTP\\Update\\Mart\\Setup\\TOVI\\TOVIPay.dll"), "pay");
  EXPECT_EQ(pc.Laid(L"FTP\\Update\\Mart\\Setup\\CorvelSetup.ini"), "[POS]\r\n");
  EXPECT_EQ(pc.form().run.SourceFolder, L"") << "the source folder is the window's own again";
  EXPECT_TRUE(pc.h->Logged(L"layout", L"fetched FTP/Update/Mart/Setup/TOVI/TOVIPay.dll"));

  // Again: everything is current, so nothing is fetched.
  t = pc.Run(kPaths);
  EXPECT_EQ(t.kept, kPaths);
  EXPECT_EQ(pc.Gets(), 0u);

  // A newer file on the server is fetched; a copy newer than the server's stays.
  pc.tree.File("FTP/Update/Mart/Setup/CorvelSetup.ini", "[POS]\r\n[BACK]\r\n");
  // This copy is moved a day ahead of the served file, and it has to be kept: a file is fetched
  // when the server's is newer, not whenever the times differ.
  fs::last_write_time(pc.h->pc().HostPath(pc.folder + L"FTP\\Update\\Common\\Setup\\7za.exe"),
                      fs::file_time_type::clock::now() + std::chrono::hours(24));
  // The served file was rewritten moments after the first copy, and HTTP dates carry whole
  // seconds, so both could show the same time. Setting the copy back a day makes it older beyond
  // doubt.
  fs::last_write_time(pc.h->pc().HostPath(pc.folder + L"FTP\\Update\\Mart\\Setup\\CorvelSetup.ini"),
                      fs::file_time_type::clock::now() - std::chrono::hours(24));
  t = pc.Run(kPaths);
  // The ini file alone is fetched. The DLL, untouched on both sides, shows that equal times count
  // as current.
  EXPECT_EQ(t.fetched, (std::vector<std::wstring>{kPaths[1]}));
  EXPECT_EQ(t.kept, (std::vector<std::wstring>{kPaths[0], kPaths[2]}));
  EXPECT_EQ(pc.Laid(L"FTP\\Update\\Mart\\Setup\\CorvelSetup.ini"), "[POS]\r\n[BACK]\r\n");
}

// The lists go with their folders; a list the server no longer has leaves the layout, and
// nothing else there is touched.
TEST(Layout, ChecksumListsFollowTheServer) {
  LayoutPc pc;
  // Lists are served for the Common folder and not for Mart, so one call covers both cases: lists
  // to fetch and lists to remove.
  pc.tree.File("FTP/Update/Common/Setup/SHA256SUMS", "list").File("FTP/Update/Common/Setup/SHA256SUMS.sig", "sig");
  const std::wstring mart = L"FTP\\Update\\Mart\\Setup\\";
  for (const wchar_t* name : {L"SHA256SUMS", L"SHA256SUMS.sig", L"SHA256SUMS.bak", L"CorvelSetup.ini"}) {
    fs::path host = pc.h->pc().HostPath(pc.folder + mart + name);
    // Nothing has been laid out yet, and an ofstream does not create missing folders.
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << "stale";
  }
  setup::LayoutTally t;
  setup::LayoutChecksumLists(pc.form().context(), pc.folder, kPaths, t);
  // A folder without lists on the server is a normal case, not a failure: the two Mart requests
  // leave no entry here.
  EXPECT_TRUE(t.failed.empty());
  EXPECT_EQ(t.fetched, (std::vector<std::wstring>{L"FTP/Update/Common/Setup/SHA256SUMS", L"FTP/Update/Common/Setup/SHA256SUMS.sig"}));
  EXPECT_EQ(pc.Laid(L"FTP\\Update\\Common\\Setup\\SHA256SUMS"), "list");
  EXPECT_EQ(pc.Laid(L"FTP\\Update\\Common\\Setup\\SHA256SUMS.sig"), "sig");
  struct Case {
    const char* what;
    const wchar_t* name;
    bool stays;
  } cases[] = {
      {"a list the server no longer has", L"SHA256SUMS", false},
      {"its signature", L"SHA256SUMS.sig", false},
      {"a file named like a list", L"SHA256SUMS.bak", true},
      {"a file of the release", L"CorvelSetup.ini", true},
  };
  for (const auto& c : cases) EXPECT_EQ(pc.h->pc().FileExists(pc.folder + mart + c.name), c.stays) << c.what;
  // The DLL's path lies in TOVI, but no list turns up in that subfolder.
  EXPECT_FALSE(pc.h->pc().FileExists(pc.folder + L"FTP\\Update\\Mart\\Setup\\TOVI\\SHA256SUMS"));

  // Again: the lists are current, so they are only asked about.
  t = {};
  setup::LayoutChecksumLists(pc.form().context(), pc.folder, kPaths, t);
  // Two, for the Common list and its signature. The Mart lists, gone from both sides, are not
  // counted as kept.
  EXPECT_EQ(t.kept.size(), 2u);
  EXPECT_TRUE(t.fetched.empty() && t.failed.empty());
}

TEST(Layout, AFailedFileIsNotedAndTheNextIsTried) {
  LayoutPc pc;
  pc.tree.File("FTP/Update/Mart/Setup/TOVI/TOVIPay.dll", "pay");
  setup::LayoutTally t = pc.Run(kPaths);
  // The ini file, which is missing on the server, stands in the middle of the paths, so the DLL
  // after it proves that the loop went on.
  EXPECT_EQ(t.fetched, (std::vector<std::wstring>{kPaths[0], kPaths[2]}));
  ASSERT_EQ(t.failed.size(), 1u);
  // An entry is the server path, a colon and a space, then the reason. The test pins the path and
  // leaves the reason free.
  EXPECT_EQ(t.failed[0].rfind(kPaths[1] + L": ", 0), 0u) << text::ToUtf8(t.failed[0]);
  EXPECT_FALSE(pc.h->pc().FileExists(pc.folder + L"FTP\\Update\\Mart\\Setup\\CorvelSetup.ini"));
}

TEST(Layout, ACopyThatCannotBeCheckedIsAFailureNotKept) {
  LayoutPc pc;
  EXPECT_EQ(pc.Run({kPaths[0]}).fetched.size(), 1u);
  // A window whose update server is gone.
  pc.h->settings().updateServerAddress = L"http://127.0.0.1:1";
  pc.h->NewForm().FillCaptionsAndLists();
  setup::LayoutTally t = pc.Run({kPaths[0]});
  // A copy counts as kept only if the server confirmed that it is current. This one is still on
  // the disk, but reporting it as kept would hide that nobody could check it.
  EXPECT_TRUE(t.kept.empty());
  ASSERT_EQ(t.failed.size(), 1u);
  EXPECT_EQ(pc.Laid(L"FTP\\Update\\Common\\Setup\\7za.exe").rfind("#sim-program", 0), 0u) << "the old copy stays as it was";
}

TEST(Layout, ClosingTheWindowStopsAtTheCurrentFile) {
  LayoutPc pc;
  pc.tree.File("FTP/Update/Mart/Setup/CorvelSetup.ini", "[POS]\r\n").File("FTP/Update/Mart/Setup/TOVI/TOVIPay.dll", "pay");
  pc.h->pc().onPump = [&pc] { pc.form().tag = 1; };  // the close box, pressed while the first file arrives
  setup::LayoutTally t = pc.Run(kPaths);
  EXPECT_TRUE(t.cancelled);
  // The interrupted file is in neither list; the cancelled flag alone tells that the run ended
  // early.
  EXPECT_TRUE(t.fetched.empty() && t.failed.empty());
  EXPECT_FALSE(pc.h->pc().FileExists(pc.folder + L"FTP\\Update\\Common\\Setup\\7za.exe")) << "what arrived is not kept";
  EXPECT_EQ(pc.Gets(), 1u) << "later files are not tried";
}

TEST(Layout, TheRunsOutcomeIsItsExitCode) {
  ServedTree tree;  // only 7za.exe: every other file of the release is missing there
  Harness h(MachineBuilder().Drive(L'D', "fixed").Open());
  const std::wstring server = L"/UpdateServerAddress=" + tree.Address();
  // Reads the code from the last exit event, so the log can be compared with the value RunSetup()
  // returns. With no such event it gives "(none)", which fails the comparison with a readable
  // text.
  auto exitCode = [&h] {
    auto exits = h.Events("exit");
    return exits.empty() ? std::wstring(L"(none)") : exits.back().Get("code");
  };

  // 1603 is the Windows Installer code for a failed installation and 1639 the one for an invalid
  // command line. One missing file is enough for 1603, even though 7za.exe was laid out.
  EXPECT_EQ(setup::RunSetup(h.pc(), h.host(), {L"/layout", L"D:\\Layout", L"/quiet", server}), 1603);
  EXPECT_EQ(exitCode(), L"1603");
  EXPECT_TRUE(h.pc().FileExists(L"D:\\Layout\\FTP\\Update\\Common\\Setup\\7za.exe")) << "a failure does not stop the others";
  bool summary = false;
  // The number of failures is left open, because it depends on how many files the release has;
  // fetched 1 and kept 0 are fixed by the server holding 7za.exe alone.
  for (const auto& e : h.Events("step"))
    summary = summary || (e.Get("name") == L"layout" && e.Get("detail").rfind(L"fetched 1, kept 0, failed ", 0) == 0);
  EXPECT_TRUE(summary) << "the log ends with the counts";

  h.ClearEvents();
  // The folder is relative this time, which the command line check refuses before any request is
  // made.
  EXPECT_EQ(setup::RunSetup(h.pc(), h.host(), {L"/layout", L"Layout", L"/quiet", server}), 1639);
  EXPECT_EQ(exitCode(), L"1639");
  EXPECT_TRUE(h.Events("download").empty()) << "a refused command line fetches nothing";

  // A checksum key that is no key fails every folder: refused at start, naming the setting.
  h.ClearEvents();
  // The key comes from the ini file beside the program, not from a switch. ReadLayoutOptions()
  // accepts the same text in CommandLineAndItsRefusals, so it is the start of the run that tests
  // whether it is a usable key.
  ASSERT_TRUE(h.pc().WriteAnsiTextFile(setup::FolderOf(h.pc().ModulePath()) + L"MartSetup.ini", L"[Setup]\r\nTrustedSumsKey=MAMCAQU=\r\n"));
  EXPECT_EQ(setup::RunSetup(h.pc(), h.host(), {L"/layout", L"D:\\Layout", L"/quiet", server}), 1639);
  EXPECT_EQ(exitCode(), L"1639");
  EXPECT_TRUE(h.Events("download").empty()) << "nothing is fetched";
  // The refusal is shown in a box even though /quiet was given.
  ASSERT_EQ(h.Boxes().size(), 1u);
  EXPECT_NE(h.Boxes()[0].text.find(L"TrustedSumsKey 설정"), std::wstring::npos) << text::ToUtf8(h.Boxes()[0].text);
}

}  // namespace
