// The program manifest's rules: which sections apply, how a line reads, where a kind goes and
// what makes a manifest unusable.
#include "fetch/manifest.h"

#include "core/setup_const.h"
#include "fetch/download.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace setup {

std::vector<std::wstring> ManifestSectionNames(bool pos, bool back, const std::wstring& vanCode) {
  std::vector<std::wstring> out;
  if (pos) out.push_back(L"POS");
  if (back) out.push_back(L"BACK");
  if (pos || back) {
    out.push_back(L"COMMON");
    out.push_back(vanCode);
  }
  return out;
}

std::vector<std::wstring> AllManifestSectionNames() { return ManifestSectionNames(true, true, std::wstring(EditionVanCode)); }

std::vector<ManifestSection> ManifestSectionsFrom(
    const std::vector<std::wstring>& names,
    const std::function<std::vector<std::pair<std::wstring, std::wstring>>(const std::wstring&)>& linesOf) {
  std::vector<ManifestSection> sections;
  for (const std::wstring& name : names) {
    ManifestSection s{name, {}};
    for (const auto& [key, value] : linesOf(name)) s.lines.push_back({key, value.empty() ? DefaultManifestKind : value});
    sections.push_back(std::move(s));
  }
  return sections;
}

std::vector<ManifestSection> ReadManifestSections(plat::Platform& platform, const std::wstring& file,
                                                  const std::vector<std::wstring>& names) {
  return ManifestSectionsFrom(names, [&](const std::wstring& section) {
    std::vector<std::pair<std::wstring, std::wstring>> lines;
    for (const std::wstring& key : platform.ProfileKeyNames(file, section))
      lines.push_back({key, platform.GetProfileString(file, section, key, DefaultManifestKind)});
    return lines;
  });
}

std::vector<ManifestEntry> ManifestEntries(const std::vector<ManifestSection>& sections, const std::wstring& vanCode) {
  std::vector<ManifestEntry> out;
  for (const ManifestSection& s : sections) {
    std::wstring prefix = text::EqualsNoCase(s.name, vanCode) ? vanCode + L"/" : L"";
    for (const auto& [key, kind] : s.lines) out.push_back({prefix + key, kind});
  }
  return out;
}

std::wstring DestinationFolder(const std::wstring& kind, const std::wstring& installFolder, const std::wstring& windowsFolder,
                               const std::wstring& systemFolder) {
  std::wstring k = text::Upper(kind);
  if (k == L"WIN") return windowsFolder;
  if (k == L"SYS") return systemFolder;
  if (k == L"DLL") return installFolder + L"DLL\\";
  if (k == L"DOWNLOAD") return installFolder + L"Download\\";
  return installFolder;
}

bool IsManifestKind(const std::wstring& kind) {
  std::wstring k = text::Upper(kind);
  for (const wchar_t* known : ManifestKinds)
    if (k == known) return true;
  return false;
}

std::optional<std::wstring> ManifestFault(const std::string& head, const std::vector<std::wstring>& sections,
                                          const std::vector<std::wstring>& wanted, size_t entries) {
  // The first character that is not a byte-order mark, a blank or (in UTF-16) a zero byte.
  size_t at = head.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : head.rfind("\xFF\xFE", 0) == 0 || head.rfind("\xFE\xFF", 0) == 0 ? 2 : 0;
  at = head.find_first_not_of(std::string(" \t\r\n\f\v\0", 7), at);
  if (at == std::string::npos) return L"파일이 비어 있습니다.";
  if (head[at] == '<') return L"INI 파일이 아니라 웹 페이지(HTML)입니다.";
  if (sections.empty()) return L"INI 파일 형식이 아닙니다(구역이 하나도 없습니다).";
  if (entries > 0) return std::nullopt;
  bool anyWanted = false;
  for (const std::wstring& w : wanted)
    for (const std::wstring& s : sections) anyWanted = anyWanted || text::EqualsNoCase(w, s);
  return text::Format(anyWanted ? L"%s 구역에 파일이 하나도 없습니다." : L"%s 구역이 없습니다.", {text::Join(wanted, L", ")});
}

std::vector<std::wstring> ManifestProblems(const std::vector<ManifestSection>& sections, const std::vector<std::wstring>& presentSections) {
  std::vector<std::wstring> problems;
  for (const std::wstring& name : AllManifestSectionNames()) {
    bool present = false;
    for (const std::wstring& p : presentSections) present = present || text::EqualsNoCase(p, name);
    const ManifestSection* s = nullptr;
    for (const ManifestSection& have : sections)
      if (text::EqualsNoCase(have.name, name)) s = &have;
    if (!present) problems.push_back(L"[" + name + L"]: section missing");
    else if (!s || s->lines.empty()) problems.push_back(L"[" + name + L"]: section empty");
  }
  for (const ManifestSection& s : sections)
    for (const auto& [key, kind] : s.lines) {
      const std::wstring where = L"[" + s.name + L"] " + key + L": ";
      if (!LocalFileName(key) || key.find(L'/') != std::wstring::npos)
        problems.push_back(where + L"not a plain file name");
      if (!IsManifestKind(kind)) problems.push_back(where + L"unknown destination kind \"" + kind + L"\"");
    }
  return problems;
}

}  // namespace setup
