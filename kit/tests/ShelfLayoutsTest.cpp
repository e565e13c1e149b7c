/*
 * Checks the shelf's layout pieces: rows that wrap, a column held under a ceiling, a box that hugs
 * its content, and a scroll area with fading edges. The first, second and last are tested on their
 * static or plain functions with numbers alone, and then as views in a harness. Boxes with string
 * ids stand as children, and their frames are compared with sums worked out by hand. The scroll
 * test depends on its order, since each scroll adds to the one before.
 */
#include "kit/layouts/ShelfLayouts.hpp"

#include <gtest/gtest.h>

#include "kit/layouts/FadingScroll.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace ui::test;

View shelfLayoutsBox(double w, double h, const std::string& id) { return View(Color::white()).frame(w, h).id(id); }
// As tall as offered, `h` when nothing is offered: what a scroll area does.
View giving(double w, double h, const std::string& id) {
  return View(Color::white()).frame(w, h).frame(FrameSpec{}.minHeight(0).maxHeight(infinity)).id(id);
}
Rect frameOf(Harness& h, const std::string& id) { return h.get(byId(id)).frame(); }

// A child that keeps its area: ideal `idealWidth` wide, taller the narrower it is offered.
struct AreaBox {
  double idealWidth = 0;
  double area = 0;
  // With no width offered it takes its ideal width, and a width of zero gives height 0 rather than
  // a division by zero. An area of 2400 is 20 high at 120 wide and 12 high at 200.
  Size sizeThatFits(ProposedSize p, const LayoutSubviews&) const {
    const double w = p.width.value_or(idealWidth);
    return {w, w > 0 ? area / w : 0};
  }
  // It has no children, so there is nothing to place.
  void placeSubviews(Rect, ProposedSize, const LayoutSubviews&) const {}
};

TEST(FlowRows, RowsWrapAtTheLimit) {
  struct Case {
    const char* name;
    std::vector<double> widths;
    double limit;
    std::vector<std::size_t> rowLengths;
  };
  const Case cases[] = {
      {"two fit, the third wraps (86 + 6 + 40 > 100)", {40, 40, 40}, 100, {2, 1}},
      {"a row exactly at the limit fits (40 + 6 + 40 + 6 + 40)", {40, 40, 40}, 132, {3}},
      {"no limit keeps one row", {40, 40, 40, 40}, infinity, {4}},
      {"a child wider than the limit stands alone", {150, 20}, 100, {1, 1}},
      {"a wide child after a narrow one", {20, 150, 20}, 100, {1, 1, 1}},
      {"nothing is one empty row", {}, 100, {0}},
  };
  for (const auto& c : cases) {
    std::vector<Size> ideals;
    // The heights are all 10, so the cases differ in nothing but their widths and limit.
    for (double w : c.widths) ideals.push_back({w, 10});
    // The spacing of 6 counts between neighbours and not after the last, which is why three
    // children of 40 fit a limit of exactly 132.
    const auto rows = FlowRows{6}.rows(c.limit, ideals);
    std::vector<std::size_t> lengths;
    for (const auto& r : rows) lengths.push_back(r.size());
    EXPECT_EQ(lengths, c.rowLengths) << c.name;
  }
}

