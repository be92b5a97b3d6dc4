#include "support/setup_harness.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace testing_support {

std::vector<std::string> FilesHolding(const std::filesystem::path& folder, const std::wstring& secret, unsigned ansiCodePage) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  const std::string forms[] = {text::ToUtf8(secret), text::ToUtf16Le(secret), text::ToCodePage(secret, ansiCodePage)};
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string bytes;
    sim::ReadHostFile(it->path(), bytes);
    for (const std::string& f : forms)
      if (bytes.find(f) != std::string::npos) {
        out.push_back(fs::relative(it->path(), folder, ec).string());
        break;
      }
  }
  return out;
}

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
  for (const auto& e : sink_.events)
    for (const auto& f : e.fields)
      if (text::Contains(f.value, kTestPassword))
        ADD_FAILURE() << "the password reached the journal: " << e.type << " " << f.key << "=" << text::ToUtf8(f.value);
  pc_->SetJournal(nullptr);
  if (pc_->Save())
    for (const std::string& file : FilesHolding(pc_->ProfileFolder(), kTestPassword, pc_->AnsiCodePage()))
      ADD_FAILURE() << "the password is in the PC's end state: " << file;
}

setup::TSetupMainForm& Harness::NewForm(std::vector<std::wstring> args) {
  form_ = std::make_unique<setup::TSetupMainForm>(*pc_, settings_, std::move(args));
  form_->SetHost(&host_);
  return *form_;
}

void Harness::Start(std::vector<std::wstring> args) {
  NewForm(std::move(args));
  form_->FormCreate(form_.get());
  if (form_->terminated() || form_->run.UninstallMode) return;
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
