// End to end: the VAN module on the Korean XP example against copies of the example update
// server whose checksum lists (signed at build time) are kept, broken or gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/text.h"
#include "rehearse/sums_writer.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"
#include "support/text_files.h"

namespace fs = std::filesystem;
using testing_support::Has;
using testing_support::Slurp;

namespace {

const char kCommon[] = "FTP/Update/Common/Setup/";

struct Rehearsed {
  int code = -1;
  std::string transcript;
  fs::path pc;
};

Rehearsed Rehearse(const fs::path& server, const std::string& key, const fs::path& work) {
  Rehearsed r;
  r.pc = work / "pc";
  std::string cmd = std::string(REHEARSE_EXE) + " --machine '" + SOURCE_DIR + "/examples/machines/korean-xp-sp3-32bit' --out '" + r.pc.string() +
                    "' --script '" + SOURCE_DIR + "/examples/scripts/van-softforum.txt' --update-server '" + server.string() +
                    "' -- /DatabasePassword=" + text::ToUtf8(testing_support::kTestPassword) + (key.empty() ? "" : " /TrustedSumsKey=" + key) +
                    " > '" + (work / "t.txt").string() + "' 2>&1";
  int status = std::system(cmd.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.transcript = Slurp(work / "t.txt");
  return r;
}

void FlipByte(const fs::path& file, size_t at) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(at));
  char c = 0;
  f.get(c);
  f.seekp(static_cast<std::streamoff>(at));
  f.put(static_cast<char>(c ^ 0x01));
}

size_t CountOf(const std::string& s, const std::string& part) { return testing_support::Count(s, part); }

}  // namespace

TEST(SumsRehearsal, TheVanModuleAgainstServersWithKeptBrokenAndMissingLists) {
  const std::string key = Slurp(fs::path(TEST_KEYS_DIR) / "sums-public.txt");
  ASSERT_FALSE(key.empty());
  const std::string vanFailed = "TOVI (토비) VAN 모듈 파일(TOVI_Ex.7z)을 다운로드 하지 못해 설치를 진행할 수 없습니다.";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool withKey;
    bool installed;
    std::vector<std::string> said;
  } cases[] = {
      {"signed lists, checked with the key", [](const fs::path&) {}, true, true, {"files are checked against SHA256SUMS ("}},
      {"a flipped byte in the VAN archive",
       [](const fs::path& s) { FlipByte(s / kCommon / "TOVI_Ex.7z", 100); },
       false,
       false,
       {vanFailed, " ms: checksum mismatch: expected "}},
      {"a list changed after signing, with the key",
       [](const fs::path& s) { std::ofstream(s / kCommon / "SHA256SUMS", std::ios::app) << std::string(64, '0') << "  extra.bin\n"; },
       true,
       false,
       // The first step that needs a file of the common folder (.NET 2.0 on this XP) stops the run.
       {"no file of this folder is used: the signature of SHA256SUMS does not match TrustedSumsKey",
        "SetupVersion.ini: not fetched: the signature of SHA256SUMS does not match TrustedSumsKey",
        "NetFx20SP2_x86.exe: not fetched: the signature of SHA256SUMS does not match TrustedSumsKey",
        "Microsoft .NET Framework 2.0 SP2을(를) 설치하지 못했습니다."}},
      {"no lists at all: as before",
       [](const fs::path& s) {
         for (const auto& e : fs::recursive_directory_iterator(s))
           if (e.path().filename().string().rfind("SHA256SUMS", 0) == 0) fs::remove(e.path());
       },
       false,
       true,
       {"files of this folder cannot be checked: the folder has no SHA256SUMS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path work = simtest::MakeTempFolder();
    fs::path server = work / "server";
    fs::copy(UPDATE_SERVER_DIR, server, fs::copy_options::recursive);
    ASSERT_TRUE(fs::exists(server / kCommon / "SHA256SUMS.sig")) << "the example server ships signed lists";
    c.change(server);
    Rehearsed r = Rehearse(server, c.withKey ? key : "", work);
    const std::string& t = r.transcript;
    for (const std::string& s : c.said) EXPECT_TRUE(Has(t, s)) << s << "\n" << t;
    EXPECT_EQ(fs::exists(r.pc / "drive_c/WINDOWS/system32/TOVIVan32.dll"), c.installed) << t;
    EXPECT_EQ(Has(t, "Tavelo 마트 설치가 완료 되었습니다."), c.installed) << t;
    if (!c.installed) {
      EXPECT_FALSE(Has(t, "TOVI_Ex.7z  show=hidden")) << "the archive is never unpacked";
      EXPECT_FALSE(fs::exists(r.pc / "drive_c/WINDOWS/system32/VANDriver"));
    }
    // One list per folder and run, however many files come from it.
    EXPECT_EQ(CountOf(t, "/FTP/Update/Common/Setup/SHA256SUMS  "), 1u) << t;
    fs::remove_all(work);
  }
}
