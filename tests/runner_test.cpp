// The runner service (programs, file copies, folders) on a simulated PC, with a fake Prompts in
// place of the window.
#include <gtest/gtest.h>

#include "fetch/program_runner.h"
#include "platform/text.h"
#include "support/fake_prompts.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"

using testing_support::FakePrompts;
using testing_support::Harness;

namespace {

// Checks the runner against a simulated PC: what it starts and waits for, what it refuses, and how
// it copies files and makes or deletes folders. Each test describes a PC, gets a runner on it from
// Pc() and calls one runner method. The outcome is read from the return value, the PC's journal,
// files and firewall rules, and the questions, errors and progress texts that FakePrompts kept.
// Programs are small text files starting with #sim-program that say whether they are signed and
// how long they run in virtual time.
const char kSignedInstaller[] = "#sim-program\nsigned=yes\nruns=3000\nexit=3010\n";
const char kUnsigned[] = "#sim-program\nsigned=no\nruns=100\n";

// A simulated PC and a runner on it, as a run builds it: the probe's Windows folder, the prompts.
struct RunnerOnPc {
  // The Windows version, service pack and language are applied last, so a test supplies only
  // files, folders, drives and holders. The probe's folder gets its closing backslash here.
  explicit RunnerOnPc(MachineBuilder b) : h(b.Windows(6, 1, 7601).ServicePack(1).Korean().Open()) {
    probe.WindowsFolder = text::AddBackslash(h.pc().WindowsDirectory());
  }
  Harness h;
  setup::ProbeState probe;
  FakePrompts prompts;
  // Built from the three members above. Members are initialised in the order they are declared, so
  // this one has to stay last.
  setup::Runner runner{h.pc(), probe, prompts};
};

// The tests keep references to the members of the returned object, which are good for as long as
// hp lives.
std::unique_ptr<RunnerOnPc> Pc(MachineBuilder b = MachineBuilder()) { return std::make_unique<RunnerOnPc>(std::move(b)); }

std::vector<plat::JournalEvent> Starts(const Harness& h) {
  std::vector<plat::JournalEvent> out;
  for (const auto& e : h.Events("program"))
    if (e.Get("op") == L"start") out.push_back(e);
  return out;
}

}  // namespace

TEST(RunProgram, WaitsHiddenForAProgramAndKeepsPumping) {
  auto hp = Pc(MachineBuilder().File(L"C:\\src\\setup.exe", kSignedInstaller));
  Harness& h = hp->h;
  setup::Runner& runner = hp->runner;
  FakePrompts& prompts = hp->prompts;
  int pumps = 0;
  // Counts the message rounds while the runner waits; a window that got none would appear frozen
  // during a long install.
  h.pc().onPump = [&] { ++pumps; };
  uint64_t before = h.pc().VirtualNow();
  // The program ends with exit code 3010, and the result is still true: a nonzero exit code does
  // not make RunProgram fail.
  EXPECT_TRUE(runner.RunProgram(L"C:\\src\\setup.exe", L"/q", L"닷넷", false, true));
  // The clock is virtual, so the 3000 ms that the program runs cost the test no real time.
  EXPECT_GE(h.pc().VirtualNow() - before, 3000u) << "returned only after the program ended";
  // One round every 50 ms over 3000 ms makes 60; one fewer is accepted, so at least 59.
  EXPECT_GE(pumps, 3000 / 50 - 1) << "messages are processed every 50 ms";
  auto starts = Starts(h);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].Get("show"), L"hidden");
  EXPECT_EQ(starts[0].Get("parameters"), L"/q");
  EXPECT_EQ(prompts.progress, std::vector<std::wstring>{L"닷넷 설치 중..."});
}

TEST(RunProgram, ShownAndNotWaiting) {
  auto hp = Pc(MachineBuilder().File(L"C:\\src\\setup.exe", kSignedInstaller));
  Harness& h = hp->h;
  setup::Runner& runner = hp->runner;
  FakePrompts& prompts = hp->prompts;
  uint64_t before = h.pc().VirtualNow();
  // The last two arguments are shown and wait, the reverse of the test above, with the same 3000
  // ms program; returning before that time has passed proves there was no wait.
  EXPECT_TRUE(runner.RunProgram(L"C:\\src\\setup.exe", L"", L"", true, false));
  EXPECT_LT(h.pc().VirtualNow() - before, 3000u) << "returns at once";
  ASSERT_EQ(Starts(h).size(), 1u);
  EXPECT_EQ(Starts(h)[0].Get("show"), L"shown");
  EXPECT_TRUE(prompts.progress.empty()) << "no display name, no progress text";
}

