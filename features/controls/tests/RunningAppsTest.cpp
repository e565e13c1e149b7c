// The running apps model on fake operations: one ticker however often it opens, the
// listing's filter and order, quit and force quit with their checks 5 s later (the
// latest one only, and none once closed), the refusals' lines, and the two helpers.
#include <gtest/gtest.h>

#include <set>

#include "features/controls/RunningApps.hpp"

namespace halvo::controls {
namespace {

using Phase = RunningAppPhase;

// Stands in for the system behind the model's actions. The lambdas capture this and read the
// fields when called, so a test can change running or a refusal flag after building the model. For
// the same reason the object must outlive the model and stay where it is.
struct FakeSystem {
  std::vector<RunningAppEntry> running;
  bool terminates = true, forceTerminates = true;
  std::set<std::int32_t> ended;  // pids that are gone when checked
  std::vector<std::function<void()>> scheduled;
  int tickers = 0, stops = 0;
  std::vector<std::string> lines;
  RunningAppsModel::Actions actions() {
    return {.list = [this] { return running; },
            .terminate = [this](std::int32_t) { return terminates; },
            .forceTerminate = [this](std::int32_t) { return forceTerminates; },
            .isRunning = [this](std::int32_t pid) { return !ended.count(pid); },
            .schedule = [this](double seconds, std::function<void()> work) {
              // Checks the delay of all scheduled work, so a test that quits an app also proves
              // the 5 s without waiting for them.
              EXPECT_EQ(seconds, 5.0);
              scheduled.push_back(std::move(work));
            },
            .startTicker = [this](double, std::function<void()>) -> std::function<void()> {
              // The tick callback is dropped, so no refresh comes from the ticker; only the starts
              // and stops are counted.
              ++tickers;
              return [this] { ++stops; };
            },
            .log = [this](const std::string& l) { lines.push_back(l); }};
  }
  // Takes the queue out before running it, so work that schedules more adds to a fresh list
  // instead of growing the one being looped over.
  void runChecks() {
    auto due = std::move(scheduled);
    scheduled.clear();
    for (auto& w : due) w();
  }
};

std::vector<std::int32_t> pids(const std::vector<RunningAppEntry>& apps) {
  std::vector<std::int32_t> out;
  for (const auto& e : apps) out.push_back(e.pid);
  return out;
}

constexpr std::uint64_t MB = 1'000'000;

// The input is out of order on purpose: 8 comes before 7, so their equal memory and name must be
// settled by pid, and "Xcode" comes before "safari", which plain byte order would leave that way.
TEST(RunningApps, TheListHidesThisProgramAndPanelsAndSortsByMemoryThenName) {
  FakeSystem sys;
  sys.running = {{1, "Xcode", "xcode", std::nullopt},
                 {2, "safari", "safari", std::nullopt},
                 {3, "Big", "big", 2000 * MB},
                 {4, "Mid", "mid", 500 * MB},
                 {5, "Halvo", "halvo", 900 * MB, true},
                 {6, "Panel", "panel", 800 * MB, false, false},
                 {8, "Twin", "twin", 100 * MB},
                 {7, "Twin", "twin2", 100 * MB}};
  auto model = std::make_shared<RunningAppsModel>(sys.actions());
  model->open();
  model->open();
  EXPECT_EQ(sys.tickers, 1);
  EXPECT_EQ(pids(model->apps.peek()), (std::vector<std::int32_t>{3, 4, 7, 8, 2, 1}));
  model->close();
  EXPECT_EQ(sys.stops, 1);

  const auto& apps = model->apps.peek();
  EXPECT_EQ(RunningAppsModel::memoryShare(apps[0], apps), 1.0);
  // The share is measured against the largest reading, not the sum: 500 MB of 2000 MB is 0.25.
  EXPECT_DOUBLE_EQ(RunningAppsModel::memoryShare(apps[1], apps), 0.25);
  EXPECT_EQ(RunningAppsModel::memoryShare(apps[5], apps), 0.0) << "no reading";
  EXPECT_EQ(RunningAppsModel::memoryShare(apps[5], {apps[4], apps[5]}), 0.0) << "nobody has a reading";
  const std::vector<RunningAppEntry> three{{1, "a"}, {2, "b"}, {3, "c"}}, two{{3, "c"}, {4, "d"}};
  EXPECT_EQ(pids(RunningAppsModel::keptOrder({3, 1}, three)), (std::vector<std::int32_t>{3, 1, 2}));
  EXPECT_EQ(pids(RunningAppsModel::keptOrder({9, 3}, two)), (std::vector<std::int32_t>{3, 4}));
}

// Apps without a reading are ordered by name as the user reads them: an accented initial
// sits with its letter, not after "z", and names that differ only in case are one name,
// ordered by pid.
TEST(RunningApps, NamesAreOrderedInTheUsersLocaleWithoutRegardToCase) {
  FakeSystem sys;
  sys.running = {{1, "Zoom", "zoom"},
                 {2, "\u00e9diteur", "editor"},
                 {3, "\u00c9crit", "ecrit"},
                 {9, "Files", "files2"},
                 {4, "files", "files"},
                 {5, "arbre", "arbre"}};
  // With no memory readings, the name alone decides, then the pid: 9 is given before 4, yet
  // "files" and "Files" come out as 4, 9.
  EXPECT_EQ(pids(RunningAppsModel::shownApps(sys.running)), (std::vector<std::int32_t>{5, 3, 2, 4, 9, 1}));
}

TEST(RunningApps, QuitsAreCheckedFiveSecondsLaterAndOnlyTheLatestCheckActs) {
  struct Case {
    const char* what;
    bool ends;
    Phase after;
    std::size_t listed;
  };
  for (const auto& c : {Case{"gone: dropped at once", true, Phase::idle, 1}, Case{"still there: still open", false, Phase::stillOpen, 2}}) {
    SCOPED_TRACE(c.what);
    FakeSystem sys;
    sys.running = {{10, "Editor", "ed", 100 * MB}, {11, "Mail", "mail", 50 * MB}};
    auto model = std::make_shared<RunningAppsModel>(sys.actions());
    model->open();
    model->quit(10);
    EXPECT_EQ(model->phase(10), Phase::quitting);
    // Only the answer to isRunning changes; running still lists 10, so a shorter list afterwards
    // must come from the check itself.
    if (c.ends) sys.ended.insert(10);
    sys.runChecks();
    EXPECT_EQ(model->phase(10), c.after);
    EXPECT_EQ(model->apps.peek().size(), c.listed) << "before any refresh";
    EXPECT_TRUE(sys.lines.empty()) << "a plain quit is not logged";
  }

  FakeSystem sys;
  sys.running = {{10, "Editor", "ed", 100 * MB}};
  auto model = std::make_shared<RunningAppsModel>(sys.actions());
  model->open();
  model->quit(10);
  model->quit(10);
  ASSERT_EQ(sys.scheduled.size(), 2u);
  sys.ended.insert(10);
  // The checks are called one by one because runChecks would run both and hide which of them
  // acted. 10 is already marked as ended, so the older check would drop it if it were still valid.
  sys.scheduled[0]();
  EXPECT_EQ(model->apps.peek().size(), 1u) << "the older check is stale";
  sys.scheduled[1]();
  EXPECT_TRUE(model->apps.peek().empty());

  // Closed within the 5 s: the check does nothing, the next open shows idle.
  sys.ended.clear();
  model->open();
  model->quit(10);
  model->close();
  // The queue still holds the two checks called by hand above, so they run again here along with
  // the new one. With ended cleared, a check that acted would find 10 still running.
  sys.runChecks();
  model->open();
  EXPECT_EQ(model->phase(10), Phase::idle);
}

TEST(RunningApps, ForceQuitNeedsTheConfirmationAndRefusalsAreLogged) {
  FakeSystem sys;
  sys.running = {{20, "Stuck", "stuck", 100 * MB}};
  auto model = std::make_shared<RunningAppsModel>(sys.actions());
  model->open();
  sys.terminates = false;
  // A refused request shows its phase at once, with no check run in between.
  model->quit(20);
  EXPECT_EQ(model->phase(20), Phase::quitRefused);
  model->forceQuit(20);
  EXPECT_EQ(model->phase(20), Phase::quitRefused) << "no confirmation, no force quit";
  model->askForceQuit(20);
  model->forceQuit(20);
  EXPECT_EQ(model->phase(20), Phase::forceQuitting);
  model->cancelForceQuit(20);
  EXPECT_EQ(model->phase(20), Phase::forceQuitting) << "cancel only leaves the confirmation";
  // The force quit was accepted, but 20 is not in ended, so the check finds it running. That leads
  // to the same phase as an outright refusal; only the logged reason tells the two apart.
  sys.runChecks();
  EXPECT_EQ(model->phase(20), Phase::forceRefused);
  sys.forceTerminates = false;
  model->askForceQuit(20);
  model->forceQuit(20);
  // The phase was already forceRefused before this second attempt, so the third line below is what
  // proves the new refusal was handled.
  EXPECT_EQ(model->phase(20), Phase::forceRefused);
  EXPECT_EQ(sys.lines, (std::vector<std::string>{"Halvo System: asking Stuck to quit failed (terminate() was refused)",
                                                 "Halvo System: force quitting Stuck failed (still running after 5 s)",
                                                 "Halvo System: force quitting Stuck failed (forceTerminate() was refused)"}));
  model->askForceQuit(20);
  // Cancelling leads to idle, not back to the forceRefused that stood before the question.
  model->cancelForceQuit(20);
  EXPECT_EQ(model->phase(20), Phase::idle);
  EXPECT_EQ(model->displayName(99), "process 99");
  // A refresh that no longer lists the app drops its phase.
  model->askForceQuit(20);
  sys.running.clear();
  model->refresh();
  // Looks at the map itself, so an entry left behind for 20 fails whatever its phase.
  EXPECT_TRUE(model->phases.peek().empty());
}

}  // namespace
}  // namespace halvo::controls
