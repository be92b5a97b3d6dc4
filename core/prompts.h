// What a run says to the technician and asks of them: message boxes, yes/no questions and the
// progress text. The window implements it (answered by the technician, or by the unattended
// answers of a /quiet or /passive run), and tests give steps a fake that records and answers.
#pragma once

#include <string>

namespace setup {

class Prompts {
 public:
  virtual ~Prompts() = default;
  virtual void ShowInfoMessage(const std::wstring& Text) = 0;
  virtual void ShowErrorMessage(const std::wstring& Text) = 0;
  // True when the answer is yes.
  virtual bool ShowQuestionMessage(const std::wstring& Text) = 0;
  virtual void SetProgressText(const std::wstring& Text) = 0;
};

}  // namespace setup
