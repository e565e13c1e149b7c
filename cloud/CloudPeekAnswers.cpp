/*
 * Names each press for a refusal's line and words the refusals, where only notOnPeek builds its
 * text from the owner and action it carries.
 */
#include "cloud/CloudPeekAnswers.hpp"

namespace halvo {

CloudPeekPress CloudPeekPress::of(Case c) {
  switch (c) {
    case Case::stop: return {c, "stop"};
    case Case::cancel: return {c, "cancel"};
    case Case::resume: return {c, "resume"};
    case Case::openTarget: return {c, "openTarget"};
    case Case::dismiss: return {c, "dismiss"};
    case Case::other: break;
  }
  return {Case::other, "other"};
}

std::string CloudPeekRefusal::reason() const {
  switch (kind) {
    case Kind::noKeep: return "no keep on the notch";
    case Kind::notHere: return "the original is not on this Mac";
    case Kind::nothingToPutBack: return "nothing to put back";
    case Kind::failureAnswered: return "the failure was already answered";
    case Kind::notOnPeek: break;
  }
  // Only notOnPeek gets here: owner "the store" with action "resume" reads "the store has no
  // resume".
  std::string s = owner;
  s += " has no ";
  s += action;
  return s;
}

}  // namespace halvo
