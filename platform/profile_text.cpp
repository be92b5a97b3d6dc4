/*
 * Edits INI text as a list of lines, so lines that no change names keep their spelling and place.
 * ChangeProfileBytes decodes the bytes, splits them, lets ApplyProfileChanges edit the lines and
 * encodes the result in the encoding that DecodeText reported. ApplyProfileChanges first folds the
 * changes into one plan per section and key, which is also where a batch is refused, then walks
 * the lines once and adds what the walk did not place. Both halves rest on the same line helpers
 * for what counts as a header or an entry.
 */
#include "platform/profile_text.h"

#include <unordered_map>

#include "platform/text.h"

namespace plat {

// ---- lines ----------------------------------------------------------------------------------

bool IsProfileHeader(const std::wstring& line) {
  std::wstring t = text::Trim(line);
  return !t.empty() && t[0] == L'[';
}

// Meant for a line that IsProfileHeader accepts: on a blank line substr(1) would start past the
// end and throw.
std::wstring ProfileHeaderName(const std::wstring& line) {
  std::wstring t = text::Trim(line);
  size_t close = t.find(L']');
  // The index of "]" also counts the "[", so the length is one less: in "[ab] x" it is 3 and the
  // name is the two characters after the bracket.
  return text::Trim(t.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
}

// The two outputs may be overwritten even when the answer is false: "; a=b" leaves "; a" in key.
// Blanks around the value stay in rawValue.
bool SplitProfileEntry(const std::wstring& line, std::wstring& key, std::wstring& rawValue) {
  size_t eq = line.find(L'=');
  if (eq == std::wstring::npos || IsProfileHeader(line)) return false;
  key = text::Trim(line.substr(0, eq));
  rawValue = line.substr(eq + 1);
  return !key.empty() && key[0] != L';';
}

// ---- encoding ---------------------------------------------------------------------------------

std::wstring DecodeText(const std::string& bytes, unsigned codePage, TextEncoding* found) {
  TextEncoding e = TextEncoding::Ansi;
  std::wstring out;
  // Without the casts a signed char would hold 0xFF as -1 and the mark would not be recognised.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    e = TextEncoding::Utf16Le;
    out = text::FromUtf16Le(bytes.substr(2));
  } else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    e = TextEncoding::Utf8Bom;
    out = text::FromUtf8(bytes.substr(3));
  } else {
    out = text::FromCodePage(bytes, codePage);
  }
  if (found) *found = e;
  return out;
}

std::string EncodeText(const std::wstring& s, unsigned codePage, TextEncoding encoding) {
  // DecodeText takes the byte-order mark off, so it has to be put back here or the next reader
  // would take the file for ANSI text.
  switch (encoding) {
    case TextEncoding::Utf16Le: return "\xFF\xFE" + text::ToUtf16Le(s);
    case TextEncoding::Utf8Bom: return "\xEF\xBB\xBF" + text::ToUtf8(s);
    case TextEncoding::Ansi: break;
  }
  return text::ToCodePage(s, codePage);
}

// ---- many changes at once ---------------------------------------------------------------------

namespace {

// A name that reads back as itself from a line of its own.
bool WritableName(const std::wstring& s) {
  // The length 3 is given because the set holds a NUL, at which a plain literal would end.
  return !s.empty() && s == text::Trim(s) && s.find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos;
}

bool WritableChange(const ProfileChange& c) {
  if (!WritableName(c.section) || c.section.find(L']') != std::wstring::npos) return false;
  if (!WritableName(c.key) || c.key.find(L'=') != std::wstring::npos || c.key[0] == L'[' || c.key[0] == L';') return false;
  return !c.value || c.value->find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos;
}

// A value of nullopt is a deletion. done is set once the key's first line has been met, so later
// duplicates stay as they are.
struct KeyPlan {
  std::wstring key;  // as the first change spells it
  std::optional<std::wstring> value;
  bool done = false;
};

struct SectionPlan {
  std::wstring name;
  std::vector<KeyPlan> keys;  // in the order of their first change
  // Indexes, not pointers, since keys may move in memory as it grows.
  std::unordered_map<std::wstring, size_t> byKey;  // lower-case key -> index in keys
  bool found = false;
};

}  // namespace

