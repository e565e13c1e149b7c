/*
 * Checks the scrub bar and the row that puts clock texts around it, first through static helpers
 * and then with pointer input in a Harness. The tests turn on the hold: the fraction picked by the
 * hand, shown in place of the model's value until the model catches up, time runs out, or the drag
 * turns out to be over. Callbacks only append to vectors owned by the test and never write the
 * model, so each test decides when, or whether, the model follows a commit.
 */
#include "kit/controls/Scrubber.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "platform/Observation.hpp"
#include "platform/PointerMonitor.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;

TEST(ScrubberRow, ClockTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  // Seconds are rounded before they are split, so 59.5 reads 1:00 and not 0:60. Minutes never turn
  // into hours: 3725 = 62 * 60 + 5. Negative, non-finite and hugely large values read 0:00.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"},     {59.5, "1:00"}, {3725, "62:05"},           {-3, "0:00"}, {59.4, "0:59"},
               {inf, "0:00"},   {-inf, "0:00"}, {std::nan(""), "0:00"},     {1e300, "0:00"}, {600, "10:00"}};
  for (const auto& c : cases) EXPECT_EQ(ScrubberRow::clock(c.seconds), c.text) << c.seconds;
}

TEST(Scrubber, FractionsAccessibilityAndAdjustments) {
  EXPECT_DOUBLE_EQ(Scrubber::fractionAt(-30, 200), 0);
  EXPECT_DOUBLE_EQ(Scrubber::fractionAt(260, 200), 1);
  // A bar without width gives 0 instead of dividing by it.
  EXPECT_DOUBLE_EQ(Scrubber::fractionAt(50, 0), 0);
  EXPECT_DOUBLE_EQ(Scrubber::shown(std::nan(""), std::nullopt), 0);
  // A hold wins over the model's 0.3 and is clamped as well, so 1.7 shows as 1.
  EXPECT_DOUBLE_EQ(Scrubber::shown(0.3, Scrubber::Hold{1.7, true}), 1);
  EXPECT_EQ(Scrubber::accessibilityValue(0.456), "46 percent");
  // A step is 0.05 and starts from the exact fraction, not from the spoken 46 percent; steps past
  // an end stop there.
  EXPECT_NEAR(Scrubber::adjusted(0.456, +1), 0.506, 1e-12);
  EXPECT_DOUBLE_EQ(Scrubber::adjusted(0.02, -1), 0);
}

// Holds plain pointers to storage it does not own, so whoever builds it must keep that storage
// alive as long as the harness.
struct Bar {
  std::shared_ptr<platform::Published<double>> model;
  std::vector<double>* scrubs;
  std::vector<double>* commits;
  bool* buttonDown;
  View body(Ctx&) const {
    Scrubber s;
    s.fraction = model->get();
    // Local copies of the pointers let the closures work without capturing this.
    auto sc = scrubs;
    auto co = commits;
    auto bd = buttonDown;
    s.onScrub = [sc](double f) { sc->push_back(f); };
    s.onCommit = [co](double f) { co->push_back(f); };
    // Dereferenced at each call, so a test can flip the button without a new body.
    s.handIsDown = [bd] { return *bd; };
    // In a row with a menu, as the music screens' bars are.
    return View(s).frame(200, std::nullopt).padding(20).background(View(Palette::surfaceRaised)).onSecondaryClick([] {});
  }
};

// The order of members matters. The harness comes last because its initializer uses the model and
// the addresses of the others, and because it is then destroyed first, before what its closures
// point to. A copied Rig would still report into the original.
struct Rig {
  std::shared_ptr<platform::Published<double>> model = std::make_shared<platform::Published<double>>(0.3);
  std::vector<double> scrubs, commits;
  bool down = false;
  test::Harness h{Bar{model, &scrubs, &commits, &down}, {240, 62}};
  Rect bar() { return h.get(test::byLabel("Position")).frame(); }
  // Width of the white fill along the bar's middle line.
  double fillWidth() {
    // Takes one sample per point at pixel centres, so the count is the fraction times the bar's
    // 200 points: 0.3 gives 60.
    const Rect b = bar();
    double w = 0;
    for (double x = b.minX() + 0.5; x < b.maxX(); x += 1)
      if (h.pixel(x, b.midY()).r > 0.9) w += 1;
    return w;
  }
  double barThickness() {
    // Samples every half point, so each hit adds 0.5. A row counts if it meets the white fill near
    // the left end or the dimmer track near the right end, hence the two thresholds; the
    // background has to stay below the lower one.
    const Rect b = bar();
    double t = 0;
    for (double y = b.minY() + 0.5; y < b.maxY(); y += 0.5)
      if (h.pixel(b.minX() + 2, y).r > 0.9 || h.pixel(b.maxX() - 4, y).r > 0.25) t += 0.5;
    return t;
  }
};

