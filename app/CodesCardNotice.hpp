#pragma once
// The codes card as the notice desk shows it: reports that it was drawn, adds the
// Authenticator to Home or Work with its buttons, and keeps the outcome's sentence and
// follow-up for the card to show; "Not now" answers and takes the card down everywhere.
#include <memory>
#include <optional>

#include "app/CodesCardGate.hpp"

namespace halvo {

class CodesCardNotice {
 public:
  CodesCardNotice(LiveCodesCardGate& gate, std::shared_ptr<NotchViewModel> panel)
      : gate_(gate), panel_(std::move(panel)) {}

  void appeared() { gate_.drawn(*panel_); }
  void add(LiveCodesCardGate::Target target) { outcome_ = gate_.add(target, *panel_); }
  void notNow() {
    gate_.answer(CodesCardAnswer::notNow);
    gate_.dismissAll();
  }

  const std::optional<CodesCardOutcome>& outcome() const { return outcome_; }
  std::optional<std::string> message() const { return outcome_ ? std::optional(outcome_->message()) : std::nullopt; }
  std::optional<CodesCardFix> followUp() const { return outcome_ ? outcome_->followUp() : std::nullopt; }

 private:
  LiveCodesCardGate& gate_;
  std::shared_ptr<NotchViewModel> panel_;
  std::optional<CodesCardOutcome> outcome_;
};

}  // namespace halvo
