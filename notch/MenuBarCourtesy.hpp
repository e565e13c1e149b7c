#pragma once
// On a screen without a notch the island sits over the menu bar; there it takes the
// pointer only while it has something to offer and lets every other click through.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notch/NotchGeometry.hpp"
#include "platform/Geometry.hpp"

namespace halvo {

inline bool sitsInMenuBar(DisplayKind kind) {
  return kind == DisplayKind::builtInNoNotch || kind == DisplayKind::external;
}

namespace MenuBarCourtesy {

struct ClickPolicy {
  std::optional<std::string> takesReason;  // none: passes through
  static ClickPolicy takes(std::string reason) { return {std::move(reason)}; }
  static ClickPolicy passesThrough() { return {}; }
  bool takes() const { return takesReason.has_value(); }
  bool operator==(const ClickPolicy&) const = default;
};

// Tells a drag that carries content (the drag pasteboard changed since the press) from a
// plain press-and-drag in the menu bar.
struct DragWatch {
  std::optional<std::int64_t> changeCountAtPress;
  bool carriesContent = false;
  bool operator==(const DragWatch&) const = default;

  void press(std::int64_t dragChangeCount) { *this = {dragChangeCount, false}; }
  // True when the drag carries content now.
  bool dragged(std::int64_t dragChangeCount) {
    if (changeCountAtPress && !carriesContent && dragChangeCount != *changeCountAtPress) carriesContent = true;
    return carriesContent;
  }
  void release() { *this = {}; }
  // A drag carrying content is over the island within 6 points of its frame.
  static bool overIsland(platform::Point p, const platform::Rect& island) {
    return !island.isEmpty() && island.outset(6).contains(p);
  }
};

// What the reasons are made of; how each is worked out is the controller's.
struct Conditions {
  bool snapping = false;
  bool panelOpen = false;
  bool panelPeeks = false;
  bool dragOverIsland = false;
  bool activityShowing = false;
  bool idleMusicShowing = false;
  bool idleStyleFull = false;
  bool pointerAboveIsland = false;  // in the menu bar's band
  bool pressOnIslandHeld = false;
  bool pointerOnIsland = false;  // the island's frame extended 2 points down
};

ClickPolicy evaluate(bool inMenuBar, const Conditions& c);

// The line for a policy change on a screen whose island sits in the menu bar.
std::string menuBarLine(std::string_view screenName, const ClickPolicy& policy, bool pointerAboveIsland);

struct ScreenWindow {
  int layer = 0;
  int ownerPID = 0;
  platform::Rect bounds;
};
// Another application's open menu lies over the island.
bool otherAppMenuOpen(const std::vector<ScreenWindow>& windows, int popUpMenuLevel, int ownPID,
                      const platform::Rect& island);
// The level the window system gives pop-up menus.
inline constexpr int popUpMenuLevel = 101;

}  // namespace MenuBarCourtesy

}  // namespace halvo
