// Decisions of the install run that need no I/O.
#include "core/setup_folder_rules.h"

#include "platform/text.h"

namespace setup {

std::wstring FolderKey(const std::wstring& folder) {
  std::wstring s = folder;
  for (wchar_t& c : s)
    if (c == L'/') c = L'\\';
  // What comes before the names: "x:\" of a drive, "\\" of a share (a relative path has none).
  std::wstring head;
  size_t start = 0;
  if (s.size() >= 2 && s[1] == L':') {
    head = s.substr(0, 2) + L"\\";
    start = 2;
  } else if (s.rfind(L"\\\\", 0) == 0) {
    head = L"\\\\";
    start = 2;
  }
  std::vector<std::wstring> names;
  for (std::wstring name : text::Split(s.substr(start), L'\\')) {
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
    if (!name.empty()) names.push_back(name);  // "." and the empty names of doubled backslashes go
  }
  return text::Lower(text::AddBackslash(head + text::Join(names, L"\\")));
}

bool FolderIsOrContains(const std::wstring& outer, const std::wstring& inner) {
  if (outer.empty() || inner.empty()) return false;
  std::wstring o = FolderKey(outer), i = FolderKey(inner);
  return i.compare(0, o.size(), o) == 0;
}

std::wstring SetupFolderProblem(const std::wstring& typed, const std::wstring& longForm, const std::vector<std::wstring>& protectedFolders) {
  if (typed.empty()) return L"no folder given";
  std::vector<std::wstring> forms = {typed};
  if (!longForm.empty()) forms.push_back(longForm);  // empty: the path does not exist yet
  for (const std::wstring& form : forms) {
    if (text::IsRootPath(form)) return form + L" is a drive or share root";
    if (!text::IsWellFormedAbsolutePath(form)) return form + L" is not a full, well-formed path";
    if (text::HasReservedDeviceName(form)) return form + L" names a device";
  }
  // The protected folder it is, else the first one it contains.
  for (const std::wstring& form : forms)
    for (const std::wstring& kept : protectedFolders)
      if (!kept.empty() && FolderKey(form) == FolderKey(kept)) return form + L" is the protected folder " + kept;
  for (const std::wstring& form : forms)
    for (const std::wstring& kept : protectedFolders)
      if (FolderIsOrContains(form, kept)) return form + L" contains the protected folder " + kept;
  return L"";
}

}  // namespace setup
