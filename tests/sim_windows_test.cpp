// Top-level windows and messages on the simulated PC: windows of machine.ini and of running
// simulated programs, end requests answered or ignored, installer dialogs and their buttons.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "support/machine_builder.h"

namespace {

constexpr uint32_t kWmClose = 0x10, kWmQueryEndSession = 0x11, kBmClick = 0xF5;
constexpr int kSwHide = 0, kSwShow = 5;

const wchar_t kDialogInstaller[] =
    L"signed=yes\nwindow=SoftForum POS INSTALL\nbutton=예(&Y)|6|3010\nbutton=아니오(&N)|7\n"
    L"button=취소|2|1602|noeffects\nexit=0\nfile=C:\\Windows\\system32\\sfkey.dll|1.0.0.1\n";

plat::ProcessHandle Start(sim::SimPlatform& pc, const std::wstring& file) {
  plat::ProcessHandle h;
  EXPECT_TRUE(pc.ShellExecute(file, L"", false, h)) << text::ToUtf8(file);
  return h;
}

std::vector<std::wstring> Captions(sim::SimPlatform& pc) {
  std::vector<std::wstring> out;
  for (const auto& w : pc.EnumTopWindows()) out.push_back(w.caption);
  return out;
}

}  // namespace

TEST(SimWindows, MachineIniWindowsAnswerOrIgnoreEndRequests) {
  auto pc = MachineBuilder()
                .Running(L"CorvelMartPOS.exe")
                .Held(L"D:\\POS\\CorvelMartPOS.exe", L"CorvelMartPOS.exe")
                .Window(L"Tavelo 판매", L"TCorvelPOSForm", L"CorvelMartPOS.exe", L"", {{L"EndRequest", L"ignores"}})
                .Window(L"CorvelMart", L"TCorvelMartForm", L"CorvelMart.exe")
                .Held(L"D:\\POS\\CorvelMart.exe", L"CorvelMart.exe")
                .Window(L"알림", L"#32770", L"")
                .Window(L"", L"Shell_TrayWnd", L"")
                .Drive(L'D', "fixed")
                .Open();
  EXPECT_EQ(Captions(*pc), (std::vector<std::wstring>{L"알림", L"CorvelMart", L"Tavelo 판매"}))
      << "titled windows only, newest first";
  EXPECT_TRUE(pc->IsRunning(L"CorvelMart.exe")) << "a window's owner runs";

  uintptr_t pos = pc->FindWindow(L"", L"tavelo 판매");
  ASSERT_NE(pos, 0u) << "by caption alone, any letter case";
  EXPECT_EQ(pc->FindWindow(L"TCorvelPOSForm", L""), pos) << "by class alone";
  EXPECT_EQ(pc->FindWindow(L"TCorvelPOSForm", L"CorvelMart"), 0u) << "both must match";
  EXPECT_EQ(pc->SendMessage(pos, kWmQueryEndSession, 0, 0), 0);
  EXPECT_TRUE(pc->IsRunning(L"CorvelMartPOS.exe")) << "it ignores the request";
  EXPECT_TRUE(pc->IsHeld(L"D:\\POS\\CorvelMartPOS.exe"));

  uintptr_t mart = pc->FindWindow(L"TCorvelMartForm", L"CorvelMart");
  EXPECT_EQ(pc->SendMessage(mart, kWmQueryEndSession, 0, 0), 1);
  EXPECT_FALSE(pc->IsRunning(L"CorvelMart.exe"));
  EXPECT_FALSE(pc->IsHeld(L"D:\\POS\\CorvelMart.exe")) << "its files are released";
  EXPECT_EQ(pc->FindWindow(L"", L"CorvelMart"), 0u) << "its window went with it";
  EXPECT_EQ(pc->SendMessage(mart, kWmQueryEndSession, 0, 0), 0) << "a closed window answers nothing";
  EXPECT_EQ(pc->LastError(), 1400u);

  uintptr_t box = pc->FindWindow(L"#32770", L"");
  pc->SendMessage(box, kWmClose, 0, 0);
  EXPECT_EQ(pc->FindWindow(L"#32770", L""), 0u) << "an ownerless window closes";
}

