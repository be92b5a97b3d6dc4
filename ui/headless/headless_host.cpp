/*
 * Runs a form without a screen, with callbacks in place of the user, and writes its state as text.
 * Showing a form makes it the active one; the message loop then asks onIdle for actions until the
 * form is closing or terminated. ShowModal nests these steps for a dialog, then makes the owner
 * active again.
 */
#include "ui/headless/headless_host.h"

namespace ui {

void HeadlessHost::Show(Form& form) {
  form.shown = true;
  active_ = &form;
  if (onShown) onShown(form);
}

void HeadlessHost::CreateHidden(Form& form) {
  active_ = &form;
  if (onCreatedHidden) onCreatedHidden(form);
}

void HeadlessHost::RunMessageLoop(Form& form) {
  while (!form.closeRequested() && !form.terminated()) {
    // With no onIdle set there is no user to wait for, so the form is asked to close.
    if (!onIdle || !onIdle(form)) form.Close();
  }
}

void HeadlessHost::ShowModal(Form& dialog) {
  // Taken before Show, which overwrites active_.
  Form* owner = active_;
  WindowHost* ownHost = dialog.host();
  dialog.SetHost(this);
  Show(dialog);
  RunMessageLoop(dialog);
  dialog.SetHost(ownHost);
  // The map is keyed by address, so entries left behind could pass an old firing time to a later
  // control.
  for (Control* c : dialog.AllControls()) lastFired_.erase(c);
  active_ = owner;
  if (owner && onModalEnded) onModalEnded(*owner);
}

void HeadlessHost::FireDueTimers(Form& form, uint64_t nowMs) {
  for (Timer* t : form.Timers()) {
    Control* c = t;
    if (!t->enabled || t->interval == 0) {
      lastFired_.erase(c);
      continue;
    }
    auto it = lastFired_.find(c);
    // The first sight only starts the clock: an interval of 500 first seen at 1000 is due from
    // 1500.
    if (it == lastFired_.end()) {
      lastFired_[c] = nowMs;
      continue;
    }
    if (nowMs - it->second >= t->interval) {
      // Stored before the handler runs, so a nested call with the same clock value does not fire
      // this timer again.
      it->second = nowMs;
      if (t->onTimer) t->onTimer(t);
    }
  }
}

namespace {
std::wstring Flags(const Control& c) {
  std::wstring f;
  if (!c.enabled) f += L" disabled";
  const Form* form = const_cast<Control&>(c).form();
  if (form && form->focused() == &c) f += L" (focus)";
  return f;
}

std::wstring Quoted(const std::wstring& s) {
  std::wstring out = L"\"";
  for (wchar_t ch : s) {
    if (ch == L'\r') out += L"\\r";
    else out.push_back(ch);
  }
  return out + L"\"";
}

std::wstring Describe(const Control& c) {
  switch (c.kind()) {
    case Kind::CheckBox:
      return c.name() + L" [" + (static_cast<const CheckBox&>(c).checked() ? L"x" : L" ") + L"]" + Flags(c);
    case Kind::ComboBox: {
      const auto& cb = static_cast<const ComboBox&>(c);
      return c.name() + L" = " + (cb.itemIndex() >= 0 ? Quoted(cb.SelectedText()) + L" (#" + std::to_wstring(cb.itemIndex()) + L")" : L"(nothing)") + Flags(c);
    }
    case Kind::Edit:
    case Kind::Label:
    case Kind::Button:
      if (c.caption.empty() && c.kind() == Kind::Label) return L"";
      return c.name() + L" " + Quoted(c.caption) + Flags(c);
    case Kind::Panel:
      return c.name() + Flags(c);
    case Kind::ProgressBar: {
      const auto& p = static_cast<const ProgressBar&>(c);
      return c.name() + L" " + std::to_wstring(p.position) + L"/" + std::to_wstring(p.max);
    }
    default:
      return L"";
  }
}

void DescribeTree(const Control& c, int depth, std::wstring& out) {
  // A hidden control hides its whole subtree.
  if (!c.visible) return;
  std::wstring line = Describe(c);
  if (!line.empty()) out += std::wstring(depth * 2, L' ') + line + L"\n";
  // A control without a line of its own adds no indent, so its children take its depth.
  for (const Control* child : c.children()) DescribeTree(*child, line.empty() ? depth : depth + 1, out);
}

std::wstring Head(const Form& form) {
  return L"window " + Quoted(form.caption) + (form.systemMenu ? L"" : L" (no close box)") + (form.waitCursor ? L" (wait cursor)" : L"");
}
}  // namespace

std::wstring DescribeForm(const Form& form) {
  std::wstring out = Head(form) + L"\n";
  for (const Control* child : form.children()) DescribeTree(*child, 1, out);
  return out;
}

}  // namespace ui
