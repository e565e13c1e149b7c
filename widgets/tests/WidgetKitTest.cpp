// The widget kit: the fill list's plan as a table and in a measured card, the more line,
// the tick's pop and colours, hold to arrange, the glance watch's strict start and stop,
// and the face table over all 22 kinds at every size each comes in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/Animation.hpp"
#include "widgets/kit/WidgetFillList.hpp"
#include "widgets/kit/WidgetTick.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using WidgetListFill::Plan;

TEST(WidgetFillPlan, RowsThatFitPlusTheMoreLine) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    long long n;
    std::optional<double> row;
    double height, footer, spacing;
    long long fallback;
    Plan plan;
    const char* what;
  };
  const Case cases[] = {
      {10, std::nullopt, 0, 0, 4, 3, {3, 7}, "unmeasured: the fallback"},
      {10, std::nullopt, 100, 0, 4, -1, {0, 10}, "negative fallback"},
      {10, std::nullopt, 100, 0, 4, 20, {10, 0}, "fallback above the count"},
      {10, 20.0, nan, 0, 4, 3, {3, 7}, "height not a number: the fallback"},
      {0, 20.0, 100, 0, 4, 3, {0, 0}, "no items"},
      {4, 20.0, 100, 0, 4, 3, {4, 0}, "92 <= 100.5: all fit"},
      {5, 20.0, 100, 0, 4, 3, {3, 2}, "k = 4 needs 110, k = 3 needs 86"},
      {1, 120.0, 100, 0, 4, 3, {0, 1}, "a single row that does not fit"},
      {4, 20.0, 91.6, 0, 4, 3, {4, 0}, "0.4 short still fits with the slack"},
      {4, 20.0, 91.4, 0, 4, 3, {3, 1}, "0.6 short does not"},
      {6, 20.0, 100, 200, 4, 3, {0, 6}, "footer taller than the list"},
      {6, 0.0, 100, 0, 4, 3, {0, 6}, "zero row height"},
      {6, std::numeric_limits<double>::infinity(), 100, 0, 4, 3, {0, 6}, "infinite row height"},
      {6, 20.0, 100, nan, 4, 3, {0, 6}, "footer not a number"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WidgetListFill::plan(c.n, c.row, c.height, c.footer, c.spacing, c.fallback), c.plan) << c.what;
}

TEST(WidgetMoreLine, PlainDigits) {
  EXPECT_EQ(WidgetMoreLine::text(1234), "+1234 more");
  EXPECT_EQ(WidgetMoreLine::text(1), "+1 more");
}

// Ten 20-point rows in a 100-point list with a 6-point reach: the report follows the
// measurements, and the shown rows and more line are what the plan says.
TEST(WidgetFillList, MeasuresItsRowsAndReportsTheFill) {
  std::vector<WidgetListFill::Report> reports;
  auto probe = std::make_shared<const std::function<void(const WidgetListFill::Report&)>>(
      [&](const WidgetListFill::Report& r) { reports.push_back(r); });
  WidgetFillList list;
  list.list = "rows";
  for (int i = 0; i < 10; ++i) list.ids.push_back(testing::numbered("r", i));
  list.spacing = 4;
  list.reach = 6;
  list.fallback = 2;
  list.row = [](std::size_t i) { return Text(testing::numbered("Row ", i)).frame(std::nullopt, 20); };
  ui::test::Harness h(View(list).frame(200, 100).env(widgetenv::widgetFillProbe, probe), {200, 120});
  for (int i = 0; i < 4; ++i) h.settle();
  ASSERT_FALSE(reports.empty());
  const auto& last = reports.back();
  EXPECT_DOUBLE_EQ(last.height, 106);
  EXPECT_DOUBLE_EQ(last.rowHeight, 20);
  // 4 rows, 4 gaps and the more line: 110 > 106.5; 3 rows: 86.
  EXPECT_EQ(last.plan, (Plan{3, 7}));
  EXPECT_TRUE(h.exists(ui::test::byText("Row 2")));
  EXPECT_FALSE(h.exists(ui::test::byText("Row 3")));
  EXPECT_TRUE(h.exists(ui::test::byText("+7 more")));
}

