// Shell links and control self-registration on the simulated PC.
//
// A link is a small UTF-8 text file a person can read in the profile:
//   #sim-link
//   Target=C:\POS\CorvelMart.exe
//   Arguments=
//   WorkingFolder=C:\POS
//   Description=Tavelo Tavelo 마트 관리 프로그램
// A control is a simulated program; its registration entries apply its registry lines.
#include <filesystem>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace sim {

namespace fs = std::filesystem;

namespace {
constexpr uint32_t kInvalidData = 13;
constexpr uint32_t kModNotFound = 126;
constexpr uint32_t kProcNotFound = 127;
constexpr uint32_t kBadExeFormat = 193;
const char kLinkMark[] = "#sim-link";

// One "Key=value" line; the value is kept as written (arguments may start with a blank).
std::wstring LinkLine(const wchar_t* key, const std::wstring& value) {
  std::wstring v = value;
  for (wchar_t& c : v)
    if (c == L'\r' || c == L'\n') c = L' ';  // a link field holds one line
  return std::wstring(key) + L"=" + v + L"\r\n";
}
}  // namespace

bool SimPlatform::CreateShellLink(const std::wstring& linkPath, const std::wstring& target, const std::wstring& arguments,
                                  const std::wstring& workingFolder, const std::wstring& description) {
  auto t = Locate(linkPath, Access::Write);
  if (!t) return false;
  std::wstring content = std::wstring(L"#sim-link\r\n") + LinkLine(L"Target", target) + LinkLine(L"Arguments", arguments) +
                         LinkLine(L"WorkingFolder", workingFolder) + LinkLine(L"Description", description);
  return WriteFileBytes(*t, text::ToUtf8(content));
}

std::optional<plat::ShellLink> SimPlatform::ReadShellLink(const std::wstring& linkPath) {
  auto t = Locate(linkPath, Access::Read);
  if (!t) return std::nullopt;
  std::error_code ec;
  std::string bytes;
  if (!fs::is_regular_file(t->host, ec) || !ReadHostFile(t->host, bytes)) {
    SetLastError(MissingError(*t));
    return std::nullopt;
  }
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes = bytes.substr(3);
  if (bytes.compare(0, sizeof kLinkMark - 1, kLinkMark) != 0) {
    SetLastError(kInvalidData);
    return std::nullopt;
  }
  plat::ShellLink link;
  auto lines = text::SplitLines(text::FromUtf8(bytes));
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t eq = lines[i].find(L'=');
    if (eq == std::wstring::npos) continue;
    std::wstring key = text::Lower(text::Trim(lines[i].substr(0, eq))), value = lines[i].substr(eq + 1);
    if (key == L"target") link.target = value;
    else if (key == L"arguments") link.arguments = value;
    else if (key == L"workingfolder") link.workingFolder = value;
    else if (key == L"description") link.description = value;
  }
  return link;
}

std::optional<int32_t> SimPlatform::CallRegistrationEntry(const std::wstring& library, bool unregister) {
  auto t = Locate(library, Access::Read);
  std::error_code ec;
  if (!t || !fs::is_regular_file(t->host, ec)) {
    SetLastError(kModNotFound);
    return std::nullopt;
  }
  bool isProgram = false;
  std::optional<SimProgram> program = ReadSimProgram(*t, isProgram);
  if (!program) {  // not a library Windows could load
    SetLastError(kBadExeFormat);
    return std::nullopt;
  }
  if (!program->Exports(unregister ? L"DllUnregisterServer" : L"DllRegisterServer")) {
    SetLastError(kProcNotFound);
    return std::nullopt;
  }
  int32_t result = static_cast<int32_t>(unregister ? program->unregisterResult : program->registerResult);
  if (result < 0) return result;
  std::vector<RegEdit> edits;
  if (!unregister || !program->unregText.empty()) {
    edits = ParseRegText(unregister ? program->unregText : program->regText, AnsiCodePage()).edits;
  } else {  // without lines of its own, unregistering deletes the keys registering wrote
    for (RegEdit e : ParseRegText(program->regText, AnsiCodePage()).edits)
      if (e.kind == RegEdit::CreateKey) {
        e.kind = RegEdit::DeleteKey;
        edits.push_back(e);
      }
  }
  for (RegEdit e : edits) {
    if (program->reg32) e.key = Stored(e.root, e.key);
    registry_.Apply(e);
  }
  return result;
}

}  // namespace sim
