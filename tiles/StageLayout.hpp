#pragma once
// The current mode's seats turned into the tiles the stage draws: repeats dropped, each
// seat given its packed cell and its frame in stage points, and the stage's height. A
// pure value built on every redraw; its two refusals are logged once per seat list.
#include <map>
#include <string>
#include <vector>

#include "pager/SeatGrid.hpp"
#include "platform/Geometry.hpp"

namespace halvo {

struct StageLayout {
  struct Tile {
    NotchTab tab = NotchTab::nowPlaying;
    TileSize size;
    platform::Rect frame;
    int index = 0;  // the seat's position among the kept seats
    bool operator==(const Tile&) const = default;
  };

  static constexpr double kWidth = SeatGrid::kColumns * SeatGrid::kPitchX - SeatGrid::kTileGap;  // 724 pt

  std::vector<Seat> seats;
  bool arranging = false;
  SeatGrid::Placement placement;
  std::vector<Tile> tiles;
  bool operator==(const StageLayout&) const = default;

  StageLayout() = default;
  StageLayout(const std::vector<Seat>& given, bool isArranging);

  std::map<NotchTab, platform::Rect> tileFrames() const;
  const Tile* tile(NotchTab tab) const;
  int stageRows() const;
  double stageHeight() const;
  static double rowsHeight(int rows) { return rows * SeatGrid::kTileHeight + (rows - 1) * SeatGrid::kTileGap; }
};

// "calendar:2x1,notes:1x1" — sizes as stored.
std::string seatListKey(const std::vector<Seat>& seats);

}  // namespace halvo
