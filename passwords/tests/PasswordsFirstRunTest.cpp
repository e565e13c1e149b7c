// The passwords first run's rule, memory and model on in-memory defaults: the order of the
// rule's reasons, an answer that never replaces "done", and the model's steps, endings,
// browser readings and log lines (counts grouped, singular nouns, each line once).
#include "passwords/firstrun/PasswordsFirstRun.hpp"

#include <gtest/gtest.h>

#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

using Answer = PasswordsFirstRunMemory::Answer;
using Step = PasswordsFirstRunModel::Step;
using Skip = PasswordsFirstRunRule::Skip;
using Moment = PasswordsFirstRunRule::Moment;
using Safari = PasswordsBrowsersStatus::Safari;
using Chrome = PasswordsBrowsersStatus::Chrome;

// The baseline in which no reason to skip holds: a vault, one code, and the first run over at
// launch, with the other fields at their defaults. The rule test starts each row from a fresh
// copy, so a skip there comes from that row's own change.
Moment passing() {
  Moment m;
  m.vault = true;
  m.codes = 1;
  m.firstRunOverAtLaunch = true;
  return m;
}

// A row passes when the rule names the expected kind and its exact sentence. Several rows break
// more than one condition at once to pin the order. The second row is shown, answered done and
// without a vault, and must still say shown.
TEST(PasswordsFirstRunRule, GivesTheFirstReasonThatHolds) {
  struct Case {
    std::function<void(Moment&)> change;
    std::optional<Skip::Kind> kind;
    std::string reason;
  };
  // The rows stand in the order in which the rule is expected to test its reasons. Overlapping
  // rows pair a reason with a later one: putAway with no codes gives answered, firstRunNotOver and
  // tourHolds each win over byHover, and busy wins over otherDisplay. A new reason needs a row
  // here and, where it can coincide with another, a second condition in one of them.
  const std::vector<Case> cases{
      {[](Moment&) {}, std::nullopt, ""},
      {[](Moment& m) { m.shown = true, m.answer = Answer::done, m.vault = false; }, Skip::Kind::shown,
       "it was already shown on this Mac; Settings › Passwords and codes offers it"},
      {[](Moment& m) { m.answer = Answer::putAway, m.codes = 0; }, Skip::Kind::answered,
       "it was already answered on this Mac (put away)"},
      {[](Moment& m) { m.vault = false; }, Skip::Kind::noVault, "no Passwords vault is running"},
      {[](Moment& m) { m.codes = 0; }, Skip::Kind::noCodes,
       "this Mac has no codes; Settings › Passwords and codes offers it"},
      {[](Moment& m) { m.firstRunOverAtLaunch = false, m.byHover = true; }, Skip::Kind::firstRunNotOver,
       "Halvo's first run was not over when this launch began; it waits for a later launch"},
      {[](Moment& m) { m.firstRunActive = true; }, Skip::Kind::firstRunActive, "Halvo's first run is under way"},
      {[](Moment& m) { m.tourHolds = true, m.byHover = true; }, Skip::Kind::tourHolds,
       "the tour, its offer or You're set is on the notch; it waits for an open after it"},
      {[](Moment& m) { m.byHover = true; }, Skip::Kind::byHover,
       "this open was a hover glance; it waits for an open somebody meant"},
      {[](Moment& m) { m.agentWaiting = true; }, Skip::Kind::agentWaiting,
       "an agent's question is waiting; it waits for the next open"},
      {[](Moment& m) { m.busy = "the Music screen", m.otherDisplay = true; }, Skip::Kind::busy,
       "this open already shows the Music screen; it waits for the next open"},
      {[](Moment& m) { m.otherDisplay = true; }, Skip::Kind::otherDisplay, "it is up on another display's notch"},
  };
  for (const auto& c : cases) {
    auto m = passing();
    c.change(m);
    const auto skip = PasswordsFirstRunRule::skip(m);
    // This has to stop the test rather than just report, because both optionals are dereferenced
    // below. The first row expects no skip and leaves through the continue.
    ASSERT_EQ(skip.has_value(), c.kind.has_value()) << c.reason;
    if (!skip) continue;
    EXPECT_EQ(skip->kind, *c.kind);
    EXPECT_EQ(skip->reason(), c.reason);
  }
}

