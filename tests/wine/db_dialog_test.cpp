// The database server settings dialog as a real modal window over the real main window (run
// under Wine with a display):  db_dialog_test [FILTER]
//                              db_dialog_test show RECTFILE SECONDS
// The test cases play the user from a thread timer, which also ticks inside the dialog's and the
// message boxes' own loops: keys posted to the focused control, text put into the boxes, the
// close box, the questions answered. The server is a connection double.
// "show" fills the main window and shows the dialog with 127.0.0.1 / CorvelMart for a screenshot:
// it writes the main window's screen rectangle ("x y width height") into RECTFILE once it is
// painted, and ends the program after SECONDS.
#include "platform/win32/windows_api.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>

#include "app/setup_main.h"
#include "db/db_config_form.h"
#include "platform/win32/win32_platform.h"
#include "tests/wine/win_text.h"
#include "tests/wine/wine_check.h"
#include "ui/win32/win32_host.h"

namespace {

// A server that answers or refuses; remembers the logins it saw.
struct ServerDouble {
  bool answers = true;
  std::vector<plat::SqlLogin> logins;
};

class ConnectionDouble : public plat::SqlConnection {
 public:
  explicit ConnectionDouble(ServerDouble& s) : s_(s) {}
  bool Open(const plat::SqlLogin& login) override {
    s_.logins.push_back(login);
    open_ = s_.answers;
    return open_;
  }
  bool Close() override {
    open_ = false;
    return true;
  }
  bool IsOpen() const override { return open_; }
  bool Execute(const std::wstring&) override { return false; }
  std::wstring ErrorText() const override { return open_ ? L"" : L"[DBNETLIB]SQL Server does not exist or access denied."; }

