#include "app/run_setup.h"

#include <cstdio>
#include <memory>

#include "app/settings.h"
#include "app/setup_main.h"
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
  j.Record("fact", {{"name", L"update-server"}, {"value", s.updateServerAddress}});
  j.Record("fact", {{"name", L"title-web-address"}, {"value", s.titleWebAddress}});
  std::vector<std::wstring> valid;
  for (const std::wstring& t : s.trustedSigners) {
    if (std::optional<std::wstring> n = plat::NormalizeThumbprint(t)) valid.push_back(*n);
    else j.Note(L"TrustedSigners: '" + t + L"' is no SHA-1 thumbprint (40 hex digits): ignored");
  }
  std::wstring signers = s.trustedSigners.empty() ? L"(any valid signature)" : valid.empty() ? L"(none: no entry is a thumbprint)" : text::Join(valid, L",");
  j.Record("fact", {{"name", L"trusted-signers"}, {"value", signers}});
}

int RunSetup(plat::Platform& platform, ui::WindowHost& host, const std::vector<std::wstring>& args) {
  CommandLine cmd = SplitCommandLine(args);
  Settings settings = LoadSettings(platform, FolderOf(platform.ModulePath()) + L"MartSetup.ini", cmd);
  platform.SetTrustedSigners(settings.trustedSigners);
  RecordStartFacts(platform, cmd, settings);
  if (std::optional<std::wstring> problem = SettingsProblem(settings)) {
    // Refused before the window object exists: nothing on the machine is touched.
    platform.MessageBox(*problem, TSetupMainForm::SetupCaption(), plat::mb::kOk | plat::mb::kIconError);
    platform.journal().Record("exit", {{"code", L"0"}});
    return 0;
  }

  auto form = std::make_unique<TSetupMainForm>(platform, settings, cmd.positional);
  form->SetHost(&host);
  form->FormCreate(form.get());
  if (!form->terminated() && !form->UninstallMode) {
    host.Show(*form);
    form->shown = true;
    form->FormShow(form.get());
    host.Sync(*form);
    if (!form->closeRequested() && !form->terminated()) host.RunMessageLoop(*form);
  }
  form->FormDestroy(form.get());
  form.reset();
  platform.journal().Record("exit", {{"code", L"0"}});
  return 0;
}

}  // namespace setup
