// Offline layouts: each file of the release fetched into the layout folder through the run's
// own fetcher, so the download rules (up-to-date test, retries, time stamps) stay one copy.
#include "release/layout.h"

#include "fetch/fetcher.h"
#include "fetch/program_runner.h"
#include "fetch/folder_source.h"
#include "fetch/manifest.h"
#include "fetch/release.h"
#include "fetch/sums.h"
#include "platform/text.h"
#include "release/release_files.h"

namespace setup {

std::optional<LayoutPlace> LayoutPlaceFor(const std::wstring& layoutFolder, const std::wstring& serverPath) {
  std::wstring root = layoutFolder;
  while (!root.empty() && root.back() == L'\\') root.pop_back();
  if (!IsFolderAddress(root)) return std::nullopt;
  std::optional<std::wstring> file = FolderSourceFile(root, root + L"/" + serverPath);
  if (!file) return std::nullopt;
  size_t cut = file->rfind(L'\\');
  return LayoutPlace{file->substr(0, cut + 1), file->substr(cut + 1)};
}

namespace {

// The server's folder of a server path ("FTP/Update/Common/Setup/" of ".../7za.exe").
std::wstring ServerFolderOf(const std::wstring& serverPath) {
  size_t cut = serverPath.find_last_of(L"/\\");
  return cut == std::wstring::npos ? std::wstring() : serverPath.substr(0, cut + 1);
}

// SourceFolder names the layout's folder for one download, and its own value again afterwards.
class SourceFolderFor {
 public:
  SourceFolderFor(RunState& run, const std::wstring& folder) : run_(run), saved_(run.SourceFolder) { run.SourceFolder = folder; }
  ~SourceFolderFor() { run_.SourceFolder = saved_; }

 private:
  RunState& run_;
  std::wstring saved_;
};

std::wstring Why(StepContext& c, uint32_t code) { return text::Trim(c.platform.SystemErrorText(code)); }

// The layout's copy is there and not older than the server's: one HEAD, the download's own rule.
bool CopyIsCurrent(StepContext& c, const std::wstring& address, const std::wstring& target) {
  plat::Platform& p = c.platform;
  std::optional<plat::FileTimes> local = p.FileExists(target) ? p.GetFileTimes(target) : std::nullopt;
  if (!local) return false;
  std::unique_ptr<plat::HttpClient> client = CreateUpdateServerClient(p, c.settings.updateServerAddress);
  plat::HttpResponse head = client->Head(address, {c.fetch.timeouts.connectMs, c.fetch.timeouts.headReadMs});
  bool current = head.transportOk && head.status >= 200 && head.status < 300 && LocalCopyIsCurrent(local->written, head.lastModifiedTime);
  p.journal().Record("download", {{"method", L"HEAD"},
                                  {"address", plat::AddressText(address).shown()},
                                  {"status", head.status ? std::to_wstring(head.status) : L"-"},
                                  {"ms", std::to_wstring(head.elapsedMs)},
                                  {"result", current ? L"the layout's copy is current" : head.transportOk ? L"to be fetched" : head.error}});
  return current;
}

// Reads: the server's copy of one file (HEAD; HEAD and GET when the layout's copy is missing or
// older). Changes: that file in the layout folder (complete, or as it was) and the folders
// leading to it. Leaves: SourceFolder as it was; every other file.
void LayoutFile(StepContext& c, const std::wstring& layoutFolder, const std::wstring& serverPath, const std::wstring& caption,
                LayoutTally& tally) {
  plat::Platform& p = c.platform;
  std::optional<LayoutPlace> place = LayoutPlaceFor(layoutFolder, serverPath);
  if (!place) {
    tally.failed.push_back(serverPath + L": not a file name inside the layout's tree");
    return;
  }
  const std::wstring folderAddress = c.settings.updateServerAddress + L"/" + ServerFolderOf(serverPath);
  const std::wstring target = place->folder + place->name;
  if (CopyIsCurrent(c, folderAddress + place->name, target)) {
    tally.kept.push_back(serverPath);
    return;
  }
  if (!c.runner.ForceFolder(place->folder, L"")) {
    tally.failed.push_back(serverPath + L": " + Why(c, p.LastError()));
    return;
  }
  std::optional<plat::FileTimes> before = p.FileExists(target) ? p.GetFileTimes(target) : std::nullopt;
  THTTPResult got;
  {
    SourceFolderFor into(c.run, place->folder);
    c.fetch.DownloadFiles(caption, {place->name}, false, folderAddress, got);
  }
  const uint32_t error = p.LastError();
  if (c.prompts.TransferCancelled()) {
    tally.cancelled = true;
    return;
  }
  // A copy that was there keeps its element true when it could not be refreshed: only a new
  // time says that the file arrived.
  std::optional<plat::FileTimes> after = got.size() == 1 && got[0] ? p.GetFileTimes(target) : std::nullopt;
  if (!after || (before && after->written == before->written)) {
    tally.failed.push_back(serverPath + L": " + Why(c, error));
    return;
  }
  tally.fetched.push_back(serverPath);
}

}  // namespace

void LayoutFiles(StepContext& c, const std::wstring& layoutFolder, const std::vector<std::wstring>& serverPaths, LayoutTally& tally) {
  for (size_t i = 0; i < serverPaths.size() && !tally.cancelled; ++i) {
    const std::wstring caption = text::Format(L"%s (%s/%s)", {serverPaths[i], std::to_wstring(i + 1), std::to_wstring(serverPaths.size())});
    size_t failedBefore = tally.failed.size(), fetchedBefore = tally.fetched.size();
    LayoutFile(c, layoutFolder, serverPaths[i], caption, tally);
    if (tally.cancelled) break;
    const wchar_t* what = tally.failed.size() > failedBefore ? L"failed" : tally.fetched.size() > fetchedBefore ? L"fetched" : L"kept";
    LogStep(c.platform, L"layout", std::wstring(what) + L" " + (tally.failed.size() > failedBefore ? tally.failed.back() : serverPaths[i]));
  }
}

namespace {

bool Failed(const LayoutTally& tally, const std::wstring& serverPath) {
  for (const std::wstring& f : tally.failed)
    if (f.rfind(serverPath + L": ", 0) == 0) return true;
  return false;
}

// Writes a response body into a streamed file: at most limit bytes, no slower than the downloads'
// low-speed rule.
class ListReceiver : public plat::HttpBodyReceiver {
 public:
  ListReceiver(plat::StreamedFile& file, size_t limit, plat::Platform& platform, LowSpeedWatch watch)
      : file_(file), limit_(limit), platform_(platform), watch_(watch) {}
  std::wstring refusal;
  bool Start(const plat::HttpResponse&) override { return file_.Rewind(); }
  bool Data(const char* bytes, size_t count) override {
    if (static_cast<uint64_t>(file_.size()) + count > limit_) return Refuse(L"longer than " + std::to_wstring(limit_) + L" bytes");
    if (!file_.Append(bytes, count)) return false;
    return watch_.Moving(file_.size(), platform_.TickCount()) || Refuse(watch_.Refusal());
  }

