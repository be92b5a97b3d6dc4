// The release check of an update server's content, and the content's files judged one by one.
#include "rehearse/release_check.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <fstream>

#include "fetch/download.h"
#include "fetch/release.h"
#include "fetch/sums.h"
#include "install/program_rules.h"
#include "install/van_rules.h"
#include "platform/curl/curl_http.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_profile.h"
#include "platform/sim/sim_programs.h"
#include "platform/text.h"
#include "rehearse/script.h"
#include "rehearse/sums_writer.h"

namespace fs = std::filesystem;

namespace rehearse {

namespace {

// Judges an update server's content by fetching it into a work folder and collecting findings,
// where an empty problem means the check passed. The manifest comes first because its sections
// decide the list of release files that the later checks walk. The steps then lean on each other:
// the per-file check notes absent files and leaves copies in the work folder, the checksum check
// uses both, and the statement check hashes the lists that the checksum check fetched. The second
// half turns rehearsals into verdicts: it reads expectation rules, parses journal lines and
// derives one outcome from a run's events and exit code.
const plat::HttpTimeouts kWaits{15000, 60000};

// Runs a host program; its standard output in out (standard error discarded), its exit code,
// or -1 when it could not be started.
int RunCapture(const std::vector<std::string>& argv, std::string& out) {
  // The temporary file goes away by itself when it is closed, so no return path has to delete it.
  FILE* f = tmpfile();
  if (!f) return -1;
  int code = sim::RunHostProgram(argv, fileno(f), false);
  // The program wrote through the same open file, so the position stands at the end of its output;
  // without the rewind nothing would be read back.
  rewind(f);
  char buf[4096];
  // Appends to out without clearing it, so a caller that reuses a string must empty it first, as
  // SignatureProblem does.
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  fclose(f);
  return code;
}

// Picks the 7-Zip command by whether "7z" can be started at all. Its exit code does not matter
// here, since only a negative code selects "7za".
std::string SevenZip() {
  std::string ignored;
  return RunCapture({"7z", "i"}, ignored) >= 0 ? "7z" : "7za";
}

// Streams a response body to a file. Start turns down every status outside 200 to 299, so an error
// page is not accepted as the file's content, and Data reports a failed disk write by returning
// false.
struct FileBody : plat::HttpBodyReceiver {
  std::ofstream out;
  bool Start(const plat::HttpResponse& head) override { return head.status >= 200 && head.status < 300; }
  bool Data(const char* b, size_t n) override { return static_cast<bool>(out.write(b, static_cast<std::streamsize>(n))); }
};

// The order matters: without a transport there is no meaningful status, so the error text is used
// before the status is looked at.
std::wstring StatusProblem(const plat::HttpResponse& r) {
  if (!r.transportOk) return L"no answer: " + r.error;
  if (r.status == 404) return L"missing (404)";
  return L"status " + std::to_wstring(r.status);
}

// Only changes the encoding and checks nothing; its caller passes thumbprints that
// NormalizeThumbprint has accepted.
std::string Hex40(const std::wstring& thumbprint) { return text::ToUtf8(thumbprint); }

// When bytes is shorter than magic, compare works on the shorter text and finds them unequal, so
// short and empty files give false rather than an exception.
bool StartsWith(const std::string& bytes, const std::string& magic) { return bytes.compare(0, magic.size(), magic) == 0; }

// Turns each line break and tab into one space before trimming the ends. Spaces inside are not
// merged: "a\r\nb" becomes "a", two spaces, "b".
std::string OneLine(std::wstring s) {
  for (wchar_t& c : s)
    if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
  return text::ToUtf8(text::Trim(s));
}

// The checks of one server, findings collected in order.
class ContentCheck {
 public:
  // Keeps a reference to the options, not a copy, so they must outlive this object. The address is
  // joined to paths with "/" and must come without one at its end.
  ContentCheck(const std::string& address, const ContentOptions& o, const fs::path& work)
      : address_(text::FromUtf8(address)), options_(o), work_(work), client_(curlhttp::CreateClient()) {}

  // The order of the calls is part of the design: CheckSums needs absent_ and the copies that
  // CheckFile leaves, and CheckReleaseStatement needs the lists CheckSums fetched. A failed check
  // adds a finding and the next one still runs.
  std::vector<Finding> Run() {
    fs::create_directories(work_);
    std::vector<setup::ManifestSection> sections = CheckManifest();
    CheckSetupVersion();
    std::vector<setup::ReleaseFile> files = setup::AllReleaseFiles(sections);
    for (const setup::ReleaseFile& f : files) CheckFile(f);
    CheckSums(files);
    CheckReleaseStatement(files);
    // Moves the member out, which a plain return of a member would not do. The object has no
    // findings left afterwards, so Run is meant for one call.
    return std::move(findings_);
  }

