/*
 * Turns the meeting manager's upcoming events into a tile that redraws every 30 seconds.
 * CalendarTile::body picks the supported face for the tile's size and starts the timeline; each
 * firing builds a CalendarFaceAt with that instant as now, which selects the rows and lays them
 * out. The CalendarFace functions do the choosing and wording from plain values, with no view
 * state. Times are seconds since the epoch held in doubles, and are converted to local wall time
 * where a clock reading is needed.
 */
#include "tiles/CalendarTile.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>

#include "kit/controls/Chips.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/style/Palette.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Clock.hpp"
#include "platform/LocaleFormat.hpp"
#include "tiles/TileKit.hpp"
#include "tiles/TileSizes.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using TileKit::Weight;
using Event = MeetingManager::EventInfo;

namespace {

constexpr TileSize kCalendarSizes[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {4, 1}};
constexpr double kJoinLead = 120;   // seconds before the start
constexpr double kRedrawSeconds = 30;

// Rounds down rather than towards zero, so an instant before the epoch stays in its own second:
// -0.5 becomes -1, not 0.
std::tm localParts(double at) {
  const std::time_t t = static_cast<std::time_t>(std::floor(at));
  std::tm parts{};
  localtime_r(&t, &parts);
  return parts;
}

// Seconds of a local wall reading counted as if it were UTC, so two readings compare.
std::time_t calendarWallSeconds(std::tm parts) { return timegm(&parts); }
std::time_t calendarWallAt(std::time_t t) {
  std::tm parts{};
  localtime_r(&t, &parts);
  return calendarWallSeconds(parts);
}

// The instant the local clock reads `wanted`: the first of two when the clocks went back,
// and for a reading the clocks skipped the change-over instant, the next one that exists.
std::optional<std::time_t> calendarInstantOf(const std::tm& wanted) {
  const std::time_t wall = calendarWallSeconds(wanted);
  // The zone's offsets a day either side of the reading cover any change around it.
  long lowest = 0, highest = 0;
  // Marks whether a probe has been taken yet, so the first offset replaces the starting zeros.
  // Otherwise a zone with only positive offsets would keep 0 as its lowest.
  bool any = false;
  std::optional<std::time_t> found;
  for (const std::time_t probe : {wall - 86400, wall, wall + 86400}) {
    std::tm parts{};
    localtime_r(&probe, &parts);
    const long offset = parts.tm_gmtoff;
    lowest = any ? std::min(lowest, offset) : offset;
    highest = any ? std::max(highest, offset) : offset;
    any = true;
    const std::time_t t = wall - offset;
    // The reading back is what rejects an offset that was not in force at the instant it produces.
    if (calendarWallAt(t) == wall && (!found || t < *found)) found = t;
  }
  if (found) return found;
  // A gap: the clock read less before the change and more after it; the change-over is
  // the first second whose reading is not before the wanted one.
  std::time_t before = wall - highest, after = wall - lowest;
  // The search below needs a start that reads before the wanted time and an end that does not;
  // without such a pair there is no answer.
  if (calendarWallAt(before) >= wall || calendarWallAt(after) < wall) return std::nullopt;
  // Each step halves the span and keeps that rule for both ends, so when they are one second apart
  // the end is the change-over itself. In the example above that is 01:00 UTC, which reads 03:00.
  while (after - before > 1) {
    const std::time_t mid = before + (after - before) / 2;
    (calendarWallAt(mid) >= wall ? after : before) = mid;
  }
  return after;
}

struct EventDot {
  Color color;
  View body(Ctx&) const { return Shape::roundedRect(2).fill(color).frame(5, 5); }
};

struct EventChip {
  std::string key, title;
  Color color;
  View body(Ctx&) const {
    // As wide as the tile, the words at its leading edge.
    return kitChip(HStack(VAlign::center, 5,
                          {View(EventDot{color}), TileKit::line(key, 10.5, Weight::medium, TileKit::ink, true).fixedSize(),
                           TileKit::line(title, 10.5, Weight::regular, TileKit::secondary)})
                       .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading())),
                   TileChip::style, Palette::wash055, Palette::wash085);
  }
};

View metricRow(const CalendarFace::Row& r) {
  const Color c = r.event.color;
  return View(MetricRow{MeetingReading::shortTime(r.event.start), r.event.title,
                        r.borrowed ? std::optional<std::string>("tomorrow") : std::nullopt,
                        [c] { return View(EventDot{c}); }});
}

}  // namespace

// The limits count what each layout can place: at 2×1 the first of the three is the large clock
// and the other two are rows beside it. A size not named here gets one event.
int CalendarFace::rowLimit(TileSize s) {
  if (s == TileSize{2, 1}) return 3;
  if (s == TileSize{1, 2} || s == TileSize{2, 2}) return 5;
  if (s == TileSize{4, 1}) return 4;
  return 1;
}

