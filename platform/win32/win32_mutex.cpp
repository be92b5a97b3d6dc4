// Named mutexes: one program of a kind at a time, across the sessions of the PC when the name
// starts with "Global\".
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"

namespace win32 {

plat::MutexResult Win32Platform::DoTakeNamedMutex(const std::wstring& name) {
  if (mutexes_.count(name)) return plat::MutexResult::Taken;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  DWORD error = ::GetLastError();
  lastError_ = error;
  // A mutex another user made (a setup run by a remote tool as SYSTEM) cannot be opened by this
  // one: it exists all the same.
  if (!mutex) return error == ERROR_ACCESS_DENIED ? plat::MutexResult::Held : plat::MutexResult::Failed;
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return plat::MutexResult::Held;
  }
  mutexes_[name] = mutex;
  return plat::MutexResult::Taken;
}

void Win32Platform::DoReleaseNamedMutex(const std::wstring& name) {
  auto it = mutexes_.find(name);
  if (it == mutexes_.end()) return;
  CloseHandle(static_cast<HANDLE>(it->second));
  mutexes_.erase(it);
}

}  // namespace win32
