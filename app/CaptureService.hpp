#pragma once
// The program's screenshots and screen recordings. A screenshot of the whole screen is
// taken 0.45 s after the ask (so a menu or panel has gone) and written into the service's
// own folder as "Screenshot <yyyy-MM-dd at HH.mm.ss>.png"; the shelf only refers to it. A
// part of the screen (an area or a window) and recordings are not offered by this desktop:
// each ask says so in one line. `problem` holds the sentence of the last capture's failure.
// Main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Observation.hpp"

namespace halvo {
class ShelfManager;
namespace platform {
class RunLoop;
class ScreenCapture;
}  // namespace platform
}  // namespace halvo

namespace halvo::app {

class CaptureService : public platform::Observable {
 public:
  // The screen source is looked up when a shot runs (none: the shot fails with its line).
  // The shelf is held weakly.
  CaptureService(std::function<platform::ScreenCapture*()> capture, std::weak_ptr<ShelfManager> shelf,
                 std::filesystem::path folder, platform::RunLoop& loop);

  platform::Published<bool> isRecording{false};
  platform::Published<std::optional<std::string>> problem;
  // The log; none: the system log.
  std::function<void(const std::string&)> log;

  // The whole screen, or with `interactive` a part the user picks (not offered here).
  void takeScreenshot(bool interactive);
  // Starts a recording, or stops the running one.
  void startRecording();
  void stopRecording();
  const std::filesystem::path& folder() const { return folder_; }

 private:
  void failed(const std::string& what, const std::string& why);
  void shoot(const std::string& name);

  std::function<platform::ScreenCapture*()> capture_;
  std::weak_ptr<ShelfManager> shelf_;
  std::filesystem::path folder_;
  platform::RunLoop& loop_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo::app
