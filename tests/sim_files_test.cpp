// Files of the simulated PC: path mapping, the error codes of each operation, held files,
// shell deletes, folder listings, ANSI text and profile (INI) files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "support/machine_builder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::wstring> Names(const std::vector<plat::FolderEntry>& entries) {
  std::vector<std::wstring> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

}  // namespace

TEST(SimPaths, ParseWindowsPaths) {
  struct Case {
    std::wstring path;
    const wchar_t* text;  // nullptr: fails
    uint32_t error;
  };
  const std::wstring longPath = L"C:\\" + std::wstring(256, L'a');
  const Case cases[] = {
      {L"C:\\a\\..\\b\\.\\c", L"C:\\b\\c", 0},
      {L"c:/x/y/", L"C:\\x\\y", 0},
      {L"C:\\dir.\\name. ", L"C:\\dir\\name", 0},
      {L"C:\\", L"C:\\", 0},
      {L"C:\\..\\..", L"C:\\", 0},
      {L"rel\\f.txt", L"D:\\base\\rel\\f.txt", 0},
      {L"\\top", L"D:\\top", 0},
      {L"\\\\server\\share\\f", nullptr, 53},
      {L"C:\\a|b", nullptr, 123},
      {L"C:\\*\\f", nullptr, 123},
      {L"", nullptr, 3},
      {longPath, L"", 0},
      {longPath + L"b", nullptr, 206},
  };
  for (const auto& c : cases) {
    uint32_t error = 0;
    auto p = sim::ParseWinPath(c.path, L"D:\\base\\", false, error);
    SCOPED_TRACE(text::ToUtf8(c.path));
    if (!c.text) {
      EXPECT_FALSE(p);
      EXPECT_EQ(error, c.error);
    } else if (*c.text) {
      ASSERT_TRUE(p);
      EXPECT_EQ(p->Text(), c.text);
    } else {
      EXPECT_TRUE(p) << "259 characters still fit";
    }
  }
  uint32_t error = 0;
  EXPECT_TRUE(sim::ParseWinPath(L"C:\\T\\*.*", L"", true, error)) << "wildcards in the last part of a pattern";
}

TEST(SimFiles, PathsResolveWithoutRegardToCase) {
  auto pc = MachineBuilder().File(L"C:\\Shop\\Data\\Menu.txt", "m").Open();
  EXPECT_TRUE(pc->FileExists(L"c:\\SHOP\\data\\MENU.TXT"));
  EXPECT_TRUE(pc->FolderExists(L"C:\\shop\\DATA"));
  EXPECT_FALSE(pc->FileExists(L"C:\\shop\\data"));
  ASSERT_TRUE(pc->CreateFolder(L"C:\\SHOP\\data\\New"));
  EXPECT_TRUE(fs::is_directory(pc->ProfileFolder() / "drive_c" / "Shop" / "Data" / "New")) << "no second Shop folder";
  EXPECT_EQ(pc->HostPath(L"c:\\shop\\data\\menu.txt"), pc->ProfileFolder() / "drive_c" / "Shop" / "Data" / "Menu.txt");
  EXPECT_EQ(pc->HostPath(L"C:\\shop\\Absent\\X"), pc->ProfileFolder() / "drive_c" / "Shop" / "Absent" / "X");
  EXPECT_TRUE(pc->HostPath(L"Q:\\x").empty());
}

