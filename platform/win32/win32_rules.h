// Decisions of the Windows backend that need no system call, kept apart so that tables can
// test them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace win32 {

// The strings of a REG_MULTI_SZ value of `chars` UTF-16 units. Stops at the empty string that
// ends the list; a list that lacks its final terminators still gives every string it holds.
std::vector<std::wstring> SplitMultiString(const wchar_t* data, size_t chars);
// The REG_MULTI_SZ data for the strings: each followed by a zero, the list by one more.
// Empty strings inside the list cannot be stored (they would end it) and are left out.
std::wstring JoinMultiString(const std::vector<std::wstring>& strings);

// A REG_SZ / REG_EXPAND_SZ value as text: up to the first zero, or all of it when the
// writer left out the terminator; an odd trailing byte is ignored.
std::wstring StringFromRegData(const uint8_t* data, size_t bytes);

// "SOFTWARE\A\B" -> {"SOFTWARE\A", "B"}; a key without a backslash has an empty parent.
// Trailing backslashes are ignored.
std::pair<std::wstring, std::wstring> SplitKeyPath(const std::wstring& key);

// A folder as Windows returns it, without its trailing backslash.
std::wstring WithoutTrailingBackslash(std::wstring folder);

// The path followed by the two zero characters SHFileOperationW expects.
std::wstring DoubleZeroTerminated(const std::wstring& path);

// Lower-case hexadecimal of bytes.
std::wstring HexBytes(const uint8_t* data, size_t bytes);

// The Windows error code of a failed ShellExecuteExW: the one its hInstApp (SE_ERR_...) names,
// else the thread's last error. The shell's own error box can change the last error before
// the call returns (Wine does), while hInstApp keeps the reason.
uint32_t ShellExecuteError(uintptr_t instApp, uint32_t lastError);

// Widens GetTickCount's 32-bit milliseconds, which wrap after 49.7 days, to 64 bits.
// `last` and `high` carry the state between calls.
uint64_t ExtendTickCount(uint32_t now, uint32_t& last, uint64_t& high);

}  // namespace win32
