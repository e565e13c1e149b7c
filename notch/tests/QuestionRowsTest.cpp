// The question card's rows: the pick mark (a ring until picked, then filled in the agent's
// colour, popping in while its tick draws itself after its short delay), the progress
// dots, an option row picked and hovered, the "Something else" row's field rules and a
// review row.
#include "notch/agents/QuestionRows.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "kit/HoverBus.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Observation.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using ui::test::byId;
using ui::test::byText;
using ui::test::Harness;

const Tint red{PaletteColor(1, 0, 0), PaletteColor(1, 0, 0)};
bool near(const Color& c, double r, double g, double b, double tolerance = 0.05) {
  return std::abs(c.r - r) < tolerance && std::abs(c.g - g) < tolerance && std::abs(c.b - b) < tolerance;
}

struct Marked {
  std::shared_ptr<platform::Published<bool>> picked;
  bool multiSelect = false;
  View body(Ctx&) const { return View(PickMark{multiSelect, Color::rgb255(255, 0, 0), picked->get()}); }
};

// The mark sits at (10, 10) in a 40 × 40 black picture; its tick's frame at (12, 12).
Point tickVertex() { return {12 + 10.1 * 16 / 24, 12 + 16.1 * 16 / 24}; }

TEST(QuestionRowsTest, PickingFillsTheMarkPopsItInAndDrawsTheTickAfterItsDelay) {
  auto picked = std::make_shared<platform::Published<bool>>(false);
  Harness h(View(Marked{picked}).frame(40, 40).background(Color::black(1)), {40, 40});
  h.settle();
  EXPECT_FALSE(h.exists(byId("pick-fill")));
  EXPECT_LT(h.pixel(20, 20).r, 0.1) << "a ring only, empty inside";
  picked->set(true);
  h.settle();
  ASSERT_TRUE(h.exists(byId("pick-fill")));
  EXPECT_NEAR(h.get(byId("pick-fill")).scale(), PopIn::startScale, 1e-6);
  h.advance(1.0 / 30);
  const Color early = h.pixel(tickVertex().x, tickVertex().y);
  EXPECT_LT(early.g, 0.5) << "the tick waits 0.05 s before it draws";
  h.advance(1.5);
  EXPECT_NEAR(h.get(byId("pick-fill")).scale(), 1, 1e-3);
  const Color drawn = h.pixel(tickVertex().x, tickVertex().y);
  EXPECT_GT(drawn.g, 0.7) << "white tick";
  EXPECT_GT(h.pixel(14, 20).r, 0.9) << "filled in the tint";
  EXPECT_TRUE(h.writePNG((halvo::platform::testing::artifactFolder("agents") / "pick-mark.png").string()));
  // Unpicked, the fill fades out; picked again, the tick draws again from nothing.
  picked->set(false);
  h.settle();
  h.advance(1.5);
  EXPECT_FALSE(h.exists(byId("pick-fill")));
  picked->set(true);
  h.settle();
  h.advance(1.0 / 30);
  EXPECT_LT(h.pixel(tickVertex().x, tickVertex().y).g, 0.5);
}


TEST(QuestionRowsTest, StepDotsShowWhereTheCardIs) {
  struct Case {
    int current;
    std::set<int> answered;
    std::vector<double> widths;  // the three questions' capsules, then review
    std::string label;
  };
  for (const auto& c : std::vector<Case>{{1, {}, {6, 20, 6, 6}, "Question 2 of 3"},
                                         {0, {2}, {20, 6, 6, 6}, "Question 1 of 3"},
                                         {3, {0, 1, 2}, {6, 6, 6, 20}, "Review"}}) {
    Harness h(View(StepDots{3, c.current, red, c.answered}).background(Color::black(1)), {120, 20});
    h.settle();
    for (int i = 0; i < 4; ++i) {
      const auto id = i < 3 ? "dot-" + std::to_string(i) : std::string("dot-review");
      EXPECT_DOUBLE_EQ(h.get(byId(id)).frame().width(), c.widths[static_cast<std::size_t>(i)]) << c.label << " " << id;
    }
    EXPECT_EQ(StepDots::accessibilityText(3, c.current), c.label);
    const auto review = h.get(byId("dot-review")).frame();
    EXPECT_EQ(near(h.pixel(review.midX(), review.midY()), 1, 0, 0, 0.1), c.current >= 3) << c.label << ": the review capsule fills";
    if (c.current == 0) {
      // The third question, answered, is in the secondary ink; the second, pending, fainter.
      const auto second = h.get(byId("dot-1")).frame(), third = h.get(byId("dot-2")).frame();
      EXPECT_GT(h.pixel(third.midX(), third.midY()).r, h.pixel(second.midX(), second.midY()).r + 0.2);
    }
  }
  EXPECT_EQ(StepDots::accessibilityText(0, 0), "Review");
}

