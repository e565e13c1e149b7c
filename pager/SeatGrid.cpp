/*
 * Turns an ordered list of seats into grid cells and turns resize drags into allowed tile sizes.
 * Seats are clamped, packed in list order, then matched to their tabs by index; the ghost, the
 * stage comparison and the three-row cut all go through that one path, so the same list gives the
 * same cells everywhere. A drag is damped at the limits, snapped on each axis, then moved to the
 * nearest size the tab has. The functions keep no state between calls beyond constant tables.
 */
#include "pager/SeatGrid.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/Log.hpp"

namespace halvo {

// The excluded tabs are the ones listed, so a newly added tab can be seated unless it is put here.
bool isInstrument(NotchTab tab) {
  switch (tab) {
    case NotchTab::prompter:
    case NotchTab::settings:
    case NotchTab::alerts:
    case NotchTab::codes:
    case NotchTab::drop:
    case NotchTab::passwords:
    case NotchTab::cloud: return false;
    default: return true;
  }
}

// The tables are function statics, so the returned reference stays valid. Their order matters:
// nearestSeatLayout gives a tie to the earlier entry.
const std::vector<TileSize>& seatLayouts(NotchTab tab) {
  static const std::vector<TileSize> none;
  static const std::vector<TileSize> wideToo{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {4, 1}};
  static const std::vector<TileSize> todo{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 1}, {4, 1}};
  static const std::vector<TileSize> quickAI{{1, 1}, {2, 1}, {2, 2}, {4, 1}};
  static const std::vector<TileSize> four{{1, 1}, {2, 1}, {1, 2}, {2, 2}};
  if (!isInstrument(tab)) return none;
  switch (tab) {
    case NotchTab::nowPlaying:
    case NotchTab::calendar:
    case NotchTab::notifications: return wideToo;
    case NotchTab::todo: return todo;
    case NotchTab::quickAI: return quickAI;
    default: return four;
  }
}

bool hasSeatLayout(NotchTab tab, int w, int h) {
  const auto& l = seatLayouts(tab);
  return std::find(l.begin(), l.end(), TileSize{w, h}) != l.end();
}

std::optional<TileSize> nearestSeatLayout(NotchTab tab, double w, double h) {
  std::optional<TileSize> best;
  double bestScore = 0;
  for (const TileSize& l : seatLayouts(tab)) {
    // Width counts 1.2 times as much as height. Asking for 3x1 from 1x1, 2x1, 1x2, 2x2, 4x1 scores
    // 1.2 for both 2x1 and 4x1, and the strict comparison below keeps 2x1, the first found.
    const double score = 1.2 * std::abs(l.w - w) + std::abs(l.h - h);
    if (!best || score < bestScore) {
      best = l;
      bestScore = score;
    }
  }
  return best;
}

// The pair need not be a layout itself: 4x1 and 2x2 together give 4 by 2. Use it as a limit, not
// as a size to seat.
std::optional<std::pair<int, int>> largestSeatLayout(NotchTab tab) {
  const auto& l = seatLayouts(tab);
  if (l.empty()) return std::nullopt;
  int w = 0, h = 0;
  for (const TileSize& s : l) {
    w = std::max(w, s.w);
    h = std::max(h, s.h);
  }
  return std::pair{w, h};
}

std::string seatLayoutsText(NotchTab tab) {
  std::string out = "[";
  for (const TileSize& s : seatLayouts(tab)) {
    // A length above 1 means an entry already follows the bracket, so a tab without layouts gives
    // "[]".
    if (out.size() > 1) out += ", ";
    out += s.text();
  }
  return out + "]";
}

int clampLayoutCells(int count, int lowest, int highest, std::string_view name) {
  if (count >= lowest && count <= highest) return count;
  const int clamped = count < lowest ? lowest : highest;
  platform::Log::line("Halvo: DS.Layout." + std::string(name) + " got " + std::to_string(count) + " cells, outside " +
                      std::to_string(lowest) + "..." + std::to_string(highest) + "; clamped to " +
                      std::to_string(clamped));
  return clamped;
}

