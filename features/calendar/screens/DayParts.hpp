#pragma once
// A day as the calendar page and the calendar widget draw it: its heading (the weekday in
// red over or beside the day's number) and its timeline (ten hour rows with the day's
// events as blocks over them; a tapped block is handed back).
#include <functional>
#include <optional>
#include <vector>

#include "features/calendar/MeetingManager.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct DayHeading {
  double day = 0;
  // Weekday and number on one baseline; otherwise the weekday over the number.
  bool isInline = false;
  // The heading's two texts, for a face that lays them out itself.
  static ui::View weekdayText(double day);
  static ui::View dayNumberText(double day);
  ui::View body(ui::Ctx& ctx) const;
};

// One event as a coloured line: its title over the longest detail that fits (time,
// place and length; time and place; time). With a reach the detail may run that many
// points past the trailing edge; without one it truncates.
struct EventLine {
  MeetingManager::EventInfo event;
  std::optional<double> reach;  // points
  ui::View body(ui::Ctx& ctx) const;
};

// The event's colour, opaque; the secondary ink for an event without one.
PaletteColor dayEventColour(const MeetingManager::EventInfo& e);

struct DayTimeline {
  double day = 0;
  std::vector<MeetingManager::EventInfo> events;
  double rowHeight = 19;
  std::function<void(const MeetingManager::EventInfo&)> onTap;  // empty: blocks take no taps
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
