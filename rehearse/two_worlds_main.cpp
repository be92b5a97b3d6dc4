// martsetup-two-worlds: compares a rehearsal's journal with the real program's log of the same
// technician (scripts/two-worlds.sh runs both and calls this).
//
//   martsetup-two-worlds --rehearsal <json lines> --wine <MartSetup_*.log>
//       [--rehearsal-fact NAME=VALUE]... [--wine-fact NAME=VALUE]...
//       [--rehearsal-files <folder> --wine-files <folder>]
//       [--rehearsal-reg <file.reg> --wine-reg <file.reg> --reg-key <key>...]
//       [--rehearsal-exit CODE --wine-exit CODE]     (the processes' exit codes)
//       [--wine-screen <technician's report>]        (the boxes on the screen, against the rehearsal's)
//   martsetup-two-worlds --mappings       (prints the mapping table)
//   martsetup-two-worlds --print-fact NAME (--rehearsal <json lines> | --wine <log>)
//
// Prints "two worlds: no difference" and exits 0, or the differences per kind and exits 1;
// 2 for a usage error or a journal that cannot be read.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text.h"
#include "rehearse/two_worlds.h"

namespace {

bool ReadLines(const std::string& path, bool json, std::vector<plat::JournalEvent>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (n == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (line.find_first_not_of(" \r\n") == std::string::npos) continue;
    auto e = json ? twoworlds::ParseJsonLine(line) : twoworlds::ParseLogLine(line);
    if (!e) {
      error = path + ":" + std::to_string(n) + ": not a journal line";
      return false;
    }
    out.push_back(*e);
  }
  return true;
}

bool AddPair(const std::string& arg, std::vector<std::pair<std::wstring, std::wstring>>& to) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  to.push_back({text::FromUtf8(arg.substr(0, eq)), text::FromUtf8(arg.substr(eq + 1))});
  return true;
}

void Print(const std::wstring& s) { printf("%s\n", text::ToUtf8(s).c_str()); }

