// The runner: starts programs and waits for them, copies over files in use, creates and deletes
// folders. One per run, built by the window; steps are given it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/prompts.h"
#include "core/state.h"
#include "platform/platform.h"

namespace setup {

class Runner {
 public:
  Runner(plat::Platform& platform, const ProbeState& probe, Prompts& prompts) : platform_(platform), probe_(probe), prompts_(prompts) {}

  // Parameters that carry a secret are built as a plat::MaskedText: the program gets the real
  // text, the log the masked one. A program named by its path must exist and its signature
  // verify. With Wait, ExitCode (when given) receives the program's exit code (empty: unknown).
  bool RunProgram(const std::wstring& FileName, const plat::MaskedText& Parameters, const std::wstring& DisplayName, bool Show, bool Wait,
                  std::optional<uint32_t>* ExitCode = nullptr);
  // Copies Source over Destination; a destination in use is asked about (yes: try again, no:
  // false), and a system library in use is left as it is.
  bool CopyFileReplacing(const std::wstring& Source, const std::wstring& Destination);
  // Creates the folder and its missing parents; the box names DisplayName when it cannot (no
  // box when DisplayName is empty).
  bool ForceFolder(const std::wstring& Folder, const std::wstring& DisplayName);
  // Deletes the folder's contents, and the folder itself WithRoot, through the shell; refuses
  // what ShellDeletePath refuses.
  bool DeleteFolder(const std::wstring& Folder, bool WithRoot);

 private:
  plat::Platform& platform_;
  const ProbeState& probe_;
  Prompts& prompts_;
};

}  // namespace setup
