#include "codes/CodeOfferProvider.hpp"

#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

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
  return {defaults.boolForKey(Settings::codesOfferEnabled.key).value_or(true), defaults.boolForKey(Settings::codesOfferFill.key).value_or(true)};
}

}  // namespace halvo