TEST(RunProgram, MissingOrUnsignedStartsNothing) {
  auto hp = Pc(MachineBuilder().File(L"C:\\src\\unsigned.exe", kUnsigned).File(L"C:\\src\\plain.exe", "MZ not a signed program"));
  Harness& h = hp->h;
  setup::Runner& runner = hp->runner;
  FakePrompts& prompts = hp->prompts;
  // Three different reasons to refuse: the file does not exist, it says signed=no, or it is not a
  // simulated program and so carries no signature.
  for (const wchar_t* file : {L"C:\\src\\absent.exe", L"C:\\src\\unsigned.exe", L"C:\\src\\plain.exe"}) {
    EXPECT_FALSE(runner.RunProgram(file, L"", L"무엇", false, true)) << testing::PrintToString(file);
  }
  EXPECT_TRUE(Starts(h).empty());
  EXPECT_TRUE(prompts.progress.empty()) << "nothing started, no progress text";
  EXPECT_TRUE(h.pc().FirewallRules().empty());
}

TEST(RunProgram, TrustedSignerList) {
  const char program[] = "#sim-program\nsigned=yes\nsigner=AA11BB22CC33DD44EE55FF6600112233445566AA\n";
  auto hp = Pc(MachineBuilder().File(L"C:\\src\\a.exe", program));
  Harness& h = hp->h;
  setup::Runner& runner = hp->runner;
  // The list is in lower case and the program's signer in upper case, so the match must ignore
  // case.
  h.pc().SetTrustedSigners({L"aa11bb22cc33dd44ee55ff6600112233445566aa"});
  EXPECT_TRUE(runner.RunProgram(L"C:\\src\\a.exe", L"", L"", false, true));
  // The same file is refused once its signer is not on the list. The new list replaces the old one
  // and is consulted again on each run.
  h.pc().SetTrustedSigners({L"0000000000000000000000000000000000000000"});
  EXPECT_FALSE(runner.RunProgram(L"C:\\src\\a.exe", L"", L"", false, true));
}

TEST(RunProgram, WindowsToolsByName) {
  auto hp = Pc();
  Harness& h = hp->h;
  setup::Runner& runner = hp->runner;
  // A bare name without a path is accepted for a Windows tool. The rule it leaves behind proves
  // that netsh really ran; an unknown name is refused.
  EXPECT_TRUE(runner.RunProgram(L"netsh", L"firewall add allowedprogram \"C:\\POS\\a.exe\" A ENABLE", L"", false, true));
  ASSERT_EQ(h.pc().FirewallRules().size(), 1u);
  EXPECT_FALSE(runner.RunProgram(L"no-such-tool", L"", L"", false, true));
}

TEST(RunProgram, ParametersWithASecretRunWholeAndAreLoggedMasked) {
  auto hp = Pc();
  Harness& h = hp->h;
  setup::Runner& runner = hp->runner;
  // netsh records the parameters it was given: the program sees the real text.
  plat::MaskedText params = L"add user sa \"" + plat::MaskedText::Secret(L"Tavelo") + L"\" Tavelo-keep";
  EXPECT_TRUE(runner.RunProgram(L"netsh", params, L"", false, true));
  ASSERT_EQ(h.pc().FirewallRules().size(), 1u);
  // The program receives the real text, quotes included; masking applies only to what is logged.
  EXPECT_EQ(h.pc().FirewallRules()[0], L"netsh add user sa \"Tavelo\" Tavelo-keep");
  ASSERT_EQ(Starts(h).size(), 1u);
  // The word occurs twice, but only the piece marked as Secret is hidden. Masking goes by the
  // marked piece and does not search for the word.
  EXPECT_EQ(Starts(h)[0].Get("parameters"), L"add user sa \"********\" Tavelo-keep") << "only the secret is masked";
  h.pc().Save();
  // Save() comes first, since the search is over files on disk. The quote after the word keeps the
  // harmless Tavelo-keep from matching, so the one hit is the firewall rule, and the journal is
  // shown not to hold the secret.
  EXPECT_EQ(testing_support::FilesHolding(h.pc().ProfileFolder(), L"Tavelo\"", 949).size(), 1u)
      << "the safety net finds a secret in the end state (machine.ini's [Firewall] here)";
}

