// Decisions of the engine's network access that need no I/O: where an engine keeps its TCP
// port, and the netsh command lines of the firewall rules.
#pragma once

#include <string>
#include <vector>

namespace setup {

// The instance folder of the default instance for an engine version: MSSQL11.MSSQLSERVER (11),
// MSSQL10_50.MSSQLSERVER (10.5), MSSQL10.MSSQLSERVER (other 10 and later), MSSQL.1 (9); empty
// for 2000 and for no engine.
std::wstring SqlInstanceFolder(double SQLVersion);
// HKLM key of the instance ("SOFTWARE\Microsoft\Microsoft SQL Server\<folder>"); empty as above.
std::wstring SqlInstanceKey(double SQLVersion);
// HKLM key holding the value TcpPort that the engine of this version reads: its IPAll key, or
// the SQL Server 2000 key for 8 and for no engine.
std::wstring SqlTcpPortKey(double SQLVersion);
inline constexpr wchar_t kSql2000NetLibKey[] = L"SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib";
inline constexpr wchar_t kSql2000TcpKey[] = L"SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib\\Tcp";

struct FirewallProgram {
  std::wstring path, title;
};
struct FirewallRequest {
  int windowsMajor = 6;
  bool allow = true;
  bool enginePort = false;  // allow, with the engine box checked
  int port = 0;
  std::wstring engineName;
  std::vector<FirewallProgram> programs;  // present programs, back-office first
};
// The netsh parameter lines, in the order they run (XP/2003: "firewall ..."; Vista and later:
// "advfirewall firewall ..." in and out).
std::vector<std::wstring> FirewallCommands(const FirewallRequest& r);

}  // namespace setup
