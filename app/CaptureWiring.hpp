#pragma once
// The desktop's screenshots and recordings: the capture service over this display, its
// screenshots landing on the shelf, and the pages' and the Controls screen's buttons for it.
#include <functional>
#include <memory>

namespace halvo {
struct ControlsSeams;
struct WidgetServices;
}  // namespace halvo

namespace halvo::app {

class CaptureService;
struct DesktopBuild;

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
void wireCaptureControls(const std::shared_ptr<CaptureService>& service, ControlsSeams& controls,
                         WidgetServices& widgets);

}  // namespace halvo::app
