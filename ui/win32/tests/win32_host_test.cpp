// The Win32 window host against real windows (run under Wine with a display): places, styles,
// pushing the model, user actions coming back, re-entrant handlers, timers, cursor, painting.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "tests/wine/wine_check.h"
#include "ui/win32/win32_host.h"

namespace {

constexpr ui::Color kGrey = ui::Rgb(0x7E, 0x7E, 0x7E);
constexpr ui::Color kCaption = ui::Rgb(0xEE, 0xEE, 0xEE);

// A window laid out like the setup's: banner with a title, a panel with a check box row, a list,
// a folder box and a bevel, buttons below, and a hidden progress panel over the panel.
struct Fixture {
  ui::Form form{L"TestForm"};
  ui::Image* banner;
  ui::Label* title;
  ui::Panel* panel;
  ui::CheckBox* box;
  ui::Label* boxCaption;
  ui::CheckBox* otherBox;
  ui::ComboBox* list;
  ui::Bevel* bevel;
  ui::Edit* folder;
  ui::Button* run;
  ui::Panel* progressPanel;
  ui::Shape* progressShape;
  ui::Label* progressLabel;
  ui::ProgressBar* bar;
  ui::Timer* timer;
  int boxClicks = 0, otherBoxClicks = 0, captionClicks = 0, listChanges = 0, closes = 0, ticks = 0;
  std::function<void()> onRun;
  std::vector<std::wstring> errors;
  std::unique_ptr<ui::Win32Host> host;

  Fixture() {
    form.clientWidth = 614;
    form.clientHeight = 412;
    form.bounds = {0, 0, 630, 450};
    form.color = kGrey;
    form.caption = L"TOVI Tavelo Mart Setup";
    banner = form.Add<ui::Image>(L"Banner", nullptr);
    banner->bounds = {0, 0, 614, 110};
    title = form.Add<ui::Label>(L"Title", nullptr);
    title->bounds = {20, 37, 0, 0};
    title->font = {L"Arial", 33, true, 0, false};
    title->caption = L"TOVI";
    panel = form.Add<ui::Panel>(L"Panel", nullptr);
    panel->bounds = {0, 110, 614, 249};
    panel->color = kGrey;
    box = form.Add<ui::CheckBox>(L"Box", panel);
    box->bounds = {25, 17, 17, 17};
    box->onClick = [this](ui::Control*) { ++boxClicks; };
    boxCaption = form.Add<ui::Label>(L"BoxCaption", panel);
    boxCaption->bounds = {50, 19, 0, 0};
    boxCaption->font = {L"돋움", 13, true, kCaption, true};
    boxCaption->caption = L"Tavelo 마트 관리 프로그램";
    boxCaption->onClick = [this](ui::Control*) {
      ++captionClicks;
      box->SetChecked(!box->checked());
    };
    otherBox = form.Add<ui::CheckBox>(L"OtherBox", panel);
    otherBox->bounds = {25, 47, 17, 17};
    otherBox->onClick = [this](ui::Control*) { ++otherBoxClicks; };
    list = form.Add<ui::ComboBox>(L"List", panel);
    list->bounds = {125, 135, 470, 21};
    list->dropDownCount = 11;
    list->color = ui::kColorWindow;
    list->items = {L"Microsoft SQL Server 2012 Express Edition", L"Microsoft SQL Server 2008 R2 Express Edition",
                   L"Microsoft SQL Server 2005 Express Edition SP4", L"Microsoft SQL Server 2000 MSDE SP4"};
    list->SetItemIndex(2);
    list->onChange = [this](ui::Control*) { ++listChanges; };
    bevel = form.Add<ui::Bevel>(L"Bevel", panel);
    bevel->bounds = {20, 200, 585, 2};
    folder = form.Add<ui::Edit>(L"Folder", panel);
    folder->bounds = {125, 220, 450, 21};
    folder->color = ui::kColorWindow;
    run = form.Add<ui::Button>(L"Run", nullptr);
    run->bounds = {406, 370, 90, 28};
    run->caption = L"설치";
    run->onClick = [this](ui::Control*) {
      if (onRun) onRun();
    };
    progressPanel = form.Add<ui::Panel>(L"ProgressPanel", nullptr);
    progressPanel->bounds = {102, 158, 420, 115};
    progressPanel->visible = false;
    progressPanel->color = ui::Rgb(0x6E, 0x6E, 0x6E);
    progressShape = form.Add<ui::Shape>(L"ProgressShape", progressPanel);
    progressShape->bounds = {0, 0, 420, 115};
    progressShape->color = ui::Rgb(0x6E, 0x6E, 0x6E);
    progressShape->penColor = ui::Rgb(0x57, 0x57, 0x57);
    progressShape->penWidth = 2;
    progressLabel = form.Add<ui::Label>(L"ProgressLabel", progressPanel);
    progressLabel->bounds = {25, 58, 370, 11};
    progressLabel->autoSize = false;
    progressLabel->font = {L"돋움", 11, false, kCaption, true};
    bar = form.Add<ui::ProgressBar>(L"Bar", progressPanel);
    bar->bounds = {25, 76, 370, 18};
    timer = form.Add<ui::Timer>(L"Timer", nullptr);
    timer->interval = 30;
    timer->onTimer = [this](ui::Control*) { ++ticks; };
    form.onClose = [this](bool&) { ++closes; };

    ui::Win32HostOptions options;
    options.applicationTitle = L"CorvelMart Setup";
    options.onHandlerError = [this](const std::wstring& text) { errors.push_back(text); };
    host = std::make_unique<ui::Win32Host>(GetModuleHandleW(nullptr), options);
    form.SetHost(host.get());
    host->Show(form);
    Pump(50);
  }

