#pragma once
// The music kind's own screen in the open notch: the Now page at a fixed height while
// something plays, else an empty state that says how to get something on screen, asks
// for the permission a player refused, and offers buttons that start the installed
// players.
#include <functional>
#include <memory>

#include "kit/controls/Chips.hpp"
#include "music/screens/NowPageBody.hpp"

namespace halvo {

// A pill that starts a player ("Open <name>" as its help; its name shown when `named`).
struct LaunchPlayerPill {
  static constexpr ChipStyle style{26, 10, 10, std::nullopt};
  LaunchablePlayer player;
  bool named = true;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicScreenEmpty {
  NowPageServices services;
  // The state shown for the manager's trouble.
  static SurfaceState state(MusicManager& music);
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicScreen {
  static constexpr double kPageHeight = 190;  // points
  static constexpr double kSpread = 18;       // points past the screen's content frame
  NowPageServices services;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
