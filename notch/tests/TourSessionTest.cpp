/*
 * Drives a TourSession through whole tours in memory. World holds the outside state and hands the
 * session lambdas over it, while the fixture adds in-memory defaults, a clock moved by hand and a
 * list of log lines. Tests send events such as notchOpened or shelfChanged, then check the
 * record's step, what World was asked to do and what was logged. The defaults outlive a session,
 * so a relaunch reads back the record its predecessor stored. Log text is compared word for word,
 * so rewording a message in the session means changing it here too.
 */
#include "notch/TourSession.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

using Status = TourRecord::Status;
using Kind = TourRecord::Kind;
using namespace std::chrono_literals;

// The outside world of a tour: a Home page, a Shelf, the login item, all in memory.
struct World {
  // Tests play a stretch by changing a letter here. Going from M to L on "music", which was
  // present when the edit step began, ends that step; a widget added later does not.
  std::map<std::string, std::string> sizes{{"music", "M"}, {"weather", "S"}};
  std::optional<platform::Bytes> homeBytes = platform::Bytes{1, 2, 3};
  // Stays empty until a put-back succeeds, so an empty value shows that Home was not written,
  // whether nobody asked or restoreWorks was false.
  std::optional<platform::Bytes> restored;
  bool restoreWorks = true;
  std::set<std::string> shelf;
  bool sampleWorks = true;
  std::vector<std::string> removed;
  bool agents = true;
  bool hover = true;
  TourLoginRow login = TourLoginRow::off;
  // Records each request, refused ones included, so an empty list proves the session left open at
  // login alone.
  std::vector<bool> loginSets;
  bool loginAccepts = true;
  int opens = 0, endEditing = 0;

  // The lambdas capture this World by pointer and read its fields when called. A test can
  // therefore change a field in mid-tour and the session sees it at its next call, but the World
  // must outlive the session and stay where it is.
  TourSeams seams() {
    TourSeams s;
    s.homeBefore = [this] { return TourRecord::HomeBefore{"home", homeBytes}; };
    s.restoreHome = [this](const std::string&, const std::optional<platform::Bytes>& b)
        -> platform::Result<void, HomeRestoreError> {
      if (!restoreWorks) return std::unexpected(HomeRestoreError::pageGone);
      restored = b;
      return {};
    };
    // The lambda returns a copy of the map, so sizes handed over at the start of a step do not
    // follow later edits and can be compared with the new ones.
    s.homeSizes = [this] { return sizes; };
    s.firstHomeWidget = [] { return WidgetKind::music; };
    // The return type is spelled out because the two returns have different types, nullopt and a
    // path, which deduction would reject.
    s.makeSample = [this]() -> std::optional<std::filesystem::path> {
      if (!sampleWorks) return std::nullopt;
      return std::filesystem::path("/data/Tour/Halvo sample.txt");
    };
    // Takes the file off the Shelf as well as noting its path, so a removed sample is no longer
    // reported by shelfPaths.
    s.removeSample = [this](const std::filesystem::path& p) {
      removed.push_back(p.string());
      shelf.erase(p.string());
      return true;
    };
    s.shelfPaths = [this] { return shelf; };
    s.agentsConnected = [this] { return agents; };
    s.opensOnHover = [this] { return hover; };
    s.setOpensOnHover = [this](bool h) { hover = h; };
    s.endEditing = [this] { ++endEditing; };
    s.openYoureSet = [this] { ++opens; };
    s.loginRow = [this] { return login; };
    s.setLaunchAtLogin = [this](bool on) {
      loginSets.push_back(on);
      // A refusal leaves the row as it was and returns false, although the request is already
      // noted above.
      if (loginAccepts) login = on ? TourLoginRow::on : TourLoginRow::off;
      return loginAccepts;
    };
    return s;
  }
};

