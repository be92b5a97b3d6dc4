// The database server settings dialog: asks which database server and database the installed
// programs use when the product database does not answer on this PC.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/settings.h"
#include "core/setup_const.h"
#include "platform/platform.h"
#include "ui/form.h"

namespace setup {


// ---- decisions of the dialog (no I/O) ----
// The port the dialog's test always uses, whatever port the engine on this PC listens on.
inline constexpr int DBConfigTestPort = DefaultSQLPort;
// OK may be pressed once both boxes hold at least one character (blanks count).
bool DBConfigOKEnabled(const std::wstring& server, const std::wstring& database);
// Nothing but blanks and control characters (what trimming removes).
bool BlankEntry(const std::wstring& text);
// The test's login: the server as typed, port 4171, the database, SQL authentication as the
// application login with the given password, a 2-second login timeout.
plat::SqlLogin DBConfigTestLogin(const std::wstring& server, const std::wstring& database, const std::wstring& password);

class TSetupDBConfigForm : public ui::Form {
 public:
  // host: the window the dialog is shown over (none: ShowModal closes it as Cancel).
  TSetupDBConfigForm(plat::Platform& platform, const Settings& settings, ui::WindowHost* host);
  ~TSetupDBConfigForm() override;

  // Set by the caller before ShowModal; after OK they hold what the user typed, untrimmed.
  std::wstring DBIP;
  std::wstring DBName;

  // Shows the dialog modally over its owner; true when it was closed with OK.
  bool ShowModal();

  // ---- the dialog's parts ----
  ui::Shape* BackShape;
  ui::Label* DBIPLabel;
  ui::Label* DBNameLabel;
  ui::Edit* DBIPEdit;
  ui::Edit* DBNameEdit;
  ui::Button* OKButton;
  ui::Button* CancelButton;

  // ---- event handlers ----
  void FormShow(ui::Control* Sender);
  void FormCloseQuery(ui::Control* Sender, bool& CanClose);
  void EditChange(ui::Control* Sender);
  bool EditKeyDown(ui::Control* Sender, ui::Key Key);
  void OKButtonClick(ui::Control* Sender);
  void CancelButtonClick(ui::Control* Sender);

  // ---- operations ----
  // Opens the dialog's own connection with what the boxes hold; true when it opened.
  bool TestConnection();
  // Closes the dialog's connection if it is open; errors are swallowed.
  void CloseConnection();
  // A yes/no question captioned with the dialog's caption; true on Yes.
  bool AskQuestion(const std::wstring& Text);

  // Makes the dialog's connection: the platform's SQL client unless another is put here.
  std::function<std::unique_ptr<plat::SqlConnection>()> ConnectionFactory;

 private:
  void BuildWindow();
  void SetBusy(bool busy);
  bool EntryRefused(ui::Edit* edit, const ui::Label* field, const std::wstring& problem, const wchar_t* rule);

  void LogStep(const std::wstring& step, const std::wstring& detail);
  plat::Platform& platform_;
  const Settings& settings_;
  ui::WindowHost* host_;
  std::unique_ptr<plat::SqlConnection> DBConnection;
};

}  // namespace setup
