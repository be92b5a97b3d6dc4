// Builds a simulated store PC for a test: a machine profile written into a fresh temporary
// folder and opened. The folder goes away with the returned platform.
//
//   auto pc = MachineBuilder().Windows(6, 1, 7601).ServicePack(1).Arch64()
//                 .File(L"C:\\x\\a.txt", "bytes")
//                 .Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n\"v\"=dword:00000004")
//                 .Held(L"C:\\x\\a.txt", L"x.exe").Open();
//
// Starting point: Korean Windows 7 SP1, 32-bit, drive C: only, user Administrator, and a
// kernel32.dll in the system folder whose version matches the Windows version (NoKernel32()
// leaves it out; FileVersion() of that file overrides it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/sim_platform.h"

namespace simtest {

class MachineBuilder {
 public:
  MachineBuilder();

  // ---- [Windows] ----
  MachineBuilder& Windows(unsigned major, unsigned minor, unsigned build);
  MachineBuilder& ServicePack(unsigned sp);
  MachineBuilder& XpSp3() { return Windows(5, 1, 2600).ServicePack(3); }
  MachineBuilder& Win7Sp1() { return Windows(6, 1, 7601).ServicePack(1); }
  MachineBuilder& Arch64() { return Set(L"Windows", L"Architecture", L"amd64"); }
  MachineBuilder& Architecture(const std::wstring& arch) { return Set(L"Windows", L"Architecture", arch); }
  MachineBuilder& NoNativeSystemInfo() { return Set(L"Windows", L"NativeSystemInfo", L"no"); }
  MachineBuilder& Korean() { return Language(0x0412); }
  MachineBuilder& English() { return Language(0x0409); }
  MachineBuilder& Language(uint16_t langId);
  MachineBuilder& ProductType(unsigned type) { return Set(L"Windows", L"ProductType", std::to_wstring(type)); }
  MachineBuilder& SuiteMask(unsigned mask);
  MachineBuilder& User(const std::wstring& name) { return Set(L"Windows", L"UserName", name); }
  MachineBuilder& Computer(const std::wstring& name) { return Set(L"Windows", L"ComputerName", name); }
  MachineBuilder& Date(const std::wstring& localTime) { return Set(L"Windows", L"Date", localTime); }

  // ---- any machine.ini line ([Folders], [Windows.1], ...) ----
  MachineBuilder& Set(const std::wstring& section, const std::wstring& key, const std::wstring& value);
  // A system folder as the setup sees it ([Folders]: Windows, System, ProgramFiles, Temp, ...).
  MachineBuilder& KnownFolder(const std::wstring& key, const std::wstring& path) { return Set(L"Folders", key, path); }
  MachineBuilder& TempFolder(const std::wstring& path) { return KnownFolder(L"Temp", path); }  // "": GetTempPathW fails
  MachineBuilder& Drive(wchar_t letter, const std::string& type);
  // The bytes free on a drive ([FreeSpace]).
  MachineBuilder& FreeSpace(wchar_t letter, uint64_t bytes) { return Set(L"FreeSpace", std::wstring(1, letter), std::to_wstring(bytes)); }
  MachineBuilder& SetupPath(const std::wstring& path) { return Set(L"Setup", L"Path", path); }
  MachineBuilder& SetupVersion(const std::wstring& version) { return Set(L"Setup", L"FileVersion", version); }
  MachineBuilder& Service(const std::wstring& name, const std::wstring& state) { return Set(L"Services", name, state); }
  MachineBuilder& ServiceStartTime(const std::wstring& name, uint64_t ms);
  MachineBuilder& Running(const std::wstring& image) { return Set(L"Processes", image, L"running"); }
  MachineBuilder& Held(const std::wstring& path, const std::wstring& image) { return Set(L"HeldFiles", path, image); }
  // A top-level window ([Windows.N], numbered in the order given); buttons as machine.ini writes
  // them ("예:6|아니오(&N):7"), extra as more key=value pairs of the section.
  MachineBuilder& Window(const std::wstring& caption, const std::wstring& className, const std::wstring& owner,
                         const std::wstring& buttons = L"",
                         std::vector<std::pair<std::wstring, std::wstring>> extra = {});
  // Version stamp of a file; the file is created (empty) unless File() gives it.
  MachineBuilder& FileVersion(const std::wstring& path, const std::wstring& version);
  MachineBuilder& NoKernel32() { kernel32_ = false; return *this; }
  // A file Windows protects ([ProtectedFiles]): SfcIsFileProtected says yes; the file itself is not made.
  MachineBuilder& Protected(const std::wstring& path) { return Set(L"ProtectedFiles", path, L"yes"); }

  // ---- files and registry ----
  MachineBuilder& File(const std::wstring& path, const std::string& bytes);
  MachineBuilder& Folder(const std::wstring& path);  // an (empty) folder
  // A text file in the machine's ANSI code page (CP949 on a Korean machine).
  MachineBuilder& AnsiFile(const std::wstring& path, const std::wstring& text);
  // A simulated program: "#sim-program" followed by these key=value lines.
  MachineBuilder& Program(const std::wstring& path, const std::wstring& lines);
  // Lines of regedit text (the header is optional); merged in order into registry.reg.
  MachineBuilder& Reg(const std::wstring& regText);
  // registry.reg exactly as given (the Reg() lines are then ignored).
  MachineBuilder& RegFileBytes(const std::string& bytes);
  // The SQL Server engine's state: sqlserver.ini beside machine.ini (see docs/profile-format.md).
  MachineBuilder& SqlServer(const std::wstring& iniText) { sqlServer_ = iniText; return *this; }

  // Writes the profile into folder (created when missing) and returns it.
  std::filesystem::path WriteTo(const std::filesystem::path& folder) const;
  // Writes the profile into a fresh temporary folder and opens it; the folder is deleted with
  // the platform. Throws std::runtime_error when the profile does not open.
  std::unique_ptr<sim::SimPlatform> Open() const;

 private:
  std::wstring SystemFolder() const;
  std::wstring WindowsVersionText() const;

  sim::IniText ini_;
  std::vector<std::pair<std::wstring, std::string>> files_;
  std::vector<std::wstring> folders_;
  std::vector<std::pair<std::wstring, std::wstring>> ansiFiles_;
  std::wstring reg_;
  std::string regBytes_;
  bool regBytesGiven_ = false;
  bool kernel32_ = true;
  int windows_ = 0;
  std::wstring sqlServer_;
};

// A fresh empty temporary folder (for tests that write a profile by hand).
std::filesystem::path MakeTempFolder();

}  // namespace simtest

using simtest::MachineBuilder;
