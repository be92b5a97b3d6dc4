// martsetup-serve: a folder served as the update server on loopback, until SIGTERM or SIGINT.
//
//   martsetup-serve <folder> [--port N] [--port-file FILE] [--log FILE] [--cert FILE --key FILE]
//
// Prints the address; --port-file receives the port once the server listens, --log one line
// per request (method, path, status, bytes). --cert and --key (PEM) make it serve HTTPS.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "rehearse/update_server.h"

int main(int argc, char** argv) {
  std::string folder, portFile, logFile;
  rehearse::TlsFiles tls;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--port" && hasValue) port = std::atoi(argv[++i]);
    else if (a == "--port-file" && hasValue) portFile = argv[++i];
    else if (a == "--log" && hasValue) logFile = argv[++i];
    else if (a == "--cert" && hasValue) tls.certificate = argv[++i];
    else if (a == "--key" && hasValue) tls.key = argv[++i];
    else if (folder.empty() && a.rfind("--", 0) != 0) folder = a;
    else {
      fprintf(stderr, "usage: martsetup-serve <folder> [--port N] [--port-file FILE] [--log FILE] [--cert FILE --key FILE]\n");
      return 2;
    }
  }
  if (folder.empty()) {
    fprintf(stderr, "usage: martsetup-serve <folder> [--port N] [--port-file FILE] [--log FILE] [--cert FILE --key FILE]\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the server's threads inherit it; main waits for them

  std::string error;
  auto server = rehearse::UpdateServer::Start(folder, error, port, tls);
  if (!server) {
    fprintf(stderr, "martsetup-serve: %s\n", error.c_str());
    return 1;
  }
  std::mutex logMutex;
  std::ofstream log;
  if (!logFile.empty()) {
    log.open(logFile, std::ios::app);
    server->OnRequest([&](const std::string& method, const std::string& path, int status, int64_t bytes) {
      std::lock_guard<std::mutex> lock(logMutex);
      log << method << ' ' << path << ' ' << status << ' ' << bytes << std::endl;
    });
  }
  if (!portFile.empty()) std::ofstream(portFile) << server->port() << "\n";
  printf("%s\n", server->Address().c_str());
  fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
