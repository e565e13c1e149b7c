#pragma once
// The focus widget: the timer as a draining ring with the time left, started, paused and
// resumed from the card, and above the small size the 25, 50 and 90 minute chips and a
// state line.
#include <array>
#include <string>

#include "features/focus/FocusLength.hpp"
#include "pager/WidgetKind.hpp"
#include "tiles/FocusTile.hpp"
#include "ui/View.hpp"

namespace halvo {

// The timer at one instant as the focus views show it.
struct FocusReading {
  bool running = false, paused = false, closing = false;
  double remaining = 0;  // seconds, never below 0
  double ring = 1;       // the part of the ring still drawn, 0...1
  std::string value, stateLine, shortLine, actionTitle;
  bool operator==(const FocusReading&) const = default;
  static FocusReading of(const TimerManager& timer, int minutes, double now);
  // The ring's spoken label: "<state>, <value> left" while running, else "Focus timer, <value>".
  std::string spoken() const;
};

struct FocusWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
