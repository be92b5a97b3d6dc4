// COM on the calling thread for the shell calls that need it, balanced: the program may have
// initialised COM already (the entry does); then this only adds a reference.
#pragma once

#include "platform/win32/windows_api.h"

namespace win32 {

class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

}  // namespace win32