 private:
  bool Refuse(std::wstring why) {
    refusal = std::move(why);
    return false;
  }
  plat::StreamedFile& file_;
  size_t limit_;
  plat::Platform& platform_;
  LowSpeedWatch watch_;
};

// Reads: the server's copy of one checksum list file of a folder (GET; three attempts). Changes:
// that one file in the layout's copy of the folder: replaced by the server's, or, when the server
// has none (404), a copy left from an earlier layout is removed, so that the layout never holds a
// list its files no longer match. Touches no other file. The lists are not in their own list, so
// they go past the download's checks; an install from the layout checks them as it checks a
// server's. True: the server had the file and the layout has it now.
bool LayoutListFile(StepContext& c, const LayoutPlace& place, const std::wstring& address, const std::wstring& serverPath,
                    LayoutTally& tally) {
  plat::Platform& p = c.platform;
  const std::wstring target = place.folder + place.name;
  if (CopyIsCurrent(c, address, target)) {
    tally.kept.push_back(serverPath);
    return true;
  }
  std::unique_ptr<plat::HttpClient> client = CreateUpdateServerClient(p, c.settings.updateServerAddress);
  plat::StreamedFile file = c.runner.ForceFolder(place.folder, L"") ? p.CreateStreamedFile(place.folder) : plat::StreamedFile();
  if (!file) {
    tally.failed.push_back(serverPath + L": " + Why(c, p.LastError()));
    return false;
  }
  const DownloadTimeouts& t = c.fetch.timeouts;
  const size_t limit = text::EqualsNoCase(place.name, kSumsFileName) ? kMaxSumsBytes
                       : text::EqualsNoCase(place.name, L"RELEASE") ? kMaxReleaseBytes
                                                                     : kMaxSignatureBytes;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ListReceiver receiver(file, limit, p, t.LowSpeed(p.TickCount()));
    plat::HttpResponse r = client->Get(address, {t.connectMs, t.TransferReadMs()}, {}, receiver);
    const bool whole = r.transportOk && r.complete && r.status >= 200 && r.status < 300;
    p.journal().Record("download", {{"method", L"GET"}, {"address", plat::AddressText(address).shown()},
                                    {"status", r.status ? std::to_wstring(r.status) : L"-"}, {"bytes", std::to_wstring(r.bodyBytes)},
                                    {"ms", std::to_wstring(r.elapsedMs)},
                                    {"result", whole ? L"ok" : !receiver.refusal.empty() ? receiver.refusal : !r.transportOk ? r.error
                                                                                                                     : L"status " + std::to_wstring(r.status)}});
    if (r.status == 404) {
      if (p.FileExists(target) && p.DeleteFile(target)) LogStep(c.platform, L"layout", L"removed " + serverPath + L": the server has none now");
      return false;
    }
    if (whole && file.Commit(target, r.lastModifiedTime ? std::optional<uint64_t>(r.lastModifiedTime) : std::nullopt)) {
      tally.fetched.push_back(serverPath);
      return true;
    }
  }
  tally.failed.push_back(serverPath + L": " + Why(c, plat::err::kBadNetName));
  return false;
}

}  // namespace

