// The simulated PC's named mutexes: held by running programs ([Mutexes] of machine.ini) or by
// the setup itself.
#include <cwchar>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace sim {

namespace {
// "Global\x" and "Local\x" name x in a namespace; any other backslash, or nothing after the
// prefix, makes CreateMutexW fail.
bool ValidMutexName(const std::wstring& name) {
  std::wstring rest = name;
  for (const wchar_t* prefix : {L"Global\\", L"Local\\"})
    if (name.rfind(prefix, 0) == 0) rest = name.substr(std::wcslen(prefix));
  return !rest.empty() && rest.find(L'\\') == std::wstring::npos;
}
}  // namespace

std::wstring SimPlatform::LoadMutexes(const IniText& ini) {
  for (const auto& [name, image] : ini.Entries(L"Mutexes")) {
    if (!ValidMutexName(name))
      return L"[Mutexes] " + name + L": bad name (a mutex name: Global\\ or Local\\ and a name without a backslash, or a name alone)";
    if (image.empty()) return L"[Mutexes] " + name + L": bad value '' (the image of the program holding it)";
    if (!IsRunning(image)) AddProcess(image, image).endMs.reset();
    mutexes_[name] = image;
  }
  return L"";
}

bool SimPlatform::MutexHeld(const std::wstring& name) const {
  auto it = mutexes_.find(name);
  return it != mutexes_.end() && (it->second.empty() || IsRunning(it->second));
}

std::vector<std::wstring> SimPlatform::HeldMutexes() const {
  std::vector<std::wstring> out;
  for (const auto& [name, image] : mutexes_)
    if (MutexHeld(name)) out.push_back(name);
  return out;
}

plat::MutexResult SimPlatform::DoTakeNamedMutex(const std::wstring& name) {
  if (!ValidMutexName(name)) {
    SetLastError(plat::err::kPathNotFound);
    return plat::MutexResult::Failed;
  }
  auto it = mutexes_.find(name);
  if (it != mutexes_.end() && it->second.empty()) return plat::MutexResult::Taken;  // the setup's own already
  if (MutexHeld(name)) {
    SetLastError(plat::err::kAlreadyExists);
    return plat::MutexResult::Held;
  }
  mutexes_[name] = L"";
  SetLastError(plat::err::kSuccess);
  return plat::MutexResult::Taken;
}

void SimPlatform::DoReleaseNamedMutex(const std::wstring& name) {
  auto it = mutexes_.find(name);
  if (it != mutexes_.end() && it->second.empty()) mutexes_.erase(it);
}

}  // namespace sim
