/*
 * Runs the update checker against a counting fake driver, in-memory defaults, a manual clock and a
 * run loop that moves when a test pumps it. The fixture holds these and gathers the checker's log
 * lines. Tests either call the checker's outcome methods directly, as a driver would, or assign a
 * controller and ask for a check. Results are read back from the status, the last failure, the
 * stored defaults, the log and the driver's counters. The checker starts without a controller, and
 * some tests rely on that before assigning one.
 */
#include <gtest/gtest.h>

#include <thread>

#include "onboarding/cards/CodesCardGate.hpp"
#include "desktop/UpdateChecker.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;
using Kind = UpdateChecker::Status::Kind;

namespace {

// Counts requests and never reports back to the checker, so any status seen after a check with
// this driver was set by the checker itself. The two flags are the answers the checker gets about
// the updater running and a session being open.
class FakeDriver : public UpdaterDriver {
 public:
  bool running = true, busy = false;
  int background = 0, interactive = 0;
  bool hasUpdater() const override { return running; }
  bool sessionInProgress() const override { return busy; }
  void checkForUpdateInformation() override { ++background; }
  void checkForUpdates() override { ++interactive; }
};

// Members are built in this order and destroyed in reverse. The loop refers to the clock, and the
// checker uses the defaults, the loop and the log vector, so these must stay declared above it.
struct UpdateFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  UpdateChecker checker{*defaults, loop, [this](const std::string& l) { lines.push_back(l); }};
  std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
  // Taken once, so the calls in a test that pass it share one fixed time.
  platform::Clock::WallTime now = clock.wallNow();
};

// Keeps the list's order, so one vector comparison checks names, values and sequence together. A
// parameter without a key or value entry makes at() throw, which fails the test.
std::vector<std::string> keys(const std::vector<AppcastProductState::FeedParameter>& ps) {
  std::vector<std::string> out;
  for (auto& p : ps) out.push_back(p.at("key") + "=" + p.at("value"));
  return out;
}

}  // namespace

TEST_F(UpdateFixture, FeedParametersNeedTheSharedInstallID) {
  // Fixed by hand so that the last three parameters have known values; the install ID is the one
  // value that has to be looked up.
  checker.productState = [] { return AppcastProductState{false, AppcastProductState::CodesCard::none, AppcastProductState::Source::none}; };
  auto list = checker.feedParameters();
  ASSERT_EQ(list.size(), 4u);
  // Read after the first feedParameters call, which has to have stored the ID by then. The
  // assertion guards the dereferences below.
  const auto id = defaults->stringForKey("quorvo.installID");
  ASSERT_TRUE(id);
  EXPECT_EQ(keys(list), (std::vector<std::string>{"iid=" + *id, "hooks=off", "cc=none", "src=none"}));
  EXPECT_EQ(keys(checker.feedParameters())[0], "iid=" + *id);  // kept

  // With sharing off, not even the state parameters are sent, and the stored ID is gone once the
  // list has been asked for.
  defaults->set("quorvo.shareInstallCount", false);
  EXPECT_TRUE(checker.feedParameters().empty());
  EXPECT_FALSE(defaults->object("quorvo.installID"));
}

TEST_F(UpdateFixture, ProductStateFromTheRecords) {
  // Builds the state anew from the defaults at each call, so every change below shows in the next
  // expectation.
  auto state = [&](bool hooks) {
    return AppcastProductState::current(*defaults, [hooks] { return hooks; }, LiveCodesCardGate::state(*defaults));
  };
  EXPECT_FALSE(state(false).hooksOn);
  EXPECT_TRUE(state(true).hooksOn);
  defaults->set("codesCard.shown.v1", true);
  // The shown flag stays set through these cases, and the answer decides: "first-run" counts as
  // none, unknown text falls back to shown, and "not-now" is spelled "notnow" in the feed.
  defaults->set("codesCard.answer.v1", "first-run");
  EXPECT_EQ(state(false).codesCard, AppcastProductState::CodesCard::none);
  defaults->set("codesCard.answer.v1", "who-knows");
  EXPECT_EQ(state(false).codesCard, AppcastProductState::CodesCard::shown);
  defaults->set("codesCard.answer.v1", "not-now");
  EXPECT_EQ(AppcastProductState::toString(state(false).codesCard), "notnow");
  EXPECT_EQ(state(false).installSource, AppcastProductState::Source::none);
  defaults->set("install.source.v1", "brew");
  EXPECT_EQ(state(false).installSource, AppcastProductState::Source::brew);
}

