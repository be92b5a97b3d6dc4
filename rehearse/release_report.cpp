// The release check's report: the content findings and the profile x script matrix, as
// Markdown and as HTML.
#include "platform/text.h"
#include "rehearse/release_check.h"

namespace rehearse {

namespace {

std::string U8(const std::wstring& s) { return text::ToUtf8(s); }

// Markdown table cells: a "|" would end the cell, a line break the row, and "<" could start
// markup that a viewer renders.
std::string Cell(const std::wstring& s) {
  std::string out;
  for (char c : U8(s)) {
    if (c == '|') out += "\\|";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\r' || c == '\n') out += ' ';
    else out.push_back(c);
  }
  return out;
}

std::string Html(const std::wstring& s) {
  std::string out;
  for (char c : U8(s)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// A link target: each byte outside the plain set of a path written %XX.
std::string Href(const std::wstring& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : U8(path)) {
    if (isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') out.push_back(static_cast<char>(c));
    else out += {'%', hex[c >> 4], hex[c & 15]};
  }
  return out;
}

const RunResult* Find(const ReleaseReport& r, const std::wstring& profile, const std::wstring& script) {
  for (const RunResult& run : r.runs)
    if (run.profile == profile && run.script == script) return &run;
  return nullptr;
}

size_t FailedFindings(const ReleaseReport& r) {
  size_t n = 0;
  for (const Finding& f : r.findings) n += f.ok() ? 0 : 1;
  return n;
}

size_t FailedRuns(const ReleaseReport& r) {
  size_t n = 0;
  for (const RunResult& run : r.runs) n += run.passed() ? 0 : 1;
  return n;
}

std::string Verdict(const ReleaseReport& r) {
  std::string v = r.passed() ? "PASSED" : "FAILED";
  v += ": " + std::to_string(r.findings.size() - FailedFindings(r)) + " of " + std::to_string(r.findings.size()) + " content checks passed";
  bool expectations = false;
  for (const RunResult& run : r.runs) expectations = expectations || run.expected != RunOutcome::Completed;
  if (!r.runs.empty())
    v += ", " + std::to_string(r.runs.size() - FailedRuns(r)) + " of " + std::to_string(r.runs.size()) + " rehearsals " +
         (expectations ? "as expected" : "completed");
  return v;
}

}  // namespace

bool ReleaseReport::passed() const { return FailedFindings(*this) == 0 && FailedRuns(*this) == 0; }

std::string MarkdownReport(const ReleaseReport& r) {
  std::string md = "# Release check of " + U8(r.server) + "\n\n**" + Verdict(r) + "**\n\n";
  if (FailedFindings(r)) {
    md += "## Problems\n\n| File | Check | Problem |\n|---|---|---|\n";
    for (const Finding& f : r.findings)
      if (!f.ok()) md += "| " + Cell(f.file) + " | " + Cell(f.check) + " | " + Cell(f.problem) + " |\n";
    md += "\n";
  }
  if (!r.profiles.empty()) {
    md += "## Rehearsals: profile × script\n\n| Profile |";
    for (const std::wstring& s : r.scripts) md += " " + Cell(s) + " |";
    md += "\n|---|";
    for (size_t i = 0; i < r.scripts.size(); ++i) md += "---|";
    md += "\n";
    for (const std::wstring& p : r.profiles) {
      md += "| " + Cell(p) + " |";
      for (const std::wstring& s : r.scripts) {
        const RunResult* run = Find(r, p, s);
        if (!run) {
          md += " (not run) |";
          continue;
        }
        md += std::string(" ") + (run->passed() ? "✅ " : "❌ ") + "[" + Cell(run->outcome.Label()) + "](" + Href(run->transcript) + ") |";
      }
      md += "\n";
    }
    md += "\n";
    if (FailedRuns(r)) {
      md += "### Runs not as expected\n\n| Profile | Script | Outcome |\n|---|---|---|\n";
      for (const RunResult& run : r.runs)
        if (!run.passed())
          md += "| " + Cell(run.profile) + " | " + Cell(run.script) + " | [" + Cell(run.outcome.Summary()) + "](" + Href(run.transcript) + ") |\n";
      md += "\n";
    }
  }
  md += "## Content checks\n\n| File | Check | Result |\n|---|---|---|\n";
  for (const Finding& f : r.findings) md += "| " + Cell(f.file) + " | " + Cell(f.check) + " | " + (f.ok() ? (f.note.empty() ? std::string("ok") : "ok: " + Cell(f.note)) : "❌ " + Cell(f.problem)) + " |\n";
  return md;
}

std::string HtmlReport(const ReleaseReport& r) {
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Release check of " + Html(r.server) +
      "</title>\n<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;margin-bottom:2em}"
      "td,th{border:1px solid #bbb;padding:4px 8px;vertical-align:top;text-align:left}.ok{background:#e3f6e3}"
      ".bad{background:#fbe1e1}.verdict{font-size:1.2em;font-weight:bold}</style></head><body>\n<h1>Release check of " +
      Html(r.server) + "</h1>\n<p class=\"verdict " + (r.passed() ? "ok" : "bad") + "\">" + Html(text::FromUtf8(Verdict(r))) + "</p>\n";
  if (FailedFindings(r)) {
    h += "<h2>Problems</h2>\n<table><tr><th>File</th><th>Check</th><th>Problem</th></tr>\n";
    for (const Finding& f : r.findings)
      if (!f.ok()) h += "<tr class=\"bad\"><td>" + Html(f.file) + "</td><td>" + Html(f.check) + "</td><td>" + Html(f.problem) + "</td></tr>\n";
    h += "</table>\n";
  }
  if (!r.profiles.empty()) {
    h += "<h2>Rehearsals: profile × script</h2>\n<table><tr><th>Profile</th>";
    for (const std::wstring& s : r.scripts) h += "<th>" + Html(s) + "</th>";
    h += "</tr>\n";
    for (const std::wstring& p : r.profiles) {
      h += "<tr><th>" + Html(p) + "</th>";
      for (const std::wstring& s : r.scripts) {
        const RunResult* run = Find(r, p, s);
        if (!run) {
          h += "<td>(not run)</td>";
          continue;
        }
        h += std::string("<td class=\"") + (run->passed() ? "ok" : "bad") + "\" title=\"" + Html(run->outcome.Summary()) +
             "\"><a href=\"" + Href(run->transcript) + "\">" + Html(run->outcome.Label()) + "</a></td>";
      }
      h += "</tr>\n";
    }
    h += "</table>\n";
    if (FailedRuns(r)) {
      h += "<h3>Runs not as expected</h3>\n<table><tr><th>Profile</th><th>Script</th><th>Outcome</th></tr>\n";
      for (const RunResult& run : r.runs)
        if (!run.passed())
          h += "<tr class=\"bad\"><td>" + Html(run.profile) + "</td><td>" + Html(run.script) + "</td><td><a href=\"" + Href(run.transcript) +
               "\">" + Html(run.outcome.Summary()) + "</a></td></tr>\n";
      h += "</table>\n";
    }
  }
  h += "<h2>Content checks</h2>\n<table><tr><th>File</th><th>Check</th><th>Result</th></tr>\n";
  for (const Finding& f : r.findings)
    h += std::string("<tr class=\"") + (f.ok() ? "ok" : "bad") + "\"><td>" + Html(f.file) + "</td><td>" + Html(f.check) + "</td><td>" +
         (f.ok() ? (f.note.empty() ? std::string("ok") : "ok: " + Html(f.note)) : Html(f.problem)) + "</td></tr>\n";
  return h + "</table>\n</body></html>\n";
}

}  // namespace rehearse
