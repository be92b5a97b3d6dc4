// The main window of the setup. It keeps its controls, its event handlers and the selection
// rules; it holds the state the steps share and the services they call, builds the context the
// steps are given, and shows what they decide (Prompts). The steps themselves live in the
// folders of their subsystems.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/prompts.h"
#include "core/selection.h"
#include "core/settings.h"
#include "core/setup_const.h"
#include "core/state.h"
#include "core/unattended.h"
#include "db/database.h"
#include "fetch/fetcher.h"
#include "fetch/program_runner.h"
#include "platform/platform.h"
#include "ui/form.h"

namespace setup {

class TSetupMainForm : public ui::Form, public Prompts {
 public:
  // args: the command line without the executable, switches already taken out.
  TSetupMainForm(plat::Platform& platform, Settings settings, std::vector<std::wstring> args);
  ~TSetupMainForm() override;

  plat::Platform& platform() { return platform_; }
  const Settings& settings() const { return settings_; }

  // ---- state the steps share ----
  ProbeState probe;     // what the probe found on this PC
  Selection selection;  // what the technician chose, as the window last showed it
  RunState run;         // the run's own state

  // ---- services the steps call, built once per run ----
  Runner runner;      // programs, file copies, folders
  Fetcher fetch;      // downloads, checksum lists, archives
  Database db;        // the connection to the engine, the engine service's waits

  // The context the steps are given: the members above, with the selection read from the
  // controls now.
  StepContext& context();
  // What the controls show now.
  Selection ReadSelection() const;

  // ---- the window's parts ----
  ui::Image* TitleImage;
  ui::Label* VersionLabel;
  ui::Label* TitleLabel;
  ui::Label* TitleSubLabel;
  ui::Button* SetupButton;
  ui::Button* CloseButton;
  ui::Panel* MainPanel;
  ui::Bevel* SQLBevel;
  ui::Bevel* ProgramBevel;
  ui::Label* SetupFolderLabel;
  ui::Button* SetupFolderButton;
  ui::Label* ProgramBackLabel;
  ui::Label* ProgramPosLabel;
  ui::Label* VanModuleLabel;
  ui::Label* SQLEngineLabel;
  ui::Label* SQLDBFileLabel;
  ui::CheckBox* VanModuleCheckBox;
  ui::CheckBox* ProgramBackCheckBox;
  ui::CheckBox* ProgramPosCheckBox;
  ui::CheckBox* SQLEngineCheckBox;
  ui::CheckBox* SQLDBFileCheckBox;
  ui::ComboBox* VanModuleComboBox;
  ui::ComboBox* SQLEngineComboBox;
  ui::Edit* SetupFolderEdit;
  ui::ComboBox* VanSecurityModuleComboBox;
  ui::Panel* ProgressPanel;
  ui::Shape* ProgressShape;
  ui::Label* ProgressLabel;
  ui::Label* ProgressTitleLabel;
  ui::ProgressBar* ProgressBar;
  ui::Timer* Timer;

  // ---- event handlers ----
  void FormCreate(ui::Control* Sender);
  void FormShow(ui::Control* Sender);
  void FormClose(ui::Control* Sender, bool& Action);
  void FormDestroy(ui::Control* Sender);
  void CheckBoxClick(ui::Control* Sender);
  void CheckBoxLabelClick(ui::Control* Sender);
  void SetupFolderButtonClick(ui::Control* Sender);
  void SetupButtonClick(ui::Control* Sender);
  void CloseButtonClick(ui::Control* Sender);
  void TimerTimer(ui::Control* Sender);

  // ---- Prompts ----
  void ShowInfoMessage(const std::wstring& Text) override;
  void ShowErrorMessage(const std::wstring& Text) override;
  bool ShowQuestionMessage(const std::wstring& Text) override;
  void SetProgressText(const std::wstring& Text) override;
  // While a transfer runs: the close button cancels, the close box is there, the bar shows.
  void ShowTransfer(bool on) override;
  void ShowTransferProgress(int64_t position, int64_t max) override;
  // The window was asked to close (tag 1).
  bool TransferCancelled() override;
  // The dialog watcher's timer.
  void WatchDialogs(bool on) override;
  bool AskDatabase(std::wstring& server, std::wstring& database) override;
  void CloseWindow() override;
  // Applies the change to the controls (a box unticked runs the selection rules as a click
  // does), then reads the selection back.
  void ShowChange(const ChoiceChange& change, Selection& selection) override;

  static std::wstring SetupCaption();

  // ---- selection ----
  void FillCaptionsAndLists();
  bool BrowseForFolder(std::wstring& Folder);

  // ---- start-up: the compatibility layer and the resume record ----
  void SetCompatibilityLayer();
  // Restores the selection and folder a run before a restart recorded (the boxes, lists and
  // folder, each change running the selection rules), and deletes the record. True when a
  // selection was restored and the run is to go on.
  bool RestoreResumeState();

  // The ten steps in their order, each given the run's context. Tests may replace one (a step
  // that fails or throws).
  struct InstallStep {
    std::wstring name;
    std::function<bool(StepContext&)> run;
  };
  std::vector<InstallStep>& installSteps() { return installSteps_; }

  // Chosen: box enabled and checked.
  static bool Chosen(const ui::CheckBox* box) { return box->enabled && box->checked(); }
  // The positional argument n (counted from 1), or "".
  std::wstring Argument(size_t n) const;

  // ---- unattended runs (app/unattended_run.cpp) ----
  void SetUnattended(const UnattendedOptions& o) { unattended_ = o; }
  // The rehearsal's --plan: the install button and a confirmed removal record their plan
  // ("plan" events) and end the run, nothing applied.
  void SetPlanOnly(bool on) { planOnly_ = on; }
  const UnattendedOptions& unattended() const { return unattended_; }
  const RunRecord& runRecord() const { return run.record; }
  void ApplyUnattendedSelection();
  RunOutcome UnattendedOutcome() const;

 private:
  void BuildWindow();
  void ApplySelectionRules(ui::Control* Sender);
  void ApplyEditionRules();
  void EnterBusyState();
  void LeaveBusyState();
  bool ValidateSetupFolder();
  // --plan: records what the install button would have done, as far as it can be known before
  // the steps run (the program files of the chosen programs), and ends the run.
  void RecordInstallPlan(bool folderNeeded);
  void RecordPlan(const std::wstring& step, const std::vector<std::wstring>& lines);
  // Shows the checked version stamp; the program ends when the server announces a newer setup.
  void CheckSetupVersion();
  // The window's journal notes.
  void LogStep(const std::wstring& step, const std::wstring& detail);
  bool planOnly_ = false;
  bool RunInstallSteps();
  std::vector<InstallStep> DefaultInstallSteps();

  plat::Platform& platform_;
  // At the end of a run that wrote a resume record: the source folder is marked and kept for the
  // run after the restart. False when it is not to be kept (or the mark cannot be written).
  bool KeepSourceFolderForResume();
  Settings settings_;
  std::vector<std::wstring> args_;
  std::vector<InstallStep> installSteps_;
  UnattendedOptions unattended_;
  StepContext context_;  // refers to the members above
};

}  // namespace setup
