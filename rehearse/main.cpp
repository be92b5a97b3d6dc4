// martsetup-rehearse: runs the setup on a simulated store PC.
//
//   martsetup-rehearse --machine <profile folder> [--script <file>] [--out <folder>]
//                      [--json <file>] [--update-server <folder|address>]
//                      [--update-server-cert <pem> --update-server-key <pem>]
//                      [--max-restarts <n>] [--restart] [--plan] [-- <setup's own arguments>]
//
// The profile is copied into the output folder (a new temporary folder when --out is not
// given), the setup runs there, and the PC's end state stays there in the profile's format.
// --plan: the setup runs its start-up and the script up to the install button (or the answer to
// /uninstall's question), then records the plan of what it would copy or remove and ends there.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
// --update-server: a folder is served over HTTP on loopback for the run and the setup's
// UpdateServerAddress points at it; an address is used as it is. With a certificate and its key
// the folder is served over HTTPS (the profile's [TrustedRoots] must hold its root).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "core/settings.h"
#include "rehearse/exit_status.h"
#include "rehearse/rehearsal.h"
#include "rehearse/release_check.h"
#include "rehearse/sums_writer.h"
#include "rehearse/update_server.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: martsetup-rehearse --machine <profile folder> [--script <file>] [--out <folder>]\n"
    "                          [--json <file>] [--update-server <folder|address>]\n"
    "                          [--update-server-cert <pem> --update-server-key <pem>]\n"
    "                          [--max-restarts <n>] [--restart] [--plan] [-- <setup's own arguments>]\n"
    "       martsetup-rehearse --check-release <folder|address> [--profiles <folder> --scripts <folder>]\n"
    "                          [--report <folder>] [--trusted-signers <thumbprints>] [--ca-file <pem>]\n"
    "                          [--setup-version <stamp>] [--jobs <n>]\n";
const char kMarker[] = ".martsetup-rehearsal";

struct Options {
  std::string machine, script, out, json, updateServer, maxRestarts = "3";
  std::string updateServerCert, updateServerKey;
  std::vector<std::wstring> setupArgs;
  bool restartFirst = false;  // --restart: the PC restarts first and its logon starts the setup
  bool planOnly = false;      // --plan: the plan is shown at the install button, nothing applied
};

int Fail(const std::string& message) {
  fprintf(stderr, "martsetup-rehearse: %s\n", message.c_str());
  return 2;
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      for (++i; i < argc; ++i) o.setupArgs.push_back(text::FromUtf8(argv[i]));
      break;
    }
    if (a == "--restart" || a == "--plan") {
      (a == "--plan" ? o.planOnly : o.restartFirst) = true;
      continue;
    }
    std::string* target = a == "--machine" ? &o.machine : a == "--script" ? &o.script : a == "--out" ? &o.out : a == "--json" ? &o.json
                          : a == "--update-server" ? &o.updateServer : a == "--max-restarts" ? &o.maxRestarts
                          : a == "--update-server-cert" ? &o.updateServerCert : a == "--update-server-key" ? &o.updateServerKey : nullptr;
    if (!target) {
      error = "unknown option " + a;
      return false;
    }
    if (i + 1 >= argc) {
      error = a + " needs a value";
      return false;
    }
    *target = argv[++i];
  }
  if (o.machine.empty()) error = "--machine is required";
  else if (o.maxRestarts.empty() || o.maxRestarts.size() > 4 || o.maxRestarts.find_first_not_of("0123456789") != std::string::npos)
    error = "--max-restarts needs a number from 0 to 9999";
  return error.empty();
}

// The path made absolute and free of "." and "..", with symbolic links of its existing part resolved.
fs::path Resolved(const std::string& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? fs::absolute(p).lexically_normal() : r;
}