 private:
  ServerDouble& s_;
  bool open_ = false;
};

// A step of the user: true once it is done (false: try again at the next tick).
using Step = std::function<bool()>;

std::deque<Step> g_steps;
DWORD g_stepSince = 0;
const DWORD kStepPatienceMs = 15000;

void CALLBACK PlayStep(HWND, UINT, UINT_PTR, DWORD) {
  if (g_steps.empty()) return;
  if (GetTickCount() - g_stepSince > kStepPatienceMs) {
    std::printf("a step of the user waited %lu ms for the window: giving up\n", static_cast<unsigned long>(kStepPatienceMs));
    std::printf("0 passed, 1 failed\n");
    std::fflush(stdout);
    ExitProcess(3);
  }
  Step step = g_steps.front();
  if (!step()) return;
  g_steps.pop_front();
  g_stepSince = GetTickCount();
}

using winetext::ClassOf;
std::wstring TextOf(HWND h) { return winetext::WindowText(h); }

struct BoxSearch {
  HWND found = nullptr;
};
BOOL CALLBACK FindBox(HWND h, LPARAM lp) {
  if (ClassOf(h) == L"#32770" && IsWindowVisible(h)) {
    reinterpret_cast<BoxSearch*>(lp)->found = h;
    return FALSE;
  }
  return TRUE;
}
// The message box this thread shows now, if any.
HWND OpenBox() {
  BoxSearch s;
  EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The static text of a message box.
std::wstring BoxText(HWND box) {
  std::wstring text;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (ClassOf(c) == L"Static" && TextOf(c).size() > text.size()) text = TextOf(c);
  return text;
}

// The main window object on the real backend and window, and the dialog over it.
struct Setup {
  win32::Win32Platform platform;
  plat::MemorySink events;
  plat::Journal journal;
  std::unique_ptr<setup::TSetupMainForm> form;
  std::unique_ptr<ui::Win32Host> host;
  std::unique_ptr<setup::TSetupDBConfigForm> dialog;
  ServerDouble server;
  HWND dialogWindow = nullptr;
  std::vector<std::wstring> boxesSeen;  // "caption|text|owner is the dialog"

  Setup() {
    journal.AddSink(&events);
    platform.SetJournal(&journal);
    setup::Settings settings;
    settings.databasePassword = L"Wine-dialog-Pw1";
    form = std::make_unique<setup::TSetupMainForm>(platform, settings, std::vector<std::wstring>{});
    ui::Win32HostOptions options;
    options.applicationTitle = L"CorvelMart Setup";
    options.onWindowCreated = [this](HWND w) { platform.SetOwnerWindow(w); };
    host = std::make_unique<ui::Win32Host>(GetModuleHandleW(nullptr), options);
    form->SetHost(host.get());
    host->Show(*form);
    // The technician works in the main window when the dialog comes (the windows of an earlier
    // case are gone, and without a window manager nothing gives the new one the foreground).
    SetForegroundWindow(host->mainWindow());
    dialog = std::make_unique<setup::TSetupDBConfigForm>(form->platform(), form->settings(), form->host());
    dialog->ConnectionFactory = [this] { return std::make_unique<ConnectionDouble>(server); };
  }
  ~Setup() {
    dialog.reset();
    host.reset();
    platform.SetOwnerWindow(nullptr);
  }

  HWND Main() const { return host->mainWindow(); }
  HWND Of(const ui::Control* c) const { return dialogWindow ? reinterpret_cast<HWND>(GetDlgItemFor(c)) : nullptr; }
  // The real child of the dialog for a model control, found by its text or place.
  HWND GetDlgItemFor(const ui::Control* c) const {
    for (HWND h = GetWindow(dialogWindow, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
      RECT r;
      GetWindowRect(h, &r);
      MapWindowPoints(HWND_DESKTOP, dialogWindow, reinterpret_cast<POINT*>(&r), 2);
      if (r.left == c->bounds.left && r.top == c->bounds.top) return h;
    }
    return nullptr;
  }

  // Which control a window is, for the checks: the model name, or its class and owner.
  std::wstring NameOf(HWND h) const {
    if (!h) return L"(no focus)";
    for (const ui::Control* c : dialog->AllControls())
      if (Of(c) == h) return c->name();
    return ClassOf(h) + (h == dialogWindow ? L" (the dialog)" : h == Main() ? L" (the main window)" : L"");
  }

  // Runs the steps while the dialog is shown; the first step waits for its window.
  bool ShowWith(const std::wstring& ip, const std::wstring& name, std::vector<Step> steps) {
    dialog->DBIP = ip;
    dialog->DBName = name;
    g_steps.clear();
    g_steps.push_back([this] {
      dialogWindow = dialog->host() ? reinterpret_cast<HWND>(dialog->host()->OwnerHandle()) : nullptr;
      return dialogWindow && IsWindowVisible(dialogWindow);
    });
    for (auto& s : steps) g_steps.push_back(std::move(s));
    g_stepSince = GetTickCount();
    UINT_PTR timer = SetTimer(nullptr, 0, 40, PlayStep);
    bool ok = dialog->ShowModal();
    KillTimer(nullptr, timer);
    CHECK(g_steps.empty());
    return ok;
  }

  // Answers the open message box (once there is one) and notes what it was.
  Step Answer(int button) {
    return [this, button] {
      HWND box = OpenBox();
      if (!box) return false;
      boxesSeen.push_back(TextOf(box) + L"|" + BoxText(box) + L"|" + (GetWindow(box, GW_OWNER) == dialogWindow ? L"owned by the dialog" : L"other owner"));
      PostMessageW(box, WM_COMMAND, button, 0);
      return true;
    };
  }
  Step Key(UINT vk) {
    return [vk] {
      if (OpenBox()) return false;
      HWND focus = GetFocus();
      if (!focus) return false;
      PostMessageW(focus, WM_KEYDOWN, vk, 1);
      PostMessageW(focus, WM_KEYUP, vk, 0xC0000001);
      return true;
    };
  }
  Step Type(ui::Edit* edit, const std::wstring& text) {
    return [this, edit, text] {
      HWND h = Of(edit);
      if (!h) return false;
      SetFocus(h);
      SetWindowTextW(h, text.c_str());  // the box notifies its parent, as typing does
      return true;
    };
  }
  Step Check(std::function<void()> f) {
    return [f] {
      if (OpenBox()) return false;
      f();
      return true;
    };
  }
};

TEST_CASE("dialog: a modal window over the main window, laid out and coloured, with its own caption") {
  Setup s;
  bool mainDisabled = false, owned = false;
  RECT dialogRect{}, mainRect{};
  ui::Bounds ipPlace, okPlace;
  LONG_PTR okStyle = 0;
  bool okEnabled = true;
  uint32_t back = 0, shape = 0, edge = 0;
  auto pixel = [](HWND h, int x, int y) {
    RedrawWindow(h, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = GetDCEx(h, nullptr, DCX_CACHE);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(h, dc);
    return static_cast<uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
  };
  auto place = [&s](HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    MapWindowPoints(HWND_DESKTOP, s.dialogWindow, reinterpret_cast<POINT*>(&r), 2);
    return ui::Bounds{r.left, r.top, r.right - r.left, r.bottom - r.top};
  };
  std::wstring caption;
  RECT client{};
  bool ok = s.ShowWith(L"", L"", {s.Check([&] {
                                    caption = TextOf(s.dialogWindow);
                                    GetClientRect(s.dialogWindow, &client);
                                    mainDisabled = !IsWindowEnabled(s.Main());
                                    owned = GetWindow(s.dialogWindow, GW_OWNER) == s.Main();
                                    GetWindowRect(s.dialogWindow, &dialogRect);
                                    GetWindowRect(s.Main(), &mainRect);
                                    ipPlace = place(s.Of(s.dialog->DBIPEdit));
                                    okPlace = place(s.Of(s.dialog->OKButton));
                                    okStyle = GetWindowLongPtrW(s.Of(s.dialog->OKButton), GWL_STYLE);
                                    okEnabled = IsWindowEnabled(s.Of(s.dialog->OKButton)) != FALSE;
                                    back = pixel(s.dialogWindow, 5, 5);
                                    shape = pixel(s.dialogWindow, 30, 40);
                                    edge = pixel(s.dialogWindow, 20, 21);
                                  }),
                                  s.Check([&] { PostMessageW(s.dialogWindow, WM_CLOSE, 0, 0); }), s.Answer(IDYES)});
  CHECK(!ok);
  CHECK_EQ(caption, std::wstring(L"데이터베이스 설정"));
  CHECK_EQ(client.right, 380L);
  CHECK_EQ(client.bottom, 215L);
  CHECK(mainDisabled);
  CHECK(owned);
  CHECK(std::abs((dialogRect.left + dialogRect.right) - (mainRect.left + mainRect.right)) <= 1);
  CHECK(std::abs((dialogRect.top + dialogRect.bottom) - (mainRect.top + mainRect.bottom)) <= 1);
  CHECK_EQ(ipPlace.left, 155);
  CHECK_EQ(ipPlace.top, 60);
  CHECK_EQ(ipPlace.width, 150);
  CHECK_EQ(okPlace.left, 170);
  CHECK_EQ(okPlace.top, 171);
  CHECK_EQ(okPlace.width, 90);
  CHECK_EQ(okPlace.height, 28);
  CHECK_EQ(okStyle & 0xF, static_cast<LONG_PTR>(BS_DEFPUSHBUTTON));
  CHECK(!okEnabled);
  CHECK_EQ(back, 0x7E7E7Eu);
  CHECK_EQ(shape, 0x6E6E6Eu);
  CHECK_EQ(edge, 0x575757u);
  CHECK_EQ(s.boxesSeen.size(), 1u);
  if (!s.boxesSeen.empty())
    CHECK_EQ(s.boxesSeen[0], std::wstring(L"데이터베이스 설정|데이터베이스 설정을 하지 않고 종료하시겠습니까?\r\r그냥 종료할 경우 기본값(127.0.0.1 - CorvelMart)으로 설정됩니다.|owned by the dialog"));
  CHECK(IsWindowEnabled(s.Main()));
}

TEST_CASE("dialog: Enter in the filled server box presses OK; the test goes to port 4171") {
  Setup s;
  std::wstring focusAtShow;
  bool ok = s.ShowWith(L"127.0.0.1", L"CorvelMart", {s.Check([&] { focusAtShow = s.NameOf(GetFocus()); }), s.Key(VK_RETURN)});
  CHECK(ok);
  CHECK_EQ(focusAtShow, std::wstring(L"DBIPEdit"));
  CHECK_EQ(s.server.logins.size(), 1u);
  if (!s.server.logins.empty()) {
    CHECK_EQ(s.server.logins[0].host, std::wstring(L"127.0.0.1"));
    CHECK_EQ(s.server.logins[0].port, 4171);
    CHECK_EQ(s.server.logins[0].user, std::wstring(L"zividu"));
  }
  CHECK(s.boxesSeen.empty());
}

TEST_CASE("dialog: arrows and Enter move the focus while OK is disabled; typing enables OK; Esc asks, No stays") {
  Setup s;
  std::wstring afterDown, afterUp, afterEnter;
  bool okAfterBoth = false, stillShown = false;
  bool ok = s.ShowWith(L"", L"",
                       {s.Key(VK_DOWN), s.Check([&] { afterDown = s.NameOf(GetFocus()); }), s.Key(VK_UP), s.Check([&] { afterUp = s.NameOf(GetFocus()); }),
                        s.Type(s.dialog->DBIPEdit, L"SHOP-DB"), s.Key(VK_RETURN), s.Check([&] { afterEnter = s.NameOf(GetFocus()); }),
                        s.Type(s.dialog->DBNameEdit, L"CorvelMart"),
                        s.Check([&] { okAfterBoth = IsWindowEnabled(s.Of(s.dialog->OKButton)) != FALSE; }), s.Key(VK_ESCAPE),
                        s.Answer(IDNO), s.Check([&] { stillShown = IsWindowVisible(s.dialogWindow) != FALSE; }), s.Key(VK_ESCAPE),
                        s.Answer(IDYES)});
  CHECK(!ok);
  CHECK_EQ(afterDown, std::wstring(L"DBNameEdit"));
  CHECK_EQ(afterUp, std::wstring(L"DBIPEdit"));
  CHECK_EQ(afterEnter, std::wstring(L"DBNameEdit"));
  CHECK(okAfterBoth);
  CHECK(stillShown);
  CHECK_EQ(s.boxesSeen.size(), 2u);
  CHECK(s.server.logins.empty());
  CHECK_EQ(s.dialog->DBIP, std::wstring(L""));
}

TEST_CASE("dialog: a server that does not answer asks; No puts the focus back in the server box, Yes takes the values") {
  Setup s;
  s.server.answers = false;
  std::wstring focusAfterNo;
  bool ok = s.ShowWith(L"10.0.0.99", L"CorvelMart",
                       {s.Key(VK_RETURN), s.Answer(IDNO), s.Check([&] { focusAfterNo = s.NameOf(GetFocus()); }), s.Key(VK_RETURN), s.Answer(IDYES)});
  CHECK(ok);
  CHECK_EQ(focusAfterNo, std::wstring(L"DBIPEdit"));
  CHECK_EQ(s.dialog->DBIP, std::wstring(L"10.0.0.99"));
  CHECK_EQ(s.server.logins.size(), 2u);
  CHECK_EQ(s.boxesSeen.size(), 2u);
  if (s.boxesSeen.size() == 2)
    CHECK_EQ(s.boxesSeen[0], std::wstring(L"데이터베이스 설정|입력한 데이터베이스 서버로 접속할 수 없습니다.\r입력한 값을 그냥 적용하시겠습니까?|owned by the dialog"));
  CHECK(IsWindowEnabled(s.Main()));
}

void CALLBACK EndProgram(HWND, UINT, UINT_PTR, DWORD) { ExitProcess(0); }

// The main window with its captions, and the dialog over it, for the screenshot.
int ShowForScreenshot(const wchar_t* rectFile, int seconds) {
  Setup s;
  s.form->FillCaptionsAndLists();
  s.host->Sync(*s.form);
  static std::wstring file = rectFile;
  static HWND main = s.Main();
  g_steps.clear();
  g_steps.push_back([] {
    RedrawWindow(main, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT r;
    GetWindowRect(main, &r);
    char line[64];
    int n = std::snprintf(line, sizeof line, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    winetest::WriteBytes(file, std::string(line, static_cast<size_t>(n)));
    return true;
  });
  SetTimer(nullptr, 0, static_cast<UINT>(seconds) * 1000, EndProgram);
  s.dialog->DBIP = L"127.0.0.1";
  s.dialog->DBName = L"CorvelMart";
  g_stepSince = GetTickCount();
  SetTimer(nullptr, 0, 1500, PlayStep);
  s.dialog->ShowModal();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  if (argc == 4 && std::wstring(argv[1]) == L"show") return ShowForScreenshot(argv[2], _wtoi(argv[3]));
  std::string filter;
  if (argc > 1)
    for (const wchar_t* p = argv[1]; *p; ++p) filter.push_back(static_cast<char>(*p));
  return winetest::RunAll(filter);
}
