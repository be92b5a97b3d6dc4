/*
 * Turns SQL text into changes of an in-memory engine state, and that state into ini text and back.
 * A batch goes through TokenizeSql and StatementReader to a list of SqlStatement, which Execute
 * hands one by one to Run; Run picks the method that reads or changes state_. Logins, databases
 * and users are kept in maps keyed by lower-case name, with the spelling as created beside them.
 * Install fills the state, Started must then read the port, and until that has happened Connect
 * finds nobody answering. Connect fills the Session that the later calls rely on for rights and
 * current database.
 */
#include "platform/sim/sim_sql.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "platform/sim/sim_command_line.h"
#include "platform/sim/sim_profile.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace sim {

namespace {

// The texts the driver "SQL Server" puts in front of what it reports.
const std::wstring kNetLib = L"[Microsoft][ODBC SQL Server Driver][DBNETLIB]";
// Execute puts this in front of parse and run errors, so the methods below it return the bare
// text; Connect adds it itself.
const std::wstring kServer = L"[Microsoft][ODBC SQL Server Driver][SQL Server]";
const std::wstring kNoServer = kNetLib + L"SQL Server does not exist or access denied.";

// Encloses a name for a message; quotes inside it are not doubled, so the result is not meant to
// be read as SQL.
std::wstring Quoted(const std::wstring& s) { return L"'" + s + L"'"; }

}  // namespace

std::wstring SqlPasswordHash(const std::wstring& login, const std::wstring& password) {
  return L"sha256:" + text::FromUtf8(plat::Sha256HexOf(*plat::NewPortableSha256(), text::ToUtf8(text::Lower(login)) + '\0' + text::ToUtf8(password)));
}

// ---- tokens -------------------------------------------------------------------------------------

namespace {
// Digits count here too, but TokenizeSql tests for a digit first, so they can continue a word and
// not begin one: "a1" is one word, "1a" is the number 1 and the word a.
bool IsWordChar(wchar_t c) { return std::iswalnum(c) || c == L'_' || c == L'@' || c == L'#' || c == L'$' || c > 0x7f; }

// The quoted text starting at i (the opening quote), with the closing quote doubled inside.
bool ReadQuoted(const std::wstring& s, size_t& i, wchar_t close, std::wstring& value) {
  // Starts by stepping over the opening quote. On success i is left just past the closing one; on
  // failure it is at the end of the text and value holds what was read, which the caller puts in
  // its message.
  for (++i; i < s.size(); ++i) {
    if (s[i] != close) {
      value.push_back(s[i]);
      continue;
    }
    // A doubled closing quote stands for one character of the value: 'it''s' gives it's, and
    // [a]]b] gives a]b.
    if (i + 1 < s.size() && s[i + 1] == close) {
      value.push_back(close);
      ++i;
      continue;
    }
    ++i;
    return true;
  }
  return false;
}
}  // namespace

// The order of the tests matters: comments come before symbols, or "--" would be read as two minus
// signs, and the N'...' test comes before words, or the N would become a word of its own.
std::optional<std::vector<SqlToken>> TokenizeSql(const std::wstring& s, std::wstring& error) {
  std::vector<SqlToken> out;
  size_t i = 0;
  while (i < s.size()) {
    wchar_t c = s[i];
    if (std::iswspace(c)) { ++i; continue; }
    // The line break itself stays and is skipped as white space on the next round; a comment on
    // the last line simply ends with the text.
    if (c == L'-' && i + 1 < s.size() && s[i + 1] == L'-') {
      while (i < s.size() && s[i] != L'\n') ++i;
      continue;
    }
    if (c == L'/' && i + 1 < s.size() && s[i + 1] == L'*') {
      size_t end = s.find(L"*/", i + 2);
      if (end == std::wstring::npos) return error = L"Missing end comment mark '*/'.", std::nullopt;
      i = end + 2;
      continue;
    }
    size_t start = i;
    SqlToken t;
    // N is a prefix only with the quote directly behind it; otherwise it begins an ordinary word
    // such as name.
    bool unicode = (c == L'N' || c == L'n') && i + 1 < s.size() && s[i + 1] == L'\'';
    if (unicode || c == L'\'') {
      // ReadQuoted expects i on the opening quote, so the N is stepped over first.
      if (unicode) ++i;
      t.kind = SqlToken::String;
      t.unicode = unicode;
      if (!ReadQuoted(s, i, L'\'', t.text))
        return error = L"Unclosed quotation mark after the character string '" + t.text + L"'.", std::nullopt;
    } else if (c == L'[' || c == L'"') {
      t.kind = SqlToken::Name;
      if (!ReadQuoted(s, i, c == L'[' ? L']' : L'"', t.text))
        return error = L"Unclosed quotation mark after the character string '" + t.text + L"'.", std::nullopt;
    } else if (std::iswdigit(c)) {
      // Digits only: 1.5 becomes the number 1, the symbol . and the number 5, and a sign is a
      // symbol of its own.
      t.kind = SqlToken::Number;
      while (i < s.size() && std::iswdigit(s[i])) t.text.push_back(s[i++]);
    } else if (IsWordChar(c)) {
      t.kind = SqlToken::Word;
      while (i < s.size() && IsWordChar(s[i])) t.text.push_back(s[i++]);
    } else {
      t.kind = SqlToken::Symbol;
      // Symbols are one character long, so ">=" arrives as two tokens.
      t.text = std::wstring(1, c);
      ++i;
    }
    // start was taken before the prefix and quotes were consumed, so source still has them while
    // text holds the bare value.
    t.source = s.substr(start, i - start);
    out.push_back(std::move(t));
  }
  return out;
}

