// The database server settings dialog: asks which database server and database the installed
// programs use when the product database does not answer on this PC.
#pragma once

#include <string>

namespace setup {

class TSetupMainForm;

class TSetupDBConfigForm {
 public:
  explicit TSetupDBConfigForm(TSetupMainForm& owner);

  // Set by the caller before ShowModal; after OK they hold what the user typed, untrimmed.
  std::wstring DBIP;
  std::wstring DBName;

  // Shows the dialog modally over its owner; true when it was closed with OK.
  bool ShowModal();

 private:
  TSetupMainForm& owner_;
};

}  // namespace setup
