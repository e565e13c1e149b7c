/*
 * Routes pointer changes to a control's callback from one of two sources, the bus in the
 * environment or the view's own hover, and plays a tick on entering. For a bus, RegionState
 * outlives each body run and turns published points into enter and leave events. Both haptics
 * share one time stamp, and the hooks decide whether anything plays.
 */
#include "kit/controls/KitHover.hpp"

#include <limits>

namespace halvo {

namespace {
// Starts at minus infinity so that the first hover tick passes the gap check at any clock value.
double& last() {
  static double t = -std::numeric_limits<double>::infinity();
  return t;
}
bool hapticsOn() { return !KitHooks::hoverHapticsEnabled || KitHooks::hoverHapticsEnabled(); }
double nowSeconds() { return KitHooks::now ? KitHooks::now() : 0; }

struct RegionState {
  ui::Rect frame;
  bool inside = false;
  std::function<void(bool)> onChange;
  platform::Subscription subscription;
  std::shared_ptr<HoverBus> bus;
  // No point counts as outside, and only a change of side is reported, so moves within the frame
  // stay silent.
  void receive(const std::optional<ui::Point>& p) {
    const bool now = p && frame.contains(*p);
    if (now == inside) return;
    inside = now;
    if (onChange) onChange(now);
  }
};

struct HoverRegion {
  std::shared_ptr<HoverBus> bus;
  std::function<void(bool)> onChange;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const {
    auto state = ctx.object<RegionState>("region", [] { return new RegionState(); });
    // Refreshed on every body run, so a subscription made earlier calls the newest callback.
    state->onChange = onChange;
    if (state->bus != bus) {
      state->bus = bus;
      // The state owns the subscription, so a strong capture here would form a cycle that keeps
      // both alive.
      std::weak_ptr<RegionState> weak = state;
      state->subscription = bus ? bus->location.subscribe([weak](const std::optional<ui::Point>& p) {
        if (auto s = weak.lock()) s->receive(p);
      })
                                : platform::Subscription();
    }
    return content.onFrame([state](ui::Rect global) { state->frame = global; }).onDisappear([state] {
      state->subscription = {};
      state->bus.reset();
      if (state->inside) {
        state->inside = false;
        if (state->onChange) state->onChange(false);
      }
    });
  }
};
}  // namespace

namespace Haptics {
double lastHapticAt() { return last(); }

void playHover() {
  if (!hapticsOn()) return;
  const double now = nowSeconds();
  // With a gap of 0.06, a tick at 10.00 silences one at 10.05 but not one at 10.07.
  if (!(now - last() > gap)) return;
  last() = now;
  if (KitHooks::perform) KitHooks::perform(false);
}

void playCommit() {
  if (!hapticsOn()) return;
  // A commit skips the gap check but still stamps the time, so a hover tick right after it is
  // dropped.
  last() = nowSeconds();
  if (KitHooks::perform) KitHooks::perform(true);
}

KitHaptics defaults() {
  if (KitHooks::appIsLive && KitHooks::appIsLive()) return {playHover, playCommit};
  return {[] {}, [] {}};
}

void resetForTesting() { last() = -std::numeric_limits<double>::infinity(); }
}  // namespace Haptics

KitHaptics kitHaptics(const ui::Ctx& ctx) {
  if (const auto& set = ctx.env(kitenv::kitHaptics)) return *set;
  return Haptics::defaults();
}

ui::View hoverRegion(const ui::View& content, std::shared_ptr<HoverBus> bus, std::function<void(bool)> onChange) {
  return content.modifier(HoverRegion{std::move(bus), std::move(onChange)});
}

namespace {
struct KitHoverModifier {
  bool enabled = true, ticks = true;
  std::function<void(bool)> onChange;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const {
    const KitHaptics haptics = kitHaptics(ctx);
    auto handler = [enabled = enabled, ticks = ticks, onChange = onChange, hover = haptics.hover](bool h) {
      // Only the tick depends on enabled and ticks; onChange hears of every change.
      if (h && enabled && ticks && hover) hover();
      if (onChange) onChange(h);
    };
    if (auto bus = ctx.env(kitenv::kitHoverBus)) return hoverRegion(content, bus, handler);
    return content.onHover(handler);
  }
};
}  // namespace

ui::View kitHover(const ui::View& content, bool enabled, bool ticks, std::function<void(bool)> onChange) {
  return content.modifier(KitHoverModifier{enabled, ticks, std::move(onChange)});
}

}  // namespace halvo
