/*
 * Gives each offer problem a text name and gathers the two offer settings into one value.
 */
#include "codes/CodeOfferProvider.hpp"

#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

std::string_view toString(CodeOfferProblem problem) {
  switch (problem) {
    case CodeOfferProblem::needsAccessibility: return "needsAccessibility";
    case CodeOfferProblem::focusMoved: return "focusMoved";
    case CodeOfferProblem::copyFailed: return "copyFailed";
    case CodeOfferProblem::noCode: return "noCode";
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return "noCode";
}

CodeOfferPrefs CodeOfferPrefs::read(const platform::UserDefaults& defaults) {
  // Fills the fields in declaration order; both are bool, so a swap would still compile.
  return {Settings::read(defaults, Settings::codesOfferEnabled), Settings::read(defaults, Settings::codesOfferFill)};
}

}  // namespace halvo
