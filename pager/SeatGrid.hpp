#pragma once
// The home stage's grid: four columns, at most three rows of module tiles (seats), each
// tile 175 x 84 pt with 8-pt gaps. Pure rules: which tabs may be seated and how large,
// first-fit packing (the widget pages pack with it too), placement with a ghost seat,
// stage differences, geometry, the snapping of a resize drag, the three-row cut and the
// built-in modes' default stages.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pager/NotchTab.hpp"
#include "platform/Geometry.hpp"

namespace halvo {

struct TileSize {
  int w = 1;
  int h = 1;
  bool operator==(const TileSize&) const = default;
  std::string text() const { return std::to_string(w) + "x" + std::to_string(h); }
};

struct Seat {
  NotchTab tab = NotchTab::nowPlaying;
  TileSize size;
  bool operator==(const Seat&) const = default;
};

bool isInstrument(NotchTab tab);
const std::vector<TileSize>& seatLayouts(NotchTab tab);
bool hasSeatLayout(NotchTab tab, int w, int h);
std::optional<TileSize> nearestSeatLayout(NotchTab tab, double w, double h);
// Largest width and largest height among the tab's layouts, each found on its own.
std::optional<std::pair<int, int>> largestSeatLayout(NotchTab tab);
// "[1x1, 2x1, ...]"
std::string seatLayoutsText(NotchTab tab);

namespace SeatGrid {

inline constexpr int kColumns = 4;
inline constexpr int kMaxRows = 3;
inline constexpr double kTileWidth = 175;
inline constexpr double kTileHeight = 84;
inline constexpr double kTileGap = 8;
inline constexpr double kPitchX = kTileWidth + kTileGap;   // 183
inline constexpr double kPitchY = kTileHeight + kTileGap;  // 92

struct Cell {
  int col = 0;
  int row = 0;
  bool operator==(const Cell&) const = default;
  std::string text() const { return "(" + std::to_string(col) + "," + std::to_string(row) + ")"; }
};

struct Placement {
  std::map<NotchTab, Cell> cells;
  int rows = 0;
  std::optional<Cell> ghost;
  bool operator==(const Placement&) const = default;
};

struct Diff {
  std::vector<NotchTab> kept, removed, added, moved;
  bool operator==(const Diff&) const = default;
};

struct Packed {
  std::vector<Cell> origins;
  int rows = 0;
};

Packed pack(const std::vector<std::pair<int, int>>& sizes, int columns = kColumns);
Placement placement(const std::vector<std::pair<std::optional<NotchTab>, TileSize>>& entries);
Placement place(const std::vector<Seat>& seats);
Placement placeWithGhost(const std::vector<Seat>& seats);
Diff diff(const std::vector<Seat>& before, const std::vector<Seat>& after);
platform::Rect frame(int w, int h, int col, int row);
int snapSpan(int current, double extent, double pitch);
std::optional<TileSize> sizeForDrag(NotchTab tab, int w, int h, double width, double height);
// The longest prefix that fits in three rows; logs when it drops seats.
std::vector<Seat> trimmedToThreeRows(const std::vector<Seat>& seats);
std::vector<Seat> defaultSeats(const std::string& modeID, bool freshInstall);

}  // namespace SeatGrid

// Clamps a cell count for a layout, logging when it had to.
int clampLayoutCells(int count, int lowest, int highest, std::string_view name);

}  // namespace halvo