namespace SeatGrid {

Packed pack(const std::vector<std::pair<int, int>>& sizes, int columns) {
  const int c = std::max(columns, 1);
  std::vector<std::vector<bool>> grid;
  Packed out;
  auto fits = [&](int col, int row, int w, int h) {
    // Rows below the grid built so far are free, so only existing rows are looked at.
    for (int r = row; r < row + h && r < static_cast<int>(grid.size()); ++r)
      for (int x = col; x < col + w; ++x)
        if (grid[r][x]) return false;
    return true;
  };
  for (auto [w0, h0] : sizes) {
    // The width is held to 1...c. A tile wider than the grid would fit no row, and the search
    // below would not end.
    const int w = w0 < 2 ? 1 : std::min(w0, c);
    const int h = std::max(h0, 1);
    // Each tile searches from the top again, so a later small one can fill an earlier hole. With
    // four columns, 3x1, 2x1, 1x1 land at (0,0), (0,1) and (3,0), using two rows. The loop needs
    // no limit because an untouched row takes any clamped width.
    for (int row = 0;; ++row) {
      int col = 0;
      while (col <= c - w && !fits(col, row, w, h)) ++col;
      if (col > c - w) continue;
      while (static_cast<int>(grid.size()) < row + h) grid.emplace_back(c, false);
      for (int r = row; r < row + h; ++r)
        for (int x = col; x < col + w; ++x) grid[r][x] = true;
      // One origin per input, in input order; placement relies on the matching index.
      out.origins.push_back({col, row});
      break;
    }
  }
  out.rows = static_cast<int>(grid.size());
  return out;
}

// An entry without a tab is the ghost. If a tab is listed twice, both entries take up room but the
// later cell is the one kept.
Placement placement(const std::vector<std::pair<std::optional<NotchTab>, TileSize>>& entries) {
  std::vector<std::pair<int, int>> sizes;
  for (const auto& e : entries) sizes.emplace_back(e.second.w, e.second.h);
  const Packed packed = pack(sizes);
  Placement out;
  out.rows = packed.rows;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].first)
      out.cells[*entries[i].first] = packed.origins[i];
    else
      out.ghost = packed.origins[i];
  }
  return out;
}

namespace {
std::vector<std::pair<std::optional<NotchTab>, TileSize>> clamped(const std::vector<Seat>& seats) {
  std::vector<std::pair<std::optional<NotchTab>, TileSize>> out;
  // Out-of-range sizes are held to 4 wide and 2 high without a log line.
  for (const Seat& s : seats) out.emplace_back(s.tab, TileSize{std::clamp(s.size.w, 1, 4), std::clamp(s.size.h, 1, 2)});
  return out;
}
}  // namespace

Placement place(const std::vector<Seat>& seats) { return placement(clamped(seats)); }

Placement placeWithGhost(const std::vector<Seat>& seats) {
  auto entries = clamped(seats);
  // Added last, so it takes a hole that is left and cannot push a real seat elsewhere.
  entries.emplace_back(std::nullopt, TileSize{1, 1});
  Placement withGhost = placement(entries);
  // A fourth row means there was no room for the ghost, so the seats are placed again without it.
  if (withGhost.rows < 4) return withGhost;
  return place(seats);
}

Diff diff(const std::vector<Seat>& before, const std::vector<Seat>& after) {
  auto has = [](const std::vector<Seat>& list, NotchTab t) {
    return std::any_of(list.begin(), list.end(), [t](const Seat& s) { return s.tab == t; });
  };
  auto sizeOf = [](const std::vector<Seat>& list, NotchTab t) {
    // The find result is used unchecked, so the tab must be in the list. The calls below pass kept
    // tabs only, which are in both.
    return std::find_if(list.begin(), list.end(), [t](const Seat& s) { return s.tab == t; })->size;
  };
  Diff d;
  for (const Seat& s : after) (has(before, s.tab) ? d.kept : d.added).push_back(s.tab);
  for (const Seat& s : before)
    if (!has(after, s.tab)) d.removed.push_back(s.tab);
  // Both stages are packed in full, because adding, removing or resizing one seat can shift the
  // others.
  const Placement a = place(before), b = place(after);
  for (NotchTab t : d.kept) {
    const auto ia = a.cells.find(t), ib = b.cells.find(t);
    const bool cellDiffers = ia == a.cells.end() || ib == b.cells.end() || !(ia->second == ib->second);
    // A resize counts as moved even when the cell stays the same, as when a tile at (0,0) grows
    // from 1x1 to 2x1.
    if (cellDiffers || !(sizeOf(before, t) == sizeOf(after, t))) d.moved.push_back(t);
  }
  return d;
}

