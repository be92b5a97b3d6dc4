// Shell links and control self-registration on the simulated PC.
#include <gtest/gtest.h>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "support/machine_builder.h"

using plat::RegRoot;

namespace {

std::string Slurp(sim::SimPlatform& pc, const std::wstring& path) {
  std::string s;
  sim::ReadHostFile(pc.HostPath(path), s);
  return s;
}

const wchar_t kGrid[] =
    L"signed=yes\n"
    L"regview=32\n"
    L"reg:\n"
    L"[HKEY_CLASSES_ROOT\\Grid.Grid]\n"
    L"@=\"Grid\"\n"
    L"[HKEY_CLASSES_ROOT\\Grid.Grid\\CLSID]\n"
    L"@=\"{1}\"\n"
    L"end\n";

}  // namespace

TEST(SimShellLink, WrittenAsReadableTextAndReadBack) {
  auto pc = MachineBuilder().Folder(L"C:\\Links").Open();
  const std::wstring args = L"/uninstall \"D:\\POS\\\"";
  ASSERT_TRUE(pc->CreateShellLink(L"C:\\links\\관리.lnk", L"D:\\POS\\CorvelMart.exe", args, L"D:\\POS", L"Tavelo 마트 관리 프로그램"));
  EXPECT_EQ(Slurp(*pc, L"C:\\Links\\관리.lnk"),
            text::ToUtf8(L"#sim-link\r\nTarget=D:\\POS\\CorvelMart.exe\r\nArguments=" + args +
                         L"\r\nWorkingFolder=D:\\POS\r\nDescription=Tavelo 마트 관리 프로그램\r\n"));
  auto link = pc->ReadShellLink(L"C:\\LINKS\\관리.lnk");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->target, L"D:\\POS\\CorvelMart.exe");
  EXPECT_EQ(link->arguments, args);
  EXPECT_EQ(link->workingFolder, L"D:\\POS");
  EXPECT_EQ(link->description, L"Tavelo 마트 관리 프로그램");
  // Saving again replaces the link.
  ASSERT_TRUE(pc->CreateShellLink(L"C:\\Links\\관리.lnk", L"D:\\Other\\a.exe", L"", L"D:\\Other", L""));
  EXPECT_EQ(pc->ReadShellLink(L"C:\\Links\\관리.lnk")->target, L"D:\\Other\\a.exe");
}

TEST(SimShellLink, WhatIsNoLinkOrHasNoFolder) {
  auto pc = MachineBuilder().File(L"C:\\Links\\plain.lnk", "just text\r\n").Folder(L"C:\\Links\\sub.lnk").Open();
  struct Case { const char* what; const wchar_t* path; uint32_t error; } cases[] = {
      {"a file that is no link", L"C:\\Links\\plain.lnk", 13},
      {"a folder", L"C:\\Links\\sub.lnk", 2},
      {"a missing file", L"C:\\Links\\none.lnk", 2},
      {"a missing folder", L"C:\\None\\x.lnk", 3},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(pc->ReadShellLink(c.path)) << c.what;
    EXPECT_EQ(pc->LastError(), c.error) << c.what;
  }
  EXPECT_FALSE(pc->CreateShellLink(L"C:\\None\\x.lnk", L"C:\\a.exe", L"", L"C:\\", L""));
  EXPECT_EQ(pc->LastError(), 3u);
  EXPECT_FALSE(pc->FolderExists(L"C:\\None"));
}

