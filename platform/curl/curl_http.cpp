// plat::HttpClient on libcurl. One easy handle per client, so a HEAD and the GET after it share
// the connection. The read timeout is kept by the progress callback: every header line and every
// piece of body counts as activity, and a wait longer than readMs ends the exchange. HTTPS
// trusts only the roots the client was given, checks the host name, and cannot be told not to.
#include "platform/curl/curl_http.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/text.h"

namespace curlhttp {

namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init has to come before the first easy handle. Both the client constructor and
// SystemRootsPem call this, in either order, and call_once makes a second thread wait until the
// first has finished.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string TrimAscii(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  // b is the index of the last character kept, hence the + 1: for " ab\r\n" a is 1 and b is 2, so
  // two characters are taken. Text that is all blanks gives an empty string.
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Splits at the first colon, so a value may hold colons itself, as the time in Last-Modified does.
// value is written only when the name matches, whatever its letter case.
bool HeaderIs(const std::string& line, const char* name, std::string& value) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  if (!text::EqualsNoCase(text::FromUtf8(TrimAscii(line.substr(0, colon))), text::FromUtf8(name))) return false;
  value = TrimAscii(line.substr(colon + 1));
  return true;
}

// What was wrong with the certificate: OpenSSL's verify result names what its chain check found.
// curl checks the host name itself, after the chain and before it takes that result, so a name
// refusal comes with no usable result, only curl's words ("... subject name ...").
plat::CertificateProblem ProblemOf(long verifyResult, const std::string& curlText) {
  switch (verifyResult) {
    case 62:  // X509_V_ERR_HOSTNAME_MISMATCH
    case 64:  // X509_V_ERR_IP_ADDRESS_MISMATCH
      return plat::CertificateProblem::NameMismatch;
    case 9: return plat::CertificateProblem::NotYetValid;  // X509_V_ERR_CERT_NOT_YET_VALID
    case 10: return plat::CertificateProblem::Expired;     // X509_V_ERR_CERT_HAS_EXPIRED
    case 23: return plat::CertificateProblem::Revoked;     // X509_V_ERR_CERT_REVOKED
    case 2:   // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
    case 18:  // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
    case 19:  // X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN
    case 20:  // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
    case 21:  // X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE
      return plat::CertificateProblem::Untrusted;
    default:
      return curlText.find("subject name") != std::string::npos ? plat::CertificateProblem::NameMismatch
                                                                 : plat::CertificateProblem::Other;
  }
}

