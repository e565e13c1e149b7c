// The focus tile: its lengths and plans ("25" is a Pomodoro cycle of 1500 s), what its face
// reads in each state, the control's toggles, and its face at each size on the stage.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/tests/LogLines.hpp"
#include "tiles/FocusTile.hpp"
#include "ui/Harness.hpp"
#include "ui/detail/Node.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"

using namespace halvo;

namespace {

TEST(FocusTile, PlansClocksAndReadings) {
  EXPECT_TRUE(std::holds_alternative<FocusTile::Pomodoro>(FocusTile::plan("25")));
  EXPECT_EQ(std::get<double>(FocusTile::plan(" 50\t")), 3000);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(FocusTile::plan("0")));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(FocusTile::plan("2.5")));
  EXPECT_EQ(FocusTile::valueText(false, 0, "15"), "15:00");
  EXPECT_EQ(FocusTile::valueText(false, 0, "abc"), "25:00");
  EXPECT_EQ(FocusTile::valueText(false, 0, " 5"), "25:00") << "the clock reads no spaces";
  EXPECT_EQ(FocusTile::valueText(true, 3725, "25"), "1:02:05");

  double now = 1000;
  TimerManager timer([&] { return now; });
  auto r = FocusTile::reading(timer, "50", now);
  EXPECT_EQ(r.stateLine, "Ready");
  EXPECT_EQ(r.value, "50:00");
  EXPECT_EQ(FocusTile::helpText(r, "50"), "Start 50-minute countdown");
  EXPECT_EQ(FocusTile::helpText(r, "25"), "Start 25-minute Pomodoro");

  FocusTile::toggle(timer, "25");
  EXPECT_EQ(timer.duration, 1500);
  EXPECT_EQ(timer.pomodoroPhase.peek(), TimerManager::Phase::work);
  now += 1450;
  r = FocusTile::reading(timer, "25", now);
  EXPECT_EQ(r.stateLine, "Focus \u00b7 round 1 of 4");
  EXPECT_EQ(r.value, "0:50");
  EXPECT_TRUE(r.closing);
  EXPECT_NEAR(r.fraction, 1450.0 / 1500, 1e-9);
  FocusTile::toggle(timer, "25");
  r = FocusTile::reading(timer, "25", now + 100);
  EXPECT_EQ(r.stateLine, "Paused");
  EXPECT_EQ(r.pillTitle, "Resume");
  EXPECT_EQ(r.value, "0:50") << "a paused clock holds its remainder";
  FocusTile::toggle(timer, "25");
  EXPECT_FALSE(timer.isPaused.peek());
  timer.stop();

  platform::testing::LogLines log;
  FocusTile::toggle(timer, "x");
  EXPECT_TRUE(log.mention("Halvo: the Pomodoro tile's length 'x' is not a whole number of minutes; starting the cycle instead"));
  EXPECT_EQ(timer.duration, 1500);
  timer.stop();
  FocusTile::toggle(timer, "15");
  EXPECT_FALSE(timer.pomodoroPhase.peek());
  EXPECT_EQ(FocusTile::reading(timer, "15", now).stateLine, "Countdown");

}

double wallOf(const platform::Clock& clock) {
  return std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
}

