#include "core/context.h"

#include "platform/platform.h"

namespace setup {

void LogStep(plat::Platform& platform, const std::wstring& step, const std::wstring& detail) {
  platform.journal().Record("step", {{"name", step}, {"detail", detail}});
}

std::wstring LastErrorText(plat::Platform& platform) { return platform.SystemErrorText(platform.LastError()); }

}  // namespace setup