TEST(Scrubber, AClickWithoutMovementScrubsAndCommitsTheSameFraction) {
  Rig r;
  r.h.settle();
  const Rect b = r.bar();
  EXPECT_NEAR(b.height(), Scrubber::height, 0.01);
  r.h.tapAt({b.midX(), b.midY()});
  r.h.settle();
  // Press and release without a move still give one scrub, then one commit of the same value.
  ASSERT_EQ(r.scrubs.size(), 1u);
  ASSERT_EQ(r.commits.size(), 1u);
  EXPECT_NEAR(r.scrubs[0], 0.5, 0.01);
  EXPECT_DOUBLE_EQ(r.commits[0], r.scrubs[0]);
  // The model stays at 0.3: the fill keeps the chosen half.
  r.h.advance(0.5);
  EXPECT_NEAR(r.fillWidth(), 100, 2);
  // Clicking where the model already is leaves no hold.
  r.h.advance(2);
  r.h.tapAt({b.minX() + 0.3 * b.width(), b.midY()});
  r.h.advance(0.5);
  EXPECT_NEAR(r.fillWidth(), 60, 2);
}

TEST(Scrubber, AccessibilityAdjustmentsCommitFromTheShownFraction) {
  Rig r;
  r.h.settle();
  auto bar = r.h.get(test::byLabel("Position"));
  EXPECT_EQ(bar.value(), "30 percent");
  ASSERT_TRUE(bar.performAccessibilityAction("Increment"));
  ASSERT_EQ(r.commits.size(), 1u);
  EXPECT_NEAR(r.commits[0], 0.35, 1e-12);
  // The model has not followed the first commit, so this step starts again from 0.3 and gives
  // 0.25; starting from the committed 0.35 would give 0.3.
  ASSERT_TRUE(r.h.get(test::byLabel("Position")).performAccessibilityAction("Decrement"));
  ASSERT_EQ(r.commits.size(), 2u);
  EXPECT_NEAR(r.commits[1], 0.25, 1e-12);
  // No scrub and no hold: the fill still draws the model.
  EXPECT_TRUE(r.scrubs.empty());
  r.h.settle();
  EXPECT_NEAR(r.fillWidth(), 60, 2);
}

TEST(Scrubber, DragsPastEitherEndReportExactlyZeroOrOne) {
  Rig r;
  r.h.settle();
  const Rect b = r.bar();
  r.h.pressAt({b.midX(), b.midY()});
  // The pointer leaves the bar by 80 points, and the drag goes on reporting clamped fractions.
  r.h.moveTo({b.maxX() + 80, b.midY()});
  EXPECT_DOUBLE_EQ(r.scrubs.back(), 1);
  r.h.moveTo({b.minX() - 80, b.midY()});
  EXPECT_DOUBLE_EQ(r.scrubs.back(), 0);
  r.h.release();
  // Moves only scrub; the one commit comes with the release and carries the last fraction.
  ASSERT_EQ(r.commits.size(), 1u);
  EXPECT_DOUBLE_EQ(r.commits[0], 0);
}

