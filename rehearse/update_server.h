// An update server for rehearsals: a folder served over HTTP or HTTPS on loopback (cpp-httplib). HEAD and
// GET of its files, Last-Modified from the files' times, Range with If-Range. Paths below the
// folder are matched part by part without regard to case, as the vendor's Windows server does;
// nothing outside the folder is ever served.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace rehearse {

// A server certificate (PEM, with any intermediate certificates after it) and its private key
// (PEM): with both, the server speaks HTTPS only.
struct TlsFiles {
  std::filesystem::path certificate, key;
  bool empty() const { return certificate.empty() && key.empty(); }
};

class UpdateServer {
 public:
  // Serves root on 127.0.0.1 (port 0: a free one), over HTTPS when tls names a certificate and
  // key. Empty with the reason in error on failure.
  static std::unique_ptr<UpdateServer> Start(const std::filesystem::path& root, std::string& error, int port = 0,
                                             const TlsFiles& tls = {});
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  std::string Address() const;  // http://127.0.0.1:<port> (https:// with a certificate)
  int port() const;
  // Called after every answer: method, path, status, body bytes.
  void OnRequest(std::function<void(const std::string&, const std::string&, int, int64_t)> f);

  struct Impl;

 private:
  explicit UpdateServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The file below root that a decoded request path names (each part matched without regard to
// case when no part matches exactly); empty when the path leaves root, names a folder or
// nothing.
std::filesystem::path ServedFile(const std::filesystem::path& root, const std::string& requestPath);

}  // namespace rehearse
