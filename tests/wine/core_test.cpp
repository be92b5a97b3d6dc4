// The setup's runner and file helpers (TSetupMainForm::RunProgram, CopyFileReplacing,
// ForceFolder, DeleteFolder) on the Win32 backend, under Wine:  core_test FIXTURES [FILTER]
// FIXTURES as for backend_test (box_helper.exe, hold_file.exe, child_exit.exe and its signed
// copies, thumbprint.txt).
#include <cstdio>

#include "app/setup_main.h"
#include "core/resume.h"
#include "core/settings.h"
#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"
#include "shell/shell.h"
#include "tests/wine/scratch.h"
#include "tests/wine/wine_check.h"

namespace {

// Filled by wmain before the cases run and made to end in a backslash there, so Fixture can join a
// bare file name to it.
std::wstring g_fixtures;
const std::wstring kCaption = L"TOVI Tavelo Mart Setup";

std::wstring Fixture(const std::wstring& name) { return g_fixtures + name; }

// The path comes back without a trailing backslash, so callers add one before a file name.
std::wstring Scratch(const std::wstring& name) { return winetest::ScratchFolder(L"core-" + name); }

// A main window object on the real backend, as the program makes it (without FormCreate).
struct Setup {
  // Members are destroyed in reverse order, so the form goes first, while the platform it was
  // built on still exists.
  win32::Win32Platform platform;
  plat::MemorySink events;
  plat::Journal journal;
  std::unique_ptr<setup::TSetupMainForm> form;
  Setup() {
    // The sink is attached before the platform gets the journal and before the form is made, so
    // events from construction onwards are recorded as well.
    journal.AddSink(&events);
    platform.SetJournal(&journal);
    form = std::make_unique<setup::TSetupMainForm>(platform, setup::Settings{}, std::vector<std::wstring>{});
    // Set by hand because nothing else here fills the probe. Folder values in the probe end in a
    // backslash, which the platform's own folder calls leave off.
    form->probe.WindowsFolder = platform.WindowsDirectory() + L"\\";
  }
};

// A program holding a file open without FILE_SHARE_DELETE until the event is set.
struct Holder {
  void* process = nullptr;
  std::wstring event;
  Holder(const std::wstring& path, const std::wstring& eventName) : event(eventName) {
    // The "_held" event exists before the child starts, so its signal cannot come too early to be
    // seen. The constructor returns once the event is set or after 15 seconds, and the path is
    // quoted in the command line because it may contain spaces.
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, (event + L"_held").c_str());
    process = winetest::Start(Fixture(L"hold_file.exe"), L"\"" + path + L"\" " + event + L" 60");
    WaitForSingleObject(held, 15000);
    CloseHandle(held);
  }
  ~Holder() {
    // CreateEventW opens the event if it already exists and creates it otherwise, so the release
    // works whichever side was first. It is a manual-reset event, so setting it again after
    // box_helper has released the file changes nothing.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
    SetEvent(release);
    // The handle stays open until the child has ended: a named event disappears with its last
    // handle, and the signal would go with it. Once the destructor is through, the file is no
    // longer held.
    winetest::Finish(process, 15000);
    CloseHandle(release);
  }
};

// Answers message boxes from a second process, because the call under test blocks this thread
// inside the modal box. Start it before that call, and call Finish before Boxes so that the report
// is complete. The answers are standard button ids separated by commas: 1 is OK, 6 is Yes, 7 is
// No.
struct Helper {
  std::wstring report;
  void* process;
  Helper(const std::wstring& name, const std::wstring& answers, const std::wstring& extra = L"", int timeoutSec = 20) {
    report = Scratch(L"boxes-" + name) + L"\\report.txt";
    process = winetest::Start(Fixture(L"box_helper.exe"), L"answer --out \"" + report + L"\" --answers " + answers +
                                                                L" --caption \"" + kCaption + L"\" --timeout " +
                                                                std::to_wstring(timeoutSec) + L" " + extra);
  }
  // The 40 seconds must stay longer than timeoutSec (20 by default), so that a helper that meets
  // no box can run into its own timeout and still deliver its exit code.
  int Finish() { return winetest::Finish(process, 40000); }
  std::vector<winetest::BoxReport> Boxes() const { return winetest::ReadBoxReport(report); }
};

