#pragma once
// The twelve layouts drag-to-notch window snapping places a window into, with the name
// the settings card and the snap picker show and the part of the screen each one fills.
#include <array>
#include <string_view>

namespace halvo {

enum class SnapZone {
  leftHalf, maximize, topLeft, bottomLeft, center, rightHalf, topRight, bottomRight,
  leftThird, leftTwoThirds, rightTwoThirds, rightThird,
};

// A part of the unit square: origin top left, y down.
struct UnitRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const UnitRect&) const = default;
};

std::string_view snapZoneName(SnapZone zone);
UnitRect snapZonePicture(SnapZone zone);

}  // namespace halvo
