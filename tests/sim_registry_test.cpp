// The simulated registry: values by type, names without regard to case, the 32-bit view of a
// 64-bit PC, and regedit text in and out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sim/sim_registry.h"
#include "platform/text.h"
#include "support/machine_builder.h"

namespace fs = std::filesystem;

using plat::RegRoot;
using plat::RegType;

namespace {

constexpr RegRoot HKLM = RegRoot::LocalMachine;
constexpr RegRoot HKCU = RegRoot::CurrentUser;

std::string ReadHost(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A regedit text with every kind of line the parser knows.
const wchar_t kAllKinds[] =
    L"Windows Registry Editor Version 5.00\r\n"
    L"\r\n"
    L"; a comment\r\n"
    L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavelo]\r\n"
    L"@=\"기본값\"\r\n"
    L"\"Path\"=\"C:\\\\POS\\\\\"\r\n"
    L"\"Quote\"=\"say \\\"hi\\\"\"\r\n"
    L"\"Count\"=dword:0000abcd\r\n"
    L"\"Blob\"=hex:01,02,ff\r\n"
    L"\"Expand\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\r\n"
    L"\"Multi\"=hex(7):61,00,00,00,c8,d5,00,00,00,00\r\n"
    L"\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
    L"  17,18,19,1a,1b,1c,1d,1e,1f\r\n"
    L"\"Gone\"=\"x\"\r\n"
    L"\"Gone\"=-\r\n"
    L"\r\n"
    L"[HKLM\\SOFTWARE\\Tavelo\\Old]\r\n"
    L"\"a\"=\"b\"\r\n"
    L"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavelo\\Old]\r\n"
    L"[HKCU\\Software\\Tavelo]\r\n"
    L"\"User\"=dword:00000001\r\n";

}  // namespace

TEST(SimRegistry, ValuesByTypeAndWrongTypeReadsAsAbsent) {
  auto pc = MachineBuilder().Reg(
      L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n\"s\"=\"4\"\n\"d\"=dword:00000004\n\"e\"=hex(2):41,00,00,00\n"
      L"\"m\"=hex(7):61,00,00,00,62,00,00,00,00,00\n\"b\"=hex:04,00,00,00").Open();
  const std::wstring k = L"SOFTWARE\\T";
  struct Case {
    const wchar_t* name;
    RegType type;
    std::optional<std::wstring> asString;
    std::optional<uint32_t> asDword;
    bool asMulti;
  };
  const Case cases[] = {
      {L"s", RegType::String, L"4", std::nullopt, false},
      {L"d", RegType::DWord, std::nullopt, 4u, false},
      {L"e", RegType::ExpandString, L"A", std::nullopt, false},
      {L"m", RegType::MultiString, std::nullopt, std::nullopt, true},
      {L"b", RegType::Binary, std::nullopt, std::nullopt, false},
      {L"missing", RegType::None, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.name));
    EXPECT_EQ(pc->RegValueType(HKLM, k, c.name), c.type);
    EXPECT_EQ(pc->RegReadString(HKLM, k, c.name), c.asString);
    EXPECT_EQ(pc->RegReadDword(HKLM, k, c.name), c.asDword);
    EXPECT_EQ(pc->RegReadMultiString(HKLM, k, c.name).has_value(), c.asMulti);
  }
  EXPECT_EQ(*pc->RegReadMultiString(HKLM, k, L"m"), (std::vector<std::wstring>{L"a", L"b"}));
}

TEST(SimRegistry, NamesIgnoreCaseAndKeepTheCaseFirstWritten) {
  auto pc = MachineBuilder().Open();
  ASSERT_TRUE(pc->RegWriteString(HKLM, L"SOFTWARE\\CorvelPOS\\CorvelMart", L"Path", L"C:\\POS\\"));
  ASSERT_TRUE(pc->RegWriteDword(HKLM, L"software\\CORVELPOS\\corvelmart", L"PATH", 7));
  EXPECT_EQ(pc->RegValueType(HKLM, L"Software\\corvelpos\\CorvelMart", L"path"), RegType::DWord) << "one value, retyped";
  EXPECT_EQ(pc->RegValueNames(HKLM, L"SOFTWARE\\CorvelPOS\\CorvelMart"), std::vector<std::wstring>{L"Path"});
  EXPECT_EQ(pc->RegSubKeyNames(HKLM, L"SOFTWARE"), std::vector<std::wstring>{L"CorvelPOS"});
  EXPECT_NE(pc->ExportRegText().find(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\CorvelPOS\\CorvelMart]\r\n\"Path\"=dword:00000007"),
            std::wstring::npos);
}

