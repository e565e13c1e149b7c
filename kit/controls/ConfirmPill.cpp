#include "kit/controls/ConfirmPill.hpp"

#include <algorithm>

#include "kit/controls/Gauges.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/KitLook.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

View ConfirmPill::body(Ctx& ctx) const {
  auto armed = ctx.state("armed", false);
  // Each arming has its own number; the disarming task belongs to one of them.
  auto arming = ctx.state("arming", 0);
  const bool reduce = ctx.env(env::reduceMotion);
  const Animation anim = kitlook::stateAnimation(reduce);
  const bool on = armed.get();
  auto run = action;
  auto tap = [armed, arming, anim, run] {
    if (!armed.get()) {
      withAnimation(anim, [&] { armed.set(true); });
      arming.set(arming.get() + 1);
      return;
    }
    arming.set(arming.get() + 1);  // cancels the pending disarm
    withAnimation(anim, [&] { armed.set(false); });
    if (run) run();
  };
  const Shape ground = Shape::capsule();
  View label = Text(on ? confirmTitle : title)
                   .font(Font::system(10.5, Font::semibold))
                   .foregroundColor(on ? Palette::strongInk : Palette::statusRed)
                   .padding(Edge::horizontal, 10)
                   .frame(std::nullopt, 24)
                   .background(View(ground.fill(on ? Palette::fillSoft : Palette::wash055)))
                   .overlay(on ? ground.strokeBorder(Palette::wash085, 1) : View())
                   .overlay(on ? View(Shape::capsule().fill(Palette::statusRed)).frame(12, 2).padding(Edge::bottom, 1.5)
                               : View(),
                            Alignment::bottom())
                   .contentShape(ground);
  return Button(label, tap)
      .buttonStyle(NoPressStyle{})
      .help(on ? "Click again to confirm" : "Requires a second click to confirm")
      .task(std::pair<bool, int>(on, arming.get()), [armed, anim, on](TaskScope& t) {
        if (!on) return;
        t.after(armedFor, [armed, anim] { withAnimation(anim, [&] { armed.set(false); }); });
      });
}

LineIconButtonLook LineIconButtonLook::of(double size) {
  const double s = std::max(size, 24.0);
  return {s, std::min(0.44 * s, 13.0), s + 6};
}

namespace {

View iconButton(Ctx& ctx, const std::vector<std::string>& icon, double size, bool visible, const std::string& help,
                const std::function<void()>& action, Color hoverInk) {
  auto hovering = ctx.state("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const bool h = hovering.get();
  const auto look = LineIconButtonLook::of(size);
  View label = View(LucideIcon{icon, look.icon, 2.0})
                   .foregroundColor(h ? hoverInk : Color(Palette::normalInk))
                   .frame(look.width, look.side)
                   .contentShape(Shape::roundedRect(7));
  View b = Button(label, action).buttonStyle(CapButtonStyle{7}).opacity(visible || h ? 1 : 0.35);
  return kitHover(b.animation(kitlook::stateAnimation(reduce), h), true, false, [hovering](bool in) { hovering.set(in); })
      .help(help);
}

}  // namespace

View DestructiveIconButton::body(Ctx& ctx) const {
  return iconButton(ctx, icon, size, visible, help, action, Palette::statusRed);
}

View QuietIconButton::body(Ctx& ctx) const {
  return iconButton(ctx, icon, size, visible, help, action, Palette::strongInk);
}

}  // namespace halvo
