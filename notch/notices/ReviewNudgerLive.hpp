#pragma once
// The review nudge: whether the review card shows on an open (signed in and the ask
// says it is time), the review event's JSON body and its answer's log line; and the
// timer that, while the program runs, checks after 90 s and then every 1,800 s whether
// a nudge is due while the panel is closed. A due nudge is a live activity on the closed
// notch: its Review button opens the card, Not now puts the ask off.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/LiveActivityCoordinator.hpp"
#include "notch/PanelModelHooks.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class ReviewNudgerLive final : public ReviewNudger {
 public:
  static constexpr std::chrono::seconds kFirstCheck{90};
  static constexpr std::chrono::seconds kCheckEvery{1800};

  struct Checks {
    std::function<bool()> mayAsk;       // the tour is not on the notch and the ask says it is time
    std::function<bool()> panelClosed;  // the notch is closed
    std::function<void()> openCard;     // opens the notch on the review card
  };
  // The one activity a nudge posts.
  static constexpr std::string_view kActivityID = "review.nudge";
  static std::vector<std::string> activityIDs() { return {std::string(kActivityID)}; }

  ReviewNudgerLive(std::shared_ptr<LiveActivityCoordinator> activities, std::shared_ptr<QuorvoReviewAsk> ask,
                   Checks checks, std::function<void(const std::string&)> log = {});
  ~ReviewNudgerLive() override;

  bool decide(bool signedIn, platform::UserDefaults& defaults, QuorvoReviewAsk& ask) override;
  std::optional<std::string> eventBody(QuorvoReviewAsk::Event event, const std::string& installID) override;
  void completed(QuorvoReviewAsk::Event event, const HttpResult& result) override;

  void start(platform::RunLoop& loop);
  // One check of the timer.
  void check();
  // What the nudge's buttons do; registered with the coordinator for activityIDs().
  ActivityOutcome handle(const ActivityAction& action, const LiveActivity& activity);
  // Builds the nudger and registers it for its activity.
  static std::shared_ptr<ReviewNudgerLive> make(std::shared_ptr<LiveActivityCoordinator> activities,
                                                std::shared_ptr<QuorvoReviewAsk> ask, Checks checks,
                                                std::function<void(const std::string&)> log = {});

 private:
  void log(const std::string& line) const;
  std::shared_ptr<LiveActivityCoordinator> activities_;
  std::shared_ptr<QuorvoReviewAsk> ask_;
  Checks checks_;
  std::function<void(const std::string&)> log_;
  platform::WorkItem first_, every_;
};

// The program's one review ask, for "halvo", over the standard defaults and the current time.
std::shared_ptr<QuorvoReviewAsk> sharedReviewAsk(platform::UserDefaults* defaults = nullptr);

}  // namespace halvo
