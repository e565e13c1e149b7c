// The segmented pills over a choice of any type: a click writes the selection and nothing
// else, the chosen pill alone carries its count, the selected trait and the accent.
#include "kit/controls/SegmentPills.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "kit/tests/KitArtifacts.hpp"
#include "platform/Observation.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

// The first test chooses among enum values and the second among strings, so the template is put
// through two unlike value types.
enum class Shelf { today, later, all };

// Its body rebuilds the pills from the published value. The binding's closures hold their own
// shared pointer to it, so they stay valid whatever becomes of this copy of the root, and the test
// reads the same object that a click writes.
template <class Value>
struct PillsRoot {
  std::shared_ptr<platform::Published<Value>> chosen;
  std::vector<typename SegmentPills<Value>::Segment> segments;
  View body(Ctx&) const {
    auto c = chosen;
    Binding<Value> selection([c] { return c->get(); }, [c](Value v) { c->set(v); }, c.get());
    return View(SegmentPills<Value>{segments, selection, "Lists"}).padding(10).background(View(Color{0.1, 0.1, 0.1, 1}));
  }
};

// How many pixels of a frame are near the chosen ink (90, 169, 255).
int segmentChosenInk(test::Harness& h, Rect f) {
  // Samples one pixel per point over a half-open rectangle, so a pixel on the far edge is left
  // out.
  int n = 0;
  for (double y = f.minY(); y < f.maxY(); y += 1)
    for (double x = f.minX(); x < f.maxX(); x += 1) {
      const auto p = h.pixel(x, y);
      // Red and green may each be 30 off on the 0 to 255 scale. Blue has just a floor, 0.85 or
      // about 217, since the ink's blue is already at the top.
      n += std::abs(p.r * 255 - 90) < 30 && std::abs(p.g * 255 - 169) < 30 && p.b > 0.85 ? 1 : 0;
    }
  return n;
}

TEST(SegmentPills, AClickChoosesAndOnlyTheChosenPillShowsItsCountAndTrait) {
  auto chosen = std::make_shared<platform::Published<Shelf>>(Shelf::today);
  const std::vector<SegmentPills<Shelf>::Segment> segments{
      {Shelf::today, "Today", 3}, {Shelf::later, "Later", 12}, {Shelf::all, "All", std::nullopt}};
  test::Harness h(View(PillsRoot<Shelf>{chosen, segments}), {260, 50});
  h.settle();
  ASSERT_TRUE(h.writePNG(kittest::artifact("segment-pills.png")));
  struct Case {
    const char* tap;
    Shelf chosen;
    std::optional<std::string> count;  // the one count shown
  };
  // The first case has no tap and checks the initial state. The last returns to Today, so a pill
  // is also shown regaining its count after losing it.
  const Case cases[] = {{nullptr, Shelf::today, "3"}, {"Later", Shelf::later, "12"}, {"All", Shelf::all, std::nullopt}, {"Today", Shelf::today, "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tap ? c.tap : "at first");
    if (c.tap) {
      h.tap(test::byText(c.tap));
      // Half a second passes before pixels are read, so the frame isn't judged at the instant of
      // the tap.
      h.advance(0.5);
    }
    EXPECT_EQ(chosen->peek(), c.chosen);
    // An empty optional equals no string, so with All chosen both "3" and "12" must be absent.
    for (const char* n : {"3", "12"}) EXPECT_EQ(h.exists(test::byText(n)), c.count == std::string(n)) << n;
    for (const auto& s : segments) {
      const bool on = s.value == c.chosen;
      const auto title = h.get(test::byText(s.title));
      // Up to 4 near-matching pixels are put down to stray edges, and a chosen title must have
      // more.
      EXPECT_EQ(segmentChosenInk(h, title.frame()) > 4, on) << s.title;
    }
  }
  // With All chosen (no count beside it) only its pill carries the selected trait.
  h.tap(test::byText("All"));
  h.advance(0.5);
  EXPECT_TRUE(h.get(test::byLabel("All")).traits() & AccessibilityTrait::selected);
  EXPECT_FALSE(h.get(test::byLabel("Today")).traits() & AccessibilityTrait::selected);
  EXPECT_FALSE(h.get(test::byLabel("Later")).traits() & AccessibilityTrait::selected);
}

TEST(SegmentPills, ChoicesOfAnyTypeAndAChoiceOutsideTheSegmentsChoosesNone) {
  // This value matches neither "a" nor "b", so no pill may be drawn as chosen until one is tapped.
  auto chosen = std::make_shared<platform::Published<std::string>>(std::string("elsewhere"));
  test::Harness h(View(PillsRoot<std::string>{chosen, {{"a", "Alpha", 1}, {"b", "Beta", 2}}}), {200, 50});
  h.settle();
  EXPECT_FALSE(h.exists(test::byText("1")));
  EXPECT_FALSE(h.exists(test::byText("2")));
  EXPECT_EQ(segmentChosenInk(h, h.get(test::byText("Alpha")).frame()), 0);
  h.tap(test::byText("Beta"));
  h.advance(0.5);
  EXPECT_EQ(chosen->peek(), "b");
  EXPECT_TRUE(h.exists(test::byText("2")));
}

}  // namespace
}  // namespace halvo
