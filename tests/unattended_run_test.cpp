// Unattended runs on the simulated PC: one setup at a time (the named mutex, 1618), the database
// dialog's answers as switches (/dbserver=, /dbname=) and the values they refuse.
#include <gtest/gtest.h>

#include "app/run_setup.h"
#include "core/settings.h"
#include "core/unattended.h"
#include "platform/text.h"
#include "support/machine_builder.h"
#include "ui/headless/headless_host.h"

using namespace setup;
using simtest::MachineBuilder;

namespace {

const std::wstring kRunningSetup = L"MartSetup.exe";

struct Ran {
  int code = -1;
  plat::MemorySink sink;
  bool shown = false;
};

// RunSetup on the PC with a journal of its own; no user (a window closes at once).
void RunOn(sim::SimPlatform& pc, const std::vector<std::wstring>& args, Ran& r) {
  plat::Journal journal;
  journal.AddSink(&r.sink);
  pc.UseJournal(journal);
  ui::HeadlessHost host;
  host.onShown = [&r](ui::Form&) { r.shown = true; };
  r.code = RunSetup(pc, host, args);
  pc.SetJournal(nullptr);
}

}  // namespace

TEST(UnattendedRun, ASecondSetupEndsWith1618BeforeAnythingChanges) {
  const std::wstring message = L"Tavelo 마트 설치 프로그램이 이미 실행 중입니다.\r실행 중인 설치 프로그램이 끝난 뒤에 다시 실행하십시오.";
  struct Case {
    const char* what;
    std::vector<std::wstring> args;
    bool byUnattended;  // the box answered by the setup itself
  } cases[] = {
      {"window mode: the box, then 1618", {}, false},
      {"/quiet", {L"/quiet", L"/components=back"}, true},
      {"/passive", {L"/passive"}, true},
      {"/uninstall asks nothing", {L"/uninstall", L"D:\\POS\\"}, false},
  };
  for (const Case& c : cases) {
    auto pc = MachineBuilder().Arch64().Folder(L"D:\\POS").Drive(L'D', "fixed")
                  .Set(L"Processes", kRunningSetup, L"running").Set(L"Mutexes", SetupMutexName, kRunningSetup).Open();
    std::wstring before = pc->ExportRegText();
    Ran r;
    RunOn(*pc, c.args, r);
    EXPECT_EQ(r.code, 1618) << c.what;
    auto boxes = r.sink.OfType("box");
    ASSERT_EQ(boxes.size(), 1u) << c.what << ": not even the 64-bit box comes first";
    EXPECT_EQ(boxes[0].Get("text"), message) << c.what;
    EXPECT_EQ(boxes[0].Get("icon"), L"information") << c.what;
    EXPECT_EQ(boxes[0].Get("by") == L"unattended", c.byUnattended) << c.what;
    EXPECT_FALSE(r.shown) << c.what;
    EXPECT_TRUE(r.sink.OfType("file").empty() && r.sink.OfType("registry").empty()) << c.what;
    EXPECT_EQ(pc->ExportRegText(), before) << c.what;
    ASSERT_EQ(r.sink.OfType("exit").size(), 1u);
    EXPECT_EQ(r.sink.OfType("exit")[0].Get("code"), L"1618");
    EXPECT_EQ(pc->HeldMutexes(), std::vector<std::wstring>{SetupMutexName}) << "the other setup keeps its mutex";
  }
}