// Each case pairs an error with the full text expected. Code 4010 shows the detail "no space"
// replacing the description "x" after the headline, while 2000 shows that a description equal to
// the headline is not repeated. A foreign domain or an unlisted code keeps its own description,
// followed by the detail if there is one.
TEST(UpdateFailureMessage, HeadlinesAndDetails) {
  struct Case {
    UpdateError error;
    std::string message;
  };
  const std::string dom(UpdaterDriver::errorDomain);
  const std::vector<Case> cases = {
      {{dom, 1003, "The app is on a read-only volume", std::nullopt},
       "Halvo is running from the disk image. Move it to Applications, then update: The app is on a read-only volume"},
      {{"Other", 7, "Something broke.", std::string("disk full")}, "Something broke. disk full"},
      {{dom, 2000, "The update couldn't be downloaded", std::nullopt}, "The update couldn't be downloaded"},
      {{dom, 4010, "x", std::string("no space")}, "The update couldn't be installed: no space"},
      {{dom, 9999, "odd", std::nullopt}, "odd"},
  };
  for (const auto& c : cases) EXPECT_EQ(UpdateChecker::failureMessage(c.error), c.message);
}

TEST_F(UpdateFixture, AbortOutcomesMoveTheStatus) {
  const std::string dom(UpdaterDriver::errorDomain);
  // A cancellation in either domain is no failure: the status stays idle, and nothing is recorded
  // or logged.
  checker.handleAbort({dom, 4007, "cancelled", std::nullopt}, now);
  EXPECT_EQ(checker.status().kind, Kind::idle);
  checker.handleAbort({std::string(UpdaterDriver::cocoaErrorDomain), 3072, "cancelled", std::nullopt}, now);
  EXPECT_FALSE(checker.lastFailure());
  EXPECT_TRUE(lines.empty());

  // A running update is not displaced by finding a version or by a 1001 abort. An explicit "not
  // found" does end it, and after that the same version can make the status available.
  checker.publishStatus(UpdateChecker::Status::of(Kind::updating));
  checker.foundValidUpdate("2.0");
  checker.handleAbort({dom, 1001, "none", std::nullopt}, now);
  EXPECT_EQ(checker.status().kind, Kind::updating);
  checker.didNotFindUpdate();
  EXPECT_EQ(checker.status().kind, Kind::upToDate);
  checker.foundValidUpdate("2.0");
  EXPECT_EQ(checker.status(), UpdateChecker::Status::of(Kind::available, "2.0"));

  // A real failure replaces even an available update. Status and log share one message, and the
  // log adds the domain and code in brackets.
  checker.handleAbort({dom, 2001, "net down", std::nullopt}, now);
  EXPECT_EQ(checker.status(), UpdateChecker::Status::of(Kind::failed, "The update couldn't be downloaded: net down"));
  ASSERT_TRUE(checker.lastFailure());
  EXPECT_EQ(checker.lastFailure()->code, 2001);
  EXPECT_EQ(lines.back(), "Halvo updates: the update check failed: The update couldn't be downloaded: net down [" + dom + " 2001]");
}

TEST_F(UpdateFixture, StatusFromAnotherThreadArrivesOnTheMainLoop) {
  // The thread has finished before the first expectation, so a status that is still idle shows
  // that the change was queued on the loop and not written from the other thread.
  std::thread([&] { checker.didNotFindUpdate(); }).join();
  EXPECT_EQ(checker.status().kind, Kind::idle);
  loop.runUntilIdle();
  EXPECT_EQ(checker.status().kind, Kind::upToDate);
}

