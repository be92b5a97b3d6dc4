// The database server settings dialog on a simulated PC: the OK rule, the keys, the OK sequence
// with its test connection, and the questions on failure and on closing. The user is played
// through the headless host's idle callback, the database server by a connection double.
#include <gtest/gtest.h>

#include <deque>

#include "db/db_config_form.h"
#include "platform/text.h"
#include "rehearse/rehearsal.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"

using setup::TSetupDBConfigForm;
using testing_support::Harness;

namespace {

// Compared whole with the box text, so the wording and the \r line break must match the dialog's
// question exactly.
const wchar_t kUntested[] = L"입력한 데이터베이스 서버로 접속할 수 없습니다.\r입력한 값을 그냥 적용하시겠습니까?";
// Also turns up as the last box in tests that never mean to close: once their steps run out, the
// close box brings up this question.
const wchar_t kCloseQuestion[] = L"데이터베이스 설정을 하지 않고 종료하시겠습니까?\r\r그냥 종료할 경우 기본값(127.0.0.1 - CorvelMart)으로 설정됩니다.";

// A database server that answers (or not) as the test says. A refusal takes the login timeout
// of virtual time, as an unreachable server does.
struct ServerDouble {
  // Decides both the result of Open and whether ErrorText has anything to say.
  bool answers = true;
  std::wstring error = L"[Microsoft][ODBC SQL Server Driver][DBNETLIB]SQL Server does not exist or access denied.";
  // One entry for each attempt, recorded before the outcome is decided, so an empty list proves
  // that no test connection was tried.
  std::vector<plat::SqlLogin> logins;
  // Refused attempts count in neither number: opened rises on a successful Open, closed on the
  // first Close after it.
  int opened = 0, closed = 0;
  // Runs inside Open, after the login is recorded and before the result is decided. It lets a test
  // look at the dialog while its connection test is still in progress.
  std::function<void()> duringOpen;
};

// The dialog owns the connection it gets from the factory and may destroy it before the test
// looks. What has to outlive the connection is therefore written to the ServerDouble, which is
// held by reference.
class ConnectionDouble : public plat::SqlConnection {
 public:
  ConnectionDouble(ServerDouble& server, sim::SimPlatform& pc) : server_(server), pc_(pc) {}
  bool Open(const plat::SqlLogin& login) override {
    server_.logins.push_back(login);
    if (server_.duringOpen) server_.duringOpen();
    if (!server_.answers) {
      // Seconds to milliseconds: a timeout of 2 moves the simulated clock by 2000 and costs no
      // real waiting. The cast comes first so that the product is computed in 64 bits.
      pc_.Advance(static_cast<uint64_t>(login.loginTimeoutSeconds) * 1000);
      return false;
    }
    ++server_.opened;
    open_ = true;
    return true;
  }
  bool Close() override {
    // A Close on a connection that never opened, or a second Close, leaves the count alone, so a
    // count of 1 means one opened connection was released.
    if (open_) ++server_.closed;
    open_ = false;
    return true;
  }
  bool IsOpen() const override { return open_; }
  // The dialog's test consists of connecting. A statement sent through this double would be
  // reported as failed.
  bool Execute(const std::wstring&) override { return false; }
  // Follows the server's current setting, not the last attempt, so answers has to be set before
  // the dialog is shown.
  std::wstring ErrorText() const override { return server_.answers ? L"" : server_.error; }

 private:
  ServerDouble& server_;
  sim::SimPlatform& pc_;
  bool open_ = false;
};

using Step = std::function<void(TSetupDBConfigForm&)>;

// The main window on a Korean Windows 7 PC, and the dialog over it played by a list of steps;
// when the steps are used up the user closes the dialog with its close box.
struct DialogRun {
  // Declared first so that it is destroyed last: the dialog takes its platform, settings and host
  // from the harness's form and must go before them.
  Harness h{simtest::MachineBuilder().Win7Sp1().Korean().Open()};
  ServerDouble server;
  std::unique_ptr<TSetupDBConfigForm> dialog;
  std::deque<Step> steps;
  int idleCalls = 0;

