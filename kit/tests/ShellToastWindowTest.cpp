#include "kit/toasts/ShellToastWindow.hpp"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "platform/Clock.hpp"
#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "ui/PanelHost.hpp"

namespace halvo {
namespace {

using platform::Rect;

struct ToastWindow : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  ShellToasts toasts = ShellToasts::make(mainQueueScheduler(loop));
  std::optional<Rect> visible = Rect{0, 70, 1512, 880};  // a dock-like strip of 70 below
  bool glass = false;
  platform::Published<bool> systemReduce{false};
  std::vector<Rect> measured;
  std::unique_ptr<ShellToastWindow> window;

  void SetUp() override {
    ShellToastWindowServices s;
    s.windows = &windows;
    s.loop = &loop;
    s.visibleFrame = [this] { return visible; };
    s.glassActive = [this] { return glass; };
    s.systemReduceMotion = [this] { return systemReduce.get(); };
    s.sample = [this](const Rect& r, std::function<void()>) {
      measured.push_back(r);
      return std::optional(BackdropLight{0.9, 0.9, 0});
    };
    window = std::make_unique<ShellToastWindow>(toasts, std::make_shared<KitSettings>(), s);
  }
  void advance(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
  platform::MemoryPanel& panel() { return *windows.panels().at(0); }
  // The largest blur a pill with this text shows over its entry.
  double entryBlur(const std::string& text) {
    double most = 0;
    for (int frame = 0; frame < 30; ++frame) {
      advance(1.0 / 60);
      for (const auto& n : window->host()->host().allNodes())
        if (n.label() == text) most = std::max(most, n.blur());
    }
    return most;
  }
};

TEST_F(ToastWindow, HiddenUntilAToastThenPlacedAtTheBottomCentreOfTheVisibleArea) {
  advance(0.1);
  EXPECT_FALSE(panel().isVisible());
  toasts.center->say("Copied");
  advance(0.05);
  EXPECT_TRUE(panel().isVisible());
  EXPECT_EQ(panel().frame(), (Rect{465, 70, 582, 100}));  // round(756 − 291) = 465
  EXPECT_TRUE(panel().ignoresMouseEvents());
  EXPECT_TRUE(panel().inputRegion().empty());
  EXPECT_FALSE(panel().takesClick({291, 60}));
  EXPECT_TRUE(measured.empty());  // classic look: nothing sampled
}

// The system's setting is read as it is when a pill shows, not as it was when the window
// was made: its reply may land late, and the user may turn it at any time.
TEST_F(ToastWindow, PillsFollowTheSystemsReduceMotionAsItTurns) {
  advance(0.1);
  systemReduce.set(true);
  toasts.center->say("Copied");
  EXPECT_EQ(entryBlur("Copied"), 0);  // reduced: no blur on the way in
  advance(3);
  systemReduce.set(false);
  toasts.center->say("Moved");
  EXPECT_GT(entryBlur("Moved"), 1);
}

TEST_F(ToastWindow, PutAwayAfterTheLastPillWithTheHideCancelledByANewOne) {
  toasts.center->say("One");
  advance(1.9);
  EXPECT_TRUE(panel().isVisible());
  EXPECT_TRUE(window->hidePending());
  advance(0.3);
  toasts.center->say("Two");  // within the 0.45 s: the hide is dropped
  advance(0.2);
  EXPECT_FALSE(window->hidePending());
  EXPECT_TRUE(panel().isVisible());
  advance(1.75);  // "Two" ended 1.9 s after it was said (t = 4.1); now 4.15
  EXPECT_TRUE(panel().isVisible());
  advance(0.39);
  EXPECT_TRUE(panel().isVisible());
  advance(0.02);
  EXPECT_FALSE(panel().isVisible());
}

TEST_F(ToastWindow, AGoneScreenLeavesThePanelWhereItWas) {
  toasts.center->say("One");
  advance(0.1);
  const Rect was = panel().frame();
  visible.reset();
  toasts.center->say("Two");
  advance(0.1);
  EXPECT_EQ(panel().frame(), was);
}

TEST_F(ToastWindow, AnOfferTakesClicksOverItsPillOnly) {
  int undone = 0;
  toasts.undo->offer("Widget removed", "Undo", [&] { ++undone; });
  advance(1);
  ASSERT_TRUE(window->pill());
  const Rect pill = *window->pill();
  EXPECT_EQ(pill, offerPillRect("Widget removed", "Undo"));
  EXPECT_FALSE(panel().ignoresMouseEvents());
  ASSERT_EQ(panel().inputRegion().size(), 1u);
  EXPECT_EQ(panel().inputRegion()[0], (Rect{pill.minX(), 40, pill.width(), 34}));
  EXPECT_FALSE(panel().click({pill.minX() - 20, 57}));  // beside the pill: passes through
  // The button sits at the pill's trailing end.
  EXPECT_TRUE(panel().click({pill.maxX() - 14 - 10, 57}));
  advance(0.05);
  EXPECT_EQ(undone, 1);
  EXPECT_FALSE(window->pill());
  EXPECT_TRUE(panel().ignoresMouseEvents());
}

TEST_F(ToastWindow, AToastOverAnOfferDropsThePillUntilTheOfferShowsAgain) {
  toasts.undo->offer("Widget removed", "Undo", [] {});
  advance(0.1);
  toasts.center->say("Copied");
  advance(0.1);
  EXPECT_FALSE(window->pill());
  advance(1.9);
  EXPECT_TRUE(window->pill());
}

TEST_F(ToastWindow, ClosingDropsThePendingOfferUnrun) {
  int undone = 0;
  toasts.undo->offer("Widget removed", "Undo", [&] { ++undone; });
  advance(0.1);
  window->close();
  EXPECT_EQ(toasts.undo->current(), std::nullopt);
  EXPECT_FALSE(toasts.undo->hasPerform());
  EXPECT_TRUE(windows.panels().empty());
  toasts.center->say("After");  // no longer followed
  advance(6);
  EXPECT_EQ(undone, 0);
  EXPECT_FALSE(window->isFollowing());
}

TEST_F(ToastWindow, UnderTheGlassLookTheStripBehindThePillIsSampledFirst) {
  glass = true;
  toasts.center->say("Copied");
  advance(0.1);
  ASSERT_EQ(measured.size(), 1u);
  EXPECT_EQ(measured[0], (Rect{465 + 40, 70, 502, 66}));
  toasts.center->say("Again");  // already in front: not sampled again
  advance(0.1);
  EXPECT_EQ(measured.size(), 1u);
}

}  // namespace
}  // namespace halvo
