#pragma once
// The measured notch of one screen and the kind of screen it is, and the pointer-sample
// book that tells a quick sideways sweep across the menu bar from an approach.
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Geometry.hpp"

namespace halvo {

namespace platform {
struct Screen;
}

enum class DisplayKind { notched, builtInNotchHidden, builtInNoNotch, external };

inline constexpr DisplayKind allDisplayKinds[] = {DisplayKind::notched, DisplayKind::builtInNotchHidden,
                                                  DisplayKind::builtInNoNotch, DisplayKind::external};
std::string_view toString(DisplayKind kind);
// The kind whose text this is; any other text names none.
std::optional<DisplayKind> displayKindFromString(std::string_view text);

struct NotchGeometry {
  platform::Rect screenFrame;
  double notchWidth = 196;
  double notchHeight = 32;
  bool hasPhysicalNotch = false;
  DisplayKind kind = DisplayKind::external;
  bool operator==(const NotchGeometry&) const = default;

  // Notched screens and notch-hidden built-in ones keep a notch spot.
  bool keepsNotchSpot() const { return kind == DisplayKind::notched || kind == DisplayKind::builtInNotchHidden; }
  bool hasNoNotch() const { return !keepsNotchSpot(); }

  // The screen's largest mode (first listed on a tie) comes with the screen record.
  static NotchGeometry of(const platform::Screen& screen);
};

struct NotchLayout {
  NotchGeometry geometry;
  bool operator==(const NotchLayout&) const = default;
};

namespace PassThrough {
struct Sample {
  double time = 0;  // seconds of uptime
  platform::Point point;
  bool operator==(const Sample&) const = default;
};
inline constexpr std::size_t maxSamples = 16;
void record(const Sample& sample, std::vector<Sample>& into);
bool isSweep(const std::vector<Sample>& samples, double now);
}  // namespace PassThrough

}  // namespace halvo
