// Decisions of the VAN module, fonts and themes steps, as tables.
#include <gtest/gtest.h>

#include "install/van_rules.h"
#include "platform/text.h"
#include "prereq/fonts_rules.h"

using namespace setup;

// In these rows only operator 4 depends on the edition; operator 5 gets the same kind of plain
// name even with edition 5. An index outside the operators gives an empty name, which a caller has
// to check before it builds a download address.
TEST(VanRules, ArchiveName) {
  // The what text is printed when a row fails, since the line number is the same for the whole
  // table.
  struct Case { int van; unsigned edition; const wchar_t* archive; const char* what; } cases[] = {
      {4, 5, L"TOVI_Ex.7z", "this edition's operator takes the extended build"},
      {4, 1, L"TOVI_Ex.7z", "so do editions 1, 2, 6 and 7"},
      {4, 7, L"TOVI_Ex.7z", "the last extended edition"},
      {4, 3, L"TOVI.7z", "other editions take the plain build"},
      {4, 8, L"TOVI.7z", "past the extended editions"},
      {5, 5, L"UVO.7z", "other operators never take the extended build"},
      {0, 5, L"QELM.7z", "first operator"},
      {12, 5, L"Delvane.7z", "last operator"},
      {13, 5, L"", "a display name's index is no operator"},
      {-1, 5, L"", "nothing chosen"},
  };
  for (const Case& c : cases) EXPECT_EQ(VanArchiveName(c.van, c.edition), c.archive) << c.what;
}

// Indexes 2 and 3 share archive and installer and differ only in the argument, so the index has to
// be kept up to the start of the installer; the archive name alone cannot tell them apart.
TEST(VanRules, SecurityModules) {
  struct Case { int index; const wchar_t *archive, *installer, *arguments; const char* what; } cases[] = {
      {1, L"SoftForum.7z", L"Pos_Installer.exe", L"", "SoftForum: no arguments"},
      {2, L"SoftCamp.7z", L"SCSKFPInst.exe", L"usenewps2", "SoftCamp, USB keyboards"},
      {3, L"SoftCamp.7z", L"SCSKFPInst.exe", L"", "SoftCamp for PS/2 card readers: no usenewps2"},
  };
  for (const Case& c : cases) {
    auto m = SecurityModuleFor(c.index);
    // ASSERT and not EXPECT, because the next lines dereference m.
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(m->archive, c.archive) << c.what;
    EXPECT_EQ(m->installer, c.installer) << c.what;
    EXPECT_EQ(m->arguments, c.arguments) << c.what;
  }
  // 0 is the list's choice of no module; -1 and 4 are the first values beyond either end.
  for (int none : {0, -1, 4}) EXPECT_FALSE(SecurityModuleFor(none)) << none;
}

TEST(VanRules, DriverVariants) {
  using V = std::vector<DriverVariant>;
  // Compares in order, since the main driver is expected before the test driver. The size check
  // comes first so that the loop cannot read past the end of b. A field added to DriverVariant has
  // to be added here, or a difference in it goes unnoticed.
  auto same = [](const V& a, const V& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].plain != b[i].plain || a[i].securityBuild != b[i].securityBuild) return false;
    return true;
  };
  struct Case { int van, security; V variants; const char* what; } cases[] = {
      {5, 1, {{L"Uvovan32.dll", L"Uvovan32S.dll"}, {L"TestUvovan32.dll", L"TestUvovan32S.dll"}}, "UVO: main driver, then test driver"},
      {5, 3, {{L"Uvovan32.dll", L"Uvovan32S.dll"}, {L"TestUvovan32.dll", L"TestUvovan32S.dll"}}, "any security module"},
      {6, 2, {{L"AuthComm.dll", L"AuthCommS.dll"}}, "VARLO"},
      {5, 0, {}, "no security module: plain builds stay"},
      {6, 0, {}, "VARLO without a security module"},
      {4, 1, {}, "TOVI has no S build"},
  };
  for (const Case& c : cases) EXPECT_TRUE(same(DriverVariantsFor(c.van, c.security), c.variants)) << c.what;
}

