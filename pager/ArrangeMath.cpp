/*
 * Turns hand positions into a tile's lift, its offset on screen and its new seat. State carries
 * one drag from pickUp through move to scale and offset, while cell and target work without it.
 * move reports a cell only when it changes, and that cell can be given to target to get the seat
 * index.
 */
#include "pager/ArrangeMath.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Log.hpp"

namespace halvo::ArrangeMath {

std::string pointText(platform::Point p) {
  char text[64];
  std::snprintf(text, sizeof text, "(%g, %g)", p.x, p.y);
  return text;
}

void State::pickUp(NotchTab tab, platform::Point at, platform::Rect frame) {
  if (drag) {
    platform::Log::line("Halvo: Arrange ignored a pickup of " + std::string(toString(tab)) + " while " +
                        std::string(toString(drag->tab)) + " is still in hand");
    return;
  }
  drag = Drag{tab, at, {at.x - frame.minX(), at.y - frame.minY()}, at, false, std::nullopt};
}

std::optional<SeatGrid::Cell> State::move(platform::Point to) {
  if (!drag) return std::nullopt;
  drag->location = to;
  if (!drag->lifted) {
    // From the start, 2 right and 1 down makes 3 and stays a press; 2 and 2 makes 4 and lifts.
    // Once lifted, coming back does not undo it.
    if (std::abs(to.x - drag->start.x) + std::abs(to.y - drag->start.y) < kLiftDistance) return std::nullopt;
    drag->lifted = true;
  }
  const auto c = cell(to);
  if (drag->cell == c) return std::nullopt;
  drag->cell = c;
  return c;
}

bool State::involves(NotchTab tab) const {
  return (drag && drag->tab == tab) || settling == tab || pulsing == tab || removeArm.tab == tab;
}

void State::forget(NotchTab tab) {
  if (drag && drag->tab == tab) drag.reset();
  if (settling == tab) settling.reset();
  if (pulsing == tab) pulsing.reset();
  if (removeArm.tab == tab) removeArm.tab.reset();
}

RemoveArm::Outcome State::armRemove(NotchTab tab, double now) {
  // The window's end is excluded: armed at 10.0, a click at 12.9 confirms, one at 13.0 arms again.
  if (removeArm.tab == tab && now - removeArm.since < kRemoveWindow) {
    removeArm.tab.reset();
    return RemoveArm::Outcome::confirmed;
  }
  removeArm = {tab, now};
  return RemoveArm::Outcome::armed;
}

double State::scale(NotchTab tab, bool reduceMotion) const {
  if (reduceMotion) return 1.0;
  if (pulsing == tab) return 1.03;
  if (drag && drag->tab == tab && drag->lifted) return 1.035;
  return 1.0;
}

platform::Point State::offset(NotchTab tab, platform::Rect frame) const {
  if (!drag || drag->tab != tab || !drag->lifted) return {0, 0};
  // Keeps the grabbed point under the hand: with the hand at x 110, grabbed 10 inside, and the
  // frame at 60, the offset is 40.
  return {drag->location.x - drag->grab.x - frame.minX(), drag->location.y - drag->grab.y - frame.minY()};
}

SeatGrid::Cell cell(platform::Point at) {
  // Converting a non-finite double to int is undefined, so this must come before the casts.
  if (!std::isfinite(at.x) || !std::isfinite(at.y)) {
    platform::Log::line("Halvo: Arrange got a non-finite hand position " + pointText(at) +
                        "; reading it as the first cell");
    return {0, 0};
  }
  const int col = std::clamp(static_cast<int>(std::floor(at.x / SeatGrid::kPitchX)), 0, SeatGrid::kColumns - 1);
  // Rows have no upper limit, so a hand below the tiles can reach the last-seat rule in target.
  const int row = std::max(static_cast<int>(std::floor(at.y / SeatGrid::kPitchY)), 0);
  return {col, row};
}

std::optional<int> target(NotchTab tab, SeatGrid::Cell c, const std::vector<Seat>& seats) {
  const auto own = std::find_if(seats.begin(), seats.end(), [tab](const Seat& s) { return s.tab == tab; });
  if (own == seats.end()) {
    platform::Log::line("Halvo: Arrange asked where " + std::string(toString(tab)) + " should move, but it is not seated");
    return std::nullopt;
  }
  const int ownIndex = static_cast<int>(own - seats.begin());
  const auto placed = SeatGrid::place(seats);
  std::optional<int> found;
  for (std::size_t i = 0; i < seats.size() && !found; ++i) {
    if (seats[i].tab == tab) continue;
    const auto it = placed.cells.find(seats[i].tab);
    if (it == placed.cells.end()) continue;
    const int w = std::clamp(seats[i].size.w, 1, 4), h = std::clamp(seats[i].size.h, 1, 2);
    if (c.col >= it->second.col && c.col < it->second.col + w && c.row >= it->second.row && c.row < it->second.row + h)
      found = static_cast<int>(i);
  }
  // Below the last row means the end: with 5 seats that is index 4, or none if the tab already
  // sits there.
  if (!found && c.row >= placed.rows) found = static_cast<int>(seats.size()) - 1;
  if (!found || *found == ownIndex) return std::nullopt;
  return found;
}

}  // namespace halvo::ArrangeMath
