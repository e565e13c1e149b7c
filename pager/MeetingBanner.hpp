#pragma once
// The one-row strip of the meeting on now or about to start: its icon, title and
// countdown, then record (while live, when the recorder can take it), the camera and mic
// check, and Join. It keeps its countdown current on a 15 s schedule and only calls the
// actions it is given. Main thread.
#include <functional>
#include <string>

#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

struct MeetingBanner {
  struct Meeting {
    std::string title;
    double start = 0, end = 0;  // seconds since 1970
    PaletteColor color{245 / 255.0, 176 / 255.0, 65 / 255.0, 1};
    bool operator==(const Meeting&) const = default;
  };
  // Seconds before its start a meeting counts as live.
  static constexpr double kLiveLead = 120;
  // Seconds between two redraws of the countdown.
  static constexpr double kRedrawEvery = 15;

  Meeting meeting;
  std::function<void()> onJoin;
  std::function<void()> onCameraCheck;  // none: no camera-check button
  std::function<void()> onRecord;       // none: no record button

  static bool isLive(const Meeting& m, double now);
  // "In progress", "Starting now", else "in <n> min".
  static std::string countdownText(const Meeting& m, double now);
  ui::View content(double now) const;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
