#pragma once
// Whether a file from another program is being dragged toward the notch, and how close it
// is. With the desktop's pointer at hand the watch follows every left-button drag: a press
// notes the drag pasteboard's change count, and once another program's drag has moved it
// and offers a file, a URL or a picture the file is carried, near by distance with
// hysteresis, and leans the island toward it while not yet near. Without that pointer it
// hears only the drags over the notch's own window (XDND enter, position, leave, drop).
// Letting go keeps `near` for a short grace, so the drop bay stays while the drop lands.
// It hears only while a closed face uses it and a notch window feeds it (so nothing is
// heard outside the launched program's notch): from the first face's appearing to the last
// one's going, which forgets whatever drag it followed. One watch per notch location; main
// thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
  // A drag pasteboard found without a file is asked again after this many seconds.
  static constexpr double kAskAgainSeconds = 0.25;

  // The watch of a notch location (its screen's top middle), made on first use; watches
  // no face uses any more are dropped when another is made. None for a place that is not
  // a finite point (logged once).
  static std::shared_ptr<FileDragWatch> watch(platform::Point origin, platform::RunLoop& loop);
  explicit FileDragWatch(platform::RunLoop& loop) : loop_(loop) {}

  platform::Published<bool> carrying{false};
  platform::Published<bool> near{false};
  platform::Published<ProximityLean::Lean> lean;
  // The notch location, in program coordinates (y up).
  platform::Point origin;
  // The closed faces using the watch, by the token each holds (`newFace`).
  std::set<std::uint64_t> faces;
  // Whether the desktop's pointer is heard; without it, only drags over the window are.
  bool desktopPointer = false;
  // The drag pasteboard: its change count, and whether another program's drag on it offers
  // a file, a URL or a picture.
  std::function<std::int64_t()> changeCount;
  std::function<bool()> offersFile;
  std::optional<std::int64_t> changeCountAtPress;

  // A drag over the window at `pointer` (program coordinates); `offersFile` says the drag
  // carries a file, a URL or a picture; the notch's own drag out resets the watch.
  void moved(platform::Point pointer, bool offersFile, bool ownDrag);
  // The drag left the window: nothing is known of it any more.
  void left();
  // The desktop's left button went down, anywhere: a drag may start from here.
  void pressed(std::int64_t countNow);
  // The pointer moved with the left button down (program coordinates).
  void dragged(platform::Point pointer, bool ownDrag);
  // Let go: carrying and lean end at once, near after the grace.
  void released();
  // The desktop's left button came up. A drag over the window is let go there, and its drop
  // may take a while to read: near stays until it lands (released) or leaves.
  void buttonReleased();
  // The drag is over (dropped on the notch, or the last face left): everything clears.
  void reset();

  // A token for a closed face, new each call.
  static std::uint64_t newFace();
  // A closed face appears and uses the watch: `origin` becomes its point, and the hearing
  // starts if a window feeds it.
  void attach(std::uint64_t face, platform::Point at);
  // A closed face goes; once the last one has gone (and no other came by the end of this
  // turn of the loop) nothing is heard and everything clears.
  void detach(std::uint64_t face);
  // The same for a face torn down without being seen to go: nothing is waited for.
  void detachNow(std::uint64_t face);
  // A notch window starts or stops feeding it; the last one going clears it, its faces too.
  void fed();
  void unfed();
  bool isFed() const { return feeders_ > 0; }
  // Whether the pointer and the window's drags are to be handed to it now.
  bool hearing() const { return ears_ > 0; }

 private:
  struct Refusal {
    std::int64_t count = 0;
    platform::Clock::MonoTime at{};
  };
  void place(platform::Point pointer);
  void graceEnded();
  void startHearing();
  void stopHearing();
  std::optional<Refusal> refused_;
  bool overWindow_ = false;  // a drag over the notch's window, between its moves and its drop or leave
  int ears_ = 0;             // what is heard: the window's drags, and the desktop's pointer
  int feeders_ = 0;          // the notch windows feeding it
  platform::RunLoop& loop_;
  platform::WorkItem grace_;
};

}  // namespace halvo
