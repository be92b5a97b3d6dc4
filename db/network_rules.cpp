#include "db/network_rules.h"

namespace setup {

std::wstring SqlInstanceFolder(double SQLVersion) {
  if (SQLVersion >= 10) return SQLVersion == 10.5 ? L"MSSQL10_50.MSSQLSERVER" : SQLVersion == 11 ? L"MSSQL11.MSSQLSERVER" : L"MSSQL10.MSSQLSERVER";
  if (SQLVersion == 9) return L"MSSQL.1";
  return L"";
}

std::wstring SqlInstanceKey(double SQLVersion) {
  std::wstring folder = SqlInstanceFolder(SQLVersion);
  return folder.empty() ? L"" : L"SOFTWARE\\Microsoft\\Microsoft SQL Server\\" + folder;
}

std::wstring SqlTcpPortKey(double SQLVersion) {
  std::wstring instance = SqlInstanceKey(SQLVersion);
  return instance.empty() ? kSql2000TcpKey : instance + L"\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll";
}

std::vector<std::wstring> FirewallCommands(const FirewallRequest& r) {
  std::vector<std::wstring> out;
  const bool xp = r.windowsMajor == 5;
  const std::wstring port = std::to_wstring(r.port);
  if (r.allow && r.enginePort) {
    if (xp) {
      out.push_back(L"firewall add portopening TCP " + port + L" \"" + r.engineName + L"\"");
    } else {
      for (const wchar_t* dir : {L"in", L"out"})
        out.push_back(L"advfirewall firewall add rule name=\"" + r.engineName + L"\" dir=" + dir + L" action=allow protocol=TCP localport=" + port);
    }
  }
  for (const auto& p : r.programs) {
    if (xp && r.allow) {
      out.push_back(L"firewall add allowedprogram \"" + p.path + L"\" \"" + p.title + L"\" ENABLE");
    } else if (xp) {
      out.push_back(L"firewall delete allowedprogram \"" + p.path + L"\" ");
    } else {
      for (const wchar_t* dir : {L"in", L"out"}) {
        if (r.allow)
          out.push_back(L"advfirewall firewall add rule name=\"" + p.title + L"\" dir=" + dir + L" action=allow program=\"" + p.path + L"\" enable=yes");
        else
          out.push_back(L"advfirewall firewall delete rule name=\"" + p.title + L"\"  program=\"" + p.path + L"\"");
      }
    }
  }
  return out;
}

}  // namespace setup