// Tomorrow's event is used only when today is empty, and then alone and marked as borrowed; it
// never fills up a short list. Events keep the order they came in, and the surplus is cut from the
// end.
std::vector<CalendarFace::Row> CalendarFace::rows(const std::vector<Event>& today, const std::optional<Event>& tomorrow,
                                                  int limit) {
  if (limit < 1) return {};
  if (today.empty()) return tomorrow ? std::vector<Row>{{*tomorrow, true}} : std::vector<Row>{};
  std::vector<Row> out;
  for (const auto& e : today) {
    if (static_cast<int>(out.size()) >= limit) break;
    out.push_back({e, false});
  }
  return out;
}

// Drops the seconds: 14:30:45 gives 870.
double CalendarFace::minuteOfDay(double date) {
  const auto parts = localParts(date);
  return parts.tm_hour * 60.0 + parts.tm_min;
}

std::optional<double> CalendarFace::clockInstant(double minutes, double on) {
  if (!std::isfinite(minutes) || minutes < 0 || !std::isfinite(on)) return std::nullopt;
  // Rounding can reach 1440, which is no minute of this day, so it is held at 1439: 1439.6 shows
  // 23:59, not the next midnight.
  const int m = std::min(1439, static_cast<int>(std::round(minutes)));
  // Only the date of the given instant is kept; its hour, minute and second are overwritten before
  // the reading is turned back into an instant.
  std::tm parts = localParts(on);
  parts.tm_hour = m / 60;
  parts.tm_min = m % 60;
  parts.tm_sec = 0;
  const auto t = calendarInstantOf(parts);
  if (!t) return std::nullopt;
  return static_cast<double>(*t);
}

std::string CalendarFace::clockText(double minutes, double on) {
  const auto t = clockInstant(minutes, on);
  return t ? MeetingReading::shortTime(*t) : std::string();
}

std::string CalendarFace::durationText(double from, double to) {
  const double span = std::trunc((to - from) / 60);
  if (!(span >= 1)) return {};
  const long long m = static_cast<long long>(span);
  if (m < 60) return std::to_string(m) + "m";
  const long long h = m / 60, r = m % 60;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  return std::to_string(h) + "h" + (r > 0 ? " " + std::to_string(r) + "m" : "");
#pragma GCC diagnostic pop
}

std::string CalendarFace::dayText(double date, const std::string& locale) {
  // Weekday, day and month, in the order and marks the locale puts them.
  return platform::formatDateSkeleton(std::floor(date) * 1000.0, "EEEdMMM", locale).value_or("");
}

bool CalendarFace::showsJoin(const Row& row, double now) {
  // The start of the window is included and the end is not: an event from 36000 to 39600 offers
  // Join from 35880 up to, but not at, 39600. A borrowed row never does. The position in the list
  // is not checked here, so the caller must do that.
  return !row.borrowed && row.event.joinURL && now >= row.event.start - kJoinLead && now < row.event.end;
}

// The panel closes even when there was no address to open, and either pointer may be null.
void CalendarTile::join(const Event& event, MeetingManager* meetings, NotchViewModel* vm) {
  if (event.joinURL && meetings && meetings->openURL) meetings->openURL(*event.joinURL);
  if (vm) vm->close();
}