TEST(UnattendedRun, TheMutexGoesWithItsHolder) {
  // Held by a program that ends: the next setup runs. An English PC refuses at once (0 in window
  // mode), which is enough to see that the mutex did not stop it.
  auto pc = MachineBuilder().English().Set(L"Mutexes", SetupMutexName, kRunningSetup).Open();
  ASSERT_TRUE(pc->IsRunning(kRunningSetup)) << "a holder runs as if in [Processes]";
  ASSERT_TRUE(pc->EndProgram(kRunningSetup));
  Ran first;
  RunOn(*pc, {}, first);
  EXPECT_EQ(first.code, 0);
  auto taken = first.sink.OfType("mutex");
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].Get("result"), L"taken");
  EXPECT_TRUE(pc->HeldMutexes().empty()) << "the run released its own mutex";
  Ran second;  // the same PC again: the first run does not stand in the way of the next
  RunOn(*pc, {}, second);
  EXPECT_EQ(second.code, 0);

  // A held mutex is saved back while its holder runs; a name no mutex can have is refused.
  auto held = MachineBuilder().Set(L"Processes", kRunningSetup, L"running").Set(L"Mutexes", SetupMutexName, kRunningSetup).Open();
  ASSERT_TRUE(held->Save());
  std::string error;
  auto again = sim::SimPlatform::Open(held->ProfileFolder(), error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->HeldMutexes(), std::vector<std::wstring>{SetupMutexName});
  again.reset();
  ASSERT_TRUE(held->EndProgram(kRunningSetup));
  ASSERT_TRUE(held->Save());
  again = sim::SimPlatform::Open(held->ProfileFolder(), error);
  ASSERT_TRUE(again) << error;
  EXPECT_TRUE(again->HeldMutexes().empty()) << "its holder ended: the mutex is not saved";
  again.reset();
  try {
    MachineBuilder().Set(L"Mutexes", L"a\\b", kRunningSetup).Open();
    ADD_FAILURE() << "a mutex name with a backslash outside Global\\ or Local\\ opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("[Mutexes]"), std::string::npos) << e.what();
  }
}

TEST(UnattendedRun, DatabaseServerAndNameThatCouldChangeAStatementAreRefused) {
  struct Case {
    const char* what;
    std::wstring value;
    bool server;   // /dbserver= (else /dbname=)
    bool sound;
  } cases[] = {
      {"an address", L"192.168.0.20", true, true},
      {"a host name", L"pos-db_1.store.example", true, true},
      {"a blank", L"db server", true, false},
      {"a connection string's separator", L"db;Trusted_Connection=yes", true, false},
      {"an instance", L"DB\\SQLEXPRESS", true, false},
      {"a port", L"db,1433", true, false},
      {"an empty part", L"db..store", true, false},
      {"a part ending with -", L"db-.store", true, false},
      {"a line break", L"db\r\nDB_NAME=x", true, false},
      {"a Korean host", L"가게", true, false},
      {"too long", std::wstring(254, L'a'), true, false},
      {"Hangul and letters", L"가게DB", false, true},
      {"underscore start, dash inside", L"_Mart-2", false, true},
      {"a closing bracket", L"Mart]; drop database x; --", false, false},
      {"a quote", L"Mart'", false, false},
      {"a brace", L"Mart}", false, false},
      {"a blank", L"Corvel Mart", false, false},
      {"a digit first", L"1Mart", false, false},
      {"too long", std::wstring(124, L'a'), false, false},
  };
  for (const Case& c : cases) {
    std::wstring problem = c.server ? DatabaseServerProblem(c.value) : DatabaseNameProblem(c.value);
    EXPECT_EQ(problem.empty(), c.sound) << c.what << ": " << text::ToUtf8(problem);
    std::wstring error;
    auto o = ReadUnattendedOptions(SplitCommandLine({L"/quiet", (c.server ? L"/dbserver=" : L"/dbname=") + c.value}), error);
    EXPECT_EQ(o.has_value(), c.sound) << c.what << ": " << text::ToUtf8(error);
    if (o) EXPECT_EQ(c.server ? o->dbServer : o->dbName, c.value) << c.what;
  }
  std::wstring error;
  EXPECT_FALSE(ReadUnattendedOptions(SplitCommandLine({L"/dbserver=db1"}), error)) << "the dialog's answers need /quiet or /passive";
  EXPECT_NE(error.find(L"/dbserver="), std::wstring::npos) << text::ToUtf8(error);
}