// The checksum list of each folder the layout holds files of, and its signature, as the server
// has them (see LayoutListFile).
void LayoutChecksumLists(StepContext& c, const std::wstring& layoutFolder, const std::vector<std::wstring>& serverPaths,
                         LayoutTally& tally) {
  std::vector<std::wstring> folders;
  for (const std::wstring& path : serverPaths) {
    std::wstring folder = ServerFolderOf(path);
    bool seen = false;
    for (const std::wstring& have : folders) seen = seen || text::EqualsNoCase(have, folder);
    if (!seen) folders.push_back(folder);
  }
  for (const std::wstring& folder : folders) {
    for (const wchar_t* name : {kSumsFileName, kSumsSignatureName}) {
      const std::wstring serverPath = folder + name;
      std::optional<LayoutPlace> place = LayoutPlaceFor(layoutFolder, serverPath);
      if (!place) continue;
      const bool got = LayoutListFile(c, *place, c.settings.updateServerAddress + L"/" + serverPath, serverPath, tally);
      LogStep(c.platform, L"layout", (got ? L"list " : L"no list ") + serverPath);
      if (c.prompts.TransferCancelled()) {
        tally.cancelled = true;
        return;
      }
    }
  }
  // The release statement and its signature, so that a layout installs until the statement
  // expires; a later layout run brings the server's newer one.
  for (const wchar_t* serverPath : {kReleasePath, kReleaseSignaturePath}) {
    std::optional<LayoutPlace> place = LayoutPlaceFor(layoutFolder, serverPath);
    if (!place) continue;
    const bool got = LayoutListFile(c, *place, c.settings.updateServerAddress + L"/" + serverPath, serverPath, tally);
    LogStep(c.platform, L"layout", (got ? L"release " : L"no release ") + std::wstring(serverPath));
    if (c.prompts.TransferCancelled()) {
      tally.cancelled = true;
      return;
    }
  }
}

// Reads: the release's list, the update server, the layout's manifest. Changes: the layout
// folder (files of the release, each complete or as it was). Leaves: everything else on the PC.
LayoutTally MakeLayout(StepContext& c, const std::wstring& layoutFolder) {
  LayoutTally tally;
  if (!c.runner.ForceFolder(layoutFolder, L"")) {
    tally.failed.push_back(layoutFolder + L": " + Why(c, c.platform.LastError()));
    LogStep(c.platform, L"layout", L"failed " + tally.failed.back());
    return tally;
  }
  std::vector<std::wstring> fixed;
  for (const ReleaseFile& r : FixedReleaseFiles()) fixed.push_back(r.Path());
  LayoutFiles(c, layoutFolder, fixed, tally);

  const std::wstring manifestPath = EditionServerFolder() + ManifestFileName;
  std::optional<LayoutPlace> manifest = LayoutPlaceFor(layoutFolder, manifestPath);
  if (tally.cancelled) return tally;
  if (!manifest || Failed(tally, manifestPath)) {
    LayoutChecksumLists(c, layoutFolder, fixed, tally);
    return tally;
  }
  std::vector<ManifestSection> sections = ReadManifestSections(c.platform, manifest->folder + manifest->name, AllManifestSectionNames());
  for (const std::wstring& problem : ManifestProblems(sections, c.platform.ProfileSectionNames(manifest->folder + manifest->name)))
    LogStep(c.platform, L"layout", L"manifest: " + problem);
  std::vector<std::wstring> listed;
  for (const ReleaseFile& r : ManifestReleaseFiles(sections)) {
    bool already = false;
    for (const std::wstring& have : fixed) already = already || text::EqualsNoCase(have, r.Path());
    if (!already) listed.push_back(r.Path());
  }
  LayoutFiles(c, layoutFolder, listed, tally);
  if (tally.cancelled) return tally;
  std::vector<std::wstring> all = fixed;
  all.insert(all.end(), listed.begin(), listed.end());
  LayoutChecksumLists(c, layoutFolder, all, tally);
  return tally;
}

}  // namespace setup
