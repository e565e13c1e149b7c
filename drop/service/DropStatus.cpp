/*
 * Both readings switch over the model's phase enums with no default case, so a compiler can warn
 * when a new enumerator is left out. The return after each switch covers a value outside the enum:
 * "waiting" for a phrase, not settled for a wing.
 */
#include "drop/service/DropStatus.hpp"

namespace halvo {

std::string_view dropStatusPhrase(const DropArrivalState& state) {
  using C = DropArrivalState::Case;
  switch (state.kind) {
    case C::downloading: return "still coming in";
    case C::saved:
    case C::autoSaved: return "already saved";
    case C::savedOnOtherMac: return "saved on another Mac";
    case C::failed: return "it failed";
    case C::new_: return "waiting";
    case C::saving: return "saving now";
    case C::asks: return "waiting, it asks first";
    case C::deleted: return "deleted";
    case C::unsent: return "unsent by the sender";
  }
  return "waiting";
}

bool DropWings::isSettled() const {
  if (const auto* link = std::get_if<DropLink>(&value)) {
    using L = DropLinkPhase::Case;
    switch (link->phase.kind) {
      case L::ready:
      case L::ended:
      case L::failed:
      case L::removed: return true;
      case L::uploading:
      case L::paused:
      case L::preparing: return false;
    }
    return false;
  }
  const auto& phase = std::get<DropTransfer>(value).phase;
  using S = DropSendPhase::Case;
  switch (phase.kind) {
    case S::failed:
    case S::cancelled:
    case S::unsent: return true;
    case S::sending:
    case S::waitingOffline:
    case S::encrypting: return false;
    // A finished upload is not enough by itself. In a group of five, one delivered or saved
    // receipt settles the wing; the other four need not follow.
    case S::uploaded: return phase.receipts.delivered > 0 || phase.receipts.saved > 0;
  }
  return false;
}

}  // namespace halvo
