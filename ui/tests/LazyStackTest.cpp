#include <gtest/gtest.h>

#include <string>

#include "platform/Observation.hpp"
#include "ui/Controls.hpp"
#include "ui/Harness.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Views.hpp"

using namespace halvo::ui;
using namespace halvo::ui::test;

namespace {

// g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string rowId(int i) { return "r" + std::to_string(i); }
#pragma GCC diagnostic pop

// Rows of uneven heights, so a row placed by an assumed height shows.
double rowHeight(int i) { return 12 + (i * 7) % 23; }

std::vector<View> rows(int count, bool uneven) {
  std::vector<View> out;
  for (int i = 0; i < count; ++i)
    out.push_back(View(i % 2 ? Color{1, 0, 0, 1} : Color{0, 0, 1, 1}).frame(80, uneven ? rowHeight(i) : 20).id(rowId(i)));
  return out;
}

// A list of `count` rows, 100 points tall, in a scroll view, lazy or plain.
View list(bool lazy, int count, bool uneven, std::shared_ptr<ScrollProxy> proxy = nullptr) {
  View stack = lazy ? LazyVStack(HAlign::leading, 2, rows(count, uneven)) : VStack(HAlign::leading, 2, rows(count, uneven));
  return ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}),
                                           ScrollView(stack, Axis::vertical, std::move(proxy)).frame(80, 100).id("list")});
}

int builtRows(const Harness& h, int count) {
  int built = 0;
  for (int i = 0; i < count; ++i) built += h.exists(byId(rowId(i))) ? 1 : 0;
  return built;
}

}  // namespace

TEST(LazyStack, BuildsOnlyTheRowsNearWhatTheScrollViewShows) {
  Harness h(list(true, 200, false), {80, 100});
  // 100 points shown and 120 built ahead at each end, at 22 points a row.
  const int near = builtRows(h, 200);
  EXPECT_GE(near, 5);
  EXPECT_LE(near, 12);
  EXPECT_TRUE(h.exists(byId("r0")));
  EXPECT_FALSE(h.exists(byId("r40")));
  // Far down, the rows there are built and the first ones let go.
  for (int step = 0; step < 20; ++step) h.scroll(byId("list"), 0, 90);
  EXPECT_FALSE(h.exists(byId("r0")));
  const int shownTop = static_cast<int>(1800 / 22);
  EXPECT_TRUE(h.exists(byId(rowId(shownTop)))) << h.tree();
  EXPECT_LE(builtRows(h, 200), 18);
  // To the very end: the last row's bottom meets the scroll view's.
  h.scroll(byId("list"), 0, 100000);
  EXPECT_DOUBLE_EQ(h.get(byId("r199")).frame().maxY(), 100);
}

TEST(LazyStack, ShownRowsLandWhereAPlainStackPutsThem) {
  Harness lazy(list(true, 120, true), {80, 100});
  Harness plain(list(false, 120, true), {80, 100});
  auto compare = [&](const char* when) {
    int shown = 0;
    for (int i = 0; i < 120; ++i) {
      auto p = plain.find(byId(rowId(i)));
      const Rect f = p.frame();
      if (f.maxY() <= 0 || f.minY() >= 100) continue;
      ++shown;
      auto l = lazy.find(byId(rowId(i)));
      ASSERT_TRUE(l) << when << ": row " << i << " shows and is not built";
      EXPECT_EQ(l.frame(), f) << when << ": row " << i;
    }
    EXPECT_GT(shown, 2) << when;
  };
  compare("at the top");
  // Scrolled down in steps, every row on the way was measured once shown.
  for (int step = 0; step < 12; ++step) {
    lazy.scroll(byId("list"), 0, 60);
    plain.scroll(byId("list"), 0, 60);
    compare(("after step " + std::to_string(step)).c_str());
  }
  // And back up again.
  for (int step = 0; step < 5; ++step) {
    lazy.scroll(byId("list"), 0, -110);
    plain.scroll(byId("list"), 0, -110);
    compare(("back up, step " + std::to_string(step)).c_str());
  }
  // What shows is drawn: the pixels match too.
  for (double y : {5.0, 37.0, 61.0, 95.0}) EXPECT_EQ(lazy.pixel(40, y), plain.pixel(40, y)) << y;
  // Straight to the end, past rows never measured: the end stops where the plain one does.
  lazy.scroll(byId("list"), 0, 100000);
  plain.scroll(byId("list"), 0, 100000);
  compare("at the end");
  EXPECT_DOUBLE_EQ(lazy.get(byId("r119")).frame().maxY(), 100);
}

