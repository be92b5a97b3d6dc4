// The SQL Server engine of the simulated PC and the connections to it.
//
// The engine exists once an installer has installed it (a simulated program's sqlserver= line);
// it lives in the profile as sqlserver.ini beside machine.ini (docs/profile-format.md). It takes
// connections only while its service MSSQLSERVER runs, on the TCP port it read from its own
// registry view when the service last started, from Windows users on its sysadmin list and from
// SQL logins with their passwords; everything else is refused with SQL Server's own texts. It
// runs the statement shapes the setup sends, read with SQL's quoting rules; anything else is
// "Incorrect syntax near ...".
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sim {

// What the engine needs of the computer it runs on: the simulated PC, or a real Windows under
// Wine where a stand-in installed it (the engine then answers over TDS from the host).
class SqlEngineHost {
 public:
  virtual ~SqlEngineHost() = default;
  // Its service MSSQLSERVER is running.
  virtual bool EngineServiceRunning() = 0;
  // The Windows account of a client that logs in with Windows authentication (COMPUTER\user).
  virtual std::wstring WindowsAccount() = 0;
  // The computer's own name, which a client may give as the server's host.
  virtual std::wstring ComputerName() = 0;
  virtual bool FileExists(const std::wstring& path) = 0;
  // HKLM\key's TcpPort in the native view or the 32-bit view; empty when it is not there.
  virtual std::optional<std::wstring> ReadTcpPort(const std::wstring& key, bool nativeView) = 0;
  // A line for the run's journal.
  virtual void Note(const std::wstring& text) = 0;
  // A client waits this long for a server that does not answer.
  virtual void WaitUnanswered(int seconds) = 0;
};

// ---- statements ---------------------------------------------------------------------------------
struct SqlToken {
  enum Kind { Word, Name, String, Number, Symbol } kind = Word;
  std::wstring text;  // Word: as written; Name: [..] or ".." content; String: the literal's value
  bool unicode = false;  // N'...'
  std::wstring source;   // as written, for messages
};
// Splits a batch into tokens by SQL's rules: '...' and N'...' with '' inside, [...] with ]]
// inside, "..." with "" inside, -- and /* */ comments. Empty with error set (SQL Server's text)
// when a quote is not closed.
std::optional<std::vector<SqlToken>> TokenizeSql(const std::wstring& batch, std::wstring& error);

// One statement of the shapes the engine knows.
struct SqlStatement {
  enum Kind { Use, Exec, CreateLogin, CreateUser } kind = Use;
  // "if not exists (select * from <catalog> where name = <literal>)" in front, when present.
  std::wstring existsCatalog, existsName;
  std::wstring name;                  // Use: database; Exec: procedure; Create*: principal
  std::vector<std::wstring> args;     // Exec: the arguments' values
  std::wstring forLogin;              // CreateUser
  std::map<std::wstring, std::wstring> options;  // WITH options, keys in upper case
};
// The statements of a batch; empty with error set (SQL Server's text) when the batch holds
// anything else.
std::optional<std::vector<SqlStatement>> ParseSqlBatch(const std::wstring& batch, std::wstring& error);

// ---- the engine ---------------------------------------------------------------------------------
struct SqlEngineState {
  struct Login {
    std::wstring name, passwordHash, defaultDatabase, language;
    bool windows = false;
    bool sysadmin = false;
  };
  struct Database {
    std::wstring name, dataFile, logFile;
    bool inUse = false;                                   // another program works in it
    std::map<std::wstring, std::vector<std::wstring>> users;  // user -> roles (keys in lower case)
    std::map<std::wstring, std::wstring> userNames;       // lower case -> as created
  };
  bool installed = false;
  std::wstring version;        // 11.0, 10.5, 10.0, 9.0, 8.0
  bool nativeView = false;     // its configuration lives in the native (64-bit) registry view
  std::wstring configKey;      // HKLM key of its TCP settings (value TcpPort)
  int port = 0;                // read at its last start; 0: no fixed TCP port
  std::vector<std::wstring> sysadmins;  // Windows accounts (DOMAIN\user, BUILTIN\Administrators)
  std::map<std::wstring, Login> logins;        // key: lower-case name
  std::map<std::wstring, Database> databases;  // key: lower-case name
};

// sqlserver.ini text and back; Read gives "" or the first problem.
std::wstring ReadSqlEngineState(const std::wstring& iniText, SqlEngineState& state);
std::wstring WriteSqlEngineState(const SqlEngineState& state);
// How a login's password is kept: never the password itself.
std::wstring SqlPasswordHash(const std::wstring& login, const std::wstring& password);

// What an installer's command line makes of the engine: the sa password and the sysadmin
// accounts it names (/SAPWD="..." /SQLSYSADMINACCOUNTS="..." or SAPWD=...). The line is read as
// the engine version's setup reads it: 2008 and later as CommandLineToArgvW does, 2005 and 2000
// (whose setup hands its properties to Windows Installer) by Windows Installer's rule.
struct SqlInstallParameters {
  std::optional<std::wstring> saPassword;
  std::vector<std::wstring> sysadmins;
};
SqlInstallParameters ReadSqlInstallParameters(const std::wstring& commandLine, const std::wstring& version);

// The engine, working on the computer it belongs to.
class SqlEngine {
 public:
  explicit SqlEngine(SqlEngineHost& host) : host_(host) {}
  SqlEngineState& state() { return state_; }

  // sqlserver.ini of the simulated PC's profile (sim_sql.cpp).
  std::wstring Load(const std::filesystem::path& file);  // a missing file: no engine
  bool Save(const std::filesystem::path& file) const;

  // An installer ended: the engine is there now (version 11.0 ...), configured in this view.
  void Install(const std::wstring& version, bool nativeView, const std::wstring& commandLine);
  // Its service reached the running state: it reads its port.
  void Started();

  // A connection's work.
  struct Session {
    std::wstring principal;  // login name as created (sa, zividu, SHOP1\kim)
    bool sysadmin = false;
    std::wstring database;
  };
  bool Connect(const plat::SqlLogin& login, Session& session, std::wstring& error);
  bool Execute(Session& session, const std::wstring& batch, std::wstring& error);

 private:
  bool Run(Session& s, const SqlStatement& st, std::wstring& error);
  bool RunExec(Session& s, const SqlStatement& st, std::wstring& error);
  bool Attach(const std::vector<std::wstring>& args, std::wstring& error);
  bool Detach(Session& s, const std::vector<std::wstring>& args, std::wstring& error);
  bool CreateLogin(const SqlStatement& st, std::wstring& error);
  bool CreateUser(Session& s, const SqlStatement& st, std::wstring& error);
  bool AddRoleMember(Session& s, const std::vector<std::wstring>& args, std::wstring& error);
  bool AddServerRoleMember(const std::vector<std::wstring>& args, std::wstring& error);
  bool Exists(const Session& s, const SqlStatement& st);
  bool IsThisComputer(const std::wstring& host) const;
  bool WindowsUserIsSysadmin(const std::wstring& account) const;

  SqlEngineHost& host_;
  SqlEngineState state_;
};

// The engine that a stand-in installer puts on a real Windows (under Wine): its state in this
// file of the Windows folder (sqlserver.ini's format), and while its service runs, the second
// file, which holds the TCP port it read at its start. The host's TDS front answers for it.
inline constexpr wchar_t kStandInEngineFile[] = L"sqlserver-standin.ini";
inline constexpr wchar_t kStandInEngineRunning[] = L"sqlserver-standin.running";

class SimPlatform;
// The simulated PC as its engine's computer.
std::unique_ptr<SqlEngineHost> NewSimSqlHost(SimPlatform& pc);

// A connection of the simulated PC's SQL client to its engine.
std::unique_ptr<plat::SqlConnection> CreateSimSqlConnection(SqlEngine& engine);

}  // namespace sim
