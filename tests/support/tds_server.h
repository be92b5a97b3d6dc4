// A small SQL Server stand-in on loopback for the SQL client's tests: TDS 7.x over TCP, enough
// of it for a client to log in and run statement texts.
//
// - PRELOGIN: answered without encryption.
// - LOGIN7: user, password (decoded), database, integrated security are recorded. A SQL login
//   is refused with SQL Server's error 18456 when the user is unknown or the password differs.
//   A Windows login (integrated security) carries a Kerberos token in its SSPI data, which is
//   accepted through GSSAPI with the service keys of the keytab (tds_gss.h): a valid one gives
//   the client's principal, and the answer carries GSSAPI's reply token (SSPI token) before
//   LOGINACK; a missing or invalid token, or any Windows login while integrated security is not
//   accepted, is refused with error 18452.
// - SQL batch: the text is recorded; each non-blank line counts as one statement. A statement
//   that contains the text of a configured failure gets that ERROR token and a DONE with the
//   error flag; every other one a DONE with a row count of 1. All but the last carry DONE_MORE.
// - Attention: answered with DONE_ATTN.
//
// A second, silent port accepts TCP connections (the kernel completes them) and never answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tds {

struct Failure {
  std::u16string contains;  // a statement holding this text fails
  int32_t number = 0;
  uint8_t severity = 16;
  std::u16string message;
};

struct LoginRecord {
  std::u16string user, password, database, hostName, appName;
  bool integratedSecurity = false;
  uint32_t tdsVersion = 0;
  bool accepted = false;
  std::u16string principal;   // the Windows login's client, e.g. clerk@MART.TEST, when accepted
  std::string securityError;  // why a Windows login was refused
};

// A connection's logins and batches answered by the server's user instead of the rules above
// (the host's front of an engine): one per connection.
class Session {
 public:
  virtual ~Session() = default;
  // A login (a Windows login only once the server's own check let it through): true to let it
  // in, with the database it enters; false with the error to send.
  virtual bool Login(const LoginRecord& login, std::u16string& database, Failure& error) = 0;
  // A batch: true when it ran, false with the error of the statement that failed.
  virtual bool Batch(const std::u16string& text, Failure& error) = 0;
};

struct ServerOptions {
  std::string address;      // IPv4; empty: 127.0.0.1
  int port = 0;             // 0: any free port
  bool silentPort = true;   // also the second port that never answers
};

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Set before a client connects.
  void AddAccount(const std::u16string& user, const std::u16string& password);
  void AcceptIntegratedSecurity(bool accept) { acceptIntegrated_ = accept; }
  // The service keys for Windows logins (a keytab file holding MSSQLSvc/HOST:PORT); without
  // one, GSSAPI's default keytab.
  void SetKeytab(const std::string& path) { keytab_ = path; }
  void AddFailure(Failure f);
  // Every connection then gets its own session from make.
  void SetSessions(std::function<std::unique_ptr<Session>()> make) { sessions_ = std::move(make); }

  int port() const { return port_; }
  int silentPort() const { return silentPort_; }

  std::vector<LoginRecord> Logins() const;
  std::vector<std::u16string> Batches() const;
  // Connections that sent anything (a PRELOGIN at least).
  int Connections() const { return connections_; }

  // Optional: every login and batch appended to this file as UTF-8 lines, flushed before the
  // answer goes out (the standalone fixture writes it for the Wine run).
  void SetRecordFile(const std::string& path) { recordFile_ = path; }

 private:
  void AcceptLoop();
  void Serve(int fd);
  void Record(const std::string& line);

  int listen_ = -1, silent_ = -1, port_ = 0, silentPort_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> clients_;
  std::map<std::u16string, std::u16string> accounts_;
  bool acceptIntegrated_ = true;
  std::string keytab_;
  std::vector<Failure> failures_;
  std::vector<LoginRecord> logins_;
  std::vector<std::u16string> batches_;
  std::string recordFile_;
  std::function<std::unique_ptr<Session>()> sessions_;
};

// UTF-8 of a UTF-16 text (for records and messages), and back.
std::string Utf8(const std::u16string& s);
std::u16string FromUtf8(const std::string& s);

}  // namespace tds