// Member order matters: session is declared last because launch() uses the defaults, the world,
// the clock and the log, and it is destroyed first, while they still exist.
struct TourSessionTest : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  World world;
  // Stands still unless a test adds to it, so durations in the log come out exact.
  platform::Clock::WallTime now = wallTimeFrom2001(800'000'000);
  std::vector<std::string> lines;
  std::unique_ptr<TourSession> session = launch();

  // A new run of the program over the same defaults.
  std::unique_ptr<TourSession> launch() {
    return std::make_unique<TourSession>(*defaults, world.seams(), [this] { return now; },
                                         [this](const std::string& l) { lines.push_back(l); });
  }
  // World and lines are kept as they were, so said() after a relaunch also finds what earlier runs
  // logged.
  void relaunch() { session = launch(); }
  bool said(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // Reads the record back from the defaults rather than from the session's memory, which shows
  // that it was really saved.
  std::optional<TourRecord> stored() const {
    return TourRecord::load(defaults->object(TourRecord::kKey), nullptr);
  }
  // Skips forward with next(). The target must be the current step or a later one, and the tour
  // must not be paused: next() moves nothing during a pause, and the loop ends only on a match.
  void walkToStep(TourStep step) {
    while (session->record()->step != step) session->next();
  }
};

TEST_F(TourSessionTest, ANewMacTourIsWalkedByItsRealEventsAndDoneTurnsLoginOn) {
  ASSERT_TRUE(session->offerAfterFirstRun(DisplayKind::notched));
  EXPECT_EQ(world.opens, 1);
  EXPECT_TRUE(session->isOffered());
  EXPECT_FALSE(session->youreSetAfterFirstRun(DisplayKind::notched, "Not now on the first run"));
  EXPECT_TRUE(said("Halvo tour: You're set not owed again after the first run; its offer is already under way"));
  ASSERT_TRUE(session->showMeAround(DisplayKind::notched));

  session->notchClosed();  // close, then open, counts too
  session->notchOpened();
  EXPECT_EQ(session->record()->step, TourStep::pages);
  session->pageTurned();
  ASSERT_EQ(session->record()->step, TourStep::editWidget);
  // The snapshot is taken on entering the edit step, before anything can be stretched, and is what
  // the later put-back writes.
  EXPECT_EQ(session->record()->homeBefore, (TourRecord::HomeBefore{"home", platform::Bytes{1, 2, 3}}));
  EXPECT_TRUE(session->pointsAt(WidgetKind::music, true));
  EXPECT_FALSE(session->pointsAt(WidgetKind::music, false));
  // A close before any stretch keeps the snapshot for the put-back.
  session->notchClosed();
  EXPECT_TRUE(session->homePutBackOwed());
  world.sizes["clock"] = "L";  // added since the step began: not a stretch
  session->widgetsChanged();
  EXPECT_EQ(session->record()->step, TourStep::editWidget);
  // This change ends the step, and entering the Shelf step makes the sample file, whose path goes
  // into the record.
  world.sizes["music"] = "L";
  session->widgetsChanged();
  ASSERT_EQ(session->record()->step, TourStep::shelfDrop);
  EXPECT_EQ(session->record()->samplePath, "/data/Tour/Halvo sample.txt");
  session->notchClosed();  // after the stretch: Home goes back now
  EXPECT_EQ(world.restored, (platform::Bytes{1, 2, 3}));
  EXPECT_FALSE(session->homePutBackOwed());
  EXPECT_TRUE(world.removed.empty());  // the sample waits for its drop

  world.shelf.insert("/home/me/other.pdf");
  session->shelfChanged();
  EXPECT_EQ(session->record()->step, TourStep::shelfDrop);  // another file is not the sample
  world.shelf.insert("/data/Tour/Halvo sample.txt");
  session->shelfChanged();
  ASSERT_EQ(session->record()->step, TourStep::agentCard);
  EXPECT_TRUE(session->livesSample());
  session->answerSample("Allow");
  ASSERT_TRUE(session->isYoureSet());
  EXPECT_EQ(session->record()->doneCount(), 5);
  EXPECT_TRUE(said("Halvo tour: step 5 (agentCard) done by the sample's Allow (nothing reached a terminal)"));
  EXPECT_TRUE(said("Halvo tour: You're set (5 of 5 done)"));
  // You're set still counts as a tour under way, so a start from the menu is refused until it has
  // been answered.
  EXPECT_FALSE(session->start("the menu bar", DisplayKind::notched));
  EXPECT_TRUE(said("Halvo tour: not started from the menu bar; one is already under way at You're set"));

  // Nothing earlier in this test moves the clock, so the finish line reports exactly 42 s.
  now += 42s;
  session->youreSetDone();
  // Whole lists are compared, so a second login request or a second removal would fail as well.
  EXPECT_EQ(world.loginSets, std::vector<bool>{true});
  EXPECT_EQ(world.removed, std::vector<std::string>{"/data/Tour/Halvo sample.txt"});
  EXPECT_EQ(lines.back(), "Halvo tour: finished (done) with 5 done and 0 skipped in 42 s: open at login turned on");
  EXPECT_EQ(stored()->status, Status::finished);
  EXPECT_EQ(stored()->ending, TourRecord::Ending::done);
  EXPECT_FALSE(stored()->samplePath);
}

