/*
 * Takes a picture of the first screen a moment after it is asked for, writes it as a PNG and hands
 * the file's path to the shelf. The closure from `screenshotTaker` does the work on the run loop,
 * and each failure but a vanished shelf leaves a log line. Two helpers serve what follows: one
 * turns closed notches to the shelf, the other makes the thumbnail.
 */
#include "app/ScreenshotTaker.hpp"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "app/SharedHelpers.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScreenCapture.hpp"

namespace halvo::app {

namespace {

void captureLine(const std::string& what, const std::string& why) {
  platform::Log::line("Halvo Capture: " + what + " (" + why + ")");
}

std::string quotedName(const std::string& name) { return "\u2039" + name + "\u203a"; }

}  // namespace

std::string screenshotName(platform::Clock::WallTime at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  // Names go down to the second, so two asks within one second share a name.
  std::strftime(buf, sizeof buf, "Screenshot %Y-%m-%d at %H.%M.%S.png", &local);
  return buf;
}

std::function<void()> screenshotTaker(std::function<platform::ScreenCapture*()> capture,
                                      std::weak_ptr<ShelfManager> shelf, std::filesystem::path captures,
                                      platform::RunLoop& loop) {
  // The loop is held by reference, so it must outlive this closure.
  return [capture = std::move(capture), shelf = std::move(shelf), captures = std::move(captures), &loop] {
    // The name is fixed at the ask, so it carries that time and not the later moment the screen is
    // read.
    const auto name = screenshotName(loop.clock().wallNow());
    (void)loop.after(std::chrono::milliseconds(static_cast<long>(kCaptureDelaySeconds * 1000)), [capture, shelf, captures, name] {
      // The strong pointer keeps the shelf alive through to the ingest below.
      auto s = shelf.lock();
      if (!s) return;
      platform::ScreenCapture* source = capture ? capture() : nullptr;
      if (!source) {
        captureLine("starting the screenshot failed", "this desktop's screens cannot be read");
        return;
      }
      auto screens = source->captureScreens();
      if (!screens || screens->empty()) {
        captureLine("starting the screenshot failed", screens ? "no screen to read" : screens.error());
        return;
      }
      const auto& picture = screens->front();
      platform::Bytes rgba(std::size_t(picture.width) * picture.height * 4);
      // Both bounds matter, as the pixel count and width times height come separately. A pixel of
      // 0x00336699 becomes the bytes 33 66 99 FF: its top byte is dropped and the picture is made
      // opaque.
      for (std::size_t i = 0; i < picture.pixels.size() && i * 4 + 3 < rgba.size(); ++i) {
        const auto p = picture.pixels[i];
        rgba[i * 4] = std::uint8_t(p >> 16);
        rgba[i * 4 + 1] = std::uint8_t(p >> 8);
        rgba[i * 4 + 2] = std::uint8_t(p);
        rgba[i * 4 + 3] = 0xFF;
      }
      const auto png = pngData(picture.width, picture.height, platform::view(rgba));
      const auto file = captures / name;
      std::error_code ec;
      std::filesystem::create_directories(captures, ec);
      if (!png || png->size() <= kEmptyCaptureBytes) {
        std::filesystem::remove(file, ec);
        platform::Log::line("Halvo Capture: " + quotedName(name) + " came back empty (cancelled, Screen Recording is on)");
        return;
      }
      if (auto written = platform::writeDurably(file, platform::view(*png)); !written) {
        captureLine("saving the screenshot failed", written.error().message());
        return;
      }
      s->ingestCapture(file.string());
    });
  };
}

void pointClosedNotchesAtShelf(const std::vector<std::shared_ptr<NotchViewModel>>& panels) {
  for (const auto& vm : panels) {
    if (!vm || vm->state() != NotchViewModel::PanelState::closed) continue;
    vm->setTab(NotchTab::shelf);
    vm->switchToModuleSurface();
  }
}

std::optional<ActivityImage> screenshotThumbnail(const ShelfManager::Picture& picture) {
  if (!picture || picture->width <= 0 || picture->height <= 0) return std::nullopt;
  // Four bytes a pixel: a 2 by 3 picture must hold exactly 24. The sign check above comes first
  // because a negative width would turn huge in this cast.
  if (picture->rgba.size() != std::size_t(picture->width) * picture->height * 4) return std::nullopt;
  return ActivityImage{{double(picture->width), double(picture->height)}, picture->rgba};
}

}  // namespace halvo::app
