#pragma once
// The tour's looping scenes: a miniature top of a screen with the notch island, a pointer
// and the gesture a step teaches, drawn from the step's pose at the loop clock's time (or
// its still pose while the clock is held). Also the stage that frames the coach card's
// done beat and agent sample, and the beat itself. Decoration: hidden from accessibility.
#include <functional>

#include "notch/TourSceneMath.hpp"
#include "ui/View.hpp"

namespace halvo {

struct TourScene {
  TourStep step = TourStep::openClose;
  bool opensOnHover = true;
  bool active = true;
  ui::View body(ui::Ctx& ctx) const;
};

// The scene for a step at a clock time (none: the still pose), drawn in `size`.
ui::View tourSceneFrame(TourStep step, bool click, std::optional<double> time, ui::Size size);

struct TourStage {
  std::function<ui::View()> content;
  ui::View body(ui::Ctx& ctx) const;
};

// The check that pops in when a step is done.
struct TourDoneBeat {
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