bool ApplyProfileChanges(std::vector<std::wstring>& lines, const std::vector<ProfileChange>& changes, bool& changed) {
  changed = false;
  std::vector<SectionPlan> plans;
  std::unordered_map<std::wstring, size_t> bySection;
  for (const ProfileChange& c : changes) {
    if (!WritableChange(c)) return false;
    // plans.size() is read before the push, so a new name gets the index its plan is about to
    // have.
    auto [s, newSection] = bySection.try_emplace(text::Lower(c.section), plans.size());
    if (newSection) plans.push_back({c.section, {}, {}, false});
    SectionPlan& plan = plans[s->second];
    auto [k, newKey] = plan.byKey.try_emplace(text::Lower(c.key), plan.keys.size());
    // The first change fixes spelling and place, the last one the value: a=1, b=2, A=3 gives a=3,
    // then b=2.
    if (newKey) plan.keys.push_back({c.key, c.value, false});
    else plan.keys[k->second].value = c.value;
  }

  // From here on the lines are moved out of the caller's vector, so a refusal has to come before
  // this point.
  std::vector<std::wstring> out;
  out.reserve(lines.size() + changes.size() + 2);
  SectionPlan* current = nullptr;     // the planned section being walked (its first occurrence)
  std::vector<std::wstring> blanks;  // blank lines after its last line that is not blank
  // New keys go in ahead of the held blanks: adding b=2 to "[s]", "a=1", "", "[t]" puts it right
  // after a=1 and keeps the gap before [t].
  auto endSection = [&] {
    if (current)
      for (KeyPlan& k : current->keys)
        if (!k.done && k.value) {
          out.push_back(k.key + L"=" + *k.value);
          changed = true;
        }
    out.insert(out.end(), blanks.begin(), blanks.end());
    blanks.clear();
    current = nullptr;
  };
  std::wstring key, raw;
  for (std::wstring& line : lines) {
    if (IsProfileHeader(line)) {
      endSection();
      auto it = bySection.find(text::Lower(ProfileHeaderName(line)));
      if (it != bySection.end() && !plans[it->second].found) {
        current = &plans[it->second];
        current->found = true;
      }
      out.push_back(std::move(line));
      continue;
    }
    if (!current) {
      out.push_back(std::move(line));
      continue;
    }
    if (text::Trim(line).empty()) {
      blanks.push_back(std::move(line));
      continue;
    }
    out.insert(out.end(), blanks.begin(), blanks.end());
    blanks.clear();
    if (SplitProfileEntry(line, key, raw)) {
      auto k = current->byKey.find(text::Lower(key));
      if (k != current->byKey.end() && !current->keys[k->second].done) {
        KeyPlan& plan = current->keys[k->second];
        plan.done = true;
        if (!plan.value) {
          changed = true;  // the line goes
          continue;
        }
        std::wstring written = key + L"=" + *plan.value;
        // The key is written trimmed with a bare "=", so "a = 1" set to 1 becomes "a=1" and counts
        // as a change.
        if (written != line) changed = true;
        out.push_back(std::move(written));
        continue;
      }
    }
    out.push_back(std::move(line));
  }
  endSection();
  for (SectionPlan& plan : plans) {
    if (plan.found) continue;
    bool header = false;
    for (const KeyPlan& k : plan.keys) {
      // A section that is not in the file gets no header when its plans are deletions alone.
      if (!k.value) continue;
      if (!header) {
        if (!out.empty() && !text::Trim(out.back()).empty()) out.push_back(L"");
        out.push_back(L"[" + plan.name + L"]");
        header = true;
      }
      out.push_back(k.key + L"=" + *k.value);
      changed = true;
    }
  }
  lines = std::move(out);
  return true;
}

std::optional<std::string> ChangeProfileBytes(const std::string& bytes, unsigned codePage,
                                              const std::vector<ProfileChange>& changes, bool& changed) {
  changed = false;
  TextEncoding encoding = TextEncoding::Ansi;
  std::wstring content = DecodeText(bytes, codePage, &encoding);
  if (!content.empty() && content[0] == 0xFEFF) content.erase(0, 1);
  std::vector<std::wstring> lines = text::SplitLines(content);
  if (!ApplyProfileChanges(lines, changes, changed)) return std::nullopt;
  // The original bytes go back, not a re-encoded copy, so an unchanged file also keeps its own
  // line ends.
  if (!changed) return bytes;
  std::wstring joined;
  size_t size = 0;
  for (const auto& l : lines) size += l.size() + 2;
  joined.reserve(size);
  for (const auto& l : lines) joined.append(l).append(L"\r\n");
  return EncodeText(joined, codePage, encoding);
}

}  // namespace plat
