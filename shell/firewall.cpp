// The firewall rules for the engine's port and the programs.
#include "shell/shell.h"

#include <algorithm>

#include "core/setup_const.h"
#include "db/network_rules.h"
#include "fetch/program_runner.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace setup {

namespace {
constexpr plat::RegRoot kLM = plat::RegRoot::LocalMachine;
}

namespace {
// XP and 2003: the firewall commands fail when the WMI library framedyn.dll cannot be found.
bool FirewallEnvironmentBroken(plat::Platform& p, const std::wstring& systemFolder) {
  auto path = p.RegReadString(kLM, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", L"Path");
  if (path && !text::Contains(text::Lower(*path), L"\\system32\\wbem")) return true;
  return !p.FileExists(systemFolder + L"Wbem\\framedyn.dll");
}
}  // namespace

// Reads the Windows version, SystemFolder, SQLPort, the selection and Folder's programs; runs
// netsh for the engine's port and each present program (adds or deletes program rules);
// XP/2003: restores framedyn.dll from dllcache when the firewall environment is broken.
void SetFirewallRules(StepContext& c, const std::wstring& Folder, bool Allow) {
  std::wstring folder = Folder.empty() ? c.selection.SetupFolder : Folder;
  if (c.probe.WindowsMajorVersion == 5 && FirewallEnvironmentBroken(c.platform, c.probe.SystemFolder)) {
    std::wstring cached = c.probe.SystemFolder + L"dllcache\\framedyn.dll";
    bool solved = c.platform.FileExists(cached) && c.runner.CopyFileReplacing(cached, c.probe.SystemFolder + L"framedyn.dll");
    if (!solved)
      c.prompts.ShowErrorMessage(L"Microsoft Windows 방화벽 환경이 잘못되어 방화벽 해제를 할 수 없습니다.\r프로그램과 데이터베이스가 한 PC에서 돌아가는 경우가 아니라면 Windows 방화벽을 해제하여 주십시오.");
  }
  FirewallRequest r;
  r.windowsMajor = c.probe.WindowsMajorVersion;
  r.allow = Allow;
  r.enginePort = Allow && c.selection.engine.checked;
  r.port = text::TextToInteger(c.probe.SQLPort);
  r.engineName = c.selection.engineName;
  auto addPrograms = [&](const auto& table, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      std::wstring name(table[i]);
      if (!name.empty() && c.platform.FileExists(folder + name)) r.programs.push_back({folder + name, std::wstring(table[i + count])});
    }
  };
  if (!Allow || c.selection.back.checked) addPrograms(BackOfficePrograms, 2);
  if (!Allow || c.selection.pos.checked) addPrograms(PosPrograms, 3);
  for (const auto& command : FirewallCommands(r)) c.runner.RunProgram(L"netsh", plat::MaskedText(command), L"", false, true);
}

}  // namespace setup
