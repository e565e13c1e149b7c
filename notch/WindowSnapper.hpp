#pragma once
// The one window snapper of the process: feeds the snap session with presses, drags and
// releases from anywhere on the desktop, and gives it the live seam: other programs'
// windows from the window list, moved through the desktop's window mover. There is no
// trust permission on X11, so windows can be followed from the start. Main thread only,
// but for the moves, which run one at a time on the writes' queue when there is one.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "notch/SnapSession.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WindowMover.hpp"
#include "platform/Workspace.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

class WindowSnapper final : public SnapMac, public std::enable_shared_from_this<WindowSnapper> {
 public:
  struct Services {
    platform::RunLoop* loop = nullptr;
    platform::UserDefaults* defaults = nullptr;
    platform::PointerMonitor* pointer = nullptr;
    platform::Workspace* workspace = nullptr;
    // Reads windows on the loop; moves them too when there is no writes' queue.
    platform::WindowMover* mover = nullptr;
    // The serial queue every move runs on, with a mover of its own connection; none: moves
    // run on the loop through `mover`.
    platform::Executor* writes = nullptr;
    platform::WindowMover* writesMover = nullptr;
    // The drag pasteboard's change count (a file drag in flight moves it); none: 0.
    std::function<std::int64_t()> dragCount;
    // The notches that can show the picker, in order.
    std::function<std::vector<std::shared_ptr<SnapTarget>>()> targets;
    // Whether a point lies in a notch panel: presses there are the panel's own.
    std::function<bool(platform::Point)> insideNotch;
    std::function<bool()> systemReducesMotion;
    // The settings' readers of "notch.motion.v1" (is it "reduced") and "snapping.hold.v1",
    // which report a stored value of the wrong kind once; none: the defaults as they are.
    std::function<bool()> motionReduced;
    std::function<std::optional<double>()> storedHold;
    // The frosted outline of the landing frame; none: no outline.
    std::function<std::shared_ptr<SnapGlass>()> glass;
    // Told when snapping asked for Accessibility; none: nobody remembers it.
    std::function<void()> accessibilityAsked;
    int ownPid = 0;
  };

  // The stored hold and its range and steps, in seconds.
  static constexpr double defaultHold = Settings::snappingHold.fallback, shortestHold = Settings::snappingHold.least,
                          longestHold = Settings::snappingHold.most, holdStep = Settings::snappingHold.step;
  static double steppedHold(std::optional<double> stored);

  static std::shared_ptr<WindowSnapper> make(Services services);
  // Connects the pointer; once. The press, drag and release of every program and the
  // presses in Halvo's own windows count as the four mouse monitors.
  void start();
  static constexpr int mouseMonitors = 4;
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
  // Programs' names by pid, noted on the loop from the window list and read by the moves.
  struct AppNames {
    std::mutex m;
    std::map<int, std::string> byPid;
    void note(int pid, const std::string& name);
    std::optional<std::string> of(int pid);
  };
  static SnapPlacement place(platform::WindowMover& mover, AppNames& names, const SnapWindow& window,
                             platform::Rect frame);

  Services s_;
  std::shared_ptr<AppNames> names_ = std::make_shared<AppNames>();
  SnapSystem system_;
  std::shared_ptr<SnapSession> session_;
  platform::Subscription pointerSub_;
  std::optional<std::int64_t> pressCount_;
  bool trusted_ = true;
  bool started_ = false;
};

}  // namespace halvo
