#pragma once
// The level the open notch's volume ear shows: that of the live "hud.volume" activity.
#include <optional>
#include <vector>

#include "activity/LiveActivity.hpp"
#include "kit/views/VolumeEar.hpp"

namespace halvo {

inline constexpr const char* volumeActivityId = "hud.volume";

// The first "hud.volume" activity of kind volume, in order; one of another kind is passed over.
std::optional<VolumeLevel> openVolumeLevel(const std::vector<LiveActivity>& activities);

}  // namespace halvo