TEST(WidgetTick, TickedCircleIsBlueAndPopsBackToFullSize) {
  auto done = std::make_shared<platform::Published<bool>>(false);
  struct Root {
    std::shared_ptr<platform::Published<bool>> done;
    View body(Ctx&) const {
      return ZStack({View(Color{0, 0, 0, 1}), View(WidgetTick{done->get()}).scaleEffect(4)}).frame(80, 80);
    }
  };
  ui::test::Harness h(View(Root{done}), {80, 80});
  h.settle();
  const Color open = h.pixel(40, 40);
  EXPECT_LT(open.b, 0.2) << "an open tick has no dot";
  EXPECT_NEAR(h.get(ui::test::byType<WidgetTick>()).scale(), 4, 1e-6);
  done->set(true);
  h.settle();
  EXPECT_LT(h.get(ui::test::byType<WidgetTick>()).scale(), 4 * 0.8) << "ticking drops the tick toward 0.6";
  h.advance(1.0);
  EXPECT_NEAR(h.get(ui::test::byType<WidgetTick>()).scale(), 4, 0.05) << "and springs it back";
  const Color ticked = h.pixel(40, 40);
  EXPECT_NEAR(ticked.r * 255, 10, 3);
  EXPECT_NEAR(ticked.g * 255, 132, 3);
  EXPECT_NEAR(ticked.b * 255, 255, 3);
  // Back at full size: the outer blue ring reaches 17 / 14 of the frame, 4 × 8.5 from the centre.
  EXPECT_GT(h.pixel(40 + 4 * 8.0, 40).b, 0.5);
  ASSERT_TRUE(h.writePNG(testing::widgetArtifact("tick-ticked.png")));
}

TEST(FaceSwapOut, LeavingLookAndReduceMotion) {
  // The leaving content fades, blurs 7 (not under reduce motion) and shrinks to 0.98.
  for (bool reduce : {false, true}) {
    ui::test::Harness h(ZStack({View(Color{0, 0, 0, 1}), Shape::rect().fill(Color{1, 1, 1, 1}).frame(40, 40).modifier(FaceSwapOut{true, reduce})})
                        .frame(60, 60),
                    {60, 60});
    h.settle();
    EXPECT_LT(h.pixel(30, 30).r, 0.05) << reduce;
  }
}

struct HoldEdits : testing::WidgetsFixture {
  int taps = 0;
  void mountButton() {
    auto count = &taps;
    h = std::make_unique<ui::test::Harness>(
        View(Button(Text("Row").frame(120, 30), [count] { ++*count; }).modifier(WidgetHoldEdits{})).environmentObject(vm),
        Size{140, 50});
    h->settle();
  }
};

TEST_F(HoldEdits, HalfASecondWithinTenPointsStartsArranging) {
  mountButton();
  const Rect fr = h->get(ui::test::byText("Row")).frame();
  const Point at{fr.midX(), fr.midY()};
  h->pressAt(at);
  h->advance(0.4);
  EXPECT_FALSE(vm->arranging());
  h->advance(0.2);
  EXPECT_TRUE(vm->arranging());
  h->release();
  EXPECT_EQ(taps, 0) << "the hold is not a tap too";
  // A second hold while arranging leaves the model as it is.
  h->pressAt(at);
  h->advance(0.6);
  h->release();
  EXPECT_TRUE(vm->arranging());
}

TEST_F(HoldEdits, ShortPressesTapAndMovesDoNothing) {
  mountButton();
  const Rect fr = h->get(ui::test::byText("Row")).frame();
  const Point at{fr.midX(), fr.midY()};
  h->pressAt(at);
  h->advance(0.2);
  h->release();
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(vm->arranging());
  h->pressAt(at);
  h->moveTo({at.x + 12, at.y});
  h->advance(0.6);
  h->release();
  EXPECT_FALSE(vm->arranging()) << "moved more than 10 points";
}

TEST(GlanceWatch, StartsOnlyOnAShownPageAndStopsOnce) {
  auto visible = std::make_shared<platform::Published<bool>>(false);
  auto present = std::make_shared<platform::Published<bool>>(true);
  std::vector<std::string> calls;
  struct Root {
    std::shared_ptr<platform::Published<bool>> visible, present;
    std::vector<std::string>* calls;
    View body(Ctx&) const {
      auto c = calls;
      View watched = present->get() ? Text("watched").modifier(GlanceWatch{[c] { c->push_back("start"); }, [c] { c->push_back("stop"); }})
                                    : View(Color::clear());
      return watched.env(kitenv::loopsVisible, visible->get());
    }
  };
  ui::test::Harness h(View(Root{visible, present, &calls}), {100, 40});
  h.settle();
  EXPECT_TRUE(calls.empty()) << "mounted on a hidden page";
  visible->set(true);
  h.settle();
  visible->set(true);
  h.settle();
  EXPECT_EQ(calls, (std::vector<std::string>{"start"}));
  visible->set(false);
  h.settle();
  visible->set(true);
  h.settle();
  present->set(false);
  h.settle();
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "stop", "start", "stop"}));
}

struct FaceTable : testing::WidgetsFixture {};

