#include "rehearse/two_worlds.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "platform/sha256.h"
#include "platform/sim/sim_registry.h"
#include "platform/text.h"
#include "rehearse/release_check.h"

namespace twoworlds {

namespace fs = std::filesystem;

// ---- reading the two journals ---------------------------------------------------------------

namespace {

void SkipSpaces(const std::string& s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

}  // namespace

std::optional<plat::JournalEvent> ParseJsonLine(const std::string& line) { return rehearse::ParseJournalJsonLine(line); }

std::optional<plat::JournalEvent> ParseLogLine(const std::string& lineIn) {
  std::string line = lineIn;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  size_t i = 0;
  SkipSpaces(line, i);
  size_t start = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == start || i + 4 > line.size() || line[i] != '.') return std::nullopt;
  uint64_t seconds = std::stoull(line.substr(start, i - start));
  std::string ms = line.substr(i + 1, 3);
  if (ms.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  i += 4;
  if (i >= line.size() || line[i] != ' ') return std::nullopt;
  ++i;
  plat::JournalEvent e;
  e.virtualMs = seconds * 1000 + std::stoull(ms);
  while (i < line.size() && line[i] != ' ') e.type.push_back(line[i++]);
  if (e.type.empty()) return std::nullopt;
  while (i < line.size()) {
    if (line[i] != ' ') return std::nullopt;
    ++i;
    std::string key;
    while (i < line.size() && line[i] != '=' && line[i] != ' ') key.push_back(line[i++]);
    if (key.empty() || i >= line.size() || line[i] != '=') return std::nullopt;
    ++i;
    std::string value;
    if (i < line.size() && line[i] == '"') {
      bool closed = false;
      for (++i; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        if (c == '\\' && i + 1 < line.size()) {
          char n = line[++i];
          value.push_back(n == 'r' ? '\r' : n == 'n' ? '\n' : n);
          continue;
        }
        value.push_back(c);
      }
      if (!closed) return std::nullopt;
    } else {
      while (i < line.size() && line[i] != ' ') value.push_back(line[i++]);
    }
    e.fields.push_back({key, text::FromUtf8(value)});
  }
  return e;
}

Facts JournalFacts(const std::vector<plat::JournalEvent>& events) {
  Facts facts;
  for (const auto& e : events)
    if (e.type == "fact" && !e.Get("value").empty()) facts[text::ToUtf8(e.Get("name"))] = e.Get("value");
  return facts;
}

// ---- the mapping table ----------------------------------------------------------------------

const std::vector<Mapping> kMappings = {
    {Mapping::Fact, "update-server", L"<update server>",
     "each world serves the same tree on a loopback port of its own"},
    {Mapping::Fact, "source-folder", L"<source folder>",
     "the setup's 7ZipSfx.nnn folder takes the first free number in the PC's temporary folder"},
    {Mapping::Fact, "program", L"<setup program>",
     "the setup's own path: the PC's [Setup] Path in both worlds, but Wine spells the folder of its users C:\\users"},
    {Mapping::Fact, "temp", L"<temp>",
     "the logged-on user's temporary folder: Wine keeps it in C:\\users\\<user>\\Temp, Windows 7 and later in "
     "C:\\Users\\<user>\\AppData\\Local\\Temp"},
    {Mapping::Fact, "profile", L"<profile>",
     "the user's profile folder (C:\\users\\<user> under Wine)"},
    {Mapping::Fact, "public", L"<public>",
     "the all-users profile: Wine's folder is C:\\users\\Public, Windows' C:\\Users\\Public"},
    {Mapping::Fact, "windows", L"<windows>", "Wine's Windows folder is C:\\windows, the example PC's C:\\Windows"},
    {Mapping::FactValue, "user", L"<user>",
     "two-worlds.sh runs the prefix as the PC's user (USER); a prefix made otherwise has the host's (root)"},
    {Mapping::FactValue, "computer", L"<computer>", "the prefix takes the host's computer name"},
    {Mapping::Field, "download ms", L"<time>", "the time a transfer took is each world's own"},
    {Mapping::Pattern, "\\\\mst[0-9A-Fa-f]{1,4}\\.tmp$", L"\\mst<unique>.tmp",
     "a temporary file's name (GetTempFileName): Windows takes a number from the clock, the simulated PC the first "
     "free one"},
    {Mapping::KeyPrefix, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node", L"HKEY_LOCAL_MACHINE\\SOFTWARE",
     "the setup keeps its keys in the 32-bit view, also as the x86_64 build: a 64-bit PC has them under Wow6432Node, "
     "a 32-bit one under SOFTWARE (the journal names them as the setup does, without the view)"},
    {Mapping::NameParts, "sql server", nullptr,
     "the engine is reached by the computer's name and its port (COMPUTER,4171): the computer is each PC's own"},
    {Mapping::NameParts, "sql user", nullptr,
     "a Windows login is the computer's name and the user's (COMPUTER\\user): both are each PC's own"},
    {Mapping::OneWorldNote, "^SQL Server( [0-9.]+)? \\(MSSQLSERVER\\) (installed|started)", nullptr,
     "the simulated PC's engine notes its installation and its starts in the journal; under Wine the engine's "
     "stand-in and its front on the host note theirs in their own logs (sql-front.log)"},
    {Mapping::OneWorld, "program op=end", nullptr,
     "the simulated PC journals the end of each process it simulates; on Windows the setup journals only what it "
     "sees (op=ended of a program it waited for)"},
};

std::wstring MapFacts(const std::wstring& textIn, const Facts& facts) {
  for (const Mapping& m : kMappings) {
    auto it = facts.find(m.name);
    if (m.kind == Mapping::FactValue && it != facts.end() && !it->second.empty() && text::EqualsNoCase(textIn, it->second))
      return m.placeholder;
  }
  std::vector<std::pair<std::wstring, std::wstring>> subs;  // value, placeholder
  for (const Mapping& m : kMappings) {
    if (m.kind != Mapping::Fact) continue;
    auto it = facts.find(m.name);
    if (it == facts.end() || it->second.empty()) continue;
    std::wstring v = it->second;
    while (v.size() > 3 && v.back() == L'\\') v.pop_back();  // "C:\x\" and "C:\x" alike
    subs.push_back({v, m.placeholder});
  }
  std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::wstring out = textIn;
  for (const auto& [value, placeholder] : subs) {
    const std::wstring lowValue = text::Lower(value);
    std::wstring low = text::Lower(out), next;
    size_t at = 0;
    for (size_t hit; (hit = low.find(lowValue, at)) != std::wstring::npos; at = hit + value.size())
      next += out.substr(at, hit - at) + placeholder;
    out = next + out.substr(at);
  }
  return out;
}

// ---- the compared form ----------------------------------------------------------------------

namespace {

// The compared fields of each kind, in order; a field an event lacks is shown empty.
const std::vector<std::pair<std::string, std::vector<std::string>>> kCompared = {
    {"box", {"icon", "caption", "text", "buttons", "answer", "by"}},
    {"step", {"name", "detail"}},
    {"program", {"op", "file", "parameters", "show", "exit", "reason", "result"}},
    {"registry", {"op", "view", "key", "name", "kind", "value", "result"}},
    {"sql", {}},  // every field
    {"exit", {"code", "outcome"}},
    {"control", {}},
    {"link", {}},
    {"file", {}},
    {"download", {}},
    {"sums", {}},
    {"mutex", {}},
    {"log", {}},
    {"progress", {}},
};

// A field's value through the table's Field and Pattern rows.
std::wstring MapField(const std::string& type, const std::string& key, const std::wstring& value) {
  std::wstring out = value;
  for (const Mapping& m : kMappings) {
    if (m.kind == Mapping::Field && std::string(m.name) == type + " " + key) out = m.placeholder;
    if (m.kind == Mapping::Pattern) out = std::regex_replace(out, std::wregex(text::FromUtf8(m.name)), m.placeholder);
  }
  return out;
}

std::wstring Escaped(const std::wstring& v) {
  std::wstring out;
  for (wchar_t c : v) {
    if (c == L'\r') out += L"\\r";
    else if (c == L'\n') out += L"\\n";
    else if (c == L'\t') out += L"\\t";
    else out.push_back(c);
  }
  return out;
}

// A name's parts (split at \\ and ,) mapped each by the FactValue rows.
std::wstring MapNameParts(const std::wstring& value, const Facts& facts) {
  std::wstring out, part;
  auto flush = [&] { out += MapFacts(part, facts); part.clear(); };
  for (wchar_t c : value) {
    if (c == L'\\' || c == L',') {
      flush();
      out.push_back(c);
    } else {
      part.push_back(c);
    }
  }
  flush();
  return out;
}

bool IsNameField(const std::string& type, const std::string& key) {
  for (const Mapping& m : kMappings)
    if (m.kind == Mapping::NameParts && std::string(m.name) == type + " " + key) return true;
  return false;
}

// A field's value through every row of the table that applies to it.
std::wstring Mapped(const std::string& type, const std::string& key, const std::wstring& value, const Facts& facts) {
  std::wstring v = MapField(type, key, value);
  return IsNameField(type, key) ? MapNameParts(v, facts) : MapFacts(v, facts);
}

bool DroppedByOneWorldRow(const plat::JournalEvent& e) {
  for (const Mapping& m : kMappings) {
    if (m.kind == Mapping::OneWorldNote && e.type == "log" && std::regex_search(e.Get("text"), std::wregex(text::FromUtf8(m.name))))
      return true;
  }
  for (const Mapping& m : kMappings) {
    if (m.kind != Mapping::OneWorld) continue;
    std::string name = m.name;
    size_t space = name.find(' ');
    std::string type = name.substr(0, space), op = space == std::string::npos ? "" : name.substr(space + 4);
    if (e.type == type && (op.empty() || text::ToUtf8(e.Get("op")) == op)) return true;
  }
  return false;
}

}  // namespace

Compared CompareForm(const std::vector<plat::JournalEvent>& events, const Facts& facts) {
  Compared out;
  for (const auto& [kind, fields] : kCompared) out[kind];  // every kind, also when empty
  for (const auto& e : events) {
    auto kind = std::find_if(kCompared.begin(), kCompared.end(), [&](const auto& k) { return k.first == e.type; });
    if (kind == kCompared.end() || DroppedByOneWorldRow(e)) continue;
    // Registry changes of the setup: create-key is the platform's way to a value, not a change
    // of its own; values set and deleted, and keys deleted, are compared.
    if (e.type == "registry" && e.Get("op") == L"create-key") continue;
    std::wstring line;
    if (kind->second.empty()) {
      for (const auto& f : e.fields)
        line += (line.empty() ? L"" : L"\t") + text::FromUtf8(f.key) + L"=" + Escaped(Mapped(e.type, f.key, f.value, facts));
    } else {
      for (size_t k = 0; k < kind->second.size(); ++k) {
        const std::wstring* v = e.Find(kind->second[k]);
        if (k) line += L"\t";
        if (v) line += text::FromUtf8(kind->second[k]) + L"=" + Escaped(Mapped(e.type, kind->second[k], *v, facts));
      }
    }
    out[e.type].push_back(line);
  }
  return out;
}

std::vector<std::wstring> ScreenBoxes(const std::string& report, const Facts& facts) {
  std::vector<std::wstring> out;
  for (const std::wstring& raw : text::SplitLines(text::FromUtf8(report))) {
    std::vector<std::wstring> f{L""};
    for (size_t i = 0; i < raw.size(); ++i) {
      wchar_t c = raw[i];
      if (c == L'\t') {
        f.emplace_back();
      } else if (c == L'\\' && i + 1 < raw.size()) {
        wchar_t n = raw[++i];
        f.back().push_back(n == L'r' ? L'\r' : n == L'n' ? L'\n' : n == L't' ? L'\t' : n);
      } else {
        f.back().push_back(c);
      }
    }
    if (f.size() != 6 || f[0] != L"box") continue;
    std::vector<plat::JournalEvent> box(1);
    box[0].type = "box";
    box[0].fields = {{"icon", f[1]}, {"caption", f[2]}, {"text", f[3]}, {"buttons", f[4]}, {"answer", f[5]}};
    out.push_back(CompareForm(box, facts)["box"].at(0));
  }
  return out;
}

// ---- diff -----------------------------------------------------------------------------------

std::vector<std::wstring> Diff(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b) {
  if (a == b) return {};
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<uint32_t>> lcs(n + 1, std::vector<uint32_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;) lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::vector<std::wstring> out;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      out.push_back(L"  " + a[i]);
      ++i, ++j;
    } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
      out.push_back(L"+ " + b[j++]);
    } else {
      out.push_back(L"- " + a[i++]);
    }
  }
  return out;
}

