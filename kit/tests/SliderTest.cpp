/*
 * Checks the slider first as plain arithmetic, from pointer position to value, snapping,
 * adjustment and written number, and then as two live sliders driven by drags and accessibility
 * actions. The live ones write to published values that the test reads back. Both ways of changing
 * a value must respect the same step and range.
 */
#include "kit/controls/Slider.hpp"

#include <gtest/gtest.h>

#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

HalvoSlider slider(double lo, double hi, std::optional<double> step, HalvoSlider::Track track, double width = 200) {
  HalvoSlider s;
  s.lower = lo;
  s.upper = hi;
  s.step = step;
  s.width = width;
  s.track = track;
  return s;
}

TEST(HalvoSlider, PointerPositionsSnapToTheStep) {
  const auto s = slider(0, 100, 5, HalvoSlider::Track::filled);
  // The knob's centre travels from 8 to width - 8, which is 184 points here. At x = 108 the share
  // is 100 / 184, or 54.3, which snaps to 55. Positions beyond either end give that end's value.
  const struct {
    double x, value;
  } cases[] = {{8, 0}, {108, 55}, {300, 100}, {-40, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(s.valueAt(c.x), c.value) << c.x;
  // Narrower than its knob: still a value.
  EXPECT_DOUBLE_EQ(slider(0, 10, std::nullopt, HalvoSlider::Track::well, 4).valueAt(20), 10);
  // An empty range writes its lower bound.
  const auto empty = slider(3, 3, std::nullopt, HalvoSlider::Track::well);
  // With equal bounds there is no span to divide by, so the position is 0 and an adjustment leaves
  // the value as it was.
  EXPECT_DOUBLE_EQ(empty.valueAt(150), 3);
  EXPECT_DOUBLE_EQ(empty.position(7), 0);
  EXPECT_DOUBLE_EQ(empty.adjusted(3, +1), 3);
}

TEST(HalvoSlider, DigitsFollowTheStepAndAdjustmentsMoveByStepOrATwentieth) {
  auto s = slider(0, 1, std::nullopt, HalvoSlider::Track::well);
  s.unit = "x";
  EXPECT_EQ(s.formatted(0.5), "0.50x");
  // Without a step one adjustment is a twentieth of the range, 0.05 here, and 0.02 - 0.05 is held
  // at the lower bound.
  EXPECT_DOUBLE_EQ(s.adjusted(0.5, +1), 0.55);
  EXPECT_DOUBLE_EQ(s.adjusted(0.02, -1), 0);
  s.step = 0.5;
  EXPECT_EQ(s.formatted(0.5), "0.5x");
  s.step = 1;
  s.unit.reset();
  // Whole steps show no decimals, so 0.6 is rounded to "1". A step of 0.5 shows one decimal and no
  // step shows two.
  EXPECT_EQ(s.formatted(0.6), "1");
  // 0.07 is 1.4 steps of 0.05, so it goes to the nearer multiple, one step.
  EXPECT_DOUBLE_EQ(slider(0, 10, 0.05, HalvoSlider::Track::well).snapped(0.07), 0.05);
}

// The number is the locale's: its separator and its digits, and no grouping in a long number.
TEST(HalvoSlider, TheNumberIsWrittenAsTheLocaleWritesItWithoutGrouping) {
  auto s = slider(0, 5000, 0.5, HalvoSlider::Track::filled);
  s.unit = " ms";
  const struct {
    const char* locale;
    double value;
    const char* text;
  } cases[] = {{"de_DE", 2.5, "2,5 ms"},
               {"en_US", 2.5, "2.5 ms"},
               {"de_DE", 1234.5, "1234,5 ms"},
               {"en_US", 1234.5, "1234.5 ms"},
               {"fa_IR", 0.5, "\u06F0\u066B\u06F5 ms"}};
  // The unit is added as it stands, with its own leading space, and just the number changes with
  // the locale.
  for (const auto& c : cases) EXPECT_EQ(s.formatted(c.value, c.locale), c.text) << c.locale;
  s.step = 1;
  EXPECT_EQ(s.formatted(1234, "de_DE"), "1234 ms") << "no fraction, nothing to separate";
}

struct Sliders {
  std::shared_ptr<platform::Published<double>> a, b;
  ui::View body(ui::Ctx&) const {
    // The closures take copies of the shared pointers, so the bindings don't depend on this object
    // staying alive.
    auto pa = a, pb = b;
    auto well = slider(0, 100, 5, HalvoSlider::Track::well);
    well.value = ui::Binding<double>([pa] { return pa->get(); }, [pa](double v) { pa->set(v); });
    well.label = "Well";
    // g++ 12 at -O3 takes a short string's replace for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    well.unit = "%";
#pragma GCC diagnostic pop
    auto filled = slider(0, 100, 5, HalvoSlider::Track::filled);
    filled.value = ui::Binding<double>([pb] { return pb->get(); }, [pb](double v) { pb->set(v); });
    filled.label = "Filled";
    return ui::VStack(ui::HAlign::leading, 12, {ui::View(well), ui::View(filled)})
        .padding(10)
        .frame(300, 80, ui::Alignment::topLeading())
        .background(ui::View(ui::Color(0.1, 0.1, 0.12, 1)));
  }
};

// Down a point before, then onto the spot: the value follows the pointer, not the start.
void dragTo(ui::test::Harness& h, ui::Point p) {
  h.pressAt({p.x - 1, p.y});
  h.moveTo(p);
  h.release();
}

TEST(HalvoSlider, DragsWriteTheValueAndTheFillReachesTheKnob) {
  auto a = std::make_shared<platform::Published<double>>(-20.0);  // below the range: drawn at the start, not written
  auto b = std::make_shared<platform::Published<double>>(50.0);
  ui::test::Harness h(Sliders{a, b}, {300, 80});
  h.settle();
  h.writePNG(kittest::artifact("slider-well-filled.png"));
  // Laying out and drawing must not write the value back into the range. Just a drag or an
  // adjustment may change it.
  EXPECT_DOUBLE_EQ(a->get(), -20);
  const auto track = h.find(ui::test::byLabel("Filled")).frame();
  // Filled up to the knob's centre, light track beyond it.
  const double c = track.minX() + 8 + 0.5 * (200 - 16);
  // The centre is at 8 + 92 = 100 points. The samples lie 30 before and 40 after it, clear of the
  // knob's 8-point radius on both sides.
  EXPECT_GT(h.pixel(c - 30, track.midY()).r, 0.9);
  EXPECT_LT(h.pixel(c + 40, track.midY()).r, 0.5);
  // The same 108 points as in the table above, so the drag must also end on 55.
  dragTo(h, {track.minX() + 108, track.midY()});
  h.settle();
  EXPECT_DOUBLE_EQ(b->get(), 55);
  h.writePNG(kittest::artifact("slider-after-click.png"));
  const auto wellTrack = h.find(ui::test::byLabel("Well")).frame();
  // One point from the end is past the last place the knob's centre can reach, so the value is
  // held at 100.
  dragTo(h, {wellTrack.maxX() - 1, wellTrack.midY()});
  h.settle();
  EXPECT_DOUBLE_EQ(a->get(), 100);
  EXPECT_TRUE(h.exists(ui::test::byText("100%")));
}

TEST(HalvoSlider, AccessibilityAdjustmentsStepAndSnapTheValue) {
  auto a = std::make_shared<platform::Published<double>>(50.0);
  auto b = std::make_shared<platform::Published<double>>(100.0);
  ui::test::Harness h(Sliders{a, b}, {300, 80});
  h.settle();
  EXPECT_EQ(h.get(ui::test::byLabel("Well")).value(), "50%");
  ASSERT_TRUE(h.get(ui::test::byLabel("Well")).performAccessibilityAction("Increment"));
  h.settle();
  EXPECT_DOUBLE_EQ(a->get(), 55);
  // Two decrements without settling between them must both count: 55 goes to 50 and then to 45.
  ASSERT_TRUE(h.get(ui::test::byLabel("Well")).performAccessibilityAction("Decrement"));
  ASSERT_TRUE(h.get(ui::test::byLabel("Well")).performAccessibilityAction("Decrement"));
  h.settle();
  EXPECT_DOUBLE_EQ(a->get(), 45);
  // At the top of the range an increment stays there.
  ASSERT_TRUE(h.get(ui::test::byLabel("Filled")).performAccessibilityAction("Increment"));
  h.settle();
  EXPECT_DOUBLE_EQ(b->get(), 100);
}

}  // namespace
}  // namespace halvo