  // The order matters: the main form has to exist and be shown before the dialog can be built from
  // it. The lambdas below keep this, so a DialogRun must stay where it was constructed.
  DialogRun() {
    h.NewForm();
    h.host().Show(h.form());
    dialog = std::make_unique<TSetupDBConfigForm>(h.form().platform(), h.form().settings(), h.form().host());
    // A fresh connection for each request, but all of them report to the same ServerDouble, so the
    // counts add up over the whole run.
    dialog->ConnectionFactory = [this] { return std::make_unique<ConnectionDouble>(server, h.pc()); };
    // Plays one step per idle call and returns true after it. Whatever a step sets off has
    // therefore been handled by the loop before the next step looks. False says that the user has
    // nothing left to do.
    h.host().onIdle = [this](ui::Form& f) {
      EXPECT_EQ(&f, dialog.get()) << "the dialog's loop runs while it is shown";
      ++idleCalls;
      if (steps.empty()) return false;
      // Taken out of the queue before it runs, so the closure stays alive in s whatever happens to
      // the queue meanwhile.
      Step s = std::move(steps.front());
      steps.pop_front();
      s(*dialog);
      return true;
    };
  }

  // Fills the public fields first, because the dialog loads its boxes from them when shown. Blocks
  // until the dialog ends and returns true when it was confirmed, false when it was cancelled; the
  // fields then hold the result.
  bool Show(const std::wstring& ip, const std::wstring& name, std::vector<Step> play) {
    dialog->DBIP = ip;
    dialog->DBName = name;
    steps.assign(play.begin(), play.end());
    return dialog->ShowModal();
  }

  // Holds the text of every box shown, in order, error boxes included. Comparing the whole list
  // therefore also proves that no further box appeared.
  std::vector<std::wstring> Questions() const {
    std::vector<std::wstring> out;
    for (const auto& b : h.Boxes()) out.push_back(b.text);
    return out;
  }
};

// Replaces the content of the box instead of adding to it: an empty text clears it. The edit is
// named by a member pointer because the step is built before it is given a dialog. A failing
// ASSERT leaves this step only, not the test.
Step Type(ui::Edit* TSetupDBConfigForm::*edit, const std::wstring& text) {
  return [edit, text](TSetupDBConfigForm& d) {
    d.SetFocus(d.*edit);
    ASSERT_TRUE((d.*edit)->UserType(text));
  };
}
// The key goes to the form and so acts on whichever control has the focus; set the focus in an
// earlier step where it matters.
Step Press(ui::Key key) {
  return [key](TSetupDBConfigForm& d) { d.UserKey(key); };
}
Step Click(ui::Button* TSetupDBConfigForm::*button) {
  return [button](TSetupDBConfigForm& d) { (d.*button)->UserClick(); };
}
// Returns its argument unchanged; the name marks a step that observes or prepares. As a step it
// gets its own idle turn and sees the state the previous step left behind.
Step Check(std::function<void(TSetupDBConfigForm&)> f) { return f; }

}  // namespace

