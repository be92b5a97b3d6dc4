#include "platform/sim/sim_registry.h"

#include <algorithm>

#include "platform/text.h"

namespace sim {

using plat::RegRoot;

// ---- keys and values -------------------------------------------------------------------------

RegKey::~RegKey() {
  // Move every descendant into one list before any is destroyed: no recursion.
  std::vector<std::unique_ptr<RegKey>> pending;
  for (auto& [upper, sub] : subkeys) pending.push_back(std::move(sub));
  subkeys.clear();
  while (!pending.empty()) {
    std::unique_ptr<RegKey> k = std::move(pending.back());
    pending.pop_back();
    for (auto& [upper, sub] : k->subkeys) pending.push_back(std::move(sub));
    k->subkeys.clear();
  }
}

RegValue* RegKey::FindValue(const std::wstring& valueName) {
  auto it = index_.find(text::Upper(valueName));
  return it == index_.end() ? nullptr : &values_[it->second];
}

RegKey* RegKey::FindSubkey(const std::wstring& keyName) const {
  auto it = subkeys.find(text::Upper(keyName));
  return it == subkeys.end() ? nullptr : it->second.get();
}

RegKey* RegKey::AddSubkey(const std::wstring& keyName) {
  auto& slot = subkeys[text::Upper(keyName)];
  if (!slot) {
    slot = std::make_unique<RegKey>();
    slot->name = keyName;
  }
  return slot.get();
}

bool RegKey::RemoveValue(const std::wstring& valueName) {
  auto it = index_.find(text::Upper(valueName));
  if (it == index_.end()) return false;
  size_t gone = it->second;
  index_.erase(it);
  values_.erase(values_.begin() + static_cast<long>(gone));
  for (auto& [upper, pos] : index_)
    if (pos > gone) --pos;
  return true;
}

void RegKey::SetValue(const std::wstring& valueName, uint32_t type, std::string data) {
  auto [it, added] = index_.emplace(text::Upper(valueName), values_.size());
  if (added) values_.push_back({valueName, type, {}});
  RegValue& v = values_[it->second];
  v.type = type;
  v.data = std::move(data);
}

// ---- typed bytes -----------------------------------------------------------------------------

std::string StringBytes(const std::wstring& s) { return text::ToUtf16Le(s) + std::string(2, '\0'); }

std::string DwordBytes(uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

std::string MultiStringBytes(const std::vector<std::wstring>& items) {
  std::string out;
  for (const auto& s : items) out += StringBytes(s);
  return out + std::string(2, '\0');
}

namespace {
// UTF-16 units of the data, up to (not including) the first zero unit.
std::wstring UnitsUntilZero(const std::string& data, size_t& pos) {
  size_t end = pos;
  while (end + 1 < data.size() && (data[end] != 0 || data[end + 1] != 0)) end += 2;
  std::wstring s = text::FromUtf16Le(data.substr(pos, end - pos));
  pos = end + 2;
  return s;
}
}  // namespace

std::optional<std::wstring> BytesToString(const std::string& data) {
  size_t pos = 0;
  return UnitsUntilZero(data, pos);
}

std::optional<uint32_t> BytesToDword(const std::string& data) {
  if (data.size() != 4) return std::nullopt;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  return v;
}

std::vector<std::wstring> BytesToMultiString(const std::string& data) {
  std::vector<std::wstring> out;
  size_t pos = 0;
  while (pos + 1 < data.size()) {
    std::wstring s = UnitsUntilZero(data, pos);
    if (s.empty()) break;  // the empty string ends the list
    out.push_back(s);
  }
  return out;
}

plat::RegType KindOf(uint32_t type) {
  switch (type) {
    case regtype::kNone: return plat::RegType::None;
    case regtype::kSz: return plat::RegType::String;
    case regtype::kExpandSz: return plat::RegType::ExpandString;
    case regtype::kDword: return plat::RegType::DWord;
    case regtype::kMultiSz: return plat::RegType::MultiString;
    default: return plat::RegType::Binary;
  }
}

// ---- the 32-bit view -------------------------------------------------------------------------

namespace {
// Keys below HKLM\SOFTWARE that 64-bit Windows (7 and later) shares between both views.
const wchar_t* const kSharedKeys[] = {
    L"Microsoft\\Windows NT\\CurrentVersion\\Fonts",
    L"Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
    L"Microsoft\\Windows NT\\CurrentVersion\\FontLink",
    L"Microsoft\\Windows NT\\CurrentVersion\\FontMapper",
    L"Microsoft\\Windows NT\\CurrentVersion\\FontDpi",
    L"Microsoft\\Windows NT\\CurrentVersion\\Time Zones",
    L"Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
    L"Microsoft\\Windows NT\\CurrentVersion\\Print",
    L"Microsoft\\Windows NT\\CurrentVersion\\Ports",
    L"Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
    L"Microsoft\\Windows NT\\CurrentVersion\\Perflib",
    L"Microsoft\\Windows NT\\CurrentVersion\\Console",
    L"Microsoft\\Windows\\CurrentVersion\\Policies",
    L"Microsoft\\Windows\\CurrentVersion\\Group Policy",
    L"Microsoft\\Windows\\CurrentVersion\\Telephony",
    L"Microsoft\\Windows\\CurrentVersion\\PreviewHandlers",
    L"Policies",
    L"RegisteredApplications",
};

std::vector<std::wstring> Components(const std::wstring& path) {
  std::vector<std::wstring> out;
  for (auto& part : text::Split(path, L'\\'))
    if (!part.empty()) out.push_back(part);
  return out;
}

bool UnderSharedKey(const std::vector<std::wstring>& belowSoftware) {
  for (const wchar_t* shared : kSharedKeys) {
    auto parts = Components(shared);
    if (belowSoftware.size() < parts.size()) continue;
    bool same = true;
    for (size_t i = 0; i < parts.size() && same; ++i) same = text::EqualsNoCase(parts[i], belowSoftware[i]);
    if (same) return true;
  }
  return false;
}
}  // namespace

std::wstring StoredKeyPath(RegRoot root, const std::wstring& key, bool wow64) {
  auto parts = Components(key);
  std::wstring joined = text::Join(parts, L"\\");
  if (!wow64 || root != RegRoot::LocalMachine || parts.empty() || !text::EqualsNoCase(parts[0], L"SOFTWARE"))
    return joined;
  std::vector<std::wstring> below(parts.begin() + 1, parts.end());
  if (!below.empty() && text::EqualsNoCase(below[0], L"Wow6432Node")) return joined;
  if (UnderSharedKey(below)) return joined;
  below.insert(below.begin(), L"Wow6432Node");
  below.insert(below.begin(), parts[0]);
  return text::Join(below, L"\\");
}

// ---- regedit text: parsing -------------------------------------------------------------------

namespace {
const wchar_t kHeader5[] = L"Windows Registry Editor Version 5.00";
const wchar_t kHeader4[] = L"REGEDIT4";

struct HiveName {
  const wchar_t* name;
  RegRoot root;
  const wchar_t* prefix;  // the key below the hive that the name stands for
};
const HiveName kHives[] = {
    {L"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine, L""},
    {L"HKLM", RegRoot::LocalMachine, L""},
    {L"HKEY_CURRENT_USER", RegRoot::CurrentUser, L""},
    {L"HKCU", RegRoot::CurrentUser, L""},
    {L"HKEY_USERS", RegRoot::Users, L""},
    {L"HKU", RegRoot::Users, L""},
    {L"HKEY_CLASSES_ROOT", RegRoot::LocalMachine, L"SOFTWARE\\Classes"},
    {L"HKCR", RegRoot::LocalMachine, L"SOFTWARE\\Classes"},
};

bool SplitKeyName(const std::wstring& full, RegRoot& root, std::wstring& key) {
  std::wstring first = full.substr(0, full.find(L'\\'));
  for (const auto& h : kHives) {
    if (!text::EqualsNoCase(first, h.name)) continue;
    root = h.root;
    std::wstring rest = first.size() < full.size() ? full.substr(first.size() + 1) : L"";
    key = std::wstring(h.prefix) + (*h.prefix && !rest.empty() ? L"\\" : L"") + rest;
    return true;
  }
  return false;
}

// Reads a quoted text starting at s[pos] == '"', with \\ and \" escapes; pos ends after the quote.
bool ReadQuoted(const std::wstring& s, size_t& pos, std::wstring& out) {
  out.clear();
  for (++pos; pos < s.size(); ++pos) {
    wchar_t c = s[pos];
    if (c == L'\\' && pos + 1 < s.size() && (s[pos + 1] == L'\\' || s[pos + 1] == L'"')) {
      out.push_back(s[++pos]);
    } else if (c == L'"') {
      ++pos;
      return true;
    } else {
      out.push_back(c);
    }
  }
  return false;
}

bool ParseHexBytes(const std::wstring& s, std::string& out) {
  out.clear();
  for (auto& item : text::Split(s, L',')) {
    std::wstring t = text::Trim(item);
    if (t.empty()) continue;
    if (t.size() > 2) return false;
    try {
      size_t used = 0;
      unsigned long b = std::stoul(t, &used, 16);
      if (used != t.size()) return false;
      out.push_back(static_cast<char>(b));
    } catch (...) {
      return false;
    }
  }
  return true;
}

// hex(2)/hex(7) data of a REGEDIT4 file: ANSI bytes with zero separators, stored as UTF-16LE.
std::string AnsiToWideBytes(const std::string& ansi, unsigned cp) {
  std::string out;
  size_t start = 0;
  while (start < ansi.size()) {
    size_t zero = ansi.find('\0', start);
    std::string part = ansi.substr(start, zero == std::string::npos ? std::string::npos : zero - start);
    out += text::ToUtf16Le(text::FromCodePage(part, cp));
    if (zero == std::string::npos) break;
    out += std::string(2, '\0');
    start = zero + 1;
  }
  return out;
}

// The data part of a value line ("...", dword:..., hex...:..., -). Returns "" or a problem.
std::wstring ParseData(const std::wstring& data, RegFileKind kind, unsigned cp, RegEdit& edit) {
  std::wstring d = text::Trim(data);
  if (d == L"-") {
    edit.kind = RegEdit::DeleteValue;
    return L"";
  }
  edit.kind = RegEdit::SetValue;
  if (!d.empty() && d[0] == L'"') {
    size_t pos = 0;
    std::wstring s;
    if (!ReadQuoted(d, pos, s)) return L"unterminated string";
    edit.value.type = regtype::kSz;
    edit.value.data = StringBytes(s);
    return L"";
  }
  if (text::StartsWithNoCase(d, L"dword:")) {
    std::wstring hex = text::Trim(d.substr(6));
    if (hex.empty() || hex.size() > 8 || hex.find_first_not_of(L"0123456789abcdefABCDEF") != std::wstring::npos)
      return L"bad dword";
    edit.value.type = regtype::kDword;
    edit.value.data = DwordBytes(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
    return L"";
  }
  if (text::StartsWithNoCase(d, L"hex")) {
    size_t colon = d.find(L':');
    if (colon == std::wstring::npos) return L"bad hex data";
    std::wstring tag = d.substr(3, colon - 3);
    uint32_t type = regtype::kBinary;
    if (!tag.empty()) {
      if (tag.size() < 3 || tag.front() != L'(' || tag.back() != L')') return L"bad hex type";
      try {
        type = static_cast<uint32_t>(std::stoul(tag.substr(1, tag.size() - 2), nullptr, 16));
      } catch (...) {
        return L"bad hex type";
      }
    }
    std::string bytes;
    if (!ParseHexBytes(d.substr(colon + 1), bytes)) return L"bad hex bytes";
    if (kind == RegFileKind::Regedit4 && (type == regtype::kExpandSz || type == regtype::kMultiSz))
      bytes = AnsiToWideBytes(bytes, cp);
    edit.value.type = type;
    edit.value.data = std::move(bytes);
    return L"";
  }
  return L"unknown value data";
}

// Logical lines: a line ending with a backslash goes on in the next one (long hex data).
std::vector<std::pair<size_t, std::wstring>> LogicalLines(const std::wstring& textIn) {
  std::vector<std::pair<size_t, std::wstring>> out;
  auto lines = text::SplitLines(textIn);
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t number = i + 1;
    std::wstring line = text::Trim(lines[i]);
    while (!line.empty() && line.back() == L'\\' && i + 1 < lines.size()) {
      line.pop_back();
      line += text::Trim(lines[++i]);
    }
    out.push_back({number, line});
  }
  return out;
}

std::wstring ParseValueLine(const std::wstring& line, RegFileKind kind, unsigned cp, RegEdit& edit) {
  size_t pos = 0;
  if (line[0] == L'@') {
    edit.value.name.clear();
    pos = 1;
  } else if (!ReadQuoted(line, pos, edit.value.name)) {
    return L"unterminated value name";
  }
  while (pos < line.size() && (line[pos] == L' ' || line[pos] == L'\t')) ++pos;
  if (pos >= line.size() || line[pos] != L'=') return L"missing '='";
  return ParseData(line.substr(pos + 1), kind, cp, edit);
}
}  // namespace

ParsedRegText ParseRegText(const std::wstring& textIn, unsigned ansiCodePage) {
  ParsedRegText out;
  auto lines = LogicalLines(textIn);
  size_t i = 0;
  while (i < lines.size() && lines[i].second.empty()) ++i;
  std::wstring header = i < lines.size() ? lines[i].second : L"";
  if (!header.empty() && header[0] == 0xFEFF) header.erase(0, 1);
  if (header == kHeader5) out.kind = RegFileKind::Unicode5;
  else if (header == kHeader4) out.kind = RegFileKind::Regedit4;
  else {
    out.error = L"not a registry file (first line: " + header + L")";
    return out;
  }
  out.headerOk = true;
  auto fail = [&](size_t number, const std::wstring& why) {
    if (out.error.empty()) out.error = L"line " + std::to_wstring(number) + L": " + why;
  };
  bool inKey = false;
  RegRoot root = RegRoot::LocalMachine;
  std::wstring key;
  for (++i; i < lines.size(); ++i) {
    const auto& [number, line] = lines[i];
    if (line.empty() || line[0] == L';') continue;
    if (line[0] == L'[') {
      size_t close = line.rfind(L']');
      if (close == std::wstring::npos) { fail(number, L"bad key line"); inKey = false; continue; }
      std::wstring name = line.substr(1, close - 1);
      bool remove = !name.empty() && name[0] == L'-';
      if (remove) name.erase(0, 1);
      inKey = SplitKeyName(name, root, key);
      if (!inKey) { fail(number, L"unknown root key in [" + name + L"]"); continue; }
      if (Components(key).size() > kMaxKeyDepth) {
        fail(number, L"key nested deeper than " + std::to_wstring(kMaxKeyDepth) + L" levels");
        inKey = false;
        continue;
      }
      out.edits.push_back({remove ? RegEdit::DeleteKey : RegEdit::CreateKey, root, key, {}});
      if (remove) inKey = false;
      continue;
    }
    if (!inKey) { fail(number, L"value outside a key"); continue; }
    if (line[0] != L'"' && line[0] != L'@') { fail(number, L"bad line"); continue; }
    RegEdit edit{RegEdit::SetValue, root, key, {}};
    std::wstring why = ParseValueLine(line, out.kind, ansiCodePage, edit);
    if (!why.empty()) { fail(number, why); continue; }
    out.edits.push_back(std::move(edit));
  }
  return out;
}

RegFileText DecodeRegFile(const std::string& bytes, unsigned cp) {
  RegFileText out;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    out.encoding = RegFileText::Utf16Le;
    out.text = text::FromUtf16Le(bytes.substr(2));
  } else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    out.encoding = RegFileText::Utf8;
    out.text = text::FromUtf8(bytes.substr(3));
  } else if (bytes.rfind("REGEDIT4", 0) == 0) {
    out.encoding = RegFileText::Ansi;
    out.text = text::FromCodePage(bytes, cp);
  } else {
    out.encoding = RegFileText::Utf8;
    out.text = text::FromUtf8(bytes);
  }
  return out;
}

std::string EncodeRegFile(const std::wstring& textIn, RegFileText::Encoding encoding, unsigned cp) {
  switch (encoding) {
    case RegFileText::Utf16Le: return "\xFF\xFE" + text::ToUtf16Le(textIn);
    case RegFileText::Ansi: return text::ToCodePage(textIn, cp);
    case RegFileText::Utf8: break;
  }
  return text::ToUtf8(textIn);
}

// ---- regedit text: writing -------------------------------------------------------------------

namespace {
std::wstring Escape(const std::wstring& s) {
  std::wstring out;
  for (wchar_t c : s) {
    if (c == L'\\' || c == L'"') out.push_back(L'\\');
    out.push_back(c);
  }
  return out;
}

// A string value that regedit can write as "text": well-formed UTF-16 ending in one zero.
bool IsPlainString(const std::string& data) {
  if (data.size() < 2 || data.size() % 2) return false;
  for (size_t i = 0; i + 2 < data.size(); i += 2)
    if (data[i] == 0 && data[i + 1] == 0) return false;
  return data[data.size() - 2] == 0 && data[data.size() - 1] == 0;
}

// Wide string bytes back to the ANSI bytes a REGEDIT4 file holds.
std::string WideToAnsiBytes(const std::string& wide, unsigned cp) {
  std::string out;
  size_t pos = 0;
  while (pos + 1 < wide.size()) {
    out += text::ToCodePage(UnitsUntilZero(wide, pos), cp);
    if (pos <= wide.size()) out.push_back('\0');
  }
  return out;
}

// hex data as regedit writes it: lines of at most 80 characters, continued with a backslash.
std::wstring HexLine(const std::wstring& head, const std::string& bytes) {
  std::wstring out = head;
  size_t column = head.size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::wstring item = text::Hex(static_cast<unsigned char>(bytes[i]), 2);
    if (i + 1 < bytes.size()) item += L",";
    if (column + item.size() > 78 && i + 1 < bytes.size()) {
      out += L"\\\r\n  ";
      column = 2;
    }
    out += item;
    column += item.size();
  }
  return out;
}

std::wstring ValueLine(const RegValue& v, RegFileKind kind, unsigned cp) {
  std::wstring name = v.name.empty() ? L"@" : L"\"" + Escape(v.name) + L"\"";
  if (v.type == regtype::kSz && IsPlainString(v.data)) return name + L"=\"" + Escape(*BytesToString(v.data)) + L"\"";
  if (v.type == regtype::kDword && v.data.size() == 4) return name + L"=dword:" + text::Hex(*BytesToDword(v.data), 8);
  std::string bytes = v.data;
  if (kind == RegFileKind::Regedit4 && (v.type == regtype::kExpandSz || v.type == regtype::kMultiSz))
    bytes = WideToAnsiBytes(bytes, cp);
  std::wstring tag = v.type == regtype::kBinary ? L"hex:" : L"hex(" + text::Hex(v.type, 1) + L"):";
  return HexLine(name + L"=" + tag, bytes);
}

void ExportKey(const RegKey& key, const std::wstring& path, RegFileKind kind, unsigned cp, std::wstring& out) {
  out += L"[" + path + L"]\r\n";
  for (const auto& v : key.values()) out += ValueLine(v, kind, cp) + L"\r\n";
  out += L"\r\n";
  for (const auto& [upper, sub] : key.subkeys) ExportKey(*sub, path + L"\\" + sub->name, kind, cp, out);
}
}  // namespace

