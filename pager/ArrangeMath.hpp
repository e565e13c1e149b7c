#pragma once
// The pure rules of arranging the home stage's tiles: when a drag lifts, which cell the
// hand is over, where a tile moves among the seats, and when a second click on a remove
// badge confirms. The arrange session stores and times their results.
#include <optional>
#include <string>
#include <vector>

#include "pager/NotchTab.hpp"
#include "pager/SeatGrid.hpp"
#include "platform/Geometry.hpp"

namespace halvo::ArrangeMath {

// How far the hand travels (|dx| + |dy|, points) before a press lifts its tile.
inline constexpr double kLiftDistance = 4;
// How long an armed remove badge waits for its second click (seconds).
inline constexpr double kRemoveWindow = 3.0;

struct Drag {
  NotchTab tab = NotchTab::nowPlaying;
  platform::Point start;
  platform::Point grab;  // the hand inside the tile
  platform::Point location;
  bool lifted = false;
  std::optional<SeatGrid::Cell> cell;
  bool operator==(const Drag&) const = default;
};

struct RemoveArm {
  enum class Outcome { armed, confirmed };
  std::optional<NotchTab> tab;
  double since = 0;
  bool operator==(const RemoveArm&) const = default;
};

struct ClickSuppression {
  std::optional<double> until;
  bool operator==(const ClickSuppression&) const = default;
};

struct State {
  std::optional<Drag> drag;
  std::optional<NotchTab> settling;
  RemoveArm removeArm;
  ClickSuppression suppression;
  std::optional<NotchTab> pulsing;
  bool operator==(const State&) const = default;

  void pickUp(NotchTab tab, platform::Point at, platform::Rect frame);
  std::optional<SeatGrid::Cell> move(platform::Point to);
  bool involves(NotchTab tab) const;
  void forget(NotchTab tab);
  RemoveArm::Outcome armRemove(NotchTab tab, double now);
  double scale(NotchTab tab, bool reduceMotion) const;
  platform::Point offset(NotchTab tab, platform::Rect frame) const;
  // Drawn above its neighbours: in hand and lifted, or settling.
  bool isRaised(NotchTab tab) const { return (drag && drag->tab == tab && drag->lifted) || settling == tab; }
};

// The cell under a hand point in stage coordinates.
SeatGrid::Cell cell(platform::Point at);
// The seat index the tab should move to for a hand over `cell`, or none.
std::optional<int> target(NotchTab tab, SeatGrid::Cell cell, const std::vector<Seat>& seats);

std::string pointText(platform::Point p);

}  // namespace halvo::ArrangeMath
