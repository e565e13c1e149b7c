// The passwords first run's live glue on a manual clock: the rule's moment from an open's
// facts, one card and one poll however often it is shown, the browsers read at the start
// and every two seconds until the run ends, this desktop's walk,
// the skip line said once, an open that went elsewhere before the card was drawn, and the
// card put away when it had been.
#include "onboarding/cards/PasswordsFirstRunLive.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "codes/VaultSync.hpp"
#include "onboarding/cards/CodesCardNotice.hpp"
#include "ui/Harness.hpp"
#include "passwords/firstrun/PasswordsFirstRunCard.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo {
namespace {

// The status comes in by value, so the coroutine's frame holds its own copy. A test that changes
// `answer` afterwards alters the next reading, not one already handed out.
platform::Task<std::optional<PasswordsBrowsersStatus>> firstRunLiveAnswer(PasswordsBrowsersStatus status) { co_return status; }

class FirstRunLiveTest : public ::testing::Test, public halvo::test::PanelFixture {
 protected:
  // `loop` and `defaults` come from PanelFixture. A base is built before the members, so both
  // exist when this initialiser runs.
  std::shared_ptr<PasswordsFirstRunLive> live = std::make_shared<PasswordsFirstRunLive>(loop, *defaults);
  std::vector<std::string> lines;
  // How often the browsers seam was asked, not how often it has answered.
  int readings = 0;
  PasswordsBrowsersStatus answer = PasswordsFirstRunModel::neutralBrowsers();
  // Read through the seam at each call, so a test can flip it between two opens without
  // configuring again.
  bool vault = true;

