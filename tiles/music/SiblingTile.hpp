#pragma once
// The stage tile of a sibling recorder (Vidlo, the screen; Parlo, meetings): whether it is
// installed and ready, how long a recording has run, and, while it records, the one button
// that ends it from the notch over the family bus.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pager/SeatGrid.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/PeekReading.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}  // namespace platform

namespace SiblingFace {
struct Mark {
  enum class Kind { dot, none } kind = Kind::none;
  PeekReading::Tone tone = PeekReading::Tone::ink;
  bool pulsing = false;
  bool operator==(const Mark&) const = default;
};
struct Line {
  Mark mark;
  std::string value;
  std::optional<std::string> key;
  bool dim = false;
  bool operator==(const Line&) const = default;
};
Line line(QuorvoApp app, SiblingRecStatus phase, double elapsed);
}  // namespace SiblingFace

struct SiblingTile {
  TileSize size;
  QuorvoApp app = QuorvoApp::vidlo;
  std::shared_ptr<SiblingRecFeed> recorder;
  std::shared_ptr<MeetingManager> meetings;
  // Where the "autoRecordMeetings" switch is stored; the ready Parlo face follows every
  // write to it. None: the recorder's armed() is read on each draw, and a flip made
  // elsewhere shows only at the tile's next redraw.
  platform::UserDefaults* defaults = nullptr;

  // The line and hint of the ready full face.
  static std::pair<std::string, std::string> readyLines(QuorvoApp app, const std::optional<std::string>& meetingTitle,
                                                        bool armed);
  // Seconds recorded at `at` (seconds since 1970): never below 0; 0 when idle.
  static double elapsed(const BeaconState& state, double at);
  // The end button's word: cut for Vidlo, stop for Parlo.
  static ControlVerb endVerb(QuorvoApp app);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