// An accepted name becomes one line of the list, put behind the system folder without quotes or
// escapes, and a later removal deletes what the lines name. It must therefore be one plain file or
// folder name. Windows drops trailing dots and blanks, so "driver." would reach "driver", and NUL
// means the device even with an extension.
TEST(VanRules, ListEntries) {
  struct Case { const wchar_t* name; bool listed; const char* what; } cases[] = {
      {L"TOVIVan32.dll", true, "a file"},
      {L"VANDriver", true, "a folder"},
      {L"토비 모듈.ocx", true, "Korean and blanks"},
      {L"", false, "empty"},
      {L".hidden", false, "begins with a dot"},
      {L"..", false, "the parent"},
      {L"a\r\nC:\\Windows\\system32\\kernel32.dll", false, "a line break would add a line naming another file"},
      {L"a\\b.dll", false, "a path"},
      {L"a/b.dll", false, "a path with slashes"},
      {L"x\".reg", false, "a quote would end the import's argument"},
      {L"*.dll", false, "a wildcard"},
      {L"C:x.dll", false, "a drive"},
      {L"tab\there.dll", false, "a control character"},
      {L"NUL.dll", false, "a device name"},
      {L"driver. ", false, "a trailing blank"},
      {L"driver.", false, "a trailing dot"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsVanListEntry(c.name), c.listed) << c.what;
}

TEST(VanRules, ListText) {
  // The heading is the archive's name without its extension. Folder and entry are joined as they
  // are, so the folder must end in a backslash: "C:\WINDOWS\system32\" and "VANDriver" give
  // "C:\WINDOWS\system32\VANDriver". Entries keep the order they are given in.
  EXPECT_EQ(VanListText(L"TOVI_Ex.7z", L"C:\\WINDOWS\\system32\\", {L"VANDriver", L"TOVIVan.ocx"}),
            L"[TOVI_Ex]\r\nC:\\WINDOWS\\system32\\VANDriver\r\nC:\\WINDOWS\\system32\\TOVIVan.ocx\r\n");
  EXPECT_EQ(VanListText(L"UVO.7z", L"C:\\Windows\\system32\\", {L"a"}), L"[UVO]\r\nC:\\Windows\\system32\\a\r\n");
  // Without entries even the heading is left out, so an empty text can stand for having nothing to
  // write.
  EXPECT_EQ(VanListText(L"TOVI_Ex.7z", L"C:\\Windows\\system32\\", {}), L"") << "no entries: no file";
}

TEST(VanRules, DriverSetupPrograms) {
  // The folder flag is needed because a folder may be called sub.exe; the name alone would pass.
  struct Case { const wchar_t* name; bool folder, runs; const char* what; } cases[] = {
      {L"Setup.exe", false, true, "a setup program"},
      {L"SETUP.EXE", false, true, "any case"},
      {L"readme.txt", false, false, "not a program"},
      {L".Setup.exe", false, false, "begins with a dot"},
      {L"sub.exe", true, false, "a folder"},
      {L"setup.exe.txt", false, false, "only the last extension counts"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsVanDriverSetupProgram(c.name, c.folder), c.runs) << c.what;
}

// Windows Installer's versioning rule for a file the system folder already holds (shared, since
// the earlier module's own files are gone by then), and the files Windows protects.
TEST(VanRules, SystemFolderPlacement) {
  using P = SystemFilePlacement;
  // An empty optional stands for a file without a version resource, which is different from
  // version 0.
  const std::optional<uint64_t> none;
  // Each argument packs two 16-bit parts: 0x0007000A is 7 and 10, 0x0BEC0004 is 3052 and 4, and
  // 0x178E0000 is 6030 and 0.
  const uint64_t v7_10_3052_4 = FileVersionNumber(0x0007000A, 0x0BEC0004), v7_10_6030_0 = FileVersionNumber(0x0007000A, 0x178E0000);
  const uint64_t v7_11_0_0 = FileVersionNumber(0x0007000B, 0);
  struct Case { bool exists, guarded; std::optional<uint64_t> there, archive; P placement; const char* what; } cases[] = {
      {false, false, none, v7_10_3052_4, P::New, "nothing there: copied"},
      {false, false, none, none, P::New, "nothing there, no version: copied"},
      {true, false, v7_10_3052_4, v7_10_6030_0, P::ReplaceShared, "a higher build"},
      {true, false, v7_10_6030_0, v7_11_0_0, P::ReplaceShared, "a higher minor beats any build"},
      {true, false, v7_10_6030_0, v7_10_3052_4, P::KeepShared, "a lower version"},
      {true, false, v7_11_0_0, v7_10_6030_0, P::KeepShared, "a lower minor with a higher build"},
      {true, false, v7_10_3052_4, v7_10_3052_4, P::KeepShared, "an equal version stays"},
      {true, false, v7_10_3052_4, none, P::KeepShared, "an unversioned copy never replaces a versioned one"},
      {true, false, none, v7_10_3052_4, P::ReplaceShared, "a versioned copy replaces an unversioned one"},
      {true, false, none, none, P::KeepShared, "two unversioned files: the one there stays"},
      {true, true, v7_10_3052_4, v7_11_0_0, P::KeepProtected, "Windows protects it: kept whatever the versions"},
      {true, true, none, v7_11_0_0, P::KeepProtected, "protected and unversioned"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceInSystemFolder(c.exists, c.guarded, c.there, c.archive), c.placement) << c.what;
}

TEST(FontRules, KoreanFonts) {
  struct Case { std::vector<std::wstring> files; bool malgun, human; const char* what; } cases[] = {
      {{L"arial.ttf", L"malgun.ttf", L"hmfmmuex.ttc"}, true, true, "both"},
      {{L"MALGUN.TTF"}, true, false, "any letter case"},
      {{L"HMFMMUEX.TTC", L"gulim.ttc"}, false, true, "only the other one"},
      {{L"malgunbd.ttf", L"C:\\Fonts\\malgun.ttf", L""}, false, false, "only the exact file name counts"},
      {{}, false, false, "no Fonts key"},
  };
  for (const Case& c : cases) {
    KoreanFonts f = FindKoreanFonts(c.files);
    EXPECT_EQ(f.malgun, c.malgun) << c.what;
    EXPECT_EQ(f.human, c.human) << c.what;
  }
}

// The conditions match those for driver setup programs, with .reg as the extension: no folder, no
// leading dot, and only the last extension counts.
TEST(FontRules, RegistryImportFiles) {
  struct Case { const wchar_t* name; bool folder, imported; const char* what; } cases[] = {
      {L"Mart.reg", false, true, "a registry file"},
      {L"POS.REG", false, true, "any case"},
      {L".Mart.reg", false, false, "begins with a dot"},
      {L"", false, false, "empty"},
      {L"old.reg", true, false, "a folder"},
      {L"Mart.reg.bak", false, false, "another extension"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRegistryImportFile(c.name, c.folder), c.imported) << c.what;
}
