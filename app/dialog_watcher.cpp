// The watcher that answers the security-module installers' dialogs on the 500 ms timer.
#include "app/dialog_watcher.h"

#include "app/setup_main.h"
#include "platform/text.h"

namespace setup {

namespace {
constexpr int kSwHide = 0;
constexpr uint32_t kBmClick = 0x00F5;
}  // namespace

std::optional<WatchedDialog> WatchedDialogFor(int moduleIndex, const std::wstring& title) {
  if (moduleIndex >= 2 && title.find(L"POS Security") != std::wstring::npos) return WatchedDialog{L"OK", false};
  if (moduleIndex == 1 && title.find(L"POS INSTALL") != std::wstring::npos) return WatchedDialog{L"아니오(&N)", true};
  return std::nullopt;
}

bool CollectTopWindows(const plat::TopWindow& Window, std::vector<TWindowList>* List) {
  if (List && !Window.caption.empty()) List->push_back({Window.handle, Window.caption});
  return true;
}

// Reads the top-level windows and the chosen security module; changes: hides the first
// visible dialog of that module's installer and presses its button (at most one per tick);
// leaves every other window, and a dialog without that button hidden.
void TSetupMainForm::TimerTimer(ui::Control*) {
  if (!run.ProcessList) return;
  run.ProcessList->clear();
  for (const plat::TopWindow& w : platform_.EnumTopWindows()) CollectTopWindows(w, run.ProcessList);
  const int module = VanSecurityModuleComboBox->itemIndex();
  for (const TWindowList& entry : *run.ProcessList) {
    std::optional<WatchedDialog> dialog = WatchedDialogFor(module, entry.Caption);
    if (!dialog) continue;
    // ShowWindow says whether the window was visible: an invisible one is passed over.
    if (!platform_.ShowWindow(entry.Handle, kSwHide)) continue;
    LogStep(L"TimerTimer", L"hid the installer dialog '" + entry.Caption + L"'");
    uintptr_t button = platform_.FindChildWindow(entry.Handle, L"Button", dialog->button);
    if (!button) continue;
    if (dialog->softForum) probe.SoftForumInstalled = true;
    LogStep(L"TimerTimer", L"pressing '" + std::wstring(dialog->button) + L"'");
    platform_.SendMessage(button, kBmClick, 0, 0);
    return;
  }
}

}  // namespace setup
