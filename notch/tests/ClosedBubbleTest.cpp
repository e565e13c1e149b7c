// The closed bubbles: what each side carries and its key, the activity bubble's tap, and
// the bubbles drawn beside the closed island (written under shell/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "kit/ShellIsland.hpp"
#include "notch/ClosedBubble.hpp"
#include "notch/ShellDirector.hpp"
#include "notch/ShellRootView.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "notch/tests/ShellArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using Side = ClosedLayout::Side;

std::string artifact(const std::string& name) { return halvo::test::shellArtifact(name); }

// The id "dl" comes back in the content key and in the promoted list, so the checks below depend
// on it.
LiveActivity download(ActivityContent::Download::State state = ActivityContent::Download::State::running) {
  LiveActivity a;
  a.id = "dl";
  a.content = ActivityContent::Download{"report.pdf", state, 42'000'000, 100'000'000, 1.5e6, {}};
  return a;
}

LiveActivity timer() {
  LiveActivity a;
  a.id = "t1";
  a.content = ActivityContent::Countdown{};
  return a;
}

// A key names what is drawn, not its progress. An activity's key joins its id, its kind and
// whether it is live or done, so a download that finishes gets a new key while its byte counts do
// not appear in it. The ring around the art is part of the key, and an empty side has an empty
// one.
TEST(ClosedBubbleKeys, EachSideContentHasItsKey) {
  const struct {
    std::optional<Side> side;
    std::string key;
  } cases[] = {
      {std::nullopt, ""},
      {Side{Side::Kind::musicArt, false, {}}, "art"},
      {Side{Side::Kind::musicArt, true, {}}, "art:ring"},
      {Side{Side::Kind::activity, false, download()}, "activity:dl:download:live"},
      {Side{Side::Kind::activity, false, download(ActivityContent::Download::State::finished)},
       "activity:dl:download:done"},
      {Side{Side::Kind::musicEqualiser, false, {}}, "eq"},
      {Side{Side::Kind::musicPlayPause, false, {}}, "pp"},
      {Side{Side::Kind::music, false, {}}, "music"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClosedBubble::contentKey(c.side), c.key);
  EXPECT_EQ(PromotingBubble::accessibilityLabel(download()), "Download, bring it to the front");
  EXPECT_EQ(kindLabel(ActivityContent::Kind::timer), "Timer");
}

// Joins a real view model, director and island, with frames stepped by hand. The island owns the
// driver and the plain pointer only borrows it, so it is good for as long as the island lives. The
// promote seam records each id and answers with the flag, which lets a test refuse a promotion.
struct BubbleFixture : ::testing::Test, halvo::test::PanelFixture {
  ManualFrameDriver* driver = nullptr;
  std::unique_ptr<ShellIsland> island;
  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<ShellEnvironment> shell = std::make_shared<ShellEnvironment>();
  std::vector<std::string> promoted;
  bool promotes = true;

  BubbleFixture() {
    auto d = std::make_unique<ManualFrameDriver>();
    // The pointer is taken before the move on the next line, which leaves d empty.
    driver = d.get();
    island = std::make_unique<ShellIsland>(std::move(d), false, 200, 32);
    director = std::make_shared<ShellDirector>(vm, island->model());
    shell->loop = &loop;
    shell->panelWidth = [] { return 880.0; };
    shell->promote = [this](const std::string& id) {
      promoted.push_back(id);
      return promotes;
    };
  }
  void rest() {
    // The island is stepped at 60 frames a second until its driver stops. The limit of 600 steps,
    // 10 s of motion, keeps a movement that never settles from hanging the test.
    for (int i = 0; i < 600 && driver->running; ++i) driver->run(1.0 / 60, 1);
    driver->deliver();
  }
  // The whole layout is replaced, so a side passed as empty loses what it carried. The director
  // judges after the layout is set, so it works from the new one.
  void sides(std::optional<Side> left, std::optional<Side> right) {
    ClosedLayout l;
    l.left = std::move(left);
    l.right = std::move(right);
    vm->setClosedLayout(l);
    director->judge();
  }
};

TEST_F(BubbleFixture, AnActivityBubblePromotesOnlyWhileClosedAndPeeksWhenItHasAPeek) {
  // Closed: promoted, and a download has a peek form, so the notch peeks on the next turn.
  sides(Side{Side::Kind::activity, false, download()}, std::nullopt);
  // Promoting happens within the tap, but the peek is left to the loop. The state is therefore
  // still closed until the loop has run.
  PromotingBubble::tap(download(), IslandSide::left, director, shell);
  EXPECT_EQ(promoted, std::vector<std::string>{"dl"});
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::closed);
  loop.runUntilIdle();
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::peek);
  // Peeking: nothing at all.
  PromotingBubble::tap(download(), IslandSide::left, director, shell);
  // The count stays at 1 because a tap outside the closed state does not even ask for a promotion.
  EXPECT_EQ(promoted.size(), 1u);
}

TEST_F(BubbleFixture, ARefusedPromotionTapsTheSideAndOpensForTheActivity) {
  promotes = false;
  auto a = timer();
  // The activity names a tab of its own here, and the refused tap opens the notch at once, without
  // a turn of the loop.
  a.urgentTab = NotchTab::shelf;
  sides(std::nullopt, Side{Side::Kind::activity, false, a});
  PromotingBubble::tap(a, IslandSide::right, director, shell);
  EXPECT_EQ(promoted, std::vector<std::string>{"t1"});
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::open);
}

TEST_F(BubbleFixture, BubblesStandBesideTheClosedIslandAndFadeKeepingTheirContent) {
  sides(Side{Side::Kind::musicArt, true, {}}, Side{Side::Kind::activity, false, download()});
  // The island comes to rest before the view is built, and again after the loop has run, so the
  // radii and pixels below are read from settled circles.
  rest();
  ui::test::Harness h(View(ShellRootView{vm, director, shell}), Size{880, 80});
  h.settle();
  loop.runUntilIdle();
  rest();
  h.advance(1.5);
  h.settle();
  ASSERT_TRUE(h.writePNG(artifact("bubbles.png")));
  const auto frame = island->model()->frame.get();
  const auto& left = frame.side(IslandSide::left);
  const auto& right = frame.side(IslandSide::right);
  ASSERT_NEAR(left.radius, 14, 0.5);
  ASSERT_NEAR(right.radius, 14, 0.5);
  // Ink inside each circle: the art's ring on the left, the download's mark on the right.
  auto inked = [&](const IslandFrame::Side& s) {
    // The grid runs from -10 to 10 in steps of 2 both ways, 121 samples around the centre of a
    // circle of radius 14. More than 10 of them must be inked. The side's centre is measured from
    // the middle of the island, so 440, half the 880 width, is added to x.
    int n = 0;
    for (int dx = -10; dx <= 10; dx += 2)
      for (int dy = -10; dy <= 10; dy += 2)
        if (h.pixel(440 + s.centre.x + dx, s.centre.y + dy).a > 0.3) ++n;
    return n;
  };
  EXPECT_GT(inked(left), 10);
  EXPECT_GT(inked(right), 10);
  EXPECT_TRUE(h.exists(ui::test::byLabel("Download, bring it to the front")));

  // The right side empties: its circle retracts showing the download until it is gone.
  sides(Side{Side::Kind::musicArt, true, {}}, std::nullopt);
  // Only the view settles here. The driver is not run, so the circle has not finished retracting
  // and must still show the download although the layout no longer holds it.
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byLabel("Download, bring it to the front")));
}

}  // namespace
}  // namespace halvo
