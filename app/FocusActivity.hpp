#pragma once
// A running focus round on the closed notch: while the focus timer runs, its countdown is
// a live activity (held while paused), and it ends when the round stops.
#include <memory>
#include <optional>

#include "platform/Observation.hpp"

namespace halvo {

class TimerManager;
class LiveActivityCoordinator;
struct LiveActivity;

class FocusActivity {
 public:
  static constexpr const char* kID = "focus.timer";
  static constexpr int kPriority = 10;
  FocusActivity(std::shared_ptr<TimerManager> timer, std::weak_ptr<LiveActivityCoordinator> activities);
  ~FocusActivity();
  FocusActivity(const FocusActivity&) = delete;
  FocusActivity& operator=(const FocusActivity&) = delete;

  // The activity of the timer as it stands; none while no round runs.
  static std::optional<LiveActivity> of(const TimerManager& timer);

 private:
  void sync();
  std::shared_ptr<TimerManager> timer_;
  std::weak_ptr<LiveActivityCoordinator> activities_;
  platform::Tracking watch_;
  bool posted_ = false;
};

}  // namespace halvo
