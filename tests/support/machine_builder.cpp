#include "support/machine_builder.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "platform/text.h"

namespace simtest {

namespace fs = std::filesystem;

namespace {
void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::wstring StripRegHeader(const std::wstring& s) {
  std::wstring t = text::Trim(s);
  for (const wchar_t* h : {L"Windows Registry Editor Version 5.00", L"REGEDIT4"})
    if (t.rfind(h, 0) == 0) return t.substr(wcslen(h));
  return t;
}
}  // namespace

fs::path MakeTempFolder() {
  std::string pattern = (fs::temp_directory_path() / "simpc-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

MachineBuilder::MachineBuilder() {
  Set(L"Windows", L"Version", L"6.1.7601");
  Set(L"Windows", L"ServicePack", L"1");
  Set(L"Windows", L"Architecture", L"x86");
  Set(L"Windows", L"LanguageId", L"0x0412");
}

MachineBuilder& MachineBuilder::Set(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  ini_.Set(section, key, value);
  return *this;
}

MachineBuilder& MachineBuilder::Windows(unsigned major, unsigned minor, unsigned build) {
  return Set(L"Windows", L"Version", std::to_wstring(major) + L"." + std::to_wstring(minor) + L"." + std::to_wstring(build));
}

MachineBuilder& MachineBuilder::Window(const std::wstring& caption, const std::wstring& className, const std::wstring& owner,
                                       const std::wstring& buttons, std::vector<std::pair<std::wstring, std::wstring>> extra) {
  std::wstring section = L"Windows." + std::to_wstring(++windows_);
  Set(section, L"Caption", caption);
  Set(section, L"Class", className);
  if (!owner.empty()) Set(section, L"Owner", owner);
  if (!buttons.empty()) Set(section, L"Buttons", buttons);
  for (const auto& [key, value] : extra) Set(section, key, value);
  return *this;
}

MachineBuilder& MachineBuilder::ServicePack(unsigned sp) { return Set(L"Windows", L"ServicePack", std::to_wstring(sp)); }

MachineBuilder& MachineBuilder::Language(uint16_t langId) { return Set(L"Windows", L"LanguageId", L"0x" + text::Hex(langId, 4)); }

MachineBuilder& MachineBuilder::SuiteMask(unsigned mask) { return Set(L"Windows", L"SuiteMask", L"0x" + text::Hex(mask, 4)); }

MachineBuilder& MachineBuilder::Drive(wchar_t letter, const std::string& type) {
  if (!ini_.HasSection(L"Drives")) Set(L"Drives", L"C", L"fixed");
  return Set(L"Drives", std::wstring(1, letter), text::FromUtf8(type));
}

MachineBuilder& MachineBuilder::ServiceStartTime(const std::wstring& name, uint64_t ms) {
  return Set(L"ServiceStartTimes", name, std::to_wstring(ms));
}

MachineBuilder& MachineBuilder::FileVersion(const std::wstring& path, const std::wstring& version) {
  return Set(L"FileVersions", path, version);
}

MachineBuilder& MachineBuilder::File(const std::wstring& path, const std::string& bytes) {
  files_.push_back({path, bytes});
  return *this;
}

MachineBuilder& MachineBuilder::Folder(const std::wstring& path) {
  folders_.push_back(path);
  return *this;
}

MachineBuilder& MachineBuilder::AnsiFile(const std::wstring& path, const std::wstring& textIn) {
  ansiFiles_.push_back({path, textIn});
  return *this;
}

MachineBuilder& MachineBuilder::Program(const std::wstring& path, const std::wstring& lines) {
  return File(path, "#sim-program\r\n" + text::ToUtf8(lines) + "\r\n");
}

MachineBuilder& MachineBuilder::Reg(const std::wstring& regText) {
  reg_ += StripRegHeader(regText) + L"\r\n\r\n";
  return *this;
}

MachineBuilder& MachineBuilder::RegFileBytes(const std::string& bytes) {
  regBytes_ = bytes;
  regBytesGiven_ = true;
  return *this;
}

std::wstring MachineBuilder::SystemFolder() const {
  if (auto s = ini_.Get(L"Folders", L"System")) return *s;
  if (auto w = ini_.Get(L"Folders", L"Windows")) return *w + L"\\system32";
  auto v = sim::ParseFileVersion(WindowsVersionText());
  bool xp = v && (v->ms >> 16) < 6;
  return xp ? L"C:\\WINDOWS\\system32" : L"C:\\Windows\\system32";
}

std::wstring MachineBuilder::WindowsVersionText() const { return ini_.Get(L"Windows", L"Version").value_or(L"6.1.7601"); }

fs::path MachineBuilder::WriteTo(const fs::path& folder) const {
  sim::IniText ini = ini_;
  std::wstring kernel32 = SystemFolder() + L"\\kernel32.dll";
  if (kernel32_ && !ini.Get(L"FileVersions", kernel32)) ini.Set(L"FileVersions", kernel32, WindowsVersionText() + L".0");
  fs::create_directories(folder);
  WriteFile(folder / "machine.ini", text::ToUtf8(ini.ToText()));
  WriteFile(folder / "registry.reg",
            regBytesGiven_ ? regBytes_ : text::ToUtf8(L"Windows Registry Editor Version 5.00\r\n\r\n" + reg_));
  if (!sqlServer_.empty()) WriteFile(folder / "sqlserver.ini", text::ToUtf8(sqlServer_));
  std::string error;
  auto pc = sim::SimPlatform::Open(folder, error);
  if (!pc) throw std::runtime_error("profile does not open: " + error);
  auto host = [&pc](const std::wstring& path) {
    fs::path p = pc->HostPath(path);
    if (p.empty()) throw std::runtime_error("MachineBuilder: " + text::ToUtf8(path) + " is on no drive of the machine (add Drive())");
    return p;
  };
  for (const auto& f : folders_) fs::create_directories(host(f));
  for (const auto& [path, bytes] : files_) WriteFile(host(path), bytes);
  for (const auto& [path, t] : ansiFiles_) WriteFile(host(path), text::ToCodePage(t, pc->AnsiCodePage()));
  for (const auto& [path, version] : ini.Entries(L"FileVersions")) {
    fs::path host = pc->HostPath(path);
    if (!host.empty() && !fs::exists(host)) WriteFile(host, "");
  }
  return folder;
}

std::unique_ptr<sim::SimPlatform> MachineBuilder::Open() const {
  fs::path folder = MakeTempFolder();
  std::string error;
  std::unique_ptr<sim::SimPlatform> pc;
  try {
    WriteTo(folder);
    pc = sim::SimPlatform::Open(folder, error);
  } catch (...) {
    fs::remove_all(folder);
    throw;
  }
  if (!pc) {
    fs::remove_all(folder);
    throw std::runtime_error("profile does not open: " + error);
  }
  pc->DeleteFolderWhenClosed();
  return pc;
}

}  // namespace simtest
