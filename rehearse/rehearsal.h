// A rehearsal: the real setup on a simulated store PC, with a script as its user.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/journal.h"
#include "platform/sim/sim_platform.h"
#include "rehearse/script.h"
#include "ui/headless/headless_host.h"

namespace rehearse {

// The download's progress bar as a transcript line shows it: "[#####...............] 25%  ...".
std::wstring ProgressBarText(const std::wstring& bytes, const std::wstring& of);

// Prints the journal as a transcript a technician can read.
class TranscriptSink : public plat::JournalSink {
 public:
  explicit TranscriptSink(FILE* out) : out_(out) {}
  void Write(const plat::JournalEvent& e) override;
  // Who answered the box just recorded (the script's line, or the default answer).
  void SetAnswerSource(std::function<std::wstring()> f) { answerBy_ = std::move(f); }

 private:
  FILE* out_;
  std::function<std::wstring()> answerBy_;
};

class JsonLinesSink : public plat::JournalSink {
 public:
  explicit JsonLinesSink(FILE* out) : out_(out) {}
  void Write(const plat::JournalEvent& e) override;

 private:
  FILE* out_;
};

// The item of a list a script names, by its text or its index; -1 when neither.
int ItemIndexOf(const ui::ComboBox& list, const std::wstring& value);

// Drives one run of the setup on the given simulated PC with the script as its user.
class Rehearsal {
 public:
  Rehearsal(sim::SimPlatform& pc, Script script);
  // Runs the setup with its own arguments; returns its exit code. When the setup restarts
  // Windows, the PC restarts once the run has ended, and the setup that the logon starts runs
  // again with the same script going on and the settings switches of the first run (they stand
  // for its MartSetup.ini), at most maxRestarts times.
  int Run(const std::vector<std::wstring>& setupArgs);
  // The technician restarts the PC first (after a run that ended with 3010, /norestart): the
  // logon runs the RunOnce entries, and a setup they start runs as after a restart in Run, with
  // the settings switches of setupArgs; later restarts as in Run. kNoSetupRan when the logon
  // starts no setup.
  int RunAfterRestart(const std::vector<std::wstring>& setupArgs);
  static constexpr int kNoSetupRan = -1;
  int maxRestarts = 3;
  // --plan: the setup records its plan at the install button (or the confirmed removal) and ends there.
  bool planOnly = false;
  // The setup asked for one restart more than maxRestarts allows: the rehearsal stopped there.
  bool restartLimitReached() const { return restartLimitReached_; }
  int restarts() const { return restarts_; }
  // The setup's window while a run shows it.
  ui::Form* form() const { return form_; }
  // Script lines that were never used (answers, folder choices, actions).
  std::vector<std::wstring> Unused() const;
  const std::wstring& lastAnswerBy() const { return lastAnswerBy_; }
  // The window host the script plays in (a test may show a window in it directly).
  ui::HeadlessHost& host() { return host_; }

 private:
  int AnswerBox(const std::wstring& text, const std::wstring& caption, unsigned flags);
  std::optional<std::wstring> ChooseFolder(const std::wstring& title);
  void Pump();
  bool Idle(ui::Form& form);
  void Perform(Action& a);
  bool PerformOnControl(Action& a, ui::Control* c, std::wstring& result);
  void RecordState(const std::wstring& after = L"action");
  void EndHungPrograms();

  // How long (virtual time) the technician lets a setup wait before ending what still runs.
  static constexpr uint64_t kPatienceMs = 4ull * 60 * 60 * 1000;
  uint64_t nextHangCheckMs_ = kPatienceMs;

  sim::SimPlatform& pc_;
  Script script_;
  ui::HeadlessHost host_;
  ui::Form* form_ = nullptr;
  bool performing_ = false;
  std::wstring lastAnswerBy_;
  bool restartLimitReached_ = false;
  int restarts_ = 0;
  int RunOneSetup(const std::vector<std::wstring>& setupArgs);
  // One restart and the setup its logon starts (with the settings switches); code when none.
  int RestartAndResume(const std::vector<std::wstring>& switches, int code);
  // Restarts while the setup asks for them, up to maxRestarts.
  int FollowRestarts(const std::vector<std::wstring>& switches, int code);
};

}  // namespace rehearse