TEST_F(TourSessionTest, ARealAgentPausesTheTourAndCountsAsTheSampleOnTheLastStep) {
  ASSERT_TRUE(session->start("the menu bar", DisplayKind::external));
  session->notchOpened();
  session->agentAsking(true);  // while step 1 waits for its close
  session->notchClosed();      // not remembered while paused
  session->agentAsking(false);
  // Step 1 takes a close followed by an open too. Had the close during the pause been remembered,
  // this open would have ended the step.
  session->notchOpened();
  EXPECT_EQ(session->record()->step, TourStep::openClose);
  session->notchClosed();
  ASSERT_EQ(session->record()->step, TourStep::pages);

  session->agentAsking(true);
  EXPECT_TRUE(said("Halvo tour: paused at step 2, an agent is asking; the real card shows first"));
  // Both the page turn and Next are dropped during the pause, not queued, which is why the page
  // has to be turned again after the answer.
  session->pageTurned();
  session->next();
  EXPECT_EQ(session->record()->step, TourStep::pages);
  session->agentAsking(false);
  EXPECT_TRUE(said("Halvo tour: carries on at step 2, the agent's ask was answered"));
  session->pageTurned();
  walkToStep(TourStep::agentCard);
  // On the last step a question is what the step waits for, so it completes the step and leaves
  // the tour unpaused.
  session->agentAsking(true);
  EXPECT_TRUE(session->isYoureSet());
  EXPECT_FALSE(session->paused());
  EXPECT_TRUE(said("Halvo tour: step 5 (agentCard) done by a real agent's question (it counts as the sample)"));
}

TEST_F(TourSessionTest, NextSkipsAndPutsBackWhatTheSkippedStepOwed) {
  ASSERT_TRUE(session->start("Settings", DisplayKind::notched));
  session->chooseOpening(false);  // a tour taken by hand writes no setting
  EXPECT_TRUE(world.hover);
  walkToStep(TourStep::editWidget);
  ASSERT_TRUE(session->homePutBackOwed());
  // Skipping settles the edit step's debts at once: Home goes back and editing ends, without
  // waiting for the notch to close.
  session->next();
  EXPECT_TRUE(said("Halvo tour: step 3 (editWidget) skipped by Next"));
  EXPECT_TRUE(said("Halvo tour: Home put back exactly as it was before the edit step (step 3 was skipped)"));
  EXPECT_EQ(world.endEditing, 1);
  EXPECT_EQ(session->record()->step, TourStep::shelfDrop);

  struct Case {
    bool lives;
    TourOutcome outcome;
  };
  // With no agent connected, Next on the last step counts as done; with one connected, it counts
  // as skipped. finish() comes before each start because a tour under way refuses a new one.
  for (const Case c : {Case{false, TourOutcome::done}, Case{true, TourOutcome::skipped}}) {
    world.agents = c.lives;
    session->finish(std::nullopt, TourRecord::Ending::left, "again");
    ASSERT_TRUE(session->start("Settings", DisplayKind::notched));
    walkToStep(TourStep::agentCard);
    session->next();
    EXPECT_EQ(session->record()->outcome(TourStep::agentCard), c.outcome) << c.lives;
  }
}

