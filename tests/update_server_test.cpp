// The rehearsal's update server: a folder served over HTTP on loopback, and rehearsals against
// the example server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/curl/curl_http.h"
#include "platform/text.h"
#include "rehearse/sums_writer.h"
#include "rehearse/update_server.h"
#include "support/http_fixture.h"
#include "support/machine_builder.h"

namespace fs = std::filesystem;

namespace {

// Data may be called several times for one response, so each piece is appended. Start accepts any
// status; the tests judge that from the returned HttpResponse.
struct Collect : plat::HttpBodyReceiver {
  std::string body;
  bool Start(const plat::HttpResponse&) override { return true; }
  bool Data(const char* b, size_t n) override {
    body.append(b, n);
    return true;
  }
};

// An ofstream does not create folders, so the parents are made first. The stream is a temporary:
// the file is flushed and closed when the statement ends.
void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

struct Served {
  fs::path root = simtest::MakeTempFolder();
  std::unique_ptr<rehearse::UpdateServer> server;
  std::unique_ptr<plat::HttpClient> client = curlhttp::CreateClient();
  Served() {
    Write(root / "FTP/Update/Common/Setup/a.bin", "0123456789");
    Write(root / "FTP/Update/Common/Setup/매뉴얼.chm", "manual");
    Write(root / "secret.txt", "outside");
    std::string error;
    // Only FTP is handed to the server. secret.txt lies beside it, one level up, which makes it
    // the target for the requests that must fail.
    server = rehearse::UpdateServer::Start(root / "FTP", error);
    // gtest's ASSERT macros cannot be used in a constructor, so a failed start leaves by
    // exception, which gtest reports as a failure of the running test.
    if (!server) throw std::runtime_error(error);
  }
  ~Served() {
    client.reset();  // its kept-alive connection would hold the server's stop
    server.reset();
    fs::remove_all(root);
  }
  std::wstring Url(const std::string& path) { return text::FromUtf8(server->Address() + path); }
  // body is overwritten, not appended to, so one string can serve several requests in a row.
  plat::HttpResponse Get(const std::string& path, plat::HttpRange range, std::string& body) {
    Collect c;
    plat::HttpResponse r = client->Get(Url(path), {1000, 5000}, range, c);
    body = c.body;
    return r;
  }
};

}  // namespace

TEST(UpdateServer, HeadAndGetWithTheFilesTime) {
  Served s;
  struct stat st{};
  stat((s.root / "FTP/Update/Common/Setup/a.bin").c_str(), &st);
  // The expected value counts 100 ns units from 1601, while stat counts seconds from 1970;
  // 11644473600 seconds lie between the two, so Unix second 0 gives 116444736000000000. The
  // nanoseconds are left out because an HTTP date carries whole seconds.
  const uint64_t mtime = (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull;

  plat::HttpResponse head = s.client->Head(s.Url("/Update/Common/Setup/a.bin"), {1000, 1000});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.contentLength, 10);
  EXPECT_EQ(head.lastModifiedTime, mtime);

  std::string body;
  plat::HttpResponse get = s.Get("/update/COMMON/setup/A.BIN", {}, body);
  EXPECT_EQ(get.status, 200) << "parts are matched without regard to case";
  EXPECT_TRUE(get.complete);
  EXPECT_EQ(body, "0123456789");
  EXPECT_EQ(s.Get("/Update/Common/Setup/매뉴얼.chm", {}, body).status, 200);
  EXPECT_EQ(body, "manual");
}

