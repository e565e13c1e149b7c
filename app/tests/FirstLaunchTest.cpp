/*
 * Drives FirstLaunchFlows through its seams, with defaults in memory and no real waiting. start()
 * makes its first decisions at once and hands delayed work to the after seam, which the fixture
 * queues until runLater runs it. The tests read back the log lines, the tour outcomes, the length
 * of the queue and the stored keys. The flows are built on the current defaults and setup, so a
 * test that replaces either does so before make().
 */
#include <gtest/gtest.h>

#include "onboarding/cards/FirstLaunch.hpp"
#include "notch/FirstRunSession.hpp"
#include "pager/HomeGridStore.hpp"
#include "notch/ModeStore.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "notch/TourSession.hpp"
#include "platform/Log.hpp"
#include "platform/PropertyList.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;

namespace {

struct FirstLaunch : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  std::vector<std::function<void()>> later;
  std::vector<std::string> tour;
  std::shared_ptr<SetupSession> setup = std::make_shared<SetupSession>();
  std::shared_ptr<TourSession> tourSession = std::make_shared<TourSession>();
  std::optional<std::string> email;
  platform::Signal<std::optional<std::string>> emails;
  bool tourAvailable = false;
  std::shared_ptr<NotchViewModel> underPointer;
  // Declared after lines, so it is destroyed first and the sink cannot write into a vector that is
  // gone.
  platform::Subscription sink;

  FirstLaunch() {
    platform::Log::setStderr(false);
    sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
    setup->firstRun = firstRunOn(*defaults);
  }
  std::shared_ptr<FirstRunSession> firstRunOn(platform::UserDefaults& d) {
    return std::make_shared<FirstRunSession>(d, [this](const std::string& l) { lines.push_back(l); });
  }
  // The stderr switch is shared by the whole process, so it is turned back on for the tests that
  // run afterwards.
  ~FirstLaunch() override { platform::Log::setStderr(true); }