TEST(SimRegistry, StoredKeyPathOfThe32BitView) {
  struct Case {
    RegRoot root;
    const wchar_t* key;
    bool wow64;
    const wchar_t* stored;
  };
  const Case cases[] = {
      {HKLM, L"SOFTWARE\\CorvelPOS", false, L"SOFTWARE\\CorvelPOS"},
      {HKLM, L"SOFTWARE\\CorvelPOS", true, L"SOFTWARE\\Wow6432Node\\CorvelPOS"},
      {HKLM, L"Software\\CorvelPOS\\", true, L"Software\\Wow6432Node\\CorvelPOS"},
      {HKLM, L"SOFTWARE", true, L"SOFTWARE\\Wow6432Node"},
      {HKLM, L"SOFTWARE\\Wow6432Node\\CorvelPOS", true, L"SOFTWARE\\Wow6432Node\\CorvelPOS"},
      {HKLM, L"SYSTEM\\CurrentControlSet\\Services", true, L"SYSTEM\\CurrentControlSet\\Services"},
      {HKCU, L"Software\\CorvelPOS", true, L"Software\\CorvelPOS"},
      {HKLM, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", true, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"},
      {HKLM, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags", true,
       L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sim::StoredKeyPath(c.root, c.key, c.wow64), c.stored) << text::ToUtf8(c.key) << " wow64=" << c.wow64;
}

TEST(SimRegistry, ThirtyTwoBitViewOnlyOnA64BitPc) {
  for (bool is64 : {false, true}) {
    SCOPED_TRACE(is64 ? "64-bit" : "32-bit");
    MachineBuilder b;
    if (is64) b.Arch64();
    auto pc = b.Open();
    ASSERT_TRUE(pc->RegWriteString(HKLM, L"SOFTWARE\\CorvelPOS\\CorvelMart", L"path", L"C:\\POS\\"));
    EXPECT_EQ(pc->registry().Find(HKLM, L"SOFTWARE\\Wow6432Node\\CorvelPOS\\CorvelMart") != nullptr, is64);
    EXPECT_EQ(pc->registry().Find(HKLM, L"SOFTWARE\\CorvelPOS\\CorvelMart") != nullptr, !is64);
    EXPECT_EQ(pc->RegReadString(HKLM, L"SOFTWARE\\CorvelPOS\\CorvelMart", L"path"), L"C:\\POS\\") << "the setup reads its own view";
  }
}

TEST(SimRegistry, RegeditTextOfEveryKind) {
  sim::Registry r;
  ASSERT_EQ(r.Import(kAllKinds, 949), L"");
  sim::RegKey* k = r.Find(HKLM, L"software\\tavelo");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(sim::BytesToString(k->FindValue(L"")->data), L"기본값");
  EXPECT_EQ(sim::BytesToString(k->FindValue(L"path")->data), L"C:\\POS\\");
  EXPECT_EQ(sim::BytesToString(k->FindValue(L"Quote")->data), L"say \"hi\"");
  EXPECT_EQ(sim::BytesToDword(k->FindValue(L"Count")->data), 0xabcdu);
  EXPECT_EQ(k->FindValue(L"Blob")->data, std::string("\x01\x02\xff", 3));
  EXPECT_EQ(k->FindValue(L"Expand")->type, sim::regtype::kExpandSz);
  EXPECT_EQ(sim::BytesToString(k->FindValue(L"Expand")->data), L"%TEMP%");
  EXPECT_EQ(sim::BytesToMultiString(k->FindValue(L"Multi")->data), (std::vector<std::wstring>{L"a", L"\xd5c8"}));
  EXPECT_EQ(k->FindValue(L"Long")->data.size(), 32u) << "a continued line is one value";
  EXPECT_EQ(k->FindValue(L"Gone"), nullptr);
  EXPECT_EQ(r.Find(HKLM, L"SOFTWARE\\Tavelo\\Old"), nullptr);
  EXPECT_NE(r.Find(HKCU, L"Software\\Tavelo"), nullptr);
}

TEST(SimRegistry, ExportIsSortedWrappedAndReadsBackTheSame) {
  sim::Registry r;
  ASSERT_EQ(r.Import(kAllKinds, 949), L"");
  ASSERT_EQ(r.Import(L"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\_b]\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\a]\r\n", 949), L"");
  std::wstring once = r.Export(sim::RegFileKind::Unicode5, 949);
  sim::Registry again;
  ASSERT_EQ(again.Import(once, 949), L"");
  EXPECT_EQ(again.Export(sim::RegFileKind::Unicode5, 949), once);
  EXPECT_LT(once.find(L"SOFTWARE\\a]"), once.find(L"SOFTWARE\\_b]")) << "upper-case order, as Windows sorts";
  EXPECT_LT(once.find(L"HKEY_LOCAL_MACHINE"), once.find(L"HKEY_CURRENT_USER"));
  for (const auto& line : text::SplitLines(once)) EXPECT_LE(line.size(), 80u) << text::ToUtf8(line);
  EXPECT_NE(once.find(L"\"Path\"=\"C:\\\\POS\\\\\""), std::wstring::npos) << "escapes written back";
}

TEST(SimRegistry, ProblemsAreReportedByLineAndGoodLinesStillCount) {
  sim::Registry r;
  EXPECT_NE(r.Import(L"REGEDIT5\r\n[HKEY_LOCAL_MACHINE\\A]\r\n", 949), L"");
  EXPECT_EQ(r.Find(HKLM, L"A"), nullptr) << "nothing applied from a file without a header";
  std::wstring problem = r.Import(
      L"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=dword:zz\r\n\"y\"=\"ok\"\r\n[HKEY_NOWHERE\\B]\r\n", 949);
  EXPECT_EQ(problem.rfind(L"line 3:", 0), 0u) << text::ToUtf8(problem);
  ASSERT_NE(r.Find(HKLM, L"A"), nullptr);
  EXPECT_NE(r.Find(HKLM, L"A")->FindValue(L"y"), nullptr);
  EXPECT_EQ(r.Find(HKLM, L"A")->FindValue(L"x"), nullptr);
}

TEST(SimRegistry, DeletingValuesAndTrees) {
  auto pc = MachineBuilder().Arch64().Reg(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\T\\Sub\\Deep]\n\"v\"=\"1\"").Open();
  EXPECT_TRUE(pc->RegDeleteValue(HKLM, L"SOFTWARE\\T\\Sub\\Deep", L"V"));
  EXPECT_FALSE(pc->RegDeleteValue(HKLM, L"SOFTWARE\\T\\Sub\\Deep", L"v"));
  EXPECT_EQ(pc->LastError(), 2u);
  EXPECT_TRUE(pc->RegDeleteTree(HKLM, L"SOFTWARE\\T\\Sub"));
  EXPECT_FALSE(pc->RegKeyExists(HKLM, L"SOFTWARE\\T\\Sub\\Deep"));
  EXPECT_TRUE(pc->RegKeyExists(HKLM, L"SOFTWARE\\T"));
  EXPECT_FALSE(pc->RegDeleteTree(HKLM, L"SOFTWARE\\T\\Sub"));
  EXPECT_EQ(pc->LastError(), 2u);
}

