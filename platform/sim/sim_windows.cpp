// Top-level windows and messages on the simulated PC.
//
// Windows come from machine.ini ([Windows.N], opened with the profile) and from running
// simulated programs (window=, with their button= children). A program's windows go when it
// ends; a dialog's program waits until one of its buttons is pressed.
#include <algorithm>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace sim {

namespace {
constexpr uint32_t kInvalidWindowHandle = 1400;
constexpr uint32_t kWmClose = 0x0010, kWmQueryEndSession = 0x0011, kBmClick = 0x00F5;
constexpr int kSwHide = 0;
constexpr size_t kMaxCaption = 256;  // GetWindowTextW with a buffer of 257 characters

bool Matches(const std::wstring& wanted, const std::wstring& actual) {
  return wanted.empty() || text::EqualsNoCase(wanted, actual);
}

std::wstring ImageName(const std::wstring& file) {
  size_t slash = file.find_last_of(L"\\/");
  return slash == std::wstring::npos ? file : file.substr(slash + 1);
}
}  // namespace

SimPlatform::SimWindow* SimPlatform::LiveWindow(uintptr_t handle) {
  for (auto& w : simWindows_)
    if (w.handle == handle && w.open) return &w;
  SetLastError(kInvalidWindowHandle);
  return nullptr;
}

SimPlatform::SimWindow& SimPlatform::AddWindow(uintptr_t parent, uintptr_t process, const std::wstring& caption,
                                               const std::wstring& className) {
  SimWindow w;
  w.handle = nextWindow_;
  nextWindow_ += 0x10;
  w.parent = parent;
  w.process = process;
  w.caption = caption;
  w.className = className;
  simWindows_.push_back(w);
  windowsChanged_ = true;
  return simWindows_.back();
}

// The windows of machine.ini. A window with an owner belongs to that program, which runs (as if
// listed in [Processes]) when it is not running yet.
void SimPlatform::OpenDeclaredWindows() {
  for (const WindowDecl& d : windows_) {
    uintptr_t process = 0;
    if (!d.owner.empty()) {
      if (!IsRunning(d.owner)) AddProcess(d.owner, d.owner).endMs.reset();
      for (const auto& p : processes_)
        if (!p.ended && text::EqualsNoCase(ImageName(p.image), d.owner)) process = p.id;
    }
    SimWindow& top = AddWindow(0, process, d.caption, d.className);
    top.visible = d.visible;
    top.ignoresEndRequest = d.ignoresEndRequest;
    uintptr_t parent = top.handle;
    for (size_t i = 0; i < d.buttons.size(); ++i) {
      SimWindow& b = AddWindow(parent, process, d.buttons[i], L"Button");
      b.id = d.buttonIds[i];
      b.exitCode = static_cast<uint32_t>(d.buttonIds[i]);
    }
  }
  windowsChanged_ = false;  // as read
}

void SimPlatform::OpenProgramWindow(const Process& p) {
  if (!p.program || p.program->window.empty()) return;
  const SimProgram& prog = *p.program;
  std::wstring cls = !prog.windowClass.empty() ? prog.windowClass : !prog.buttons.empty() ? L"#32770" : p.image;
  SimWindow& top = AddWindow(0, p.id, prog.window, cls);
  top.ignoresEndRequest = prog.ignoresEndRequest;
  uintptr_t parent = top.handle;
  for (const auto& button : prog.buttons) {
    SimWindow& b = AddWindow(parent, p.id, button.text, L"Button");
    b.id = button.id;
    b.exitCode = button.exitCode ? button.exitCode : std::optional<uint32_t>(prog.exitCode);
    b.noEffects = button.noEffects;
  }
}

void SimPlatform::CloseWindow(SimWindow& w) {
  uintptr_t handle = w.handle;
  for (auto& c : simWindows_)
    if (c.handle == handle || c.parent == handle) c.open = false;
  windowsChanged_ = true;
}

void SimPlatform::CloseWindowsOf(uintptr_t process) {
  if (!process) return;
  for (auto& w : simWindows_)
    if (w.process == process && w.open) {
      w.open = false;
      windowsChanged_ = true;
    }
}

// The program ends now (at the current virtual time), with onEnd as its ending when given.
void SimPlatform::EndProcessNow(uintptr_t process, std::function<uint32_t()> onEnd) {
  for (auto& p : processes_)
    if (p.id == process && !p.ended) {
      p.endMs = nowMs_;
      if (onEnd) p.onEnd = std::move(onEnd);
    }
  Settle();
}

