// One orb's flights on a hand-driven motion loop: where it flies from, when it does not
// fly, what it ignores, and its transform mid-flight.
#include <gtest/gtest.h>

#include "kit/MotionLoop.hpp"
#include "notch/agents/AgentOrbFlightView.hpp"

namespace halvo {
namespace {

using Stage = AgentOrbFlight::Stage;
using platform::Rect;

class OrbFlyer : public ::testing::Test {
 protected:
  double t = 100;
  std::shared_ptr<AgentOrbFlight> model = std::make_shared<AgentOrbFlight>();
  ManualFrameDriver* driver = nullptr;
  std::shared_ptr<MotionLoop> loop;
  void SetUp() override {
    model->now = [this] { return t; };
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    loop = MotionLoop::make(std::move(d));
  }
  std::shared_ptr<AgentOrbFlyer> orb(Stage stage = Stage::band, const std::string& owner = "p1") {
    return std::make_shared<AgentOrbFlyer>(owner, stage);
  }
  void land(AgentOrbFlyer& o, Rect f, bool closedPane, bool reduce = false, bool withLoop = true) {
    o.frameChanged(f, model, withLoop ? loop : nullptr, closedPane, false, [reduce] { return reduce; });
  }
  void frames(int n) { driver->run(1.0 / 60, n); }
};

const Rect face{100, 4, 20, 20};
const Rect card{300, 80, 20, 20};

TEST_F(OrbFlyer, LandsWithoutAFlightWhenNothingCameBefore) {
  auto a = orb();
  land(*a, face, true);
  EXPECT_EQ(a->state()->to.peek(), face);
  EXPECT_EQ(a->state()->progress.peek(), 1);
  EXPECT_FALSE(a->state()->isFlying.peek());
  EXPECT_EQ(a->state()->offsetAndScale(), AgentOrbFlightState::Transform{});
  EXPECT_TRUE(model->hidden().empty());
}

TEST_F(OrbFlyer, FliesFromTheFaceToTheCardAndLands) {
  auto a = orb();
  land(*a, face, true);
  t += 1;
  auto b = orb();
  land(*b, card, false);
  EXPECT_TRUE(model->isHidden(a->mount()));
  ASSERT_TRUE(b->state()->isFlying.peek());
  EXPECT_EQ(b->state()->currentFrame(), face) << "the flight starts where the face's orb is";
  EXPECT_EQ(model->seen().at(b->mount()).frame, face);

  frames(6);
  const Rect mid = b->state()->currentFrame();
  EXPECT_GT(mid.minX(), face.minX());
  EXPECT_LT(mid.minX(), card.minX());
  EXPECT_EQ(model->seen().at(b->mount()).frame, mid) << "the record follows the orb in the air";
  // The transform carries the orb laid out at the card onto the frame it is drawn at.
  const auto tr = b->state()->offsetAndScale();
  EXPECT_NEAR(card.minX() + tr.dx, mid.minX(), 1e-9);
  EXPECT_NEAR(card.minY() + tr.dy, mid.minY(), 1e-9);

  frames(120);
  EXPECT_FALSE(b->state()->isFlying.peek());
  EXPECT_EQ(b->state()->offsetAndScale(), AgentOrbFlightState::Transform{});
  EXPECT_EQ(b->state()->currentFrame(), card);
}

TEST_F(OrbFlyer, CasesThatHideTheSourceButDoNotFly) {
  struct Case {
    const char* name;
    Rect cardFrame;
    bool reduce;
    bool withLoop;
  };
  const Case cases[] = {
      {"a source at the orb's own frame", face, false, true},
      {"no island, so no loop", card, false, false},
      {"reduced motion lands at once", card, true, true},
  };
  for (const auto& c : cases) {
    model = std::make_shared<AgentOrbFlight>();
    model->now = [this] { return t; };
    auto a = orb();
    land(*a, face, true);
    auto b = orb();
    land(*b, c.cardFrame, false, c.reduce, c.withLoop);
    EXPECT_TRUE(model->isHidden(a->mount())) << c.name;
    EXPECT_FALSE(b->state()->isFlying.peek()) << c.name;
    EXPECT_EQ(b->state()->currentFrame(), c.cardFrame) << c.name;
  }
}

TEST_F(OrbFlyer, AnOrbHoldsTheReducedMotionItLandedWith) {
  // The setting as the orb first landed decides its flights: turned on or off later (the
  // island's flag), it changes neither the flight in the air nor a later fly-back.
  struct Case {
    bool atLanding, later;
  };
  for (const auto& c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.atLanding ? "on" : "off") + " at landing, then " + (c.later ? "on" : "off"));
    model = std::make_shared<AgentOrbFlight>();
    model->now = [this] { return t; };
    auto a = orb();
    land(*a, face, true);
    t += 1;
    auto b = orb();
    bool reduce = c.atLanding;
    std::function<bool()> setting = [&reduce] { return reduce; };
    b->frameChanged(card, model, loop, false, false, setting);
    EXPECT_EQ(b->state()->isFlying.peek(), !c.atLanding);
    frames(3);
    reduce = c.later;
    frames(24);
    EXPECT_EQ(b->state()->isFlying.peek(), !c.atLanding) << "the flight in the air";
    frames(120);
    EXPECT_EQ(b->state()->currentFrame(), card);
    b->flyBack(face, Stage::band);
    EXPECT_EQ(b->state()->isFlying.peek(), !c.atLanding) << "a later fly-back";
    frames(120);
    EXPECT_EQ(b->state()->currentFrame(), card);
  }
}

