// The real window: mirrors the form model into Win32 controls and feeds the user's actions back
// into the model.
//
// - Every model control gets a real child window at its place, with its font and colours:
//   forms and panels are windows of our own classes, labels are transparent STATIC controls that
//   paint whatever lies beneath them (their parent's colour, pictures and shapes), pictures and
//   shapes are windows of our own class drawn in code, the rest are the standard controls.
// - Sync pushes the model into the controls, changing only what differs. While it runs, the
//   notifications that the controls send back are ignored, so pushing state never raises model
//   events.
// - User actions (a click, a pick, typing, the close box, a timer tick) run the model's handler
//   and then Sync the whole form. Handlers may run long and pump messages; nested actions are
//   handled the same way. An error that escapes a handler is shown in the application's error
//   box and the window goes on.
#pragma once

#include "platform/win32/windows_api.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/form.h"
#include "ui/win32/host_rules.h"

namespace ui {

struct Win32HostOptions {
  // The application's title: caption of the error box for errors that escape a handler, and the
  // window's text until the form has a caption of its own.
  std::wstring applicationTitle;
  // Called once the main window exists (e.g. to make it the owner of message boxes).
  std::function<void(HWND)> onWindowCreated;
  // Shows an error that escaped a handler; without it the host shows a plain error box.
  std::function<void(const std::wstring& text)> onHandlerError;
  // The window that owns this one: the window is then a modal dialog over it (dialog frame,
  // centred on it, no taskbar button). onWindowCreated is called for the dialog's window once it
  // exists, and again with the owner's window when the dialog has closed.
  HWND owner = nullptr;
};

class Win32Host : public WindowHost {
 public:
  Win32Host(HINSTANCE instance, Win32HostOptions options);
  ~Win32Host() override;
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  void Show(Form& form) override;
  void CreateHidden(Form& form) override;
  void Sync(Form& form) override;
  void Repaint(Control& control) override;
  void RunMessageLoop(Form& form) override;
  uintptr_t OwnerHandle() const override { return reinterpret_cast<uintptr_t>(main_); }
  // A window of its own, owned by this host's window, which stays disabled meanwhile.
  void ShowModal(Form& dialog) override;

  HWND mainWindow() const { return main_; }
  // The real window of a model control; nullptr for a timer or before Show.
  HWND WindowOf(const Control* control) const;

 private:
  // One model control and what was last pushed into its real window.
  struct Real {
    Control* control = nullptr;
    Kind kind = Kind::Form;
    HWND hwnd = nullptr;
    int id = 0;
    Bounds place;  // the real place, in the parent's client area
    std::wstring fontKey;
    uint32_t textColor = 0, backColor = 0, penColor = 0;
    int penWidth = 0;
    std::vector<std::wstring> items;
    bool itemsPushed = false;
    int dropDownCount = -1;
    win32host::ProgressRange progress{-1, -1};
    // A label's text size, for the caption and font it was measured with.
    std::wstring measuredCaption, measuredFont;
    win32host::Size measured{-1, -1};
  };

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void RegisterClasses();

  // ---- creation ----
  void CreateMainWindow(Form& form);
  void CreateMissingControls(Form& form);
  HWND CreateControlWindow(Control& control, HWND parent, int id);
  void Restack(const Control* container);

  // ---- pushing the model ----
  void SyncForm(Form& form);
  void SyncControl(Real& real);
  void SyncText(Real& real);
  void SyncPlace(Real& real);
  void SyncColours(Real& real);
  void SyncComboBox(Real& real);
  void SyncProgress(Real& real);
  void SyncTimers(Form& form);
  Bounds DesiredPlace(Real& real);
  win32host::Size LabelTextSize(Real& real);
  win32host::Size MeasureText(HFONT font, const std::wstring& text);

  // ---- user actions ----
  // A key the model handles (Enter, Esc, Up, Down for the focused control); false leaves the
  // message to the system.
  bool OnKey(const MSG& msg);
  // The model control whose real window is hwnd or holds it.
  Real* ControlAt(HWND hwnd);
  void NoteFocus();
  void SyncFocus(Form& form);
  void OnCommand(HWND control, int code);
  void OnTimer(UINT_PTR id);
  void RunHandler(const std::function<void()>& handler);
  void ReportError(const std::wstring& text);
  void UpdateCursor();
  void PaintExtraFrame(HWND hwnd);

  // ---- painting ----
  LRESULT OnControlColour(UINT msg, HDC dc, HWND control);
  void PaintBackground(const Real& container, HDC dc, const RECT& area);
  void PaintUnderlay(const Real& label, HDC dc);
  void PaintGraphic(const Real& graphic, HDC dc, int dx, int dy);
  void PaintBanner(const Real& image, HDC dc, int dx, int dy);
  HBITMAP PictureFor(const std::wstring& resource);

  Real* Find(HWND hwnd);
  Real* Find(const Control* control);
  const Real* Find(const Control* control) const;
  HFONT FontFor(const Font& font);
  HBRUSH BrushFor(uint32_t colorRef);
  uint32_t ColorRefOf(Color color) const;

  HINSTANCE instance_;
  Win32HostOptions options_;
  Form* form_ = nullptr;
  HWND main_ = nullptr;
  HWND lastFocus_ = nullptr;
  win32host::Size fixedOuter_;              // the main window's fixed outer size (0: not fixed)
  win32host::Insets extraFrame_;            // frame added around the client area to reach it
  std::vector<Real> reals_;                 // model order
  std::map<HWND, size_t> byHwnd_;
  std::map<const Control*, size_t> byControl_;
  std::map<std::wstring, HFONT> fonts_;
  std::map<uint32_t, HBRUSH> brushes_;
  std::map<std::wstring, HBITMAP> pictures_;  // picture resources by name (nullptr: not in the program)
  std::map<int, uint32_t> runningTimers_;  // id -> interval
  std::map<int, bool> timerBusy_;          // a tick's handler is running
  std::vector<const Control*> restack_;    // containers whose children moved
  int syncing_ = 0;                        // > 0 while the model is pushed into the controls
  bool detached_ = false;                  // the model is gone: messages no longer reach it
  bool waitCursorShown_ = false;
  uint64_t pushedFocus_ = 0;               // the model's focusSerial last pushed
  bool modalShown_ = false;                // a modal dialog over this window is open
};

}  // namespace ui
