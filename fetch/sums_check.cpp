// The checksum lists of the update server's folders.
//
// SumsOfFolder reads: the folder's SHA256SUMS (and SHA256SUMS.sig when TrustedSumsKey is set)
// from the update server into memory, once per folder per run (again only while the server
// did not answer). It changes: nothing on the PC;
// the run's knowledge of the folder, and the log (one line per folder). It leaves: the window
// and the last error as they were.
#include "fetch/fetcher.h"

#include "core/context.h"
#include "core/setup_const.h"
#include "platform/text.h"

namespace setup {

namespace {

// A small file of the server received into memory: at most limit bytes, 2xx only, and no slower
// than the downloads' low-speed rule.
class MemoryReceiver : public plat::HttpBodyReceiver {
 public:
  MemoryReceiver(size_t limit, plat::Platform& platform, LowSpeedWatch watch) : limit_(limit), platform_(platform), watch_(watch) {}
  std::string bytes;
  bool tooLong = false, tooSlow = false;
  const LowSpeedWatch& watch() const { return watch_; }
  bool Start(const plat::HttpResponse& head) override {
    bytes.clear();
    return head.status >= 200 && head.status < 300;
  }
  bool Data(const char* p, size_t count) override {
    if (bytes.size() + count > limit_) return !(tooLong = true);
    bytes.append(p, count);
    moved_ += static_cast<int64_t>(count);
    return !(tooSlow = !watch_.Moving(moved_, platform_.TickCount()));
  }

 private:
  size_t limit_;
  plat::Platform& platform_;
  LowSpeedWatch watch_;
  int64_t moved_ = 0;
};

enum class Fetched { Got, Missing, TooLong, Failed };

// Up to three GETs of a small file; a 404 ends at once.
Fetched FetchSmallFile(plat::Platform& p, const DownloadTimeouts& t, plat::HttpClient& client, const plat::HttpTimeouts& waits,
                       const std::wstring& address, size_t limit, std::string& bytes) {
  plat::Journal& j = p.journal();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    MemoryReceiver receiver(limit, p, t.LowSpeed(p.TickCount()));
    plat::HttpResponse r = client.Get(address, waits, {}, receiver);
    bool ok = r.transportOk && r.complete && r.status >= 200 && r.status < 300;
    j.Record("sums", {{"op", L"fetch"},
                      {"address", plat::AddressText(address).shown()},
                      {"status", r.status ? std::to_wstring(r.status) : L"-"},
                      {"bytes", std::to_wstring(receiver.bytes.size())},
                      {"result", ok                    ? L"ok"
                                 : receiver.tooLong    ? L"too long"
                                 : receiver.tooSlow    ? receiver.watch().Refusal()
                                 : !r.transportOk && r.status == 0 ? r.error
                                                                   : L"status " + std::to_wstring(r.status)}});
    if (receiver.tooLong) return Fetched::TooLong;
    if (ok) {
      bytes = std::move(receiver.bytes);
      return Fetched::Got;
    }
    if (r.status == 404) return Fetched::Missing;
  }
  return Fetched::Failed;
}

}  // namespace

SumsUse Fetcher::UseOfFolderSums(const FolderSums& sums) const {
  return UseOfFolder(sums.state, !text::Trim(settings_.trustedSumsKey).empty());
}

const FolderSums* Fetcher::KnownSumsOfFolder(const std::wstring& folderAddress) const {
  auto it = folderSums_.find(folderAddress);
  return it == folderSums_.end() ? nullptr : &it->second;
}

