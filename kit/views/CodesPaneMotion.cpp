/*
 * Gives a pane its arrival and removal looks and joins them in a swap keyed by a string. The
 * arrival runs from the pane's own state once it appears, so the swap's transition does nothing on
 * insertion and only folds the old pane away.
 */
#include "kit/views/CodesPaneMotion.hpp"

#include <cmath>

#include "kit/Keyframes.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

View CodesPaneArrival::body(Ctx& ctx, View content) const {
  auto done = ctx.state<bool>("arrived", arrived);
  const bool reduce = ctx.env(env::reduceMotion);
  const bool shown = done.get() || reduce;
  // A negative, infinite or NaN delay counts as no delay, so the curve is never given an unusable
  // wait.
  const double wait = std::isfinite(delay) && delay > 0 ? delay : 0;
  const auto arrive = Animation::curve(0.2, 0.7, 0.2, 1.0, 0.3).delayed(wait);
  return content.compositingGroup()
      .opacity(shown ? 1 : 0)
      .blur(shown ? 0 : 9)
      .scaleEffect(shown ? 1 : 0.985, UnitPoint::top())
      .animation(reduce ? std::optional<Animation>() : std::optional(arrive), done.get())
      .onAppear([done, reduce, arrive] {
        if (reduce || done.get()) return;
        withAnimation(arrive, [&] { done.set(true); });
      });
}

View CodesPaneLeaving::body(Ctx&, View content) const {
  // The fade wraps the blur, so a pane already invisible is never blurred.
  return content.compositingGroup()
      .blur(gone ? 5 : 0)
      .opacity(gone ? 0 : 1)
      .frame(std::nullopt, gone ? std::optional(0.0) : std::nullopt, Alignment::top())
      .allowsHitTesting(!gone);
}

Animation codesPaneExit(bool reduce) { return TimedCurves::preset(6).animation(reduce); }

Transition codesLeavingTransition(bool reduce) {
  if (reduce) return Transition::identity();
  return Transition::modifier(CodesPaneLeaving{true}, CodesPaneLeaving{false}).animation(codesPaneExit(false));
}

View CodesPaneSwap::body(Ctx& ctx) const {
  // Still false while the first pane is built, so that pane starts as arrived. Once the swap has
  // appeared it is true, and a pane under a new key starts hidden and plays its arrival; the first
  // pane's own state was already seeded and stays arrived.
  auto opened = ctx.state<bool>("opened", false);
  const bool reduce = ctx.env(env::reduceMotion);
  return ZStack(Alignment::top(),
                {pane.modifier(CodesPaneArrival{0.07, !opened.get()})
                     .id(ViewId("pane." + key))
                     .transition(Transition::asymmetric(Transition::identity(), codesLeavingTransition(reduce)))})
      .animation(codesPaneExit(reduce), key)
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::top()))
      .onAppear([opened] { opened.set(true); });
}

}  // namespace halvo
