#pragma once
// The two wings a live activity grows beside the closed notch's housing: per kind a
// mark, a word, a ring, a level or a clock on each side, one width for both.
#include <functional>

#include "activity/LiveActivity.hpp"
#include "kit/FocusIn.hpp"
#include "kit/IslandModel.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/views/LevelBar.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/faces/PeekFrame.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "ui/Views.hpp"

namespace halvo {

class ActivityFaceTable;

// A wing's word: on the left side leading, on the right side trailing, cut to the wing's limit.
ui::View leftWord(std::string text, const HalvoType& type = WingType::wingName, PaletteColor ink = Palette::ink);
ui::View rightWord(std::string text, const HalvoType& type = WingType::wingLabel, PaletteColor ink = Palette::ink);

// The download's fraction: bytes so far over a total of at least 1, clamped; none else.
std::optional<double> downloadFraction(const ActivityContent::Download& d);

struct ActivityWings {
  LiveActivity activity;
  IslandHousing housing;
  FocusIn::Change arrival = FocusIn::Change::first;
  ActivityFire fire;
  // A kind with a row here draws its wings through the row (none: every kind its plain wings).
  const ActivityFaceTable* faces = nullptr;

  static WingPieces pieces(const ActivityContent& content);
  std::vector<ui::View> leading(ui::Ctx& ctx) const;
  std::vector<ui::View> trailing(ui::Ctx& ctx) const;
  ui::View body(ui::Ctx& ctx) const;
};

// The tappable tick of a due task: fires completeTask and fills when it acted.
struct DueTickButton {
  ActivityFire fire;
  double size = 18;
  // Shared with the peek's Done button when given; the tick's own state otherwise.
  std::optional<ui::Binding<bool>> done;
  ui::View body(ui::Ctx& ctx) const;
};

// A meeting's countdown words, read again every 15 seconds: orange from 120 seconds
// before the start until the end, else in the secondary ink.
struct MeetingCountdown {
  Meeting meeting;
  HalvoType type;
  static constexpr double tick = 15;          // seconds between readings
  static constexpr double urgentLead = 120;   // seconds before the start
  static bool urgent(const Meeting& meeting, Date now);
  ui::View body(ui::Ctx& ctx) const;
};

// The running-time pieces of the timer and recording wings and peeks; each redraws on a
// periodic timeline of the host's clock (every second, every minute while paused).
ui::View timerRing(ui::Ctx& ctx, const ActivityContent::Countdown& countdown, double size, double lineWidth);
ui::View timerClock(ui::Ctx& ctx, const ActivityContent::Countdown& countdown, const HalvoType& type);
ui::View recordingClock(ui::Ctx& ctx, const BeaconState& state, bool paused);
ui::View elapsedClock(ui::Ctx& ctx, Date since, PaletteColor ink);
ui::View countdownToRecording(ui::Ctx& ctx, Date deadline);
// Pause or Resume, then Stop: labelled pills or bare icon buttons.
ui::View transportButtons(bool paused, const ActivityFire& fire, bool pills);

}  // namespace halvo