TEST(UpdateServer, RangeOnlyForTheSameVersion) {
  Served s;
  const std::wstring lm = s.client->Head(s.Url("/Update/Common/Setup/a.bin"), {1000, 1000}).lastModified;
  std::string body;
  // Offset 4 of ten bytes leaves bytes 4 to 9, six characters. The date goes back exactly as the
  // server sent it.
  plat::HttpResponse r = s.Get("/Update/Common/Setup/a.bin", {4, lm}, body);
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(body, "456789");
  EXPECT_EQ(r.contentRange, L"bytes 4-9/10");
  // A client that holds the start of an older version would join two versions if it got only the
  // tail here; status 200 tells it to begin again.
  r = s.Get("/Update/Common/Setup/a.bin", {4, L"Mon, 01 Jan 2001 00:00:00 GMT"}, body);
  EXPECT_EQ(r.status, 200) << "another version: the whole file";
  EXPECT_EQ(body, "0123456789");
  // Offsets 0 to 9 exist, so 10 is the first one past the end.
  EXPECT_EQ(s.Get("/Update/Common/Setup/a.bin", {10, lm}, body).status, 416);
}

TEST(UpdateServer, NothingOutsideTheFolder) {
  Served s;
  // The text of this path gives nothing away; it can only be refused by looking at where the link
  // leads.
  fs::create_symlink(s.root / "secret.txt", s.root / "FTP/link.txt");
  std::string body;
  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/Update/../../secret.txt", "/link.txt", "/Update", "/nothing"})
    EXPECT_EQ(s.Get(path, {}, body).status, 404) << path;
  // Asked directly, without an HTTP client that could rewrite the backslashes first. An empty path
  // is the refusal.
  EXPECT_TRUE(rehearse::ServedFile(s.root / "FTP", "/Update/Common/Setup/..\\..\\a.bin").empty());
}

// ---- rehearsals against the example update server ----

namespace {

struct Rehearsal {
  int code = -1;
  std::string transcript;
};

// Runs the rehearsal program as a child process and waits for its end. The server argument may be
// a folder or an http address. The arguments stand in single quotes for the shell, so they must
// not contain one themselves.
Rehearsal Rehearse(const std::string& server, const std::string& script = "") {
  static int n = 0;
  // The process id keeps test programs that run at the same time apart, the counter the calls
  // within one of them.
  fs::path work = fs::temp_directory_path() / ("update-rehearsal-" + std::to_string(getpid()) + "-" + std::to_string(n++));
  fs::remove_all(work);
  std::string cmd = std::string(REHEARSE_EXE) + " --machine '" + SOURCE_DIR + "/examples/machines/korean-win7-sp1-64bit' --out '" +
                    (work / "pc").string() + "' --update-server '" + server + "'";
  if (!script.empty()) {
    std::ofstream(work.string() + ".script") << script;
    cmd += " --script '" + work.string() + ".script'";
  }
  // The order matters: stdout is sent to the file first and stderr then follows it, so error
  // messages reach the transcript too.
  cmd += " > '" + work.string() + ".txt' 2>&1";
  int status = std::system(cmd.c_str());
  Rehearsal r;
  // system returns a wait status that still has to be decoded. A child ended by a signal has no
  // exit code and gives -1.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(work.string() + ".txt");
  std::stringstream ss;
  ss << in.rdbuf();
  r.transcript = ss.str();
  fs::remove_all(work);
  fs::remove(work.string() + ".txt");
  fs::remove(work.string() + ".script");
  return r;
}

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A copy of the example server whose SetupVersion.ini announces another stamp.
fs::path ServerAnnouncing(const std::string& stamp) {
  // The caller removes this folder once its rehearsal has ended.
  fs::path copy = simtest::MakeTempFolder();
  fs::copy(UPDATE_SERVER_DIR, copy, fs::copy_options::recursive);
  std::ofstream(copy / "FTP/Update/Common/Setup/SetupVersion.ini", std::ios::binary | std::ios::trunc) << stamp << "\r\n";
  std::vector<fs::path> written;  // the copy's checksum lists again, for the changed file
  std::string error;
  EXPECT_TRUE(rehearse::WriteSums(copy, {}, written, error)) << error;
  return copy;
}

}  // namespace

