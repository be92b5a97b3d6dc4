#include "tests/support/sql_front.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "platform/sim/sim_profile.h"
#include "platform/sim/sim_sql.h"
#include "platform/text.h"
#include "tests/support/tds_server.h"

namespace fs = std::filesystem;

namespace sqlfront {

namespace {

std::optional<std::string> Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

fs::path HostPath(const fs::path& prefix, const std::wstring& win) {
  if (win.size() < 3 || win[1] != L':' || (win[2] != L'\\' && win[2] != L'/')) return {};
  std::string drive(1, static_cast<char>(std::tolower(static_cast<unsigned char>(win[0]))));
  std::error_code ec;
  fs::path at = fs::canonical(prefix / "dosdevices" / (drive + ":"), ec);
  if (ec) return {};
  std::wstring rest = win.substr(3);
  std::replace(rest.begin(), rest.end(), L'/', L'\\');
  for (const std::wstring& part : text::Split(rest, L'\\')) {
    if (part.empty()) continue;
    std::string want = text::ToUtf8(text::Lower(part));
    fs::path found;
    for (const auto& e : fs::directory_iterator(at, ec))
      if (text::ToUtf8(text::Lower(text::FromUtf8(e.path().filename().string()))) == want) found = e.path();
    if (found.empty()) return {};
    at = found;
  }
  return at;
}

bool PrefixHost::EngineServiceRunning() { return fs::exists(RunningFile()); }
std::wstring PrefixHost::ComputerName() { return account_.substr(0, account_.find(L'\\')); }
bool PrefixHost::FileExists(const std::wstring& path) { return !HostPath(prefix_, path).empty(); }
void PrefixHost::Note(const std::wstring& text) { Log("engine: " + text::ToUtf8(text)); }
fs::path PrefixHost::StateFile() const { return prefix_ / "drive_c" / "windows" / text::ToUtf8(sim::kStandInEngineFile); }
fs::path PrefixHost::RunningFile() const { return prefix_ / "drive_c" / "windows" / text::ToUtf8(sim::kStandInEngineRunning); }
void PrefixHost::Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (!quiet_) std::fprintf(stderr, "sql-front: %s\n", line.c_str());
  if (log_.empty()) return;
  if (FILE* f = std::fopen(log_.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

namespace {

// What the driver "SQL Server" puts in front of the engine's texts: FreeTDS puts its own.
std::wstring WithoutDriverPrefix(std::wstring text) {
  while (!text.empty() && text[0] == L'[') {
    size_t end = text.find(L']');
    if (end == std::wstring::npos) break;
    text.erase(0, end + 1);
  }
  return text;
}

// SQL Server's message number of an engine text, for the error token.
int32_t NumberOf(const std::wstring& text) {
  static const std::pair<const wchar_t*, int32_t> known[] = {
      {L"Login failed", 18456},           {L"Cannot open database", 4060},   {L"Incorrect syntax", 102},
      {L"Unclosed quotation", 105},       {L"already exists", 15025},        {L"Unable to open the physical file", 5120},
      {L"Could not find stored procedure", 2812}, {L"does not exist", 15151}, {L"permission", 229},
  };
  for (const auto& [part, number] : known)
    if (text.find(part) != std::wstring::npos) return number;
  return 50000;
}

// What the log shows of a batch: each statement's kind and the principal or database it names,
// built from the statements as read, never from the batch's text (a login's password is in it;
// a procedure's arguments may hold one).
std::string Shown(const std::wstring& batch) {
  std::wstring error;
  auto statements = sim::ParseSqlBatch(batch, error);
  if (!statements) return "a batch the engine cannot read";
  std::wstring out;
  for (const sim::SqlStatement& s : *statements) {
    std::wstring one = s.kind == sim::SqlStatement::Use           ? L"use " + s.name
                       : s.kind == sim::SqlStatement::Exec        ? L"exec " + s.name
                       : s.kind == sim::SqlStatement::CreateLogin ? L"create login " + s.name
                                                                  : L"create user " + s.name;
    out += (out.empty() ? L"" : L"; ") + one;
  }
  return text::ToUtf8(out);
}

}  // namespace

class Front::FrontSession : public tds::Session {
 public:
  explicit FrontSession(Front& f) : f_(f) {}
  bool Login(const tds::LoginRecord& r, std::u16string& database, tds::Failure& error) override {
    std::lock_guard<std::mutex> lock(f_.mutex_);
    plat::SqlLogin login;
    login.host = f_.host_.ComputerName();
    login.port = f_.port_;
    login.windowsAuthentication = r.integratedSecurity;
    login.user = text::FromUtf8(tds::Utf8(r.user));
    login.password = text::FromUtf8(tds::Utf8(r.password));
    login.database = text::FromUtf8(tds::Utf8(r.database));
    std::wstring why;
    bool ok = f_.engine_.Connect(login, session_, why);
    f_.host_.Log("login " + (r.integratedSecurity ? "windows " + text::ToUtf8(f_.host_.WindowsAccount()) : "sql " + tds::Utf8(r.user)) +
                 " database=" + tds::Utf8(r.database) + (ok ? " ok" : " refused: " + text::ToUtf8(why)));
    if (!ok) return Fail(why, error);
    database = tds::FromUtf8(text::ToUtf8(session_.database));
    return true;
  }
  bool Batch(const std::u16string& batch, tds::Failure& error) override {
    std::lock_guard<std::mutex> lock(f_.mutex_);
    std::wstring why;
    bool ok = f_.engine_.Execute(session_, text::FromUtf8(tds::Utf8(batch)), why);
    // The error's number, not its text: a syntax error quotes the batch.
    f_.host_.Log("batch " + Shown(text::FromUtf8(tds::Utf8(batch))) +
                 (ok ? " ok" : " failed: error " + std::to_string(NumberOf(WithoutDriverPrefix(why)))));
    f_.SaveState();
    return ok || Fail(why, error);
  }

 private:
  static bool Fail(const std::wstring& why, tds::Failure& error) {
    std::wstring text = WithoutDriverPrefix(why);
    error.number = NumberOf(text);
    error.severity = error.number == 18456 ? 14 : 16;
    error.message = tds::FromUtf8(text::ToUtf8(text));
    return false;
  }
  Front& f_;
  sim::SqlEngine::Session session_;
};

// The state as the engine holds it, written whole (a new file renamed over the old one): the
// engine's service reads it at its next start.
void Front::SaveState() {
  const fs::path file = host_.StateFile(), fresh = file.string() + ".new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out << text::ToUtf8(sim::WriteSqlEngineState(engine_.state()));
    if (!out.flush()) {
      host_.Log("cannot write " + fresh.string());
      return;
    }
  }
  std::error_code ec;
  fs::rename(fresh, file, ec);
  if (ec) host_.Log("cannot replace " + file.string() + ": " + ec.message());
}

void Front::Poll() {
  // The service's file, as last acted on: nothing to do while it stays (the state file changes
  // with every batch the front runs, and is read again at the service's next start).
  std::optional<std::string> running = Slurp(host_.RunningFile());
  std::string seen = running ? "running " + *running : std::string();
  if (seen == seen_) return;
  seen_ = seen;
  std::optional<std::string> state = running ? Slurp(host_.StateFile()) : std::nullopt;
  if (!servers_.empty()) {
    servers_.clear();
    host_.Log("stopped listening on " + std::to_string(port_));
  }
  port_ = 0;
  if (!running) return;
  std::wstring problem = state ? sim::ReadSqlEngineState(text::FromUtf8(*state), engine_.state()) : L"missing";
  if (!problem.empty()) {
    host_.Log("the engine's state " + host_.StateFile().string() + ": " + text::ToUtf8(problem));
    return;
  }
  std::optional<uint64_t> read = sim::ParseNumber(text::Trim(text::FromUtf8(*running)), 65535);
  if (!read) {
    host_.Log("the service's file " + host_.RunningFile().string() + " names no port");
    return;
  }
  const int port = static_cast<int>(*read);
  if (port == 0) return;  // the engine has no fixed TCP port: nobody answers on one
  engine_.state().port = port;  // what the service read at its start
  try {
    for (const std::string& address : addresses_) {
      auto server = std::make_unique<tds::Server>(tds::ServerOptions{address, port, false});
      if (!keytab_.empty()) server->SetKeytab(keytab_);
      server->SetSessions([this] { return std::make_unique<FrontSession>(*this); });
      servers_.push_back(std::move(server));
      host_.Log("listening on " + address + ":" + std::to_string(port));
    }
  } catch (const std::exception& e) {
    servers_.clear();
    host_.Log(std::string("cannot listen: ") + e.what());
    return;
  }
  port_ = port;
}

}  // namespace sqlfront
