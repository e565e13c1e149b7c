// The orb flight model on a hand-driven clock: a flight's source, its grace after a
// departure, retiring, and bringing an orb back home.
#include <gtest/gtest.h>

#include "kit/IslandModel.hpp"
#include "kit/MotionLoop.hpp"
#include "notch/agents/AgentOrbFlight.hpp"

namespace halvo {
namespace {

using Stage = AgentOrbFlight::Stage;
using Surface = AgentOrbFlight::Surface;

class OrbFlight : public ::testing::Test {
 protected:
  double t = 100;
  AgentOrbFlight flight;
  platform::Uuid a = platform::Uuid::random(), b = platform::Uuid::random(), c = platform::Uuid::random();
  void SetUp() override { flight.now = [this] { return t; }; }
  std::optional<platform::Uuid> land(const platform::Uuid& m, const std::string& owner, Surface s,
                                     AgentOrbFlight::FlyBack back = nullptr) {
    auto source = flight.arrive(m, owner, s == Surface::card ? Stage::band : Stage::wings, s, {double(m.bytes[0]), 0, 20, 20},
                                std::move(back));
    return source ? std::optional(source->mount) : std::nullopt;
  }
};

TEST_F(OrbFlight, StartRetargetAndGrace) {
  EXPECT_EQ(land(a, "p1", Surface::closedFace), std::nullopt) << "the first orb of an owner flies from nowhere";
  EXPECT_TRUE(flight.hidden().empty());
  t += 1;
  EXPECT_EQ(land(b, "p1", Surface::card), a) << "the card's orb flies from the face's";
  EXPECT_TRUE(flight.isHidden(a));
  // Another owner never interacts.
  EXPECT_EQ(land(c, "p2", Surface::card), std::nullopt);
  // A hidden orb is never a source; the later arrival is.
  const auto d = platform::Uuid::random();
  t += 1;
  EXPECT_EQ(land(d, "p1", Surface::card), b);

  // Departed within 0.4 s: still a source; longer ago: forgotten at the next arrival.
  flight.depart(d);
  EXPECT_FALSE(flight.isHidden(b)) << "the hider left: the orb shows in place";
  t += 0.3;
  const auto e = platform::Uuid::random();
  EXPECT_EQ(land(e, "p1", Surface::closedFace), d) << "the newest arrival, though it left 0.3 s ago";
  flight.depart(e);
  flight.depart(b);
  t += 0.5;
  const auto f = platform::Uuid::random();
  EXPECT_EQ(land(f, "p1", Surface::closedFace), a) << "only the orb still on screen remains a source";
  EXPECT_FALSE(flight.seen().count(b)) << "and the departed ones are forgotten";
  EXPECT_FALSE(flight.seen().count(d));
}

TEST_F(OrbFlight, RetiredOrbsNeverFly) {
  land(a, "p1", Surface::closedFace);
  flight.retire("p1");
  t += 1;
  EXPECT_EQ(land(b, "p1", Surface::card), std::nullopt);
}

TEST_F(OrbFlight, BringBackSwapsAndFliesHome) {
  std::vector<std::pair<platform::Rect, Stage>> flown;
  land(a, "p1", Surface::closedFace, [&](platform::Rect from, Stage s) { flown.push_back({from, s}); });
  t += 1;
  land(b, "p1", Surface::card);
  ASSERT_TRUE(flight.isHidden(a));
  // Nothing hidden on the card: nothing to bring back.
  flight.bringBack("p1", Surface::card);
  EXPECT_TRUE(flight.isHidden(a));
  // The notch closed: the face's orb comes back from the card's frame, the card's hides.
  flight.bringBack("p1", Surface::closedFace);
  EXPECT_FALSE(flight.isHidden(a));
  EXPECT_TRUE(flight.isHidden(b));
  ASSERT_EQ(flown.size(), 1u);
  EXPECT_EQ(flown[0].second, Stage::band);
  EXPECT_EQ(flown[0].first, flight.seen().at(b).frame);
  // And again the other way.
  flight.bringBack("p1", Surface::card);
  EXPECT_TRUE(flight.isHidden(a));
  EXPECT_FALSE(flight.isHidden(b));
}

TEST_F(OrbFlight, DepartingAnUnknownMountChangesNothing) {
  land(a, "p1", Surface::closedFace);
  flight.depart(platform::Uuid::random());
  EXPECT_FALSE(flight.seen().at(a).departed);
}

TEST(OrbFlightRegistry, OnePerIslandAndNoneShared) {
  auto loop = MotionLoop::make(std::make_unique<ManualFrameDriver>());
  auto one = IslandModel::make(loop, Palette::ink, false, 200, 32, 10);
  auto two = IslandModel::make(loop, Palette::ink, false, 200, 32, 10);
  EXPECT_EQ(AgentOrbFlight::flight(one), AgentOrbFlight::flight(one));
  EXPECT_NE(AgentOrbFlight::flight(one), AgentOrbFlight::flight(two));
  EXPECT_NE(AgentOrbFlight::flight(nullptr), AgentOrbFlight::flight(nullptr));
}

}  // namespace
}  // namespace halvo
