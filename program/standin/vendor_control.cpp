// The control stand-in: a DLL whose DllRegisterServer and DllUnregisterServer do on real
// Windows what the attached simulated program's text says of a control (docs/profile-format.md):
// register-result= / unregister-result= (a failure changes nothing), the registry lines when it
// registers, the unreg: lines (or, without them, the deletion of the keys the registry lines
// name) when it unregisters. Made with vendor_standin.exe --make TEXT OUT --image
// vendor_control.dll.
#include <windows.h>
#include <olectl.h>

#include <string>

#include "platform/sim/sim_program_text.h"
#include "platform/text.h"
#include "program/standin/standin_core.h"

namespace {

HMODULE g_module = nullptr;

std::optional<sim::SimProgram> AttachedProgram() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size())));
  std::string file, image, attached;
  std::wstring error;
  if (!standin::ReadAll(path, file)) return std::nullopt;
  standin::SplitImage(file, image, attached);
  return attached.empty() ? std::nullopt : sim::ParseSimProgram(text::FromUtf8(attached), error);
}

// The regedit text that deletes every key the registry lines name.
std::wstring DeletionOfKeys(const std::wstring& regText) {
  std::wstring out = L"Windows Registry Editor Version 5.00\r\n\r\n";
  for (const std::wstring& line : text::SplitLines(regText))
    if (line.size() > 2 && line[0] == L'[' && line[1] != L'-') out += L"[-" + line.substr(1) + L"\r\n";
  return out;
}

HRESULT Entry(bool unregister) {
  std::optional<sim::SimProgram> p = AttachedProgram();
  if (!p) return E_UNEXPECTED;
  const HRESULT result = static_cast<HRESULT>(unregister ? p->unregisterResult : p->registerResult);
  if (FAILED(result)) return result;
  std::wstring why;
  const std::wstring lines = !unregister ? p->regText : !p->unregText.empty() ? p->unregText : DeletionOfKeys(p->regText);
  return standin::ApplyRegistry(lines, p->reg32, why) ? result : SELFREG_E_CLASS;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = module;
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() { return Entry(false); }
extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() { return Entry(true); }