const FolderSums& Fetcher::SumsOfFolder(plat::HttpClient& client, const std::wstring& folderAddress) {
  if (const FolderSums* known = KnownSumsOfFolder(folderAddress)) return *known;
  FolderSums& sums = folderSums_[folderAddress];
  plat::Journal& j = platform_.journal();
  const plat::HttpTimeouts waits{timeouts.connectMs, timeouts.headReadMs};
  const bool keyRequired = !text::Trim(settings_.trustedSumsKey).empty();
  std::wstring detail;

  std::string list;
  switch (FetchSmallFile(platform_, timeouts, client, waits, folderAddress + kSumsFileName, kMaxSumsBytes, list)) {
    case Fetched::Got: sums.state = SumsState::Listed; break;
    case Fetched::Missing: sums.state = SumsState::Absent; break;
    case Fetched::TooLong: sums.state = SumsState::Malformed; detail = L"longer than " + std::to_wstring(kMaxSumsBytes) + L" bytes"; break;
    case Fetched::Failed: sums.state = SumsState::Unreachable; break;
  }
  if (sums.state == SumsState::Listed && keyRequired) {
    std::optional<std::vector<uint8_t>> key = plat::PublicKeyFromText(settings_.trustedSumsKey);
    std::string signature;
    Fetched got = key ? FetchSmallFile(platform_, timeouts, client, waits, folderAddress + kSumsSignatureName, kMaxSignatureBytes, signature)
                      : Fetched::Failed;
    if (!key) sums.state = SumsState::KeyUnusable;
    else if (got == Fetched::Failed) sums.state = SumsState::Unreachable;  // no answer: asked again later
    else if (got != Fetched::Got) sums.state = SumsState::SignatureMissing;
    else {
      plat::SignatureCheck check = platform_.VerifyRsaSha256(*key, list, std::vector<uint8_t>(signature.begin(), signature.end()));
      if (check == plat::SignatureCheck::Bad) sums.state = SumsState::SignatureBad;
      else if (check == plat::SignatureCheck::KeyUnusable) sums.state = SumsState::KeyUnusable;
    }
  }
  if (sums.state == SumsState::Listed) {
    std::optional<std::vector<SumsEntry>> parsed = ParseSums(list, detail);
    if (parsed) sums.list = std::move(*parsed);
    else sums.state = SumsState::Malformed;
  }
  // With an accepted release statement, the list must be the one it names for the folder: no
  // folder of another release (an older list signed by the same key) is taken.
  if (sums.state == SumsState::Listed && keyRequired && releaseStatement_) {
    const std::wstring root = settings_.updateServerAddress + L"/";
    const std::wstring folder = folderAddress.compare(0, root.size(), root) == 0 ? folderAddress.substr(root.size()) : folderAddress;
    std::optional<std::string> named = ListHashInRelease(*releaseStatement_, text::ToUtf8(folder));
    const std::string got = plat::Sha256HexOf(*platform_.NewSha256(), list);
    if (!named || got != *named) {
      sums.state = SumsState::NotInRelease;
      sums.list.clear();
      detail = named ? L"RELEASE names " + text::FromUtf8(*named) + L", the list is " + text::FromUtf8(got) : L"RELEASE does not name the folder";
    }
  }

  const SumsUse use = UseOfFolderSums(sums);
  const size_t lines = sums.list.size();
  std::wstring result = use == SumsUse::Check ? L"files are checked against SHA256SUMS (" + std::to_wstring(lines) + (lines == 1 ? L" line)" : L" lines)")
                        : use == SumsUse::Unchecked ? std::wstring(L"files of this folder cannot be checked: ") + SumsStateText(sums.state)
                                                    : std::wstring(L"no file of this folder is used: ") + SumsStateText(sums.state);
  if (!detail.empty()) result += L" (" + detail + L")";
  j.Record("sums", {{"op", L"folder"}, {"folder", plat::AddressText(folderAddress).shown()}, {"signed", keyRequired ? L"required" : L"not required"}, {"result", result}});
  // A list that could not be fetched is asked for again with the folder's next file: a server
  // that did not answer once must not leave the folder unchecked (or refused) for the whole run.
  if (sums.state == SumsState::Unreachable) {
    lastUnreachableSums_ = sums;
    folderSums_.erase(folderAddress);
    return lastUnreachableSums_;
  }
  return sums;
}

