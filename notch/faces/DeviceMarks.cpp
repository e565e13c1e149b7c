/*
 * Turns battery readings into small views: a glyph chosen from the kind string, rings or one
 * figure for the levels, and a drawn battery for this computer. DevicePeek joins the first two
 * inside the shared band and body, passing one low flag down so the glyph, the word and the levels
 * turn red together. Only BatteryMark holds state, a flag set once it appears that starts the
 * fill's animation.
 */
#include "notch/faces/DeviceMarks.hpp"

#include <algorithm>

#include "kit/Glyph.hpp"
#include "kit/ProgressRing.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/faces/PaneMarks.hpp"

namespace halvo {

using namespace ui;

namespace {

View markText(std::string text, HalvoType type) { return styledText(std::move(text), type).lineLimit(1); }

std::string percentText(int level) { return std::to_string(level) + "%"; }

}  // namespace

// The match is exact and case-sensitive; a kind not listed here ends as generic.
DeviceKind deviceKindOf(const std::string& kind) {
  if (kind == "airpods") return DeviceKind::airpods;
  if (kind == "headphones") return DeviceKind::headphones;
  if (kind == "mouse") return DeviceKind::mouse;
  if (kind == "keyboard") return DeviceKind::keyboard;
  if (kind == "trackpad") return DeviceKind::trackpad;
  return DeviceKind::generic;
}

// The lower earbud stands for the pair, and the case counts only when neither earbud reports: left
// 80, right 35, case 10 gives 35. The tests are for presence, so an earbud at 0 is still a
// reading. With no reading at all the result is empty.
std::optional<int> deviceLevel(const BatteryDevice& d) {
  if (d.single) return d.single;
  if (d.left && d.right) return std::min(*d.left, *d.right);
  if (d.left) return d.left;
  if (d.right) return d.right;
  return d.caseLevel;
}

Glyph DeviceGlyph::glyph(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::airpods: return Glyph::earbuds;
    case DeviceKind::headphones: return Glyph::headphones;
    case DeviceKind::mouse: return Glyph::mouse;
    case DeviceKind::keyboard: return Glyph::keyboard;
    case DeviceKind::trackpad: return Glyph::laptop;
    case DeviceKind::generic: return Glyph::wifi;
  }
  // Reached only by a value outside the enumerators; it gets the generic glyph.
  return Glyph::wifi;
}

View DeviceGlyph::body(Ctx&) const {
  const Glyph g = glyph(kind);
  // The drawing takes 70 % of the box, corrected per glyph, while the frame stays at the full size
  // so different glyphs line up.
  return glyphs::view(g, size * 0.7 * glyphs::sizeFactor(g), Font::medium, size)
      .foregroundColor(low ? Palette::red : Palette::ink)
      .frame(size, size)
      .accessibilityHidden(true);
}

// A single level is left out, so a device with nothing else gives an empty list and the body falls
// back to a figure.
std::vector<DeviceLevels::Bud> DeviceLevels::buds(const BatteryDevice& d) {
  std::vector<Bud> out;
  if (d.left) out.push_back({"L", *d.left});
  if (d.right) out.push_back({"R", *d.right});
  if (d.caseLevel) out.push_back({"Case", *d.caseLevel});
  return out;
}

View DeviceLevels::body(Ctx&) const {
  const auto list = buds(device);
  if (!list.empty()) {
    std::vector<View> cells;
    for (const auto& bud : list) {
      // Each ring is judged by its own level, 19 red and 20 not, unless the low flag turns them
      // all red.
      const PaletteColor ink = isRed(bud.level, low) ? Palette::red : Palette::ink;
      ProgressRing ring;
      ring.value = bud.level / 100.0;
      ring.size = compact ? 16 : 28;
      ring.lineWidth = compact ? 2 : 2.6;
      ring.ink = ink;
      ring.track = Palette::white18;
      if (compact) {
        cells.push_back(View(ring).frame(ring.size, ring.size));
      } else {
        cells.push_back(VStack(HAlign::center, 4,
                               {View(ring).frame(ring.size, ring.size),
                                markText(bud.label + " " + percentText(bud.level),
                                       textStyle(11.5, HalvoType::Weight::regular, 1.3, 0, Palette::inkSecondary))}));
      }
    }
    return HStack(VAlign::center, compact ? 6 : 14, std::move(cells));
  }
  // Left, right and case are all absent by now, so the only level that can come back is the single
  // one.
  if (const auto level = deviceLevel(device)) {
    const PaletteColor ink = isRed(*level, low) ? Palette::red : Palette::ink;
    return markText(percentText(*level), compact ? textStyle(13, HalvoType::Weight::semibold, 1.0, 0, ink)
                                               : textStyle(15, HalvoType::Weight::semibold, 1.25, -0.005, ink));
  }
  return markText("No battery reading yet", textStyle(12, HalvoType::Weight::medium, 1.0, 0, Palette::inkSecondary));
}

