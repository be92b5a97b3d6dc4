#include "prereq/runtime_rules.h"

namespace setup {

bool NewEngineToInstall(bool engineChosen, int engineIndex) { return engineChosen && (engineIndex == 0 || engineIndex == 1); }

bool Engine2005ToInstall(bool engineChosen, int engineIndex) { return engineChosen && engineIndex == 2; }

std::vector<std::wstring> DotNet35FollowUps(int major, int minor, bool is64bit) {
  std::vector<std::wstring> out{is64bit ? L"NDP35SP1-KB958484-x64.exe" : L"NDP35SP1-KB958484-x86.exe"};
  if (is64bit && major == 6 && minor == 0) out.push_back(L"Windows6.0-KB967190-x64.msu");
  return out;
}

std::wstring DotNet20Package(bool is64bit) { return is64bit ? L"NetFx20SP2_x64.exe" : L"NetFx20SP2_x86.exe"; }

std::wstring DotNet20FollowUp(int major, int minor, bool is64bit) {
  if (major == 5) return is64bit ? L"NDP20SP2-KB958481-x64.exe" : L"NDP20SP2-KB958481-x86.exe";
  if (major == 6 && minor == 0) return is64bit ? L"Windows6.0-KB958481-x64.msu" : L"Windows6.0-KB958481-x86.msu";
  return L"";
}

std::wstring WindowsInstallerPackage(int major, int minor, bool is64bit) {
  if (major == 5 && minor == 1) return L"WindowsXP-KB942288-v3-x86.exe";
  if (major == 5 && minor == 2) return is64bit ? L"WindowsServer2003-KB942288-v4-x64.exe" : L"WindowsServer2003-KB942288-v4-x86.exe";
  if (major == 6 && minor == 0) return is64bit ? L"Windows6.0-KB942288-v2-x64.msu" : L"Windows6.0-KB942288-v2-x86.msu";
  return L"";
}

std::wstring PowerShellPackage(int major, int minor, bool is64bit, bool embedded) {
  if (major == 5 && minor == 1) {
    if (is64bit) return L"WindowsServer2003.WindowsXP-KB926139-v2-x64-ENU.exe";
    return embedded ? L"WindowsXP-KB926139-v2-x86-ENU.exe" : L"WindowsXP-KB926140-v5-x86-KOR.exe";
  }
  if (major == 5 && minor == 2)
    return is64bit ? L"WindowsServer2003.WindowsXP-KB926139-v2-x64-ENU.exe" : L"WindowsServer2003-KB926140-v5-x86-KOR.exe";
  if (major == 6 && minor == 0) return is64bit ? L"Windows6.0-KB928439-x64.msu" : L"Windows6.0-KB928439-x86.msu";
  return L"";
}

}  // namespace setup