 private:
  // An empty problem records a passed check, so callers add a finding for success too and the
  // report can show what was looked at.
  void Add(const std::wstring& file, const std::wstring& check, const std::wstring& problem, const std::wstring& note = L"") {
    findings_.push_back({file, check, problem, note});
  }

  std::wstring Url(const std::wstring& path) const { return address_ + L"/" + path; }

  // Fetches the file into the work folder; the local path, or empty with a finding.
  std::optional<fs::path> Fetch(const std::wstring& path, const std::wstring& check) {
    // The copy lies at the server's own path below the work folder. CheckSums and
    // CheckReleaseStatement rebuild this path to find files fetched earlier, so the layout must
    // stay the same in all three.
    fs::path local = work_ / fs::path(text::ToUtf8(path));
    fs::create_directories(local.parent_path());
    FileBody body;
    body.out.open(local, std::ios::binary | std::ios::trunc);
    plat::HttpResponse r = client_->Get(Url(path), kWaits, {}, body);
    // Closing flushes the last buffered bytes, so the stream's state is tested only afterwards. A
    // file that could not be opened or fully written then fails good() as well.
    body.out.close();
    // A success status alone is not enough: the transfer must also be complete and the local copy
    // written without error.
    bool whole = r.transportOk && r.complete && r.status >= 200 && r.status < 300 && body.out.good();
    if (whole) return local;
    Add(path, check, L"could not be fetched: " + StatusProblem(r));
    return std::nullopt;
  }

  // Returns the sections even when problems were found, so the files they name are still checked.
  // Only a manifest that cannot be fetched gives an empty list.
  std::vector<setup::ManifestSection> CheckManifest() {
    const std::wstring path = setup::EditionServerFolder() + setup::ManifestFileName;
    std::vector<setup::ManifestSection> sections;
    std::optional<fs::path> local = Fetch(path, L"manifest");
    if (!local) return sections;
    std::string bytes;
    sim::ReadHostFile(*local, bytes);
    sim::IniText ini(sim::DecodeText(bytes, 949));
    const std::vector<std::wstring> present = ini.Sections();
    sections = setup::ManifestSectionsFrom(setup::AllManifestSectionNames(), [&](const std::wstring& name) { return ini.Entries(name); });
    std::vector<std::wstring> problems = setup::ManifestProblems(sections, present);
    for (const std::wstring& p : problems) Add(path, L"manifest", p);
    // One finding per problem, or a single passed finding when there are none; the other checks
    // with several possible problems follow the same pattern.
    if (problems.empty()) Add(path, L"manifest", L"");
    return sections;
  }

  // Checks the form of the announced stamp first and compares it only when it is well formed. With
  // no setup versions in the options, the form is all that is checked.
  void CheckSetupVersion() {
    const std::wstring path = setup::CommonServerFolder() + setup::SetupVersionFileName;
    std::optional<fs::path> local = Fetch(path, L"setup version");
    if (!local) return;
    std::string bytes;
    sim::ReadHostFile(*local, bytes);
    std::vector<std::wstring> lines = text::SplitLines(sim::DecodeText(bytes, 949));
    // An empty file gives an empty stamp, which goes through the same form test as a bad first
    // line.
    std::wstring stamp = lines.empty() ? L"" : text::Trim(lines[0]);
    if (!setup::IsFourNumberStamp(stamp)) return Add(path, L"setup version", L"first line \"" + stamp + L"\" is no four-number stamp");
    for (const std::wstring& own : options_.setupVersions)
      if (setup::IsNewerSetupVersion(own, stamp))
        return Add(path, L"setup version", L"announces " + stamp + L", older than the setup " + own);
    Add(path, L"setup version", L"");
  }

