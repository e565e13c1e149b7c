#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <vector>

#include "kit/EqualiserLayerView.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "platform/Clock.hpp"
#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Harness.hpp"
#include "ui/PanelHost.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using Mode = EqualiserLayerView::Mode;
using State = EqualiserLayerView::State;
using Style = Equaliser::Style;

struct LayerFixture {
  double now = 1000;
  std::vector<std::function<void()>> queue;
  std::vector<bool> heard;
  EqualiserLayerView view{[this] { return now; }, [this](std::function<void()> fn) { queue.push_back(std::move(fn)); }};
  LayerFixture() {
    view.onLiveChange = [this](bool live) { heard.push_back(live); };
  }
  void runQueue() {
    auto q = std::move(queue);
    queue.clear();
    for (auto& fn : q) fn();
  }
};

State playing(bool runs = true, Style style = Style::bars) {
  return {style, Equaliser::Metrics::of(Equaliser::Size::regular), Palette::ink, true, runs, false};
}
State paused(Style style = Style::bars) {
  auto s = playing(true, style);
  s.isPlaying = false;
  return s;
}

TEST(EqualiserLayerViewTest, ModesFollowPlayRunsAndLive) {
  LayerFixture f;
  auto first = f.view.apply(paused(), false);
  EXPECT_TRUE(first.rebuilt);
  EXPECT_EQ(f.view.mode(), Mode::resting);
  // Same state again: nothing at all.
  auto again = f.view.apply(paused(), true);
  EXPECT_FALSE(again.rebuilt || again.painted || again.modeApplied);

  // A paused view that becomes live stays resting and only reports the flag, later.
  f.view.refreshLive(true);
  EXPECT_EQ(f.view.mode(), Mode::resting);
  EXPECT_TRUE(f.heard.empty());
  f.runQueue();
  EXPECT_EQ(f.heard, std::vector<bool>{true});

  // Play starts while live and running: dancing, sprung into the loop.
  auto start = f.view.apply(playing(), true);
  EXPECT_EQ(f.view.mode(), Mode::dancing);
  EXPECT_TRUE(start.sprung);
  EXPECT_TRUE(f.view.isMoving(f.now));

  // Runs cleared (reduced motion): holding at once, no spring.
  auto hold = f.view.apply(playing(false), true);
  EXPECT_EQ(f.view.mode(), Mode::holding);
  EXPECT_FALSE(hold.sprung);
  EXPECT_EQ(f.view.frameAt(f.now + 5), EqualiserMotion::frame(EqualiserMotion::holdTime, true));

  // Not live any more: the host hears false; play stops without a spring.
  f.view.apply(playing(), true);
  f.view.refreshLive(false);
  EXPECT_EQ(f.view.mode(), Mode::holding);
  f.view.refreshLive(false);  // no change, no callback
  f.runQueue();
  EXPECT_EQ(f.heard, (std::vector<bool>{true, false}));
  auto stop = f.view.apply(paused(), true);
  EXPECT_EQ(f.view.mode(), Mode::resting);
  EXPECT_FALSE(stop.sprung);
  EXPECT_EQ(f.view.frameAt(f.now), EqualiserMotion::frame(0, false));
}

TEST(EqualiserLayerViewTest, SpringsEaseIntoTheLoopAndOutToRest) {
  LayerFixture f;
  f.view.refreshLive(true);
  f.view.apply(paused(), false);
  f.view.apply(playing(), true);
  // At the start the bars still show the rest frame, then join the wall-clock loop.
  EXPECT_NEAR(f.view.frameAt(f.now).bars[0], 0.22, 1e-9);
  EXPECT_NEAR(f.view.frameAt(f.now + 2).bars[0], EqualiserMotion::frame(f.now + 2, true).bars[0], 1e-3);

  f.now += 3;
  f.view.apply(paused(Style::bars), true);
  auto shown = f.view.frameAt(f.now);
  EXPECT_NEAR(shown.bars[2], EqualiserMotion::frame(f.now, true).bars[2], 1e-9);  // no jump
  EXPECT_EQ(f.view.frameAt(f.now + 3), EqualiserMotion::frame(0, false));
  EXPECT_FALSE(f.view.isMoving(f.now + 3));
}

