#pragma once
// The codes card on the open notch: puts the small Authenticator at the end of Home or
// Work, shows why an add did not place it with the way out, or is put away for good.
// The gate decides when it shows, records the answer and does the placing. Main thread only.
#include <memory>

#include "onboarding/cards/CodesCardGate.hpp"
#include "ui/View.hpp"

namespace halvo {

class PasswordsFirstRunLive;

struct CodesCardNotice {
  LiveCodesCardGate* gate = nullptr;
  std::shared_ptr<NotchViewModel> vm;
  ui::View body(ui::Ctx& ctx) const;
};

// The passwords first run as a notice: the run's card while this notch shows it, Return
// moving it on and Escape putting it away; otherwise the empty card, said in the log.
struct PasswordsFirstRunNotice {
  std::shared_ptr<PasswordsFirstRunLive> live;
  std::shared_ptr<NotchViewModel> vm;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
