// What a step is given: the PC, the settings, the shared state and the services, each by
// reference. The window builds one per run; tests build one on a simulated PC with a fake
// Prompts. A step uses the parts it needs and shows its decisions through `prompts`.
#pragma once

#include <string>

#include "core/prompts.h"
#include "core/selection.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/unattended.h"

namespace plat { class Platform; }

namespace setup {

class Runner;
class Fetcher;
class Database;

struct StepContext {
  plat::Platform& platform;
  const Settings& settings;
  const UnattendedOptions& unattended;
  ProbeState& probe;
  Selection& selection;
  RunState& run;
  Prompts& prompts;
  Runner& runner;
  Fetcher& fetch;
  Database& db;

  // Shows a step's decision about a component; the selection is then what the window shows.
  void Show(const ChoiceChange& change) { prompts.ShowChange(change, selection); }
  void Untick(Component c) { Show({ChoiceChange::Kind::Untick, c, -1, {}}); }
  void Lock(Component c) { Show({ChoiceChange::Kind::Lock, c, -1, {}}); }
};

// A journal note about the run's progress (steps, decisions).
void LogStep(plat::Platform& platform, const std::wstring& step, const std::wstring& detail);
// The system's text for the last Windows error.
std::wstring LastErrorText(plat::Platform& platform);

}  // namespace setup