TEST(EqualiserLayerViewTest, StyleChangeRebuildsAndTintRepaints) {
  LayerFixture f;
  f.view.refreshLive(true);
  f.view.apply(playing(), false);
  auto wave = f.view.apply(playing(true, Style::wave), true);
  EXPECT_TRUE(wave.rebuilt);
  EXPECT_FALSE(wave.sprung);
  EXPECT_EQ(f.view.mode(), Mode::dancing);
  // The wave slides with the wall clock.
  EXPECT_NEAR(f.view.frameAt(f.now).waveShift, EqualiserMotion::frame(f.now, true).waveShift, 1e-9);

  auto red = playing(true, Style::wave);
  red.tint = {1, 0, 0, 1};
  auto painted = f.view.apply(red, true);
  EXPECT_TRUE(painted.painted);
  EXPECT_TRUE(painted.tintSprung);
  EXPECT_FALSE(painted.rebuilt);
  EXPECT_EQ(f.view.tintAt(f.now), Palette::ink);  // springs from the shown colour
  EXPECT_NEAR(f.view.tintAt(f.now + 3).g, 0, 1e-3);

  // Not live: the new colour shows at once.
  f.view.refreshLive(false);
  auto blue = red;
  blue.tint = {0, 0, 1, 1};
  EXPECT_FALSE(f.view.apply(blue, true).tintSprung);
  EXPECT_EQ(f.view.tintAt(f.now), blue.tint);
}

// Every pixel of a harness's surface.
std::vector<ui::Color> pixels(ui::test::Harness& h, int w, int hgt) {
  std::vector<ui::Color> out;
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x) out.push_back(h.pixel(x + 0.5, y + 0.5));
  return out;
}

TEST(EqualiserViewTest, TheLoopsCountTheirTimeFrom2001) {
  // (The dots' 0.9 s loop has the same phase on both clocks.)
  for (auto style : {Style::bars, Style::wave}) {
    SCOPED_TRACE(static_cast<int>(style));
    const auto state = playing(true, style);
    ui::test::Harness looping(EqualiserLayers{state, nullptr}, {40, 20});
    looping.settle();
    const double unixNow = std::chrono::duration<double>(looping.clock().wallNow().time_since_epoch()).count();
    const double since2001 = unixNow - platform::kSecondsFrom1970To2001;
    // The two clocks put the loop at different phases now, so the picture tells them apart.
    ASSERT_NE(EqualiserMotion::frame(since2001, true), EqualiserMotion::frame(unixNow, true));
    ui::test::Harness still(equaliserDrawing(style, state.metrics, EqualiserMotion::frame(since2001, true), state.tint),
                            {40, 20});
    const auto shown = pixels(looping, 40, 20), wanted = pixels(still, 40, 20);
    int differing = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) differing += std::abs(shown[i].a - wanted[i].a) > 0.02;
    EXPECT_EQ(differing, 0);
  }
}

struct Player {
  std::shared_ptr<platform::Published<bool>> playing;
  Style style = Style::bars;
  Equaliser::Size size = Equaliser::Size::regular;
  ui::View body(ui::Ctx&) const { return EqualiserView{style, playing->get(), Palette::ink, size, true}; }
};

