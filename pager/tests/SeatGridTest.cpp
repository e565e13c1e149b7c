/*
 * Checks how seats of different sizes are laid out first fit on four columns, and how a seat's
 * size follows a drag. The first test pins the cells seats land in and the ghost cell after them,
 * and the second the sizes a tab can take. The last two turn points into spans and spans into
 * frames, then compare, cut and default whole seat lists. Expected cells are written column first,
 * then row.
 */
#include <gtest/gtest.h>

#include "pager/SeatGrid.hpp"
#include "TestLog.hpp"

using namespace halvo;
using T = NotchTab;
using C = SeatGrid::Cell;

namespace {
Seat s(T tab, int w = 1, int h = 1) { return {tab, {w, h}}; }
}  // namespace

TEST(SeatGridTest, FirstFitPlacementsAndGhosts) {
  const auto empty = SeatGrid::placeWithGhost({});
  EXPECT_EQ(SeatGrid::place({}).rows, 0);
  // With no seats the ghost still stands in the first cell, and its row is counted: 1 here against
  // 0 from place.
  EXPECT_EQ(empty.ghost, (C{0, 0}));
  EXPECT_EQ(empty.rows, 1);

  const auto mixed = SeatGrid::place({s(T::calendar, 2, 2), s(T::todo), s(T::notes), s(T::timer), s(T::weather),
                                      s(T::shelf, 2, 1)});
  EXPECT_EQ(mixed.cells.at(T::calendar), (C{0, 0}));
  EXPECT_EQ(mixed.cells.at(T::todo), (C{2, 0}));
  EXPECT_EQ(mixed.cells.at(T::notes), (C{3, 0}));
  EXPECT_EQ(mixed.cells.at(T::timer), (C{2, 1}));
  EXPECT_EQ(mixed.cells.at(T::weather), (C{3, 1}));
  EXPECT_EQ(mixed.cells.at(T::shelf), (C{0, 2}));
  EXPECT_EQ(mixed.rows, 3);

  // A later small seat fills the hole left of a wide one.
  const auto hole = SeatGrid::place({s(T::todo), s(T::calendar, 4, 1), s(T::notes)});
  EXPECT_EQ(hole.cells.at(T::calendar), (C{0, 1}));
  EXPECT_EQ(hole.cells.at(T::notes), (C{1, 0}));
  EXPECT_EQ(hole.rows, 2);

  std::vector<Seat> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(s(allNotchTabs[i]));
  EXPECT_EQ(SeatGrid::place(twelve).rows, 3);
  // Twelve 1x1 seats fill 4 × 3 cells, which leaves no cell for a ghost.
  EXPECT_FALSE(SeatGrid::placeWithGhost(twelve).ghost);
  EXPECT_EQ(SeatGrid::placeWithGhost({s(T::calendar, 2, 2), s(T::todo), s(T::notes)}).ghost, (C{2, 1}));

  // The 0x0 entry must still take up a cell, or the wide one would start in row 0.
  const auto packed = SeatGrid::pack({{0, 0}, {7, 1}}, 4);
  EXPECT_EQ(packed.origins[0], (C{0, 0}));
  EXPECT_EQ(packed.origins[1], (C{0, 1}));  // 7 wide is 4 wide on four columns
}

TEST(SeatGridTest, LayoutsOfTabs) {
  EXPECT_FALSE(isInstrument(T::settings));
  EXPECT_TRUE(seatLayouts(T::codes).empty());
  EXPECT_FALSE(nearestSeatLayout(T::cloud, 1, 1));
  EXPECT_FALSE(largestSeatLayout(T::prompter));
  EXPECT_EQ(nearestSeatLayout(T::weather, 3, 1), (TileSize{2, 1}));
  EXPECT_EQ(nearestSeatLayout(T::weather, 4, 2), (TileSize{2, 2}));
  EXPECT_EQ(nearestSeatLayout(T::todo, 4, 2), (TileSize{4, 1}));
  EXPECT_EQ(largestSeatLayout(T::todo), (std::pair{4, 2}));
  EXPECT_EQ(largestSeatLayout(T::quickAI), (std::pair{4, 2}));
  EXPECT_EQ(largestSeatLayout(T::weather), (std::pair{2, 2}));
  EXPECT_EQ(seatLayoutsText(T::weather), "[1x1, 2x1, 1x2, 2x2]");
}

TEST(SeatGridTest, SnappingPassesPointSixTwoOfAPitchHalvesAwayFromZero) {
  struct Case {
    int current;
    double v;
    int expected;
  } cases[] = {{1, 1.5, 1}, {1, 1.7, 2}, {2, 1.4, 2}, {2, 1.3, 1}, {1, 1.619, 1}, {3, 2.5, 3}, {1, 2.5, 3}};
  // v counts pitches, so the width passed in is v pitches less one gap. From 2, a v of 1.4 is 0.6
  // away and stays, while 1.3 is 0.7 away and snaps to 1.
  for (const auto& c : cases)
    EXPECT_EQ(SeatGrid::snapSpan(c.current, c.v * SeatGrid::kPitchX - SeatGrid::kTileGap, SeatGrid::kPitchX), c.expected)
        << c.current << " " << c.v;
  // A 600-pt drag on a tile at most 2 wide is banded to 411.24 and snaps to 2.
  for (int w : {1, 2}) EXPECT_EQ(SeatGrid::sizeForDrag(T::weather, w, 1, 600, 84), (TileSize{2, 1}));
  EXPECT_FALSE(SeatGrid::sizeForDrag(T::settings, 1, 1, 600, 84));
}

TEST(SeatGridTest, FramesDiffCutAndDefaults) {
  pagertest::LogLines log;
  const auto f = SeatGrid::frame(2, 1, 1, 1);
  EXPECT_EQ(f, (platform::Rect{183, 92, 358, 84}));
  EXPECT_EQ(SeatGrid::frame(9, 1, 0, 0).size.width, 4 * 175 + 3 * 8);
  EXPECT_EQ(log.count("Halvo: DS.Layout.cellWidth got 9 cells, outside 1...4; clamped to 4"), 1);

  const auto d = SeatGrid::diff({s(T::todo), s(T::notes), s(T::timer)}, {s(T::timer), s(T::todo), s(T::weather)});
  EXPECT_EQ(d.kept, (std::vector{T::timer, T::todo}));
  EXPECT_EQ(d.removed, (std::vector{T::notes}));
  EXPECT_EQ(d.added, (std::vector{T::weather}));
  EXPECT_EQ(d.moved, (std::vector{T::timer, T::todo}));

  // The three 4x1 seats use up the three rows, so the cut starts at notes and takes timer with it.
  const auto cut = SeatGrid::trimmedToThreeRows({s(T::todo, 4, 1), s(T::calendar, 4, 1), s(T::nowPlaying, 4, 1),
                                                 s(T::notes), s(T::timer)});
  EXPECT_EQ(cut.size(), 3u);
  EXPECT_EQ(log.count("Halvo: dropped 2 seat(s) from notes on: a stage holds three rows"), 1);

  for (const char* id : {"home", "work", "code"})
    for (bool fresh : {true, false}) EXPECT_EQ(SeatGrid::place(SeatGrid::defaultSeats(id, fresh)).rows, 2) << id;
  EXPECT_EQ(SeatGrid::defaultSeats("home", true)[1].tab, T::shelf);
  EXPECT_EQ(SeatGrid::defaultSeats("home", false).back().tab, T::shelf);
  EXPECT_TRUE(SeatGrid::defaultSeats("custom-X", true).empty());
}
