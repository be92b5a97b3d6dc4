// A window host without a screen: the model is the window. The rehearsal and the tests drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "ui/form.h"

namespace ui {

class HeadlessHost : public WindowHost {
 public:
  // Called whenever the message loop is idle: performs the next user action and returns true,
  // or returns false when the user has nothing more to do (the host then closes the window).
  std::function<bool(Form&)> onIdle;
  // Called when the window is shown (a modal dialog too).
  std::function<void(Form&)> onShown;
  // Called when the window is created without being shown (/quiet).
  std::function<void(Form&)> onCreatedHidden;
  // Called when a modal dialog has closed, with the form the user works in again.
  std::function<void(Form&)> onModalEnded;

  void Show(Form& form) override;
  void CreateHidden(Form& form) override;
  void Sync(Form&) override {}
  void Repaint(Control&) override {}
  void RunMessageLoop(Form& form) override;
  uintptr_t OwnerHandle() const override { return 0; }
  // The dialog's loop asks onIdle for the user's actions, as the window's loop does.
  void ShowModal(Form& dialog) override;

  // Fires every enabled timer of the form whose interval has passed since it last fired (or was
  // first seen enabled), by the given clock.
  void FireDueTimers(Form& form, uint64_t nowMs);

 private:
  std::map<Control*, uint64_t> lastFired_;
  Form* active_ = nullptr;  // the form shown last that is still open
};

// The state of the window as a technician would read it: one line per visible control that
// carries something (caption, checked, selection, enabled), indented by panel.
std::wstring DescribeForm(const Form& form);

}  // namespace ui
