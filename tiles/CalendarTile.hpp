#pragma once
// The calendar module's tile: the rest of today's timed events at the density of its size
// (a clock counting to the next start, rows, a list with Join, or chips), tomorrow's first
// when today is done, and where to connect when the calendar is not.
#include <optional>
#include <string>
#include <vector>

#include "pager/SeatGrid.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

namespace CalendarFace {
struct Row {
  MeetingManager::EventInfo event;
  bool borrowed = false;
  bool operator==(const Row&) const = default;
};
int rowLimit(TileSize faceSize);
std::vector<Row> rows(const std::vector<MeetingManager::EventInfo>& today,
                      const std::optional<MeetingManager::EventInfo>& tomorrow, int limit);
double minuteOfDay(double date);
// The short time of `minutes` past midnight on the day of `on`; empty when out of range.
std::string clockText(double minutes, double on);
// The instant clockText shows: a reading the clocks skipped gives the next that exists, one
// they read twice the first; none when out of range.
std::optional<double> clockInstant(double minutes, double on);
std::string durationText(double from, double to);
// Abbreviated weekday, day and month in the locale's order ("de_DE"; empty: the user's).
std::string dayText(double date, const std::string& locale = {});
// Join shows on the first row from 120 s before the start until the end.
bool showsJoin(const Row& row, double now);
}  // namespace CalendarFace

struct CalendarTile {
  TileSize size;
  std::shared_ptr<MeetingManager> meetings;
  std::weak_ptr<NotchViewModel> vm;
  ui::View body(ui::Ctx& ctx) const;
  // Opens the join address (when there is one) and closes the panel.
  static void join(const MeetingManager::EventInfo& event, MeetingManager* meetings, NotchViewModel* vm);
};

}  // namespace halvo
