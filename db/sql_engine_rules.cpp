#include "db/sql_engine_rules.h"

#include "core/setup_const.h"
#include "platform/text.h"

namespace setup {

std::wstring EnginePackageName(int index, bool windows64bit) {
  if (index == 2) return L"SQLEXPR_ADV_KOR.exe";
  if (index != 0 && index != 1) return L"";
  return text::Format(windows64bit ? L"SQLEXPRWT%s_x64_KOR.exe" : L"SQLEXPRWT%s_x86_KOR.exe", {index == 0 ? L"2012" : L""});
}

std::optional<std::wstring> EngineRefusal(int index, int32_t major, int32_t minor, int32_t servicePack, uint8_t editionCode) {
  if (major > 5 && index == 3)
    return text::Format(L"%s은(는)\rWindows Vista, Windows 7 이상에는 설치할 수 없습니다.", {std::wstring(SQLEngineNames[3])});
  bool tooOld = major < 6 || (major == 6 && minor == 0 && servicePack < 2) || (major == 6 && minor == 1 && servicePack < 1);
  if (index == 0 && tooOld)
    return text::Format(L"%s은(는)\rWindows Vista/2008 SP2 이상 또는\rWindows 7/2008R2 SP1 이상에서 설치할 수 있습니다.",
                        {std::wstring(SQLEngineNames[0])});
  if (IsSupermarketEdition(editionCode) && index == 3)
    return text::Format(L"%s을(를) 사용하려면\r%s 이상을 설치하여야 합니다.", {std::wstring(ProductTitle), std::wstring(SQLEngineNames[2])});
  return std::nullopt;
}

namespace {
// The inside of a "..." argument as CommandLineToArgvW reads it back: a quote as \", and the
// backslashes before a quote (or before the closing quote) doubled.
std::wstring ArgvQuotedInner(const std::wstring& value) {
  std::wstring out;
  size_t slashes = 0;
  for (wchar_t c : value) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  return out;
}

// A Windows Installer property value, by msiexec's documented rule: as it is when it holds no
// blank or quote, else in double quotes with each quote in it written twice. A backslash is an
// ordinary character there.
std::wstring MsiPropertyValue(const std::wstring& value) {
  if (value.find_first_of(L" \t\"") == std::wstring::npos && !value.empty()) return value;
  std::wstring out = L"\"";
  for (wchar_t c : value) {
    out.push_back(c);
    if (c == L'"') out.push_back(L'"');
  }
  return out + L"\"";
}
}  // namespace

plat::MaskedText EngineParameters(int index, const std::wstring& computerName, const std::wstring& userName,
                                  const std::wstring& saPassword) {
  if (index == 0 || index == 1) {
    const plat::MaskedText password = plat::MaskedText::Secret(ArgvQuotedInner(saPassword));
    return plat::MaskedText(
               L"/QUIETSIMPLE /IACCEPTSQLSERVERLICENSETERMS /ACTION=Install /FEATURES=SQL,IS,Tools /INSTANCEID=MSSQLSERVER "
               L"/INSTANCENAME=MSSQLSERVER /SAPWD=\"") +
           password +
           plat::MaskedText(L"\" /SECURITYMODE=\"SQL\" /SQLCOLLATION=\"Korean_Wansung_CI_AS\" /SQLSVCACCOUNT=\"NT AUTHORITY\\SYSTEM\" "
                            L"/ISSVCACCOUNT=\"NT AUTHORITY\\NetworkService\" /SQLSYSADMINACCOUNTS=\"" +
                            ArgvQuotedInner(computerName + L"\\" + userName) + L"\" /TCPENABLED=1 ");
  }
  const plat::MaskedText password = plat::MaskedText::Secret(MsiPropertyValue(saPassword));
  return plat::MaskedText(L"/qb INSTANCENAME=MSSQLSERVER ADDLOCAL=ALL SAPWD=") + password +
         plat::MaskedText(L" USERNAME=" + MsiPropertyValue(userName) +
                          L" SECURITYMODE=SQL SQLCOLLATION=Korean_Wansung_CI_AS SQLAUTOSTART=1 SQLBROWSERAUTOSTART=0 ENABLERANU=1 "
                          L"EXTERNALCONTROL=1 MSINEWINSTANCE=1 REBOOT=ReallySuppress DISABLENETWORKPROTOCOLS=0 ");
}

bool EngineCommandLineCarries(const std::wstring& saPassword) {
  for (wchar_t c : saPassword)
    if (c < L' ' || c == 0x7F) return false;
  return true;
}

bool EngineVersionAccepted(int index, double SQLVersion) {
  if (index == 0 || index == 1) return SQLVersion >= 10;
  if (index == 2) return SQLVersion == 9;
  return false;
}

int DoubleByteCharacterCount(const std::wstring& name, unsigned codePage) {
  int count = 0;
  for (wchar_t c : name)
    if (text::ToCodePage(std::wstring(1, c), codePage).size() == 2) ++count;
  return count;
}

}  // namespace setup
