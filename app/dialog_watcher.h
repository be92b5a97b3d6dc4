// Decisions of the installer dialog watcher that need no I/O.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/platform.h"

namespace setup {

// The dialog of a security-module installer the watcher answers, and how.
struct WatchedDialog {
  const wchar_t* button;  // the text of the button (class "Button") it presses
  bool softForum;         // pressing it sets SoftForumInstalled
};
// The dialog a window with this title is, for the chosen security module (the item index of
// VanSecurityModuleComboBox): "POS Security" for the SoftCamp modules (2, 3), "POS INSTALL" for
// the SoftForum module (1); titles match as case-sensitive parts. Empty: leave it alone.
std::optional<WatchedDialog> WatchedDialogFor(int moduleIndex, const std::wstring& title);

// The EnumWindows callback of the watcher: a titled window joins the list (a call without a
// list does nothing). Always true: go on enumerating.
bool CollectTopWindows(const plat::TopWindow& Window, std::vector<TWindowList>* List);

}  // namespace setup
