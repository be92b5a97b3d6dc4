// martsetup-rehearse --check-release: the content check of an update server, the rehearsals of
// every profile with every script against it (in parallel, each in a process of its own), and
// the report.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "fetch/download.h"
#include "platform/curl/curl_http.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_profile.h"
#include "platform/sim/sim_programs.h"
#include "platform/text.h"
#include "rehearse/release_check.h"
#include "rehearse/update_server.h"

namespace fs = std::filesystem;

namespace rehearse {

namespace {

const char kUsage[] =
    "usage: martsetup-rehearse --check-release <folder|address> [--profiles <folder> --scripts <folder>]\n"
    "                          [--report <folder>] [--trusted-signers <thumbprints>] [--ca-file <pem>]\n"
    "                          [--setup-version <stamp>] [--jobs <n>] [--sums-key <file>]\n"
    "                          [--expect <file>]\n";
const char kReportMarker[] = ".martsetup-release-check";

struct Options {
  std::string server, profiles, scripts, report, trustedSigners, caFile, setupVersion, jobs, sumsKey, expect;
};

int Usage(const std::string& message) {
  fprintf(stderr, "martsetup-rehearse: %s\n%s", message.c_str(), kUsage);
  return 2;
}

bool Parse(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string* target = a == "--check-release" ? &o.server : a == "--profiles" ? &o.profiles : a == "--scripts" ? &o.scripts
                          : a == "--report" ? &o.report : a == "--trusted-signers" ? &o.trustedSigners : a == "--ca-file" ? &o.caFile
                          : a == "--setup-version" ? &o.setupVersion : a == "--jobs" ? &o.jobs : a == "--sums-key" ? &o.sumsKey
                          : a == "--expect" ? &o.expect : nullptr;
    if (!target) return (error = "unknown option " + a + " with --check-release"), false;
    if (i + 1 >= argc) return (error = a + " needs a value"), false;
    *target = argv[++i];
  }
  std::error_code ec;
  if (o.server.empty()) error = "--check-release needs a folder or an address";
  else if (!fs::is_directory(o.server, ec) && o.server.rfind("http://", 0) != 0 && o.server.rfind("https://", 0) != 0)
    error = "--check-release " + o.server + " is neither a folder nor an http:// address";
  else if (o.profiles.empty() != o.scripts.empty()) error = "--profiles and --scripts go together";
  else if (!o.profiles.empty() && !fs::is_directory(o.profiles, ec)) error = "--profiles " + o.profiles + " is not a folder";
  else if (!o.scripts.empty() && !fs::is_directory(o.scripts, ec)) error = "--scripts " + o.scripts + " is not a folder";
  else if (!o.jobs.empty() && (o.jobs.size() > 3 || o.jobs.find_first_not_of("0123456789") != std::string::npos || std::stoi(o.jobs) == 0))
    error = "--jobs needs a number from 1 to 999";
  else if (!o.caFile.empty() && !fs::is_regular_file(o.caFile, ec)) error = "--ca-file " + o.caFile + " is not a file";
  else if (!o.sumsKey.empty() && !fs::is_regular_file(o.sumsKey, ec)) error = "--sums-key " + o.sumsKey + " is not a file";
  else if (!o.expect.empty() && o.profiles.empty()) error = "--expect needs --profiles and --scripts";
  else if (!o.expect.empty() && !fs::is_regular_file(o.expect, ec)) error = "--expect " + o.expect + " is not a file";
  else if (!o.setupVersion.empty() && !setup::IsFourNumberStamp(text::FromUtf8(o.setupVersion)))
    error = "--setup-version " + o.setupVersion + " is no four-number stamp";
  return error.empty();
}

// The report folder: new, empty, or an earlier report's (its runs replaced).
bool PrepareReport(const std::string& report, std::string& error) {
  std::error_code ec;
  if (fs::exists(report, ec)) {
    bool empty = fs::is_directory(report, ec) && fs::is_empty(report, ec);
    if (!empty && !fs::exists(fs::path(report) / kReportMarker, ec)) {
      error = "--report " + report + " exists and is not an earlier report's folder: choose another";
      return false;
    }
    fs::remove_all(fs::path(report) / "runs", ec);
  }
  fs::create_directories(report, ec);
  if (ec) {
    error = "cannot make --report " + report + ": " + ec.message();
    return false;
  }
  std::ofstream(fs::path(report) / kReportMarker) << "written by martsetup-rehearse --check-release\n";
  return true;
}

std::vector<fs::path> Profiles(const std::string& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_directory() && fs::is_regular_file(e.path() / "machine.ini")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<fs::path> Scripts(const std::string& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".txt") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The version stamp of the setup a profile rehearses ([Setup] FileVersion, 1.0.0.0 when not
// given); empty when the profile's setup has none.
std::wstring ProfileSetupVersion(const fs::path& profile) {
  std::string bytes;
  if (!sim::ReadHostFile(profile / "machine.ini", bytes)) return L"";
  std::wstring v = sim::IniText(sim::DecodeText(bytes, 1252)).Get(L"Setup", L"FileVersion").value_or(L"1.0.0.0");
  v = text::Trim(v.substr(0, v.find(L';')));
  return text::EqualsNoCase(v, L"none") ? L"" : v;
}

// Runs one rehearsal as a process of its own, its output into transcript; its exit code.
int RunRehearsal(const std::vector<std::string>& argv, const fs::path& transcript) {
  int out = open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return -1;
  int code = sim::RunHostProgram(argv, out, true);
  close(out);
  return code;
}

// Starts rehearsals without starting the program again: a launcher is a copy of this process,
// made while it has no other thread, with its libraries loaded and libcurl and OpenSSL set up,
// that makes a copy of itself for each rehearsal it is asked for (which runs the rehearsal's own
// main function, its output into the transcript) and answers with its exit code. A process
// started anew pays for loading its libraries and setting them up at every rehearsal.
class Launcher {
 public:
  // Forks the launcher; false when it could not be had (rehearsals then start the program).
  // earlier: the launchers started before, whose pipes the new one must not hold open.
  bool Start(RehearsalEntry rehearse, const std::vector<std::unique_ptr<Launcher>>& earlier) {
    int toLauncher[2], fromLauncher[2];
    if (pipe2(toLauncher, O_CLOEXEC) != 0) return false;
    if (pipe2(fromLauncher, O_CLOEXEC) != 0) {
      close(toLauncher[0]), close(toLauncher[1]);
      return false;
    }
    fflush(stdout);
    fflush(stderr);
    pid_ = fork();
    if (pid_ == 0) {
      close(toLauncher[1]);
      close(fromLauncher[0]);
      for (const auto& other : earlier) close(other->requests_), close(other->answers_);
      Serve(toLauncher[0], fromLauncher[1], rehearse);
    }
    close(toLauncher[0]);
    close(fromLauncher[1]);
    if (pid_ < 0) {
      close(toLauncher[1]), close(fromLauncher[0]);
      return false;
    }
    requests_ = toLauncher[1];
    answers_ = fromLauncher[0];
    return true;
  }
  ~Launcher() {
    if (pid_ <= 0) return;
    close(requests_);  // the launcher ends when its requests end
    close(answers_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // The rehearsal of argv (argv[0] the program), its output into transcript; its exit code, -1
  // when it could not run. One caller at a time.
  int Run(const std::vector<std::string>& argv, const fs::path& transcript) {
    std::vector<std::string> request{transcript.string()};
    request.insert(request.end(), argv.begin(), argv.end());
    int32_t code = -1;
    if (!WriteStrings(requests_, request) || !ReadAll(answers_, &code, sizeof code)) return -1;
    return code;
  }

 private:
  [[noreturn]] static void Serve(int requests, int answers, RehearsalEntry rehearse) {
    for (std::vector<std::string> request; ReadStrings(requests, request);) {
      int32_t code = -1;
      pid_t child = fork();
      if (child == 0) {
        close(requests);
        close(answers);
        int out = open(request[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) _exit(127);
        dup2(out, 1);
        dup2(out, 2);
        close(out);
        std::vector<char*> argv;
        for (size_t i = 1; i < request.size(); ++i) argv.push_back(request[i].data());
        argv.push_back(nullptr);
        int status = rehearse(static_cast<int>(argv.size() - 1), argv.data());
        fflush(stdout);
        fflush(stderr);
        _exit(status & 0xff);
      }
      int status = 0;
      if (child > 0) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) != 127) code = WEXITSTATUS(status);
      }
      if (!WriteAll(answers, &code, sizeof code)) break;
    }
    _exit(0);
  }

  static bool WriteAll(int fd, const void* bytes, size_t count) {
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
      ssize_t n = write(fd, p, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n, count -= static_cast<size_t>(n);
    }
    return true;
  }
  static bool ReadAll(int fd, void* bytes, size_t count) {
    char* p = static_cast<char*>(bytes);
    while (count > 0) {
      ssize_t n = read(fd, p, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n, count -= static_cast<size_t>(n);
    }
    return true;
  }
  // A request: how many strings, then each as its length and its bytes.
  static bool WriteStrings(int fd, const std::vector<std::string>& strings) {
    std::string bytes;
    auto put = [&bytes](uint32_t n) { bytes.append(reinterpret_cast<const char*>(&n), sizeof n); };
    put(static_cast<uint32_t>(strings.size()));
    for (const std::string& s : strings) {
      put(static_cast<uint32_t>(s.size()));
      bytes += s;
    }
    return WriteAll(fd, bytes.data(), bytes.size());
  }
  static bool ReadStrings(int fd, std::vector<std::string>& strings) {
    uint32_t count = 0;
    if (!ReadAll(fd, &count, sizeof count) || count == 0 || count > 4096) return false;
    strings.assign(count, std::string());
    for (std::string& s : strings) {
      uint32_t length = 0;
      if (!ReadAll(fd, &length, sizeof length) || length > (1u << 20)) return false;
      s.resize(length);
      if (length && !ReadAll(fd, s.data(), length)) return false;
    }
    return true;
  }

  pid_t pid_ = -1;
  int requests_ = -1, answers_ = -1;
};

std::vector<plat::JournalEvent> ReadJournal(const fs::path& file) {
  std::vector<plat::JournalEvent> out;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);)
    if (auto e = ParseJournalJsonLine(line)) out.push_back(std::move(*e));
  return out;
}

// The tool's own complaint, the last "martsetup-rehearse: " line of the transcript.
std::wstring ToolComplaint(const fs::path& transcript) {
  std::ifstream in(transcript, std::ios::binary);
  std::string last;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("martsetup-rehearse: ", 0) == 0) last = line.substr(20);
  return text::FromUtf8(last);
}

struct Job {
  fs::path profile, script;
};

// launchers: one per worker, or none (each rehearsal then starts the program anew).
std::vector<RunResult> RunMatrix(const std::vector<Job>& jobs, const std::string& address, const fs::path& report, const fs::path& work,
                                 unsigned workers, std::vector<std::unique_ptr<Launcher>>& launchers) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<RunResult> results(jobs.size());
  std::atomic<size_t> next{0};
  std::mutex printing;
  auto worker = [&](Launcher* launcher) {
    for (size_t i; (i = next++) < jobs.size();) {
      const Job& j = jobs[i];
      const std::string p = j.profile.filename().string(), s = j.script.stem().string();
      const fs::path rel = fs::path("runs") / p / (s + ".txt");
      const fs::path state = work / "runs" / p / s, journal = work / "runs" / p / (s + ".jsonl");
      fs::create_directories(report / rel.parent_path());
      fs::create_directories(state.parent_path());
      const std::vector<std::string> argv{self, "--machine", j.profile.string(), "--script", j.script.string(), "--out", state.string(), "--json",
                                          journal.string(), "--update-server", address};
      int code = launcher ? launcher->Run(argv, report / rel) : RunRehearsal(argv, report / rel);
      RunResult& r = results[i];
      r.profile = text::FromUtf8(p);
      r.script = text::FromUtf8(s);
      r.transcript = text::FromUtf8(rel.generic_string());
      r.outcome = ClassifyRun(ReadJournal(journal), code, code == 2 || code < 0 ? ToolComplaint(report / rel) : L"");
      std::error_code ec;
      fs::remove_all(state, ec);  // the end state is large; the transcript tells what happened
      std::lock_guard<std::mutex> lock(printing);
      printf("rehearsed %s × %s: %s\n", p.c_str(), s.c_str(), text::ToUtf8(r.outcome.Summary()).c_str());
      fflush(stdout);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(jobs.size()))); ++w)
    threads.emplace_back(worker, w < launchers.size() ? launchers[w].get() : nullptr);
  for (std::thread& t : threads) t.join();
  return results;
}

