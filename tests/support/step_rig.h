// A step's context on a simulated PC without the window: the state, the services and a fake
// Prompts, as a run builds them. The probe's folders and Windows facts are filled from the PC.
#pragma once

#include <memory>

#include "core/context.h"
#include "db/database.h"
#include "fetch/fetcher.h"
#include "fetch/program_runner.h"
#include "platform/text.h"
#include "support/fake_prompts.h"
#include "support/setup_harness.h"

namespace testing_support {

struct StepRig {
  explicit StepRig(std::unique_ptr<sim::SimPlatform> pc) : h(std::move(pc)) {
    plat::Platform& p = h.pc();
    probe.WindowsFolder = text::AddBackslash(p.WindowsDirectory());
    probe.SystemFolder = text::AddBackslash(p.SystemDirectory());
    probe.ProgramFilesFolder = text::AddBackslash(p.GetSpecialFolder(plat::SpecialFolder::ProgramFiles));
    probe.SQLPort = L"4171";
    settings = h.settings();
    settings.databasePassword = kTestPassword;
    run.SourceFolder = L"C:\\Src\\";
    p.CreateFolder(L"C:\\Src");
  }
  Harness h;
  setup::Settings settings;
  setup::UnattendedOptions unattended;
  setup::ProbeState probe;
  setup::Selection selection;
  setup::RunState run;
  FakePrompts prompts;
  setup::Runner runner{h.pc(), probe, prompts};
  setup::Fetcher fetch{h.pc(), settings, run, runner, prompts};
  setup::Database db{h.pc(), settings, probe, prompts};
  setup::StepContext c{h.pc(), settings, unattended, probe, selection, run, prompts, runner, fetch, db};
};

}  // namespace testing_support