// The PC keeps the listing of a folder that has not changed lately. Every change is seen at the
// next lookup, whoever makes it: the setup through the platform, or anything else on the host
// (a host program, a person); names still resolve without regard to case, an exact spelling
// first, and 8.3 aliases follow renames.
TEST(SimFiles, KeptFolderListingsFollowEveryChange) {
  auto pc = MachineBuilder().File(L"C:\\Shop\\Data\\Menu.txt", "m").Folder(L"C:\\Shop\\Program Files").Open();
  const fs::path data = pc->ProfileFolder() / "drive_c" / "Shop" / "Data";
  // Folders last changed an hour ago: their listings are kept from the first lookup on.
  auto settle = [&] {
    for (const auto& e : fs::recursive_directory_iterator(pc->ProfileFolder() / "drive_c"))
      if (e.is_directory()) fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  settle();
  ASSERT_TRUE(pc->FileExists(L"c:\\SHOP\\data\\MENU.TXT"));
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::pair<std::wstring, bool>> files;  // a path, and whether it is a file now
  } steps[] = {
      {"the setup copies a file", [&] { ASSERT_TRUE(pc->CopyFile(L"C:\\Shop\\Data\\Menu.txt", L"C:\\Shop\\Data\\Price.TXT", false)); },
       {{L"c:\\shop\\DATA\\price.txt", true}, {L"C:\\Shop\\Data\\Menu.txt", true}}},
      {"the setup deletes it", [&] { ASSERT_TRUE(pc->DeleteFile(L"C:\\SHOP\\Data\\PRICE.txt")); }, {{L"C:\\Shop\\Data\\Price.TXT", false}}},
      {"renamed on the host", [&] { fs::rename(data / "Menu.txt", data / "MENU2.txt"); },
       {{L"C:\\Shop\\Data\\Menu.txt", false}, {L"c:\\shop\\data\\menu2.TXT", true}}},
      {"the folder made again on the host in another case",
       [&] {
         fs::remove_all(data);
         fs::create_directory(data.parent_path() / "DATA");
         std::ofstream(data.parent_path() / "DATA" / "Stock.txt") << "s";
       },
       {{L"C:\\Shop\\Data\\menu2.txt", false}, {L"C:\\Shop\\data\\STOCK.TXT", true}}},
      {"two spellings on the host: the exact one first",
       [&] {
         std::ofstream(data.parent_path() / "DATA" / "case.txt") << "lower";
         std::ofstream(data.parent_path() / "DATA" / "CASE.txt") << "upper";
       },
       {{L"C:\\Shop\\Data\\Case.txt", true}}},
      {"the setup makes a folder and a file in it", [&] {
         ASSERT_TRUE(pc->CreateFolder(L"C:\\SHOP\\data\\Sub"));
         ASSERT_TRUE(pc->WriteAnsiTextFile(L"C:\\Shop\\Data\\SUB\\a.txt", L"a"));
       }, {{L"c:\\shop\\data\\sub\\A.TXT", true}}},
      {"a folder renamed on the host: its 8.3 alias follows",
       [&] { fs::rename(data.parent_path() / "Program Files", data.parent_path() / "Programs and Tools"); },
       {{L"C:\\Shop\\PROGRA~1", false}}},
  };
  for (const Step& step : steps) {
    settle();
    for (const auto& [path, _] : step.files) pc->FileExists(path);  // the listings are kept now
    step.change();
    for (const auto& [path, isFile] : step.files) EXPECT_EQ(pc->FileExists(path), isFile) << step.what << ": " << testing::PrintToString(path);
  }
  EXPECT_EQ(pc->HostPath(L"C:\\Shop\\Data\\CASE.txt"), data.parent_path() / "DATA" / "CASE.txt");
  EXPECT_EQ(pc->HostPath(L"C:\\Shop\\Data\\case.txt"), data.parent_path() / "DATA" / "case.txt");
  EXPECT_TRUE(pc->FolderExists(L"C:\\Shop\\PROGRA~1"));
  EXPECT_EQ(pc->LongPathName(L"C:\\Shop\\PROGRA~1"), L"C:\\Shop\\Programs and Tools");
  EXPECT_EQ(pc->ListFolder(L"C:\\Shop\\Data\\*.*").size(), 6u) << ". .. CASE.txt case.txt Stock.txt Sub";
}