TEST_F(OrbFlyer, LaterFramesThatAreIgnored) {
  auto a = orb();
  // A frame while the pane leaves is ignored, also the first: the orb stays unregistered.
  a->frameChanged(face, model, loop, true, true, {});
  EXPECT_FALSE(a->state()->landed);
  EXPECT_TRUE(model->seen().empty());
  a->frameChanged({0, 0, 0, 20}, model, loop, true, false, {});
  EXPECT_FALSE(a->state()->landed) << "an empty frame";
  land(*a, face, true);

  // After landing a band orb of 20.0005 points is taken, one of 20.01 is not.
  land(*a, {110, 4, 20.0005, 20.0005}, true);
  EXPECT_EQ(a->state()->to.peek().minX(), 110);
  land(*a, {130, 4, 20.01, 20.01}, true);
  EXPECT_EQ(a->state()->to.peek().minX(), 110);

  // A hidden orb keeps its old place.
  auto b = orb();
  land(*b, card, false);
  ASSERT_TRUE(model->isHidden(a->mount()));
  land(*a, {150, 4, 20, 20}, true);
  EXPECT_EQ(a->state()->to.peek().minX(), 110);
}

TEST_F(OrbFlyer, AnOrbInTheAirIsASourceAndAGoneOneChangesNothing) {
  auto a = orb();
  land(*a, face, true);
  auto b = orb();
  land(*b, card, false);
  frames(5);
  const Rect inAir = b->state()->currentFrame();
  // A new orb of the owner starts from the momentary frame of the one still flying.
  auto c = orb(Stage::wings);
  land(*c, {120, 6, 18, 18}, true);
  EXPECT_TRUE(c->state()->isFlying.peek());
  EXPECT_EQ(c->state()->from.peek(), inAir);

  // The flying orb's view goes away: the rest of its flight writes nothing.
  const auto mountB = b->mount();
  b.reset();
  const auto before = model->seen().at(mountB).frame;
  frames(30);
  EXPECT_EQ(model->seen().at(mountB).frame, before);
}

TEST_F(OrbFlyer, BringingBackFliesTheHiddenOrbHome) {
  auto a = orb();
  land(*a, face, true);
  auto b = orb();
  land(*b, card, false);
  frames(120);
  // The notch closes: the face's orb comes back and flies in from the card's.
  model->bringBack("p1", AgentOrbFlight::Surface::closedFace);
  EXPECT_FALSE(model->isHidden(a->mount()));
  EXPECT_TRUE(model->isHidden(b->mount()));
  ASSERT_TRUE(a->state()->isFlying.peek());
  EXPECT_EQ(a->state()->from.peek(), card);
  frames(120);
  EXPECT_EQ(a->state()->currentFrame(), face);
}

}  // namespace
}  // namespace halvo