  HWND Of(const ui::Control* c) const { return host->WindowOf(c); }
  HWND Main() const { return host->mainWindow(); }

  static void Pump(DWORD ms) {
    DWORD until = GetTickCount() + ms;
    do {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      Sleep(5);
    } while (GetTickCount() < until);
  }
};

// The place of a child window in its parent's client area.
ui::Bounds PlaceOf(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::wstring TextOf(HWND hwnd) {
  wchar_t buf[512] = {};
  GetWindowTextW(hwnd, buf, 512);
  return buf;
}

LONG_PTR StyleOf(HWND hwnd) { return GetWindowLongPtrW(hwnd, GWL_STYLE); }

// The colour painted at a point of a window's client area, as 0xRRGGBB, read from the top-level
// window's surface (children included) once everything pending is painted.
class Pixels {
 public:
  explicit Pixels(HWND hwnd) : hwnd_(hwnd), root_(GetAncestor(hwnd, GA_ROOT)) {
    RedrawWindow(root_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    dc_ = GetDCEx(root_, nullptr, DCX_CACHE);  // no clipping of children
  }
  ~Pixels() { ReleaseDC(root_, dc_); }
  uint32_t At(int x, int y) const {
    POINT p{x, y};
    MapWindowPoints(hwnd_, root_, &p, 1);
    COLORREF c = GetPixel(dc_, p.x, p.y);
    return static_cast<uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
  }
  bool Any(uint32_t colour) const {
    RECT r;
    GetClientRect(hwnd_, &r);
    for (int y = 0; y < r.bottom; ++y)
      for (int x = 0; x < r.right; ++x)
        if (At(x, y) == colour) return true;
    return false;
  }

 private:
  HWND hwnd_, root_;
  HDC dc_;
};

uint32_t PixelAt(HWND hwnd, int x, int y) { return Pixels(hwnd).At(x, y); }
bool AnyPixelIs(HWND hwnd, uint32_t colour) { return Pixels(hwnd).Any(colour); }

TEST_CASE("main window: fixed outer size, centred, caption with system menu only, own task-bar button") {
  Fixture f;
  RECT r;
  GetWindowRect(f.Main(), &r);
  CHECK_EQ(r.right - r.left, 630L);
  CHECK_EQ(r.bottom - r.top, 450L);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  CHECK_EQ(r.left, work.left + (work.right - work.left - 630) / 2);
  CHECK_EQ(r.top, work.top + (work.bottom - work.top - 450) / 2);
  RECT client;
  GetClientRect(f.Main(), &client);
  CHECK_EQ(client.right, 614L);  // whatever the system's frame metrics
  CHECK_EQ(client.bottom, 412L);
  LONG_PTR style = StyleOf(f.Main());
  CHECK((style & WS_CAPTION) == WS_CAPTION);
  CHECK((style & WS_SYSMENU) != 0);
  CHECK((style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)) == 0);
  CHECK((GetWindowLongPtrW(f.Main(), GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0);
  CHECK(GetWindow(f.Main(), GW_OWNER) == nullptr);
  CHECK_EQ(TextOf(f.Main()), std::wstring(L"TOVI Tavelo Mart Setup"));
  MINMAXINFO info{};
  SendMessageW(f.Main(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  CHECK_EQ(info.ptMinTrackSize.x, 630L);
  CHECK_EQ(info.ptMaxTrackSize.y, 450L);
}

TEST_CASE("controls: real windows at the model's places with the right kinds") {
  Fixture f;
  for (const ui::Control* c : {static_cast<ui::Control*>(f.panel), static_cast<ui::Control*>(f.box),
                               static_cast<ui::Control*>(f.folder), static_cast<ui::Control*>(f.run),
                               static_cast<ui::Control*>(f.bevel), static_cast<ui::Control*>(f.banner)}) {
    ui::Bounds p = PlaceOf(f.Of(c));
    CHECK_EQ(p.left, c->bounds.left);
    CHECK_EQ(p.top, c->bounds.top);
    CHECK_EQ(p.width, c->bounds.width);
    CHECK_EQ(p.height, c->bounds.height);
  }
  CHECK(GetParent(f.Of(f.box)) == f.Of(f.panel));
  CHECK(f.Of(f.timer) == nullptr);
  // Labels size themselves to their text.
  ui::Bounds caption = PlaceOf(f.Of(f.boxCaption));
  CHECK_EQ(caption.left, 50);
  CHECK_EQ(caption.top, 19);
  CHECK(caption.width > 100 && caption.height >= 13);
  CHECK((StyleOf(f.Of(f.boxCaption)) & SS_NOTIFY) != 0);
  // A label of fixed size keeps its width and shows its whole line of text.
  ui::Bounds fixed = PlaceOf(f.Of(f.progressLabel));
  HDC dc = GetDC(f.Of(f.progressLabel));
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(f.Of(f.progressLabel), WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(f.Of(f.progressLabel), dc);
  CHECK_EQ(fixed.width, 370);
  CHECK(fixed.height >= 11 && fixed.height >= metrics.tmHeight);
  CHECK_EQ(TextOf(f.Of(f.box)), std::wstring());  // the caption is a label of its own
  CHECK_EQ(StyleOf(f.Of(f.box)) & BS_TYPEMASK, static_cast<LONG_PTR>(BS_CHECKBOX));
  CHECK_EQ(StyleOf(f.Of(f.bevel)) & SS_TYPEMASK, static_cast<LONG_PTR>(SS_ETCHEDHORZ));
  // The pick-only list: its closed field at the model's place, four rows when dropped down.
  HWND list = f.Of(f.list);
  CHECK_EQ(StyleOf(list) & 3, static_cast<LONG_PTR>(CBS_DROPDOWNLIST));
  RECT closed;
  GetWindowRect(list, &closed);
  CHECK_EQ(closed.right - closed.left, 470L);
  CHECK(closed.bottom - closed.top >= 18 && closed.bottom - closed.top <= 24);
  CHECK_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 4L);
  SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof parts;
  GetComboBoxInfo(list, &parts);
  RECT rows{};
  GetClientRect(parts.hwndList, &rows);
  SendMessageW(list, CB_SHOWDROPDOWN, FALSE, 0);
  int item = static_cast<int>(SendMessageW(list, CB_GETITEMHEIGHT, 0, 0));
  CHECK_EQ(rows.bottom / item, 4L);  // its four items, though it may show up to eleven
  // The panel's controls are stacked (and tabbed) in model order; the list's drop-down part does
  // not count as covering the controls below it.
  std::vector<HWND> stacked;
  for (HWND w = GetWindow(f.Of(f.panel), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) stacked.push_back(w);
  std::vector<HWND> model;
  for (const ui::Control* c : f.panel->children()) model.push_back(f.Of(c));
  CHECK(stacked == model);
  // The progress panel, when shown, lies over the main panel.
  f.progressPanel->visible = true;
  f.host->Sync(f.form);
  POINT centre{102 + 210, 158 + 30};
  ClientToScreen(f.Main(), &centre);
  HWND hit = WindowFromPoint(centre);
  CHECK(hit == f.Of(f.progressPanel) || IsChild(f.Of(f.progressPanel), hit));
}

TEST_CASE("sync: model state reaches the controls and pushing it raises no model event") {
  Fixture f;
  f.title->caption = L"TOVI 마트";
  f.otherBox->SetChecked(true);  // raises its own click in the model, once
  f.list->items.push_back(L"추가 항목");
  f.list->SetItemIndex(4);
  f.folder->caption = L"D:\\POS\\";
  f.folder->enabled = false;
  f.run->enabled = false;
  f.progressPanel->visible = true;
  f.bar->max = 5000000000LL;
  f.bar->position = 2500000000LL;
  f.form.systemMenu = false;
  f.host->Sync(f.form);
  CHECK_EQ(TextOf(f.Of(f.title)), std::wstring(L"TOVI 마트"));
  CHECK_EQ(SendMessageW(f.Of(f.otherBox), BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  CHECK_EQ(SendMessageW(f.Of(f.list), CB_GETCOUNT, 0, 0), 5L);
  CHECK_EQ(SendMessageW(f.Of(f.list), CB_GETCURSEL, 0, 0), 4L);
  CHECK_EQ(TextOf(f.Of(f.folder)), std::wstring(L"D:\\POS\\"));
  CHECK(!IsWindowEnabled(f.Of(f.folder)));
  CHECK(!IsWindowEnabled(f.Of(f.run)));
  CHECK(IsWindowVisible(f.Of(f.progressPanel)));
  CHECK(IsWindowVisible(f.Of(f.bar)));
  PBRANGE range{};
  SendMessageW(f.Of(f.bar), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  int pos = static_cast<int>(SendMessageW(f.Of(f.bar), PBM_GETPOS, 0, 0));
  CHECK(range.iHigh > 0);
  CHECK(pos * 2 == range.iHigh || pos * 2 == range.iHigh - 1);
  CHECK((StyleOf(f.Main()) & WS_SYSMENU) == 0);
  RECT client;
  GetClientRect(f.Main(), &client);
  CHECK(client.right == 614 && client.bottom == 412);  // the frame changed, the layout did not
  f.form.systemMenu = true;
  f.host->Sync(f.form);
  CHECK((StyleOf(f.Main()) & WS_SYSMENU) != 0);
  CHECK_EQ(f.otherBoxClicks, 1);  // the model's own click; the host added none
  CHECK_EQ(f.listChanges, 0);
  // A label that is drawn at once: the new text is there before any message is processed.
  f.progressLabel->caption = L"SQLEXPR_ADV_KOR.exe 받는 중...";
  f.progressLabel->Repaint();
  CHECK_EQ(TextOf(f.Of(f.progressLabel)), f.progressLabel->caption);
  RECT pending;
  CHECK(!GetUpdateRect(f.Of(f.progressLabel), &pending, FALSE));
  // A change the model makes without asking for a sync shows as soon as messages are pumped.
  f.title->caption = L"TOVI 토비";
  Fixture::Pump(300);
  CHECK_EQ(TextOf(f.Of(f.title)), std::wstring(L"TOVI 토비"));
  // Typing is not disturbed by a sync: the caret stays where the user left it.
  f.folder->enabled = true;
  f.host->Sync(f.form);
  SendMessageW(f.Of(f.folder), EM_SETSEL, 3, 3);
  f.host->Sync(f.form);
  DWORD start = 0, end = 0;
  SendMessageW(f.Of(f.folder), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  CHECK_EQ(start, 3UL);
}

TEST_CASE("user actions: click, caption click, pick, typing and the close box reach the model") {
  Fixture f;
  SendMessageW(f.Of(f.box), BM_CLICK, 0, 0);
  CHECK(f.box->checked());
  CHECK_EQ(f.boxClicks, 1);
  CHECK_EQ(SendMessageW(f.Of(f.box), BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  // A click on the caption toggles the box through the model's handler.
  HWND caption = f.Of(f.boxCaption);
  SendMessageW(caption, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(caption, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  CHECK_EQ(f.captionClicks, 1);
  CHECK(!f.box->checked());
  CHECK_EQ(SendMessageW(f.Of(f.box), BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
  // A pick with the keyboard: the list moves and tells its parent, the model follows.
  SetFocus(f.Of(f.list));
  SendMessageW(f.Of(f.list), WM_KEYDOWN, VK_DOWN, 0);
  CHECK_EQ(f.list->itemIndex(), 3);
  CHECK_EQ(f.listChanges, 1);
  // Typing.
  SendMessageW(f.Of(f.folder), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"D:\\POS"));
  CHECK_EQ(f.folder->caption, std::wstring(L"D:\\POS"));
  // A control the model has disabled ignores the user even if its window still gets the click.
  f.panel->enabled = false;
  SendMessageW(f.Of(f.box), BM_CLICK, 0, 0);
  CHECK(!f.box->checked());
  // The close box asks the model; the window stays until the program ends.
  SendMessageW(f.Main(), WM_CLOSE, 0, 0);
  CHECK_EQ(f.closes, 1);
  CHECK(f.form.closeRequested());
  CHECK(IsWindow(f.Main()));
}

TEST_CASE("re-entrancy: a long handler pumps, nested actions run, the loop ends after it returns") {
  Fixture f;
  std::vector<std::string> order;
  f.onRun = [&] {
    order.push_back("run starts");
    f.run->enabled = false;
    f.host->Sync(f.form);  // a sync inside the handler
    PostMessageW(f.Of(f.otherBox), BM_CLICK, 0, 0);
    PostMessageW(f.Main(), WM_CLOSE, 0, 0);
    Fixture::Pump(200);  // as the platform pumps while it waits for a program
    order.push_back(f.otherBox->checked() ? "nested click seen" : "nested click lost");
    order.push_back(f.form.closeRequested() ? "close seen" : "close lost");
    order.push_back("run ends");
  };
  PostMessageW(f.Of(f.run), BM_CLICK, 0, 0);
  f.host->RunMessageLoop(f.form);
  order.push_back("loop returned");
  CHECK_EQ(order.size(), size_t{5});
  if (order.size() == 5) {
    CHECK_EQ(order[1], std::string("nested click seen"));
    CHECK_EQ(order[2], std::string("close seen"));
    CHECK_EQ(order[4], std::string("loop returned"));
  }
  CHECK_EQ(f.otherBoxClicks, 1);
  CHECK(!IsWindowVisible(f.Main()));  // the window goes when the loop ends
}

TEST_CASE("errors: an error escaping a handler is reported and the window goes on") {
  Fixture f;
  f.onRun = [] { throw std::runtime_error("step failed: 설치"); };
  SendMessageW(f.Of(f.run), BM_CLICK, 0, 0);
  CHECK_EQ(f.errors.size(), size_t{1});
  if (!f.errors.empty()) CHECK_EQ(f.errors[0], std::wstring(L"step failed: 설치"));
  SendMessageW(f.Of(f.box), BM_CLICK, 0, 0);
  CHECK(f.box->checked());
}

TEST_CASE("timers: ticks while enabled, stop when the model disables them, never nest") {
  Fixture f;
  int depth = 0, deepest = 0;
  f.timer->onTimer = [&](ui::Control*) {
    deepest = std::max(deepest, ++depth);
    ++f.ticks;
    if (f.ticks == 2) Fixture::Pump(150);  // a tick that pumps, as a watcher waiting on a window
    if (f.ticks == 4) f.timer->enabled = false;
    --depth;
  };
  f.timer->enabled = true;
  f.host->Sync(f.form);
  Fixture::Pump(600);
  CHECK_EQ(f.ticks, 4);
  CHECK_EQ(deepest, 1);
  f.timer->enabled = true;
  f.timer->interval = 20;
  f.host->Sync(f.form);
  Fixture::Pump(200);
  CHECK(f.ticks > 4);
}

TEST_CASE("cursor: the wait cursor covers the whole window while the model asks for it") {
  Fixture f;
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT), arrow = LoadCursorW(nullptr, IDC_ARROW);
  f.form.waitCursor = true;
  f.host->Sync(f.form);
  for (HWND w : {f.Main(), f.Of(f.boxCaption), f.Of(f.run)}) {
    SetCursor(arrow);
    SendMessageW(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(w), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    CHECK(GetCursor() == wait);
  }
  // The panel is disabled while the program is busy: over it the cursor still waits.
  f.panel->enabled = false;
  f.host->Sync(f.form);
  SetCursor(arrow);
  SendMessageW(f.Of(f.box), WM_SETCURSOR, reinterpret_cast<WPARAM>(f.Of(f.box)), MAKELPARAM(static_cast<WORD>(HTERROR), WM_MOUSEMOVE));
  CHECK(GetCursor() == wait);
  f.form.waitCursor = false;
  f.host->Sync(f.form);
  SendMessageW(f.Main(), WM_SETCURSOR, reinterpret_cast<WPARAM>(f.Main()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  CHECK(GetCursor() == arrow);
}

TEST_CASE("painting: background, banner, transparent labels in their colour, progress frame") {
  Fixture f;
  f.progressPanel->visible = true;
  f.progressLabel->caption = L"설치 중";
  f.host->Sync(f.form);
  CHECK_EQ(PixelAt(f.Main(), 300, 405), 0x7E7E7Eu);              // the form below the panel
  CHECK_EQ(PixelAt(f.Main(), 5, 5), 0x3C98F1u);                  // the banner, left
  CHECK_EQ(PixelAt(f.Main(), 610, 5), 0x0A74DEu);                // the banner, right
  CHECK_EQ(PixelAt(f.Of(f.title), 0, 0), 0x3C98F1u);             // the title label shows the banner
  CHECK_EQ(PixelAt(f.Of(f.boxCaption), 0, 0), 0x7E7E7Eu);        // a caption shows the panel
  CHECK(AnyPixelIs(f.Of(f.boxCaption), 0xEEEEEEu));              // in its own colour
  CHECK_EQ(PixelAt(f.Of(f.progressPanel), 0, 0), 0x575757u);     // the frame
  CHECK_EQ(PixelAt(f.Of(f.progressPanel), 1, 60), 0x575757u);
  CHECK_EQ(PixelAt(f.Of(f.progressPanel), 3, 3), 0x6E6E6Eu);
  CHECK_EQ(PixelAt(f.Of(f.progressLabel), 360, 0), 0x6E6E6Eu);  // the label shows the shape
  // The caption's colour follows the model.
  f.boxCaption->font.color = ui::kColorInfoBk;
  f.host->Sync(f.form);
  COLORREF info = GetSysColor(COLOR_INFOBK);
  CHECK(AnyPixelIs(f.Of(f.boxCaption), (GetRValue(info) << 16) | (GetGValue(info) << 8) | GetBValue(info)));
  CHECK(!AnyPixelIs(f.Of(f.boxCaption), 0xEEEEEEu));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  std::string filter;
  if (argc > 1)
    for (const wchar_t* p = argv[1]; *p; ++p) filter.push_back(static_cast<char>(*p));
  return winetest::RunAll(filter);
}
