// Downloads from the update server into the source folder, and archive extraction.
//
// DownloadFiles reads: the update server (a HEAD, and a GET unless the local copy is current,
// per file) and the source folder's copies. It changes: the source folder (each file arrives
// under its local name, complete, in one step) and the window's transfer state while it runs.
// It leaves: the window without its close box, the close button disabled, the last error 2, 59,
// 112 or 123 when it ended early (untouched after a cancel).
// Every transfer is capped (CapOfTransfer) and watched for low speed (LowSpeedWatch): past the
// cap, or too slow, is a failed attempt.
// Where a server folder has a checksum list (SumsOfFolder, fetch/sums_check.cpp), a file of it
// takes its name only when its SHA-256 (the platform's, fed as the bytes arrive) is the listed
// one, and a kept copy is used only then; the files of a folder without a list are not hashed.
#include "fetch/fetcher.h"

#include "core/context.h"
#include "core/settings.h"
#include "core/setup_const.h"
#include "fetch/folder_source.h"
#include "platform/text.h"

#include <algorithm>
#include <functional>

namespace setup {

namespace {
constexpr int kWorkRead = 0;              // the work mode of a body being received
constexpr uint64_t kTransferRecordMs = 250;  // the bar goes into the journal at most this often

bool IsSuccess(int status) { return status >= 200 && status < 300; }

std::wstring Number(int64_t v) { return std::to_wstring(v); }

// An address as the log shows it (its user-info masked).
std::wstring Shown(const std::wstring& address) { return plat::AddressText(address).shown(); }

}  // namespace

std::optional<std::wstring> LocalFileName(const std::wstring& requested) {
  size_t slash = requested.find(L'/');
  std::wstring name = slash == std::wstring::npos ? requested : requested.substr(slash + 1);
  if (name.empty() || name == L"." || name == L"..") return std::nullopt;
  if (name.find_first_of(L"/\\:") != std::wstring::npos || text::IsReservedDeviceName(name)) return std::nullopt;
  return name;
}

bool LocalCopyIsCurrent(uint64_t localWriteTime, uint64_t lastModified) {
  constexpr uint64_t kSecond = 10000000;
  return localWriteTime / kSecond >= lastModified / kSecond;
}

TransferCap CapOfTransfer(int64_t headLength, int64_t written, uint64_t freeBytes) {
  const uint64_t room = freeBytes > kFreeSpaceReserve ? freeBytes - kFreeSpaceReserve : 0;
  const uint64_t limit = static_cast<uint64_t>(std::max<int64_t>(written, 0)) + room;
  const int64_t byDrive = limit > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(limit);
  if (headLength >= 0 && headLength <= byDrive) return {headLength, false};
  return {byDrive, true};
}

bool LowSpeedWatch::Moving(int64_t moved, uint64_t nowMs) {
  if (minBytes_ <= 0 || periodMs_ == 0 || nowMs < periodStartMs_ + periodMs_) return true;
  if (moved - movedAtPeriodStart_ < minBytes_) return false;
  periodStartMs_ = nowMs;
  movedAtPeriodStart_ = moved;
  return true;
}

std::wstring LowSpeedWatch::Refusal() const {
  return L"too slow: fewer than " + Number(minBytes_) + L" bytes in " + Number(static_cast<int64_t>(periodMs_)) + L" ms";
}

std::wstring SevenZipParameters(SevenZipLayout layout, const std::wstring& target, const std::wstring& sourceFolder,
                                const std::wstring& archive) {
  switch (layout) {
    case SevenZipLayout::SubFolder:
      return text::Format(L"x -y -o\"%s%s\" \"%s%s\"", {sourceFolder, target, sourceFolder, archive});
    case SevenZipLayout::Spaced:
      return text::Format(L"x -y -o\"%s\"   \"%s%s\"", {target, sourceFolder, archive});
    case SevenZipLayout::Plain:
    default:
      return text::Format(L"x -y -o\"%s\" \"%s%s\"", {target, sourceFolder, archive});
  }
}

UnpackOutcome SevenZipOutcome(bool started, std::optional<uint32_t> exitCode) {
  if (!started) return {UnpackResult::NotStarted, std::nullopt};
  bool ok = exitCode && *exitCode <= 1;
  return {ok ? UnpackResult::Done : UnpackResult::Failed, exitCode};
}

std::wstring SevenZipFailureText(const std::wstring& archive, std::optional<uint32_t> exitCode) {
  std::wstring code = exitCode ? text::Format(L"7za.exe 종료 코드 %d", {std::to_wstring(*exitCode)}) : L"7za.exe 종료 코드를 알 수 없음";
  return text::Format(L"%s 파일의 압축을 풀지 못했습니다(%s).", {archive, code});
}

std::wstring CommonServerFolder() { return L"FTP/Update/Common/Setup/"; }

std::wstring EditionServerFolder() { return text::Format(L"FTP/Update/%s/Setup/", {std::wstring(EditionName)}); }

std::wstring Fetcher::CommonSetupURL() const { return settings_.updateServerAddress + L"/" + CommonServerFolder(); }

std::wstring Fetcher::DefaultSetupURL() const { return settings_.updateServerAddress + L"/" + EditionServerFolder(); }

namespace {

// The window while files are fetched: the close button cancels, the close box is there, the bar
// shows; everything goes back on every way out.
class TransferState {
 public:
  explicit TransferState(Prompts& prompts) : prompts_(prompts) { prompts_.ShowTransfer(true); }
  ~TransferState() { prompts_.ShowTransfer(false); }

