#pragma once
// Settings › Window snapping › "Layouts": the twelve layouts snapping can place a window
// into, as small pictures with their names in six columns. Nothing in it is stored.
#include <array>
#include <utility>
#include <vector>

#include "notch/SnapZone.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct SnapLayoutsBlock {
  bool operator==(const SnapLayoutsBlock&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// A screen 1.6 times as wide as it is tall, the part `rect` covers lit.
struct LayoutPicture {
  snap::UnitRect rect;
  bool operator==(const LayoutPicture&) const = default;
  ui::View body(ui::Ctx& ctx) const;
  static constexpr double aspect = 1.6;
};

// Pictures and their names, in pairs, in rows of six columns 10 pt apart.
struct SnapLayoutGrid {
  static constexpr int columns = 6;
  static constexpr double gap = 10, nameGap = 5;
  static constexpr double openWidth = 488;  // when the width is left open
  struct Place {
    ui::Rect picture;  // in the grid, origin top left
    ui::Point name;    // where the name's top centre goes
    bool operator==(const Place&) const = default;
  };
  static double columnWidth(double width);
  // The places of the pairs and the grid's height, from the pictures' and names' heights.
  static std::pair<std::vector<Place>, double> places(const std::vector<double>& pictures,
                                                      const std::vector<double>& names, double width);
  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& children) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& children) const;
};

}  // namespace halvo
