/*
 * Plays a script's technician against the setup on the simulated PC and writes the recorded events
 * as a transcript and as JSON lines. RunSetup gets the PC and the window host, and both call back
 * into one Rehearsal: Idle performs the next action when a window has nothing to do, Pump performs
 * the due ones while the setup waits, and AnswerBox and ChooseFolder reply on the spot.
 * FollowRestarts then restarts the PC and runs the setup again until no restart is asked for or
 * the limit is met. The script's marks (done, used, ready) last across those runs, so an action
 * performed before a restart is not repeated after it.
 */
#include "rehearse/rehearsal.h"

#include <algorithm>
#include <cwchar>

#include "app/command_line_rules.h"
#include "app/run_setup.h"
#include "core/settings.h"
#include "platform/text.h"

namespace rehearse {

namespace {

std::string U8(const std::wstring& s) { return text::ToUtf8(s); }

// A key as a script names it (the parser lets only these through).
ui::Key KeyNamed(const std::wstring& name) {
  if (name == L"esc") return ui::Key::Escape;
  if (name == L"up") return ui::Key::Up;
  if (name == L"down") return ui::Key::Down;
  // Enter takes whatever is left, so a key name newly let through by the parser would press Enter
  // until it gets its own line here.
  return ui::Key::Enter;
}

// The twelve spaces are the width of the stamp Write prints, so a body stands clear of the stamps.
void PrintIndented(FILE* out, const std::wstring& body) {
  for (const std::wstring& line : text::SplitLines(body)) fprintf(out, "            %s\n", U8(line).c_str());
}

// Fields stay in the event's order, two spaces apart, and empty values are left out: a=1, b empty
// and c=3 give "a=1  c=3".
std::wstring FieldsLine(const plat::JournalEvent& e, std::initializer_list<const char*> skip) {
  std::wstring out;
  for (const auto& f : e.fields) {
    bool skipped = false;
    for (const char* s : skip) skipped = skipped || f.key == s;
    if (skipped || f.value.empty()) continue;
    out += (out.empty() ? L"" : L"  ") + text::FromUtf8(f.key) + L"=" + f.value;
  }
  return out;
}

}  // namespace

// 50 of 200 fills 5 of the 20 cells and reads 25%. More bytes than the total still stop at 20
// cells and 100%, while the count after the bar shows the real number. A total that is zero or no
// number gives an empty bar, no percentage and "?", which also avoids the division by zero.
std::wstring ProgressBarText(const std::wstring& bytes, const std::wstring& of) {
  constexpr int kWidth = 20;
  long long done = std::wcstoll(bytes.c_str(), nullptr, 10), total = std::wcstoll(of.c_str(), nullptr, 10);
  int filled = total > 0 ? static_cast<int>(std::min<long long>(done, total) * kWidth / total) : 0;
  std::wstring bar = L"[" + std::wstring(filled, L'#') + std::wstring(kWidth - filled, L'.') + L"] ";
  if (total > 0) bar += std::to_wstring(std::min<long long>(done, total) * 100 / total) + L"%  ";
  return bar + bytes + L" of " + (total > 0 ? of : L"?") + L" bytes";
}

void TranscriptSink::Write(const plat::JournalEvent& e) {
  char stamp[32];
  // 65042 ms prints as "[    65.042]". Even the largest 64-bit time needs only 23 characters, so
  // the buffer holds it.
  snprintf(stamp, sizeof stamp, "[%6llu.%03llu]", static_cast<unsigned long long>(e.virtualMs / 1000),
           static_cast<unsigned long long>(e.virtualMs % 1000));
  if (e.type == "box") {
    fprintf(out_, "%s BOX (%s) \"%s\"\n", stamp, U8(e.Get("icon")).c_str(), U8(e.Get("caption")).c_str());
    PrintIndented(out_, e.Get("text"));
    // The event does not say who chose the answer, so the source is asked while the line is
    // written. AnswerBox stores it before it returns, so a box has to be recorded after its answer
    // and before the next box.
    std::string by = answerBy_ ? " (" + U8(answerBy_()) + ")" : "";
    fprintf(out_, "            buttons: %s -> answer: %s%s\n", U8(e.Get("buttons")).c_str(), U8(e.Get("answer")).c_str(), by.c_str());
  } else if (e.type == "state") {
    if (e.Find("window")) {
      fprintf(out_, "%s window after: %s\n", stamp, U8(e.Get("after")).c_str());
      PrintIndented(out_, e.Get("window"));
    } else {
      fprintf(out_, "%s state: %s\n", stamp, U8(e.Get("what")).c_str());
    }
  } else if (e.type == "action" && e.Find("line")) {
    // An action is recorded twice by Perform: with its script line when it starts, printed here,
    // and without it when its result is known, printed by the next branch. The test for "line"
    // therefore has to come first.
    fprintf(out_, "%s > %s   (script line %s)\n", stamp, U8(e.Get("what")).c_str(), U8(e.Get("line")).c_str());
  } else if (e.type == "action") {
    fprintf(out_, "%s   %s: %s\n", stamp, U8(e.Get("what")).c_str(), U8(e.Get("result")).c_str());
  } else if (e.type == "progress") {
    fprintf(out_, "%s progress: %s\n", stamp, U8(e.Get("text")).c_str());
  } else if (e.type == "step") {
    fprintf(out_, "%s step %s: %s\n", stamp, U8(e.Get("name")).c_str(), U8(e.Get("detail")).c_str());
  } else if (e.type == "download") {
    std::wstring line = e.Get("method") + L" " + e.Get("address");
    // A method of "-" stands without status, bytes and time, so the line goes straight from the
    // address to the result.
    if (e.Get("method") != L"-") {
      line += L" -> " + e.Get("status") + L", " + e.Get("bytes") + L" bytes, " + e.Get("ms") + L" ms";
      if (!e.Get("range").empty()) line += L", range " + e.Get("range");
    }
    if (e.Get("result") != L"ok") line += L": " + e.Get("result");
    fprintf(out_, "%s download %s\n", stamp, U8(line).c_str());
  } else if (e.type == "transfer") {
    fprintf(out_, "%s bar %s\n", stamp, U8(ProgressBarText(e.Get("bytes"), e.Get("of"))).c_str());
  } else if (e.type == "restart" || e.type == "run") {
    std::wstring extra = e.Get("command").empty() ? e.Get("program") : e.Get("key") + L" \"" + e.Get("name") + L"\" = " + e.Get("command");
    fprintf(out_, "%s ===== %s %s%s\n", stamp, e.type == "run" ? "RUN" : "RESTART", U8(e.Get("what")).c_str(),
            extra.empty() ? "" : ("  " + U8(extra)).c_str());
  } else if (e.type == "plan") {
    fprintf(out_, "%s plan %s: %s\n", stamp, U8(e.Get("step")).c_str(), U8(e.Get("line")).c_str());
  } else if (e.type == "exit") {
    fprintf(out_, "%s program ended, exit code %s\n", stamp, U8(e.Get("code")).c_str());
  } else {
    fprintf(out_, "%s %s: %s\n", stamp, e.type.c_str(), U8(FieldsLine(e, {})).c_str());
  }
  // Each event is flushed, so the transcript is complete up to the last event even if the process
  // dies in the next step.
  fflush(out_);
}

// One event makes one line. out_ is null when --json is not given; main then neither adds this
// sink to the journal nor calls Write.
void JsonLinesSink::Write(const plat::JournalEvent& e) {
  fprintf(out_, "%s\n", plat::FormatEventJson(e).c_str());
  fflush(out_);
}

// The hooks capture this, so the Rehearsal must stay at its address for as long as pc_ or host_
// can still call them.
Rehearsal::Rehearsal(sim::SimPlatform& pc, Script script) : pc_(pc), script_(std::move(script)) {
  pc_.onMessageBox = [this](const std::wstring& t, const std::wstring& c, unsigned f) { return AnswerBox(t, c, f); };
  pc_.onBrowseForFolder = [this](const std::wstring& title) { return ChooseFolder(title); };
  pc_.onPump = [this] { Pump(); };
  host_.onIdle = [this](ui::Form& f) { return Idle(f); };
  host_.onShown = [this](ui::Form& f) {
    // A window shown while another is current counts as a dialog. This relies on form_ being null
    // at the start of a run, which RunOneSetup sees to.
    bool dialog = form_ != nullptr;
    form_ = &f;
    pc_.journal().Record("state", {{"what", dialog ? L"dialog shown: \"" + f.caption + L"\"" : std::wstring(L"window shown")}});
    if (dialog) RecordState(L"the dialog appeared");
  };
  host_.onCreatedHidden = [this](ui::Form& f) {
    form_ = &f;
    pc_.journal().Record("state", {{"what", L"window created, not shown (/quiet)"}});
  };
  // The owner becomes current again, so later actions look for their controls there and not in the
  // closed dialog.
  host_.onModalEnded = [this](ui::Form& owner) {
    form_ = &owner;
    pc_.journal().Record("state", {{"what", L"dialog closed"}});
  };
}

int Rehearsal::RunOneSetup(const std::vector<std::wstring>& setupArgs) {
  int code = setup::RunSetup(pc_, host_, setupArgs, planOnly);
  // The window belonged to the run that has ended. Left in place, it would make the next run's
  // first window look like a dialog, and Pump would fire timers on it.
  form_ = nullptr;
  return code;
}

namespace {
// The settings switches go to every run (the rehearsal's own server and password; they stand for
// its MartSetup.ini); the unattended switches travel in the resume entry itself.
std::vector<std::wstring> SettingsSwitches(const std::vector<std::wstring>& setupArgs) {
  std::vector<std::wstring> switches;
  for (const auto& [name, value] : setup::SplitCommandLine(setupArgs).switches)
    if (setup::IsSettingSwitch(name)) switches.push_back(L"/" + name + L"=" + value);
  return switches;
}
}  // namespace

int Rehearsal::Run(const std::vector<std::wstring>& setupArgs) {
  int code = RunOneSetup(setupArgs);
  return FollowRestarts(SettingsSwitches(setupArgs), code);
}

// This first restart is the technician's and does not count in restarts_, so --max-restarts still
// limits only the restarts the setup asks for. kNoSetupRan goes in as the code and comes back
// unchanged when the logon starts nothing.
int Rehearsal::RunAfterRestart(const std::vector<std::wstring>& setupArgs) {
  std::vector<std::wstring> switches = SettingsSwitches(setupArgs);
  pc_.journal().Record("restart", {{"op", L"technician"}, {"what", L"the technician restarts the PC before anything else (--restart)"}});
  int code = RestartAndResume(switches, kNoSetupRan);
  if (code == kNoSetupRan) pc_.journal().Note(L"the logon started no setup: nothing was rehearsed");
  return FollowRestarts(switches, code);
}

int Rehearsal::FollowRestarts(const std::vector<std::wstring>& switches, int code) {
  while (pc_.RestartAsked()) {
    // With a limit of 3 the PC restarts three times and the fourth request stops the loop; with 0
    // the first request does. The code of the last run is still returned, so a caller has to look
    // at restartLimitReached() before it reads the code as a normal end.
    if (restarts_ >= maxRestarts) {
      restartLimitReached_ = true;
      pc_.journal().Record("restart", {{"op", L"limit"}, {"what", L"the setup asked for restart " + std::to_wstring(restarts_ + 1) +
                                                                      L", more than --max-restarts " + std::to_wstring(maxRestarts) +
                                                                      L" allows: the rehearsal stops, the PC is not restarted"}});
      break;
    }
    ++restarts_;
    code = RestartAndResume(switches, code);
  }
  return code;
}

// Returns the given code when the logon starts no setup, so after a normal run the earlier result
// stands. Only the first start is run; further ones are noted and skipped.
int Rehearsal::RestartAndResume(const std::vector<std::wstring>& switches, int code) {
  bool ran = false;
  for (const sim::SimPlatform::LogonStart& start : pc_.Restart()) {
    if (ran) {
      pc_.journal().Note(L"the logon starts the setup once more (" + start.program + L"): a second copy is not rehearsed");
      continue;
    }
    ran = true;
    std::vector<std::wstring> args = setup::SplitSetupCommandLine(start.arguments);
    // The entry's own arguments come first and the settings switches follow, since the entry does
    // not have to carry the rehearsal's server address or password.
    args.insert(args.end(), switches.begin(), switches.end());
    pc_.SetSetupPath(start.program);
    // The number is one more than the restarts counted: 2 after the first restart the setup asked
    // for, 1 for the run that --restart begins with.
    pc_.journal().Record("run", {{"what", L"run " + std::to_wstring(restarts_ + 1) + L" of the setup, started at the logon by its RunOnce entry"},
                                 {"program", start.program}});
    code = RunOneSetup(args);
  }
  return code;
}

int Rehearsal::AnswerBox(const std::wstring& textIn, const std::wstring& caption, unsigned flags) {
  int answer = sim::DefaultBoxAnswer(flags);
  std::wstring by = L"default answer";
  if (AnswerRule* r = NextAnswerRule(script_, textIn, caption)) {
    r->used = true;
    answer = r->answer;
    by = L"script line " + std::to_wstring(r->line);
  }
  // One box can make several actions ready, and they stay ready after it closes. They are only
  // marked here, because the box still waits for its answer; Pump or Idle performs them later.
  for (Action& a : script_.actions)
    if (!a.done && !a.afterBox.empty() && !a.ready && (text::Contains(textIn, a.afterBox) || text::Contains(caption, a.afterBox))) a.ready = true;
  lastAnswerBy_ = by;
  return answer;
}

// Each rule serves one picker, in the order of the script. A rule without a folder cancels its
// picker, and so does a script with no rule left.
std::optional<std::wstring> Rehearsal::ChooseFolder(const std::wstring&) {
  for (BrowseRule& b : script_.browses) {
    if (b.used) continue;
    b.used = true;
    pc_.journal().Record("action", {{"what", L"folder picker"}, {"result", b.folder.value_or(L"(cancelled)")}});
    return b.folder;
  }
  pc_.journal().Record("action", {{"what", L"folder picker"}, {"result", L"(cancelled: no folder in the script)"}});
  return std::nullopt;
}

// While the setup waits (a program, a download): timers, and actions that are due.
void Rehearsal::Pump() {
  if (form_) host_.FireDueTimers(*form_, pc_.VirtualNow());
  EndHungPrograms();
  // Timers and hung programs are handled even during an action, but no second action may start
  // inside one: it would mix the two in the journal, and its end would clear performing_ while the
  // first still runs.
  if (performing_) return;
  for (Action& a : script_.actions) {
    if (a.done) continue;
    // An action with neither a box nor a time is never due here; it waits for Idle, when the
    // window is free for the user.
    bool due = (!a.afterBox.empty() && a.ready) || (a.atMs && pc_.VirtualNow() >= *a.atMs);
    if (due) Perform(a);
  }
}

// A program that never ends would keep a waiting setup (and the rehearsal) waiting for ever; the
// technician ends what still runs once the setup has waited that long.
void Rehearsal::EndHungPrograms() {
  if (pc_.VirtualNow() < nextHangCheckMs_) return;
  nextHangCheckMs_ = pc_.VirtualNow() + kPatienceMs;
  for (const std::wstring& image : pc_.RunningPrograms()) {
    pc_.journal().Record("action", {{"what", L"end-program " + image}, {"result", L"the technician ends a program that did not end in time"}});
    pc_.EndProgram(image);
  }
}

// Performs at most one action a call and returns true, so the next call looks at the script and
// the restart request afresh. False means that the session is over, through a restart or because
// nothing is left to do.
bool Rehearsal::Idle(ui::Form& form) {
  form_ = &form;
  if (pc_.RestartAsked()) {
    pc_.journal().Record("action", {{"what", L"restart"}, {"result", L"Windows is restarting: the session ends the setup"}});
    return false;
  }
  for (Action& a : script_.actions) {
    if (a.done) continue;
    // An action whose box has not appeared does not hold up those after it. If the box never
    // comes, Unused reports the action at the end.
    if (!a.afterBox.empty() && !a.ready) continue;  // waits for its box
    if (a.atMs && pc_.VirtualNow() < *a.atMs) pc_.Advance(*a.atMs - pc_.VirtualNow());
    Perform(a);
    return true;
  }
  RecordState(L"the script's last action (final state)");
  pc_.journal().Record("action", {{"what", L"close"}, {"result", L"the script has nothing more: the technician closes the window"}});
  return false;
}

void Rehearsal::Perform(Action& a) {
  // Marked before it is performed, so that Pump or Idle, reached from within the action, does not
  // pick it again.
  a.done = true;
  performing_ = true;
  std::wstring result = L"done";
  // Null when there is no window, the action names no control, or the window has none of that
  // name. Only the verbs that work on a control need it.
  ui::Control* c = form_ && !a.control.empty() ? form_->Find(a.control) : nullptr;
  pc_.journal().Record("action", {{"what", a.source}, {"line", std::to_wstring(a.line)}});
  switch (a.verb) {
    case Verb::Wait:
      pc_.Advance(a.waitMs);
      break;
    case Verb::EndProgram:
      result = pc_.EndProgram(a.value) ? L"the program ended" : L"no such program runs";
      break;
    case Verb::Key:
      if (!form_) result = L"no window";
      else if (!form_->UserKey(KeyNamed(a.value))) result = L"the key did nothing";
      break;
    case Verb::Close:
      if (!form_) result = L"no window";
      else if (!form_->systemMenu) result = L"the window has no close box now";
      else form_->Close();
      break;
    default:
      if (!c) result = L"no control named " + a.control;
      else if (!PerformOnControl(a, c, result)) result = L"not possible: " + result;
  }
  performing_ = false;
  pc_.journal().Record("action", {{"what", a.source}, {"result", result}});
  RecordState();
}

// Handles the verbs that act on a control; Perform deals with the others itself. A refusal puts
// its reason into result, which Perform records after "not possible: ".
bool Rehearsal::PerformOnControl(Action& a, ui::Control* c, std::wstring& result) {
  auto refuse = [&result](const wchar_t* why) {
    result = why;
    return false;
  };
  if (!c->Usable()) return refuse(L"the control is disabled or hidden");
  switch (a.verb) {
    case Verb::Tick:
    case Verb::Untick: {
      // The kind is checked before the cast, here and for the list and the edit box, because
      // static_cast checks nothing at run time.
      if (c->kind() != ui::Kind::CheckBox) return refuse(L"not a check box");
      auto* box = static_cast<ui::CheckBox*>(c);
      // A click turns the box over, so ticking a box that is already ticked has to succeed without
      // one.
      if (box->checked() == (a.verb == Verb::Tick)) {
        result = L"already so";
        return true;
      }
      return box->UserClick();
    }
    case Verb::Click:
      return c->UserClick();
    case Verb::Pick: {
      if (c->kind() != ui::Kind::ComboBox) return refuse(L"not a list");
      auto* list = static_cast<ui::ComboBox*>(c);
      return list->UserSelect(ItemIndexOf(*list, a.value)) || refuse(L"no such item");
    }
    case Verb::Type:
      if (c->kind() != ui::Kind::Edit) return refuse(L"not an edit box");
      if (form_) form_->SetFocus(c);  // the technician clicks into the box first
      return static_cast<ui::Edit*>(c)->UserType(a.value);
    default:
      return false;
  }
}

// The item named by its text, or by its index written as a number; -1 for neither.
int ItemIndexOf(const ui::ComboBox& list, const std::wstring& value) {
  // Text is tried before the number, so "2" picks an item that reads "2" if there is one, and
  // otherwise index 2, the third item. The first of several equal texts wins.
  for (size_t i = 0; i < list.items.size(); ++i)
    if (list.items[i] == value) return static_cast<int>(i);
  // At most five digits pass, so std::stoi cannot overflow. The number is not compared with the
  // length of the list.
  bool number = !value.empty() && value.size() < 6 && value.find_first_not_of(L"0123456789") == std::wstring::npos;
  return number ? std::stoi(value) : -1;
}

void Rehearsal::RecordState(const std::wstring& after) {
  if (!form_) return;
  pc_.journal().Record("state", {{"after", after}, {"window", ui::DescribeForm(*form_)}});
}

// Meant for the end of the rehearsal, when the marks are final. Answers come first, then folder
// choices, then actions, so the lines are not in the script's order.
std::vector<std::wstring> Rehearsal::Unused() const {
  std::vector<std::wstring> out;
  for (const auto& r : script_.answers)
    if (!r.used) out.push_back(L"line " + std::to_wstring(r.line) + L": answer never used");
  for (const auto& b : script_.browses)
    if (!b.used) out.push_back(L"line " + std::to_wstring(b.line) + L": folder choice never used");
  for (const auto& a : script_.actions)
    if (!a.done) out.push_back(L"line " + std::to_wstring(a.line) + L": action never performed: " + a.source);
  return out;
}

}  // namespace rehearse
