// The installer dialog watcher on the 500 ms timer, against dialogs of the simulated PC.
#include <gtest/gtest.h>

#include "app/dialog_watcher.h"
#include "platform/text.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"
#include "ui/headless/headless_host.h"

using setup::TWindowList;
using testing_support::Harness;

namespace {

// A main window whose security-module list has the module chosen.
void Prepare(Harness& h, int module) {
  // The module index is set last, after FormCreate and the call that fills the lists, so neither
  // of them can replace the choice a test makes.
  h.NewForm().FormCreate(&h.form());
  h.form().FillCaptionsAndLists();
  h.form().VanSecurityModuleComboBox->SetItemIndex(module);
}

// False means either a hidden window or no window with this caption, so a caller that must tell
// the two apart also asks FindWindow or IsRunning. The caption is compared whole, and the first
// match decides.
bool Visible(sim::SimPlatform& pc, const std::wstring& caption) {
  for (const auto& w : pc.EnumTopWindows())
    if (w.caption == caption) return w.visible;
  return false;
}

}  // namespace

// WatchedDialogFor is asked directly, without a form or a timer. An empty result means the dialog
// is left alone, which a null button stands for in the table. Module 1 with "SoftForum POS
// INSTALL" gives the No button and softForum true, while module 0 with the same title gives
// nothing.
TEST(DialogWatcher, WhichDialogForWhichModule) {
  struct Case {
    const char* what;
    int module;
    std::wstring title;
    const wchar_t* button;  // nullptr: left alone
    bool softForum;
  } cases[] = {
      {"no security module", 0, L"SoftForum POS INSTALL", nullptr, false},
      {"SoftForum", 1, L"SoftForum POS INSTALL", L"아니오(&N)", true},
      {"SoftForum ignores SoftCamp's dialog", 1, L"POS Security", nullptr, false},
      {"SoftCamp", 2, L"SoftCamp POS Security 설치", L"OK", false},
      {"SoftCamp for PS/2", 3, L"POS Security", L"OK", false},
      {"SoftCamp ignores SoftForum's dialog", 2, L"POS INSTALL", nullptr, false},
      {"titles match with their case", 1, L"pos install", nullptr, false},
      {"nothing chosen", -1, L"POS INSTALL", nullptr, false},
  };
  for (const auto& c : cases) {
    auto d = setup::WatchedDialogFor(c.module, c.title);
    ASSERT_EQ(d.has_value(), c.button != nullptr) << c.what;
    // Cases that expect no dialog stop here: their button is null and must not reach the string
    // comparison below.
    if (!d) continue;
    EXPECT_EQ(std::wstring(d->button), c.button) << c.what;
    EXPECT_EQ(d->softForum, c.softForum) << c.what;
  }
}

// Of three windows one is collected. The first has no caption and is skipped, the second is kept
// although its last field is false, and the third has no list to go to. The callback still returns
// true each time, so a skipped window does not end the enumeration.
TEST(DialogWatcher, CollectsTitledWindowsOnly) {
  std::vector<TWindowList> list;
  EXPECT_TRUE(setup::CollectTopWindows({0x10, L"", L"Shell_TrayWnd", true}, &list));
  EXPECT_TRUE(setup::CollectTopWindows({0x20, L"POS INSTALL", L"#32770", false}, &list));
  EXPECT_TRUE(setup::CollectTopWindows({0x30, L"x", L"#32770", true}, nullptr));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Handle, 0x20u);
  EXPECT_EQ(list[0].Caption, L"POS INSTALL");
}

