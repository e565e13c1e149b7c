// Shared-element flights: the drawn transform, the origin lookup over the island's
// memory, and the measurement that starts, retargets or skips a flight.
#include <gtest/gtest.h>

#include "kit/ShellIsland.hpp"
#include "notch/ClosedFaceMemory.hpp"
#include "notch/SharedFlight.hpp"

namespace halvo {
namespace {

using ui::Rect;
using O = SharedFlight::Origin;

TEST(SharedFlightState, TheTransformCoversTheOriginAtZeroAndIsTheIdentityAtOne) {
  SharedFlightState s;
  s.to.set(Rect{100, 50, 40, 20});
  EXPECT_EQ(s.drawTransform(), SharedFlightState::Transform{});
  s.from.set(Rect{20, 10, 20, 10});
  const struct {
    double p;
    SharedFlightState::Transform t;
    Rect frame;
  } cases[] = {
      {0, {-80, -40, 0.5, 0.5}, {20, 10, 20, 10}},
      {0.5, {-40, -20, 0.75, 0.75}, {60, 30, 30, 15}},
      {1, {0, 0, 1, 1}, {100, 50, 40, 20}},
      {1.2, {0, 0, 1, 1}, {100, 50, 40, 20}},  // an overshoot is clamped
      {NAN, {-80, -40, 0.5, 0.5}, {20, 10, 20, 10}},
  };
  for (const auto& c : cases) {
    s.progress.set(c.p);
    EXPECT_EQ(s.drawTransform(), c.t) << c.p;
    EXPECT_EQ(s.currentFrame(), c.frame) << c.p;
  }
  s.to.set(Rect{100, 50, 0, 20});  // nothing to scale into
  EXPECT_EQ(s.drawTransform(), SharedFlightState::Transform{});
}

struct FlightFixture : ::testing::Test {
  ManualFrameDriver* driver = nullptr;
  std::unique_ptr<ShellIsland> shell;
  std::shared_ptr<IslandModel> island;
  std::shared_ptr<ClosedFaceMemory> memory;
  FlightFixture() {
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    shell = std::make_unique<ShellIsland>(std::move(d), false, 200, 32);
    island = shell->model();
    memory = ClosedFaceMemory::memory(island);
  }
  void rest() {
    for (int i = 0; i < 600 && driver->running; ++i) driver->run(1.0 / 60, 1);
    driver->deliver();
  }
};

TEST_F(FlightFixture, OriginsAreTriedInOrderSkippingTheOwnPaneAndHiddenBubbles) {
  memory->remember(Rect{1, 1, 10, 10}, "art", "music");
  memory->remember(Rect{2, 2, 10, 10}, "art", "bubble:left");
  memory->remember(Rect{3, 3, 10, 10}, "art", "music-peek");
  const std::vector<O> from{O::pane("music"), O::circle(IslandSide::left)};
  // Inside "music" the first origin is its own pane; the left bubble is not showing.
  EXPECT_EQ(memory->origin("art", "music", from, island.get()), std::nullopt);
  island->showSideCircle(IslandSide::left, 14, 7);
  rest();
  EXPECT_EQ(memory->origin("art", "music", from, island.get()), (Rect{2, 2, 10, 10}));
  EXPECT_EQ(memory->origin("art", "music", from, nullptr), std::nullopt);
  EXPECT_EQ(memory->origin("art", "music-peek", from, island.get()), (Rect{1, 1, 10, 10}));
  EXPECT_EQ(memory->origin("art", "music-peek", {O::samePane()}, island.get()), (Rect{3, 3, 10, 10}));
  EXPECT_EQ(memory->origin("eq", "music-peek", from, island.get()), std::nullopt);
}

TEST_F(FlightFixture, AFirstMeasurementFliesFromTheRememberedPlaceAndLaterOnesRetarget) {
  memory->remember(Rect{10, 10, 20, 20}, "art", "music");
  const SharedFlight::Context peek{"music-peek", {O::pane("music")}, {0.5, 0.72}};
  auto s = std::make_shared<SharedFlightState>();
  SharedElement::measure(*s, s, Rect{100, 40, 60, 60}, "art", true, peek, false, island, nullptr);
  EXPECT_EQ(s->from.peek(), (Rect{10, 10, 20, 20}));
  EXPECT_EQ(s->progress.peek(), 0);
  // Mid-flight the place moves: the origin stays and the flight bends there.
  driver->run(1.0 / 60, 6);
  const double mid = s->progress.peek();
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 1);
  SharedElement::measure(*s, s, Rect{120, 40, 60, 60}, "art", true, peek, false, island, nullptr);
  EXPECT_EQ(s->from.peek(), (Rect{10, 10, 20, 20}));
  EXPECT_EQ(s->to.peek(), (Rect{120, 40, 60, 60}));
  rest();
  EXPECT_DOUBLE_EQ(s->progress.peek(), 1);
  EXPECT_EQ(memory->places["music-peek"]["art"], (Rect{120, 40, 60, 60}));
}

TEST_F(FlightFixture, NoFlightWithoutAnOriginElsewhereUnderReduceMotionOrWhileLeaving) {
  memory->remember(Rect{10, 10, 20, 20}, "art", "music");
  const SharedFlight::Context peek{"music-peek", {O::pane("music")}, {0.5, 0.72}};
  // The remembered place is the new frame itself.
  auto same = std::make_shared<SharedFlightState>();
  SharedElement::measure(*same, same, Rect{10, 10, 20, 20}, "art", true, peek, false, island, nullptr);
  EXPECT_EQ(same->from.peek(), std::nullopt);
  // An element that does not fly still leaves its place.
  auto still = std::make_shared<SharedFlightState>();
  SharedElement::measure(*still, still, Rect{5, 5, 8, 8}, "eq", false, peek, false, island, nullptr);
  EXPECT_EQ(still->from.peek(), std::nullopt);
  EXPECT_EQ(memory->places["music-peek"]["eq"], (Rect{5, 5, 8, 8}));
  // Reduce motion: at its place at once. The island's flag rules while there is an island,
  // whatever the view read.
  island->setReduceMotion(true);
  auto quick = std::make_shared<SharedFlightState>();
  SharedElement::measure(*quick, quick, Rect{100, 40, 60, 60}, "art", true, peek, false, island, nullptr);
  EXPECT_EQ(quick->currentFrame(), (Rect{100, 40, 60, 60}));
  island->setReduceMotion(false);
  // A leaving pane neither flies nor overwrites places; nor does an empty frame.
  auto leaving = std::make_shared<SharedFlightState>();
  SharedElement::measure(*leaving, leaving, Rect{300, 40, 60, 60}, "art", true, peek, true, island, nullptr);
  SharedElement::measure(*leaving, leaving, Rect{300, 40, 0, 60}, "art", true, peek, false, island, nullptr);
  EXPECT_FALSE(leaving->landed);
  EXPECT_EQ(memory->places["music-peek"]["art"], (Rect{100, 40, 60, 60}));
}

TEST(SharedFlightSpring, SettlesOnlyAfterAClearlyLargerPane) {
  const SpringConfig settling{0.46, 0.84}, springy{0.5, 0.72};
  const struct {
    std::optional<double> prior;
    double area;
    SpringConfig spring;
  } cases[] = {
      {std::nullopt, 5000, springy},  // nothing before
      {9000, 5000, settling},         // from a larger pane
      {5000, 9000, springy},          // from a smaller one
      {5000, 5000, springy},          // the same size
      {5000.5, 5000, springy},        // within the measuring noise
      {5001.5, 5000, settling},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SharedFlight::springAfter(c.prior, c.area), c.spring) << c.prior.value_or(-1) << " " << c.area;
}

}  // namespace
}  // namespace halvo
