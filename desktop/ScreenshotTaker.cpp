/*
 * Names screenshots by local date and time, turns closed notches to the shelf, and wraps a shelf
 * picture as a flash thumbnail.
 */
#include "desktop/ScreenshotTaker.hpp"

#include <ctime>

#include "features/shelf/ShelfManager.hpp"
#include "notch/NotchViewModel.hpp"

namespace halvo::app {

std::string screenshotName(platform::Clock::WallTime at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "Screenshot %Y-%m-%d at %H.%M.%S.png", &local);
  return buf;
}

void pointClosedNotchesAtShelf(const std::vector<std::shared_ptr<NotchViewModel>>& panels) {
  for (const auto& vm : panels) {
    // Null entries are skipped, as are panels in a state other than closed.
    if (!vm || vm->state() != NotchViewModel::PanelState::closed) continue;
    vm->setTab(NotchTab::shelf);
    vm->switchToModuleSurface();
  }
}

std::optional<ActivityImage> screenshotThumbnail(const ShelfManager::Picture& picture) {
  if (!picture || picture->width <= 0 || picture->height <= 0) return std::nullopt;
  // Four bytes per pixel: a 2 by 3 picture needs exactly 24, otherwise there is no thumbnail.
  // Widening the width first keeps the product out of int arithmetic.
  if (picture->rgba.size() != std::size_t(picture->width) * picture->height * 4) return std::nullopt;
  return ActivityImage{{double(picture->width), double(picture->height)}, picture->rgba};
}

}  // namespace halvo::app
