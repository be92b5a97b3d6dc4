// The product database file, its logins and the installed programs' script record.
#include "app/setup_main.h"
#include "db/sql_engine_rules.h"
#include "db/sql_statements.h"
#include "fetch/download.h"
#include "platform/text.h"

namespace setup {

namespace {
const std::wstring kDataFile = DatabaseDataFile;
const std::wstring kLogFile = DatabaseLogFile;
const std::wstring kArchive = DatabaseArchive;
const std::wstring kLogin = L"zividu";
}  // namespace

// Reads the engine and database boxes, the installation folder, DBFileInstalled and SQLVersion;
// fetches DB.7z and 7za.exe into SourceFolder, unpacks into <folder>Data (overwriting the two
// files), detaches an earlier CorvelMart when the user agrees and attaches the new one, creates
// the login, user and roles, and deletes the ".sql" keys of DN_FileInfo.ini. Leaves detached
// files on disk and nothing rolled back.
bool TSetupMainForm::InstallDatabaseFile() {
  const std::wstring label = SQLDBFileLabel->caption;
  if (SQLEngineCheckBox->checked() && Chosen(SQLDBFileCheckBox)) {
    bool attached = false;
    switch (InstallDatabaseFilePart(label, attached)) {
      case PartResult::Stop:
        SQLDBFileCheckBox->SetChecked(false);
        return false;
      case PartResult::Skip:
        return true;
      case PartResult::Go:
        if (!attached) SQLDBFileCheckBox->SetChecked(false);
        break;
    }
  }
  if (SQLEngineCheckBox->checked() && SQLDBFileCheckBox->checked()) CreateDatabaseLogins(label);
  ClearScriptRecord();
  return true;
}

// Part A: the answer to the overwrite question, the detach, the unpacking and the attach.
TSetupMainForm::PartResult TSetupMainForm::InstallDatabaseFilePart(const std::wstring& label, bool& attached) {
  const std::wstring data = SetupFolderEdit->caption + L"Data";
  const std::wstring database(ProductDatabaseName);
  std::wstring error;
  if (probe.DBFileInstalled) {
    if (!ShowQuestionMessage(text::Format(L"%s이 이미 설치되어 있습니다.\r새로 설치하면 기존 데이터는 모두 삭제되고 되살릴 수 없습니다.\r\r지금 덮어쓰시겠습니까?", {label})))
      return PartResult::Skip;
    if (!db.ConnectDatabase(true, true, L"", L"", L"")) return PartResult::Stop;
    bool detached = db.DBScript(UseStatement(L"master"), error) && db.DBScript(DetachStatement(database), error);
    db.DisconnectDatabase();
    if (!detached) {
      ShowErrorMessage(L"기존 데이터베이스를 분리(사용중지)하지 못해 새로 설치할 수 없습니다.\r" + error);
      return PartResult::Stop;
    }
  }
  if (!DownloadFile(label, SevenZipExtractorName, true, CommonSetupURL()) || !DownloadFile(label, kArchive, true, DefaultSetupURL())) {
    ShowErrorMessage(text::Format(L"%s 파일(%s)을 다운로드 하지 못해 설치를 진행할 수 없습니다.", {label, kArchive}));
    return PartResult::Stop;
  }
  if (!runner.ForceFolder(data, label)) return PartResult::Stop;
  SetProgressText(text::Format(L"%s 복사 중...", {label}));
  if (UnpackOutcome unpacked = RunSevenZip(kArchive, data, SevenZipLayout::Plain); !unpacked) {
    ShowErrorMessage(text::Format(L"%s(%s) 파일을 복사하지 못했습니다.\r", {label, kArchive}) + UnpackFailureText(unpacked, kArchive));
    return PartResult::Stop;
  }
  SetProgressText(text::Format(L"%s 설치 중...", {label}));
  if (!db.ConnectDatabase(true, true, L"", L"", L"")) return PartResult::Go;
  bool ok = db.DBScript(UseStatement(L"master"), error) &&
            db.DBScript(AttachStatement(database, data + L"\\" + kDataFile, data + L"\\" + kLogFile), error);
  db.DisconnectDatabase();
  if (!ok) {
    ShowErrorMessage(text::Format(L"%s을 등록하지 못했습니다.\r", {label}) + error);
    return PartResult::Stop;
  }
  SQLDBFileCheckBox->enabled = false;
  attached = true;
  return PartResult::Go;
}

// Part B: the application login, its user and roles; the first error ends it with a box.
void TSetupMainForm::CreateDatabaseLogins(const std::wstring& label) {
  if (!db.ConnectDatabase(true, true, L"", L"", L"")) return;
  std::wstring error;
  for (const auto& statement : LoginStatements(probe.SQLVersion, kLogin, settings_.databasePassword, std::wstring(ProductDatabaseName))) {
    if (db.DBScript(statement, error)) continue;
    ShowErrorMessage(text::Format(L"%s을 등록하지 못했습니다.\r", {label}) + error);
    break;
  }
  db.DisconnectDatabase();
}

// Part C: the ".sql" keys of DN_FileInfo.ini's DOWNLOADINFO go; other keys and sections stay.
// The key names are read once and the keys deleted in one write of the file (a key at a time
// would rewrite the whole file for each key).
void TSetupMainForm::ClearScriptRecord() {
  const std::wstring record = SetupFolderEdit->caption + L"Download\\DN_FileInfo.ini";
  if (!platform_.FileExists(record)) return;
  std::vector<plat::ProfileChange> deletions;
  for (const auto& key : platform_.ProfileKeyNames(record, L"DOWNLOADINFO"))
    if (text::Contains(text::Lower(key), L".sql")) deletions.push_back({L"DOWNLOADINFO", key, std::nullopt});
  if (!deletions.empty()) platform_.ChangeProfile(record, deletions);
}

}  // namespace setup
