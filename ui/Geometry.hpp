#pragma once
// Geometry of the view layer. Views use the platform's point, size and rect types, in
// a y-down space local to each host (origin at the top left of the root view).
#include <cmath>
#include <limits>
#include <optional>

#include "platform/Geometry.hpp"

namespace halvo::ui {

using platform::EdgeInsets;
using platform::Point;
using platform::Rect;
using platform::Size;

inline constexpr double infinity = std::numeric_limits<double>::infinity();

// What a parent offers a child on each axis: absent = "your ideal size", a finite
// value, or infinity = "as much as you like".
struct ProposedSize {
  std::optional<double> width;
  std::optional<double> height;
  static ProposedSize unspecified() { return {}; }
  static ProposedSize of(Size s) { return {s.width, s.height}; }
  static ProposedSize zero() { return {0.0, 0.0}; }
  static ProposedSize infinite() { return {infinity, infinity}; }
  Size replacingUnspecified(Size by = {10, 10}) const {
    return {width.value_or(by.width), height.value_or(by.height)};
  }
  bool operator==(const ProposedSize&) const = default;
};

enum class HAlign { leading, center, trailing };
enum class VAlign { top, center, bottom, firstTextBaseline, lastTextBaseline };

struct Alignment {
  HAlign horizontal = HAlign::center;
  VAlign vertical = VAlign::center;
  bool operator==(const Alignment&) const = default;
  static constexpr Alignment center() { return {}; }
  static constexpr Alignment top() { return {HAlign::center, VAlign::top}; }
  static constexpr Alignment bottom() { return {HAlign::center, VAlign::bottom}; }
  static constexpr Alignment leading() { return {HAlign::leading, VAlign::center}; }
  static constexpr Alignment trailing() { return {HAlign::trailing, VAlign::center}; }
  static constexpr Alignment topLeading() { return {HAlign::leading, VAlign::top}; }
  static constexpr Alignment topTrailing() { return {HAlign::trailing, VAlign::top}; }
  static constexpr Alignment bottomLeading() { return {HAlign::leading, VAlign::bottom}; }
  static constexpr Alignment bottomTrailing() { return {HAlign::trailing, VAlign::bottom}; }
};

// A point inside a box in unit coordinates (0,0 top leading, 1,1 bottom trailing).
struct UnitPoint {
  double x = 0.5;
  double y = 0.5;
  bool operator==(const UnitPoint&) const = default;
  static constexpr UnitPoint center() { return {0.5, 0.5}; }
  static constexpr UnitPoint top() { return {0.5, 0}; }
  static constexpr UnitPoint bottom() { return {0.5, 1}; }
  static constexpr UnitPoint leading() { return {0, 0.5}; }
  static constexpr UnitPoint trailing() { return {1, 0.5}; }
  static constexpr UnitPoint topLeading() { return {0, 0}; }
  static constexpr UnitPoint topTrailing() { return {1, 0}; }
  static constexpr UnitPoint bottomLeading() { return {0, 1}; }
  static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
};

enum class Axis { horizontal, vertical };

struct Angle {
  double radians = 0;
  static Angle degrees(double d) { return {d * M_PI / 180.0}; }
  bool operator==(const Angle&) const = default;
};

// sRGB, straight (not premultiplied) alpha, channels 0…1.
struct Color {
  double r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color&) const = default;

  static constexpr Color rgb255(double r, double g, double b, double a = 1) {
    return {r / 255.0, g / 255.0, b / 255.0, a};
  }
  static constexpr Color white(double a = 1) { return {1, 1, 1, a}; }
  static constexpr Color black(double a = 1) { return {0, 0, 0, a}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
  Color opacity(double o) const { return {r, g, b, a * o}; }
  // Each component moved `fraction` of the way toward `other`'s.
  Color blended(double fraction, Color other) const {
    return {r + (other.r - r) * fraction, g + (other.g - g) * fraction, b + (other.b - b) * fraction,
            a + (other.a - a) * fraction};
  }
};

inline Rect rectOf(Point o, Size s) { return {o.x, o.y, s.width, s.height}; }

}  // namespace halvo::ui