  std::unique_ptr<FirstLaunchFlows> make() {
    FirstLaunchFlows::Seams s{.defaults = *defaults};
    s.accountEmail = [this] { return email; };
    s.accountEmails = &emails;
    s.after = [this](std::chrono::milliseconds d, std::function<void()> w) {
      // Checks the delay of all work queued in these tests: one second, neither more nor less.
      EXPECT_EQ(d, std::chrono::milliseconds(1000));
      later.push_back(std::move(w));
    };
    s.underPointer = [this] { return underPointer; };
    s.setup = setup;
    s.tour = tourSession;
    s.tourAvailable = [this] { return tourAvailable; };
    s.outcomes.resumeAfterLaunch = [this] { tour.push_back("resume"); };
    s.outcomes.offerAfterFirstRun = [this] { tour.push_back("offer"); };
    s.outcomes.skipToYoureSet = [this](const std::string& why) { tour.push_back("you're set: " + why); };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    return std::make_unique<FirstLaunchFlows>(std::move(s));
  }
  void runLater() {
    // The queue is emptied before anything runs, because work that schedules more work would
    // otherwise grow the vector during the loop. Newly scheduled work waits for the next runLater.
    auto now = std::move(later);
    later.clear();
    for (auto& w : now) w();
  }
  bool logged(std::string_view text) const {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
};

TEST_F(FirstLaunch, ANewMacStartsTheSetupAndNoTourDecision) {
  auto flows = make();  // no keys at all: a fresh install that never launched
  flows->start();
  EXPECT_TRUE(logged("Halvo first run: a new Mac; the first run starts on the first open"));
  EXPECT_TRUE(setup->firstRunInProgress());
  EXPECT_TRUE(defaults->dataForKey("firstRun.v1")) << "the run survives a quit";
  ASSERT_EQ(later.size(), 1u) << "only the first-run surface, a second later";
  // underPointer is null here, so the queued surface has no notch to open; what counts is that no
  // tour outcome was called.
  runLater();
  EXPECT_TRUE(tour.empty());
}

TEST_F(FirstLaunch, AnInterruptedSetupResumesAtItsStep) {
  setup->firstRun->record = FirstRunRecord{FirstRunRecord::Status::inProgress, FirstRunStep::agents, {}, false, true, std::nullopt, false};
  defaults->set("hasLaunchedBefore", true);
  // The flows are gone at the end of this statement and the queue is not run, so the line has to
  // come from start() itself.
  make()->start();
  EXPECT_TRUE(logged("Halvo first run: resuming at 'agents' (Halvo quit mid-way)"));
}

TEST_F(FirstLaunch, WithNoSetupDueTheTourIsDecidedASecondLater) {
  struct Case {
    const char* name;
    bool launchedBefore;
    bool firstRunFinished;
    bool available;
    std::vector<std::string> tour;
    std::size_t delayed;  // the tour decision, and the welcome card when it may show
  };
  // The first row queues two pieces of work, the tour decision and the welcome card; the others
  // queue only the decision. The first two rows resume although the tour is unavailable:
  // availability matters only once a finished first run has handed over, where it chooses between
  // the offer and You're set.
  const Case cases[] = {
      {"no account, never launched: the welcome card too", false, false, false, {"resume"}, 2},
      {"launched before: only the tour", true, false, false, {"resume"}, 1},
      {"the first run handed over, the tour available", true, true, true, {"offer"}, 1},
      {"handed over, the tour off", true, true, false, {"you're set: the tour is off in this build"}, 1},
  };
  for (const auto& c : cases) {
    defaults = platform::UserDefaults::inMemory();
    // Stored as false so that no first run is due. With the key absent, as in the first test, one
    // would start and the tour decision would not be queued.
    defaults->set("install.freshInstall.v1", false);
    if (c.launchedBefore) defaults->set("hasLaunchedBefore", true);
    setup = std::make_shared<SetupSession>();
    setup->firstRun = firstRunOn(*defaults);
    if (c.firstRunFinished)
      setup->firstRun->record =
          FirstRunRecord{FirstRunRecord::Status::finished, FirstRunStep::agents, {}, false, true, FirstRunRecord::Ending::tour, false};
    tourAvailable = c.available;
    tour.clear();
    auto flows = make();
    flows->start();
    EXPECT_EQ(later.size(), c.delayed) << c.name;
    runLater();
    EXPECT_EQ(tour, c.tour) << c.name;
  }
}

TEST_F(FirstLaunch, SigningInLaterAnswersTheWelcomeOnce) {
  defaults->set("install.freshInstall.v1", false);
  auto flows = make();
  flows->start();
  // Having no account is not an answer, so the key stays unset until an address comes. The second
  // address finds the welcome already answered, hence a single log line.
  emails.emit(std::nullopt);
  EXPECT_FALSE(defaults->boolForKey("hasLaunchedBefore"));
  emails.emit(std::string("ann@example.com"));
  emails.emit(std::string("bo@example.com"));
  EXPECT_EQ(defaults->boolForKey("hasLaunchedBefore"), true);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Halvo: the welcome was answered (signed in); it will not show again"), 1);
}

// An account already signed in at launch answers the welcome at once, before the setup
// decision reads "hasLaunchedBefore": no welcome card and no first run follow, and a later
// sign-in adds nothing.
TEST_F(FirstLaunch, AnAccountSignedInAtLaunchAnswersTheWelcomeAtOnce) {
  struct Case {
    const char* name;
    bool fresh;
  };
  for (const auto& c : {Case{"an install that is not fresh", false}, Case{"a fresh install", true}}) {
    SCOPED_TRACE(c.name);
    defaults = platform::UserDefaults::inMemory();
    defaults->set("install.freshInstall.v1", c.fresh);
    setup = std::make_shared<SetupSession>();
    setup->firstRun = firstRunOn(*defaults);
    // Both rows share the fixture and this test does not run the queue, so without the clearing
    // the second row would count two queued pieces and two log lines.
    lines.clear();
    later.clear();
    email = "ann@example.com";
    auto flows = make();
    flows->start();
    EXPECT_EQ(defaults->boolForKey("hasLaunchedBefore"), true);
    EXPECT_FALSE(setup->firstRunInProgress());
    EXPECT_EQ(later.size(), 1u) << "only the tour decision";
    emails.emit(std::string("bo@example.com"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Halvo: the welcome was answered (signed in); it will not show again"), 1);
  }
}

}  // namespace

// A second after a launch with nothing else due and no account, the notch under the pointer
// opens on its home page with the welcome card; an open notch is left as it is.
TEST_F(FirstLaunch, TheWelcomeCardOpensTheNotchUnderThePointer) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto modes = std::make_shared<ModeStore>(*defaults);
  // The other tests leave this null; the welcome card needs a real notch to open.
  underPointer = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()),
                                      std::make_shared<HomeGridStore>(), modes, loop);
  defaults->set("install.freshInstall.v1", false);
  auto flows = make();
  flows->start();
  ASSERT_EQ(later.size(), 2u);
  runLater();
  EXPECT_TRUE(logged("Halvo: showing the welcome card (unanswered)"));
  EXPECT_EQ(underPointer->state(), NotchViewModel::PanelState::open);

  // The same notch is still open for the second round. The lines are cleared so that the first
  // round's message cannot fail the check below.
  lines.clear();
  auto again = make();
  again->start();
  runLater();
  EXPECT_FALSE(logged("Halvo: showing the welcome card (unanswered)")) << "an open notch is not opened again";
}