View DevicePeek::body(Ctx&) const {
  // An event other than low is worded as connected.
  const bool low = flash.event == ActivityContent::Device::Event::low;
  const auto& d = flash.device;
  std::vector<View> left{DeviceGlyph{deviceKindOf(d.kind), 15, low},
                         markText(d.name, textStyle(13, HalvoType::Weight::semibold))};
  std::vector<View> right{markText(low ? "low battery" : "connected",
                                 textStyle(12, HalvoType::Weight::medium, 1.0, 0, low ? Palette::red : Palette::inkSecondary))};
  // The levels row enters one step after the band's right piece.
  std::vector<View> rows{entering(DeviceLevels{d, low, false}, 1, arrival)};
  // The band's left side has no order and shows at once; the right side enters at place 0.
  return VStack(HAlign::center, 0,
                {PeekBand{width, housing, arrival, std::nullopt, 0, std::move(left), std::move(right)},
                 PeekBody{10, 2, 16, std::move(rows)}});
}

// The level is held to 0 to 100 before scaling, so the bar cannot outgrow the outline: 50 gives
// 7.3 points, 130 gives 14.6. Until filled is set the width is 0.73 whatever the level.
double BatteryMark::fillWidth(int percent, bool filled) {
  const double fraction = std::clamp(percent, 0, 100) / 100.0;
  return filled ? kFillWidth * fraction : kFillWidth * 0.05;
}

std::string BatteryMark::accessibilityLabel(int percent, bool pluggedIn) {
  return std::string(pluggedIn ? "Charging, " : "Unplugged, ") + std::to_string(percent) + " percent";
}

View BatteryMark::body(Ctx& ctx) const {
  auto filled = ctx.state<bool>("filled", false);
  const bool reduce = ctx.env(env::reduceMotion);
  // Being plugged in wins over a low level: 10 percent is green while charging and red otherwise.
  const PaletteColor fillInk = pluggedIn ? Palette::green : percent < kLowLevel ? Palette::red : Palette::inkSecondary;
  // Order matters in this stack: outline first, fill over it, bolt last. The offsets count from
  // the top left corner, so they depend on the stack's alignment and its 26-point frame. The
  // fill's animation is tied to the filled flag, with a shorter spring and no delay under reduced
  // motion.
  std::vector<View> layers{
      glyphs::view(Glyph::battery, 16.38, Font::regular, 26).foregroundColor(Palette::toastWhite55).frame(26, 26).accessibilityHidden(true),
      View(Shape::roundedRect(1.6).fill(fillInk))
          .frame(fillWidth(percent, filled.get()), 6)
          .offset(4.6, 10)
          .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.72, 0.92, 0.22), filled.get())};
  if (pluggedIn)
    layers.push_back(glyphs::view(Glyph::bolt, 8.4, Font::medium, 12)
                         .foregroundColor(Palette::ink)
                         .frame(12, 12)
                         .accessibilityHidden(true)
                         .offset(7, 7));
  // The first pass draws the starting width; setting the flag on appearance brings the real one.
  // The layers are hidden from accessibility and one spoken label replaces them.
  return ZStack(Alignment::topLeading(), std::move(layers))
      .frame(26, 26, Alignment::topLeading())
      .onAppear([filled] { filled.set(true); })
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(accessibilityLabel(percent, pluggedIn));
}

}  // namespace halvo
