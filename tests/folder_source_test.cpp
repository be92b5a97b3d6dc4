// A folder as the update server: which addresses are folders, what a request names in the
// folder's tree and what it may never reach, and the downloads' rules over a folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "fetch/folder_source.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "support/machine_builder.h"
#include "support/pattern_bytes.h"
#include "support/setup_harness.h"

using testing_support::Harness;

namespace {

namespace fs = std::filesystem;

// The root has no trailing backslash, as addresses are built by appending "/" and a path.
// kCommonDir is where the common setup files lie below that root, and kSource is the local folder
// the downloads go into.
const std::wstring kRoot = L"E:\\Mart";
const std::wstring kCommonDir = L"E:\\Mart\\FTP\\Update\\Common\\Setup\\";
const std::wstring kSource = L"C:\\Src\\";
const std::wstring kMonday = L"Mon, 14 Dec 2026 03:04:05 GMT";

std::string Slurp(const fs::path& p) {
  std::string s;
  sim::ReadHostFile(p, s);
  return s;
}

// Sets the time of a file on the host's disk, where the simulated PC keeps its files. An HTTP date
// has whole seconds only, so extraMs adds the fraction a real file time can have. The conversion
// goes through from_sys because file_clock need not count from the Unix epoch.
void SetHostTime(const fs::path& p, const std::wstring& httpDate, int extraMs) {
  int64_t ms = sim::UnixMsFromFileTime(plat::ParseHttpDate(httpDate)) + extraMs;
  fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms))));
}

