// Start-up on simulated PCs: the refusals in their order, uninstall mode, the VAN marker, the
// setup package, the Windows facts read from the PC, and the end of the program.
#include <gtest/gtest.h>

#include "support/machine_builder.h"
#include "support/setup_harness.h"

using testing_support::Harness;

namespace {

const wchar_t kTooOld[] = L"이 프로그램은 'Microsoft Windows XP Service Pack 2' 이상에서 실행됩니다.";
const wchar_t kNotKorean[] = L"This setup program can only be run in Microsoft Windows KOREAN Version.";
const wchar_t k64bit[] = L"TOVI Tavelo Mart Setup 프로그램은 Microsoft Windows 64bit 환경에 설치는 되지만 정상적인 실행을 보장하지는 않습니다.";
const wchar_t kUninstallQuestion[] = L"Tavelo 마트 프로그램을 제거하시겠습니까?";

MachineBuilder Win7Korean32() { return MachineBuilder().Windows(6, 1, 7601).ServicePack(1).Korean(); }

std::vector<std::wstring> Texts(const Harness& h) {
  std::vector<std::wstring> out;
  for (const auto& b : h.Boxes()) out.push_back(b.text);
  return out;
}

}  // namespace

TEST(StartUp, RefusalsComeInTheirOrder) {
  struct Case {
    const char* what;
    MachineBuilder pc;
    std::vector<std::wstring> args;
    std::vector<std::wstring> boxes;
  } cases[] = {
      {"XP SP1 is refused before anything else", MachineBuilder().Windows(5, 1, 2600).ServicePack(1).Korean().Arch64(), {L"/uninstall", L"D:\\POS"}, {kTooOld}},
      {"Windows 2000 is refused", MachineBuilder().Windows(5, 0, 2195).ServicePack(4).Korean(), {}, {kTooOld}},
      {"English 64-bit: the 64-bit box, then the language refusal", Win7Korean32().English().Arch64(), {}, {k64bit, kNotKorean}},
      {"uninstall mode comes before the 64-bit box and the language", Win7Korean32().English().Arch64(), {L"/UNINSTALL", L"D:\\POS"}, {kUninstallQuestion}},
      {"Server 2003 without a service pack passes", MachineBuilder().Windows(5, 2, 3790).ServicePack(0).ProductType(3).Korean(), {}, {}},
  };
  for (auto& c : cases) {
    Harness h(c.pc.Open());
    h.Answer({plat::kIdNo});
    h.Start(c.args);
    EXPECT_EQ(Texts(h), c.boxes) << c.what;
    bool ended = h.form().terminated() || h.form().run.UninstallMode;
    EXPECT_EQ(ended, !c.boxes.empty()) << c.what;
    EXPECT_EQ(h.form().shown, c.boxes.empty()) << c.what;
  }
}

TEST(StartUp, UninstallModeAsksAndBranches) {
  for (int answer : {plat::kIdYes, plat::kIdNo}) {
    Harness h(Win7Korean32().Arch64().Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Audio]\n\"MTV\"=dword:00000000").Open());
    h.Answer({answer});
    h.Start({L"/Uninstall", L"D:\\POS"});
    std::vector<std::wstring> boxes{kUninstallQuestion};
    if (answer == plat::kIdYes) boxes.push_back(L"Tavelo 마트 설치 폴더를 지정하지 않아 설치를 제거할 수 없습니다.");  // D: does not exist
    ASSERT_EQ(Texts(h), boxes) << "no 64-bit box and no marker check; the removal runs only on Yes";
    EXPECT_TRUE(h.form().run.UninstallMode);
    EXPECT_EQ(h.form().run.UninstallFolder, L"D:\\POS\\");
    EXPECT_FALSE(h.form().shown);
    h.form().FormDestroy(&h.form());
    EXPECT_TRUE(h.form().run.SourceFolder.empty());
  }
}