 private:
  Prompts& prompts_;
};

// Receives one GET into the streamed file: continues it after a 206 that starts where it ends,
// starts it again after a 200, refuses an error status and a body longer than announced, and
// stops at once when the user cancels.
class BodyWriter : public plat::HttpBodyReceiver {
 public:
  // hash: of the bytes in the file, fed as they arrive; null when nothing is checked.
  BodyWriter(Fetcher& fetcher, plat::Platform& platform, Prompts& prompts, plat::HttpClient& client, plat::StreamedFile& file, plat::Sha256* hash, int64_t rangeFrom, int64_t headLength)
      : fetcher_(fetcher), platform_(platform), prompts_(prompts), client_(client), file_(file), hash_(hash), rangeFrom_(rangeFrom), headLength_(headLength) {}

  int64_t expectedTotal = -1;  // the whole file's size, when known
  std::wstring lastModified;   // of the body received
  std::wstring refusal;
  TransferCap cap{INT64_MAX, false};  // the most the file may hold
  std::optional<LowSpeedWatch> watch;
  bool pastCap = false;               // refused for the cap ...
  bool pastFreeSpace = false;         // ... of the drive's free space

  bool Start(const plat::HttpResponse& head) override {
    if (!IsSuccess(head.status)) return Refuse(L"status " + Number(head.status));
    lastModified = head.lastModified;
    if (head.status == 206) {
      int64_t first = 0, last = 0, total = -1;
      if (rangeFrom_ == 0 || !plat::ParseContentRange(head.contentRange, first, last, total) || first != rangeFrom_)
        return Refuse(L"a part that does not continue the file (" + head.contentRange + L")");
      expectedTotal = total >= 0 ? total : last + 1;
      return expectedTotal <= cap.bytes || PastCap();
    }
    if (file_.size() > 0 && !file_.Rewind()) return Refuse(L"the temporary file cannot be emptied");
    if (hash_) hash_->Reset();
    expectedTotal = head.contentLength >= 0 ? head.contentLength : headLength_;
    return expectedTotal <= cap.bytes || PastCap();
  }

