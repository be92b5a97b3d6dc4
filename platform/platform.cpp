#include "platform/platform.h"

#include "platform/text.h"

namespace plat {

namespace {
std::wstring ResultWord(bool ok) { return ok ? L"ok" : L"failed"; }

std::wstring IconName(unsigned flags) {
  switch (flags & 0xF0) {
    case mb::kIconError: return L"error";
    case mb::kIconQuestion: return L"question";
    case mb::kIconInformation: return L"information";
    default: return L"none";
  }
}
std::wstring ButtonsName(unsigned flags) { return (flags & 0xF) == mb::kYesNo ? L"yesno" : L"ok"; }
}  // namespace

std::wstring AnswerName(int id) {
  switch (id) {
    case kIdOk: return L"ok";
    case kIdCancel: return L"cancel";
    case kIdYes: return L"yes";
    case kIdNo: return L"no";
    default: return L"id" + std::to_wstring(id);
  }
}

const wchar_t* RegRootName(RegRoot root) {
  switch (root) {
    case RegRoot::LocalMachine: return L"HKEY_LOCAL_MACHINE";
    case RegRoot::CurrentUser: return L"HKEY_CURRENT_USER";
    case RegRoot::Users: return L"HKEY_USERS";
  }
  return L"?";
}

std::optional<std::wstring> NormalizeThumbprint(const std::wstring& written) {
  std::wstring out;
  for (wchar_t c : written) {
    if (c == L' ' || c == L':') continue;
    bool hex = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
    if (!hex) return std::nullopt;
    out.push_back(c >= L'a' ? static_cast<wchar_t>(c - 32) : c);
  }
  if (out.size() != 40) return std::nullopt;
  return out;
}

bool SignerTrusted(const std::wstring& signerThumbprint, const std::vector<std::wstring>& trusted) {
  if (trusted.empty()) return true;
  std::optional<std::wstring> signer = NormalizeThumbprint(signerThumbprint);
  if (!signer) return false;
  for (const auto& t : trusted)
    if (NormalizeThumbprint(t) == signer) return true;
  return false;
}

Journal& Platform::NullJournal() {
  static Journal j;
  return j;
}

static std::wstring KeyName(RegRoot root, const std::wstring& key) {
  return std::wstring(RegRootName(root)) + L"\\" + key;
}

bool Platform::RegOpenKey(RegRoot root, const std::wstring& key, bool create) {
  if (RegKeyExists(root, key)) return true;
  if (!create) return false;
  bool ok = DoRegCreateKey(root, key);
  journal().Record("registry", {{"op", L"create-key"}, {"key", KeyName(root, key)}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::RegWriteString(RegRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  bool ok = DoRegWriteString(root, key, name, value);
  journal().Record("registry", {{"op", L"set"}, {"key", KeyName(root, key)}, {"name", name}, {"kind", L"REG_SZ"}, {"value", value}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::RegWriteDword(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t value) {
  bool ok = DoRegWriteDword(root, key, name, value);
  journal().Record("registry", {{"op", L"set"}, {"key", KeyName(root, key)}, {"name", name}, {"kind", L"REG_DWORD"}, {"value", std::to_wstring(value)}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::RegWriteMultiString(RegRoot root, const std::wstring& key, const std::wstring& name, const std::vector<std::wstring>& value) {
  bool ok = DoRegWriteMultiString(root, key, name, value);
  journal().Record("registry", {{"op", L"set"}, {"key", KeyName(root, key)}, {"name", name}, {"kind", L"REG_MULTI_SZ"}, {"value", text::Join(value, L"|")}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::RegDeleteValue(RegRoot root, const std::wstring& key, const std::wstring& name) {
  bool ok = DoRegDeleteValue(root, key, name);
  journal().Record("registry", {{"op", L"delete-value"}, {"key", KeyName(root, key)}, {"name", name}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::RegDeleteTree(RegRoot root, const std::wstring& key) {
  bool ok = DoRegDeleteTree(root, key);
  journal().Record("registry", {{"op", L"delete-key"}, {"key", KeyName(root, key)}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::ShellExecute(const std::wstring& file, const MaskedText& params, bool show, ProcessHandle& process) {
  process = {};
  bool ok = DoShellExecute(file, params.run(), show, process);
  journal().Record("program", {{"op", L"start"}, {"file", file}, {"parameters", params.shown()}, {"show", show ? L"shown" : L"hidden"}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::CopyFile(const std::wstring& from, const std::wstring& to, bool overwrite) {
  bool ok = DoCopyFile(from, to, overwrite);
  journal().Record("file", {{"op", L"copy"}, {"from", from}, {"path", to}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::DeleteFile(const std::wstring& path) {
  bool ok = DoDeleteFile(path);
  journal().Record("file", {{"op", L"delete"}, {"path", path}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::CreateFolder(const std::wstring& path) {
  bool ok = DoCreateFolder(path);
  journal().Record("file", {{"op", L"create-folder"}, {"path", path}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::RemoveFolder(const std::wstring& path) {
  bool ok = DoRemoveFolder(path);
  journal().Record("file", {{"op", L"remove-folder"}, {"path", path}, {"result", ResultWord(ok)}});
  return ok;
}

int Platform::ShellDelete(const std::wstring& from) {
  int r = DoShellDelete(from);
  journal().Record("file", {{"op", L"shell-delete"}, {"path", from}, {"result", r == 0 ? L"ok" : L"failed " + std::to_wstring(r)}});
  return r;
}

bool Platform::WriteAnsiTextFile(const std::wstring& path, const std::wstring& text) {
  bool ok = DoWriteAnsiTextFile(path, text);
  journal().Record("file", {{"op", L"write"}, {"path", path}, {"result", ResultWord(ok)}});
  return ok;
}

bool Platform::WriteProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  bool ok = DoWriteProfileString(file, section, key, value);
  journal().Record("file", {{"op", L"ini"}, {"path", file}, {"section", section}, {"name", key}, {"value", value}, {"result", ResultWord(ok)}});
  return ok;
}

int Platform::MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) {
  int answer = DoMessageBox(text, caption, flags);
  journal().Record("box", {{"icon", IconName(flags)}, {"caption", caption}, {"text", text}, {"buttons", ButtonsName(flags)}, {"answer", AnswerName(answer)}});
  return answer;
}

// Families that later work provides. They refuse loudly rather than pretend.
uint32_t Platform::QueryServiceState(const std::wstring&) { throw NotBuiltYet("services"); }
std::optional<int32_t> Platform::CallRegistrationEntry(const std::wstring&, bool) { throw NotBuiltYet("control self-registration"); }
bool Platform::CreateShellLink(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) { throw NotBuiltYet("shell links"); }
std::vector<TopWindow> Platform::EnumTopWindows() { throw NotBuiltYet("top-level windows"); }
uintptr_t Platform::FindWindow(const std::wstring&, const std::wstring&) { throw NotBuiltYet("top-level windows"); }
uintptr_t Platform::FindChildWindow(uintptr_t, const std::wstring&, const std::wstring&) { throw NotBuiltYet("top-level windows"); }
bool Platform::ShowWindow(uintptr_t, int) { throw NotBuiltYet("top-level windows"); }
intptr_t Platform::SendMessage(uintptr_t, uint32_t, uintptr_t, intptr_t) { throw NotBuiltYet("window messages"); }
int Platform::AddFontResource(const std::wstring&) { throw NotBuiltYet("fonts"); }
void Platform::BroadcastFontChange() { throw NotBuiltYet("fonts"); }
void Platform::RestartWindows() { throw NotBuiltYet("restart"); }
std::unique_ptr<HttpClient> Platform::CreateHttpClient() { throw NotBuiltYet("HTTP client"); }
std::unique_ptr<SqlConnection> Platform::CreateSqlConnection() { throw NotBuiltYet("SQL client"); }

}  // namespace plat
