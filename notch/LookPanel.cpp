#include "notch/LookPanel.hpp"

#include <optional>

#include "platform/Log.hpp"

namespace halvo {

namespace {
bool gLiveGlass = false;
std::optional<NotchLook> gLastLogged;
}  // namespace

bool LookPanel::liveGlass() { return gLiveGlass; }

void LookPanel::resetForTesting() {
  gLiveGlass = false;
  gLastLogged.reset();
}

void LookPanel::applyLook(NotchLook look, bool available) {
  gLiveGlass = look == NotchLook::glass && available;
  if (gLastLogged == look) return;
  gLastLogged = look;
  if (look == NotchLook::classic)
    platform::Log::line("Halvo Look: Classic");
  else if (available)
    platform::Log::line("Halvo Look: Liquid Glass on (live lensing)");
  else
    // The desktop has no live glass material at all (the system text names the one
    // version test the original platform has; here no version brings it).
    platform::Log::line("Halvo Look: Liquid Glass off: this desktop has no live glass, showing Classic");
}

}  // namespace halvo