  // Asks with HEAD first, so a missing file costs no download. Each kind then yields its own
  // findings: a plain file only has to be present, a program or control needs a valid signature,
  // and an archive is opened.
  void CheckFile(const setup::ReleaseFile& f) {
    const std::wstring path = f.Path();
    plat::HttpResponse head = client_->Head(Url(path), kWaits);
    if (!head.transportOk || head.status < 200 || head.status >= 300) {
      // Any failed HEAD lands here, a server error or no answer as much as a 404. CheckSums skips
      // these paths so that one file is not reported twice.
      absent_.push_back(path);
      return Add(path, L"present", StatusProblem(head));
    }
    switch (f.kind) {
      case setup::ReleaseFileKind::Plain:
        return Add(path, L"present", L"");
      case setup::ReleaseFileKind::Program:
      case setup::ReleaseFileKind::Control:
        // Fetch has already added a finding when it returns nothing, so there is no else branch.
        if (std::optional<fs::path> local = Fetch(path, L"signature")) Add(path, L"signature", SignatureProblem(*local, options_));
        return;
      case setup::ReleaseFileKind::Archive:
        return CheckArchive(f);
    }
  }

  // Goes from cheap to costly: test the archive, list it, judge its layout, and unpack only when
  // the layout names programs whose signatures must be checked.
  void CheckArchive(const setup::ReleaseFile& f) {
    const std::wstring path = f.Path();
    std::optional<fs::path> local = Fetch(path, L"archive");
    if (!local) return;
    const std::string tool = SevenZip(), file = local->string();
    std::string ignored, listing;
    // Any code but 0 counts as failure, including the -1 of a tool that did not start.
    if (RunCapture({tool, "t", "-bd", "-y", file}, ignored) != 0) return Add(path, L"archive", L"7-Zip's test fails: the archive is damaged or no archive");
    if (RunCapture({tool, "l", "-slt", "-bd", file}, listing) != 0) return Add(path, L"archive", L"7-Zip cannot list it");
    std::vector<std::wstring> inside;
    std::vector<std::wstring> problems = ArchiveLayoutProblems(f, ParseSevenZipListing(listing), inside);
    for (const std::wstring& p : problems) Add(path, L"archive", p);
    if (problems.empty()) Add(path, L"archive", L"");
    // ArchiveLayoutProblems fills this list even when it also reports problems, so a badly laid
    // out archive still has its programs verified.
    if (inside.empty()) return;
    // Cuts the work folder and the slash after it off the local path. With work folder "w",
    // "w/a/b.zip" unpacks into "w/a/b.zip.unpacked", next to the archive and apart from its name.
    fs::path unpacked = work_ / (file.substr(work_.string().size() + 1) + ".unpacked");
    if (RunCapture({tool, "x", "-y", "-bd", "-o" + unpacked.string(), file}, ignored) != 0)
      return Add(path, L"archive", L"7-Zip cannot unpack it");
    // The "!" in the finding's name separates the archive's path on the server from the path
    // inside it.
    for (const std::wstring& p : inside) Add(path + L"!" + p, L"signature", SignatureProblem(unpacked / fs::path(text::ToUtf8(p)), options_));
  }