// Two separate rules: OK is enabled as soon as both texts have a character, while blankness is
// judged after trimming. Three blanks as the server thus give an enabled OK and a blank entry, the
// case the dialog has to catch when OK is pressed.
TEST(DBConfigRules, OKEnabledAndBlankEntries) {
  struct Case {
    const char* what;
    std::wstring server, database;
    bool okEnabled, serverBlank;
  } cases[] = {
      {"both filled", L"127.0.0.1", L"CorvelMart", true, false},
      {"no server", L"", L"CorvelMart", false, true},
      {"no database", L"127.0.0.1", L"", false, false},
      {"three blanks count as text but are blank", L"   ", L"CorvelMart", true, true},
      {"tab and control characters are blank", L"\t\x01\r\n ", L"x", true, true},
      {"a name between blanks is no blank", L"  SHOP1  ", L"x", true, false},
      {"a full-width space is a character, as trimming leaves it", L"\x3000", L"x", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(setup::DBConfigOKEnabled(c.server, c.database), c.okEnabled) << c.what;
    // The server alone is tested for blankness, which is why the row without a database expects
    // false here.
    EXPECT_EQ(setup::BlankEntry(c.server), c.serverBlank) << c.what;
  }
}

// The dialog is never shown here, so everything checked comes from its construction.
TEST(DBConfigForm, CreatedWithCaptionsTabOrderAndOKDisabled) {
  DialogRun run;
  TSetupDBConfigForm& d = *run.dialog;
  EXPECT_EQ(d.caption, L"데이터베이스 설정");
  EXPECT_EQ(d.DBIPLabel->caption, L"서버 이름");
  EXPECT_EQ(d.DBNameLabel->caption, L"ＤＢ 이름");
  EXPECT_EQ(d.OKButton->caption, L"확인");
  EXPECT_EQ(d.CancelButton->caption, L"취소");
  EXPECT_FALSE(d.OKButton->enabled);
  d.OKButton->enabled = true;  // the tab order as it is once OK may be pressed
  std::vector<ui::Control*> order = d.TabOrder();
  EXPECT_EQ(order, (std::vector<ui::Control*>{d.DBIPEdit, d.DBNameEdit, d.OKButton, d.CancelButton}));
  EXPECT_EQ(d.defaultButton, d.OKButton);
  EXPECT_EQ(d.cancelButton, d.CancelButton);
}

TEST(DBConfigForm, EnterInTheServerBoxPressesOKAndTheTestUsesPort4171AsTheApplicationLogin) {
  DialogRun run;
  // A port that differs from the expected 4171, so the check below fails if the dialog took the
  // probed one.
  run.h.form().probe.SQLPort = L"1433";
  bool busyDuringTest = false;
  run.server.duringOpen = [&] {
    TSetupDBConfigForm& d = *run.dialog;
    // Has to be read from inside Open: by the time Show returns, the cursor and buttons have left
    // this state.
    busyDuringTest = d.waitCursor && !d.OKButton->enabled && !d.CancelButton->enabled;
  };
  bool ok = run.Show(L"127.0.0.1", L"CorvelMart",
                     {Check([](TSetupDBConfigForm& d) {
                        EXPECT_TRUE(d.OKButton->enabled) << "both boxes filled at showing";
                        EXPECT_EQ(d.focused(), d.DBIPEdit);
                      }),
                      Press(ui::Key::Enter)});
  EXPECT_TRUE(ok);
  // ASSERT, because the next line indexes the list.
  ASSERT_EQ(run.server.logins.size(), 1u);
  const plat::SqlLogin& login = run.server.logins[0];
  EXPECT_EQ(login.host, L"127.0.0.1");
  EXPECT_EQ(login.port, 4171);
  EXPECT_EQ(login.database, L"CorvelMart");
  EXPECT_FALSE(login.windowsAuthentication);
  EXPECT_EQ(login.user, L"zividu");
  EXPECT_EQ(login.password, testing_support::kTestPassword);
  EXPECT_EQ(login.loginTimeoutSeconds, 2);
  EXPECT_TRUE(busyDuringTest) << "wait cursor and both buttons disabled while the test runs";
  // Closed counts opened connections only, so this shows both that the connection succeeded and
  // that it was released.
  EXPECT_EQ(run.server.closed, 1) << "the dialog's connection is closed after the test";
  EXPECT_FALSE(run.dialog->waitCursor);
  EXPECT_TRUE(run.Questions().empty());
}

TEST(DBConfigForm, TypedValuesComeBackAsTypedAfterATestThatPasses) {
  DialogRun run;
  // Both boxes start empty and OK disabled, so the two typing steps must come before the click.
  bool ok = run.Show(L"", L"", {Type(&TSetupDBConfigForm::DBIPEdit, L"192.168.0.10"),
                                Type(&TSetupDBConfigForm::DBNameEdit, L"가게DB_2"),
                                Click(&TSetupDBConfigForm::OKButton)});
  EXPECT_TRUE(ok);
  EXPECT_EQ(run.dialog->DBIP, L"192.168.0.10");
  EXPECT_EQ(run.dialog->DBName, L"가게DB_2");
  ASSERT_EQ(run.server.logins.size(), 1u);
  EXPECT_EQ(run.server.logins[0].host, L"192.168.0.10") << "the server goes to the test as typed";
}

// The installed programs put the server into a connection string and the name into SQL: the
// dialog takes only what /dbserver= and /dbname= take, and names the field it refuses.
TEST(DBConfigForm, ValuesThatCouldChangeAConnectionStringOrAStatementAreRefused) {
  // One table for both outcomes: a null field selects the accepting branch below, and such a row's
  // focus is null too and is not used there.
  struct Case {
    const char* what;
    std::wstring server, database;
    const wchar_t* field;  // null: accepted
    ui::Edit* TSetupDBConfigForm::*focus;
  } cases[] = {
      {"a connection string's separator in the server", L"10.0.0.5;Trusted_Connection=yes", L"CorvelMart", L"서버 이름",
       &TSetupDBConfigForm::DBIPEdit},
      {"a statement in the name", L"127.0.0.1", L"x]';--", L"ＤＢ 이름", &TSetupDBConfigForm::DBNameEdit},
      {"an instance name", L"POS-BACK\\SQLEXPRESS", L"CorvelMart", L"서버 이름", &TSetupDBConfigForm::DBIPEdit},
      {"a blank before the address", L" 192.168.0.10", L"CorvelMart", L"서버 이름", &TSetupDBConfigForm::DBIPEdit},
      {"a brace in the name", L"127.0.0.1", L"Mart}", L"ＤＢ 이름", &TSetupDBConfigForm::DBNameEdit},
      {"both bad: the server first", L"db;x", L"x'", L"서버 이름", &TSetupDBConfigForm::DBIPEdit},
      {"a host name and a Hangul name", L"pos-back.store", L"가게DB", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    DialogRun run;
    // In the order of the boxes: OK dismisses the refusal, Yes lets the dialog close after the
    // last step. An accepted row shows no box and uses neither.
    run.h.Answer({plat::kIdOk, plat::kIdYes});
    ui::Control* focusAfter = nullptr;
    bool stillOpen = false;
    bool ok = run.Show(c.server, c.database,
                       {Click(&TSetupDBConfigForm::OKButton), Check([&](TSetupDBConfigForm& d) {
                          focusAfter = d.focused();
                          stillOpen = !d.closeRequested();
                        })});
    if (!c.field) {
      EXPECT_TRUE(ok) << c.what;
      EXPECT_EQ(run.dialog->DBIP, c.server) << c.what;
      EXPECT_EQ(run.server.logins.size(), 1u) << c.what;
      EXPECT_TRUE(run.Questions().empty()) << c.what;
      continue;
    }
    EXPECT_FALSE(ok) << c.what;
    EXPECT_TRUE(stillOpen) << c.what << ": the dialog stays";
    EXPECT_EQ(focusAfter, (run.dialog.get()->*c.focus)) << c.what;
    EXPECT_TRUE(run.server.logins.empty()) << c.what << ": no test connection";
    std::vector<testing_support::Box> boxes = run.h.Boxes();
    ASSERT_EQ(boxes.size(), 2u) << c.what << ": the refusal, then the close question";
    // Looks only for the field name in quotes, such as '서버 이름', and leaves the rest of the wording
    // free.
    EXPECT_NE(boxes[0].text.find(std::wstring(L"'") + c.field + L"'"), std::wstring::npos) << c.what << ": " << text::ToUtf8(boxes[0].text);
    EXPECT_EQ(boxes[0].icon, L"error") << c.what;
    EXPECT_EQ(boxes[0].caption, L"데이터베이스 설정") << c.what;
    EXPECT_EQ(boxes[1].text, kCloseQuestion) << c.what;
    EXPECT_EQ(run.dialog->DBIP, c.server) << c.what << ": the fields keep what they were given";
  }
}

// Traced: both boxes empty gives false, S alone false, S and D true, and clearing the server box
// false again.
TEST(DBConfigForm, OKFollowsBothBoxes) {
  DialogRun run;
  std::vector<bool> seen;
  // The step is copied into the list four times; the copies share the vector through the reference
  // and append to it in order.
  auto note = Check([&seen](TSetupDBConfigForm& d) { seen.push_back(d.OKButton->enabled); });
  run.Show(L"", L"", {note, Type(&TSetupDBConfigForm::DBIPEdit, L"S"), note, Type(&TSetupDBConfigForm::DBNameEdit, L"D"), note,
                      Type(&TSetupDBConfigForm::DBIPEdit, L""), note});
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, false}));
}

