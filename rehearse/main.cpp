// martsetup-rehearse: runs the setup on a simulated store PC.
//
//   martsetup-rehearse --machine <profile folder> [--script <file>] [--out <folder>]
//                      [--json <file>] [-- <setup's own arguments>]
//
// The profile is copied into the output folder (a new temporary folder when --out is not
// given), the setup runs there, and the PC's end state stays there in the profile's format.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "rehearse/rehearsal.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: martsetup-rehearse --machine <profile folder> [--script <file>] [--out <folder>]\n"
    "                          [--json <file>] [-- <setup's own arguments>]\n";
const char kMarker[] = ".martsetup-rehearsal";

struct Options {
  std::string machine, script, out, json;
  std::vector<std::wstring> setupArgs;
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
    std::string* target = a == "--machine" ? &o.machine : a == "--script" ? &o.script : a == "--out" ? &o.out : a == "--json" ? &o.json : nullptr;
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
  return error.empty();
}

// The output folder must be new, empty, or an earlier rehearsal's: nothing else is overwritten.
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
  } else if (fs::exists(o.out)) {
    bool empty = fs::is_directory(o.out) && fs::is_empty(o.out);
    if (!empty && !fs::exists(fs::path(o.out) / kMarker)) {
      error = "--out " + o.out + " exists and is not an earlier rehearsal's folder: choose another";
      return false;
    }
    fs::remove_all(o.out, ec);
  }
  fs::create_directories(o.out, ec);
  fs::copy(o.machine, o.out, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = "cannot copy the profile: " + ec.message();
    return false;
  }
  std::ofstream(fs::path(o.out) / kMarker) << "written by martsetup-rehearse\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, o, error)) return Fail(error + "\n" + kUsage);
  if (!fs::is_directory(o.machine) || !fs::exists(fs::path(o.machine) / "machine.ini"))
    return Fail("--machine " + o.machine + " is not a machine profile (no machine.ini)");

  rehearse::Script script;
  if (!o.script.empty()) {
    std::string bytes;
    if (!sim::ReadHostFile(o.script, bytes)) return Fail("cannot read the script " + o.script);
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    std::wstring why;
    if (!rehearse::ParseScript(text::FromUtf8(bytes), script, why)) return Fail(o.script + ": " + text::ToUtf8(why));
  }
  if (!PrepareOutFolder(o, error)) return Fail(error);

  std::unique_ptr<sim::SimPlatform> pc = sim::SimPlatform::Open(o.out, error);
  if (!pc) return Fail("cannot open the profile: " + error);

  FILE* json = nullptr;
  if (!o.json.empty() && !(json = fopen(o.json.c_str(), "wb"))) return Fail("cannot write " + o.json);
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
  int code = rehearsal.Run(o.setupArgs);
  for (const std::wstring& unused : rehearsal.Unused()) printf("note: %s\n", text::ToUtf8(unused).c_str());
  if (!pc->Save()) fprintf(stderr, "martsetup-rehearse: could not write the end state into %s\n", o.out.c_str());
  printf("end state of the PC: %s\n", o.out.c_str());
  if (json) fclose(json);
  return code;
}
