// Scroll events become page-swipe inputs: stages, the wheel's ×10 lines, the natural
// convention, the user's direction, stand-by reasons and swallowed claims.
#include <gtest/gtest.h>

#include <chrono>

#include "notch/SwipeMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Controls.hpp"
#include "ui/Harness.hpp"
#include "ui/SidewaysScroller.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using S = PagerSwipe::Stage;

// The view layer's event of a wheel turned `lines` notches up (the host reports 16 pt).
ui::ScrollEvent wheelUp(double lines, ui::Point at = {50, 20}) {
  // The view layer's sign is the opposite of the swipe input's: one notch up is dy −16 here and
  // becomes +10 points in the input.
  ui::ScrollEvent e;
  e.location = at;
  e.dy = -16 * lines;
  return e;
}
// Takes the deltas as a natural-scrolling input should show them and negates them for the view
// layer. The time is in seconds and is stamped on the event; it does not move a clock.
ui::ScrollEvent smooth(double dx, double dy, double time, bool natural, ui::Point at = {50, 20}) {
  ui::ScrollEvent e;
  e.location = at;
  e.dx = -dx;
  e.dy = -dy;
  e.precise = true;
  e.naturalScrolling = natural;
  e.time = time;
  return e;
}

// A touchpad's sign depends on the natural-scrolling flag and a wheel's does not: (3, 4) arrives
// as (−3, −4) without the flag, while two notches down stay −20 with it. The inverted direction is
// applied after that and flips dx alone, so vertical movement keeps its meaning.
TEST(SwipeMonitor, DeltasAndDirections) {
  struct Case {
    const char* name;
    ui::ScrollEvent event;
    S stage;
    PageSwipeDirection direction;
    double dx, dy;
  };
  const Case cases[] = {
      {"a wheel notch is ten points, sign kept", wheelUp(1), S::wheel, PageSwipeDirection::natural, 0, 10},
      {"a wheel keeps its sign with natural scrolling", [] { auto e = wheelUp(-2); e.naturalScrolling = true; return e; }(),
       S::wheel, PageSwipeDirection::natural, 0, -20},
      {"a touchpad without natural scrolling is negated", smooth(3, 4, 0, false), S::changed,
       PageSwipeDirection::natural, -3, -4},
      {"a touchpad with natural scrolling arrives as is", smooth(3, 4, 0, true), S::changed,
       PageSwipeDirection::natural, 3, 4},
      {"inverted flips dx only", smooth(3, 4, 0, true), S::changed, PageSwipeDirection::inverted, -3, 4},
  };
  for (const auto& c : cases) {
    const auto in = SwipeMonitorHub::inputOf(c.event, c.stage, c.direction);
    EXPECT_EQ(in.deltaX, c.dx) << c.name;
    EXPECT_EQ(in.deltaY, c.dy) << c.name;
    EXPECT_EQ(in.stage, c.stage) << c.name;
  }
}

// Stands in for the pane that owns a monitor view: it records what it is told and answers as its
// flags say. The callbacks capture this, so an Owner must not be copied or moved once built.
struct Owner {
  std::vector<PagerSwipe::Input> scrolls;
  std::vector<std::string> standBys;
  int showingAsked = 0;
  bool showing = true;
  bool claims = true;
  std::shared_ptr<SwipeMonitorView> view = std::make_shared<SwipeMonitorView>();
  Owner() {
    view->frame = {0, 0, 100, 40};
    view->isShowing = [this] {
      ++showingAsked;
      return showing;
    };
    view->onScroll = [this](const PagerSwipe::Input& in) {
      scrolls.push_back(in);
      return claims;
    };
    view->onStandBy = [this](const PagerSwipe::Input&, const std::string& why) { standBys.push_back(why); };
  }
};

TEST(SwipeMonitor, ClaimsSwallowAndStandBysSayWhy) {
  SwipeMonitorHub hub;
  Owner owner;
  hub.install(owner.view);
  EXPECT_TRUE(hub.handle(wheelUp(1)));
  ASSERT_EQ(owner.scrolls.size(), 1u);
  EXPECT_TRUE(owner.scrolls[0].inside);
  // A point outside the view's 100 by 40 frame is still reported, marked as not inside, so the
  // owner can judge it.
  hub.handle(wheelUp(1, {300, 20}));
  EXPECT_FALSE(owner.scrolls.back().inside);

  // handle() returns whether the event was swallowed, and the owner's claim decides that.
  owner.claims = false;
  EXPECT_FALSE(hub.handle(wheelUp(1)));

  // Being switched off is checked before the view is asked whether it shows, and the reason given
  // is the editing one.
  owner.view->enabled = false;
  const int asked = owner.showingAsked;
  EXPECT_FALSE(hub.handle(wheelUp(1)));
  EXPECT_EQ(owner.standBys.back(), SwipeMonitorView::kEditing);
  EXPECT_EQ(owner.showingAsked, asked);  // not asked while switched off

  owner.view->enabled = true;
  owner.showing = false;
  // Claims are back on, so the false below comes from the view not showing and not from the
  // owner's answer.
  owner.claims = true;
  EXPECT_FALSE(hub.handle(wheelUp(1)));
  EXPECT_EQ(owner.standBys.back(), SwipeMonitorView::kNotThePane);

  // Without an owner's scroll handler nothing is swallowed and nobody is told.
  owner.view->onScroll = nullptr;
  const auto standBys = owner.standBys.size();
  EXPECT_FALSE(hub.handle(wheelUp(1)));
  EXPECT_EQ(owner.standBys.size(), standBys);

  hub.remove(owner.view.get());
  EXPECT_EQ(hub.installed(), 0u);
}

