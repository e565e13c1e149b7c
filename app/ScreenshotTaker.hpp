#pragma once
// The capture menu's screenshot of the whole screen: 0.45 s after the ask (so the menu has
// gone), the first screen is read from the root window and written into the capture
// service's own folder as "Screenshot <yyyy-MM-dd at HH.mm.ss>.png", which the shelf
// refers to as a screenshot (it never deletes it). A picture of 1000 bytes or less counts
// as empty and is deleted.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/shelf/ShelfManager.hpp"
#include "notch/ActivityPayloads.hpp"
#include "platform/Clock.hpp"

namespace halvo {
class NotchViewModel;
namespace platform {
class RunLoop;
class ScreenCapture;
}  // namespace platform
}  // namespace halvo

namespace halvo::app {

inline constexpr double kCaptureDelaySeconds = 0.45;
inline constexpr std::uintmax_t kEmptyCaptureBytes = 1000;

// "Screenshot 2025-03-07 at 14.05.09.png" in the local zone.
std::string screenshotName(platform::Clock::WallTime at);

// A whole-screen shot for the capture menu; the capture is looked up when it runs (none:
// the line that it failed). The shelf is held weakly.
std::function<void()> screenshotTaker(std::function<platform::ScreenCapture*()> capture,
                                      std::weak_ptr<ShelfManager> shelf, std::filesystem::path captures,
                                      platform::RunLoop& loop);

// After a capture landed on the shelf: every closed notch will open on the Shelf page
// (its tab and module surface); peeking and open ones are left alone.
void pointClosedNotchesAtShelf(const std::vector<std::shared_ptr<NotchViewModel>>& panels);

// The shelf's picture of a screenshot as the screenshot flash carries it (none: none).
std::optional<ActivityImage> screenshotThumbnail(const ShelfManager::Picture& picture);

}  // namespace halvo::app
