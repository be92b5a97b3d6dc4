/*
 * Decides whether the loaded settings can be used and words the refusal for the error box.
 * SettingsProblem checks the password, then the title address, then the key for the checksum list,
 * and returns the first problem it meets, so several bad settings show up one run after another.
 * The settings themselves are not changed.
 */
#include "app/settings_check.h"

#include "db/sql_engine_rules.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace setup {

namespace {
// Counts everything below the space, so a tab is refused as well as a line break; Korean text
// passes.
bool HoldsControlCharacter(const std::wstring& value) {
  for (wchar_t c : value)
    if (c < L' ' || c == 0x7F) return true;
  return false;
}

std::wstring MendSetting(const wchar_t* name) {
  return text::Format(L"MartSetup.ini의 [Setup] %s 또는 명령줄의 /%s를 고친 뒤 다시 실행하십시오.", {name, name});
}
}  // namespace

std::optional<std::wstring> TrustedSumsKeyProblem(plat::Platform& platform, const std::wstring& key) {
  // A key of nothing but blanks counts as unset and is no problem.
  if (text::Trim(key).empty()) return std::nullopt;
  std::optional<std::vector<uint8_t>> der = plat::PublicKeyFromText(key);
  // An empty signature is checked against nothing: only whether this Windows can use the key.
  if (der && platform.VerifyRsaSha256(*der, "", {}) != plat::SignatureCheck::KeyUnusable) return std::nullopt;
  // The second line of the message depends on how far the key got: der is set when the text could
  // be decoded but the platform cannot use the key, and empty when the text was no key body at
  // all.
  return std::wstring(L"TrustedSumsKey 설정의 값을 체크섬 목록의 서명 키로 쓸 수 없습니다.\r") +
         (der ? L"RSA 공개 키가 아니거나, 이 Windows에서는 SHA-256 서명을 확인할 수 없습니다.\r"
              : L"PEM \"PUBLIC KEY\"의 본문(base64 한 줄)이 아닙니다.\r") +
         MendSetting(L"TrustedSumsKey");
}

std::optional<std::wstring> SettingsProblem(plat::Platform& platform, const Settings& s) {
  if (s.databasePassword.empty())
    return std::wstring(L"DatabasePassword 설정이 비어 있습니다.\r"
                        L"MartSetup.ini의 [Setup] DatabasePassword 또는 명령줄의 /DatabasePassword로\r"
                        L"데이터베이스 암호를 지정한 뒤 다시 실행하십시오.");
  if (!EngineCommandLineCarries(s.databasePassword))
    return L"DatabasePassword 설정에 줄바꿈이나 제어 문자가 있어 SQL Server 설치 프로그램에 그대로 전달할 수 없습니다.\r" +
           MendSetting(L"DatabasePassword");
  if (HoldsControlCharacter(s.titleWebAddress))
    return L"TitleWebAddress 설정에 줄바꿈이나 제어 문자가 있어 Config.ini에 쓸 수 없습니다.\r" + MendSetting(L"TitleWebAddress");
  return TrustedSumsKeyProblem(platform, s.trustedSumsKey);
}

}  // namespace setup
