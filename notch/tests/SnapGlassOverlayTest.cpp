// The frosted outline: it fades in where the window is and glides to its landing frame,
// never slides across screens, leaves the screen only once transparent and still, and
// stays up while a glide holds its loop; drawn as the pane over a desktop.
#include "notch/SnapGlassOverlay.hpp"

#include <gtest/gtest.h>

#include "kit/MotionLoop.hpp"
#include "notch/tests/SnappingArtifacts.hpp"
#include "platform/Clock.hpp"
#include "platform/DisplayLink.hpp"
#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using platform::Rect;

std::string snapGlassOverlayArtifact(const std::string& name) { return halvo::test::snappingArtifact(name); }

struct HandWindow final : SnapGlassWindow {
  Rect at{-30000, -30000, 10, 10};
  bool visible = false;
  int fronts = 0, outs = 0;
  Rect frame() const override { return at; }
  void setFrame(Rect f) override { at = f; }
  bool isVisible() const override { return visible; }
  void orderFront() override { visible = true, ++fronts; }
  void orderOut() override { visible = false, ++outs; }
};

const Rect kScreen{0, 0, 1440, 900};
const Rect kOther{1440, 0, 1920, 1080};

struct GlassRig : ::testing::Test {
  ManualFrameDriver* driver = nullptr;
  std::shared_ptr<HandWindow> window = std::make_shared<HandWindow>();
  int builds = 0;
  std::shared_ptr<SnapGlassOverlay> glass = SnapGlassOverlay::make([this] {
    ++builds;
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    return SnapGlassOverlay::Parts{SnapGlassModel::make(std::move(d), false), window};
  });
  SnapGlassModel& model() { return *glass->parts()->first; }
  void run(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
      driver->nowValue += 1.0 / 60;
      if (driver->running) driver->deliver();
    }
  }
  static void expectRect(Rect got, Rect want) {
    EXPECT_NEAR(got.minX(), want.minX(), 0.5);
    EXPECT_NEAR(got.minY(), want.minY(), 0.5);
    EXPECT_NEAR(got.width(), want.width(), 0.5);
    EXPECT_NEAR(got.height(), want.height(), 0.5);
  }
};

TEST(SnapGlassLocal, ProgramSpaceBecomesTopLeftSpaceOfTheCoveredScreen) {
  const struct {
    Rect r, screen, local;
  } cases[] = {
      {{8, 8, 708, 859}, kScreen, {8, 33, 708, 859}},
      {{0, 800, 100, 100}, kScreen, {0, 0, 100, 100}},
      {{1500, 100, 300, 200}, kOther, {60, 780, 300, 200}},
  };
  for (const auto& c : cases) EXPECT_EQ(SnapGlassOverlay::local(c.r, c.screen), c.local);
}

TEST_F(GlassRig, AFirstShowCoversTheScreenAndFadesInAtTheWindowThenGlidesToTheLanding) {
  EXPECT_FALSE(glass->parts());  // nothing is made before it is needed
  const Rect from{300, 200, 500, 400}, to{8, 8, 708, 859};
  glass->show(from, to, kScreen, false);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(window->at, kScreen);
  EXPECT_TRUE(window->visible);
  run(1.0 / 60);
  EXPECT_LT(model().opacity.peek(), 0.5);
  EXPECT_NEAR(model().rect.peek().minX(), 300, 40);  // starts at the window, not at the origin
  run(2);
  expectRect(model().rect.peek(), SnapGlassOverlay::local(to, kScreen));
  EXPECT_DOUBLE_EQ(model().opacity.peek(), 1);

  // Shown again while visible: it glides on from where it is, `from` ignored.
  const Rect next{724, 8, 708, 859};
  glass->show(Rect{0, 0, 10, 10}, next, kScreen, false);
  run(1.0 / 60);
  EXPECT_GT(model().rect.peek().minX(), 8 - 1);
  run(2);
  expectRect(model().rect.peek(), SnapGlassOverlay::local(next, kScreen));
  EXPECT_EQ(builds, 1);
}

TEST_F(GlassRig, AnotherScreenStartsTheFadeAnewAtTheWindow) {
  glass->show(Rect{300, 200, 500, 400}, Rect{8, 8, 708, 859}, kScreen, false);
  run(2);
  const Rect from{1600, 100, 400, 300};
  glass->show(from, Rect{1448, 8, 944, 1064}, kOther, false);
  EXPECT_EQ(window->at, kOther);
  EXPECT_EQ(model().o->value(), 0);
  run(1.0 / 60);
  EXPECT_NEAR(model().rect.peek().minX(), 160, 40);
}

