#include "app/run_setup.h"

#include <cstdio>
#include <memory>

#include "app/layout_run.h"
#include "app/settings_check.h"
#include "core/settings.h"
#include "app/setup_main.h"
#include "core/unattended.h"
#include "platform/text.h"

namespace setup {

std::wstring LogFileName(const plat::LocalTime& t) {
  char buf[64];
  snprintf(buf, sizeof buf, "MartSetup_%04d%02d%02d_%02d%02d%02d.log", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text::FromUtf8(buf);
}

static void RecordStartFacts(plat::Platform& p, const CommandLine& cmd, const Settings& s) {
  plat::Journal& j = p.journal();
  std::vector<std::wstring> shown;
  for (const plat::MaskedText& a : cmd.arguments) shown.push_back(a.shown());
  j.Record("fact", {{"name", L"program"}, {"value", p.ModulePath()}});
  j.Record("fact", {{"name", L"arguments"}, {"value", text::Join(shown, L" ")}});
  j.Record("fact", {{"name", L"computer"}, {"value", p.ComputerName()}});
  j.Record("fact", {{"name", L"user"}, {"value", p.UserName()}});
  j.Record("fact", {{"name", L"update-server"}, {"value", plat::AddressText(s.updateServerAddress).shown()}});
  j.Record("fact", {{"name", L"title-web-address"}, {"value", s.titleWebAddress}});
  std::vector<std::wstring> valid;
  for (const std::wstring& t : s.trustedSigners) {
    if (std::optional<std::wstring> n = plat::NormalizeThumbprint(t)) valid.push_back(*n);
    else j.Note(L"TrustedSigners: '" + t + L"' is no SHA-1 thumbprint (40 hex digits): ignored");
  }
  std::wstring signers = s.trustedSigners.empty() ? L"(any valid signature)" : valid.empty() ? L"(none: no entry is a thumbprint)" : text::Join(valid, L",");
  j.Record("fact", {{"name", L"trusted-signers"}, {"value", signers}});
}

// A command line that cannot be used: the message (a box in window mode; the log only when
// /quiet or /passive was asked for) and 1639, before anything on the machine is touched.
static int RefuseCommandLine(plat::Platform& p, const CommandLine& cmd, const std::wstring& why) {
  bool unattended = false;
  for (const auto& sw : cmd.switches) unattended = unattended || sw.first == L"quiet" || sw.first == L"passive";
  const std::wstring message = L"명령줄이 올바르지 않습니다.\r" + why;
  if (unattended) p.journal().Note(message);
  else p.MessageBox(message, TSetupMainForm::SetupCaption(), plat::mb::kOk | plat::mb::kIconError);
  int code = ExitCodeFor(RunOutcome::BadCommandLine);
  p.journal().Record("exit", {{"code", std::to_wstring(code)}, {"outcome", L"invalid command line"}});
  return code;
}

// Settings are refused like a bad command line, before the window object exists.
int RefuseSettings(plat::Platform& p, const std::wstring& why) {
  p.MessageBox(why, TSetupMainForm::SetupCaption(), plat::mb::kOk | plat::mb::kIconError);
  int code = ExitCodeFor(RunOutcome::BadCommandLine);
  p.journal().Record("exit", {{"code", std::to_wstring(code)}, {"outcome", L"unusable settings"}});
  return code;
}

// Another run of this setup holds the mutex: an information box (answered by itself in an
// unattended run, and logged) and 1618, before anything on the machine is touched.
static int RefuseSecondRun(plat::Platform& p) {
  p.MessageBox(text::Format(L"%s 설치 프로그램이 이미 실행 중입니다.\r실행 중인 설치 프로그램이 끝난 뒤에 다시 실행하십시오.",
                            {std::wstring(ProductTitle)}),
               TSetupMainForm::SetupCaption(), plat::mb::kOk | plat::mb::kIconInformation);
  int code = ExitCodeFor(RunOutcome::AlreadyRunning);
  p.journal().Record("exit", {{"code", std::to_wstring(code)}, {"outcome", L"another setup of this product is running"}});
  return code;
}

// Runs the window object: created, shown (not in /quiet), then the technician's part, which an
// unattended run plays itself: the selection from the switches and the install button.
static void RunForm(TSetupMainForm& form, ui::WindowHost& host) {
  const UnattendedOptions& o = form.unattended();
  form.FormCreate(&form);
  if (form.terminated() || form.run.UninstallMode) return;
  if (o.mode != RunMode::Quiet) host.Show(form);
  else host.CreateHidden(form);  // no window on screen, but its timers (the dialog watcher) tick
  form.shown = true;
  form.FormShow(&form);
  host.Sync(form);
  if (form.closeRequested() || form.terminated()) return;
  if (!o.unattended()) {
    host.RunMessageLoop(form);
  } else if (!form.runRecord().pressed) {  // a resumed run has pressed it already
    form.ApplyUnattendedSelection();
    if (form.SetupButton->enabled) form.SetupButtonClick(form.SetupButton);
    else LogStep(form.platform(), L"unattended", L"nothing to install: the install button stays disabled");
  }
}

// The unattended run's ending in the log: exit code, outcome, and what stopped it.
static int UnattendedExitCode(plat::Platform& p, const TSetupMainForm& form, const std::wstring& lastBox) {
  RunOutcome outcome = form.UnattendedOutcome();
  int code = ExitCodeFor(outcome);
  std::vector<plat::JournalField> fields{{"code", std::to_wstring(code)}};
  if (outcome == RunOutcome::Failed || outcome == RunOutcome::Cancelled) {
    fields.push_back({"step", form.runRecord().stoppedStep.empty() ? L"(before the install run)" : form.runRecord().stoppedStep});
    fields.push_back({"message", lastBox.empty() ? L"(no box)" : lastBox});
  }
  p.journal().Record("exit", fields);
  return code;
}

int RunSetup(plat::Platform& platform, ui::WindowHost& host, const std::vector<std::wstring>& args, bool planOnly) {
  CommandLine cmd = SplitCommandLine(args);
  Settings settings = LoadSettings(platform, FolderOf(platform.ModulePath()) + L"MartSetup.ini", cmd);
  platform.SetTrustedSigners(settings.trustedSigners);
  RecordStartFacts(platform, cmd, settings);
  // An offline layout fetches files and installs nothing: its own switches, window and outcome.
  if (IsLayoutCommand(cmd)) {
    std::wstring refused;
    std::optional<LayoutOptions> layout = ReadLayoutOptions(cmd, refused);
    return layout ? RunLayout(platform, host, settings, *layout) : RefuseCommandLine(platform, cmd, refused);
  }
  std::wstring why;
  std::optional<UnattendedOptions> options = ReadUnattendedOptions(cmd, why);
  if (!options) return RefuseCommandLine(platform, cmd, why);
  // The last box of an unattended run: the message of a failure.
  std::wstring lastBox;
  if (options->unattended())
    platform.SetBoxAnswerer([&lastBox, o = *options](const std::wstring& text, unsigned flags) {
      lastBox = text;
      return UnattendedAnswer(text, flags, o);
    });
  struct AnswererReset {
    plat::Platform& p;
    ~AnswererReset() { p.SetBoxAnswerer(nullptr); }
  } reset{platform};

  // One run at a time; the mutex goes with this run (a resumed run after a restart takes it anew).
  plat::MutexResult mutex = platform.TakeNamedMutex(SetupMutexName);
  if (mutex == plat::MutexResult::Held) return RefuseSecondRun(platform);
  if (mutex == plat::MutexResult::Failed)
    platform.journal().Note(L"the setup's mutex could not be had (error " + std::to_wstring(platform.LastError()) +
                            L"): a second run would not be noticed");
  struct MutexRelease {
    plat::Platform& p;
    bool taken;
    ~MutexRelease() {
      if (taken) p.ReleaseNamedMutex(SetupMutexName);
    }
  } release{platform, mutex == plat::MutexResult::Taken};

  if (std::optional<std::wstring> problem = SettingsProblem(platform, settings))
    return RefuseSettings(platform, *problem);

  auto form = std::make_unique<TSetupMainForm>(platform, settings, cmd.positional);
  form->SetHost(&host);
  form->SetUnattended(*options);
  form->SetPlanOnly(planOnly);
  RunForm(*form, host);
  form->FormDestroy(form.get());
  int code = options->unattended() ? UnattendedExitCode(platform, *form, lastBox) : 0;
  form.reset();
  if (!options->unattended()) platform.journal().Record("exit", {{"code", L"0"}});
  return code;
}

}  // namespace setup