TEST(Scrubber, AReleasedHoldLastsUntilTheModelCatchesUpOrAtMostItsLimit) {
  Rig r;
  r.h.settle();
  const Rect b = r.bar();
  r.h.hover(test::byLabel("Position"));
  r.h.advance(0.6);
  EXPECT_NEAR(r.barThickness(), Scrubber::thick, 1.01);
  r.h.writePNG(kittest::artifact("scrubber-hover.png"));
  r.h.pressAt({b.minX() + 0.5 * b.width(), b.midY()});
  // While dragging the fill follows the pointer at once, without a spring.
  r.h.moveTo({b.minX() + 0.8 * b.width(), b.midY()});
  // No time is advanced here, so a fill that sprang to its place would fall short of 0.8 * 200 =
  // 160.
  r.h.settle();
  EXPECT_NEAR(r.fillWidth(), 160, 2);
  r.h.release();
  // The pointer must leave too, or hovering would keep the bar thick for the check further down.
  r.h.unhover();
  r.h.advance(1.0);
  EXPECT_NEAR(r.fillWidth(), 160, 2);  // the model is still at 0.3
  r.h.advance(0.6);                    // 1.5 s passed: the model's value again
  EXPECT_NEAR(r.fillWidth(), 60, 2);
  EXPECT_NEAR(r.barThickness(), Scrubber::thin, 1.01);
  r.h.writePNG(kittest::artifact("scrubber-rest.png"));

  // Caught up: a value within 0.02 ends the hold at once.
  r.h.tapAt({b.minX() + 0.8 * b.width(), b.midY()});
  r.h.settle();
  r.model->set(0.79);
  r.h.settle();
  // Tells a finished hold from a hidden one: the fill may follow to 0.5 * 200 = 100 only if 0.79
  // already ended the hold at 0.8. Just 0.5 s pass, well under the 1.5 s limit, so time cannot be
  // what ended it.
  r.model->set(0.5);
  r.h.advance(0.5);
  EXPECT_NEAR(r.fillWidth(), 100, 2);
}

TEST(Scrubber, AnUnreleasedHoldEndsWhenTheModelMovesWithTheButtonUp) {
  Rig r;
  r.h.settle();
  const Rect b = r.bar();
  r.h.pressAt({b.minX() + 0.9 * b.width(), b.midY()});
  // The harness press does not touch this flag. It has to be set before the model changes, because
  // that change is when the hold asks whether the hand is still down.
  r.down = true;
  r.model->set(0.31);
  r.h.settle();
  EXPECT_NEAR(r.fillWidth(), 180, 2);  // button down: the hold stays
  r.down = false;
  // This change finds the button up, so the hold goes although no release came, and the fill shows
  // 0.32 * 200 = 64.
  r.model->set(0.32);
  r.h.advance(0.5);
  EXPECT_NEAR(r.fillWidth(), 64, 2);
}

// A right press that opens the menu mid-drag takes the drag away with no release: the
// bar goes thin again and the unreleased hold goes, with nothing committed.
TEST(Scrubber, ADragTakenAwayByARightPressDropsItsHoldAndThinsTheBar) {
  Rig r;
  r.h.settle();
  const Rect b = r.bar();
  r.h.pressAt({b.minX() + 0.9 * b.width(), b.midY()});
  r.h.advance(0.6);
  EXPECT_NEAR(r.barThickness(), Scrubber::thick, 1.01);
  EXPECT_NEAR(r.fillWidth(), 180, 2);
  // Comes while the first press is still down. The model does not change in this test, so losing
  // the drag must itself end the hold.
  r.h.secondaryTap(test::byLabel("Position"));
  r.h.unhover();
  r.h.advance(0.6);
  EXPECT_NEAR(r.barThickness(), Scrubber::thin, 1.01);
  EXPECT_NEAR(r.fillWidth(), 60, 2);  // the model's 0.3 again
  EXPECT_TRUE(r.commits.empty());
}

struct Row {
  double elapsed, duration;
  std::vector<double>* commits;
  View body(Ctx&) const {
    auto c = commits;
    return View(ScrubberRow{elapsed, duration, [c](double s) { c->push_back(s); }})
        .frame(260, std::nullopt)
        .padding(10)
        .background(View(Palette::surfaceRaised));
  }
};

// Reads elapsed in its body, so a test can let the track play on under a drag. The length stays at
// 200 seconds.
struct TickingRow {
  std::shared_ptr<platform::Published<double>> elapsed;
  View body(Ctx&) const { return View(ScrubberRow{elapsed->get(), 200, [](double) {}}).frame(260, std::nullopt); }
};

