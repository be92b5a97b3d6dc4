// Running programs, copying over files in use, creating and deleting folders.
#include "fetch/program_runner.h"

#include "core/settings.h"
#include "fetch/runner.h"
#include "platform/text.h"

namespace setup {

bool Runner::RunProgram(const std::wstring& FileName, const plat::MaskedText& Parameters, const std::wstring& DisplayName, bool Show, bool Wait,
                        std::optional<uint32_t>* ExitCode) {
  if (ExitCode) ExitCode->reset();
  bool byPath = FileName.find(L'\\') != std::wstring::npos;
  if (byPath && !platform_.FileExists(FileName)) {
    platform_.journal().Record("program", {{"op", L"missing"}, {"file", FileName}});
    return false;
  }
  if (byPath && !platform_.VerifySignature(FileName)) {
    platform_.journal().Record("program", {{"op", L"refused"}, {"file", FileName}, {"reason", L"signature does not verify"}});
    return false;
  }
  if (!DisplayName.empty()) prompts_.SetProgressText(text::Format(L"%s 설치 중...", {DisplayName}));

  plat::ProcessHandle process;
  if (!platform_.ShellExecute(FileName, Parameters, Show, process)) return false;
  if (Wait && process) {
    while (!platform_.WaitProcess(process, 50)) platform_.ProcessMessages();
    std::optional<uint32_t> code = platform_.ProcessExitCode(process);
    if (ExitCode) *ExitCode = code;
    platform_.journal().Record("program", {{"op", L"ended"}, {"file", FileName}, {"exit", code ? std::to_wstring(*code) : L"unknown"}});
  }
  if (process) platform_.CloseProcess(process);
  return true;
}

bool Runner::CopyFileReplacing(const std::wstring& Source, const std::wstring& Destination) {
  for (;;) {
    if (!platform_.FileExists(Destination) || platform_.DeleteFile(Destination)) return platform_.CopyFile(Source, Destination, true);
    if (IsSystemLibrary(Destination, probe_.WindowsFolder)) {
      platform_.journal().Record("file", {{"op", L"kept"}, {"path", Destination}, {"reason", L"system library in use"}});
      return true;
    }
    if (!prompts_.ShowQuestionMessage(text::Format(L"'%s' 파일이 실행 중이거나 열려있어 설치할 수 없습니다.\r설치를 계속 하려면 해당 프로그램을 종료하고 '예'를 누르십시오.\r'아니요'를 누르면 설치가 중단됩니다.",
                                          {FileNameOf(Destination)})))
      return false;
  }
}

// Creates the folder and its missing parents, one level at a time.
static bool CreateFolderTree(plat::Platform& p, std::wstring folder) {
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  if (folder.empty() || p.FolderExists(folder)) return true;
  size_t cut = folder.find_last_of(L'\\');
  if (cut != std::wstring::npos && cut > 0) {
    std::wstring parent = folder.substr(0, cut);
    bool parentIsRoot = parent.size() == 2 && parent[1] == L':';
    if (!parentIsRoot && !CreateFolderTree(p, parent)) return false;
  }
  if (p.CreateFolder(folder)) return true;
  uint32_t error = p.LastError();
  if (p.FolderExists(folder)) return true;  // made meanwhile by someone else
  p.SetLastError(error);
  return false;
}

bool Runner::ForceFolder(const std::wstring& Folder, const std::wstring& DisplayName) {
  if (platform_.FolderExists(Folder)) return true;
  if (CreateFolderTree(platform_, Folder)) return true;
  if (!DisplayName.empty()) {
    uint32_t code = platform_.LastError();
    prompts_.ShowErrorMessage(text::Format(L"%s 폴더를 만들 수 없습니다.\r", {DisplayName}) + platform_.SystemErrorText(code));
  }
  return false;
}

bool Runner::DeleteFolder(const std::wstring& Folder, bool WithRoot) {
  std::optional<std::wstring> path = ShellDeletePath(Folder, WithRoot);
  if (!path) {
    platform_.journal().Record("file", {{"op", L"refused-delete"}, {"path", Folder}});
    return false;
  }
  return platform_.ShellDelete(*path) == 0;
}

}  // namespace setup