TEST(SimFiles, DrivesAndTheirTypes) {
  auto pc = MachineBuilder().Drive(L'D', "fixed").Drive(L'E', "cdrom").Drive(L'F', "cdrom").File(L"F:\\setup.ini", "x").Open();
  EXPECT_EQ(pc->GetDriveType(L"D:\\"), plat::DriveType::Fixed);
  EXPECT_EQ(pc->GetDriveType(L"e:\\"), plat::DriveType::CdRom);
  EXPECT_EQ(pc->GetDriveType(L"Q:\\"), plat::DriveType::NoRootDir);
  EXPECT_TRUE(pc->FolderExists(L"D:\\")) << "a fixed drive's folder exists from the start";
  struct Case {
    const char* what;
    std::function<bool()> op;
    uint32_t error;
  };
  const Case cases[] = {
      {"a drive that is not there", [&] { return pc->FileExists(L"Q:\\a.txt"); }, 3},
      {"creating on a missing drive", [&] { return pc->CreateFolder(L"Q:\\X"); }, 3},
      {"an empty CD drive", [&] { return pc->FolderExists(L"E:\\"); }, 21},
      {"writing to a CD", [&] { return pc->WriteAnsiTextFile(L"F:\\new.txt", L"x"); }, 5},
      {"deleting from a CD", [&] { return pc->DeleteFile(L"F:\\setup.ini"); }, 5},
  };
  for (const auto& c : cases) {
    pc->SetLastError(0);
    EXPECT_FALSE(c.op()) << c.what;
    EXPECT_EQ(pc->LastError(), c.error) << c.what;
  }
  EXPECT_TRUE(pc->FileExists(L"F:\\setup.ini")) << "a CD with a disc reads";
}

TEST(SimFiles, ErrorCodesOfEachOperation) {
  auto pc = MachineBuilder()
                .File(L"C:\\src\\a.txt", "new").File(L"C:\\dst\\b.txt", "old").File(L"C:\\dst\\held.dll", "old")
                .File(L"C:\\full\\x.txt", "x").Folder(L"C:\\empty").Held(L"C:\\dst\\held.dll", L"pos.exe").Open();
  struct Case {
    const char* what;
    std::function<bool()> op;
    uint32_t error;  // 0: succeeds
  };
  const std::wstring tooLong = L"C:\\" + std::wstring(260, L'n');
  const Case cases[] = {
      {"copy without overwrite onto a file", [&] { return pc->CopyFile(L"C:\\src\\a.txt", L"C:\\dst\\b.txt", false); }, 80},
      {"copy onto a held file", [&] { return pc->CopyFile(L"C:\\src\\a.txt", L"C:\\dst\\held.dll", true); }, 32},
      {"copy of a missing file", [&] { return pc->CopyFile(L"C:\\src\\none.txt", L"C:\\dst\\c.txt", true); }, 2},
      {"copy from a missing folder", [&] { return pc->CopyFile(L"C:\\nosrc\\a.txt", L"C:\\dst\\c.txt", true); }, 3},
      {"copy into a missing folder", [&] { return pc->CopyFile(L"C:\\src\\a.txt", L"C:\\nodst\\c.txt", true); }, 3},
      {"copy onto a folder", [&] { return pc->CopyFile(L"C:\\src\\a.txt", L"C:\\empty", true); }, 5},
      {"copy with overwrite", [&] { return pc->CopyFile(L"C:\\src\\a.txt", L"C:\\dst\\b.txt", true); }, 0},
      {"delete a held file", [&] { return pc->DeleteFile(L"C:\\dst\\held.dll"); }, 32},
      {"delete a missing file", [&] { return pc->DeleteFile(L"C:\\dst\\none.txt"); }, 2},
      {"delete a folder as a file", [&] { return pc->DeleteFile(L"C:\\empty"); }, 5},
      {"create an existing folder", [&] { return pc->CreateFolder(L"C:\\EMPTY"); }, 183},
      {"create under a missing parent", [&] { return pc->CreateFolder(L"C:\\no\\child"); }, 3},
      {"remove a folder that is not empty", [&] { return pc->RemoveFolder(L"C:\\full"); }, 145},
      {"remove a missing folder", [&] { return pc->RemoveFolder(L"C:\\none"); }, 2},
      {"a path too long", [&] { return pc->CreateFolder(tooLong); }, 206},
      {"remove an empty folder", [&] { return pc->RemoveFolder(L"C:\\empty"); }, 0},
  };
  for (const auto& c : cases) {
    pc->SetLastError(0);
    EXPECT_EQ(c.op(), c.error == 0) << c.what;
    EXPECT_EQ(pc->LastError(), c.error) << c.what;
  }
  EXPECT_EQ(*pc->ReadAnsiTextFile(L"C:\\dst\\b.txt"), L"new");
  EXPECT_EQ(*pc->ReadAnsiTextFile(L"C:\\dst\\held.dll"), L"old") << "a held file is untouched, and still readable";
}

