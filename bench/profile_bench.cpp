// Machine profile and profile (INI) files with many keys, against a plain copy of the same file.
//
//   martsetup-profile-bench registry COUNT [COUNT ...]
//   martsetup-profile-bench script-record COUNT [COUNT ...]
//   martsetup-profile-bench config-ini COUNT [COUNT ...]
//
// registry: a profile whose registry.reg holds COUNT string values in one key; times opening the
// profile (the registry is read and parsed), writing two values into that key through the
// platform (one rewritten, one new), and saving (the registry is written back).
//
// script-record: a DN_FileInfo.ini whose section DOWNLOADINFO holds COUNT keys, every other one
// a ".sql" key; times the database step's clearing of the script record (ClearScriptRecord).
//
// config-ini: a Config.ini whose section 공통 holds COUNT keys besides the ones the setup writes;
// times the registration step (RegisterProgram, an unattended run's: no dialog), which writes
// Config.ini and a few registry values, links and programs that cost the same for every count.
//
// The peer, timed in the same run on the same bytes, is a plain read and write of the file:
// what any reader and writer of it must pay. The ratio to it and the time per key stay flat when
// the work grows linearly with the count. The INI steps are timed by the wall clock and by the
// process's CPU time (the peer too), which a busy machine does not inflate.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/setup_main.h"
#include "install/install_steps.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "ui/headless/headless_host.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this process (user and system), in ms: on a machine shared with other work the
// wall clock measures the others as well.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

fs::path MakeFolder() {
  std::string pattern = (fs::temp_directory_path() / "profile-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    perror("mkdtemp");
    exit(1);
  }
  fs::path folder = pattern;
  std::ofstream(folder / "machine.ini", std::ios::binary)
      << "[Windows]\r\nVersion=6.1.7601\r\nServicePack=1\r\n[Drives]\r\nC=fixed\r\nD=fixed\r\n";
  return folder;
}

// The peer: the same file's bytes read and written back, nothing parsed (CPU ms when cpu).
double PlainCopyMs(const fs::path& file, bool cpu = false) {
  auto start = Clock::now();
  double cpuStart = CpuMs();
  std::string bytes;
  sim::ReadHostFile(file, bytes);
  std::ofstream(file.string() + ".copy", std::ios::binary) << bytes;
  return cpu ? CpuMs() - cpuStart : MsSince(start);
}

std::unique_ptr<sim::SimPlatform> OpenPc(const fs::path& folder) {
  std::string error;
  auto pc = sim::SimPlatform::Open(folder, error);
  if (!pc) {
    fprintf(stderr, "cannot open the profile: %s\n", error.c_str());
    exit(1);
  }
  return pc;
}

int Registry(long count) {
  fs::path folder = MakeFolder();
  std::ostringstream reg;
  reg << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\Many]\r\n";
  for (long i = 0; i < count; ++i) reg << "\"Value" << i << "\"=\"C:\\\\Tavelo\\\\MartPOS\\\\file" << i << ".dat\"\r\n";
  std::ofstream(folder / "registry.reg", std::ios::binary) << reg.str();
  double peer = PlainCopyMs(folder / "registry.reg");

  auto start = Clock::now();
  auto pc = OpenPc(folder);
  double readMs = MsSince(start);
  start = Clock::now();
  pc->RegWriteString(plat::RegRoot::LocalMachine, L"SOFTWARE\\Bench\\Many", L"Value" + std::to_wstring(count / 2), L"changed");
  pc->RegWriteString(plat::RegRoot::LocalMachine, L"SOFTWARE\\Bench\\Many", L"Added", L"new");
  double writeMs = MsSince(start);
  start = Clock::now();
  bool saved = pc->Save();
  double saveMs = MsSince(start);
  if (!saved) return fprintf(stderr, "cannot save the profile\n"), 1;
  printf("%8ld %10.1f %10.3f %10.1f %10.2f %12.1f %12.2f\n", count, readMs, writeMs, saveMs, peer, (readMs + saveMs) / peer,
         1000.0 * (readMs + saveMs) / static_cast<double>(count));
  fflush(stdout);
  pc.reset();
  fs::remove_all(folder);
  return 0;
}

