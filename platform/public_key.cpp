// The public key of a signed checksum list as written in a setting, for both backends.
#include <cwchar>

#include "platform/platform.h"
#include "platform/text.h"

namespace plat {

std::optional<std::vector<uint8_t>> PublicKeyFromText(const std::wstring& written) {
  // The PEM's armour lines go, wherever they stand.
  std::wstring body = written;
  for (const wchar_t* armour : {L"-----BEGIN PUBLIC KEY-----", L"-----END PUBLIC KEY-----"})
    for (size_t at; (at = body.find(armour)) != std::wstring::npos;) body.erase(at, wcslen(armour));
  std::optional<std::vector<uint8_t>> out = text::DecodeBase64(body);
  if (!out) return std::nullopt;
  if (out->size() < 2 || (*out)[0] != 0x30) return std::nullopt;  // a DER SEQUENCE
  return out;
}

}  // namespace plat