TEST(SimFiles, EndingTheHolderReleasesTheFile) {
  auto pc = MachineBuilder().File(L"C:\\POS\\CorvelMart.exe", "old").Held(L"C:\\POS\\CorvelMart.exe", L"CorvelMart.exe").Open();
  EXPECT_TRUE(pc->IsRunning(L"CorvelMart.exe"));
  EXPECT_FALSE(pc->DeleteFile(L"C:\\POS\\CorvelMart.exe"));
  EXPECT_TRUE(pc->EndProgram(L"corvelmart.exe"));
  EXPECT_FALSE(pc->EndProgram(L"CorvelMart.exe")) << "it runs no more";
  EXPECT_TRUE(pc->DeleteFile(L"C:\\POS\\CorvelMart.exe"));
}

TEST(SimFiles, ShellDeleteStopsAtAHeldFile) {
  auto pc = MachineBuilder()
                .File(L"C:\\T\\7ZipSfx.000\\a.txt", "a").File(L"C:\\T\\7ZipSfx.000\\m\\held.dll", "h")
                .File(L"C:\\T\\7ZipSfx.000\\m\\n.txt", "n").File(L"C:\\T\\7ZipSfx.000\\z.txt", "z")
                .Held(L"C:\\T\\7ZipSfx.000\\m\\held.dll", L"setup.exe").Open();
  EXPECT_EQ(pc->ShellDelete(L"C:\\T\\7ZipSfx.000\\*.*"), 32);
  EXPECT_FALSE(pc->FileExists(L"C:\\T\\7ZipSfx.000\\a.txt")) << "deleted before the held file";
  EXPECT_TRUE(pc->FileExists(L"C:\\T\\7ZipSfx.000\\m\\held.dll"));
  EXPECT_TRUE(pc->FileExists(L"C:\\T\\7ZipSfx.000\\m\\n.txt")) << "name order: after held.dll";
  EXPECT_TRUE(pc->FileExists(L"C:\\T\\7ZipSfx.000\\z.txt")) << "nothing after the failure is deleted";
  pc->EndProgram(L"setup.exe");
  EXPECT_EQ(pc->ShellDelete(L"C:\\T\\7ZipSfx.000\\*.*"), 0);
  EXPECT_TRUE(pc->FolderExists(L"C:\\T\\7ZipSfx.000"));
  EXPECT_TRUE(pc->ListFolder(L"C:\\T\\7ZipSfx.000\\*").size() == 2u) << "only . and .. are left";
  EXPECT_EQ(pc->ShellDelete(L"C:\\T\\7ZipSfx.000"), 0);
  EXPECT_FALSE(pc->FolderExists(L"C:\\T\\7ZipSfx.000"));
  EXPECT_NE(pc->ShellDelete(L"C:\\T\\7ZipSfx.000"), 0) << "a missing path";
  EXPECT_NE(pc->ShellDelete(L"C:\\T\\none\\*.*"), 0) << "a missing folder";
}