TEST(SimWindows, InstallerDialogWaitsForItsButton) {
  struct Case {
    const char* what;
    const wchar_t* button;
    uint32_t exit;
    bool effects;
  } cases[] = {
      {"No: the program's exit code, effects applied", L"아니오(&N)", 0, true},
      {"Yes: the button's exit code", L"예(&Y)", 3010, true},
      {"Cancel: no effects", L"취소", 1602, false},
  };
  for (const auto& c : cases) {
    auto pc = MachineBuilder().Program(L"C:\\src\\SFSetup.exe", kDialogInstaller).Open();
    plat::ProcessHandle h = Start(*pc, L"C:\\src\\SFSetup.exe");
    EXPECT_FALSE(pc->WaitProcess(h, 60 * 60 * 1000)) << c.what << ": waits while nobody answers";
    auto windows = pc->EnumTopWindows();
    ASSERT_EQ(windows.size(), 1u) << c.what;
    EXPECT_EQ(windows[0].className, L"#32770");
    EXPECT_TRUE(windows[0].visible);
    uintptr_t dialog = windows[0].handle;

    EXPECT_TRUE(pc->ShowWindow(dialog, kSwHide)) << "it was visible";
    EXPECT_FALSE(pc->EnumTopWindows()[0].visible);
    EXPECT_FALSE(pc->ShowWindow(dialog, kSwHide)) << "no longer visible";
    EXPECT_EQ(pc->FindChildWindow(dialog, L"Button", L"없는 단추"), 0u);
    uintptr_t button = pc->FindChildWindow(dialog, L"Button", c.button);
    ASSERT_NE(button, 0u) << c.what;
    pc->SendMessage(button, kBmClick, 0, 0);  // a hidden dialog's button still works
    EXPECT_TRUE(pc->WaitProcess(h, 50)) << c.what;
    EXPECT_EQ(pc->ProcessExitCode(h), c.exit) << c.what;
    EXPECT_EQ(pc->FileExists(L"C:\\Windows\\system32\\sfkey.dll"), c.effects) << c.what;
    EXPECT_TRUE(pc->EnumTopWindows().empty()) << c.what;
  }
}

TEST(SimWindows, ShowAndProgramWindowsOfPlainPrograms) {
  auto pc = MachineBuilder().Program(L"C:\\src\\tool.exe", L"window=Tool\nruns=1000\nendrequest=ignores").Open();
  plat::ProcessHandle h = Start(*pc, L"C:\\src\\tool.exe");
  uintptr_t w = pc->FindWindow(L"tool.exe", L"Tool");
  ASSERT_NE(w, 0u) << "a plain program's window class is its image name";
  pc->ShowWindow(w, kSwHide);
  EXPECT_FALSE(pc->ShowWindow(w, kSwShow));
  EXPECT_TRUE(pc->EnumTopWindows()[0].visible);
  pc->SendMessage(w, kWmQueryEndSession, 0, 0);
  EXPECT_NE(pc->FindWindow(L"", L"Tool"), 0u) << "ignored";
  EXPECT_TRUE(pc->WaitProcess(h, 1000));
  EXPECT_EQ(pc->FindWindow(L"", L"Tool"), 0u) << "gone when the program ends by its time";
}

TEST(SimWindows, SavedWindowsReopenAsTheyWereLeft) {
  auto pc = MachineBuilder()
                .Window(L"POS Security", L"#32770", L"SCSetup.exe", L"OK:1")
                .Window(L"Tavelo 판매", L"TPos", L"CorvelMartPOS.exe", L"", {{L"EndRequest", L"ignores"}})
                .Window(L"Gone", L"#32770", L"")
                .Program(L"C:\\src\\tool.exe", L"window=Tool\nruns=forever")
                .Open();
  pc->DeleteFolderWhenClosed();
  Start(*pc, L"C:\\src\\tool.exe");
  pc->SendMessage(pc->FindWindow(L"", L"Gone"), kWmClose, 0, 0);
  uintptr_t security = pc->FindWindow(L"", L"POS Security");
  pc->ShowWindow(security, kSwHide);
  ASSERT_TRUE(pc->Save());

  std::string error;
  auto again = sim::SimPlatform::Open(pc->ProfileFolder(), error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(Captions(*again), (std::vector<std::wstring>{L"Tool", L"Tavelo 판매", L"POS Security"}));
  const auto& decl = again->DeclaredWindows();
  ASSERT_EQ(decl.size(), 3u);
  EXPECT_FALSE(decl[0].visible);
  EXPECT_EQ(decl[0].buttonIds, std::vector<int>{1});
  EXPECT_TRUE(decl[1].ignoresEndRequest);
  EXPECT_EQ(decl[2].owner, L"tool.exe");
  // The dialog's button still ends its owner after the round trip.
  uintptr_t ok = again->FindChildWindow(again->FindWindow(L"", L"POS Security"), L"Button", L"OK");
  again->SendMessage(ok, kBmClick, 0, 0);
  EXPECT_FALSE(again->IsRunning(L"SCSetup.exe"));
}

TEST(SimWindows, MalformedWindowsAreRefused) {
  struct Case {
    const char* what;
    std::wstring key, value;
  } cases[] = {
      {"a button id that is no number", L"Buttons", L"예:yes"},
      {"an end request word", L"EndRequest", L"maybe"},
      {"a visibility word", L"Visible", L"half"},
  };
  for (const auto& c : cases)
    EXPECT_THROW(MachineBuilder().Window(L"X", L"#32770", L"", L"", {{c.key, c.value}}).Open(), std::runtime_error) << c.what;
  std::wstring why;
  for (const wchar_t* bad : {L"button=예", L"button=|6", L"button=예|x", L"button=예|6|0|later", L"endrequest=never"})
    EXPECT_FALSE(sim::ParseSimProgram(std::wstring(L"#sim-program\n") + bad, why)) << text::ToUtf8(bad);
}
