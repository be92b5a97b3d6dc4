// Installer settings: the switches in every form, MartSetup.ini as Windows reads it, and the
// refusal of settings that cannot be used.
#include <gtest/gtest.h>

#include "app/run_setup.h"
#include "app/settings_check.h"
#include "core/settings.h"
#include "platform/text.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"
#include "ui/headless/headless_host.h"

using namespace setup;

namespace {
std::vector<std::wstring> Shown(const CommandLine& c) {
  std::vector<std::wstring> out;
  for (const auto& a : c.arguments) out.push_back(a.shown());
  return out;
}
std::vector<std::wstring> Runs(const CommandLine& c) {
  std::vector<std::wstring> out;
  for (const auto& a : c.arguments) out.push_back(a.run());
  return out;
}
const wchar_t kIni[] = L"C:\\Users\\Administrator\\Desktop\\MartSetup.ini";
}  // namespace

TEST(Settings, SwitchFormsPositionsAndTheMaskedCommandLine) {
  using V = std::vector<std::wstring>;
  struct Case {
    const char* what;
    V args;
    V positional;
    std::wstring password;  // in force after the switches ("" with none given: the default stays)
    V shown;
  } cases[] = {
      {"slash and =", {L"/DatabasePassword=s3cret"}, {}, L"s3cret", {L"/DatabasePassword=********"}},
      {"slash and :", {L"/databasepassword:s3cret"}, {}, L"s3cret", {L"/databasepassword:********"}},
      {"dash and =", {L"-DATABASEPASSWORD=s3cret"}, {}, L"s3cret", {L"-DATABASEPASSWORD=********"}},
      {"value as the next argument", {L"/DatabasePassword", L"s3cret", L"D:\\pkg"}, {L"D:\\pkg"}, L"s3cret",
       {L"/DatabasePassword", L"********", L"D:\\pkg"}},
      {"repeated: the last wins, none is shown", {L"/DatabasePassword=First1", L"/DatabasePassword=Second2"}, {}, L"Second2",
       {L"/DatabasePassword=********", L"/DatabasePassword=********"}},
      {"a value that is a word of the caption", {L"/DatabasePassword=Tavelo", L"/uninstall", L"D:\\Tavelo\\"},
       {L"/uninstall", L"D:\\Tavelo\\"}, L"Tavelo", {L"/DatabasePassword=********", L"/uninstall", L"D:\\Tavelo\\"}},
      {"an empty value", {L"/DatabasePassword="}, {}, L"", {L"/DatabasePassword=********"}},
      {"no value after the last switch", {L"/DatabasePassword"}, {}, L"", {L"/DatabasePassword"}},
      {"a known switch is no value", {L"/DatabasePassword", L"/quiet"}, {}, L"", {L"/DatabasePassword", L"/quiet"}},
      {"nor is a longer form of one", {L"/DatabasePassword", L"-Components=pos"}, {}, L"", {L"/DatabasePassword", L"-Components=pos"}},
      {"nor is the uninstall position", {L"/DatabasePassword", L"/uninstall", L"D:\\POS\\"}, {L"/uninstall", L"D:\\POS\\"}, L"",
       {L"/DatabasePassword", L"/uninstall", L"D:\\POS\\"}},
      {"a value that merely starts with a dash", {L"/DatabasePassword", L"-x-"}, {}, L"-x-", {L"/DatabasePassword", L"********"}},
      {"another name is no switch", {L"/DatabasePasswords=x", L"DatabasePassword=y"}, {L"/DatabasePasswords=x", L"DatabasePassword=y"},
       L"quelbin", {L"/DatabasePasswords=x", L"DatabasePassword=y"}},
      {"other switches are shown as given", {L"-updateserveraddress", L"http://h:1/", L"/TitleWebAddress:http://w"}, {}, L"quelbin",
       {L"-updateserveraddress", L"http://h:1/", L"/TitleWebAddress:http://w"}},
  };
  auto pc = MachineBuilder().Open();
  for (const auto& c : cases) {
    CommandLine cmd = SplitCommandLine(c.args);
    EXPECT_EQ(cmd.positional, c.positional) << c.what;
    EXPECT_EQ(Shown(cmd), c.shown) << c.what;
    EXPECT_EQ(Runs(cmd), c.args) << c.what << ": the arguments themselves are kept";
    EXPECT_EQ(LoadSettings(*pc, kIni, cmd).databasePassword, c.password) << c.what;
  }
  Settings s = LoadSettings(*pc, kIni, SplitCommandLine({L"-updateserveraddress", L"http://h:1/", L"/TitleWebAddress:http://w"}));
  EXPECT_EQ(s.updateServerAddress, L"http://h:1");
  EXPECT_EQ(s.titleWebAddress, L"http://w");
}

