// The component selection on the window: captions and lists, the selection rules, caption
// clicks and the folder picker.
#include <gtest/gtest.h>

#include <functional>

#include "support/machine_builder.h"
#include "support/setup_harness.h"

using setup::TSetupMainForm;
using testing_support::Harness;

TEST(Selection, CaptionsAndListsWhenShown) {
  Harness h(MachineBuilder().Windows(6, 1, 7601).ServicePack(1).Korean().Open());
  h.Start();
  TSetupMainForm& f = h.form();
  EXPECT_EQ(f.caption, L"TOVI Tavelo Mart Setup");
  EXPECT_EQ(f.TitleSubLabel->caption, L"TOVI Tavelo Mart Setup");
  EXPECT_EQ(f.TitleLabel->caption, L"TOVI");
  EXPECT_EQ(f.ProgramBackLabel->caption, L"Tavelo 마트 관리 프로그램");
  EXPECT_EQ(f.ProgramPosLabel->caption, L"Tavelo 마트 POS 프로그램");
  EXPECT_EQ(f.SQLDBFileLabel->caption, L"TOVI 마트 데이터베이스 파일");
  ASSERT_EQ(f.VanModuleComboBox->items.size(), 13u);
  EXPECT_EQ(f.VanModuleComboBox->items[4], L"TOVI (토비)");
  EXPECT_EQ(f.VanModuleComboBox->itemIndex(), -1);
  EXPECT_EQ(f.VanSecurityModuleComboBox->itemIndex(), 0);
  EXPECT_EQ(f.SQLEngineComboBox->SelectedText(), L"Microsoft SQL Server 2005 Express Edition SP4");
  EXPECT_EQ(f.ProgressPanel->bounds.top, (412 - 115) / 2 + 10);
  EXPECT_EQ(f.SetupButton->caption, L"설치");
  EXPECT_EQ(f.CloseButton->caption, L"닫기");
  // Nothing has run the rules yet: every list and both buttons are enabled.
  EXPECT_TRUE(f.VanModuleComboBox->enabled && f.SQLEngineComboBox->enabled && f.SetupButton->enabled);
  for (auto* box : {f.ProgramBackCheckBox, f.ProgramPosCheckBox, f.VanModuleCheckBox, f.SQLEngineCheckBox, f.SQLDBFileCheckBox})
    EXPECT_FALSE(box->checked());
}

