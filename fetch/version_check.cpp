// The newer-setup check.
//
// Reads: SetupVersion.ini of the update server's common folder (its first line) and the
// setup's own version stamp. Changes: the source folder (the file is fetched into it).
// Leaves: when the server announces a newer setup, the information box shown; the caller then
// ends the program.
#include "fetch/version_check.h"

#include <vector>

#include "fetch/fetcher.h"
#include "platform/text.h"

namespace setup {

namespace {

// "a.b.c.d", each part digits only.
std::optional<std::vector<uint64_t>> FourNumbers(const std::wstring& stamp) {
  std::vector<std::wstring> parts = text::Split(text::Trim(stamp), L'.');
  if (parts.size() != 4) return std::nullopt;
  std::vector<uint64_t> out;
  for (const std::wstring& p : parts) {
    if (p.empty() || p.size() > 9 || p.find_first_not_of(L"0123456789") != std::wstring::npos) return std::nullopt;
    out.push_back(std::stoull(p));
  }
  return out;
}

std::u16string Utf16(const std::wstring& s) {
  std::string bytes = text::ToUtf16Le(s);
  std::u16string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return out;
}

}  // namespace

bool IsFourNumberStamp(const std::wstring& stamp) { return FourNumbers(stamp).has_value(); }

bool IsNewerSetupVersion(const std::wstring& announced, const std::wstring& own) {
  auto a = FourNumbers(announced), b = FourNumbers(own);
  if (a && b) return *a > *b;
  return Utf16(announced) > Utf16(own);
}

bool CheckSetupVersion(StepContext& c, const std::wstring& caption, const std::wstring& own) {
  std::wstring Line;
  const std::wstring file = c.run.SourceFolder + SetupVersionFileName;
  if (c.fetch.DownloadFile(caption, SetupVersionFileName, true, c.fetch.CommonSetupURL()) && c.platform.FileExists(file)) {
    std::vector<std::wstring> lines = text::SplitLines(c.platform.ReadAnsiTextFile(file).value_or(L""));
    if (!lines.empty()) Line = lines[0];
  }
  if (Line.empty()) {
    LogStep(c.platform, L"CheckSetupVersion", L"no version from the update server: go on");
    return false;
  }
  if (IsNewerSetupVersion(Line, own)) {
    LogStep(c.platform, L"CheckSetupVersion", L"the server announces " + Line + L", this setup is " + (own.empty() ? L"(no version)" : own) + L": end");
    c.prompts.ShowInfoMessage(text::Format(
        L"%s 새 버전이 등록되었습니다.\r코르벨포스 홈페이지에서 새 버전을 다운로드 받은 후 설치를 다시 하십시오.", {caption}));
    return true;
  }
  LogStep(c.platform, L"CheckSetupVersion", L"the server announces " + Line + L", this setup is " + own + L": go on");
  return false;
}

}  // namespace setup