// ---- the registry ----------------------------------------------------------------------------

Registry::Registry() {
  for (RegRoot r : {RegRoot::LocalMachine, RegRoot::CurrentUser, RegRoot::Users}) Hive(r).name = plat::RegRootName(r);
}

RegKey& Registry::Hive(RegRoot root) const { return hives_[static_cast<int>(root)]; }

RegKey* Registry::Find(RegRoot root, const std::wstring& path) const {
  RegKey* k = &Hive(root);
  for (const auto& part : Components(path))
    if (!(k = k->FindSubkey(part))) return nullptr;
  return k;
}

RegKey* Registry::Create(RegRoot root, const std::wstring& path) {
  auto parts = Components(path);
  if (parts.size() > kMaxKeyDepth) return nullptr;
  RegKey* k = &Hive(root);
  for (const auto& part : parts) k = k->AddSubkey(part);
  return k;
}

bool Registry::DeleteTree(RegRoot root, const std::wstring& path) {
  auto parts = Components(path);
  if (parts.empty()) return false;  // a hive cannot be deleted
  std::wstring last = parts.back();
  parts.pop_back();
  RegKey* parent = Find(root, text::Join(parts, L"\\"));
  return parent && parent->subkeys.erase(text::Upper(last)) > 0;
}

void Registry::Apply(const RegEdit& e) {
  switch (e.kind) {
    case RegEdit::CreateKey: Create(e.root, e.key); break;
    case RegEdit::DeleteKey: DeleteTree(e.root, e.key); break;
    case RegEdit::SetValue:
      if (RegKey* k = Create(e.root, e.key)) k->SetValue(e.value.name, e.value.type, e.value.data);
      break;
    case RegEdit::DeleteValue:
      if (RegKey* k = Find(e.root, e.key)) k->RemoveValue(e.value.name);
      break;
  }
}

std::wstring Registry::Import(const std::wstring& textIn, unsigned ansiCodePage) {
  ParsedRegText parsed = ParseRegText(textIn, ansiCodePage);
  for (const auto& e : parsed.edits) Apply(e);
  return parsed.error;
}

std::wstring Registry::Export(RegFileKind kind, unsigned ansiCodePage) const {
  std::wstring out = kind == RegFileKind::Regedit4 ? kHeader4 : kHeader5;
  out += L"\r\n\r\n";
  for (RegRoot r : {RegRoot::LocalMachine, RegRoot::CurrentUser, RegRoot::Users}) {
    const RegKey& hive = Hive(r);
    for (const auto& [upper, sub] : hive.subkeys) ExportKey(*sub, hive.name + L"\\" + sub->name, kind, ansiCodePage, out);
  }
  return out;
}

}  // namespace sim
