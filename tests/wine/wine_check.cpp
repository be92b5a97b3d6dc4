#include "tests/wine/wine_check.h"

#include <cstdio>

#include "platform/text.h"
#include "platform/win32/windows_api.h"

namespace winetest {
namespace {
int g_failures = 0;

std::wstring Unescape(const std::wstring& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != L'\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    wchar_t c = s[++i];
    out.push_back(c == L'r' ? L'\r' : c == L'n' ? L'\n' : c == L't' ? L'\t' : c);
  }
  return out;
}
}  // namespace

std::vector<Case>& Cases() {
  static std::vector<Case> cases;
  return cases;
}

void Fail(const char* file, int line, const std::string& what) {
  ++g_failures;
  std::printf("    %s:%d: %s\n", file, line, what.c_str());
  std::fflush(stdout);
}

std::string Show(const std::wstring& s) {
  std::string out = "\"";
  for (char c : text::ToUtf8(s)) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out + "\"";
}
std::string Show(const std::string& s) { return Show(text::FromUtf8(s)); }
std::string Show(const wchar_t* s) { return Show(std::wstring(s)); }
std::string Show(const char* s) { return Show(std::string(s)); }
std::string Show(bool v) { return v ? "true" : "false"; }
std::string Show(const std::vector<std::wstring>& v) {
  std::string out = "{";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + Show(v[i]);
  return out + "}";
}

int RunAll(const std::string& filter) {
  int passed = 0, failed = 0;
  for (const auto& c : Cases()) {
    if (!filter.empty() && std::string(c.name).find(filter) == std::string::npos) continue;
    int before = g_failures;
    DWORD start = GetTickCount();
    c.body();
    bool ok = g_failures == before;
    (ok ? passed : failed)++;
    std::printf("[%s] %s (%lu ms)\n", ok ? " OK " : "FAIL", c.name, static_cast<unsigned long>(GetTickCount() - start));
    std::fflush(stdout);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  return failed == 0 && passed > 0 ? 0 : 1;
}

std::string ReadBytes(const std::wstring& path) {
  std::string out;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
  CloseHandle(h);
  return out;
}

std::wstring ReadUtf8File(const std::wstring& path) { return text::FromUtf8(ReadBytes(path)); }

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(h);
  return ok;
}

std::wstring ProgramFolder() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring p(buf, n);
  return p.substr(0, p.rfind(L'\\') + 1);
}

void* Start(const std::wstring& exe, const std::wstring& args) {
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

int Finish(void* process, unsigned timeoutMs) {
  if (!process) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  else TerminateProcess(process, 255);
  CloseHandle(process);
  return static_cast<int>(code);
}

std::vector<BoxReport> ReadBoxReport(const std::wstring& path) {
  std::vector<BoxReport> out;
  for (const auto& line : text::SplitLines(ReadUtf8File(path))) {
    auto f = text::Split(line, L'\t');
    if (f.size() < 5 || f[0] != L"box") continue;
    out.push_back({Unescape(f[1]), Unescape(f[2]), f[3], Unescape(f[4])});
  }
  return out;
}

}  // namespace winetest
