#include "codes/CodeOfferProvider.hpp"

#include "platform/UserDefaults.hpp"

namespace halvo {

std::string_view toString(CodeOfferProblem problem) {
  switch (problem) {
    case CodeOfferProblem::needsAccessibility: return "needsAccessibility";
    case CodeOfferProblem::focusMoved: return "focusMoved";
    case CodeOfferProblem::copyFailed: return "copyFailed";
    case CodeOfferProblem::noCode: return "noCode";
  }
  return "noCode";
}

CodeOfferPrefs CodeOfferPrefs::read(const platform::UserDefaults& defaults) {
  return {defaults.boolForKey("codes.offer.enabled").value_or(true), defaults.boolForKey("codes.offer.fill").value_or(true)};
}

}  // namespace halvo