// inner is outer or lies below it.
bool Within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin(), o = outer.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Everything that can be checked before anything is copied or run. Nothing is made here.
bool CheckOptions(const Options& o, std::string& error) {
  std::error_code ec;
  fs::path machine = Resolved(o.machine);
  if (!fs::is_directory(machine, ec) || !fs::is_regular_file(machine / "machine.ini", ec)) {
    error = "--machine " + o.machine + " is not a machine profile (no machine.ini)";
    return false;
  }
  if (!o.script.empty() && !fs::is_regular_file(o.script, ec)) {
    error = "--script " + o.script + " is not a file";
    return false;
  }
  if (!o.out.empty()) {
    fs::path out = Resolved(o.out);
    if (Within(out, machine) || Within(machine, out)) {
      error = "--out " + o.out + " is the profile, inside it or holds it: the profile would be overwritten";
      return false;
    }
    if (fs::exists(out, ec)) {
      bool empty = fs::is_directory(out, ec) && fs::is_empty(out, ec);
      if (!empty && !fs::exists(out / kMarker, ec)) {
        error = "--out " + o.out + " exists and is not an earlier rehearsal's folder: choose another";
        return false;
      }
    }
  }
  if (!o.json.empty()) {
    fs::path json = Resolved(o.json);
    if (Within(json, machine)) {
      error = "--json " + o.json + " is inside the profile";
      return false;
    }
    if (!o.out.empty() && Within(json, Resolved(o.out))) {
      error = "--json " + o.json + " is inside the output folder, which the rehearsal replaces";
      return false;
    }
    if (fs::is_directory(json, ec)) {
      error = "--json " + o.json + " is a folder";
      return false;
    }
  }
  if (!o.updateServer.empty() && !fs::is_directory(o.updateServer, ec) && o.updateServer.rfind("http://", 0) != 0 &&
      o.updateServer.rfind("https://", 0) != 0) {
    error = "--update-server " + o.updateServer + " is neither a folder nor an http:// address";
    return false;
  }
  if (!o.updateServerCert.empty() || !o.updateServerKey.empty()) {
    if (o.updateServerCert.empty() || o.updateServerKey.empty()) error = "--update-server-cert and --update-server-key go together";
    else if (!fs::is_directory(o.updateServer, ec)) error = "--update-server-cert needs --update-server <folder>";
    else if (!fs::is_regular_file(o.updateServerCert, ec)) error = "--update-server-cert " + o.updateServerCert + " is not a file";
    else if (!fs::is_regular_file(o.updateServerKey, ec)) error = "--update-server-key " + o.updateServerKey + " is not a file";
    if (!error.empty()) return false;
  }
  return true;
}

// Opens --json and proves that it takes bytes (a full disk or /dev/full does not), leaving a
// file empty. Null with the reason when it cannot be written.
FILE* OpenJson(const std::string& path, std::string& error) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot write --json " + path + ": " + strerror(errno);
    return nullptr;
  }
  bool ok = fputc('\n', f) != EOF && fflush(f) == 0;
  int why = errno;
  struct stat st {};
  if (ok && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) ok = ftruncate(fileno(f), 0) == 0 && fseek(f, 0, SEEK_SET) == 0;
  if (!ok) {
    error = "cannot write --json " + path + ": " + strerror(why ? why : errno);
    fclose(f);
    return nullptr;
  }
  return f;
}

// The output folder: new, empty, or an earlier rehearsal's (CheckOptions made sure), filled
// with a copy of the profile. A failed copy leaves no output folder behind; the profile is
// only read.
bool PrepareOutFolder(Options& o, std::string& error) {
  std::error_code ec;
  if (o.out.empty()) {
    fs::path base = fs::temp_directory_path(ec) / "martsetup-rehearsal-XXXXXX";
    std::string tmpl = base.string();
    if (!mkdtemp(tmpl.data())) {
      error = "cannot make a temporary folder";
      return false;
    }
    o.out = tmpl;
  } else if (fs::exists(o.out, ec)) {
    fs::remove_all(o.out, ec);
  }
  fs::create_directories(o.out, ec);
  if (!ec) fs::copy(o.machine, o.out, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = "cannot copy the profile into " + o.out + ": " + ec.message();
    std::error_code ignored;
    fs::remove_all(o.out, ignored);
    return false;
  }
  // The copied folders keep their profile's times, as a copy that keeps times does: the
  // simulated PC keeps the listing of a folder that has not changed lately (and would list every
  // folder of a profile copied a moment ago again at every path it looks up).
  for (auto it = fs::recursive_directory_iterator(o.machine, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (!it->is_directory(ignored) || it->is_symlink(ignored)) continue;
    fs::path copy = fs::path(o.out) / fs::relative(it->path(), o.machine, ignored);
    fs::file_time_type time = fs::last_write_time(it->path(), ignored);
    if (!ignored) fs::last_write_time(copy, time, ignored);
  }
  std::ofstream(fs::path(o.out) / kMarker) << "written by martsetup-rehearse\n";
  return true;
}

}  // namespace

