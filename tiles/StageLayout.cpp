/*
 * Turns a seat list into tiles ready to draw, all inside the constructor: it drops repeated tabs,
 * packs the rest, then gives each packed seat a clamped size and a frame. The lookups and heights
 * only read that result. A process-wide set keeps redraws from repeating the log lines.
 */
#include "tiles/StageLayout.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/Log.hpp"

namespace halvo {

namespace {

// One memory for the process: a seat list's refusal is told once, however often it redraws.
bool firstTime(const std::string& key) {
  static std::mutex lock;
  static std::set<std::string> seen;
  std::lock_guard guard(lock);
  return seen.insert(key).second;
}

}  // namespace

std::string seatListKey(const std::vector<Seat>& seats) {
  std::string key;
  for (const auto& s : seats) {
    if (!key.empty()) key += ',';
    key += std::string(toString(s.tab)) + ":" + std::to_string(s.size.w) + "x" + std::to_string(s.size.h);
  }
  return key;
}

StageLayout::StageLayout(const std::vector<Seat>& given, bool isArranging) : arranging(isArranging) {
  const std::string key = seatListKey(given);
  std::set<NotchTab> met;
  for (const auto& s : given) {
    if (met.insert(s.tab).second) {
      seats.push_back(s);
      continue;
    }
    // The key covers the whole given list, so a list with several repeated tabs logs just the
    // first repeat met.
    if (firstTime("dup:" + key))
      platform::Log::line("Halvo: " + std::string(toString(s.tab)) +
                          " is seated twice on one stage; drawing the first seat only");
  }
  placement = arranging ? SeatGrid::placeWithGhost(seats) : SeatGrid::place(seats);
  for (std::size_t i = 0; i < seats.size(); ++i) {
    const auto& s = seats[i];
    const auto cell = placement.cells.find(s.tab);
    if (cell == placement.cells.end()) {
      if (firstTime("nocell:" + key))
        platform::Log::line("Halvo: the packer gave " + std::string(toString(s.tab)) + " no cell on a " +
                            std::to_string(seats.size()) + "-seat stage; the tile is not drawn");
      continue;
    }
    // The packer above worked from the stored size; this clamp limits what is drawn, so a stored
    // 6x0 becomes 4x1.
    const TileSize size{std::min(std::max(s.size.w, 1), 4), std::min(std::max(s.size.h, 1), 2)};
    const int w = clampLayoutCells(size.w, 1, 4, "cellWidth");
    const int h = clampLayoutCells(size.h, 1, 2, "cellHeight");
    const platform::Rect frame{cell->second.col * SeatGrid::kPitchX, cell->second.row * SeatGrid::kPitchY,
                               w * SeatGrid::kTileWidth + (w - 1) * SeatGrid::kTileGap, rowsHeight(h)};
    // The index counts skipped seats too, so it stays a valid position in seats even when a seat
    // got no cell.
    tiles.push_back({s.tab, size, frame, static_cast<int>(i)});
  }
}

std::map<NotchTab, platform::Rect> StageLayout::tileFrames() const {
  std::map<NotchTab, platform::Rect> out;
  for (const auto& t : tiles) out[t.tab] = t.frame;
  return out;
}

// The pointer leads into tiles, so it must not outlive this layout.
const StageLayout::Tile* StageLayout::tile(NotchTab tab) const {
  for (const auto& t : tiles)
    if (t.tab == tab) return &t;
  return nullptr;
}

// A placement with no rows still counts as one, so an empty stage keeps a height.
int StageLayout::stageRows() const { return clampLayoutCells(std::max(placement.rows, 1), 1, 3, "stageHeight"); }

double StageLayout::stageHeight() const { return rowsHeight(stageRows()); }

}  // namespace halvo