TEST(DBConfigForm, ABlankEntryOnlyMovesTheFocus) {
  struct Case {
    const char* what;
    std::wstring server, database;
    ui::Edit* TSetupDBConfigForm::*focus;
  } cases[] = {
      {"server of three blanks", L"   ", L"CorvelMart", &TSetupDBConfigForm::DBIPEdit},
      {"database of a tab", L"127.0.0.1", L"\t", &TSetupDBConfigForm::DBNameEdit},
      {"both blank: the server first", L" ", L" ", &TSetupDBConfigForm::DBIPEdit},
  };
  for (const auto& c : cases) {
    DialogRun run;
    ui::Control* focusAfter = nullptr;
    bool stillOpen = false;
    // The focus is first moved to the Cancel button. Otherwise the server box might have had it
    // from the start and the check would prove nothing.
    run.Show(c.server, c.database,
             {Check([](TSetupDBConfigForm& d) { d.SetFocus(d.CancelButton); }), Click(&TSetupDBConfigForm::OKButton),
              Check([&](TSetupDBConfigForm& d) {
                focusAfter = d.focused();
                stillOpen = !d.closeRequested();
              })});
    EXPECT_EQ(focusAfter, (run.dialog.get()->*c.focus)) << c.what;
    EXPECT_TRUE(stillOpen) << c.what;
    EXPECT_TRUE(run.server.logins.empty()) << c.what << ": no test connection";
    // The single box comes from the closing after the last step, so the blank entry itself was
    // turned down silently.
    EXPECT_EQ(run.Questions(), std::vector<std::wstring>{kCloseQuestion}) << c.what << ": no box but the final close";
  }
}