TEST(ScrubberRow, AHeldDragOutlastsTheClockOnlyWhileTheButtonIsDown) {
  for (bool buttonDown : {true, false}) {
    auto elapsed = std::make_shared<platform::Published<double>>(75);
    auto monitor = std::make_shared<platform::MemoryPointerMonitor>();
    EnvValues env;
    // The row is given no button reading of its own, so the monitor placed in the environment
    // supplies it.
    env.setObject<platform::PointerMonitor>(monitor);
    test::Harness h(TickingRow{elapsed}, {280, 30}, env);
    h.settle();
    const Rect b = h.get(test::byLabel("Position")).frame();
    h.pressAt({b.minX() + 0.5 * b.width(), b.midY()});
    // The harness press starts the drag but leaves the monitor alone. Skipping this line gives a
    // drag whose button is already up.
    if (buttonDown) monitor->press(platform::MouseButton::left);
    h.settle();
    ASSERT_TRUE(h.exists(test::byText("1:40")));
    // Either the held 0.5 * 200 = 100 s stays as 1:40, or the text goes on to the model's 76 s,
    // 1:16.
    elapsed->set(76);  // the track plays on under the drag
    h.settle();
    EXPECT_EQ(h.exists(test::byText("1:40")), buttonDown) << buttonDown;
    EXPECT_EQ(h.exists(test::byText("1:16")), !buttonDown) << buttonDown;
  }
}

// A bare bar (the volume) given no hand reading asks the window's pointer: a drag outlasts
// the model's changes while the button is down.
struct TickingBar {
  std::shared_ptr<platform::Published<double>> level;
  View body(Ctx&) const { return View(Scrubber{level->get(), [](double) {}, [](double) {}, std::nullopt, nullptr}).frame(200, std::nullopt); }
};

TEST(Scrubber, WithoutAHandReadingTheHoldFollowsTheWindowsLeftButton) {
  for (bool buttonDown : {true, false}) {
    auto level = std::make_shared<platform::Published<double>>(0.2);
    auto monitor = std::make_shared<platform::MemoryPointerMonitor>();
    EnvValues env;
    env.setObject<platform::PointerMonitor>(monitor);
    test::Harness h(TickingBar{level}, {220, 30}, env);
    h.settle();
    const Rect b = h.get(test::byLabel("Position")).frame();
    h.pressAt({b.minX() + 0.8 * b.width(), b.midY()});
    if (buttonDown) monitor->press(platform::MouseButton::left);
    h.settle();
    // The spoken value follows the hold too, so it can stand in for measuring the fill.
    ASSERT_EQ(h.get(test::byLabel("Position")).value(), "80 percent");
    level->set(0.3);  // the system's volume moves under the drag
    h.settle();
    // The model's first change settles it: with the button up the hold gives way to 0.3 at once,
    // with it down 0.8 stays.
    EXPECT_EQ(h.get(test::byLabel("Position")).value(), buttonDown ? "80 percent" : "30 percent") << buttonDown;
  }
}

TEST(ScrubberRow, TextsFollowTheHoldAndCommitsAreSeconds) {
  std::vector<double> commits;
  test::Harness h(Row{75, 200, &commits}, {280, 42});
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("1:15")));
  // The right text is the time left, with a minus: 200 - 75 = 125 s. At half way both texts read
  // 1:40.
  EXPECT_TRUE(h.exists(test::byText("-2:05")));
  const Rect b = h.get(test::byLabel("Position")).frame();
  h.pressAt({b.minX() + 0.5 * b.width(), b.midY()});
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("1:40")));
  EXPECT_TRUE(h.exists(test::byText("-1:40")));
  h.writePNG(kittest::artifact("scrubber-row-held.png"));
  h.release();
  h.settle();
  ASSERT_EQ(commits.size(), 1u);
  // The row turns the fraction into seconds, 0.5 * 200 = 100; the tolerance covers a small pointer
  // offset.
  EXPECT_NEAR(commits[0], 100, 1);

  // With a length of 0 both texts stay at zero, the right one keeping its minus, and a click at
  // 0.7 commits 0.7 * 0 = 0 seconds, not NaN.
  std::vector<double> none;
  test::Harness z(Row{0, 0, &none}, {280, 42});
  z.settle();
  EXPECT_TRUE(z.exists(test::byText("0:00")));
  EXPECT_TRUE(z.exists(test::byText("-0:00")));
  const Rect zb = z.get(test::byLabel("Position")).frame();
  z.tapAt({zb.minX() + 0.7 * zb.width(), zb.midY()});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_DOUBLE_EQ(none[0], 0);
}

}  // namespace
}  // namespace halvo
