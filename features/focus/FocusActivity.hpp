#pragma once
// The focus timer on the closed notch: the timer's countdown becomes the "timer" live
// activity (posted on every start, part, pause and resume, ended on stop), and the
// notch's pause, resume and stop controls reach the timer.
#include <memory>

namespace halvo {

class TimerManager;
class LiveActivityCoordinator;
struct LiveActivity;

class FocusActivity {
 public:
  static constexpr const char* kID = "timer";
  static constexpr int kPriority = 60;
  FocusActivity(std::shared_ptr<TimerManager> timer, std::weak_ptr<LiveActivityCoordinator> activities);
  ~FocusActivity();
  FocusActivity(const FocusActivity&) = delete;
  FocusActivity& operator=(const FocusActivity&) = delete;

  // The machine woke: the timer's pending part is re-armed from its wall-clock end.
  void wake();

  // The activity of the timer as it stands.
  static LiveActivity of(const TimerManager& timer);

 private:
  std::shared_ptr<TimerManager> timer_;
  std::weak_ptr<LiveActivityCoordinator> activities_;
};

}  // namespace halvo
