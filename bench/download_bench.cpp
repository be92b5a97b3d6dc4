// martsetup-fetch-bench: the setup's own download path (DownloadFiles: libcurl, the streamed
// file, the simulated PC's files) fetching files from an update server, as one process that a
// benchmark can time and measure beside `curl -o`.
//
//   martsetup-fetch-bench --server ADDRESS --files NAME[,NAME...] --pc FOLDER [--folder PATH] [--twice]
//
// The files are fetched from ADDRESS/PATH/ (PATH: FTP/Update/Common/Setup unless given; a folder
// with a SHA256SUMS has every file checked against it) into the source folder C:\Src\ of a
// simulated PC: one made in FOLDER when it is empty, or the one an earlier run made there (so
// that a benchmark times the download, not the making of a PC; a copy of a file already in
// C:\Src\ is kept when current). What was fetched stays there: deleting it is not part of the
// download, and `curl -o` is not timed deleting its file either. Prints "files=N body-bytes=B ms=T" for the call,
// and with --twice the same for a second call made while every copy is current. Exit code 0
// when every file arrived both times.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/setup_main.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "ui/headless/headless_host.h"

namespace fs = std::filesystem;

namespace {

struct Run {
  size_t files = 0, arrived = 0;
  int64_t bodyBytes = 0;
  int heads = 0, gets = 0;
};

class Count : public plat::JournalSink {
 public:
  void Write(const plat::JournalEvent& e) override {
    if (e.type != "download") return;
    if (e.Get("method") == L"HEAD") ++run.heads;
    if (e.Get("method") == L"GET") {
      ++run.gets;
      run.bodyBytes += std::wcstoll(e.Get("bytes").c_str(), nullptr, 10);
    }
  }
  Run run;
};

int Usage() {
  fprintf(stderr, "usage: martsetup-fetch-bench --server ADDRESS --files NAME[,NAME...] --pc FOLDER [--folder PATH] [--twice]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string server, files, folder, serverFolder = "FTP/Update/Common/Setup";
  bool twice = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--server" && i + 1 < argc) server = argv[++i];
    else if (a == "--files" && i + 1 < argc) files = argv[++i];
    else if (a == "--pc" && i + 1 < argc) folder = argv[++i];
    else if (a == "--folder" && i + 1 < argc) serverFolder = argv[++i];
    else if (a == "--twice") twice = true;
    else return Usage();
  }
  if (server.empty() || files.empty() || folder.empty()) return Usage();
  std::error_code ec;
  fs::create_directories(folder, ec);
  const bool made = fs::exists(fs::path(folder) / "machine.ini", ec);  // by an earlier run: used again
  if (!made && !fs::is_empty(folder, ec)) return fprintf(stderr, "--pc %s is neither empty nor a PC of an earlier run\n", folder.c_str()), 2;
  if (!made) std::ofstream(fs::path(folder) / "machine.ini") << "[Windows]\r\nVersion=6.1.7601\r\nServicePack=1\r\nLanguageId=0x0412\r\n";
  std::string error;
  auto pc = sim::SimPlatform::Open(folder, error);
  if (!pc) return fprintf(stderr, "profile: %s\n", error.c_str()), 1;
  plat::Journal journal;
  Count count;
  journal.AddSink(&count);
  pc->UseJournal(journal);

  setup::Settings settings;
  settings.updateServerAddress = text::FromUtf8(server);
  ui::HeadlessHost host;
  setup::TSetupMainForm form(*pc, settings, {});
  form.SetHost(&host);
  form.FillCaptionsAndLists();
  form.run.SourceFolder = L"C:\\Src\\";
  pc->CreateFolder(L"C:\\Src");
  std::vector<std::wstring> names = text::Split(text::FromUtf8(files), L',');

  int status = 0;
  for (int pass = 0; pass < (twice ? 2 : 1); ++pass) {
    count.run = Run{};
    auto t0 = std::chrono::steady_clock::now();
    setup::THTTPResult results;
    form.fetch.DownloadFiles(L"", names, true, settings.updateServerAddress + L"/" + text::FromUtf8(serverFolder) + L"/", results);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    size_t arrived = 0;
    for (bool r : results) arrived += r;
    printf("%s files=%zu arrived=%zu heads=%d gets=%d body-bytes=%lld ms=%lld\n", pass ? "second" : "first", names.size(), arrived,
           count.run.heads, count.run.gets, static_cast<long long>(count.run.bodyBytes), static_cast<long long>(ms));
    if (arrived != names.size()) status = 1;
  }
  pc->SetJournal(nullptr);
  return status;
}
