#include "kit/controls/Gauges.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/controls/KitHover.hpp"
#include "kit/controls/KitLook.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Clock.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

using platform::kSecondsFrom1970To2001;

struct CapButtonBody {
  View label;
  bool pressed = false;
  double radius = 7;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    auto hover = kitHaptics(ctx).hover;
    const bool lit = hovering.get() || pressed;
    View v = label.background(Shape::roundedRect(radius).fill(lit ? Palette::fillSoft : Palette::wash055))
                 .offset(0, pressed ? 1 : 0)
                 .animation(kitlook::stateAnimation(reduce), hovering.get())
                 .animation(kitlook::stateAnimation(reduce), pressed);
    return kitHover(v, true, false, [hovering, hover](bool in) {
      if (in && !hovering.get() && hover) hover();
      hovering.set(in);
    });
  }
};

}  // namespace

double referenceSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count() - kSecondsFrom1970To2001;
}

View CapButtonStyle::makeBody(const ButtonConfiguration& c) const { return CapButtonBody{c.label, c.isPressed, radius}; }

View capIconButton(std::vector<std::string> paths, double size, double weight, Size frame, std::function<void()> action,
                   std::string label) {
  return Button(View(LucideIcon{std::move(paths), size, weight}).foregroundColor(Palette::normalInk)
                    .frame(frame.width, frame.height)
                    .contentShape(Shape::rect()),
                std::move(action))
      .buttonStyle(CapButtonStyle{7})
      .accessibilityLabel(std::move(label));
}

PaletteColor StatusDot::colour(Kind k) {
  switch (k) {
    case Kind::running: return Palette::statusGreen;
    case Kind::waiting: return Palette::amber;
    case Kind::alert: return Palette::statusRed;
    case Kind::idle: return Palette::faintInk;
  }
  return Palette::faintInk;
}

double StatusDot::breath(double t) { return 0.4 + 0.6 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * t / period)); }

View StatusDot::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const bool pulses = kind == Kind::waiting && !reduce;
  const Kind k = kind;
  const double s = size;
  return TimelineView(TimelineSchedule::animation(30, !pulses), [k, s, pulses](double unixNow) {
    const double a = pulses ? breath(unixNow - kSecondsFrom1970To2001) : 1;
    return View(Shape::circle().fill(colour(k))).frame(s, s).opacity(a);
  });
}

double SlotGauge::fillWidth(double fraction, double width) {
  const double f = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
  return f > 0.005 ? std::max(f * width, 3.5) : 0;
}

View SlotGauge::body(Ctx&) const {
  const double f = fraction;
  const PaletteColor t = tint;
  View bar = GeometryReader([f, t](const GeometryProxy& g) -> View {
               const double w = fillWidth(f, g.size.width);
               return ZStack(Alignment::leading(),
                             {View(Shape::capsule().fill(Palette::wash09)),
                              View(Shape::capsule().fill(t)).frame(w, 3.5).opacity(w > 0 ? 1 : 0)})
                   .frame(g.size.width, 3.5)
                   .frame(g.size.width, g.size.height)
                   .animation(Animation::easeOut(0.5), w);
             }).frame(std::nullopt, 6);
  if (!showsTicks) return bar;
  return VStack(HAlign::center, 4, {bar, View(TickScale{5}).frame(std::nullopt, 3)});
}

View TickScale::body(Ctx&) const {
  const std::int64_t n = count;
  return Canvas([n](GraphicsContext& g, Size s) {
    if (n < 2) {
      // One line stands at the leading edge; none or fewer draw nothing.
      if (n == 1) {
        Path p;
        p.move({0, 0});
        p.line({0, s.height});
        g.stroke(p, Color(Palette::fillSoft), StrokeStyle{1, LineCap::butt, LineJoin::miter, 10, {}, 0});
      }
      return;
    }
    const double d = s.width / double(n - 1);
    Path p;
    for (std::int64_t i = 0; i < n; ++i) {
      p.move({double(i) * d, 0});
      p.line({double(i) * d, s.height});
    }
    g.stroke(p, Color(Palette::fillSoft), StrokeStyle{1, LineCap::butt, LineJoin::miter, 10, {}, 0});
  });
}

View washBackground(const View& v, bool lit, double radius) {
  return v.background(Shape::roundedRect(radius).fill(lit ? Palette::wash06 : Palette::wash04));
}

View hairlineCard(const View& v, double radius) {
  return v.background(Shape::roundedRect(radius).fill(Palette::wash03))
      .overlay(Shape::roundedRect(radius).strokeBorder(Palette::wash085, 1));
}

}  // namespace halvo