TEST(LazyStack, ScrollingToARowNotBuiltYetBuildsAndShowsIt) {
  auto proxy = std::make_shared<ScrollProxy>();
  Harness h(list(true, 300, false, proxy), {80, 100});
  ASSERT_FALSE(h.exists(byId("r150")));
  proxy->scrollIntoView(ViewId("r150"));
  h.settle();
  ASSERT_TRUE(h.exists(byId("r150"))) << h.tree();
  const Rect f = h.get(byId("r150")).frame();
  EXPECT_GE(f.minY(), 0);
  EXPECT_LE(f.maxY(), 100);
  proxy->scrollTo(ViewId("r7"), UnitPoint::top());
  h.settle();
  EXPECT_DOUBLE_EQ(h.get(byId("r7")).frame().minY(), 0);
}

// A list opening on a short header: the height taken for rows not built yet comes from
// more than that first row, so a far row scrolled to and the list's end are where they are.
TEST(LazyStack, AShortFirstRowDoesNotSetTheHeightOfTheRest) {
  auto proxy = std::make_shared<ScrollProxy>();
  std::vector<View> out{View(Color{1, 1, 1, 1}).frame(80, 4).id("header")};
  for (View& r : rows(300, false)) out.push_back(std::move(r));
  Harness h(ScrollView(LazyVStack(HAlign::leading, 2, std::move(out)), Axis::vertical, proxy).frame(80, 100).id("list"),
            {80, 100});
  proxy->scrollIntoView(ViewId("r250"));
  h.settle();
  ASSERT_TRUE(h.exists(byId("r250"))) << h.tree();
  // In view (a few points off the estimate it was scrolled to, once measured).
  EXPECT_LT(h.get(byId("r250")).frame().minY(), 100);
  EXPECT_GT(h.get(byId("r250")).frame().maxY(), 0);
  // One wheel far past the end.
  h.host().scroll({Point{40, 50}, 0, 1e6, 0});
  h.settle();
  ASSERT_TRUE(h.exists(byId("r299")));
  EXPECT_NEAR(h.get(byId("r299")).frame().maxY(), 100, 0.01);
}

namespace {
// A row with a state of its own, flipped by a click.
struct MarkRow {
  std::string name;
  View body(Ctx& ctx) const {
    auto on = ctx.state("on", false);
    return View(Text(name + (on.get() ? " on" : " off"))).frame(80, 20).onTapGesture([on] { on.set(!on.get()); });
  }
};

struct MarkList {
  std::shared_ptr<halvo::platform::Published<int>> added;
  View body(Ctx&) const {
    std::vector<View> out;
    for (int i = 0; i < added->get(); ++i) out.push_back(View(MarkRow{"new" + std::to_string(i)}).id("new" + std::to_string(i)));
    for (int i = 0; i < 40; ++i) out.push_back(View(MarkRow{"row" + std::to_string(i)}).id(rowId(i)));
    return ScrollView(LazyVStack(HAlign::leading, 0, std::move(out))).frame(80, 100);
  }
};
}  // namespace

TEST(LazyStack, BuiltRowsKeepTheirStateAcrossChangesToTheList) {
  auto added = std::make_shared<halvo::platform::Published<int>>(0);
  Harness h(View(MarkList{added}), {80, 100});
  h.tap(byText("row1 off"));
  ASSERT_TRUE(h.exists(byText("row1 on")));
  // Two rows come in above it: it moves down and keeps its state.
  added->set(2);
  h.settle();
  EXPECT_TRUE(h.exists(byText("new0 off")));
  EXPECT_TRUE(h.exists(byText("row1 on")));
  EXPECT_DOUBLE_EQ(h.get(byId("r1")).frame().minY(), 60);
  // A row that was let go and built again starts afresh.
  h.scroll(byText("new0 off"), 0, 100000);
  EXPECT_FALSE(h.exists(byId("r1")));
  h.scroll(byText("row39 off"), 0, -100000);
  EXPECT_TRUE(h.exists(byText("row1 off")));
}

TEST(LazyStack, OutsideAScrollViewEveryRowIsBuilt) {
  Harness h(LazyVStack(HAlign::leading, 2, rows(30, true)).frame(80, 100, Alignment::top()), {80, 100});
  EXPECT_EQ(builtRows(h, 30), 30);
  double y = h.get(byId("r0")).frame().minY();
  for (int i = 0; i < 30; ++i) {
    EXPECT_DOUBLE_EQ(h.get(byId(rowId(i))).frame().minY(), y) << i;
    y += rowHeight(i) + 2;
  }
}
