/*
 * Turns a layout into a window frame, arranges the twelve layouts as tiles in two ways, finds the
 * picker tile under a pointer and the window whose title band was pressed. Each layout's texts and
 * share of the screen come from one table, which the frame and miniature code reach through
 * `unitRect`. Tile positions are worked out afresh on each call and the lit zone is passed in by
 * the caller, so nothing is remembered here. Window-list entries pass through `WindowFrame::from`
 * first, since `titleBarWindow` compares in top-left space.
 */
#include "notch/SnapZone.hpp"

#include <cmath>

#include "platform/Workspace.hpp"

namespace halvo::snap {

namespace {
struct ZoneRow {
  std::string_view title;
  std::string_view name;
  UnitRect rect;
};
constexpr double third = 1.0 / 3.0, twoThirds = 2.0 / 3.0;
// In declaration order.
constexpr ZoneRow kZones[] = {
    {"Left half", "Left half", {0, 0, 0.5, 1}},
    {"Maximize", "Fill", {0, 0, 1, 1}},
    {"Top left", "Top left", {0, 0, 0.5, 0.5}},
    {"Bottom left", "Bottom left", {0, 0.5, 0.5, 0.5}},
    {"Center", "Centre", {0.15, 0.11, 0.7, 0.78}},
    {"Right half", "Right half", {0.5, 0, 0.5, 1}},
    {"Top right", "Top right", {0.5, 0, 0.5, 0.5}},
    {"Bottom right", "Bottom right", {0.5, 0.5, 0.5, 0.5}},
    {"Left third", "Left third", {0, 0, third, 1}},
    {"Left two-thirds", "Left two-thirds", {0, 0, twoThirds, 1}},
    {"Right two-thirds", "Right two-thirds", {third, 0, twoThirds, 1}},
    {"Right third", "Right third", {twoThirds, 0, third, 1}},
};
// Indexes by the enum's value without a check, so a zone added or moved in `Zone` needs the same
// change in `kZones`, or layouts take each other's names and rectangles.
const ZoneRow& row(Zone zone) { return kZones[static_cast<int>(zone)]; }

// Halves away from zero, as the frames' edges are rounded.
double whole(double v) { return std::round(v); }

// Refuses NaN, infinities and negative sizes; a rectangle of zero width or height still passes.
bool finite(const platform::Rect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height) && r.size.width >= 0 && r.size.height >= 0;
}
}  // namespace

const std::array<Zone, 12> allZones = {
    Zone::leftHalf,  Zone::maximize,      Zone::topLeft,        Zone::bottomLeft, Zone::center,     Zone::rightHalf,
    Zone::topRight,  Zone::bottomRight,   Zone::leftThird,      Zone::leftTwoThirds, Zone::rightTwoThirds,
    Zone::rightThird};

const std::array<Zone, 12> pickerOrder = {
    Zone::leftHalf, Zone::rightHalf, Zone::maximize,    Zone::center,        Zone::leftThird,     Zone::rightThird,
    Zone::topLeft,  Zone::topRight,  Zone::bottomLeft,  Zone::bottomRight,   Zone::leftTwoThirds, Zone::rightTwoThirds};

std::string_view title(Zone zone) { return row(zone).title; }
std::string_view layoutName(Zone zone) { return row(zone).name; }
UnitRect unitRect(Zone zone) { return row(zone).rect; }

// Left half of a 1920 by 1080 area at the origin: 1904 usable points give x 8 and width 952, the
// inner edge gives up 4, so the frame runs from 8 to 956. The right half starts at 964, which
// leaves the 8-point gap.
platform::Rect snapFrame(UnitRect u, platform::Rect s) {
  const double usableW = s.width() - 2 * frameMargin, usableH = s.height() - 2 * frameMargin;
  double x = usableW * u.x + frameMargin, w = usableW * u.width;
  double y = usableH * u.y + frameMargin, h = usableH * u.height;
  const double half = frameGap / 2;
  // An edge within a thousandth of the screen's edge touches it and keeps only the margin.
  if (u.x > 0.001) x += half, w -= half;
  if (u.maxX() < 0.999) w -= half;
  if (u.y > 0.001) y += half, h -= half;
  if (u.maxY() < 0.999) h -= half;
  // Edges are rounded, not sizes, so the width is always a difference of whole numbers. The unit
  // square runs down while program space runs up, hence the subtraction from `maxY`.
  const double left = whole(s.minX() + x), right = whole(s.minX() + x + w);
  const double top = whole(s.maxY() - y), bottom = whole(s.maxY() - y - h);
  // An area smaller than its margins would turn the edges around; the size then becomes zero
  // instead of negative.
  return {left, bottom, std::max(right - left, 0.0), std::max(top - bottom, 0.0)};
}

