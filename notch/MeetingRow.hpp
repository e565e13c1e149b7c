#pragma once
// The open notch's strip for the meeting about to start or running: a video mark, the
// title, words counting down to the start, and record (in Parlo), camera check and Join.
// The row draws and calls back; its doors decide what the actions do.
#include <functional>
#include <string>

#include "activity/ActivityPayloads.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The services behind the row's actions, as main-thread callbacks. The live doors come
// with the calendar, the recorder monitor and the camera check; until then these.
struct MeetingRowDoors {
  std::function<void()> join;
  // No Parlo here: recording is never offered.
  std::function<bool()> canRecord = [] { return false; };
  std::function<void()> record;
  std::function<void()> presentCameraCheck;
};

struct MeetingRow {
  // The row redraws on this tick, in seconds.
  static constexpr double kTick = 15;
  // A meeting counts as now from this long before its start, in seconds.
  static constexpr double kNowLead = 120;
  Meeting meeting;
  std::function<void()> onJoin;
  std::function<void()> onRecord;        // empty: recording is not offered
  std::function<void()> onCameraCheck;   // empty: no camera check

  // The row a host builds from its doors (record offered only if the door says so now).
  static MeetingRow from(const Meeting& meeting, const MeetingRowDoors& doors);
  static bool isNow(const Meeting& meeting, Date now);
  static std::string whenWords(Date start, Date now);
  ui::View content(Date now) const;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
