#include "rehearse/update_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/text.h"

namespace rehearse {

namespace fs = std::filesystem;

namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// A file opened for one answer, closed when the answer is done.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

uint64_t FileTimeOf(const struct stat& st) {
  return (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull;
}

}  // namespace

fs::path ServedFile(const fs::path& root, const std::string& requestPath) {
  if (requestPath.empty() || requestPath[0] != '/') return {};
  fs::path at = root;
  std::error_code ec;
  size_t pos = 1;
  while (pos <= requestPath.size()) {
    size_t next = requestPath.find('/', pos);
    std::string part = requestPath.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    pos = next == std::string::npos ? requestPath.size() + 1 : next + 1;
    if (part.empty()) continue;
    if (part == "." || part == ".." || part.find('\\') != std::string::npos || part.find('\0') != std::string::npos) return {};
    if (!fs::is_directory(at, ec)) return {};
    fs::path exact = at / part;
    if (fs::exists(fs::symlink_status(exact, ec))) {
      at = exact;
      continue;
    }
    std::optional<fs::path> found;
    for (const auto& e : fs::directory_iterator(at, ec))
      if (LowerAscii(e.path().filename().string()) == LowerAscii(part)) {
        found = e.path();
        break;
      }
    if (!found) return {};
    at = *found;
  }
  fs::path canonicalRoot = fs::weakly_canonical(root, ec), canonical = fs::weakly_canonical(at, ec);
  auto rel = canonical.lexically_relative(canonicalRoot);
  if (rel.empty() || *rel.begin() == "..") return {};  // a link that leads out of the folder
  if (!fs::is_regular_file(canonical, ec)) return {};
  return canonical;
}

struct UpdateServer::Impl {
  std::unique_ptr<httplib::Server> server;
  bool tls = false;
  std::thread thread;
  int port = 0;
  fs::path root;
  std::mutex mutex;
  std::function<void(const std::string&, const std::string&, int, int64_t)> onRequest;

  void Handle(const httplib::Request& req, httplib::Response& res) {
    fs::path file = ServedFile(root, req.path);
    auto of = std::make_shared<OpenFile>();
    struct stat st{};
    if (!file.empty()) of->fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (of->fd < 0 || fstat(of->fd, &st) != 0) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    const int64_t size = st.st_size;
    const std::string lastModified = text::ToUtf8(plat::FormatHttpDate(FileTimeOf(st)));
    res.set_header("Last-Modified", lastModified);
    res.set_header("Accept-Ranges", "bytes");
    // The library answers Range by itself from the whole body; it is told no range when
    // If-Range names another version, and a range that starts past the end is refused here.
    auto& ranges = const_cast<httplib::Request&>(req).ranges;
    if (req.has_header("If-Range") && req.get_header_value("If-Range") != lastModified) ranges.clear();
    for (const auto& [first, last] : ranges) {
      bool satisfiable = first >= 0 ? first < size : last > 0;
      if (!satisfiable) {
        ranges.clear();
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
      }
    }
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [of, size](size_t offset, size_t length, httplib::DataSink& sink) {
                               static thread_local std::vector<char> buffer(256 * 1024);
                               size_t want = std::min(length, buffer.size());
                               ssize_t got = pread(of->fd, buffer.data(), want, static_cast<off_t>(offset));
                               if (got <= 0) return false;
                               return sink.write(buffer.data(), static_cast<size_t>(got));
                             });
  }
};

UpdateServer::UpdateServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<UpdateServer> UpdateServer::Start(const fs::path& root, std::string& error, int port, const TlsFiles& tls) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    error = "no folder " + root.string();
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->root = root;
  if (!tls.empty()) {
    if (tls.certificate.empty() || tls.key.empty()) {
      error = "HTTPS needs both a certificate and its key";
      return nullptr;
    }
    for (const fs::path& f : {tls.certificate, tls.key})
      if (!fs::is_regular_file(f, ec)) {
        error = "no file " + f.string();
        return nullptr;
      }
    auto secure = std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.key.c_str());
    if (!secure->is_valid()) {
      error = "cannot use the certificate " + tls.certificate.string() + " with the key " + tls.key.string();
      return nullptr;
    }
    impl->server = std::move(secure);
    impl->tls = true;
  } else {
    impl->server = std::make_unique<httplib::Server>();
  }
  Impl* self = impl.get();
  impl->server->set_tcp_nodelay(true);
  impl->server->set_keep_alive_timeout(2);  // a stop waits at most this long for an idle client  // small answers go out at once, not after the peer's delayed ACK
  impl->server->Get(".*", [self](const httplib::Request& req, httplib::Response& res) { self->Handle(req, res); });
  impl->server->set_logger([self](const httplib::Request& req, const httplib::Response& res) {
    std::lock_guard<std::mutex> lock(self->mutex);
    if (!self->onRequest) return;
    int64_t bytes = req.method == "HEAD" ? 0 : static_cast<int64_t>(res.content_length_ ? res.content_length_ : res.body.size());
    self->onRequest(req.method, req.path, res.status, bytes);
  });
  impl->port = port ? (impl->server->bind_to_port("127.0.0.1", port) ? port : -1) : impl->server->bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) {
    error = "cannot listen on 127.0.0.1" + (port ? ":" + std::to_string(port) : std::string());
    return nullptr;
  }
  impl->thread = std::thread([self] { self->server->listen_after_bind(); });
  for (int i = 0; i < 200 && !impl->server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return std::unique_ptr<UpdateServer>(new UpdateServer(std::move(impl)));
}

UpdateServer::~UpdateServer() {
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string UpdateServer::Address() const {
  return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port);
}
int UpdateServer::port() const { return impl_->port; }

void UpdateServer::OnRequest(std::function<void(const std::string&, const std::string&, int, int64_t)> f) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->onRequest = std::move(f);
}

}  // namespace rehearse
