#pragma once
// The vocabulary of drag-to-notch window snapping: the twelve layouts, the frame each one
// gives a window on a screen, the two tile arrangements the notch offers them in, and the
// window-list record whose title band a press must land on. Pure values, no state.
//
// Two spaces: the program's (origin bottom left of the primary screen, y up) for screen,
// zone and window frames handed around; top-left space (origin top left of the primary
// screen, y down) for window-list bounds, converted through the primary screen's top.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Geometry.hpp"

namespace halvo {

namespace platform {
struct WindowInfo;
}

namespace snap {

// Declaration order is fixed: it is the order of every table below.
enum class Zone {
  leftHalf, maximize, topLeft, bottomLeft, center, rightHalf, topRight, bottomRight,
  leftThird, leftTwoThirds, rightTwoThirds, rightThird,
};

// A part of the unit square: origin top left, y down.
struct UnitRect {
  double x = 0, y = 0, width = 0, height = 0;
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool operator==(const UnitRect&) const = default;
};

extern const std::array<Zone, 12> allZones;
// Six to a row: the picker's grid and the settings' layouts block.
extern const std::array<Zone, 12> pickerOrder;

// The zones view's help texts ("Maximize", "Center").
std::string_view title(Zone zone);
// The name the settings, the picker and the session's log lines give ("Fill", "Centre").
std::string_view layoutName(Zone zone);
UnitRect unitRect(Zone zone);

// The outer margin around every frame and the gap two neighbouring frames leave, in points.
inline constexpr double frameMargin = 8;
inline constexpr double frameGap = 8;

// The frame, in program space, a window gets in `unit` of `area` (a visible frame in
// program space): an 8-point margin, 8 points between neighbours, edges on whole points.
platform::Rect snapFrame(UnitRect unit, platform::Rect area);

struct ZoneTile {
  Zone zone = Zone::leftHalf;
  platform::Rect rect;  // y down, see the arrangement's own space
  bool operator==(const ZoneTile&) const = default;
};

// The picker's grid in `pickerOrder`, in a space whose origin is the top centre of the
// notch's screen, y down; the first row starts 4 points below `top` (the notch height).
struct PickerGrid {
  static constexpr double tileWidth = 254.0 / 3.0, tileHeight = 170.0 / 3.0, gap = 8;
  static constexpr double left = -274, below = 4;
  // Every tile grows by this much on each side for the hit test.
  static constexpr double reach = 4;
  // The lit tile grows by this fraction of its size on each side before the reach.
  static constexpr double litGrowth = 0.04;
};
std::array<ZoneTile, 12> pickerTiles(double top);
// The zone under `p` (picker space), keeping `current` while `p` stays in its enlarged tile.
std::optional<Zone> pickerZone(platform::Point p, std::optional<Zone> current, double top);

// The zones view's tiles in a 760-point-wide area, y down, beside a notch `notchWidth` wide.
struct ZonesViewGrid {
  static constexpr double areaWidth = 760, tileWidth = 76, tileHeight = 42, column = 83, pairWidth = 159;
  static constexpr std::array<double, 3> rows = {35, 84, 133};
};
std::array<ZoneTile, 12> zoneTiles(double notchWidth);

// Converts between program space and top-left space; the same formula both ways.
platform::Rect flipped(platform::Rect r, double primaryTop);
inline platform::Point flipped(platform::Point p, double primaryTop) { return {p.x, primaryTop - p.y}; }

// One entry of the on-screen window list.
struct WindowFrame {
  platform::Rect bounds;  // top-left space
  int layer = 0;          // 0 for ordinary windows
  bool ownedByHalvo = false;
  std::optional<std::string> app;
  std::uint64_t window = 0;  // the X window, to move it by
  int pid = 0;
  std::optional<std::string> title;
  bool operator==(const WindowFrame&) const = default;

  // None for bounds that are not a finite, non-negative rectangle.
  static std::optional<WindowFrame> from(const platform::WindowInfo& info, int ownPid, double primaryTop);
};

// How far below a window's top edge a press still counts as its title band, in points.
inline constexpr double titleBand = 52;

// The window whose title band is under `p` (top-left space) in a front-to-back list; none
// when the frontmost ordinary window under it is Halvo's own or the press is lower down.
std::optional<WindowFrame> titleBarWindow(const std::vector<WindowFrame>& list, platform::Point p);

}  // namespace snap
}  // namespace halvo
