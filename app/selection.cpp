// Component selection: captions and lists, the selection rules, caption clicks, the folder picker.
#include "app/selection_rules.h"
#include "app/setup_main.h"
#include "platform/text.h"

namespace setup {

// Fills texts and lists only; the enabled states come from ApplySelectionRules, which setting an
// item from code does not run. The order of the lists matters, because the rules and the run work
// with item numbers.
void TSetupMainForm::FillCaptionsAndLists() {
  caption = SetupCaption();
  TitleSubLabel->caption = SetupCaption();
  TitleLabel->caption = L"TOVI";
  ProgramBackLabel->caption = std::wstring(BackOfficePrograms[2]) + L" 프로그램";
  ProgramPosLabel->caption = std::wstring(PosPrograms[3]) + L" 프로그램";
  VanModuleLabel->caption = L"VAN 모듈";
  // The list starts at entry VanCount of VanNames, so item n here is VanNames[VanCount + n], not
  // VanNames[n].
  VanModuleComboBox->items.assign(VanNames.begin() + VanCount, VanNames.end());
  VanModuleComboBox->SetItemIndex(-1);
  VanSecurityModuleComboBox->items.assign(SecurityModuleNames.begin(), SecurityModuleNames.end());
  VanSecurityModuleComboBox->SetItemIndex(0);
  SQLEngineLabel->caption = L"DB 엔진";
  SQLEngineComboBox->items.assign(SQLEngineNames.begin(), SQLEngineNames.end());
  SQLEngineComboBox->SetItemIndex(DefaultEngineIndex(EditionCode));
  SQLDBFileLabel->caption = text::Format(L"%s 데이터베이스 파일", {L"TOVI 마트"});
  SetupFolderLabel->caption = L"설치 폴더";
  ProgressTitleLabel->caption = L"설치 중입니다...";
  SetupButton->caption = L"설치";
  CloseButton->caption = L"닫기";
  // BuildWindow leaves the top at 0. With a client height of 412 and a panel height of 115 this
  // gives 297 / 2 = 148, plus 10: 158.
  ProgressPanel->bounds.top = (clientHeight - ProgressPanel->bounds.height) / 2 + 10;
}

// Takes a snapshot with texts as well as item numbers, so a step can name what was chosen without
// touching the controls. Later clicks do not change it; context() and ShowChange read it anew.
Selection TSetupMainForm::ReadSelection() const {
  Selection s;
  const std::pair<Choice*, const ui::CheckBox*> boxes[] = {{&s.back, ProgramBackCheckBox}, {&s.pos, ProgramPosCheckBox},
                                                           {&s.van, VanModuleCheckBox}, {&s.engine, SQLEngineCheckBox},
                                                           {&s.database, SQLDBFileCheckBox}};
  // Ticked and enabled are kept apart, since a locked box can still be ticked. The braces rely on
  // that order of the fields in Choice.
  for (const auto& [choice, box] : boxes) *choice = {box->checked(), box->enabled};
  s.vanItem = VanModuleComboBox->itemIndex();
  s.vanName = VanModuleComboBox->SelectedText();
  s.securityItem = VanSecurityModuleComboBox->itemIndex();
  s.securityName = VanSecurityModuleComboBox->SelectedText();
  s.engineItem = SQLEngineComboBox->itemIndex();
  s.engineName = SQLEngineComboBox->SelectedText();
  s.SetupFolder = SetupFolderEdit->caption;
  s.vanCaption = VanModuleLabel->caption;
  s.databaseCaption = SQLDBFileLabel->caption;
  s.folderCaption = SetupFolderLabel->caption;
  s.installCaption = SetupButton->caption;
  return s;
}

// The caller's selection is replaced by a fresh reading at the end, because one change can alter
// other controls through the rules. Every kind except Folder uses the box, so change.box must then
// name one of the five components in the table.
void TSetupMainForm::ShowChange(const ChoiceChange& change, Selection& shown) {
  const std::pair<Component, ui::CheckBox*> boxes[] = {{Component::Back, ProgramBackCheckBox}, {Component::Pos, ProgramPosCheckBox},
                                                       {Component::Van, VanModuleCheckBox}, {Component::Engine, SQLEngineCheckBox},
                                                       {Component::Database, SQLDBFileCheckBox}};
  ui::CheckBox* box = nullptr;
  for (const auto& [component, control] : boxes)
    if (component == change.box) box = control;
  switch (change.kind) {
    case ChoiceChange::Kind::Untick:
      box->SetChecked(false);
      break;
    case ChoiceChange::Kind::Lock:
      // The tick stays as it is. Chosen also asks for an enabled box, so a locked component no
      // longer counts as chosen although it may still show its tick.
      box->enabled = false;
      if (change.box == Component::Engine) SQLEngineComboBox->enabled = false;
      if (change.box == Component::Van) {
        VanModuleComboBox->enabled = false;
        VanSecurityModuleComboBox->enabled = false;
      }
      break;
    case ChoiceChange::Kind::Found:  // the engine
      // Disabled before it is ticked: the tick runs the selection rules, and those add the
      // database box only for an enabled engine box. In the other order, finding an engine could
      // also choose the database.
      box->enabled = false;
      box->SetChecked(true);
      SQLEngineComboBox->enabled = false;
      SQLEngineComboBox->SetItemIndex(change.item);
      break;
    case ChoiceChange::Kind::EarlierItem:  // the VAN module
      VanModuleComboBox->SetItemIndex(change.item);
      box->SetChecked(false);
      break;
    case ChoiceChange::Kind::Folder:
      SetupFolderEdit->caption = change.folder;
      break;
  }
  shown = ReadSelection();
}

// Shared by the five boxes and the three lists, which BuildWindow wires here; Sender tells the
// rules which control started them.
void TSetupMainForm::CheckBoxClick(ui::Control* Sender) { ApplySelectionRules(Sender); }

// Works the enabled states out from the boxes as they stand instead of toggling them, so a nested
// or repeated run ends in the same state. Only the database tick and the edition check depend on
// Sender.
void TSetupMainForm::ApplySelectionRules(ui::Control* Sender) {
  // The edition fixes the VAN module: each run puts its item back and keeps the list locked, even
  // when the VAN box is ticked.
  VanModuleComboBox->SetItemIndex(EditionVanIndex);
  VanModuleComboBox->enabled = false;

  VanSecurityModuleComboBox->enabled = Chosen(VanModuleCheckBox);

  // Choosing the engine brings the database along. The test on Sender lets the user untick the
  // database afterwards: that click comes from the other box and does not tick it again.
  if (Sender == SQLEngineCheckBox && SQLEngineCheckBox->enabled && SQLEngineCheckBox->checked() && !SQLDBFileCheckBox->checked())
    SQLDBFileCheckBox->SetChecked(true);  // runs these rules again, nested

  SQLEngineComboBox->enabled = Chosen(SQLEngineCheckBox);

  // The engine is left out: with nothing but the engine ticked, the folder field is locked while
  // the install button can still be used.
  SetupFolderEdit->enabled = Chosen(ProgramBackCheckBox) || Chosen(ProgramPosCheckBox) || Chosen(VanModuleCheckBox) || Chosen(SQLDBFileCheckBox);

  int engine = SQLEngineComboBox->itemIndex();
  // One usable component is enough. VAN and the engine also need a selected item, so an engine
  // list at -1 does not enable the button by itself.
  SetupButton->enabled = Chosen(ProgramBackCheckBox) || Chosen(ProgramPosCheckBox) ||
                         (Chosen(VanModuleCheckBox) && VanModuleComboBox->itemIndex() >= 0) ||
                         (Chosen(SQLEngineCheckBox) && engine >= 0 && engine <= 3) || Chosen(SQLDBFileCheckBox);

  const std::pair<ui::CheckBox*, ui::Label*> captions[] = {
      {ProgramBackCheckBox, ProgramBackLabel}, {ProgramPosCheckBox, ProgramPosLabel}, {VanModuleCheckBox, VanModuleLabel},
      {SQLEngineCheckBox, SQLEngineLabel}, {SQLDBFileCheckBox, SQLDBFileLabel}};
  // Follows the tick alone, not Chosen, so a locked but ticked component keeps its highlighted
  // caption.
  for (const auto& [box, label] : captions) label->font.color = box->checked() ? ui::kColorInfoBk : ui::Rgb(0xEE, 0xEE, 0xEE);

  // Checked only when the engine list itself was changed, so clicking a box does not bring up the
  // error box. A replacement is item 1 or 2, within the 0 to 3 accepted above, so the button's
  // state still holds.
  if (Sender == SQLEngineComboBox && SQLEngineComboBox->enabled) ApplyEditionRules();
}

// One pass is enough, because no rule refuses a replacement: item 3 on Windows 6.1 becomes 2, and
// item 0 on 6.1 without a service pack becomes 1. The list changes after the message has been
// shown.
void TSetupMainForm::ApplyEditionRules() {
  EditionRuleOutcome r = DecideEditionRule(SQLEngineComboBox->itemIndex(), probe.WindowsMajorVersion, probe.WindowsMinorVersion, probe.WindowsServicePack, EditionCode);
  if (!r.refused) return;
  ShowErrorMessage(r.message);
  SQLEngineComboBox->SetItemIndex(r.replacement);  // from code: the rules do not run again
}

// Makes the caption act like its box: SetChecked runs the rules as a click would. A locked box
// ignores its caption too.
void TSetupMainForm::CheckBoxLabelClick(ui::Control* Sender) {
  const std::pair<ui::Label*, ui::CheckBox*> pairs[] = {
      {ProgramBackLabel, ProgramBackCheckBox}, {ProgramPosLabel, ProgramPosCheckBox}, {VanModuleLabel, VanModuleCheckBox},
      {SQLEngineLabel, SQLEngineCheckBox}, {SQLDBFileLabel, SQLDBFileCheckBox}};
  for (const auto& [label, box] : pairs)
    if (Sender == label && box->enabled) box->SetChecked(!box->checked());
}

void TSetupMainForm::SetupFolderButtonClick(ui::Control*) {
  std::wstring folder;
  if (BrowseForFolder(folder)) SetupFolderEdit->caption = folder;
}

// A cancelled picker and an empty answer both give false and leave Folder untouched, so the folder
// field keeps its text.
bool TSetupMainForm::BrowseForFolder(std::wstring& Folder) {
  std::optional<std::wstring> chosen = platform_.BrowseForFolder(SetupCaption());
  if (!chosen || chosen->empty()) return false;
  Folder = *chosen;
  return true;
}

}  // namespace setup
