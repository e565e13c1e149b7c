#pragma once
// The frosted pane that shows where a held window will land: one click-through panel over
// the target screen, a small model whose springs move and fade the pane, and the views
// that draw it. The glass also lends its frame loop to a window glide, and keeps its
// panel up for as long as a glide holds that loop. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "kit/MotionLoop.hpp"
#include "notch/SnapSeam.hpp"
#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace platform {
class WindowSystem;
class RunLoop;
}

class SnapGlassModel : public platform::Observable, public std::enable_shared_from_this<SnapGlassModel> {
 public:
  static constexpr double rectRest = 0.1, opacityRest = 0.002;
  static std::shared_ptr<SnapGlassModel> make(std::unique_ptr<FrameDriver> driver, bool reduceMotion);

  // Where the pane is drawn, local to the panel: origin top left, y down.
  platform::Published<platform::Rect> rect;
  platform::Published<double> opacity{0};
  std::shared_ptr<MotionLoop> loop;
  std::shared_ptr<MotionSpring> x, y, w, h, o;
  // Called on every frame in which the pane is transparent and nothing moves.
  std::function<void()> onHidden;

  // Moves the pane to `to`; a pane that is practically invisible starts at `from`.
  void show(platform::Rect from, platform::Rect to);
  void setReduceMotion(bool on);
  bool still() const;

 private:
  SnapGlassModel() = default;
  void frameStep();
};

// The panel of the glass, as the glass sees it.
class SnapGlassWindow {
 public:
  virtual ~SnapGlassWindow() = default;
  virtual platform::Rect frame() const = 0;
  virtual void setFrame(platform::Rect frame) = 0;
  virtual bool isVisible() const = 0;
  virtual void orderFront() = 0;
  virtual void orderOut() = 0;
};

class SnapGlassOverlay final : public SnapGlass, public std::enable_shared_from_this<SnapGlassOverlay> {
 public:
  using Parts = std::pair<std::shared_ptr<SnapGlassModel>, std::shared_ptr<SnapGlassWindow>>;
  using Build = std::function<Parts()>;
  static std::shared_ptr<SnapGlassOverlay> make(Build build);

  void show(platform::Rect from, platform::Rect to, platform::Rect screen, bool reduceMotion) override;
  void hide() override;
  // Keeps the panel up over `screen` and lends its loop to a glide.
  std::shared_ptr<MotionLoop> holdClock(platform::Rect screen) override;
  void releaseClock() override;

  const std::optional<Parts>& parts() const { return parts_; }
  int clockHolds() const { return clockHolds_; }

  // Program space to the panel's local space over `screen`.
  static platform::Rect local(platform::Rect r, platform::Rect screen);

 private:
  explicit SnapGlassOverlay(Build build) : build_(std::move(build)) {}
  const Parts& ensureParts();
  void cover(platform::Rect screen);

  Build build_;
  std::optional<Parts> parts_;
  platform::Rect screen_;
  int clockHolds_ = 0;
};

// The pane itself: a rounded pane of frosted white with a thin light border and a soft
// shadow; the blur behind is the kit's glass approximation.
struct SnapGlassPane {
  static constexpr double radius = 14;
  bool blursBehind = true;
  bool operator==(const SnapGlassPane&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// The panel's content: the pane at the model's rect and opacity; it takes no clicks.
struct SnapGlassFace {
  std::shared_ptr<SnapGlassModel> model;
  bool operator==(const SnapGlassFace&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// The live build: an ARGB, click-through panel hosting the face, its loop on the panel's
// display link. The glass lies under the notch, whose picker the pointer is on:
// `raiseAbove` orders the notch panels front again each time the glass comes up, since
// this desktop stacks windows by the order they were raised. `refreshRateOf` answers the
// refresh rate, in Hz, of the screen with that frame.
SnapGlassOverlay::Build liveSnapGlassBuild(platform::WindowSystem& windows, platform::RunLoop& loop,
                                           std::function<bool()> reduceMotion, std::function<void()> raiseAbove,
                                           std::function<double(platform::Rect screen)> refreshRateOf);

}  // namespace halvo
