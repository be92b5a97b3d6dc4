// The run's journal: every step, box, program, registry and file change, download and SQL
// statement of a run, as structured events. The Win32 build writes them to a log file, the
// rehearsal prints them as its transcript and, on request, as JSON lines.
//
// The journal writes what it is given. A secret is masked where it is used (plat::MaskedText):
// what reaches the journal is the shown form.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plat {

struct JournalField {
  std::string key;
  std::wstring value;
};

struct JournalEvent {
  std::string type;  // box, progress, exit, step, program, registry, file, fact, action, state, log, ...
  std::vector<JournalField> fields;
  uint64_t virtualMs = 0;  // the clock at the event (set by the journal)

  const std::wstring* Find(const std::string& key) const;
  std::wstring Get(const std::string& key) const;
};

class JournalSink {
 public:
  virtual ~JournalSink() = default;
  virtual void Write(const JournalEvent& e) = 0;
};

class Journal {
 public:
  void AddSink(JournalSink* sink) { sinks_.push_back(sink); }
  void SetClock(std::function<uint64_t()> clock) { clock_ = std::move(clock); }
  void Record(std::string type, std::vector<JournalField> fields);
  // Convenience for free text: a "log" event.
  void Note(const std::wstring& text) { Record("log", {{"text", text}}); }

 private:
  std::vector<JournalSink*> sinks_;
  std::function<uint64_t()> clock_;
};

// Keeps every event (tests, the rehearsal's JSON writer).
class MemorySink : public JournalSink {
 public:
  void Write(const JournalEvent& e) override { events.push_back(e); }
  std::vector<JournalEvent> OfType(const std::string& type) const;
  std::vector<JournalEvent> events;
};

// One line per event: "type key=value key=value" (values quoted when they hold spaces).
std::wstring FormatEventLine(const JournalEvent& e);
// One JSON object per event, UTF-8.
std::string FormatEventJson(const JournalEvent& e);

// Appends FormatEventLine lines to a UTF-8 file, flushed per event.
class FileSink : public JournalSink {
 public:
  explicit FileSink(FILE* f) : f_(f) {}
  void Write(const JournalEvent& e) override;

 private:
  FILE* f_;
};

}  // namespace plat
