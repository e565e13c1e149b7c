/*
 * Picks the volume level and mute flag out of the live activities, or none when no volume is among
 * them.
 */
#include "notch/OpenVolume.hpp"

namespace halvo {

std::optional<VolumeLevel> openVolumeLevel(const std::vector<LiveActivity>& activities) {
  for (const auto& a : activities) {
    if (a.id != volumeActivityId) continue;
    if (const auto* v = a.content.as<ActivityContent::Volume>()) return VolumeLevel{v->value.level, v->value.muted};
  }
  return std::nullopt;
}

}  // namespace halvo
