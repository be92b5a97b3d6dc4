// A Prompts for tests of steps and services without the window: records every box, question,
// progress text and shown decision, and answers questions from a list (then with `whenOut`, or
// from `answer`).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/prompts.h"

namespace testing_support {

class FakePrompts : public setup::Prompts {
 public:
  std::vector<std::wstring> infos, errors, questions, progress;
  std::deque<bool> answers;                              // the next questions' answers, in order
  bool whenOut = false;                                  // the answer once the list is used up
  std::function<bool(const std::wstring&)> answer;       // when set, answers every question instead

  void ShowInfoMessage(const std::wstring& text) override { infos.push_back(text); }
  void ShowErrorMessage(const std::wstring& text) override { errors.push_back(text); }
  bool ShowQuestionMessage(const std::wstring& text) override {
    questions.push_back(text);
    if (answer) return answer(text);
    if (answers.empty()) return whenOut;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void SetProgressText(const std::wstring& text) override { progress.push_back(text); }
  std::vector<setup::ChoiceChange> changes;  // the decisions shown, in order
  int closes = 0;                            // how often the run asked the window to close
  void ShowChange(const setup::ChoiceChange& change, setup::Selection& selection) override {
    changes.push_back(change);
    setup::Prompts::ShowChange(change, selection);
  }
  void CloseWindow() override { ++closes; }
  size_t boxes() const { return infos.size() + errors.size() + questions.size(); }
};

}  // namespace testing_support
