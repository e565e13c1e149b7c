#pragma once
// The first launches' guidance, decided a second after the launch: the first-run setup
// when one is due (resumed after a quit, or on a new Mac), else the welcome card for a
// user who has neither signed in nor launched before; and the tour decision. A first run
// opens the notch under the pointer on its card; the welcome waits for the next open.
// Main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Signal.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}
class NotchViewModel;
class SetupSession;
class TourSession;

class FirstLaunchFlows {
 public:
  // The three ways the tour goes after a launch; the tour's own parts fill them.
  struct TourOutcomes {
    std::function<void()> resumeAfterLaunch;   // a tour a quit left open comes back
    std::function<void()> offerAfterFirstRun;  // offered; it starts when accepted
    std::function<void(const std::string& reason)> skipToYoureSet;
  };
  struct Seams {
    platform::UserDefaults& defaults;
    std::function<std::optional<std::string>()> accountEmail{};
    platform::Signal<std::optional<std::string>>* accountEmails = nullptr;
    std::function<void(std::chrono::milliseconds, std::function<void()>)> after{};
    std::function<std::shared_ptr<NotchViewModel>()> underPointer{};
    std::shared_ptr<SetupSession> setup{};
    std::shared_ptr<TourSession> tour{};
    std::function<bool()> tourAvailable{};
    TourOutcomes outcomes{};
    std::function<void(const std::string&)> log{};
  };
  static constexpr std::chrono::milliseconds kDelay{1000};

  explicit FirstLaunchFlows(Seams seams);
  // Once, last in the launch.
  void start();
  // Resumes an interrupted setup or, for a fresh install on a new Mac, starts one;
  // true when a setup is to be shown.
  bool resumeOrStartFirstRun(bool fresh, bool launchedBefore);
  // The first run is finished and the tour has no record yet (then, when the app has not
  // launched before, the welcome counts as answered).
  bool handedOverToTour();
  void tourDecision();

 private:
  void showFirstRunSurface(bool setup);
  Seams s_;
  platform::Subscription signedIn_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