TEST(SimControlRegistration, EntriesApplyTheirLinesThroughTheSetupsView) {
  auto pc = MachineBuilder().Arch64()
                .Program(L"C:\\c\\grid.ocx", kGrid)
                .Program(L"C:\\c\\own.ocx", std::wstring(kGrid) + L"unreg:\n[HKEY_CLASSES_ROOT\\Grid.Grid]\n\"gone\"=\"yes\"\nend\n")
                .Open();
  const std::wstring stored = L"SOFTWARE\\Wow6432Node\\Classes\\Grid.Grid";
  EXPECT_EQ(pc->CallRegistrationEntry(L"C:\\c\\grid.ocx", false), std::optional<int32_t>(0));
  ASSERT_NE(pc->registry().Find(RegRoot::LocalMachine, stored + L"\\CLSID"), nullptr) << "a 32-bit setup's view on 64-bit Windows";
  EXPECT_EQ(pc->registry().Find(RegRoot::LocalMachine, L"SOFTWARE\\Classes\\Grid.Grid"), nullptr);
  // Without lines of its own, unregistering deletes the keys registering wrote.
  EXPECT_EQ(pc->CallRegistrationEntry(L"C:\\c\\grid.ocx", true), std::optional<int32_t>(0));
  EXPECT_EQ(pc->registry().Find(RegRoot::LocalMachine, stored), nullptr);
  // With its own lines, those apply.
  pc->CallRegistrationEntry(L"C:\\c\\own.ocx", false);
  pc->CallRegistrationEntry(L"C:\\c\\own.ocx", true);
  EXPECT_EQ(pc->RegReadString(RegRoot::LocalMachine, L"SOFTWARE\\Classes\\Grid.Grid", L"gone"), L"yes");
}

TEST(SimControlRegistration, FailuresChangeNothing) {
  auto pc = MachineBuilder()
                .Program(L"C:\\c\\failing.ocx", std::wstring(kGrid) + L"register-result=0x80004005\n")
                .Program(L"C:\\c\\unregonly.ocx", std::wstring(kGrid) + L"exports=DllUnregisterServer\n")
                .File(L"C:\\c\\text.ocx", "not a library")
                .Program(L"C:\\c\\bad.ocx", L"colour=blue")
                .Open();
  struct Case { const char* what; const wchar_t* file; std::optional<int32_t> result; uint32_t error; } cases[] = {
      {"the entry fails", L"C:\\c\\failing.ocx", static_cast<int32_t>(0x80004005u), 0},
      {"no DllRegisterServer", L"C:\\c\\unregonly.ocx", std::nullopt, 127},
      {"no library", L"C:\\c\\text.ocx", std::nullopt, 193},
      {"a malformed simulated program", L"C:\\c\\bad.ocx", std::nullopt, 193},
      {"missing", L"C:\\c\\none.ocx", std::nullopt, 126},
  };
  for (const Case& c : cases) {
    pc->SetLastError(0);
    EXPECT_EQ(pc->CallRegistrationEntry(c.file, false), c.result) << c.what;
    if (!c.result) EXPECT_EQ(pc->LastError(), c.error) << c.what;
    EXPECT_EQ(pc->registry().Find(RegRoot::LocalMachine, L"SOFTWARE\\Classes\\Grid.Grid"), nullptr) << c.what;
  }
}

TEST(SimControlRegistration, Regsvr32ExitCodes) {
  auto pc = MachineBuilder()
                .Program(L"C:\\c\\grid.ocx", kGrid)
                .Program(L"C:\\c\\failing.ocx", std::wstring(kGrid) + L"register-result=-2147467259\n")
                .Program(L"C:\\c\\regonly.ocx", std::wstring(kGrid) + L"exports=DllRegisterServer\n")
                .Open();
  struct Case { const wchar_t* params; uint32_t exit; bool registered; } cases[] = {
      {L"/s C:\\c\\grid.ocx", 0, true},
      {L"/u /s C:\\c\\grid.ocx", 0, false},
      {L"/s C:\\c\\none.ocx", 3, false},
      {L"/s C:\\c\\failing.ocx", 5, false},
      {L"/u /s C:\\c\\regonly.ocx", 4, false},
  };
  for (const Case& c : cases) {
    plat::ProcessHandle h;
    ASSERT_TRUE(pc->ShellExecute(L"regsvr32.exe", c.params, false, h));
    EXPECT_TRUE(pc->WaitProcess(h, 50));
    EXPECT_EQ(pc->ProcessExitCode(h), c.exit) << text::ToUtf8(c.params);
    EXPECT_EQ(pc->RegKeyExists(RegRoot::LocalMachine, L"SOFTWARE\\Classes\\Grid.Grid"), c.registered) << text::ToUtf8(c.params);
  }
}