// An INI file of COUNT keys in the drive's folder D:\POS, the step run on it, and the figures.
int IniStep(long count, const std::string& relative, const std::string& header, const std::function<std::string(long)>& line,
            const std::function<bool(setup::TSetupMainForm&)>& step, const std::function<bool(const std::string&)>& check) {
  fs::path folder = MakeFolder();
  fs::path file = folder / "drive_d" / "POS" / relative;
  fs::create_directories(file.parent_path());
  std::string text = header;
  for (long i = 0; i < count; ++i) text += line(i);
  std::ofstream(file, std::ios::binary) << text << "\r\n[Other]\r\nkept.sql=1\r\n";
  double peer = PlainCopyMs(file, true);

  auto pc = OpenPc(folder);
  setup::Settings settings;
  ui::HeadlessHost host;
  setup::TSetupMainForm form(*pc, settings, {});
  form.SetHost(&host);
  form.FillCaptionsAndLists();
  setup::UnattendedOptions quiet;
  quiet.mode = setup::RunMode::Quiet;
  form.SetUnattended(quiet);
  form.SetupFolderEdit->caption = L"D:\\POS\\";
  form.probe.SQLPort = L"4171";
  auto start = Clock::now();
  double cpuStart = CpuMs();
  bool ok = step(form);
  double stepCpu = CpuMs() - cpuStart, stepMs = MsSince(start);
  std::string after;
  sim::ReadHostFile(file, after);
  if (!ok || !check(after)) return fprintf(stderr, "the step did not leave the file it should\n"), 1;
  printf("%8ld %10.1f %10.1f %10.2f %12.1f %12.2f\n", count, stepMs, stepCpu, peer, stepCpu / peer, 1000.0 * stepCpu / static_cast<double>(count));
  fflush(stdout);
  fs::remove_all(folder);
  return 0;
}

int ScriptRecord(long count) {
  return IniStep(
      count, "Download/DN_FileInfo.ini", "[DOWNLOADINFO]\r\n",
      [](long i) { return (i % 2 ? "Mart_" + std::to_string(i) + ".sql=" : "CorvelMart_" + std::to_string(i) + ".exe=") + "20261215090000\r\n"; },
      [](setup::TSetupMainForm& f) {
        ClearScriptRecord(f.context());
        return true;
      },
      [](const std::string& after) { return after.find(".sql=2026") == std::string::npos && after.find("kept.sql=1") != std::string::npos; });
}

int ConfigIni(long count) {
  return IniStep(
      count, "Config.ini", text::ToCodePage(L"[공통]\r\n", 949),  // the ANSI code page of the Korean PC
      [](long i) { return "SHOP_SETTING_" + std::to_string(i) + "=" + std::to_string(i * 7) + "\r\n"; },
      [](setup::TSetupMainForm& f) {
        f.ProgramPosCheckBox->SetChecked(true);
        return RegisterProgram(f.context());
      },
      [](const std::string& after) { return after.find("TITLE_KOR=Tavelo") != std::string::npos && after.find("kept.sql=1") != std::string::npos; });
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc >= 2 ? argv[1] : "";
  std::function<int(long)> run;
  if (!strcmp(mode, "registry")) {
    run = Registry;
    printf("%8s %10s %10s %10s %10s %12s %12s\n", "values", "read ms", "write ms", "save ms", "peer ms", "(r+s)/peer", "us/value");
  } else if (!strcmp(mode, "script-record") || !strcmp(mode, "config-ini")) {
    run = mode[0] == 's' ? ScriptRecord : ConfigIni;
    printf("%8s %10s %10s %10s %12s %12s\n", "keys", "wall ms", "cpu ms", "peer cpu", "cpu/peer", "cpu us/key");
  }
  if (!run || argc < 3) {
    fprintf(stderr, "usage: martsetup-profile-bench registry|script-record|config-ini COUNT [COUNT ...]\n");
    return 2;
  }
  for (int a = 2; a < argc; ++a)
    if (int status = run(std::strtol(argv[a], nullptr, 10))) return status;
  return 0;
}
