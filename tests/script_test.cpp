// The rehearsal's script: what it accepts and how it says what is wrong.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/text.h"
#include "rehearse/script.h"

using namespace rehearse;

TEST(Script, ParsesAnswersChoicesAndActions) {
  Script s;
  std::wstring error;
  ASSERT_TRUE(ParseScript(L"# a technician\n"
                          L"answer no when \"설치되어 있었습니다\"\n"
                          L"answer YES\n"
                          L"browse \"D:\\Shop \\\"A\\\"\"\n"
                          L"browse cancel\n"
                          L"tick ProgramBackCheckBox   # comment after\n"
                          L"pick SQLEngineComboBox \"Microsoft SQL Server 2008 R2 Express Edition\"\n"
                          L"at 1500 press CloseButton\n"
                          L"after \"완료\" close\n"
                          L"type SetupFolderEdit \"D:\\POS\"\r\n"
                          L"wait 250\n"
                          L"end-program CorvelMart.exe\n",
                          s, error))
      << text::ToUtf8(error);
  ASSERT_EQ(s.answers.size(), 2u);
  EXPECT_EQ(s.answers[0].answer, plat::kIdNo);
  EXPECT_EQ(s.answers[0].whenText, L"설치되어 있었습니다");
  EXPECT_EQ(s.answers[1].answer, plat::kIdYes);
  ASSERT_EQ(s.browses.size(), 2u);
  EXPECT_EQ(*s.browses[0].folder, L"D:\\Shop \"A\"");
  EXPECT_FALSE(s.browses[1].folder.has_value());
  ASSERT_EQ(s.actions.size(), 7u);
  EXPECT_EQ(s.actions[0].verb, Verb::Tick);
  EXPECT_EQ(s.actions[1].value, L"Microsoft SQL Server 2008 R2 Express Edition");
  EXPECT_EQ(s.actions[2].verb, Verb::Click);
  EXPECT_EQ(*s.actions[2].atMs, 1500u);
  EXPECT_EQ(s.actions[3].verb, Verb::Close);
  EXPECT_EQ(s.actions[3].afterBox, L"완료");
  EXPECT_EQ(s.actions[4].value, L"D:\\POS");
  EXPECT_EQ(s.actions[5].waitMs, 250u);
  EXPECT_EQ(s.actions[6].value, L"CorvelMart.exe");
}

TEST(Script, ErrorsNameTheLine) {
  struct Case { const wchar_t* text; const wchar_t* error; } cases[] = {
      {L"tick\n", L"line 1: expected: tick|untick <check box>"},
      {L"\n\nanswer maybe\n", L"line 3: expected: answer yes|no|ok|cancel [when \"part of the box's text\"]"},
      {L"type SetupFolderEdit \"D:\\POS\n", L"line 1: a quoted text is not closed"},
      {L"dance\n", L"line 1: unknown action 'dance'"},
      {L"at soon press SetupButton\n", L"line 1: expected: at <milliseconds> <action>"},
      {L"wait 10s\n", L"line 1: wait takes milliseconds"},
      {L"after \"x\"\n", L"line 1: expected: after \"part of the box's text\" <action>"},
      {L"key space\n", L"line 1: key takes enter, esc, up or down"},
  };
  for (const auto& c : cases) {
    Script s;
    std::wstring error;
    EXPECT_FALSE(ParseScript(c.text, s, error)) << text::ToUtf8(c.text);
    EXPECT_EQ(error, c.error);
  }
}
