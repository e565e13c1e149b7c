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
#include "platform/Workspace.hpp"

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

// This desktop gives windows no levels, so a menu is told by its window type: a window
// typed as a menu is at the pop-up menu level anywhere; an untyped pop-up that can be seen
// counts as one only where it meets `notchArea`, the part of the screen the notch draws in,
// since tooltips and tools' helpers come untyped too.
bool isMenuWindow(const platform::WindowInfo& window, const platform::Rect& notchArea);
// Another program's menu is open over `area`: one of its menu windows, with bounds that
// are not empty, meets it.
bool otherAppMenuOpen(const std::vector<platform::WindowInfo>& windows, int ownPID, const platform::Rect& area,
                      const platform::Rect& notchArea);
// Another program's menu lies over the island.
inline bool otherAppMenuOverIsland(const std::vector<platform::WindowInfo>& windows, int ownPID,
                                   const platform::Rect& island) {
  return otherAppMenuOpen(windows, ownPID, island, island);
}

}  // namespace MenuBarCourtesy

}  // namespace halvo
