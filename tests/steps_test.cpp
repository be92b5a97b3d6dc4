// Steps given a context on a simulated PC, with a fake Prompts in place of the window: what they
// ask, what they decide about the boxes, and that the window shows those decisions with its
// selection rules.
#include <gtest/gtest.h>

#include "app/setup_main.h"
#include "core/selection.h"
#include "install/install_steps.h"
#include "platform/text.h"
#include "support/machine_builder.h"
#include "support/step_rig.h"

using setup::ChoiceChange;
using setup::Component;
using testing_support::StepRig;

namespace {

using Kind = ChoiceChange::Kind;

bool Ran(StepRig& r, const std::wstring& file, const std::wstring& params) {
  for (const auto& e : r.h.Events("program"))
    if (text::EqualsNoCase(e.Get("file"), file) && e.Get("parameters") == params) return true;
  return false;
}

std::vector<std::pair<Kind, Component>> Shown(const StepRig& r) {
  std::vector<std::pair<Kind, Component>> out;
  for (const ChoiceChange& c : r.prompts.changes) out.push_back({c.kind, c.box});
  return out;
}

}  // namespace

TEST(ChoiceChanges, WithoutTheWindowOnlyTheNamedPartChanges) {
  struct Case {
    const char* what;
    ChoiceChange change;
    std::function<bool(const setup::Selection&)> holds;
  } cases[] = {
      {"untick", {Kind::Untick, Component::Database, -1, {}}, [](const auto& s) { return !s.database.checked && s.database.enabled; }},
      {"lock", {Kind::Lock, Component::Van, -1, {}}, [](const auto& s) { return s.van.checked && !s.van.enabled; }},
      {"found engine", {Kind::Found, Component::Engine, 2, {}},
       [](const auto& s) { return s.engine.checked && !s.engine.enabled && s.engineItem == 2; }},
      {"earlier VAN", {Kind::EarlierItem, Component::Van, 7, {}}, [](const auto& s) { return !s.van.checked && s.vanItem == 7; }},
      {"folder", {Kind::Folder, Component::Back, -1, L"D:\\POS\\"}, [](const auto& s) { return s.SetupFolder == L"D:\\POS\\" && s.back.checked; }},
  };
  for (const auto& c : cases) {
    setup::Selection s;
    for (Component k : {Component::Back, Component::Pos, Component::Van, Component::Engine, Component::Database}) s.of(k).checked = true;
    setup::ApplyChoiceChange(s, c.change);
    EXPECT_TRUE(c.holds(s)) << c.what;
    int changed = 0;
    for (Component k : {Component::Back, Component::Pos, Component::Van, Component::Engine, Component::Database})
      changed += k != c.change.box && !(s.of(k).checked && s.of(k).enabled);
    EXPECT_EQ(changed, 0) << c.what << ": only the named box changes";
  }
}

// The window applies a decision to its controls, runs the selection rules as a click would, and
// hands back what it shows.
TEST(ChoiceChanges, TheWindowShowsThemWithItsRules) {
  testing_support::Harness h(MachineBuilder().Win7Sp1().Korean().Open());
  setup::TSetupMainForm& f = h.NewForm();
  f.FillCaptionsAndLists();
  f.SQLEngineCheckBox->SetChecked(true);  // the rules tick the database box with it
  f.VanModuleCheckBox->SetChecked(true);
  setup::Selection& s = f.context().selection;
  ASSERT_TRUE(s.database.checked);

  f.ShowChange({Kind::Lock, Component::Van, -1, {}}, s);
  EXPECT_FALSE(s.van.enabled);
  EXPECT_FALSE(f.VanModuleComboBox->enabled || f.VanSecurityModuleComboBox->enabled) << "its lists go with the box";

  f.ShowChange({Kind::Untick, Component::Engine, -1, {}}, s);
  EXPECT_FALSE(s.engine.checked);
  EXPECT_FALSE(f.SQLEngineComboBox->enabled) << "the rules ran: the engine list follows its box";

  f.ShowChange({Kind::Found, Component::Engine, 1, {}}, s);
  EXPECT_TRUE(s.engine.checked && !s.engine.enabled);
  EXPECT_EQ(s.engineItem, 1);
  EXPECT_EQ(s.engineName, f.SQLEngineComboBox->SelectedText());

  f.ShowChange({Kind::Folder, Component::Back, -1, L"D:\\POS\\"}, s);
  EXPECT_EQ(f.SetupFolderEdit->caption, L"D:\\POS\\");
  EXPECT_EQ(s.SetupFolder, L"D:\\POS\\");
}

// Windows 7 with a user that is not Administrator: the engine step asks for the Administrator
// logon, turns the account on and stops; the box stays as it was.
TEST(Steps, EngineWithoutAdministratorStopsWithItsBox) {
  StepRig r(MachineBuilder().Win7Sp1().Korean().User(L"clerk").Open());
  r.probe.WindowsMajorVersion = 6;
  r.probe.WindowsMinorVersion = 1;
  r.probe.WindowsServicePack = 1;
  r.selection.engine.checked = true;
  r.selection.engineItem = 2;
  r.selection.engineName = L"Microsoft SQL Server 2005 Express";
  EXPECT_FALSE(setup::InstallSQLEngine(r.c));
  ASSERT_EQ(r.prompts.errors.size(), 1u);
  EXPECT_NE(r.prompts.errors[0].find(L"'Administrator'"), std::wstring::npos);
  EXPECT_TRUE(r.prompts.questions.empty()) << "ASCII names: no question about them";
  EXPECT_TRUE(Ran(r, L"net", L"user administrator /active:yes"));
  EXPECT_TRUE(r.prompts.changes.empty());
  EXPECT_TRUE(r.selection.engine.Chosen());
}

// An update server (a layout folder here) without the files: the program-file step and the VAN
// step stop with their box and untick what they were to install, nothing else.
TEST(Steps, StepsThatCannotFetchUntickTheirBoxes) {
  auto rig = [] {
    auto r = std::make_unique<StepRig>(MachineBuilder().Win7Sp1().Korean().Drive(L'E', "removable").Folder(L"E:\\Mart").Open());
    r->probe.WindowsMajorVersion = 6;
    r->probe.WindowsMinorVersion = 1;
    r->settings.updateServerAddress = L"E:\\Mart";
    r->selection.SetupFolder = L"C:\\POS\\";
    return r;
  };

  auto programs = rig();
  programs->selection.back.checked = programs->selection.pos.checked = programs->selection.engine.checked = true;
  EXPECT_FALSE(setup::InstallProgramFiles(programs->c));
  EXPECT_EQ(Shown(*programs), (std::vector<std::pair<Kind, Component>>{{Kind::Untick, Component::Pos}, {Kind::Untick, Component::Back}}));
  EXPECT_FALSE(programs->selection.back.checked || programs->selection.pos.checked);
  EXPECT_TRUE(programs->selection.engine.checked);
  EXPECT_EQ(programs->prompts.errors.size(), 1u);

  auto van = rig();
  van->selection.van.checked = true;
  van->selection.vanItem = setup::EditionVanIndex;
  van->selection.vanName = L"VAN";
  EXPECT_FALSE(setup::InstallVanModule(van->c));
  EXPECT_EQ(Shown(*van), (std::vector<std::pair<Kind, Component>>{{Kind::Untick, Component::Van}}));
  ASSERT_EQ(van->prompts.errors.size(), 1u);
  EXPECT_NE(van->prompts.errors[0].find(L"다운로드 하지 못해"), std::wstring::npos) << text::ToUtf8(van->prompts.errors[0]);
}