// ---- statements ---------------------------------------------------------------------------------

namespace {

// Reads the tokens from left to right without going back. The small readers move pos_ only past a
// token that fits, so when a statement fails, pos_ stands at the token that did not fit and
// Problem can name it.
class StatementReader {
 public:
  explicit StatementReader(std::vector<SqlToken> tokens) : t_(std::move(tokens)) {}

  // Gives back the whole batch or nothing: a syntax error in the second statement means the first
  // is not run either.
  std::optional<std::vector<SqlStatement>> ReadAll(std::wstring& error) {
    std::vector<SqlStatement> out;
    while (pos_ < t_.size()) {
      // Semicolons are optional. Where one statement's shape is complete, the next token has to
      // begin another, with or without a semicolon between.
      if (Symbol(L";")) continue;
      SqlStatement st;
      if (!ReadStatement(st)) return error = Problem(), std::nullopt;
      out.push_back(std::move(st));
    }
    return out;
  }

 private:
  const SqlToken* Peek() const { return pos_ < t_.size() ? &t_[pos_] : nullptr; }
  // Matches a keyword in any case, but not in brackets or double quotes: [use] is a name, not the
  // start of a USE statement.
  bool Word(const wchar_t* w) {
    const SqlToken* t = Peek();
    if (!t || t->kind != SqlToken::Word || !text::EqualsNoCase(t->text, w)) return false;
    ++pos_;
    return true;
  }
  bool Symbol(const wchar_t* s) {
    const SqlToken* t = Peek();
    if (!t || t->kind != SqlToken::Symbol || t->text != s) return false;
    ++pos_;
    return true;
  }
  // A name: a plain word, [bracketed] or "quoted".
  bool Name(std::wstring& out) {
    // Keywords are not reserved here, so a plain word like login is accepted as a name where a
    // name is expected.
    const SqlToken* t = Peek();
    if (!t || (t->kind != SqlToken::Word && t->kind != SqlToken::Name)) return false;
    out = t->text;
    ++pos_;
    return true;
  }
  // A dotted name (master.dbo.syslogins), lower case, parts joined with dots.
  bool DottedName(std::wstring& out) {
    // The lower case lets Exists and Run compare catalog names exactly. Brackets are gone by now:
    // [sys].Server_Principals gives sys.server_principals.
    std::wstring part;
    if (!Name(part)) return false;
    out = text::Lower(part);
    while (Symbol(L".")) {
      if (!Name(part)) return false;
      out += L"." + text::Lower(part);
    }
    return true;
  }
  bool Literal(std::wstring& out) {
    // A number is handed on as its digits, so the callers deal with text alone.
    const SqlToken* t = Peek();
    if (!t || (t->kind != SqlToken::String && t->kind != SqlToken::Number)) return false;
    out = t->text;
    ++pos_;
    return true;
  }
  // SQL Server's text for the token where reading stopped.
  std::wstring Problem() const {
    const SqlToken* t = Peek();
    // The batch ended too early, so the last token is named: "create login shop" gives "Incorrect
    // syntax near 'shop'."
    if (!t) return L"Incorrect syntax near '" + (t_.empty() ? std::wstring() : t_.back().text) + L"'.";
    return L"Incorrect syntax near '" + (t->kind == SqlToken::String ? t->text : t->source) + L"'.";
  }

