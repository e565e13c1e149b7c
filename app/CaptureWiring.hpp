#pragma once
// The desktop's screenshots and recordings: the capture service over this display, its
// screenshots landing on the shelf, and the pages' and the Controls screen's buttons for it.
#include <functional>
#include <memory>

#include "platform/Observation.hpp"

namespace halvo {
struct ControlsSeams;
struct WidgetServices;
}  // namespace halvo

namespace halvo::app {

class CaptureService;
struct DesktopBuild;

// The one capture service, made on its first use and kept for the program's life. A reader
// that only shows its state asks `ifMade` (nothing is made for it); read under tracking,
// the view asks again once the service is made.
class CaptureSlot {
 public:
  explicit CaptureSlot(std::function<std::shared_ptr<CaptureService>()> make) : make_(std::move(make)) {}
  std::shared_ptr<CaptureService> use();
  std::shared_ptr<CaptureService> ifMade() const;

 private:
  std::function<std::shared_ptr<CaptureService>()> make_;
  std::shared_ptr<CaptureService> service_;
  platform::Published<bool> made_{false};
};

// What the shelf's pages ask of the capture service; each does nothing once it is gone.
struct CaptureActions {
  std::function<void(bool interactive)> screenshot;  // clears the last problem first
  std::function<void()> record;
  std::function<bool()> isRecording;
};

// The capture service of the capture menu, the shelf pages and the shortcut.
CaptureActions wireCapture(DesktopBuild& b);

// The Controls screen's capture buttons, and the Controls widget's strip that shows the
// running recording and stops it, over the one capture service (none: no buttons).
void wireCaptureControls(const std::shared_ptr<CaptureSlot>& slot, ControlsSeams& controls,
                         WidgetServices& widgets);

}  // namespace halvo::app