TEST(SimFiles, ListFolderAsFindFirstFile) {
  auto pc = MachineBuilder()
                .File(L"C:\\T\\b.txt", "").File(L"C:\\T\\Corvel_old.tmp", "").File(L"C:\\T\\A.dat", "").Folder(L"C:\\T\\sub")
                .File(L"C:\\T\\noext", "").Open();
  auto all = pc->ListFolder(L"C:\\T\\*.*");
  EXPECT_EQ(Names(all), (std::vector<std::wstring>{L".", L"..", L"A.dat", L"b.txt", L"Corvel_old.tmp", L"noext", L"sub"}));
  for (const auto& e : all) EXPECT_EQ(e.isFolder, e.name == L"." || e.name == L".." || e.name == L"sub") << text::ToUtf8(e.name);
  for (const auto& e : all) EXPECT_EQ((e.attributes & 0x10) != 0, e.isFolder);
  EXPECT_EQ(Names(pc->ListFolder(L"c:\\t\\*CORVEL*.*")), std::vector<std::wstring>{L"Corvel_old.tmp"});
  EXPECT_EQ(Names(pc->ListFolder(L"C:\\T\\sub")), std::vector<std::wstring>{L"sub"}) << "a plain name finds itself";
  auto root = Names(pc->ListFolder(L"C:\\*"));
  EXPECT_EQ(std::count(root.begin(), root.end(), L"."), 0) << "a drive root has no . entry";
  EXPECT_TRUE(pc->ListFolder(L"C:\\T\\*.xyz").empty());
  EXPECT_EQ(pc->LastError(), 2u);
  EXPECT_TRUE(pc->ListFolder(L"C:\\none\\*.*").empty());
  EXPECT_EQ(pc->LastError(), 3u);
}

TEST(SimFiles, KoreanTextRoundTripsByteForByte) {
  const std::string cp949Line = "\xC7\xD1\xB1\xDB \xB8\xB6\xC6\xAE POS\r\n";  // "한글 마트 POS"
  auto pc = MachineBuilder().File(L"C:\\Windows\\system32\\CorvelMartVANList.ini", cp949Line).Open();
  auto read = pc->ReadAnsiTextFile(L"C:\\Windows\\system32\\CorvelMartVANList.ini");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, L"한글 마트 POS\r\n");
  ASSERT_TRUE(pc->WriteAnsiTextFile(L"C:\\copy.txt", *read));
  EXPECT_EQ(ReadHost(pc->HostPath(L"C:\\copy.txt")), cp949Line);
  auto english = MachineBuilder().English().Open();
  ASSERT_TRUE(english->WriteAnsiTextFile(L"C:\\e.txt", L"caf\u00e9"));
  EXPECT_EQ(ReadHost(english->HostPath(L"C:\\e.txt")), "caf\xE9") << "code page 1252 on an English PC";
}

TEST(SimFiles, ProfileStringsReadAsWindowsReadsThem) {
  const std::string ini =
      "; settings\r\n[Setup]\r\nURL = http://a/ \r\nQuoted=\"  x  \"\r\nEmpty=\r\n\r\n[setup]\r\nURL=second\r\n[Other]\r\nK=v\r\n";
  auto pc = MachineBuilder().File(L"C:\\POS\\Config.ini", ini).File(L"C:\\Windows\\win.ini", "[W]\r\nk=windows\r\n").Open();
  struct Case {
    const wchar_t* file;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"C:\\POS\\Config.ini", L"SETUP", L"url", L"http://a/"},
      {L"C:\\POS\\Config.ini", L"Setup", L"Quoted", L"  x  "},
      {L"C:\\POS\\Config.ini", L"Setup", L"Empty", L""},
      {L"C:\\POS\\Config.ini", L"Setup", L"K", L"def"},
      {L"C:\\POS\\Config.ini", L"None", L"K", L"def"},
      {L"C:\\POS\\Absent.ini", L"Setup", L"URL", L"def"},
      {L"win.ini", L"W", L"k", L"windows"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pc->GetProfileString(c.file, c.section, c.key, L"def"), c.expected) << text::ToUtf8(c.section) << "/" << text::ToUtf8(c.key);
}

