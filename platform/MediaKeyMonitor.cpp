/*
 * Maps a keysym to its media key through a fixed switch on five XF86 values, holding no state;
 * other keysyms give none, so a caller can pass in whatever key arrives.
 */
#include "platform/MediaKeyMonitor.hpp"

namespace halvo::platform {

std::optional<MediaKeyPress> mediaKeyForKeysym(std::uint32_t keysym) {
  switch (keysym) {
    case 0x1008FF13: return MediaKeyPress::volumeUp;        // XF86AudioRaiseVolume
    case 0x1008FF11: return MediaKeyPress::volumeDown;      // XF86AudioLowerVolume
    case 0x1008FF12: return MediaKeyPress::mute;            // XF86AudioMute
    case 0x1008FF02: return MediaKeyPress::brightnessUp;    // XF86MonBrightnessUp
    case 0x1008FF03: return MediaKeyPress::brightnessDown;  // XF86MonBrightnessDown
    default: return std::nullopt;
  }
}

}  // namespace halvo::platform