// A folder is a drive letter and colon followed by nothing or by a slash of either kind, or two
// backslashes with a name after them. E:Mart is refused because it depends on the current folder
// of drive E:, and update:8080 because its colon follows a host name instead of a single letter.
TEST(FolderSource, WhichAddressesAreFolders) {
  struct Case {
    const char* what;
    const wchar_t* address;
    bool folder;
  } cases[] = {
      {"a drive path", L"E:\\Mart", true},
      {"with forward slashes", L"e:/Mart", true},
      {"a drive root", L"E:\\", true},
      {"a bare drive (its root once the folders are appended)", L"E:", true},
      {"a share", L"\\\\store-nas\\Mart", true},
      {"an http address", L"http://update.tavelo.example:8080", false},
      {"an https address", L"https://127.0.0.1:8443", false},
      {"a host and port without scheme", L"update:8080", false},
      {"a drive-relative path", L"E:Mart", false},
      {"a relative path", L"Mart\\Setup", false},
      {"a lone backslash pair", L"\\\\", false},
      {"empty", L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(setup::IsFolderAddress(c.address), c.folder) << c.what;

  // A folder written with a trailing backslash is a base address like any other: the folders of
  // the tree are appended to it with "/".
  auto pc = MachineBuilder().Open();
  for (const auto& [given, stored] : std::vector<std::pair<std::wstring, std::wstring>>{{L"E:\\Mart\\", L"E:\\Mart"}, {L"E:\\", L"E:"}, {L"\\\\nas\\s\\", L"\\\\nas\\s"}}) {
    // No such ini file exists on this PC, so the address can only come from the command line.
    setup::Settings s = setup::LoadSettings(*pc, L"C:\\none\\MartSetup.ini", setup::SplitCommandLine({L"/UpdateServerAddress=" + given}));
    EXPECT_EQ(s.updateServerAddress, stored) << text::ToUtf8(given);
  }
}

// The address must be the root, a separator and a path of plain names. The result takes the root's
// own spelling and backslashes throughout, so e:\MART/FTP/x.ini names E:\Mart\FTP\x.ini. A
// doubtful part refuses the whole address instead of being tidied up, even where it would stay
// inside the tree, as "/./" would. E:\Mart2 shares the 7 characters of E:\Mart but has no
// separator after them.
TEST(FolderSource, WhatARequestNamesInTheTree) {
  struct Case {
    const char* what;
    const wchar_t* root;
    const wchar_t* address;
    const wchar_t* file;  // nullptr: refused
  } cases[] = {
      {"a common file", L"E:\\Mart", L"E:\\Mart/FTP/Update/Common/Setup/7za.exe", L"E:\\Mart\\FTP\\Update\\Common\\Setup\\7za.exe"},
      {"a manifest subfolder", L"E:\\Mart", L"E:\\Mart/FTP/Update/Mart/Setup/TOVI/TOVIPay.dll",
       L"E:\\Mart\\FTP\\Update\\Mart\\Setup\\TOVI\\TOVIPay.dll"},
      {"a drive root", L"E:", L"E:/FTP/Update/Common/Setup/DB.7z", L"E:\\FTP\\Update\\Common\\Setup\\DB.7z"},
      {"a share", L"\\\\nas\\share\\Mart", L"\\\\nas\\share\\Mart/FTP/x.ini", L"\\\\nas\\share\\Mart\\FTP\\x.ini"},
      {"the root in another letter case", L"E:\\Mart", L"e:\\MART/FTP/x.ini", L"E:\\Mart\\FTP\\x.ini"},
      {"a Korean name", L"E:\\Mart", L"E:\\Mart/FTP/매뉴얼.chm", L"E:\\Mart\\FTP\\매뉴얼.chm"},
      {"a backslash inside the tree", L"E:\\Mart", L"E:\\Mart/FTP/sub\\x.ini", L"E:\\Mart\\FTP\\sub\\x.ini"},
      {"up out of the tree", L"E:\\Mart", L"E:\\Mart/FTP/../../secret.txt", nullptr},
      {"up with backslashes", L"E:\\Mart", L"E:\\Mart/FTP/Setup/..\\..\\..\\secret.txt", nullptr},
      {"a dot part", L"E:\\Mart", L"E:\\Mart/./FTP/x.ini", nullptr},
      {"an empty part", L"E:\\Mart", L"E:\\Mart/FTP//x.ini", nullptr},
      {"a share after the root", L"E:\\Mart", L"E:\\Mart/\\\\evil\\share\\x.exe", nullptr},
      {"a drive after the root", L"E:\\Mart", L"E:\\Mart/C:/Windows/win.ini", nullptr},
      {"a drive-relative part", L"E:\\Mart", L"E:\\Mart/FTP/C:win.ini", nullptr},
      {"a data stream", L"E:\\Mart", L"E:\\Mart/FTP/x.exe:hidden", nullptr},
      {"a device name", L"E:\\Mart", L"E:\\Mart/FTP/CON", nullptr},
      {"a device name with an extension", L"E:\\Mart", L"E:\\Mart/FTP/nul.txt", nullptr},
      {"a device name as a folder", L"E:\\Mart", L"E:\\Mart/COM1/x.ini", nullptr},
      {"a wildcard", L"E:\\Mart", L"E:\\Mart/FTP/*.exe", nullptr},
      {"a trailing dot (Windows would drop it)", L"E:\\Mart", L"E:\\Mart/FTP/x.ini.", nullptr},
      {"a trailing space", L"E:\\Mart", L"E:\\Mart/FTP/x.ini ", nullptr},
      {"a folder, not a file", L"E:\\Mart", L"E:\\Mart/FTP/", nullptr},
      {"the root itself", L"E:\\Mart", L"E:\\Mart", nullptr},
      {"a sibling that starts like the root", L"E:\\Mart", L"E:\\Mart2/FTP/x.ini", nullptr},
      {"another folder", L"E:\\Mart", L"F:\\Mart/FTP/x.ini", nullptr},
      {"an http address", L"E:\\Mart", L"http://host/FTP/x.ini", nullptr},
  };
  for (const auto& c : cases) {
    std::optional<std::wstring> file = setup::FolderSourceFile(c.root, c.address);
    // value_or keeps a wrongly refused address from reading an empty optional, and the failure
    // then shows "(refused)" in place of a path.
    if (c.file) EXPECT_EQ(file.value_or(L"(refused)"), c.file) << c.what;
    else EXPECT_FALSE(file) << c.what << ": " << text::ToUtf8(file.value_or(L""));
  }
}

// A Korean Windows 7 PC with a layout on the stick in drive E: (E:\Mart) as its update server;
// the window object is created and downloads go into C:\Src\.
struct FolderFetch {
  std::unique_ptr<Harness> h;

  // The server address is set before the form is created, so the form works with it from its first
  // step. The source folder is assigned directly, without the search for a numbered folder, and
  // therefore has to be made on the PC beforehand.
  explicit FolderFetch(MachineBuilder b) {
    h = std::make_unique<Harness>(b.Drive(L'E', "removable").Folder(L"C:\\Src").Open());
    h->settings().updateServerAddress = kRoot;
    h->NewForm();
    form().FormCreate(&form());
    form().FillCaptionsAndLists();
    form().run.SourceFolder = kSource;
  }
  setup::TSetupMainForm& form() { return h->form(); }
  sim::SimPlatform& pc() { return h->pc(); }
  std::string Local(const std::wstring& name) { return Slurp(pc().HostPath(kSource + name)); }
  // A file without times gives 0, which fails a comparison with a real date instead of reading an
  // empty optional.
  uint64_t WriteTime(const std::wstring& path) { return pc().GetFileTimes(path).value_or(plat::FileTimes{}).written; }
  // Returns one flag for each name, in the order of the names. The names are relative to the
  // common setup folder and may contain a subfolder.
  setup::THTTPResult Download(std::vector<std::wstring> names, bool checkNewer = true) {
    setup::THTTPResult r;
    form().fetch.DownloadFiles(L"", names, checkNewer, form().fetch.CommonSetupURL(), r);
    return r;
  }
  // Counts the logged requests of one method. Over a folder a HEAD only looks at a file and a GET
  // copies it, so the counts show whether anything was copied.
  size_t Requests(const std::wstring& method) {
    size_t n = 0;
    for (const auto& e : h->Events("download")) n += e.Get("method") == method;
    return n;
  }
};

TEST(FolderSource, CopiesWithTheSourceTimeAndLaterOnlyLooks) {
  const std::string big = testing_support::PatternBytes(200000, 7);
  FolderFetch f(MachineBuilder()
                    .File(kCommonDir + L"a.bin", big)
                    .File(kCommonDir + L"b.txt", "b")
                    .File(kCommonDir + L"TOVI\\pay.dll", "pay"));
  // The 678 milliseconds make the sources slightly newer than the whole second their copies
  // receive. If the fraction were compared, each later check would find the source newer and copy
  // it again.
  for (const wchar_t* name : {L"a.bin", L"b.txt", L"TOVI\\pay.dll"}) SetHostTime(f.pc().HostPath(kCommonDir + name), kMonday, 678);

  // The subfolder is written with "/" here although the file was made with a backslash; both name
  // the same file.
  auto r = f.Download({L"a.bin", L"b.txt", L"TOVI/pay.dll"});
  EXPECT_EQ(r, (setup::THTTPResult{true, true, true}));
  EXPECT_EQ(f.Local(L"a.bin"), big);
  EXPECT_EQ(f.Local(L"b.txt"), "b");
  EXPECT_EQ(f.Local(L"pay.dll"), "pay") << "a sub-path is saved under its local name";
  EXPECT_EQ(f.WriteTime(kSource + L"a.bin"), plat::ParseHttpDate(kMonday)) << "the source's time, to the whole second";
  EXPECT_EQ(f.Requests(L"GET"), 3u);

  // Again: the copies are current, so nothing is copied.
  f.h->ClearEvents();
  r = f.Download({L"a.bin", L"b.txt", L"TOVI/pay.dll"});
  EXPECT_EQ(r, (setup::THTTPResult{true, true, true}));
  EXPECT_EQ(f.Requests(L"HEAD"), 3u);
  EXPECT_EQ(f.Requests(L"GET"), 0u);

  // A newer file on the stick replaces the copy.
  std::ofstream(f.pc().HostPath(kCommonDir + L"b.txt"), std::ios::binary) << "b, second edition";
  // Comes after the write, because writing the file gives it the host's current time. The new date
  // is later than kMonday, and that is what makes the check for newer files copy it.
  SetHostTime(f.pc().HostPath(kCommonDir + L"b.txt"), L"Tue, 15 Dec 2026 00:00:00 GMT", 0);
  EXPECT_TRUE(f.form().fetch.DownloadFile(L"", L"b.txt", true, f.form().fetch.CommonSetupURL()));
  EXPECT_EQ(f.Local(L"b.txt"), "b, second edition");
}

// The first missing name ends the request. The result still has a flag for each name, and those
// never tried stay false.
TEST(FolderSource, AMissingFileIsNotFoundAndEndsTheRequest) {
  FolderFetch f(MachineBuilder().File(kCommonDir + L"one", "1").File(kCommonDir + L"three", "3").Folder(kCommonDir + L"two.d"));
  // Cleared first, so that the code read below was set by the download.
  f.pc().SetLastError(0);
  auto r = f.Download({L"one", L"two", L"three"});
  EXPECT_EQ(r, (setup::THTTPResult{true, false, false}));
  // 2 is the Windows code for a file that was not found, which sets a missing file apart from one
  // that cannot be read.
  EXPECT_EQ(f.pc().LastError(), 2u);
  // One HEAD for "one" and one for "two"; "three" exists, but the request has already ended.
  EXPECT_EQ(f.Requests(L"HEAD"), 2u) << "the third file is not looked for";
  EXPECT_FALSE(f.form().fetch.DownloadFile(L"", L"two.d", true, f.form().fetch.CommonSetupURL())) << "a folder is no file";
  EXPECT_EQ(f.pc().LastError(), 59u) << "nor a missing one: it cannot be read, three times";
}

// Only a list that is not there at all leaves a folder of the layout unchecked; a list that is
// there but cannot be read (a folder in its place) refuses the folder's files, as an error
// answer of a server does.
TEST(FolderSource, AChecksumListThatCannotBeReadRefusesTheFolder) {
  struct Case { const char* what; bool listIsFolder; bool fetched; const wchar_t* logged; } cases[] = {
      {"no list", false, true, L"files of this folder cannot be checked: the folder has no SHA256SUMS"},
      {"a folder named SHA256SUMS", true, false, L"no file of this folder is used: SHA256SUMS (or its signature) could not be fetched"},
  };
  for (const Case& c : cases) {
    MachineBuilder b;
    b.File(kCommonDir + L"a.bin", "a");
    // A folder of that name is there but cannot be read as a file, which tells "no list" and
    // "unreadable list" apart.
    if (c.listIsFolder) b.Folder(kCommonDir + L"SHA256SUMS");
    FolderFetch f(b);
    f.pc().SetLastError(0);
    // The file itself is present and readable in both rows, so only the state of the list decides
    // the result.
    EXPECT_EQ(f.Download({L"a.bin"}), setup::THTTPResult{c.fetched}) << c.what;
    if (!c.fetched) EXPECT_EQ(f.pc().LastError(), 59u) << c.what;
    bool logged = false;
    // The result is compared with the full text of the log entry, so a change of wording there has
    // to be made in the table too.
    for (const auto& e : f.h->Events("sums")) logged = logged || (e.Get("op") == L"folder" && e.Get("result") == c.logged);
    EXPECT_TRUE(logged) << c.what;
  }
}

TEST(FolderSource, AStickThatIsNotThereIsAnUnreachableServer) {
  // Drive E: is removable and holds no media: the tree cannot be read at all.
  FolderFetch f((MachineBuilder()));
  std::ofstream(f.pc().HostPath(kSource + L"here.exe"), std::ios::binary) << "kept";
  auto r = f.Download({L"here.exe", L"absent.exe"});
  EXPECT_EQ(r, (setup::THTTPResult{true, false}));
  EXPECT_EQ(f.pc().LastError(), 59u);
  // The folder's checksum list is the first thing asked for: three attempts, then the end.
  std::vector<plat::JournalEvent> fetches;
  for (const auto& e : f.h->Events("sums"))
    if (e.Get("op") == L"fetch") fetches.push_back(e);
  EXPECT_EQ(fetches.size(), 3u);
  // With the list out of reach, no file of the folder is asked for.
  EXPECT_EQ(f.Requests(L"HEAD"), 0u);
  EXPECT_EQ(f.Local(L"here.exe"), "kept");
  // The size check above only reports and lets the test go on, so this one stops it before front()
  // is called on an empty vector.
  ASSERT_FALSE(fetches.empty());
  EXPECT_NE(fetches.front().Get("result").find(L"E:\\Mart"), std::wstring::npos) << "the log names the folder";
}

// Secrets are planted where some of the names would lead, so a failed download there is a refusal
// and not just a missing file. From the Setup folder, ../secret.txt would be
// E:\Mart\FTP\Update\Common\secret.txt, which exists.
TEST(FolderSource, NoRequestedNameReachesAFileOutsideTheTree) {
  // The same secret outside the tree in every place a name could try to reach.
  FolderFetch f(MachineBuilder()
                    .File(L"E:\\Mart\\FTP\\Update\\Common\\secret.txt", "secret")
                    .File(L"E:\\secret.txt", "secret")
                    .File(L"C:\\secret.txt", "secret")
                    .File(L"C:\\Windows\\secret.txt", "secret")
                    .File(kCommonDir + L"later", "later"));
  for (const wchar_t* name : {L"../secret.txt", L"..\\..\\../secret.txt", L"x/../../secret.txt", L"C:/secret.txt",
                              L"C:\\Windows/secret.txt", L"\\\\localhost\\C$/secret.txt", L"./secret.txt", L"../../../../secret.txt",
                              L"..\\secret.txt", L"CON/secret.txt", L"*/secret.txt"}) {
    // Each name starts without a local copy, so one that got through cannot make the names after
    // it fail as well. One path is enough to check, as a file is saved under the last part of its
    // name.
    f.pc().DeleteFile(kSource + L"secret.txt");
    auto r = f.Download({name, L"later"});
    EXPECT_FALSE(r[0]) << text::ToUtf8(name);
    EXPECT_FALSE(f.pc().FileExists(kSource + L"secret.txt")) << text::ToUtf8(name);
  }
}

// Records what a GET hands over.
struct Receiver : plat::HttpBodyReceiver {
  plat::HttpResponse head;
  std::string body;
  // Keeps the head as it was announced before the body, for comparison with the response Get
  // returns at the end.
  bool Start(const plat::HttpResponse& h) override {
    head = h;
    return true;
  }
  // Appends, because the body may arrive in several pieces.
  bool Data(const char* bytes, size_t count) override {
    body.append(bytes, count);
    return true;
  }
};

// The rest of a file is sent only if the copy's time equals the file's and there are bytes left.
// From byte 4 of 10 with the same time the answer is 206, "bytes 4-9/10" and "456789". With
// another time, or from byte 10 where nothing is left, it is 200 with the whole file, so a caller
// must look at the status before appending.
TEST(FolderSource, ARangeContinuesOnlyTheSameFile) {
  auto pc = MachineBuilder().Drive(L'E', "fixed").File(kCommonDir + L"f.bin", "0123456789").Open();
  SetHostTime(pc->HostPath(kCommonDir + L"f.bin"), kMonday, 0);
  // The source is used directly, without a form or the download rules, so the answers are seen as
  // it gives them.
  setup::FolderSource source(*pc, kRoot);
  const std::wstring url = kRoot + L"/FTP/Update/Common/Setup/f.bin";
  struct Case {
    const char* what;
    int64_t from;
    std::wstring ifRange;
    int status;
    const char* body;
    const wchar_t* contentRange;
  } cases[] = {
      {"the whole file", 0, L"", 200, "0123456789", L""},
      {"the rest of the same file", 4, kMonday, 206, "456789", L"bytes 4-9/10"},
      {"a copy of another time starts again", 4, L"Tue, 15 Dec 2026 00:00:00 GMT", 200, "0123456789", L""},
      {"a copy as long as the file starts again", 10, kMonday, 200, "0123456789", L""},
  };
  for (const auto& c : cases) {
    Receiver got;
    plat::HttpResponse r = source.Get(url, {}, {c.from, c.ifRange}, got);
    EXPECT_TRUE(r.transportOk && r.complete) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(got.body, c.body) << c.what;
    EXPECT_EQ(r.contentRange, c.contentRange) << c.what;
    // The file's time is announced with a partial answer too, and already when the body starts.
    EXPECT_EQ(got.head.lastModified, kMonday) << c.what;
  }
  // A HEAD gives the full length and the parsed time without a receiver, which is enough to judge
  // whether a local copy is current.
  plat::HttpResponse head = source.Head(url, {});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.contentLength, 10);
  EXPECT_EQ(head.lastModifiedTime, plat::ParseHttpDate(kMonday));
}

}  // namespace