  bool ReadStatement(SqlStatement& st) {
    if (Word(L"if")) {
      // The && chain stops at the first misfit, which leaves pos_ on that token for the message.
      // The condition covers the one statement that follows it, and it is evaluated in Run, not
      // here.
      if (!(Word(L"not") && Word(L"exists") && Symbol(L"(") && Word(L"select") && Symbol(L"*") && Word(L"from") &&
            DottedName(st.existsCatalog) && Word(L"where") && Word(L"name") && Symbol(L"=") && Literal(st.existsName) &&
            Symbol(L")")))
        return false;
    }
    if (Word(L"use")) {
      st.kind = SqlStatement::Use;
      return Name(st.name);
    }
    if (Word(L"exec") || Word(L"execute")) return ReadExec(st);
    if (Word(L"create")) {
      if (Word(L"login")) {
        st.kind = SqlStatement::CreateLogin;
        // WITH is required for a login, because its password comes in the options; for a user it
        // may be left out.
        return Name(st.name) && Word(L"with") && ReadOptions(st);
      }
      if (Word(L"user")) {
        st.kind = SqlStatement::CreateUser;
        if (!(Name(st.name) && Word(L"for") && Word(L"login") && Name(st.forLogin))) return false;
        return !Word(L"with") || ReadOptions(st);
      }
    }
    return false;
  }

  bool ReadExec(SqlStatement& st) {
    st.kind = SqlStatement::Exec;
    if (!DottedName(st.name)) return false;
    // Only the last part counts, so master.dbo.sp_attach_db and sp_attach_db call the same
    // procedure.
    size_t dot = st.name.rfind(L'.');
    if (dot != std::wstring::npos) st.name = st.name.substr(dot + 1);
    std::wstring value;
    // Whatever is not a literal is left for the next statement. Arguments by name are therefore
    // refused: in "exec sp_detach_db @dbname='x'" the call ends before @dbname, which then fails
    // as the start of a statement.
    if (!Literal(value)) return true;  // no arguments
    st.args.push_back(value);
    while (Symbol(L",")) {
      if (!Literal(value)) return false;
      st.args.push_back(value);
    }
    return true;
  }

  // NAME=value[, NAME=value ...]; a value is a literal, a name or a word such as OFF.
  bool ReadOptions(SqlStatement& st) {
    do {
      std::wstring key, value;
      if (!Name(key) || !Symbol(L"=")) return false;
      // Quotes make no difference to the stored value: DEFAULT_DATABASE=[shop] and
      // DEFAULT_DATABASE='shop' both store shop.
      if (!Literal(value) && !Name(value)) return false;
      // Upper-case keys let CreateLogin look options up with fixed spellings. An option given
      // twice keeps its last value.
      st.options[text::Upper(key)] = value;
    } while (Symbol(L","));
    return true;
  }

