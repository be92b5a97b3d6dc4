#include "support/http_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace testing_support {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string Decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool SendAll(int socket, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(socket, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
bool SendAll(int socket, const std::string& s) { return SendAll(socket, s.data(), s.size()); }

// A piece of body as it is, or as one chunk of a chunked body.
bool SendPiece(int socket, const char* data, size_t size, bool chunked) {
  if (!chunked) return SendAll(socket, data, size);
  char head[24];
  snprintf(head, sizeof head, "%zx\r\n", size);
  return SendAll(socket, head, strlen(head)) && SendAll(socket, data, size) && SendAll(socket, "\r\n", 2);
}

void Reset(int socket) {
  linger l{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

HttpFixture::HttpFixture() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 16) != 0)
    throw std::runtime_error("HttpFixture: cannot listen on loopback");
  socklen_t len = sizeof a;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpFixture::~HttpFixture() { Stop(); }

void HttpFixture::Stop() {
  if (stopping_.exchange(true)) return;
  if (acceptor_.joinable()) acceptor_.join();
  close(listener_);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(connections_);
  }
  for (auto& t : threads) t.join();
}

std::wstring HttpFixture::Address() const { return L"http://127.0.0.1:" + std::to_wstring(port_); }

void HttpFixture::Put(const std::string& path, const std::string& body, const std::string& lastModified) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_[path] = {body, lastModified};
}

void HttpFixture::Misbehave(const Misbehaviour& m) {
  std::lock_guard<std::mutex> lock(mutex_);
  misbehaviours_.push_back(m);
}

std::vector<SeenRequest> HttpFixture::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

int HttpFixture::Count(const std::string& method, const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& r : seen_) n += r.method == method && (path == "*" || r.path == path);
  return n;
}

void HttpFixture::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  seen_.clear();
}

bool HttpFixture::Pause(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void HttpFixture::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int s = accept(listener_, nullptr, nullptr);
    if (s < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, s] {
      Serve(s);
      close(s);
    });
  }
}

bool HttpFixture::TakeMisbehaviour(const std::string& method, const std::string& path, Misbehaviour& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& m : misbehaviours_) {
    if (m.times <= 0) continue;
    if (m.method != "*" && m.method != method) continue;
    if (m.path != "*" && m.path != path) continue;
    --m.times;
    out = m;
    return true;
  }
  return false;
}

// One connection: requests one after another (keep-alive) until the client closes it or an
// answer ends it.
void HttpFixture::Serve(int socket) {
  std::string buffer;
  char chunk[8192];
  while (!stopping_) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      pollfd p{socket, POLLIN, 0};
      int r = poll(&p, 1, 20);
      if (stopping_) return;
      if (r <= 0) continue;
      ssize_t n = recv(socket, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    std::map<std::string, std::string> headers;
    for (size_t pos = lineEnd; pos != std::string::npos && pos < head.size();) {
      size_t next = head.find("\r\n", pos + 2);
      std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      size_t colon = line.find(':');
      if (colon != std::string::npos) headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
      pos = next;
    }
    size_t sp1 = requestLine.find(' '), sp2 = requestLine.find(' ', sp1 + 1);
    std::string method = requestLine.substr(0, sp1);
    std::string path = Decode(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back({method, path, headers["range"], headers["if-range"]});
    }
    if (!Answer(socket, method, path, headers)) return;
  }
}

bool HttpFixture::Answer(int socket, const std::string& method, const std::string& path, const std::map<std::string, std::string>& headers) {
  Misbehaviour m;
  bool odd = TakeMisbehaviour(method, path, m);
  if (odd && m.reset && m.cutAfter < 0 && m.stallMs == 0) {  // reset before any answer
    Reset(socket);
    return false;
  }
  if (odd && method == "HEAD" && m.stallMs > 0) {
    if (!Pause(m.stallMs)) return false;
  }
  if (odd && m.status) {
    std::string body = std::string("status ") + std::to_string(m.status) + "\n";
    std::string out = "HTTP/1.1 " + std::to_string(m.status) + " " + Reason(m.status) + "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nContent-Type: text/plain\r\n" + (m.location.empty() ? "" : "Location: " + m.location + "\r\n") + "\r\n";
    return SendAll(socket, method == "HEAD" ? out : out + body);
  }
  File f;
  bool found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(path);
    found = it != files_.end();
    if (found) f = it->second;
  }
  if (!found) {
    std::string out = "HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\n";
    return SendAll(socket, method == "HEAD" ? out : out + "not found\n");
  }

  int64_t size = static_cast<int64_t>(f.body.size()), from = 0;
  int status = 200;
  auto range = headers.find("range");
  if (method == "GET" && range != headers.end() && !(odd && m.ignoreRange)) {
    auto ifRange = headers.find("if-range");
    bool same = ifRange == headers.end() || (!f.lastModified.empty() && ifRange->second == f.lastModified);
    if (same && range->second.rfind("bytes=", 0) == 0) {
      from = std::stoll(range->second.substr(6));
      if (from >= size) {
        std::string out = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) + "\r\nContent-Length: 0\r\n\r\n";
        return SendAll(socket, out);
      }
      status = 206;
    }
  }
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\nAccept-Ranges: bytes\r\n";
  if (!f.lastModified.empty()) out += "Last-Modified: " + f.lastModified + "\r\n";
  if (status == 206) out += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
  const bool chunked = odd && m.chunked;
  if (odd && m.noLength) out += "Connection: close\r\n";
  else if (chunked) out += "Transfer-Encoding: chunked\r\n";
  else out += "Content-Length: " + std::to_string(size - from) + "\r\n";
  out += "\r\n";
  if (!SendAll(socket, out)) return false;
  if (method == "HEAD") return true;

  const char* body = f.body.data() + from;
  int64_t left = size - from, sent = 0;
  int64_t limit = odd && m.cutAfter >= 0 ? std::min<int64_t>(m.cutAfter, left) : left;
  while (sent < limit) {
    if (odd && m.stallMs > 0 && sent >= m.stallAfter) {
      if (!Pause(m.stallMs)) return false;
      m.stallMs = 0;
    }
    int64_t piece = limit - sent;
    if (odd && m.trickleBytes > 0) piece = std::min<int64_t>(piece, m.trickleBytes);
    if (odd && m.stallMs > 0) piece = std::min<int64_t>(piece, std::max<int64_t>(m.stallAfter - sent, 1));
    if (!SendPiece(socket, body + sent, static_cast<size_t>(piece), chunked)) return false;
    sent += piece;
    if (odd && m.trickleMs > 0 && sent < limit && !Pause(m.trickleMs)) return false;
  }
  if (odd && m.stallMs > 0 && !Pause(m.stallMs)) return false;
  if (odd && !m.extra.empty() && !SendPiece(socket, m.extra.data(), m.extra.size(), chunked)) return false;
  if (chunked && !(odd && m.cutAfter >= 0 && m.cutAfter < left) && !SendAll(socket, "0\r\n\r\n")) return false;
  if (odd && m.cutAfter >= 0 && m.cutAfter < left) {
    if (m.reset) {
      // A reset takes with it what the client has not read yet: it comes once the client has had
      // time to read what was sent, so that "cut after N bytes" stays N bytes received.
      Pause(300);
      Reset(socket);
    }
    return false;
  }
  return !(odd && m.noLength);
}

}  // namespace testing_support
