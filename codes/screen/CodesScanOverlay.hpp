#pragma once
// The click-through overlay of a screen scan: one panel per display, made on the first
// mark and kept until `none`. While the scan runs a soft blue line sweeps down every
// display; a found code is framed on its own display by brackets that close in on it,
// over a dimmed screen where a compositor lets the dim show through. It decides
// nothing: it draws the last mark it was given. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "codes/CodesModelSeams.hpp"
#include "platform/Geometry.hpp"
#include "platform/Panel.hpp"

namespace halvo {

class CodesScanOverlay {
 public:
  struct Display {
    std::uint32_t id = 0;  // 0: the display has no number and gets no panel
    platform::Rect frame;  // program coordinates
    double scale = 1;
  };
  struct Deps {
    std::function<std::vector<Display>()> displays;
    std::function<std::unique_ptr<platform::Panel>(const platform::Rect& frame)> makePanel;
    // Seconds on a monotonic clock, and work run after a delay on the main loop.
    std::function<double()> now;
    std::function<void(double seconds, std::function<void()> work)> schedule;
    std::function<bool()> reduceMotion;
  };
  static constexpr double framesPerSecond = 30;  // at most, while something moves
  static constexpr double sweepPeriod = 2.2;     // seconds per sweep
  static constexpr double revealSeconds = 0.5;
  static constexpr double margin = 14;           // points around a found code

  explicit CodesScanOverlay(Deps deps);
  ~CodesScanOverlay();
  CodesScanOverlay(const CodesScanOverlay&) = delete;
  CodesScanOverlay& operator=(const CodesScanOverlay&) = delete;

  void showPanels(const CodesScanMark& mark);
  // Our own captures must not see the overlay: the panels step out around them.
  void hideForCapture(bool hidden);

  const CodesScanMark& current() const { return current_; }
  std::size_t panelCount() const { return panels_.size(); }
  platform::Panel* panel(std::uint32_t display) const;
  // How many times each display's panel was made (tests: never rebuilt between marks).
  int panelsMade() const { return made_; }
  int framesDrawn() const { return frames_; }

  // The sweep line's height on a display of height h at t seconds into the sweep, and
  // its opacity.
  static double sweepY(double t, double h);
  static double sweepOpacity(double t);
  // The bracket scale and opacity t seconds into the reveal.
  static double revealScale(double t);
  static double revealOpacity(double t);

 private:
  struct Shown;
  void tick();
  void scheduleTick();
  void draw(Shown& shown, bool whole);
  // Empty damage: the whole panel.
  void present(Shown& shown, const std::vector<platform::Rect>& damage);
  bool moving() const;

  Deps deps_;
  CodesScanMark current_;
  std::map<std::uint32_t, std::unique_ptr<Shown>> panels_;
  double sweepStart_ = 0, revealStart_ = 0;
  bool ticking_ = false, hidden_ = false;
  int made_ = 0, frames_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