TEST_F(TourSessionTest, WithoutASampleAnyNewShelfFileCountsButALosingShelfDoesNot) {
  world.sampleWorks = false;
  world.shelf = {"/a", "/b"};
  ASSERT_TRUE(session->start("Settings", DisplayKind::notched));
  walkToStep(TourStep::shelfDrop);
  EXPECT_TRUE(said("Halvo tour: the sample file could not be made; the Shelf step takes any file instead"));
  world.shelf = {"/a"};
  session->shelfChanged();
  EXPECT_EQ(session->record()->step, TourStep::shelfDrop);
  // The Shelf held two files when the step began and holds two again now, /a and /c. Comparing
  // counts would miss the drop; comparing paths finds that /c is new.
  world.shelf.insert("/c");
  session->shelfChanged();
  EXPECT_EQ(session->record()->step, TourStep::agentCard);
  EXPECT_TRUE(said("Halvo tour: step 4 (shelfDrop) done by a file was dropped on the Shelf"));
}

TEST_F(TourSessionTest, LeavingEndsATourByHandButANewMacStillGetsYoureSet) {
  ASSERT_TRUE(session->start("the menu bar", DisplayKind::notched));
  session->notchOpened();
  session->notchClosed();
  session->pageTurned();
  now += 10s;
  session->leave("the coach card");
  EXPECT_EQ(session->record()->status, Status::finished);
  // Opening and closing plus the page turn make 2 done. Steps 3 to 5 are closed as skipped, which
  // makes 3.
  EXPECT_EQ(lines.back(), "Halvo tour: finished (left) with 2 done and 3 skipped in 10 s: left from the coach card at step 3");

  ASSERT_TRUE(session->offerAfterFirstRun(DisplayKind::notched));
  ASSERT_TRUE(session->showMeAround(DisplayKind::notched));
  session->notchOpened();
  session->notchClosed();
  // Leaving the tour of a new Mac does not finish it. The open step and the later ones become
  // skipped, and You're set still has to be answered.
  session->leave("the coach card");
  EXPECT_TRUE(session->isYoureSet());
  EXPECT_TRUE(said("Halvo tour: left from the coach card at step 2; You're set comes"));
  EXPECT_TRUE(said("Halvo tour: Skip tour at step 2; skipped pages, editWidget, shelfDrop, agentCard"));
}

// Covers three launches in a row: the first ends the interrupted tour and owes You're set, the
// second brings it back once more, and the third finishes the record as left.
TEST_F(TourSessionTest, AQuitMidTourIsSettledAtTheNextLaunchesAndYoureSetComesBackOnce) {
  ASSERT_TRUE(session->offerAfterFirstRun(DisplayKind::notched));
  ASSERT_TRUE(session->showMeAround(DisplayKind::notched));
  walkToStep(TourStep::editWidget);
  ASSERT_TRUE(stored()->homeBefore);

  relaunch();  // quit during step 3
  EXPECT_FALSE(session->startedThisRun());
  session->widgetsChanged();  // a tour from an earlier run takes no events
  // The snapshot was read from the stored record, so Home can be put back even though the session
  // that took it is gone.
  session->resumeAfterLaunch(DisplayKind::notched);
  EXPECT_TRUE(said("Halvo tour: Home put back exactly as it was before the edit step (Halvo quit during the tour)"));
  EXPECT_TRUE(said("Halvo tour: Halvo quit during step 3 (editWidget); the tour ended there and You're set is owed"));
  ASSERT_TRUE(session->isYoureSet());
  for (TourStep s : {TourStep::editWidget, TourStep::shelfDrop, TourStep::agentCard})
    EXPECT_EQ(session->record()->outcome(s), TourOutcome::skipped);

  relaunch();  // quit with You're set owed
  session->resumeAfterLaunch(DisplayKind::notched);
  EXPECT_TRUE(said("Halvo tour: You're set is still owed after a relaunch; it comes back this once"));
  EXPECT_TRUE(session->isYoureSet());

  relaunch();  // and again, unanswered
  session->resumeAfterLaunch(DisplayKind::notched);
  EXPECT_EQ(stored()->status, Status::finished);
  EXPECT_EQ(stored()->ending, TourRecord::Ending::left);
  EXPECT_TRUE(world.loginSets.empty());  // open at login untouched
}

