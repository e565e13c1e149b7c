/*
 * Clamps the level, then animates the number itself instead of a finished width. The fill is
 * rebuilt at each in-between value, and fillWidth and stretch turn that value into points and
 * swell, so a spring running past 1 is visible although the target never exceeds 1.
 */
#include "kit/views/LevelBar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr PaletteColor barTrack = Palette::fillStrong;

// Drawn at the presented level, frame by frame, so a spring's overshoot shows.
struct LevelBarFill {
  double level = 0;
  bool operator==(const LevelBarFill&) const = default;
  void animatableData(std::vector<double>& out) const { out.push_back(level); }
  void setAnimatableData(const std::vector<double>& in) {
    if (!in.empty()) level = in[0];
  }
  View body(Ctx&, const View&) const {
    return ZStack(Alignment::leading(),
                  {View(Shape::capsule().fill(barTrack)),
                   View(Shape::capsule().fill(Palette::ink)).frame(LevelBar::fillWidth(level), LevelBar::height)})
        .frame(LevelBar::width, LevelBar::height, Alignment::leading())
        .clipShape(Shape::capsule())
        .scaleEffect(LevelBar::stretch(level), 1, UnitPoint::leading());
  }
};

}  // namespace

// The finite test comes first because clamping NaN gives NaN; infinity also becomes 0, not 1.
double LevelBar::shown(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0; }

// A level of 1.05 gives 86.1 points, and an undershoot below 0 gives 0, never a negative width.
double LevelBar::fillWidth(double l) { return l > 0 ? std::min(l, overrun) * width : 0; }

// At 1.05 this is 1.015; applied after the clip, it widens the whole bar to 83.23 points.
double LevelBar::stretch(double l) { return 1 + std::max(l - 1, 0.0) * swell; }

std::string LevelBar::accessibilityValue(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld percent", static_cast<long long>(std::llround(shown(v) * 100)));
  return buf;
}

View LevelBar::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const double v = shown(level);
  return EmptyView()
      .modifier(LevelBarFill{v})
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), v)
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityValue(accessibilityValue(level));
}

}  // namespace halvo
