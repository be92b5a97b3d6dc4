// The fetcher: downloads from the update server into the source folder, checks what arrives
// against the server folders' checksum lists, and unpacks archives with the fetched 7-Zip. One
// per run, built by the window; steps are given it. A transfer's bar and its cancel go through
// Prompts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/prompts.h"
#include "core/settings.h"
#include "core/state.h"
#include "fetch/download.h"
#include "fetch/program_runner.h"
#include "fetch/release.h"
#include "fetch/sums.h"
#include "platform/platform.h"

namespace setup {

// One element per file of a download request: true where the file is in SourceFolder.
using THTTPResult = std::vector<bool>;

// The waits of a download. Connect and header waits are short so that an unreachable server
// is known within seconds; a transfer allows 20 minutes between two pieces of data, but fails
// when it moves fewer than lowSpeedBytes in lowSpeedPeriodMs (LowSpeedWatch), so a wait for
// data is never longer than that period.
struct DownloadTimeouts {
  int connectMs = 1000;
  int headReadMs = 1000;
  int getReadMs = 20 * 60 * 1000;
  int64_t lowSpeedBytes = 1024;
  int lowSpeedPeriodMs = 60 * 1000;
  // The wait for a transfer's data, and its low-speed rule for a request made at nowMs.
  int TransferReadMs() const { return getReadMs < lowSpeedPeriodMs ? getReadMs : lowSpeedPeriodMs; }
  LowSpeedWatch LowSpeed(uint64_t nowMs) const { return LowSpeedWatch(lowSpeedBytes, static_cast<uint64_t>(lowSpeedPeriodMs), nowMs); }
};

// What this run learned of one folder's SHA256SUMS: its state and, when listed, its lines.
struct FolderSums {
  SumsState state = SumsState::Unreachable;
  std::vector<SumsEntry> list;
};

class Fetcher {
 public:
  Fetcher(plat::Platform& platform, const Settings& settings, RunState& run, Runner& runner, Prompts& prompts)
      : platform_(platform), settings_(settings), run_(run), runner_(runner), prompts_(prompts) {}

  DownloadTimeouts timeouts;

  std::wstring CommonSetupURL() const;
  std::wstring DefaultSetupURL() const;

  // Fetches each file of URL (DefaultSetupURL when empty) into the source folder; with
  // CheckNewer a copy there is kept while the server's is not newer. StampTime: the arrived
  // file takes the server's Last-Modified as its last-write time.
  void DownloadFiles(const std::wstring& Caption, const std::vector<std::wstring>& FileNames, bool CheckNewer,
                     const std::wstring& URL, THTTPResult& Results, bool StampTime = true);
  bool DownloadFile(const std::wstring& Caption, const std::wstring& FileName, bool CheckNewer, const std::wstring& URL,
                    bool StampTime = true);
  // Fetches 7za.exe (common folder) and the archive (from ArchiveURL, ending with "/") with
  // CheckNewer true, shows ProgressText (when not empty) and unpacks (RunSevenZip). Done only
  // when both files arrived and the extractor ended with 0 or 1.
  UnpackOutcome SevenZipExtract(const std::wstring& Caption, const std::wstring& Archive, const std::wstring& ArchiveURL,
                                const std::wstring& Target, SevenZipLayout Layout, const std::wstring& ProgressText);
  // Runs SourceFolder\7za.exe hidden and waits: "x -y" of SourceFolder + Archive into Target by
  // the layout. An exit code of 2 or more (an archive it cannot open) is a failure, logged.
  UnpackOutcome RunSevenZip(const std::wstring& Archive, const std::wstring& Target, SevenZipLayout Layout);
  // The reason a step shows after its own message for an unpack that was not done: the archive
  // and the exit code, or the system's text for an extractor that could not be started.
  std::wstring UnpackFailureText(const UnpackOutcome& Outcome, const std::wstring& Archive);

  // ---- checksum lists of the server's folders (fetch/sums_check.cpp) ----
  // The folder's list (folder address ending with "/"), fetched with its signature when
  // TrustedSumsKey is set the first time this run asks, and noted in the log then; later calls
  // give what the first one learned, unless the server did not answer (then they ask again).
  const FolderSums& SumsOfFolder(plat::HttpClient& client, const std::wstring& folderAddress);
  // With TrustedSumsKey: the server's release statement (RELEASE and RELEASE.sig), fetched and
  // judged the first time this run fetches, and again only while it could not be had. An
  // accepted serial higher than the PC's is kept under the application key; a refused statement
  // shows its box once. Without the key: None, and the log says once that RELEASE is not read.
  ReleaseState ReleaseOfServer(plat::HttpClient& client);
  // The folder's list when this run has already asked for it.
  const FolderSums* KnownSumsOfFolder(const std::wstring& folderAddress) const;
  SumsUse UseOfFolderSums(const FolderSums& sums) const;
  // The SHA-256 of a file of the PC (64 lower-case hex digits); empty when unreadable. A file
  // this run has hashed already (fetched and checked, or read) is not read again while its size
  // and last-write time are the ones it had then.
  std::optional<std::string> FileSha256(const std::wstring& path);
  // Notes the hash of a file as it is now (its size and last-write time), for FileSha256.
  void RememberFileSha256(const std::wstring& path, const std::string& sum);

  // The bar follows the bytes received, noted in the journal at most every 250 ms, and the
  // window's messages are processed (so the cancel button works).
  void TransferProgress(int64_t received);

 private:
  plat::Platform& platform_;
  const Settings& settings_;
  RunState& run_;
  Runner& runner_;
  Prompts& prompts_;
  int64_t barMax_ = 0;
  uint64_t lastTransferRecordMs_ = 0;
  std::wstring transferAddress_;
  std::map<std::wstring, FolderSums> folderSums_;  // by folder address
  FolderSums lastUnreachableSums_;                 // the answer for a folder whose list did not come
  // The files this run hashed: by path in lower case, with the size and last-write time they had.
  struct HashedFile {
    int64_t size = 0;
    uint64_t written = 0;
    std::string sum;
  };
  std::map<std::wstring, HashedFile> hashedFiles_;
  std::optional<ReleaseState> release_;           // once judged (not while Unreachable)
  std::optional<ReleaseStatement> releaseStatement_;  // the accepted statement
  bool releaseBoxShown_ = false, releaseNoted_ = false;
};

}  // namespace setup
