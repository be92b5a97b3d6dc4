// The database server settings dialog: the technician names the database server and database
// that the installed programs shall use; the dialog tries them with a connection of its own
// before it hands them back.
#include "db/db_config_form.h"

#include "core/setup_const.h"
#include "core/context.h"
#include "core/unattended.h"
#include "platform/text.h"

namespace setup {

namespace {

const wchar_t kCaption[] = L"데이터베이스 설정";
const wchar_t kApplicationLogin[] = L"zividu";
constexpr int kTestLoginTimeoutSeconds = 2;
const wchar_t kUntestedQuestion[] = L"입력한 데이터베이스 서버로 접속할 수 없습니다.\r입력한 값을 그냥 적용하시겠습니까?";
// The installed programs put the server into a connection string and the name into SQL too:
// the dialog takes only what /dbserver= and /dbname= take (DatabaseServerProblem,
// DatabaseNameProblem).
const wchar_t kRefusedEntryFormat[] = L"'%s'에 입력한 값은 사용할 수 없습니다: %s\r%s";
const wchar_t kServerRule[] = L"호스트 이름이나 IPv4 주소만 입력할 수 있습니다(인스턴스 이름, 포트, 공백, ';' 등은 쓸 수 없습니다).";
const wchar_t kNameRule[] = L"영문이나 한글 글자, 숫자, '_', '-'만 쓸 수 있으며 첫 글자는 글자나 '_'여야 합니다.";
const wchar_t kCloseQuestionFormat[] =
    L"데이터베이스 설정을 하지 않고 종료하시겠습니까?\r\r그냥 종료할 경우 기본값(127.0.0.1 - %s)으로 설정됩니다.";

constexpr ui::Color kBack = ui::Rgb(126, 126, 126);
constexpr ui::Color kPanel = ui::Rgb(110, 110, 110);
constexpr ui::Color kPanelEdge = ui::Rgb(87, 87, 87);
constexpr ui::Color kCaptionText = ui::Rgb(238, 238, 238);

ui::Font DialogFont() { return {L"돋움", 13, true, 0, true}; }

}  // namespace

bool DBConfigOKEnabled(const std::wstring& server, const std::wstring& database) {
  return !server.empty() && !database.empty();
}

bool BlankEntry(const std::wstring& text) {
  for (wchar_t c : text)
    if (c > L' ') return false;
  return true;
}

plat::SqlLogin DBConfigTestLogin(const std::wstring& server, const std::wstring& database, const std::wstring& password) {
  plat::SqlLogin login;
  login.host = server;
  login.port = DBConfigTestPort;
  login.database = database;
  login.windowsAuthentication = false;
  login.user = kApplicationLogin;
  login.password = password;
  login.loginTimeoutSeconds = kTestLoginTimeoutSeconds;
  return login;
}

TSetupDBConfigForm::TSetupDBConfigForm(plat::Platform& platform, const Settings& settings, ui::WindowHost* host)
    : ui::Form(L"SetupDBConfigForm"), platform_(platform), settings_(settings), host_(host) {
  ConnectionFactory = [this] { return platform_.CreateSqlConnection(); };
  BuildWindow();
}

TSetupDBConfigForm::~TSetupDBConfigForm() { CloseConnection(); }

// Creates the parts with their places, fonts, colours and captions; tab order is the order of
// creation of the boxes and buttons.
void TSetupDBConfigForm::BuildWindow() {
  caption = kCaption;
  clientWidth = 380;
  clientHeight = 215;
  color = kBack;
  font = DialogFont();

  BackShape = Add<ui::Shape>(L"BackShape", this);
  BackShape->bounds = {20, 21, 340, 136};
  BackShape->color = kPanel;
  BackShape->penColor = kPanelEdge;
  BackShape->penWidth = 2;

  const ui::Font labelFont{L"돋움체", 13, true, kCaptionText, true};
  DBIPLabel = Add<ui::Label>(L"DBIPLabel", this);
  DBNameLabel = Add<ui::Label>(L"DBNameLabel", this);
  DBIPLabel->bounds = {65, 63, 0, 0};
  DBNameLabel->bounds = {65, 103, 0, 0};
  DBIPLabel->caption = L"서버 이름";
  DBNameLabel->caption = L"ＤＢ 이름";
  for (ui::Label* label : {DBIPLabel, DBNameLabel}) {
    label->font = labelFont;
    label->color = kPanel;
    label->transparent = false;
  }

  DBIPEdit = Add<ui::Edit>(L"DBIPEdit", this);
  DBNameEdit = Add<ui::Edit>(L"DBNameEdit", this);
  DBIPEdit->bounds = {155, 60, 150, 21};
  DBNameEdit->bounds = {155, 100, 150, 21};
  for (ui::Edit* edit : {DBIPEdit, DBNameEdit}) {
    edit->font = DialogFont();
    edit->color = ui::kColorWindow;
    edit->alphanumericInput = true;
    edit->onChange = [this](ui::Control* s) { EditChange(s); };
    edit->onKeyDown = [this](ui::Control* s, ui::Key k) { return EditKeyDown(s, k); };
  }

  OKButton = Add<ui::Button>(L"OKButton", this);
  OKButton->bounds = {170, 171, 90, 28};
  OKButton->caption = L"확인";
  OKButton->enabled = false;
  OKButton->onClick = [this](ui::Control* s) { OKButtonClick(s); };
  CancelButton = Add<ui::Button>(L"CancelButton", this);
  CancelButton->bounds = {270, 171, 90, 28};
  CancelButton->caption = L"취소";
  CancelButton->onClick = [this](ui::Control* s) { CancelButtonClick(s); };
  for (ui::Button* button : {OKButton, CancelButton}) button->font = DialogFont();
  defaultButton = OKButton;
  cancelButton = CancelButton;

  onClose = [this](bool& allow) { FormCloseQuery(this, allow); };
}

// Reads DBIP and DBName; changes the boxes (and so the OK button); leaves the fields.
bool TSetupDBConfigForm::ShowModal() {
  if (!host_) {
    LogStep(L"TSetupDBConfigForm", L"no window to show the dialog over: closed as Cancel");
    return false;
  }
  FormShow(this);
  LogStep(L"TSetupDBConfigForm", L"shown with server '" + DBIP + L"', database '" + DBName + L"'");
  bool ok = ui::Form::ShowModal(*host_) == ui::ModalResult::Ok;
  LogStep(L"TSetupDBConfigForm", ok ? L"OK: server '" + DBIP + L"', database '" + DBName + L"'" : std::wstring(L"closed without OK"));
  return ok;
}

// Reads DBIP and DBName; changes the boxes' texts; leaves the fields.
void TSetupDBConfigForm::FormShow(ui::Control*) {
  DBIPEdit->SetText(DBIP);
  DBNameEdit->SetText(DBName);
}

// Reads both boxes; changes whether OK is enabled; leaves the texts.
void TSetupDBConfigForm::EditChange(ui::Control*) {
  OKButton->enabled = DBConfigOKEnabled(DBIPEdit->caption, DBNameEdit->caption);
}

// Reads the key; changes the focus (Enter and Down: next, Up: previous); leaves the texts. Enter
// reaches the box only while OK is disabled: the form presses its default button first.
bool TSetupDBConfigForm::EditKeyDown(ui::Control*, ui::Key Key) {
  if (Key == ui::Key::Enter || Key == ui::Key::Down) return FocusNext(true);
  if (Key == ui::Key::Up) return FocusNext(false);
  return false;
}

// Reads the boxes; changes DBIP, DBName and the modal result when the values are accepted, the
// focus when not; leaves the dialog's connection closed and the buttons enabled.
void TSetupDBConfigForm::OKButtonClick(ui::Control*) {
  if (BlankEntry(DBIPEdit->caption)) {
    SetFocus(DBIPEdit);
    return;
  }
  if (BlankEntry(DBNameEdit->caption)) {
    SetFocus(DBNameEdit);
    return;
  }
  if (EntryRefused(DBIPEdit, DBIPLabel, DatabaseServerProblem(DBIPEdit->caption), kServerRule) ||
      EntryRefused(DBNameEdit, DBNameLabel, DatabaseNameProblem(DBNameEdit->caption), kNameRule))
    return;
  SetBusy(true);
  bool accepted = TestConnection() || AskQuestion(kUntestedQuestion);
  if (accepted) {
    DBIP = DBIPEdit->caption;
    DBName = DBNameEdit->caption;
  } else {
    SetFocus(DBIPEdit);
  }
  CloseConnection();
  SetBusy(false);
  if (accepted) SetModalResult(ui::ModalResult::Ok);
}

// Reads the problem found with a box's text; when there is one, shows the error box naming the
// box's field and puts the focus in it. True when the text is refused.
bool TSetupDBConfigForm::EntryRefused(ui::Edit* edit, const ui::Label* field, const std::wstring& problem, const wchar_t* rule) {
  if (problem.empty()) return false;
  LogStep(L"TSetupDBConfigForm", field->caption + L" refused: " + problem);
  platform_.MessageBox(text::Format(kRefusedEntryFormat, {field->caption, problem, rule}), kCaption,
                               plat::mb::kOk | plat::mb::kIconError);
  SetFocus(edit);
  return true;
}

// Reads nothing; changes the modal result (the close question decides); leaves the fields.
void TSetupDBConfigForm::CancelButtonClick(ui::Control*) { SetModalResult(ui::ModalResult::Cancel); }

// Reads the modal result; changes nothing; a close without OK goes through only on Yes.
void TSetupDBConfigForm::FormCloseQuery(ui::Control*, bool& CanClose) {
  if (modalResult == ui::ModalResult::Ok) return;
  CanClose = AskQuestion(text::Format(kCloseQuestionFormat, {std::wstring(ProductDatabaseName)}));
}

// Reads the boxes and the database password; changes the dialog's connection (opened); leaves
// the password out of every log line.
bool TSetupDBConfigForm::TestConnection() {
  plat::SqlLogin login = DBConfigTestLogin(DBIPEdit->caption, DBNameEdit->caption, settings_.databasePassword);
  std::wstring shown = L"server " + login.host + L"," + std::to_wstring(login.port) + L", database " + login.database +
                       L", user " + login.user;
  if (!DBConnection) DBConnection = ConnectionFactory();
  if (!DBConnection) {
    LogStep(L"TestConnection", shown + L": no SQL client");
    return false;
  }
  if (DBConnection->IsOpen()) return true;
  bool opened = DBConnection->Open(login);
  LogStep(L"TestConnection", shown + (opened ? L": connected" : L": failed: " + DBConnection->ErrorText()));
  return opened;
}

// Reads nothing; changes the dialog's connection (closed); leaves errors unreported.
void TSetupDBConfigForm::CloseConnection() {
  if (DBConnection && DBConnection->IsOpen()) DBConnection->Close();
}

bool TSetupDBConfigForm::AskQuestion(const std::wstring& Text) {
  return platform_.MessageBox(Text, kCaption, plat::mb::kYesNo | plat::mb::kIconQuestion) == plat::kIdYes;
}

// The wait cursor and both buttons disabled while the test runs, shown at once.
void TSetupDBConfigForm::SetBusy(bool busy) {
  waitCursor = busy;
  OKButton->enabled = !busy;
  CancelButton->enabled = !busy;
  Repaint();
}

void TSetupDBConfigForm::LogStep(const std::wstring& step, const std::wstring& detail) { setup::LogStep(platform_, step, detail); }

}  // namespace setup
