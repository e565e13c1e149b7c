// Taking a still of one window through the window picker: the picks, their answers and
// what stays registered with the picker, on the in-memory picker and a manual clock.
#include <gtest/gtest.h>

#include "codes/CodesScreenStill.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using StillKind = CodesScreenStill::Result::Kind;

struct StillFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowPicker picker;
  std::vector<std::string> lines;
  int fronts = 0;
  CodesScreenStill still{{&picker, &loop, [this] { ++fronts; }, [this](const std::string& l) { lines.push_back(l); }}};

  // Starts a pick; its answer lands in the returned slot once the loop runs.
  std::shared_ptr<std::optional<CodesScreenStill::Result>> start() {
    auto slot = std::make_shared<std::optional<CodesScreenStill::Result>>();
    platform::spawn(loop, still.pick(), [slot](CodesScreenStill::Result r) { *slot = std::move(r); });
    loop.runUntilIdle();
    return slot;
  }
};

TEST_F(StillFixture, AChosenWindowIsCapturedOnceAndThePickerLetGo) {
  auto answer = start();
  EXPECT_EQ(picker.presented, 1);
  EXPECT_EQ(fronts, 1);
  EXPECT_TRUE(picker.isActive());
  EXPECT_EQ(picker.observerCount(), 1u);
  EXPECT_EQ(picker.regionAtPresent, std::vector<bool>{false}) << "one window or one screen, never a dragged region";
  picker.choose({{10, 20, 300.6, 200.2}, 2});
  picker.choose({{0, 0, 50, 50}, 1});  // a second report finds nothing waiting
  loop.runUntilIdle();
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ((*answer)->kind, StillKind::still);
  EXPECT_EQ((*answer)->image.width, 601);  // 300.6 × 2, truncated
  EXPECT_EQ((*answer)->image.height, 400);
  EXPECT_EQ(picker.captures, (std::vector<std::pair<int, int>>{{601, 400}}));
  EXPECT_FALSE(picker.isActive());
  EXPECT_EQ(picker.observerCount(), 0u);
  EXPECT_TRUE(lines.empty());
}

TEST_F(StillFixture, ASecondPickCancelsTheFirstAndKeepsThePicker) {
  auto first = start();
  picker.setAllowsRegion(true);  // a screenshot's area pick in between, on the shared picker
  auto second = start();
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->kind, StillKind::cancelled);
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: the window picker was shown again before the last one "
                                            "answered; the last one ends as cancelled"});
  // The older call's clean-up left the newer one's picker alone, observed once.
  EXPECT_TRUE(picker.isActive());
  EXPECT_EQ(picker.observerCount(), 1u);
  EXPECT_EQ(picker.presented, 2);
  EXPECT_EQ(picker.regionAtPresent, (std::vector<bool>{false, false}));
  EXPECT_FALSE(second->has_value());
  picker.choose({{0, 0, 0, 30}, 1});  // no width: a one-pixel-wide request
  loop.runUntilIdle();
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ((*second)->kind, StillKind::still);
  EXPECT_EQ(picker.captures.back(), (std::pair<int, int>{1, 30}));
  EXPECT_EQ(picker.observerCount(), 0u);
}

TEST_F(StillFixture, CancelsAndFailuresGiveTheirResultsAndLines) {
  picker.cancel();  // nothing waits: nothing happens
  loop.runUntilIdle();
  EXPECT_EQ(still.generation(), 0);

  auto backedOut = start();
  picker.cancel();
  loop.runUntilIdle();
  EXPECT_EQ((*backedOut)->kind, StillKind::cancelled);
  EXPECT_TRUE(lines.empty()) << "a cancel is no failure";

  auto refused = start();
  picker.failToStart({"X11 pointer grab", 5});
  loop.runUntilIdle();
  EXPECT_EQ((*refused)->kind, StillKind::failed);
  EXPECT_EQ((*refused)->failure, CodesFailure::captureFailed("picker failed: X11 pointer grab 5"));
  EXPECT_EQ(lines.back(), "Halvo Codes: screen capture failed (picker failed: X11 pointer grab 5)");

  picker.captureError = platform::PickerError{"X11 GetImage", 8};
  auto unread = start();
  picker.choose({{0, 0, 10, 10}, 1});
  loop.runUntilIdle();
  EXPECT_EQ((*unread)->failure, CodesFailure::captureFailed("SCScreenshotManager: X11 GetImage 8"));
  EXPECT_EQ(lines.back(), "Halvo Codes: screen capture failed (SCScreenshotManager: X11 GetImage 8)");
  EXPECT_FALSE(picker.isActive());
}

}  // namespace
}  // namespace halvo
