// In-process self-registration of the controls that steps install.
#include "shell/shell.h"

#include <cstdio>
#include <stdexcept>

#include "platform/platform.h"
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
void RegisterControl(StepContext& c, const std::wstring& File) {
  auto fail = [&](const std::wstring& why) {
    c.platform.journal().Record("control", {{"op", L"register"}, {"path", File}, {"result", L"failed"}, {"reason", why}});
    throw std::runtime_error(text::ToUtf8(text::Format(L"'%s' 컨트롤을 등록하지 못했습니다.\r", {File}) + why));
  };
  if (!c.platform.VerifySignature(File)) fail(L"서명을 확인할 수 없습니다. (" + Hex(c.platform.LastError()) + L")");
  std::optional<int32_t> result = c.platform.CallRegistrationEntry(File, false);
  if (!result) {
    uint32_t code = c.platform.LastError();
    fail(code == 127 ? std::wstring(L"DllRegisterServer 함수가 없습니다.") : c.platform.SystemErrorText(code));
  }
  if (*result < 0) fail(L"DllRegisterServer 실패 (" + Hex(static_cast<uint32_t>(*result)) + L")");
  c.platform.journal().Record("control", {{"op", L"register"}, {"path", File}, {"result", L"ok"}});
}

}  // namespace setup