TEST_F(UpdateFixture, FirstLaunchCheck) {
  using F = UpdateChecker::FirstLaunch;
  // Without a controller no run time is stored, which is what lets the next launch try again.
  EXPECT_EQ(checker.firstLaunchCheck(now, *defaults), F::frameworkNotRunning);
  EXPECT_FALSE(defaults->object("updates.firstLaunchCheckRanAt"));
  EXPECT_NE(lines.back().find("could not start (the updater is not running); it is tried again next launch"), std::string::npos);

  checker.controller = driver;
  // A session already open counts as the first-launch check: the time is stored although no
  // background check was requested, so the second call answers alreadyRan.
  driver->busy = true;
  EXPECT_EQ(checker.firstLaunchCheck(now, *defaults), F::frameworkAlreadyChecking);
  EXPECT_EQ(driver->background, 0);
  EXPECT_EQ(checker.firstLaunchCheck(now, *defaults), F::alreadyRan);

  // The stored time has to go before each further case, or the answer would again be alreadyRan.
  defaults->remove("updates.firstLaunchCheckRanAt");
  driver->busy = false;
  EXPECT_EQ(checker.firstLaunchCheck(now, *defaults), F::quietCheckStarted);
  EXPECT_EQ(driver->background, 1);

  defaults->remove("updates.firstLaunchCheckRanAt");
  defaults->set(UpdaterDriver::automaticChecksKey, false);
  EXPECT_EQ(checker.firstLaunchCheck(now, *defaults), F::automaticChecksOff);
  defaults->remove("updates.firstLaunchCheckRanAt");
  // Automatic checks are still off here, so this also shows that an earlier check time is
  // considered before that switch.
  defaults->set(UpdaterDriver::lastCheckTimeKey, now);
  EXPECT_EQ(checker.firstLaunchCheck(now, *defaults), F::ranBefore);
  EXPECT_EQ(driver->background, 1);
}

TEST_F(UpdateFixture, InstallWithoutAControllerReportsTheFailure) {
  checker.installUpdate();
  EXPECT_EQ(checker.status().kind, Kind::failed);
  EXPECT_EQ(checker.status().text, "The update couldn't be installed: no updater is available on this desktop");
  ASSERT_TRUE(checker.lastFailure());
  EXPECT_EQ(lines.size(), 1u);

  checker.checkForUpdates();  // without a controller: nothing
  EXPECT_EQ(checker.status().kind, Kind::failed);
  checker.controller = driver;
  checker.checkForUpdates();
  EXPECT_EQ(checker.status().kind, Kind::checking);
  // Installing goes through the same interactive driver call as a user's check, hence a count of
  // two.
  checker.installUpdate();
  EXPECT_EQ(checker.status().kind, Kind::updating);
  EXPECT_EQ(driver->interactive, 2);
}

TEST_F(UpdateFixture, TheUnavailableDriverEndsUserChecksAtOnce) {
  auto unavailable = std::make_shared<UnavailableUpdaterDriver>();
  // This driver answers through its delegate, so without this line the failure could not reach the
  // checker. The loop is not pumped: the failed status must be there when checkForUpdates returns.
  unavailable->setDelegate(&checker);
  checker.controller = unavailable;
  checker.checkForUpdates();
  EXPECT_EQ(checker.status().kind, Kind::failed);
  EXPECT_EQ(checker.checkQuietly(), UpdateChecker::QuietCheck::notRunning);
}

TEST(UpdateAvailable, OnlyAWaitingOrRunningUpdateCounts) {
  // The two lists name six kinds between them; a new kind belongs in one of them.
  for (auto k : {Kind::available, Kind::updating}) EXPECT_TRUE(updateAvailable(UpdateChecker::Status::of(k, "2.1")));
  for (auto k : {Kind::failed, Kind::idle, Kind::checking, Kind::upToDate})
    EXPECT_FALSE(updateAvailable(UpdateChecker::Status::of(k)));
}
