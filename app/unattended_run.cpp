// Unattended runs: the switches tick and pick as a technician would; the outcome of the run.
#include "app/setup_main.h"
#include "platform/text.h"

namespace setup {

namespace {
// A technician's click on a box that is not as wanted (a disabled box takes no click).
void ClickTo(ui::CheckBox* box, const std::optional<bool>& wanted) {
  if (wanted && box->checked() != *wanted) box->UserClick();
}
}  // namespace

// Reads: the unattended options. Changes: the five boxes, the engine and security lists and the
// folder, through the window's own controls (so the selection rules run as for a technician).
// Leaves: everything outside the window; notes each switch that the rules overrode.
void TSetupMainForm::ApplyUnattendedSelection() {
  const UnattendedOptions& o = unattended_;
  const std::pair<ui::CheckBox*, const std::optional<bool>*> boxes[] = {
      {ProgramBackCheckBox, &o.back}, {ProgramPosCheckBox, &o.pos}, {VanModuleCheckBox, &o.van},
      {SQLEngineCheckBox, &o.engine}, {SQLDBFileCheckBox, &o.dbFile}};
  for (const auto& [box, wanted] : boxes) ClickTo(box, *wanted);
  if (o.engineItem) SQLEngineComboBox->UserSelect(*o.engineItem);
  if (o.securityItem) VanSecurityModuleComboBox->UserSelect(*o.securityItem);
  if (!o.folder.empty()) SetupFolderEdit->UserType(o.folder);

  for (const auto& [box, wanted] : boxes)
    if (*wanted && Chosen(box) != **wanted)
      LogStep(L"unattended", L"the selection rules left " + box->name() + (Chosen(box) ? L" chosen" : L" not chosen") + L" against /components=");
  if (o.engineItem && SQLEngineComboBox->itemIndex() != *o.engineItem)
    LogStep(L"unattended", L"the selection rules replaced /engine= by " + SQLEngineComboBox->SelectedText());
  if (o.securityItem && VanSecurityModuleComboBox->itemIndex() != *o.securityItem)
    LogStep(L"unattended", L"/security= was not taken (the VAN module is not chosen): " + VanSecurityModuleComboBox->SelectedText());
  if (!o.folder.empty() && SetupFolderEdit->caption != o.folder)
    LogStep(L"unattended", L"/dir= was not taken (no chosen component installs into a folder)");
  LogStep(L"unattended", L"selection: back=" + std::wstring(Chosen(ProgramBackCheckBox) ? L"1" : L"0") +
                             L" pos=" + (Chosen(ProgramPosCheckBox) ? L"1" : L"0") + L" van=" + (Chosen(VanModuleCheckBox) ? L"1" : L"0") +
                             L" engine=" + (Chosen(SQLEngineCheckBox) ? SQLEngineComboBox->SelectedText() : L"0") +
                             L" db=" + (Chosen(SQLDBFileCheckBox) ? L"1" : L"0") + L" security=" + VanSecurityModuleComboBox->SelectedText() +
                             L" folder=" + SetupFolderEdit->caption);
}

RunOutcome TSetupMainForm::UnattendedOutcome() const {
  const RunRecord& r = run.record;
  if (r.restartNeeded) return RunOutcome::RestartNeeded;
  if (r.restartStarted) return RunOutcome::RestartStarted;
  if (r.completed) return RunOutcome::Completed;
  // Closing the window during the run (tag 1) stops it after the current file: a cancel.
  if (r.pressed && tag == 1) return RunOutcome::Cancelled;
  return RunOutcome::Failed;
}

}  // namespace setup
