/*
 * Recognises the text that describes a simulated program, whether it stands alone or is appended
 * to a Windows executable, and parses it into a SimProgram. ReadProgramText classifies a file's
 * bytes: text with the marker line is taken directly, while for an image ImageEnd finds where the
 * sections stop and SplitImage takes off the attachment behind them, in the layout Attached
 * writes. ParseSimProgram then turns key=value lines and registry blocks into fields, gathering
 * registry text in two buffers that are checked once all lines are read. The first problem ends
 * the parse with an error and no program.
 */
#include "platform/sim/sim_program_text.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/sim_profile.h"
#include "platform/sim/sim_registry.h"
#include "platform/text.h"

namespace sim {

// ---- simulated program text -------------------------------------------------------------------

bool IsSimProgramText(const std::string& bytes) {
  std::string b = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;
  size_t end = b.find_first_of("\r\n");
  // Without a line break end is npos, so the whole content counts as the first line. The
  // comparison is exact: blanks after the marker are tolerated, blanks before it or other letter
  // case are not.
  std::string first = b.substr(0, end);
  while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.pop_back();
  return first == "#sim-program";
}

// ---- the text attached to a stand-in's image --------------------------------------------------

namespace {
const char kMark[] = "VSTAND1!";
// Leaves out the terminating zero of kMark, which is not written to the file.
constexpr size_t kMarkSize = 8;
}  // namespace

// Offset just past the section data that reaches furthest into the file, or 0 when the headers are
// not those of a PE image. Reads beyond the end of the file give 0, so a truncated header needs no
// checks of its own.
size_t ImageEnd(const std::string& file) {
  auto u16 = [&](size_t at) { return at + 2 <= file.size() ? static_cast<size_t>(static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8) : 0; };
  auto u32 = [&](size_t at) { return at + 4 <= file.size() ? u16(at) | u16(at + 2) << 16 : 0; };
  const size_t pe = u32(0x3C);
  // The size test must come before the signature comparison, because compare throws when its
  // position lies beyond the end of the string. The explicit length 4 keeps the two zero bytes in
  // the signature.
  if (file.compare(0, 2, "MZ") != 0 || pe + 24 > file.size() || file.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return 0;
  const size_t sections = u16(pe + 6), table = pe + 24 + u16(pe + 20);
  size_t end = 0;
  // Takes the maximum of raw offset plus raw size, since section headers need not be in file
  // order: 0x400 + 0x200 and 0x600 + 0x100 give 0x700.
  for (size_t i = 0; i < sections; ++i) end = std::max(end, u32(table + 40 * i + 20) + u32(table + 40 * i + 16));
  return end;
}

// Without a valid attachment, image is the whole file and attached is empty.
void SplitImage(const std::string& file, std::string& image, std::string& attached) {
  image = file;
  attached.clear();
  const size_t start = ImageEnd(file);
  if (start == 0) return;
  // Searches backwards, so the last valid mark wins and bytes added after it do no harm. In a file
  // of 100 bytes the first position tried is 92. The bound keeps at - 8 from falling below start,
  // so the length field lies wholly behind the sections and the subtractions below cannot wrap.
  for (size_t at = file.size() >= kMarkSize ? file.size() - kMarkSize + 1 : 0; at-- > start + 8;) {
    if (std::memcmp(file.data() + at, kMark, kMarkSize) != 0) continue;
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(file[at - 8 + i]);
    // A length reaching back into the sections means these bytes are no real trailer; the search
    // goes on towards the front.
    if (n > at - 8 - start) continue;
    attached = file.substr(at - 8 - n, n);
    image = file.substr(0, at - 8 - n);
    return;
  }
}

// Layout: image, text, the text's length as 8 bytes with the lowest first, then the mark. A text
// of 300 bytes is followed by 2C 01 and six zeros. SplitImage reads the same layout from the end,
// so both must change together.
std::string Attached(const std::string& image, const std::string& text) {
  std::string out = image + text;
  const uint64_t n = text.size();
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out.append(kMark, kMarkSize);
}

FileProgramText ReadProgramText(const std::string& bytes) {
  FileProgramText f;
  auto withoutBom = [](const std::string& b) { return b.rfind("\xEF\xBB\xBF", 0) == 0 ? b.substr(3) : b; };
  if (IsSimProgramText(bytes)) {
    f.kind = FileProgramText::Text;
    f.text = withoutBom(bytes);
    return f;
  }
  if (bytes.compare(0, 2, "MZ") != 0) return f;
  f.kind = FileProgramText::ImageWithoutText;
  if (ImageEnd(bytes) == 0) {
    f.why = L"a Windows image whose headers cannot be read";
    return f;
  }
  std::string image, attached;
  SplitImage(bytes, image, attached);
  // An attachment of length zero is reported the same way as none at all.
  if (attached.empty()) {
    f.why = L"a Windows image without a program text attached";
  } else if (!IsSimProgramText(attached)) {
    f.why = L"a Windows image whose attachment is no program text";
  } else {
    f.kind = FileProgramText::Text;
    f.text = withoutBom(attached);
  }
  return f;
}

namespace {
const wchar_t kRegHeader[] = L"Windows Registry Editor Version 5.00\r\n\r\n";

std::optional<bool> YesNo(const std::wstring& v) {
  std::wstring t = text::Lower(v);
  if (t == L"yes" || t == L"true" || t == L"1") return true;
  if (t == L"no" || t == L"false" || t == L"0") return false;
  return std::nullopt;
}

// The digit check comes first so that hexadecimal, which ParseNumber accepts, is refused here.
std::optional<uint64_t> Digits(const std::wstring& v) {
  if (v.empty() || v.find_first_not_of(L"0123456789") != std::wstring::npos) return std::nullopt;
  return ParseNumber(v, 0xFFFFFFFFFFFFull);  // about 8,900 years of virtual time
}

// "아니오(&N)|7|0|noeffects": a button of the program's window.
bool ReadProgramButton(const std::wstring& value, SimProgram& p) {
  std::vector<std::wstring> f = text::Split(value, L'|');
  if (f.size() < 2 || f.size() > 4 || text::Trim(f[0]).empty()) return false;
  SimProgram::Button b;
  b.text = text::Trim(f[0]);
  auto id = ParseNumber(text::Trim(f[1]), 0xFFFF);
  if (!id) return false;
  b.id = static_cast<int>(*id);
  // An empty third field keeps the default exit code, which lets a button such as
  // "OK|1||noeffects" set the flag alone.
  if (f.size() >= 3 && !text::Trim(f[2]).empty()) {
    auto code = ParseNumber(text::Trim(f[2]), 0xFFFFFFFFu);
    if (!code) return false;
    b.exitCode = static_cast<uint32_t>(*code);
  }
  if (f.size() == 4) {
    if (!text::EqualsNoCase(text::Trim(f[3]), L"noeffects")) return false;
    b.noEffects = true;
  }
  p.buttons.push_back(b);
  return true;
}

// One key=value line of a simulated program; "" or the problem.
std::wstring ApplyProgramLine(const std::wstring& key, const std::wstring& value, SimProgram& p, std::wstring& reg) {
  // The caller has already lower-cased the key and trimmed the value, so keys are compared
  // exactly.
  if (key == L"signed") {
    auto b = YesNo(value);
    if (!b) return L"signed must be yes or no";
    p.isSigned = *b;
  } else if (key == L"signer") {
    p.signer = value;
  } else if (key == L"version") {
    if (!(p.version = ParseFileVersion(value))) return L"bad version";
  } else if (key == L"runs") {
    // An empty runsMs stands for a program that runs forever.
    if (text::EqualsNoCase(value, L"forever")) p.runsMs.reset();
    else if (!(p.runsMs = Digits(value))) return L"runs must be milliseconds or forever";
  } else if (key == L"exit") {
    bool negative = !value.empty() && value[0] == L'-';  // -1 is 0xFFFFFFFF, as Windows keeps it
    // The digits after the minus sign are parsed as a magnitude of at most 0x80000000, the size of
    // the lowest 32-bit signed number, and then negated modulo 2^32.
    auto code = ParseNumber(negative ? value.substr(1) : value, negative ? 0x80000000u : 0xFFFFFFFFu);
    if (!code) return L"bad exit code";
    p.exitCode = negative ? static_cast<uint32_t>(0u - *code) : static_cast<uint32_t>(*code);
  } else if (key == L"window") {
    p.window = value;
  } else if (key == L"windowclass") {
    p.windowClass = value;
  } else if (key == L"button") {
    if (!ReadProgramButton(value, p)) return L"button must be <text>|<id>[|<exit code>[|noeffects]]";
  } else if (key == L"endrequest") {
    if (!text::EqualsNoCase(value, L"ends") && !text::EqualsNoCase(value, L"ignores")) return L"endrequest must be ends or ignores";
    p.ignoresEndRequest = text::EqualsNoCase(value, L"ignores");
  } else if (key == L"holds") {
    p.holds.push_back(value);
  } else if (key == L"tool") {
    if (!text::EqualsNoCase(value, L"7za")) return L"unknown tool";
    p.tool = L"7za";
  } else if (key == L"regkey") {
    std::wstring k = value;
    if (!k.empty() && k.front() == L'[') k = k.substr(1, k.size() - 2);
    // Opens a registry key that the reg lines after it belong to, so their order matters. Both
    // append to the same buffer as a reg: block and can be mixed with it.
    reg += L"\r\n[" + k + L"]\r\n";
  } else if (key == L"reg") {
    reg += value + L"\r\n";
  } else if (key == L"regview") {
    if (value != L"32" && value != L"64") return L"regview must be 32 or 64";
    p.reg32 = value == L"32";
  } else if (key == L"file") {
    size_t bar = value.find(L'|');
    SimProgram::FileEffect f{text::Trim(value.substr(0, bar)), std::nullopt};
    if (bar != std::wstring::npos && !(f.version = ParseFileVersion(value.substr(bar + 1)))) return L"bad file version";
    p.files.push_back(f);
  } else if (key == L"font") {
    size_t bar = value.find(L'|');
    std::wstring file = text::Trim(value.substr(0, bar));
    if (bar == std::wstring::npos || file.empty() || file.find_first_of(L"\\/") != std::wstring::npos)
      return L"font must be <file name>|<font name>";
    p.fonts.push_back({file, text::Trim(value.substr(bar + 1))});
  } else if (key == L"exports") {
    for (std::wstring name : text::Split(value, L' ')) {
      name = text::Trim(name);
      if (name.empty()) continue;
      if (name != L"DllRegisterServer" && name != L"DllUnregisterServer") return L"exports names DllRegisterServer or DllUnregisterServer";
      p.exports.push_back(name);
    }
    // A blank list must not leave exports empty, because Exports takes an empty list to mean that
    // every entry exists. The placeholder matches neither of the accepted names.
    if (p.exports.empty()) p.exports.push_back(L"(none)");
  } else if (key == L"register-result" || key == L"unregister-result") {
    bool negative = !value.empty() && value[0] == L'-';
    // Accepts both usual spellings of an HRESULT: -2147467259 and 0x80004005 give the same value.
    auto code = ParseNumber(negative ? value.substr(1) : value, negative ? 0x80000000u : 0xFFFFFFFFu);
    if (!code) return L"bad HRESULT";
    (key == L"register-result" ? p.registerResult : p.unregisterResult) =
        negative ? static_cast<uint32_t>(0u - *code) : static_cast<uint32_t>(*code);
  } else if (key == L"service") {
    // Splits at the last equals sign, so a service name may itself contain one.
    size_t eq = value.rfind(L'=');
    auto state = eq == std::wstring::npos ? std::nullopt : ServiceStateFromName(value.substr(eq + 1));
    if (!state) return L"service must be <name>=<state>";
    p.services.push_back({text::Trim(value.substr(0, eq)), *state});
  } else if (key == L"sqlserver") {
    if (value != L"11.0" && value != L"10.5" && value != L"10.0" && value != L"9.0" && value != L"8.0")
      return L"sqlserver must be 11.0, 10.5, 10.0, 9.0 or 8.0";
    p.sqlServer = value;
  } else if (key == L"sqlserverview") {
    if (value != L"native" && value != L"wow32") return L"sqlserverview must be native or wow32";
    p.sqlServerNative = value == L"native";
  } else {
    return L"unknown key " + key;
  }
  return L"";
}
}  // namespace

std::optional<SimProgram> ParseSimProgram(const std::wstring& textIn, std::wstring& error) {
  SimProgram p;
  std::wstring reg, unreg;
  auto lines = text::SplitLines(textIn);
  std::wstring* block = nullptr;  // the reg: or unreg: block being read
  for (size_t i = 1; i < lines.size(); ++i) {
    std::wstring line = text::Trim(lines[i]);
    // Inside a block, lines are copied untrimmed, including blank ones and those starting with #
    // or ;, until a line holding only "end". Keys are not interpreted there.
    if (block) {
      if (text::EqualsNoCase(line, L"end")) block = nullptr;
      else *block += lines[i] + L"\r\n";
      continue;
    }
    if (line.empty() || line[0] == L'#' || line[0] == L';') continue;
    if (text::EqualsNoCase(line, L"reg:") || text::EqualsNoCase(line, L"unreg:")) {
      block = text::EqualsNoCase(line, L"reg:") ? &reg : &unreg;
      continue;
    }
    // The first equals sign ends the key, and later ones stay in the value:
    // "service=Spooler=running" gives the key service and the value "Spooler=running".
    size_t eq = line.find(L'=');
    std::wstring why = eq == std::wstring::npos
                           ? L"expected key=value"
                           : ApplyProgramLine(text::Lower(text::Trim(line.substr(0, eq))), text::Trim(line.substr(eq + 1)), p, reg);
    if (!why.empty()) {
      error = L"line " + std::to_wstring(i + 1) + L": " + why;
      return std::nullopt;
    }
  }
  // A block still open after the last line would have swallowed the keys meant to follow it, so it
  // is an error.
  if (block) {
    error = block == &reg ? L"reg: block without end" : L"unreg: block without end";
    return std::nullopt;
  }
  // Puts the registry editor header before each non-empty buffer and parses the result once, so
  // bad registry text fails here and not when the program is run. A buffer without lines leaves
  // its field untouched.
  for (auto [lines, out, what] : {std::tuple{&reg, &p.regText, L"registry lines: "}, std::tuple{&unreg, &p.unregText, L"unreg: lines: "}}) {
    if (lines->empty()) continue;
    *out = kRegHeader + *lines;
    ParsedRegText parsed = ParseRegText(*out, 1252);
    if (!parsed.error.empty()) {  // the line number counts the generated text: leave it out
      size_t colon = parsed.error.find(L": ");
      error = what + (colon == std::wstring::npos ? parsed.error : parsed.error.substr(colon + 2));
      return std::nullopt;
    }
  }
  return p;
}

bool SimProgram::Exports(const std::wstring& entry) const {
  // A program that has no exports line counts as having every entry.
  if (exports.empty()) return true;
  for (const auto& e : exports)
    if (e == entry) return true;
  return false;
}

// The signature flag is tested first, so a signer named on an unsigned program counts for nothing.
bool SignerTrusted(const SimProgram& p, const std::vector<std::wstring>& trusted) {
  return p.isSigned && plat::SignerTrusted(p.signer, trusted);
}

}  // namespace sim