// Holds what the models of one test share. The defaults live as long as the test, so what one
// model records is there for the next one built by make(), and lines and calls go on growing until
// a test clears them. The loop is built from the clock, so the clock must stay declared first.
class FirstRunTest : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines, calls;
  // In the order the finishing log line gives them: offer on, fill off, save on, breach check off.
  // The alternating values would show two switches swapped in that line.
  PasswordsSetupSwitches switches{true, false, true, false};

  // The default counts test the wording of the shown line: 1 must give "1 code" in the singular
  // and 1234 must give "1,234 logins" with its separator. Two other devices and this Mac make the
  // "3 devices" of the sync line.
  PasswordsFirstRunFacts facts(std::int64_t codes = 1, std::int64_t logins = 1234) {
    PasswordsFirstRunFacts f;
    f.counts.codes = codes;
    f.counts.logins = logins;
    f.codeTitles = {"GitHub"};
    f.sync.kind = PasswordsFirstRunSync::Case::on;
    f.sync.thisMac = "Studio";
    f.sync.others = {{"Ann's iPhone", PasswordsDeviceKind::iPhone, std::nullopt}, {"iPad", PasswordsDeviceKind::iPad, std::nullopt}};
    return f;
  }
  // Builds a model over the fixture's defaults with recording callbacks in place of the real
  // actions. The two flags decide whether the model has a Safari row and an Apple AutoFill step.
  // The callbacks hold the fixture's this pointer, so a model must not outlive its test.
  std::unique_ptr<PasswordsFirstRunModel> make(PasswordsFirstRunFacts f, bool safari = true, bool appleAutoFill = true) {
    PasswordsFirstRunModel::Seams s;
    s.safariLive = safari;
    s.appleAutoFillLive = appleAutoFill;
    // Makes a callback that records one word when it is called. The inner lambda copies the word,
    // because the outer call's parameter is gone by the time the model uses the callback.
    auto note = [this](std::string what) { return [this, what] { calls.push_back(what); }; };
    s.openSafariSettings = note("safari");
    s.openChromeStore = note("store");
    s.openChrome = note("chrome");
    s.openAccessibility = note("accessibility");
    // Unlike the other actions this one answers. The model keeps the answer in appleAutoFillOpened
    // and words its log line by it, so settingsOnly leads to the line about the refused link.
    s.openAppleAutoFill = [this] {
      calls.push_back("autofill");
      return PasswordsAppleAutoFillOpen::settingsOnly;
    };
    s.turnOnSync = note("sync");
    s.signIn = note("sign in");
    s.openImport = note("import");
    // The switches are fetched through a call, so a model that asks later gets the fixture's value
    // at that moment and not the one from when it was built.
    s.switches = [this] { return switches; };
    s.close = note("close");
    s.log = [this](const std::string& line) { lines.push_back(line); };
    return std::make_unique<PasswordsFirstRunModel>(PasswordsFirstRunMemory(*defaults), std::move(f), std::move(s));
  }
  // Reads the raw text past PasswordsFirstRunMemory, so the tests see the stored spelling itself
  // and not what the memory makes of it.
  std::optional<std::string> storedAnswer() const {
    return defaults->stringForKey(PasswordsFirstRunMemory::answerKey);
  }
};

// The sequence is unknown text, putAway, done, notNow. The unknown text does not block a first
// answer, putAway may be replaced by done, and after done a weaker answer leaves the stored text
// as it was.
TEST_F(FirstRunTest, AnAnswerNeverReplacesDone) {
  PasswordsFirstRunMemory memory(*defaults);
  defaults->set(PasswordsFirstRunMemory::answerKey, std::string("later"));
  EXPECT_FALSE(memory.answer()) << "an unknown text reads as no answer";
  memory.record(Answer::putAway);
  EXPECT_EQ(memory.answer(), Answer::putAway);
  memory.record(Answer::done);
  EXPECT_EQ(storedAnswer(), "done");
  memory.record(Answer::notNow);
  EXPECT_EQ(storedAnswer(), "done");
}