// ---- files and the registry's end state -----------------------------------------------------

std::vector<std::wstring> FileList(const std::string& folder) {
  std::vector<std::wstring> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto hash = plat::NewPortableSha256();
    hash->Update(bytes.data(), bytes.size());
    std::wstring rel = text::FromUtf8(fs::relative(it->path(), folder, ec).generic_string());
    std::replace(rel.begin(), rel.end(), L'/', L'\\');
    out.push_back(rel + L"\t" + text::FromUtf8(hash->FinishHex()));
  }
  std::sort(out.begin(), out.end(), [](const std::wstring& x, const std::wstring& y) { return text::Lower(x) < text::Lower(y); });
  return out;
}

namespace {
std::wstring RootName(plat::RegRoot root) {
  switch (root) {
    case plat::RegRoot::CurrentUser: return L"HKEY_CURRENT_USER";
    case plat::RegRoot::Users: return L"HKEY_USERS";
    default: return L"HKEY_LOCAL_MACHINE";
  }
}

std::wstring ValueData(const sim::RegValue& v) {
  switch (v.type) {
    case 1:   // REG_SZ
    case 2: {  // REG_EXPAND_SZ
      std::wstring s = text::FromUtf16Le(v.data);
      while (!s.empty() && s.back() == L'\0') s.pop_back();
      return s;
    }
    case 4: {  // REG_DWORD
      uint32_t d = 0;
      for (size_t i = 0; i < 4 && i < v.data.size(); ++i) d |= static_cast<uint32_t>(static_cast<unsigned char>(v.data[i])) << (8 * i);
      return std::to_wstring(d);
    }
    case 7: {  // REG_MULTI_SZ
      std::wstring s = text::FromUtf16Le(v.data), out;
      while (!s.empty() && s.back() == L'\0') s.pop_back();
      for (wchar_t c : s) out.push_back(c == L'\0' ? L'|' : c);
      return out;
    }
    default: {
      std::wstring hex;
      const wchar_t* digits = L"0123456789abcdef";
      for (unsigned char c : v.data) hex += std::wstring{digits[c >> 4], digits[c & 15]};
      return hex;
    }
  }
}
}  // namespace