// One rehearsal (and --write-sums): everything but the release check.
int RehearsalMain(int argc, char** argv) {
  // --write-sums <server folder> [--sign-key <private key pem>]: the checksum lists, and nothing else.
  if (argc > 1 && std::string(argv[1]) == "--write-sums") return rehearse::WriteSumsCommand(argc, argv);

  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, o, error)) return Fail(error + "\n" + kUsage);
  if (!CheckOptions(o, error)) return Fail(error);
  if (o.restartFirst)
    for (const auto& [name, value] : setup::SplitCommandLine(o.setupArgs).switches)
      if (!setup::IsSettingSwitch(name))
        return Fail("--restart: the setup started at the logon takes its switches from its RunOnce entry; after -- only "
                    "the settings (/UpdateServerAddress=, /DatabasePassword=, /TitleWebAddress=, /TrustedSumsKey=) may stand, not /" +
                    text::ToUtf8(name));

  rehearse::Script script;
  if (!o.script.empty()) {
    std::string bytes;
    if (!sim::ReadHostFile(o.script, bytes)) return Fail("cannot read the script " + o.script);
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    std::wstring why;
    if (!rehearse::ParseScript(text::FromUtf8(bytes), script, why)) return Fail(o.script + ": " + text::ToUtf8(why));
  }
  FILE* json = nullptr;
  if (!o.json.empty() && !(json = OpenJson(o.json, error))) return Fail(error);
  if (!PrepareOutFolder(o, error)) {
    if (json) fclose(json);
    return Fail(error);
  }

  std::unique_ptr<sim::SimPlatform> pc = sim::SimPlatform::Open(o.out, error);
  if (!pc) {
    // An unreadable profile: nothing ran, so the copy goes again.
    std::error_code ignored;
    fs::remove_all(o.out, ignored);
    if (json) fclose(json);
    return Fail("cannot open the profile: " + error);
  }

  // The update server: a folder served here for the run, or an address used as it is.
  std::unique_ptr<rehearse::UpdateServer> server;
  if (!o.updateServer.empty()) {
    std::string address = o.updateServer;
    if (fs::is_directory(o.updateServer)) {
      if (!(server = rehearse::UpdateServer::Start(o.updateServer, error, 0, {o.updateServerCert, o.updateServerKey}))) {
        std::error_code ignored;
        fs::remove_all(o.out, ignored);
        if (json) fclose(json);
        return Fail("--update-server: " + error);
      }
      address = server->Address();
      printf("update server: %s served at %s\n", o.updateServer.c_str(), address.c_str());
    }
    o.setupArgs.push_back(L"/UpdateServerAddress=" + text::FromUtf8(address));
  }

  plat::Journal journal;
  rehearse::TranscriptSink transcript(stdout);
  rehearse::JsonLinesSink jsonSink(json);
  journal.AddSink(&transcript);
  if (json) journal.AddSink(&jsonSink);
  journal.SetClock([&pc] { return pc->VirtualNow(); });
  pc->SetJournal(&journal);

  printf("rehearsal of %s in %s\n", o.machine.c_str(), o.out.c_str());
  rehearse::Rehearsal rehearsal(*pc, std::move(script));
  transcript.SetAnswerSource([&rehearsal] { return rehearsal.lastAnswerBy(); });
  rehearsal.maxRestarts = std::stoi(o.maxRestarts);
  rehearsal.planOnly = o.planOnly;
  int code = o.restartFirst ? rehearsal.RunAfterRestart(o.setupArgs) : rehearsal.Run(o.setupArgs);
  for (const std::wstring& unused : rehearsal.Unused()) printf("note: %s\n", text::ToUtf8(unused).c_str());
  if (!pc->Save()) fprintf(stderr, "martsetup-rehearse: could not write the end state into %s\n", o.out.c_str());
  printf("end state of the PC: %s\n", o.out.c_str());
  // The setup's full exit code, which the process status cannot carry whole: the JSON's last
  // record and the transcript's last line.
  bool ran = code != rehearse::Rehearsal::kNoSetupRan;
  int status = !ran ? rehearse::kStatusNoSetupRan
               : rehearsal.restartLimitReached() ? rehearse::kStatusRestartLimit
                                                 : rehearse::ProcessStatusFor(code);
  if (json) {
    plat::JournalEvent result{"result", {{"code", ran ? std::to_wstring(code) : L"none"}, {"status", std::to_wstring(status)}}, pc->VirtualNow()};
    jsonSink.Write(result);
    bool written = !ferror(json);
    if (fclose(json) != 0 || !written) return Fail("could not write all of --json " + o.json);
  }
  if (rehearsal.restartLimitReached())
    fprintf(stderr, "martsetup-rehearse: the setup restarted Windows more than --max-restarts %d times: stopped\n", rehearsal.maxRestarts);
  if (!ran) fprintf(stderr, "martsetup-rehearse: --restart: the logon started no setup\n");
  if (ran) printf("setup exit code: %d (process status %d)\n", code, status);
  else printf("setup exit code: none (process status %d)\n", status);
  return status;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "--check-release") == 0) return rehearse::CheckReleaseMain(argc, argv, RehearsalMain);
  return RehearsalMain(argc, argv);
}