TEST(UpdateServerRehearsal, TheVersionCheckFetchesOverHttpAndGoesOn) {
  Rehearsal r = Rehearse(UPDATE_SERVER_DIR);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Has(r.transcript, "download HEAD http://127.0.0.1:")) << r.transcript;
  // The 14 bytes are the twelve characters of 0001.00.00.5 and a two-character line end.
  EXPECT_TRUE(Has(r.transcript, "/FTP/Update/Common/Setup/SetupVersion.ini -> 200, 14 bytes")) << r.transcript;
  EXPECT_TRUE(Has(r.transcript, "progress: TOVI Tavelo Mart Setup 다운로드 중...")) << r.transcript;
  EXPECT_TRUE(Has(r.transcript, "bar [####################] 100%  14 of 14 bytes")) << r.transcript;
  EXPECT_TRUE(Has(r.transcript, "step CheckSetupVersion: the server announces 0001.00.00.5, this setup is 0001.00.00.5: go on")) << r.transcript;
  EXPECT_FALSE(Has(r.transcript, "새 버전이 등록되었습니다")) << r.transcript;
  EXPECT_TRUE(Has(r.transcript, "the technician closes the window")) << r.transcript;
}

TEST(UpdateServerRehearsal, ANewerSetupOnTheServerEndsTheProgram) {
  // Compared as plain text, 10 would sort before 5 and this stamp would look older than the
  // setup's own.
  fs::path server = ServerAnnouncing("0001.00.00.10");
  Rehearsal r = Rehearse(server.string());
  fs::remove_all(server);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Has(r.transcript, "TOVI Tavelo Mart Setup 새 버전이 등록되었습니다.")) << r.transcript;
  EXPECT_FALSE(Has(r.transcript, "the technician closes the window")) << "the program ended by itself:\n" << r.transcript;
  EXPECT_TRUE(Has(r.transcript, "program ended, exit code 0")) << r.transcript;
}

TEST(UpdateServerRehearsal, AStoppedServerLetsTheSetupGoOn) {
  int port;
  {  // a port nobody listens on any more
    std::string error;
    // The server is a temporary: its port is read, then the end of the statement destroys it.
    port = rehearse::UpdateServer::Start(UPDATE_SERVER_DIR, error)->port();
  }
  Rehearsal r = Rehearse("http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Has(r.transcript, "step CheckSetupVersion: no version from the update server: go on")) << r.transcript;
  EXPECT_TRUE(Has(r.transcript, "the technician closes the window")) << r.transcript;
}

TEST(UpdateServerRehearsal, RefusesWhatIsNeitherFolderNorAddress) {
  Rehearsal r = Rehearse("no-such-folder");
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(Has(r.transcript, "neither a folder nor an http:// address")) << r.transcript;
}

TEST(UpdateServerRehearsal, TheTechnicianCancelsTheStartUpDownload) {
  testing_support::HttpFixture slow;
  slow.Put("/FTP/Update/Common/Setup/SetupVersion.ini", testing_support::PatternBytes(400000), "Mon, 14 Dec 2026 03:04:05 GMT");
  // 400000 bytes in pieces of 4000 make 100 pieces, 20 ms apart, so the click at 500 comes while
  // the body is still arriving.
  slow.Misbehave({.path = "/FTP/Update/Common/Setup/SetupVersion.ini", .trickleBytes = 4000, .trickleMs = 20});  // 2 s
  Rehearsal r = Rehearse(text::ToUtf8(slow.Address()), "at 500 click CloseButton\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Has(r.transcript, "state: close requested")) << r.transcript;
  EXPECT_TRUE(Has(r.transcript, "/FTP/Update/Common/Setup/SetupVersion.ini -> 200")) << r.transcript;
  EXPECT_TRUE(Has(r.transcript, "ms: cancelled")) << r.transcript;
  EXPECT_TRUE(Has(r.transcript, "step CheckSetupVersion: no version from the update server: go on")) << r.transcript;
  EXPECT_FALSE(Has(r.transcript, "the technician closes the window")) << "the click closed it:\n" << r.transcript;
}
