#include "platform/sim/sim_sql.h"

#include <cstdio>

#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_profile.h"
#include "platform/text.h"

namespace sim {

namespace {
// The simulated PC as the engine's computer.
class SimSqlHost : public SqlEngineHost {
 public:
  explicit SimSqlHost(SimPlatform& pc) : pc_(pc) {}
  bool EngineServiceRunning() override { return pc_.QueryServiceState(L"MSSQLSERVER") == 4; }
  std::wstring WindowsAccount() override { return pc_.ComputerName() + L"\\" + pc_.UserName(); }
  std::wstring ComputerName() override { return pc_.ComputerName(); }
  bool FileExists(const std::wstring& path) override { return pc_.FileExists(path); }
  std::optional<std::wstring> ReadTcpPort(const std::wstring& key, bool nativeView) override {
    return nativeView ? pc_.RegReadStringNative(plat::RegRoot::LocalMachine, key, L"TcpPort")
                      : pc_.RegReadString(plat::RegRoot::LocalMachine, key, L"TcpPort");
  }
  void Note(const std::wstring& text) override { pc_.journal().Note(text); }
  void WaitUnanswered(int seconds) override { pc_.Sleep(static_cast<uint32_t>(seconds) * 1000); }

 private:
  SimPlatform& pc_;
};
}  // namespace

std::unique_ptr<SqlEngineHost> NewSimSqlHost(SimPlatform& pc) { return std::make_unique<SimSqlHost>(pc); }

std::wstring SqlEngine::Load(const std::filesystem::path& file) {
  std::string bytes;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return L"";
  if (std::wstring why = HostFileProblem(file); !why.empty()) return why;
  if (!ReadHostFile(file, bytes)) return L"cannot be read";
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes = bytes.substr(3);
  return ReadSqlEngineState(text::FromUtf8(bytes), state_);
}

bool SqlEngine::Save(const std::filesystem::path& file) const {
  std::error_code ec;
  if (!state_.installed) return true;
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  std::string bytes = text::ToUtf8(WriteSqlEngineState(state_));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// ---- the client's connection ----------------------------------------------------------------------

namespace {
class SimSqlConnection : public plat::SqlConnection {
 public:
  explicit SimSqlConnection(SqlEngine& engine) : engine_(engine) {}
  bool Open(const plat::SqlLogin& login) override {
    open_ = false;
    session_ = {};
    if (!engine_.Connect(login, session_, error_)) return false;
    open_ = true;
    return true;
  }
  bool Close() override {
    open_ = false;
    return true;
  }
  bool IsOpen() const override { return open_; }
  bool Execute(const std::wstring& sql) override {
    if (!open_) return error_ = L"[Microsoft][ODBC Driver Manager] Connection not open", false;
    return engine_.Execute(session_, sql, error_);
  }
  std::wstring ErrorText() const override { return error_; }

 private:
  SqlEngine& engine_;
  SqlEngine::Session session_;
  bool open_ = false;
  std::wstring error_;
};
}  // namespace

std::unique_ptr<plat::SqlConnection> CreateSimSqlConnection(SqlEngine& engine) {
  return std::make_unique<SimSqlConnection>(engine);
}

}  // namespace sim

namespace sim {
std::unique_ptr<plat::SqlConnection> SimPlatform::CreateSqlConnection() { return CreateSimSqlConnection(*sql_); }
}  // namespace sim
