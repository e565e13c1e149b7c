#pragma once
// The kit's chip (a caller's one-line label on a filled shape of a fixed height, in a
// style each screen names with its own numbers), tag chips (a coloured label in a capsule,
// one style of it), toggle chips (a tile with an icon, a one-line title and a check that
// pops in while on) and the check pop itself.
#include <optional>
#include <string>

#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct ChipStyle {
  std::optional<double> height = 22;  // points; none: the label's own height and `vertical`
  double leading = 9;            // points before the label
  double trailing = 9;           // points after it
  std::optional<double> radius;  // points of a rounded rectangle's corners; none: a capsule
  double edge = 0;               // points of the border line inside the shape; 0: none
  double vertical = 0;           // points above and below the label
  std::optional<double> minWidth = std::nullopt;  // least points across, the label centred; none: the label's sides
  bool edgeCentred = false;      // the border line centred on the shape's outline, half of it outside
  bool operator==(const ChipStyle&) const = default;
  ui::Shape shape() const;
};

// The label padded at its sides, framed to the style's height, on the shape filled with
// `fill` (none: no ground, for a chip whose caller lays its own behind it), the style's
// border drawn over it in `edgeInk`.
ui::View kitChip(ui::View label, const ChipStyle& style, std::optional<ui::Color> fill,
                 std::optional<ui::Color> edgeInk = std::nullopt);

struct TagChip {
  static constexpr ChipStyle style{22, 9, 9, std::nullopt};
  std::string title;
  Tint tint;
  bool operator==(const TagChip&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct CheckPop {
  bool isOn = false;
  bool operator==(const CheckPop&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct ToggleChip {
  // row: the icon, the one-line title filling the rest and the check at the trailing edge,
  // 42 points high. stacked: for a grid too narrow for that row (five across the first
  // run's card), the icon over a centred title of up to two lines and the check in the
  // top trailing corner, at least 62 points high; fills, keys and feedback are the same.
  enum class Arrangement { row, stacked };
  std::string title;
  Glyph glyph = Glyph::check;
  ui::Binding<bool> isOn;
  std::optional<ui::View> mark;
  Arrangement arrangement = Arrangement::row;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
