#include "kit/controls/KitHover.hpp"

#include <gtest/gtest.h>

#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/Observation.hpp"

namespace halvo {
namespace {

using namespace ui;

struct Reports {
  std::vector<bool> a, b;
};

struct TwoControls {
  std::shared_ptr<Reports> reports;
  std::shared_ptr<platform::Published<bool>> showB;
  View body(Ctx&) const {
    auto r = reports;
    return HStack(0, {kitHover(View(Color::white()).frame(100, 50), true, true, [r](bool h) { r->a.push_back(h); }),
                      If(showB->get(), kitHover(View(Color::white()).frame(100, 50), true, true,
                                                [r](bool h) { r->b.push_back(h); }))})
        .frame(200, 50, Alignment::topLeading());
  }
};

struct Fixture : ::testing::Test {
  std::shared_ptr<HoverBus> bus = std::make_shared<HoverBus>();
  std::shared_ptr<Reports> reports = std::make_shared<Reports>();
  std::shared_ptr<platform::Published<bool>> showB = std::make_shared<platform::Published<bool>>(true);
  int ticks = 0, commits = 0;
  double clock = 10;
  void SetUp() override {
    Haptics::resetForTesting();
    KitHooks::appIsLive = [] { return true; };
    KitHooks::hoverHapticsEnabled = [this] { return hapticsOn; };
    KitHooks::now = [this] { return clock; };
    KitHooks::perform = [this](bool commit) { ++(commit ? commits : ticks); };
  }
  void TearDown() override {
    KitHooks::appIsLive = nullptr;
    KitHooks::hoverHapticsEnabled = nullptr;
    KitHooks::now = nullptr;
    KitHooks::perform = nullptr;
  }
  bool hapticsOn = true;
};

TEST_F(Fixture, RegionsFollowTheBusHalfOpenAndReportOncePerChange) {
  EnvValues env;
  env.set(kitenv::kitHoverBus, bus);
  test::Harness h(TwoControls{reports, showB}, {200, 50}, env);
  h.settle();
  bus->location.set(Point{10, 10});
  bus->location.set(Point{20, 10});  // still inside: nothing
  bus->location.set(Point{100, 10});  // on a's right edge: outside a, inside b
  EXPECT_EQ(reports->a, (std::vector<bool>{true, false}));
  EXPECT_EQ(reports->b, (std::vector<bool>{true}));
  EXPECT_EQ(ticks, 1);  // the second enter came within 0.06 s
  // The platform's own hover is not used under a bus.
  h.moveTo({50, 25});
  h.settle();
  EXPECT_EQ(reports->a.size(), 2u);
  // Removed while inside: false once.
  showB->set(false);
  h.settle();
  EXPECT_EQ(reports->b, (std::vector<bool>{true, false}));
  bus->location.set(std::nullopt);
  EXPECT_EQ(reports->a.size(), 2u);
}

TEST_F(Fixture, HapticGates) {
  Haptics::playHover();
  clock += 0.05;
  Haptics::playHover();  // within 0.06 s
  EXPECT_EQ(ticks, 1);
  clock += 0.1;
  Haptics::playCommit();
  clock += 0.03;
  Haptics::playHover();  // a commit silences ticks for 0.06 s
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(commits, 1);
  hapticsOn = false;
  clock += 1;
  Haptics::playHover();
  Haptics::playCommit();
  EXPECT_EQ(ticks + commits, 2);
  // A process that never went live plays nothing.
  hapticsOn = true;
  KitHooks::appIsLive = [] { return false; };
  clock += 1;
  Haptics::defaults().hover();
  Haptics::defaults().commit();
  EXPECT_EQ(ticks + commits, 2);
}

TEST_F(Fixture, WithoutABusThePlatformsHoverDrives) {
  test::Harness h(TwoControls{reports, showB}, {200, 50});
  h.settle();
  h.moveTo({10, 10});
  h.settle();
  EXPECT_EQ(reports->a, (std::vector<bool>{true}));
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Two overlapping regions, one that can slide, one not laid out yet (zero frame).
struct Regions {
  std::shared_ptr<Reports> reports;
  std::shared_ptr<platform::Published<double>> slide;
  std::shared_ptr<std::vector<bool>> zero;
  View body(Ctx&) const {
    auto r = reports;
    auto z = zero;
    return ZStack(Alignment::topLeading(),
                  {kitHover(View(Color::white()).frame(100, 50), true, false, [r](bool h) { r->a.push_back(h); }),
                   kitHover(View(Color::white()).frame(60, 30), true, false, [r](bool h) { r->b.push_back(h); })
                       .offset(slide->get(), 0),
                   kitHover(View(Color::white()).frame(0, 0), true, false, [z](bool h) { z->push_back(h); })})
        .frame(200, 60, Alignment::topLeading());
  }
};

TEST_F(Fixture, OverlapsEdgesSlidingRegionsAndEmptyFrames) {
  auto slide = std::make_shared<platform::Published<double>>(120.0);
  auto zero = std::make_shared<std::vector<bool>>();
  EnvValues env;
  env.set(kitenv::kitHoverBus, bus);
  test::Harness h(Regions{reports, slide, zero}, {200, 60}, env);
  h.settle();
  bus->location.set(Point{0, 0});  // a's top-left corner is inside; the empty region never is
  EXPECT_EQ(reports->a, (std::vector<bool>{true}));
  EXPECT_TRUE(zero->empty());
  bus->location.set(Point{10, 10});
  // b slides under the still pointer: outside until the pointer moves.
  slide->set(0.0);
  h.settle();
  EXPECT_TRUE(reports->b.empty());
  bus->location.set(Point{11, 10});
  EXPECT_EQ(reports->b, (std::vector<bool>{true}));  // both overlapping regions inside
  EXPECT_EQ(reports->a, (std::vector<bool>{true}));
  bus->location.set(Point{10, 50});  // on a's bottom edge: outside
  EXPECT_EQ(reports->a, (std::vector<bool>{true, false}));
  EXPECT_EQ(reports->b, (std::vector<bool>{true, false}));
  bus->location.set(std::nullopt);  // left the window: the outside ones say nothing
  EXPECT_EQ(reports->a.size(), 2u);
  EXPECT_TRUE(zero->empty());
}

}  // namespace
}  // namespace halvo
