// The tile kit: its size label, whole-number format, fraction and meter rules, the unit
// test, the check circle's help, the segment selection's haptic, and the count-up's and
// ring's entrance and replay when the stage ignites.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/controls/KitHover.hpp"
#include "tiles/Stage.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

using namespace halvo;

namespace {

TEST(TileKit, LabelsFormatsAndRules) {
  EXPECT_EQ(TileKit::sizeLabel({0, 0}, true), "1 \u00d7 1");
  EXPECT_EQ(TileKit::sizeLabel({6, 3}, true), "4 \u00d7 2");
  EXPECT_EQ(TileKit::sizeLabel({2, 1}, false), "2 \u00d7 1 \u00b7 no room");
  EXPECT_EQ(CountUp::wholeText(72.5, "%"), "73%");
  EXPECT_EQ(CountUp::wholeText(0.4, ""), "0");
  EXPECT_EQ(CountUp::wholeText(-0.5, ""), "-1");
  EXPECT_EQ(CountUp::wholeText(21.5, "\u00b0"), "22\u00b0");
  EXPECT_EQ(CountUp::wholeText(NAN, "%"), "");
  for (const double bad : {double(NAN), double(INFINITY), -0.3}) EXPECT_EQ(TileKit::clampedFraction(bad), 0);
  EXPECT_EQ(TileKit::clampedFraction(1.7), 1);
  EXPECT_EQ(TileKit::meterFillWidth(0.004, 100), 0);
  EXPECT_EQ(TileKit::meterFillWidth(0.006, 100), 2);
  EXPECT_EQ(TileKit::meterFillWidth(0.5, 100), 50);
  EXPECT_EQ(TileKit::meterFillWidth(1, 0), 0);
  EXPECT_TRUE(isUnit({1, 1}));
  EXPECT_FALSE(isUnit({2, 1}));
  EXPECT_FALSE(isUnit({1, 2}));
  EXPECT_EQ((CheckCircle{false, std::nullopt, {}}).helpText(), "Mark done");
  EXPECT_EQ((CheckCircle{true, std::nullopt, {}}).helpText(), "Mark not done");
}

TEST(TileKit, ASegmentTapWritesAndPlaysTheCommitHapticOnlyWhenItChanges) {
  std::string selected = "25";
  ui::Binding<std::string> binding([&] { return selected; }, [&](std::string v) { selected = std::move(v); });
  double now = 100;
  int played = 0;
  bool enabled = true;
  KitHooks::now = [&] { return now; };
  KitHooks::hoverHapticsEnabled = [&] { return enabled; };
  KitHooks::perform = [&](bool) { ++played; };
  Haptics::resetForTesting();
  SegmentRow::select(binding, "25");
  EXPECT_EQ(played, 0);
  SegmentRow::select(binding, "50");
  EXPECT_EQ(selected, "50");
  EXPECT_EQ(played, 1);
  EXPECT_EQ(Haptics::lastHapticAt(), 100);
  enabled = false;
  now = 200;
  SegmentRow::select(binding, "15");
  EXPECT_EQ(selected, "15");
  EXPECT_EQ(played, 1);
  EXPECT_EQ(Haptics::lastHapticAt(), 100) << "the last-haptic time is left alone";
  KitHooks::now = nullptr;
  KitHooks::hoverHapticsEnabled = nullptr;
  KitHooks::perform = nullptr;
}

// In a row too narrow for both, the label gives way as much as the trailing view: a short
// trail stays whole beside a long label cut to the room left.
TEST(TileKit, ANarrowLabelRowKeepsItsTrailWhole) {
  LabelRow row{{}, "Bluetooth devices nearby and more", std::nullopt, [] { return ui::View(ui::Text("3 left")); }};
  ui::test::Harness h(ui::View(row).frame(140, 16), {140, 16});
  h.settle();
  const auto trail = h.drawn("3 left");
  ASSERT_TRUE(trail);
  EXPECT_TRUE(trail->whole()) << "the trail was cut to " << trail->box.width() << " pt";
  const auto label = h.drawn("Bluetooth devices nearby and more");
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->ellipsized);
  EXPECT_LE(label->box.maxX(), trail->box.minX()) << "the label runs under the trail";
}

// A ring's track and arc ride its frame's own circle, half the line outside the frame:
// at each compass point the pixel just outside the frame is lit and the one a line's width
// inside it is dark, for the sizes the tiles and cards draw.
TEST(TileKit, ARingStrokesAlongItsFramesCircle) {
  struct Case {
    double size, stroke;
  };
  const Case cases[] = {{16, 2}, {38, 3}, {64, 4}, {92, 5}};
  for (const auto c : cases) {
    SCOPED_TRACE(std::to_string(int(c.size)) + " pt, line " + std::to_string(int(c.stroke)));
    const double margin = 10, side = c.size + 2 * margin, mid = side / 2, r = c.size / 2;
    ui::test::Harness h(ui::ZStack({ui::View(ui::Color{0, 0, 0, 1}),
                                    ui::View(SweepRing{c.size, c.stroke, 1, PeekReading::Tone::ink, true, false, std::nullopt, std::nullopt})}),
                        {side, side});
    h.settle();
    struct Toward {
      const char* name;
      double dx, dy;
    };
    for (const auto t : {Toward{"top", 0, -1}, Toward{"bottom", 0, 1}, Toward{"left", -1, 0}, Toward{"right", 1, 0}}) {
      // Pixel centres on the ray from the middle, at a radius; the pixel is the one holding it.
      const auto at = [&](double radius) { return h.pixel(mid + t.dx * radius, mid + t.dy * radius).r; };
      EXPECT_GT(at(r + c.stroke / 4), 0.5) << t.name << ": nothing drawn just outside the frame";
      EXPECT_GT(at(r - c.stroke / 4), 0.5) << t.name << ": nothing drawn just inside the frame";
      EXPECT_LT(at(r - c.stroke * 0.75), 0.2) << t.name << ": the line runs a full width inside the frame";
    }
  }
}

// A count rises from 0 to its value on appearing and again whenever the stage's generation
// changes; under reduced motion it shows its value at once and never replays.
TEST(TileKit, CountUpEntersAndReplaysWithTheStage) {
  for (const bool reduce : {false, true}) {
    SCOPED_TRACE(reduce ? "reduced motion" : "motion");
    auto generation = std::make_shared<platform::Published<int>>(0);
    struct Holder {
      std::shared_ptr<platform::Published<int>> generation;
      bool reduce;
      ui::View body(ui::Ctx&) const {
        return ui::View(CountUp{42, CountUp::whole("%"), 13, ui::Color::white(0.92), reduce, true, std::nullopt})
            .env(stageenv::igniteGeneration, generation->get());
      }
    };
    ui::test::Harness h(ui::View(Holder{generation, reduce}), {120, 40});
    h.settle();
    h.advance(0.1);
    EXPECT_EQ(h.exists(ui::test::byText("42%")), reduce) << "it counts through the numbers between";
    h.advance(0.4);
    EXPECT_TRUE(h.exists(ui::test::byText("42%")));
    generation->set(1);
    h.settle();
    h.advance(0.1);
    EXPECT_EQ(h.exists(ui::test::byText("42%")), reduce) << "a new generation starts the count again";
    h.advance(0.4);
    EXPECT_TRUE(h.exists(ui::test::byText("42%")));
  }
}

}  // namespace