  FirstRunLiveTest() {
    PasswordsFirstRunLive::Seams s;
    s.vaultRunning = [this] { return vault; };
    // The 2 in third place is the number of codes: the moment test reads it back as `codes`.
    s.counts = [] { return std::optional(PasswordsCounts{3, 0, 2, 0, 0, 0}); };
    s.codeTitles = [] { return std::vector<std::string>{"GitHub", "Example"}; };
    s.browsers = [this] {
      ++readings;
      return firstRunLiveAnswer(answer);
    };
    s.log = [this](const std::string& line) { lines.push_back(line); };
    live->configure(std::move(s));
    live->launched(true);
  }
  // With the defaults this is an open nothing stands against: no holder, no tour, not a hover. It
  // is offered the card as long as `vault` is true.
  CardVerdict open(PasswordsFirstRunOpenFacts facts = {}, bool byHover = false) {
    return live->decideOn(facts, vm, byHover);
  }
  // Moving the clock only makes sleeps due; running the loop is what resumes them. So wait(0)
  // passes no time but still lets work that was just started run up to its first sleep.
  void wait(double seconds) {
    advance(seconds);
    loop.runUntilIdle();
  }
};

// The facts cover only what the open itself knows, and hover comes in as the second argument. The
// vault and the codes are asked from the seams, so this also shows that the two sources meet in
// one moment.
TEST_F(FirstRunLiveTest, TheMomentComesFromTheOpenAndTheFeature) {
  PasswordsFirstRunOpenFacts facts;
  facts.holder.holder = std::string("the Music screen");
  facts.holder.agentsWant = true;
  facts.tourOnNotch = true;
  facts.shownOnAnotherNotch = true;
  const auto m = live->moment(facts, true);
  EXPECT_TRUE(m.vault);
  EXPECT_EQ(m.codes, 2) << "the counts' codes";
  EXPECT_TRUE(m.firstRunOverAtLaunch);
  EXPECT_TRUE(m.tourHolds);
  EXPECT_TRUE(m.byHover);
  EXPECT_TRUE(m.agentWaiting);
  EXPECT_EQ(m.busy, "the Music screen");
  EXPECT_TRUE(m.otherDisplay);

}

// A refused open of the notch the card belongs to says why once: the same line again is
// not repeated until another line was said or the card was offered. A notch that holds no
// card, or another notch, says nothing.
TEST_F(FirstRunLiveTest, TheSkipLineIsSaidOnceUntilItChangesOrTheCardIsOffered) {
  const std::string noVault = "Halvo Passwords: first run not offered (no Passwords vault is running)";
  const std::string glance =
      "Halvo Passwords: first run not offered (this open was a hover glance; it waits for an open somebody meant)";
  // A failed ASSERT_FALSE returns from this lambda only, not from the test. It then leaves out the
  // skipped() call, as an offered card has no reason to pass on.
  auto refuse = [&](bool hasVault, bool byHover, const NotchViewModel* on) {
    vault = hasVault;
    const auto verdict = open({}, byHover);
    ASSERT_FALSE(verdict.show);
    live->skipped(verdict.reason, on);
  };
  // Nothing has been offered yet, so no notch holds a card and the reason is dropped.
  refuse(false, false, vm.get());
  EXPECT_TRUE(lines.empty()) << "a skip with no card up was logged";

  vault = true;
  ASSERT_TRUE(open().show);
  // Four refusals give three lines: the first is said, the second equals the last one and is
  // dropped, the glance differs and is said, and the fourth is said again because the glance came
  // between.
  refuse(false, false, vm.get());
  refuse(false, false, vm.get());
  refuse(true, true, vm.get());
  refuse(false, false, vm.get());
  EXPECT_EQ(lines, (std::vector<std::string>{noVault, glance, noVault}));

  lines.clear();
  vault = true;
  ASSERT_TRUE(open().show);
  refuse(false, false, vm.get());
  EXPECT_EQ(lines, std::vector<std::string>{noVault}) << "an offer clears the last skip";
  // A second view model on the same grid, modes and loop, so that only the notch differs from the
  // one holding the card.
  auto other = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  refuse(true, true, other.get());
  EXPECT_EQ(lines, std::vector<std::string>{noVault}) << "another notch's skip was logged";
  // This tells whether the other notch's refusal was remembered. Had its glance line been kept as
  // the last one, the same line for this notch would now count as a repeat and be missing.
  refuse(true, true, vm.get());
  EXPECT_EQ(lines, (std::vector<std::string>{noVault, glance})) << "another notch's skip was kept as the last";
}

// The readings fall at 0, 2, 4, 6, 8 and 10 seconds on the manual clock, which makes six by the
// time the card is put away. A second watcher left running would show as a count that is too high.
TEST_F(FirstRunLiveTest, TheBrowsersAreReadAtOnceThenEveryTwoSecondsUntilTheRunEnds) {
  ASSERT_TRUE(open().show);
  // Set by hand, as no view is hosted here. It also gives the close at the end something to turn
  // off.
  vm->passwordsFirstRun.shown.set(true);
  ASSERT_TRUE(open().show) << "shown again: the first card is dropped";
  // Taken after the second open, so this is the model of the card that stayed and not of the one
  // dropped.
  auto model = live->modelFor(vm.get());
  ASSERT_TRUE(model);
  EXPECT_EQ(model->facts.codeTitles, (std::vector<std::string>{"GitHub", "Example"}));
  wait(0);
  EXPECT_EQ(readings, 1) << "the watcher reads at its start; the first card's watcher ended unstarted";
  // Together with the 0.1 further down this makes exactly 2.0 seconds, so the checks sit on both
  // sides of the limit.
  wait(1.9);
  EXPECT_EQ(readings, 1) << "not before two seconds have passed";
  answer.chrome = {PasswordsBrowsersStatus::Chrome::Case::on, "121.0"};
  wait(0.1);
  EXPECT_EQ(readings, 2);
  EXPECT_EQ(model->browsers.peek().chrome, answer.chrome) << "each reading's answer reaches the card";
  wait(2.0);
  EXPECT_EQ(readings, 3) << "on the hello step too, an unchanged status included";
  model->go(PasswordsFirstRunModel::Step::browsers);
  wait(2.0);
  wait(2.0);
  EXPECT_EQ(readings, 5) << "one watcher, every two seconds";
  model->back();
  wait(2.0);
  EXPECT_EQ(readings, 6) << "back on the sync step: still read";
  model->next();
  model->putAway("Escape");
  EXPECT_FALSE(vm->passwordsFirstRun.shown.peek()) << "close takes the card off the notch";
  EXPECT_FALSE(live->modelFor(vm.get()));
  // Long enough for three more readings if the watcher were still alive.
  wait(6.0);
  EXPECT_EQ(readings, 6) << "no readings after the run ended";
}

// The watcher sleeps two seconds after each answer: a reading that answers late moves the
// next one on, and none is stacked on one still out.
TEST_F(FirstRunLiveTest, TheNextReadingComesTwoSecondsAfterTheLastAnswer) {
  // Starts from the seams already in place, so only the browsers' reading is replaced and the
  // vault, counts and log keep working.
  PasswordsFirstRunLive::Seams s = live->seams();
  // This lambda is itself a coroutine: `this` lives in the closure and not in the coroutine's
  // frame, so the closure has to outlive each reading it starts.
  s.browsers = [this]() -> platform::Task<std::optional<PasswordsBrowsersStatus>> {
    ++readings;
    (void)co_await platform::sleepFor(loop, std::chrono::seconds(1));
    co_return answer;
  };
  live->configure(std::move(s));
  ASSERT_TRUE(open().show);
  wait(0);
  EXPECT_EQ(readings, 1);
  // The first answer comes at 1 second, so the next reading is due at 3. At 2.5 a watcher counting
  // from the start of the reading would already have read again; the 0.5 below reaches 3, and the
  // third reading follows at 6.
  wait(2.5);
  EXPECT_EQ(readings, 1) << "read again two seconds after the start, not after the answer";
  wait(0.5);
  EXPECT_EQ(readings, 2);
  wait(3.0);
  EXPECT_EQ(readings, 3);
}

TEST_F(FirstRunLiveTest, ThisDesktopsWalkHasNoSafariRowAndNoAppleAutoFillStep) {
  PasswordsFirstRunLive::Seams s = live->seams();
  // Both Apple openers are filled in first, so their absence below can only come from
  // passwordsFirstRunOnThisDesktop taking them out.
  s.openers = [](const std::shared_ptr<NotchViewModel>&) {
    PasswordsFirstRunModel::Seams o;
    o.openSafariSettings = [] {};
    o.openAppleAutoFill = [] { return PasswordsAppleAutoFillOpen::pane; };
    passwordsFirstRunOnThisDesktop(o);
    return o;
  };
  live->configure(std::move(s));
  ASSERT_TRUE(open().show);
  vm->passwordsFirstRun.shown.set(true);
  auto model = live->modelFor(vm.get());
  ASSERT_TRUE(model);
  EXPECT_FALSE(model->seams.openSafariSettings) << "nothing to open Safari with";
  EXPECT_FALSE(model->seams.openAppleAutoFill);
  model->go(PasswordsFirstRunModel::Step::sync);
  // The total is the walk's length on this desktop, without the Apple AutoFill step.
  EXPECT_EQ(model->progressText(), "2 of 3");
  model->next();
  std::vector<std::string> titles;
  for (const auto& [row, square] : PasswordsFirstBrowsersCard::rows(*model)) titles.push_back(row.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Chrome", "Any other browser"}));
  model->next();
  EXPECT_EQ(model->step.peek(), PasswordsFirstRunModel::Step::done) << "from the browsers straight to Ready";
}

TEST_F(FirstRunLiveTest, AnOpenThatWentElsewhereWaitsOrPutsTheCardAway) {
  ASSERT_TRUE(open().show);
  vm->passwordsFirstRun.shown.set(true);
  // noteDrawn has not been called for this card, so the open counts as never having shown it. It
  // is offered again at the next open, and no answer is stored.
  live->openWentOn("the Music module", vm.get());
  EXPECT_EQ(lines.back(),
            "Halvo Passwords: first run not shown after all (this open went on to the Music module; it waits for the "
            "next open)");
  EXPECT_FALSE(defaults->stringForKey(PasswordsFirstRunMemory::answerKey)) << "not drawn: no answer";

  ASSERT_TRUE(open().show);
  // From here on the card counts as seen. The same openWentOn call now ends the run and stores an
  // answer instead of waiting.
  live->noteDrawn(vm.get());
  // Built with the same geometry on purpose: the card is matched to its notch by the view model
  // itself, not by where the notch sits.
  auto other = NotchViewModel::make(vm->geometry(), grid, modes, loop);
  live->openWentOn("the welcome card", other.get());  // another notch: nothing
  ASSERT_TRUE(live->modelFor(vm.get()));
  live->openWentOn("the welcome card", vm.get());
  EXPECT_FALSE(live->modelFor(vm.get()));
  EXPECT_EQ(defaults->stringForKey(PasswordsFirstRunMemory::answerKey), "put away");
  EXPECT_EQ(lines.back(),
            "Halvo Passwords: first run put away at 'first' (the welcome card; offered again from Settings › Passwords "
            "and codes)");
}

// The first argument of key() tells Escape (true) from Return (false), and the result says whether
// the press was taken. The loop runs after each press, before the step is checked.
TEST_F(FirstRunLiveTest, ReturnGoesOnAndEscapePutsTheCardAway) {
  EXPECT_FALSE(live->key(false, vm.get())) << "no card: the key is not taken";
  ASSERT_TRUE(open().show);
  vm->passwordsFirstRun.shown.set(true);
  auto model = live->modelFor(vm.get());
  ASSERT_TRUE(live->key(false, vm.get()));
  loop.runUntilIdle();
  EXPECT_EQ(model->step.peek(), PasswordsFirstRunModel::Step::sync);
  ASSERT_TRUE(live->key(false, vm.get()));
  loop.runUntilIdle();
  EXPECT_EQ(model->step.peek(), PasswordsFirstRunModel::Step::browsers);
  // No notice is hosted in this test, so the keys are put in place by hand under the card's own
  // owner. Ending the run must then clear them.
  vm->surfaceKeysOwner = PasswordsFirstRunLive::keysOwner();
  vm->surfaceKeys = [](const KeyRouter::Key&) { return true; };
  ASSERT_TRUE(live->key(true, vm.get()));
  loop.runUntilIdle();
  EXPECT_TRUE(model->ended.peek());
  EXPECT_EQ(defaults->stringForKey(PasswordsFirstRunMemory::answerKey), "put away");
  EXPECT_FALSE(vm->surfaceKeys) << "the card's keys are given back";
  EXPECT_FALSE(vm->passwordsFirstRun.shown.peek());
}

// The card while `shown` holds, nothing after: it leaves the screen with its host still up.
struct ShownWhile {
  std::shared_ptr<platform::Published<bool>> shown;
  ui::View card;
  // get() rather than peek() ties the body to the value, so setting it to false draws the view
  // again without the card.
  ui::View body(ui::Ctx&) const { return shown->get() ? card : ui::View(ui::EmptyView()); }
};

// The notice over a run takes the panel's keys while it shows, without making the panel
// key, and gives them back when it goes.
TEST_F(FirstRunLiveTest, TheNoticeTakesTheRunsKeysWithoutMakingThePanelKey) {
  ASSERT_TRUE(open().show);
  vm->passwordsFirstRun.shown.set(true);
  int keyAsks = 0;
  // Counts requests to make the panel key, which must stay at none while the notice still receives
  // its keys.
  vm->requestKey = [&] { ++keyAsks; };
  auto shown = std::make_shared<platform::Published<bool>>(true);
  ui::test::Harness h(ui::View(ShownWhile{shown, ui::View(PasswordsFirstRunNotice{live, vm})}), {560, 420});
  h.advance(1);
  // An ASSERT, because the next line reads through the owner and would dereference nothing if it
  // were missing.
  ASSERT_TRUE(vm->surfaceKeysOwner);
  EXPECT_EQ(vm->surfaceKeysOwner->name, "Passwords first run");
  EXPECT_TRUE(vm->surfaceKeys);
  EXPECT_EQ(keyAsks, 0) << "coming on screen made the panel key";
  shown->set(false);
  h.settle();
  EXPECT_FALSE(vm->surfaceKeysOwner) << "leaving gives the keys back";
  EXPECT_FALSE(vm->surfaceKeys);
}

// Two different absences: a null pointer reads as signed out, while a sync object without an
// engine reads as off. The computer's name is passed through in both.
TEST(PasswordsFirstRunSyncOf, WithoutASyncEngineThePasswordsStayOnThisMac) {
  const auto none = passwordsFirstRunSyncOf(nullptr, "Studio");
  EXPECT_EQ(none.kind, PasswordsFirstRunSync::Case::signedOut) << "no codes sync to ask: signed out";
  EXPECT_EQ(none.account, std::nullopt);
  EXPECT_EQ(none.thisMac, "Studio");
  VaultCodesSync idle;  // no engine: off
  const auto fact = passwordsFirstRunSyncOf(&idle, "Studio");
  EXPECT_EQ(fact.kind, PasswordsFirstRunSync::Case::off);
  EXPECT_EQ(fact.thisMac, "Studio");
}

TEST(PasswordsFirstRunComputerName, ThePrettyNameElseTheHostName) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("halvo-machine-info-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before it is read. The quotes around the value must not end up in the name.
  std::ofstream(dir / "pretty") << "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ann's Laptop\"\n";
  std::ofstream(dir / "plain") << "CHASSIS=laptop\n";
  EXPECT_EQ(passwordsFirstRunComputerName((dir / "pretty").string()), "Ann's Laptop");
  // Without a pretty name the result depends on the machine running the test, so it is only
  // checked to be filled and not the other file's name.
  const auto plain = passwordsFirstRunComputerName((dir / "plain").string());
  EXPECT_FALSE(plain.empty());
  EXPECT_NE(plain, "Ann's Laptop");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// The callbacks and the log write into one list, so each case checks the order between them as
// well as what was called.
TEST(PasswordsFirstRunTurnOnSync, ClosesTheCardThenBeginsOnlyOnceTheCodesAreOnANotch) {
  struct Case {
    const char* name;
    // `syncScreens` decides whether there is a begin function at all; `notchShows` is what opening
    // the codes answers.
    bool syncScreens, notchShows;
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases{
      {"no codes sync screens", false, true, {"Halvo Passwords: Turn on sync did nothing (no sync in this build)"}},
      {"the codes page shows", true, true, {"close", "open codes", "begin"}},
      {"no notch on a screen", true, false,
       {"close", "open codes", "Halvo Passwords: the codes did not open for sync (no notch is on a screen)"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> steps;
    // Stays empty when there are no sync screens. The call then logs its line and does nothing
    // else, so the card is not even closed.
    std::function<void()> begin;
    if (c.syncScreens) begin = [&] { steps.push_back("begin"); };
    passwordsFirstRunTurnOnSync(
        begin, [&] { steps.push_back("close"); },
        [&] {
          steps.push_back("open codes");
          return c.notchShows;
        },
        [&](const std::string& line) { steps.push_back(line); });
    EXPECT_EQ(steps, c.steps) << c.name;
  }
}

}  // namespace
}  // namespace halvo