TEST(FlowRows, SizesAndPlacesRowsCentredVertically) {
  // 40 + 6 + 40 in the first row, the third child below; the wanted width is 86.
  Harness h(flowRows(6, {shelfLayoutsBox(40, 10, "a"), shelfLayoutsBox(40, 30, "b"), shelfLayoutsBox(40, 20, "c")}).id("flow").frame(100, 200, Alignment::topLeading()),
            {100, 200});
  // The spacing of 6 separates rows as well as children: the first row is as high as its tallest
  // child, 30, so the next begins at 36 and the whole is 56 high.
  EXPECT_EQ(frameOf(h, "flow"), Rect(0, 0, 86, 30 + 6 + 20));
  EXPECT_EQ(frameOf(h, "a"), Rect(0, 10, 40, 10));  // 10 below the row's top in a 30-high row
  EXPECT_EQ(frameOf(h, "b"), Rect(46, 0, 40, 30));
  EXPECT_EQ(frameOf(h, "c"), Rect(0, 36, 40, 20));

  // One child wider than the limit: placed at its own width, the layout says 100.
  Harness wide(flowRows(6, {shelfLayoutsBox(150, 10, "w")}).id("flow").frame(100, 50, Alignment::topLeading()), {100, 50});
  // The size reported to the parent stops at the limit while the child keeps its 150, so the child
  // reaches past the layout's own frame.
  EXPECT_EQ(frameOf(wide, "flow").width(), 100);
  EXPECT_EQ(frameOf(wide, "w").width(), 150);

  // No children: zero by zero.
  Harness none(flowRows(6, {}).id("flow").frame(100, 50, Alignment::topLeading()), {100, 50});
  EXPECT_EQ(frameOf(none, "flow").size, Size(0, 0));
}