std::array<ZoneTile, 12> pickerTiles(double top) {
  using G = PickerGrid;
  // Six tiles and five gaps make 508 + 40 = 548 points, twice the 274 of `left`, so the grid is
  // centred on x = 0.
  const double stepX = G::tileWidth + G::gap, stepY = G::tileHeight + G::gap;
  std::array<ZoneTile, 12> out;
  for (std::size_t i = 0; i < pickerOrder.size(); ++i)
    out[i] = {pickerOrder[i],
              {static_cast<double>(i % 6) * stepX + G::left, top + G::below + static_cast<double>(i / 6) * stepY,
               G::tileWidth, G::tileHeight}};
  return out;
}

namespace {
// Closed on every edge: a point on the grown border still belongs to the tile.
bool holds(const platform::Rect& r, platform::Point p) {
  return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY();
}
}  // namespace

// With a reach of 4 and a gap of 8, grown neighbours meet in the middle of the gap. The lit tile
// adds 4% of its size, about 3.4 points sideways, so the pointer must go that far past the middle
// before the choice changes, which stops flicker on the border.
std::optional<Zone> pickerZone(platform::Point p, std::optional<Zone> current, double top) {
  using G = PickerGrid;
  const auto tiles = pickerTiles(top);
  if (current) {
    for (const ZoneTile& t : tiles) {
      if (t.zone != *current) continue;
      const platform::Rect lit =
          t.rect.insetBy(-t.rect.width() * G::litGrowth, -t.rect.height() * G::litGrowth).outset(G::reach);
      if (holds(lit, p)) return current;
    }
  }
  // On a border shared by two tiles the earlier one in `pickerOrder` wins. The current zone is
  // left out because its larger rectangle has already missed.
  for (const ZoneTile& t : tiles)
    if (t.zone != current && holds(t.rect.outset(G::reach), p)) return t.zone;
  return std::nullopt;
}

std::array<ZoneTile, 12> zoneTiles(double notchWidth) {
  using G = ZonesViewGrid;
  // A quarter of the width left beside the notch is the middle of one wing. For a 200-point notch
  // `m` is 140, so the pairs start at 60.5 and 540.5.
  const double m = (G::areaWidth - notchWidth) / 4;
  const double leftPair = m - G::pairWidth / 2, rightPair = G::areaWidth - m - G::pairWidth / 2;
  struct Place {
    Zone zone;
    double x;
    int row;
  };
  const Place places[12] = {
      {Zone::leftHalf, leftPair, 0},       {Zone::maximize, leftPair + G::column, 0},
      {Zone::topLeft, leftPair, 1},        {Zone::bottomLeft, leftPair + G::column, 1},
      {Zone::leftThird, leftPair, 2},      {Zone::leftTwoThirds, leftPair + G::column, 2},
      {Zone::center, rightPair, 0},        {Zone::rightHalf, rightPair + G::column, 0},
      {Zone::topRight, rightPair, 1},      {Zone::bottomRight, rightPair + G::column, 1},
      {Zone::rightTwoThirds, rightPair, 2}, {Zone::rightThird, rightPair + G::column, 2},
  };
  std::array<ZoneTile, 12> out;
  for (std::size_t i = 0; i < 12; ++i)
    out[i] = {places[i].zone, {places[i].x, G::rows[static_cast<std::size_t>(places[i].row)], G::tileWidth, G::tileHeight}};
  return out;
}

platform::Rect flipped(platform::Rect r, double primaryTop) {
  // The origin moves to the opposite horizontal edge, so the height is subtracted too: with a
  // primary top of 1080, y 100 and height 300 become y 680, and 680 turns back into 100.
  return {r.minX(), primaryTop - r.minY() - r.height(), r.width(), r.height()};
}

std::optional<WindowFrame> WindowFrame::from(const platform::WindowInfo& info, int ownPid, double primaryTop) {
  if (!finite(info.bounds) || !std::isfinite(primaryTop)) return std::nullopt;
  WindowFrame f;
  f.bounds = flipped(info.bounds, primaryTop);
  f.layer = info.layer;
  f.ownedByHalvo = info.ownerPid == ownPid;
  // Empty names stay absent, so callers need not tell an empty text from none.
  if (!info.ownerName.empty()) f.app = info.ownerName;
  if (!info.title.empty()) f.title = info.title;
  f.window = info.id;
  f.pid = info.ownerPid;
  return f;
}

// The first layer-0 window containing the point decides, so the list must be front to back. A
// press 60 points below that window's top gives none, even if a window behind has its title band
// there.
std::optional<WindowFrame> titleBarWindow(const std::vector<WindowFrame>& list, platform::Point p) {
  for (const WindowFrame& f : list) {
    if (f.layer != 0 || !f.bounds.contains(p)) continue;
    if (f.ownedByHalvo) return std::nullopt;
    if (p.y - f.bounds.minY() <= titleBand) return f;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace halvo::snap
