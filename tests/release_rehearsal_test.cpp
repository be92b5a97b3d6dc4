// End to end: the VAN module on the Korean XP example, with TrustedSumsKey, against copies of the
// example update server whose release statement is newer, the same, older, expired, unsigned,
// missing, or names another release's list.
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

// Relative to the server's root, so it can be joined to the root of any copy.
const char kCommon[] = "FTP/Update/Common/Setup/";
// The text of the closing box. Its presence in the transcript is what a case's installed flag is
// held against.
const char kInstalled[] = "Tavelo 마트 설치가 완료 되었습니다.";

// What a rehearsal leaves behind: its output, with the error stream mixed in, and the folder
// holding the simulated PC's end state.
struct Rehearsed {
  std::string transcript;
  fs::path pc;
};

// The Korean XP example, with the highest serial it accepted before (none: never one).
// A serial of 0 stands for a ReleaseSerial that is no number (a string).
fs::path Machine(const fs::path& work, std::optional<uint32_t> accepted) {
  fs::path machine = work / "machine";
  fs::copy(fs::path(SOURCE_DIR) / "examples/machines/korean-xp-sp3-32bit", machine, fs::copy_options::recursive);
  // An empty optional is not equal to 0u, so "none" skips both branches and leaves the registry
  // file as copied.
  if (accepted == 0u) {
    // The quotes around 5 make it a string value instead of a dword, and SerialOf later gives it
    // back with those quotes.
    std::ofstream(machine / "registry.reg", std::ios::app) << "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart]\n\"ReleaseSerial\"=\"5\"\n";
  } else if (accepted) {
    // Eight hex digits and the closing zero need 9 bytes, so 16 is enough for any 32-bit serial.
    char value[16];
    // Registry files write a dword as eight hex digits: serial 5 becomes 00000005.
    std::snprintf(value, sizeof value, "%08x", *accepted);
    std::ofstream(machine / "registry.reg", std::ios::app) << "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart]\n\"ReleaseSerial\"=dword:" << value << "\n";
  }
  return machine;
}

// Runs the rehearsal program through the shell and collects what it printed. Paths stand in single
// quotes so that blanks in them do not split an argument. The result is judged by the transcript
// and the files left in pc.
Rehearsed Rehearse(const fs::path& machine, const fs::path& server, const fs::path& work) {
  Rehearsed r;
  r.pc = work / "pc";
  const std::string key = Slurp(fs::path(TEST_KEYS_DIR) / "sums-public.txt");
  std::string cmd = std::string(REHEARSE_EXE) + " --machine '" + machine.string() + "' --out '" + r.pc.string() + "' --script '" + SOURCE_DIR +
                    "/examples/scripts/van-softforum.txt' --update-server '" + server.string() + "' -- /DatabasePassword=" +
                    text::ToUtf8(testing_support::kTestPassword) + " /TrustedSumsKey=" + key + " > '" + (work / "t.txt").string() + "' 2>&1";
  // system returns once the command has ended, so t.txt is complete when it is read next.
  std::system(cmd.c_str());
  r.transcript = Slurp(work / "t.txt");
  return r;
}