bool WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

}  // namespace

int CheckReleaseMain(int argc, char** argv, RehearsalEntry rehearse) {
  Options o;
  std::string error;
  if (!Parse(argc, argv, o, error)) return Usage(error);
  if (!o.report.empty() && !PrepareReport(o.report, error)) return Usage(error);

  std::string tmpl = (fs::temp_directory_path() / "martsetup-release-check-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return Usage("cannot make a temporary folder");
  const fs::path work = tmpl;
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{work};
  const fs::path report = o.report.empty() ? work / "report" : fs::path(o.report);

  // The launchers of the rehearsals, made now, while this process has no other thread (the
  // update server below starts some), with libcurl, the system's roots and OpenSSL's SHA-256 set
  // up once for all of them.
  // A rehearsal waits on the update server and on the host's 7-Zip for much of its time: twice
  // as many at once as there are cores keeps the cores busy.
  const unsigned workers = o.jobs.empty() ? 2 * std::max(1u, std::thread::hardware_concurrency()) : static_cast<unsigned>(std::stoi(o.jobs));
  std::vector<std::unique_ptr<Launcher>> launchers;
  if (!o.profiles.empty()) {
    curlhttp::SystemRootsPem();
    sim::Sha256Hex("");
    for (unsigned w = 0; w < workers; ++w) {
      auto launcher = std::make_unique<Launcher>();
      if (!launcher->Start(rehearse, launchers)) break;
      launchers.push_back(std::move(launcher));
    }
  }

  std::unique_ptr<UpdateServer> server;
  std::string address = o.server;
  while (address.size() > 1 && address.back() == '/') address.pop_back();
  if (fs::is_directory(o.server)) {
    if (!(server = UpdateServer::Start(o.server, error))) return Usage("--check-release: " + error);
    address = server->Address();
    printf("update server: %s served at %s\n", o.server.c_str(), address.c_str());
  }

  ContentOptions content;
  for (const std::wstring& t : text::Split(text::FromUtf8(o.trustedSigners), L','))
    if (!text::Trim(t).empty()) content.trustedSigners.push_back(text::Trim(t));
  content.caFile = o.caFile;
  content.sumsKey = o.sumsKey;
  std::vector<fs::path> profiles, scripts;
  if (!o.profiles.empty()) {
    profiles = Profiles(o.profiles);
    scripts = Scripts(o.scripts);
    if (profiles.empty()) return Usage("--profiles " + o.profiles + " holds no machine profile (a folder with machine.ini)");
    if (scripts.empty()) return Usage("--scripts " + o.scripts + " holds no script (*.txt)");
  }
  std::vector<Expectation> expectations;
  if (!o.expect.empty()) {
    std::string bytes;
    std::wstring why;
    std::optional<std::vector<Expectation>> read = sim::ReadHostFile(o.expect, bytes) ? ParseExpectations(bytes, why) : std::nullopt;
    if (!read) return Usage("--expect " + o.expect + ": " + (why.empty() ? std::string("cannot be read") : text::ToUtf8(why)));
    expectations = std::move(*read);
  }
  if (!o.setupVersion.empty()) content.setupVersions.push_back(text::FromUtf8(o.setupVersion));
  else
    for (const fs::path& p : profiles)
      if (std::wstring v = ProfileSetupVersion(p); !v.empty()) content.setupVersions.push_back(v);

  ReleaseReport r;
  r.server = text::FromUtf8(o.server);
  r.findings = CheckServerContent(address, content, work / "content");

  if (!profiles.empty()) {
    std::vector<Job> jobs;
    for (const fs::path& p : profiles) r.profiles.push_back(text::FromUtf8(p.filename().string()));
    for (const fs::path& s : scripts) r.scripts.push_back(text::FromUtf8(s.stem().string()));
    for (const fs::path& p : profiles)
      for (const fs::path& s : scripts) jobs.push_back({p, s});
    r.runs = RunMatrix(jobs, address, report, work, workers, launchers);
    for (RunResult& run : r.runs) run.expected = ExpectedKind(expectations, run.profile, run.script);
  }

  const std::string md = MarkdownReport(r);
  printf("\n%s", md.c_str());
  if (!o.report.empty()) {
    if (!WriteFile(report / "release-check.md", md) || !WriteFile(report / "release-check.html", HtmlReport(r))) {
      fprintf(stderr, "martsetup-rehearse: could not write the report into %s\n", o.report.c_str());
      return 2;
    }
    printf("\nreport: %s\n", (report / "release-check.md").c_str());
  }
  return r.passed() ? 0 : 1;
}

}  // namespace rehearse
