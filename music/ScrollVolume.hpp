#pragma once
// Scrolling on the island turns the output volume in even steps: 1/64 per 6 points of a
// touchpad's smooth travel, 1/16 per wheel line, landing on the step grid. A gesture is
// the volume's only when it starts on the island, goes more up or down than sideways and
// gathers 6 points first, and never when a list that can scroll lies under the pointer.
// Refusals are said once. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "music/MusicManager.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Events.hpp"

namespace halvo {

struct ScrollVolume {
  double carried = 0;  // the part of a step not yet applied
  bool operator==(const ScrollVolume&) const = default;
};

struct VolumeGesture {
  enum class Owner { volume, other };
  std::optional<Owner> owner;
  double pendingX = 0, pendingY = 0;
  bool glideIsOurs = false;
  std::optional<double> lastEventAt;  // seconds
  bool operator==(const VolumeGesture&) const = default;
};

class NotchScrollView {
 public:
  static constexpr double kPreciseStep = 1.0 / 64, kCoarseStep = 1.0 / 16;
  static constexpr double kPointsPerPreciseStep = 6;
  static constexpr double kDecideAfter = 6;     // points of vertical travel
  static constexpr double kGesturePause = 0.8;  // seconds between events that ends a gesture

  using Phase = ui::ScrollPhase;
  struct Event {
    double dx = 0, dy = 0;  // vertical positive upwards (wheel up, fingers up)
    double time = 0;        // seconds
    bool precise = false;
    bool invertedFromDevice = false;
    Phase phase = Phase::none;
    bool overIsland = false;
    bool overScrollableList = false;
  };

  std::function<bool()> enabled = [] { return false; };
  SystemVolume dial;
  std::function<void(const std::string&)> say = [](const std::string&) {};
  std::function<void(bool muted, double level)> turned;
  std::function<void(const std::string&)> log = [](const std::string&) {};
  std::function<void(const std::string&)> debug = [](const std::string&) {};

  // Whether the event was used (and must reach nobody else).
  bool handle(const Event& e);
  void turn(bool precise, double by);

  ScrollVolume scroll;
  VolumeGesture gesture;
  bool saidNoVolume = false;
  bool saidNoDevice = false;

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool decide(const Event& e);
  void turnBy(const Event& e, double amount);
  void reset(bool glide);
};

// Gives a smooth scroll without phases (X11 sends none) the phases it lacks: began after
// a gap, changed within a gesture, and an ended event of its own once the scrolling
// pauses. There is no glide.
class ScrollGestureReader {
 public:
  ScrollGestureReader(platform::RunLoop& loop, std::weak_ptr<NotchScrollView> view) : loop_(loop), view_(std::move(view)) {}
  ~ScrollGestureReader() { pause_.cancel(); }
  ScrollGestureReader(const ScrollGestureReader&) = delete;
  ScrollGestureReader& operator=(const ScrollGestureReader&) = delete;

  // The phase of an event about to be handled; a smooth one moves the gesture's end on.
  NotchScrollView::Phase phaseOf(const NotchScrollView::Event& e);

 private:
  void end();

  platform::RunLoop& loop_;
  std::weak_ptr<NotchScrollView> view_;
  ui::ScrollPhases phases_;
  std::optional<NotchScrollView::Event> last_;
  platform::WorkItem pause_;
};

}  // namespace halvo