// The serial the PC's registry holds at the end ("" when none, the value as written when it is
// no number).
std::string SerialOf(const fs::path& pc) {
  const std::string reg = Slurp(pc / "registry.reg");
  size_t at = reg.find("\"ReleaseSerial\"=dword:");
  // The text searched for is 22 characters long, so the eight hex digits of the dword begin right
  // after it.
  if (at != std::string::npos) return reg.substr(at + 22, 8);
  at = reg.find("\"ReleaseSerial\"=");
  // Here the prefix is 16 characters, and the value runs to the end of its line. If the last line
  // has no line break, find gives npos, the length stays huge, and substr stops at the end of the
  // text. The loop below drops the carriage return of a CRLF file.
  std::string value = at == std::string::npos ? "" : reg.substr(at + 16, reg.find('\n', at) - at - 16);
  while (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

// A copy of the example server with its lists and statement written anew by the vendor's tool.
fs::path Server(const fs::path& work, uint32_t serial, const std::string& expires) {
  // Each case works on its own copy, because the lists are rewritten and some cases delete or
  // damage files afterwards.
  fs::path server = work / "server";
  fs::copy(UPDATE_SERVER_DIR, server, fs::copy_options::recursive);
  std::vector<fs::path> written;
  std::string error;
  // An ASSERT macro returns without a value and so cannot stand in a function that returns a path.
  // A failed write is reported here, and the case goes on.
  EXPECT_TRUE(rehearse::WriteSums(server, fs::path(TEST_KEYS_DIR) / "sums-key.pem", written, error, {serial, expires})) << error;
  return server;
}

}  // namespace

TEST(ReleaseRehearsal, OnlyASignedCurrentStatementOfThisOrALaterReleaseInstalls) {
  const std::string refused = "업데이트 서버의 릴리스 정보(RELEASE)를 받아들일 수 없어 파일을 받지 않습니다.";
  struct Case {
    // serialAfter is the registry's own text: eight hex digits for a dword, empty for no value,
    // and the quoted string for the value that is no number.
    const char* what;
    std::optional<uint32_t> accepted;  // by the PC before
    uint32_t serial;                   // of the server's statement
    std::string expires;               // the statement's last day (the PC's clock says 2026-12-15)
    // Runs after the lists and the statement are written and signed, so it can break exactly one
    // thing in a tree that was in order. nullptr leaves the tree alone.
    std::function<void(const fs::path&)> change;
    bool installed;
    std::string serialAfter;
    std::vector<std::string> said;
  } cases[] = {
      {"a newer release installs and raises the serial", 3u, 4, "2027-01-15", nullptr, true, "00000004",
       {"result=accepted", "release 4 is now the highest this PC accepted"}},
      {"the same release again", 4u, 4, "2027-01-15", nullptr, true, "00000004", {"serial=4  expires=2027-01-15  accepted=4  result=accepted"}},
      {"the first statement a PC sees", std::nullopt, 9, "2027-01-15", nullptr, true, "00000009", {"accepted=-  result=accepted"}},
      {"an older tree of the same key", 5u, 4, "2027-01-15", nullptr, false, "00000005",
       {refused, "서버의 릴리스 번호 4가 이 PC가 이미 받은 릴리스 번호 5보다 낮습니다", "not fetched: RELEASE is older than the release this PC accepted"}},
      {"a frozen server past its expiry", std::nullopt, 4, "2026-12-01", nullptr, false, "",
       {refused, "유효 기간이 2026-12-01에 끝났습니다", "result=RELEASE has expired"}},
      {"the day of grace", std::nullopt, 4, "2026-12-14", nullptr, true, "00000004", {"result=accepted"}},
      {"a statement without its signature", 3u, 4, "2027-01-15", [](const fs::path& s) { fs::remove(s / "FTP/Update/RELEASE.sig"); }, false,
       "00000003", {refused, "result=RELEASE.sig is not there"}},
      {"a server without a statement, after one was accepted", 3u, 4, "2027-01-15",
       [](const fs::path& s) {
         // Statement and signature go together, so the server looks like one that never had them.
         // The PC has accepted serial 3 before, and therefore the run refuses.
         fs::remove(s / "FTP/Update/RELEASE");
         fs::remove(s / "FTP/Update/RELEASE.sig");
       },
       false, "00000003", {refused, "서버에 릴리스 정보가 없습니다"}},
      {"a server without a statement, none accepted: the lists as before", std::nullopt, 4, "2027-01-15",
       [](const fs::path& s) {
         // The same change as in the case before, but this PC has no accepted serial: the run goes
         // on with the folders' lists and writes no serial.
         fs::remove(s / "FTP/Update/RELEASE");
         fs::remove(s / "FTP/Update/RELEASE.sig");
       },
       true, "", {"the server has no RELEASE and this PC has accepted none", "files are checked against SHA256SUMS ("}},
      {"a PC whose ReleaseSerial is no number: the serial cannot be judged", 0u, 9, "2027-01-15", nullptr, false, "\"5\"",
       {refused, "릴리스 번호(ReleaseSerial)를 읽을 수 없어", "result=the PC's ReleaseSerial is no 32-bit number"}},
      {"a statement longer than a statement may be", 3u, 4, "2027-01-15",
       [](const fs::path& s) { std::ofstream(s / "FTP/Update/RELEASE", std::ios::app) << std::string(2 * 1024 * 1024, '#') << "\n"; }, false,
       "00000003", {refused, "릴리스 정보의 형식이 올바르지 않습니다", "result=RELEASE is no release statement (longer than 1048576 bytes)"}},
      {"a folder's list from another release, signed by the same key", 3u, 4, "2027-01-15",
       [](const fs::path& s) {
         // The list changes after RELEASE was written, so its hash is no longer the one RELEASE
         // names. RELEASE itself is still accepted, which is why the serial rises from 3 to 4
         // although nothing gets installed.
         std::ofstream(s / kCommon / "SHA256SUMS", std::ios::app) << std::string(64, '0') << "  old.bin\n";
         std::string error;
         // The list is signed again with the same key, so its signature fits and the mismatch with
         // RELEASE is what remains to refuse it. The stream above is a temporary, closed at the
         // end of its statement, so Slurp reads the added line too.
         std::string sig = rehearse::SignSha256(fs::path(TEST_KEYS_DIR) / "sums-key.pem", Slurp(s / kCommon / "SHA256SUMS"), error);
         // trunc replaces the old signature instead of adding to it, and binary keeps the bytes as
         // they are.
         std::ofstream(s / kCommon / "SHA256SUMS.sig", std::ios::binary | std::ios::trunc) << sig;
       },
       false, "00000004", {"no file of this folder is used: SHA256SUMS is not the list RELEASE names for the folder (RELEASE names "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Server, PC, result and transcript of a case share this folder, so no serial or file can
    // carry over into the next case.
    fs::path work = simtest::MakeTempFolder();
    fs::path server = Server(work, c.serial, c.expires);
    if (c.change) c.change(server);
    Rehearsed r = Rehearse(Machine(work, c.accepted), server, work);
    const std::string& t = r.transcript;
    for (const std::string& s : c.said) EXPECT_TRUE(Has(t, s)) << s << "\n" << t;
    EXPECT_EQ(Has(t, kInstalled), c.installed) << t;
    // A second witness beside the box: the module's file on the simulated drive must be there
    // exactly when the box claims success.
    EXPECT_EQ(fs::exists(r.pc / "drive_c/WINDOWS/system32/TOVIVan32.dll"), c.installed);
    EXPECT_EQ(SerialOf(r.pc), c.serialAfter) << "the serial is never lowered";
    if (!c.installed) {
      EXPECT_FALSE(fs::exists(r.pc / "drive_c/POS/CorvelMartPOS.exe")) << "nothing is installed";
      // The case of the foreign folder list stops without this box, so none is expected there.
      // Wherever the box does appear, it must appear once, not once for each file asked for.
      EXPECT_EQ(testing_support::Count(t, refused), Has(t, refused) ? 1u : 0u) << "one box for the statement";
    }
    fs::remove_all(work);
  }
}
