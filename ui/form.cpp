#include "ui/form.h"

namespace ui {

Control::Control(Kind kind, std::wstring name, Control* parent)
    : kind_(kind), name_(std::move(name)), parent_(parent) {
  if (parent_) parent_->children_.push_back(this);
}

bool Control::Usable() const {
  for (const Control* c = this; c; c = c->parent_)
    if (!c->enabled || !c->visible) return false;
  return true;
}

bool Control::UserClick() {
  if (!Usable()) return false;
  if (onClick) onClick(this);
  return true;
}

Form* Control::form() {
  Control* c = this;
  while (c->parent_) c = c->parent_;
  return c->kind_ == Kind::Form ? static_cast<Form*>(c) : nullptr;
}

void Control::Repaint() {
  Form* f = form();
  if (f && f->host()) f->host()->Repaint(*this);
}

void CheckBox::SetChecked(bool value) {
  if (checked_ == value) return;
  checked_ = value;
  if (onClick) onClick(this);
}

bool CheckBox::UserClick() {
  if (!Usable()) return false;
  SetChecked(!checked_);
  return true;
}

void ComboBox::SetItemIndex(int index) {
  itemIndex_ = (index >= 0 && index < static_cast<int>(items.size())) ? index : -1;
}

bool ComboBox::UserSelect(int index) {
  if (!Usable() || index < 0 || index >= static_cast<int>(items.size())) return false;
  itemIndex_ = index;
  if (onChange) onChange(this);
  return true;
}

std::wstring ComboBox::SelectedText() const {
  return itemIndex_ >= 0 ? items[itemIndex_] : std::wstring();
}

bool Edit::UserType(const std::wstring& value) {
  if (!Usable()) return false;
  SetText(value);
  return true;
}

void Edit::SetText(const std::wstring& value) {
  if (caption == value) return;
  caption = value;
  if (onChange) onChange(this);
}

Form::Form(std::wstring name) : Control(Kind::Form, std::move(name), nullptr) {}
Form::~Form() = default;

Control* Form::Find(const std::wstring& name) const {
  for (const auto& c : owned_)
    if (c->name() == name) return c.get();
  return nullptr;
}

std::vector<Control*> Form::AllControls() const {
  std::vector<Control*> out;
  for (const auto& c : owned_) out.push_back(c.get());
  return out;
}

namespace {
bool Focusable(Kind k) { return k == Kind::Edit || k == Kind::Button || k == Kind::CheckBox || k == Kind::ComboBox; }
}  // namespace

bool Form::SetFocus(Control* control) {
  if (!control || !Focusable(control->kind()) || !control->Usable()) return false;
  focused_ = control;
  ++focusSerial_;
  return true;
}

std::vector<Control*> Form::TabOrder() const {
  std::vector<Control*> out;
  for (const auto& c : owned_)
    if (Focusable(c->kind()) && c->Usable()) out.push_back(c.get());
  return out;
}

bool Form::FocusNext(bool forward) {
  std::vector<Control*> order = TabOrder();
  if (order.empty()) return false;
  const size_t n = order.size();
  size_t at = n;
  for (size_t i = 0; i < n; ++i)
    if (order[i] == focused_) at = i;
  size_t next = at == n ? (forward ? 0 : n - 1) : (forward ? (at + 1) % n : (at + n - 1) % n);
  return SetFocus(order[next]);
}

bool Form::UserKey(Key key) {
  Control* focus = focused_ && focused_->Usable() ? focused_ : nullptr;
  if (key == Key::Enter && focus && focus->kind() == Kind::Button) return focus->UserClick();
  if (key == Key::Enter && defaultButton && defaultButton->Usable()) return defaultButton->UserClick();
  if (key == Key::Escape && cancelButton && cancelButton->Usable()) return cancelButton->UserClick();
  return focus && focus->onKeyDown && focus->onKeyDown(focus, key);
}

void Form::SetModalResult(ModalResult result) {
  modalResult = result;
  if (result == ModalResult::None) return;
  Close();
  if (!closeRequested_) modalResult = ModalResult::None;
}

ModalResult Form::ShowModal(WindowHost& ownerHost) {
  closeRequested_ = false;
  modalResult = ModalResult::None;
  if (focused_ == nullptr) FocusNext(true);
  ownerHost.ShowModal(*this);
  shown = false;
  return modalResult == ModalResult::None ? ModalResult::Cancel : modalResult;
}

void Form::Close() {
  bool allow = true;
  if (onClose) onClose(allow);
  if (allow) closeRequested_ = true;
}

}  // namespace ui
