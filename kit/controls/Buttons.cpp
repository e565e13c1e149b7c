/*
 * Builds the kit's buttons, the hover and focus decorations around them, and a busy spinner. A
 * button's body assembles a face, gives it a content shape and wraps it in a Button with a press
 * style. IconButton and BackButton get their hover wash from HoverFill, whereas GlyphButton and
 * LinkButton hold their own hovering state to change the ink. BusySpinner takes no input and
 * derives its angle from the time its loop hands it.
 */
#include "kit/controls/Buttons.hpp"

#include <cmath>

#include "kit/LoopTimeline.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"

namespace halvo {

using namespace ui;

View HoverFill::body(Ctx& ctx, const View& content) const {
  auto hovering = ctx.state("hovering", false);
  const bool enabled = ctx.env(env::isEnabled);
  // With no rest fill the resting colour is the hover colour at zero opacity, so the animation
  // fades it in without passing through another hue. A disabled view shows its rest colour even
  // under the pointer.
  PaletteColor c = hovering.get() && enabled ? hover : (rest ? *rest : hover.opacity(0));
  return kitHover(content.background(shape.fill(c)), enabled, true, [hovering](bool h) { hovering.set(h); })
      .animation(controlSpring(ctx.env(env::reduceMotion)), hovering.get());
}

View FocusOutline::body(Ctx&) const {
  return View(shape.inset(-3).stroke(Palette::buttonWhite70, StrokeStyle{2, LineCap::butt, LineJoin::miter, 10, {}, 0}))
      .allowsHitTesting(false);
}

View FocusRing::body(Ctx& ctx, const View& content) const {
  if (!ctx.env(kitenv::isFocused)) return content;
  return content.overlay(View(FocusOutline{shape}));
}

std::optional<IconButton::Size> IconButton::sizeFrom(double raw) {
  // Only an exact match counts: a fraction or an unlisted number gives no size. The enumerator's
  // value doubles as the side length in body().
  for (Size s : allSizes)
    if (static_cast<double>(static_cast<int>(s)) == raw) return s;
  return std::nullopt;
}

View IconButton::body(Ctx&) const {
  const double side = diameter.value_or(static_cast<int>(size));
  // The glyph is decoration: the circle takes the clicks.
  View face = glyphs::box(glyph, glyphSize, weight).allowsHitTesting(false).foregroundColor(ink).frame(side, side);
  if (restFill) face = face.background(Shape::circle().fill(*restFill));
  // The wash follows the pointer over the whole circle, not only the glyph it ignores.
  face = face.contentShape(Shape::circle())
             .modifier(HoverFill{Shape::circle(), std::nullopt, washInk})
             .contentShape(Shape::circle())
             .modifier(FocusRing{Shape::circle()});
  // When pressedAt is set it replaces action; the two are not both called.
  return (pressedAt ? Button(face, pressedAt) : Button(face, action))
      .buttonStyle(PressStyle{0.94})
      .help(label)
      .accessibilityLabel(label);
}

View GlyphButton::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  // By default the glyph is drawn at 0.7 of its box, adjusted by its own factor: a box of 20 with
  // factor 1 gives 14.
  const double points = glyphPoints.value_or(glyphSize * 0.7 * glyphs::sizeFactor(glyph));
  View drawn = face ? *face : glyphs::view(glyph, points, weight, glyphSize);
  View shown = drawn.frame(glyphSize, glyphSize)
                   .accessibilityHidden()
                   .foregroundColor(hoverInk && hovering.get() ? *hoverInk : ink)
                   .frame(side, height.value_or(side))
                   .contentShape(shape);
  View button = pressScale ? Button(shown, action).buttonStyle(PressStyle{*pressScale})
                           : Button(shown, action).buttonStyle(NoPressStyle{});
  // Hover is tracked only when there is a hover ink to show.
  if (hoverInk) button = kitHover(button, true, true, [hovering](bool h) { hovering.set(h); });
  if (padding) button = button.padding(*padding);
  // An unset help text falls back on the label, while an empty one means no tooltip at all.
  if (!help) button = button.help(label);
  else if (!help->empty()) button = button.help(*help);
  if (!label.empty()) button = button.accessibilityLabel(label);
  return button;
}

View LinkButton::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  std::vector<View> row;
  if (glyph) row.push_back(glyphs::box(*glyph, 14, Font::medium));
  HalvoType style = HalvoType::detailMedium;
  // The style's own ink is cleared so that the row's foreground colour, which changes on hover,
  // decides the text's colour too.
  style.ink.reset();
  row.push_back(halvoType(Text(title), style));
  View label = HStack(VAlign::center, 6, row)
                   .foregroundColor(hovering.get() ? Palette::ink : Palette::inkSecondary)
                   .padding(EdgeInsets{6, 4, 6, 4})
                   .contentShape(Shape::roundedRect(8));
  return kitHover(Button(label, action).buttonStyle(PressStyle{0.94}), true, true,
                  [hovering](bool h) { hovering.set(h); })
      .animation(controlSpring(ctx.env(env::reduceMotion)), hovering.get());
}

View BackButton::body(Ctx&) const {
  View label = HStack(VAlign::center, 3,
                      {glyphs::view(Glyph::chevronLeft, 9.8, Font::semibold, 14).frame(14, 14).accessibilityHidden(),
                       halvoType(Text(title), HalvoType::faceTitle)})
                   .foregroundColor(Palette::ink)
                   .padding(EdgeInsets{0, 6, 0, 10})
                   .frame(std::nullopt, 26)
                   .modifier(HoverFill{Shape::capsule(), Palette::hairline, Palette::fill})
                   .contentShape(Shape::capsule());
  return Button(label, action).buttonStyle(PressStyle{0.94}).accessibilityLabel("Back to " + title);
}

View BusySpinner::body(Ctx&) const {
  const PaletteColor c = ink;
  const StrokeStyle line{2, LineCap::butt, LineJoin::miter, 10, {}, 0};
  return View(LoopTimeline{LoopClock::Kind::progress, true, isVisible,
                           [c, line](std::optional<double> t) {
                             // Without a time from the loop the arc rests at this angle, which is
                             // also where each turn begins.
                             double turn = -135;
                             if (t) {
                               // One turn takes 0.7 of the loop's time. At 0.875, x is 1.25, its
                               // fraction 0.25, and the angle 90 - 135 = -45.
                               const double x = *t / 0.7;
                               turn = (x - std::floor(x)) * 360 - 135;
                             }
                             // A faint full ring lies under a quarter arc. Its opacity is a share
                             // of the ink's own alpha, so translucent ink keeps the same contrast.
                             // The inset of 1 keeps the line, 2 wide, within the frame.
                             return ZStack({View(Shape::circle().inset(1).stroke(c.opacity(c.a * 0.35), line)),
                                            View(Shape::circle().inset(1).trim(0, 0.25).stroke(c, line))
                                                .rotationEffect(Angle::degrees(turn))});
                           }})
      .frame(diameter, diameter)
      .accessibilityHidden();
}

}  // namespace halvo