TEST_F(GlassRig, HidingOrdersTheWindowOutOnlyOnceTransparentAndStill) {
  glass->show(Rect{300, 200, 500, 400}, Rect{8, 8, 708, 859}, kScreen, false);
  run(0.1);
  glass->hide();
  run(0.1);
  EXPECT_TRUE(window->visible);  // still fading and moving
  // Shown again before the fade ends: it turns back without jumping to `from`.
  const Rect before = model().rect.peek();
  glass->show(Rect{1000, 700, 10, 10}, Rect{8, 8, 708, 859}, kScreen, false);
  run(1.0 / 60);
  EXPECT_NEAR(model().rect.peek().minX(), before.minX(), 40);
  glass->hide();
  run(3);
  EXPECT_FALSE(window->visible);
  EXPECT_EQ(window->outs, 1);
}

TEST_F(GlassRig, AGlideHoldingTheLoopKeepsTheFadedPaneUp) {
  glass->show(Rect{300, 200, 500, 400}, Rect{8, 8, 708, 859}, kScreen, false);
  auto loop = glass->holdClock(kScreen);
  EXPECT_EQ(loop, model().loop);
  glass->hide();
  run(3);
  EXPECT_TRUE(window->visible);
  glass->releaseClock();
  EXPECT_EQ(glass->clockHolds(), 0);
  EXPECT_FALSE(window->visible);
  glass->releaseClock();  // one release too many stays at nothing held
  EXPECT_EQ(glass->clockHolds(), 0);
}

TEST_F(GlassRig, ReduceMotionReachesEverySpring) {
  glass->show(Rect{300, 200, 500, 400}, Rect{8, 8, 708, 859}, kScreen, true);
  for (const auto& s : {model().x, model().y, model().w, model().h, model().o}) EXPECT_TRUE(s->reduceMotion());
  glass->show(Rect{300, 200, 500, 400}, Rect{8, 8, 708, 859}, kScreen, false);
  for (const auto& s : {model().x, model().y, model().w, model().h, model().o}) EXPECT_FALSE(s->reduceMotion());
}

// The launched glass's frames follow the refresh rate of the screen its panel covers.
TEST(SnapGlassLive, ItsFramesFollowTheCoveredScreensRefreshRate) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  auto rateOf = [](Rect screen) { return screen == kOther ? 144.0 : 60.0; };
  auto glass = SnapGlassOverlay::make(liveSnapGlassBuild(windows, loop, nullptr, nullptr, rateOf));
  const auto framesPerSecond = [&] {
    auto& driver = dynamic_cast<DisplayLinkDriver&>(glass->parts()->first->loop->driver());
    return driver.link()->framesPerSecond();
  };
  glass->show({1500, 100, 400, 300}, {1440, 0, 960, 1080}, kOther, false);
  EXPECT_EQ(framesPerSecond(), 144.0);
  glass->show({100, 100, 400, 300}, {0, 0, 720, 900}, kScreen, false);
  EXPECT_EQ(framesPerSecond(), 60.0);
}

TEST(SnapGlassPicture, ThePaneShowsItsLightBorderOverTheDesktop) {
  auto model = SnapGlassModel::make(std::make_unique<ManualFrameDriver>(), false);
  model->rect.set(Rect{40, 30, 300, 180});
  model->opacity.set(1);
  using namespace ui;
  View desktop = ZStack(Alignment::topLeading(), {View(Color::rgb255(58, 104, 160)), View(SnapGlassFace{model})});
  ui::test::Harness h(desktop, Size{400, 260});
  h.settle();
  ASSERT_TRUE(h.writePNG(snapGlassOverlayArtifact("glass-outline.png")));
  const Color edge = h.pixel(40 + 150, 30.5), inside = h.pixel(40 + 150, 30 + 90), outside = h.pixel(20, 130);
  EXPECT_GT(edge.r, inside.r + 0.1);     // the 42 % white border
  EXPECT_NEAR(outside.b, 160 / 255.0, 0.03);  // beside the pane the desktop shows as it is
  EXPECT_NE(inside.b, outside.b);        // the frost lies over the desktop
}

}  // namespace
}  // namespace halvo