// WM_QUERYENDSESSION or WM_CLOSE to a top-level window: its program ends, or an ownerless
// window closes, unless the window ignores such requests.
void SimPlatform::RequestEnd(SimWindow& w) {
  if (w.ignoresEndRequest) return;
  if (w.process) EndProcessNow(w.process, nullptr);
  else CloseWindow(w);
}

// A pressed button closes its dialog; the dialog's program ends with the button's exit code,
// its effects applied unless the button says otherwise.
void SimPlatform::PressButton(const SimWindow& button) {
  SimWindow* dialog = LiveWindow(button.parent);
  uintptr_t process = button.process;
  uint32_t code = button.exitCode.value_or(0);
  bool effects = !button.noEffects;
  if (dialog) CloseWindow(*dialog);
  if (!process) return;
  EndProcessNow(process, [this, process, code, effects]() -> uint32_t {
    if (!effects) return code;
    for (const auto& p : processes_)
      if (p.id == process) {
        Process copy;
        copy.program = p.program;
        copy.params = p.params;
        ApplyEffects(copy);
      }
    return code;
  });
}

std::vector<plat::TopWindow> SimPlatform::EnumTopWindows() {
  Settle();
  std::vector<plat::TopWindow> out;
  for (auto it = simWindows_.rbegin(); it != simWindows_.rend(); ++it)  // the newest is on top
    if (it->open && !it->parent && !it->caption.empty())
      out.push_back({it->handle, it->caption.substr(0, kMaxCaption), it->className, it->visible});
  return out;
}

uintptr_t SimPlatform::FindWindow(const std::wstring& className, const std::wstring& caption) {
  Settle();
  for (auto it = simWindows_.rbegin(); it != simWindows_.rend(); ++it)
    if (it->open && !it->parent && Matches(className, it->className) && Matches(caption, it->caption)) return it->handle;
  SetLastError(plat::err::kSuccess);
  return 0;
}

uintptr_t SimPlatform::FindChildWindow(uintptr_t parent, const std::wstring& className, const std::wstring& caption) {
  if (!LiveWindow(parent)) return 0;
  for (const auto& w : simWindows_)
    if (w.open && w.parent == parent && Matches(className, w.className) && Matches(caption, w.caption)) return w.handle;
  SetLastError(plat::err::kSuccess);
  return 0;
}

bool SimPlatform::ShowWindow(uintptr_t window, int command) {
  SimWindow* w = LiveWindow(window);
  if (!w) return false;
  bool wasVisible = w->visible;
  w->visible = command != kSwHide;
  windowsChanged_ = windowsChanged_ || wasVisible != w->visible;
  return wasVisible;
}

intptr_t SimPlatform::SendMessage(uintptr_t window, uint32_t message, uintptr_t, intptr_t) {
  Settle();
  SimWindow* w = LiveWindow(window);
  if (!w) return 0;
  if ((message == kWmQueryEndSession || message == kWmClose) && !w->parent) {
    bool agrees = !w->ignoresEndRequest;
    RequestEnd(*w);
    return message == kWmQueryEndSession && agrees ? 1 : 0;
  }
  if (message == kBmClick && w->parent && text::EqualsNoCase(w->className, L"Button")) PressButton(SimWindow(*w));
  return 0;
}

// The windows still open, as machine.ini declares them.
std::vector<WindowDecl> SimPlatform::LiveWindowDecls() const {
  std::vector<WindowDecl> out;
  for (const auto& w : simWindows_) {
    if (!w.open || w.parent) continue;
    WindowDecl d;
    d.caption = w.caption;
    d.className = w.className;
    d.visible = w.visible;
    d.ignoresEndRequest = w.ignoresEndRequest;
    for (const auto& p : processes_)
      if (p.id == w.process && !p.ended) d.owner = ImageName(p.image);
    for (const auto& b : simWindows_)
      if (b.open && b.parent == w.handle) {
        d.buttons.push_back(b.caption);
        d.buttonIds.push_back(b.id);
      }
    out.push_back(d);
  }
  return out;
}

// [Windows.N] rewritten when a window opened, closed or changed its visibility during the run.
void SimPlatform::SaveWindows() {
  if (!windowsChanged_) return;
  for (const auto& section : machineIni_.Sections())
    if (text::StartsWithNoCase(section, L"Windows.")) machineIni_.RemoveSection(section);
  std::vector<WindowDecl> live = LiveWindowDecls();
  for (size_t i = 0; i < live.size(); ++i) machineIni_.ReplaceSection(L"Windows." + std::to_wstring(i + 1), WindowDeclEntries(live[i]));
}

}  // namespace sim
