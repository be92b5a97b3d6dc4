// A small form model in the manner of a classic window toolkit. Controls hold their own state
// and raise events the way users of such toolkits expect:
// - setting a check box from code raises its OnClick exactly when the state changes;
// - selecting a list item from code raises nothing; a user's pick raises OnChange;
// - a click on a disabled control (or one inside a disabled panel) does nothing.
// A WindowHost mirrors the model into real controls (ui/win32) or keeps it headless.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace ui {

class Control;
class Form;
using Event = std::function<void(Control* sender)>;

// Keys that a form handles itself or hands to the focused control.
enum class Key { Enter, Escape, Up, Down };
// How a modal form ended: None while it is shown (or when a close was refused).
enum class ModalResult { None, Ok, Cancel };

// Colours are 0x00RRGGBB, or a system colour (kSysColorFlag | COLOR_ index).
using Color = uint32_t;
constexpr Color kSysColorFlag = 0x80000000u;
constexpr Color kColorInfoBk = kSysColorFlag | 24;   // COLOR_INFOBK
constexpr Color kColorBtnFace = kSysColorFlag | 15;  // COLOR_BTNFACE
constexpr Color kColorWindow = kSysColorFlag | 5;    // COLOR_WINDOW
constexpr Color Rgb(uint8_t r, uint8_t g, uint8_t b) { return (Color(r) << 16) | (Color(g) << 8) | b; }

struct Font {
  std::wstring name = L"돋움";
  int height = 13;  // pixels
  bool bold = false;
  Color color = 0;
  bool korean = true;  // HANGEUL_CHARSET
};

struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
};

enum class Kind { Form, Panel, Label, CheckBox, ComboBox, Edit, Button, ProgressBar, Shape, Image, Bevel, Timer };

class Control {
 public:
  Control(Kind kind, std::wstring name, Control* parent);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Kind kind() const { return kind_; }
  const std::wstring& name() const { return name_; }
  Control* parent() const { return parent_; }
  const std::vector<Control*>& children() const { return children_; }

  // Caption of labels, buttons, check boxes and the form; text of edit boxes.
  std::wstring caption;
  Bounds bounds;
  Color color = kColorBtnFace;  // background
  bool transparent = false;
  Font font;
  bool visible = true;
  bool enabled = true;
  int tag = 0;
  Event onClick;
  // A key pressed while the control has the focus and the form did not take it (see
  // Form::UserKey); true when the handler used it.
  std::function<bool(Control* sender, Key key)> onKeyDown;

  // Enabled and visible with every parent enabled and visible: the user can reach it.
  bool Usable() const;
  // A user's click: runs OnClick (and a check box's toggle) only when the control is usable.
  virtual bool UserClick();
  // Repaint the control now (the host draws it at once).
  void Repaint();
  Form* form();

 private:
  Kind kind_;
  std::wstring name_;
  Control* parent_;
  std::vector<Control*> children_;
};

class Panel : public Control {
 public:
  Panel(std::wstring name, Control* parent) : Control(Kind::Panel, std::move(name), parent) {}
  int borderWidth = 0;
  Color borderColor = 0;
};

class Label : public Control {
 public:
  Label(std::wstring name, Control* parent) : Control(Kind::Label, std::move(name), parent) { transparent = true; }
  bool autoSize = true;
};

class Button : public Control {
 public:
  Button(std::wstring name, Control* parent) : Control(Kind::Button, std::move(name), parent) {}
  bool flat = false;
};

class CheckBox : public Control {
 public:
  CheckBox(std::wstring name, Control* parent) : Control(Kind::CheckBox, std::move(name), parent) {}
  bool checked() const { return checked_; }
  // From code: raises OnClick exactly when the state changes.
  void SetChecked(bool value);
  bool UserClick() override;  // toggles, then OnClick

 private:
  bool checked_ = false;
};

class ComboBox : public Control {
 public:
  ComboBox(std::wstring name, Control* parent) : Control(Kind::ComboBox, std::move(name), parent) {}
  std::vector<std::wstring> items;
  int dropDownCount = 8;
  int itemIndex() const { return itemIndex_; }
  // From code: raises nothing. Out-of-range indexes select nothing (-1).
  void SetItemIndex(int index);
  // A user's pick: selects, then OnChange (only when usable and in range).
  bool UserSelect(int index);
  std::wstring SelectedText() const;
  Event onChange;

 private:
  int itemIndex_ = -1;
};

class Edit : public Control {
 public:
  Edit(std::wstring name, Control* parent) : Control(Kind::Edit, std::move(name), parent) {}
  // A user's typing: replaces the text when usable (and raises OnChange when it changed).
  bool UserType(const std::wstring& value);
  // From code: replaces the text and raises OnChange when it changed. (Writing caption directly
  // raises nothing.)
  void SetText(const std::wstring& value);
  Event onChange;
  // The input method is switched off while the box has the focus: single-byte letters and digits.
  bool alphanumericInput = false;
};

