#include "kit/controls/Chips.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/controls/KitHover.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"
#include "platform/Observation.hpp"

namespace halvo {
namespace {

using namespace ui;

struct Chips {
  std::shared_ptr<platform::Published<bool>> on;
  View body(Ctx&) const {
    auto p = on;
    Binding<bool> b([p] { return p->get(); }, [p](bool v) { p->set(v); }, p.get());
    return VStack(HAlign::leading, 10,
                  {HStack(8, {View(TagChip{"Work", Tint::of(Palette::blue)}), View(TagChip{"Dark", Tint::of({0.1, 0, 0.3, 1})})}),
                   View(ToggleChip{"Open the notch when the pointer rests on it for a moment", Glyph::plus, b, std::nullopt})
                       .frame(240, std::nullopt)})
        .padding(12)
        .background(View(Palette::surfaceRaised));
  }
};

// The kit chip keeps each style's numbers: the label's sides, the height (or, without one,
// the padding above and below the label), and the corner (a capsule's is round to half the
// height, a rounded rectangle's only to its radius).
TEST(Chips, TheKitChipDrawsEachStyleWithItsNumbers) {
  struct Case {
    ChipStyle style;
    bool capsule;
  };
  const PaletteColor ground{0.9, 0.2, 0.2, 1};
  for (const Case& c : {Case{TagChip::style, true}, Case{{24, 10, 10, 6}, false}, Case{{26, 9, 11, std::nullopt}, true},
                        Case{{20, 7, 7, 4}, false}, Case{{std::nullopt, 8, 8, 7, 0, 5}, false}}) {
    SCOPED_TRACE(c.style.height.value_or(-c.style.vertical));
    View label = Text("Chip").id(ViewId("label"));
    test::Harness h(kitChip(label, c.style, ground).fixedSize().padding(10).id(ViewId("chip")).background(View(Palette::black)), {140, 60});
    h.settle();
    const Rect text = h.get(test::byId("label")).frame();
    const Rect outer = h.get(test::byId("chip")).frame();
    const Rect chip{outer.minX() + 10, outer.minY() + 10, outer.width() - 20, outer.height() - 20};
    if (c.style.height) {
      EXPECT_NEAR(chip.height(), *c.style.height, 0.01);
    } else {
      EXPECT_NEAR(text.minY() - chip.minY(), c.style.vertical, 0.01);
      EXPECT_NEAR(chip.maxY() - text.maxY(), c.style.vertical, 0.01);
    }
    EXPECT_NEAR(text.minX() - chip.minX(), c.style.leading, 0.01);
    EXPECT_NEAR(chip.maxX() - text.maxX(), c.style.trailing, 0.01);
    // Three points in from the corner and two down: inside a radius of 4 or 6, outside a
    // capsule's round end.
    const Color corner = h.pixel(chip.minX() + 3, chip.minY() + 2);
    EXPECT_EQ(corner.r > 0.5, !c.capsule) << "corner " << corner.r;
    EXPECT_GT(h.pixel(chip.midX(), chip.minY() + 1).r, 0.8) << "the ground fills the chip";
  }
}

// A border line lies inside the chip, or, centred, half of it over the chip's outline.
TEST(Chips, TheKitChipsBorderLiesInsideOrCentredOnTheOutline) {
  const PaletteColor ink{0.9, 0.2, 0.2, 1};
  for (const bool centred : {false, true}) {
    SCOPED_TRACE(centred);
    const ChipStyle style{.height = 20, .leading = 8, .trailing = 8, .radius = 4, .edge = 4, .edgeCentred = centred};
    View label = Shape::rect().fill(Color::clear()).frame(30, 8);  // nothing drawn that the border could be taken for
    test::Harness h(kitChip(label, style, std::nullopt, Color(ink)).fixedSize().padding(10).id(ViewId("chip")).background(View(Palette::black)),
                    {140, 60});
    h.settle();
    const Rect outer = h.get(test::byId("chip")).frame();
    const double top = outer.minY() + 10;
    const double midX = outer.midX();
    EXPECT_EQ(h.pixel(midX, top - 1).r > 0.5, centred) << "a point above the chip's top edge";
    EXPECT_GT(h.pixel(midX, top + 1).r, 0.5) << "a point below it";
    EXPECT_EQ(h.pixel(midX, top + 3).r > 0.5, !centred) << "three points below it";
  }
}

// A least width widens a short label's chip, the label centred in it, and leaves a longer
// one at its own width and sides.
TEST(Chips, ALeastWidthWidensOnlyAShortChip) {
  const ChipStyle style{18, 5, 5, std::nullopt, 0, 0, 30};
  for (const char* words : {"1", "12,345"}) {
    SCOPED_TRACE(words);
    test::Harness h(kitChip(Text(words).id(ViewId("label")), style, PaletteColor{0.9, 0.2, 0.2, 1}).fixedSize().id(ViewId("chip")),
                    {140, 60});
    h.settle();
    const Rect text = h.get(test::byId("label")).frame();
    const Rect chip = h.get(test::byId("chip")).frame();
    EXPECT_NEAR(chip.height(), 18, 0.01);
    EXPECT_NEAR(chip.width(), std::max(30.0, text.width() + 10), 0.01);
    EXPECT_NEAR(text.midX(), chip.midX(), 0.01);
    EXPECT_GT(h.pixel(chip.minX() + 9, chip.midY()).r, 0.8) << "the ground fills the widened chip";
  }
}

TEST(Chips, ToggleChipFlipsItsOptionWithOneCommitAndTagsUseTheLegibleTint) {
  auto on = std::make_shared<platform::Published<bool>>(false);
  int commits = 0;
  EnvValues env;
  env.set(kitenv::kitHaptics, std::optional<KitHaptics>(KitHaptics{[] {}, [&] { ++commits; }}));
  test::Harness h(Chips{on}, {270, 120}, env);
  h.advance(1);
  h.writePNG(kittest::artifact("chips-off.png"));
  const auto chip = h.get(test::byLabel("Open the notch when the pointer rests on it for a moment"));
  EXPECT_NEAR(chip.frame().height(), 42, 0.01);
  EXPECT_FALSE(chip.traits() & AccessibilityTrait::selected);
  h.tap(test::byLabel("Open the notch when the pointer rests on it for a moment"));
  h.advance(1);
  EXPECT_TRUE(on->peek());
  EXPECT_EQ(commits, 1);
  h.writePNG(kittest::artifact("chips-on.png"));
  on->set(false);  // from elsewhere: no haptic
  h.advance(1);
  EXPECT_EQ(commits, 1);
  // A dark tint draws with its legible value.
  const Tint dark = Tint::of({0.1, 0, 0.3, 1});
  EXPECT_NE(dark.value, dark.source);
}

// In its row a toggle chip's title takes up to two leading lines inside the 42-point tile,
// cut at the second's end, and even a one-word title leaves the check at the trailing edge;
// stacked (a narrow grid's cell), the title takes up to two centred lines under the icon and
// the check sits in the top trailing corner.
TEST(Chips, AToggleChipsTitleAndCheckInEachArrangement) {
  const std::string longTitle = "Open the notch when the pointer rests on it for a moment";
  struct Case {
    ToggleChip::Arrangement arrangement;
    std::string title;
    double width;
    std::size_t lines;
    bool cut;
  } cases[] = {
      {ToggleChip::Arrangement::row, longTitle, 240, 2, true},
      {ToggleChip::Arrangement::row, "Open the notch when the pointer rests", 240, 2, false},
      {ToggleChip::Arrangement::row, "Music", 240, 1, false},
      {ToggleChip::Arrangement::stacked, "Coding agents", 79, 2, false},
      {ToggleChip::Arrangement::stacked, longTitle, 79, 2, true},
  };
  for (const auto& c : cases) {
    const bool row = c.arrangement == ToggleChip::Arrangement::row;
    SCOPED_TRACE((row ? "row: " : "stacked: ") + c.title);
    auto on = std::make_shared<platform::Published<bool>>(true);
    Binding<bool> b([on] { return on->get(); }, [on](bool v) { on->set(v); }, on.get());
    test::Harness h(View(ToggleChip{c.title, Glyph::plus, b, std::nullopt, c.arrangement}).frame(c.width, std::nullopt).padding(10)
                        .background(View(Palette::surfaceRaised)),
                    {c.width + 20, 110});
    h.advance(1);
    const Rect chip = h.get(test::byLabel(c.title)).frame();
    if (row) EXPECT_NEAR(chip.height(), 42, 0.01);
    else EXPECT_GE(chip.height(), 62 - 0.01);
    const auto title = h.drawn(c.title);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->lines.size(), c.lines);
    EXPECT_EQ(title->ellipsized, c.cut);
    // The check: a white disc 9 (row) or 5 (stacked) points in from the trailing edge.
    const double checkX = chip.maxX() - (row ? 9 : 5) - 8;
    const double checkY = row ? chip.midY() : chip.minY() + 5 + 8;
    EXPECT_GT(h.pixel(checkX - 6, checkY).r, 0.9) << "no check at the trailing edge";
    for (const Rect& line : title->lines) {
      // Beside the check in a row, below it when stacked; never past the chip's sides.
      if (row) {
        EXPECT_LE(line.maxX(), checkX - 8 + 0.5) << "the title runs under the check";
        // Leading, just after the icon (give or take a letter's side bearing); both lines
        // inside the tile's height.
        EXPECT_NEAR(line.minX(), chip.minX() + 11 + 15 + 7, 1.5);
        EXPECT_GE(line.minY(), chip.minY() - 0.5);
        EXPECT_LE(line.maxY(), chip.maxY() + 0.5);
      } else {
        EXPECT_GE(line.minY(), checkY + 8 - 0.5) << "the title runs under the check";
      }
      EXPECT_GE(line.minX(), chip.minX() - 0.5);
      EXPECT_LE(line.maxX(), chip.maxX() + 0.5);
    }
    if (c.title == "Coding agents") h.writePNG(kittest::artifact("chips-stacked.png"));
    if (row && c.cut) h.writePNG(kittest::artifact("chips-row-two-lines.png"));
  }
}

}  // namespace
}  // namespace halvo
