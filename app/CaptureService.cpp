#include "app/CaptureService.hpp"

#include <chrono>
#include <system_error>

#include "app/ScreenshotTaker.hpp"
#include "app/SharedHelpers.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScreenCapture.hpp"

namespace halvo::app {

namespace {
std::string quotedName(const std::string& name) { return "\u2039" + name + "\u203a"; }
}  // namespace

CaptureService::CaptureService(std::function<platform::ScreenCapture*()> capture, std::weak_ptr<ShelfManager> shelf,
                               std::filesystem::path folder, platform::RunLoop& loop)
    : capture_(std::move(capture)), shelf_(std::move(shelf)), folder_(std::move(folder)), loop_(loop) {}

void CaptureService::failed(const std::string& what, const std::string& why) {
  const std::string text = "Halvo Capture: " + what + " (" + why + ")";
  if (log) log(text);
  else platform::Log::line(text);
  problem.set(why);
}

void CaptureService::takeScreenshot(bool interactive) {
  if (interactive) {
    failed("a part of the screen was not captured",
           "this desktop offers no area or window picker; the Screenshot button takes the whole screen");
    return;
  }
  const auto name = screenshotName(loop_.clock().wallNow());
  std::weak_ptr<bool> alive = alive_;
  (void)loop_.after(std::chrono::milliseconds(static_cast<long>(kCaptureDelaySeconds * 1000)), [this, alive, name] {
    if (alive.lock()) shoot(name);
  });
}

void CaptureService::shoot(const std::string& name) {
  auto shelf = shelf_.lock();
  if (!shelf) return;
  platform::ScreenCapture* source = capture_ ? capture_() : nullptr;
  if (!source) return failed("starting the screenshot failed", "this desktop's screens cannot be read");
  auto screens = source->captureScreens();
  if (!screens || screens->empty())
    return failed("starting the screenshot failed", screens ? "no screen to read" : screens.error());
  const auto& picture = screens->front();
  platform::Bytes rgba(std::size_t(picture.width) * picture.height * 4);
  for (std::size_t i = 0; i < picture.pixels.size() && i * 4 + 3 < rgba.size(); ++i) {
    const auto p = picture.pixels[i];
    rgba[i * 4] = std::uint8_t(p >> 16);
    rgba[i * 4 + 1] = std::uint8_t(p >> 8);
    rgba[i * 4 + 2] = std::uint8_t(p);
    rgba[i * 4 + 3] = 0xFF;
  }
  const auto png = pngData(picture.width, picture.height, platform::view(rgba));
  const auto file = folder_ / name;
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (!png || png->size() <= kEmptyCaptureBytes) {
    std::filesystem::remove(file, ec);
    return failed(quotedName(name) + " came back empty", "cancelled, Screen Recording is on");
  }
  if (auto written = platform::writeDurably(file, platform::view(*png)); !written)
    return failed("saving the screenshot failed", written.error().message());
  shelf->ingestCapture(file.string());
}

void CaptureService::startRecording() {
  if (isRecording.peek()) return stopRecording();
  failed("the screen was not recorded", "no screen recorder here");
}

void CaptureService::stopRecording() { isRecording.set(false); }

}  // namespace halvo::app
