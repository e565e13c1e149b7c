#pragma once
// A day as the calendar page and the calendar widget draw it: its heading (the weekday in
// red over or beside the day's number) and its timeline (ten hour rows with the day's
// events as blocks over them; a tapped block is handed back).
#include <functional>
#include <vector>

#include "features/calendar/MeetingManager.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct DayHeading {
  double day = 0;
  // Weekday and number on one baseline; otherwise the weekday over the number.
  bool isInline = false;
  double numberSize = 26;  // points
  ui::View body(ui::Ctx& ctx) const;
};

struct DayTimeline {
  double day = 0;
  std::vector<MeetingManager::EventInfo> events;
  double rowHeight = 19;
  std::function<void(const MeetingManager::EventInfo&)> onTap;  // empty: blocks take no taps
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