TEST(Settings, MartSetupIniInAnsiAndUtf16) {
  const std::wstring body = L"[Setup]\r\nUpdateServerAddress=http://업데이트.example:81\r\nDatabasePassword=비밀-1\r\n";
  struct Case { const char* what; std::string bytes; bool noted; } cases[] = {
      {"ANSI (CP949 on a Korean PC)", text::ToCodePage(body, 949), false},
      {"UTF-16LE with its byte-order mark", "\xFF\xFE" + text::ToUtf16Le(body), false},
      {"no [Setup] section", text::ToCodePage(L"[setup-old]\r\nDatabasePassword=x\r\n", 949), true},
  };
  for (const auto& c : cases) {
    auto pc = MachineBuilder().File(kIni, c.bytes).Open();
    plat::Journal journal;
    plat::MemorySink sink;
    journal.AddSink(&sink);
    pc->SetJournal(&journal);
    Settings s = LoadSettings(*pc, kIni, {});
    if (c.noted) {
      EXPECT_EQ(s.databasePassword, L"quelbin") << c.what;
      ASSERT_EQ(sink.OfType("log").size(), 1u) << c.what;
      EXPECT_EQ(sink.OfType("log")[0].Get("text"), std::wstring(kIni) + L" has no [Setup] section: the built-in settings are used");
    } else {
      EXPECT_EQ(s.updateServerAddress, L"http://업데이트.example:81") << c.what;
      EXPECT_EQ(s.databasePassword, L"비밀-1") << c.what;
      EXPECT_TRUE(sink.OfType("log").empty()) << c.what;
    }
    pc->SetJournal(nullptr);
  }
}

