/*
 * Wraps or draws small widget parts, three of which hang on state kept between body calls: the
 * travel of a press, the pop of a tick, and whether a watch is running. Gesture, change and mount
 * callbacks update that state, and a later body or callback acts on it. The swap-out look depends
 * on its two flags alone.
 */
#include "widgets/kit/WidgetTick.hpp"

#include <cmath>
#include <memory>

#include "kit/LoopTimeline.hpp"
#include "kit/style/Palette.hpp"
#include "notch/NotchViewModel.hpp"
#include "ui/Animation.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
Animation springOr(bool reduce, double response, double damping) {
  return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(response, damping);
}
}  // namespace

// The drag has no minimum distance so it can follow small moves from the press on, and the long
// press reads what it recorded. The farthest point counts, so moving 12 points out and back still
// refuses; a move of 6 by 8 is exactly 10 and passes.
View WidgetHoldEdits::body(Ctx& ctx, const View& content) const {
  auto vm = ctx.envObjectPtr<NotchViewModel>();
  // The farthest the pointer went from where the press began; below 0 between presses.
  auto travel = ctx.object<double>("travel", [] { return new double(-1); });
  DragGesture follow;
  follow.minimumDistance = 0;
  follow.simultaneous = true;
  follow.onChanged = [travel](const DragValue& v) {
    if (*travel < 0) *travel = 0;
    const double d = std::hypot(v.translation.width, v.translation.height);
    if (std::isfinite(d) && d > *travel) *travel = d;
  };
  follow.onEnded = [travel](const DragValue&) { *travel = -1; };
  std::weak_ptr<NotchViewModel> weak = vm;
  return content.onDrag(follow).onLongPress(kHold, [weak, travel] {
    auto v = weak.lock();
    if (!v || *travel > kMaxTravel || v->arranging()) return;
    v->setArranging(true);
  });
}

// Ticking runs in two steps: the change callback sets `popped` to false without animation, then
// the next body draws at 0.6 and posts the spring back to 1. `popped` starts true, so a row
// already done when first shown doesn't pop.
View WidgetTick::body(Ctx& ctx) const {
  const bool reduce = ctx.env(ui::env::reduceMotion);
  auto popped = ctx.state("popped", true);
  if (!popped.get())
    ctx.post([popped, reduce] { withAnimation(springOr(reduce, 0.46, 0.56), [&] { popped.set(true); }); });
  const PaletteColor grey = Palette::inkMuted42;
  const PaletteColor blue = Palette::blue;
  const Animation fade = springOr(reduce, 0.3, 0.84);
  StrokeStyle ring;
  ring.lineWidth = 1.5;
  View open = Shape::circle().strokeBorder(Color(grey), ring).opacity(done ? 0 : 1).animation(fade, done);
  View dot = Shape::circle().inset(3).fill(Color(blue)).opacity(done ? 1 : 0).animation(fade, done);
  // At 17 points it reaches 1.5 past each side of the 14-point frame, which is the ring's own
  // width, while the layout size stays 14.
  View outer = Shape::circle().strokeBorder(Color(blue), ring).frame(17, 17).opacity(done ? 1 : 0).animation(fade, done);
  return ZStack({open, dot, outer})
      .frame(14, 14)
      .scaleEffect(popped.get() ? 1.0 : kPopScale)
      .onChange(done, std::function<void(const bool&, const bool&)>([popped, reduce](const bool&, const bool& now) {
                  if (now && !reduce) withoutAnimation([&] { popped.set(false); });
                }))
      .accessibilityHidden();
}

View FaceSwapOut::body(Ctx&, const View& content) const {
  return content.opacity(gone ? 0 : 1)
      .blur(gone && !reduceMotion ? 7 : 0)
      .scaleEffect(gone ? 0.98 : 1.0, UnitPoint::topLeading());
}

Transition FaceSwapOut::transition(bool reduceMotion) {
  return Transition::asymmetric(Transition::identity(),
                                Transition::modifier(FaceSwapOut{true, reduceMotion}, FaceSwapOut{false, reduceMotion}));
}

namespace {
// The destructor covers a box that goes away while still watching; after a disappearance
// `watching` is already false, so `stop` isn't run twice.
struct WatchBox {
  bool onScreen = false, watching = false;
  std::function<void()> stop;
  ~WatchBox() {
    if (watching && stop) stop();
  }
};
}  // namespace

View GlanceWatch::body(Ctx& ctx, const View& content) const {
  const bool visible = ctx.env(kitenv::loopsVisible);
  auto box = ctx.object<WatchBox>("watch", [] { return new WatchBox(); });
  // Refreshed on each body so the destructor runs the latest `stop`.
  box->stop = stop;
  // Mounting on a hidden page changes nothing; showing the page then starts, and disappearing
  // stops. The early return keeps the two alternating, and the flag is set before the call so a
  // nested call sees it.
  auto reconcile = [box, start = start, stop = stop](bool seen) {
    const bool wanted = box->onScreen && seen;
    if (wanted == box->watching) return;
    box->watching = wanted;
    if (wanted && start) start();
    if (!wanted && stop) stop();
  };
  return content
      .onAppear([box, reconcile, visible] {
        box->onScreen = true;
        reconcile(visible);
      })
      .onDisappear([box, reconcile] {
        box->onScreen = false;
        reconcile(false);
      })
      .onChange(visible, std::function<void(const bool&, const bool&)>([reconcile](const bool&, const bool& now) { reconcile(now); }));
}

}  // namespace halvo