class ProgressBar : public Control {
 public:
  ProgressBar(std::wstring name, Control* parent) : Control(Kind::ProgressBar, std::move(name), parent) {}
  int64_t position = 0, max = 100;
};

class Shape : public Control {
 public:
  Shape(std::wstring name, Control* parent) : Control(Kind::Shape, std::move(name), parent) {}
  Color penColor = 0;
  int penWidth = 1;
};

class Image : public Control {
 public:
  Image(std::wstring name, Control* parent) : Control(Kind::Image, std::move(name), parent) {}
  std::wstring resource;  // name of the picture resource
};

class Bevel : public Control {
 public:
  Bevel(std::wstring name, Control* parent) : Control(Kind::Bevel, std::move(name), parent) {}
};

class Timer : public Control {
 public:
  Timer(std::wstring name, Control* parent) : Control(Kind::Timer, std::move(name), parent) { enabled = false; }
  uint32_t interval = 1000;
  Event onTimer;
};

class WindowHost;

class Form : public Control {
 public:
  explicit Form(std::wstring name);
  ~Form() override;

  template <class T>
  T* Add(const std::wstring& name, Control* parent) {
    auto c = std::make_unique<T>(name, parent ? parent : this);
    T* raw = c.get();
    owned_.push_back(std::move(c));
    if constexpr (std::is_same_v<T, Timer>) timers_.push_back(raw);
    return raw;
  }
  Control* Find(const std::wstring& name) const;
  std::vector<Control*> AllControls() const;
  // The form's timers, in the order made: what a host's message pump looks at, at every pump.
  const std::vector<Timer*>& Timers() const { return timers_; }

  bool systemMenu = true;  // title bar's system menu and close box
  bool waitCursor = false;
  bool shown = false;
  int clientWidth = 0, clientHeight = 0;
  std::function<void(bool& allow)> onClose;  // runs on every close request

  // ---- keyboard focus and keys ----
  // Pressed by Enter (while usable) and by Esc (while usable), as a dialog's default and cancel
  // buttons are.
  Button* defaultButton = nullptr;
  Button* cancelButton = nullptr;
  // The control with the keyboard focus (null: none yet).
  Control* focused() const { return focused_; }
  // Gives the focus to a control the user could reach (usable edit, button, check box or list).
  bool SetFocus(Control* control);
  // Counts every SetFocus from code, so a host knows when to move the real focus.
  uint64_t focusSerial() const { return focusSerial_; }
  // The host says where the user's focus is now (no event, no count).
  void NoteFocus(Control* control) { focused_ = control; }
  // The controls the focus visits, in tab order (model order), that the user can reach now.
  std::vector<Control*> TabOrder() const;
  // Moves the focus to the next (or previous) control in tab order, wrapping around.
  bool FocusNext(bool forward);
  // A key the user pressed: Enter presses a focused button, else the default button; Esc presses
  // the cancel button; otherwise the focused control's OnKeyDown gets it. False when nothing
  // used the key (the host then does what the system does with it).
  bool UserKey(Key key);

  // ---- modal showing ----
  ModalResult modalResult = ModalResult::None;
  // Sets the result and, unless it is None, asks the form to close; a refused close puts the
  // result back to None.
  void SetModalResult(ModalResult result);
  // Shows the form modally over the window of ownerHost and returns once it is closed: its modal
  // result, Cancel when it was closed otherwise.
  ModalResult ShowModal(WindowHost& ownerHost);

  // Asks the window to close: runs onClose; then the host ends the message loop once the
  // running handler returns.
  void Close();
  bool closeRequested() const { return closeRequested_; }
  // Ends the program without closing through onClose (a refusal during creation).
  void Terminate() { terminated_ = true; }
  bool terminated() const { return terminated_; }

  void SetHost(WindowHost* host) { host_ = host; }
  WindowHost* host() const { return host_; }

 private:
  std::vector<std::unique_ptr<Control>> owned_;
  std::vector<Timer*> timers_;
  WindowHost* host_ = nullptr;
  bool closeRequested_ = false;
  bool terminated_ = false;
  Control* focused_ = nullptr;
  uint64_t focusSerial_ = 0;
};

// Mirrors a form into real controls, or keeps it headless.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Makes the window visible (creates the real controls).
  virtual void Show(Form& form) = 0;
  // Creates the window without showing it: a run without a window (/quiet) still needs the
  // form's timers, and they tick through the window.
  virtual void CreateHidden(Form& form) = 0;
  // Brings the real controls in line with the model (after a handler changed it).
  virtual void Sync(Form& form) = 0;
  // Draws one control at once.
  virtual void Repaint(Control& control) = 0;
  // Runs until the form is closed or the program terminated.
  virtual void RunMessageLoop(Form& form) = 0;
  // The handle that owns message boxes (0 in the headless host).
  virtual uintptr_t OwnerHandle() const = 0;
  // Shows another form as a modal dialog over this host's window: the window is disabled, the
  // dialog runs its own message loop until it is closed, then the window comes back.
  virtual void ShowModal(Form& dialog) = 0;
};

}  // namespace ui