TEST(DBConfigForm, AServerThatDoesNotAnswerAsksWhetherToApplyTheValuesUntested) {
  // Yes: the values are taken untested, after the 2-second login timeout.
  {
    DialogRun run;
    run.server.answers = false;
    run.h.Answer({plat::kIdYes});
    // The double moves the virtual clock by the login timeout, so the difference below must be
    // exactly 2 x 1000 ms: one attempt, and no time spent by the dialog itself.
    uint64_t before = run.h.pc().VirtualNow();
    bool ok = run.Show(L"127.0.0.1", L"CorvelMart", {Type(&TSetupDBConfigForm::DBIPEdit, L"POS-BACK"), Press(ui::Key::Enter)});
    EXPECT_TRUE(ok);
    EXPECT_EQ(run.dialog->DBIP, L"POS-BACK");
    EXPECT_EQ(run.h.pc().VirtualNow() - before, 2000u);
    std::vector<testing_support::Box> boxes = run.h.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kUntested);
    EXPECT_EQ(boxes[0].caption, L"데이터베이스 설정") << "the dialog's own caption, not the setup's";
    EXPECT_EQ(boxes[0].buttons, L"yesno");
    EXPECT_EQ(boxes[0].icon, L"question");
  }
  // No: the dialog stays with the focus in the server box, buttons enabled, connection closed;
  // then Esc and Yes to the close question end it as Cancel with the fields as given.
  {
    DialogRun run;
    run.server.answers = false;
    // No answers the question about untested values, Yes the close question that Esc brings up.
    // Swapped, the first box would accept the values and the dialog would end with OK.
    run.h.Answer({plat::kIdNo, plat::kIdYes});
    bool stayed = false;
    bool ok = run.Show(L"127.0.0.1", L"CorvelMart",
                       {Type(&TSetupDBConfigForm::DBIPEdit, L"10.0.0.99"), Type(&TSetupDBConfigForm::DBNameEdit, L"Other"),
                        Press(ui::Key::Enter), Check([&](TSetupDBConfigForm& d) {
                          stayed = !d.closeRequested() && d.focused() == d.DBIPEdit && d.OKButton->enabled &&
                                   d.CancelButton->enabled && !d.waitCursor && d.DBIPEdit->caption == L"10.0.0.99";
                        }),
                        Press(ui::Key::Escape)});
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(ok);
    EXPECT_EQ(run.dialog->DBIP, L"127.0.0.1");
    EXPECT_EQ(run.dialog->DBName, L"CorvelMart");
    EXPECT_EQ(run.Questions(), (std::vector<std::wstring>{kUntested, kCloseQuestion}));
    EXPECT_EQ(run.server.opened, 0);
  }
}

