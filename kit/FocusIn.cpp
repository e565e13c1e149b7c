/*
 * Brings content in by moving opacity, blur, and scale with offset from start values to rest, each
 * switched by its own flag. The focusIn helpers wrap a view in FocusInEffect, whose body sets the
 * flags on appearing, under separate springs or at once when the hold is recent. FocusOutEffect
 * keeps no state and follows its two fields.
 */
#include "kit/FocusIn.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace halvo {

using namespace ui;

double FocusIn::baseDelay(Change c) {
  switch (c) {
    case Change::first: return 0;
    case Change::growing: return 0.06;
    case Change::shrinking: return 0.03;
  }
  return 0;
}

// Item 3 of a growing list waits 0.06 + 3 * 0.026 = 0.138 s; a negative index counts as 0.
double FocusIn::delay(int index, Change change) { return baseDelay(change) + std::max(index, 0) * 0.026; }

View FocusInEffect::body(Ctx& ctx, View content) const {
  auto held = ctx.state<bool>("held", false);
  auto visible = ctx.state<bool>("visible", false);
  auto focused = ctx.state<bool>("focused", false);
  auto settled = ctx.state<bool>("settled", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const auto heldAt = ctx.env(kitenv::focusInHeldAt);

  const bool h = held.get();
  // Once held, the start values equal the final ones, so nothing is left to move. Reduced motion
  // removes the starting blur but keeps scale and offset.
  const double baseOpacity = h ? 1 : 0, baseBlur = h || reduce ? 0 : 9, baseScale = h ? 1 : scale,
               baseOffset = h ? 0 : lift;
  auto clock = &ctx.clock();
  // Each property settles on its own spring: every effect sits inside an animation scope
  // keyed to the one state that switches it, so the three writes of the entrance (one
  // update) do not all move on whichever was written last.
  const double d = reduce || !std::isfinite(delay) || delay < 0 ? 0 : delay;
  // Under reduced motion the three effects share this spring and d is 0, so they move together.
  const auto quick = Animation::spring(0.16, 1.0);
  const auto fade = (reduce ? quick : Animation::spring(0.113, 1.2)).delayed(d);
  const auto clear = (reduce ? quick : Animation::spring(0.085, 2.7)).delayed(d);
  const auto settle = (reduce ? quick : Animation::spring(spring.response, spring.damping)).delayed(d);
  return content.compositingGroup()
      .opacity(visible.get() ? 1 : baseOpacity)
      .animation(fade, visible.get())
      .blur(focused.get() ? 0 : baseBlur)
      .animation(clear, focused.get())
      .scaleEffect(settled.get() ? 1 : baseScale)
      .offset(0, settled.get() ? 0 : baseOffset)
      .animation(settle, settled.get())
      .onAppear([=] {
        if (heldAt) {
          const double since = std::chrono::duration<double>(clock->wallNow() - *heldAt).count();
          // A hold time later than the clock gives a negative age and also counts as recent.
          if (since < 0.6) {
            withoutAnimation([&] {
              held.set(true);
              visible.set(true);
              focused.set(true);
              settled.set(true);
            });
            return;
          }
        }
        // The flags stay true afterwards, so appearing again with the same state does not replay
        // the entrance.
        withAnimation(fade, [&] { visible.set(true); });
        withAnimation(clear, [&] { focused.set(true); });
        withAnimation(settle, [&] { settled.set(true); });
      });
}

View FocusOutEffect::body(Ctx&, View content) const {
  return content.opacity(gone ? 0 : 1).blur(gone && !reduceMotion ? 7 : 0).scaleEffect(gone ? 0.965 : 1);
}

View focusIn(const View& v, int index, FocusIn::Change change) {
  // The negative lift starts the content 3 points above its place.
  return v.modifier(FocusInEffect{FocusIn::delay(index, change), -3, 0.965, SpringConfig::standard()});
}

View focusIn(const View& v, double delay, double lift, double scale, SpringConfig spring) {
  return v.modifier(FocusInEffect{delay, lift, scale, spring});
}

}  // namespace halvo
