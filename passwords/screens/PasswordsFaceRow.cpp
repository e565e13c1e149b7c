#include "passwords/screens/PasswordsFaceRow.hpp"

#include "notch/faces/ActivityPeek.hpp"
#include "passwords/screens/PasswordsOfferFaces.hpp"

namespace halvo {

using namespace ui;

namespace {
const PasswordsOffer& loginOfferOf(const ActivityContent& content) { return *content.as<PasswordsOffer>(); }
}  // namespace

ActivityFaceRow passwordsFaceRow(std::shared_ptr<const CodeDropLoose> loose) {
  return {.leading = [](Ctx&, const ActivityWings& wings) { return loginOfferWingLeading(loginOfferOf(wings.activity.content)); },
          .trailing = [](Ctx&, const ActivityWings& wings) { return loginOfferWingTrailing(loginOfferOf(wings.activity.content)); },
          .measure = [](const ActivityContent& c) { return loginOfferWingWidths(loginOfferOf(c)); },
          .bubble = [](Ctx&, const ActivityContent& c) -> View { return ZStack(loginOfferBubble(loginOfferOf(c))); },
          .peek = [loose](const ActivityPeek& peek) -> View {
            return PasswordsOfferPeek{loginOfferOf(peek.activity.content), peek.frame, loose.get()};
          },
          .peekHeight = [](const ActivityContent& c, const IslandHousing& housing) {
            return PasswordsOfferPeek::height(loginOfferOf(c), housing);
          }};
}

}  // namespace halvo
