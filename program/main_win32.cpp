// MartSetup.exe: the Windows program entry. Sets up COM (the folder picker needs it) and the
// common controls, opens the run's log in %TEMP%, and runs the setup with the real backend and
// the real window.
// First: <windows.h> without the macros that would rename Platform's methods.
#include "platform/win32/windows_api.h"

#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line_rules.h"
#include "app/run_setup.h"
#include "core/settings.h"
#include "core/setup_const.h"
#include "platform/journal.h"
#include "platform/win32/win32_platform.h"
#include "ui/win32/win32_host.h"

namespace {

// The command line without the executable. Read with the setup's own rules, not
// CommandLineToArgvW's: the uninstall entry's "D:\POS\" must not lose its closing quote.
std::vector<std::wstring> ProgramArguments() {
  std::vector<std::wstring> args = setup::SplitSetupCommandLine(GetCommandLineW());
  if (!args.empty()) args.erase(args.begin());
  return args;
}

// The run's log: %TEMP%\MartSetup_<yyyymmdd>_<hhmmss>.log. Empty path when it cannot be opened.
struct LogFile {
  std::wstring path;
  FILE* file = nullptr;
  ~LogFile() {
    if (file) fclose(file);
  }
};

void OpenLog(win32::Win32Platform& platform, LogFile& log) {
  std::wstring folder = platform.TempPath();
  if (folder.empty()) return;
  if (folder.back() != L'\\') folder += L'\\';
  log.path = folder + setup::LogFileName(platform.Now());
  log.file = _wfopen(log.path.c_str(), L"ab");
  if (!log.file) log.path.clear();
}

const wchar_t* BuildArchitecture() {
#if defined(_WIN64)
  return L"x86_64";
#else
  return L"i686";
#endif
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  HRESULT com = CoInitialize(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  win32::Win32Platform platform;
  plat::Journal journal;
  journal.SetClock([&platform] { return platform.TickCount(); });
  platform.SetJournal(&journal);
  LogFile log;
  OpenLog(platform, log);
  std::unique_ptr<plat::FileSink> sink;
  if (log.file) {
    sink = std::make_unique<plat::FileSink>(log.file);
    journal.AddSink(sink.get());
  }
  // /log <file> of an unattended run: the same log also goes to that file (appended).
  LogFile extraLog;
  std::unique_ptr<plat::FileSink> extraSink;
  for (const auto& [name, value] : setup::SplitCommandLine(ProgramArguments()).switches)
    if (name == L"log" && !value.empty()) extraLog.path = value;
  if (!extraLog.path.empty() && (extraLog.file = _wfopen(extraLog.path.c_str(), L"ab"))) {
    extraSink = std::make_unique<plat::FileSink>(extraLog.file);
    journal.AddSink(extraSink.get());
  }
  journal.Record("fact", {{"name", L"log-file"}, {"value", log.path.empty() ? L"(none)" : log.path}});
  if (!extraLog.path.empty())
    journal.Record("fact", {{"name", L"log-copy"}, {"value", extraLog.file ? extraLog.path : extraLog.path + L" (cannot be opened)"}});
  journal.Record("fact", {{"name", L"build"}, {"value", BuildArchitecture()}});
  journal.Record("fact", {{"name", L"com"}, {"value", SUCCEEDED(com) ? L"initialised" : L"not initialised"}});

  ui::Win32HostOptions options;
  options.applicationTitle = std::wstring(setup::ApplicationTitle);
  options.onWindowCreated = [&platform](HWND window) { platform.SetOwnerWindow(window); };
  options.onHandlerError = [&platform](const std::wstring& text) {
    platform.MessageBox(text, std::wstring(setup::ApplicationTitle), plat::mb::kOk | plat::mb::kIconError);
  };
  int exitCode = 0;
  {
    ui::Win32Host host(instance, std::move(options));
    exitCode = setup::RunSetup(platform, host, ProgramArguments());
    platform.SetOwnerWindow(nullptr);
  }

  journal.Record("state", {{"what", L"program ends"}});
  if (SUCCEEDED(com)) CoUninitialize();
  return exitCode;
}
