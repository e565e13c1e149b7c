/*
 * Lays the steps of a card over one another and moves them during a step change. The layout takes
 * its height from the child with the highest generation, so the stage already has the new step's
 * size while the old one is leaving. Both motions work alike: a pure pose function maps state
 * flags to a look, and appearing flips the flags under a spring.
 */
#include "notch/agents/QuestionStage.hpp"

#include "kit/AnimationRemoval.hpp"

namespace halvo {

using namespace ui;

Size QuestionStageLayout::sizeThatFits(ProposedSize p, const LayoutSubviews& s) const {
  if (s.empty()) return {0, 0};
  std::size_t best = 0;
  // The strict comparison keeps the earlier child on a tie. With generations 3 and 4 the second
  // child wins; a child without a value counts as 0.
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[best][StepGeneration] < s[i][StepGeneration]) best = i;
  // The width is passed on but the height is left open, so the step answers with its natural
  // height.
  const Size wanted = s[best].sizeThatFits(ProposedSize{p.width, std::nullopt});
  return {p.width ? *p.width : wanted.width, wanted.height};
}

void QuestionStageLayout::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& s) const {
  // Each child gets the full width and its own height, so a leaving step taller than the stage is
  // not squeezed; the clip in questionStage cuts it.
  for (const auto& child : s) child.place(bounds.origin, UnitPoint::topLeading(), ProposedSize{bounds.width(), std::nullopt});
}

View StepPose::body(Ctx&, View content) const {
  return content.opacity(opacity).blur(blur, false).scaleEffect(scale).offset(offset, 0).allowsHitTesting(opacity == 1);
}

Animation StepMotion::slide(bool reduceMotion) {
  return reduceMotion ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84, arriveDelay);
}
Animation StepMotion::fade(bool reduceMotion) {
  return reduceMotion ? Animation::spring(0.16, 1.0) : Animation::spring(0.30, 0.84);
}

StepPose StepArriving::pose(double direction, bool slides, bool placed, bool shown, bool reduceMotion) {
  if (!slides) return {};
  // With direction -1 the step starts at -46 and moves to 0. Place depends on placed alone,
  // opacity and blur on shown; reduced motion keeps the slide and the fade but drops the blur.
  return {placed ? 0 : direction * StepMotion::arriveOffset, 1, shown ? 1.0 : 0.0,
          shown || reduceMotion ? 0 : StepMotion::arriveBlur};
}

View StepArriving::body(Ctx& ctx, View content) const {
  auto placed = ctx.state<bool>("placed", false);
  auto shown = ctx.state<bool>("shown", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const StepPose p = pose(direction, slides, placed.get(), shown.get(), reduce);
  // The place and the look move on springs of their own, both after the same delay: the
  // look in a pose of its own inside the place's, each under its own animation.
  const Animation look = reduce ? StepMotion::fade(true) : StepMotion::fade(false).delayed(StepMotion::arriveDelay);
  View looked = content.modifier(StepPose{0, 1, p.opacity, p.blur}).animation(look, shown.get());
  View placedView = looked.modifier(StepPose{p.offset, p.scale, 1, 0}).animation(StepMotion::slide(reduce), placed.get());
  const bool animated = slides;
  return placedView.onAppear([placed, shown, animated] {
    if (animated) {
      placed.set(true);
      shown.set(true);
      return;
    }
    // A step that does not slide is at rest already, but its flags are still set. If slides later
    // turns true on the same view, it stays put instead of starting an arrival.
    withoutAnimation([&] {
      placed.set(true);
      shown.set(true);
    });
  });
}

StepPose StepLeaving::pose(double direction, bool gone, bool reduceMotion) {
  if (!gone) return {};
  // The sign is opposite to the arrival's: with direction 1 the new step comes from +46 while this
  // one goes to -42.
  return {direction * -StepMotion::leaveOffset, StepMotion::leaveScale, 0, reduceMotion ? 0 : StepMotion::leaveBlur};
}

View StepLeaving::body(Ctx& ctx, View content) const {
  auto gone = ctx.state<bool>("gone", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const Animation spring = StepMotion::fade(reduce);
  View leavingView = content.modifier(pose(direction, gone.get(), reduce)).animation(spring, gone.get()).onAppear([gone] { gone.set(true); });
  // The removal helper gets the same spring that drives the pose, so the two must change together
  // for onGone to match the motion's end.
  return onAppearAnimationRemoved(leavingView, spring, onGone);
}

View questionStage(std::vector<View> children) {
  // Clipping after the padding lets a moving step show in the side margins before it is cut.
  return Layout(QuestionStageLayout{}, std::move(children)).padding(EdgeInsets{4, 20, 0, 20}).clipped().id("stage-top");
}

Path PickTick::path(Rect r) {
  // Both axes use the width's unit, so the tick keeps its proportions in any rectangle. At 16
  // points wide a unit is 2/3, and the path starts about 4.3 right and 8.3 down.
  const double u = r.width() / 24;
  Path p;
  p.move({r.minX() + 6.5 * u, r.minY() + 12.5 * u});
  p.line({r.minX() + 10.1 * u, r.minY() + 16.1 * u});
  p.line({r.minX() + 17.5 * u, r.minY() + 8.6 * u});
  return p;
}

Shape PickTick::shape() { return Shape::custom(&PickTick::path); }

}  // namespace halvo