TEST(SimRegistry, MultiStringsWriteAndReadBack) {
  auto pc = MachineBuilder().Open();
  const std::vector<std::vector<std::wstring>> lists = {{}, {L"one"}, {L"가나", L"C:\\x y", L"z"}};
  for (const auto& list : lists) {
    ASSERT_TRUE(pc->RegWriteMultiString(HKLM, L"SOFTWARE\\M", L"list", list));
    EXPECT_EQ(pc->RegReadMultiString(HKLM, L"SOFTWARE\\M", L"list"), list);
  }
}

TEST(SimRegistry, Utf16FileIsReadAndWrittenBackAsUtf16) {
  std::wstring body = L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\K]\r\n\"이름\"=\"값\"\r\n\r\n";
  auto pc = MachineBuilder().RegFileBytes("\xFF\xFE" + text::ToUtf16Le(body)).Open();
  EXPECT_EQ(pc->RegReadString(HKLM, L"SOFTWARE\\K", L"이름"), L"값");
  ASSERT_TRUE(pc->RegWriteDword(HKLM, L"SOFTWARE\\K", L"n", 2));
  ASSERT_TRUE(pc->Save());
  std::string saved = ReadHost(pc->ProfileFolder() / "registry.reg");
  ASSERT_EQ(saved.substr(0, 2), "\xFF\xFE");
  std::wstring text16 = text::FromUtf16Le(saved.substr(2));
  EXPECT_NE(text16.find(L"\"이름\"=\"값\"\r\n\"n\"=dword:00000002"), std::wstring::npos) << text::ToUtf8(text16);
  std::string error;
  auto reopened = sim::SimPlatform::Open(pc->ProfileFolder(), error);
  ASSERT_TRUE(reopened) << error;
  EXPECT_EQ(reopened->RegReadDword(HKLM, L"SOFTWARE\\K", L"n"), 2u);
}