int Usage() {
  fprintf(stderr,
          "usage: martsetup-two-worlds --rehearsal <json lines> --wine <log> [--rehearsal-fact N=V]... [--wine-fact N=V]...\n"
          "         [--rehearsal-files <folder> --wine-files <folder>]\n"
          "         [--rehearsal-reg <file> --wine-reg <file> --reg-key <key>...] [--rehearsal-exit CODE --wine-exit CODE]\n"
          "         [--wine-screen <technician's report>]\n"
          "       martsetup-two-worlds --mappings\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rehearsal, wine, rFiles, wFiles, rReg, wReg, rExit, wExit, printFact, screen;
  std::vector<std::pair<std::wstring, std::wstring>> rFacts, wFacts;
  std::vector<std::wstring> regKeys;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--mappings") {
      for (const auto& m : twoworlds::kMappings)
        printf("%-16s %-18s %s\n", m.name, m.placeholder ? text::ToUtf8(m.placeholder).c_str() : m.kind == twoworlds::Mapping::NameParts ? "(each part)" : "(dropped)", m.why);
      return 0;
    }
    if (i + 1 >= argc) return Usage();
    std::string v = argv[++i];
    bool ok = true;
    if (a == "--rehearsal") rehearsal = v;
    else if (a == "--wine") wine = v;
    else if (a == "--rehearsal-files") rFiles = v;
    else if (a == "--wine-files") wFiles = v;
    else if (a == "--rehearsal-reg") rReg = v;
    else if (a == "--wine-reg") wReg = v;
    else if (a == "--rehearsal-exit") rExit = v;
    else if (a == "--wine-exit") wExit = v;
    else if (a == "--print-fact") printFact = v;
    else if (a == "--wine-screen") screen = v;
    else if (a == "--reg-key") regKeys.push_back(text::FromUtf8(v));
    else if (a == "--rehearsal-fact") ok = AddPair(v, rFacts);
    else if (a == "--wine-fact") ok = AddPair(v, wFacts);
    else ok = false;
    if (!ok) return Usage();
  }
  if (!printFact.empty()) {  // one fact of one journal, for the caller's own use
    std::vector<plat::JournalEvent> events;
    std::string error;
    if (rehearsal.empty() == wine.empty() || !ReadLines(wine.empty() ? rehearsal : wine, wine.empty(), events, error)) return Usage();
    twoworlds::Facts facts = twoworlds::JournalFacts(events);
    if (!facts.count(printFact)) return 1;
    Print(facts[printFact]);
    return 0;
  }
  if (rehearsal.empty() || wine.empty() || rExit.empty() != wExit.empty() || rFiles.empty() != wFiles.empty() || rReg.empty() != wReg.empty()) return Usage();

  std::vector<plat::JournalEvent> rEvents, wEvents;
  std::string error;
  if (!ReadLines(rehearsal, true, rEvents, error) || !ReadLines(wine, false, wEvents, error)) {
    fprintf(stderr, "martsetup-two-worlds: %s\n", error.c_str());
    return 2;
  }
  twoworlds::Facts rf = twoworlds::JournalFacts(rEvents), wf = twoworlds::JournalFacts(wEvents);
  for (const auto& [k, v] : rFacts) rf[text::ToUtf8(k)] = v;
  for (const auto& [k, v] : wFacts) wf[text::ToUtf8(k)] = v;

  twoworlds::Compared r = twoworlds::CompareForm(rEvents, rf), w = twoworlds::CompareForm(wEvents, wf);
  if (!rExit.empty()) {
    r["exit"].push_back(L"process exit=" + text::FromUtf8(rExit));
    w["exit"].push_back(L"process exit=" + text::FromUtf8(wExit));
  }
  if (!screen.empty()) {
    std::ifstream in(screen, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && bytes.empty()) {
      fprintf(stderr, "martsetup-two-worlds: cannot read %s\n", screen.c_str());
      return 2;
    }
    std::vector<plat::JournalEvent> shown;
    for (const auto& e : rEvents)
      if (e.type == "box" && e.Get("by").empty()) shown.push_back(e);
    r["box on the screen"] = twoworlds::CompareForm(shown, rf)["box"];
    w["box on the screen"] = twoworlds::ScreenBoxes(bytes, wf);
  }
  if (!rFiles.empty()) {
    r["files"] = twoworlds::FileList(rFiles);
    w["files"] = twoworlds::FileList(wFiles);
  }
  if (!rReg.empty()) {
    for (auto [file, facts, out] : {std::tuple{&rReg, &rf, &r}, std::tuple{&wReg, &wf, &w}}) {
      std::ifstream in(*file, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::wstring why;
      (*out)["registry end state"] = twoworlds::RegistryState(bytes, regKeys, *facts, why);
      if (!in.good() && bytes.empty()) {
        fprintf(stderr, "martsetup-two-worlds: cannot read %s\n", file->c_str());
        return 2;
      }
      if (!why.empty()) fprintf(stderr, "martsetup-two-worlds: %s: %s\n", file->c_str(), text::ToUtf8(why).c_str());
    }
  }

  std::vector<std::string> differing;
  for (const auto& [kind, lines] : r) {
    std::vector<std::wstring> d = twoworlds::Diff(lines, w[kind]);
    if (d.empty()) {
      printf("same %s: %zu\n", kind.c_str(), lines.size());
      continue;
    }
    differing.push_back(kind);
    printf("--- %s: rehearsal (-) and Wine (+)\n", kind.c_str());
    for (const auto& l : d) Print(l);
  }
  if (differing.empty()) {
    printf("two worlds: no difference\n");
    return 0;
  }
  std::string list;
  for (const auto& k : differing) list += (list.empty() ? "" : ", ") + k;
  printf("two worlds: differences in %s\n", list.c_str());
  return 1;
}