TEST(StartUp, VanMarker) {
  const std::wstring key = L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Audio]\n";
  struct Case { const char* what; std::wstring reg; const wchar_t* refusal; } cases[] = {
      {"no key", L"", nullptr},
      {"key without the value", key + L"\"Other\"=dword:00000001", nullptr},
      {"this edition's VAN", key + L"\"MTV\"=dword:00000004", nullptr},
      {"QELM", key + L"\"MTV\"=dword:00000000", L"QELM (퀠름) 전용 프로그램이 설치된 POS입니다.\r해당 VAN 전용 설치 프로그램을 실행하여 주십시오."},
      {"Delvane", key + L"\"MTV\"=dword:0000000c", L"Delvane (델베인) 전용 프로그램이 설치된 POS입니다.\r해당 VAN 전용 설치 프로그램을 실행하여 주십시오."},
      {"-1 written as a DWORD", key + L"\"MTV\"=dword:ffffffff", nullptr},
      {"a number beyond the table", key + L"\"MTV\"=dword:0000000f", L"VAN 15 전용 프로그램이 설치된 POS입니다.\r해당 VAN 전용 설치 프로그램을 실행하여 주십시오."},
      {"stored as a string: no marker, no crash", key + L"\"MTV\"=\"0\"", nullptr},
  };
  for (const auto& c : cases) {
    Harness h(Win7Korean32().Reg(c.reg).Open());
    h.Start();
    auto boxes = Texts(h);
    if (c.refusal) {
      ASSERT_EQ(boxes, std::vector<std::wstring>{c.refusal}) << c.what;
      EXPECT_TRUE(h.form().closeRequested()) << c.what;
      EXPECT_TRUE(h.form().run.SourceFolder.empty()) << c.what << ": no later step ran";
      EXPECT_TRUE(h.form().VanModuleComboBox->items.empty()) << c.what;
    } else {
      EXPECT_TRUE(boxes.empty()) << c.what;
      EXPECT_FALSE(h.form().closeRequested()) << c.what;
      EXPECT_FALSE(h.form().run.SourceFolder.empty()) << c.what;
    }
  }
}

TEST(StartUp, SetupPackageFromArgumentOne) {
  {
    Harness h(Win7Korean32().Drive(L'D', "fixed").Folder(L"D:\\pkg").Open());
    h.Start({L"D:\\pkg"});
    EXPECT_EQ(h.form().run.SevenZipSetupFile, L"D:\\pkg\\MartSetup.exe");
  }
  {
    Harness h(Win7Korean32().Drive(L'D', "fixed").Open());
    h.Start({L"D:\\missing"});
    EXPECT_EQ(h.form().run.SevenZipSetupFile, L"");
  }
}

TEST(StartUp, FactsAndFoldersComeFromThePc) {
  Harness h(MachineBuilder().Windows(6, 2, 9200).ServicePack(0).Korean().Arch64()
                .FileVersion(L"C:\\Windows\\system32\\kernel32.dll", L"10.0.19041.1").SetupVersion(L"1.0.0.5").Open());
  h.Start();
  auto& f = h.form();
  EXPECT_EQ(f.probe.WindowsMajorVersion, 10);
  EXPECT_EQ(f.probe.WindowsMinorVersion, 0);
  EXPECT_TRUE(f.probe.Windows64bit);
  EXPECT_EQ(f.probe.WindowsFolder, L"C:\\Windows\\");
  EXPECT_EQ(f.probe.SystemFolder, L"C:\\Windows\\system32\\");
  EXPECT_EQ(f.probe.ProgramFilesFolder, L"C:\\Program Files (x86)\\");
  EXPECT_EQ(f.VersionLabel->caption, L"0001.00.00.5");
}

TEST(StartUp, ClosingAndDestroying) {
  Harness h(Win7Korean32().Open());
  h.Start();
  auto& f = h.form();
  std::wstring source = f.run.SourceFolder;
  ASSERT_FALSE(source.empty());
  EXPECT_TRUE(h.pc().FolderExists(source));
  f.CloseButton->enabled = false;
  f.CloseButton->onClick(f.CloseButton);
  EXPECT_FALSE(f.closeRequested()) << "a disabled close button does nothing";
  EXPECT_EQ(f.tag, 0);
  f.CloseButton->enabled = true;
  EXPECT_TRUE(f.CloseButton->UserClick());
  EXPECT_TRUE(f.closeRequested());
  EXPECT_EQ(f.tag, 1);
  f.FormDestroy(&f);
  EXPECT_FALSE(h.pc().FolderExists(source)) << "the source folder is deleted at the end";
}
