// Programs: the shell starts them, a process handle waits for them, and Authenticode with the
// trusted-signer rule decides whether a downloaded one may run.
#include "platform/win32/com_scope.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_rules.h"
#include "platform/win32/windows_api.h"

namespace win32 {
namespace {

HANDLE Handle(plat::ProcessHandle p) { return reinterpret_cast<HANDLE>(p.value); }

// SHA-1 thumbprint of the certificate that signed the file whose verification state is open.
std::wstring SignerThumbprint(HANDLE stateData) {
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(stateData);
  if (!provider) return L"";
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert) return L"";
  BYTE hash[20];
  DWORD size = sizeof hash;
  if (!CertGetCertificateContextProperty(signer->pasCertChain[0].pCert, CERT_SHA1_HASH_PROP_ID, hash, &size)) return L"";
  return HexBytes(hash, size);
}

}  // namespace

bool Win32Platform::DoShellExecute(const std::wstring& file, const std::wstring& params, bool show,
                                   plat::ProcessHandle& process) {
  ComScope com;  // the shell may hand the file to an extension
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof sei;
  sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  sei.hwnd = GetActiveWindow();
  sei.lpVerb = L"open";
  sei.lpFile = file.c_str();
  sei.lpParameters = params.c_str();
  sei.lpDirectory = nullptr;
  sei.nShow = show ? SW_SHOWNORMAL : SW_HIDE;
  if (!ShellExecuteExW(&sei)) {
    SetLastError(ShellExecuteError(reinterpret_cast<uintptr_t>(sei.hInstApp), ::GetLastError()));
    return false;
  }
  KeepLastError();
  process.value = reinterpret_cast<uintptr_t>(sei.hProcess);
  return true;
}

bool Win32Platform::WaitProcess(plat::ProcessHandle process, uint32_t timeoutMs) {
  DWORD r = WaitForSingleObject(Handle(process), timeoutMs);
  KeepLastError();
  // A handle that cannot be waited on has nothing left to wait for.
  return r != WAIT_TIMEOUT;
}

std::optional<uint32_t> Win32Platform::ProcessExitCode(plat::ProcessHandle process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(Handle(process), &code) || code == STILL_ACTIVE) return Kept(std::nullopt);
  return Kept(std::optional<uint32_t>(code));
}

void Win32Platform::CloseProcess(plat::ProcessHandle process) {
  if (process) CloseHandle(Handle(process));
}

bool Win32Platform::VerifySignature(const std::wstring& file) {
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = file.c_str();

  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  bool trusted = status == ERROR_SUCCESS;
  if (trusted && !trustedSigners().empty()) trusted = plat::SignerTrusted(SignerThumbprint(data.hWVTStateData), trustedSigners());

  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  SetLastError(status == ERROR_SUCCESS ? (trusted ? ERROR_SUCCESS : static_cast<uint32_t>(TRUST_E_SUBJECT_NOT_TRUSTED))
                                       : static_cast<uint32_t>(status));
  return trusted;
}

}  // namespace win32