ReleaseState Fetcher::ReleaseOfServer(plat::HttpClient& client) {
  if (release_) return *release_;
  plat::Journal& j = platform_.journal();
  if (text::Trim(settings_.trustedSumsKey).empty()) {
    if (!releaseNoted_) j.Note(L"no TrustedSumsKey: the server's RELEASE is not read");
    releaseNoted_ = true;
    return ReleaseState::None;
  }
  const plat::HttpTimeouts waits{timeouts.connectMs, timeouts.headReadMs};
  const std::wstring address = settings_.updateServerAddress + L"/" + kReleasePath;
  const std::wstring applicationKey = ApplicationKey(EditionCode);
  auto got = [](Fetched f) {
    return f == Fetched::Got ? ReleaseFacts::Got::File : f == Fetched::Missing ? ReleaseFacts::Got::NotThere : ReleaseFacts::Got::Failed;
  };
  ReleaseFacts facts;
  std::string text, signature;
  const Fetched statement = FetchSmallFile(platform_, timeouts, client, waits, address, kMaxReleaseBytes, text);
  facts.tooLong = statement == Fetched::TooLong;
  facts.statement = facts.tooLong ? ReleaseFacts::Got::File : got(statement);
  std::optional<std::vector<uint8_t>> key = plat::PublicKeyFromText(settings_.trustedSumsKey);
  facts.keyUsable = key.has_value();
  if (facts.statement == ReleaseFacts::Got::File && !facts.tooLong && key) {
    facts.signature = got(FetchSmallFile(platform_, timeouts, client, waits, settings_.updateServerAddress + L"/" + kReleaseSignaturePath,
                                         kMaxSignatureBytes, signature));
    if (facts.signature == ReleaseFacts::Got::File) {
      plat::SignatureCheck check = platform_.VerifyRsaSha256(*key, text, std::vector<uint8_t>(signature.begin(), signature.end()));
      facts.keyUsable = check != plat::SignatureCheck::KeyUnusable;
      facts.signatureGood = check == plat::SignatureCheck::Good;
    }
  }
  std::string parseError;
  if (facts.signatureGood) facts.parsed = ParseReleaseStatement(text, parseError);
  const plat::LocalTime now = platform_.Now();
  facts.today = {now.year, now.month, now.day};
  if (platform_.RegValueType(plat::RegRoot::LocalMachine, applicationKey, kReleaseSerialValue) != plat::RegType::None) {
    facts.highestAccepted = platform_.RegReadDword(plat::RegRoot::LocalMachine, applicationKey, kReleaseSerialValue);
    facts.recordUnreadable = !facts.highestAccepted;
  }
  const ReleaseState state = JudgeRelease(facts);

  std::wstring result = ReleaseStateText(state);
  if (!parseError.empty()) result += L" (" + text::FromUtf8(parseError) + L")";
  if (facts.tooLong) result += L" (longer than " + std::to_wstring(kMaxReleaseBytes) + L" bytes)";
  j.Record("sums", {{"op", L"release"},
                    {"address", plat::AddressText(address).shown()},
                    {"serial", facts.parsed ? std::to_wstring(facts.parsed->serial) : L"-"},
                    {"expires", facts.parsed ? text::FromUtf8(CalendarDateText(facts.parsed->expires)) : L"-"},
                    {"accepted", facts.highestAccepted ? std::to_wstring(*facts.highestAccepted) : L"-"},
                    {"result", result}});
  if (state == ReleaseState::Unreachable) return state;  // asked again with the next fetch
  release_ = state;
  if (state == ReleaseState::Accepted) {
    releaseStatement_ = facts.parsed;
    const uint32_t serial = facts.parsed->serial;
    if (!facts.highestAccepted || serial > *facts.highestAccepted) {
      // Never lowered: only a higher serial is written.
      bool kept = platform_.RegOpenKey(plat::RegRoot::LocalMachine, applicationKey, true) &&
                  platform_.RegWriteDword(plat::RegRoot::LocalMachine, applicationKey, kReleaseSerialValue, serial);
      j.Note(L"release " + std::to_wstring(serial) + (kept ? L" is now the highest this PC accepted" : L" could not be recorded in the registry"));
    }
  } else if (!ReleaseAllowsFetching(state) && !releaseBoxShown_) {
    releaseBoxShown_ = true;
    prompts_.ShowErrorMessage(ReleaseRefusalText(state, facts.parsed, facts.highestAccepted));
  }
  return state;
}

namespace {
// What a file is now, as far as a hash kept of it can tell: its size and last-write time.
std::optional<std::pair<int64_t, uint64_t>> FileStamp(plat::Platform& p, const std::wstring& path) {
  std::optional<int64_t> size = p.FileSize(path);
  std::optional<plat::FileTimes> times = size ? p.GetFileTimes(path) : std::nullopt;
  if (!times) return std::nullopt;
  return std::make_pair(*size, times->written);
}
}  // namespace

std::optional<std::string> Fetcher::FileSha256(const std::wstring& path) {
  const std::wstring key = text::Lower(path);
  // Taken before the reading: a file changed meanwhile has another stamp next time.
  const std::optional<std::pair<int64_t, uint64_t>> stamp = FileStamp(platform_, path);
  auto known = hashedFiles_.find(key);
  if (known != hashedFiles_.end()) {
    if (stamp && stamp->first == known->second.size && stamp->second == known->second.written) return known->second.sum;
    hashedFiles_.erase(known);
  }
  std::unique_ptr<plat::Sha256> hash = platform_.NewSha256();
  bool read = platform_.ReadFileBytes(path, [this, &hash](const char* bytes, size_t count) {
    hash->Update(bytes, count);
    platform_.ProcessMessages();
    return true;
  });
  if (!read) return std::nullopt;
  std::string sum = hash->FinishHex();
  if (sum.empty()) return std::nullopt;  // the provider failed: no hash, which matches nothing
  if (stamp) hashedFiles_[key] = {stamp->first, stamp->second, sum};
  return sum;
}

void Fetcher::RememberFileSha256(const std::wstring& path, const std::string& sum) {
  const std::optional<std::pair<int64_t, uint64_t>> stamp = FileStamp(platform_, path);
  if (stamp && !sum.empty()) hashedFiles_[text::Lower(path)] = {stamp->first, stamp->second, sum};
}

}  // namespace setup
