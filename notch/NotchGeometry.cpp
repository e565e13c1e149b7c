/*
 * Sorts a screen into a display kind from its top safe-area inset, its built-in flag and its pixel
 * shape, then measures a notch for the notched kind. The pass-through half works on a sample list
 * owned by the caller: record appends in time order, and isSweep relies on that order to compare
 * the oldest and newest recent points.
 */
#include "notch/NotchGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/EnumText.hpp"
#include "platform/Log.hpp"
#include "platform/Screens.hpp"

namespace halvo {

std::string_view toString(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::notched: return "notched";
    case DisplayKind::builtInNotchHidden: return "builtInNotchHidden";
    case DisplayKind::builtInNoNotch: return "builtInNoNotch";
    case DisplayKind::external: return "external";
  }
  return "external";
}

std::optional<DisplayKind> displayKindFromString(std::string_view text) {
  return platform::enumFromText(text, allDisplayKinds, [](DisplayKind k) { return toString(k); });
}

NotchGeometry NotchGeometry::of(const platform::Screen& screen) {
  const double top = screen.safeAreaInsets.top;
  // A display number of 0 counts as not built in, whatever the screen's flag says.
  const bool builtIn = screen.displayNumber != 0 && screen.builtIn;
  NotchGeometry g;
  g.screenFrame = screen.frame;
  // A top inset above zero settles the kind by itself, before the built-in test is looked at.
  if (top > 0) {
    g.kind = DisplayKind::notched;
  } else if (!builtIn) {
    g.kind = DisplayKind::external;
  } else {
    // This kind stands when no usable pixel size is known.
    g.kind = DisplayKind::builtInNotchHidden;
    if (auto size = screen.nativePixelSize; size && size->width > 0 && size->height > 0) {
      // Long side over short side, so rotation does not matter: 3024 by 1964 gives about 1.54 and
      // keeps the hidden-notch kind, while 2560 by 1600 gives 1.6 and counts as having no notch.
      const double ratio = std::max(size->width, size->height) / std::min(size->width, size->height);
      if (ratio < 1.5 || ratio > 1.58) g.kind = DisplayKind::builtInNoNotch;
    }
  }
  if (g.kind == DisplayKind::notched) {
    const double left = screen.auxiliaryTopLeftArea ? screen.auxiliaryTopLeftArea->width() : 0;
    const double right = screen.auxiliaryTopRightArea ? screen.auxiliaryTopRightArea->width() : 0;
    // A 1512-point frame with side areas of 660 each leaves 192; a remainder below 120 is raised
    // to 120.
    g.notchWidth = std::max(screen.frame.width() - left - right, 120.0);
    g.notchHeight = top;
    g.hasPhysicalNotch = true;
  } else if (g.kind == DisplayKind::builtInNotchHidden) {
    platform::Log::line("Halvo: '" + platform::quotedName(screen.localizedName) +
                        "' is a MacBook screen with its notch hidden by the resolution; Halvo keeps the notch's "
                        "spot as its own");
  }
  return g;
}

namespace PassThrough {

void record(const Sample& sample, std::vector<Sample>& into) {
  into.push_back(sample);
  // Drops from the front, so the newest 16 samples stay, oldest first.
  if (into.size() > maxSamples) into.erase(into.begin(), into.end() - maxSamples);
}

bool isSweep(const std::vector<Sample>& samples, double now) {
  const Sample* first = nullptr;
  const Sample* last = nullptr;
  for (const auto& s : samples) {
    if (now - s.time > 0.08) continue;
    if (!first) first = &s;
    last = &s;
  }
  if (!first) return false;
  const double dt = last->time - first->time;
  // Also turns away a single recent sample, whose dt is 0, before the division below.
  if (dt < 0.015) return false;
  const double dx = std::abs(last->point.x - first->point.x);
  if (dx / dt < 400) return false;
  const double dy = std::abs(last->point.y - first->point.y);
  // Moving 40 across and 10 down in 0.05 s is 800 points a second, and 20 < 40 makes it a sweep;
  // 20 down would not, as 40 < 40 fails.
  return 2 * dy < dx;
}

}  // namespace PassThrough

}  // namespace halvo
