/*
 * Checks the rules behind a page of widgets: which sizes there are, which cells a widget takes,
 * and what gives way when a page grows too tall. The grid is four columns wide and holds at most
 * three rows, so twelve cells. A page goes in as an ordered list of kinds with sizes; packing
 * turns that order into cells, while fitting and editing answer with a new list. List order
 * therefore matters twice: it decides the seats, and it decides who shrinks first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pager/SpacesLayout.hpp"

using namespace halvo;
using K = WidgetKind;
using S = WidgetSize;
using W = std::vector<SpaceWidget>;

TEST(WidgetKindTest, IdentifiersSizesAndTabs) {
  EXPECT_EQ(widgetKindFromString("vidlo"), K::vidlo);
  EXPECT_FALSE(widgetKindFromString("Vidlo"));
  EXPECT_FALSE(widgetKindFromString(""));
  EXPECT_EQ(title(K::codes), "Authenticator");
  EXPECT_EQ(sizeLetters(K::music), "S/M/L");
  EXPECT_EQ(tab(K::clipboard), NotchTab::shelf);
  EXPECT_FALSE(widgetKind(NotchTab::settings));
  EXPECT_FALSE(widgetKind(NotchTab::alerts));
  EXPECT_EQ(widgetKind(NotchTab::prompter), K::zeruzi);
  // Two tabs lead to the one Batteries widget, so the way from tab to kind cannot be reversed.
  EXPECT_EQ(widgetKind(NotchTab::bluetooth), K::batteries);
  EXPECT_EQ(widgetKind(NotchTab::batteryHealth), K::batteries);
  const auto order = galleryOrder(K::cloud);
  EXPECT_EQ(order.size(), 22u);
  EXPECT_EQ(order.front(), K::cloud);
  EXPECT_EQ(order.back(), K::passwords);
  for (K k : allWidgetKinds()) EXPECT_EQ(widgetKindFromString(toString(k)), k);

  EXPECT_EQ(width(S::wide), 502);
  EXPECT_EQ(height(S::large), 246);
  EXPECT_EQ(widgetSize(2, 2), S::large);
  EXPECT_FALSE(widgetSize(1, 2));
  EXPECT_EQ(nextSmaller(S::large, {S::small, S::medium, S::large}), S::medium);
  EXPECT_FALSE(nextSmaller(S::medium, {S::medium, S::large}));
  // Wide and large both cover four cells, so large is no step down from wide; medium, with two,
  // is.
  EXPECT_EQ(nextSmaller(S::wide, {S::small, S::medium, S::large, S::wide}), S::medium);
  EXPECT_EQ(nearest(246.0, 246.0, {S::small, S::medium}), S::medium);
  EXPECT_EQ(nearest(502.0, 118.0, {S::medium, S::large}), S::medium);
  EXPECT_EQ(nearest(0, 1, {S::small, S::medium}), S::small);
  // Read as columns and rows, 9 x 1 lies closest to wide's four columns; read as points, 9 would
  // be nearer to small's 118.
  EXPECT_EQ(nearest(9, 1, {S::small, S::wide}), S::wide);
  EXPECT_FALSE(nearest(NAN, 1.0, {S::small}));
  EXPECT_EQ(widgetListText({}), "(empty)");
  EXPECT_EQ(widgetListText({{K::music, S::medium}, {K::weather, S::small}}), "music M, weather S");
}

TEST(SpacesLayoutTest, PackingAndFrames) {
  EXPECT_EQ(SpacesLayout::pack({}).rows, 1);
  const auto home = SpacesLayout::pack(SpacesLayout::defaults("home"));
  // The first widget is two columns wide, so the second starts at column 2. The fourth finds row 0
  // full and opens row 1.
  const std::vector<SeatGrid::Cell> cells{{0, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}};
  EXPECT_EQ(home.cells, cells);
  EXPECT_EQ(home.rows, 2);
  for (const char* id : {"home", "work", "code"}) EXPECT_EQ(SpacesLayout::rows(SpacesLayout::defaults(id)), 2);
  EXPECT_TRUE(SpacesLayout::defaults("custom-1").empty());
  // Plates sit on 118-pt cells with 10-pt gaps.
  EXPECT_EQ(SpacesLayout::frame(S::medium, 2, 1), (platform::Rect{256, 128, 246, 118}));
  // Past the limits the excess is damped and stays under 40 points: 58 too wide adds about 17.7,
  // and 18 too low takes off about 7.9. A size within them, such as 300 x 200, passes unchanged.
  const auto st = SpacesLayout::stretch(560, 100);
  EXPECT_DOUBLE_EQ(st.width, 502 + 40 * (1 - 1 / (1 + 58 * 0.55 / 40)));
  EXPECT_DOUBLE_EQ(st.height, 118 - 40 * (1 - 1 / (1 + 18 * 0.55 / 40)));
  EXPECT_EQ(SpacesLayout::stretch(300, 200), (platform::Size{300, 200}));
}

TEST(SpacesLayoutTest, FittingShrinksFromTheEndGrowsBackAndLeavesOut) {
  // Four large ones need 16 cells; taking the last two to medium saves 2 each and lands on exactly
  // 12. Four wide ones need four rows until the last two, as mediums, share the third. Swapping a
  // size the kind lacks is not a shrink, so that case expects no notes.
  struct Case {
    const char* name;
    W in;
    W out;
    std::vector<std::string> notes;
  } cases[] = {
      {"four large", {{K::music, S::large}, {K::weather, S::large}, {K::calendar, S::large}, {K::reminders, S::large}},
       {{K::music, S::large}, {K::weather, S::large}, {K::calendar, S::medium}, {K::reminders, S::medium}},
       {"shrank calendar L -> M, reminders L -> M to fit three rows"}},
      {"four wide", {{K::system, S::wide}, {K::codes, S::wide}, {K::drop, S::wide}, {K::cloud, S::wide}},
       {{K::system, S::wide}, {K::codes, S::wide}, {K::drop, S::medium}, {K::cloud, S::medium}},
       {"shrank drop W -> M, cloud W -> M to fit three rows"}},
      {"sizes a kind lacks", {{K::notes, S::large}, {K::agents, S::small}},
       {{K::notes, S::medium}, {K::agents, S::medium}}, {}},
      {"fits already", SpacesLayout::defaults("work"), SpacesLayout::defaults("work"), {}},
  };
  for (const auto& c : cases) {
    const auto f = SpacesLayout::fit(c.in);
    EXPECT_EQ(f.widgets, c.out) << c.name;
    EXPECT_EQ(SpacesLayout::notes(f.shrinks, f.leftOut), c.notes) << c.name;
  }
  W thirteen;
  for (K k : {K::music, K::calendar, K::reminders, K::notes, K::focus, K::weather, K::system, K::batteries, K::controls,
              K::prs, K::shelf, K::clipboard, K::hosts})
    thirteen.push_back({k, S::small});
  auto f = SpacesLayout::fit(thirteen);
  EXPECT_EQ(f.widgets.size(), 12u);
  ASSERT_EQ(f.leftOut, (W{{K::hosts, S::small}}));
  // Searching backwards from position 0 is a prefix test, so the reason in the brackets may change
  // its wording.
  EXPECT_EQ(SpacesLayout::notes(f.shrinks, f.leftOut).back().rfind("dropped hosts S (", 0), 0u);
  // Eleven small ones leave one cell: agents (at least M) is left out, a later small one fits.
  W eleven(thirteen.begin(), thirteen.begin() + 11);
  eleven.push_back({K::agents, S::medium});
  eleven.push_back({K::vidlo, S::small});
  f = SpacesLayout::fit(eleven);
  EXPECT_EQ(f.leftOut, (W{{K::agents, S::medium}}));
  EXPECT_EQ(f.widgets.back(), (SpaceWidget{K::vidlo, S::small}));
}

TEST(SpacesLayoutTest, EditStepsAndFirstRunHome) {
  const W page{{K::music, S::small}, {K::calendar, S::small}, {K::weather, S::large}, {K::shelf, S::medium}};
  // Offsets past either end stop at that end, but a kind that is not on the page gives no list at
  // all.
  EXPECT_EQ(SpacesLayout::moving(page, K::shelf, -5)->front().kind, K::shelf);
  EXPECT_EQ(SpacesLayout::moving(page, K::music, 99)->back().kind, K::music);
  EXPECT_FALSE(SpacesLayout::moving(page, K::notes, 0));
  EXPECT_EQ(SpacesLayout::reordered(page, 3), page);
  EXPECT_FALSE(SpacesLayout::reordered({{K::system, S::wide}}, 0));
  // Without music, calendar takes (0,0) and weather columns 1 and 2 of both rows, which leaves
  // shelf no free pair above row 2. Seating weather first keeps the page at two rows.
  EXPECT_EQ(SpacesLayout::removing(K::music, page),
            (W{{K::weather, S::large}, {K::calendar, S::small}, {K::shelf, S::medium}}));

  EXPECT_EQ(SpacesLayout::firstRunHome({}),
            (W{{K::weather, S::small}, {K::controls, S::small}, {K::batteries, S::small}, {K::focus, S::small}}));
  // Picks are topped up to one full row: music takes two cells, weather one, and controls fills
  // the fourth.
  EXPECT_EQ(SpacesLayout::firstRunHome({K::music, K::weather}),
            (W{{K::music, S::medium}, {K::weather, S::small}, {K::controls, S::small}}));
  std::set<K> all{K::music, K::weather, K::calendar, K::agents, K::reminders, K::notes, K::shelf,
                  K::clipboard, K::system, K::focus, K::codes};
  // The picks arrive as a set, so the order is the layout's own. Six widgets fill two rows of four
  // cells; the other five picks are left off.
  EXPECT_EQ(SpacesLayout::firstRunHome(all), (W{{K::music, S::medium}, {K::weather, S::small}, {K::calendar, S::small},
                                                {K::agents, S::medium}, {K::codes, S::small}, {K::reminders, S::small}}));
}
