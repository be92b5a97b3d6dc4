// The host's front of the SQL Server engine that a stand-in installer put into a Wine prefix
// (sql_front_main.cpp says how it is run): the prefix as the engine's computer, and the TDS
// server that answers for the engine while its service runs.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_sql.h"
#include "tests/support/tds_server.h"

namespace sqlfront {

// A Windows path of the prefix as a host path: the drive through dosdevices, each part found
// without regard to case as Windows finds it. Empty when a part is missing.
std::filesystem::path HostPath(const std::filesystem::path& prefix, const std::wstring& win);

// The prefix as the engine's computer. A Windows login is the account the setup runs under in
// the prefix (COMPUTER\user).
class PrefixHost : public sim::SqlEngineHost {
 public:
  PrefixHost(std::filesystem::path prefix, std::wstring account) : prefix_(std::move(prefix)), account_(std::move(account)) {}
  bool EngineServiceRunning() override;
  std::wstring WindowsAccount() override { return account_; }
  std::wstring ComputerName() override;
  bool FileExists(const std::wstring& path) override;
  // The port comes from the service's file; the front never reads the registry.
  std::optional<std::wstring> ReadTcpPort(const std::wstring&, bool) override { return std::nullopt; }
  void Note(const std::wstring& text) override;
  void WaitUnanswered(int) override {}

  std::filesystem::path StateFile() const;
  std::filesystem::path RunningFile() const;
  void SetLog(const std::string& file, bool quiet = false) { log_ = file; quiet_ = quiet; }
  void Log(const std::string& line);

 private:
  std::filesystem::path prefix_;
  std::wstring account_;
  std::string log_;
  bool quiet_ = false;
  std::mutex logMutex_;
};

class Front {
 public:
  explicit Front(PrefixHost& host) : host_(host), engine_(host) {}
  // The service keys that Windows logins' tickets are checked with (MSSQLSvc/COMPUTER:PORT).
  void SetKeytab(const std::string& path) { keytab_ = path; }
  // The IPv4 addresses it listens on (127.0.0.1 unless set): those the computer's name is found
  // at too, since a Windows login connects to the computer by its name.
  void SetAddresses(std::vector<std::string> addresses) { addresses_ = std::move(addresses); }
  // Brings the engine up or down as its service's file says (the caller polls it).
  void Poll();
  // The port it listens on; 0 when it does not.
  int port() const { return port_; }

 private:
  class FrontSession;
  void SaveState();
  PrefixHost& host_;
  sim::SqlEngine engine_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<tds::Server>> servers_;
  std::vector<std::string> addresses_{"127.0.0.1"};
  std::string keytab_;
  std::string seen_;  // the service's file as last acted on
  int port_ = 0;
};

}  // namespace sqlfront
