// A self-registering library for the control registration test: DllRegisterServer writes
// HKCU\Software\MartSetupBackendTest "Registered"=1 and returns S_OK; DllUnregisterServer
// deletes the value and returns SELFREG_E_CLASS, so a caller can tell the two apart.
#include <windows.h>

namespace {
const wchar_t kKey[] = L"Software\\MartSetupBackendTest";
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  DWORD one = 1;
  RegSetValueExW(key, L"Registered", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(key);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, L"Registered");
    RegCloseKey(key);
  }
  return static_cast<HRESULT>(0x80040201L);  // SELFREG_E_CLASS
}
