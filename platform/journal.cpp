#include "platform/journal.h"

#include "platform/text.h"

namespace plat {

const std::wstring* JournalEvent::Find(const std::string& key) const {
  for (const auto& f : fields)
    if (f.key == key) return &f.value;
  return nullptr;
}

std::wstring JournalEvent::Get(const std::string& key) const {
  const std::wstring* v = Find(key);
  return v ? *v : std::wstring();
}

void Journal::Record(std::string type, std::vector<JournalField> fields) {
  JournalEvent e;
  e.type = std::move(type);
  e.fields = std::move(fields);
  e.virtualMs = clock_ ? clock_() : 0;
  for (JournalSink* s : sinks_) s->Write(e);
}

std::vector<JournalEvent> MemorySink::OfType(const std::string& type) const {
  std::vector<JournalEvent> out;
  for (const auto& e : events)
    if (e.type == type) out.push_back(e);
  return out;
}

namespace {
std::wstring Quote(const std::wstring& v) {
  bool plain = !v.empty();
  for (wchar_t c : v)
    if (c == L' ' || c == L'"' || c == L'\r' || c == L'\n' || c == L'=') plain = false;
  if (plain) return v;
  std::wstring out = L"\"";
  for (wchar_t c : v) {
    if (c == L'"') out += L"\\\"";
    else if (c == L'\\') out += L"\\\\";
    else if (c == L'\r') out += L"\\r";
    else if (c == L'\n') out += L"\\n";
    else out.push_back(c);
  }
  return out + L"\"";
}

std::string JsonString(const std::wstring& v) {
  std::string u = text::ToUtf8(v);
  std::string out = "\"";
  for (unsigned char c : u) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}
}  // namespace

std::wstring FormatEventLine(const JournalEvent& e) {
  std::wstring line = text::FromUtf8(e.type);
  for (const auto& f : e.fields) line += L" " + text::FromUtf8(f.key) + L"=" + Quote(f.value);
  return line;
}

std::string FormatEventJson(const JournalEvent& e) {
  std::string out = "{\"type\":" + JsonString(text::FromUtf8(e.type)) + ",\"ms\":" + std::to_string(e.virtualMs);
  for (const auto& f : e.fields) out += "," + JsonString(text::FromUtf8(f.key)) + ":" + JsonString(f.value);
  return out + "}";
}

void FileSink::Write(const JournalEvent& e) {
  if (!f_) return;
  std::string line = text::ToUtf8(FormatEventLine(e));
  fprintf(f_, "%10llu.%03llu %s\n", static_cast<unsigned long long>(e.virtualMs / 1000),
          static_cast<unsigned long long>(e.virtualMs % 1000), line.c_str());
  fflush(f_);
}

}  // namespace plat