// Settings that cannot be used, from MartSetup.ini or a switch: refused at start with a box
// naming the setting, before anything on the PC is touched, with 1639 in every mode.
TEST(Settings, UnusableSettingsAreRefusedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    std::vector<std::wstring> args;
    std::string ini;
    std::wstring setting;  // named by the box
  } cases[] = {
      {"an empty password, switch with =", {L"/DatabasePassword="}, "", L"DatabasePassword"},
      {"an empty password, switch with : after a good one", {L"/DatabasePassword=good", L"-DatabasePassword:"}, "", L"DatabasePassword"},
      {"an empty password in the file", {}, "[Setup]\r\nDatabasePassword=\r\n", L"DatabasePassword"},
      {"a password with a line break", {L"/DatabasePassword=first\r\nsecond"}, "", L"DatabasePassword"},
      {"a password with a tab", {L"/DatabasePassword=a\tb"}, "", L"DatabasePassword"},
      {"a web address with a line break", {L"/TitleWebAddress=http://w\r\n[공통]\r\nDB_IP=10.0.0.66"}, "", L"TitleWebAddress"},
      {"a web address with a bare line feed", {L"/TitleWebAddress:http://w\nx=1"}, "", L"TitleWebAddress"},
      {"a checksum key that is not base64", {}, "[Setup]\r\nTrustedSumsKey=not a key!\r\n", L"TrustedSumsKey"},
      {"a checksum key that is no RSA public key", {L"/TrustedSumsKey=MAMCAQU="}, "", L"TrustedSumsKey"},
  };
  for (const auto& c : cases) {
    for (bool quiet : {false, true}) {
      MachineBuilder b;
      if (!c.ini.empty()) b.File(kIni, c.ini);
      auto pc = b.Arch64().Open();
      plat::Journal journal;
      plat::MemorySink sink;
      journal.AddSink(&sink);
      pc->UseJournal(journal);
      ui::HeadlessHost host;
      bool shown = false;
      host.onShown = [&shown](ui::Form&) { shown = true; };
      std::vector<std::wstring> args = c.args;
      if (quiet) args.insert(args.begin(), L"/quiet");
      EXPECT_EQ(RunSetup(*pc, host, args), 1639) << c.what;
      auto boxes = sink.OfType("box");
      ASSERT_EQ(boxes.size(), 1u) << c.what << ": not even the 64-bit box comes first";
      EXPECT_EQ(boxes[0].Get("icon"), L"error");
      EXPECT_NE(boxes[0].Get("text").find(c.setting + L" 설정"), std::wstring::npos) << c.what << ": the box names the setting";
      EXPECT_EQ(boxes[0].Get("by") == L"unattended", quiet) << c.what;
      EXPECT_EQ(boxes[0].Get("text").find(L"first"), std::wstring::npos) << c.what << ": no password in the box";
      ASSERT_EQ(sink.OfType("exit").size(), 1u) << c.what;
      EXPECT_EQ(sink.OfType("exit")[0].Get("code"), L"1639") << c.what;
      EXPECT_FALSE(shown) << c.what;
      EXPECT_TRUE(sink.OfType("file").empty()) << c.what << ": nothing created or deleted";
      EXPECT_TRUE(sink.OfType("registry").empty()) << c.what;
      pc->SetJournal(nullptr);
    }
  }
  auto pc = MachineBuilder().Open();
  EXPECT_EQ(SettingsProblem(*pc, Settings{}), std::nullopt) << "the built-in settings are usable";
  EXPECT_EQ(SettingsProblem(*pc, Settings{.titleWebAddress = L"http://가게.example/마트?a=1&b=2"}), std::nullopt);
}

TEST(Settings, InvalidTrustedSignersAreLoggedAndNeverTrustEveryone) {
  struct Case { const char* what; std::string ini; std::wstring fact; size_t notes; } cases[] = {
      {"only invalid entries", "[Setup]\r\nTrustedSigners=zz, 00ff\r\n", L"(none: no entry is a thumbprint)", 2},
      {"a valid entry beside an invalid one", "[Setup]\r\nTrustedSigners=aa:11:bb:22:cc:33:dd:44:ee:55:ff:66:00:11:22:33:44:55:66:aa, zz\r\n",
       L"AA11BB22CC33DD44EE55FF6600112233445566AA", 1},
      {"no list", "[Setup]\r\n", L"(any valid signature)", 0},
  };
  for (const auto& c : cases) {
    auto pc = MachineBuilder().File(kIni, c.ini).File(L"C:\\src\\signed.exe", "#sim-program\r\nsigned=yes\r\nsigner=0123456789012345678901234567890123456789\r\n").Open();
    plat::Journal journal;
    plat::MemorySink sink;
    journal.AddSink(&sink);
    pc->UseJournal(journal);
    ui::HeadlessHost host;  // no user: the window closes at once
    RunSetup(*pc, host, {});
    std::wstring fact;
    for (const auto& e : sink.OfType("fact"))
      if (e.Get("name") == L"trusted-signers") fact = e.Get("value");
    EXPECT_EQ(fact, c.fact) << c.what;
    size_t notes = 0;
    for (const auto& e : sink.OfType("log")) notes += e.Get("text").rfind(L"TrustedSigners: '", 0) == 0;
    EXPECT_EQ(notes, c.notes) << c.what;
    EXPECT_EQ(pc->VerifySignature(L"C:\\src\\signed.exe"), c.notes == 0) << c.what << ": a non-empty list never trusts everyone";
    pc->SetJournal(nullptr);
  }
}
