#pragma once
// The assistant on the closed notch: "zeruzi.listening" while voice mode is on, and
// "zeruzi.done" for a few seconds when a run ends with something to show while no
// assistant view watches, so a spoken question answered behind a closed notch is seen.
// Main thread.
#include <memory>

#include "activity/LiveActivity.hpp"
#include "platform/Observation.hpp"

namespace halvo {

namespace platform {
class RunLoop;
}
class LiveActivityCoordinator;
class ZeruziSession;

class ListeningActivityProvider {
 public:
  static constexpr double kDoneHold = 4.0;  // seconds
  static LiveActivity listeningActivity();
  static LiveActivity doneActivity(bool planReady);

  ListeningActivityProvider(platform::RunLoop& loop, std::shared_ptr<LiveActivityCoordinator> coordinator,
                            std::shared_ptr<ZeruziSession> session);
  ListeningActivityProvider(const ListeningActivityProvider&) = delete;
  ListeningActivityProvider& operator=(const ListeningActivityProvider&) = delete;

 private:
  void follow();
  void noticed();
  void voiceChanged(bool voice);
  void runningChanged(bool running);

  platform::RunLoop& loop_;
  std::weak_ptr<LiveActivityCoordinator> coordinator_;
  std::weak_ptr<ZeruziSession> session_;
  bool voiceMode_ = false, running_ = false;  // the values last handed on
  platform::Tracking tracking_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