TEST(CeilingLayout, MarkedChildrenGiveUpHeight) {
  struct Case {
    const char* name;
    std::vector<double> heights;
    std::vector<bool> marked;
    std::vector<double> want;
  };
  // The budget is the ceiling less the unmarked heights, never below 0, and a marked child gets
  // the smaller of that and its own height. With 40 and 60 fixed, 200 remain: a child of 500 is
  // cut to 200 and one of 120 is left alone. The budget isn't shared out, so two marked children
  // of 300 beside a fixed 100 come to 500 in all, over the ceiling.
  const Case cases[] = {
      {"the marked child takes what is left", {40, 500, 60}, {false, true, false}, {40, 200, 60}},
      {"a short marked child keeps its height", {40, 120, 60}, {false, true, false}, {40, 120, 60}},
      {"fixed children over the ceiling leave 0", {200, 80, 150}, {false, true, false}, {200, 0, 150}},
      {"two marked children each get the whole budget", {100, 300, 300}, {false, true, true}, {100, 200, 200}},
      {"nothing marked is never cut", {200, 200}, {false, false}, {200, 200}},
  };
  for (const auto& c : cases) {
    std::vector<Size> natural;
    for (double h : c.heights) natural.push_back({10, h});
    const auto m = CeilingLayout::heights(300, natural, c.marked);
    std::vector<double> got;
    for (const auto& s : m.sizes) got.push_back(s.height);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(CeilingLayout, StacksUnderTheCeilingWithoutSpacing) {
  // The body gets 300 - 40 - 60 = 200, so the foot starts at 240 and the column ends exactly at
  // the ceiling. The column is also as wide as the 200 it is offered, though its widest child has
  // 80.
  Harness h(ceilingLayout(300, {shelfLayoutsBox(50, 40, "top"), giving(50, 500, "body").layoutValue(ScrollsUnderCeiling, true),
                                shelfLayoutsBox(80, 60, "foot")})
                .id("column")
                .frame(200, 400, Alignment::topLeading()),
            {200, 400});
  EXPECT_EQ(frameOf(h, "column"), Rect(0, 0, 200, 300));
  EXPECT_EQ(frameOf(h, "top").minY(), 0);
  EXPECT_EQ(frameOf(h, "body").minY(), 40);
  EXPECT_EQ(frameOf(h, "body").height(), 200);
  EXPECT_EQ(frameOf(h, "foot").minY(), 240);

  // Fixed children already over the ceiling: the layout wants more than the ceiling.
  Harness over(ceilingLayout(300, {shelfLayoutsBox(50, 350, "top"), giving(50, 40, "body").layoutValue(ScrollsUnderCeiling, true)})
                   .id("column")
                   .fixedSize(),
               {200, 400});
  EXPECT_EQ(frameOf(over, "column").height(), 350);
  EXPECT_EQ(frameOf(over, "body").height(), 0);
  // With no width offered it is as wide as its widest child.
  EXPECT_EQ(frameOf(over, "column").width(), 50);
}

TEST(HugUpTo, HugsItsContentUpToTheMaximum) {
  // Ideal 120 under a maximum of 200: 120, whatever the parent offers.
  Harness narrow(hugUpTo(200, {Layout(AreaBox{120, 2400}, {}).id("child")}).id("hug").frame(400, 100, Alignment::topLeading()),
                 {400, 100});
  EXPECT_EQ(frameOf(narrow, "hug"), Rect(0, 0, 120, 20));
  // Ideal 260: 200 wide, and the height is the child's at 200 points.
  Harness wide(hugUpTo(200, {Layout(AreaBox{260, 2400}, {}).id("child")}).id("hug").frame(400, 100, Alignment::topLeading()),
               {400, 100});
  EXPECT_EQ(frameOf(wide, "hug"), Rect(0, 0, 200, 12));
  EXPECT_EQ(frameOf(wide, "child"), Rect(0, 0, 200, 12));
}

TEST(FadingScroll, HiddenEdgesFromTheVisibleRectangle) {
  using E = FadingScroll::HiddenEdges;
  // The top edge hides what lies above the visible rectangle and the bottom what lies below it,
  // neither less than 0. At y = 13 that is 13 above and 500 - 113 = 387 below. Before a rectangle
  // is known, both are 0 and no fade appears.
  EXPECT_EQ(FadingScroll::edges(std::nullopt, 500), (E{0, 0}));
  EXPECT_EQ(FadingScroll::edges(Rect(0, 0, 100, 100), 500), (E{0, 400}));
  EXPECT_EQ(FadingScroll::edges(Rect(0, 13, 100, 100), 500), (E{13, 387}));
  EXPECT_EQ(FadingScroll::edges(Rect(0, -8, 100, 100), 50), (E{0, 0}));  // a bounce past the top, content that fits
}

TEST(FadingScroll, FadesAndChevronsFollowTheScroll) {
  auto tall = VStack(0, {shelfLayoutsBox(100, 400, "content")});
  Harness h(View(FadingScroll{tall}).frame(100, 100), {100, 100});
  h.settle();
  auto fadeHeight = [&](const char* id) { return frameOf(h, id).height(); };
  // This lets a second pass before it reads the opacity, so a chevron's change has time to finish.
  // Each call therefore moves the harness's clock.
  auto shown = [&](const char* id) {
    h.advance(1.0);
    return h.get(byId(id)).opacity() > 0.5;
  };
  EXPECT_EQ(fadeHeight("fade-top"), 0);
  // A fade is as high as the hidden part but no higher than 24: 300 points are hidden below here,
  // while a scroll of 5 gives a top fade of just 5.
  EXPECT_EQ(fadeHeight("fade-bottom"), 24);
  EXPECT_FALSE(shown("chevron-up"));
  EXPECT_TRUE(shown("chevron-down"));

  h.scroll(byId("content"), 0, 5);
  h.settle();
  EXPECT_EQ(fadeHeight("fade-top"), 5);
  // Five hidden points show a fade but no chevron. At 5 + 8 = 13 the chevron is there too, so its
  // threshold lies between the two.
  EXPECT_FALSE(shown("chevron-up"));
  h.scroll(byId("content"), 0, 8);
  h.settle();
  EXPECT_EQ(fadeHeight("fade-top"), 13);
  EXPECT_TRUE(shown("chevron-up"));
  // At the bottom the lower fade and chevron go.
  h.scroll(byId("content"), 0, 1000);
  h.settle();
  EXPECT_EQ(fadeHeight("fade-bottom"), 0);
  EXPECT_FALSE(shown("chevron-down"));
}

TEST(FadingScroll, ContentThatFitsShowsNoFades) {
  Harness h(View(FadingScroll{shelfLayoutsBox(100, 60, "content")}).frame(100, 100), {100, 100});
  h.settle();
  h.advance(1.0);
  EXPECT_EQ(frameOf(h, "fade-top").height(), 0);
  EXPECT_EQ(frameOf(h, "fade-bottom").height(), 0);
  EXPECT_LT(h.get(byId("chevron-down")).opacity(), 0.01);
  EXPECT_LT(h.get(byId("chevron-up")).opacity(), 0.01);
}

}  // namespace
}  // namespace halvo
