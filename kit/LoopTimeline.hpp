#pragma once
// Decorative and progress loops on the wall clock. A decorative loop stands still under
// reduced motion and in low-power mode; neither runs while its container hides loops.
#include <functional>
#include <memory>
#include <optional>

#include "ui/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace LoopClock {
enum class Kind { decorative, progress };
}

// The low-power state loops follow. This platform reports none, so it stays off unless
// something sets it.
class LowPowerMode {
 public:
  static LowPowerMode& shared();
  bool isEnabled() const { return enabled_.get(); }
  void setEnabled(bool on) { enabled_.set(on); }

 private:
  ui::Published<bool> enabled_{false};
};

namespace kitenv {
// Stands for the low-power state of loops instead of the shared one when present.
inline const ui::EnvKey<std::optional<bool>> pinnedLowPower{"pinnedLowPower", std::nullopt};
inline const ui::EnvKey<bool> loopsVisible{"loopsVisible", true};
}  // namespace kitenv

struct LoopTimeline {
  LoopClock::Kind kind = LoopClock::Kind::decorative;
  bool active = true;
  bool isVisible = true;
  // Given the loop time in wall-clock seconds while running, none otherwise.
  std::function<ui::View(std::optional<double>)> content;

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
