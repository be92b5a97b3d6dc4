// The certificates the simulated PC trusts besides the host's system roots: [TrustedRoots] of
// machine.ini names PEM files, as an administrator would add roots to the machine's Root store.
#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace sim {

namespace fs = std::filesystem;

std::wstring SimPlatform::LoadTrustedRoots(const IniText& ini) {
  for (const auto& [name, file] : ini.Entries(L"TrustedRoots")) {
    const std::wstring where = L"[TrustedRoots] " + name + L": ";
    if (file.empty()) return where + L"no file named";
    std::string hostPath = text::ToUtf8(file);
    for (char& c : hostPath)
      if (c == '\\') c = '/';  // written the Windows way
    fs::path path(hostPath);
    if (path.is_relative()) path = folder_ / path;
    std::string pem;
    std::error_code ec;
    if (fs::is_directory(path, ec) || !ReadHostFile(path, pem)) return where + L"cannot read '" + file + L"'";
    if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
      return where + L"'" + file + L"' holds no PEM certificate";
    if (pem.back() != '\n') pem += '\n';
    declaredRootsPem_ += pem;
  }
  return L"";
}

}  // namespace sim
