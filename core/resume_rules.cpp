#include "core/resume_rules.h"

#include "platform/text.h"

namespace setup {

namespace {
// The item written into `width` digits, or blanks when the item does not fit them.
std::wstring ItemDigits(int item, size_t width) {
  std::wstring digits = item >= 0 ? std::to_wstring(item) : L"";
  if (digits.empty() || digits.size() > width) return std::wstring(width, L' ');
  return std::wstring(width - digits.size(), L'0') + digits;
}
wchar_t Flag(bool on) { return on ? L'1' : L'0'; }
bool AllBlank(const std::wstring& s) { return s.find_first_not_of(L' ') == std::wstring::npos; }
}  // namespace

std::wstring ResumeOptionText(const ResumeSelection& s) {
  std::wstring out;
  out += Flag(s.back);
  out += Flag(s.pos);
  out += Flag(s.van);
  out += s.van ? ItemDigits(s.vanItem, 2) + ItemDigits(s.securityItem, 1) : L"   ";
  out += Flag(s.engine);
  out += s.engine ? ItemDigits(s.engineItem, 1) : L" ";
  out += Flag(s.dbFile);
  return out;
}

std::optional<ResumeSelection> ParseResumeOption(const std::wstring& t) {
  if (t.size() < 9) return std::nullopt;
  ResumeSelection s;
  s.back = t[0] == L'1';
  s.pos = t[1] == L'1';
  s.van = t[2] == L'1';
  std::wstring vanItem = t.substr(3, 2), securityItem = t.substr(5, 1), engineItem = t.substr(7, 1);
  s.vanItem = AllBlank(vanItem) ? -1 : text::TextToInteger(vanItem);
  s.securityItem = AllBlank(securityItem) ? 0 : text::TextToInteger(securityItem);
  s.engine = t[6] == L'1';
  s.engineItem = AllBlank(engineItem) ? 0 : text::TextToInteger(engineItem);
  s.dbFile = t[8] == L'1';
  return s;
}

std::wstring ResumeEntryData(const std::wstring& sevenZipSetupFile, const std::wstring& modulePath) {
  return L"\"" + (sevenZipSetupFile.empty() ? modulePath : sevenZipSetupFile) + L"\"";
}

}  // namespace setup
