#include "support/setup_harness.h"

namespace testing_support {

Harness::Harness(std::unique_ptr<sim::SimPlatform> pc) : pc_(std::move(pc)) {
  journal_.AddSink(&sink_);
  pc_->UseJournal(journal_);
  pc_->onMessageBox = [this](const std::wstring&, const std::wstring&, unsigned flags) {
    if (!answers_.empty()) {
      int a = answers_.front();
      answers_.pop_front();
      return a;
    }
    return sim::DefaultBoxAnswer(flags);
  };
  pc_->onBrowseForFolder = [this](const std::wstring&) { return browse_; };
}

Harness::~Harness() {
  form_.reset();
  pc_->SetJournal(nullptr);
}

setup::TSetupMainForm& Harness::NewForm(std::vector<std::wstring> args) {
  form_ = std::make_unique<setup::TSetupMainForm>(*pc_, setup::Settings{}, std::move(args));
  form_->SetHost(&host_);
  return *form_;
}

void Harness::Start(std::vector<std::wstring> args) {
  NewForm(std::move(args));
  form_->FormCreate(form_.get());
  if (form_->terminated() || form_->UninstallMode) return;
  host_.Show(*form_);
  form_->FormShow(form_.get());
}

std::vector<Box> Harness::Boxes() const {
  std::vector<Box> out;
  for (const auto& e : sink_.OfType("box")) out.push_back({e.Get("icon"), e.Get("caption"), e.Get("text"), e.Get("buttons"), e.Get("answer")});
  return out;
}

bool Harness::Logged(const std::wstring& step, const std::wstring& detail) const {
  for (const auto& e : sink_.OfType("step"))
    if (e.Get("name") == step && e.Get("detail") == detail) return true;
  return false;
}

}  // namespace testing_support