// Both keys are given the same value, so each row shows how strictly each reader takes it. An
// answer must match its text exactly, in letter case and spaces too, and shown must be a real
// Bool: the number 1 and the text "true" both read as not shown.
TEST_F(FirstRunTest, StoredValuesOfAnotherShapeReadAsNothing) {
  PasswordsFirstRunMemory memory(*defaults);
  struct Case {
    const char* name;
    platform::PlistValue stored;
    std::optional<Answer> answer;
    bool shown;  // the same value under the shown key
  };
  const std::vector<Case> cases{
      {"the raw text", platform::PlistValue(std::string("put away")), Answer::putAway, false},
      {"another letter case", platform::PlistValue(std::string("Done")), std::nullopt, false},
      {"a space more", platform::PlistValue(std::string("not now ")), std::nullopt, false},
      {"a Bool", platform::PlistValue(true), std::nullopt, true},
      {"a number", platform::PlistValue(std::int64_t{1}), std::nullopt, false},
      {"a text that reads true", platform::PlistValue(std::string("true")), std::nullopt, false},
  };
  for (const auto& c : cases) {
    defaults->set(PasswordsFirstRunMemory::answerKey, c.stored);
    defaults->set(PasswordsFirstRunMemory::shownKey, c.stored);
    EXPECT_EQ(memory.answer(), c.answer) << c.name;
    EXPECT_EQ(memory.shown(), c.shown) << c.name;
  }
  // Shown over a value of another shape writes the Bool.
  make(facts())->markShown();
  // The value under this key before the call was the last row's text "true", which memory.shown()
  // had just read as false.
  EXPECT_EQ(defaults->boolForKey(PasswordsFirstRunMemory::shownKey), true);
}

// One walk from the first step to the end, with repeated and misplaced calls mixed in. The exact
// lists at the bottom show which of them did something: a call that should be ignored would add a
// line or an action there.
TEST_F(FirstRunTest, WalksTheStepsAndFinishesOnce) {
  auto m = make(facts());
  m->markShown();
  m->markShown();
  EXPECT_EQ(defaults->boolForKey(PasswordsFirstRunMemory::shownKey), true);
  m->go(Step::sync);
  // Going to the step already on the card is no new arrival, so it must not log the sync line
  // again.
  m->go(Step::sync);
  m->skipBrowsers();  // not on the browsers step: nothing
  m->next();
  EXPECT_EQ(m->step.peek(), Step::browsers);
  // Going back arrives at sync anew, and that logs the sync line a second time. Together with the
  // first go() this accounts for the two equal lines in the expected list.
  m->back();
  EXPECT_EQ(m->step.peek(), Step::sync);
  m->next();
  m->skipBrowsers();
  EXPECT_EQ(m->step.peek(), Step::appleAutoFill);
  m->openAppleAutoFill();
  EXPECT_EQ(m->appleAutoFillOpened.peek(), PasswordsAppleAutoFillOpen::settingsOnly);
  m->skipAppleAutoFill();
  EXPECT_EQ(m->step.peek(), Step::done);
  m->next();  // from done: finish
  // The next() above has already ended the model, so neither this finish() nor the go() after it
  // may act. The step stays done, the answer is stored and "close" appears once.
  m->finish();
  m->go(Step::first);
  EXPECT_TRUE(m->ended.peek());
  EXPECT_EQ(m->step.peek(), Step::done);
  EXPECT_EQ(storedAnswer(), "done");
  // Skipping a step calls nothing outside the model, so the two skips leave no trace here. They
  // show in the log lines instead.
  EXPECT_EQ(calls, (std::vector<std::string>{"autofill", "close"}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo Passwords: first run shown (1 code in the vault, 1,234 logins)",
                       "Halvo Passwords: sync carries passwords (same account, keys and recovery key as codes; 3 devices)",
                       "Halvo Passwords: sync carries passwords (same account, keys and recovery key as codes; 3 devices)",
                       "Halvo Passwords: browsers skipped on first run (Safari unreadable, Chrome not added)",
                       "Halvo Passwords: opened System Settings, not AutoFill & Passwords (the pane's link was refused; "
                       "the card says where to go)",
                       "Halvo Passwords: Apple's AutoFill step skipped (Apple's popup may still show beside Halvo's)",
                       "Halvo Passwords: set up (offer on, fill off, save on, breach check off)",
                   }));
}