TEST(QuestionRowsTest, AnOptionRowPickedOrHovered) {
  auto picked = std::make_shared<platform::Published<bool>>(false);
  int taps = 0;
  struct Row {
    std::shared_ptr<platform::Published<bool>> picked;
    int* taps;
    std::string detail;
    View body(Ctx&) const {
      return View(OptionRow{3, "Small steps", detail, false, red, picked->get(), [t = taps] { ++*t; }}).id("row");
    }
  };
  Harness h(View(Row{picked, &taps, "One file at a time"}).frame(300, 60).background(Color::black(1)), {300, 60});
  h.settle();
  const auto row = h.get(byId("row")).frame();
  const Point ground{row.minX() + 4, row.midY()};  // inside the rounded fill, clear of the key box
  EXPECT_TRUE(near(h.pixel(ground.x, ground.y), 0, 0, 0)) << "no fill at rest";
  EXPECT_TRUE(h.exists(byText("One file at a time")));
  h.hover(byId("row"));
  h.advance(1);
  EXPECT_NEAR(h.pixel(ground.x, ground.y).g, 0.07, 0.02) << "white at 0.07 while hovered";
  h.tap(byId("row"));
  EXPECT_EQ(taps, 1);
  picked->set(true);
  h.settle();
  h.advance(1);
  const Color fill = h.pixel(ground.x, ground.y);
  EXPECT_NEAR(fill.r, 0.16, 0.03) << "the tint at 0.16 once picked";
  EXPECT_LT(fill.g, 0.03);
  // The key box is filled with the tint and its number drawn in white.
  const auto number = h.get(byText("3")).frame();
  EXPECT_TRUE(near(h.pixel(number.minX() - 3, number.midY()), 1, 0, 0, 0.1));
  bool white = false;
  for (double x = number.minX(); x < number.maxX(); x += 0.5) white = white || near(h.pixel(x, number.midY()), 1, 1, 1, 0.25);
  EXPECT_TRUE(white) << "the picked number in white";

  Harness bare(View(Row{picked, &taps, ""}).frame(300, 60), {300, 60});
  bare.settle();
  EXPECT_LT(bare.get(byId("row")).frame().height() + 10, row.height()) << "no line for an empty detail";
}