  std::vector<SqlToken> t_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<SqlStatement>> ParseSqlBatch(const std::wstring& batch, std::wstring& error) {
  auto tokens = TokenizeSql(batch, error);
  if (!tokens) return std::nullopt;
  return StatementReader(std::move(*tokens)).ReadAll(error);
}

// ---- installer parameters -----------------------------------------------------------------------

SqlInstallParameters ReadSqlInstallParameters(const std::wstring& commandLine, const std::wstring& version) {
  SqlInstallParameters out;
  // These two versions take the Windows Installer quoting rule; the same line can split
  // differently under the other one, so the version must be known before the password is read.
  const bool windowsInstaller = version == L"9.0" || version == L"8.0";
  for (const auto& arg : windowsInstaller ? SplitMsiCommandLine(commandLine) : SplitCommandLine(commandLine)) {
    // The first equals sign divides key and value, so a password may contain more of them:
    // SAPWD=a=b gives a=b.
    size_t eq = arg.find(L'=');
    if (eq == std::wstring::npos) continue;
    std::wstring key = text::Upper(arg.substr(0, eq));
    // One leading slash is dropped, which makes /SAPWD and SAPWD the same key.
    if (!key.empty() && key[0] == L'/') key = key.substr(1);
    std::wstring value = arg.substr(eq + 1);
    // A repeated key replaces the earlier password. The optional tells a line without the key from
    // one with an empty value.
    if (key == L"SAPWD") out.saPassword = value;
    // The value is itself a list, split once more by the command-line rule, so an account with a
    // space in it needs its own quotes inside the value. Repeated keys add to the list.
    if (key == L"SQLSYSADMINACCOUNTS")
      for (const auto& account : SplitCommandLine(value)) out.sysadmins.push_back(account);
  }
  return out;
}

// ---- sqlserver.ini ------------------------------------------------------------------------------

namespace {
std::wstring YesNoWord(bool b) { return b ? L"yes" : L"no"; }

// A yes/no key of the section (no when absent); false, with the problem named, for another word.
bool ReadYesNo(const IniText& ini, const std::wstring& section, const wchar_t* key, bool& target, std::wstring& problem) {
  std::wstring raw = ini.Get(section, key).value_or(L"no");
  std::optional<bool> v = ParseYesNo(raw);
  if (!v) problem = L"[" + section + L"] " + key + L": bad value '" + raw + L"' (yes or no)";
  target = v.value_or(false);
  return v.has_value();
}

// A kept password: "sha256:" and the 64 hex digits of the hash.
bool IsKeptPassword(const std::wstring& v) {
  // The prefix has 7 characters, so a kept password is exactly 71 long.
  const std::wstring prefix = L"sha256:";
  return v.size() == prefix.size() + 64 && text::StartsWithNoCase(v, prefix) &&
         v.find_first_not_of(L"0123456789abcdefABCDEF", prefix.size()) == std::wstring::npos;
}
}  // namespace

// The state is reset and then filled while reading, so after a reported problem it can be half
// filled, with installed already true. Use it only when the returned text is empty.
std::wstring ReadSqlEngineState(const std::wstring& iniText, SqlEngineState& st) {
  IniText ini(StripInlineComments(iniText));
  st = SqlEngineState{};
  if (!ini.HasSection(L"Engine")) return L"[Engine] is missing";
  st.installed = true;
  st.version = ini.Get(L"Engine", L"Version").value_or(L"");
  static const wchar_t* known[] = {L"11.0", L"10.5", L"10.0", L"9.0", L"8.0"};
  // The version must match one of these texts exactly, since later code compares it as text: "11"
  // is refused, and so is a missing key.
  if (std::none_of(std::begin(known), std::end(known), [&](const wchar_t* k) { return st.version == k; }))
    return L"[Engine] Version: bad value '" + st.version + L"'";
  std::wstring view = ini.Get(L"Engine", L"Registry").value_or(L"wow32");
  if (view != L"native" && view != L"wow32") return L"[Engine] Registry: bad value '" + view + L"'";
  st.nativeView = view == L"native";
  st.configKey = ini.Get(L"Engine", L"ConfigKey").value_or(L"");
  std::wstring port = ini.Get(L"Engine", L"Port").value_or(L"0");
  auto p = ParseNumber(port, 65535);
  if (!p) return L"[Engine] Port: bad value '" + port + L"'";
  st.port = static_cast<int>(*p);
  for (const auto& a : text::Split(ini.Get(L"Engine", L"Sysadmins").value_or(L""), L'|'))
    if (!text::Trim(a).empty()) st.sysadmins.push_back(text::Trim(a));
  // The name follows the prefix in the section title, hence the 6 and 9 characters cut off below.
  // Sections with other titles are passed over.
  for (const auto& section : ini.Sections()) {
    if (text::StartsWithNoCase(section, L"Login.")) {
      SqlEngineState::Login l;
      l.name = section.substr(6);
      l.passwordHash = ini.Get(section, L"Password").value_or(L"");
      l.defaultDatabase = ini.Get(section, L"DefaultDatabase").value_or(L"master");
      l.language = ini.Get(section, L"Language").value_or(L"");
      std::wstring problem;
      if (!ReadYesNo(ini, section, L"Windows", l.windows, problem) || !ReadYesNo(ini, section, L"Sysadmin", l.sysadmin, problem))
        return problem;
      // The value is not shown: a password written by mistake in its place stays unseen.
      if (!l.windows && !IsKeptPassword(l.passwordHash))
        return L"[" + section + L"] Password: not a kept password (sha256: and 64 hex digits)";
      // Stored under the lower-case name, as Connect and the CREATE methods look it up; l.name
      // keeps the spelling of the section title.
      st.logins[text::Lower(l.name)] = l;
    } else if (text::StartsWithNoCase(section, L"Database.")) {
      SqlEngineState::Database d;
      d.name = section.substr(9);
      d.dataFile = ini.Get(section, L"Data").value_or(L"");
      d.logFile = ini.Get(section, L"Log").value_or(L"");
      if (std::wstring problem; !ReadYesNo(ini, section, L"InUse", d.inUse, problem)) return problem;
      for (const auto& [key, roles] : ini.Entries(section)) {
        if (!text::StartsWithNoCase(key, L"User.")) continue;
        std::wstring user = key.substr(5);
        // Taking the reference creates the entry, so a user with an empty role list still exists
        // in the database. User.Kim=db_owner|db_datareader gives the key kim with two roles.
        auto& list = d.users[text::Lower(user)];
        d.userNames[text::Lower(user)] = user;
        for (const auto& r : text::Split(roles, L'|'))
          if (!text::Trim(r).empty()) list.push_back(text::Lower(text::Trim(r)));
      }
      st.databases[text::Lower(d.name)] = d;
    }
  }
  return L"";
}

// Must stay in step with ReadSqlEngineState: same keys, same | between list items, and titles
// built from the names as created, not from the lower-case map keys.
std::wstring WriteSqlEngineState(const SqlEngineState& st) {
  IniText ini;
  ini.Set(L"Engine", L"Version", st.version);
  ini.Set(L"Engine", L"Registry", st.nativeView ? L"native" : L"wow32");
  ini.Set(L"Engine", L"ConfigKey", st.configKey);
  ini.Set(L"Engine", L"Port", std::to_wstring(st.port));
  ini.Set(L"Engine", L"Sysadmins", text::Join(st.sysadmins, L"|"));
  for (const auto& [key, l] : st.logins) {
    std::wstring s = L"Login." + l.name;
    // A Windows login has no password of its own, and reading does not ask for one when Windows is
    // yes.
    if (!l.windows) ini.Set(s, L"Password", l.passwordHash);
    ini.Set(s, L"DefaultDatabase", l.defaultDatabase);
    if (!l.language.empty()) ini.Set(s, L"Language", l.language);
    ini.Set(s, L"Windows", YesNoWord(l.windows));
    ini.Set(s, L"Sysadmin", YesNoWord(l.sysadmin));
  }
  for (const auto& [key, d] : st.databases) {
    std::wstring s = L"Database." + d.name;
    ini.Set(s, L"Data", d.dataFile);
    ini.Set(s, L"Log", d.logFile);
    ini.Set(s, L"InUse", YesNoWord(d.inUse));
    // at() throws when a user has no entry in userNames, so code that adds a user has to fill both
    // maps.
    for (const auto& [user, roles] : d.users) ini.Set(s, L"User." + d.userNames.at(user), text::Join(roles, L"|"));
  }
  return ini.ToText();
}

// ---- the engine ---------------------------------------------------------------------------------

namespace {
// The key of the instance's TCP settings, as the engine of that version keeps it.
std::wstring ConfigKeyOf(const std::wstring& version) {
  // Version 10.5 gives the folder MSSQL10_50.MSSQLSERVER under the IPAll key. Version 8.0 has no
  // instance folder, so it gets the older key, which has no IPAll part.
  std::wstring folder = version == L"11.0" ? L"MSSQL11.MSSQLSERVER"
                        : version == L"10.5" ? L"MSSQL10_50.MSSQLSERVER"
                        : version == L"10.0" ? L"MSSQL10.MSSQLSERVER"
                        : version == L"9.0"  ? L"MSSQL.1"
                                             : L"";
  if (folder.empty()) return L"SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib\\Tcp";
  return L"SOFTWARE\\Microsoft\\Microsoft SQL Server\\" + folder + L"\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll";
}
}  // namespace

// Replaces the whole state, so logins and databases of an earlier engine are gone. The port stays
// 0 until Started reads it.
void SqlEngine::Install(const std::wstring& version, bool nativeView, const std::wstring& commandLine) {
  SqlInstallParameters params = ReadSqlInstallParameters(commandLine, version);
  state_ = SqlEngineState{};
  state_.installed = true;
  state_.version = version;
  state_.nativeView = nativeView;
  state_.configKey = ConfigKeyOf(version);
  state_.sysadmins = params.sysadmins;
  // Before 2008 the local administrators are sysadmins of a new engine.
  if (version == L"9.0" || version == L"8.0") state_.sysadmins.push_back(L"BUILTIN\\Administrators");
  // The values follow the field order of Login: name, passwordHash, defaultDatabase, language,
  // windows, sysadmin.
  SqlEngineState::Login sa{L"sa", L"", L"master", L"", false, true};
  // Without a password on the command line the hash stays empty, and Connect turns away a login
  // with an empty hash.
  if (params.saPassword) sa.passwordHash = SqlPasswordHash(L"sa", *params.saPassword);
  state_.logins[L"sa"] = sa;
  host_.Note(L"SQL Server " + version + L" (MSSQLSERVER) installed; sysadmins: " + text::Join(state_.sysadmins, L", "));
}

// The one place that takes the port from the registry: a TcpPort changed while the service runs
// has no effect on Connect until the next start.
void SqlEngine::Started() {
  if (!state_.installed) return;
  std::optional<std::wstring> port = host_.ReadTcpPort(state_.configKey, state_.nativeView);
  // A missing value and one that is no number both end as port 0, which no client can reach,
  // because Connect replaces a requested 0 with 1433.
  auto n = port ? ParseNumber(text::Trim(*port), 65535) : std::nullopt;
  state_.port = n ? static_cast<int>(*n) : 0;
  host_.Note(L"SQL Server (MSSQLSERVER) started: TCP port " + (state_.port ? std::to_wstring(state_.port) : std::wstring(L"none")) +
                     L", read from the " + (state_.nativeView ? L"native" : L"32-bit") + L" registry view");
}

bool SqlEngine::IsThisComputer(const std::wstring& host) const {
  std::wstring h = text::Lower(text::Trim(host));
  return h == text::Lower(host_.ComputerName()) || h == L"127.0.0.1" || h == L"localhost" || h == L"." || h == L"(local)";
}

bool SqlEngine::WindowsUserIsSysadmin(const std::wstring& account) const {
  // An entry BUILTIN\Administrators matches whatever account is asked about, as no group
  // membership is looked up. After an install of 9.0 or 8.0 the client's Windows account is
  // therefore a sysadmin.
  for (const auto& a : state_.sysadmins)
    if (text::EqualsNoCase(a, account) || text::EqualsNoCase(a, L"BUILTIN\\Administrators")) return true;
  return false;
}

// Checks in the order reachable, identity, database. The session is usable only when this returns
// true: principal and sysadmin are already set when the database is refused.
bool SqlEngine::Connect(const plat::SqlLogin& login, Session& s, std::wstring& error) {
  int port = login.port ? login.port : 1433;
  // A stopped service, a wrong host and a wrong port look alike to the client: the same wait, then
  // the same text.
  if (!state_.installed || !host_.EngineServiceRunning() || !IsThisComputer(login.host) || state_.port != port) {
    host_.WaitUnanswered(std::max(login.loginTimeoutSeconds, 0));  // nobody answers
    return error = kNoServer, false;
  }
  if (login.windowsAuthentication) {
    std::wstring account = host_.WindowsAccount();
    auto it = state_.logins.find(text::Lower(account));
    bool admin = WindowsUserIsSysadmin(account);
    // An account off the sysadmin list needs a login entry marked as Windows; an SQL login of the
    // same name does not let it in.
    if (!admin && (it == state_.logins.end() || !it->second.windows))
      return error = kServer + L"Login failed for user " + Quoted(account) + L".", false;
    s.principal = account;
    // An admin may have no login entry, so admin has to be tested first: it would be end() that is
    // dereferenced otherwise.
    s.sysadmin = admin || it->second.sysadmin;
  } else {
    auto it = state_.logins.find(text::Lower(login.user));
    if (it == state_.logins.end() || it->second.windows || it->second.passwordHash.empty() ||
        it->second.passwordHash != SqlPasswordHash(it->second.name, login.password))
      return error = kServer + L"Login failed for user " + Quoted(login.user) + L".", false;
    s.principal = it->second.name;
    s.sysadmin = it->second.sysadmin;
  }
  std::wstring db = login.database.empty() ? L"master" : login.database;
  auto d = state_.databases.find(text::Lower(db));
  bool exists = text::EqualsNoCase(db, L"master") || d != state_.databases.end();
  // Entry needs a database user with the same name as the login. The exists test guards d, which
  // is end() for an unknown database.
  bool mayEnter = s.sysadmin || text::EqualsNoCase(db, L"master") || (exists && d->second.users.count(text::Lower(s.principal)));
  if (!exists || !mayEnter)
    return error = kServer + L"Cannot open database \"" + db + L"\" requested by the login. The login failed.", false;
  // master is not in the databases map, so its name is written out here, and code that looks up
  // s.database finds no entry for it.
  s.database = exists && !text::EqualsNoCase(db, L"master") ? d->second.name : L"master";
  return true;
}

// The service is checked again for each batch, since it may have stopped after the connection was
// made.
bool SqlEngine::Execute(Session& s, const std::wstring& batch, std::wstring& error) {
  if (!host_.EngineServiceRunning())
    return error = kNetLib + L"ConnectionWrite (send()).", false;
  auto statements = ParseSqlBatch(batch, error);
  if (!statements) return error = kServer + error, false;
  // Stops at the first failure. What earlier statements of the batch changed stays changed;
  // nothing is rolled back.
  for (const auto& st : *statements) {
    if (!Run(s, st, error)) return error = kServer + error, false;
  }
  return true;
}

// The first group of catalogs lists logins of the server, the second users of the session's
// current database, so the answer for a user depends on an earlier USE. In master it is false.
bool SqlEngine::Exists(const Session& s, const SqlStatement& st) {
  const std::wstring& c = st.existsCatalog;
  std::wstring name = text::Lower(st.existsName);
  if (c == L"sys.server_principals" || c == L"master.dbo.syslogins" || c == L"sys.syslogins")
    return state_.logins.count(name) > 0;
  if (c == L"sys.database_principals" || c == L"dbo.sysusers" || c == L"sysusers") {
    auto d = state_.databases.find(text::Lower(s.database));
    return d != state_.databases.end() && d->second.users.count(name) > 0;
  }
  return false;
}

bool SqlEngine::Run(Session& s, const SqlStatement& st, std::wstring& error) {
  if (!st.existsCatalog.empty()) {
    static const wchar_t* catalogs[] = {L"sys.server_principals", L"master.dbo.syslogins", L"sys.syslogins",
                                        L"sys.database_principals", L"dbo.sysusers", L"sysusers"};
    if (std::none_of(std::begin(catalogs), std::end(catalogs), [&](const wchar_t* c) { return st.existsCatalog == c; }))
      return error = L"Invalid object name '" + st.existsCatalog + L"'.", false;
    // Version 8.0 knows only the older catalog names here, such as master.dbo.syslogins and
    // sysusers.
    bool v2000 = state_.version == L"8.0";
    if (v2000 && text::StartsWithNoCase(st.existsCatalog, L"sys."))
      return error = L"Invalid object name '" + st.existsCatalog + L"'.", false;
    // The name is already there: the guarded statement is skipped and counts as a success, so a
    // setup script can be run twice.
    if (Exists(s, st)) return true;
  }
  switch (st.kind) {
    case SqlStatement::Use: {
      if (text::EqualsNoCase(st.name, L"master")) return s.database = L"master", true;
      auto d = state_.databases.find(text::Lower(st.name));
      if (d == state_.databases.end())
        return error = L"Database " + Quoted(st.name) + L" does not exist. Make sure that the name is entered correctly.", false;
      if (!s.sysadmin && !d->second.users.count(text::Lower(s.principal)))
        return error = L"The server principal " + Quoted(s.principal) + L" is not able to access the database " + Quoted(d->second.name) +
                       L" under the current security context.", false;
      s.database = d->second.name;
      return true;
    }
    case SqlStatement::Exec: return RunExec(s, st, error);
    case SqlStatement::CreateLogin: return CreateLogin(st, error);
    case SqlStatement::CreateUser: return CreateUser(s, st, error);
  }
  return false;
}

bool SqlEngine::RunExec(Session& s, const SqlStatement& st, std::wstring& error) {
  if (!s.sysadmin) return error = L"User does not have permission to perform this action.", false;
  const std::wstring p = text::Lower(st.name);
  bool v2000 = state_.version == L"8.0";
  if (p == L"sp_attach_db") return Attach(st.args, error);
  if (p == L"sp_detach_db") return Detach(s, st.args, error);
  if (p == L"sp_addrolemember") return AddRoleMember(s, st.args, error);
  if (p == L"sp_addsrvrolemember") return AddServerRoleMember(st.args, error);
  // The old procedures become the same statements that CREATE LOGIN and CREATE USER give, so both
  // ways share one set of checks. 'shop', 'pw', 'db' turn into name shop, PASSWORD pw and
  // DEFAULT_DATABASE db. On later versions the call falls through to the unknown-procedure text.
  if (p == L"sp_addlogin" && v2000) {
    SqlStatement c;
    c.name = st.args.empty() ? L"" : st.args[0];
    if (st.args.size() > 1) c.options[L"PASSWORD"] = st.args[1];
    if (st.args.size() > 2) c.options[L"DEFAULT_DATABASE"] = st.args[2];
    return CreateLogin(c, error);
  }
  if (p == L"sp_adduser" && v2000) {
    SqlStatement c;
    c.forLogin = st.args.empty() ? L"" : st.args[0];
    // With one argument the user takes the name of the login.
    c.name = st.args.size() > 1 ? st.args[1] : c.forLogin;
    return CreateUser(s, c, error);
  }
  return error = L"Could not find stored procedure " + Quoted(st.name) + L".", false;
}

bool SqlEngine::Attach(const std::vector<std::wstring>& args, std::wstring& error) {
  if (args.size() < 2) return error = L"Procedure or function 'sp_attach_db' expects parameter '@filename1', which was not supplied.", false;
  const std::wstring& name = args[0];
  if (state_.databases.count(text::Lower(name)) || text::EqualsNoCase(name, L"master"))
    return error = L"Database " + Quoted(name) + L" already exists. Choose a different database name.", false;
  // The files are looked for before the state is touched, so a missing one leaves no half-attached
  // database.
  for (size_t i = 1; i < args.size(); ++i)
    if (!host_.FileExists(args[i]))
      return error = L"Unable to open the physical file \"" + args[i] + L"\". Operating system error 2: \"2(The system cannot find the file specified.)\".", false;
  // A fresh database has no users, so until CreateUser adds one, only sysadmins can enter it.
  SqlEngineState::Database d;
  d.name = name;
  d.dataFile = args[1];
  d.logFile = args.size() > 2 ? args[2] : L"";
  state_.databases[text::Lower(name)] = d;
  return true;
}

bool SqlEngine::Detach(Session& s, const std::vector<std::wstring>& args, std::wstring& error) {
  std::wstring name = args.empty() ? L"" : args[0];
  auto d = state_.databases.find(text::Lower(name));
  if (d == state_.databases.end())
    return error = L"The database " + Quoted(name) + L" does not exist. Supply a valid database name. To see available databases, use sys.databases.", false;
  // A session blocks its own detach: it has to switch to another database, such as master, first.
  if (d->second.inUse || text::EqualsNoCase(s.database, name))
    return error = L"Cannot detach the database " + Quoted(d->second.name) + L" because it is currently in use.", false;
  // Users and roles go with the entry; attaching the same files again starts with an empty user
  // list.
  state_.databases.erase(d);
  return true;
}

bool SqlEngine::CreateLogin(const SqlStatement& st, std::wstring& error) {
  if (state_.logins.count(text::Lower(st.name))) return error = L"The server principal " + Quoted(st.name) + L" already exists.", false;
  auto opt = [&](const wchar_t* k) { auto it = st.options.find(k); return it == st.options.end() ? std::wstring() : it->second; };
  std::wstring language = opt(L"DEFAULT_LANGUAGE");
  static const wchar_t* languages[] = {L"", L"한국어", L"Korean", L"us_english", L"English"};
  // The empty text in the list lets a login without DEFAULT_LANGUAGE through.
  if (std::none_of(std::begin(languages), std::end(languages), [&](const wchar_t* l) { return text::EqualsNoCase(language, l); }))
    return error = Quoted(language) + L" is not an official language name.", false;
  SqlEngineState::Login l;
  l.name = st.name;
  l.passwordHash = SqlPasswordHash(st.name, opt(L"PASSWORD"));
  l.defaultDatabase = opt(L"DEFAULT_DATABASE").empty() ? L"master" : opt(L"DEFAULT_DATABASE");
  l.language = language;
  // The new login is an SQL login without sysadmin rights; sp_addsrvrolemember can grant them
  // afterwards.
  state_.logins[text::Lower(st.name)] = l;
  return true;
}

bool SqlEngine::CreateUser(Session& s, const SqlStatement& st, std::wstring& error) {
  auto d = state_.databases.find(text::Lower(s.database));
  if (d == state_.databases.end()) return error = L"User, group, or role " + Quoted(st.name) + L" already exists in the current database.", false;
  // The login has to exist first, so a script must create logins before users.
  if (!state_.logins.count(text::Lower(st.forLogin)))
    return error = Quoted(st.forLogin) + L" is not a valid login or you do not have permission.", false;
  if (d->second.users.count(text::Lower(st.name)))
    return error = L"User, group, or role " + Quoted(st.name) + L" already exists in the current database.", false;
  // Both maps are filled together, because WriteSqlEngineState looks up the spelling of each user.
  // The role list starts empty.
  d->second.users[text::Lower(st.name)] = {};
  d->second.userNames[text::Lower(st.name)] = st.name;
  return true;
}

bool SqlEngine::AddRoleMember(Session& s, const std::vector<std::wstring>& args, std::wstring& error) {
  static const wchar_t* roles[] = {L"db_owner", L"db_accessadmin", L"db_securityadmin", L"db_ddladmin", L"db_backupoperator",
                                   L"db_datareader", L"db_datawriter", L"db_denydatareader", L"db_denydatawriter"};
  // The role comes first and the member second, the reverse of AddServerRoleMember, where the
  // login comes first.
  std::wstring role = args.size() > 0 ? text::Lower(args[0]) : L"", member = args.size() > 1 ? args[1] : L"";
  auto d = state_.databases.find(text::Lower(s.database));
  if (std::none_of(std::begin(roles), std::end(roles), [&](const wchar_t* r) { return role == r; }) || d == state_.databases.end())
    return error = L"User or role " + Quoted(args.empty() ? L"" : args[0]) + L" does not exist in this database.", false;
  auto u = d->second.users.find(text::Lower(member));
  if (u == d->second.users.end()) return error = L"User or role " + Quoted(member) + L" does not exist in this database.", false;
  // Adding a role the user already has succeeds and leaves the list without a duplicate.
  if (std::find(u->second.begin(), u->second.end(), role) == u->second.end()) u->second.push_back(role);
  return true;
}

bool SqlEngine::AddServerRoleMember(const std::vector<std::wstring>& args, std::wstring& error) {
  std::wstring login = args.size() > 0 ? args[0] : L"", role = args.size() > 1 ? text::Lower(args[1]) : L"";
  if (role != L"sysadmin") return error = Quoted(role) + L" is not a valid role.", false;
  auto l = state_.logins.find(text::Lower(login));
  if (l == state_.logins.end()) return error = Quoted(login) + L" is not a valid login or you do not have permission.", false;
  // Sessions copy this flag in Connect, so one that is already open keeps its old rights until it
  // connects again.
  l->second.sysadmin = true;
  return true;
}


}  // namespace sim
