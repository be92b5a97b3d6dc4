// End to end: the VAN module with the SoftForum module on the Korean XP example, and the fonts
// and themes on the Korean Windows 7 example, against the example update server; then a second
// rehearsal on each end state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"
#include "support/example_rehearsal.h"
#include "support/text_files.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Slurp;
using testing_support::Has;
using testing_support::Count;

using testing_support::Rehearsed;

// Rehearses the profile with an example script against the example update server.
Rehearsed Rehearse(const fs::path& machine, const std::string& script, const fs::path& work) {
  return testing_support::RehearseExample(machine, testing_support::ExampleScript(script), work);
}
fs::path Example(const std::string& name) { return testing_support::ExampleMachine(name); }

}  // namespace

TEST(VanRehearsal, SoftForumModuleOnTheXpExampleAndAgainOnItsEndState) {
  fs::path work = simtest::MakeTempFolder();
  Rehearsed first = Rehearse(Example("korean-xp-sp3-32bit"), "van-softforum.txt", work / "1");
  ASSERT_EQ(first.code, 0) << first.transcript;
  const std::string& t = first.transcript;
  EXPECT_TRUE(Has(t, "progress: TOVI (토비) VAN 모듈 복사 중...")) << t;
  // Unpacked into the scratch copy and the installation folder; the system folder gets copies.
  EXPECT_TRUE(Has(t, "x -y -o\"C:\\POS\\\"   \"")) << t;
  EXPECT_FALSE(Has(t, "-o\"C:\\WINDOWS\\system32")) << t;
  EXPECT_TRUE(Has(t, "VANDriver\\TOVIVan32.dll  path=C:\\WINDOWS\\system32\\TOVIVan32.dll  result=ok")) << t;
  EXPECT_TRUE(Has(t, "file=C:\\WINDOWS\\system32\\VANDriver\\TOVIDrvSetup.exe  show=shown  result=ok")) << t;
  EXPECT_TRUE(Has(t, "name=MTV  kind=REG_DWORD  value=4")) << t;
  EXPECT_TRUE(Has(t, "Pos_Installer.exe  show=hidden  result=ok")) << t;
  EXPECT_TRUE(Has(t, "VistaFont_KOR.exe  parameters=/q  show=shown")) << t;  // XP has no Malgun Gothic
  EXPECT_TRUE(Has(t, "font: op=broadcast  message=WM_FONTCHANGE")) << t;
  EXPECT_TRUE(Has(t, "-o\"C:\\WINDOWS\\Resources\\Themes\"")) << t;
  EXPECT_TRUE(Has(t, "Tavelo 마트 설치가 완료 되었습니다.")) << t;

  EXPECT_EQ(text::FromCodePage(first.File("drive_c/WINDOWS/system32/CorvelMartVANList.ini"), 949),
            L"[TOVI_Ex]\r\nC:\\WINDOWS\\system32\\TOVIVan.reg\r\nC:\\WINDOWS\\system32\\TOVIVan32.dll\r\n"
            L"C:\\WINDOWS\\system32\\TOVIVanCtl.ocx\r\nC:\\WINDOWS\\system32\\VANDriver\r\n");
  EXPECT_FALSE(fs::exists(first.pc / "drive_c/WINDOWS/system32/VANDriver"));
  EXPECT_TRUE(fs::exists(first.pc / "drive_c/WINDOWS/Fonts/malgun.ttf"));
  EXPECT_TRUE(fs::exists(first.pc / "drive_c/WINDOWS/Downloaded Program Files/ezHelpClientCotrol.ocx"));
  EXPECT_TRUE(fs::exists(first.pc / "drive_c/WINDOWS/Resources/Themes/Tavelo/Tavelo.msstyles"));
  EXPECT_FALSE(fs::exists(first.pc / "drive_c/POS/TOVIVan.reg")) << "the installation folder's .reg files are consumed";
  std::string reg = first.File("registry.reg");
  EXPECT_TRUE(Has(reg, "\"MTV\"=dword:00000004")) << reg;
  EXPECT_TRUE(Has(reg, "\"Host\"=\"van.tovi.example\"")) << reg;
  EXPECT_TRUE(Has(reg, "\"맑은 고딕 (TrueType)\"=\"malgun.ttf\"")) << reg;
  EXPECT_EQ(Count(reg, "\"FontSmoothingType\"=dword:00000002"), 2u) << reg;

  // Again on the end state: the marker is this edition's, the font is there now.
  Rehearsed second = Rehearse(first.pc, "van-softforum.txt", work / "2");
  ASSERT_EQ(second.code, 0) << second.transcript;
  EXPECT_FALSE(Has(second.transcript, "VistaFont_KOR.exe")) << second.transcript;
  EXPECT_TRUE(Has(second.transcript, "Tavelo 마트 설치가 완료 되었습니다.")) << second.transcript;
  EXPECT_EQ(second.File("drive_c/WINDOWS/system32/CorvelMartVANList.ini"), first.File("drive_c/WINDOWS/system32/CorvelMartVANList.ini"));
  fs::remove_all(work);
}

TEST(VanRehearsal, FontsAndThemesOnTheWindows7Example) {
  fs::path work = simtest::MakeTempFolder();
  Rehearsed r = Rehearse(Example("korean-win7-sp1-64bit"), "programs-fonts-themes.txt", work);
  ASSERT_EQ(r.code, 0) << r.transcript;
  const std::string& t = r.transcript;
  EXPECT_FALSE(Has(t, "VistaFont_KOR.exe")) << "Windows 7 registers MALGUN.TTF:\n" << t;
  EXPECT_TRUE(Has(t, "key=HKEY_USERS\\.DEFAULT\\Control Panel\\Desktop  name=FontSmoothingType  kind=REG_DWORD  value=2")) << t;
  EXPECT_TRUE(Has(t, "-o\"C:\\Windows\\Resources\\Themes\"")) << t;
  EXPECT_FALSE(Has(t, "TOVI_Ex.7z")) << "no VAN module was chosen";
  EXPECT_TRUE(fs::exists(r.pc / "drive_c/Windows/Resources/Themes/Tavelo.theme"));
  EXPECT_TRUE(fs::exists(r.pc / "drive_c/Windows/Downloaded Program Files/ezHelpClient.inf"));
  EXPECT_TRUE(Has(t, "Tavelo 마트 설치가 완료 되었습니다.")) << t;
  fs::remove_all(work);
}
