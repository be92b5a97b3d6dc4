/*
 * Builds the main window and carries the calls between it and the installation steps. The
 * constructor ties the services to the shared state, creates the controls and fetches the list of
 * steps. User actions then arrive through the handlers wired in BuildWindow, while steps and
 * services talk back through the Prompts methods, which turn their requests into message boxes,
 * progress display and journal records. Steps get their data through context(), which reads the
 * controls into the shared selection first.
 */
#include "app/setup_main.h"

#include "db/db_config_form.h"
#include "platform/text.h"

namespace setup {

namespace {
constexpr ui::Color kGrey = ui::Rgb(0x7E, 0x7E, 0x7E);
constexpr ui::Color kCaptionText = ui::Rgb(0xEE, 0xEE, 0xEE);
constexpr ui::Color kBanner = ui::Rgb(0x3C, 0x98, 0xF1);

// The window's usual font. Where normal weight is wanted, the caller switches bold off afterwards.
ui::Font BoldDotum(int height, ui::Color color) {
  ui::Font f;
  f.name = L"돋움";
  f.height = height;
  f.bold = true;
  f.color = color;
  return f;
}
}  // namespace

// Members are built in the order the class declares them, not in the order written here. runner,
// fetch and db come before platform_ and settings_, which is why they take the parameter platform,
// and why the constructors of fetch and db must not read the settings they are handed. context_ is
// declared last, so everything it is given already exists.
TSetupMainForm::TSetupMainForm(plat::Platform& platform, Settings settings, std::vector<std::wstring> args)
    : ui::Form(L"SetupMainForm"),
      runner(platform, probe, *this),
      fetch(platform, settings_, run, runner, *this),
      db(platform, settings_, probe, *this),
      platform_(platform),
      settings_(std::move(settings)),
      args_(std::move(args)),
      context_{platform_, settings_, unattended_, probe, selection, run, *this, runner, fetch, db} {
  BuildWindow();
  installSteps_ = DefaultInstallSteps();
}

TSetupMainForm::~TSetupMainForm() = default;

// Must run before anything uses the control pointers, which have no value until they are assigned
// here. It sets places, colours and handlers; most texts and the list items come from
// FillCaptionsAndLists.
void TSetupMainForm::BuildWindow() {
  clientWidth = 614;
  clientHeight = 412;
  bounds = {0, 0, 630, 450};
  color = kGrey;
  font = BoldDotum(13, 0);

  TitleImage = Add<ui::Image>(L"TitleImage", this);
  TitleImage->bounds = {0, 0, 614, 110};
  TitleImage->color = kBanner;
  TitleLabel = Add<ui::Label>(L"TitleLabel", this);
  TitleLabel->bounds = {20, 37, 0, 0};
  TitleLabel->font = {L"Arial", 33, true, ui::Rgb(0, 0, 0), false};
  TitleLabel->color = kBanner;
  TitleSubLabel = Add<ui::Label>(L"TitleSubLabel", this);
  TitleSubLabel->bounds = {21, 74, 0, 0};
  TitleSubLabel->font = {L"Arial", 24, true, ui::Rgb(0x38, 0x3E, 0x44), false};
  TitleSubLabel->color = kBanner;
  VersionLabel = Add<ui::Label>(L"VersionLabel", this);
  VersionLabel->bounds = {525, 87, 0, 0};
  VersionLabel->font = BoldDotum(13, ui::Rgb(0x00, 0x53, 0xA6));
  VersionLabel->font.bold = false;
  VersionLabel->color = ui::Rgb(0x0A, 0x74, 0xDE);

  MainPanel = Add<ui::Panel>(L"MainPanel", this);
  MainPanel->bounds = {0, 110, 614, 249};
  MainPanel->color = kGrey;

  // Holds the addresses of the pointer members, so the loop below can create a control and store
  // it in the right member.
  struct Row {
    ui::CheckBox** box;
    ui::Label** label;
    const wchar_t* boxName;
    const wchar_t* labelName;
    int top;
  };
  // Rows are 30 apart, except for the step from 77 to 137, which leaves room for the dividing line
  // at 115. A further component also needs an entry in the box and caption tables of the selection
  // code, which are written out separately.
  const Row rows[] = {
      {&ProgramBackCheckBox, &ProgramBackLabel, L"ProgramBackCheckBox", L"ProgramBackLabel", 17},
      {&ProgramPosCheckBox, &ProgramPosLabel, L"ProgramPosCheckBox", L"ProgramPosLabel", 47},
      {&VanModuleCheckBox, &VanModuleLabel, L"VanModuleCheckBox", L"VanModuleLabel", 77},
      {&SQLEngineCheckBox, &SQLEngineLabel, L"SQLEngineCheckBox", L"SQLEngineLabel", 137},
      {&SQLDBFileCheckBox, &SQLDBFileLabel, L"SQLDBFileCheckBox", L"SQLDBFileLabel", 167},
  };
  for (const Row& r : rows) {
    *r.box = Add<ui::CheckBox>(r.boxName, MainPanel);
    (*r.box)->bounds = {25, r.top, 17, 17};
    (*r.box)->color = kGrey;
    (*r.box)->onClick = [this](ui::Control* s) { CheckBoxClick(s); };
    *r.label = Add<ui::Label>(r.labelName, MainPanel);
    (*r.label)->bounds = {50, r.top + 2, 0, 0};
    (*r.label)->font = BoldDotum(13, kCaptionText);
    (*r.label)->onClick = [this](ui::Control* s) { CheckBoxLabelClick(s); };
  }

  // Takes the member pointer by reference so that the new list is stored in it. Picking an item
  // goes to the same handler as a box click, so the selection rules run for both.
  auto makeList = [this](ui::ComboBox*& list, const wchar_t* name, ui::Bounds b, int rowsShown) {
    list = Add<ui::ComboBox>(name, MainPanel);
    list->bounds = b;
    list->dropDownCount = rowsShown;
    list->color = ui::kColorWindow;
    list->font = BoldDotum(13, 0);
    list->onChange = [this](ui::Control* s) { CheckBoxClick(s); };
  };
  makeList(VanModuleComboBox, L"VanModuleComboBox", {125, 75, 230, 21}, 13);
  makeList(VanSecurityModuleComboBox, L"VanSecurityModuleComboBox", {365, 75, 230, 21}, 12);
  ProgramBevel = Add<ui::Bevel>(L"ProgramBevel", MainPanel);
  ProgramBevel->bounds = {20, 115, 585, 2};
  makeList(SQLEngineComboBox, L"SQLEngineComboBox", {125, 135, 470, 21}, 11);
  SQLBevel = Add<ui::Bevel>(L"SQLBevel", MainPanel);
  SQLBevel->bounds = {20, 200, 585, 2};

  SetupFolderLabel = Add<ui::Label>(L"SetupFolderLabel", MainPanel);
  SetupFolderLabel->bounds = {50, 223, 0, 0};
  SetupFolderLabel->font = BoldDotum(13, kCaptionText);
  SetupFolderEdit = Add<ui::Edit>(L"SetupFolderEdit", MainPanel);
  SetupFolderEdit->bounds = {125, 220, 450, 21};
  SetupFolderEdit->color = ui::kColorWindow;
  SetupFolderEdit->font = BoldDotum(13, 0);
  SetupFolderButton = Add<ui::Button>(L"SetupFolderButton", MainPanel);
  SetupFolderButton->bounds = {575, 219, 22, 23};
  SetupFolderButton->caption = L"…";
  SetupFolderButton->flat = true;
  SetupFolderButton->font = BoldDotum(11, 0);
  SetupFolderButton->font.bold = false;
  SetupFolderButton->onClick = [this](ui::Control* s) { SetupFolderButtonClick(s); };

  SetupButton = Add<ui::Button>(L"SetupButton", this);
  SetupButton->bounds = {406, 370, 90, 28};
  SetupButton->font = BoldDotum(13, 0);
  SetupButton->onClick = [this](ui::Control* s) { SetupButtonClick(s); };
  CloseButton = Add<ui::Button>(L"CloseButton", this);
  CloseButton->bounds = {506, 370, 90, 28};
  CloseButton->font = BoldDotum(13, 0);
  CloseButton->onClick = [this](ui::Control* s) { CloseButtonClick(s); };

  ProgressPanel = Add<ui::Panel>(L"ProgressPanel", this);
  ProgressPanel->bounds = {102, 0, 420, 115};
  ProgressPanel->visible = false;
  ProgressPanel->color = ui::Rgb(0x6E, 0x6E, 0x6E);
  ProgressPanel->borderWidth = 2;
  ProgressPanel->borderColor = ui::Rgb(0x57, 0x57, 0x57);
  ProgressShape = Add<ui::Shape>(L"ProgressShape", ProgressPanel);
  ProgressShape->bounds = {0, 0, 420, 115};
  ProgressShape->color = ui::Rgb(0x6E, 0x6E, 0x6E);
  ProgressShape->penColor = ui::Rgb(0x57, 0x57, 0x57);
  ProgressShape->penWidth = 2;
  ProgressTitleLabel = Add<ui::Label>(L"ProgressTitleLabel", ProgressPanel);
  ProgressTitleLabel->bounds = {25, 22, 0, 0};
  ProgressTitleLabel->font = BoldDotum(13, ui::Rgb(0xFF, 0xFF, 0x80));
  ProgressLabel = Add<ui::Label>(L"ProgressLabel", ProgressPanel);
  ProgressLabel->bounds = {25, 58, 370, 11};
  // Keeps the label at its 370 width whatever the length of the progress text.
  ProgressLabel->autoSize = false;
  ProgressLabel->font = BoldDotum(11, kCaptionText);
  ProgressLabel->font.bold = false;
  ProgressBar = Add<ui::ProgressBar>(L"ProgressBar", ProgressPanel);
  ProgressBar->bounds = {25, 76, 370, 18};
  ProgressBar->visible = false;

  Timer = Add<ui::Timer>(L"Timer", this);
  Timer->interval = 500;
  Timer->onTimer = [this](ui::Control* s) { TimerTimer(s); };

  // Passes allow on by reference, so FormClose can decide whether the window may close.
  onClose = [this](bool& allow) { FormClose(this, allow); };
}

// ---- shared operations ----

std::wstring TSetupMainForm::SetupCaption() {
  return text::Format(std::wstring(SetupCaptionFormat), {std::wstring(EditionName)});
}

void TSetupMainForm::ShowInfoMessage(const std::wstring& Text) {
  platform_.MessageBox(Text, SetupCaption(), plat::mb::kOk | plat::mb::kIconInformation);
}

void TSetupMainForm::ShowErrorMessage(const std::wstring& Text) {
  platform_.MessageBox(Text, SetupCaption(), plat::mb::kOk | plat::mb::kIconError);
}

// Only a yes counts; any other result is taken as no.
bool TSetupMainForm::ShowQuestionMessage(const std::wstring& Text) {
  return platform_.MessageBox(Text, SetupCaption(), plat::mb::kYesNo | plat::mb::kIconQuestion) == plat::kIdYes;
}

void TSetupMainForm::SetProgressText(const std::wstring& Text) {
  ProgressLabel->caption = Text;
  // Asks for the new text to be drawn now, since a step may keep working for a long time before
  // control returns to the message loop.
  ProgressLabel->Repaint();
  platform_.journal().Record("progress", {{"text", Text}});
}

// Testing n >= 1 first keeps n - 1 from wrapping round for n = 0. Argument(1) is args_[0]; with
// two arguments, Argument(3) is empty.
std::wstring TSetupMainForm::Argument(size_t n) const {
  return n >= 1 && n <= args_.size() ? args_[n - 1] : std::wstring();
}

// The setup:: prefix reaches the free function; without it the name would find this two-parameter
// member, and the call would not compile.
void TSetupMainForm::LogStep(const std::wstring& step, const std::wstring& detail) { setup::LogStep(platform_, step, detail); }

// During a transfer the close button serves as the cancel button. Ending it restores the caption
// but leaves the button disabled, so the rest of the run cannot be closed from there until other
// code enables it again.
void TSetupMainForm::ShowTransfer(bool on) {
  CloseButton->enabled = on;
  CloseButton->caption = on ? L"취소" : L"닫기";
  systemMenu = on;
  ProgressBar->visible = on;
  // Brings the real window up to date with the changed fields; without a host there is no window
  // to update.
  if (host()) host()->Sync(*this);
  platform_.journal().Record("state", {{"what", on ? L"transfer" : L"transfer ended"}});
}

void TSetupMainForm::ShowTransferProgress(int64_t position, int64_t max) {
  // The range is set before the position, so the new position is not measured against the range of
  // the previous transfer.
  ProgressBar->max = max;
  ProgressBar->position = position;
}

// Only reports the flag and stops nothing: a cancel takes effect when the transfer asks here and
// acts on the answer.
bool TSetupMainForm::TransferCancelled() { return tag == 1; }

void TSetupMainForm::WatchDialogs(bool on) { Timer->enabled = on; }

// server and database go in as the dialog's starting values and are written back only after it was
// confirmed. On cancel the caller keeps both as they were.
bool TSetupMainForm::AskDatabase(std::wstring& server, std::wstring& database) {
  TSetupDBConfigForm dialog(platform_, settings_, host());
  dialog.DBIP = server;
  dialog.DBName = database;
  if (!dialog.ShowModal()) return false;
  server = dialog.DBIP;
  database = dialog.DBName;
  return true;
}

void TSetupMainForm::CloseWindow() { Close(); }

// Returns the same object on every call and refreshes the selection it refers to, so a context
// obtained earlier sees the new reading too. A change in the controls does not reach the steps by
// itself: it takes another call here, or ShowChange on the shared selection.
StepContext& TSetupMainForm::context() {
  selection = ReadSelection();
  return context_;
}

}  // namespace setup