// Takes the bare file name, not the path. The comparison is exact, so the lone \r line breaks and
// the quotes must match the setup's text character for character.
std::wstring InUseQuestion(const std::wstring& fileName) {
  return L"'" + fileName +
         L"' 파일이 실행 중이거나 열려있어 설치할 수 없습니다.\r설치를 계속 하려면 해당 프로그램을 종료하고 '예'를 누르십시오.\r'아니요'를 누르면 설치가 중단됩니다.";
}

// ---- RunProgram ----

TEST_CASE("RunProgram: a program signed by a trusted signer runs hidden and is waited for") {
  Setup s;
  // Trimmed so that a line end in the text file does not become part of the thumbprint.
  std::wstring thumb = text::Trim(winetest::ReadUtf8File(Fixture(L"thumbprint.txt")));
  s.platform.SetTrustedSigners({thumb});
  std::wstring marker = Scratch(L"run") + L"\\marker.txt";
  // The last argument asks for waiting. The child ends with code 3 and the call must still return
  // true, so true means that the program was started and waited for, not that it succeeded. The
  // exit code is found only in the journal.
  CHECK(s.form->runner.RunProgram(Fixture(L"child_signed.exe"), L"--sleep 700 --exit 3 --marker \"" + marker + L"\"", L"7-Zip", false, true));
  // Written after the child's sleep: present only if RunProgram waited for the end.
  CHECK_EQ(winetest::ReadUtf8File(marker), std::wstring(L"show=0\nargs=\n"));
  CHECK_EQ(s.form->ProgressLabel->caption, std::wstring(L"7-Zip 설치 중..."));
  bool sawEnd = false;
  // Each "ended" event overwrites the flag, so the last one decides. A journal without such an
  // event leaves it false and fails the check.
  for (const auto& e : s.events.OfType("program"))
    if (e.Get("op") == L"ended") sawEnd = e.Get("exit") == L"3";
  CHECK(sawEnd);
}

TEST_CASE("RunProgram: unsigned, tampered, foreign-signed and missing programs are refused") {
  Setup s;
  std::wstring thumb = text::Trim(winetest::ReadUtf8File(Fixture(L"thumbprint.txt")));
  s.platform.SetTrustedSigners({thumb});
  std::wstring dir = Scratch(L"refused");
  for (const wchar_t* name : {L"child_exit.exe", L"child_tampered.exe", L"child_other.exe", L"absent.exe"}) {
    std::wstring marker = dir + L"\\" + name + L".txt";
    CHECK(!s.form->runner.RunProgram(Fixture(name), L"--marker \"" + marker + L"\"", L"", false, true));
    // A child started by mistake runs on its own, so it gets 300 ms to write its marker before the
    // absence of the file counts as proof.
    Sleep(300);
    CHECK(GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES);  // nothing was started
  }
  // At least one event for each of the four names. Without this count the loop below would also
  // pass on an empty journal.
  CHECK(s.events.OfType("program").size() >= 4);
  for (const auto& e : s.events.OfType("program")) CHECK(e.Get("op") != L"start");
}

