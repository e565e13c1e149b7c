#pragma once
// The shared entrance of screens, rows and tiles: fade in from a blur while settling
// down a few points and growing to full size; and its reverse look for removals.
#include <optional>

#include "kit/MotionSpring.hpp"
#include "platform/Clock.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace FocusIn {
enum class Change { first, growing, shrinking };
double baseDelay(Change c);
// The stagger of an item at `index` of its list.
double delay(int index, Change change);
}  // namespace FocusIn

namespace kitenv {
// How the presented surface changed the island (growing, shrinking or first); picks the
// entrance delays of what it shows.
inline const ui::EnvKey<FocusIn::Change> surfaceChange{"surfaceChange", FocusIn::Change::first};
// A subtree whose hold time is under 0.6 s old shows at once, without its entrance.
inline const ui::EnvKey<std::optional<platform::Clock::WallTime>> focusInHeldAt{"focusInHeldAt", std::nullopt};
}  // namespace kitenv

struct FocusInEffect {
  double delay = 0;
  double lift = -3;
  double scale = 0.965;
  SpringConfig spring = SpringConfig::standard();

  ui::View body(ui::Ctx& ctx, ui::View content) const;
  bool operator==(const FocusInEffect&) const = default;
};

struct FocusOutEffect {
  bool gone = false;
  bool reduceMotion = false;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
  bool operator==(const FocusOutEffect&) const = default;
};

ui::View focusIn(const ui::View& v, int index, FocusIn::Change change);
ui::View focusIn(const ui::View& v, double delay, double lift = -3, double scale = 0.965,
                 SpringConfig spring = SpringConfig::standard());

}  // namespace halvo
