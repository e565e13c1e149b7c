#pragma once
// What the snap session sees of the world: the seam of closures through which every
// contact with the windowing system passes, the snapper and the notches as the session
// sees them, and the small values that carry a window and the answers of its moves. The
// live closures are the snapper's; tests hand their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/views/SurfaceState.hpp"
#include "notch/SnapZone.hpp"
#include "platform/Geometry.hpp"
#include "platform/Screens.hpp"

namespace halvo {

class NotchViewModel;
class MotionLoop;

// A pending block; after cancel() it never runs.
class SnapTimer {
 public:
  virtual ~SnapTimer() = default;
  virtual void cancel() = 0;
};

// Another program's window: the X window and its owner's pid.
struct SnapWindow {
  std::uint64_t element = 0;
  int pid = 0;
  bool operator==(const SnapWindow&) const = default;
};

// One glide step: whether both position and size were written, and how long that took.
struct SnapStep {
  bool moved = false;
  double took = 0;  // seconds
  std::optional<std::string> why;
  bool operator==(const SnapStep&) const = default;
};

// The answer of placing a window at once.
struct SnapPlacement {
  enum class Kind { failed, placed, needsAccessibility, gone };
  Kind kind = Kind::placed;
  std::optional<SurfaceFailure> failure;  // with `failed` only
  static SnapPlacement placed() { return {}; }
  static SnapPlacement gone() { return {Kind::gone, std::nullopt}; }
  static SnapPlacement needsAccessibility() { return {Kind::needsAccessibility, std::nullopt}; }
  static SnapPlacement failed(SurfaceFailure f) { return {Kind::failed, std::move(f)}; }
  bool operator==(const SnapPlacement&) const = default;
};

// The failure of a move with no display to measure the window's place from.
inline SurfaceFailure snapNoDisplay() {
  return {"snapping", "moving a window failed", "no display to measure from",
          "Halvo couldn't find the display to put that window on."};
}

// The frosted outline of where a window lands. The session has exactly one.
class SnapGlass {
 public:
  virtual ~SnapGlass() = default;
  virtual void show(platform::Rect from, platform::Rect to, platform::Rect screen, bool reduceMotion) = 0;
  virtual void hide() = 0;
  // Lends the glass's frame loop to a glide over `screen`; none: nothing to glide on.
  virtual std::shared_ptr<MotionLoop> holdClock(platform::Rect screen) { (void)screen; return nullptr; }
  virtual void releaseClock() {}
};

struct SnapSystem {
  std::function<bool()> isTrusted;
  std::function<void()> promptForTrust;
  std::function<void()> openAccessibilityPane;
  // Told after Halvo asked for Accessibility (its prompt or its pane), so the permission
  // guide remembers the ask across a relaunch.
  std::function<void()> accessibilityAsked;
  std::function<std::vector<snap::WindowFrame>()> windowList;  // front to back
  std::function<std::int64_t()> dragPasteboardCount;
  std::function<bool()> buttonHeld;
  std::function<std::optional<double>()> primaryTop;
  std::function<void()> tick;
  std::function<std::shared_ptr<SnapTimer>(double seconds, std::function<void()>)> after;
  std::function<std::optional<SnapWindow>(platform::Point)> windowAt;
  std::function<std::optional<platform::Rect>(const SnapWindow&)> frameOf;
  std::function<std::optional<std::string>(const SnapWindow&)> titleOf;
  std::function<bool(const SnapWindow&)> isResizable;
  std::function<SnapStep(const SnapWindow&, platform::Rect frame, double primaryTop)> step;
  std::function<SnapPlacement(const SnapWindow&, platform::Rect frame, double primaryTop)> place;
  std::function<void(std::function<void()>)> write;   // onto the writes' serial queue
  std::function<void(std::function<void()>)> answer;  // back onto the main loop
};

// One notch that can show the picker; two targets are the same when they are one object.
class SnapTarget {
 public:
  virtual ~SnapTarget() = default;
  virtual std::shared_ptr<NotchViewModel> panel() const = 0;
  // The screen the notch sits on now, or none.
  virtual std::optional<platform::Screen> currentScreen() const = 0;
};

// The window snapper as the session sees it.
class SnapMac {
 public:
  virtual ~SnapMac() = default;
  virtual bool windowSnapping() const = 0;
  virtual bool hoverHaptics() const = 0;
  virtual bool accessibilityTrusted() const = 0;
  virtual bool reducesMotion() const = 0;
  // The stored hold, already brought into its range and steps, in seconds.
  virtual double holdSeconds() const = 0;
  virtual const SnapSystem& system() const = 0;
  virtual std::vector<std::shared_ptr<SnapTarget>> targets() const = 0;
  virtual std::optional<snap::WindowFrame> titleBarWindow(platform::Point pressedAt, platform::Point now) = 0;
  virtual void askForAccessibilityOnDrag() = 0;
  virtual void refreshAccessibilityTrust() = 0;
  virtual void watchAccessibilityTrust() = 0;
};

}  // namespace halvo
