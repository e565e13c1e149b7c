#pragma once
// The notch capture of the feedback form on this desktop: its countdown in a small panel
// of its own at the foot of the screen, the settings window stepping aside, and the
// picture taken from the notch panel's own next frame (the open notch first).
#include <functional>
#include <memory>
#include <optional>

#include "feedback/FeedbackNotchCapture.hpp"
#include "platform/Geometry.hpp"
#include "platform/Observation.hpp"

namespace halvo {

namespace platform {
class RunLoop;
class WindowSystem;
}  // namespace platform
namespace ui {
class PanelHost;
}
class CaptureShield;
class NotchWindow;
class SettingsWindowController;

class FeedbackCaptureWiring {
 public:
  struct Services {
    platform::RunLoop* loop = nullptr;
    std::function<platform::WindowSystem*()> windows;
    // The screen the countdown shows on (points, upward); none: no screen.
    std::function<std::optional<platform::Rect>()> screen;
    // The settings window, when it was made.
    std::function<SettingsWindowController*()> settingsWindow;
    // The notch to capture: the open one, else the one under the pointer; none: no notch.
    std::function<NotchWindow*()> notch;
  };
  // The countdown panel's size, in points, and its distance above the screen's foot.
  static constexpr double kCountdownWidth = 300, kCountdownHeight = 76, kCountdownRise = 96;

  explicit FeedbackCaptureWiring(Services services);
  ~FeedbackCaptureWiring();
  FeedbackCaptureWiring(const FeedbackCaptureWiring&) = delete;
  FeedbackCaptureWiring& operator=(const FeedbackCaptureWiring&) = delete;

  const std::shared_ptr<FeedbackNotchCapture>& capture() const { return capture_; }
  // The shield the capture raises, which every notch's secrets blank under.
  const std::shared_ptr<CaptureShield>& shield() const { return shield_; }

 private:
  bool showCountdown(int secondsLeft);
  void hideCountdown();

  Services services_;
  // The process's one capture shield.
  const std::shared_ptr<CaptureShield> shield_;
  std::shared_ptr<platform::Published<int>> seconds_ = std::make_shared<platform::Published<int>>(0);
  std::unique_ptr<ui::PanelHost> countdown_;
  std::shared_ptr<FeedbackNotchCapture> capture_;
};

}  // namespace halvo
