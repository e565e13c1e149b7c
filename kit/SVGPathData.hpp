#pragma once
// A strict reader of SVG path data: any malformed input gives no path rather than a
// partial one. Numbers are read the same in every locale.
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/Shape.hpp"

namespace halvo::SVGPathData {

struct ArcLine {
  ui::Point end;
  bool operator==(const ArcLine&) const = default;
};
struct ArcCurve {
  ui::Point end, control1, control2;
  bool operator==(const ArcCurve&) const = default;
};
using ArcPiece = std::variant<ArcLine, ArcCurve>;

std::optional<ui::Path> path(std::string_view data);
// The arc as cubic pieces of at most a quarter turn each (none when start is end; one
// line when a radius is 0).
std::vector<ArcPiece> arcPieces(ui::Point from, ui::Point to, ui::Point radii, double rotationDegrees, bool largeArc,
                                bool sweep);

}  // namespace halvo::SVGPathData
