#include "codes/CodesModelSeams.hpp"

namespace halvo {

std::string_view toString(PermissionPhase phase) {
  switch (phase) {
    case PermissionPhase::fresh: return "fresh";
    case PermissionPhase::granted: return "granted";
    case PermissionPhase::needsRelaunch: return "needsRelaunch";
    case PermissionPhase::stale: return "stale";
    case PermissionPhase::resetting: return "resetting";
    case PermissionPhase::resetDone: return "resetDone";
    case PermissionPhase::resetFailed: return "resetFailed";
  }
  return "fresh";
}

std::function<bool()>& codesSurfaceHook() {
  static std::function<bool()> hook;
  return hook;
}

std::function<bool()>& codesStepAsideHook() {
  static std::function<bool()> hook;
  return hook;
}

}  // namespace halvo
