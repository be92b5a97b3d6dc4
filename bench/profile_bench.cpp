// Reading and saving a machine profile whose registry holds many values in one key.
//
//   martsetup-profile-bench COUNT [COUNT ...]
//
// For each count: writes a profile whose registry.reg holds COUNT string values in one key,
// then times, in this process, opening the profile (the registry is read and parsed), writing
// one more value into that key through the platform, and saving (the registry is written back).
// The peer, timed in the same run on the same bytes, is a plain read and write of registry.reg:
// what any reader and writer of the file must pay. The ratio to it and the time per value stay
// flat when the work grows linearly with the count.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

fs::path MakeProfile(long count) {
  std::string pattern = (fs::temp_directory_path() / "profile-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    perror("mkdtemp");
    exit(1);
  }
  fs::path folder = pattern;
  std::ofstream(folder / "machine.ini", std::ios::binary) << "[Windows]\r\nVersion=6.1.7601\r\nServicePack=1\r\n";
  std::ostringstream reg;
  reg << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\Many]\r\n";
  for (long i = 0; i < count; ++i) reg << "\"Value" << i << "\"=\"C:\\\\Tavelo\\\\MartPOS\\\\file" << i << ".dat\"\r\n";
  std::ofstream(folder / "registry.reg", std::ios::binary) << reg.str();
  return folder;
}

// The peer: the same file's bytes read and written back, nothing parsed.
double PlainCopyMs(const fs::path& folder) {
  auto start = Clock::now();
  std::string bytes;
  sim::ReadHostFile(folder / "registry.reg", bytes);
  std::ofstream(folder / "registry.copy", std::ios::binary) << bytes;
  return MsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: martsetup-profile-bench COUNT [COUNT ...]\n");
    return 2;
  }
  printf("%8s %10s %10s %10s %10s %12s %12s\n", "values", "read ms", "write ms", "save ms", "peer ms", "(r+s)/peer", "us/value");
  for (int a = 1; a < argc; ++a) {
    long count = std::strtol(argv[a], nullptr, 10);
    fs::path folder = MakeProfile(count);
    double peer = PlainCopyMs(folder);

    auto start = Clock::now();
    std::string error;
    auto pc = sim::SimPlatform::Open(folder, error);
    double readMs = MsSince(start);
    if (!pc) {
      fprintf(stderr, "cannot open the profile: %s\n", error.c_str());
      return 1;
    }
    start = Clock::now();
    pc->RegWriteString(plat::RegRoot::LocalMachine, L"SOFTWARE\\Bench\\Many", L"Value" + std::to_wstring(count / 2), L"changed");
    pc->RegWriteString(plat::RegRoot::LocalMachine, L"SOFTWARE\\Bench\\Many", L"Added", L"new");
    double writeMs = MsSince(start);
    start = Clock::now();
    bool saved = pc->Save();
    double saveMs = MsSince(start);
    if (!saved) {
      fprintf(stderr, "cannot save the profile\n");
      return 1;
    }
    printf("%8ld %10.1f %10.3f %10.1f %10.2f %12.1f %12.2f\n", count, readMs, writeMs, saveMs, peer, (readMs + saveMs) / peer,
           1000.0 * (readMs + saveMs) / static_cast<double>(count));
    fflush(stdout);
    pc.reset();
    fs::remove_all(folder);
  }
  return 0;
}