  // The server folders of the release's files, in the order of the files.
  static std::vector<std::wstring> FoldersOf(const std::vector<setup::ReleaseFile>& files) {
    // A vector searched by find keeps the folders in first-seen order, which a sorted set would
    // lose. Callers append file names straight to these strings without adding a separator.
    std::vector<std::wstring> folders;
    for (const setup::ReleaseFile& f : files) {
      std::wstring folder = setup::SplitAddress(f.Path()).folder;
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    return folders;
  }

  // Each folder's checksum list, when it has one: readable, signed with --sums-key when one is
  // given (then the list is required), a line for every file of the folder that a step fetches,
  // and each of those files matching its line.
  void CheckSums(const std::vector<setup::ReleaseFile>& files) {
    for (const std::wstring& folder : FoldersOf(files)) {
      const std::wstring listPath = folder + setup::kSumsFileName;
      plat::HttpResponse head = client_->Head(Url(listPath), kWaits);
      // Only a 404 means "no list". Any other bad status goes on to Fetch, which reports it, so a
      // server error is not mistaken for an optional list left out.
      if (head.status == 404) {
        Add(listPath, L"checksums", options_.sumsKey.empty() ? L"" : L"missing: a signed list is required");
        continue;
      }
      std::optional<fs::path> list = Fetch(listPath, L"checksums");
      if (!list) continue;
      std::string bytes;
      sim::ReadHostFile(*list, bytes);
      std::wstring error;
      std::optional<std::vector<setup::SumsEntry>> entries = setup::ParseSums(bytes, error);
      if (!entries) {
        Add(listPath, L"checksums", error);
        continue;
      }
      // A bad signature adds its own finding but does not stop the comparison below, so one run
      // shows both signature and checksum trouble.
      if (!options_.sumsKey.empty()) CheckSumsSignature(folder, *list);
      for (const setup::ReleaseFile& f : files) {
        if (setup::SplitAddress(f.Path()).folder != folder) continue;
        if (std::find(absent_.begin(), absent_.end(), f.Path()) != absent_.end()) continue;  // named once, as missing
        const std::wstring name = setup::SplitAddress(f.Path()).name;
        std::optional<std::string> expected = setup::ExpectedSum(*entries, name);
        if (!expected) {
          Add(f.Path(), L"checksum", L"no line in " + listPath);
          continue;
        }
        fs::path local = work_ / fs::path(text::ToUtf8(f.Path()));
        std::error_code ec;
        // Programs, controls and archives usually have a copy from CheckFile already. Plain files
        // were only asked for with HEAD, so they are downloaded here for the first time.
        if (!fs::is_regular_file(local, ec) && !Fetch(f.Path(), L"checksum")) continue;
        std::string found;
        if (!HostFileSha256(local, found)) {
          Add(f.Path(), L"checksum", L"the fetched copy cannot be read");
          continue;
        }
        // Each file that gets this far has one finding, passed or not; a mismatch shows both
        // hashes so that a stale list can be told from a wrong file.
        Add(f.Path(), L"checksum", found == *expected ? L"" : L"does not match its line (listed " + text::FromUtf8(*expected) + L", found " + text::FromUtf8(found) + L")");
      }
    }
  }

  // The release statement: readable, signed with --sums-key when one is given (then it is
  // required), not expired by this machine's date (a warning within a week of its last day),
  // naming every folder's list that the release has, each with the list's hash.
  void CheckReleaseStatement(const std::vector<setup::ReleaseFile>& files) {
    const std::wstring path = setup::kReleasePath;
    const wchar_t* check = L"release statement";
    // Without a key a missing statement passes with a note, while with a key it is a problem. As
    // for the lists, only a 404 counts as missing.
    if (client_->Head(Url(path), kWaits).status == 404)
      return Add(path, check, options_.sumsKey.empty() ? L"" : L"missing: a signed release statement is required",
                 options_.sumsKey.empty() ? L"none (TrustedSumsKey PCs accept a server without one until they have accepted one)" : L"");
    std::optional<fs::path> local = Fetch(path, check);
    if (!local) return;
    std::string bytes, error;
    sim::ReadHostFile(*local, bytes);
    std::optional<setup::ReleaseStatement> statement = setup::ParseReleaseStatement(bytes, error);
    if (!statement) return Add(path, check, text::FromUtf8(error));
    // The outcome is not looked at here: expiry and list hashes are still judged when the
    // signature fails.
    if (!options_.sumsKey.empty()) CheckSignatureOf(path, setup::kReleaseSignaturePath, *local, L"release signature");
    const int64_t today = HostDayNumber();
    const std::wstring expires = text::FromUtf8(setup::CalendarDateText(statement->expires));
    const std::wstring about = L"serial " + std::to_wstring(statement->serial) + L", expires " + expires;
    // Only Expired is a problem. ExpiringSoon passes, since its problem text is empty, and carries
    // the warning in the note.
    switch (setup::ExpiryOn(statement->expires, setup::DateOfDayNumber(today))) {
      case setup::Expiry::Expired: Add(path, check, L"expired on " + expires + L" (" + about + L")"); break;
      case setup::Expiry::ExpiringSoon: Add(path, check, L"", about + L"; ⚠ expires within " + std::to_wstring(setup::kReleaseWarningDays) + L" days: publish a new statement"); break;
      case setup::Expiry::Valid: Add(path, check, L"", about); break;
    }
    // Each folder of the release with a list must be named, with that list's hash.
    for (const std::wstring& folder : FoldersOf(files)) {
      const std::wstring listPath = folder + setup::kSumsFileName;
      // Looks for the copy CheckSums left instead of asking the server again, so both checks judge
      // the same bytes.
      fs::path list = work_ / fs::path(text::ToUtf8(listPath));
      std::error_code ec;
      if (!fs::is_regular_file(list, ec)) continue;  // no list: CheckSums said so
      std::optional<std::string> named = setup::ListHashInRelease(*statement, text::ToUtf8(folder));
      std::string found;
      HostFileSha256(list, found);
      // Three results in one expression: the folder is not named, it is named with another hash,
      // or the hashes agree and the problem is empty.
      Add(listPath, L"release list", !named ? L"not named in RELEASE"
                                     : *named != found ? L"RELEASE names " + text::FromUtf8(*named) + L", the list is " + text::FromUtf8(found)
                                                       : L"");
    }
  }

  // The list's signature, judged as the setup judges it: the key read by TrustedSumsKey's rule
  // (one line of base64, or a whole PEM), the signature checked with OpenSSL.
  void CheckSumsSignature(const std::wstring& folder, const fs::path& list) {
    CheckSignatureOf(folder + setup::kSumsFileName, folder + setup::kSumsSignatureName, list, L"checksum signature");
  }
  // Shared by the checksum lists and the release statement. The signature is fetched here, while
  // the signed file must already be on disk; check becomes the label of each finding.
  void CheckSignatureOf(const std::wstring& /*signedPath*/, const std::wstring& sigPath, const fs::path& signedFile, const wchar_t* check) {
    std::optional<fs::path> sig = Fetch(sigPath, check);
    if (!sig) return;
    std::string keyText, listBytes, sigBytes;
    // A key file that cannot be read and one whose text is no key both end as an empty key, and so
    // give the same finding.
    std::optional<std::vector<uint8_t>> key =
        sim::ReadHostFile(options_.sumsKey, keyText) ? plat::PublicKeyFromText(text::FromUtf8(keyText)) : std::nullopt;
    if (!key) return Add(sigPath, check, L"the key given is no RSA public key");
    sim::ReadHostFile(signedFile, listBytes);
    sim::ReadHostFile(*sig, sigBytes);
    plat::SignatureCheck verdict = sim::VerifyRsaSha256WithOpenSsl(*key, listBytes, std::vector<uint8_t>(sigBytes.begin(), sigBytes.end()));
    Add(sigPath, check, verdict == plat::SignatureCheck::Good    ? L""
                        : verdict == plat::SignatureCheck::Bad   ? L"does not verify with the key given"
                                                                 : L"the key given is no RSA public key");
  }

  std::wstring address_;
  // A reference into the caller's options; CheckServerContent keeps it valid by using the check
  // only within its own call.
  const ContentOptions& options_;
  fs::path work_;
  std::unique_ptr<plat::HttpClient> client_;
  std::vector<Finding> findings_;
  // Filled by CheckFile for each file whose HEAD failed, whatever the reason, and read by
  // CheckSums.
  std::vector<std::wstring> absent_;  // listed files the server does not have
};

}  // namespace

// The temporary object lives until Run has returned, and the findings are moved out of it before
// it goes.
std::vector<Finding> CheckServerContent(const std::string& address, const ContentOptions& options, const fs::path& work) {
  return ContentCheck(address, options, work).Run();
}

// Reads the whole file and lets its content, not its extension, choose the path: a simulated
// program is judged by its text, and a real one is handed to osslsigncode.
std::wstring SignatureProblem(const fs::path& file, const ContentOptions& options) {
  std::string bytes;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || !sim::ReadHostFile(file, bytes)) return L"missing";
  if (sim::IsSimProgramText(bytes)) {
    std::wstring why;
    // A UTF-8 byte order mark, three bytes long, is removed before parsing so that it does not
    // become part of the first line.
    auto p = sim::ParseSimProgram(text::FromUtf8(bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes), why);
    if (!p) return L"malformed simulated program: " + why;
    if (!p->isSigned) return L"not signed";
    // With a list of trusted signers, a signed program that names no signer is refused here, with
    // a clearer reason than "signer  is not a trusted signer".
    if (p->signer.empty() && !options.trustedSigners.empty()) return L"no signer named: not a trusted signer";
    if (!sim::SignerTrusted(*p, options.trustedSigners)) return L"signer " + p->signer + L" is not a trusted signer";
    return L"";
  }
  // PE images, cabinets (.msu) and installer packages: osslsigncode knows them all.
  if (!StartsWith(bytes, "MZ") && !StartsWith(bytes, "MSCF") && !StartsWith(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
    return L"neither a Windows program nor a simulated one";
  std::vector<std::string> base{"osslsigncode", "verify", "-in", file.string()};
  if (!options.caFile.empty()) base.insert(base.end(), {"-CAfile", options.caFile});
  std::string out;
  std::vector<std::optional<std::wstring>> leaves;
  // Entries that are not thumbprints are dropped, because the leaf certificate can be demanded
  // only by its hash.
  for (const std::wstring& t : options.trustedSigners)
    if (std::optional<std::wstring> n = plat::NormalizeThumbprint(t)) leaves.push_back(n);
  // No list at all means any valid signature will do: one empty entry makes the loop run once
  // without demanding a certificate.
  if (options.trustedSigners.empty()) leaves.push_back(std::nullopt);
  // A list was given but held no thumbprint. This must stay apart from the empty list above, or a
  // mistyped list would accept any signer.
  if (leaves.empty()) return L"no trusted signer is a thumbprint: nothing is trusted";
  // Runs the tool once per thumbprint and stops at the first success. With two thumbprints and a
  // file signed by the second, the first run fails and the second returns "".
  for (const std::optional<std::wstring>& leaf : leaves) {
    std::vector<std::string> argv = base;
    if (leaf) argv.insert(argv.end(), {"-require-leaf-hash", "sha1:" + Hex40(*leaf)});
    // RunCapture appends, so the output of the run before is dropped first.
    out.clear();
    int code = RunCapture(argv, out);
    if (code < 0) return L"osslsigncode cannot be started";
    if (code == 0) return L"";
  }
  return options.trustedSigners.empty() ? L"signature does not verify" : L"signature does not verify for a trusted signer";
}

std::vector<ArchiveEntry> ParseSevenZipListing(const std::string& slt) {
  std::vector<ArchiveEntry> out;
  bool inEntries = false;
  for (const std::wstring& raw : text::SplitLines(text::FromUtf8(slt))) {
    std::wstring line = text::Trim(raw);
    // The lines before this separator describe the archive itself, with a "Path = " of its own
    // that must not be taken for an entry.
    if (line == L"----------") {
      inEntries = true;
      continue;
    }
    if (!inEntries) continue;
    // "Path = " is 7 characters long, so the name starts at index 7. The lines after it refine the
    // entry just added: a folder shows as "Folder = +" or as a D at index 13, right behind
    // "Attributes = ".
    if (line.rfind(L"Path = ", 0) == 0) out.push_back({line.substr(7), false});
    else if (!out.empty() && line == L"Folder = +") out.back().folder = true;
    else if (!out.empty() && line.rfind(L"Attributes = ", 0) == 0 && line.size() > 13 && line[13] == L'D') out.back().folder = true;
  }
  // Done last, on the finished entries, so that later code can split paths at "/" alone.
  for (ArchiveEntry& e : out)
    for (wchar_t& c : e.path)
      if (c == L'\\') c = L'/';
  return out;
}

std::vector<std::wstring> ArchiveLayoutProblems(const setup::ReleaseFile& archive, const std::vector<ArchiveEntry>& entries,
                                                std::vector<std::wstring>& toVerify) {
  std::vector<std::wstring> problems;
  std::vector<std::wstring> topFiles, topNames;
  for (const ArchiveEntry& e : entries) {
    size_t slash = e.path.find(L'/');
    // Without a slash, substr takes the whole path. "VANDriver/setup.exe" gives "VANDriver", so a
    // folder is known even when the listing has no entry for it.
    std::wstring top = e.path.substr(0, slash);
    bool seen = false;
    for (const std::wstring& t : topNames) seen = seen || t == top;
    // Each top-level name is kept once, so a folder with many files leads to one problem and not
    // to one per file.
    if (!seen) topNames.push_back(top);
    if (slash == std::wstring::npos && !e.folder) topFiles.push_back(e.path);
  }
  if (entries.empty()) problems.push_back(L"the archive is empty");
  // Compares without regard to case, and looks at files only: a folder with the right name does
  // not satisfy a requirement.
  auto hasTopFile = [&](const std::wstring& name) {
    for (const std::wstring& t : topFiles)
      if (text::EqualsNoCase(t, name)) return true;
    return false;
  };
  for (const std::wstring& r : archive.requiredTopLevel)
    if (!hasTopFile(r)) problems.push_back(L"no " + r + L" at its top level");
  // A listed program that is absent is passed over here; it becomes a problem only if
  // requiredTopLevel names it too.
  for (const std::wstring& p : archive.programsInside)
    if (hasTopFile(p)) toVerify.push_back(p);
  if (archive.layout == setup::ArchiveLayout::VanModule) {
    for (const std::wstring& t : topNames)
      if (!setup::IsVanListEntry(t)) problems.push_back(L"top-level entry \"" + t + L"\" is no plain file name: the VAN list cannot name it");
    for (const std::wstring& t : topFiles)
      if (setup::IsControlFile(t)) toVerify.push_back(t);
    for (const ArchiveEntry& e : entries) {
      size_t slash = e.path.find(L'/');
      // Keeps entries with exactly one slash, the direct children of a top-level folder.
      // "VANDriver/setup.exe" goes on, while "setup.exe" and "VANDriver/x/setup.exe" do not.
      if (slash == std::wstring::npos || e.path.find(L'/', slash + 1) != std::wstring::npos) continue;
      if (text::EqualsNoCase(e.path.substr(0, slash), L"VANDriver") && setup::IsVanDriverSetupProgram(e.path.substr(slash + 1), e.folder))
        toVerify.push_back(e.path);
    }
  }
  return problems;
}

// ---- rehearsals ----

std::optional<std::vector<Expectation>> ParseExpectations(const std::string& bytes, std::wstring& error) {
  std::vector<Expectation> rules;
  const std::vector<std::wstring> lines = text::SplitLines(text::FromUtf8(bytes));
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::wstring> words;
    // Stops at the first bad line and returns no rules at all, so a file is never half applied.
    // Line numbers in the messages count from 1 and include lines without words.
    if (!SplitWords(lines[i], words)) {
      error = L"line " + std::to_wstring(i + 1) + L": a quote is not closed";
      return std::nullopt;
    }
    if (words.empty()) continue;
    const std::wstring where = L"line " + std::to_wstring(i + 1) + L": ";
    if (words.size() != 3) {
      error = where + L"not \"<profile> <script> <outcome>\"";
      return std::nullopt;
    }
    // The kind given here is only a start value; the word is matched below, and an unknown one
    // ends the parse. ToolError has no word, so a rules file cannot declare a rehearsal error as
    // expected.
    Expectation e{words[0], words[1], RunOutcome::Completed};
    const std::wstring& k = words[2];
    if (k == L"completed") e.kind = RunOutcome::Completed;
    else if (k == L"failed") e.kind = RunOutcome::Failed;
    else if (k == L"refused") e.kind = RunOutcome::Refused;
    else if (k == L"ended") e.kind = RunOutcome::Ended;
    else {
      error = where + L"outcome \"" + k + L"\" is not one of completed, failed, refused, ended";
      return std::nullopt;
    }
    rules.push_back(std::move(e));
  }
  return rules;
}

// Goes through all rules without stopping, so a later match replaces an earlier one. After "* *
// completed" and "pc1 * failed", pc1 gives Failed; in the reverse order the general rule would
// win, so it belongs first.
RunOutcome::Kind ExpectedKind(const std::vector<Expectation>& rules, const std::wstring& profile, const std::wstring& script) {
  RunOutcome::Kind kind = RunOutcome::Completed;
  for (const Expectation& e : rules)
    if ((e.profile == L"*" || e.profile == profile) && (e.script == L"*" || e.script == script)) kind = e.kind;
  return kind;
}

// Short enough for a matrix cell: only a failure adds a detail, the step's name.
std::wstring RunOutcome::Label() const {
  switch (kind) {
    case Completed: return L"completed";
    case Failed: return L"failed in " + step;
    case Refused: return L"refused";
    case Ended: return L"ended without installing";
    case ToolError: return L"rehearsal error";
  }
  return L"";
}

// Label's wording with the recorded text added. For Failed and Ended the colon is left out when
// there is no text.
std::wstring RunOutcome::Summary() const {
  switch (kind) {
    case Completed: return L"completed";
    case Failed: return L"failed in " + step + (text.empty() ? L"" : L": " + text);
    case Refused: return L"refused: " + text;
    case Ended: return text.empty() ? L"ended without installing" : L"ended without installing: " + text;
    case ToolError: return L"rehearsal error: " + text;
  }
  return L"";
}

// Plays the step events through a small state: running is the step now open, stopped the one that
// ended a run. If step A stops, the PC restarts, and A and then RegisterProgram finish, stopped is
// cleared and the run counts as completed.
RunOutcome ClassifyRun(const std::vector<plat::JournalEvent>& events, int toolExitCode, const std::wstring& toolError) {
  RunOutcome o;
  std::wstring running, stopped, lastError, lastBox;
  bool completed = false;
  // A run stopped by a step may go on after a restart (the resumed run runs the steps again):
  // only the last run counts.
  for (const plat::JournalEvent& e : events) {
    if (e.type == "step") {
      std::wstring name = e.Get("name"), detail = e.Get("detail");
      if (detail == L"start") {
        running = name;
      } else if (detail == L"done") {
        running.clear();
        // Finishing this step is what marks a run as completed, and it also wipes a stop left by
        // an earlier run.
        if (name == L"RegisterProgram") {
          completed = true;
          stopped.clear();
        }
      } else if (detail == L"stopped the run") {
        running.clear();
        stopped = name;
        // A stop after an earlier completion takes the completion back, so the later run decides.
        completed = false;
      }
    } else if (e.type == "box") {
      // Each box replaces the one before, so only the last text survives. Error boxes are also
      // kept apart, since a later plain box must not hide the reason for a failure.
      lastBox = text::FromUtf8(OneLine(e.Get("text")));
      if (e.Get("icon") == L"error") lastError = lastBox;
    }
  }
  if (!running.empty() && !completed) stopped = running;  // an error escaped the step, or the run was cut short
  // Tested first: with these exit codes the rehearsal itself went wrong, and the journal's steps
  // must not turn that into a pass or a failed step.
  if (toolExitCode == 2 || toolExitCode == 3 || toolExitCode < 0) {
    o.kind = RunOutcome::ToolError;
    o.text = toolError.empty() ? L"exit code " + std::to_wstring(toolExitCode) : toolError;
  } else if (completed && stopped.empty()) {
    o.kind = RunOutcome::Completed;
  } else if (!stopped.empty()) {
    o.kind = RunOutcome::Failed;
    o.step = stopped;
    o.text = lastError;
  } else if (!lastError.empty()) {
    // An error box was shown but no step stopped or was left open, so the setup turned the run
    // down outside its steps.
    o.kind = RunOutcome::Refused;
    o.text = lastError;
  } else {
    o.kind = RunOutcome::Ended;
    o.text = lastBox;
  }
  return o;
}

// Accepts just the flat form described in the header: string values, and a bare number only for
// the first "ms". Anything else, nested objects included, gives an empty result.
std::optional<plat::JournalEvent> ParseJournalJsonLine(const std::string& line) {
  size_t i = 0;
  auto skip = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  };
  // Reads one quoted string at i and leaves i just behind its closing quote. It returns false on a
  // missing quote or bad escape, and out may then hold part of the text.
  auto str = [&](std::string& out) {
    if (i >= line.size() || line[i] != '"') return false;
    for (++i; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        ++i;
        return true;
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (++i >= line.size()) return false;
      switch (line[i]) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          if (i + 4 >= line.size()) return false;
          const std::string digits = line.substr(i + 1, 4);
          if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
          unsigned v = static_cast<unsigned>(std::stoul(digits, nullptr, 16));
          if (v >= 0x80) return false;  // the writer escapes control characters only
          out.push_back(static_cast<char>(v));
          i += 4;
          break;
        }
        // Covers the escaped quote and backslash, which stand for themselves.
        default: out.push_back(line[i]);
      }
    }
    return false;
  };
  plat::JournalEvent e;
  bool clocked = false;
  skip();
  if (i >= line.size() || line[i++] != '{') return std::nullopt;
  for (bool first = true;; first = false) {
    skip();
    // A closing brace is allowed here only before the first field. After a comma a key must
    // follow, so a trailing comma is rejected.
    if (i < line.size() && line[i] == '}' && first) break;
    std::string key, value;
    if (!str(key)) return std::nullopt;
    skip();
    if (i >= line.size() || line[i++] != ':') return std::nullopt;
    skip();
    if (key == "ms" && !clocked) {  // the clock comes first; a later "ms" is a field (a download's time)
      size_t end = line.find_first_not_of("0123456789", i);
      // No digits at all, or digits running to the end of the line with no brace after them, make
      // the line invalid.
      if (end == i || end == std::string::npos) return std::nullopt;
      e.virtualMs = std::stoull(line.substr(i, end - i));
      clocked = true;
      i = end;
    } else {
      if (!str(value)) return std::nullopt;
      if (key == "type") e.type = value;
      else e.fields.push_back({key, text::FromUtf8(value)});
    }
    skip();
    if (i < line.size() && line[i] == ',') {
      ++i;
      continue;
    }
    if (i < line.size() && line[i] == '}') break;
    return std::nullopt;
  }
  ++i;  // the closing brace: nothing may follow it
  skip();
  // A valid object without a type is no event, so "{}" is turned down here, as is any text behind
  // the closing brace.
  if (e.type.empty() || i != line.size()) return std::nullopt;
  return e;
}

}  // namespace rehearse
