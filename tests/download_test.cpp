// Downloads from a real HTTP server on loopback into the source folder of a simulated PC.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <filesystem>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "support/http_fixture.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"

using testing_support::Harness;
using testing_support::HttpFixture;
using testing_support::Misbehaviour;
using testing_support::PatternBytes;

namespace {

namespace fs = std::filesystem;

const std::string kCommon = "/FTP/Update/Common/Setup/";
const std::string kMart = "/FTP/Update/Mart/Setup/";
const std::string kMonday = "Mon, 14 Dec 2026 03:04:05 GMT";
const std::string kTuesday = "Tue, 15 Dec 2026 00:00:00 GMT";
// The trailing backslash is needed, because file names are appended to this string directly.
const std::wstring kSource = L"C:\\Src\\";

std::string Slurp(const fs::path& p) {
  std::string s;
  sim::ReadHostFile(p, s);
  return s;
}

// A Korean Windows 7 PC whose setup talks to the fixture; the window object is created (no
// window shown) and downloads go into C:\Src\.
struct Fetch {
  // Declared before the harness and so destroyed after it: the server is still there while the
  // form and the PC are taken down.
  HttpFixture server;
  std::unique_ptr<Harness> h;

  // The server's address goes into the settings before the form is made. SourceFolder is set last,
  // so nothing done by FormCreate or the filling of the lists can replace it.
  explicit Fetch(MachineBuilder b = MachineBuilder()) {
    h = std::make_unique<Harness>(b.Folder(L"C:\\Src").Open());
    h->settings().updateServerAddress = server.Address();
    h->NewForm();
    form().FormCreate(&form());
    form().FillCaptionsAndLists();
    form().run.SourceFolder = kSource;
  }
  setup::TSetupMainForm& form() { return h->form(); }
  sim::SimPlatform& pc() { return h->pc(); }
  std::string Local(const std::wstring& name) { return Slurp(pc().HostPath(kSource + name)); }
  bool Exists(const std::wstring& name) { return pc().FileExists(kSource + name); }
  // A file without times gives the written field of a default FileTimes, so a comparison with a
  // parsed date fails as an ordinary expectation instead of reading an empty optional.
  uint64_t WriteTime(const std::wstring& path) { return pc().GetFileTimes(path).value_or(plat::FileTimes{}).written; }
  // Writes through the host path, past the simulated PC, so the copy carries the moment of writing
  // as its time. Tests that depend on older or newer therefore use server dates in 1999 and 2100.
  // The temporary stream is closed at the end of the statement, before a download can look at the
  // file.
  void PutLocal(const std::wstring& name, const std::string& bytes) {
    std::ofstream(pc().HostPath(kSource + name), std::ios::binary) << bytes;
  }
  // The result holds one flag per requested name, in the same order. A flag tells whether a copy
  // is there afterwards, not whether anything was fetched; the tests read the last error and the
  // server's request list for that.
  setup::THTTPResult Download(std::vector<std::wstring> names, bool checkNewer = true, std::wstring url = L"") {
    setup::THTTPResult r;
    form().fetch.DownloadFiles(L"", names, checkNewer, url, r);
    return r;
  }
  std::wstring Common() { return form().fetch.CommonSetupURL(); }
  // Files in the source folder other than the ones named.
  std::vector<std::string> Leftovers() {
    // Returns all entries of the source folder, so comparing with the full expected list also
    // catches a temporary file left behind. The iterator promises no order, hence the sort.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(pc().HostPath(kSource))) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Each folder's checksum list is asked for once per run besides the files (sums_download_test.cpp);
// this server has none.
bool IsChecksumList(const std::string& path) { return path.size() >= 10 && path.compare(path.size() - 10, 10, "SHA256SUMS") == 0; }
// Counts GETs as the server saw them, failed attempts included, since the last ClearRequests.
// Requests for a checksum list are left out, as they would add to the number of file transfers.
int FileGets(const HttpFixture& server) {
  int n = 0;
  for (const auto& r : server.Requests()) n += r.method == "GET" && !IsChecksumList(r.path);
  return n;
}

// Keeps the order of the journal, so with one request per file the index of an event is the index
// of the file in the call.
std::vector<plat::JournalEvent> Downloads(const Harness& h, const std::wstring& method) {
  std::vector<plat::JournalEvent> out;
  for (const auto& e : h.Events("download"))
    if (e.Get("method") == method) out.push_back(e);
  return out;
}

}  // namespace

// The same three files are requested three times: first with no local copies, then with current
// ones, then with the date check off. The date stamped on each file by the first pass is what lets
// the second pass get by with headers alone.
TEST(Download, FetchesEachFileOnceStampsItsTimeAndLaterOnlyAsks) {
  Fetch f;
  const std::string a = PatternBytes(300000, 1), b = "b", c = PatternBytes(70000, 3);
  f.server.Put(kCommon + "a.bin", a, kMonday);
  f.server.Put(kCommon + "b.txt", b, kTuesday);
  f.server.Put(kCommon + "c.bin", c, kTuesday);

  auto r = f.Download({L"a.bin", L"b.txt", L"c.bin"}, true, f.Common());
  EXPECT_EQ(r, (setup::THTTPResult{true, true, true}));
  EXPECT_EQ(f.server.Count("HEAD"), 3);
  EXPECT_EQ(FileGets(f.server), 3);
  EXPECT_EQ(f.Local(L"a.bin"), a);
  EXPECT_EQ(f.Local(L"b.txt"), b);
  EXPECT_EQ(f.Local(L"c.bin"), c);
  // The local file takes the Last-Modified date of the server, not the time of the download. A
  // later check then compares two dates from the same source.
  EXPECT_EQ(f.WriteTime(kSource + L"a.bin"), plat::ParseHttpDate(text::FromUtf8(kMonday)));
  EXPECT_EQ(f.WriteTime(kSource + L"b.txt"), plat::ParseHttpDate(text::FromUtf8(kTuesday)));
  EXPECT_EQ(f.Leftovers(), (std::vector<std::string>{"a.bin", "b.txt", "c.bin"})) << "no temporary file stays";

  // Every request is in the journal: method, address, status, bytes, milliseconds.
  auto gets = Downloads(*f.h, L"GET");
  ASSERT_EQ(gets.size(), 3u);
  EXPECT_EQ(gets[0].Get("address"), f.Common() + L"a.bin");
  EXPECT_EQ(gets[0].Get("status"), L"200");
  EXPECT_EQ(gets[0].Get("bytes"), L"300000");
  EXPECT_FALSE(gets[0].Get("ms").empty());
  EXPECT_EQ(Downloads(*f.h, L"HEAD")[1].Get("status"), L"200");

  // The same call again: the copies are current, so only the headers are asked for.
  f.server.ClearRequests();
  r = f.Download({L"a.bin", L"b.txt", L"c.bin"}, true, f.Common());
  EXPECT_EQ(r, (setup::THTTPResult{true, true, true}));
  EXPECT_EQ(f.server.Count("HEAD"), 3);
  EXPECT_EQ(FileGets(f.server), 0);

  // Without CheckNewer every file is fetched again and replaced.
  f.server.Put(kCommon + "b.txt", "b, second edition", kTuesday);
  f.server.ClearRequests();
  // The new b.txt has the same date as the old one, so a date comparison would keep the first
  // edition. The changed text arrives because CheckNewer is false.
  r = f.Download({L"a.bin", L"b.txt", L"c.bin"}, false, f.Common());
  EXPECT_EQ(r, (setup::THTTPResult{true, true, true}));
  EXPECT_EQ(FileGets(f.server), 3);
  EXPECT_EQ(f.Local(L"b.txt"), "b, second edition");
}

TEST(Download, NewerServerCopyIsFetchedAndAnOlderOneIsNot) {
  Fetch f;
  f.PutLocal(L"x.ini", "old");
  f.server.Put(kMart + "x.ini", "new", "Fri, 01 Jan 2100 00:00:00 GMT");
  EXPECT_TRUE(f.form().fetch.DownloadFile(L"", L"x.ini", true, L"")) << "an empty address is the edition's folder";
  EXPECT_EQ(f.Local(L"x.ini"), "new");

  // Here the local copy is far newer than the server's 1999 date. DownloadFile still returns true,
  // since a usable copy is present, and the absence of a GET shows that nothing was transferred.
  f.PutLocal(L"y.ini", "local");
  f.server.Put(kMart + "y.ini", "server", "Fri, 01 Jan 1999 00:00:00 GMT");
  EXPECT_TRUE(f.form().fetch.DownloadFile(L"", L"y.ini", true, L""));
  EXPECT_EQ(f.Local(L"y.ini"), "local");
  EXPECT_EQ(f.server.Count("GET", kMart + "y.ini"), 0);
}

TEST(Download, NotFoundOnTheServerEndsTheRequest) {
  Fetch f;
  f.server.Put(kCommon + "one", "1", kMonday);
  f.server.Put(kCommon + "three", "3", kMonday);
  f.PutLocal(L"three", "local three");
  // Cleared first, so that the 2 (ERROR_FILE_NOT_FOUND) expected below must come from this call.
  f.pc().SetLastError(0);
  auto r = f.Download({L"one", L"two", L"three"}, true, f.Common());
  // A flag starts as "is there a local copy". File one becomes true by its download, two is on
  // neither side and stays false, and three is true from the start because of its local copy,
  // although the request ended before reaching it.
  EXPECT_EQ(r, (setup::THTTPResult{true, false, true})) << "later elements keep their start values";
  EXPECT_EQ(f.pc().LastError(), 2u);
  EXPECT_EQ(f.server.Count("HEAD", kCommon + "three"), 0) << "the third file is not requested";
  EXPECT_EQ(f.Local(L"three"), "local three");
  EXPECT_FALSE(f.form().fetch.DownloadFile(L"", L"two", true, f.Common()));
}

TEST(Download, UnreachableServerLeavesWhatIsThere) {
  Fetch f;
  f.server.Stop();
  f.PutLocal(L"here.exe", "kept");
  auto r = f.Download({L"here.exe", L"absent.exe"}, true, f.Common());
  // With the server stopped the flags again tell what lies in the folder: here.exe was put there,
  // absent.exe was not. The 59 in the last error is what reports the failed connection.
  EXPECT_EQ(r, (setup::THTTPResult{true, false}));
  EXPECT_EQ(f.pc().LastError(), 59u);
  EXPECT_EQ(f.h->Events("sums").size(), 4u) << "three attempts at the folder's checksum list, and the folder's line";
  EXPECT_EQ(Downloads(*f.h, L"HEAD").size(), 0u) << "then the end: no file of a folder without its list is asked for";
  EXPECT_EQ(f.Local(L"here.exe"), "kept");
}

TEST(Download, LocalNamesFromRequestedNames) {
  Fetch f;
  f.server.Put(kCommon + "sub/tool.exe", "tool", kMonday);
  // One folder level is allowed in a requested name. It stays in the address, but the local file
  // is named by the part after the slash, so sub/tool.exe is saved as tool.exe directly in the
  // source folder.
  EXPECT_TRUE(f.form().fetch.DownloadFile(L"", L"sub/tool.exe", true, f.Common()));
  EXPECT_EQ(f.server.Requests().back().path, kCommon + "sub/tool.exe");
  EXPECT_EQ(f.Local(L"tool.exe"), "tool");

  // A name that is not a plain file name after the first "/" is never requested, and ends the
  // request as a missing file does, with ERROR_INVALID_NAME.
  for (const wchar_t* bad : {L"a/b/c.exe", L"a/..", L"a/.", L"a\\..\\..\\x.exe", L"sub/", L"x/C:boot.ini", L""}) {
    f.server.ClearRequests();
    f.server.Put(kCommon + "later", "later", kMonday);
    // The second name is valid and on the server, so its false flag shows that the request stopped
    // at the bad name. Nothing may be fetched in an earlier round either, or a copy of it would be
    // present and turn the flag true.
    auto r = f.Download({bad, L"later"}, true, f.Common());
    EXPECT_EQ(r, (setup::THTTPResult{false, false})) << text::ToUtf8(bad);
    EXPECT_EQ(f.pc().LastError(), 123u) << text::ToUtf8(bad);
    EXPECT_TRUE(f.server.Requests().empty()) << text::ToUtf8(bad);
  }
}

TEST(Download, TheSetupItselfIsSavedUnderUpdateOnlyWhenTheServerHasANewerOne) {
  Fetch f(MachineBuilder().SetupPath(L"C:\\Desk\\MartSetup.exe"));
  f.server.Put(kCommon + "MartSetup.exe", "older", "Fri, 01 Jan 1999 00:00:00 GMT");
  // The requested name differs from the running setup's in case alone and still counts as the
  // setup, although no such file lies in the source folder.
  EXPECT_TRUE(f.form().fetch.DownloadFile(L"", L"MARTSETUP.EXE", true, f.Common())) << "the running setup counts as present";
  EXPECT_EQ(FileGets(f.server), 0);
  EXPECT_FALSE(f.Exists(L"Update_MARTSETUP.EXE"));

  f.server.Put(kCommon + "MartSetup.exe", "newer", "Fri, 01 Jan 2100 00:00:00 GMT");
  // Now the server's date is later than the running setup's, so the file is fetched, but under the
  // Update_ prefix and into the source folder. The setup itself is in C:\Desk.
  EXPECT_TRUE(f.form().fetch.DownloadFile(L"", L"MartSetup.exe", true, f.Common()));
  EXPECT_EQ(f.Local(L"Update_MartSetup.exe"), "newer");
  EXPECT_FALSE(f.Exists(L"MartSetup.exe"));

  // Without CheckNewer the file is not looked at as the setup: it keeps its own name.
  EXPECT_TRUE(f.form().fetch.DownloadFile(L"", L"MartSetup.exe", false, f.Common()));
  EXPECT_EQ(f.Local(L"MartSetup.exe"), "newer");
}

TEST(Download, TheDatabaseArchiveKeepsTheTimeItWasWritten) {
  Fetch f;
  f.server.Put(kMart + "DB.7z", "db", "Fri, 01 Jan 1999 00:00:00 GMT");
  // StampTime is false, so the 1999 date of the server must not end up on the file, unlike in the
  // ordinary downloads above. The first argument is the name shown to the user, and the progress
  // caption is built from it.
  EXPECT_TRUE(f.form().fetch.DownloadFile(f.form().SQLDBFileLabel->caption, L"DB.7z", true, L"", /*StampTime=*/false));
  EXPECT_NE(f.WriteTime(kSource + L"DB.7z"), plat::ParseHttpDate(L"Fri, 01 Jan 1999 00:00:00 GMT"));
  EXPECT_EQ(f.form().ProgressLabel->caption, f.form().SQLDBFileLabel->caption + L" 다운로드 중...");
}

// A truncated, reset, failed or stalled transfer is a failed attempt; the next attempt goes on
// from the bytes received when the server proves (If-Range) that the file is the same.
TEST(Download, FailedAttemptsAreRetriedAndContinued) {
  // The number of GETs is the failed attempts plus the one that succeeds: two 500 answers give 3.
  // A cut after 50000 of the 200000 bytes makes the second GET ask for "bytes=50000-". A 500
  // leaves no bytes to go on from, and without Last-Modified there is no date to prove the file
  // unchanged, so both of those start from the beginning.
  const std::string body = PatternBytes(200000, 7);
  struct Case {
    const char* what;
    Misbehaviour odd;
    bool lastModified;
    int gets;
    std::string secondRange;  // the Range of the second GET ("": none)
  } cases[] = {
      {"a 500 answer, twice", {.times = 2, .status = 500}, true, 3, ""},
      {"a body cut short", {.cutAfter = 50000}, true, 2, "bytes=50000-"},
      {"a body reset", {.cutAfter = 70000, .reset = true}, true, 2, "bytes=70000-"},
      {"a body cut short, no Last-Modified", {.cutAfter = 50000}, false, 2, ""},
      {"a stall longer than the read timeout", {.stallMs = 2500, .stallAfter = 1000}, true, 2, "bytes=1000-"},
  };
  for (const Case& c : cases) {
    Fetch f;
    // Shortened so that the stall of 2500 ms outlasts it. The attempt ends with the 1000 bytes
    // already received, and the next one goes on from there.
    f.form().fetch.timeouts.getReadMs = 1000;
    f.server.Put(kCommon + "f.bin", body, c.lastModified ? kMonday : "");
    Misbehaviour odd = c.odd;
    odd.path = kCommon + "f.bin";
    f.server.Misbehave(odd);
    EXPECT_TRUE(f.form().fetch.DownloadFile(L"", L"f.bin", true, f.Common())) << c.what;
    EXPECT_EQ(f.Local(L"f.bin"), body) << c.what;
    EXPECT_EQ(FileGets(f.server), c.gets) << c.what;
    auto seen = f.server.Requests();
    std::vector<testing_support::SeenRequest> gets;
    for (const auto& s : seen)
      if (s.method == "GET" && !IsChecksumList(s.path)) gets.push_back(s);
    // Stops the test before gets[1] is read when there was no second attempt.
    ASSERT_GE(gets.size(), 2u) << c.what;
    EXPECT_EQ(gets[1].range, c.secondRange) << c.what;
    if (!c.secondRange.empty()) EXPECT_EQ(gets[1].ifRange, kMonday) << c.what;
    EXPECT_EQ(f.Leftovers(), std::vector<std::string>{"f.bin"}) << c.what;
  }
}

TEST(Download, ARetryStartsAgainWhenTheServerSendsTheWholeFile) {
  // The second edition is shorter: a longer one would go past the length the HEAD announced.
  const std::string first = PatternBytes(100000, 1), second = PatternBytes(80000, 2);
  {  // the server ignores the range
    Fetch f;
    f.server.Put(kCommon + "f.bin", first, kMonday);
    // The two rules on the same path are used up in turn: the first GET is cut after 40000 bytes,
    // the second ignores the range and sends all 100000. The retry has to drop what it holds,
    // since appending would give 140000 bytes.
    f.server.Misbehave({.path = kCommon + "f.bin", .cutAfter = 40000});
    f.server.Misbehave({.path = kCommon + "f.bin", .ignoreRange = true});
    EXPECT_TRUE(f.form().fetch.DownloadFile(L"", L"f.bin", true, f.Common()));
    EXPECT_EQ(f.Local(L"f.bin"), first);
  }
  {  // the file changed between the attempts: If-Range no longer matches
    Fetch f;
    f.server.Put(kCommon + "f.bin", first, kMonday);
    f.server.Misbehave({.path = kCommon + "f.bin", .cutAfter = 40000});
    // The first body is cut; the file changes before the retry.
    struct Swap : plat::JournalSink {
      HttpFixture* server;
      std::string body;
      bool done = false;
      // Acts on the first journaled GET, which falls between the cut transfer and its retry. The
      // retry then offers Monday's date for a file that is now Tuesday's and gets the whole new
      // body. The done flag keeps the later GET from replacing the file again.
      void Write(const plat::JournalEvent& e) override {
        if (!done && e.type == "download" && e.Get("method") == L"GET") {
          server->Put(kCommon + "f.bin", body, kTuesday);
          done = true;
        }
      }
    } swap;
    swap.server = &f.server;
    swap.body = second;
    f.pc().journal().AddSink(&swap);
    EXPECT_TRUE(f.form().fetch.DownloadFile(L"", L"f.bin", true, f.Common()));
    EXPECT_EQ(f.Local(L"f.bin"), second);
    EXPECT_EQ(f.WriteTime(kSource + L"f.bin"), plat::ParseHttpDate(text::FromUtf8(kTuesday))) << "the time of what was received";
  }
}

// Three attempts are the limit, so a fault repeated three times uses them up. In the second case
// the body is the 5000 announced bytes plus the 7 of "surplus", and too many bytes count as a
// failure just as too few do.
TEST(Download, ThreeFailedTransfersKeepTheEarlierCopy) {
  struct Case {
    const char* what;
    Misbehaviour odd;
  } cases[] = {
      {"500 every time", {.times = 3, .status = 500}},
      {"a body longer than announced", {.times = 3, .noLength = true, .extra = "surplus"}},
  };
  for (const Case& c : cases) {
    Fetch f;
    f.PutLocal(L"f.bin", "earlier copy");
    f.server.Put(kCommon + "f.bin", PatternBytes(5000), "Fri, 01 Jan 2100 00:00:00 GMT");
    Misbehaviour odd = c.odd;
    odd.path = kCommon + "f.bin";
    f.server.Misbehave(odd);
    // The flag is true for the earlier copy alone. A caller learns from the last error, 59, that
    // the transfer failed.
    EXPECT_TRUE(f.form().fetch.DownloadFile(L"", L"f.bin", true, f.Common())) << c.what << ": the earlier copy is still there";
    EXPECT_EQ(f.pc().LastError(), 59u) << c.what;
    EXPECT_EQ(FileGets(f.server), 3) << c.what;
    EXPECT_EQ(f.Local(L"f.bin"), "earlier copy") << c.what;
    EXPECT_EQ(f.Leftovers(), std::vector<std::string>{"f.bin"}) << c.what;
  }
}

// Every transfer is capped at the length its HEAD announced and at the free space of the source
// folder's drive less a reserve, and fails when it moves fewer than lowSpeedBytes in a period
// (here shortened to 300 ms): each of these is a failed attempt, and the earlier copy stays.
TEST(Download, TransfersPastTheirCapOrTooSlowFail) {
  // kRoomy is 100 GiB, so in the cases that use it the announced length is the lower of the two
  // caps. The free-space case gives the drive the reserve plus 1 MiB, which leaves 1048576 bytes,
  // and sends over 2 MiB with no length announced; that case ends with 112 (ERROR_DISK_FULL)
  // instead of 59.
  const int64_t kMiB = 1 << 20;
  const uint64_t kRoomy = 100ull << 30;
  const std::string archive = PatternBytes(251, 4);
  struct Case {
    const char* what;
    std::vector<Misbehaviour> odd;  // of a.7z
    bool growsAfterHead;            // the file grows to 200 KiB between the HEAD and the GET
    uint64_t freeBytes;             // of drive C:
    bool fetched;
    uint32_t lastError;
    const wchar_t* logged;          // in every failed GET's result
    // Tells when the cap takes effect. A chunked body has no length up front, so up to 251 bytes
    // are taken before it is given up. A body that declares 200 KiB is refused by its header, with
    // 0 bytes taken.
    int64_t takenAtMost;            // bytes any GET hands over
    // The low-speed limit, per period of 300 ms. One byte every 20 ms makes about 15 bytes a
    // period, far below 1024. Ten bytes every 50 ms make about 60, which passes the limit of 40
    // set by the last case, even though 251 bytes take more than a second.
    int64_t lowSpeedBytes = 1024;
  } cases[] = {
      {"a chunked body longer than the HEAD announced", {{.times = 3, .chunked = true, .extra = std::string(kMiB, 'x')}}, false, kRoomy,
       false, 59, L"more than the 251 bytes its HEAD announced", 251},
      {"a body whose length is more than the HEAD announced", {}, true, kRoomy, false, 59, L"more than the 251 bytes its HEAD announced", 0},
      {"no length anywhere, chunked past the drive's free space",
       {{.method = "HEAD", .chunked = true}, {.times = 3, .chunked = true, .extra = std::string(2 * kMiB, 'x')}}, false,
       setup::kFreeSpaceReserve + kMiB, false, 112, L"more than the drive's free space less 64 MiB allows (1048576 bytes)", kMiB},
      {"a chunked body of the announced length", {{.chunked = true}}, false, kRoomy, true, 0, nullptr, 251},
      {"a byte every 20 ms", {{.times = 3, .trickleBytes = 1, .trickleMs = 20}}, false, kRoomy, false, 59,
       L"too slow: fewer than 1024 bytes in 300 ms", 251},
      {"no data for longer than the period", {{.times = 3, .stallMs = 1500, .stallAfter = 10}}, false, kRoomy, false, 59,
       L"no data for 300 ms", 10},
      {"slow, but 40 bytes in every period: 10 bytes every 50 ms", {{.trickleBytes = 10, .trickleMs = 50}}, false, kRoomy, true, 0,
       nullptr, 251, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Grow : plat::JournalSink {
      HttpFixture* server = nullptr;
      void Write(const plat::JournalEvent& e) override {
        if (server && e.type == "download" && e.Get("method") == L"HEAD") server->Put(kCommon + "a.7z", PatternBytes(200 * 1024, 5), kMonday);
      }
    } grow;  // outlives the PC's journal
    Fetch f(MachineBuilder().FreeSpace(L'C', c.freeBytes));
    f.form().fetch.timeouts.lowSpeedPeriodMs = 300;
    f.form().fetch.timeouts.lowSpeedBytes = c.lowSpeedBytes;
    f.server.Put(kCommon + "a.7z", archive, kMonday);
    // Taken by value, because the table is const and its entries carry no path. The free-space
    // case has two rules: one hides the length in the HEAD answer, the other lengthens the GET
    // body.
    for (Misbehaviour odd : c.odd) {
      odd.path = kCommon + "a.7z";
      f.server.Misbehave(odd);
    }
    // In the other cases the sink's server stays null and it does nothing. Here it replaces the
    // file as soon as the HEAD is journaled, so the GET meets a longer body than was announced.
    if (c.growsAfterHead) grow.server = &f.server;
    f.pc().journal().AddSink(&grow);
    f.PutLocal(L"a.7z", "earlier copy");
    f.pc().SetLastError(0);

    // CheckNewer is false so that the GET is made despite the earlier copy. The return value is
    // true in all cases; the last error, the content and the number of GETs tell success from
    // failure.
    EXPECT_TRUE(f.form().fetch.DownloadFile(L"", L"a.7z", false, f.Common())) << "the earlier copy or the new one is there";
    EXPECT_EQ(f.pc().LastError(), c.lastError);
    EXPECT_EQ(f.Local(L"a.7z"), c.fetched ? archive : "earlier copy");
    EXPECT_EQ(f.Leftovers(), std::vector<std::string>{"a.7z"}) << "no temporary file stays";
    auto gets = Downloads(*f.h, L"GET");
    EXPECT_EQ(gets.size(), c.fetched ? 1u : 3u);
    for (const auto& g : gets) {
      EXPECT_LE(std::stoll(text::ToUtf8(g.Get("bytes"))), c.takenAtMost) << "nothing past the cap is taken";
      if (c.logged) EXPECT_TRUE(text::Contains(g.Get("result"), c.logged)) << text::ToUtf8(g.Get("result"));
    }
  }
}

TEST(Download, HeaderRequestsRetryAndTimeOut) {
  {
    Fetch f;
    f.server.Put(kCommon + "f", "f", kMonday);
    // Two 503 answers and then a good one make the three HEADs counted below.
    f.server.Misbehave({.method = "HEAD", .path = kCommon + "f", .times = 2, .status = 503});
    EXPECT_TRUE(f.form().fetch.DownloadFile(L"", L"f", true, f.Common()));
    EXPECT_EQ(f.server.Count("HEAD"), 3);
  }
  {
    Fetch f;
    f.server.Put(kCommon + "f", "f", kMonday);
    // Waiting out three stalls of 3 s would take 9 s, so a total under 8 s shows that the waits
    // were cut off. No GET follows when no attempt brought the headers, and with no local copy the
    // result is false.
    f.server.Misbehave({.method = "HEAD", .path = kCommon + "f", .times = 3, .stallMs = 3000});
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(f.form().fetch.DownloadFile(L"", L"f", true, f.Common()));
    EXPECT_EQ(f.pc().LastError(), 59u);
    EXPECT_EQ(FileGets(f.server), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << "each header wait ends after about a second";
  }
}

TEST(Download, CancelStopsTheTransferAtOnceAndKeepsWhatWasThere) {
  Fetch f;
  f.PutLocal(L"first.bin", "earlier first");
  f.server.Put(kCommon + "first.bin", PatternBytes(400000), "Fri, 01 Jan 2100 00:00:00 GMT");
  f.server.Put(kCommon + "second.bin", "second", kMonday);
  // 400000 bytes at 4000 every 20 ms take 2 s, so ending within 1.5 s shows that the rest was not
  // waited for.
  f.server.Misbehave({.path = kCommon + "first.bin", .trickleBytes = 4000, .trickleMs = 20});  // 2 s
  std::wstring during;
  // Runs whenever the transfer pumps messages. The first run records the state of the window and
  // clicks the button; after that the text is not empty, so the click happens once.
  f.pc().onPump = [&f, &during] {
    if (!during.empty()) return;
    auto& w = f.form();
    during = w.CloseButton->caption + (w.CloseButton->enabled ? L" enabled" : L" disabled") + (w.systemMenu ? L", close box" : L"") +
             (w.ProgressBar->visible ? L", bar" : L"");
    // A value no download sets in these tests, planted just before the click, so that finding it
    // afterwards shows the cancel left the last error alone.
    f.pc().SetLastError(777);
    w.CloseButton->UserClick();  // the user presses 취소
  };
  auto start = std::chrono::steady_clock::now();
  auto r = f.Download({L"first.bin", L"second.bin"}, true, f.Common());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << "the transfer stopped at once";
  EXPECT_EQ(during, L"취소 enabled, close box, bar");
  EXPECT_EQ(r, (setup::THTTPResult{true, false}));
  EXPECT_EQ(f.Local(L"first.bin"), "earlier first");
  EXPECT_EQ(f.server.Count("HEAD", kCommon + "second.bin"), 0) << "the second file is not requested";
  EXPECT_EQ(f.pc().LastError(), 777u) << "a cancel sets no last error";
  EXPECT_EQ(f.Leftovers(), std::vector<std::string>{"first.bin"});
  EXPECT_TRUE(f.form().closeRequested()) << "the window's closing goes ahead";
  // Once the request is over the button has its old caption back, and the button, the close box
  // and the bar are off again, the reverse of what was recorded during the transfer.
  auto& w = f.form();
  EXPECT_EQ(w.CloseButton->caption, L"닫기");
  EXPECT_FALSE(w.CloseButton->enabled);
  EXPECT_FALSE(w.systemMenu);
  EXPECT_FALSE(w.ProgressBar->visible);
}

TEST(Download, ProgressFollowsTheBytesAFewTimesASecond) {
  Fetch f;
  const std::string body = PatternBytes(300000);
  f.server.Put(kCommon + "slow.bin", body, kMonday);
  f.server.Misbehave({.path = kCommon + "slow.bin", .trickleBytes = 3000, .trickleMs = 15});  // about 1.5 s
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(f.form().fetch.DownloadFile(L"슬로", L"slow.bin", true, f.Common()));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  auto bar = f.h->Events("transfer");
  ASSERT_FALSE(bar.empty());
  // The limit follows the measured time, so a slow machine does not break the test: 1500 ms allow
  // 1500 / 250 + 2 = 8 events. The extra two leave room for the events at the start and the end,
  // and the last one must show the full 300000 bytes.
  EXPECT_LE(static_cast<long>(bar.size()), ms / 250 + 2) << "at most about four a second";
  EXPECT_GE(bar.size(), 3u);
  EXPECT_EQ(bar.back().Get("bytes"), L"300000");
  EXPECT_EQ(bar.back().Get("of"), L"300000");
  EXPECT_EQ(f.form().ProgressBar->max, 300000);
  EXPECT_EQ(f.form().ProgressLabel->caption, L"슬로 다운로드 중...");
}

// The newer-setup check at the end of start-up, against SetupVersion.ini on the server.
TEST(CheckSetupVersion, AnnouncedVersionDecidesWhetherTheSetupEnds) {
  const std::wstring message = L"TOVI Tavelo Mart Setup 새 버전이 등록되었습니다.\r코르벨포스 홈페이지에서 새 버전을 다운로드 받은 후 설치를 다시 하십시오.";
  // Versions are compared part by part as numbers: leading zeros do not matter, and 10 is above 9,
  // which a text comparison would deny. Text after the first line is ignored. An empty, missing or
  // unreachable file lets the setup go on, whereas a setup without a version of its own counts as
  // older than any announced in the table.
  struct Case {
    const char* what;
    const wchar_t* own;        // [Setup] FileVersion ("none": no version resource)
    const char* file;          // SetupVersion.ini, nullptr: missing on the server
    bool serverUp;
    bool ends;
  } cases[] = {
      {"newer on the server", L"1.0.0.7", "0001.00.00.8\r\nnotes\r\n", true, true},
      {"the same", L"1.0.0.7", "0001.00.00.7\r\n", true, false},
      {"10 after 9, as numbers", L"1.0.0.9", "0001.00.00.10", true, true},
      {"older on the server", L"1.0.0.10", "0001.00.00.9", true, false},
      {"own version unknown", L"none", "0001.00.00.1", true, true},
      {"empty file", L"1.0.0.7", "", true, false},
      {"missing on the server", L"1.0.0.7", nullptr, true, false},
      {"server stopped", L"1.0.0.7", "0001.00.00.8", false, false},
  };
  for (const Case& c : cases) {
    HttpFixture server;
    if (c.file) server.Put(kCommon + "SetupVersion.ini", c.file, kMonday);
    if (!c.serverUp) server.Stop();
    Harness h(MachineBuilder().SetupVersion(c.own).Open());
    // Set before Start, because the version check is part of the start-up.
    h.settings().updateServerAddress = server.Address();
    h.Start();
    auto boxes = h.Boxes();
    EXPECT_EQ(h.form().terminated(), c.ends) << c.what;
    // Also guards boxes[0] below, which exists only when the setup ends.
    ASSERT_EQ(boxes.size(), c.ends ? 1u : 0u) << c.what;
    if (c.ends) {
      EXPECT_EQ(boxes[0].text, message) << c.what;
      EXPECT_EQ(boxes[0].icon, L"information") << c.what;
    }
    EXPECT_EQ(h.form().CloseButton->caption, L"닫기") << c.what;
    EXPECT_TRUE(h.form().CloseButton->enabled) << c.what;
    // One HEAD is expected for the missing file too, so a not-found answer is not retried.
    if (c.serverUp) EXPECT_EQ(server.Count("HEAD", kCommon + "SetupVersion.ini"), 1) << c.what;
  }
}

namespace {
// A real 7-Zip archive of the given files, made by the host's 7-Zip.
std::string MakeArchive(const std::vector<std::pair<std::string, std::string>>& files) {
  // The files go into a subfolder and the archive beside it, so 7-Zip does not pack its own
  // output. The command changes into that subfolder first, which keeps the temporary path out of
  // the stored names.
  fs::path dir = simtest::MakeTempFolder();
  for (const auto& [name, bytes] : files) {
    fs::create_directories((dir / "in" / name).parent_path());
    std::ofstream(dir / "in" / name, std::ios::binary) << bytes;
  }
  std::string cmd = "cd '" + (dir / "in").string() + "' && 7z a -bd -y '" + (dir / "a.7z").string() + "' . >/dev/null 2>&1";
  std::string archive;
  // If 7-Zip is absent or fails, the result stays empty and the caller's assertion reports it. The
  // temporary folder is removed in both cases.
  if (std::system(cmd.c_str()) == 0) archive = Slurp(dir / "a.7z");
  fs::remove_all(dir);
  return archive;
}
}  // namespace

TEST(SevenZipExtract, FetchesTheExtractorAndTheArchiveThenUnpacksIntoTheTarget) {
  // One file at the top and one in a subfolder, to show that unpacking keeps the folders of the
  // archive.
  const std::string archive = MakeArchive({{"CorvelMart.mdf", "database"}, {"sub/readme.txt", "안녕"}});
  ASSERT_FALSE(archive.empty()) << "the host's 7-Zip made no archive";
  struct Case {
    const char* what;
    setup::SevenZipLayout layout;
    std::wstring target;   // as the caller passes it
    std::wstring unpacked; // where the files land
  } cases[] = {
      {"into a folder whose name ends with a backslash", setup::SevenZipLayout::Plain, L"C:\\Windows\\system32\\", L"C:\\Windows\\system32\\"},
      {"into a folder without one", setup::SevenZipLayout::Spaced, L"D:\\Shop\\Data", L"D:\\Shop\\Data\\"},
      {"into a folder of the source folder", setup::SevenZipLayout::SubFolder, L"VANDriver", kSource + L"VANDriver\\"},
  };
  for (const Case& c : cases) {
    Fetch f(MachineBuilder().Drive(L'D', "fixed"));
    f.server.Put(kCommon + "7za.exe", "#sim-program\r\nsigned=yes\r\ntool=7za\r\n", kMonday);
    f.server.Put(kMart + "DB.7z", archive, kMonday);
    // The extractor comes from the common folder although the address passed here is the edition's
    // folder, where the archive lies. The layout goes with the form of the target, and a bare name
    // such as VANDriver ends up below the source folder.
    EXPECT_TRUE(f.form().fetch.SevenZipExtract(L"DB", L"DB.7z", f.form().fetch.DefaultSetupURL(), c.target, c.layout, L"DB 복사 중...")) << c.what;
    EXPECT_EQ(Slurp(f.pc().HostPath(c.unpacked + L"CorvelMart.mdf")), "database") << c.what;
    EXPECT_EQ(Slurp(f.pc().HostPath(c.unpacked + L"sub\\readme.txt")), "안녕") << c.what;
    EXPECT_EQ(f.form().ProgressLabel->caption, L"DB 복사 중...") << c.what;
  }
}

TEST(SevenZipExtract, NothingRunsWithoutBothFiles) {
  Fetch f;
  f.server.Put(kCommon + "Themes.7z", "not needed", kMonday);  // no 7za.exe on the server
  // The archive is on the server, so the missing extractor alone explains the failure. It is
  // requested first, and a file not found ends the request, so the archive is not even asked for.
  EXPECT_FALSE(f.form().fetch.SevenZipExtract(L"테마", L"Themes.7z", f.form().fetch.CommonSetupURL(), L"C:\\Windows\\Resources\\Themes",
                                        setup::SevenZipLayout::Plain, L""));
  EXPECT_TRUE(f.h->Events("program").empty());
  EXPECT_EQ(f.server.Count("HEAD", kCommon + "Themes.7z"), 0) << "the request ended at the missing extractor";
}