platform::Rect frame(int w, int h, int col, int row) {
  w = clampLayoutCells(w, 1, 4, "cellWidth");
  h = clampLayoutCells(h, 1, 2, "cellHeight");
  // A span includes its inner gaps: 2x1 at column 1, row 0 gives x 183, y 0, width 2 * 175 + 8 =
  // 358, height 84. Column and row are not clamped.
  return {col * kPitchX, row * kPitchY, w * kTileWidth + (w - 1) * kTileGap, h * kTileHeight + (h - 1) * kTileGap};
}

int snapSpan(int current, double extent, double pitch) {
  // n tiles measure n pitches less one gap, so adding the gap back gives whole numbers: (358 + 8)
  // / 183 = 2.
  const double v = (extent + kTileGap) / pitch;
  const int r = static_cast<int>(std::round(v));  // halves away from zero
  if (r == current) return current;
  // A size holds until the drag is 0.62 of a tile away, not 0.5, which stops flicker around the
  // midpoint. From one column, the width must reach about 288.5 pt (1.62 * 183 - 8) to become two.
  if (std::abs(v - current) < 0.62) return current;
  return r;
}

std::optional<TileSize> sizeForDrag(NotchTab tab, int w, int h, double width, double height) {
  const auto largest = largestSeatLayout(tab);
  if (!largest) return std::nullopt;
  const int maxW = clampLayoutCells(largest->first, 1, 4, "cellWidth");
  const int maxH = clampLayoutCells(largest->second, 1, 2, "cellHeight");
  auto band = [](double v, double lo, double hi) {
    // Past a limit only 22% of the extra drag counts. With a limit of 358, a drag to 458 becomes
    // 358 + 22 = 380.
    if (v > hi) return hi + 0.22 * (v - hi);
    if (v < lo) return lo - 0.22 * (lo - v);
    return v;
  };
  const double bw = band(width, kTileWidth, maxW * kTileWidth + (maxW - 1) * kTileGap);
  const double bh = band(height, kTileHeight, maxH * kTileHeight + (maxH - 1) * kTileGap);
  const int nw = std::clamp(snapSpan(w, bw, kPitchX), 1, 4);
  const int nh = snapSpan(h, bh, kPitchY) < 2 ? 1 : 2;
  // The snapped pair may not be one of the tab's layouts, so the closest real one is returned.
  return nearestSeatLayout(tab, nw, nh);
}

std::vector<Seat> trimmedToThreeRows(const std::vector<Seat>& seats) {
  std::vector<Seat> kept;
  for (std::size_t i = 0; i < seats.size(); ++i) {
    // The trial runs on a copy, so kept still holds the last list that fitted.
    auto next = kept;
    next.push_back(seats[i]);
    if (place(next).rows > kMaxRows) {
      platform::Log::line("Halvo: dropped " + std::to_string(seats.size() - i) + " seat(s) from " +
                          std::string(toString(seats[i].tab)) + " on: a stage holds three rows");
      // Stops at the first seat that overflows. Later seats go too, even ones small enough to fit,
      // so the result stays a prefix.
      return kept;
    }
    kept = std::move(next);
  }
  return kept;
}

// Each built-in list covers eight cells, two full rows, which leaves the third free. freshInstall
// matters only for "home", where it puts the shelf second instead of last. Other ids get an empty
// stage.
std::vector<Seat> defaultSeats(const std::string& modeID, bool freshInstall) {
  using T = NotchTab;
  auto one = [](T t) { return Seat{t, {1, 1}}; };
  if (modeID == "home") {
    if (freshInstall)
      return {{T::nowPlaying, {2, 1}}, one(T::shelf),        one(T::calendar), one(T::batteryHealth),
              one(T::weather),         one(T::quickToggles), one(T::timer)};
    return {{T::nowPlaying, {2, 1}}, one(T::calendar), one(T::batteryHealth), one(T::weather),
            one(T::quickToggles),    one(T::timer),    one(T::shelf)};
  }
  if (modeID == "work")
    return {one(T::timer), one(T::calendar), one(T::notes), one(T::shelf), one(T::parloRec), one(T::nowPlaying),
            {T::todo, {2, 1}}};
  if (modeID == "code")
    return {{T::quickAI, {2, 1}}, one(T::codeHosting), one(T::glances),     one(T::shelf),
            one(T::hosts),        one(T::developer),   one(T::quickToggles)};
  return {};
}

}  // namespace SeatGrid
}  // namespace halvo
