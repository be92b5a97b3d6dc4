// The TDS test server as a program of its own, for the Wine run (the client runs in Wine, the
// server on the host):
//   tds-fixture --ports FILE --record FILE [--keytab FILE] [--account USER:PASSWORD]...
//               [--fail TEXT=NUMBER:MESSAGE]...
// --keytab holds the service keys that Windows logins are checked with (MSSQLSvc/HOST:PORT; the
// file may be written after the server starts, it is read at each Windows login). Writes
// "PORT SILENT_PORT" to the ports file once it listens, appends every login and batch to the
// record file, and runs until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/tds_server.h"

namespace {

std::u16string U16(const std::string& utf8) { return tds::FromUtf8(utf8); }

int Usage() {
  std::fprintf(stderr, "usage: tds-fixture --ports FILE --record FILE [--keytab FILE] [--account USER:PASSWORD]... "
                       "[--fail TEXT=NUMBER:MESSAGE]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the server's threads start

  tds::Server server;
  std::string ports;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i], value = argv[i + 1];
    if (opt == "--ports") {
      ports = value;
    } else if (opt == "--record") {
      server.SetRecordFile(value);
    } else if (opt == "--keytab") {
      server.SetKeytab(value);
    } else if (opt == "--account") {
      auto colon = value.find(':');
      if (colon == std::string::npos) return Usage();
      server.AddAccount(U16(value.substr(0, colon)), U16(value.substr(colon + 1)));
    } else if (opt == "--fail") {
      auto eq = value.find('='), colon = value.find(':', eq == std::string::npos ? 0 : eq);
      if (eq == std::string::npos || colon == std::string::npos) return Usage();
      server.AddFailure({U16(value.substr(0, eq)), std::atoi(value.substr(eq + 1, colon - eq - 1).c_str()), 16,
                         U16(value.substr(colon + 1))});
    } else {
      return Usage();
    }
  }
  if (argc % 2 == 0 || ports.empty()) return Usage();
  std::string tmp = ports + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return 1;
  std::fprintf(f, "%d %d\n", server.port(), server.silentPort());
  std::fclose(f);
  std::rename(tmp.c_str(), ports.c_str());
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
