// The public key of a signed checksum list as written in a setting, for both backends, and the
// defaults of the families that read file contents and check signatures.
#include <cwchar>

#include "platform/platform.h"
#include "platform/text.h"

namespace plat {

namespace {
int Base64Value(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return c - L'A';
  if (c >= L'a' && c <= L'z') return c - L'a' + 26;
  if (c >= L'0' && c <= L'9') return c - L'0' + 52;
  if (c == L'+') return 62;
  if (c == L'/') return 63;
  return -1;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
}  // namespace

std::optional<std::vector<uint8_t>> PublicKeyFromText(const std::wstring& written) {
  // The PEM's armour lines go, wherever they stand.
  std::wstring body = written;
  for (const wchar_t* armour : {L"-----BEGIN PUBLIC KEY-----", L"-----END PUBLIC KEY-----"})
    for (size_t at; (at = body.find(armour)) != std::wstring::npos;) body.erase(at, wcslen(armour));
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int held = 0, padding = 0;
  for (wchar_t c : body) {
    if (IsBlank(c)) continue;
    if (c == L'=') {
      ++padding;
      continue;
    }
    int v = Base64Value(c);
    if (v < 0 || padding > 0) return std::nullopt;  // another character, or data after the padding
    bits = (bits << 6) | static_cast<uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<uint8_t>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  // Whole groups of four only, with the padding they need and leftover bits that are zero.
  size_t digits = 0;
  for (wchar_t c : body) digits += !IsBlank(c);
  if (digits % 4 != 0 || padding > 2 || bits != 0) return std::nullopt;
  if (out.size() < 2 || out[0] != 0x30) return std::nullopt;  // a DER SEQUENCE
  return out;
}

SignatureCheck Platform::VerifyRsaSha256(const std::vector<uint8_t>&, const std::string&, const std::vector<uint8_t>&) {
  throw NotBuiltYet("signatures of data");
}

}  // namespace plat
