/*
 * Turns values the install steps have read into decisions, which those steps then carry out. The
 * version text and the control test serve the program files step, while the Config.ini writes and
 * shortcuts are lists that registration applies in order. The functions share no state and need no
 * call order; the file's present keys are seen only through the caller's callback.
 */
#include "install/program_rules.h"

#include "core/setup_const.h"
#include "platform/text.h"

namespace setup {

std::wstring MdacMajorMinor(const std::wstring& v) {
  if (v.size() <= 4) return L"";
  std::wstring cut = v;
  // The dot after the minor number sets the cut: "2.8.1022" gives "2.8", "10.81.5" gives "10.81".
  // With no dot at these places the whole text goes on to the length check, so "2.811" stays and
  // "2.8112" becomes "".
  if (v[3] == L'.') cut = v.substr(0, 3);
  else if (v[4] == L'.') cut = v.substr(0, 4);
  else if (v.size() > 5 && v[5] == L'.') cut = v.substr(0, 5);
  if (cut.size() < 3 || cut.size() > 5 || cut.find(L'.') == std::wstring::npos) return L"";
  return cut;
}

bool IsControlFile(const std::wstring& name) { return text::Contains(text::Lower(name), L".ocx"); }

std::vector<ConfigWrite> ConfigIniWrites(const std::function<bool(const std::wstring&, const std::wstring&)>& present,
                                         const ConfigDatabase& database, const std::wstring& vanCode,
                                         const std::wstring& titleWebAddress) {
  const std::wstring common = L"공통";
  std::vector<ConfigWrite> out;
  auto missing = [&](const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    if (!present(section, key)) out.push_back({section, key, value});
  };
  for (const ConfigWrite& w : {ConfigWrite{common, L"DB_IP", database.ip}, ConfigWrite{common, L"DB_PORT", database.port},
                               ConfigWrite{common, L"DB_NAME", database.name}}) {
    // Without overwrite, a file holding DB_IP but no DB_PORT keeps its address and gains only the
    // port.
    if (database.overwrite) out.push_back(w);
    else missing(w.section, w.key, w.value);
  }
  missing(common, L"DB_USER", L"zividu");
  missing(common, L"매장코드", L"0001");
  missing(L"POS", L"POS_IP", L"127.0.0.1");
  missing(L"MAIN", L"OKCASHBAG", L"0");
  missing(L"FTP", L"UPDATE", L"1");
  // These four skip the presence check, so each registration replaces hand edits to them.
  out.push_back({L"MAIN", vanCode, L"1"});
  out.push_back({L"POS", L"TITLE", vanCode});
  out.push_back({L"POS", L"TITLE_KOR", L"Tavelo"});
  out.push_back({L"POS", L"TITLE_URL", titleWebAddress});
  return out;
}

std::vector<ShortcutSpec> ProductShortcuts(const std::wstring& installFolder, const std::wstring& setupCopy) {
  // The caller stops at the first shortcut that fails, so those after it are not made.
  return {
      {installFolder + std::wstring(BackOfficePrograms[0]), L"", std::wstring(BackOfficePrograms[2]), true, true},
      {installFolder + std::wstring(PosPrograms[0]), L"", std::wstring(PosPrograms[3]), true, true},
      {setupCopy, L"/uninstall \"" + installFolder + L"\"", std::wstring(ProductTitle) + L" 제거", false, true},
  };
}

}  // namespace setup
