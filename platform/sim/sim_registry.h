// The simulated registry: three hives of keys and values, kept the way Windows keeps them
// (names compared without regard to case, kept in the case first written; values stored as
// typed bytes), plus the regedit text format and the 32-bit view of a 64-bit machine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sim {

namespace regtype {
constexpr uint32_t kNone = 0, kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kMultiSz = 7;
}

struct RegValue {
  std::wstring name;  // "" is the default value (@ in regedit text)
  uint32_t type = regtype::kNone;
  std::string data;  // the bytes Windows stores: strings in UTF-16LE with their terminating zero
};

// Windows keeps keys at most this many levels deep below a hive.
constexpr size_t kMaxKeyDepth = 512;

struct RegKey {
  std::wstring name;
  std::map<std::wstring, std::unique_ptr<RegKey>> subkeys;  // by upper-case name: Windows' sort order

  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  // Frees the subtree level by level, so that a deep tree cannot exhaust the stack.
  ~RegKey();

  // The values in the order first written. Lookups by name go through an index, so that
  // reading, writing and saving a key take time in proportion to its number of values.
  const std::vector<RegValue>& values() const { return values_; }
  RegValue* FindValue(const std::wstring& valueName);
  RegKey* FindSubkey(const std::wstring& keyName) const;
  RegKey* AddSubkey(const std::wstring& keyName);
  bool RemoveValue(const std::wstring& valueName);
  void SetValue(const std::wstring& valueName, uint32_t type, std::string data);

 private:
  std::vector<RegValue> values_;
  std::map<std::wstring, size_t> index_;  // upper-case name -> position in values_
};

// ---- typed value bytes ----
std::string StringBytes(const std::wstring& s);  // UTF-16LE with terminating zero
std::string DwordBytes(uint32_t v);
std::string MultiStringBytes(const std::vector<std::wstring>& items);
std::optional<std::wstring> BytesToString(const std::string& data);
std::optional<uint32_t> BytesToDword(const std::string& data);
std::vector<std::wstring> BytesToMultiString(const std::string& data);
plat::RegType KindOf(uint32_t type);

// ---- the 32-bit view ----
// Where a key that a 32-bit program names is stored on a machine: on a 64-bit machine
// HKLM\SOFTWARE\x lives in HKLM\SOFTWARE\Wow6432Node\x, except for the keys that 64-bit
// Windows shares between both views (font tables, policies, time zones, ...).
std::wstring StoredKeyPath(plat::RegRoot root, const std::wstring& key, bool wow64);

// ---- regedit text ----
enum class RegFileKind { Unicode5, Regedit4 };

// One change that a line (or key header) of a regedit file asks for.
struct RegEdit {
  enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind = CreateKey;
  plat::RegRoot root = plat::RegRoot::LocalMachine;
  std::wstring key;
  RegValue value;  // SetValue: name, type, data; DeleteValue: name
};

struct ParsedRegText {
  RegFileKind kind = RegFileKind::Unicode5;
  std::vector<RegEdit> edits;
  std::wstring error;  // "" or the first problem ("line 7: ..."); valid lines still count
  bool headerOk = false;
};

// Parses regedit text (already decoded). REGEDIT4 files hold hex(2)/hex(7) data in the ANSI
// code page, which is turned into the UTF-16LE that Windows stores.
ParsedRegText ParseRegText(const std::wstring& text, unsigned ansiCodePage);

// Decodes the bytes of a .reg file: UTF-16LE with a byte-order mark, UTF-8 (with or without a
// mark), or REGEDIT4 in the ANSI code page.
struct RegFileText {
  std::wstring text;
  enum Encoding { Utf16Le, Utf8, Ansi } encoding = Utf8;
};
RegFileText DecodeRegFile(const std::string& bytes, unsigned ansiCodePage);
std::string EncodeRegFile(const std::wstring& text, RegFileText::Encoding encoding, unsigned ansiCodePage);

class Registry {
 public:
  Registry();

  RegKey* Find(plat::RegRoot root, const std::wstring& path) const;
  // The key, made with its missing parents; null when the path is deeper than kMaxKeyDepth.
  RegKey* Create(plat::RegRoot root, const std::wstring& path);
  bool DeleteTree(plat::RegRoot root, const std::wstring& path);  // false when missing

  void Apply(const RegEdit& edit);
  // Merges regedit text into the registry as regedit does; returns "" or the first problem.
  std::wstring Import(const std::wstring& text, unsigned ansiCodePage);
  // The whole registry as regedit writes it, keys sorted by name.
  std::wstring Export(RegFileKind kind, unsigned ansiCodePage) const;

 private:
  RegKey& Hive(plat::RegRoot root) const;
  mutable RegKey hives_[3];
};

}  // namespace sim
