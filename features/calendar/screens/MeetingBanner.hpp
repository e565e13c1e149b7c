#pragma once
// The open panel's one-row strip for the meeting on now or about to start: its mark, the
// title over a countdown, then record (in Parlo, while live), the camera and mic check and
// Join. It reads the meeting and calls what it was given; it redraws every 15 seconds from
// its build.
#include <functional>
#include <string>

#include "activity/ActivityPayloads.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct MeetingBanner {
  // The banner redraws on this tick, in seconds.
  static constexpr double kTick = 15;
  // A meeting counts as live from this long before its start, in seconds.
  static constexpr double kLiveLead = 120;
  static constexpr double kHeight = 44;  // points

  Meeting meeting;
  std::function<void()> onJoin;
  std::function<void()> onCameraCheck;  // empty: no camera check
  std::function<void()> onRecord;       // empty: recording is not offered

  static bool isLive(const Meeting& meeting, Date now);
  // "In progress" from the start on, "Starting now" under a minute, else "in N min".
  static std::string countdownText(Date start, Date now);
  ui::View content(Date now) const;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
