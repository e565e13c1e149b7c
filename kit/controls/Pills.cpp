/*
 * Builds the kit's caption row, round icon button, pill buttons and chip ground out of ui views.
 * Both pills go through one helper, pill(), and differ in their three colours and in whether they
 * take a glyph. PillStyle hands those colours to PillBody, which holds the hover state and paints
 * the ground, while PillLabel supplies the content without a ground colour. ControlButton keeps
 * its own hover state and asks iconColour and circle what to draw for it.
 */
#include "kit/controls/Pills.hpp"

#include <cstdio>

#include "kit/controls/Chips.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/KitLook.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

View SectionLabel::body(Ctx&) const {
  std::vector<View> items{Text(title).font(Font::system(10, Font::medium)).foregroundColor(Palette::faintInk)};
  if (count) {
    // 32 bytes are enough for the longest 64-bit value: 19 digits, a minus sign and the closing
    // zero.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*count));
    items.push_back(Text(buf).font(Font::system(10, Font::semibold)).monospacedDigit().foregroundColor(Palette::faintInk));
  }
  // The spacer takes the free width, so the title and count stay left and the trailing view sits
  // at the right edge.
  items.push_back(Spacer());
  items.push_back(trailing ? trailing() : EmptyView());
  return HStack(VAlign::center, 6, std::move(items)).frame(FrameSpec().maxWidth(infinity).minHeight(16).maxHeight(16));
}

// While the button is on, hovering leaves the icon's colour alone; the pointer changes it when the
// button is off.
Color ControlButton::iconColour(bool hovering) const {
  if (isOn) return onTint ? *onTint : Color(Palette::strongInk);
  return hovering ? Palette::normalInk : Palette::faintInk;
}

// On without a tint shows the stronger wash, hovered or not. On with a tint relies on the coloured
// icon, so its circle appears under the pointer alone, as it does when the button is off.
std::optional<Color> ControlButton::circle(bool hovering) const {
  if (isOn && !onTint) return Color(Palette::wash14);
  if (hovering) return Color(Palette::wash055);
  return std::nullopt;
}

View ControlButton::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const bool h = hovering.get();
  const auto disc = circle(h);
  // Without a circle the ground is filled with clear rather than left out, so the label keeps the
  // same structure in both states.
  View label = View(LucideIcon{paths, icon, 1.9})
                   .foregroundColor(iconColour(h))
                   .frame(size, size)
                   .background(View(Shape::circle().fill(disc ? *disc : Palette::clear)))
                   .contentShape(Shape::circle());
  View b = Button(label, action).buttonStyle(NoPressStyle{});
  return kitHover(b.animation(kitlook::stateAnimation(reduce), h), true, false, [hovering](bool in) { hovering.set(in); });
}

namespace {

// The pills are chips 24 points high on a rounded rectangle of radius 12; the button style
// lays the ground, so it can follow the pointer.
constexpr ChipStyle kKitPillChipStyle{24, 10, 10, 12};

// A pill's label: its line icon, if any, then its title; drawn in the style's ink.
struct PillLabel {
  std::string title;
  std::optional<std::vector<std::string>> glyph;
  View body(Ctx&) const {
    std::vector<View> items;
    if (glyph) items.push_back(View(LucideIcon{*glyph, 12, 1.9}));
    items.push_back(Text(title).font(Font::system(10.5, Font::semibold)).lineLimit(1));
    return kitChip(HStack(VAlign::center, 5, std::move(items)), kKitPillChipStyle, std::nullopt);
  }
};

// A view of its own because hover needs ctx.state, and PillStyle::makeBody is given no Ctx.
struct PillBody {
  View label;
  bool pressed = false;
  Color ink, fill, hoverFill;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    const bool enabled = ctx.env(env::isEnabled);
    auto hover = kitHaptics(ctx).hover;
    const Shape ground = kKitPillChipStyle.shape();
    View v = label.foregroundColor(ink)
                 .background(View(ground.fill(hovering.get() && enabled ? hoverFill : fill)))
                 .contentShape(ground)
                 .scaleEffect(pressed ? 0.97 : 1)
                 .animation(kitlook::stateAnimation(reduce), hovering.get())
                 .animation(kitlook::stateAnimation(reduce), pressed);
    return kitHover(v, true, false, [hovering, hover, enabled](bool in) {
      // The haptic plays on the change from outside to inside, so it must be tested before the
      // state is set. The state is stored for a disabled pill too; the fill above checks enabled
      // separately.
      if (in && !hovering.get() && enabled && hover) hover();
      hovering.set(in);
    });
  }
};

struct PillStyle {
  Color ink, fill, hoverFill;
  View makeBody(const ButtonConfiguration& c) const { return PillBody{c.label, c.isPressed, ink, fill, hoverFill}; }
};

View pill(const std::string& title, const std::optional<std::vector<std::string>>& glyph,
          const std::optional<std::string>& help, bool disabled, const std::function<void()>& action, PillStyle style) {
  View v = Button(View(PillLabel{title, glyph}), action)
               .buttonStyle(style)
               .accessibilityLabel(title)
               .disabled(disabled)
               .opacity(disabled ? 0.45 : 1);
  if (help) v = v.help(*help);
  return v;
}

}  // namespace

View chipBackground(const View& v, bool selected) {
  const View on = v.background(Shape::capsule().fill(selected ? Palette::fillSoft : Palette::wash055));
  if (!selected) return on;
  // The bar is 2 points high and raised 1.5 from the bottom edge; it takes no hits, so a click on
  // it reaches the chip.
  return on.overlay(Shape::capsule().fill(Palette::amber).frame(12, 2).offset(0, -1.5).allowsHitTesting(false),
                    Alignment::bottom());
}

View AmberPill::body(Ctx&) const {
  return pill(title, glyph, help, disabled, action, PillStyle{Palette::amberInk, Palette::amber, Palette::lightAmber});
}

View QuietPill::body(Ctx&) const {
  return pill(title, std::nullopt, help, disabled, action,
              PillStyle{Palette::normalInk, Palette::clear, Palette::wash055});
}

}  // namespace halvo
