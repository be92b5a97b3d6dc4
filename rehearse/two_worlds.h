// The comparison of a rehearsal with the real MartSetup.exe's run of the same technician under
// Wine (scripts/two-worlds.sh): both journal the same events, the rehearsal as JSON lines
// (--json), the real program as its log (FileSink's lines). What is compared, event for event:
// the boxes and their answers, the steps, the programs started, the registry changes, the SQL
// statements, the exit code, controls, shortcuts, file operations, requests and checksum lists,
// the mutex, log notes and progress texts; then the files of the installation folder and, when
// both are given, the end state of the registry keys the setup owns (docs/two-worlds.md).
//
// What differs because each world is its own PC (its user, its temporary folder, the served
// port, ...) is mapped by one table, kMappings; nothing else is left out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/journal.h"

namespace twoworlds {

// A line of the rehearsal's --json output: one flat object of strings (and the number "ms").
std::optional<plat::JournalEvent> ParseJsonLine(const std::string& line);
// A line of the real program's log: "<seconds>.<ms> type key=value ...", values quoted (with
// \" \\ \r \n escapes) when they hold a space, a quote, '=' or a line break.
std::optional<plat::JournalEvent> ParseLogLine(const std::string& line);

// The facts of one world that the mapping table names, by name: from the journal's own "fact"
// events (user, computer, update-server, source-folder, program), and the PC's folders that
// the journal does not name, given by the caller (windows, temp, profile, program-files, ...).
using Facts = std::map<std::string, std::wstring>;
Facts JournalFacts(const std::vector<plat::JournalEvent>& events);

// One row of the mapping table: a difference that is the PC's own.
struct Mapping {
  enum Kind {
    Fact,       // the fact's value, in any compared field, is replaced by the placeholder
    FactValue,  // a field whose whole value is the fact's becomes the placeholder (a name that
                // may also be a word of a text, such as a user called POS)
    OneWorld,   // events of this type and op that only one world journals, by design
    Field,      // this field of this event type ("type field") is the placeholder in both worlds
    Pattern,    // what this regular expression matches in any compared field becomes the placeholder
    KeyPrefix,  // registry end state: keys below this prefix are named with the placeholder instead
    NameParts,  // this field ("type field") is a login or server name (COMPUTER\user, COMPUTER,port):
                // each part that is a FactValue fact's whole value becomes its placeholder
    OneWorldNote,  // "log" notes whose text this regular expression matches: only one world
                   // journals them, by design
  } kind;
  const char* name;          // Fact: the fact; OneWorld: "type op=<op>"; Field, NameParts:
                             // "type field"; Pattern, OneWorldNote: the expression; KeyPrefix:
                             // the prefix
  const wchar_t* placeholder;  // Fact: what both values become; KeyPrefix: the prefix's new name
  const char* why;
};
extern const std::vector<Mapping> kMappings;

// The compared form of a world's events: per kind ("box", "step", "program", "registry",
// "sql", "exit", "control", "link", "file", "download", "sums", "mutex", "log", "progress"),
// one line per event, its fields in a fixed order, mapped by the table. Facts, window states
// and transfer progress are not compared (each world's own by nature: its PC, its window
// dumps, its timing); a OneWorld row drops its events.
using Compared = std::map<std::string, std::vector<std::wstring>>;
Compared CompareForm(const std::vector<plat::JournalEvent>& events, const Facts& facts);

// The boxes technician.exe saw on the screen (its report's "box" lines: icon, caption, text,
// buttons, answer; \r \n \t \\ escaped), in the compared form of the journal's boxes that were
// shown (those an unattended run answered by itself are not).
std::vector<std::wstring> ScreenBoxes(const std::string& report, const Facts& facts);

// A field's text with a world's facts replaced by their placeholders (case-insensitive, the
// longest value first, as Windows paths compare).
std::wstring MapFacts(const std::wstring& text, const Facts& facts);

// The lines of a unified-style diff of two lists ("  same", "- only in a", "+ only in b");
// empty when the lists are equal.
std::vector<std::wstring> Diff(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b);

// The files below a folder as "relative\path<TAB>sha256", sorted without regard to case.
std::vector<std::wstring> FileList(const std::string& folder);

// The values of the keys named (and their subkeys) in a regedit file (UTF-16LE with its byte
// order mark, or UTF-8), one line each: "key<TAB>name<TAB>type<TAB>data". A key's name goes
// through the table's KeyPrefix rows first (case-insensitive), the data through the facts.
std::vector<std::wstring> RegistryState(const std::string& regFileBytes, const std::vector<std::wstring>& keys,
                                        const Facts& facts, std::wstring& error);

}  // namespace twoworlds
