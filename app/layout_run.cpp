// The offline layout run: its switches, its window, its summary and its exit code.
#include "app/layout_run.h"

#include <algorithm>
#include <memory>

#include "app/run_setup.h"
#include "app/settings_check.h"
#include "app/setup_main.h"
#include "fetch/folder_source.h"
#include "release/layout.h"
#include "platform/text.h"

namespace setup {

namespace {
// Switches that may go with /layout: the run's own and the settings.
constexpr const wchar_t* kLayoutSwitches[] = {L"layout", L"quiet", L"passive", L"log"};

bool GoesWithLayout(const std::wstring& name) {
  for (const wchar_t* known : kLayoutSwitches)
    if (name == known) return true;
  return IsSettingSwitch(name);
}

// The window of a layout: the choices are not asked for, the progress panel shows what is fetched.
void ShowLayoutWindow(TSetupMainForm& form, ui::WindowHost& host, RunMode mode) {
  form.FillCaptionsAndLists();
  form.ProgressTitleLabel->caption = L"오프라인 설치 파일을 준비하는 중입니다...";
  form.MainPanel->enabled = false;
  form.SetupButton->enabled = false;
  form.ProgressPanel->visible = true;
  if (mode != RunMode::Quiet) host.Show(form);
  form.shown = true;
  host.Sync(form);
}

std::wstring Count(size_t n) { return std::to_wstring(n); }

// The first lines of a long list for a box; the log has every line.
std::wstring FirstLines(const std::vector<std::wstring>& lines) {
  constexpr size_t kShown = 10;
  std::vector<std::wstring> shown(lines.begin(), lines.begin() + std::min(lines.size(), kShown));
  if (lines.size() > kShown) shown.push_back(text::Format(L"... 외 %s개 (로그 참조)", {Count(lines.size() - kShown)}));
  return text::Join(shown, L"\r");
}
}  // namespace

bool IsLayoutCommand(const CommandLine& cmd) {
  for (const auto& sw : cmd.switches)
    if (sw.first == L"layout") return true;
  return false;
}

std::optional<LayoutOptions> ReadLayoutOptions(const CommandLine& cmd, std::wstring& error) {
  error.clear();
  LayoutOptions o;
  if (!cmd.unknownSwitches.empty()) error = L"unknown switch " + cmd.unknownSwitches.front() + L" (with /layout: /quiet /passive /log)";
  else if (!cmd.withoutValue.empty())
    error = L"/" + cmd.withoutValue.front() + (cmd.withoutValue.front() == L"layout" ? L" needs a folder" : L" needs a value");
  else if (!cmd.positional.empty()) error = L"/layout takes no other argument: " + cmd.positional.front();
  for (const auto& [name, value] : cmd.switches) {
    if (!error.empty()) break;
    if (!GoesWithLayout(name)) error = L"/" + name + L" does not go with /layout (a layout holds the files of every component)";
    else if (name == L"layout") o.folder = value;
    else if ((name == L"quiet" && o.mode == RunMode::Passive) || (name == L"passive" && o.mode == RunMode::Quiet)) error = L"/quiet and /passive exclude each other";
    else if (name == L"quiet") o.mode = RunMode::Quiet;
    else if (name == L"passive") o.mode = RunMode::Passive;
  }
  if (error.empty() && o.folder.empty()) error = L"/layout needs a folder";
  if (error.empty() && (!IsFolderAddress(o.folder) || !text::IsWellFormedAbsolutePath(o.folder) || text::HasReservedDeviceName(o.folder)))
    error = L"/layout " + o.folder + L": not a full folder path (E:\\Mart, \\\\server\\share\\Mart)";
  if (!error.empty()) return std::nullopt;
  o.folder = text::AddBackslash(o.folder);
  return o;
}

int RunLayout(plat::Platform& platform, ui::WindowHost& host, const Settings& settings, const LayoutOptions& options) {
  plat::Journal& j = platform.journal();
  if (options.mode != RunMode::Window)
    platform.SetBoxAnswerer([](const std::wstring& text, unsigned flags) { return UnattendedAnswer(text, flags, UnattendedOptions{}); });
  struct AnswererReset {
    plat::Platform& p;
    ~AnswererReset() { p.SetBoxAnswerer(nullptr); }
  } reset{platform};
  // A layout fetches and installs nothing: of the settings only the checksum key must be usable.
  if (std::optional<std::wstring> problem = TrustedSumsKeyProblem(platform, settings.trustedSumsKey))
    return RefuseSettings(platform, *problem);

  auto form = std::make_unique<TSetupMainForm>(platform, settings, std::vector<std::wstring>{});
  form->SetHost(&host);
  ShowLayoutWindow(*form, host, options.mode);
  j.Record("fact", {{"name", L"layout"}, {"value", options.folder}});
  StepContext& c = form->context();
  LayoutTally tally = MakeLayout(c, options.folder);

  RunOutcome outcome = tally.cancelled ? RunOutcome::Cancelled : tally.failed.empty() ? RunOutcome::Completed : RunOutcome::Failed;
  LogStep(platform, L"layout", L"fetched " + Count(tally.fetched.size()) + L", kept " + Count(tally.kept.size()) + L", failed " +
                               Count(tally.failed.size()) + (tally.cancelled ? L", cancelled" : L""));
  if (outcome == RunOutcome::Completed)
    form->ShowInfoMessage(text::Format(L"오프라인 설치 파일을 %s 폴더에 준비했습니다.\r받은 파일 %s개, 이미 있던 파일 %s개",
                                       {options.folder, Count(tally.fetched.size()), Count(tally.kept.size())}));
  else if (outcome == RunOutcome::Failed)
    form->ShowErrorMessage(text::Format(L"오프라인 설치 파일을 모두 준비하지 못했습니다.\r받지 못한 파일 %s개:\r%s",
                                        {Count(tally.failed.size()), FirstLines(tally.failed)}));
  int code = ExitCodeFor(outcome);
  j.Record("exit", {{"code", std::to_wstring(code)},
                    {"outcome", outcome == RunOutcome::Completed ? L"layout complete" : outcome == RunOutcome::Cancelled ? L"cancelled" : L"layout incomplete"}});
  return code;
}

}  // namespace setup
