#pragma once
// The strip of modes at the leading side of the open notch's header: one segment per
// mode and the New mode button in a row that scrolls sideways inside its viewport (by
// the thin bar under it, the wheel, and to keep a newly current mode in view), then the
// Auto button. A press picks a mode by hand, turns Auto on or off, or opens the mode card.
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "pager/ModeStore.hpp"
#include "pager/PagerSwipe.hpp"
#include "platform/Geometry.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Animation.hpp"
#include "ui/View.hpp"

namespace halvo {

// What the strip reads and writes of its panel; a missing callback reads as off or does
// nothing.
struct ModeStripPanel {
  std::function<bool()> isOpen;
  // Opens the panel on no particular module, not by hover.
  std::function<void()> open;
  std::function<bool()> moduleSurface;
  std::function<bool()> arranging;
  std::function<bool()> cardShown;
  // Opens the mode card on a mode (none: a new one).
  std::function<void(const std::optional<HalvoMode>&)> openCard;
  std::function<void()> closeCard;
  // Back from a module to the stage: no zoom origin, the home surface.
  std::function<void()> goHome;
  // The press haptic (played when hover haptics are on).
  std::function<void()> haptic;
  std::function<bool()> reduceMotion;
};

// One scroll as the strip sees it: `precise` deltas are points, the others wheel lines;
// `near` says the pointer is over the viewport or within 4 points above or below it.
struct StripWheel {
  double dx = 0, dy = 0;
  bool precise = false;
  bool near = false;
};

class ModeStripState : public platform::Observable, public std::enable_shared_from_this<ModeStripState> {
 public:
  static constexpr double kAutoWidth = 28;      // points
  static constexpr double kAutoGap = 4;         // points between the viewport and Auto
  static constexpr double kMinThumb = 28;       // points
  static constexpr double kLinePoints = 12;     // points a wheel line scrolls
  static constexpr double kBarOverflow = 1;     // points of overflow before the bar shows
  static constexpr double kCardDelay = 0.08;    // seconds from a press on a closed panel to the card
  static constexpr double kWheelReach = 4;      // points above and below the viewport

  ModeStripState(ModeStore& modes, ModeStripPanel panel, platform::RunLoop& loop)
      : modes_(modes), panel_(std::move(panel)), loop_(loop) {}
  ModeStore& modes() const { return modes_; }
  ModeStripPanel& panel() { return panel_; }

  platform::Published<double> contentWidth{0};
  platform::Published<double> viewportWidth{0};
  platform::Published<double> pan{0};
  // Segment frames in the row's own space (scrolling does not move them).
  platform::Published<std::map<std::string, platform::Rect>> segmentFrames;
  double maxWidth = 0;

  double overflow() const { return contentWidth.peek() - viewportWidth.peek(); }
  double maxPan() const { return std::max(0.0, overflow()); }
  double room() const { return std::max(0.0, maxWidth - kAutoWidth - kAutoGap); }
  bool showsBar() const { return overflow() > kBarOverflow; }
  struct Bar {
    double thumb = 0, track = 0, offset = 0;
  };
  Bar bar() const;

  // Presses.
  void press(const HalvoMode& mode);
  void pick(const std::string& id);
  void goHome();
  void newMode();
  void pressAuto();
  void toggleAuto();

  // Scrolling.
  void reveal(const std::string& id);
  void center(const platform::Rect& frame);
  void clampPan(double newMax);
  void scrub(double x, double thumb, double track);
  // True when the strip used the scroll.
  bool handleWheel(const StripWheel& wheel);

  static ui::Animation quick(bool reduce);
  static ui::Animation slide(bool reduce);
  static ui::Animation switching(bool reduce);
  static ui::Animation home(bool reduce);
  bool reduceMotion() const { return panel_.reduceMotion && panel_.reduceMotion(); }

  // Measured frames in window space, turned into `segmentFrames`.
  void rowMeasured(const platform::Rect& global);
  void segmentMeasured(const std::string& id, const platform::Rect& global);

 private:
  void openCardSoon(std::optional<HalvoMode> mode);
  void recomputeFrames();
  ModeStore& modes_;
  ModeStripPanel panel_;
  platform::RunLoop& loop_;
  platform::Rect rowGlobal_;
  std::map<std::string, platform::Rect> segmentGlobals_;
};

struct ModeStrip {
  std::shared_ptr<ModeStripState> state;
  double maxWidth = 0;
  // Puts the window's scroll monitor behind the viewport; none: the wheel passes by.
  std::function<ui::View(std::function<bool(const StripWheel&)>)> wheelMonitor;
  ui::View body(ui::Ctx& ctx) const;
};

// A wheel or swipe input as the strip reads it: lines for the wheel, points otherwise.
StripWheel stripWheel(const PagerSwipe::Input& input, double pointsPerLine);

}  // namespace halvo