TEST_F(FaceTable, EveryKindAtEverySizeItComesInDrawsAFace) {
  for (WidgetKind kind : allWidgetKinds())
    for (WidgetSize size : allowedSizes(kind)) {
      mount(kind, size);
      // Something is drawn inside the card beyond its ground.
      int lit = 0;
      for (double x = 12; x < width(size) + 8; x += 3)
        for (double y = 12; y < halvo::height(size) + 8; y += 3) lit += h->pixel(x, y).r > 0.3;
      EXPECT_GT(lit, 0) << toString(kind) << " " << letter(size) << " draws nothing";
    }
}

// A title cut to "N…" beside its glyph says nothing: every face's label keeps its whole word.
TEST_F(FaceTable, EveryKindAtEverySizeShowsItsWholeTitle) {
  for (WidgetKind kind : allWidgetKinds())
    for (WidgetSize size : allowedSizes(kind)) {
      mount(kind, size);
      // The card starts 10 in; its rounded corner leaves a few points more.
      const double cardRight = 10 + width(size) - 4;
      for (const auto& label : h->findAll(ui::test::byTypeName("WidgetLabel"))) {
        EXPECT_FALSE(label.isTruncated()) << toString(kind) << " " << letter(size) << ": \"" << label.text() << "\" is cut";
        EXPECT_LE(label.frame().maxX(), cardRight) << toString(kind) << " " << letter(size) << ": \"" << label.text() << "\" leaves the card";
      }
    }
}

TEST_F(FaceTable, KindsWithoutTheirOwnFaceShowTheirLabel) {
  for (WidgetKind kind : {WidgetKind::music, WidgetKind::cloud}) {
    mount(kind, smallestSize(kind));
    EXPECT_TRUE(shows(std::string(title(kind)))) << toString(kind);
    EXPECT_TRUE(shows(std::string(blurb(kind)))) << toString(kind);
  }
}

TEST(WidgetText, OtherSubsystemsTextsAreCutAndCleaned) {
  EXPECT_EQ(plainLine("a\tb\nc\x7f"), "a b c ");
  EXPECT_EQ(plainLine(""), "");
  EXPECT_EQ(plainLine(std::string(5000, 'x'), 200).size(), 200u);
  // Cut by characters, never inside one.
  EXPECT_EQ(plainLine("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
  EXPECT_EQ(plainLine("ab\xe2\x82", 10), "ab");
  // A long title whose 200th character is more than one code point keeps it whole.
  const std::string start(199, 'a');
  const struct {
    const char* name;
    std::string last;  // the 200th character
  } cases[] = {{"a letter and its accent", "e\u0301"},
               {"a joined family", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
               {"a flag", "\U0001F1EB\U0001F1F7"},
               {"an emoji with its skin tone", "\U0001F44D\U0001F3FD"}};
  for (const auto& c : cases) EXPECT_EQ(plainLine(start + c.last + "bcd\u0301"), start + c.last) << c.name;
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// A press on a face's control tells the card, so the card's click does not also open the
// widget's screen: the state card's button.
TEST(WidgetPressClaim, ControlsTellTheCardTheirPress) {
  int claims = 0, runs = 0;
  auto claim = std::make_shared<const std::function<void()>>([&] { ++claims; });
  auto card = [&](WidgetSize size) {
    SurfaceState s{SurfaceState::Kind::needsPermission, Glyph::permission, "Halvo can't see your to-dos.",
                   SurfaceState::Action{"Open Privacy Settings", [&] { ++runs; }}};
    return widgetStateCard(size, WidgetLabel{"Reminders", Glyph::list}, s).frame(width(size), height(size)).env(kitenv::widgetPressClaim, claim);
  };
  ui::test::Harness medium(card(WidgetSize::medium), {246, 118});
  medium.settle();
  medium.tap(ui::test::byText("Open Privacy Settings"));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(claims, 1);
  // A small state tile is all button: a click on it still reaches the card too.
  ui::test::Harness small(card(WidgetSize::small), {118, 118});
  small.settle();
  small.tapAt({59, 59});
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(claims, 1);
  // Outside a page nobody listens, and the control still works.
  ui::test::Harness bare(widgetStateCard(WidgetSize::medium, WidgetLabel{"Reminders", Glyph::list},
                                     {SurfaceState::Kind::empty, Glyph::done, "All clear.", SurfaceState::Action{"New to-do", [&] { ++runs; }}})
                         .frame(246, 118),
                     {246, 118});
  bare.settle();
  bare.tap(ui::test::byText("New to-do"));
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(claims, 1);
}

}  // namespace
}  // namespace halvo
