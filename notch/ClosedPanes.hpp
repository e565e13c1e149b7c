#pragma once
// Which pane the closed notch shows for a closed layout and a depth, its stable key and
// the island shape it needs. Pure rules: they hold no state and run on every layout.
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "notch/ClosedLayout.hpp"
#include "notch/ShellSurface.hpp"
#include "notch/faces/WingMeasure.hpp"

namespace halvo::ClosedPanes {

struct Pane {
  enum class Kind { activityWings, activityPeek, housing, musicWings, musicPeek, glance, dropBay };
  Kind kind = Kind::housing;
  std::optional<LiveActivity> activity;  // the two activity cases

  static Pane wings(LiveActivity a) { return {Kind::activityWings, std::move(a)}; }
  static Pane peek(LiveActivity a) { return {Kind::activityPeek, std::move(a)}; }
  static Pane of(Kind k) { return {k, std::nullopt}; }
  bool operator==(const Pane&) const = default;

  std::string key() const;
  // Peeks, the glance and the drop bay take the height their content measures.
  bool isMeasured() const;
  ShellSurface::Target target(const IslandHousing& housing, const ActivityFaceTable& faces,
                              ShellSurface::BayTiles bay = {}) const;
};

// One drawn pane: its key and its area (width × height, points²).
struct Shown {
  std::string key;
  double area = 0;
  bool operator==(const Shown&) const = default;
};

// The height of a measured pane before its content reported one, in points.
inline constexpr double kUnmeasuredPaneHeight = 120;

Pane pane(const ClosedLayout& layout, ClosedFace::Depth depth);
std::string phaseWord(const ActivityContent& content);
// id:kind:phase.
std::string activityKey(const LiveActivity& activity);
std::string wingsKey(const ClosedLayout& layout);
std::map<std::string, ActivityContent> shownActivities(const ClosedLayout& layout);
std::optional<ShellSurface::ScreenShape> peekSize(const ActivityContent& content);
// Whether a side holds a music piece (present and not an activity).
bool holdsMusic(const std::optional<ClosedLayout::Side>& side);
// The width of one wing: max(minimum side, ceil(max(leading, trailing)) + 11).
double wingSide(const ActivityContent& content, const ActivityFaceTable& faces);
// How many tiles the bay shows (no AirDrop here: shelf and Zeruzi, then Send, Keep).
int bayTileCount(ShellSurface::BayTiles bay);
// The width the shelf peek's "Clear" and "Open Shelf" buttons need.
double shelfActionRowWidth();

}  // namespace halvo::ClosedPanes