TEST(Selection, RulesTable) {
  const ui::Color highlight = ui::kColorInfoBk, plain = ui::Rgb(0xEE, 0xEE, 0xEE);
  struct Case {
    const char* what;
    std::function<void(TSetupMainForm&)> act;
    std::function<void(TSetupMainForm&, Harness&)> check;
  } cases[] = {
      {"the first change fixes the VAN list on TOVI and disables it",
       [](TSetupMainForm& f) { f.ProgramPosCheckBox->UserClick(); f.ProgramPosCheckBox->UserClick(); },
       [](TSetupMainForm& f, Harness&) {
         EXPECT_EQ(f.VanModuleComboBox->SelectedText(), L"TOVI (토비)");
         EXPECT_FALSE(f.VanModuleComboBox->enabled);
         EXPECT_FALSE(f.VanModuleComboBox->UserSelect(0)) << "a disabled list cannot be picked";
       }},
      {"ticking the engine ticks the database file",
       [](TSetupMainForm& f) { f.SQLEngineCheckBox->UserClick(); },
       [](TSetupMainForm& f, Harness&) {
         EXPECT_TRUE(f.SQLDBFileCheckBox->checked());
         EXPECT_TRUE(f.SQLEngineComboBox->enabled);
         EXPECT_TRUE(f.SetupFolderEdit->enabled) << "the database file needs the folder";
       }},
      {"ticking the database file alone does not tick the engine",
       [](TSetupMainForm& f) { f.SQLDBFileCheckBox->UserClick(); },
       [](TSetupMainForm& f, Harness&) {
         EXPECT_FALSE(f.SQLEngineCheckBox->checked());
         EXPECT_FALSE(f.SQLEngineComboBox->enabled);
         EXPECT_TRUE(f.SetupButton->enabled);
       }},
      {"an installed engine and nothing else: no install button, engine caption highlighted",
       [](TSetupMainForm& f) { f.SQLEngineCheckBox->enabled = false; f.SQLEngineCheckBox->SetChecked(true); },
       [](TSetupMainForm& f, Harness&) {
         EXPECT_FALSE(f.SetupButton->enabled);
         EXPECT_EQ(f.SQLEngineLabel->font.color, ui::kColorInfoBk);
         EXPECT_FALSE(f.SQLDBFileCheckBox->checked()) << "a disabled engine box does not tick the database file";
       }},
      {"only the engine chosen: folder box disabled, install button enabled",
       [](TSetupMainForm& f) { f.SQLEngineCheckBox->UserClick(); f.SQLDBFileCheckBox->UserClick(); },
       [&](TSetupMainForm& f, Harness&) {
         EXPECT_TRUE(f.SQLEngineCheckBox->checked());
         EXPECT_FALSE(f.SQLDBFileCheckBox->checked());
         EXPECT_FALSE(f.SetupFolderEdit->enabled);
         EXPECT_TRUE(f.SetupButton->enabled);
         EXPECT_EQ(f.SQLEngineLabel->font.color, highlight);
         EXPECT_EQ(f.SQLDBFileLabel->font.color, plain);
       }},
      {"the security list follows the VAN module",
       [](TSetupMainForm& f) { f.VanModuleCheckBox->UserClick(); },
       [](TSetupMainForm& f, Harness&) {
         EXPECT_TRUE(f.VanSecurityModuleComboBox->enabled);
         EXPECT_TRUE(f.SetupButton->enabled) << "VAN chosen and TOVI selected";
         f.VanModuleCheckBox->UserClick();
         EXPECT_FALSE(f.VanSecurityModuleComboBox->enabled);
         EXPECT_FALSE(f.SetupButton->enabled);
       }},
      {"before any rule the engine list is enabled; a pick runs the rules and skips the edition rules",
       [](TSetupMainForm& f) { f.SQLEngineComboBox->UserSelect(0); },
       [](TSetupMainForm& f, Harness& h) {
         EXPECT_FALSE(f.SQLEngineComboBox->enabled);
         EXPECT_EQ(f.SQLEngineComboBox->itemIndex(), 0) << "no edition rule ran on Windows 7 without SP";
         EXPECT_TRUE(h.Boxes().empty());
       }},
      {"2012 picked on Windows 7 without a service pack falls back to 2008 R2",
       [](TSetupMainForm& f) { f.SQLEngineCheckBox->UserClick(); f.SQLEngineComboBox->UserSelect(0); },
       [](TSetupMainForm& f, Harness& h) {
         ASSERT_EQ(h.Boxes().size(), 1u);
         EXPECT_EQ(h.Boxes()[0].icon, L"error");
         EXPECT_EQ(h.Boxes()[0].text.rfind(L"Microsoft SQL Server 2012 Express Edition은(는)\r", 0), 0u);
         EXPECT_EQ(f.SQLEngineComboBox->itemIndex(), 1);
       }},
      {"a click on the caption of a disabled box does nothing",
       [](TSetupMainForm& f) { f.SQLEngineCheckBox->enabled = false; f.SQLEngineLabel->UserClick(); },
       [](TSetupMainForm& f, Harness&) { EXPECT_FALSE(f.SQLEngineCheckBox->checked()); }},
      {"a click on a caption toggles its box and runs the rules",
       [](TSetupMainForm& f) { f.ProgramBackLabel->UserClick(); },
       [](TSetupMainForm& f, Harness&) {
         EXPECT_TRUE(f.ProgramBackCheckBox->checked());
         EXPECT_EQ(f.ProgramBackLabel->font.color, ui::kColorInfoBk);
         EXPECT_TRUE(f.SetupFolderEdit->enabled);
       }},
      {"the folder picker fills the folder box even while it is disabled",
       [](TSetupMainForm& f) { f.SQLEngineCheckBox->UserClick(); f.SQLDBFileCheckBox->UserClick(); f.SetupFolderButton->UserClick(); },
       [](TSetupMainForm& f, Harness&) {
         EXPECT_FALSE(f.SetupFolderEdit->enabled);
         EXPECT_EQ(f.SetupFolderEdit->caption, L"E:\\Shop");
       }},
  };
  for (auto& c : cases) {
    Harness h(MachineBuilder().Windows(6, 1, 7600).ServicePack(0).Korean().Open());
    h.Start();
    h.Browse(L"E:\\Shop");
    h.ClearEvents();
    SCOPED_TRACE(c.what);
    c.act(h.form());
    c.check(h.form(), h);
  }
}

TEST(Selection, CancelledFolderPickerLeavesTheBox) {
  Harness h(MachineBuilder().Windows(6, 1, 7601).ServicePack(1).Korean().Open());
  h.Start();
  std::wstring before = h.form().SetupFolderEdit->caption;
  h.Browse(std::nullopt);
  h.form().SetupFolderButton->UserClick();
  EXPECT_EQ(h.form().SetupFolderEdit->caption, before);
}