// The step total leaves out done, which has no progress text. With both features the walk is five
// steps and counts to "4 of 4"; with neither, the AutoFill step drops out and it counts to "3 of
// 3". The skip line also stops naming Safari when there is no Safari row.
TEST_F(FirstRunTest, WithoutSafariOrASystemAutoFillTheWalkHasThreeSteps) {
  struct Case {
    const char* name;
    bool safari, appleAutoFill;
    std::vector<std::optional<std::string>> progress;  // at each step Continue reaches
    std::vector<Step> steps;
    std::string skipLine;
  };
  const std::vector<Case> cases{
      {"both", true, true, {"1 of 4", "2 of 4", "3 of 4", "4 of 4", std::nullopt},
       {Step::first, Step::sync, Step::browsers, Step::appleAutoFill, Step::done},
       "Halvo Passwords: browsers skipped on first run (Safari unreadable, Chrome not added)"},
      {"neither", false, false, {"1 of 3", "2 of 3", "3 of 3", std::nullopt},
       {Step::first, Step::sync, Step::browsers, Step::done},
       "Halvo Passwords: browsers skipped on first run (Chrome not added)"},
  };
  for (const auto& c : cases) {
    auto m = make(facts(), c.safari, c.appleAutoFill);
    std::vector<Step> steps;
    std::vector<std::optional<std::string>> progress;
    // Six turns are more than the longest walk of five steps. A model that never reached done
    // would leave the loop and fail the comparison below instead of hanging the test.
    for (int i = 0; i < 6 && !m->ended.peek(); ++i) {
      steps.push_back(m->step.peek());
      progress.push_back(m->progressText());
      // Stops before next(), which on done would finish the model. The back() check after the loop
      // needs a model that stands on done but has not ended.
      if (m->step.peek() == Step::done) break;
      m->next();
    }
    EXPECT_EQ(steps, c.steps) << c.name;
    EXPECT_EQ(progress, c.progress) << c.name;
    EXPECT_EQ(m->showsSafariRow(), c.safari) << c.name;
    // Back from Ready does nothing; from the browsers, Skip goes where Continue goes.
    m->back();
    EXPECT_EQ(m->step.peek(), Step::done) << c.name;
    // A fresh model begins at the first step again although it shares the defaults. steps[3] is
    // whatever follows the browsers: appleAutoFill in the first row, done in the second.
    auto again = make(facts(), c.safari, c.appleAutoFill);
    again->go(Step::browsers);
    again->skipBrowsers();
    EXPECT_EQ(again->step.peek(), c.steps[3]) << c.name;
    EXPECT_EQ(lines.back(), c.skipLine) << c.name;
  }
  auto m = make(facts(), false, false);
  m->go(Step::appleAutoFill);
  EXPECT_EQ(m->step.peek(), Step::first) << "no AutoFill step to go to";
  m->go(Step::browsers);
  EXPECT_TRUE(m->showsChromeRow()) << "without Safari the Chrome row is the card's one browser";
}

// Covers the ways out other than finishing: putting the run off, putting it away, and leaving
// through import. Import counts as done and calls only "import", with no "close" of its own. The
// later calls then check that an ended model neither logs nor acts.
TEST_F(FirstRunTest, EachEndingRecordsItsAnswerAndActsNoMore) {
  struct Case {
    std::function<void(PasswordsFirstRunModel&)> end;
    std::string answer, line, call;
  };
  const std::vector<Case> cases{
      {[](PasswordsFirstRunModel& m) { m.notNow(); }, "not now",
       "Halvo Passwords: first run put off (offered again from Settings › Passwords and codes)", "close"},
      {[](PasswordsFirstRunModel& m) {
         // Moves off the first step, so that the step named in the put-away line has to come from
         // where the walk stood.
         m.go(Step::appleAutoFill);
         m.putAway("Escape");
       },
       "put away", "Halvo Passwords: first run put away at 'appleAutoFill' (Escape; offered again from Settings › Passwords and codes)",
       "close"},
      {[](PasswordsFirstRunModel& m) { m.openImport(); }, "done",
       "Halvo Passwords: first run opened import (Import… on Ready)", "import"},
  };
  for (const auto& c : cases) {
    // The defaults outlive each model, and a stored "done" is not replaced by a weaker answer.
    // Without the removal, a row placed after the import row would read "done" whatever its own
    // ending recorded.
    defaults->remove(PasswordsFirstRunMemory::answerKey);
    lines.clear();
    calls.clear();
    // Zero codes would make the rule skip the run, but the model does not apply that rule: its
    // endings work whatever the counts are.
    auto m = make(facts(0, 0));
    c.end(*m);
    EXPECT_EQ(storedAnswer(), c.answer);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.line);
    EXPECT_EQ(calls, std::vector<std::string>{c.call});
    const auto said = lines.size();
    // Ended: every action is ignored, silently.
    m->notNow();
    m->finish();
    m->openSafariSettings();
    m->openChromeToCheck();
    m->openAccessibility();
    m->openAppleAutoFill();
    m->turnOnSync();
    m->next();
    EXPECT_EQ(lines.size(), said);
    EXPECT_EQ(calls, std::vector<std::string>{c.call});
  }
}

