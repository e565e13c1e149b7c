// Which face a seat draws: exact sizes, the 2×2 fallback or none, the one-column and
// one-row candidates, empty rows and overrides, arguments beyond the grid.
#include <gtest/gtest.h>

#include "tiles/TileSizes.hpp"

using namespace halvo;

namespace {

TEST(TileSizes, FaceForEachSeat) {
  struct Case {
    // Each row gives a tab, the seat's columns and rows, and the face expected there.
    NotchTab tab;
    int w, h;
    // nullopt expects no face at all, as for weather at 2 by 2; a smaller face would fail the row.
    std::optional<TileSize> face;
  };
  const Case cases[] = {
      {NotchTab::nowPlaying, 4, 2, TileSize{2, 2}}, {NotchTab::nowPlaying, 3, 1, TileSize{4, 1}},
      {NotchTab::nowPlaying, 1, 2, TileSize{1, 2}}, {NotchTab::todo, 3, 1, TileSize{3, 1}},
      {NotchTab::todo, 3, 2, TileSize{2, 2}},       {NotchTab::weather, 4, 1, TileSize{2, 1}},
      {NotchTab::weather, 2, 2, std::nullopt},      {NotchTab::glances, 1, 2, TileSize{1, 1}},
      {NotchTab::glances, 2, 2, std::nullopt},      {NotchTab::developer, 2, 2, std::nullopt},
      {NotchTab::quickAI, 1, 2, TileSize{1, 1}},    {NotchTab::quickAI, 2, 2, TileSize{2, 2}},
      {NotchTab::codes, 4, 2, TileSize{1, 1}},      {NotchTab::prompter, 2, 2, TileSize{1, 1}},
      {NotchTab::nowPlaying, 6, 5, TileSize{2, 2}}, {NotchTab::todo, 6, 1, TileSize{4, 1}},
      {NotchTab::notes, 0, 0, TileSize{1, 1}},      {NotchTab::calendar, 3, 1, TileSize{4, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tileSizes(c.tab, c.w, c.h), c.face) << toString(c.tab) << " " << c.w << "x" << c.h;
  // The same tab and seat expect 2 by 2 in the table, so the 1 by 1 here comes from the empty span
  // alone.
  EXPECT_EQ(tileSizes(NotchTab::nowPlaying, 4, 2, std::span<const TileSize>{}), (TileSize{1, 1}))
      << "an empty override answers 1x1";
}

}  // namespace
