/*
 * Turns a button's settings into a view in two stages: body lays out the glyphs, title and key
 * hint as one label, then hands a PillStyle to Button, whose makeBody wraps that label in
 * PillBody. PillBody holds the hover state and reads the environment for enabled, reduced motion
 * and look, from which Kind::colors picks fill and ink. Busy, chosen, focus and press effects are
 * then layered on the finished capsule.
 */
#include "kit/controls/HalvoButton.hpp"

#include <functional>

#include "kit/controls/Buttons.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/style/HalvoType.hpp"

namespace halvo {

using namespace ui;

// Mixes in the tint only for Case::tint, as operator== does, so two kinds that compare equal also
// hash equal even if their unused tints differ.
std::size_t HalvoButton::Kind::hash() const {
  std::size_t h = static_cast<std::size_t>(which);
  if (which == Case::tint) h ^= tint.hash() + 0x9e3779b97f4a7c15ULL + (h << 6);
  return h;
}

std::pair<PaletteColor, PaletteColor> HalvoButton::Kind::colors(bool hot) const {
  switch (which) {
    case Case::primary: return {hot ? Palette::buttonPaper : Palette::ink, Palette::black};
    case Case::secondary: return {hot ? Palette::fillStrong : Palette::fill, Palette::ink};
    case Case::destructive: return {hot ? Palette::fillStrong : Palette::fill, Palette::red};
    case Case::tint: return {tint.value, Palette::ink};
  }
  return {Palette::fill, Palette::ink};
}

// Takes the plain colours and swaps only the fill, so a destructive pill keeps its red ink on
// glass; primary and tint pills come back unchanged.
std::pair<PaletteColor, PaletteColor> HalvoButton::Kind::colors(bool hot, const LookStyle& look) const {
  auto c = colors(hot);
  if (look.kind == LookStyle::Kind::glass && (which == Case::secondary || which == Case::destructive))
    c.first = hot ? Palette::buttonWhite20 : Palette::buttonWhite13;
  return c;
}

namespace {
struct PillBody {
  ButtonConfiguration configuration;
  PillStyle style;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool enabled = ctx.env(env::isEnabled);
    const bool reduce = ctx.env(env::reduceMotion);
    const LookStyle look = ctx.env(kitenv::lookStyle);
    // Hover is recorded even while the pill is disabled and masked only here, so a pill enabled
    // under a resting pointer lights up without a new hover event.
    const auto [fill, ink] = style.kind.colors(hovering.get() && enabled, look);
    const bool regular = style.size == HalvoButton::Size::regular;
    // A busy label turns transparent instead of being removed, so the pill keeps its width while
    // the spinner is laid over it.
    View pill = configuration.label.foregroundColor(ink)
                    .opacity(style.isBusy ? 0 : 1)
                    .padding(Edge::horizontal, regular ? 15 : 11)
                    .frame(std::nullopt, regular ? 30 : 26)
                    .background(Shape::capsule().fill(fill));
    const bool glass = look.kind == LookStyle::Kind::glass &&
                       (style.kind.which == HalvoButton::Kind::Case::secondary ||
                        style.kind.which == HalvoButton::Kind::Case::destructive);
    if (glass && ctx.env(kitenv::glassEffect))
      pill = pill.overlay(Shape::capsule().strokeBorder(Palette::buttonWhite22, 0.5).allowsHitTesting(false));
    if (style.isBusy) pill = pill.overlay(View(BusySpinner{ink, 14, true}));
    // The negative padding grows the ring's capsule by 3 on each side and the 3-point border is
    // drawn inward from there, so the ring surrounds the pill without covering its edge.
    if (style.isChosen) pill = pill.overlay(Shape::capsule().strokeBorder(Palette::buttonWhite25, 3).padding(-3));
    // Grouping comes before the opacity so that fill, label and rings fade as one layer instead of
    // showing through each other.
    pill = pill.contentShape(Shape::capsule())
               .modifier(FocusRing{Shape::capsule()})
               .compositingGroup()
               .opacity(enabled ? 1 : 0.32)
               .modifier(PressFeedback{configuration.isPressed && enabled, style.press});
    const Animation spring = controlSpring(reduce);
    return kitHover(pill, enabled, true, [hovering](bool h) { hovering.set(h); })
        .animation(spring, hovering.get())
        .animation(spring, enabled)
        .animation(spring, style.isBusy);
  }
};
}  // namespace

View PillStyle::makeBody(const ButtonConfiguration& c) const { return View(PillBody{c, *this}); }

View HalvoButton::body(Ctx& ctx) const {
  const bool regular = size == Size::regular;
  const double side = glyphSize.value_or(regular ? 14 : 13);
  auto glyphBox = [&](Glyph g) {
    return glyphs::box(g, side, glyphWeight).allowsHitTesting(false);
  };
  std::vector<View> row;
  if (glyph) row.push_back(glyphBox(*glyph));
  row.push_back(halvoType(Text(title), regular ? HalvoType::offerTitle : HalvoType::pill));
  if (keyHint) row.push_back(halvoType(Text(*keyHint), HalvoType::buttonSmall).opacity(0.5));
  if (trailingGlyph) row.push_back(glyphBox(*trailingGlyph));
  View label = HStack(VAlign::center, 7, row).lineLimit(1);
  // The pill hugs its content unless it fills its container; short of room, its line is cut.
  if (fills) label = label.frame(FrameSpec().maxWidth(infinity));
  // A busy button counts as disabled, so its action cannot be started again while it works.
  const bool enabled = ctx.env(env::isEnabled) && !isBusy;
  return Button(label, action)
      .buttonStyle(PillStyle{kind, size, isBusy, isChosen, press})
      .disabled(!enabled)
      .accessibilityLabel(title);
}

}  // namespace halvo