// The model compares each reading with the last one and logs by browser. The expected list has one
// line for each real change and one for each page opened, in order, so a repeated reading or a
// line given too early breaks it.
TEST_F(FirstRunTest, BrowserReadingsLogOnlyWhatChanged) {
  auto m = make(facts());
  m->go(Step::sync);
  lines.clear();
  // Later readings are made by editing this one, so each update differs from the one before in at
  // most one browser.
  auto reading = PasswordsFirstRunModel::neutralBrowsers();
  m->updateBrowsers(reading);  // the same: nothing
  m->openSafariSettings();
  EXPECT_TRUE(m->safariOpened.peek());
  reading.chrome = {Chrome::Case::waiting, "120"};
  m->updateBrowsers(reading);  // waiting while on sync: nothing yet
  m->go(Step::browsers);       // now it says so
  // The reading still carries Chrome as waiting. Only Safari's line may follow, since the Chrome
  // part is unchanged and was said on arrival at the browsers step.
  reading.safari = {Safari::Case::on, "17.4"};
  m->updateBrowsers(reading);
  EXPECT_FALSE(m->safariOpened.peek()) << "Safari's state changed";
  // The same reading once more. The Safari line stands once in the expected list, so this must add
  // nothing.
  m->updateBrowsers(reading);
  reading.chrome = {Chrome::Case::on, "120"};
  m->updateBrowsers(reading);
  m->openChromeStore();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo Passwords: opened Safari Settings › Extensions (Safari extension state unreadable)",
                       "Halvo Passwords: waiting for the Chrome extension (store tab open, Chrome 120)",
                       "Halvo Passwords: Safari extension on (first message from it, Safari 17.4)",
                       "Halvo Passwords: Chrome extension on (first message from it, Chrome 120)",
                       "Halvo Passwords: opened the Chrome Web Store tab (Chrome extension not added)",
                   }));
}

// The device flagged true is this Mac and lends its name; the others keep their order and get a
// kind from their name, whatever its letter case. "Ann's IPHONE" is an iPhone, "work macbook" a
// Mac, and "Pixel", which matches no known word, is other.
TEST(PasswordsFirstRunSyncFact, FollowsTheCodesSync) {
  const std::vector<PasswordsFirstRunModel::SyncDevice> devices{
      {"Studio", true}, {"Ann's IPHONE", false}, {"iPad mini", false}, {"work macbook", false}, {"Pixel", false}};
  auto on = PasswordsFirstRunModel::syncFact("on", "ann@example.test", devices, "This Mac");
  EXPECT_EQ(on.kind, PasswordsFirstRunSync::Case::on);
  EXPECT_EQ(on.thisMac, "Studio");
  ASSERT_EQ(on.others.size(), 4u);
  EXPECT_EQ(on.others[0].kind, PasswordsDeviceKind::iPhone);
  EXPECT_EQ(on.others[1].kind, PasswordsDeviceKind::iPad);
  EXPECT_EQ(on.others[2].kind, PasswordsDeviceKind::mac);
  EXPECT_EQ(on.others[3].kind, PasswordsDeviceKind::other);
  struct Case {
    std::optional<std::string> state;
    PasswordsFirstRunSync::Case kind;
  };
  // With no devices listed, the name of this Mac falls back to the last argument. A missing state,
  // an account that has codes elsewhere, and a removed device all count as off, while resuming
  // counts as still setting up.
  for (const auto& c : {Case{std::nullopt, PasswordsFirstRunSync::Case::off}, Case{"accountHasCodes", PasswordsFirstRunSync::Case::off},
                        Case{"resuming", PasswordsFirstRunSync::Case::settingUp}, Case{"removed", PasswordsFirstRunSync::Case::off},
                        Case{"signedOut", PasswordsFirstRunSync::Case::signedOut}}) {
    const auto s = PasswordsFirstRunModel::syncFact(c.state, "a", {}, "This Mac");
    EXPECT_EQ(s.kind, c.kind) << c.state.value_or("none");
    EXPECT_EQ(s.thisMac, "This Mac");
    EXPECT_TRUE(s.others.empty());
  }
}

}  // namespace
}  // namespace halvo
