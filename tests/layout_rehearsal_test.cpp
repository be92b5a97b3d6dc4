// End to end: a layout made from the example update server on the Korean Windows 7 example, made
// again (everything kept), then the typical first install on another copy of that PC from the
// layout on its CD drive, with no server anywhere.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/text.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"
#include "support/text_files.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Has;
using testing_support::Slurp;

struct Rehearsed {
  int code = -1;
  std::string transcript;
};

// martsetup-rehearse with these options and setup arguments, its transcript kept.
Rehearsed Rehearse(const std::string& options, const std::string& setupArgs, const fs::path& transcript) {
  Rehearsed r;
  std::string cmd = std::string(REHEARSE_EXE) + " " + options + " -- " + setupArgs + " > '" + transcript.string() + "' 2>&1";
  int status = std::system(cmd.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.transcript = Slurp(transcript);
  EXPECT_FALSE(Has(r.transcript, text::ToUtf8(testing_support::kTestPassword))) << "the password is in the transcript";
  EXPECT_FALSE(Has(r.transcript, "not built yet")) << r.transcript;
  return r;
}

// A file's last-write time to the whole second, as HTTP dates carry it.
int64_t Seconds(const fs::path& p) {
  return std::chrono::floor<std::chrono::seconds>(fs::last_write_time(p).time_since_epoch()).count();
}

const fs::path kWindows7 = fs::path(SOURCE_DIR) / "examples/machines/korean-win7-sp1-64bit";

TEST(LayoutRehearsal, AWindows7InstallFromALayoutMadeFromTheExampleServer) {
  fs::path work = simtest::MakeTempFolder();
  const std::string maker = "--machine '" + kWindows7.string() + "' --out '" + (work / "maker").string() + "' --update-server '" +
                            UPDATE_SERVER_DIR + "'";
  Rehearsed made = Rehearse(maker, "/layout 'D:\\Layout' /quiet", work / "made.txt");
  ASSERT_EQ(made.code, 0) << made.transcript;
  EXPECT_TRUE(Has(made.transcript, "failed 0")) << made.transcript;

  // Every file of the layout is the server's, in the server's tree, and the files of each kind are there.
  const fs::path layout = work / "maker/drive_d/Layout";
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(layout)) {
    if (!e.is_regular_file()) continue;
    ++files;
    fs::path served = fs::path(UPDATE_SERVER_DIR) / fs::relative(e.path(), layout);
    EXPECT_EQ(Slurp(e.path()), Slurp(served)) << e.path();
    EXPECT_EQ(Seconds(e.path()), Seconds(served)) << e.path() << ": the server's time";
  }
  for (const char* f : {"FTP/Update/Common/Setup/7za.exe", "FTP/Update/Common/Setup/SQLEXPR_ADV_KOR.exe", "FTP/Update/Common/Setup/TOVI_Ex.7z",
                        "FTP/Update/Mart/Setup/DB.7z", "FTP/Update/Mart/Setup/CorvelSetup.ini", "FTP/Update/Mart/Setup/TOVI/TOVIPay.dll"})
    EXPECT_TRUE(fs::is_regular_file(layout / f)) << f;
  EXPECT_FALSE(fs::exists(layout / "FTP/Update/Common/Setup/SQLEXPR_BROKEN_KOR.exe")) << "no step fetches it";
  // The server's checksum lists and their signatures go with the files they list.
  for (const char* folder : {"FTP/Update/Common/Setup/", "FTP/Update/Mart/Setup/"})
    for (const char* list : {"SHA256SUMS", "SHA256SUMS.sig"})
      EXPECT_TRUE(fs::is_regular_file(layout / (std::string(folder) + list))) << folder << list;
  // And the release statement with its signature, so that the layout installs until it expires.
  for (const char* f : {"FTP/Update/RELEASE", "FTP/Update/RELEASE.sig"}) EXPECT_TRUE(fs::is_regular_file(layout / f)) << f;

  // Made again on its own end state: everything is current, nothing is fetched.
  Rehearsed again = Rehearse("--machine '" + (work / "maker").string() + "' --out '" + (work / "again").string() + "' --update-server '" +
                                 UPDATE_SERVER_DIR + "'",
                             "/layout 'D:\\Layout' /quiet", work / "again.txt");
  ASSERT_EQ(again.code, 0) << again.transcript;
  EXPECT_TRUE(Has(again.transcript, "fetched 0, kept " + std::to_string(files) + ", failed 0")) << again.transcript;
  EXPECT_FALSE(Has(again.transcript, "download GET")) << again.transcript;
  EXPECT_TRUE(Has(again.transcript, "download HEAD http://127.0.0.1:")) << again.transcript;

  // The layout on the CD of another copy of the PC; the install reads it and nothing else, and
  // checks the statement and the lists with the key as it would the server's.
  fs::copy(kWindows7, work / "store", fs::copy_options::recursive);
  fs::create_directories(work / "store/drive_e");
  fs::copy(layout, work / "store/drive_e/Mart", fs::copy_options::recursive);
  Rehearsed installed = Rehearse("--machine '" + (work / "store").string() + "' --out '" + (work / "installed").string() + "' --script '" +
                                     SOURCE_DIR + "/examples/scripts/typical-first-install.txt'",
                                 "'/UpdateServerAddress=E:\\Mart' /DatabasePassword=" + text::ToUtf8(testing_support::kTestPassword) +
                                     " /TrustedSumsKey=" + Slurp(fs::path(TEST_KEYS_DIR) / "sums-public.txt"),
                                 work / "installed.txt");
  ASSERT_EQ(installed.code, 0) << installed.transcript;
  const std::string& t = installed.transcript;
  EXPECT_TRUE(Has(t, "download GET E:\\Mart/FTP/Update/Common/Setup/SQLEXPR_ADV_KOR.exe -> 200")) << t;
  EXPECT_TRUE(Has(t, "download GET E:\\Mart/FTP/Update/Mart/Setup/TOVI/TOVIPay.dll -> 200")) << t;
  EXPECT_TRUE(Has(t, "step RegisterProgram: done")) << t;
  EXPECT_TRUE(Has(t, "matches SHA256SUMS") || Has(t, "checked against SHA256SUMS")) << "the layout's lists are used\n" << t;
  EXPECT_TRUE(Has(t, "op=release  address=E:\\Mart/FTP/Update/RELEASE") && Has(t, "result=accepted")) << "the layout's statement is used\n" << t;
  EXPECT_TRUE(Has(t, "Tavelo 마트 설치가 완료 되었습니다.")) << t;
  EXPECT_FALSE(Has(t, "BOX (error)")) << t;
  EXPECT_FALSE(Has(t, "download HEAD http") || Has(t, "download GET http")) << "no request left the PC";
  fs::remove_all(work);
}

}  // namespace
