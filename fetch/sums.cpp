#include "fetch/sums.h"

#include "platform/text.h"

namespace setup {

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// sha256sum's escaping of a name with a backslash or a line break in it.
bool Unescape(const std::string& in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (++i == in.size()) return false;
    if (in[i] == '\\') out += '\\';
    else if (in[i] == 'n') out += '\n';
    else return false;
  }
  return true;
}

// A name that stays inside the folder: relative, no empty, "." or ".." part.
bool StaysInFolder(const std::wstring& name) {
  if (name.empty() || name[0] == L'/' || name[0] == L'\\' || name.find(L':') != std::wstring::npos) return false;
  for (const std::wstring& part : text::Split(name, L'/'))
    if (part.empty() || part == L"." || part == L".." || part.find(L'\\') != std::wstring::npos) return false;
  return true;
}

std::wstring LineError(size_t line, const std::wstring& why) {
  return L"SHA256SUMS line " + std::to_wstring(line) + L": " + why;
}

}  // namespace

std::optional<std::vector<SumsEntry>> ParseSums(const std::string& bytes, std::wstring& error) {
  std::vector<SumsEntry> list;
  size_t lineNumber = 0;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    bool escaped = line[0] == '\\';
    if (escaped) line.erase(0, 1);
    if (line.size() < 66 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*'))
      return error = LineError(lineNumber, L"not \"<64 hex digits>  <name>\""), std::nullopt;
    std::string hash = line.substr(0, 64);
    for (char c : hash)
      if (!IsHexDigit(c)) return error = LineError(lineNumber, L"the hash is not 64 hex digits"), std::nullopt;
    std::string raw = line.substr(66), name8;
    if (!escaped) name8 = raw;
    else if (!Unescape(raw, name8)) return error = LineError(lineNumber, L"a name with a broken escape"), std::nullopt;
    if (name8.rfind("./", 0) == 0) name8.erase(0, 2);
    std::wstring name = text::FromUtf8(name8);
    if (!StaysInFolder(name)) return error = LineError(lineNumber, L"the name \"" + name + L"\" is not a file of the folder"), std::nullopt;
    hash = LowerAscii(hash);
    std::optional<std::string> earlier = ExpectedSum(list, name);
    if (earlier && *earlier != hash) return error = LineError(lineNumber, L"\"" + name + L"\" is listed twice with two hashes"), std::nullopt;
    if (!earlier) list.push_back({hash, name});
  }
  return list;
}

std::optional<std::string> ExpectedSum(const std::vector<SumsEntry>& list, const std::wstring& name) {
  for (const SumsEntry& e : list)
    if (text::EqualsNoCase(e.name, name)) return e.hash;
  return std::nullopt;
}

AddressParts SplitAddress(const std::wstring& address) {
  size_t slash = address.rfind(L'/');
  if (slash == std::wstring::npos) return {L"", address};
  return {address.substr(0, slash + 1), address.substr(slash + 1)};
}

SumsUse UseOfFolder(SumsState state, bool keyRequired) {
  switch (state) {
    case SumsState::Listed:
      return SumsUse::Check;
    case SumsState::Absent:
      return keyRequired ? SumsUse::Refuse : SumsUse::Unchecked;
    case SumsState::Unreachable:
    case SumsState::Malformed:
    case SumsState::SignatureMissing:
    case SumsState::SignatureBad:
    case SumsState::KeyUnusable:
    case SumsState::NotInRelease:
    default:
      return SumsUse::Refuse;
  }
}

const wchar_t* SumsStateText(SumsState state) {
  switch (state) {
    case SumsState::Listed: return L"listed";
    case SumsState::Absent: return L"the folder has no SHA256SUMS";
    case SumsState::Unreachable: return L"SHA256SUMS (or its signature) could not be fetched";
    case SumsState::Malformed: return L"SHA256SUMS is not a checksum list";
    case SumsState::SignatureMissing: return L"SHA256SUMS.sig could not be fetched";
    case SumsState::SignatureBad: return L"the signature of SHA256SUMS does not match TrustedSumsKey";
    case SumsState::KeyUnusable: return L"TrustedSumsKey cannot be used to check signatures";
    case SumsState::NotInRelease: return L"SHA256SUMS is not the list RELEASE names for the folder";
  }
  return L"";
}

}  // namespace setup
