/*
 * Fills the code offer's face row with small adapters that take the CodeOffer out of an activity's
 * content and pass it to the wing, bubble and peek code.
 */
#include "codes/screens/CodesFaceRow.hpp"

#include "codes/screens/CodeOfferFaces.hpp"
#include "notch/faces/ActivityPeek.hpp"

namespace halvo {

using namespace ui;

namespace {
// The content must hold a CodeOffer, as the result is dereferenced unchecked.
const CodeOffer& codeOfferOf(const ActivityContent& content) { return *content.as<CodeOffer>(); }
}  // namespace

ActivityFaceRow codesFaceRow(std::shared_ptr<const CodeDropLoose> loose) {
  return {.leading = [](Ctx&, const ActivityWings& wings) { return codeOfferWingLeading(codeOfferOf(wings.activity.content)); },
          .trailing = [](Ctx&, const ActivityWings& wings) { return codeOfferWingTrailing(codeOfferOf(wings.activity.content)); },
          .measure = [](const ActivityContent& c) { return codeOfferWingWidths(codeOfferOf(c)); },
          .bubble = [](Ctx&, const ActivityContent& c) -> View {
            auto marks = codeOfferBubble(codeOfferOf(c));
            // An offer without marks gets a clear view, not an empty stack.
            return marks.empty() ? View(Palette::clear) : ZStack(std::move(marks));
          },
          .peek = [loose](const ActivityPeek& peek) -> View {
            // The peek takes a raw pointer; the shared_ptr captured by this lambda keeps the
            // record alive.
            return CodeOfferPeek{codeOfferOf(peek.activity.content), peek.frame, loose.get()};
          },
          .peekHeight = [](const ActivityContent& c, const IslandHousing& housing) {
            return CodeOfferPeek::height(codeOfferOf(c), housing);
          }};
}

}  // namespace halvo
