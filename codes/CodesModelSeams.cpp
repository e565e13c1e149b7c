/*
 * Each accessor hands out one process-wide function by reference, so registering is plain
 * assignment.
 */
#include "codes/CodesModelSeams.hpp"

namespace halvo {

std::function<bool()>& codesSurfaceHook() {
  static std::function<bool()> hook;
  return hook;
}

std::function<bool()>& codesStepAsideHook() {
  static std::function<bool()> hook;
  return hook;
}

}  // namespace halvo