TEST(QuestionRowsTest, TheOtherRowOpensTypesCleanTextAndShowsItsPlaceholder) {
  struct OtherRowState {
    bool typing = false;
    std::string typed;
    int opens = 0;
    std::vector<std::string> sent;
  };
  auto state = std::make_shared<OtherRowState>();
  auto version = std::make_shared<platform::Published<int>>(0);
  struct Other {
    std::shared_ptr<OtherRowState> s;
    std::shared_ptr<platform::Published<int>> v;
    View body(Ctx&) const {
      (void)v->get();
      OtherRow row;
      row.tint = red;
      row.isTyping = s->typing;
      row.isPicked = !s->typed.empty();
      row.typed = s->typed;
      row.onOpen = [st = s] { ++st->opens; };
      row.onType = [st = s](const std::string& t) {
        st->sent.push_back(t);
        st->typed = t;
      };
      return View(row).id("other");
    }
  };
  Harness h(View(Other{state, version}).frame(360, 60), {360, 60});
  h.settle();
  EXPECT_TRUE(h.exists(byText("Something else")));
  h.tap(byId("other"));
  EXPECT_EQ(state->opens, 1);

  state->typing = true;
  version->set(1);
  h.settle();
  EXPECT_TRUE(h.exists(byText(OtherRow::placeholder))) << "an empty field shows how to answer";
  h.tap(byId("other-field"));
  EXPECT_EQ(state->opens, 1) << "while typing the row's own click does nothing";
  h.type("two");
  EXPECT_FALSE(h.exists(byText(OtherRow::placeholder)));
  ASSERT_FALSE(state->sent.empty());
  EXPECT_EQ(state->sent.back(), "two");
  // A pasted text of two lines and 130 characters: one line, cut to 120, and only that
  // is handed on.
  state->sent.clear();
  h.pasteboard().setString("first\nsecond " + std::string(130, 'x'));
  KeyEvent paste;
  paste.key = Key::character;
  paste.modifiers = Modifier::control;
  paste.text = "v";
  h.host().key(paste);
  h.settle();
  ASSERT_FALSE(state->sent.empty());
  // The single-line field drops the line break itself; the rest is cut to 120 characters.
  const std::string expected = ("twofirstsecond " + std::string(130, 'x')).substr(0, 120);
  EXPECT_EQ(state->sent.back(), expected);
  for (const auto& t : state->sent) EXPECT_EQ(t.find('\n'), std::string::npos) << "only cleaned text is handed on";
  EXPECT_TRUE(h.exists(byText(expected))) << "the field shows the cut text";

  // Typing starts anew from the kept answer, with no placeholder.
  state->typing = false;
  state->typed = "kept answer";
  version->set(2);
  h.settle();
  EXPECT_TRUE(h.exists(byText("Something else"))) << "not typing: the row's own words";
  state->typing = true;
  version->set(3);
  h.settle();
  EXPECT_FALSE(h.exists(byText(OtherRow::placeholder)));
}

TEST(QuestionRowsTest, AReviewRowShowsTwoLinesAtMostAndChanges) {
  int changes = 0;
  const std::string answer = std::string(400, 'w').replace(40, 1, " ").replace(90, 1, " ").replace(150, 1, " ");
  Harness h(View(ReviewRow{"Plan", red, answer, [&changes] { ++changes; }})
                .frame(360, 120),
            {360, 120});
  h.settle();
  const double tallest = h.get(byText(answer)).frame().height();
  EXPECT_LE(tallest, 2 * 13 * 1.3 + 1) << "two lines of the answer at most";
  EXPECT_GT(tallest, 13 * 1.3 + 1) << "a long answer wraps onto its second line";
  h.tap(byText("Change"));
  EXPECT_EQ(changes, 1);
}

// In the notch the pointer is the panel's hover bus: each row lights its ground while the bus
// puts the pointer on it and lets it go when the pointer leaves.
TEST(QuestionRowsTest, RowsLightUnderTheBusPointer) {
  OtherRow other;
  other.tint = red;
  struct Case {
    const char* name;
    View row;
    double rest, lit;
  };
  const Case cases[] = {
      {"option", View(OptionRow{3, "Small steps", "One file at a time", false, red, false, [] {}}), 0, 0.07},
      {"something else", View(other), 0, 0.07},
      {"review", View(ReviewRow{"Plan", red, "Tests first", [] {}}), 0.07, 0.11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bus = std::make_shared<HoverBus>();
    EnvValues env;
    env.set(kitenv::kitHoverBus, bus);
    Harness h(c.row.frame(300, 60).background(Color::black(1)), {300, 60}, env);
    h.settle();
    // Inside the rounded ground, in the row's leading inset.
    const Point ground{4, 30};
    EXPECT_NEAR(h.pixel(ground.x, ground.y).g, c.rest, 0.02);
    bus->location.set(Point{150, 30});
    h.advance(1);
    EXPECT_NEAR(h.pixel(ground.x, ground.y).g, c.lit, 0.02) << "lit under the bus pointer";
    bus->location.set(std::nullopt);
    h.advance(1);
    EXPECT_NEAR(h.pixel(ground.x, ground.y).g, c.rest, 0.02) << "back once the pointer leaves";
  }
}

}  // namespace
}  // namespace halvo
