#pragma once
// Whether a file from another program is being dragged at the notch, and how close it is.
// X11 tells a window of a drag only while the pointer is over that window (XDND enter,
// position, leave, drop), so this watch hears the drags that pass over the notch's own
// window: a drag offering a file there is carrying, near by distance with hysteresis, and
// leans the island toward a file that is not yet near. Letting go keeps `near` for a short
// grace, so the drop bay stays while the drop lands. One watch per notch location; main
// thread.
#include <map>
#include <memory>
#include <string>

#include "notch/OpenLanding.hpp"
#include "platform/Geometry.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class FileDragWatch : public platform::Observable, public std::enable_shared_from_this<FileDragWatch> {
 public:
  static constexpr double kNearBelow = 300;       // points: a far drag becomes near under this
  static constexpr double kFarAbove = 380;        // points: a near drag goes far over this
  static constexpr double kHorizontalWeight = 0.7;
  static constexpr double kLeanFrom = 290, kLeanSpan = 240;  // points: full lean at 290, none at 530
  static constexpr double kLeanMost = 1.6;
  static constexpr double kSideSpan = 260;        // points to one side for a full side
  static constexpr double kGraceSeconds = 0.5;

  // The watch of a notch location (its screen's top middle), made on first use; watches
  // no face uses any more are dropped when another is made.
  static std::shared_ptr<FileDragWatch> watch(platform::Point origin, platform::RunLoop& loop);
  explicit FileDragWatch(platform::RunLoop& loop) : loop_(loop) {}

  platform::Published<bool> carrying{false};
  platform::Published<bool> near{false};
  platform::Published<ProximityLean::Lean> lean;
  // The notch location, in program coordinates (y up).
  platform::Point origin;
  int faces = 0;

  // A drag over the window at `pointer` (program coordinates); `offersFile` says the drag
  // carries a file, a URL or a picture; the notch's own drag out resets the watch.
  void moved(platform::Point pointer, bool offersFile, bool ownDrag);
  // The drag left the window: nothing is known of it any more.
  void left();
  // Let go over the window: carrying and lean end at once, near after the grace.
  void released();
  void reset();

 private:
  void graceEnded();
  platform::RunLoop& loop_;
  platform::WorkItem grace_;
};

}  // namespace halvo