TEST(CopyFileReplacing, HeldFileAsksUntilFreed) {
  auto pc = MachineBuilder().File(L"C:\\src\\CorvelMart.exe", "new").File(L"D:\\POS\\CorvelMart.exe", "old").Drive(L'D', "fixed")
                .Held(L"D:\\POS\\CorvelMart.exe", L"CorvelMart.exe");
  {
    // Each block works on its own copy of the description, so the first block's refusal leaves
    // nothing behind for the second.
    auto hp = Pc(pc);
    Harness& h = hp->h;
    setup::Runner& runner = hp->runner;
    FakePrompts& prompts = hp->prompts;
    // One No is enough: the copy fails after a single question and the old file keeps its
    // contents.
    prompts.answers = {false};
    EXPECT_FALSE(runner.CopyFileReplacing(L"C:\\src\\CorvelMart.exe", L"D:\\POS\\CorvelMart.exe"));
    ASSERT_EQ(prompts.boxes(), 1u);
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0],
              L"'CorvelMart.exe' 파일이 실행 중이거나 열려있어 설치할 수 없습니다.\r설치를 계속 하려면 해당 프로그램을 종료하고 '예'를 누르십시오.\r'아니요'를 누르면 설치가 중단됩니다.");
    EXPECT_EQ(*h.pc().ReadAnsiTextFile(L"D:\\POS\\CorvelMart.exe"), L"old");
  }
  {
    auto hp = Pc(pc);
    Harness& h = hp->h;
    setup::Runner& runner = hp->runner;
    FakePrompts& prompts = hp->prompts;
    // Yes while the program still runs asks again; the technician closes it, then Yes copies.
    int asked = 0;
    // The first Yes comes while the program still holds the file, so the runner must try again and
    // ask again. The program is ended during the second question, and the copy after it succeeds,
    // which makes exactly two.
    prompts.answer = [&](const std::wstring&) {
      if (++asked == 2) h.pc().EndProgram(L"CorvelMart.exe");
      return true;
    };
    EXPECT_TRUE(runner.CopyFileReplacing(L"C:\\src\\CorvelMart.exe", L"D:\\POS\\CorvelMart.exe"));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(*h.pc().ReadAnsiTextFile(L"D:\\POS\\CorvelMart.exe"), L"new");
  }
}

TEST(CopyFileReplacing, HeldSystemLibraryIsLeftAlone) {
  auto hp = Pc(MachineBuilder().File(L"C:\\src\\MSCOMCTL.OCX", "new").File(L"C:\\Windows\\system32\\mscomctl.ocx", "old")
                     .File(L"C:\\src\\x.dll", "new").File(L"C:\\Windows\\system32\\x.dll", "old")
                     .Held(L"C:\\Windows\\system32\\mscomctl.ocx", L"explorer.exe").Held(L"C:\\Windows\\system32\\x.dll", L"explorer.exe"));
  Harness& h = hp->h;
  setup::Runner& runner = hp->runner;
  FakePrompts& prompts = hp->prompts;
  // A held file in the system folder is skipped: the result is true, no question is asked and the
  // old contents stay. The same situation in D:\POS asks the user. Source and target names differ
  // in case here.
  EXPECT_TRUE(runner.CopyFileReplacing(L"C:\\src\\MSCOMCTL.OCX", L"C:\\Windows\\system32\\mscomctl.ocx"));
  EXPECT_TRUE(runner.CopyFileReplacing(L"C:\\src\\x.dll", L"C:\\Windows\\system32\\x.dll"));
  EXPECT_EQ(prompts.boxes(), 0u);
  EXPECT_EQ(*h.pc().ReadAnsiTextFile(L"C:\\Windows\\system32\\x.dll"), L"old");
}

