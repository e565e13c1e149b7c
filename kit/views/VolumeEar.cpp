/*
 * Lays a volume readout over the trailing edge of a header while the environment carries a level,
 * and fades the header beneath it. volumeEar wraps the content in a modifier whose body reads
 * openVolume: a value there builds an indicator, none leaves the overlay empty. The indicator
 * draws glyph and bar and speaks as a single element.
 */
#include "kit/views/VolumeEar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/LevelBar.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

std::string VolumeEarIndicator::accessibilityLabel(const VolumeLevel& l) {
  if (l.muted) return "Volume muted";
  // NaN is caught first because std::clamp would let it through and llround gives no usable result
  // for it. 0.426 reads as 43 percent, 1.3 as 100.
  const double v = std::isnan(l.level) ? 0 : std::clamp(l.level, 0.0, 1.0);
  char buf[48];
  std::snprintf(buf, sizeof buf, "Volume %lld percent", static_cast<long long>(std::llround(v * 100)));
  return buf;
}

View VolumeEarIndicator::body(Ctx&) const {
  const Glyph g = level.muted ? Glyph::volumeMuted : Glyph::volume;
  return HStack(VAlign::center, 8,
                {glyphs::view(g, 13 * 0.7 * glyphs::sizeFactor(g), Font::medium, 13)
                     .frame(13, 13)
                     .accessibilityHidden(true)
                     .foregroundColor(Palette::ink),
                 View(LevelBar{level.muted ? 0 : level.level})})
      .fixedSize()
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(accessibilityLabel(level));
}

namespace {

struct VolumeEarModifier {
  bool operator==(const VolumeEarModifier&) const = default;
  View body(Ctx& ctx, const View& content) const {
    const auto level = ctx.env(kitenv::openVolume);
    const bool reduce = ctx.env(env::reduceMotion);
    const bool shown = level.has_value();
    View ear;
    if (level) {
      // With motion reduced the ear leaves at once; otherwise it waits 0.05 seconds, while the
      // header's own return starts without a delay.
      const Animation leave = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0).delayed(0.05);
      ear = View(VolumeEarIndicator{*level})
                .modifier(FocusInEffect{0, 0, 0.965, SpringConfig{0.46, 0.84}})
                .allowsHitTesting(false)
                .transition(Transition::asymmetric(
                    Transition::identity(),
                    Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(leave)))
                .id("volumeEar");
    }
    // Opacity hides the content but keeps it laid out, so the overlay still has its trailing edge
    // to align to.
    return content.opacity(shown ? 0 : 1)
        .blur(shown && !reduce ? 4 : 0)
        .overlay(ear, Alignment::trailing())
        .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), shown);
  }
};

}  // namespace

View volumeEar(const View& content) { return content.modifier(VolumeEarModifier{}); }

}  // namespace halvo