TEST(DBConfigForm, EveryCloseWithoutOKAsksAndNoKeepsTheDialog) {
  struct Case {
    const char* what;
    Step close;
  } cases[] = {
      {"Esc", Press(ui::Key::Escape)},
      {"Cancel button", Click(&TSetupDBConfigForm::CancelButton)},
      {"close box", Check([](TSetupDBConfigForm& d) { d.Close(); })},
  };
  for (const auto& c : cases) {
    DialogRun run;
    // The first close is refused and the second confirmed, so the same way of closing is seen with
    // both outcomes.
    run.h.Answer({plat::kIdNo, plat::kIdYes});
    bool stayed = false;
    bool ok = run.Show(L"127.0.0.1", L"CorvelMart",
                       {c.close, Check([&](TSetupDBConfigForm& d) {
                          // A refused close must leave no modal result behind, and the boxes must
                          // keep their text.
                          stayed = !d.closeRequested() && d.modalResult == ui::ModalResult::None && d.DBIPEdit->caption == L"127.0.0.1" &&
                                   d.DBNameEdit->caption == L"CorvelMart";
                        }),
                        c.close});
    EXPECT_TRUE(stayed) << c.what;
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(run.Questions(), (std::vector<std::wstring>{kCloseQuestion, kCloseQuestion})) << c.what;
    // Three steps and two questions: an empty queue shows that the run got past the refused close
    // to the second one.
    EXPECT_TRUE(run.steps.empty()) << c.what << ": the second close ended the dialog";
  }
}

TEST(DBConfigForm, KeysMoveTheFocusAndEnterPressesOKOnlyWhileItIsEnabled) {
  struct Case {
    const char* what;
    std::wstring server, database;
    ui::Edit* TSetupDBConfigForm::*from;
    ui::Key key;
    // A name, because the target may be an edit or a button and their member pointers have
    // different types.
    const wchar_t* focusAfter;  // name of the control
  } cases[] = {
      {"Down in the server box", L"", L"", &TSetupDBConfigForm::DBIPEdit, ui::Key::Down, L"DBNameEdit"},
      {"Enter in the server box while OK is disabled", L"S", L"", &TSetupDBConfigForm::DBIPEdit, ui::Key::Enter, L"DBNameEdit"},
      {"Up in the database box", L"S", L"", &TSetupDBConfigForm::DBNameEdit, ui::Key::Up, L"DBIPEdit"},
      {"Up in the server box wraps to the last button", L"S", L"", &TSetupDBConfigForm::DBIPEdit, ui::Key::Up, L"CancelButton"},
      {"Down in the database box skips the disabled OK", L"", L"", &TSetupDBConfigForm::DBNameEdit, ui::Key::Down, L"CancelButton"},
      {"Down in the database box reaches an enabled OK", L"S", L"D", &TSetupDBConfigForm::DBNameEdit, ui::Key::Down, L"OKButton"},
  };
  for (const auto& c : cases) {
    DialogRun run;
    std::wstring focus;
    run.Show(c.server, c.database,
             {Check([&](TSetupDBConfigForm& d) { d.SetFocus(d.*c.from); }), Press(c.key),
              Check([&](TSetupDBConfigForm& d) { focus = d.focused() ? d.focused()->name() : L"(none)"; })});
    EXPECT_EQ(focus, c.focusAfter) << c.what;
    // Matters for the Enter row: with OK disabled, the key moves on to the database box, as Down
    // does, and starts no connection.
    EXPECT_TRUE(run.server.logins.empty()) << c.what << ": OK was not pressed";
  }
}

