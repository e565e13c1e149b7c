#pragma once
// What the capture service's screenshots are named and waited for, and what a landed
// capture does to the notches and the screenshot flash. A whole-screen picture or a movie
// of 1000 bytes or less counts as empty and is deleted; a picked region never does.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activity/ActivityPayloads.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "platform/Clock.hpp"

namespace halvo {
class NotchViewModel;
}  // namespace halvo

namespace halvo::app {

inline constexpr double kCaptureDelaySeconds = 0.45;
inline constexpr std::uintmax_t kEmptyCaptureBytes = 1000;

// "Screenshot 2025-03-07 at 14.05.09.png" in the local zone.
std::string screenshotName(platform::Clock::WallTime at);

// After a capture landed on the shelf: every closed notch will open on the Shelf page
// (its tab and module surface); peeking and open ones are left alone.
void pointClosedNotchesAtShelf(const std::vector<std::shared_ptr<NotchViewModel>>& panels);

// The shelf's picture of a screenshot as the screenshot flash carries it (none: none).
std::optional<ActivityImage> screenshotThumbnail(const ShelfManager::Picture& picture);

}  // namespace halvo::app