TEST(SimRegistry, Regedit4FileIsAnsiBothWays) {
  std::wstring body = L"REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\K]\r\n\"s\"=\"한글\"\r\n\"m\"=hex(7):41,00,c7,d1,00,00\r\n\r\n";
  auto pc = MachineBuilder().RegFileBytes(text::ToCodePage(body, 949)).Open();
  EXPECT_EQ(pc->RegReadString(HKLM, L"SOFTWARE\\K", L"s"), L"한글");
  EXPECT_EQ(pc->RegReadMultiString(HKLM, L"SOFTWARE\\K", L"m"), (std::vector<std::wstring>{L"A", L"\xd55c"}))
      << "REGEDIT4 multi-strings are ANSI bytes";
  ASSERT_TRUE(pc->Save());
  EXPECT_EQ(ReadHost(pc->ProfileFolder() / "registry.reg"), text::ToCodePage(body, 949)) << "written back byte for byte";
}

TEST(SimRegistry, KeysDeeperThanWindowsAllowsAreRefused) {
  auto deep = [](size_t levels) {
    std::wstring key = L"HKEY_LOCAL_MACHINE";
    for (size_t i = 0; i < levels; ++i) key += L"\\k";
    return L"Windows Registry Editor Version 5.00\r\n[" + key + L"]\r\n\"v\"=\"1\"\r\n";
  };
  {
    sim::Registry r;
    EXPECT_EQ(r.Import(deep(512), 949), L"") << "512 levels are what Windows keeps";
  }
  for (size_t levels : {513, 20000}) {
    sim::Registry r;
    EXPECT_EQ(r.Import(deep(levels), 949), L"line 2: key nested deeper than 512 levels") << levels;
    EXPECT_EQ(r.Find(HKLM, L"k"), nullptr) << levels;
  }
  std::string error;
  fs::path folder = simtest::MakeTempFolder();
  std::ofstream(folder / "machine.ini") << "[Windows]\r\n";
  std::ofstream(folder / "registry.reg", std::ios::binary) << text::ToUtf8(deep(20000));
  EXPECT_FALSE(sim::SimPlatform::Open(folder, error));
  EXPECT_NE(error.find("deeper than 512 levels"), std::string::npos) << error;
  fs::remove_all(folder);
  // The setup cannot make one either.
  auto pc = MachineBuilder().Open();
  std::wstring tooDeep = L"SOFTWARE";
  for (int i = 0; i < 512; ++i) tooDeep += L"\\k";
  EXPECT_FALSE(pc->RegWriteString(HKLM, tooDeep, L"v", L"1"));
  EXPECT_EQ(pc->LastError(), 87u);
  EXPECT_TRUE(pc->Save()) << "and the registry still saves";
}

TEST(SimRegistry, ValuesKeepTheirOrderThroughRemovalsAndRewrites) {
  sim::RegKey k;
  for (const wchar_t* n : {L"a", L"B", L"c", L"D"}) k.SetValue(n, sim::regtype::kSz, sim::StringBytes(n));
  EXPECT_TRUE(k.RemoveValue(L"b"));
  EXPECT_FALSE(k.RemoveValue(L"B"));
  k.SetValue(L"C", sim::regtype::kDword, sim::DwordBytes(3));  // rewrite keeps the place and the first case
  k.SetValue(L"e", sim::regtype::kSz, sim::StringBytes(L"e"));
  std::vector<std::wstring> names;
  for (const auto& v : k.values()) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a", L"c", L"D", L"e"}));
  ASSERT_NE(k.FindValue(L"d"), nullptr);
  EXPECT_EQ(k.FindValue(L"d")->name, L"D");
  EXPECT_EQ(k.FindValue(L"C")->type, sim::regtype::kDword);
}
