#pragma once
// The closed island's glow in the colour of the activity it shows, and the arrival
// light: which newly shown activities earn a sweep over the island's rim, once per
// activity and phase.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/IslandFrame.hpp"
#include "kit/style/Palette.hpp"
#include "notch/ClosedLayout.hpp"

namespace halvo {

struct ClosedGlow {
  Tint tint;
  double level = 0;
  bool breathes = false;
  bool holds = false;
  bool operator==(const ClosedGlow&) const = default;
  static ClosedGlow off();
  struct Tone {
    Tint tint;
    double level = 0;
    bool operator==(const Tone&) const = default;
  };
  static Tone tone(const ActivityContent& content);
  // What the face's glow should be, from what the layout shows at a depth, the two glow
  // settings ("notch.glow.v1", "agents.waitGlow.v1", each on when unset) and the album's tint.
  struct Inputs {
    bool dropBay = false;
    bool peek = false;
    bool glowOn = true;
    bool waitGlow = true;
    std::optional<Tint> albumTint;
  };
  static ClosedGlow plan(const ClosedLayout& layout, const Inputs& in);
};

namespace ArrivalLight {
struct Run {
  Tint tint;
  double duration = 0;
  IslandFrame::Sweep::Profile profile = IslandFrame::Sweep::Profile::arrival;
  double delay = 0;
  bool operator==(const Run&) const = default;
};
Run taskDone();
std::optional<Run> run(const ActivityContent& content);
// The runs to start for what the layout shows; `seen` keeps the keys already handled and
// shrinks to the keys of the activities still present.
std::vector<Run> runs(const ClosedLayout& layout, const std::vector<LiveActivity>& activities,
                      std::set<std::string>& seen);
}  // namespace ArrivalLight

namespace GlowColors {
inline constexpr PaletteColor white = Palette::ink;
inline constexpr PaletteColor cyan = Palette::teal;
inline constexpr PaletteColor zeruzi{224 / 255.0, 122 / 255.0, 85 / 255.0, 1};
}  // namespace GlowColors

}  // namespace halvo

namespace halvo {
struct GridCalendar;
// The sentence the closed notch says after an action on an activity, or none.
std::optional<std::string> closedToastWords(const ActivityAction& action, const ActivityContent& content, Date now,
                                            const GridCalendar& calendar);
}  // namespace halvo
