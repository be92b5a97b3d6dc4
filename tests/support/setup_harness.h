// The setup's main window on a simulated PC, with the boxes it shows and answers given in order.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/setup_main.h"
#include "platform/journal.h"
#include "platform/sim/sim_platform.h"
#include "ui/headless/headless_host.h"

namespace testing_support {

struct Box {
  std::wstring icon, caption, text, buttons, answer;
};

// The database password every behaviour test and rehearsal runs with: distinctive, so that a
// leak is found wherever it goes.
inline constexpr const wchar_t* kTestPassword = L"Zq9-Pw!harness-77";
// Where the secret appears in a profile folder's files (UTF-8, UTF-16LE or the ANSI code page),
// as "relative path" lines; empty when nowhere.
std::vector<std::string> FilesHolding(const std::filesystem::path& folder, const std::wstring& secret, unsigned ansiCodePage);

// A main window object on a simulated PC. When it goes, it checks that the test password
// appeared in no journal event and in no file of the PC's end state.
class Harness {
 public:
  explicit Harness(std::unique_ptr<sim::SimPlatform> pc);
  ~Harness();

  sim::SimPlatform& pc() { return *pc_; }
  // Answers for the next boxes, in order (plat::kIdYes ...); boxes beyond get their default.
  void Answer(std::initializer_list<int> ids) { answers_.insert(answers_.end(), ids); }
  // The folder the next folder picker returns (empty optional: cancelled).
  void Browse(std::optional<std::wstring> folder) { browse_ = std::move(folder); }

  // The settings the next NewForm gives the window: the built-in defaults, but an update server
  // address on loopback where nothing listens, so that no test reaches out (change it to serve).
  setup::Settings& settings() { return settings_; }
  // A fresh main window object for the arguments (switches not included).
  setup::TSetupMainForm& NewForm(std::vector<std::wstring> args = {});
  setup::TSetupMainForm& form() { return *form_; }
  // FormCreate, then FormShow unless creation ended the program or chose uninstall mode.
  void Start(std::vector<std::wstring> args = {});

  std::vector<Box> Boxes() const;
  std::vector<plat::JournalEvent> Events(const std::string& type) const { return sink_.OfType(type); }
  // Step events (type "step") with this name and detail.
  bool Logged(const std::wstring& step, const std::wstring& detail) const;
  void ClearEvents() { sink_.events.clear(); }
  // The headless window host the windows are shown in (its onIdle plays the user of a dialog).
  ui::HeadlessHost& host() { return host_; }

 private:
  std::unique_ptr<sim::SimPlatform> pc_;
  plat::Journal journal_;
  plat::MemorySink sink_;
  std::deque<int> answers_;
  std::optional<std::wstring> browse_;
  setup::Settings settings_{.updateServerAddress = L"http://127.0.0.1:1", .databasePassword = kTestPassword};
  ui::HeadlessHost host_;
  std::unique_ptr<setup::TSetupMainForm> form_;
};

}  // namespace testing_support
