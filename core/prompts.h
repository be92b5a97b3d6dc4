// What a run says to the technician and asks of them: message boxes, yes/no questions, the
// progress text, a transfer's bar and cancel, and the decisions of steps the window must show.
// The window implements it (answered by the technician, or by the unattended answers of a
// /quiet or /passive run), and tests give steps a fake that records and answers.
#pragma once

#include <cstdint>
#include <string>

#include "core/selection.h"

namespace setup {

class Prompts {
 public:
  virtual ~Prompts() = default;
  virtual void ShowInfoMessage(const std::wstring& Text) = 0;
  virtual void ShowErrorMessage(const std::wstring& Text) = 0;
  // True when the answer is yes.
  virtual bool ShowQuestionMessage(const std::wstring& Text) = 0;
  virtual void SetProgressText(const std::wstring& Text) = 0;

  // A transfer runs (on) or has ended: while it runs the technician may cancel it.
  virtual void ShowTransfer(bool /*on*/) {}
  // The transfer's bar: bytes received of max (0: not known).
  virtual void ShowTransferProgress(int64_t /*position*/, int64_t /*max*/) {}
  // The technician cancelled the run's transfers.
  virtual bool TransferCancelled() { return false; }

  // A vendor installer runs (on) or has ended: meanwhile the window presses the buttons of its
  // known dialogs.
  virtual void WatchDialogs(bool /*on*/) {}

  // The database settings dialog, filled with server and database: true when it was closed
  // with OK, and then they hold what was typed. Without a window nothing is asked (Cancel).
  virtual bool AskDatabase(std::wstring& /*server*/, std::wstring& /*database*/) { return false; }

  // The run ends here and the window closes (after the restart a step asked for, or a probe
  // that found the PC unusable).
  virtual void CloseWindow() {}

  // Shows a decision about a component; `selection` is then what is shown (the window's
  // selection rules may change more than the change names).
  virtual void ShowChange(const ChoiceChange& change, Selection& selection) { ApplyChoiceChange(selection, change); }
};

}  // namespace setup
