#pragma once
// The state machine of drag-to-notch window snapping. Fed by the snapper's press, drag and
// release monitors, one hold timer, the notch's panel state and the answers of window
// moves; it drives the notch's snap mode and lit layout and the glass outline. Answers that
// arrive after a close carry an older generation and are dropped. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "notch/SnapSeam.hpp"
#include "platform/Observation.hpp"

namespace halvo {

// What the picker shows instead of its tiles.
struct SnapNotice {
  enum class Kind { failed, needsAccessibility };
  Kind kind = Kind::needsAccessibility;
  std::optional<SurfaceFailure> failure;  // with `failed`
  snap::Zone zone = snap::Zone::leftHalf;  // the layout that failed
  static SnapNotice needsAccessibility() { return {}; }
  static SnapNotice failedOn(SurfaceFailure f, snap::Zone z) { return {Kind::failed, std::move(f), z}; }
  bool operator==(const SnapNotice&) const = default;
};

// What a press was on, judged from the window list when windows cannot be followed.
struct SnapPress {
  bool titleBar = false;
  std::optional<std::string> app;
  bool operator==(const SnapPress&) const = default;
};

class SnapGlide;

class SnapSession : public platform::Observable, public std::enable_shared_from_this<SnapSession> {
 public:
  enum class Phase { idle, pressed, dragging, holding, picking, notice };

  struct Drag {
    platform::Point down;
    std::optional<SnapWindow> window;
    std::optional<platform::Rect> start;
    bool moving = false;
    std::optional<SnapPress> press;
  };

  // How far the pointer travels from the press before the window under it is looked up,
  // and how far the window's edges move before it counts as dragged, in points.
  static constexpr double lookupTravel = 8;
  static constexpr double movedBy = 4;
  // Below a screen's top edge the notch zone reaches the notch height plus this, in points,
  // and this far either side of the screen's middle.
  static constexpr double zoneBelowNotch = 33;
  static constexpr double zoneHalfWidth = 380;
  // The wider band in which a press is judged against the window list, in points.
  static constexpr double judgeBelow = 200;
  static constexpr double judgeHalfWidth = 580;

  static std::shared_ptr<SnapSession> make(std::weak_ptr<SnapMac> mac, std::shared_ptr<SnapGlass> glass);

  platform::Published<std::optional<std::string>> windowTitle;
  platform::Published<std::optional<SnapNotice>> notice;

  void press(platform::Point p);
  void drag(platform::Point p);
  void release();
  // The notice's button.
  void act();

  Phase phase() const { return phase_; }
  const std::optional<Drag>& currentDrag() const { return drag_; }
  std::int64_t generation() const { return generation_; }
  const std::shared_ptr<SnapGlide>& glide() const { return glide_; }

  // Whether `p` lies in the notch zone of a screen whose notch is `notchHeight` high.
  static bool inNotchZone(platform::Point p, const platform::Rect& screen, double notchHeight);

 private:
  SnapSession(std::weak_ptr<SnapMac> mac, std::shared_ptr<SnapGlass> glass);
  void close(std::string_view reason);
  void hold(const std::shared_ptr<SnapTarget>& target);
  void leaveNotch();
  void openLayouts(const std::shared_ptr<SnapTarget>& target);
  void watchState(const std::shared_ptr<SnapTarget>& target);
  bool layoutsStillOpen();
  void hover(platform::Point p);
  void letGoOnLayouts();
  void place(SnapWindow window, snap::Zone zone, const std::shared_ptr<SnapTarget>& target,
             std::optional<std::string> title, platform::Rect frame);
  void placementAnswered(const SnapPlacement& placement, SnapWindow window, snap::Zone zone,
                         std::weak_ptr<SnapTarget> target, std::optional<std::string> title, std::int64_t g);
  void retryAnswered(const SnapPlacement& placement, snap::Zone zone, std::int64_t g);
  void show(SnapNotice n);
  bool windowMoved(platform::Point p, Drag& drag);
  // Places at once on the write queue; `done` gets the answer on the main loop.
  void placeAtOnce(SnapWindow window, platform::Rect frame, std::function<void(SnapPlacement)> done);

  std::weak_ptr<SnapMac> mac_;
  std::shared_ptr<SnapGlass> glass_;
  Phase phase_ = Phase::idle;
  std::weak_ptr<SnapTarget> target_;
  std::optional<Drag> drag_;
  std::shared_ptr<SnapTimer> holdTimer_;
  std::optional<snap::Zone> ticked_;
  std::optional<SnapWindow> placing_;
  platform::Tracking stateWatch_;
  std::shared_ptr<std::function<void()>> stateWatchArm_;
  bool retrying_ = false;
  std::shared_ptr<SnapGlide> glide_;
  std::int64_t generation_ = 0;
};

std::string_view toString(SnapSession::Phase phase);

}  // namespace halvo
