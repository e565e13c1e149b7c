/*
 * Draws a widget's card and the marks shown on it while a page is arranged. A card stacks its
 * ground under its face and clips both to the same corners; the ground turns into paint only then,
 * against the current look. Controls inside a face report their presses through a claim taken from
 * the environment. The jiggle wraps content in a loop timeline and turns loop time into an angle.
 */
#include "kit/views/WidgetCard.hpp"

#include <cmath>

#include "kit/Glyph.hpp"
#include "kit/Keyframes.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/controls/PressStyle.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
PaletteColor rgb(double r, double g, double b) { return {r / 255.0, g / 255.0, b / 255.0, 1}; }

// One half swing, from -0.55 to 0.55 degrees with an ease at both ends. WidgetJiggle::angle plays
// it forwards and then backwards.
const KeyframeTrack& jiggleTrack() {
  static const KeyframeTrack track({{0, -0.55}, {1, 0.55}}, CubicBezier{0.42, 0, 0.58, 1});
  return track;
}
}  // namespace

View WidgetOwnTap::body(Ctx& ctx, const View& content) const {
  auto claim = ctx.env(kitenv::widgetPressClaim);
  if (!claim) return content;
  auto down = ctx.object<bool>("down", [] { return new bool(false); });
  DragGesture follow;
  follow.minimumDistance = 0;
  follow.simultaneous = true;
  // onChanged can run many times during one press, so the flag lets just the first call reach the
  // claim. onEnded clears it, ready for the next press.
  follow.onChanged = [down, claim](const DragValue&) {
    if (*down) return;
    *down = true;
    (*claim)();
  };
  follow.onEnded = [down](const DragValue&) { *down = false; };
  return content.onDrag(follow);
}

const WidgetGround& WidgetGround::standard() {
  static const WidgetGround ground{LookColor{rgb(20, 20, 22), Palette::glassWhite075, Palette::hairline}};
  return ground;
}

WidgetGround WidgetGround::gradient(const std::vector<PaletteColor>& colors) {
  std::vector<Color> inks(colors.begin(), colors.end());
  return WidgetGround{LinearGradient{Gradient::of(std::move(inks)), UnitPoint::top(), UnitPoint::bottom()}};
}

const std::vector<PaletteColor>& WidgetGround::dayPalette() {
  static const std::vector<PaletteColor> day(Palette::weatherBlues.begin(), Palette::weatherBlues.end());
  return day;
}

const std::vector<PaletteColor>& WidgetGround::nightPalette() {
  static const std::vector<PaletteColor> night(Palette::weatherNavies.begin(), Palette::weatherNavies.end());
  return night;
}

bool WidgetGround::dayByHour(int hour) { return hour >= 6 && hour <= 18; }

Paint WidgetGround::paint(const LookStyle& look) const {
  if (const auto* c = std::get_if<LookColor>(&style)) return Color(look.resolve(*c));
  return std::get<LinearGradient>(style);
}

View WidgetCard::body(Ctx& ctx) const {
  const Shape corners = Shape::roundedRect(radius, true);
  std::vector<View> layers;
  // The ground must be pushed before the face, or it would cover it. Hiding it leaves the face
  // clipped all the same.
  if (!groundHidden) layers.push_back(corners.fill(ground.paint(ctx.env(kitenv::lookStyle))));
  layers.push_back(face);
  return ZStack(std::move(layers)).clipShape(corners);
}

Path WidgetGripMark::arc(Rect r) {
  // In a 26-point square u is 1: the arc runs from (21.5, 9.5) to (9.5, 21.5), and half the
  // 3.4-point stroke takes its edge out to 23.2.
  const double u = std::min(r.width(), r.height()) / 26;
  Path p;
  p.arc({r.minX() + 9.5 * u, r.minY() + 9.5 * u}, 12 * u, Angle{0}, Angle{M_PI / 2});
  return p;
}

View WidgetGripMark::body(Ctx& ctx) const {
  const bool reduce = ctx.env(ui::env::reduceMotion);
  const PaletteColor ink = lit ? Palette::ink : Palette::ink.opacity(0.92);
  StrokeStyle st;
  st.lineWidth = 3.4;
  st.cap = LineCap::round;
  st.join = LineJoin::miter;
  st.miterLimit = 10;
  // The scale is also the value the animation watches, so a change of lit springs the mark between
  // 1 and 1.25 while the outer frame stays 30 points.
  const double s = scale(lit);
  return Shape::custom([](Rect r) { return arc(r); })
      .stroke(Color(ink), st)
      .frame(26, 26)
      .shadow(Color(Palette::black65), 1, 0, 1)
      .scaleEffect(s)
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), s)
      .frame(30, 30)
      .accessibilityHidden();
}

View WidgetRemoveBadge::body(Ctx&) const {
  View minus = glyphs::view(Glyph::minus, 12 * 0.7 * glyphs::sizeFactor(Glyph::minus), Font::semibold, 12)
                   .frame(12, 12)
                   .foregroundColor(Palette::ink)
                   .accessibilityHidden();
  View mark = ZStack({Shape::circle().fill(Color(rgb(72, 72, 74))).shadow(Color(Palette::black50), 3, 0, 2), minus})
                  .frame(22, 22)
                  .contentShape(Shape::circle());
  return Button(mark, action).buttonStyle(PressStyle{0.94}).accessibilityLabel(label).help(label);
}

double WidgetJiggle::angle(std::optional<double> t, double delay) {
  if (!t || !std::isfinite(*t)) return 0;
  // Counts half swings of 0.26 seconds. With no delay, t = 0.26 gives k = 1 and f = 0, an odd
  // swing read backwards from 0.55; the next even one starts at -0.55, so the ends meet without a
  // jump. Before the delay has passed p is negative: floor still keeps f within 0 to 1, and fabs
  // keeps the parity test right.
  const double p = (*t - delay) / 0.26;
  const double k = std::floor(p);
  const double f = p - k;
  const bool even = std::fmod(std::fabs(k), 2.0) < 0.5;
  return jiggleTrack().value(even ? f : 1 - f);
}

View WidgetJiggle::body(Ctx&, const View& content) const {
  // The closure holds copies of the delay and content, not this, so it does not depend on the
  // modifier's lifetime.
  const double d = delay;
  auto c = content;
  return View(LoopTimeline{LoopClock::Kind::decorative, editing, true, [c, d](std::optional<double> t) {
                             return c.rotationEffect(Angle::degrees(angle(t, d)));
                           }});
}

}  // namespace halvo