std::vector<std::wstring> RegistryState(const std::string& bytes, const std::vector<std::wstring>& keys,
                                        const Facts& facts, std::wstring& error) {
  sim::ParsedRegText parsed = sim::ParseRegText(sim::DecodeRegFile(bytes, 949).text, 949);
  error = parsed.error;
  std::vector<std::wstring> out;
  for (const sim::RegEdit& e : parsed.edits) {
    if (e.kind != sim::RegEdit::SetValue) continue;
    std::wstring key = RootName(e.root) + L"\\" + e.key;
    for (const Mapping& m : kMappings) {
      if (m.kind != Mapping::KeyPrefix) continue;
      const std::wstring from = text::FromUtf8(m.name);
      if (text::Lower(key).rfind(text::Lower(from), 0) == 0 && (key.size() == from.size() || key[from.size()] == L'\\')) {
        key = m.placeholder + key.substr(from.size());
        break;
      }
    }
    bool wanted = false;
    for (const std::wstring& k : keys) {
      std::wstring lk = text::Lower(k), lkey = text::Lower(key);
      wanted = wanted || lkey == lk || (lkey.rfind(lk, 0) == 0 && lkey[lk.size()] == L'\\');
    }
    if (!wanted) continue;
    out.push_back(key + L"\t" + e.value.name + L"\t" + std::to_wstring(e.value.type) + L"\t" + Escaped(MapFacts(ValueData(e.value), facts)));
  }
  std::sort(out.begin(), out.end(), [](const std::wstring& x, const std::wstring& y) { return text::Lower(x) < text::Lower(y); });
  return out;
}

}  // namespace twoworlds
