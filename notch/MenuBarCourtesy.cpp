#include "notch/MenuBarCourtesy.hpp"

#include "platform/Log.hpp"

namespace halvo::MenuBarCourtesy {

ClickPolicy evaluate(bool inMenuBar, const Conditions& c) {
  if (inMenuBar) {
    // The menu bar's band above the island keeps its clicks, unless something of ours
    // is under way there.
    if (c.pointerAboveIsland && !c.pressOnIslandHeld && !c.dragOverIsland) return ClickPolicy::passesThrough();
    if (c.snapping) return ClickPolicy::takes("a window is being snapped");
    if (c.panelOpen) return ClickPolicy::takes("the panel is open");
    if (c.panelPeeks) return ClickPolicy::takes("the strip is in view");
    if (c.dragOverIsland) return ClickPolicy::takes("something is being dragged onto it");
    if (c.activityShowing) return ClickPolicy::takes("an activity is showing");
    if (c.idleMusicShowing) return ClickPolicy::takes("the idle music is showing");
    if (c.idleStyleFull) return ClickPolicy::takes("the idle style is Full, always in view");
    return ClickPolicy::passesThrough();
  }
  if (c.pointerAboveIsland && !c.pressOnIslandHeld && !c.dragOverIsland) return ClickPolicy::passesThrough();
  if (c.pressOnIslandHeld) return ClickPolicy::takes("a press on the island is still held");
  // Open, the window's input region is the drawn panel already: clicks beside it pass. The
  // pointer's place is only as new as its last motion, and a press that comes with the
  // pointer's jump onto the panel is read before that motion: it must not fall through.
  if (c.panelOpen) return ClickPolicy::takes("the panel is open");
  if (c.pointerOnIsland) return ClickPolicy::takes("the pointer is on the island");
  return ClickPolicy::passesThrough();
}

std::string menuBarLine(std::string_view screenName, const ClickPolicy& policy, bool pointerAboveIsland) {
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const std::string screen = "'" + platform::quotedName(screenName) + "'";
#pragma GCC diagnostic pop
  if (policy.takes()) return "Halvo hover: " + screen + " takes clicks: " + *policy.takesReason;
  if (pointerAboveIsland)
    return "Halvo hover: " + screen + " lets clicks through: the pointer is above the island (the menu bar's)";
  return "Halvo hover: " + screen + " has no notch and Halvo is idle, so clicks pass through to the menu bar";
}

bool isMenuWindow(const platform::WindowInfo& w, const platform::Rect& notchArea) {
  if (w.layer == platform::WindowLayer::popUpMenu) return true;
  return w.layer == platform::WindowLayer::untypedPopUp && w.alpha.value_or(1) > 0 && w.bounds.intersects(notchArea);
}

bool otherAppMenuOpen(const std::vector<platform::WindowInfo>& windows, int ownPID, const platform::Rect& area,
                      const platform::Rect& notchArea) {
  for (const auto& w : windows)
    if (w.ownerPid != ownPID && !w.bounds.isEmpty() && w.bounds.intersects(area) && isMenuWindow(w, notchArea))
      return true;
  return false;
}

}  // namespace halvo::MenuBarCourtesy
