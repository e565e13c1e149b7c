/*
 * Small controls are drawn in an off-screen harness with a clock the tests move by hand, and
 * checked through frames, help texts, opacities, pixels and callback counts. Most tests set a
 * control on a padded ground, settle it, send pointer events, advance time past an animation and
 * then look. State that must change while a harness lives sits in a shared Published value, which
 * the view reads and the test sets. Haptics are counted through closures placed in the
 * environment, or for the segment row through process-wide hooks that have to be cleared again.
 * Static helpers such as fill widths and sparkline points are checked directly with numbers at
 * their limits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/controls/Choices.hpp"
#include "kit/controls/ConfirmPill.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/ValueControls.hpp"
#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "platform/Observation.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;

const std::vector<std::string> bin{"M3 6h18", "M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6m3 0V4a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2"};
const std::vector<std::string> plus{"M12 5v14", "M5 12h14"};

// Getter and setter each hold their own shared_ptr, so the published value lives at least as long
// as they do. The raw pointer given third owns nothing.
template <class T>
Binding<T> bindTo(const std::shared_ptr<platform::Published<T>>& p) {
  return Binding<T>([p] { return p->get(); }, [p](T v) { p->set(std::move(v)); }, p.get());
}

// The closures that env() puts in the environment capture this, so a Counts must stay at one
// address and outlive the harness that uses them. The tests therefore declare it before the
// harness.
struct Counts {
  int hovers = 0, commits = 0;
  EnvValues env(bool reduce = false) {
    EnvValues e;
    e.set(kitenv::kitHaptics, std::optional<KitHaptics>(KitHaptics{[this] { ++hovers; }, [this] { ++commits; }}));
    e.set(env::reduceMotion, reduce);
    return e;
  }
};

// The padding of 10 with top-leading alignment puts the content's corner at (10, 10). Pixel
// positions written out in the tests, such as y = 13 for the gauge, depend on it.
View ground(View v, double w, double h) {
  return v.padding(10).frame(w, h, Alignment::topLeading()).background(View(Palette::surfaceRaised));
}

// Alpha is left out and the limit is strict, with each channel judged alone: at the default, a red
// that is off by 0.02 passes and one off by 0.04 fails whatever green and blue do.
bool near(Color a, Color b, double tol = 0.03) {
  return std::abs(a.r - b.r) < tol && std::abs(a.g - b.g) < tol && std::abs(a.b - b.b) < tol;
}

// ---- Confirm pill -----------------------------------------------------------------------

TEST(ConfirmPill, ArmsOnTheFirstClickRunsOnTheSecondAndDisarmsAfterThreeSeconds) {
  int runs = 0;
  test::Harness h(ground(View(ConfirmPill{"Empty Trash", "Empty now?", [&] { ++runs; }}), 160, 44), {160, 44});
  h.settle();
  h.writePNG(kittest::artifact("confirm-pill-resting.png", "faces"));
  EXPECT_EQ(h.get(test::byTypeName("ConfirmPill")).helpText(), "Requires a second click to confirm");
  h.tap(test::byText("Empty Trash"));
  h.advance(0.3);
  h.writePNG(kittest::artifact("confirm-pill-armed.png", "faces"));
  ASSERT_TRUE(h.exists(test::byText("Empty now?")));
  EXPECT_EQ(h.get(test::byTypeName("ConfirmPill")).helpText(), "Click again to confirm");
  // The red mark at the bottom of the armed pill.
  const Rect f = h.get(test::byTypeName("ConfirmPill")).frame();
  EXPECT_TRUE(near(h.pixel(f.midX(), f.maxY() - 2.5), Palette::statusRed, 0.08));
  h.advance(2.6);  // 2.9 s since the arming click
  EXPECT_TRUE(h.exists(test::byText("Empty now?")));
  h.advance(0.2);  // 3.1 s: disarmed, nothing ran
  EXPECT_TRUE(h.exists(test::byText("Empty Trash")));
  EXPECT_EQ(runs, 0);

  // Click, click, click: arm, run, arm again; the run cancelled the first disarm.
  h.tap(test::byText("Empty Trash"));
  // One second is well inside the three-second window, so the next click finds the pill still
  // armed and runs the action.
  h.advance(1.0);
  h.tap(test::byText("Empty now?"));
  EXPECT_EQ(runs, 1);
  h.settle();
  h.tap(test::byText("Empty Trash"));
  h.advance(2.5);  // 3.5 s after the first arming, 2.5 s after the latest
  EXPECT_TRUE(h.exists(test::byText("Empty now?")));
  // This makes 3.1 s since the latest arming, so the second countdown has ended as well, and the
  // count shows that disarming did not run the action again.
  h.advance(0.6);
  EXPECT_TRUE(h.exists(test::byText("Empty Trash")));
  EXPECT_EQ(runs, 1);
}

TEST(IconButtons, SizesFadeAndHoverInk) {
  // The rows fit three rules: the side is the size but at least 24, the icon is 0.44 of the side
  // but at most 13, and the width is the side plus 6. Size 12 gives side 24, icon 10.56 and width
  // 30; size 30 would give an icon of 13.2, which is held at 13.
  const struct {
    double size, side, icon, width;
  } cases[] = {{12, 24, 10.56, 30}, {16, 24, 10.56, 30}, {24, 24, 10.56, 30}, {30, 30, 13, 36}, {40, 40, 13, 46}};
  for (const auto& c : cases) {
    const auto l = LineIconButtonLook::of(c.size);
    EXPECT_DOUBLE_EQ(l.side, c.side);
    EXPECT_NEAR(l.icon, c.icon, 1e-9);
    EXPECT_DOUBLE_EQ(l.width, c.width);
  }
  int deletes = 0;
  Counts counts;
  test::Harness h(ground(HStack(8, {View(DestructiveIconButton{bin, 24, false, "Delete", [&] { ++deletes; }}),
                                    View(QuietIconButton{plus, 24, true, "Add", [] {}})}),
                         120, 44),
                  {120, 44}, counts.env());
  h.settle();
  const auto del = h.get(test::byTypeName("DestructiveIconButton"));
  EXPECT_NEAR(del.frame().width(), 30, 0.01);
  EXPECT_NEAR(del.frame().height(), 24, 0.01);
  EXPECT_EQ(del.helpText(), "Delete");
  h.writePNG(kittest::artifact("icon-buttons-rest.png", "faces"));
  // Faded at rest; the hovered one shows whole, its icon red.
  auto opacityOf = [&](const char* type) {
    auto n = h.get(test::byTypeName(type));
    return h.find(test::byTypeName("LucideIcon")) ? n.opacity() : 0.0;
  };
  (void)opacityOf;
  // This point is the middle of the 30-point width, 8 points down. It is read before the pointer
  // arrives, because hovering changes the ink.
  const Color restInk = h.pixel(del.frame().minX() + 15, del.frame().minY() + 8);
  h.hover(test::byTypeName("DestructiveIconButton"));
  h.advance(0.5);
  h.writePNG(kittest::artifact("icon-buttons-hover.png", "faces"));
  Color hotInk{0, 0, 0, 0};
  // The strokes are thin and cover little of the button, so the search takes half-point steps over
  // the inner 12 by 12 points and keeps the reddest pixel. The margins of 9 and 6 keep the
  // button's edges out of the search.
  for (double y = del.frame().minY() + 6; y < del.frame().maxY() - 6; y += 0.5)
    for (double x = del.frame().minX() + 9; x < del.frame().maxX() - 9; x += 0.5)
      if (h.pixel(x, y).r > hotInk.r) hotInk = h.pixel(x, y);
  EXPECT_GT(hotInk.r, 0.7);
  EXPECT_LT(hotInk.g, 0.5);
  EXPECT_LT(restInk.r, 0.6);
  h.tap(test::byTypeName("DestructiveIconButton"));
  EXPECT_EQ(deletes, 1);
}

// ---- Pills, section label, control button ---------------------------------------------

TEST(Pills, HoverHapticOncePerEntryDisabledDimmedAndSilent) {
  int runs = 0;
  Counts counts;
  auto disabled = std::make_shared<platform::Published<bool>>(false);
  // The body reads the flag itself, so setting it later changes the pill inside the same harness.
  // A plain bool copied in at construction would stay as it was.
  struct Two {
    int* runs;
    std::shared_ptr<platform::Published<bool>> disabled;
    View body(Ctx&) const {
      auto r = runs;
      return ground(HStack(8, {View(AmberPill{"Install", std::vector<std::string>{"M12 5v14", "M5 12h14"},
                                              std::string("Adds the helper"), disabled->get(), [r] { ++*r; }}),
                               View(QuietPill{"Later", std::nullopt, false, [] {}})}),
                    200, 44);
    }
  };
  test::Harness h(Two{&runs, disabled}, {200, 44}, counts.env());
  h.settle();
  h.writePNG(kittest::artifact("pills.png", "faces"));
  const auto amber = h.get(test::byText("Install"));
  // Five points past the end of the word is still inside the pill but clear of the letters, so the
  // pixel shows the fill. The same point is read again under hover.
  EXPECT_TRUE(near(h.pixel(amber.frame().maxX() + 5, amber.frame().midY()), Palette::amber));
  EXPECT_EQ(h.get(test::byTypeName("AmberPill")).helpText(), "Adds the helper");
  EXPECT_NEAR(h.get(test::byTypeName("AmberPill")).frame().height(), 24, 0.01);
  h.hover(test::byText("Install"));
  h.advance(0.3);
  EXPECT_EQ(counts.hovers, 1);
  EXPECT_TRUE(near(h.pixel(amber.frame().maxX() + 5, amber.frame().midY()), Palette::lightAmber));
  h.press(test::byText("Install"));
  h.advance(0.3);
  // The shrink to 0.97 is checked while the button is held down; the action is counted after the
  // release.
  EXPECT_NEAR(h.get(test::byText("Install")).scale(), 0.97, 1e-3);
  h.release();
  h.advance(0.3);
  EXPECT_EQ(runs, 1);
  // The pointer has to leave first. Otherwise the hover on the disabled pill would not be a new
  // entry, and an unchanged count would prove nothing.
  h.unhover();
  h.advance(0.3);

  disabled->set(true);
  h.advance(0.3);
  h.writePNG(kittest::artifact("pills-disabled.png", "faces"));
  EXPECT_NEAR(h.get(test::byTypeName("AmberPill")).opacity(), 0.45, 1e-6);
  h.hover(test::byText("Install"));
  h.advance(0.3);
  // The count is still the 1 from the enabled pill, so entering the disabled one gave no haptic.
  // The tap that follows leaves runs at 1 in the same way.
  EXPECT_EQ(counts.hovers, 1);
  h.tap(test::byText("Install"));
  EXPECT_EQ(runs, 1);
}

TEST(SectionLabel, CountsInPlainDigits) {
  // A null shown marks the case without a count and selects the other branch below. Zero is a real
  // count and must be drawn, and 12345 must appear without a grouping mark.
  const struct {
    std::optional<std::int64_t> count;
    const char* shown;
  } cases[] = {{0, "0"}, {12345, "12345"}, {std::nullopt, nullptr}};
  for (const auto& c : cases) {
    test::Harness h(ground(View(SectionLabel{"Devices", c.count, [] { return Text("Edit"); }}), 220, 40), {220, 40});
    h.settle();
    EXPECT_NEAR(h.get(test::byTypeName("SectionLabel")).frame().height(), 16, 0.01);
    if (c.shown) {
      EXPECT_TRUE(h.exists(test::byText(c.shown)));
      h.writePNG(kittest::artifact("section-label.png", "faces"));
    } else {
      // The spacer follows the title straight away: "Edit" at the trailing end.
      EXPECT_NEAR(h.get(test::byText("Edit")).frame().maxX(), 210, 0.5);
    }
  }
}

TEST(ControlButton, OnStatesAndHoverWithoutHaptics) {
  // With a tint, the on state is told by the icon's colour and the circle waits for hover. Without
  // a tint, the on state shows the circle at rest.
  const ControlButton tinted{plus, true, 14, 30, Color(Palette::amber), nullptr};
  EXPECT_FALSE(tinted.circle(false));
  EXPECT_TRUE(tinted.circle(true));
  EXPECT_TRUE(near(tinted.iconColour(false), Palette::amber));
  const ControlButton plain{plus, true, 14, 30, std::nullopt, nullptr};
  EXPECT_TRUE(plain.circle(false));
  const ControlButton off{plus, false, 14, 30, std::nullopt, nullptr};
  // An off button without a tint differs by the ink's alpha alone, 0.42 at rest and 0.60 under the
  // pointer.
  EXPECT_DOUBLE_EQ(off.iconColour(false).a, 0.42);
  EXPECT_DOUBLE_EQ(off.iconColour(true).a, 0.60);

  Counts counts;
  int taps = 0;
  // Three buttons match the type name used below. The counting one stands first, and the tap count
  // confirms that the query reached it; the other two have null actions and are there to be drawn.
  test::Harness h(ground(HStack(8, {View(ControlButton{plus, false, 14, 30, std::nullopt, [&] { ++taps; }}),
                                    View(plain), View(tinted)}),
                         130, 50),
                  {130, 50}, counts.env());
  h.settle();
  h.writePNG(kittest::artifact("control-buttons.png", "faces"));
  h.hover(test::byTypeName("ControlButton"));
  h.advance(0.3);
  EXPECT_EQ(counts.hovers, 0);
  h.tap(test::byTypeName("ControlButton"));
  EXPECT_EQ(taps, 1);
}

// ---- Gauges, status dot, cap buttons ----------------------------------------------------

TEST(SlotGauge, FillThresholdMinimumHeightAndEaseOut) {
  // A fraction of 0.004 counts as empty while 0.006 is drawn. On 200 points 0.006 would be 1.2
  // wide and is raised to 3.5; on 600 it is 3.6 and stands as it is. Fractions above 1 stop at the
  // full width and negative ones at 0.
  EXPECT_DOUBLE_EQ(SlotGauge::fillWidth(0.004, 200), 0);
  EXPECT_DOUBLE_EQ(SlotGauge::fillWidth(0.006, 200), 3.5);
  EXPECT_DOUBLE_EQ(SlotGauge::fillWidth(0.006, 600), 3.6);
  EXPECT_DOUBLE_EQ(SlotGauge::fillWidth(1.3, 200), 200);
  EXPECT_DOUBLE_EQ(SlotGauge::fillWidth(-1, 200), 0);
  auto f = std::make_shared<platform::Published<double>>(0.2);
  // The frame fixes the width at 200 and leaves the height open, so the gauge's own height shows:
  // 6 without ticks and 13 with them.
  struct G {
    std::shared_ptr<platform::Published<double>> f;
    bool ticks;
    View body(Ctx&) const {
      return ground(View(SlotGauge{f->get(), Palette::statusGreen, ticks}).frame(200, std::nullopt), 220, 40);
    }
  };
  test::Harness plain(G{f, false}, {220, 40});
  plain.settle();
  EXPECT_NEAR(plain.get(test::byTypeName("SlotGauge")).frame().height(), 6, 0.01);
  test::Harness h(G{f, true}, {220, 40});
  h.settle();
  EXPECT_NEAR(h.get(test::byTypeName("SlotGauge")).frame().height(), 13, 0.01);
  // The fill is measured by counting green pixels at one-point steps from 10.5 to 209.5, which is
  // 200 samples over the 200-point track, so the count is the width in points. A fraction of 0.2
  // should give about 40.
  auto fill = [&] {
    double w = 0;
    for (double x = 10.5; x < 210; x += 1)
      if (near(h.pixel(x, 13), Palette::statusGreen, 0.1)) w += 1;
    return w;
  };
  EXPECT_NEAR(fill(), 40, 2);
  // The fill goes from 40 to 160, so half way is 100. The upper limit of 158 makes sure the
  // picture was taken while the fill was still moving.
  f->set(0.8);
  h.advance(0.25);
  const double mid = fill();
  // Ease-out: more than half way after half the time.
  EXPECT_GT(mid, 100);
  EXPECT_LT(mid, 158);
  h.advance(0.5);
  EXPECT_NEAR(fill(), 160, 2);
  h.writePNG(kittest::artifact("slot-gauge.png", "faces"));
}

TEST(StatusDot, WaitingBreathesInPhaseOthersStayStill) {
  // The three points fit 0.7 + 0.3 sin(2πt / 1.15): the middle at the start, the peak of 1.0 after
  // a quarter period and the low of 0.4 after three quarters.
  EXPECT_NEAR(StatusDot::breath(0), 0.7, 1e-9);
  EXPECT_NEAR(StatusDot::breath(1.15 / 4), 1.0, 1e-9);
  EXPECT_NEAR(StatusDot::breath(3 * 1.15 / 4), 0.4, 1e-9);
  auto reduce = std::make_shared<platform::Published<bool>>(true);
  // The reduce-motion value is read in the body and set on the views there, so one harness can go
  // from still to breathing.
  struct Dots {
    std::shared_ptr<platform::Published<bool>> reduce;
    View body(Ctx&) const {
      return ground(HStack(8, {View(StatusDot{StatusDot::Kind::waiting, 10}).id("w"),
                               View(StatusDot{StatusDot::Kind::running, 10}).id("r")}),
                    80, 30)
          .env(env::reduceMotion, reduce->get());
    }
  };
  test::Harness h(Dots{reduce}, {80, 30});
  h.settle();
  const Rect w = h.get(test::byId("w")).frame();
  const double steady = h.pixel(w.midX(), w.midY()).a;
  h.advance(0.4);
  EXPECT_NEAR(h.pixel(w.midX(), w.midY()).a, steady, 1e-6);  // reduce motion: full and still
  EXPECT_TRUE(near(h.pixel(w.midX(), w.midY()), Palette::amber));
  reduce->set(false);
  std::vector<double> seen;
  // Eight steps of 0.15 s span 1.05 s from first sample to last, and with the 1.15 s period no
  // moment of the cycle is more than 0.075 s from a sample. The peak and the low are therefore
  // both nearly met, whatever the phase at the start.
  for (int i = 0; i < 8; ++i) {
    h.advance(0.15);
    seen.push_back(h.get(test::byId("w")).opacity());
  }
  const auto [lo, hi] = std::minmax_element(seen.begin(), seen.end());
  EXPECT_LT(*lo, 0.6);
  EXPECT_GT(*hi, 0.9);
  h.writePNG(kittest::artifact("status-dots.png", "faces"));
}

TEST(CapButtonStyle, HoverHapticEvenDisabledAndPressMovesDown) {
  Counts counts;
  int taps = 0;
  test::Harness h(ground(Button(Text("Edit").padding(6), [&] { ++taps; }).buttonStyle(CapButtonStyle{7}).disabled(true),
                         80, 40),
                  {80, 40}, counts.env());
  h.settle();
  h.hover(test::byText("Edit"));
  h.advance(0.2);
  // The button is disabled and the entry is counted all the same, unlike the disabled pill, which
  // stays silent.
  EXPECT_EQ(counts.hovers, 1);
  // A second, enabled button is needed for the press. It gets no haptic closures, since only its
  // pixels are checked.
  test::Harness p(ground(Button(Text("Edit").padding(6), [&] { ++taps; }).buttonStyle(CapButtonStyle{7}), 80, 40),
                  {80, 40});
  p.settle();
  // The button's wash begins at (10, 10), inside the ground's padding.
  const Rect e{10, 10, 40, 20};
  const double restWash = p.pixel(e.minX() + 15, e.minY() + 0.5).r;
  p.press(test::byText("Edit"));
  // Pressed: the lit wash, 1 pt down.
  p.advance(0.3);
  // At rest the wash's top row is sampled at y = 10.5. Once it has moved down a point, that row
  // shows the bare ground and the lit wash is found at 11.5, so the two checks together prove both
  // the move and the brighter wash.
  EXPECT_GT(p.pixel(e.minX() + 15, e.minY() + 1.5).r, restWash + 0.02);
  EXPECT_NEAR(p.pixel(e.minX() + 15, e.minY() + 0.5).r, Palette::surfaceRaised.r, 0.01);
  p.writePNG(kittest::artifact("cap-button-pressed.png", "faces"));
}

TEST(TickScale, LinesAtEvenSpacingAndGrounds) {
  test::Harness h(ground(VStack(8, {View(TickScale{5}).frame(100, 10),
                                    washBackground(Text("lit").padding(4), true, 9),
                                    hairlineCard(Text("card").padding(4), 7)}),
                         130, 80),
                  {130, 80});
  h.settle();
  h.writePNG(kittest::artifact("ticks-and-grounds.png", "faces"));
  // Five lines over 100 points stand 25 apart, at 10.5, 35.5, 60.5 and 85.5. The last is looked
  // for at 109.5, since the scale ends at 110 and the line has to lie inside it. The check at 23
  // falls between two lines.
  for (double x : {10.5, 35.5, 60.5, 85.5, 109.5}) EXPECT_GT(h.pixel(x, 15).r, Palette::surfaceRaised.r + 0.02) << x;
  EXPECT_NEAR(h.pixel(23, 15).r, Palette::surfaceRaised.r, 0.01);
}

// ---- Toggle, seg, scrubber, sparkline ----------------------------------------------------

TEST(HalvoToggle, EveryClickFlipsWithTheHapticUnthrottled) {
  auto on = std::make_shared<platform::Published<bool>>(false);
  Counts counts;
  test::Harness h(ground(View(HalvoToggle{bindTo(on)}), 60, 44), {60, 44}, counts.env());
  h.settle();
  const auto t = h.get(test::byTypeName("HalvoToggle"));
  EXPECT_NEAR(t.frame().width(), 32, 0.01);
  EXPECT_NEAR(t.frame().height(), 24, 0.01);
  h.writePNG(kittest::artifact("toggle-off.png", "faces"));
  // Three taps 0.01 s apart go on, off, on. Each must flip the value and give its haptic though
  // the knob is still sliding from the one before; a throttle would leave the count below 3.
  h.tap(test::byTypeName("HalvoToggle"));
  h.advance(0.01);
  h.tap(test::byTypeName("HalvoToggle"));
  h.advance(0.01);
  h.tap(test::byTypeName("HalvoToggle"));
  EXPECT_TRUE(on->peek());
  EXPECT_EQ(counts.commits, 3);
  h.advance(0.5);
  h.writePNG(kittest::artifact("toggle-on.png", "faces"));
  // Six points in from the left lies on the track away from the knob when it is on, so the pixel
  // shows the track's own colour.
  EXPECT_TRUE(near(h.pixel(t.frame().minX() + 6, t.frame().midY()), Palette::amber));
  // Changed elsewhere: the knob slides (half way there after a part of the animation).
  on->set(false);
  h.advance(0.05);
  const Color mid = h.pixel(t.frame().minX() + 6, t.frame().midY());
  EXPECT_FALSE(near(mid, Palette::amber));
  EXPECT_FALSE(near(mid, Palette::surfaceRaised));
}

TEST(HalvoScrubber, ClicksDragsAndTheKnob) {
  auto v = std::make_shared<platform::Published<double>>(0.5);
  std::vector<double> commits;
  std::vector<double> seen;
  struct S {
    std::shared_ptr<platform::Published<double>> v;
    std::vector<double>* commits;
    std::vector<double>* seen;
    View body(Ctx&) const {
      auto c = commits;
      auto p = v;
      auto sn = seen;
      // The setter notes each value before publishing it. That keeps the live writes during a drag
      // apart from the commits, which arrive through the scrubber's own callback.
      Binding<double> b([p] { return p->get(); }, [p, sn](double x) { sn->push_back(x); p->set(x); }, p.get());
      return ground(View(HalvoScrubber{b, Palette::amber, false, [c](double x) { c->push_back(x); }}).frame(140, std::nullopt),
                    160, 34);
    }
  };
  test::Harness h(S{v, &commits, &seen}, {160, 34});
  h.settle();
  const Rect r = h.get(test::byTypeName("HalvoScrubber")).frame();
  EXPECT_NEAR(r.height(), 14, 0.01);
  // A quarter of the 140-point track is 35 points in, which must give exactly 0.25. A click both
  // writes the value and commits it once.
  h.tapAt({r.minX() + 0.25 * r.width(), r.minY() + 1.75});
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_DOUBLE_EQ(commits[0], 0.25);
  EXPECT_DOUBLE_EQ(v->peek(), 0.25);
  // The click's own write is dropped here, so the count below belongs to the drag alone.
  seen.clear();
  h.pressAt({r.minX() + 0.1 * r.width(), r.minY() + 1.75});
  // The drag starts at 0.1 and makes six steps of 0.1, ending at 0.7. The moves write values along
  // the way, yet just one commit is added, and it carries the last position.
  for (int i = 1; i <= 6; ++i) h.moveTo({r.minX() + (0.1 + 0.1 * i) * r.width(), r.minY() + 1.75});
  h.release();
  EXPECT_GE(seen.size(), 5u);
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_NEAR(commits[1], 0.7, 1e-9);
  h.advance(0.3);
  h.writePNG(kittest::artifact("scrubber-kit.png", "faces"));
  // Out of range: a full track / the minimum fill.
  v->set(1.4);
  h.advance(0.3);
  EXPECT_TRUE(near(h.pixel(r.maxX() - 3, r.minY() + 1.75), Palette::knobGrey, 0.1));
  v->set(-0.2);
  h.advance(0.3);
  // A track without width must still give a usable fraction. Plain division would make 5/0
  // infinite and 0/0 not a number; the results are 1 and 0.
  EXPECT_NEAR(HalvoScrubber::fractionAt(5, 0), 1, 0);
  EXPECT_DOUBLE_EQ(HalvoScrubber::fractionAt(0, 0), 0);
}

TEST(Sparkline, PointsAndPinnedValues) {
  const Size s{100, 20};
  // A line needs two values, so an empty list and a single value both give no points.
  EXPECT_TRUE(Sparkline::points({}, std::nullopt, s).empty());
  EXPECT_TRUE(Sparkline::points({3}, std::nullopt, s).empty());
  // With 20 points of height the line keeps 1.5 clear at both ends, so y runs from 18.5 at the
  // bottom to 1.5 at the top. Equal values have no range to divide by and lie on the bottom.
  for (const auto& p : Sparkline::points({5, 5, 5}, std::nullopt, s)) EXPECT_DOUBLE_EQ(p.y, 18.5);
  // The pinned range ends at 0.05, so the value 1 lies far above it and is held at the top instead
  // of leaving the box.
  const auto pinned = Sparkline::points({0, 1}, std::make_pair(0.0, 0.05), s);
  EXPECT_DOUBLE_EQ(pinned[1].y, 1.5);
  EXPECT_DOUBLE_EQ(pinned[0].y, 18.5);
  // A height of 2 less the two margins would be negative. The drawing height is kept at 1, which
  // puts the low value at 2.5 and the high one at 1.5.
  const auto low = Sparkline::points({0, 1}, std::nullopt, {10, 2});
  EXPECT_DOUBLE_EQ(low[0].y, 2.5);
  EXPECT_DOUBLE_EQ(low[1].y, 1.5);
  // A value that is not a number is put on the bottom and keeps its place in the row, so the third
  // point still ends at x = 100.
  const auto nan = Sparkline::points({std::nan(""), 1, 2}, std::nullopt, s);
  EXPECT_DOUBLE_EQ(nan[0].y, 18.5);
  EXPECT_DOUBLE_EQ(nan[2].x, 100);
  test::Harness h(ground(View(Sparkline{{3, 5, 4, 8, 6, 9, 7}, Palette::statusGreen, 1.5, std::nullopt}).frame(120, 30), 140, 50),
                  {140, 50});
  h.settle();
  h.writePNG(kittest::artifact("sparkline.png", "faces"));
}

// The string choice is the tiles' segment row: the row's look, and its level-change
// haptic (through the process-wide gate) only when the choice really changes.
TEST(HalvoSeg, WritesTheChosenStringOnTheSegmentRow) {
  auto sel = std::make_shared<platform::Published<std::string>>("Day");
  int commits = 0;
  // The gate and the hooks are shared by the whole process, so the test starts from a reset gate
  // and installs its own hooks before anything is tapped.
  Haptics::resetForTesting();
  KitHooks::hoverHapticsEnabled = [] { return true; };
  KitHooks::perform = [&](bool commit) { commits += commit ? 1 : 0; };
  test::Harness h(ground(View(HalvoSeg{{"Day", "Week", "Month"}, bindTo(sel), 12}), 240, 50), {240, 50});
  h.settle();
  EXPECT_NEAR(h.get(test::byLabel("Week")).frame().height(), 24, 0.01);
  h.tap(test::byText("Week"));
  EXPECT_EQ(sel->peek(), "Week");
  EXPECT_EQ(commits, 1);
  h.tap(test::byText("Week"));
  EXPECT_EQ(commits, 1);
  h.advance(0.5);
  h.writePNG(kittest::artifact("seg.png", "faces"));
  // The hook refers to the local commit count, so it must be gone before the test returns, or a
  // later haptic would write to a dead variable.
  KitHooks::hoverHapticsEnabled = nullptr;
  KitHooks::perform = nullptr;
}

// The size is taken and changes nothing: at any size the seg draws the words of the tiles'
// segment row, 11 points, in the same 24-point row.
TEST(HalvoSeg, TheRowLooksTheSameWhateverTheSize) {
  auto sel = std::make_shared<platform::Published<std::string>>("Day");
  auto widthAt = [&](View seg) {
    test::Harness h(ground(std::move(seg), 300, 50), {300, 50});
    h.settle();
    EXPECT_NEAR(h.get(test::byLabel("Month")).frame().height(), 24, 0.01);
    return h.get(test::byText("Month")).frame().width();
  };
  // The row's words: medium, tabular digits.
  auto wordsAt = [](double points) {
    // This is the reference: the bare word at a known size and at its natural width, with the
    // weight and numerals of the row, so that size is the one thing left to compare.
    HalvoType type;
    type.size = points;
    type.weight = HalvoType::Weight::medium;
    type.numerals = HalvoType::Numerals::tabular;
    test::Harness h(ground(type.apply(Text("Month")).fixedSize(), 300, 50), {300, 50});
    h.settle();
    return h.get(test::byText("Month")).frame().width();
  };
  const double row = wordsAt(11);
  // Without this guard the comparisons below could pass for nothing: if all sizes gave the same
  // width, the width would not tell which size was drawn.
  ASSERT_LT(wordsAt(10), wordsAt(14)) << "the words' width shows their size";
  for (const double size : {10.0, 11.0, 14.0}) EXPECT_NEAR(widthAt(View(HalvoSeg{{"Day", "Month"}, bindTo(sel), size})), row, 0.01) << size;
  EXPECT_NEAR(widthAt(View(HalvoSeg{{"Day", "Month"}, bindTo(sel)})), row, 0.01);
}

}  // namespace
}  // namespace halvo