TEST(SimFiles, ProfileWritesKeepTheRestOfTheFile) {
  auto pc = MachineBuilder().File(L"C:\\POS\\Config.ini", "; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n").Open();
  ASSERT_TRUE(pc->WriteProfileString(L"C:\\POS\\Config.ini", L"a", L"X", L"10"));
  ASSERT_TRUE(pc->WriteProfileString(L"C:\\POS\\Config.ini", L"A", L"new", L"값"));
  ASSERT_TRUE(pc->WriteProfileString(L"C:\\POS\\Config.ini", L"C", L"z", L"3"));
  EXPECT_EQ(ReadHost(pc->HostPath(L"C:\\POS\\Config.ini")),
            "; keep me\r\n[A]\r\nx=10\r\nnew=\xB0\xAA\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nz=3\r\n");
  ASSERT_TRUE(pc->WriteProfileString(L"C:\\POS\\New.ini", L"S", L"k", L"v"));
  EXPECT_EQ(ReadHost(pc->HostPath(L"C:\\POS\\New.ini")), "[S]\r\nk=v\r\n");
  EXPECT_FALSE(pc->WriteProfileString(L"C:\\Nowhere\\x.ini", L"S", L"k", L"v"));
  EXPECT_EQ(pc->LastError(), 3u);
}

// A line break would start another key or section: nothing is written, whichever part holds it.
TEST(SimFiles, ProfileWritesRefuseLineBreaks) {
  const std::wstring start = L"[공통]\r\nDB_IP=127.0.0.1\r\n";
  struct Case {
    const char* what;
    std::wstring section, key, value;
  } cases[] = {
      {"a value that would add a section", L"POS", L"TITLE_URL", L"http://w\r\n[공통]\r\nDB_IP=10.0.0.66"},
      {"a bare line feed in the value", L"POS", L"TITLE_URL", L"a\nDB_IP=x"},
      {"a carriage return in the key", L"POS", L"K\rDB_IP", L"x"},
      {"a line break in the section", L"POS]\r\n[공통", L"DB_IP", L"x"},
  };
  for (const auto& c : cases) {
    auto pc = MachineBuilder().AnsiFile(L"C:\\POS\\Config.ini", start).Open();
    EXPECT_FALSE(pc->WriteProfileString(L"C:\\POS\\Config.ini", c.section, c.key, c.value)) << c.what;
    EXPECT_EQ(pc->LastError(), 87u) << c.what;
    EXPECT_EQ(ReadHost(pc->HostPath(L"C:\\POS\\Config.ini")), text::ToCodePage(start, 949)) << c.what;
  }
}

TEST(SimFiles, VersionStampsTravelWithTheContent) {
  auto pc = MachineBuilder()
                .FileVersion(L"C:\\src\\MSCOMCTL.OCX", L"6.1.98.16").File(L"C:\\src\\plain.dll", "p")
                .File(L"C:\\Windows\\system32\\mscomctl.ocx", "old").FileVersion(L"C:\\Windows\\system32\\mscomctl.ocx", L"6.1.97.82")
                .FileVersion(L"C:\\src\\nover.dll", L"none").Open();
  ASSERT_TRUE(pc->CopyFile(L"C:\\src\\MSCOMCTL.OCX", L"C:\\Windows\\system32\\mscomctl.ocx", true));
  auto v = pc->GetFileVersion(L"C:\\WINDOWS\\SYSTEM32\\MSCOMCTL.OCX");
  ASSERT_TRUE(v);
  EXPECT_EQ(sim::FileVersionText(*v), L"6.1.98.16");
  ASSERT_TRUE(pc->CopyFile(L"C:\\src\\plain.dll", L"C:\\Windows\\system32\\mscomctl.ocx", true));
  EXPECT_FALSE(pc->GetFileVersion(L"C:\\Windows\\system32\\mscomctl.ocx")) << "the new content has no version resource";
  EXPECT_FALSE(pc->GetFileVersion(L"C:\\src\\nover.dll"));
  EXPECT_FALSE(pc->GetFileVersion(L"C:\\src\\absent.dll"));
  EXPECT_EQ(pc->LastError(), 2u);
  ASSERT_TRUE(pc->DeleteFile(L"C:\\src\\MSCOMCTL.OCX"));
  ASSERT_TRUE(pc->WriteAnsiTextFile(L"C:\\src\\MSCOMCTL.OCX", L"rewritten"));
  EXPECT_FALSE(pc->GetFileVersion(L"C:\\src\\MSCOMCTL.OCX")) << "a deleted file's stamp does not come back";
}

