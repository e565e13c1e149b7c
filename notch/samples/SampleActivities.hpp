#pragma once
// HALVO_POST_ACTIVITIES: live activities posted at launch, for trying the closed notch
// (and for the launch-level tests) before the features that post them exist. The value
// lists kinds by name, separated by commas: "timer" (a five-minute countdown),
// "download" (a file on its way, at 42 %), "downloaded" (that file in place), "due" (a
// to-do due now) and "codeOffer" (a code offered for a site). An unknown name is logged and
// skipped.
#include <memory>
#include <string_view>

#include "platform/Clock.hpp"

namespace halvo {
class LiveActivityCoordinator;
}

namespace halvo::app {

// Posts the listed activities; returns how many.
int postSampleActivities(std::string_view list, LiveActivityCoordinator& activities, platform::Clock::WallTime now);

}  // namespace halvo::app
