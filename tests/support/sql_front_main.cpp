// The SQL Server engine that a stand-in installer put into a Wine prefix, answering over TDS on
// loopback from the host, so that the real MartSetup.exe reaches it through odbc32 and FreeTDS as
// it would reach SQL Server:
//
//   sql-front --prefix WINEPREFIX --account COMPUTER\user [--keytab FILE] [--listen ADDRESS]... [--log FILE]
//
// The engine is the simulated PC's (the same rules, the same texts). Its state is the prefix's
// C:\windows\sqlserver-standin.ini, which the stand-in installer writes and the engine's service
// brings up at its start; while the service runs, C:\windows\sqlserver-standin.running holds the
// TCP port the service read from the engine's registry view. The front listens on that port
// (127.0.0.1, and each --listen address: where the computer's name is found) only while that
// file is there, takes up the state again at each start, and writes
// it back after each batch. A Windows login is taken as --account, the account the setup runs
// under in the prefix, once its Kerberos ticket was accepted with the service keys of --keytab
// (MSSQLSvc/COMPUTER:PORT, tests/wine/lib.sh's start_kerberos makes them). Runs until SIGTERM or
// SIGINT; --log gets one line per start, stop, login and batch (passwords are never written).
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/support/sql_front.h"

namespace {

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

int Usage() {
  std::fprintf(stderr, "usage: sql-front --prefix WINEPREFIX --account COMPUTER\\user [--keytab FILE] [--listen ADDRESS]... [--log FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix, account, log, keytab;
  std::vector<std::string> addresses{"127.0.0.1"};
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--prefix") prefix = argv[i + 1];
    else if (opt == "--account") account = argv[i + 1];
    else if (opt == "--log") log = argv[i + 1];
    else if (opt == "--keytab") keytab = argv[i + 1];
    else if (opt == "--listen") addresses.push_back(argv[i + 1]);
    else return Usage();
  }
  if (argc % 2 == 0 || prefix.empty() || account.find('\\') == std::string::npos) return Usage();
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  sqlfront::PrefixHost host(prefix, text::FromUtf8(account));
  host.SetLog(log);
  sqlfront::Front front(host);
  front.SetKeytab(keytab);
  front.SetAddresses(addresses);
  while (!g_stop) {
    front.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
