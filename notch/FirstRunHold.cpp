/*
 * True only while the panel's surface provider returns a surface of the first-run kind.
 */
#include "notch/FirstRunHold.hpp"

#include "notch/NotchViewModel.hpp"

namespace halvo {

bool firstRunHolds(const NotchViewModel& panel) {
  if (!panel.openSurfaceProvider) return false;
  const auto s = panel.openSurfaceProvider();
  return s && s->kind == ShellSurface::Kind::firstRun;
}

}  // namespace halvo