TEST(CopyFileReplacing, NewAndFreeTargets) {
  auto hp = Pc(MachineBuilder().File(L"C:\\src\\a.txt", "new").File(L"C:\\dst\\b.txt", "old"));
  Harness& h = hp->h;
  setup::Runner& runner = hp->runner;
  // A target that does not exist and one that does and is free are both written without any
  // question; a missing source gives false.
  EXPECT_TRUE(runner.CopyFileReplacing(L"C:\\src\\a.txt", L"C:\\dst\\a.txt"));
  EXPECT_TRUE(runner.CopyFileReplacing(L"C:\\src\\a.txt", L"C:\\dst\\b.txt"));
  EXPECT_EQ(*h.pc().ReadAnsiTextFile(L"C:\\dst\\b.txt"), L"new");
  EXPECT_FALSE(runner.CopyFileReplacing(L"C:\\src\\absent.txt", L"C:\\dst\\c.txt"));
}

TEST(ForceFolder, ExistingMissingAndImpossible) {
  auto hp = Pc(MachineBuilder().Folder(L"C:\\A"));
  Harness& h = hp->h;
  setup::Runner& runner = hp->runner;
  FakePrompts& prompts = hp->prompts;
  // Clears what building the PC recorded, so a "file" event below could only come from
  // ForceFolder.
  h.ClearEvents();
  EXPECT_TRUE(runner.ForceFolder(L"C:\\A", L"설치"));
  EXPECT_TRUE(h.Events("file").empty()) << "an existing folder is not created again";
  // Creates two missing levels in one call and accepts the closing backslash.
  EXPECT_TRUE(runner.ForceFolder(L"C:\\A\\B\\C\\", L"설치"));
  EXPECT_TRUE(h.pc().FolderExists(L"C:\\A\\B\\C"));
  // The PC has no drive Q:, so creation must fail. The display name decides whether the user hears
  // of it: empty returns false silently, and a name gives one error box.
  EXPECT_FALSE(runner.ForceFolder(L"Q:\\X", L""));
  EXPECT_EQ(prompts.boxes(), 0u) << "no display name: no message";
  EXPECT_FALSE(runner.ForceFolder(L"Q:\\X", L"설치"));
  ASSERT_EQ(prompts.boxes(), 1u);
  ASSERT_EQ(prompts.errors.size(), 1u);
  // Error 3 is the Windows code for a path not found; its system text follows the runner's own
  // line.
  EXPECT_EQ(prompts.errors[0], L"설치 폴더를 만들 수 없습니다.\r" + h.pc().SystemErrorText(3));
}

TEST(DeleteFolder, ContentsOrWholeAndNeverARoot) {
  auto hp = Pc(MachineBuilder().File(L"C:\\T\\7ZipSfx.000\\a.txt", "x").File(L"C:\\T\\7ZipSfx.000\\sub\\b.txt", "y").File(L"C:\\keep.txt", "z"));
  Harness& h = hp->h;
  setup::Runner& runner = hp->runner;
  // With false the contents go, subfolders included, and the folder itself stays; with true the
  // folder goes as well.
  EXPECT_TRUE(runner.DeleteFolder(L"C:\\T\\7ZipSfx.000", false));
  EXPECT_TRUE(h.pc().FolderExists(L"C:\\T\\7ZipSfx.000"));
  EXPECT_TRUE(h.pc().ListFolder(L"C:\\T\\7ZipSfx.000\\*.*").size() <= 2u) << "only . and .. are left";
  EXPECT_TRUE(runner.DeleteFolder(L"C:\\T\\7ZipSfx.000", true));
  EXPECT_FALSE(h.pc().FolderExists(L"C:\\T\\7ZipSfx.000"));
  // An empty name, a drive root with or without its backslash, and a bare relative name are
  // refused in both modes. The two checks after the loop confirm that nothing on C: was deleted on
  // the way to that refusal.
  for (const wchar_t* bad : {L"", L"C:\\", L"C:", L"T"}) {
    EXPECT_FALSE(runner.DeleteFolder(bad, false)) << testing::PrintToString(bad);
    EXPECT_FALSE(runner.DeleteFolder(bad, true)) << testing::PrintToString(bad);
  }
  EXPECT_TRUE(h.pc().FileExists(L"C:\\keep.txt"));
  EXPECT_TRUE(h.pc().FolderExists(L"C:\\Windows\\system32"));
}
