// A rehearsal of an example PC with a script against the example update server, run by the
// rehearsal tool as a technician would, with the harness's test password: its exit status, its
// transcript (which never holds the password) and the PC's end state.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/text.h"
#include "support/setup_harness.h"
#include "support/text_files.h"

namespace testing_support {

struct Rehearsed {
  int code = -1;
  std::string transcript;
  std::filesystem::path pc;
  std::string File(const std::string& relative) const { return Slurp(pc / relative); }
};

inline std::filesystem::path ExampleMachine(const std::string& name) { return std::filesystem::path(SOURCE_DIR) / "examples/machines" / name; }
inline std::filesystem::path ExampleScript(const std::string& name) { return std::filesystem::path(SOURCE_DIR) / "examples/scripts" / name; }

// The PC's end state goes to work/pc, the transcript to work/t.txt.
inline Rehearsed RehearseExample(const std::filesystem::path& machine, const std::filesystem::path& script, const std::filesystem::path& work) {
  Rehearsed r;
  std::filesystem::create_directories(work);
  r.pc = work / "pc";
  std::string cmd = std::string(REHEARSE_EXE) + " --machine '" + machine.string() + "' --out '" + r.pc.string() + "' --script '" +
                    script.string() + "' --update-server '" + UPDATE_SERVER_DIR + "' -- /DatabasePassword=" +
                    text::ToUtf8(kTestPassword) + " > '" + (work / "t.txt").string() + "' 2>&1";
  int status = std::system(cmd.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.transcript = Slurp(work / "t.txt");
  EXPECT_FALSE(Has(r.transcript, text::ToUtf8(kTestPassword))) << "the password is in the transcript";
  EXPECT_FALSE(Has(r.transcript, "not built yet")) << r.transcript;
  return r;
}

}  // namespace testing_support
