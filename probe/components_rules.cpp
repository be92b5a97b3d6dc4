#include "probe/components_rules.h"

#include <charconv>

namespace setup {

double Sql2008VersionFromStamp(const std::wstring& stamp) { return stamp < L"2009.100.1600.1" ? 10.0 : 10.5; }

std::optional<std::wstring> TcpPortValue(const std::wstring& value) {
  if (value.empty() || value.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (wchar_t c : value) {
    if (c < L'0' || c > L'9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - L'0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return std::to_wstring(port);
}

double VersionNumber(const std::wstring& t) {
  std::string narrow;
  size_t dots = 0;
  for (wchar_t c : t) {
    if (c == L'.') ++dots;
    else if (c < L'0' || c > L'9') return 0;
    narrow.push_back(static_cast<char>(c));
  }
  if (narrow.empty() || dots > 1 || narrow.front() == '.' || narrow.back() == '.') return 0;
  double v = 0;
  auto r = std::from_chars(narrow.data(), narrow.data() + narrow.size(), v);
  return r.ec == std::errc() ? v : 0;
}

}  // namespace setup
