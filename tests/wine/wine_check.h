// A small test harness for the programs that run under Wine: named cases, checks that report
// what they got, and the closing line "N passed, N failed" that scripts/test-wine.sh adds up.
#pragma once

#include <algorithm>
#include <functional>
#include <type_traits>
#include <string>
#include <vector>

namespace winetest {

struct Case {
  const char* name;
  std::function<void()> body;
};
std::vector<Case>& Cases();
struct Register {
  Register(const char* name, std::function<void()> body) { Cases().push_back({name, std::move(body)}); }
};

void Fail(const char* file, int line, const std::string& what);
std::string Show(const std::wstring& s);
std::string Show(const std::string& s);
std::string Show(const wchar_t* s);
std::string Show(const char* s);
std::string Show(bool v);
std::string Show(const std::vector<std::wstring>& v);
template <class T>
std::string Show(const T& v) {
  if constexpr (std::is_enum_v<T>) return std::to_string(static_cast<long long>(v));
  else return std::to_string(v);
}

// Runs the cases whose names contain filter (all when empty); prints the closing line and
// returns the process exit code.
int RunAll(const std::string& filter);

// ---- helpers shared by the test programs ----
std::wstring ReadUtf8File(const std::wstring& path);
std::string ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::string& bytes);
// The folder of the running test program, with a trailing backslash.
std::wstring ProgramFolder();
// Starts a program with a command line; the process handle (0 when it failed).
void* Start(const std::wstring& exe, const std::wstring& args);
// Waits for it (at most timeoutMs) and returns its exit code, or -1 on timeout.
int Finish(void* process, unsigned timeoutMs);

// One box that box_helper answered: its report line split into fields.
struct BoxReport {
  std::wstring caption, text, answer, owner;
};
std::vector<BoxReport> ReadBoxReport(const std::wstring& path);

}  // namespace winetest

#define WT_CONCAT2(a, b) a##b
#define WT_CONCAT(a, b) WT_CONCAT2(a, b)
#define TEST_CASE(name)                                                                  \
  static void WT_CONCAT(wt_case_, __LINE__)();                                            \
  static ::winetest::Register WT_CONCAT(wt_reg_, __LINE__)(name, WT_CONCAT(wt_case_, __LINE__)); \
  static void WT_CONCAT(wt_case_, __LINE__)()

#define CHECK(cond)                                                     \
  do {                                                                  \
    if (!(cond)) ::winetest::Fail(__FILE__, __LINE__, "CHECK(" #cond ")"); \
  } while (0)

#define CHECK_EQ(actual, expected)                                                                      \
  do {                                                                                                  \
    const auto& wt_a = (actual);                                                                        \
    const auto& wt_e = (expected);                                                                      \
    if (!(wt_a == wt_e))                                                                                \
      ::winetest::Fail(__FILE__, __LINE__,                                                              \
                       std::string(#actual " == " #expected ": got ") + ::winetest::Show(wt_a) +        \
                           ", want " + ::winetest::Show(wt_e));                                         \
  } while (0)
