/*
 * Mirrors a Form and its controls as Win32 windows and carries the user's actions back to them.
 * Sync compares the model with the window state, or with what reals_ recorded at the last push,
 * and sends the differences. It runs after a handler, on the catch-up timer, on Repaint and while
 * a message box waits. Messages go from WindowProc to HandleMessage; clicks, typing, keys and
 * ticks then pass through RunHandler, which syncs again. syncing_ keeps a push from returning as a
 * user action, and detached_ cuts the model off once the loop has ended. A parent's window must
 * exist before its children's.
 */
#include "ui/win32/win32_host.h"

#include <commctrl.h>
#include <imm.h>

#include <algorithm>
#include <exception>

namespace ui {

namespace {

// The probe tool finds the main window by this class name, so the two must change together. Modal
// dialogs use the same class.
const wchar_t kFormClass[] = L"MartSetupForm";
const wchar_t kPanelClass[] = L"MartSetupPanel";
const wchar_t kGraphicClass[] = L"MartSetupGraphic";
// An id is this base plus the control's index in reals_. Timers use theirs as the Win32 timer id
// as well, so the base also has to stay above kCatchUpTimer.
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which the dialog manager sends
// The host's own timer: whenever the program pumps messages (also inside a long handler), the
// window catches up with the model, as if every change of the model showed at once.
constexpr UINT_PTR kCatchUpTimer = 1;
constexpr UINT kCatchUpMs = 100;

// The host whose window is being created: the first messages of a window come before its
// creation parameter can be read.
Win32Host* creatingHost = nullptr;  // the window thread only

bool IsContainer(Kind k) { return k == Kind::Form || k == Kind::Panel; }
bool IsGraphic(Kind k) { return k == Kind::Image || k == Kind::Shape; }
// Judged by style and not by comparing with main_, because WM_NCCALCSIZE already arrives inside
// CreateWindowExW, when main_ is still null.
bool IsTopLevel(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) == 0; }
bool HasText(Kind k) { return k == Kind::Label || k == Kind::Button || k == Kind::CheckBox || k == Kind::Edit; }

bool SamePlace(const Bounds& a, const Bounds& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// The reported length can be larger than the text really is, so the buffer is cut to what was
// copied. The extra character is room for the terminator.
std::wstring WindowText(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return text;
}

// With -1 as the length, the count includes the terminator: "abc" gives 4 and is cut to 3. A count
// of 0 (failure) or 1 (empty text) gives an empty string.
std::wstring FromUtf8(const char* s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  if (n <= 1) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Identifies a font in the cache and shows when a control needs WM_SETFONT: a bold 12 high Arial
// gives "Arial|12|b|d". The font's colour is left out because it is applied while painting, so a
// new colour needs no new HFONT.
std::wstring FontKey(const Font& f) {
  return f.name + L"|" + std::to_wstring(f.height) + (f.bold ? L"|b" : L"|n") + (f.korean ? L"|k" : L"|d");
}

// Runs the body with the host marked as pushing model state, so notifications are ignored.
struct SyncScope {
  // A depth and not a flag, so that the end of an inner Sync does not lift the mark of the outer
  // one. The destructor lowers it even when the body throws.
  explicit SyncScope(int& depth) : depth_(depth) { ++depth_; }
  ~SyncScope() { --depth_; }
  int& depth_;
};

}  // namespace

Win32Host::Win32Host(HINSTANCE instance, Win32HostOptions options) : instance_(instance), options_(std::move(options)) {
  RegisterClasses();
}

// detached_ is set first, so the messages sent by DestroyWindow get default handling and do not
// reach the model. The windows go before the fonts and brushes, which they may still be using.
Win32Host::~Win32Host() {
  detached_ = true;
  for (const auto& [id, interval] : runningTimers_) KillTimer(main_, static_cast<UINT_PTR>(id));
  if (main_) DestroyWindow(main_);
  for (auto& [key, font] : fonts_) DeleteObject(font);
  for (auto& [colour, brush] : brushes_) DeleteObject(brush);
  for (auto& [name, picture] : pictures_)
    if (picture) DeleteObject(picture);
}

void Win32Host::RegisterClasses() {
  WNDCLASSEXW wc{};
  // A host for a modal dialog comes through here too. The form class is registered first, so
  // finding it means an earlier host has already been through this.
  if (GetClassInfoExW(instance_, kFormClass, &wc)) return;
  // The icon is sought by name, then as resource 1, and at last taken from the system, so the
  // window has one even when the program carries none.
  HICON icon = LoadIconW(instance_, L"MAINICON");
  if (!icon) icon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
  if (!icon) icon = LoadIconW(nullptr, IDI_APPLICATION);
  wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Win32Host::WindowProc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = icon;
  wc.lpszClassName = kFormClass;
  RegisterClassExW(&wc);
  // The panel and graphic classes reuse the same structure without the icon. No class sets a
  // background brush: HandleMessage paints the backgrounds on WM_ERASEBKGND.
  wc.hIcon = nullptr;
  wc.lpszClassName = kPanelClass;
  RegisterClassExW(&wc);
  wc.lpszClassName = kGraphicClass;
  RegisterClassExW(&wc);
}

// ---- the model's side ------------------------------------------------------------------------

void Win32Host::Show(Form& form) {
  // Everything is created and synced while hidden, so the window does not appear half filled. The
  // redraw then paints it before returning, even if the caller pumps no messages for a while.
  CreateHidden(form);
  ShowWindow(main_, SW_SHOWNORMAL);
  RedrawWindow(main_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// form_ has to be set before Sync, which turns away any other form. A second call keeps the
// existing window, and setting the same timer id again just replaces the timer.
void Win32Host::CreateHidden(Form& form) {
  form_ = &form;
  if (!main_) CreateMainWindow(form);
  Sync(form);
  SetTimer(main_, kCatchUpTimer, kCatchUpMs, nullptr);
}

// The order matters. Missing windows come first, since the later steps push into them. Controls
// come before restacking, because moving one queues its container and Restack reads the real
// window positions. Focus comes last, as it needs a window that is already enabled and visible.
void Win32Host::Sync(Form& form) {
  if (detached_ || !main_ || &form != form_) return;
  SyncScope scope(syncing_);
  CreateMissingControls(form);
  SyncForm(form);
  for (Real& real : reals_)
    if (real.kind != Kind::Form) SyncControl(real);
  std::vector<const Control*> moved;
  // The queue is taken over before the walk, so a container queued meanwhile waits for the next
  // Sync and does not change the vector being walked.
  moved.swap(restack_);
  for (const Control* container : moved) Restack(container);
  SyncTimers(form);
  SyncFocus(form);
}

// The focus moves where code put it, once per SetFocus in the model.
void Win32Host::SyncFocus(Form& form) {
  if (form.focusSerial() == pushedFocus_) return;
  // Recorded before the checks below, so a request for a hidden or disabled control is dropped; a
  // later Sync does not repeat it and pull the focus away from the user.
  pushedFocus_ = form.focusSerial();
  HWND want = WindowOf(form.focused());
  if (want && GetFocus() != want && IsWindowEnabled(want) && IsWindowVisible(want)) SetFocus(want);
}

void Win32Host::Repaint(Control& control) {
  if (detached_ || !main_ || !form_) return;
  // The control may be new or changed since the last push, so the model is pushed first. Without
  // this, it might have no window to paint yet.
  Sync(*form_);
  const Real* real = Find(&control);
  if (!real || !real->hwnd) return;
  // The parent too: a label that changed size uncovers what lies beneath it.
  HWND area = real->kind == Kind::Form ? real->hwnd : GetParent(real->hwnd);
  // RDW_UPDATENOW without RDW_INVALIDATE paints what the sync left invalid and nothing more. It
  // does so before returning, so a long handler can show its progress without pumping messages.
  RedrawWindow(area, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// The form's flags are tested between messages. The catch-up timer posts a message about every 100
// ms, so GetMessageW does not hold the loop for long after a flag has been set.
void Win32Host::RunMessageLoop(Form& form) {
  form_ = &form;
  MSG msg;
  while (!form.closeRequested() && !form.terminated()) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) break;  // WM_QUIT, or no queue to read
    // The model gets the key first, because IsDialogMessageW would otherwise use up Enter, Escape
    // and the arrows. A key the model does not use goes on to the dialog manager.
    if (msg.message == WM_KEYDOWN && OnKey(msg)) continue;
    if (main_ && IsDialogMessageW(main_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The program ends: no more ticks, and the window goes away while the model is taken down.
  detached_ = true;
  for (const auto& [id, interval] : runningTimers_) KillTimer(main_, static_cast<UINT_PTR>(id));
  // Emptied so that the destructor does not kill the same timers a second time.
  runningTimers_.clear();
  KillTimer(main_, kCatchUpTimer);
  if (main_) ShowWindow(main_, SW_HIDE);
}

// Runs the dialog in a second host with its own window and loop, and returns when that loop ends.
// Both windows are on one thread, so the inner loop also dispatches messages for this window,
// whose timers and syncs go on. modalShown_ keeps those syncs from enabling it again.
void Win32Host::ShowModal(Form& dialog) {
  Win32HostOptions options = options_;
  options.owner = main_;
  WindowHost* ownHost = dialog.host();
  modalShown_ = true;
  {
    Win32Host nested(instance_, std::move(options));
    // The dialog's model must talk to the host that owns its window. Its earlier host is put back
    // below, since the nested one is gone by then.
    dialog.SetHost(&nested);
    if (main_) EnableWindow(main_, FALSE);
    nested.Show(dialog);
    nested.RunMessageLoop(dialog);
    // The owner comes back before the dialog goes, so that it is the window activated next.
    if (main_) {
      EnableWindow(main_, TRUE);
      SetActiveWindow(main_);
    }
  }
  modalShown_ = false;
  dialog.SetHost(ownHost);
  // The nested host copied the options and so reported the dialog's window through the same
  // callback. Reporting this window again tells the receiver which one is current now.
  if (main_ && options_.onWindowCreated) options_.onWindowCreated(main_);
  // Brings back the enabled state the model asks for, which was held back while the dialog was
  // open and then overridden by EnableWindow above.
  if (!detached_ && form_) Sync(*form_);
}

// Null for a timer, which has no window, and for a control that has not been created yet.
HWND Win32Host::WindowOf(const Control* control) const {
  const Real* real = Find(control);
  return real ? real->hwnd : nullptr;
}

// ---- creation --------------------------------------------------------------------------------

void Win32Host::CreateMainWindow(Form& form) {
  // An owner turns the window into a popup dialog centred on that owner. Without one it is a main
  // window with its own taskbar button.
  const bool dialog = options_.owner != nullptr;
  const DWORD style = dialog ? WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN : WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD exStyle = dialog ? WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT : WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
  // A client size of zero in the model falls back to the form's bounds, separately for width and
  // height.
  RECT frame{0, 0, form.clientWidth > 0 ? form.clientWidth : form.bounds.width,
             form.clientHeight > 0 ? form.clientHeight : form.bounds.height};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  // fixedOuter_ and extraFrame_ must be set before CreateWindowExW: WM_GETMINMAXINFO and
  // WM_NCCALCSIZE arrive during creation and read them.
  fixedOuter_ = {form.bounds.width, form.bounds.height};
  win32host::Size standard{frame.right - frame.left, frame.bottom - frame.top};
  win32host::Size outer = win32host::OuterSize(standard, fixedOuter_, fixedOuter_);
  extraFrame_ = win32host::ExtraFrame(standard, outer);
  // The full screen is the fallback if the work area, which leaves out the taskbar, cannot be
  // read.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  if (dialog) GetWindowRect(options_.owner, &work);  // centred on its owner
  win32host::Point at = win32host::CentredOrigin({work.left, work.top, work.right, work.bottom}, outer);

  const std::wstring& title = form.caption.empty() ? options_.applicationTitle : form.caption;
  creatingHost = this;
  main_ = CreateWindowExW(exStyle, kFormClass, title.c_str(), style, at.x, at.y, outer.width, outer.height,
                          options_.owner, nullptr, instance_, this);
  creatingHost = nullptr;
  if (!main_) return;

  // The form gets an entry like its controls. They find their parent through it, so it has to be
  // in the maps before CreateMissingControls runs.
  Real real;
  real.control = &form;
  real.kind = Kind::Form;
  real.hwnd = main_;
  RECT client;
  GetClientRect(main_, &client);
  real.place = {0, 0, client.right, client.bottom};
  // Recorded now so that the first SyncForm sees no change of colour and does not redraw for
  // nothing.
  real.backColor = ColorRefOf(form.color);
  byControl_[&form] = reals_.size();
  byHwnd_[main_] = reals_.size();
  reals_.push_back(real);
  if (options_.onWindowCreated) options_.onWindowCreated(main_);
}

void Win32Host::CreateMissingControls(Form& form) {
  for (Control* control : form.AllControls()) {
    if (byControl_.count(control)) continue;
    // This points into reals_, and the push_back below may move the entries, so it is looked up
    // afresh for each control. A control whose parent has no entry yet is left for a later Sync.
    Real* parent = Find(control->parent());
    if (!parent) continue;
    Real real;
    real.control = control;
    real.kind = control->kind();
    // The form is entry 0, so the first control gets 101.
    real.id = kFirstControlId + static_cast<int>(reals_.size());
    // A timer gets an entry and an id but no window. SyncTimers runs it on the main window under
    // that id.
    if (control->kind() != Kind::Timer) {
      if (!IsContainer(parent->kind)) continue;  // only forms and panels hold windows
      real.hwnd = CreateControlWindow(*control, parent->hwnd, real.id);
      // No entry is made on failure, so the next Sync tries again.
      if (!real.hwnd) continue;
      real.place = {-1, -1, -1, -1};  // placed by the first sync
      byHwnd_[real.hwnd] = reals_.size();
      restack_.push_back(control->parent());
    }
    // The size before push_back is the index the new entry will have.
    byControl_[control] = reals_.size();
    reals_.push_back(std::move(real));
  }
}

// Windows are created without WS_VISIBLE and with empty text. SyncControl fills them and shows
// them last, so no unfinished control appears.
HWND Win32Host::CreateControlWindow(Control& control, HWND parent, int id) {
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS, exStyle = 0;
  const wchar_t* windowClass = L"STATIC";
  switch (control.kind()) {
    case Kind::Panel:
      windowClass = kPanelClass;
      style |= WS_CLIPCHILDREN;
      exStyle = WS_EX_CONTROLPARENT;
      break;
    case Kind::Label:
      // SS_NOTIFY makes the label send the clicks that OnCommand waits for. SS_NOPREFIX shows an
      // ampersand as it is and does not underline the next letter.
      style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY;
      break;
    case Kind::CheckBox:
      windowClass = L"BUTTON";
      style |= BS_CHECKBOX | WS_TABSTOP;  // the model decides the state, not the control
      break;
    case Kind::ComboBox:
      windowClass = L"COMBOBOX";
      style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
      break;
    case Kind::Edit:
      windowClass = L"EDIT";
      style |= ES_AUTOHSCROLL | WS_TABSTOP;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case Kind::Button:
      windowClass = L"BUTTON";
      style |= (control.form() && control.form()->defaultButton == &control ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP |
               (static_cast<Button&>(control).flat ? BS_FLAT : 0);
      break;
    case Kind::ProgressBar:
      windowClass = PROGRESS_CLASSW;
      break;
    case Kind::Image:
    case Kind::Shape:
      windowClass = kGraphicClass;
      break;
    case Kind::Bevel:
      style |= SS_ETCHEDHORZ;
      break;
    case Kind::Form:
    case Kind::Timer:
      return nullptr;
  }
  const Bounds& b = control.bounds;
  creatingHost = this;
  HWND hwnd = CreateWindowExW(exStyle, windowClass, L"", style, b.left, b.top, b.width, b.height, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, this);
  creatingHost = nullptr;
  return hwnd;
}

// Windowed children keep model order, first on top (also the tab order); a child that overlaps
// an earlier one goes above it; pictures and shapes lie beneath them all.
void Win32Host::Restack(const Control* container) {
  std::vector<HWND> windows;
  std::vector<Bounds> places;
  std::vector<HWND> graphics;
  for (const Control* child : container->children()) {
    const Real* real = Find(child);
    if (!real || !real->hwnd) continue;
    if (IsGraphic(real->kind)) {
      graphics.push_back(real->hwnd);
    } else {
      // What the window covers now; a drop-down list covers only its closed field.
      RECT r;
      GetWindowRect(real->hwnd, &r);
      // The two corners are turned from screen to parent coordinates, so that the places of
      // siblings can be compared.
      MapWindowPoints(HWND_DESKTOP, GetParent(real->hwnd), reinterpret_cast<POINT*>(&r), 2);
      windows.push_back(real->hwnd);
      places.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
    }
  }
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  // SetWindowPos puts a window below the one named, so handing on the previous window builds the
  // order from the top down: A on top, then B under A, then C under B.
  HWND after = HWND_TOP;
  for (HWND w : windows) {
    SetWindowPos(w, after, 0, 0, 0, 0, flags);
    after = w;
  }
  // The results are indexes into windows, which is filled in step with places. Each one goes to
  // the very top, so of two raised windows the later one ends higher.
  for (size_t i : win32host::ChildrenToRaise(places)) SetWindowPos(windows[i], HWND_TOP, 0, 0, 0, 0, flags);
  for (HWND g : graphics) SetWindowPos(g, HWND_BOTTOM, 0, 0, 0, 0, flags);
}

// ---- pushing the model -----------------------------------------------------------------------

void Win32Host::SyncForm(Form& form) {
  std::wstring title = form.caption.empty() ? options_.applicationTitle : form.caption;
  if (WindowText(main_) != title) SetWindowTextW(main_, title.c_str());

  LONG_PTR style = GetWindowLongPtrW(main_, GWL_STYLE);
  bool hasMenu = (style & WS_SYSMENU) != 0;
  if (hasMenu != form.systemMenu) {
    style = form.systemMenu ? (style | WS_SYSMENU) : (style & ~static_cast<LONG_PTR>(WS_SYSMENU));
    SetWindowLongPtrW(main_, GWL_STYLE, style);
    // Windows keeps the old frame until it is told that the style changed. SWP_FRAMECHANGED makes
    // it work out the frame anew, so the close box appears or goes at once.
    SetWindowPos(main_, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  if (waitCursorShown_ != form.waitCursor) {
    waitCursorShown_ = form.waitCursor;
    // The pointer would otherwise keep its old shape until the user moves the mouse.
    UpdateCursor();
  }

  // While a modal dialog is open the window stays disabled, whatever the model says.
  const bool enable = form.enabled && !modalShown_;
  if ((IsWindowEnabled(main_) != FALSE) != enable) EnableWindow(main_, enable);

  Real& self = reals_[byControl_[&form]];
  uint32_t back = ColorRefOf(form.color);
  if (back != self.backColor) {
    self.backColor = back;
    // The children are redrawn too, because transparent labels, check boxes and buttons take their
    // background from the parent's recorded colour.
    RedrawWindow(main_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
}

// The font and the list items come before the place, because a combo box's height depends on both.
// Visibility is last, so a control appears with its text, size and colours already set.
void Win32Host::SyncControl(Real& real) {
  if (real.kind == Kind::Timer) return;
  Control& c = *real.control;
  HFONT font = FontFor(c.font);
  std::wstring key = FontKey(c.font);
  if (key != real.fontKey) {
    real.fontKey = key;
    SendMessageW(real.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  if (HasText(real.kind)) SyncText(real);
  if (real.kind == Kind::ComboBox) SyncComboBox(real);
  if (real.kind == Kind::CheckBox) {
    WPARAM want = static_cast<CheckBox&>(c).checked() ? BST_CHECKED : BST_UNCHECKED;
    if (static_cast<WPARAM>(SendMessageW(real.hwnd, BM_GETCHECK, 0, 0)) != want) SendMessageW(real.hwnd, BM_SETCHECK, want, 0);
  }
  if (real.kind == Kind::ProgressBar) SyncProgress(real);
  SyncPlace(real);
  SyncColours(real);
  if ((IsWindowEnabled(real.hwnd) != FALSE) != c.enabled) EnableWindow(real.hwnd, c.enabled);
  // Reads the control's own style bit. IsWindowVisible would also say no while a parent is hidden,
  // as during CreateHidden, and the control would look hidden on every pass.
  bool shown = (GetWindowLongPtrW(real.hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
  if (shown != c.visible) ShowWindow(real.hwnd, c.visible ? SW_SHOWNA : SW_HIDE);
}

void Win32Host::SyncText(Real& real) {
  // Compared with the control's own text, so typing is never overwritten with the same text
  // (which would move the caret).
  const std::wstring& caption = real.control->caption;
  if (WindowText(real.hwnd) != caption) SetWindowTextW(real.hwnd, caption.c_str());
}

void Win32Host::SyncComboBox(Real& real) {
  auto& list = static_cast<ComboBox&>(*real.control);
  // itemsPushed separates a list that was not sent yet from one that is empty. Filling the box
  // clears its selection, so the selection is compared after this step.
  if (!real.itemsPushed || real.items != list.items) {
    SendMessageW(real.hwnd, CB_RESETCONTENT, 0, 0);
    for (const std::wstring& item : list.items) SendMessageW(real.hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    real.items = list.items;
    real.itemsPushed = true;
  }
  // Both sides count from 0. The box answers -1 when nothing is selected, and sending -1 clears
  // the selection.
  if (static_cast<int>(SendMessageW(real.hwnd, CB_GETCURSEL, 0, 0)) != list.itemIndex())
    SendMessageW(real.hwnd, CB_SETCURSEL, static_cast<WPARAM>(list.itemIndex()), 0);
  if (real.dropDownCount != list.dropDownCount) {
    real.dropDownCount = list.dropDownCount;
    SendMessageW(real.hwnd, CB_SETMINVISIBLE, static_cast<WPARAM>(std::max(1, list.dropDownCount)), 0);
  }
}

void Win32Host::SyncProgress(Real& real) {
  auto& bar = static_cast<ProgressBar&>(*real.control);
  win32host::ProgressRange want = win32host::ScaleProgress(bar.position, bar.max);
  // The range goes first, because the bar clips a position to its current range: 150 sent while
  // the maximum is still 100 would stop at 100. For the same reason the position is sent again
  // whenever the range changes.
  if (want.max != real.progress.max) SendMessageW(real.hwnd, PBM_SETRANGE32, 0, want.max);
  if (want.position != real.progress.position || want.max != real.progress.max)
    SendMessageW(real.hwnd, PBM_SETPOS, static_cast<WPARAM>(want.position), 0);
  real.progress = want;
}

// Sync runs about ten times a second, so the measured size is kept until the caption or the font
// changes. A negative width means there is no measurement yet.
win32host::Size Win32Host::LabelTextSize(Real& real) {
  const Control& c = *real.control;
  std::wstring font = FontKey(c.font);
  if (real.measured.width < 0 || real.measuredCaption != c.caption || real.measuredFont != font) {
    real.measured = MeasureText(FontFor(c.font), c.caption);
    real.measuredCaption = c.caption;
    real.measuredFont = font;
  }
  return real.measured;
}

Bounds Win32Host::DesiredPlace(Real& real) {
  const Control& c = *real.control;
  Bounds b = c.bounds;
  if (real.kind == Kind::Label) {
    win32host::Size text = LabelTextSize(real);
    if (static_cast<const Label&>(c).autoSize) {
      b.width = text.width;
      b.height = text.height;
    } else {
      // A label of fixed size keeps its width, but never cuts its line of text at the bottom
      // (a replacement font may be taller than the font the size was made for).
      b.height = std::max(b.height, text.height);
    }
  } else if (real.kind == Kind::ComboBox) {
    const auto& list = static_cast<const ComboBox&>(c);
    // Returning the old place makes SyncPlace see no change, so the open list is left alone.
    if (SendMessageW(real.hwnd, CB_GETDROPPEDSTATE, 0, 0)) return real.place;  // not while the user picks
    RECT closed;  // a drop-down list reports its closed field as its window
    GetWindowRect(real.hwnd, &closed);
    int field = closed.bottom - closed.top;
    int item = static_cast<int>(SendMessageW(real.hwnd, CB_GETITEMHEIGHT, 0, 0));
    // The height given to such a window includes its opened list, while the field keeps its own
    // height. So it is worked out from the field, the row height and the number of rows.
    b.height = win32host::DropDownWindowHeight(field, item, list.dropDownCount, static_cast<int>(list.items.size()));
  }
  return b;
}

void Win32Host::SyncPlace(Real& real) {
  Bounds want = DesiredPlace(real);
  if (SamePlace(want, real.place)) return;
  Bounds before = real.place;
  // Keeps the place that was asked for, not the one the window reports. A combo box reports its
  // closed field, which would differ from the wanted height on every pass and move it again each
  // time.
  real.place = want;
  SetWindowPos(real.hwnd, nullptr, want.left, want.top, want.width, want.height, SWP_NOZORDER | SWP_NOACTIVATE);
  // A label that moved shows a different part of what lies beneath it.
  if (real.kind == Kind::Label && (want.left != before.left || want.top != before.top)) InvalidateRect(real.hwnd, nullptr, TRUE);
  const Control* parent = real.control->parent();
  // A move can change which siblings overlap, so the container is restacked at the end of Sync. It
  // is queued once, however many of its children moved.
  if (std::find(restack_.begin(), restack_.end(), parent) == restack_.end()) restack_.push_back(parent);
}

// Painting reads the colours kept in Real and not the model, so a new colour shows once it has
// been copied here. Controls other than shapes and panels compare a pen of 0 with width 0.
void Win32Host::SyncColours(Real& real) {
  const Control& c = *real.control;
  uint32_t text = ColorRefOf(c.font.color), back = ColorRefOf(c.color), pen = 0;
  int penWidth = 0;
  if (real.kind == Kind::Shape) {
    pen = ColorRefOf(static_cast<const Shape&>(c).penColor);
    penWidth = static_cast<const Shape&>(c).penWidth;
  } else if (real.kind == Kind::Panel) {
    pen = ColorRefOf(static_cast<const Panel&>(c).borderColor);
    penWidth = static_cast<const Panel&>(c).borderWidth;
  }
  if (text == real.textColor && back == real.backColor && pen == real.penColor && penWidth == real.penWidth) return;
  real.textColor = text;
  real.backColor = back;
  real.penColor = pen;
  real.penWidth = penWidth;
  RedrawWindow(real.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32Host::SyncTimers(Form& form) {
  std::vector<win32host::TimerWant> wanted;
  for (const Real& real : reals_)
    if (real.kind == Kind::Timer) {
      const auto& timer = static_cast<const Timer&>(*real.control);
      wanted.push_back({real.id, timer.enabled, timer.interval});
    }
  // SetTimer on a running id starts its count again. With a Sync about every 100 ms, setting a 500
  // ms timer each time would keep it from firing, so the running intervals are remembered and
  // compared.
  for (const win32host::TimerAction& a : win32host::ReconcileTimers(runningTimers_, wanted)) {
    if (a.kind == win32host::TimerAction::Kind::Set) {
      SetTimer(main_, static_cast<UINT_PTR>(a.id), a.interval, nullptr);
      runningTimers_[a.id] = a.interval;
    } else {
      KillTimer(main_, static_cast<UINT_PTR>(a.id));
      runningTimers_.erase(a.id);
    }
  }
}

// The height comes from the font and not from the text, so an empty caption still measures one
// line high, with a width of 0.
win32host::Size Win32Host::MeasureText(HFONT font, const std::wstring& text) {
  HDC dc = GetDC(main_);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SIZE extent{0, 0};
  if (!text.empty()) GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(main_, dc);
  return {static_cast<int>(extent.cx), static_cast<int>(metrics.tmHeight)};
}

// ---- user actions ----------------------------------------------------------------------------

bool Win32Host::OnKey(const MSG& msg) {
  // A modal dialog's loop also receives messages meant for its owner, so keys from outside this
  // host's window are turned away.
  if (syncing_ || detached_ || !form_ || !main_ || (msg.hwnd != main_ && !IsChild(main_, msg.hwnd))) return false;
  // A negative state means the key is down. Combinations such as Alt+Down, which opens a drop-down
  // list, are left to the usual handling.
  if (GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
  Key key;
  switch (msg.wParam) {
    case VK_RETURN: key = Key::Enter; break;
    case VK_ESCAPE: key = Key::Escape; break;
    case VK_UP: key = Key::Up; break;
    case VK_DOWN: key = Key::Down; break;
    default: return false;
  }
  // An open drop-down list takes its keys itself.
  Real* at = ControlAt(msg.hwnd);
  if (at && at->kind == Kind::ComboBox && SendMessageW(at->hwnd, CB_GETDROPPEDSTATE, 0, 0)) return false;
  bool used = false;
  // If the handler throws, used stays false and the key goes on to the dialog manager.
  RunHandler([this, key, &used] { used = form_->UserKey(key); });
  return used;
}

// Climbs from the given window to the nearest one that stands for a control, as the focus can be
// in a window inside a control. Reaching the main window gives null, so the form itself is not
// returned.
Win32Host::Real* Win32Host::ControlAt(HWND hwnd) {
  for (HWND h = hwnd; h && h != main_; h = GetParent(h))
    if (Real* real = Find(h)) return real;
  return nullptr;
}

// The model learns where the user put the focus (a click, Tab) before it handles an action.
void Win32Host::NoteFocus() {
  if (!form_ || !main_) return;
  Real* real = ControlAt(GetFocus());
  if (real && real->kind != Kind::Form) form_->NoteFocus(real->control);
}

void Win32Host::OnCommand(HWND control, int code) {
  Real* real = Find(control);
  if (!real || detached_ || !form_) return;
  // Letters and digits only in such a box: its input method is off while it has the focus.
  if (code == EN_SETFOCUS && real->kind == Kind::Edit && static_cast<Edit*>(real->control)->alphanumericInput) {
    if (HIMC context = ImmGetContext(control)) {
      ImmSetOpenStatus(context, FALSE);
      ImmReleaseContext(control, context);
    }
  }
  // From here on a notification counts as the user's. Those caused by Sync, such as EN_CHANGE
  // after SetWindowTextW, stop here. The input method is handled above this test because SyncFocus
  // can also put the focus into an edit box during a Sync.
  if (syncing_) return;
  // The handlers capture the model's control and not real: a handler can lead to a Sync that adds
  // entries, and reals_ may then move.
  Control* c = real->control;
  switch (real->kind) {
    case Kind::Button:
    case Kind::CheckBox:
      if (code == BN_CLICKED) RunHandler([c] { c->UserClick(); });
      break;
    case Kind::Label:
      // The second of two quick clicks arrives as a double click, so both codes count; otherwise
      // it would be lost.
      if (code == STN_CLICKED || code == STN_DBLCLK) RunHandler([c] { c->UserClick(); });
      break;
    case Kind::ComboBox:
      if (code == CBN_SELCHANGE) {
        int index = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
        RunHandler([c, index] { static_cast<ComboBox*>(c)->UserSelect(index); });
      }
      break;
    case Kind::Edit:
      if (code == EN_CHANGE) {
        std::wstring typed = WindowText(control);
        RunHandler([c, typed] { static_cast<Edit*>(c)->UserType(typed); });
      }
      break;
    default:
      break;
  }
}

void Win32Host::OnTimer(UINT_PTR id) {
  if (detached_ || !form_) return;
  Real* real = nullptr;
  for (Real& r : reals_)
    if (r.kind == Kind::Timer && r.id == static_cast<int>(id)) real = &r;
  // A tick may still be on its way after the timer was switched off in the model but before the
  // next Sync has stopped it.
  if (!real || !real->control->enabled) return;
  // A tick whose handler pumps messages does not start the same handler again inside itself.
  bool& busy = timerBusy_[real->id];
  if (busy) return;
  busy = true;
  auto* timer = static_cast<Timer*>(real->control);
  RunHandler([timer] {
    if (timer->onTimer) timer->onTimer(timer);
  });
  // Looked up by id, because real may point to a moved entry after the handler. RunHandler catches
  // what the handler throws, so a failing tick does not block later ones.
  timerBusy_[static_cast<int>(id)] = false;
}

// User actions and ticks enter the model here. The focus is reported first, so the handler sees
// the right focused control, and the model's changes are pushed afterwards, even after an error.
// Exceptions are caught because they must not pass through the window procedure into the system's
// code.
void Win32Host::RunHandler(const std::function<void()>& handler) {
  if (detached_ || !form_) return;
  NoteFocus();
  try {
    handler();
  } catch (const std::exception& e) {
    ReportError(FromUtf8(e.what()));
  } catch (...) {
    ReportError(L"Unknown error.");
  }
  if (!detached_ && form_) Sync(*form_);
}

void Win32Host::ReportError(const std::wstring& text) {
  if (options_.onHandlerError) {
    options_.onHandlerError(text);
    return;
  }
  // The box belongs to the main window, which gets WM_ENTERIDLE while it waits and goes on showing
  // changes of the model.
  MessageBoxW(main_, text.c_str(), options_.applicationTitle.c_str(), MB_OK | MB_ICONERROR);
}

// Imitates what the system does on a mouse move: asks the window under the pointer which part was
// hit, then sends it WM_SETCURSOR. A pointer outside this host's windows is left alone.
void Win32Host::UpdateCursor() {
  POINT at;
  if (!GetCursorPos(&at)) return;
  HWND under = WindowFromPoint(at);
  if (!under || (under != main_ && !IsChild(main_, under))) return;
  LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
  SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(hit, WM_MOUSEMOVE));
}

// ---- messages --------------------------------------------------------------------------------

LRESULT CALLBACK Win32Host::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The host is stored with the window at WM_NCCREATE, whose parameter carries the pointer given
  // to CreateWindowExW. Later messages read it from there.
  auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!host && msg == WM_NCCREATE) {
    host = static_cast<Win32Host*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
  }
  // WM_GETMINMAXINFO can come even before WM_NCCREATE, and the fixed outer size depends on it.
  if (!host) host = creatingHost;
  return host ? host->HandleMessage(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT Win32Host::HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Once the loop has ended, the model may be going away, so nothing below may touch form_ or a
  // control.
  if (detached_) return DefWindowProcW(hwnd, msg, wp, lp);
  // Null while the window is still being created, since it enters the maps after CreateWindowExW
  // returns. The cases that need an entry test for this.
  Real* self = Find(hwnd);
  bool isMain = hwnd == main_;
  switch (msg) {
    case WM_NCCALCSIZE:
      if (IsTopLevel(hwnd)) {
        LRESULT result = DefWindowProcW(hwnd, msg, wp, lp);
        // The message carries one of two structures, depending on wp. The system has already set
        // the client area, which is then narrowed: with insets of 2 on the left and right, 3 to
        // 407 becomes 5 to 405.
        RECT* client = wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
        client->left += extraFrame_.left;
        client->top += extraFrame_.top;
        client->right -= extraFrame_.right;
        client->bottom -= extraFrame_.bottom;
        return result;
      }
      break;
    case WM_NCPAINT:
      if (IsTopLevel(hwnd)) {
        LRESULT result = DefWindowProcW(hwnd, msg, wp, lp);
        // The band lies outside the client area, where WM_PAINT does not reach, and it is painted
        // after the system has drawn its own frame.
        PaintExtraFrame(hwnd);
        return result;
      }
      break;
    case WM_GETMINMAXINFO:
      // Equal minimum and maximum sizes fix the outer size, and replace the system's default
      // limit, which follows the screen. The test for a null main_ lets through the message sent
      // during creation.
      if (fixedOuter_.width > 0 && fixedOuter_.height > 0 && (isMain || !main_)) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        info->ptMinTrackSize = info->ptMaxTrackSize = info->ptMaxSize = {fixedOuter_.width, fixedOuter_.height};
        return 0;
      }
      break;
    case WM_ERASEBKGND:
    case WM_PRINTCLIENT:
      if (self && IsContainer(self->kind)) {
        RECT area;
        GetClientRect(hwnd, &area);
        // Both messages carry the device context in wp. Themed controls can send WM_PRINTCLIENT to
        // have their parent's background drawn behind them.
        PaintBackground(*self, reinterpret_cast<HDC>(wp), area);
        return 1;
      }
      if (self && IsGraphic(self->kind)) {
        if (msg == WM_PRINTCLIENT) PaintGraphic(*self, reinterpret_cast<HDC>(wp), 0, 0);
        // Reports the erasing as done without doing it. WM_PAINT covers the whole graphic, so
        // filling it first would just make it flicker.
        return 1;
      }
      break;
    case WM_PAINT:
      if (self && IsGraphic(self->kind)) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintGraphic(*self, dc, 0, 0);
        EndPaint(hwnd, &ps);
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (self && IsGraphic(self->kind)) return HTTRANSPARENT;  // clicks go to what lies beneath
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      if (LRESULT brush = OnControlColour(msg, reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp))) return brush;
      break;
    case WM_COMMAND:
      // A zero lp means that no control sent this. The dialog manager does so with IDOK for Enter
      // and IDCANCEL for Escape, as no control here has those ids.
      if (lp) OnCommand(reinterpret_cast<HWND>(lp), HIWORD(wp));
      return 0;
    case WM_SETCURSOR:
      // Over the client area, and over disabled controls (which report HTERROR) as well.
      if (form_ && form_->waitCursor && (LOWORD(lp) == HTCLIENT || static_cast<SHORT>(LOWORD(lp)) == HTERROR)) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_TIMER:
      if (isMain && wp == kCatchUpTimer) {
        if (!syncing_ && form_) Sync(*form_);
        return 0;
      }
      if (isMain) {
        OnTimer(wp);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (isMain) {
        // The default handling would destroy the window at once. Here the model is asked, and the
        // window stays until RunMessageLoop sees that the form has closed.
        RunHandler([this] { form_->Close(); });
        return 0;
      }
      break;
    case WM_ENTERIDLE:
      // A message box of ours waits for the user: show the model as it stands.
      if (isMain && !syncing_ && form_) Sync(*form_);
      break;
    case WM_ACTIVATE:
      if (isMain) {
        if (LOWORD(wp) == WA_INACTIVE) {
          // Kept for the return to this window, as the system does not remember which child had
          // the focus.
          lastFocus_ = GetFocus();
          return 0;
        }
        // Back to the control that had the focus, or else to the first one the user can reach.
        HWND focus = lastFocus_ && IsChild(main_, lastFocus_) && IsWindowEnabled(lastFocus_) && IsWindowVisible(lastFocus_)
                         ? lastFocus_
                         : GetNextDlgTabItem(main_, nullptr, FALSE);
        if (focus) {
          SetFocus(focus);
          // Returns before DefWindowProcW, which would give the focus to the main window itself,
          // where typing reaches no control.
          return 0;
        }
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- painting --------------------------------------------------------------------------------

// The band between the system's frame and the client area, where the fixed outer size is larger
// than the frame needs: painted in the frame's face colour, so it reads as a wider frame.
void Win32Host::PaintExtraFrame(HWND hwnd) {
  const win32host::Insets& e = extraFrame_;
  if (e.left == 0 && e.top == 0 && e.right == 0 && e.bottom == 0) return;
  RECT window, client;
  GetWindowRect(hwnd, &window);
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  // A window's device context starts at the window's own corner. With the window at 100,200 on the
  // screen and its client area at 105,230, the client rectangle is moved to start at 5,30.
  OffsetRect(&client, origin.x - window.left, origin.y - window.top);
  RECT outer{client.left - e.left, client.top - e.top, client.right + e.right, client.bottom + e.bottom};
  // The top and bottom bands take the corners and the side bands just the client height, so no
  // part is filled twice.
  const RECT bands[] = {{outer.left, outer.top, outer.right, client.top},
                        {outer.left, client.bottom, outer.right, outer.bottom},
                        {outer.left, client.top, client.left, client.bottom},
                        {client.right, client.top, outer.right, client.bottom}};
  HDC dc = GetWindowDC(hwnd);
  for (const RECT& band : bands) FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
  ReleaseDC(hwnd, dc);
}

// The brush for a child control's background; 0 leaves the message to the system.
LRESULT Win32Host::OnControlColour(UINT, HDC dc, HWND control) {
  Real* real = Find(control);
  if (!real) return 0;
  const Real* parent = Find(real->control->parent());
  uint32_t parentBack = parent ? parent->backColor : real->backColor;
  switch (real->kind) {
    case Kind::Label:
      SetTextColor(dc, real->textColor);
      if (!real->control->transparent) {
        SetBkColor(dc, real->backColor);
        // The control paints with this brush after the message returns, and does not free it. That
        // is why it comes from the cache and is not deleted here.
        return reinterpret_cast<LRESULT>(BrushFor(real->backColor));
      }
      SetBkMode(dc, TRANSPARENT);
      // What lies beneath is drawn into the label's own context first. The empty brush returned
      // next keeps the label from erasing it before it writes its text.
      PaintUnderlay(*real, dc);
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    case Kind::CheckBox:
    case Kind::Button:
    case Kind::Bevel:
      SetTextColor(dc, real->textColor);
      SetBkColor(dc, parentBack);
      // The parent's colour is used around these controls, so they blend into the form or panel
      // they stand on.
      return reinterpret_cast<LRESULT>(BrushFor(parentBack));
    case Kind::Edit:
    case Kind::ComboBox:
      if (!IsWindowEnabled(control)) return 0;  // the system's disabled look
      SetTextColor(dc, real->textColor);
      SetBkColor(dc, real->backColor);
      return reinterpret_cast<LRESULT>(BrushFor(real->backColor));
    default:
      return 0;
  }
}

void Win32Host::PaintBackground(const Real& container, HDC dc, const RECT& area) {
  FillRect(dc, &area, BrushFor(container.backColor));
  // The border is drawn as nested frames one pixel thick. A width of 2 on a 100 by 50 panel gives
  // frames from 0,0 to 100,50 and from 1,1 to 99,49.
  for (int i = 0; i < container.penWidth; ++i) {
    RECT edge{area.left + i, area.top + i, area.right - i, area.bottom - i};
    FrameRect(dc, &edge, BrushFor(container.penColor));
  }
}

// Paints, in the label's own coordinates, what a transparent label lies on: its parent's
// background and the pictures and shapes beneath it.
void Win32Host::PaintUnderlay(const Real& label, HDC dc) {
  const Real* parent = Find(label.control->parent());
  RECT area{0, 0, label.place.width, label.place.height};
  FillRect(dc, &area, BrushFor(parent ? parent->backColor : label.backColor));
  if (!parent) return;
  for (const Control* sibling : parent->control->children()) {
    const Real* s = Find(sibling);
    if (!s || !IsGraphic(s->kind) || !sibling->visible || !win32host::Overlaps(s->place, label.place)) continue;
    // The offset places the graphic as seen from the label: a picture at 10 under a label at 30
    // starts at -20, so the part behind the label lands inside it.
    PaintGraphic(*s, dc, s->place.left - label.place.left, s->place.top - label.place.top);
  }
}

// dx and dy say where the graphic's corner lies in the given context: 0,0 in its own window, an
// offset when it is drawn beneath a label. An image with no resource, or one that cannot be
// loaded, is drawn as the banner.
void Win32Host::PaintGraphic(const Real& graphic, HDC dc, int dx, int dy) {
  const Bounds& p = graphic.place;
  if (graphic.kind == Kind::Image) {
    const auto& image = static_cast<const Image&>(*graphic.control);
    HBITMAP picture = image.resource.empty() ? nullptr : PictureFor(image.resource);
    if (!picture) {
      PaintBanner(graphic, dc, dx, dy);
      return;
    }
    BITMAP info{};
    GetObjectW(picture, sizeof info, &info);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, picture);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, dx, dy, p.width, p.height, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // The picture stays in the cache, and a bitmap can be selected into one context at a time, so
    // it is released before this context is deleted.
    SelectObject(source, old);
    DeleteDC(source);
    return;
  }
  RECT area{dx, dy, dx + p.width, dy + p.height};
  FillRect(dc, &area, BrushFor(graphic.backColor));
  for (int i = 0; i < graphic.penWidth; ++i) {
    RECT edge{area.left + i, area.top + i, area.right - i, area.bottom - i};
    FrameRect(dc, &edge, BrushFor(graphic.penColor));
  }
}

// The banner drawn in code: the title's blue on the left, blending into the version stamp's
// blue on the right, with a darker rule along the bottom.
void Win32Host::PaintBanner(const Real& image, HDC dc, int dx, int dy) {
  const int width = image.place.width, height = image.place.height;
  RECT clip;
  if (GetClipBox(dc, &clip) == ERROR) clip = {dx, dy, dx + width, dy + height};
  // Limits the work to the columns that need painting. With the banner at -20, a width of 400 and
  // a clip from 0 to 100, columns 20 to 120 are drawn. If the clip cannot be read, the full width
  // is used.
  int from = std::max(0, static_cast<int>(clip.left) - dx), to = std::min(width, static_cast<int>(clip.right) - dx);
  for (int x = from; x < to;) {
    Color colour = win32host::BannerColour(x, width);
    // Neighbouring columns of the same colour are filled as one band, which saves calls where the
    // blend changes slowly. The last row is left for the rule below.
    int run = x + 1;
    while (run < to && win32host::BannerColour(run, width) == colour) ++run;
    RECT band{dx + x, dy, dx + run, dy + height - 1};
    FillRect(dc, &band, BrushFor(ColorRefOf(colour)));
    x = run;
  }
  RECT rule{dx + from, dy + height - 1, dx + to, dy + height};
  FillRect(dc, &rule, BrushFor(ColorRefOf(Rgb(0x00, 0x53, 0xA6))));
}

HBITMAP Win32Host::PictureFor(const std::wstring& resource) {
  auto it = pictures_.find(resource);
  if (it != pictures_.end()) return it->second;
  auto picture = static_cast<HBITMAP>(LoadImageW(instance_, resource.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  // A failed load is stored as null too, so it is not tried again at each paint.
  pictures_[resource] = picture;
  return picture;
}

// ---- lookups and caches ----------------------------------------------------------------------

Win32Host::Real* Win32Host::Find(HWND hwnd) {
  // The maps hold indexes because reals_ may move its entries when it grows. For the same reason,
  // a returned pointer must not be kept across anything that can add a control.
  auto it = byHwnd_.find(hwnd);
  return it == byHwnd_.end() ? nullptr : &reals_[it->second];
}

Win32Host::Real* Win32Host::Find(const Control* control) {
  auto it = byControl_.find(control);
  return it == byControl_.end() ? nullptr : &reals_[it->second];
}

const Win32Host::Real* Win32Host::Find(const Control* control) const {
  auto it = byControl_.find(control);
  return it == byControl_.end() ? nullptr : &reals_[it->second];
}

HFONT Win32Host::FontFor(const Font& font) {
  std::wstring key = FontKey(font);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  // A negative height asks for the size of the characters without the space above them, so 12
  // means 12 pixel characters. WM_SETFONT does not hand over ownership, so the font is shared by
  // key and deleted in the destructor.
  HFONT created = CreateFontW(-font.height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                              font.korean ? HANGEUL_CHARSET : DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                              DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, font.name.c_str());
  fonts_[key] = created;
  return created;
}

// One brush per colour, kept until the host is destroyed. The banner's blend adds one for each
// different colour it paints.
HBRUSH Win32Host::BrushFor(uint32_t colorRef) {
  auto it = brushes_.find(colorRef);
  if (it != brushes_.end()) return it->second;
  HBRUSH brush = CreateSolidBrush(colorRef);
  brushes_[colorRef] = brush;
  return brush;
}

uint32_t Win32Host::ColorRefOf(Color color) const {
  // System colours are read at each call and not stored, so when the user changes them the next
  // Sync finds a difference and redraws.
  return win32host::ToColorRef(color, [](int index) { return static_cast<uint32_t>(GetSysColor(index)); });
}

}  // namespace ui