TEST_F(TourSessionTest, ATourTakenBeforeTheLaunchSettlesIsThisRunsOwnAndGoesOn) {
  ASSERT_TRUE(session->start("the menu bar", DisplayKind::notched));
  session->resumeAfterLaunch(DisplayKind::notched);
  EXPECT_TRUE(session->isRunning());
  EXPECT_FALSE(said("Halvo quit during"));
}

TEST_F(TourSessionTest, YoureSetPutAwayCountsOnlyAfterTwoSecondsOnScreen) {
  struct Case {
    // Empty means You're set never reached the screen.
    std::optional<std::chrono::milliseconds> onScreen;
    std::string reason;
    std::vector<bool> sets;
  };
  // The three rows are never shown, 1.4 s and 3.0 s, either side of the 2 s limit. Only the last
  // one turns login on.
  const Case cases[] = {
      {std::nullopt, "open at login left off (You're set was never on screen)", {}},
      {1400ms, "open at login left off (put away after 1.4 s on screen, under 2 s)", {}},
      {3000ms, "open at login turned on (put away after 3.0 s on screen)", {true}},
  };
  for (const auto& c : cases) {
    world.loginSets.clear();
    world.login = TourLoginRow::off;
    // Clears the time set by an earlier case; otherwise a stale start would be measured as time on
    // screen.
    session->youreSetOnScreenSince.reset();
    ASSERT_TRUE(session->youreSetAfterFirstRun(DisplayKind::notched, "Not now on the first run"));
    if (c.onScreen) {
      session->youreSetOnScreenSince = now;
      now += *c.onScreen;
    }
    session->youreSetPutAway();
    EXPECT_TRUE(lines.back().ends_with(": " + c.reason)) << lines.back();
    EXPECT_EQ(world.loginSets, c.sets) << c.reason;
  }
}