TEST(DialogWatcher, OneTickHidesAndPresses) {
  struct Case {
    const char* what;
    int module;
    std::wstring caption, buttons;
    bool hidden, pressed, softForum;
  } cases[] = {
      {"no module: nothing happens", 0, L"SoftForum POS INSTALL", L"예(&Y):6|아니오(&N):7", false, false, false},
      {"SoftForum: No is pressed", 1, L"SoftForum POS INSTALL", L"예(&Y):6|아니오(&N):7", true, true, true},
      {"SoftCamp: OK is pressed", 2, L"SoftCamp POS Security", L"OK:1", true, true, false},
      {"SoftCamp leaves SoftForum's dialog", 3, L"SoftForum POS INSTALL", L"아니오(&N):7", false, false, false},
      {"without its button the dialog is only hidden", 1, L"POS INSTALL", L"확인:1", true, false, false},
  };
  for (const auto& c : cases) {
    // Each case gets its own PC with one dialog owned by VendorSetup.exe. A pressed button shows
    // as that program having ended, a dialog that was merely hidden as the program still running.
    Harness h(MachineBuilder().Window(c.caption, L"#32770", L"VendorSetup.exe", c.buttons).Open());
    Prepare(h, c.module);
    // Calling the handler directly makes exactly one tick, with no clock involved.
    h.form().TimerTimer(h.form().Timer);
    bool open = h.pc().FindWindow(L"#32770", c.caption) != 0;
    EXPECT_EQ(!open || !Visible(h.pc(), c.caption), c.hidden) << c.what;
    EXPECT_EQ(!h.pc().IsRunning(L"VendorSetup.exe"), c.pressed) << c.what;
    EXPECT_EQ(h.form().probe.SoftForumInstalled, c.softForum) << c.what;
    EXPECT_EQ(h.form().run.ProcessList->size(), 1u) << c.what;
  }
}

TEST(DialogWatcher, OneButtonPerTickAndHiddenDialogsArePassedOver) {
  Harness h(MachineBuilder()
                .Window(L"POS Security 1", L"#32770", L"First.exe", L"OK:1")
                .Window(L"POS Security 2", L"#32770", L"Second.exe", L"OK:1")
                .Window(L"POS Security 3", L"#32770", L"Third.exe", L"닫기:2")
                .Open());
  Prepare(h, 2);
  // With windows 3, 2, 1 in that order, the first tick hides 3, presses OK on 2 and stops there;
  // the second skips the hidden 3 and reaches 1.
  h.form().TimerTimer(h.form().Timer);
  // The newest window comes first: it has no OK, so it is hidden and the next one is pressed.
  EXPECT_TRUE(h.pc().IsRunning(L"Third.exe"));
  EXPECT_FALSE(Visible(h.pc(), L"POS Security 3"));
  EXPECT_FALSE(h.pc().IsRunning(L"Second.exe"));
  EXPECT_TRUE(h.pc().IsRunning(L"First.exe")) << "one press per tick";
  h.form().TimerTimer(h.form().Timer);
  EXPECT_FALSE(h.pc().IsRunning(L"First.exe")) << "the other at the next tick, the hidden one passed over";
  EXPECT_TRUE(h.pc().IsRunning(L"Third.exe"));
  EXPECT_NE(h.pc().FindWindow(L"", L"POS Security 3"), 0u);
}

TEST(DialogWatcher, AnswersTheInstallerTheSetupWaitsFor) {
  Harness h(MachineBuilder()
                .Program(L"C:\\src\\SFSetup.exe",
                         L"signed=yes\nwindow=SoftForum POS INSTALL\nbutton=예(&Y)|6|3010\nbutton=아니오(&N)|7\n"
                         L"file=C:\\Windows\\system32\\sfkey.dll|1.0.0.1\n")
                .Open());
  Prepare(h, 1);
  ui::HeadlessHost timers;
  // RunProgram waits for the installer, and the installer waits for an answer to its dialog. The
  // pump hook breaks that circle: while the wait pumps, timers due by the virtual clock fire, the
  // watcher presses No, and the installer can write its file and end. Without the hook no tick
  // would come during the wait.
  h.pc().onPump = [&] { timers.FireDueTimers(h.form(), h.pc().VirtualNow()); };
  h.form().Timer->enabled = true;
  uint64_t before = h.pc().VirtualNow();
  EXPECT_TRUE(h.form().runner.RunProgram(L"C:\\src\\SFSetup.exe", L"", L"", false, true));
  EXPECT_LE(h.pc().VirtualNow() - before, 1050u) << "answered at the first tick";
  EXPECT_TRUE(h.form().probe.SoftForumInstalled);
  EXPECT_TRUE(h.pc().FileExists(L"C:\\Windows\\system32\\sfkey.dll")) << "the installer went on";
  EXPECT_TRUE(h.pc().EnumTopWindows().empty());
}
