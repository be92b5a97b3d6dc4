#include "rehearse/script.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace rehearse {

bool SplitWords(const std::wstring& line, std::vector<std::wstring>& words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= line.size() || line[i] == L'#') break;
    std::wstring w;
    if (line[i] == L'"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        wchar_t c = line[i++];
        if (c == L'"') {
          closed = true;
          break;
        }
        if (c == L'\\' && i < line.size() && (line[i] == L'"' || line[i] == L'\\')) c = line[i++];
        w.push_back(c);
      }
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != L' ' && line[i] != L'\t') w.push_back(line[i++]);
    }
    words.push_back(w);
  }
  return true;
}

namespace {

std::optional<int> ParseAnswer(const std::wstring& w) {
  std::wstring a = text::Lower(w);
  if (a == L"yes") return plat::kIdYes;
  if (a == L"no") return plat::kIdNo;
  if (a == L"ok") return plat::kIdOk;
  if (a == L"cancel") return plat::kIdCancel;
  return std::nullopt;
}

std::optional<uint64_t> ParseMs(const std::wstring& w) {
  if (w.empty() || w.size() > 12) return std::nullopt;
  uint64_t v = 0;
  for (wchar_t c : w) {
    if (c < L'0' || c > L'9') return std::nullopt;
    v = v * 10 + (c - L'0');
  }
  return v;
}

// Parses the words of one action (after any "at T" / "after "…"" prefix).
bool ParseAction(const std::vector<std::wstring>& w, size_t start, Action& a, std::wstring& why) {
  if (start >= w.size()) {
    why = L"an action is missing";
    return false;
  }
  std::wstring verb = text::Lower(w[start]);
  size_t n = w.size() - start;
  auto need = [&](size_t count, const wchar_t* form) {
    if (n == count) return true;
    why = std::wstring(L"expected: ") + form;
    return false;
  };
  if (verb == L"tick" || verb == L"untick") {
    if (!need(2, L"tick|untick <check box>")) return false;
    a.verb = verb == L"tick" ? Verb::Tick : Verb::Untick;
    a.control = w[start + 1];
  } else if (verb == L"click" || verb == L"press") {
    if (!need(2, L"click <control>")) return false;
    a.verb = Verb::Click;
    a.control = w[start + 1];
  } else if (verb == L"pick") {
    if (!need(3, L"pick <list> <index or \"item text\">")) return false;
    a.verb = Verb::Pick;
    a.control = w[start + 1];
    a.value = w[start + 2];
  } else if (verb == L"type") {
    if (!need(3, L"type <edit box> \"text\"")) return false;
    a.verb = Verb::Type;
    a.control = w[start + 1];
    a.value = w[start + 2];
  } else if (verb == L"close") {
    if (!need(1, L"close")) return false;
    a.verb = Verb::Close;
  } else if (verb == L"wait") {
    if (!need(2, L"wait <milliseconds>")) return false;
    auto ms = ParseMs(w[start + 1]);
    if (!ms) {
      why = L"wait takes milliseconds";
      return false;
    }
    a.verb = Verb::Wait;
    a.waitMs = *ms;
  } else if (verb == L"key") {
    if (!need(2, L"key enter|esc|up|down")) return false;
    std::wstring key = text::Lower(w[start + 1]);
    if (key != L"enter" && key != L"esc" && key != L"up" && key != L"down") {
      why = L"key takes enter, esc, up or down";
      return false;
    }
    a.verb = Verb::Key;
    a.value = key;
  } else if (verb == L"end-program") {
    if (!need(2, L"end-program <image name>")) return false;
    a.verb = Verb::EndProgram;
    a.value = w[start + 1];
  } else {
    why = L"unknown action '" + w[start] + L"'";
    return false;
  }
  return true;
}

bool ParseLine(const std::vector<std::wstring>& w, int lineNo, const std::wstring& source, Script& out, std::wstring& why) {
  std::wstring head = text::Lower(w[0]);
  if (head == L"answer") {
    AnswerRule r;
    r.line = lineNo;
    auto a = w.size() >= 2 ? ParseAnswer(w[1]) : std::nullopt;
    bool withWhen = w.size() == 4 && text::Lower(w[2]) == L"when";
    if (!a || !(w.size() == 2 || withWhen)) {
      why = L"expected: answer yes|no|ok|cancel [when \"part of the box's text\"]";
      return false;
    }
    r.answer = *a;
    if (withWhen) r.whenText = w[3];
    out.answers.push_back(r);
    return true;
  }
  if (head == L"browse") {
    if (w.size() != 2) {
      why = L"expected: browse \"folder\" | browse cancel";
      return false;
    }
    BrowseRule b;
    b.line = lineNo;
    if (text::Lower(w[1]) != L"cancel") b.folder = w[1];
    out.browses.push_back(b);
    return true;
  }
  Action a;
  a.line = lineNo;
  a.source = text::Trim(source);
  size_t start = 0;
  if (head == L"at") {
    auto ms = w.size() >= 2 ? ParseMs(w[1]) : std::nullopt;
    if (!ms) {
      why = L"expected: at <milliseconds> <action>";
      return false;
    }
    a.atMs = *ms;
    start = 2;
  } else if (head == L"after") {
    if (w.size() < 3) {
      why = L"expected: after \"part of the box's text\" <action>";
      return false;
    }
    a.afterBox = w[1];
    start = 2;
  }
  if (!ParseAction(w, start, a, why)) return false;
  out.actions.push_back(a);
  return true;
}

}  // namespace

AnswerRule* NextAnswerRule(Script& script, const std::wstring& boxText, const std::wstring& caption) {
  for (AnswerRule& r : script.answers) {
    if (r.used) continue;
    if (r.whenText.empty() || text::Contains(boxText, r.whenText) || text::Contains(caption, r.whenText)) return &r;
  }
  return nullptr;
}

bool ParseScript(const std::wstring& textIn, Script& out, std::wstring& error) {
  std::vector<std::wstring> lines = text::SplitLines(textIn);
  for (size_t i = 0; i < lines.size(); ++i) {
    int lineNo = static_cast<int>(i + 1);
    std::vector<std::wstring> w;
    if (!SplitWords(lines[i], w)) {
      error = L"line " + std::to_wstring(lineNo) + L": a quoted text is not closed";
      return false;
    }
    if (w.empty()) continue;
    std::wstring why;
    if (!ParseLine(w, lineNo, lines[i], out, why)) {
      error = L"line " + std::to_wstring(lineNo) + L": " + why;
      return false;
    }
  }
  return true;
}

}  // namespace rehearse
