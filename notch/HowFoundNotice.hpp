#pragma once
// The one-time question how the user found Halvo: seven answer chips, "Other" opening a
// short field for their own words, and a thank-you that says whether the answer waits on
// this Mac. What becomes of the answer is the how-found gate's. Main thread only.
#include <memory>
#include <string>

#include "notch/PanelModelHooks.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

struct HowFoundNotice {
  static constexpr std::size_t wordsLimit = 120;  // characters of the "Other" words

  struct Phase {
    enum class Kind { thanks, asking, other };
    Kind kind = Kind::asking;
    HowFoundGate::Delivery delivery = HowFoundGate::Delivery::sending;  // thanks
    bool operator==(const Phase& o) const { return kind == o.kind && (kind != Kind::thanks || delivery == o.delivery); }
  };

  std::shared_ptr<NotchViewModel> vm;
  ui::View body(ui::Ctx& ctx) const;
};

// The words cut to the limit, by whole characters.
std::string howFoundWordsCut(const std::string& words);
// What the thank-you says for a delivery; empty when it says nothing more.
std::string howFoundThanksLine(HowFoundGate::Delivery delivery);

}  // namespace halvo