// The end of a gesture is not an event from the host: the hub sends it when the loop's clock shows
// a pause. The third event is stamped 0.03 s after the second, yet it begins a new gesture,
// because 130 ms have passed on the loop.
TEST(SwipeMonitor, SmoothScrollingBeginsChangesAndEndsOnAPause) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SwipeMonitorHub hub(&loop);
  Owner owner;
  int searched = 0;
  owner.view->yieldsToSidewaysScrollers = true;
  owner.view->sidewaysScrollerAt = [&](ui::Point) {
    ++searched;
    return true;
  };
  hub.install(owner.view);
  hub.handle(smooth(5, 0, 10.00, true));
  hub.handle(smooth(5, 0, 10.02, true));
  clock.advance(std::chrono::milliseconds(130));
  loop.runUntilIdle();
  hub.handle(smooth(5, 0, 10.05, true, {300, 20}));  // after the pause: a new gesture, outside
  ASSERT_EQ(owner.scrolls.size(), 4u);
  EXPECT_EQ(owner.scrolls[0].stage, S::began);
  EXPECT_EQ(owner.scrolls[1].stage, S::changed);
  EXPECT_EQ(owner.scrolls[2].stage, S::ended);
  EXPECT_EQ(owner.scrolls[3].stage, S::began);
  EXPECT_TRUE(owner.scrolls[0].overSidewaysScroller);
  EXPECT_FALSE(owner.scrolls[2].overSidewaysScroller);  // ended never searches
  EXPECT_FALSE(owner.scrolls[3].overSidewaysScroller);  // outside: no search
  // One search for began and one for changed; the ended input and the one outside add none.
  EXPECT_EQ(searched, 2);
  for (const auto& in : owner.scrolls) EXPECT_NE(in.stage, S::momentum);
}

// The pause has to be counted again from each event. Ten events 50 ms apart last far longer than
// one pause, so a wait started once at the beginning would cut the gesture in two.
TEST(SwipeMonitor, AGestureLongerThanThePauseStaysOneGesture) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SwipeMonitorHub hub(&loop);
  Owner owner;
  hub.install(owner.view);
  // Fingers moving for half a second, an event every 50 ms.
  for (int i = 0; i < 10; ++i) {
    hub.handle(smooth(3, 0, 10 + 0.05 * i, true));
    clock.advance(std::chrono::milliseconds(50));
    loop.runUntilIdle();
  }
  ASSERT_EQ(owner.scrolls.size(), 10u);
  EXPECT_EQ(owner.scrolls[0].stage, S::began);
  for (std::size_t i = 1; i < owner.scrolls.size(); ++i) EXPECT_EQ(owner.scrolls[i].stage, S::changed) << i;
  // Added to the 50 ms already run after the last event, this makes 150 ms of quiet, enough for
  // the end to be sent.
  clock.advance(std::chrono::milliseconds(100));
  loop.runUntilIdle();
  ASSERT_EQ(owner.scrolls.size(), 11u);
  EXPECT_EQ(owner.scrolls.back().stage, S::ended);
}

// A gesture that begins over a row scrolling sideways tells an owner that yields; the row
// must be more than a point wider than its window onto it.
TEST(SwipeMonitor, AGestureOverASidewaysRowIsMarkedForOwnersThatYield) {
  using namespace ui;
  auto row = [](double contentWidth) {
    return ScrollView(View(Color::white()).frame(contentWidth, 30), Axis::horizontal).frame(200, 30);
  };
  // The rows are 30 high and stacked without gaps, so y 15, 45 and 75 fall in the first, second
  // and third. Their contents overflow the 200-point window by 200, 1 and 1.5 points, and exactly
  // 1 does not count as scrolling.
  ui::test::Harness h(VStack(0, {row(400), row(201), row(201.5)}).frame(200, 90, Alignment::topLeading()), {200, 90});
  h.settle();
  EXPECT_TRUE(ui::sidewaysScrollerAt(h.host(), {100, 15}));
  EXPECT_FALSE(ui::sidewaysScrollerAt(h.host(), {100, 45}));
  EXPECT_TRUE(ui::sidewaysScrollerAt(h.host(), {100, 75}));

  SwipeMonitorHub hub;
  // The search is set on the hub here, where the earlier case set it on the view.
  hub.sidewaysScrollerAt = [&h](ui::Point p) { return ui::sidewaysScrollerAt(h.host(), p); };
  Owner owner;
  // Covers the same area as the harness, so one point means the same place to the hub and to the
  // rows.
  owner.view->frame = {0, 0, 200, 90};
  hub.install(owner.view);
  hub.handle(smooth(0, 5, 1, true, {100, 15}));
  EXPECT_FALSE(owner.scrolls.back().overSidewaysScroller);  // only owners that yield look
  owner.view->yieldsToSidewaysScrollers = true;
  // The events are a second apart, so this one begins a gesture of its own and is marked afresh.
  hub.handle(smooth(0, 5, 2, true, {100, 15}));
  EXPECT_EQ(owner.scrolls.back().stage, S::began);
  EXPECT_TRUE(owner.scrolls.back().overSidewaysScroller);
  hub.handle(smooth(0, 5, 3, true, {100, 45}));
  EXPECT_FALSE(owner.scrolls.back().overSidewaysScroller);
  hub.handle(wheelUp(1, {100, 15}));  // a wheel never searches
  EXPECT_FALSE(owner.scrolls.back().overSidewaysScroller);
}

}  // namespace
}  // namespace halvo