TEST(EqualiserViewTest, FramesEachStyleAndSize) {
  struct Case {
    Style style;
    Equaliser::Size size;
    double w, h;
  };
  const Case cases[] = {{Style::bars, Equaliser::Size::regular, 22.8, 16}, {Style::bars, Equaliser::Size::mini, 18.7, 12},
                        {Style::wave, Equaliser::Size::regular, 26, 16},   {Style::wave, Equaliser::Size::mini, 18, 12},
                        {Style::dots, Equaliser::Size::regular, 19.2, 16}, {Style::dots, Equaliser::Size::mini, 14.8, 12}};
  for (const auto& c : cases) {
    auto playing = std::make_shared<platform::Published<bool>>(false);
    ui::test::Harness h(Player{playing, c.style, c.size}, {60, 30});
    h.settle();
    auto f = h.get(ui::test::byType<EqualiserView>()).frame();
    EXPECT_EQ(h.get(ui::test::byId("still")).frame().size.width, f.size.width);
    EXPECT_NEAR(f.size.width, c.w, 1e-9);
    EXPECT_NEAR(f.size.height, c.h, 1e-9);
    EXPECT_TRUE(h.get(ui::test::byId("still")).isHidden());
  }
}

TEST(EqualiserViewTest, StillDrawingHidesOnlyBehindLiveLayers) {
  auto countDrawn = [](ui::test::Harness& h) {
    int lit = 0;
    for (int x = 0; x < 40; ++x)
      for (int y = 0; y < 20; ++y) lit += h.pixel(x, y).a > 0.5;
    return lit;
  };
  for (bool layers : {true, false}) {
    auto playing = std::make_shared<platform::Published<bool>>(true);
    ui::EnvValues env;
    env.set(kitenv::loopLayers, layers);
    ui::test::Harness h(Player{playing}, {40, 20}, env);
    h.settle();
    h.advance(0.1);
    // Once the layers are live the still drawing hides beneath them; without them it
    // always shows.
    EXPECT_EQ(h.findAll(ui::test::byType<EqualiserLayers>()).size(), layers ? 1u : 0u);
    EXPECT_EQ(h.get(ui::test::byId("still")).opacity(), layers ? 0 : 1);
    EXPECT_GT(countDrawn(h), 10);
  }
}


// The looping equaliser alone in a desktop panel, reporting what it hears.
struct PanelLayers {
  std::shared_ptr<platform::Published<State>> state;
  std::shared_ptr<std::vector<bool>> heard;
  ui::View body(ui::Ctx&) const {
    // On a dark ground, so the kept pictures show the ink.
    return ui::ZStack({ui::View(ui::Color{0.1, 0.1, 0.12, 1}),
                       EqualiserLayers{state->get(), [heard = heard](bool live) { heard->push_back(live); }}});
  }
};

struct PanelFixture {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  std::shared_ptr<platform::Published<State>> state;
  std::shared_ptr<std::vector<bool>> heard = std::make_shared<std::vector<bool>>();
  ui::PanelHost host;
  platform::MemoryPanel& panel;

  explicit PanelFixture(State s)
      : state(std::make_shared<platform::Published<State>>(s)),
        host(windows, {ui::Rect{0, 0, 40, 20}, "equaliser"}, ui::View(PanelLayers{state, heard}), loop),
        panel(*windows.panels().at(0)) {
    loop.runUntilIdle();
  }
  // Whether the picture changes over a fifth of a second.
  bool moves() {
    clock.advance(std::chrono::milliseconds(50));
    loop.runUntilIdle();
    const auto before = panel.lastFrame();
    clock.advance(std::chrono::milliseconds(200));
    loop.runUntilIdle();
    return panel.lastFrame() != before;
  }
  // The panel's next frame, kept as a picture to look at.
  void keep(const std::string& name) {
    host.captureNextFrame(ui::Rect{0, 0, 40, 20}, [name](std::optional<platform::Bytes> png) {
      if (!png) return;
      std::ofstream out(kittest::artifact(name), std::ios::binary);
      out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    });
    loop.runUntilIdle();
  }
};