  bool Data(const char* bytes, size_t count) override {
    if (prompts_.TransferCancelled()) return false;
    if (file_.size() + static_cast<int64_t>(count) > cap.bytes) return PastCap();
    if (expectedTotal >= 0 && file_.size() + static_cast<int64_t>(count) > expectedTotal) return Refuse(L"more data than announced");
    if (!file_.Append(bytes, count)) return Refuse(L"the temporary file cannot be written");
    if (hash_) hash_->Update(bytes, count);  // the hash follows the file: the bytes are read once
    moved_ += static_cast<int64_t>(count);
    if (watch && !watch->Moving(moved_, platform_.TickCount())) return Refuse(watch->Refusal());
    fetcher_.TransferProgress(file_.size());
    return !prompts_.TransferCancelled();
  }

 private:
  bool PastCap() {
    pastCap = true;
    pastFreeSpace = cap.byFreeSpace;
    return Refuse(cap.byFreeSpace ? L"more than the drive's free space less " + Number(kFreeSpaceReserve >> 20) + L" MiB allows (" + Number(cap.bytes) + L" bytes)"
                                  : L"more than the " + Number(cap.bytes) + L" bytes its HEAD announced");
  }
  bool Refuse(const std::wstring& why) {
    refusal = why;
    return false;
  }
  Fetcher& fetcher_;
  plat::Platform& platform_;
  Prompts& prompts_;
  plat::HttpClient& client_;
  plat::StreamedFile& file_;
  plat::Sha256* hash_;
  int64_t rangeFrom_, headLength_;
  int64_t moved_ = 0;  // bytes of this request
};

void RecordRequest(plat::Journal& j, const wchar_t* method, const std::wstring& address, const plat::HttpResponse& r,
                   const std::wstring& range, const std::wstring& result) {
  j.Record("download", {{"method", method},
                        {"address", Shown(address)},
                        {"status", r.status ? Number(r.status) : L"-"},
                        {"bytes", Number(r.bodyBytes)},
                        {"ms", Number(r.elapsedMs)},
                        {"range", range},
                        {"result", result}});
}

// Runs the action when the scope ends, on every way out.
class AtExit {
 public:
  explicit AtExit(std::function<void()> f) : f_(std::move(f)) {}
  ~AtExit() { f_(); }

