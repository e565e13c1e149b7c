#pragma once
// What the program tells its developers: reports over the account's session, the form's
// picture of the notch, the how-found answer, and the review nudge with its card.
#include <functional>
#include <memory>

#include "app/FeedbackCaptureWiring.hpp"
#include "app/FeedbackWiring.hpp"

namespace halvo {
class AccountSignIn;
class QuorvoReviewCardModel;
class ReviewNudgerLive;
}  // namespace halvo

namespace halvo::app {

class AppCore;

class ReportsWiring {
 public:
  ReportsWiring(AppCore& core, AccountSignIn& signIn);
  ~ReportsWiring();
  ReportsWiring(const ReportsWiring&) = delete;
  ReportsWiring& operator=(const ReportsWiring&) = delete;

  const std::shared_ptr<ReviewNudgerLive>& reviewNudger() const { return reviewNudger_; }
  // A fresh model for each showing of the review card.
  std::shared_ptr<QuorvoReviewCardModel> reviewModel() const;
  // The feedback capture's shield, which the notches blank their secrets under.
  const std::shared_ptr<CaptureShield>& captureShield() const { return capture_.shield(); }

 private:
  AppCore& core_;
  AccountSignIn& signIn_;
  FeedbackWiring feedback_;
  FeedbackCaptureWiring capture_;
  std::shared_ptr<ReviewNudgerLive> reviewNudger_;
};

}  // namespace halvo::app
