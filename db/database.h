// The database service: the run's connection to the engine (connect, run a statement,
// disconnect) and the engine service's state and start wait. One per run, built by the window;
// steps are given it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/settings.h"
#include "core/prompts.h"
#include "core/state.h"
#include "platform/platform.h"

namespace setup {

class Database {
 public:
  Database(plat::Platform& platform, const Settings& settings, const ProbeState& probe, Prompts& prompts)
      : platform_(platform), settings_(settings), probe_(probe), prompts_(prompts) {}

  // Opens DBConnection (true also when it was open already); closes it again.
  bool ConnectDatabase(bool ShowError, bool UseMaster, const std::wstring& Server, const std::wstring& Port,
                       const std::wstring& Database);
  bool DisconnectDatabase();
  // Runs one statement on DBConnection, the journal showing the statement's shown form (secrets
  // masked). False with the server's message in Error.
  bool DBScript(const plat::MaskedText& Sql, std::wstring& Error);
  std::unique_ptr<plat::SqlConnection> DBConnection;

  // The service's state; 0 when it cannot be read.
  uint32_t QueryServiceState(const std::wstring& Name);
  // True when MSSQLSERVER runs after a pending start has ended (or the wait's bound passed).
  bool WaitForSQLServerStart();
  // The bounds of the service waits: a start that stays pending, a stop that does not come.
  struct ServiceWaits {
    uint32_t startMs = 120 * 1000;
    uint32_t stopMs = 60 * 1000;
  };
  ServiceWaits serviceWaits;

 private:
  plat::Platform& platform_;
  const Settings& settings_;
  const ProbeState& probe_;
  Prompts& prompts_;
};

}  // namespace setup