TEST(DBConfigForm, TheTestIsLoggedWithoutThePassword) {
  // The harness looks for the test password in every journal event when it goes; the dialog's
  // log line names the server, database, user and the driver's message.
  DialogRun run;
  run.server.answers = false;
  run.h.Answer({plat::kIdNo, plat::kIdYes});
  run.Show(L"127.0.0.1", L"CorvelMart", {Press(ui::Key::Enter)});
  // Host and port are joined by a comma, and the line ends with the driver's text, which the
  // double returns because it refuses the login.
  EXPECT_TRUE(run.h.Logged(L"TestConnection", L"server 127.0.0.1,4171, database CorvelMart, user zividu: failed: " + run.server.error));
}

TEST(DBConfigForm, TheExampleScriptFillsAndConfirmsTheDialog) {
  std::string bytes;
  ASSERT_TRUE(sim::ReadHostFile(std::filesystem::path(SOURCE_DIR) / "examples/scripts/database-server.txt", bytes));
  rehearse::Script script;
  std::wstring error;
  ASSERT_TRUE(rehearse::ParseScript(text::FromUtf8(bytes), script, error)) << text::ToUtf8(error);

  // Built by hand instead of with DialogRun, because the user is played here by the rehearsal's
  // host and its script, not by a list of steps.
  auto pc = simtest::MachineBuilder().Win7Sp1().Korean().Open();
  plat::Journal journal;
  plat::MemorySink sink;
  journal.AddSink(&sink);
  // Attached before anything is shown, so the journal also has the main window's state event, the
  // first one expected below.
  pc->UseJournal(journal);
  rehearse::Rehearsal rehearsal(*pc, std::move(script));
  setup::Settings settings{.updateServerAddress = L"http://127.0.0.1:1", .databasePassword = testing_support::kTestPassword};
  setup::TSetupMainForm form(*pc, settings, {});
  form.SetHost(&rehearsal.host());
  rehearsal.host().Show(form);

  ServerDouble server;
  // With a refusing server, ShowModal returns true only if the script also answers the question
  // about untested values with Yes.
  server.answers = false;
  TSetupDBConfigForm dialog(form.platform(), form.settings(), form.host());
  dialog.ConnectionFactory = [&] { return std::make_unique<ConnectionDouble>(server, *pc); };
  dialog.DBIP = L"127.0.0.1";
  dialog.DBName = L"CorvelMart";
  EXPECT_TRUE(dialog.ShowModal());
  // Differs from the address set above, so it must have come from the script; the database name
  // comes back unchanged.
  EXPECT_EQ(dialog.DBIP, L"192.168.0.20");
  EXPECT_EQ(dialog.DBName, L"CorvelMart");
  EXPECT_EQ(server.logins.size(), 1u);
  // A script entry that never came to use would be listed here, so the example holds nothing the
  // dialog does not ask for.
  EXPECT_TRUE(rehearsal.Unused().empty());
  std::vector<std::wstring> states;
  for (const auto& e : sink.OfType("state"))
    if (e.Find("what")) states.push_back(e.Get("what"));
  EXPECT_EQ(states, (std::vector<std::wstring>{L"window shown", L"dialog shown: \"데이터베이스 설정\"", L"dialog closed"}));
  // The journal and its sink are declared after the PC and destroyed before it, so the PC has to
  // let go of them first.
  pc->SetJournal(nullptr);
}
