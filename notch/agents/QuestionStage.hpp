#pragma once
// The question card's stage: the steps of a card laid over one another, sized by the
// current one, and the motion of a step change: the old step drifts out and fades while
// the new one slides in from the other side. Also the tick the picked rows draw.
#include <functional>
#include <vector>

#include "ui/Views.hpp"

namespace halvo {

// Which child of a stage is current: the highest value sizes the stage.
inline const ui::LayoutValueKey<int> StepGeneration{"stepGeneration", 0};

// All children at one origin; the size is the current child's alone.
struct QuestionStageLayout {
  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& s) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& s) const;
};

// A step's look: opacity, then blur, scale about the centre and a sideways offset. It takes
// clicks only when its opacity is 1 (what it aims at, not what is drawn mid-motion).
struct StepPose {
  double offset = 0;  // points, positive to the right
  double scale = 1;
  double opacity = 1;
  double blur = 0;  // points
  bool operator==(const StepPose&) const = default;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

// The current step. It slides in (unless `slides` is false: the first step of a card shows
// at rest) from `direction` × 46 points while it fades in and sharpens.
struct StepArriving {
  double direction = 1;  // +1: from the right (a forward move), −1: from the left
  bool slides = false;
  bool operator==(const StepArriving&) const = default;
  static StepPose pose(double direction, bool slides, bool placed, bool shown, bool reduceMotion);
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

// The step a move left. It drifts 42 points against `direction`, shrinks a little and fades;
// `onGone` runs once when that motion is over.
struct StepLeaving {
  double direction = 1;
  std::function<void()> onGone;
  static StepPose pose(double direction, bool gone, bool reduceMotion);
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

namespace StepMotion {
inline constexpr double arriveOffset = 46;  // points
inline constexpr double leaveOffset = 42;   // points
inline constexpr double leaveScale = 0.98;
inline constexpr double arriveBlur = 8;  // points
inline constexpr double leaveBlur = 6;   // points
inline constexpr double arriveDelay = 0.04;  // seconds
ui::Animation slide(bool reduceMotion);  // the arrival's place
ui::Animation fade(bool reduceMotion);   // the arrival's look, and the whole leave
}  // namespace StepMotion

// The stage as the card shows it: the layout with its children, inset 4 points at the top
// and 20 on each side, clipped to its rectangle, with the identity "stage-top".
ui::View questionStage(std::vector<ui::View> children);

// The tick of a picked row, on a 24-unit grid of the rectangle's width.
struct PickTick {
  static ui::Path path(ui::Rect r);
  static ui::Shape shape();
};

}  // namespace halvo
