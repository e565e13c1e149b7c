#pragma once
// The review nudge: whether the review card shows on an open (signed in and the ask
// says it is time), the review event's JSON body and its answer's log line; and the
// timer that, while the program runs, checks after 90 s and then every 1,800 s whether
// a nudge is due while the panel is closed.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "notch/PanelModelHooks.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class ReviewNudgerLive final : public ReviewNudger {
 public:
  static constexpr std::chrono::seconds kFirstCheck{90};
  static constexpr std::chrono::seconds kCheckEvery{1800};

  struct Checks {
    std::function<bool()> mayAsk;       // nothing else claims the notch (no live activity, no first run)
    std::function<bool()> panelClosed;  // the notch is closed
    std::function<void()> openCard;     // opens the notch on the review card
  };
  ReviewNudgerLive(std::shared_ptr<QuorvoReviewAsk> ask, Checks checks, std::function<void(const std::string&)> log = {});
  ~ReviewNudgerLive() override;

  bool decide(bool signedIn, platform::UserDefaults& defaults, QuorvoReviewAsk& ask) override;
  std::optional<std::string> eventBody(QuorvoReviewAsk::Event event, const std::string& installID) override;
  void completed(QuorvoReviewAsk::Event event, const HttpResult& result) override;

  void start(platform::RunLoop& loop);
  // One check of the timer.
  void check();

 private:
  void log(const std::string& line) const;
  std::shared_ptr<QuorvoReviewAsk> ask_;
  Checks checks_;
  std::function<void(const std::string&)> log_;
  platform::WorkItem first_, every_;
};

// The program's one review ask, for "halvo", over the standard defaults and the current time.
std::shared_ptr<QuorvoReviewAsk> sharedReviewAsk(platform::UserDefaults* defaults = nullptr);

}  // namespace halvo