TEST_CASE("RunProgram: without waiting it returns at once; a name without a path is not checked") {
  Setup s;
  s.platform.SetTrustedSigners({L"00"});  // would refuse every signed file
  std::wstring dir = Scratch(L"nowait");
  // Shows first that the signer list is applied without waiting too. With the list emptied below,
  // the same signed file is accepted, so an empty list does not restrict the signer.
  CHECK(s.form->runner.RunProgram(Fixture(L"child_signed.exe"), L"", L"", false, false) == false);
  s.platform.SetTrustedSigners({});
  std::wstring marker = dir + L"\\late.txt";
  // The child sleeps 1500 ms before it writes the marker, so a missing marker and less than 1500
  // ms on the clock both show an early return. The unsigned subtraction stays right even if the
  // tick count wraps in between.
  DWORD start = GetTickCount();
  CHECK(s.form->runner.RunProgram(Fixture(L"child_signed.exe"), L"--sleep 1500 --marker \"" + marker + L"\"", L"", false, false));
  CHECK(GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES);
  CHECK(GetTickCount() - start < 1500);
  // Polls for up to 10 seconds (100 times 100 ms). This proves that the child really ran and was
  // not just reported as started.
  for (int i = 0; i < 100 && GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  CHECK(GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES);
  // Windows' own tools are found by the shell, without a signature check.
  CHECK(s.form->runner.RunProgram(L"cmd.exe", L"/c exit 5", L"", false, true));
}

// ---- CopyFileReplacing ----

TEST_CASE("CopyFileReplacing: a file held open by another program asks; No stops, Yes after release copies") {
  Setup s;
  std::wstring dir = Scratch(L"copy");
  std::wstring source = dir + L"\\new.exe", target = dir + L"\\판매.exe";
  winetest::WriteBytes(source, "new");
  winetest::WriteBytes(target, "old");
  {
    // The inner block ends the holder before the target is read and before the next holder opens
    // the same file.
    Holder holder(target, L"MartCoreTestHoldNo");
    Helper helper(L"copy-no", L"7");
    CHECK(!s.form->runner.CopyFileReplacing(source, target));
    CHECK_EQ(helper.Finish(), 0);
    auto boxes = helper.Boxes();
    CHECK_EQ(boxes.size(), size_t{1});
    if (!boxes.empty()) CHECK_EQ(boxes[0].text, InUseQuestion(L"판매.exe"));
  }
  // After No the old bytes must be intact: the call may not have emptied or removed the target
  // before asking.
  CHECK_EQ(winetest::ReadBytes(target), std::string("old"));
  {
    // The holder and box_helper share this event name. The helper sets it while this thread is
    // still blocked in CopyFileReplacing, so the file comes free between the two questions without
    // any help from the test.
    Holder holder(target, L"MartCoreTestHoldYes");
    // First Yes while the file is still held (asked again), then release and Yes.
    Helper helper(L"copy-yes", L"6,6", L"--release MartCoreTestHoldYes --release-at 2");
    CHECK(s.form->runner.CopyFileReplacing(source, target));
    CHECK_EQ(helper.Finish(), 0);
    auto boxes = helper.Boxes();
    // Two boxes show that Yes means "try again": the first Yes met a file still in use and led to
    // the same question, the second to the copy.
    CHECK_EQ(boxes.size(), size_t{2});
    for (const auto& b : boxes) {
      CHECK_EQ(b.caption, kCaption);
      CHECK_EQ(b.text, InUseQuestion(L"판매.exe"));
    }
  }
  CHECK_EQ(winetest::ReadBytes(target), std::string("new"));
}

TEST_CASE("CopyFileReplacing: a system library in use is kept without a question") {
  Setup s;
  std::wstring dir = Scratch(L"syslib");
  std::wstring source = dir + L"\\lib.dll";
  winetest::WriteBytes(source, "new");
  // The target has to lie in the real system folder, since this case is about libraries there. The
  // copy case above uses a scratch folder and gets the question.
  std::wstring target = s.platform.SystemDirectory() + L"\\martcoretest.dll";
  winetest::WriteBytes(target, "old");
  {
    Holder holder(target, L"MartCoreTestHoldDll");
    // No box is expected, so the timeout is cut to 3 seconds to keep the case short. The helper
    // then ends with 1, where it ends with 0 after giving its answers.
    Helper guard(L"syslib", L"7", L"", 3);  // answers No should a box come
    // Returns true although nothing was copied, so a caller cannot tell a kept library from a
    // replaced one by the result.
    CHECK(s.form->runner.CopyFileReplacing(source, target));
    CHECK_EQ(guard.Finish(), 1);
    CHECK(guard.Boxes().empty());
  }
  CHECK_EQ(winetest::ReadBytes(target), std::string("old"));
  // Done after the block, because the holder opens the file without delete sharing and the
  // deletion would fail while it runs.
  DeleteFileW(target.c_str());
}

// ---- ForceFolder and DeleteFolder ----

TEST_CASE("ForceFolder: nested folders are made; a missing drive shows the error box") {
  Setup s;
  std::wstring dir = Scratch(L"force");
  // None of the three levels exists yet, so a call that makes only the last folder would fail
  // here. The trailing backslash is part of the test.
  std::wstring nested = dir + L"\\가\\나\\다\\";
  CHECK(s.form->runner.ForceFolder(nested, L"설치"));
  CHECK(s.platform.FolderExists(dir + L"\\가\\나\\다"));
  CHECK(s.form->runner.ForceFolder(nested, L"설치"));  // already there

  // Started only now because the calls above must not show a box. The next call blocks until this
  // helper presses OK.
  Helper helper(L"force", L"1");
  // Relies on there being no drive Q: on the machine that runs the test.
  CHECK(!s.form->runner.ForceFolder(L"Q:\\없는\\폴더\\", L"설치"));
  CHECK_EQ(helper.Finish(), 0);
  auto boxes = helper.Boxes();
  CHECK_EQ(boxes.size(), size_t{1});
  if (!boxes.empty()) {
    // Windows says "path not found" (3) for a folder on a missing drive; Wine says "file not found" (2).
    std::wstring prefix = L"설치 폴더를 만들 수 없습니다.\r";
    bool known = boxes[0].text == prefix + s.platform.SystemErrorText(3) || boxes[0].text == prefix + s.platform.SystemErrorText(2);
    if (!known) std::printf("    box text %s\n", winetest::Show(boxes[0].text).c_str());
    CHECK(known);
  }
  CHECK(!s.form->runner.ForceFolder(L"Q:\\없는\\폴더\\", L""));  // no name: no box (a box would block here)
}

TEST_CASE("DeleteFolder: contents only, then the folder itself") {
  Setup s;
  std::wstring dir = Scratch(L"7ZipSfx.000");
  // A file inside a subfolder makes the deletion work recursively: a folder that still has
  // contents cannot be removed.
  CreateDirectoryW((dir + L"\\하위").c_str(), nullptr);
  winetest::WriteBytes(dir + L"\\하위\\a.txt", "a");
  winetest::WriteBytes(dir + L"\\b.txt", "b");
  CHECK(s.form->runner.DeleteFolder(dir, false));
  CHECK(s.platform.FolderExists(dir));
  // The two entries left are "." and "..", which Windows lists even for an empty folder. A count
  // of 2 therefore means that nothing else remains.
  CHECK_EQ(s.platform.ListFolder(dir + L"\\*.*").size(), size_t{2});
  // The same folder is now given with a trailing backslash, so both spellings are covered. A
  // further call on the missing folder must return false.
  CHECK(s.form->runner.DeleteFolder(dir + L"\\", true));
  CHECK(!s.platform.FolderExists(dir));
  CHECK(!s.form->runner.DeleteFolder(dir, true));
}

// ---- settings and the installation folder check on the real backend ----

TEST_CASE("settings: MartSetup.ini in the ANSI code page and in UTF-16LE; no [Setup] section is noted") {
  std::wstring dir = Scratch(L"settings");
  // The Korean host name and password would come out garbled if the encoding were misjudged. The
  // address ends in a slash that LoadSettings must strip: "…example:81/" is read as "…example:81".
  const std::wstring body = L"[Setup]\r\nUpdateServerAddress=http://업데이트.example:81/\r\nDatabasePassword=비밀-1\r\n";
  // The same text in two encodings: code page 949 without a mark, and UTF-16LE behind the byte
  // order mark FF FE. The first row needs a system whose ANSI code page is 949.
  struct Row {
    const wchar_t* name;
    std::string bytes;
  } rows[] = {
      {L"ansi.ini", text::ToCodePage(body, 949)},
      {L"utf16.ini", "\xFF\xFE" + text::ToUtf16Le(body)},
  };
  for (const auto& r : rows) {
    // A new object for each row starts with an empty journal, so a log entry from one row cannot
    // count against the next.
    Setup s;
    winetest::WriteBytes(dir + L"\\" + r.name, r.bytes);
    setup::Settings got = setup::LoadSettings(s.platform, dir + L"\\" + r.name, {});
    CHECK_EQ(got.updateServerAddress, std::wstring(L"http://업데이트.example:81"));
    CHECK_EQ(got.databasePassword, std::wstring(L"비밀-1"));
    CHECK(s.events.OfType("log").empty());
  }
  Setup s;
  winetest::WriteBytes(dir + L"\\other.ini", "[Other]\r\nDatabasePassword=x\r\n");
  // The key exists, but under another section, so its value must not be taken. The built-in
  // default comes back, and the journal gets exactly one log entry.
  CHECK_EQ(setup::LoadSettings(s.platform, dir + L"\\other.ini", {}).databasePassword, std::wstring(L"quelbin"));
  CHECK_EQ(s.events.OfType("log").size(), size_t{1});
}

TEST_CASE("install button: the short name of the Program Files folder is refused like the folder") {
  Setup s;
  s.form->probe.ProgramFilesFolder = s.platform.GetSpecialFolder(plat::SpecialFolder::ProgramFiles) + L"\\";
  s.form->probe.SystemFolder = s.platform.SystemDirectory() + L"\\";
  wchar_t shortBuf[MAX_PATH] = {};
  GetShortPathNameW(s.form->probe.ProgramFilesFolder.c_str(), shortBuf, MAX_PATH);
  std::wstring shortForm = shortBuf;
  // Guards the premise: on a volume without short names the call returns the long path, and the
  // case would prove nothing. A usable result looks like C:\PROGRA~1\.
  CHECK(!shortForm.empty() && shortForm.find(L'~') != std::wstring::npos);
  CHECK_EQ(s.platform.LongPathName(shortForm), s.form->probe.ProgramFilesFolder);
  s.form->ProgramBackCheckBox->SetChecked(true);
  s.form->SetupFolderEdit->caption = shortForm;
  Helper helper(L"short", L"1");
  // The click handler runs on this thread and blocks in its error box, so the helper has to be
  // running already.
  s.form->SetupButtonClick(s.form->SetupButton);
  CHECK_EQ(helper.Finish(), 0);
  auto boxes = helper.Boxes();
  CHECK_EQ(boxes.size(), size_t{1});
  // The message repeats the path as it was entered. The long form is used for the comparison only,
  // not shown to the user.
  if (!boxes.empty()) CHECK_EQ(boxes[0].text, shortForm + L" 폴더에는 설치할 수 없습니다.");
}

// A string value read straight from Windows' registry through the 32-bit view, as the setup
// writes it; found is false when the value (or its key) is not there.
std::wstring ReadString32(HKEY root, const wchar_t* key, const std::wstring& name, bool& found) {
  found = false;
  HKEY k = nullptr;
  // The flag selects the 32-bit view even when this test is built as a 64-bit program, where the
  // default view would be the other one.
  if (RegOpenKeyExW(root, key, 0, KEY_READ | KEY_WOW64_32KEY, &k) != ERROR_SUCCESS) return L"";
  wchar_t buf[1024] = {};
  // One character is held back, so the zeroed buffer stays terminated even if the stored string is
  // not. That leaves 2046 bytes, and a longer value makes the query fail and counts as not found.
  DWORD type = 0, size = sizeof buf - sizeof(wchar_t);
  found = RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS && type == REG_SZ;
  RegCloseKey(k);
  return found ? std::wstring(buf) : L"";
}

TEST_CASE("resume: the RunOnce value and the record in Windows' registry, restored and deleted at the next start") {
  const wchar_t runOnce[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  const wchar_t app[] = L"SOFTWARE\\CorvelPOS\\CorvelMart";
  bool found = false;
  Setup first;
  // The lists must be filled before an index is selected in them, both here and in the second
  // object before the restore.
  first.form->FillCaptionsAndLists();
  first.form->ProgramBackCheckBox->SetChecked(true);
  first.form->SQLEngineCheckBox->SetChecked(true);
  first.form->SQLEngineComboBox->SetItemIndex(1);
  first.form->SetupFolderEdit->caption = L"C:\\POS\\";
  // This box is not set by the test, so its state is read and built into the expected record
  // instead of being assumed.
  bool dbFile = setup::TSetupMainForm::Chosen(first.form->SQLDBFileCheckBox);
  SaveResumeState(first.form->context());
  CHECK_EQ(ReadString32(HKEY_LOCAL_MACHINE, runOnce, L"CorvelMart Setup", found), L"\"" + first.platform.ModulePath() + L"\"");
  CHECK(found);
  // The record is a string of fixed positions in which blanks count. It reads "100   111" with the
  // database file chosen and "100   110" without.
  CHECK_EQ(ReadString32(HKEY_LOCAL_MACHINE, app, L"SetupOption", found), std::wstring(L"100   11") + (dbFile ? L"1" : L"0"));
  CHECK_EQ(ReadString32(HKEY_LOCAL_MACHINE, app, L"SetupFolder", found), std::wstring(L"C:\\POS\\"));

  // Stands for the program's next start. It shares nothing with the first object except the
  // registry, so what it shows must have come from there.
  Setup next;
  next.form->FillCaptionsAndLists();
  CHECK(next.form->RestoreResumeState());
  CHECK(next.form->ProgramBackCheckBox->checked());
  CHECK(!next.form->ProgramPosCheckBox->checked());
  CHECK(next.form->SQLEngineCheckBox->checked());
  CHECK_EQ(next.form->SQLEngineComboBox->itemIndex(), 1);
  CHECK_EQ(next.form->SetupFolderEdit->caption, std::wstring(L"C:\\POS\\"));
  // Only found matters here; the returned text is empty whether the value is missing or holds
  // nothing.
  ReadString32(HKEY_LOCAL_MACHINE, app, L"SetupOption", found);
  CHECK(!found);
  ReadString32(HKEY_LOCAL_MACHINE, app, L"SetupFolder", found);
  CHECK(!found);
  CHECK(!next.form->RestoreResumeState());  // read once only
  // Windows removes a RunOnce value when it runs it at logon. Here nobody logs on, so the test
  // removes it, or this test program would be started at the next logon.
  first.platform.RegDeleteValue(plat::RegRoot::LocalMachine, runOnce, L"CorvelMart Setup");
}

TEST_CASE("compatibility layer: WINXPSP2 for the running executable after XP, nothing on XP") {
  const wchar_t layers[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
  bool found = false;
  Setup xp;
  // Major version 5 covers XP. This half has to come first: both objects use the same executable
  // path as the value name, so the entry written below would be found here.
  xp.form->probe.WindowsMajorVersion = 5;
  xp.form->SetCompatibilityLayer();
  ReadString32(HKEY_CURRENT_USER, layers, xp.platform.ModulePath(), found);
  CHECK(!found);
  Setup seven;
  seven.form->probe.WindowsMajorVersion = 6;
  // A second file with its own entry: the layer is set for the package the setup was unpacked from
  // as well as for the running program.
  seven.form->run.SevenZipSetupFile = L"C:\\pkg\\MartSetup.exe";
  seven.form->SetCompatibilityLayer();
  CHECK_EQ(ReadString32(HKEY_CURRENT_USER, layers, seven.platform.ModulePath(), found), std::wstring(L"WINXPSP2"));
  CHECK_EQ(ReadString32(HKEY_CURRENT_USER, layers, L"C:\\pkg\\MartSetup.exe", found), std::wstring(L"WINXPSP2"));
}

// ---- shortcuts and controls ----

TEST_CASE("shortcuts: real links in the all-users folders, found by target and removed with the emptied group") {
  Setup s;
  std::wstring programs = s.platform.GetSpecialFolder(plat::SpecialFolder::CommonPrograms) + L"\\";
  std::wstring desktop = s.platform.GetSpecialFolder(plat::SpecialFolder::CommonDesktop) + L"\\";
  std::wstring dir = Scratch(L"shortcut-target");
  std::wstring target = dir + L"\\CorvelMart.exe";
  // A real executable under the expected name is needed, since a shortcut to a missing target is
  // not made and the lookups below go by the target's file name.
  CopyFileW(Fixture(L"child_exit.exe").c_str(), target.c_str(), FALSE);
  CHECK(CreateShortcut(s.form->context(), target, L"/x", L"Tavelo 마트 관리", L"Tavelo\\Tavelo 마트", true, true));
  std::wstring group = programs + L"Tavelo\\Tavelo 마트\\";
  CHECK(s.platform.FileExists(desktop + L"Tavelo 마트 관리.lnk"));
  // The search starts at the top of the programs folder and finds the link two levels down, so it
  // descends into subfolders.
  CHECK_EQ(FindShortcut(s.form->context(), programs, L"CorvelMart.exe"), group + L"Tavelo 마트 관리.lnk");
  CHECK_EQ(FindShortcut(s.form->context(), desktop, L"CorvelMart.exe"), desktop + L"Tavelo 마트 관리.lnk");
  CHECK_EQ(FindShortcut(s.form->context(), programs, L"corvelmart.exe"), std::wstring());  // the name's case counts
  std::optional<plat::ShellLink> link = s.platform.ReadShellLink(group + L"Tavelo 마트 관리.lnk");
  CHECK(link && link->description == L"Tavelo Tavelo 마트 관리 프로그램" && link->arguments == L"/x" &&
        text::EqualsNoCase(link->workingFolder, dir));
  DeleteShortcut(s.form->context(), L"CorvelMart.exe", true, true);
  CHECK(!s.platform.FileExists(desktop + L"Tavelo 마트 관리.lnk"));
  // Both levels of the group were emptied and must be gone, while the shared programs folder above
  // them must survive.
  CHECK(!s.platform.FolderExists(programs + L"Tavelo"));
  CHECK(s.platform.FolderExists(programs));
  // A missing target makes nothing.
  CHECK(CreateShortcut(s.form->context(), dir + L"\\none.exe", L"", L"x", L"Tavelo\\Tavelo 마트", true, true));
  // The call returned true although the target is missing, so this check is what shows that no
  // group was left behind.
  CHECK(!s.platform.FolderExists(programs + L"Tavelo"));
}

TEST_CASE("RegisterControl: a signed control registers itself; an unsigned one is an error") {
  Setup s;
  const std::wstring key = L"Software\\MartSetupBackendTest";
  // Clears what an earlier run may have left, so that a "Registered" value found later can only
  // come from this one.
  s.platform.RegDeleteTree(plat::RegRoot::CurrentUser, key);
  bool thrown = false;
  try {
    RegisterControl(s.form->context(), Fixture(L"reg_test.dll"));
  } catch (const std::exception&) {
    thrown = true;
  }
  CHECK(thrown);
  // The exception alone is not enough: the missing value shows that the control's registration
  // code was not run before the refusal.
  CHECK(!s.platform.RegValueExists(plat::RegRoot::CurrentUser, key, L"Registered"));
  if (GetFileAttributesW(Fixture(L"reg_signed.ocx").c_str()) == INVALID_FILE_ATTRIBUTES) {
    // The negated text is always false, so the check fails and shows the reason. The return keeps
    // the call below from failing with a less clear error.
    CHECK(!"reg_signed.ocx is missing: the fixtures could not be signed");
    return;
  }
  RegisterControl(s.form->context(), Fixture(L"reg_signed.ocx"));
  CHECK_EQ(s.platform.RegReadDword(plat::RegRoot::CurrentUser, key, L"Registered").value_or(0), uint32_t{1});
  s.platform.RegDeleteTree(plat::RegRoot::CurrentUser, key);
}

// ---- the installer dialog watcher against a real dialog of another process ----

TEST_CASE("TimerTimer: a real installer dialog is left alone or hidden and its No button pressed") {
  Setup s;
  std::vector<setup::TWindowList> windows;
  // TimerTimer records the windows it meets in this vector, which must live as long as ticks are
  // made.
  s.form->run.ProcessList = &windows;
  s.form->VanSecurityModuleComboBox->items = {L"none", L"SoftForum", L"SoftCamp", L"SoftCamp PS/2"};
  const wchar_t kTitle[] = L"SoftForum POS INSTALL";
  void* installer = winetest::Start(Fixture(L"installer_dialog.exe"), L"\"" + std::wstring(kTitle) + L"\" 60");
  HWND dialog = nullptr;
  // Waits up to 15 seconds for the other process to show its window. A handle alone is not enough,
  // since a window can be found by title before it is visible.
  for (int i = 0; i < 150 && !(dialog && IsWindowVisible(dialog)); ++i) {
    dialog = FindWindowW(nullptr, kTitle);
    Sleep(100);
  }
  CHECK(dialog != nullptr && IsWindowVisible(dialog));
  s.form->VanSecurityModuleComboBox->SetItemIndex(2);  // SoftCamp: not its dialog
  s.form->TimerTimer(s.form->Timer);
  // A button pressed by mistake would act in the other process a little later, so the dialog gets
  // half a second before it is checked.
  Sleep(500);
  CHECK(IsWindowVisible(dialog));
  CHECK(!s.form->probe.SoftForumInstalled);
  // Even with another module selected, the dialog is entered in the window list; only hiding and
  // pressing depend on the selection.
  bool seen = false;
  for (const auto& w : windows) seen = seen || w.Caption == kTitle;
  CHECK(seen);
  s.form->VanSecurityModuleComboBox->SetItemIndex(1);  // SoftForum
  // Calls the handler by hand, up to 20 times with at most 500 ms between, and stops as soon as
  // the dialog's process ends. The case thus does not depend on everything happening in one tick.
  for (int tick = 0; tick < 20 && WaitForSingleObject(installer, 0) != WAIT_OBJECT_0; ++tick) {
    s.form->TimerTimer(s.form->Timer);
    WaitForSingleObject(installer, 500);
  }
  CHECK_EQ(winetest::Finish(installer, 5000), 7);  // "아니오(&N)" (id 7), pressed after the dialog was hidden
  CHECK(s.form->probe.SoftForumInstalled);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::printf("usage: core_test FIXTURES [FILTER]\n");
    return 2;
  }
  g_fixtures = argv[1];
  // Accepts the folder with or without the trailing backslash, which Fixture relies on.
  if (!g_fixtures.empty() && g_fixtures.back() != L'\\') g_fixtures += L'\\';
  return winetest::RunAll(argc > 2 ? text::ToUtf8(argv[2]) : "");
}
