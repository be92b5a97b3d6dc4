// The product database file, its logins and the installed programs' script record.
#include "install/install_steps.h"

#include "core/context.h"
#include "core/setup_const.h"
#include "db/database.h"
#include "db/sql_engine_rules.h"
#include "db/sql_statements.h"
#include "fetch/fetcher.h"
#include "platform/text.h"

namespace setup {

namespace {
const std::wstring kDataFile = DatabaseDataFile;
const std::wstring kLogFile = DatabaseLogFile;
const std::wstring kArchive = DatabaseArchive;
const std::wstring kLogin = L"zividu";

enum class PartResult { Go, Skip, Stop };
}  // namespace

static PartResult InstallDatabaseFilePart(StepContext& c, const std::wstring& label, bool& attached);
static void CreateDatabaseLogins(StepContext& c, const std::wstring& label);

// Reads the engine and database boxes, the installation folder, DBFileInstalled and SQLVersion;
// fetches DB.7z and 7za.exe into SourceFolder, unpacks into <folder>Data (overwriting the two
// files), detaches an earlier CorvelMart when the user agrees and attaches the new one, creates
// the login, user and roles, and deletes the ".sql" keys of DN_FileInfo.ini. Leaves detached
// files on disk and nothing rolled back.
bool InstallDatabaseFile(StepContext& c) {
  const std::wstring label = c.selection.databaseCaption;
  if (c.selection.engine.checked && c.selection.database.Chosen()) {
    bool attached = false;
    switch (InstallDatabaseFilePart(c, label, attached)) {
      case PartResult::Stop:
        c.Untick(Component::Database);
        return false;
      case PartResult::Skip:
        return true;
      case PartResult::Go:
        if (!attached) c.Untick(Component::Database);
        break;
    }
  }
  if (c.selection.engine.checked && c.selection.database.checked) CreateDatabaseLogins(c, label);
  ClearScriptRecord(c);
  return true;
}

// Part A: the answer to the overwrite question, the detach, the unpacking and the attach.
static PartResult InstallDatabaseFilePart(StepContext& c, const std::wstring& label, bool& attached) {
  const std::wstring data = c.selection.SetupFolder + L"Data";
  const std::wstring database(ProductDatabaseName);
  std::wstring error;
  if (c.probe.DBFileInstalled) {
    if (!c.prompts.ShowQuestionMessage(text::Format(L"%s이 이미 설치되어 있습니다.\r새로 설치하면 기존 데이터는 모두 삭제되고 되살릴 수 없습니다.\r\r지금 덮어쓰시겠습니까?", {label})))
      return PartResult::Skip;
    if (!c.db.ConnectDatabase(true, true, L"", L"", L"")) return PartResult::Stop;
    bool detached = c.db.DBScript(UseStatement(L"master"), error) && c.db.DBScript(DetachStatement(database), error);
    c.db.DisconnectDatabase();
    if (!detached) {
      c.prompts.ShowErrorMessage(L"기존 데이터베이스를 분리(사용중지)하지 못해 새로 설치할 수 없습니다.\r" + error);
      return PartResult::Stop;
    }
  }
  if (!c.fetch.DownloadFile(label, SevenZipExtractorName, true, c.fetch.CommonSetupURL(), false) || !c.fetch.DownloadFile(label, kArchive, true, c.fetch.DefaultSetupURL(), false)) {  // the archive keeps the time it arrived
    c.prompts.ShowErrorMessage(text::Format(L"%s 파일(%s)을 다운로드 하지 못해 설치를 진행할 수 없습니다.", {label, kArchive}));
    return PartResult::Stop;
  }
  if (!c.runner.ForceFolder(data, label)) return PartResult::Stop;
  c.prompts.SetProgressText(text::Format(L"%s 복사 중...", {label}));
  if (UnpackOutcome unpacked = c.fetch.RunSevenZip(kArchive, data, SevenZipLayout::Plain); !unpacked) {
    c.prompts.ShowErrorMessage(text::Format(L"%s(%s) 파일을 복사하지 못했습니다.\r", {label, kArchive}) + c.fetch.UnpackFailureText(unpacked, kArchive));
    return PartResult::Stop;
  }
  c.prompts.SetProgressText(text::Format(L"%s 설치 중...", {label}));
  if (!c.db.ConnectDatabase(true, true, L"", L"", L"")) return PartResult::Go;
  bool ok = c.db.DBScript(UseStatement(L"master"), error) &&
            c.db.DBScript(AttachStatement(database, data + L"\\" + kDataFile, data + L"\\" + kLogFile), error);
  c.db.DisconnectDatabase();
  if (!ok) {
    c.prompts.ShowErrorMessage(text::Format(L"%s을 등록하지 못했습니다.\r", {label}) + error);
    return PartResult::Stop;
  }
  c.Lock(Component::Database);
  attached = true;
  return PartResult::Go;
}

// Part B: the application login, its user and roles; the first error ends it with a box.
static void CreateDatabaseLogins(StepContext& c, const std::wstring& label) {
  if (!c.db.ConnectDatabase(true, true, L"", L"", L"")) return;
  std::wstring error;
  for (const auto& statement : LoginStatements(c.probe.SQLVersion, kLogin, c.settings.databasePassword, std::wstring(ProductDatabaseName))) {
    if (c.db.DBScript(statement, error)) continue;
    c.prompts.ShowErrorMessage(text::Format(L"%s을 등록하지 못했습니다.\r", {label}) + error);
    break;
  }
  c.db.DisconnectDatabase();
}

// Part C: the ".sql" keys of DN_FileInfo.ini's DOWNLOADINFO go; other keys and sections stay.
// The key names are read once and the keys deleted in one write of the file (a key at a time
// would rewrite the whole file for each key).
void ClearScriptRecord(StepContext& c) {
  const std::wstring record = c.selection.SetupFolder + L"Download\\DN_FileInfo.ini";
  if (!c.platform.FileExists(record)) return;
  std::vector<plat::ProfileChange> deletions;
  for (const auto& key : c.platform.ProfileKeyNames(record, L"DOWNLOADINFO"))
    if (text::Contains(text::Lower(key), L".sql")) deletions.push_back({L"DOWNLOADINFO", key, std::nullopt});
  if (!deletions.empty()) c.platform.ChangeProfile(record, deletions);
}

}  // namespace setup
