// The certificates the simulated PC trusts besides the host's system roots: [TrustedRoots] of
// machine.ini names PEM files, as an administrator would add roots to the machine's Root store.
#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace sim {

namespace fs = std::filesystem;

namespace {
const char kBegin[] = "-----BEGIN CERTIFICATE-----";
const char kEnd[] = "-----END CERTIFICATE-----";

// "" when the text holds at least one certificate and each one is whole: its END line, and
// between the two lines base64 of a DER sequence. Otherwise what is wrong.
std::wstring PemProblem(const std::string& pem) {
  size_t at = pem.find(kBegin);
  if (at == std::string::npos) return L"holds no PEM certificate";
  for (int n = 1; at != std::string::npos; ++n, at = pem.find(kBegin, at)) {
    size_t body = at + sizeof kBegin - 1, end = pem.find(kEnd, body);
    if (end == std::string::npos) return L"certificate " + std::to_wstring(n) + L" has no END line";
    auto der = text::DecodeBase64(text::FromUtf8(pem.substr(body, end - body)));
    if (!der || der->size() < 2 || (*der)[0] != 0x30) return L"certificate " + std::to_wstring(n) + L" is not base64 of a DER certificate";
    at = end + sizeof kEnd - 1;
  }
  return L"";
}
}  // namespace

std::wstring SimPlatform::LoadTrustedRoots(const IniText& ini) {
  for (const auto& [name, file] : ini.Entries(L"TrustedRoots")) {
    const std::wstring where = L"[TrustedRoots] " + name + L": ";
    if (file.empty()) return where + L"no file named";
    std::string hostPath = text::ToUtf8(file);
    for (char& c : hostPath)
      if (c == '\\') c = '/';  // written the Windows way
    fs::path path(hostPath);
    if (path.is_relative()) path = folder_ / path;
    if (std::wstring why = HostFileProblem(path); !why.empty()) return where + L"'" + file + L"' " + why;
    std::string pem;
    if (!ReadHostFile(path, pem)) return where + L"cannot read '" + file + L"'";
    if (std::wstring why = PemProblem(pem); !why.empty()) return where + L"'" + file + L"' " + why;
    if (pem.back() != '\n') pem += '\n';
    declaredRootsPem_ += pem;
  }
  return L"";
}

}  // namespace sim
