// In-process self-registration of the controls that steps install.
#include <cstdio>
#include <stdexcept>

#include "app/setup_main.h"
#include "platform/text.h"

namespace setup {

namespace {
std::wstring Hex(uint32_t v) {
  wchar_t buf[16];
  std::swprintf(buf, 16, L"0x%08X", v);
  return buf;
}
}  // namespace

// Reads the control file and its signature; changes the registry as the control's
// DllRegisterServer does. A control that does not verify, cannot be loaded, has no entry point
// or reports a failure is thrown as an error that ends the install run (nothing is registered
// then).
void TSetupMainForm::RegisterControl(const std::wstring& File) {
  auto fail = [&](const std::wstring& why) {
    platform_.journal().Record("control", {{"op", L"register"}, {"path", File}, {"result", L"failed"}, {"reason", why}});
    throw std::runtime_error(text::ToUtf8(text::Format(L"'%s' 컨트롤을 등록하지 못했습니다.\r", {File}) + why));
  };
  if (!platform_.VerifySignature(File)) fail(L"서명을 확인할 수 없습니다. (" + Hex(platform_.LastError()) + L")");
  std::optional<int32_t> result = platform_.CallRegistrationEntry(File, false);
  if (!result) {
    uint32_t code = platform_.LastError();
    fail(code == 127 ? std::wstring(L"DllRegisterServer 함수가 없습니다.") : platform_.SystemErrorText(code));
  }
  if (*result < 0) fail(L"DllRegisterServer 실패 (" + Hex(static_cast<uint32_t>(*result)) + L")");
  platform_.journal().Record("control", {{"op", L"register"}, {"path", File}, {"result", L"ok"}});
}

}  // namespace setup
