// The release check of an update server's content: every file a step may fetch is there and
// sound, and (on request) every store PC profile rehearsed with every script against it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "release/release_files.h"
#include "platform/journal.h"

namespace rehearse {

// One finding of the content check: the file (its path below the server's address, or a name
// such as "SetupVersion.ini"), what was checked, and what is wrong ("" when it passed).
struct Finding {
  std::wstring file;
  std::wstring check;
  std::wstring problem;
  std::wstring note;  // what a passed check found worth saying (a release statement's serial, a warning)
  bool ok() const { return problem.empty(); }
};

struct ContentOptions {
  std::vector<std::wstring> trustedSigners;  // as TrustedSigners in MartSetup.ini; empty: any valid signature
  std::string caFile;                        // trusted roots for real Windows programs; empty: the system's
  std::vector<std::wstring> setupVersions;   // stamps of the setup(s) released; SetupVersion.ini must not be older
  std::string sumsKey;                       // file of the TrustedSumsKey line (or a PEM public key): lists must be signed with it
};

// HEADs every listed file of the server at address (http://host:port, no trailing "/"),
// fetches the manifest, SetupVersion.ini, every archive, program and control into work, and
// checks them. Findings in list order, every passed check included.
std::vector<Finding> CheckServerContent(const std::string& address, const ContentOptions& options,
                                        const std::filesystem::path& work);

// The signature verdict of a program or control as the setup would judge it: a simulated
// program by its text (signed=, signer= and the trusted-signer rule), a real Windows file
// (PE, cabinet or installer package) with "osslsigncode verify", once per trusted signer as the
// leaf certificate's SHA-1 hash. "" when it verifies, else why not.
std::wstring SignatureProblem(const std::filesystem::path& file, const ContentOptions& options);

// The entries of a 7-Zip listing ("7z l -slt"): each path ('/' separated) and whether it is a folder.
struct ArchiveEntry {
  std::wstring path;
  bool folder = false;
};
std::vector<ArchiveEntry> ParseSevenZipListing(const std::string& slt);

// What an archive's layout asks of its entries, "" each when it is met: required files at the
// top level, VAN entries that are plain names. Programs inside to verify are returned in
// toVerify (paths inside the archive).
std::vector<std::wstring> ArchiveLayoutProblems(const setup::ReleaseFile& archive, const std::vector<ArchiveEntry>& entries,
                                                std::vector<std::wstring>& toVerify);

// ---- rehearsals of profiles x scripts ----

// How one rehearsal ended, read from its journal and the tool's exit code.
struct RunOutcome {
  enum Kind { Completed, Failed, Refused, Ended, ToolError } kind = Ended;
  std::wstring step;    // the step that stopped the run, or in which an error escaped
  std::wstring text;    // the last error box (or, for Ended, the last box), one line
  bool passed() const { return kind == Completed; }
  std::wstring Label() const;    // the matrix cell: the kind, and the step
  std::wstring Summary() const;  // the label and the text
};
RunOutcome ClassifyRun(const std::vector<plat::JournalEvent>& events, int toolExitCode, const std::wstring& toolError);

// One journal line as the rehearsal writes it with --json (a flat object of strings and "ms");
// empty when the line is not such an object.
std::optional<plat::JournalEvent> ParseJournalJsonLine(const std::string& line);

struct RunResult {
  std::wstring profile, script;
  RunOutcome outcome;
  std::wstring transcript;  // the transcript file, relative to the report folder
  RunOutcome::Kind expected = RunOutcome::Completed;
  bool passed() const { return outcome.kind == expected; }
};

// What a pair is meant to do, from an expectations file (--expect): one line per rule,
// "<profile> <script> <completed|failed|refused|ended>", "*" for any profile or script, words
// split and quoted as in a rehearsal script, "#" starts a comment. The last rule that matches a pair wins; a pair no rule names must complete.
struct Expectation {
  std::wstring profile, script;
  RunOutcome::Kind kind = RunOutcome::Completed;
};
std::optional<std::vector<Expectation>> ParseExpectations(const std::string& text, std::wstring& error);
RunOutcome::Kind ExpectedKind(const std::vector<Expectation>& rules, const std::wstring& profile, const std::wstring& script);

// The report: the content findings and the matrix, as Markdown and as HTML.
struct ReleaseReport {
  std::wstring server;
  std::vector<Finding> findings;
  std::vector<std::wstring> profiles, scripts;  // the matrix's rows and columns
  std::vector<RunResult> runs;
  bool passed() const;
};
std::string MarkdownReport(const ReleaseReport& r);
std::string HtmlReport(const ReleaseReport& r);

// One rehearsal's command line as the tool's own main function takes it (argv[0] the program);
// its exit code.
using RehearsalEntry = int (*)(int argc, char** argv);

// martsetup-rehearse --check-release <folder|address> [--profiles <folder> --scripts <folder>]
// [--report <folder>] [--trusted-signers <list>] [--ca-file <pem>] [--setup-version <stamp>]
// [--jobs <n>] [--sums-key <file>] [--expect <file>]. Exit code 0 when everything passed, 1 when anything failed, 2 on a usage error.
// Each rehearsal runs rehearse in a process of its own.
int CheckReleaseMain(int argc, char** argv, RehearsalEntry rehearse);

}  // namespace rehearse
