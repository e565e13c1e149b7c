/*
 * Checks a progress ring, a row of page dots and a set of key caps, by pure static helpers where
 * there are some and otherwise by showing the view in a Harness and reading back pixels, frames,
 * traits and labels. Where an input has to change, a small wrapper struct reads a shared Published
 * in its body, so a set() followed by settle() brings the new value into the view. Time passes
 * through h.advance(), so animation checks rest on the order set, settle, advance.
 */
#include "kit/ProgressRing.hpp"

#include <gtest/gtest.h>

#include "kit/Glyph.hpp"
#include "kit/controls/TextFields.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/Observation.hpp"

namespace halvo {
namespace {

using namespace ui;
using ui::test::Harness;

TEST(ProgressRingTest, ClampsAndReadsAsWholePercent) {
  struct Case {
    double value;
    double fraction;
    const char* text;
  };
  // Finite values clamp to 0...1, but INFINITY gives 0 like NAN, not 1. 0.125 is exact in binary,
  // so 12.5 is a true tie and must round up to 13; rounding half to even would give 12. 0.004
  // shows that only the text is rounded, not the fraction.
  const Case cases[] = {{1.7, 1, "100 percent"}, {-0.2, 0, "0 percent"}, {NAN, 0, "0 percent"},
                        {INFINITY, 0, "0 percent"}, {0.125, 0.125, "13 percent"}, {0.004, 0.004, "0 percent"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressRing::fraction(c.value), c.fraction) << c.value;
    EXPECT_EQ(ProgressRing::percentText(c.value), c.text) << c.value;
  }
}

TEST(ProgressRingTest, ArcStartsAtTheTopAndRunsClockwise) {
  // White arc, clear track, black ground: a bright red channel can only come from the arc. The
  // centre is (20, 20), so (33, 8) lies 17.7 points out, on the 4-point band, about 47 degrees
  // clockwise from the top.
  Harness h(View(ProgressRing{0.25, 40, 4, Color::white(), Color::clear()}).background(Color::black()), {40, 40});
  h.settle();
  // A quarter: the top-right of the ring is lit, the top-left is not.
  EXPECT_GT(h.pixel(33, 8).r, 0.5);
  EXPECT_LT(h.pixel(7, 8).r, 0.1);
  // The bottom is half a turn from the top, beyond the quarter that is drawn.
  EXPECT_LT(h.pixel(20, 38).r, 0.1);
  EXPECT_EQ(h.get(test::byType<ProgressRing>()).value(), "25 percent");
}

// Reads the value inside body, so that setting it gives the ring a new fraction in the same
// harness.
struct Ring {
  std::shared_ptr<platform::Published<double>> value;
  View body(Ctx&) const {
    return View(ProgressRing{value->get(), 40, 4, Color::white(), Color::clear()}).background(Color::black());
  }
};

TEST(ProgressRingTest, ArcSpringsToANewValue) {
  auto value = std::make_shared<platform::Published<double>>(0.0);
  Harness h(Ring{value}, {40, 40});
  h.settle();
  value->set(1.0);
  h.settle();
  h.advance(1.0 / 60);
  // Early on the arc has not reached the last quarter (top-left) yet.
  EXPECT_LT(h.pixel(7, 8).r, 0.1);
  // The spoken value is the target at once, while the drawn arc is still on its way.
  EXPECT_EQ(h.get(test::byType<ProgressRing>()).value(), "100 percent");
  // The sampled pixel sits at about 0.87 of the turn, so it lights up only near the end of the
  // spring.
  h.advance(2);
  EXPECT_GT(h.pixel(7, 8).r, 0.5);
}

struct Dots {
  std::shared_ptr<platform::Published<int>> current;
  std::optional<PaletteColor> tint;
  int count = 3;
  std::shared_ptr<std::vector<int>> picked;
  View body(Ctx&) const {
    // The closure holds its own shared pointer, so it does not depend on this Dots staying alive.
    auto p = picked;
    return PageDots{count, current->get(), tint, [p](int i) { p->push_back(i); }};
  }
};

TEST(PageDotsTest, DotsLayoutSelectionAndLabels) {
  auto current = std::make_shared<platform::Published<int>>(0);
  auto picked = std::make_shared<std::vector<int>>();
  {
    Harness h(Dots{current, std::nullopt, 3, picked}, {200, 40});
    h.settle();
    EXPECT_FALSE(h.exists(test::byLabel("Now playing")));
    auto first = h.get(test::byLabel("Page 1")), second = h.get(test::byLabel("Page 2"));
    EXPECT_TRUE(first.traits() & AccessibilityTrait::selected);
    EXPECT_FALSE(second.traits() & AccessibilityTrait::selected);
    // The selected dot is 18 wide against 6 for the others, with a gap of 6 between neighbours.
    EXPECT_NEAR(first.frame().size.width, 3 * second.frame().size.width, 1e-6);
    EXPECT_EQ(second.frame().size.width, 6);
    EXPECT_EQ(second.frame().origin.x - (first.frame().origin.x + first.frame().size.width), 6);
    // A click 6 points below the dot still lands on it.
    auto f = second.frame();
    h.tapAt({f.origin.x + 3, f.origin.y + f.size.height + 2});
    // Picks are zero-based: the dot labelled "Page 2" reports 1.
    EXPECT_EQ(*picked, std::vector<int>{1}) << h.tree();
    h.tapAt({f.origin.x + 3, f.origin.y - 6});
    // The closure only records and current stays 0, so the layout has not moved and the frame read
    // earlier still fits the second tap.
    EXPECT_EQ(*picked, (std::vector<int>{1, 1}));
  }
  {
    // Set before the harness exists, so the grown mark is its first state and no animation has to
    // run. A count of 0 leaves no page dots.
    current->set(-1);
    Harness h(Dots{current, Color::rgb255(255, 0, 0), 0, picked}, {200, 40});
    h.settle();
    // Only the now-playing dot, selected and grown.
    EXPECT_TRUE(h.exists(test::byLabel("Now playing")));
    EXPECT_FALSE(h.exists(test::byLabel("Page 1")));
    auto now = h.get(test::byLabel("Now playing"));
    EXPECT_TRUE(now.traits() & AccessibilityTrait::selected);
    EXPECT_NEAR(h.get(test::byType<MusicNotesMark>()).scale(), 1.25, 1e-9);
  }
}

TEST(KeyCapsTest, CapsSizeAndLabel) {
  Harness h(KeyCaps{{"⌃", "⌥", "⌘", "K"}}, {200, 40});
  h.settle();
  EXPECT_EQ(h.get(test::byType<KeyCaps>()).label(), "⌃ ⌥ ⌘ K");
  auto caps = h.findAll(test::byType<KeyCap>());
  // Must stop the test on failure, since the lines below index up to caps[3].
  ASSERT_EQ(caps.size(), 4u);
  // A single narrow letter still gets a cap at least 19 by 19.
  EXPECT_GE(caps[3].frame().size.width, 19);
  EXPECT_GE(caps[3].frame().size.height, 19);
  EXPECT_NEAR(caps[1].frame().origin.x - (caps[0].frame().origin.x + caps[0].frame().size.width), 3, 1e-6);
}

// Named keys in a search field whose text takes the room first: each cap stays one line.
TEST(KeyCapsTest, NamedKeysKeepTheirWidthBesideAField) {
  Harness h(HalvoSearchField{"Search codes", Binding<std::string>::constant(""), {"Ctrl", "Alt", "K"}}, {240, 40});
  h.settle();
  for (const auto& cap : h.findAll(test::byType<KeyCap>())) {
    // A label wrapped onto a second line would make the cap clearly taller than 19.
    EXPECT_NEAR(cap.frame().size.height, 19, 0.5) << cap.text() << " broke over lines";
    EXPECT_FALSE(cap.isTruncated()) << cap.text();
  }
}

}  // namespace
}  // namespace halvo