namespace {

// One redraw of the tile at a fixed instant. It uses the meetings pointer without a check, so it
// must be built only after CalendarTile::body has ruled out null.
struct CalendarFaceAt {
  TileSize face;
  std::shared_ptr<MeetingManager> meetings;
  std::weak_ptr<NotchViewModel> vm;
  double now = 0;
  View body(Ctx& ctx) const {
    const bool reduce = ctx.env(env::reduceMotion);
    const auto& events = meetings->upcomingEvents.get();
    const auto rs = CalendarFace::rows(MeetingReading::todayEvents(events, now),
                                       MeetingReading::firstTomorrow(events, now), CalendarFace::rowLimit(face));
    if (rs.empty()) {
      // No rows can mean a free day or a calendar that can't be read; the access state decides
      // which of the two messages is true.
      if (meetings->calendarAccess.get() == MeetingManager::CalendarAccess::granted)
        return View(TileEmpty{"Nothing today", std::string("The next day is clear.")});
      return View(TileEmpty{"Open Calendar to connect", std::string("Your next events read here, with one-tap Join.")});
    }
    // The large clock counts in minutes of the day and turns each step back into a time: 870 is
    // shown as 14:30. The event's own start is captured as the day for that conversion, so a
    // borrowed event is worked out on its own date.
    auto single = [&](const CalendarFace::Row& r) {
      const double start = r.event.start;
      const double minutes = CalendarFace::minuteOfDay(start);
      // A meeting under way also counts as urgent, since its start minus now is negative; the test
      // on the end stops that once it is over.
      const bool urgent = !r.borrowed && r.event.end > now && r.event.start - now <= MeetingReading::kUrgentLead;
      View clock = View(CountUp{minutes, [start](double v) { return CalendarFace::clockText(v, start); }, 22, TileKit::ink,
                                reduce || !std::isfinite(minutes), true, std::nullopt})
                       .frame(std::nullopt, 26);
      const std::string tail = r.borrowed ? "tomorrow" : MeetingReading::when(start, now);
      return VStack(HAlign::leading, 2,
                    {clock, TileKit::line(r.event.title + " \u00b7 " + tail, 10.5, Weight::regular,
                                          urgent ? TileKit::amber : TileKit::secondary)})
          .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));
    };
    auto leadingFill = [](View v) { return v.frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading())); };
    if (face == TileSize{2, 1}) {
      std::vector<View> others;
      for (std::size_t i = 1; i < rs.size(); ++i) others.push_back(metricRow(rs[i]).id(ViewId(rs[i].event.id)));
      return HStack(VAlign::bottom, 6, {single(rs[0]), leadingFill(VStack(HAlign::leading, 2, std::move(others)))});
    }
    if (face == TileSize{1, 2}) {
      std::vector<View> list;
      for (const auto& r : rs) list.push_back(metricRow(r).id(ViewId(r.event.id)));
      return leadingFill(VStack(HAlign::leading, 2, std::move(list)));
    }
    if (face == TileSize{2, 2}) {
      std::vector<View> list;
      for (std::size_t i = 0; i < rs.size(); ++i) {
        const auto& r = rs[i];
        std::vector<View> row{View(EventDot{r.event.color}),
                              TileKit::line(MeetingReading::shortTime(r.event.start), 10.5, Weight::regular,
                                            TileKit::tertiary, true)
                                  .fixedSize()
                                  .frame(FrameSpec().minWidth(34).alignment(Alignment::leading())),
                              leadingFill(TileKit::line(r.event.title, 10.5, Weight::regular, TileKit::ink))};
        // Only the first row can offer Join, and the pill takes the place of the duration text in
        // that row.
        if (i == 0 && CalendarFace::showsJoin(r, now)) {
          auto event = r.event;
          auto m = meetings;
          auto weakVm = vm;
          // The handler owns a copy of the event and holds the panel's model weakly. The locked
          // pointer stays in a local so that the raw pointer passed to join is valid for the whole
          // call.
          row.push_back(View(AmberPill{"Join", std::nullopt, std::string("Join the meeting"), false, [event, m, weakVm] {
            auto v = weakVm.lock();
            CalendarTile::join(event, m.get(), v.get());
          }}));
        } else {
          row.push_back(TileKit::line(r.borrowed ? "tomorrow" : CalendarFace::durationText(r.event.start, r.event.end), 10,
                                      Weight::regular, TileKit::tertiary, true)
                            .fixedSize());
        }
        if (i == 0) row.push_back(TileKit::line(CalendarFace::dayText(now), 10, Weight::regular, TileKit::tertiary, true).fixedSize());
        list.push_back(HStack(VAlign::center, 6, std::move(row)).frame(std::nullopt, 22).id(ViewId(r.event.id)));
      }
      return leadingFill(VStack(HAlign::leading, 2, std::move(list)));
    }
    if (face == TileSize{4, 1}) {
      std::vector<View> chips;
      for (const auto& r : rs)
        chips.push_back(View(EventChip{MeetingReading::shortTime(r.event.start), r.event.title, r.event.color}).id(ViewId(r.event.id)));
      return HStack(VAlign::center, 6, std::move(chips));
    }
    // The 1×1 face ends here; the empty case returned earlier, so a first row exists.
    return single(rs[0]);
  }
};

}  // namespace

View CalendarTile::body(Ctx& ctx) const {
  if (!meetings) return View(TileEmpty{"Open Calendar to connect", std::string("Your next events read here, with one-tap Join.")});
  // A size outside the supported list that finds no match falls back to the 1×1 face.
  const auto face = tileSizes(NotchTab::calendar, size.w, size.h, std::span<const TileSize>(kCalendarSizes)).value_or(TileSize{1, 1});
  // Every 30 s counted from this build; each redraw takes its firing's instant as now.
  const double built = std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
  auto m = meetings;
  auto weakVm = vm;
  // The closure takes copies of what it needs and not the tile itself, because it keeps firing
  // after body has returned.
  return TimelineView(TimelineSchedule::periodic(kRedrawSeconds, built),
                      [face, m, weakVm](double at) { return View(CalendarFaceAt{face, m, weakVm, at}); });
}

}  // namespace halvo