TEST(EqualiserViewTest, InAPanelItLoopsOnlyWhileThePanelCanBeSeen) {
  PanelFixture f(playing());
  EXPECT_FALSE(f.moves());  // never shown: the hold pose stands
  EXPECT_TRUE(f.heard->empty());
  const auto hold = f.panel.lastFrame();
  f.keep("equaliser-panel-unseen.png");

  f.panel.orderFront();
  EXPECT_TRUE(f.heard->empty());  // told on a later turn, not while the panel reports
  f.loop.runUntilIdle();
  EXPECT_EQ(*f.heard, std::vector<bool>{true});
  EXPECT_TRUE(f.moves());
  EXPECT_FALSE(f.host.displayLink().isPaused());
  f.keep("equaliser-panel-seen.png");

  // Each way of going out of sight stops the loop at the hold pose, without a spring.
  const std::vector<std::pair<std::function<void()>, std::function<void()>>> hideAndBack = {
      {[&] { f.panel.setCovered(true); }, [&] { f.panel.setCovered(false); }},
      {[&] { f.panel.minimize(); }, [&] { f.panel.deminimize(); }},
      {[&] { f.panel.orderOut(); }, [&] { f.panel.orderFront(); }},
  };
  for (const auto& [hide, back] : hideAndBack) {
    f.heard->clear();
    hide();
    f.loop.runUntilIdle();
    EXPECT_EQ(*f.heard, std::vector<bool>{false});
    EXPECT_FALSE(f.moves());
    EXPECT_TRUE(f.host.displayLink().isPaused());
    EXPECT_EQ(f.panel.lastFrame(), hold);
    back();
    f.loop.runUntilIdle();
    EXPECT_EQ(*f.heard, (std::vector<bool>{false, true}));
    EXPECT_TRUE(f.moves());
  }

  // A new state while the flag stays: nothing reported.
  f.heard->clear();
  auto red = playing();
  red.tint = {1, 0, 0, 1};
  f.state->set(red);
  f.loop.runUntilIdle();
  EXPECT_TRUE(f.moves());
  EXPECT_TRUE(f.heard->empty());

  // Not allowed to run (reduced motion, say): seen, but holding.
  f.state->set(playing(false));
  f.loop.runUntilIdle();
  EXPECT_FALSE(f.moves());
  EXPECT_TRUE(f.heard->empty());
}

TEST(EqualiserViewTest, APausedEqualiserShownInAPanelStaysAtRest) {
  PanelFixture f(paused());
  const auto rest = f.panel.lastFrame();
  f.panel.orderFront();
  f.loop.runUntilIdle();
  EXPECT_EQ(*f.heard, std::vector<bool>{true});
  EXPECT_FALSE(f.moves());
  EXPECT_EQ(f.panel.lastFrame(), rest);
}

struct TintedLayers {
  std::shared_ptr<platform::Published<PaletteColor>> tint;
  ui::View body(ui::Ctx&) const {
    auto s = paused();
    s.tint = tint->get();
    return EqualiserLayers{s, nullptr};
  }
};

TEST(EqualiserViewTest, TintSpringsOnlyUnderAnAnimatedChange) {
  auto tint = std::make_shared<platform::Published<PaletteColor>>(Palette::ink);
  ui::test::Harness h(TintedLayers{tint}, {40, 20});
  h.settle();
  h.advance(0.1);
  // The brightest pixel lies on a bar.
  ui::Point lit{0, 0};
  double best = 0;
  for (int x = 0; x < 40; ++x)
    for (int y = 0; y < 20; ++y)
      if (h.pixel(x, y).a > best) best = h.pixel(x, y).a, lit = {double(x), double(y)};
  ASSERT_GT(best, 0.5);

  tint->set({1, 0, 0, 1});
  h.settle();
  h.advance(1.0 / 60);
  EXPECT_NEAR(h.pixel(int(lit.x), int(lit.y)).g, 0, 0.02);  // a plain change lands at once

  ui::withAnimation(ui::Animation::spring(0.5, 1.0), [&] { tint->set({0, 0, 1, 1}); });
  h.settle();
  h.advance(1.0 / 60);
  EXPECT_GT(h.pixel(int(lit.x), int(lit.y)).r, 0.3);  // on its way from red
  h.advance(3);
  EXPECT_NEAR(h.pixel(int(lit.x), int(lit.y)).r, 0, 0.02);
}

}  // namespace
}  // namespace halvo