TEST_F(TourSessionTest, TheLoginDecisionFollowsTheRowAndTheTick) {
  struct Case {
    TourLoginRow row;
    bool tick, accepts;
    const char* text;
  };
  // With the row off and ticked, accepts decides between turned on and refused. With the row on,
  // ticked leaves it alone and unticked asks macOS to turn it off, which can be refused too.
  const Case cases[] = {
      {TourLoginRow::needsApproval, true, true, "open at login waits for approval in Login Items"},
      {TourLoginRow::moveFirst, true, true, "open at login waits until Halvo runs from Applications"},
      {TourLoginRow::off, false, true, "open at login left off (unticked)"},
      {TourLoginRow::off, true, false, "open at login refused by macOS (Login Items offered)"},
      {TourLoginRow::on, true, true, "open at login was already on"},
      {TourLoginRow::on, false, true, "open at login turned off"},
      {TourLoginRow::on, false, false, "macOS refused to turn open at login off"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(session->youreSetAfterFirstRun(DisplayKind::notched, "the tour is off in this build"));
    // The row changes after You're set has begun, so the decision has to read it when applied, not
    // remember an earlier value.
    world.login = c.row;
    world.loginAccepts = c.accepts;
    session->setLoginIntent(c.tick);
    EXPECT_EQ(session->applyLoginIntent(), c.text);
    session->finish(std::nullopt, TourRecord::Ending::left, "next case");
  }
  ASSERT_TRUE(session->start("Settings", DisplayKind::notched));
  EXPECT_EQ(session->applyLoginIntent(), "taken by hand, open at login untouched");
}

TEST_F(TourSessionTest, AFailedPutBackIsDroppedQuietlyAndAHomeRebuiltElsewhereDropsIt) {
  ASSERT_TRUE(session->start("Settings", DisplayKind::notched));
  walkToStep(TourStep::editWidget);
  // The rebuilt Home replaces the one in the snapshot. Putting the old bytes back now would
  // overwrite it, so the debt is dropped and the Next below restores nothing.
  session->homeRebuilt("the first run's Build my Home");
  EXPECT_FALSE(session->homePutBackOwed());
  EXPECT_TRUE(said("Halvo tour: Home was rebuilt (the first run's Build my Home) while the tour still owed it a put-back"));
  session->next();
  EXPECT_FALSE(world.restored);  // nothing to put back

  session->finish(std::nullopt, TourRecord::Ending::left, "again");
  ASSERT_TRUE(session->start("Settings", DisplayKind::notched));
  world.restoreWorks = false;
  walkToStep(TourStep::editWidget);
  session->skipTour();
  // The search covers the whole test, and it holds because neither tour put Home back. A failed
  // put-back logs neither success nor failure and is not owed any longer.
  EXPECT_FALSE(said("Halvo tour: Home put back"));
  EXPECT_FALSE(said("Home could not be put back"));
  EXPECT_FALSE(session->homePutBackOwed());
}

TEST_F(TourSessionTest, TheOfferAnswersAndWhatsNewOnlyOnAnUpgradedMac) {
  ASSERT_TRUE(session->offerAfterFirstRun(DisplayKind::notched));
  session->offerPutAway();
  EXPECT_TRUE(session->isYoureSet());
  EXPECT_EQ(world.opens, 1);  // You're set waits for the next open
  session->youreSetDone();

  struct Case {
    const char* what;
    // Runs after the store and the session have been replaced, so it reaches them through this and
    // acts on the new ones.
    std::function<void()> arrange;
    bool firstRun;
    bool shows;
  };
  const Case cases[] = {
      {"an upgrade", [] {}, false, true},
      {"during the first run", [] {}, true, false},
      {"a fresh install", [this] { defaults->set(TourSession::kInstalledAtKey, platform::PlistValue(1.7e9)); }, false, false},
      {"after it showed", [this] { session->noteWhatsNewShown(); }, false, false},
  };
  for (const auto& c : cases) {
    // A new store for each case keeps a shown mark or an install time from leaking into the next.
    // The relaunch must follow, because the current session was built over the old store.
    defaults = platform::UserDefaults::inMemory();
    relaunch();
    c.arrange();
    EXPECT_EQ(session->shouldShowWhatsNew(c.firstRun), c.shows) << c.what;
  }
  defaults = platform::UserDefaults::inMemory();
  relaunch();
  ASSERT_TRUE(session->start("What's new", DisplayKind::notched));  // any record
  EXPECT_FALSE(session->shouldShowWhatsNew(false));
}

TEST(TourWords, OpenAndCloseFollowTheScreenAndTheOpening) {
  struct Case {
    DisplayKind kind;
    bool hover;
    const char* words;
  };
  // The display picks the place and the hover flag picks between moving the pointer and clicking.
  // The closing sentence is the same in all three.
  const Case cases[] = {
      {DisplayKind::notched, true, "Move your pointer to the notch. Move away to close."},
      {DisplayKind::external, true, "Move your pointer to the top middle of this screen and rest a moment. Move away to close."},
      {DisplayKind::builtInNotchHidden, false, "Click the top middle of the screen, where the camera is. Move away to close."},
  };
  for (const auto& c : cases) EXPECT_EQ(TourSession::openCloseWords(c.kind, c.hover), c.words);
}

}  // namespace
}  // namespace halvo
