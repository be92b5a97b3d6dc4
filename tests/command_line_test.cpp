// The setup's own command line as the setup reads it, above all the uninstall entry's line,
// whose folder ends in a backslash right before its closing quote.
#include <gtest/gtest.h>

#include "app/command_line_rules.h"
#include "core/settings.h"
#include "install/program_rules.h"
#include "uninstall/uninstall_rules.h"
#include "platform/text.h"

using namespace setup;

TEST(SetupCommandLine, WordsAsTheClassicToolkitReadsThem) {
  using V = std::vector<std::wstring>;
  struct Case {
    const char* what;
    std::wstring line;
    V words;
  } cases[] = {
      {"backslash before the closing quote stays in the word", L"S.exe /uninstall \"D:\\POS\\\" Mart",
       {L"S.exe", L"/uninstall", L"D:\\POS\\", L"Mart"}},
      {"quoted program name with spaces", L"\"C:\\My Setup\\MartSetup.exe\" /uninstall \"D:\\My POS\\\"",
       {L"C:\\My Setup\\MartSetup.exe", L"/uninstall", L"D:\\My POS\\"}},
      {"quotes in the middle of a word group and vanish", L"a\"b c\"d e", {L"ab cd", L"e"}},
      {"backslash-quote pairs are not escapes", L"x \\\"y z\\\"", {L"x", L"\\y z\\"}},
      {"tabs and runs of spaces separate", L"  a\t\tb   ", {L"a", L"b"}},
      {"an empty quoted word is skipped", L"a \"\" b", {L"a", L"b"}},
      {"an unclosed quote runs to the end", L"a \"D:\\P OS", {L"a", L"D:\\P OS"}},
      {"a lone quote at the end gives nothing", L"a \"", {L"a"}},
      {"empty line", L"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitSetupCommandLine(c.line), c.words) << c.what;
}

// The line Windows runs for the uninstall entry, read by the setup, reaches uninstall mode with
// the folder exactly as stored.
TEST(SetupCommandLine, TheUninstallEntryReachesUninstallModeWithItsFolder) {
  for (std::wstring folder : {L"D:\\POS\\", L"C:\\CorvelPOS\\마트 POS\\"}) {
    std::vector<std::wstring> words = SplitSetupCommandLine(UninstallCommand(L"D:\\POS\\MartSetup.exe", folder));
    ASSERT_FALSE(words.empty());
    words.erase(words.begin());
    CommandLine cmd = SplitCommandLine(words);
    ASSERT_EQ(cmd.positional.size(), 3u) << text::ToUtf8(folder);
    EXPECT_EQ(cmd.positional[0], L"/uninstall");
    EXPECT_EQ(cmd.positional[1], folder);
    EXPECT_EQ(cmd.positional[2], L"Mart");
  }
}