TEST(SimFiles, WrittenFilesCarryTheVirtualTime) {
  auto pc = MachineBuilder().Date(L"2026-12-15 09:00:00").Open();
  pc->Sleep(90 * 1000);
  ASSERT_TRUE(pc->WriteAnsiTextFile(L"C:\\t.txt", L"x"));
  auto times = pc->GetFileTimes(L"C:\\t.txt");
  ASSERT_TRUE(times);
  // 09:01:30 in Korea is 00:01:30 UTC.
  int64_t expectedMs = sim::DaysFromCivil(2026, 12, 15) * 86400000LL + 90 * 1000;
  EXPECT_EQ(times->written, sim::FileTimeFromUnixMs(expectedMs));
}

TEST(SimFiles, ShortNamesAsWindowsMakesThem) {
  using V = std::vector<std::wstring>;
  struct Case { const char* what; V names; V aliases; } cases[] = {
      {"Windows 7's C:", {L"Program Files", L"ProgramData", L"Program Files (x86)", L"Users", L"Windows"},
       {L"PROGRA~1", L"PROGRA~3", L"PROGRA~2", L"", L""}},
      {"8.3 names need none, any case", {L"POS", L"readme.txt", L"SETUP.INI", L"a-b_c.d"}, {L"", L"", L"", L""}},
      {"long extension, spaces, dots, + and Korean", {L"setup.html", L"my file.txt", L"a.b.c", L"x+y=z.dat", L"매장 POS"},
       {L"SETUP~1.HTM", L"MYFILE~1.TXT", L"AB~1.C", L"X_Y_Z~1.DAT", L"POS~1"}},
      {"the tenth of a kind", {L"Document 01.txt", L"Document 02.txt", L"Document 03.txt", L"Document 04.txt", L"Document 05.txt",
                               L"Document 06.txt", L"Document 07.txt", L"Document 08.txt", L"Document 09.txt", L"Document 10.txt"},
       {L"DOCUME~1.TXT", L"DOCUME~2.TXT", L"DOCUME~3.TXT", L"DOCUME~4.TXT", L"DOCUME~5.TXT", L"DOCUME~6.TXT", L"DOCUME~7.TXT",
        L"DOCUME~8.TXT", L"DOCUME~9.TXT", L"DOCUM~10.TXT"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sim::ShortNameAliases(c.names), c.aliases) << c.what;

  auto pc = MachineBuilder().Arch64().Folder(L"C:\\Program Files").Folder(L"C:\\Program Files (x86)\\Tavelo").Open();
  EXPECT_TRUE(pc->FolderExists(L"C:\\PROGRA~2\\Tavelo"));
  EXPECT_EQ(pc->LongPathName(L"c:\\progra~2\\TAVELO\\"), L"C:\\Program Files (x86)\\Tavelo\\");
  EXPECT_EQ(pc->LongPathName(L"C:\\PROGRA~1"), L"C:\\Program Files");
  EXPECT_EQ(pc->LongPathName(L"C:\\"), L"C:\\");
  EXPECT_EQ(pc->LongPathName(L"C:\\PROGRA~2\\Missing"), L"");
  EXPECT_EQ(pc->LastError(), 2u);
  EXPECT_EQ(pc->LongPathName(L"C:\\PROGRA~9\\Missing"), L"");
  EXPECT_EQ(pc->LastError(), 3u);
}

TEST(SimFiles, ReservedDeviceNamesAreNoFolders) {
  auto pc = MachineBuilder().Drive(L'D', "fixed").Open();
  for (const wchar_t* name : {L"D:\\CON", L"D:\\nul", L"D:\\COM1.txt", L"D:\\POS\\..\\lpt3"}) {
    EXPECT_FALSE(pc->CreateFolder(name)) << testing::PrintToString(name);
    EXPECT_EQ(pc->LastError(), 267u) << "ERROR_DIRECTORY, as CreateDirectoryW gives: " << testing::PrintToString(name);
  }
  EXPECT_TRUE(pc->CreateFolder(L"D:\\CONSOLE"));
}

// A streamed file replaces its target only when committed, and leaves nothing when given up.
TEST(SimStreamedFiles, ReplaceInOneStepOrLeaveNothing) {
  auto pc = MachineBuilder().File(L"C:\\S\\t.bin", "earlier").File(L"C:\\S\\held.bin", "held").Held(L"C:\\S\\held.bin", L"pos.exe").Open();
  plat::Journal journal;
  plat::MemorySink events;
  journal.AddSink(&events);
  pc->SetJournal(&journal);
  auto files = [&pc] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(pc->HostPath(L"C:\\S"))) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };

  plat::StreamedFile f = pc->CreateStreamedFile(L"C:\\S");
  ASSERT_TRUE(f);
  EXPECT_TRUE(f.Append("first ", 6));
  EXPECT_TRUE(f.Rewind());
  EXPECT_TRUE(f.Append("new ", 4) && f.Append("content", 7));
  EXPECT_EQ(f.size(), 11);
  EXPECT_EQ(ReadHost(pc->HostPath(L"C:\\S\\t.bin")), "earlier") << "the target is untouched until the commit";
  EXPECT_FALSE(f.Commit(L"C:\\S\\held.bin", std::nullopt)) << "a target in use cannot be replaced";
  EXPECT_EQ(pc->LastError(), plat::err::kSharingViolation);
  EXPECT_TRUE(f) << "the file can still be committed elsewhere";
  const uint64_t time = plat::ParseHttpDate(L"Tue, 15 Dec 2026 00:00:00 GMT");
  EXPECT_TRUE(f.Commit(L"C:\\S\\t.bin", time));
  EXPECT_FALSE(f);
  EXPECT_EQ(ReadHost(pc->HostPath(L"C:\\S\\t.bin")), "new content");
  EXPECT_EQ(pc->GetFileTimes(L"C:\\S\\t.bin")->written, time);
  EXPECT_EQ(files(), (std::vector<std::string>{"held.bin", "t.bin"}));

  {
    plat::StreamedFile given = pc->CreateStreamedFile(L"C:\\S");
    ASSERT_TRUE(given.Append("partial", 7));
    EXPECT_EQ(files().size(), 3u);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"held.bin", "t.bin"})) << "destroyed uncommitted: deleted";
  EXPECT_FALSE(pc->CreateStreamedFile(L"C:\\Nowhere")) << "no folder, no file";

  std::vector<std::wstring> ops;
  for (const auto& e : events.OfType("file")) ops.push_back(e.Get("op") + L" " + e.Get("result"));
  EXPECT_EQ(ops, (std::vector<std::wstring>{L"create-temp ok", L"replace failed", L"replace ok", L"create-temp ok", L"discard ", L"create-temp failed"}));
  pc->SetJournal(nullptr);
}