TEST(FocusTile, FacesAtEachSizeAndTheirControls) {
  const auto base = halvo::platform::testing::artifactFolder("stage");
  const platform::Clock* clock = nullptr;  // the face's and the timer's one clock
  TimerManager timer([&] { return clock ? wallOf(*clock) : 0.0; });
  const TileSize sizes[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
  for (const auto size : sizes) {
    const double w = size.w * 175 + (size.w - 1) * 8 - 24, h = size.h * 84 + (size.h - 1) * 8 - 20;
    ui::test::Harness hs(ui::ZStack({ui::View(ui::Color{0.06, 0.06, 0.06, 1}), ui::View(FocusTile{size, &timer}).frame(w, h)}), {w, h});
    hs.settle();
    hs.advance(0.7);
    hs.writePNG((base / ("tile-focus-" + size.text() + ".png")).string());
    EXPECT_TRUE(hs.exists(ui::test::byText("25:00"))) << size.text();
  }
  ui::test::Harness h(ui::View(FocusTile{{2, 2}, &timer}).frame(334, 156), {334, 156});
  clock = &h.clock();
  h.settle();
  h.tap(ui::test::byLabel("50"));
  h.tap(ui::test::byText("Start"));
  EXPECT_EQ(timer.duration, 3000) << "the picked length starts a 50-minute countdown";
  h.advance(10.5);
  EXPECT_TRUE(h.exists(ui::test::byText("49:50"))) << "seconds counted from the press";
  h.tap(ui::test::byText("Reset"));
  EXPECT_FALSE(timer.isRunning.peek());
}

// While the clock runs the face redraws each second counted from when it came on screen,
// not on the wall clock's whole seconds, and reads the timer at that firing's instant.
TEST(FocusTile, TicksASecondAfterItAppearsAtThatInstant) {
  const platform::Clock* clock = nullptr;
  TimerManager timer([&] { return clock ? wallOf(*clock) : 0.0; });
  auto shown = std::make_shared<platform::Published<bool>>(false);
  struct Gate {
    std::shared_ptr<platform::Published<bool>> shown;
    TimerManager* timer;
    ui::View body(ui::Ctx&) const {
      if (!shown->get()) return ui::View(ui::Color::clear());
      return ui::View(FocusTile{{2, 2}, timer}).frame(334, 156);
    }
  };
  ui::test::Harness h(ui::View(Gate{shown, &timer}), {334, 156});
  clock = &h.clock();
  const double w0 = wallOf(h.clock());  // a whole second
  h.advance(0.7);
  timer.startCycle({});  // ends at w0 + 1500.7
  h.advance(0.6);
  shown->set(true);  // on screen at w0 + 1.3, 1499.4 s left
  h.settle();
  ASSERT_NEAR(wallOf(h.clock()) - w0, 1.3, 0.02);
  EXPECT_TRUE(h.exists(ui::test::byText("24:59")));
  h.advance(0.8);
  EXPECT_TRUE(h.exists(ui::test::byText("24:59"))) << "no redraw at the wall clock's w0 + 2";
  h.advance(0.4);
  EXPECT_TRUE(h.exists(ui::test::byText("24:58"))) << "redrawn at w0 + 2.3, 1498.4 s left";
  h.advance(0.6);
  // A change between firings draws at the last one: 1498.4 s left, not the clock's 1497.6.
  timer.completedSessions.set(1);
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText("Focus \u00b7 round 2 of 4")));
  EXPECT_TRUE(h.exists(ui::test::byText("24:58")));
  h.advance(0.4);
  EXPECT_TRUE(h.exists(ui::test::byText("24:57"))) << "w0 + 3.3";
  timer.stop();
}

// The square face: the ring beside the column of clock, phase line and pills; Reset works
// only on a running timer, and the length cannot change while one runs.
TEST(FocusTile, TheSquareFaceSetsTheRingBesideItsColumnAndLocksWhatCannotChange) {
  double now = 0;
  TimerManager timer([&] { return now; });
  ui::test::Harness h(ui::View(FocusTile{{2, 2}, &timer}).frame(334, 156), {334, 156});
  h.settle();
  h.advance(0.7);
  const auto clock = h.get(ui::test::byText("25:00")).frame(), ready = h.get(ui::test::byText("Ready")).frame();
  const auto start = h.get(ui::test::byText("Start")).frame();
  EXPECT_GT(clock.minX(), 72) << "the clock stands beside the 72-point ring, not inside it";
  EXPECT_NEAR(ready.minX(), clock.minX(), 1) << "one leading edge for the column";
  EXPECT_LT(clock.maxY(), ready.minY());
  EXPECT_LT(ready.maxY(), start.minY());
  const auto enabled = [&](const char* text) { return h.get(ui::test::byText(text)).raw()->env->get(ui::env::isEnabled); };
  EXPECT_EQ(h.get(ui::test::byLabel("Reset")).helpText(), "Stop and clear the timer");
  EXPECT_FALSE(enabled("Reset")) << "nothing to reset while the timer rests";
  EXPECT_TRUE(enabled("50"));
  h.tap(ui::test::byText("Start"));
  h.advance(0.5);
  ASSERT_TRUE(timer.isRunning.peek());
  EXPECT_TRUE(enabled("Reset"));
  EXPECT_FALSE(enabled("50"));
  h.tap(ui::test::byLabel("50"));  // locked while it runs
  EXPECT_EQ(timer.duration, 1500);
  h.tap(ui::test::byText("Reset"));
  h.advance(0.5);
  EXPECT_FALSE(timer.isRunning.peek());
  h.tap(ui::test::byLabel("50"));
  h.tap(ui::test::byText("Start"));
  EXPECT_EQ(timer.duration, 3000) << "once stopped, the length is free again";
  timer.stop();
}

}  // namespace
