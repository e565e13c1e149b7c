#pragma once
// The timer module's tile: the shared focus timer as a ring that fills as time passes and a
// clock, with one-tap start (a Pomodoro cycle at 25 minutes, else a countdown), pause,
// resume and reset.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "features/focus/TimerManager.hpp"
#include "pager/SeatGrid.hpp"
#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace FocusFace {
struct Reading {
  bool running = false, paused = false;
  double remaining = 0, fraction = 0;
  bool closing = false;
  std::string value, stateLine, pillTitle;
  bool operator==(const Reading&) const = default;
};
}  // namespace FocusFace

struct FocusTile {
  struct Pomodoro {
    bool operator==(const Pomodoro&) const = default;
  };
  using Plan = std::variant<std::monostate, Pomodoro, double>;  // nothing, a cycle, a countdown's seconds

  TileSize size;
  TimerManager* timer = nullptr;
  ui::View body(ui::Ctx& ctx) const;

  static FocusFace::Reading reading(const TimerManager& timer, const std::string& length, double at);
  static std::string valueText(bool running, double remaining, const std::string& length);
  static std::string helpText(const FocusFace::Reading& r, const std::string& length);
  static Plan plan(const std::string& length);
  static void toggle(TimerManager& timer, const std::string& length);
};

}  // namespace halvo
