/*
 * Computes the equaliser's measurements and the pose of its bars, wave and dots at a given moment.
 * frame asks each LoopTiming for its phase, feeds that to the keyframe tracks and collects one
 * entry per timing, while the wave needs just a shift within its own loop. EqualiserWave turns
 * that shift into an outline.
 */
#include "kit/Equaliser.hpp"

#include <cmath>

#include "platform/EnumText.hpp"

namespace halvo {

namespace Equaliser {

std::string_view toString(Style style) {
  switch (style) {
    case Style::bars: return "bars";
    case Style::wave: return "wave";
    case Style::dots: return "dots";
  }
  return "bars";
}

std::optional<Style> styleFromString(std::string_view text) {
  return platform::enumFromText(text, allStyles, [](Style s) { return toString(s); });
}

Metrics Metrics::of(Size size) {
  if (size == Size::mini) return {12, {2.3, 12}, 1.8, {18, 12}, 3.6, 2.0};
  return {16, {2.8, 15}, 2.2, {26, 14}, 4.4, 3.0};
}

// Regular bars take 5 * 2.8 + 4 * 2.2 = 22.8. The counts 5 and 3 must match the lengths of
// barTimings and dotTimings.
double Metrics::width(Style style) const {
  switch (style) {
    case Style::bars: return 5 * bar.width + 4 * barGap;
    case Style::wave: return window.width;
    case Style::dots: return 3 * dot + 2 * dotGap;
  }
  return 0;
}

}  // namespace Equaliser

namespace EqualiserMotion {

namespace {
constexpr CubicBezier kEase{0.42, 0, 0.58, 1};
}

const std::vector<LoopTiming>& barTimings() {
  static const std::vector<LoopTiming> t = [] {
    const double durations[] = {0.74, 0.52, 0.9, 0.6, 0.82};
    const double delays[] = {0, -0.2, -0.4, -0.1, -0.33};
    std::vector<LoopTiming> out;
    for (int i = 0; i < 5; ++i) out.push_back({durations[i], delays[i], true});
    return out;
  }();
  return t;
}

const std::vector<LoopTiming>& dotTimings() {
  static const std::vector<LoopTiming> t{{0.9, 0, false}, {0.9, -0.3, false}, {0.9, -0.6, false}};
  return t;
}

// Unlike the dots' tracks, this one ends away from its starting value.
const KeyframeTrack& barTrack() {
  static const KeyframeTrack t({{0, 0.2}, {0.6, 0.9}, {1.0, 0.45}}, kEase);
  return t;
}
const KeyframeTrack& liftTrack() {
  static const KeyframeTrack t({{0, 2.5}, {0.5, -2.5}, {1.0, 2.5}}, kEase);
  return t;
}
const KeyframeTrack& scaleTrack() {
  static const KeyframeTrack t({{0, 0.8}, {0.5, 1.1}, {1.0, 0.8}}, kEase);
  return t;
}
const KeyframeTrack& opacityTrack() {
  static const KeyframeTrack t({{0, 0.5}, {0.5, 1.0}, {1.0, 0.5}}, kEase);
  return t;
}

Frame frame(double t, bool running) {
  Frame f;
  if (!running) {
    // The still frame has as many entries as a running one, so the two can be subtracted pairwise.
    f.bars.assign(barTimings().size(), 0.22);
    f.dots.assign(dotTimings().size(), Dot{0, 1, 0.55});
    return f;
  }
  for (const auto& timing : barTimings()) f.bars.push_back(barTrack().value(timing.phase(t)));
  // The whole loops drop out: t = 2.625 is 2.5 loops, a shift of 0.5.
  f.waveShift = t / waveLoop - std::floor(t / waveLoop);
  f.waveScale = 1;
  for (const auto& timing : dotTimings()) {
    const double p = timing.phase(t);
    f.dots.push_back({liftTrack().value(p), scaleTrack().value(p), opacityTrack().value(p)});
  }
  return f;
}

}  // namespace EqualiserMotion

ui::Path EqualiserWave::path(ui::Rect r) const {
  const double w = r.width(), h = r.height();
  // The box is measured as a grid of 24 by 16 units, and the shift moves the path left by up to
  // one width.
  const double u = w / 24, v = h / 16, o = -shift * w;
  ui::Path p;
  p.move({r.minX() + o, r.minY() + 8 * v});
  // Eight half waves of 6 units make 48, twice the window, so it stays covered up to shift 1. A
  // full wave is 12 units, so shift 1 looks like shift 0 and the loop closes unseen.
  for (int k = 1; k <= 8; ++k) {
    const double cy = r.minY() + (k % 2 ? v : 15 * v);
    p.quad({r.minX() + (6 * k - 3) * u + o, cy}, {r.minX() + 6 * k * u + o, r.minY() + 8 * v});
  }
  return p;
}

}  // namespace halvo