// Gives an empty host when the address cannot be parsed. The string from curl_url_get belongs to
// the caller and is released with curl_free; h is still null if either call failed.
std::wstring HostOf(const std::string& address) {
  std::wstring host;
  if (CURLU* u = curl_url()) {
    char* h = nullptr;
    if (curl_url_set(u, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK)
      host = text::FromUtf8(h);
    curl_free(h);
    curl_url_cleanup(u);
  }
  return host;
}

// Head and Get both run through Exchange on the one handle, so a client must not be used by two
// threads at once. Each exchange sets its options again from nothing; what lasts between exchanges
// is the handle's connections and the roots.
class CurlClient : public plat::HttpClient {
 public:
  explicit CurlClient(std::shared_ptr<const std::string> trustedRootsPem) : roots_(std::move(trustedRootsPem)) {
    GlobalInit();
    // May give null; the constructor does not throw then, and every exchange reports the error
    // instead.
    curl_ = curl_easy_init();
  }
  ~CurlClient() override {
    if (curl_) curl_easy_cleanup(curl_);
  }

  plat::HttpResponse Head(const std::wstring& url, const plat::HttpTimeouts& t) override {
    // The missing receiver is what makes Exchange send a HEAD.
    return Exchange(url, t, nullptr, nullptr);
  }
  plat::HttpResponse Get(const std::wstring& url, const plat::HttpTimeouts& t, const plat::HttpRange& range,
                         plat::HttpBodyReceiver& receiver) override {
    return Exchange(url, t, &range, &receiver);
  }

 private:
  // The state of one exchange, seen by the callbacks.
  struct Exchange_ {
    plat::HttpResponse r;
    plat::HttpBodyReceiver* receiver = nullptr;
    Clock::time_point lastActivity;
    int readMs = 0;
    bool timedOut = false;
    // Not cleared by a new status line, so the receiver's Start runs at most once per exchange,
    // even if trailers after a chunked body bring another blank line.
    bool headersDone = false;
  };

  // libcurl hands over one complete header line per call, without a terminating zero, hence the
  // copy into a string. Returning a count other than size * n makes it abort the transfer.
  static size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* x = static_cast<Exchange_*>(user);
    std::string line(data, size * n);
    x->lastActivity = Clock::now();
    if (line.rfind("HTTP/", 0) == 0) {  // a (new) status line: start the headers afresh
      // -1 stands for an unknown length, as with a chunked body; Exchange then has no count to
      // compare with.
      x->r.contentLength = -1;
      x->r.lastModified.clear();
      x->r.contentRange.clear();
      size_t sp = line.find(' ');
      // For "HTTP/1.1 206 Partial Content" the blank is at 8 and atoi reads 206, stopping at the
      // next blank.
      x->r.status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
      return size * n;
    }
    std::string value;
    if (HeaderIs(line, "Content-Length", value)) {
      char* end = nullptr;
      long long v = std::strtoll(value.c_str(), &end, 10);
      // The number must reach the end of the value: "12abc" leaves the length at -1.
      if (end && *end == '\0' && v >= 0) x->r.contentLength = v;
    } else if (HeaderIs(line, "Last-Modified", value)) {
      x->r.lastModified = text::FromUtf8(value);
      x->r.lastModifiedTime = plat::ParseHttpDate(x->r.lastModified);
    } else if (HeaderIs(line, "Content-Range", value)) {
      x->r.contentRange = text::FromUtf8(value);
    } else if (TrimAscii(line).empty() && x->r.status >= 200 && !x->headersDone) {
      x->headersDone = true;
      if (x->receiver && !x->receiver->Start(x->r)) {
        // Set before aborting, so that Exchange can tell the receiver's refusal from a transfer
        // error.
        x->r.stopped = true;
        return 0;
      }
    }
    return size * n;
  }

  static size_t OnBody(char* data, size_t size, size_t n, void* user) {
    auto* x = static_cast<Exchange_*>(user);
    x->lastActivity = Clock::now();
    if (!x->receiver) return size * n;
    if (!x->receiver->Data(data, size * n)) {
      x->r.stopped = true;
      return 0;
    }
    // Counts only bytes the receiver accepted; a refused piece is left out.
    x->r.bodyBytes += static_cast<int64_t>(size * n);
    return size * n;
  }

  // libcurl also calls this while nothing arrives, about once a second, so a stalled exchange may
  // end somewhat later than readMs. A nonzero result aborts it. The clock starts with the
  // exchange, so time spent connecting counts until the first header line.
  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* x = static_cast<Exchange_*>(user);
    if (Clock::now() - x->lastActivity > std::chrono::milliseconds(x->readMs)) {
      x->timedOut = true;
      return 1;
    }
    return 0;
  }

  // Runs one request to its end on the calling thread: options, then curl_easy_perform, which
  // drives the three callbacks, then the outcome. The callbacks share x, which lives on this stack
  // frame, so its address is set afresh for each exchange.
  plat::HttpResponse Exchange(const std::wstring& url, const plat::HttpTimeouts& t, const plat::HttpRange* range,
                              plat::HttpBodyReceiver* receiver) {
    Exchange_ x;
    x.receiver = receiver;
    x.readMs = t.readMs;
    Clock::time_point start = Clock::now();
    x.lastActivity = start;
    if (!curl_) {
      x.r.error = L"libcurl could not be initialised";
      return x.r;
    }
    char errors[CURL_ERROR_SIZE] = "";
    std::string address = plat::EncodeUrl(url);
    // Clears the last exchange's options but keeps open connections. Without it, the NOBODY of a
    // HEAD would carry over to later requests.
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_URL, address.c_str());
    // The buffer must outlive the transfer. It starts empty so that errors[0] shows later whether
    // curl wrote a message.
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errors);
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A redirect is handed back as its 3xx status, with transportOk set; following it is left to
    // the caller.
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    UseTrustedRoots(IsHttps(address));
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connectMs));
    curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, 128L * 1024);
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &x);
    // Progress calls are off by default; without this line OnProgress would not run and readMs
    // would have no effect.
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, &x);
    struct curl_slist* headers = nullptr;
    if (receiver) {
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
      // Resuming from 1000 sends "Range: bytes=1000-", meaning byte 1000 to the end; from 0 the
      // whole file is requested without a Range. If-Range asks the server to send the whole file
      // with status 200 if it has changed, so the receiver must look at the status before
      // appending.
      if (range && range->from > 0) {
        headers = curl_slist_append(headers, ("Range: bytes=" + std::to_string(range->from) + "-").c_str());
        if (!range->ifRange.empty()) headers = curl_slist_append(headers, ("If-Range: " + text::ToUtf8(range->ifRange)).c_str());
      }
    } else {
      curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    }
    // libcurl does not copy this list, so it is freed only after the transfer.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    CURLcode rc = curl_easy_perform(curl_);
    curl_slist_free_all(headers);
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    // Zero means curl saw no response code; the value from OnHeader then stays.
    if (status) x.r.status = static_cast<int>(status);
    x.r.elapsedMs = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    if (rc == CURLE_OK) {
      x.r.transportOk = true;
      // A HEAD announces a length but brings no body, so it counts as complete. For a GET with
      // length 1000, 600 accepted bytes give false.
      x.r.complete = !receiver || x.r.contentLength < 0 || x.r.bodyBytes == x.r.contentLength;
    } else if (x.r.stopped) {
      x.r.error = L"stopped by the receiver";
    } else if (x.timedOut) {
      x.r.error = L"no data for " + std::to_wstring(t.readMs) + L" ms";
    } else if (rc == CURLE_PEER_FAILED_VERIFICATION) {
      long verifyResult = 0;
      curl_easy_getinfo(curl_, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
      std::string curlText = errors[0] ? errors : curl_easy_strerror(rc);
      x.r.error = plat::CertificateRefusal(ProblemOf(verifyResult, curlText), HostOf(address), text::FromUtf8(curlText));
    } else {
      x.r.error = text::FromUtf8(errors[0] ? errors : curl_easy_strerror(rc));
    }
    return x.r;
  }

  static bool IsHttps(const std::string& address) {
    return address.size() > 8 && text::EqualsNoCase(text::FromUtf8(address.substr(0, 8)), L"https://");
  }

  // The roots given, and not the CA file or folder libcurl would read by default. libcurl keeps a
  // copy of the roots for every exchange they are set for (a few hundred kilobytes), so a plain
  // HTTP exchange, which has no certificate to check, is not given them.
  void UseTrustedRoots(bool https) {
    curl_easy_setopt(curl_, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl_, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!https) return;
    if (!roots_ || roots_->empty()) return;  // nothing trusted: every certificate is refused
    // With NOCOPY the blob points into roots_, which must stay unchanged and alive during the
    // transfer; the client's shared_ptr holds it. The blob struct itself may be local, since
    // setopt copies it.
    curl_blob blob{const_cast<char*>(roots_->data()), roots_->size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl_, CURLOPT_CAINFO_BLOB, &blob);
  }

  std::shared_ptr<const std::string> roots_;
  CURL* curl_ = nullptr;
};

}  // namespace

std::unique_ptr<plat::HttpClient> CreateClient(std::shared_ptr<const std::string> trustedRootsPem) {
  return std::make_unique<CurlClient>(std::move(trustedRootsPem));
}

std::unique_ptr<plat::HttpClient> CreateClient() { return CreateClient(SystemRootsPem()); }

// Reads the file once, at the first call; later changes to it are not seen by this process. The
// pointer is not null even if the file cannot be opened: the string is empty then, and HTTPS
// exchanges are refused.
const std::shared_ptr<const std::string>& SystemRootsPem() {
  static const std::shared_ptr<const std::string> pem = [] {
    GlobalInit();
    std::string file = "/etc/ssl/certs/ca-certificates.crt";
    if (CURL* probe = curl_easy_init()) {
      char* info = nullptr;
      // The path built into libcurl wins over the fixed one above. It is copied into file before
      // the handle is released.
      if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &info) == CURLE_OK && info && *info) file = info;
      curl_easy_cleanup(probe);
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::make_shared<const std::string>();
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::make_shared<const std::string>(bytes.str());
  }();
  return pem;
}

}  // namespace curlhttp