 private:
  std::function<void()> f_;
};

}  // namespace

void Fetcher::TransferProgress(int64_t received) {
  prompts_.ShowTransferProgress(received, barMax_);
  uint64_t now = platform_.TickCount();
  if (now - lastTransferRecordMs_ >= kTransferRecordMs || received == barMax_) {
    lastTransferRecordMs_ = now;
    platform_.journal().Record("transfer", {{"address", transferAddress_}, {"bytes", Number(received)}, {"of", Number(barMax_)}});
  }
  platform_.ProcessMessages();
}

void Fetcher::DownloadFiles(const std::wstring& Caption, const std::vector<std::wstring>& FileNames, bool CheckNewer,
                                   const std::wstring& URL, THTTPResult& Results, bool StampTime) {
  const size_t n = FileNames.size();
  std::vector<std::optional<std::wstring>> local(n);
  const std::wstring self = FileNameOf(platform_.ModulePath());
  Results.assign(n, false);
  for (size_t i = 0; i < n; ++i) {
    local[i] = LocalFileName(FileNames[i]);
    if (local[i]) Results[i] = text::EqualsNoCase(*local[i], self) || platform_.FileExists(run_.SourceFolder + *local[i]);
  }

  TransferState transfer(prompts_);
  // A folder as the update server is read through the same client contract (fetch/folder_source.h).
  std::unique_ptr<plat::HttpClient> client = CreateUpdateServerClient(platform_, settings_.updateServerAddress);
  plat::Journal& j = platform_.journal();
  const plat::HttpTimeouts headWaits{timeouts.connectMs, timeouts.headReadMs};
  // No wait for data is longer than the low-speed period: a period without data is too slow.
  const plat::HttpTimeouts getWaits{timeouts.connectMs, timeouts.TransferReadMs()};

  // A copy that was there before the call and is still counted as there (not fetched or checked
  // now: the request ended early, or its refresh failed) is checked against its folder's list
  // when this run has one; a copy that does not match it, of a folder whose files are refused,
  // or (with TrustedSumsKey) of a folder whose list could not be had counts as not there.
  // Nothing is deleted.
  std::vector<bool> settled(n, false);
  AtExit checkKeptCopies([&] {
    const bool keyRequired = !text::Trim(settings_.trustedSumsKey).empty();
    for (size_t i = 0; i < n; ++i) {
      if (!Results[i] || settled[i] || !local[i] || text::EqualsNoCase(*local[i], self)) continue;
      const std::wstring address = (URL.empty() ? DefaultSetupURL() : URL) + FileNames[i];
      const AddressParts parts = SplitAddress(address);
      const FolderSums* sums = KnownSumsOfFolder(parts.folder);
      if (!sums && keyRequired) {
        Results[i] = false;
        j.Record("download", {{"method", L"-"}, {"address", Shown(address)}, {"result", L"the local copy is not used: TrustedSumsKey is set and the folder's SHA256SUMS could not be had"}});
        continue;
      }
      if (!sums || UseOfFolderSums(*sums) == SumsUse::Unchecked) continue;
      std::optional<std::string> expected = ExpectedSum(sums->list, parts.name);
      std::optional<std::string> found = UseOfFolderSums(*sums) == SumsUse::Check ? FileSha256(run_.SourceFolder + *local[i]) : std::nullopt;
      if (expected && found == expected) continue;
      Results[i] = false;
      j.Record("download", {{"method", L"-"}, {"address", Shown(address)},
                            {"result", L"the local copy is not used: " + (UseOfFolderSums(*sums) == SumsUse::Refuse ? std::wstring(SumsStateText(sums->state))
                                                                          : L"expected " + text::FromUtf8(expected.value_or("-")) + L", found " + text::FromUtf8(found.value_or("-")))}});
    }
  });

  // With TrustedSumsKey, the server's release statement first: a refused one refuses every file.
  const ReleaseState release = n ? ReleaseOfServer(*client) : ReleaseState::None;
  if (!ReleaseAllowsFetching(release)) {
    for (size_t i = 0; i < n; ++i)
      j.Record("download", {{"method", L"-"}, {"address", Shown((URL.empty() ? DefaultSetupURL() : URL) + FileNames[i])},
                            {"result", std::wstring(L"not fetched: ") + ReleaseStateText(release)}});
    platform_.SetLastError(plat::err::kBadNetName);
    return;
  }

  for (size_t i = 0; i < n; ++i) {
    const std::wstring address = (URL.empty() ? DefaultSetupURL() : URL) + FileNames[i];
    if (!local[i]) {
      j.Record("download", {{"method", L"-"}, {"address", Shown(address)}, {"result", L"not requested: the local name is not a plain file name"}});
      platform_.SetLastError(plat::err::kInvalidName);
      return;
    }
    transferAddress_ = Shown(address);

    // The folder's checksum list: a folder whose files are refused ends the request here.
    const AddressParts parts = SplitAddress(address);
    const FolderSums& sums = SumsOfFolder(*client, parts.folder);
    const SumsUse use = UseOfFolderSums(sums);
    const std::optional<std::string> expected = use == SumsUse::Check ? ExpectedSum(sums.list, parts.name) : std::nullopt;
    if (use == SumsUse::Refuse) {
      j.Record("download", {{"method", L"-"}, {"address", Shown(address)}, {"result", std::wstring(L"not fetched: ") + SumsStateText(sums.state)}});
      platform_.SetLastError(plat::err::kBadNetName);
      return;
    }

    // The header request.
    plat::HttpResponse head;
    for (int attempt = 1;; ++attempt) {
      head = client->Head(address, headWaits);
      bool ok = head.transportOk && IsSuccess(head.status);
      RecordRequest(j, L"HEAD", address, head, L"", ok ? L"ok" : head.transportOk ? L"status " + Number(head.status) : head.error);
      if (ok) break;
      if (head.status == 404) {
        platform_.SetLastError(plat::err::kFileNotFound);
        return;
      }
      if (attempt == 3) {
        platform_.SetLastError(plat::err::kBadNetName);
        return;
      }
    }
    barMax_ = head.contentLength > 0 ? head.contentLength : 0;
    prompts_.ShowTransferProgress(0, barMax_);

    // The up-to-date test; only here is a file noted as the setup itself.
    const bool isSelf = CheckNewer && Results[i] && text::EqualsNoCase(*local[i], self);
    if (CheckNewer && Results[i]) {
      std::optional<plat::FileTimes> times = platform_.GetFileTimes(isSelf ? platform_.ModulePath() : run_.SourceFolder + *local[i]);
      if (times && LocalCopyIsCurrent(times->written, head.lastModifiedTime)) {
        std::optional<std::string> found = !isSelf && use == SumsUse::Check ? FileSha256(run_.SourceFolder + *local[i]) : std::nullopt;
        if (isSelf || use != SumsUse::Check || (expected && found == expected)) {
          j.Record("download", {{"method", L"-"}, {"address", Shown(address)}, {"result", use == SumsUse::Check && !isSelf ? L"the local copy is current and matches SHA256SUMS" : L"the local copy is current"}});
          settled[i] = isSelf || use == SumsUse::Check;
          continue;
        }
        j.Record("download", {{"method", L"-"}, {"address", Shown(address)},
                              {"result", L"the local copy does not match SHA256SUMS (expected " + text::FromUtf8(expected.value_or("-")) + L", found " +
                                             text::FromUtf8(found.value_or("-")) + L"): fetched again"}});
      }
    }

    // The transfer, into a temporary file that becomes the target only when it is complete.
    const std::wstring target = run_.SourceFolder + (isSelf ? L"Update_" : L"") + *local[i];
    plat::StreamedFile file;
    // The hash of the bytes in the file, only when the folder's list is to be checked.
    std::unique_ptr<plat::Sha256> hash = use == SumsUse::Check ? platform_.NewSha256() : nullptr;
    std::string sum;
    std::wstring validator = head.lastModified;  // the Last-Modified of the bytes in the file
    bool diskFull = false;                       // the last attempt went past the drive's free space
    for (int attempt = 1;; ++attempt) {
      if (prompts_.TransferCancelled()) return;
      prompts_.SetProgressText(text::Format(L"%s 다운로드 중...", {Caption.empty() ? *local[i] : Caption}));
      if (!file) {
        file = platform_.CreateStreamedFile(run_.SourceFolder);
        if (hash) hash->Reset();
      }
      plat::HttpRange range;
      if (file && file.size() > 0) {
        if (validator.empty()) {
          file.Rewind();  // nothing to prove it is the same file: start again
          if (hash) hash->Reset();
        } else {
          range = {file.size(), validator};
        }
      }
      plat::HttpResponse got;
      std::wstring result;
      bool whole = false;
      // The drive's free space bounds the file; one that cannot be read fails the attempt.
      const std::optional<uint64_t> freeBytes = file ? platform_.DiskFreeBytes(run_.SourceFolder) : std::nullopt;
      diskFull = false;
      if (file && freeBytes) {
        BodyWriter writer(*this, platform_, prompts_, *client, file, hash.get(), range.from, head.contentLength);
        writer.cap = CapOfTransfer(head.contentLength, file.size(), *freeBytes);
        writer.watch = timeouts.LowSpeed(platform_.TickCount());
        got = client->Get(address, getWaits, range, writer);
        if (prompts_.TransferCancelled()) {
          RecordRequest(j, L"GET", address, got, range.from ? L"bytes=" + Number(range.from) + L"-" : L"", L"cancelled");
          return;  // the file is discarded; the element keeps its start value
        }
        if (!writer.lastModified.empty()) validator = writer.lastModified;
        whole = got.transportOk && got.complete && IsSuccess(got.status) && (writer.expectedTotal < 0 || file.size() == writer.expectedTotal);
        result = whole ? L"ok"
                 : !writer.refusal.empty() ? writer.refusal
                 : !got.transportOk ? got.error
                 : L"incomplete: " + Number(file.size()) + L" of " + Number(writer.expectedTotal) + L" bytes";
        if (whole && use == SumsUse::Check) {
          // A file that is not what the list says is a failed attempt; the next one starts again.
          sum = hash->FinishHex();
          if (sum != expected) {
            result = sum.empty() ? std::wstring(L"the SHA-256 of the file could not be had")
                     : expected  ? L"checksum mismatch: expected " + text::FromUtf8(*expected) + L", got " + text::FromUtf8(sum)
                                 : L"not in SHA256SUMS: got " + text::FromUtf8(sum);
            whole = false;
            file.Rewind();
          }
        }
        if (writer.pastCap) {  // a body longer than its cap is no part of the file: start again
          file.Rewind();
          if (hash) hash->Reset();
          diskFull = writer.pastFreeSpace;
        }
      } else {
        result = (file ? L"the free space of the drive cannot be read: " : L"no temporary file: ") +
                 text::Trim(platform_.SystemErrorText(platform_.LastError()));
      }
      RecordRequest(j, L"GET", address, got, range.from ? L"bytes=" + Number(range.from) + L"-" : L"", result);
      if (whole) {
        uint64_t time = plat::ParseHttpDate(validator);
        std::optional<uint64_t> stamp = StampTime && time ? std::optional<uint64_t>(time) : std::nullopt;
        if (file.Commit(target, stamp)) {
          if (!sum.empty()) RememberFileSha256(target, sum);  // a later check of this copy needs no reading
          Results[i] = true;
          settled[i] = true;
          break;
        }
        file.Rewind();  // it could not be put in place: fetch it again
        if (hash) hash->Reset();
      }
      if (attempt == 3) {
        platform_.SetLastError(diskFull ? plat::err::kDiskFull : plat::err::kBadNetName);
        return;
      }
    }
  }
}

bool Fetcher::DownloadFile(const std::wstring& Caption, const std::wstring& FileName, bool CheckNewer, const std::wstring& URL, bool StampTime) {
  THTTPResult results;
  DownloadFiles(Caption, {FileName}, CheckNewer, URL, results, StampTime);
  return results.size() == 1 && results[0];
}

UnpackOutcome Fetcher::SevenZipExtract(const std::wstring& Caption, const std::wstring& Archive, const std::wstring& ArchiveURL,
                                              const std::wstring& Target, SevenZipLayout Layout, const std::wstring& ProgressText) {
  const std::wstring extractor = SevenZipExtractorName;
  THTTPResult got;
  if (ArchiveURL == CommonSetupURL()) {
    DownloadFiles(Caption, {extractor, Archive}, true, CommonSetupURL(), got);
    if (got.size() != 2 || !got[0] || !got[1]) return {UnpackResult::NotFetched, std::nullopt};
  } else {
    if (!DownloadFile(Caption, extractor, true, CommonSetupURL()) || !DownloadFile(Caption, Archive, true, ArchiveURL))
      return {UnpackResult::NotFetched, std::nullopt};
  }
  if (!ProgressText.empty()) prompts_.SetProgressText(ProgressText);
  return RunSevenZip(LocalFileName(Archive).value_or(Archive), Target, Layout);
}

UnpackOutcome Fetcher::RunSevenZip(const std::wstring& Archive, const std::wstring& Target, SevenZipLayout Layout) {
  std::optional<uint32_t> exitCode;
  bool started = runner_.RunProgram(run_.SourceFolder + SevenZipExtractorName, SevenZipParameters(Layout, Target, run_.SourceFolder, Archive), L"", false, true,
                            &exitCode);
  UnpackOutcome outcome = SevenZipOutcome(started, exitCode);
  if (outcome.result == UnpackResult::Failed) LogStep(platform_, L"SevenZipExtract", SevenZipFailureText(Archive, exitCode));
  return outcome;
}

std::wstring Fetcher::UnpackFailureText(const UnpackOutcome& Outcome, const std::wstring& Archive) {
  return Outcome.result == UnpackResult::Failed ? SevenZipFailureText(Archive, Outcome.exitCode) : LastErrorText(platform_);
}

}  // namespace setup
