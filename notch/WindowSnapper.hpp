#pragma once
// The one window snapper of the process: feeds the snap session with presses, drags and
// releases from anywhere on the desktop, and gives it the live seam: other programs'
// windows from the window list, moved through the desktop's window mover. There is no
// trust permission on X11, so windows can be followed from the start. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "notch/SnapSession.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WindowMover.hpp"
#include "platform/Workspace.hpp"

namespace halvo {

class WindowSnapper final : public SnapMac, public std::enable_shared_from_this<WindowSnapper> {
 public:
  struct Services {
    platform::RunLoop* loop = nullptr;
    platform::UserDefaults* defaults = nullptr;
    platform::PointerMonitor* pointer = nullptr;
    platform::Workspace* workspace = nullptr;
    platform::WindowMover* mover = nullptr;
    // The drag pasteboard's change count (a file drag in flight moves it); none: 0.
    std::function<std::int64_t()> dragCount;
    // The notches that can show the picker, in order.
    std::function<std::vector<std::shared_ptr<SnapTarget>>()> targets;
    // Whether a point lies in a notch panel: presses there are the panel's own.
    std::function<bool(platform::Point)> insideNotch;
    std::function<bool()> systemReducesMotion;
    // The frosted outline of the landing frame; none: no outline.
    std::function<std::shared_ptr<SnapGlass>()> glass;
    int ownPid = 0;
  };

  // The stored hold and its range and steps, in seconds.
  static constexpr double defaultHold = 0.35, shortestHold = 0.15, longestHold = 1.0, holdStep = 0.05;
  static double steppedHold(std::optional<double> stored);

  static std::shared_ptr<WindowSnapper> make(Services services);
  // Connects the pointer; once.
  void start();
  SnapSession& session();
  std::shared_ptr<SnapSession> sharedSession();

  bool windowSnapping() const override;
  bool hoverHaptics() const override;
  bool accessibilityTrusted() const override { return trusted_; }
  bool reducesMotion() const override;
  double holdSeconds() const override;
  const SnapSystem& system() const override { return system_; }
  std::vector<std::shared_ptr<SnapTarget>> targets() const override;
  std::optional<snap::WindowFrame> titleBarWindow(platform::Point pressedAt, platform::Point now) override;
  void askForAccessibilityOnDrag() override;
  void refreshAccessibilityTrust() override;
  void watchAccessibilityTrust() override;

 private:
  explicit WindowSnapper(Services services);
  void buildSystem();
  std::vector<snap::WindowFrame> windowList() const;
  double primaryTop() const;
  SnapPlacement place(const SnapWindow& window, platform::Rect frame);

  Services s_;
  SnapSystem system_;
  std::shared_ptr<SnapSession> session_;
  platform::Subscription pointerSub_;
  std::optional<std::int64_t> pressCount_;
  bool trusted_ = true;
  bool started_ = false;
};

}  // namespace halvo
