// The automatic mode choice: its rules in order, the 3-s debounce on the manual clock,
// and the hold while the panel is open.
#include <gtest/gtest.h>

#include <chrono>

#include "pager/AutoModeEngine.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;

namespace {

using Engine = AutoModeEngine;
using MS = Engine::MeetingState;

// The engine reads its signals and the panel's state through callbacks into these members, so a
// test changes a member and then triggers. Members initialise in the order they are declared,
// which is why defaults comes before modes and clock before loop.
struct AutoFixture : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults, [](const std::string&) {}};
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  Engine::Signals signals;
  bool open = false;
  // Goes up each time the engine asks for signals, so it counts evaluations whether or not they
  // change the mode.
  int reads = 0;
  // The callbacks capture the fixture, so the engine must not evaluate after the fixture is gone.
  std::shared_ptr<Engine> make() {
    return Engine::make(modes, {[this] { ++reads; return signals; }, [this] { return open; }}, loop);
  }
  // The clock moves in one jump and only then does the loop run what has come due; moving the
  // clock alone would fire nothing.
  void wait(double s) {
    clock.advance(std::chrono::milliseconds(static_cast<long>(s * 1000)));
    loop.runUntilIdle();
  }
};

TEST_F(AutoFixture, TheFirstRuleThatAppliesChooses) {
  // Both custom modes list kitty, so the kitty row below shows that the mode created later wins,
  // while the Terminal still finds the older one.
  const auto custom = modes.createMode("Studio", {"org.gnome.Terminal", "kitty"});
  const auto newer = modes.createMode("Late", {"kitty"});
  // Read after both modes are created, so that pick() sees them.
  const auto all = modes.modes.peek();
  struct Case {
    Engine::Signals s;
    std::string id;
    std::optional<std::string> reason;
  };
  // The rows overlap on purpose. The second has a meeting, an app and a timer, and the meeting
  // wins; the fourth has an app and a timer, and the app wins.
  const std::vector<Case> cases{
      {{}, "home", std::nullopt},
      {{MS::soon, "kitty", "kitty", true}, "work", "meeting soon"},
      {{MS::live, std::nullopt, std::nullopt, false}, "work", "meeting live"},
      {{MS::none, "code", "Visual Studio Code", true}, "code", "Visual Studio Code in front"},
      {{MS::none, "code", std::nullopt, false}, "code", "app in front"},
      {{MS::none, "jetbrains-idea", "IntelliJ IDEA", false}, "code", "IntelliJ IDEA in front"},
      {{MS::none, "org.gnome.Terminal", "Terminal", false}, custom.id, "Terminal in front"},
      {{MS::none, "kitty", "kitty", false}, newer.id, "kitty in front"},
      {{MS::none, "Kitty", "Kitty", true}, "work", "timer running"},  // ids are case-sensitive
      {{MS::none, std::nullopt, std::nullopt, true}, "work", "timer running"},
  };
  for (const auto& c : cases) {
    const auto choice = Engine::pick(c.s, all);
    EXPECT_EQ(choice.modeID, c.id) << c.s.bundleID.value_or("(no app)");
    EXPECT_EQ(choice.reason, c.reason) << c.s.bundleID.value_or("(no app)");
  }
  // The prefixes stay Code's even with its list emptied.
  auto code = *modes.mode("code");
  code.autoBundleIDs.clear();
  EXPECT_EQ(Engine::modeForApp("com.jetbrains.pycharm", {HalvoMode::home(), code})->id, "code");
  EXPECT_FALSE(Engine::modeForApp(std::nullopt, all));
}

TEST_F(AutoFixture, TriggersAreDebouncedAndAnOpenPanelHoldsAChoiceBack) {
  int notices = 0;
  auto watch = modes.changed().connect([&] { ++notices; });
  auto engine = make();
  EXPECT_EQ(notices, 0) << "Home chosen again at start-up is no change";
  EXPECT_EQ(reads, 1) << "the first evaluation runs at once";
  EXPECT_EQ(modes.autoPickID.peek(), "home");
  // Changing a signal triggers nothing by itself; the engine looks again only after
  // scheduleEvaluation().
  signals.bundleID = "code";
  signals.appName = "Visual Studio Code";
  // Triggers fall at 0, 1 and 2 s and the loop ends at 3 s. A delay counted from the first trigger
  // would have fired by then, so the unchanged count shows that each trigger restarts it.
  for (int i = 0; i < 3; ++i) {
    engine->scheduleEvaluation();
    wait(1);
  }
  EXPECT_EQ(reads, 1);
  // Brings the time to 5.1 s, just past the 5 s at which the last trigger comes due.
  wait(2.1);
  EXPECT_EQ(reads, 2) << "three triggers a second apart: one evaluation 3 s after the last";
  EXPECT_EQ(modes.autoPickID.peek(), "code");
  EXPECT_EQ(modes.autoReason.peek(), "Visual Studio Code in front");
  EXPECT_EQ(modes.current().id, "home") << "with Auto off the hand pick stays current";

  // Open with automatic switching on: held back, and closing alone changes nothing.
  modes.setAuto(true);
  open = true;
  // With no signals the rules choose home, so a pick that stays on code below can only be the hold
  // at work.
  signals = {};
  engine->scheduleEvaluation();
  wait(3.1);
  EXPECT_EQ(modes.autoPickID.peek(), "code");
  EXPECT_EQ(modes.current().id, "code") << "the mode on screen did not change under the open panel";
  open = false;
  // Longer than the debounce: a choice held back is not queued for the panel's closing.
  wait(5);
  EXPECT_EQ(modes.autoPickID.peek(), "code");
  engine->scheduleEvaluation();
  wait(3.1);
  EXPECT_EQ(modes.autoPickID.peek(), "home");
  EXPECT_FALSE(modes.autoReason.peek());
  EXPECT_EQ(modes.current().id, "home") << "the next trigger decides afresh";

  // Open with automatic switching off: recorded as usual.
  modes.setAuto(false);
  open = true;
  signals.timerRunning = true;
  engine->scheduleEvaluation();
  wait(3.1);
  EXPECT_EQ(modes.autoPickID.peek(), "work");
  EXPECT_EQ(modes.current().id, "home") << "with Auto off the hand pick stays current";
  // A waiting evaluation finds no engine once it is dropped.
  engine->scheduleEvaluation();
  // This was the only owner. The evaluation already waiting in the loop must cope with the engine
  // being gone, and the unchanged read count shows that it does nothing.
  engine.reset();
  const int before = reads;
  wait(3.1);
  EXPECT_EQ(reads, before) << "a dropped engine evaluated";
}

}  // namespace
