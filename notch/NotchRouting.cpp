// The notch controller's event side: the click policy, hover followed from the global
// pointer, the lean, presses, drags, scrolls, full-screen apps.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "activity/LiveActivityCoordinator.hpp"
#include "notch/NotchController.hpp"
#include "notch/NotchWindow.hpp"
#include "notch/WindowQueries.hpp"
#include "platform/CannotHappen.hpp"
#include "platform/Log.hpp"
#include "platform/Panel.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"
#include "notch/ShellChoices.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {

using WindowQueries::logPoint;
using WindowQueries::logRect;
using Kind = platform::GlobalPointerEvent::Kind;

// Shared by pointerIsFar and proximityLean, so the distance at which updateLean stops working is
// the one at which the lean reaches zero.
constexpr double kFarDistance = 130;
constexpr double kPanelSlop = 16;

// The cast is needed because a fractional count of seconds does not convert to the clock's ticks
// implicitly; what is finer than a tick is cut off.
platform::Clock::Duration seconds(double s) {
  return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s));
}

// A copy of the rectangle grown 2 points upward (y up) holds the point.
bool inGrownUp(const platform::Rect& r, platform::Point p) {
  // Tested before growing, since a rectangle of zero height would otherwise become 2 points high
  // and start to hold points.
  if (r.isEmpty()) return false;
  return platform::Rect{r.minX(), r.minY(), r.width(), r.height() + 2}.contains(p);
}

void inputLine(const std::string& line) { platform::Log::info("input", line); }

// g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string quoted(const DisplayInfo& d) { return "'" + platform::quotedName(d.name) + "'"; }
#pragma GCC diagnostic pop

// Points that are not finite are kept out of the policy's rectangle tests.
bool finite(platform::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// ---- Geometry on screen

platform::Rect NotchController::panelFrame() const { return window_ ? window_->panel().frame() : platform::Rect{}; }

// Gives the hover rectangle in screen coordinates, falling back to the click rectangle when the
// window has no hover area. An empty result means there is nothing to hover, and pointerMoved then
// ends a running hover.
platform::Rect NotchController::hoverZoneOnScreen() const {
  if (!window_) return {};
  auto r = window_->hoverRect();
  if (r.isEmpty()) r = window_->interactiveRect();
  return window_->toScreen(r);
}

// Guards reads of the window's keeper, island model and director, which belong to the main loop's
// thread. With NDEBUG defined the body is empty, hence the unused marker on the parameter.
void NotchController::assertOnMainLoop([[maybe_unused]] const char* call) const {
#ifndef NDEBUG
  if (!loop_.isLoopThread())
    platform::cannotHappen(std::string("Halvo notch: ") + call + " was called off the main loop's thread");
#endif
}

platform::Rect NotchController::islandRectOnScreen() const {
  if (!window_) return {};
  assertOnMainLoop("the window keeper's island");
  return window_->keeper().islandScreenRect();
}

// The strip of menu bar above a floating island: 6 points high at the top of the screen, centred,
// and empty for other shapes.
platform::Rect NotchController::menuStripOnScreen() const {
  if (!window_ || islandShape_ != ScreenShape::island) return {};
  assertOnMainLoop("the island model's extent");
  const auto& model = *window_->island().model();
  const auto extent = model.drawnExtent();
  // Takes the wider of the drawn island and its housing. An extent from -100 to 100 with a housing
  // of 180 gives 100, and the 8-point margin on each side makes the strip 216 wide.
  const double half = std::max((extent.right - extent.left) / 2, model.housing.peek().width / 2);
  const auto& f = screen_.frame;
  const double w = 2 * (half + 8);
  return {f.midX() - w / 2, f.maxY() - 6, w, 6};
}

// Before a window exists the view model's own surface stands in, so log lines can be written at
// any stage.
std::string NotchController::surfaceText() const {
  if (!window_) return vm_->shellSurface().description();
  assertOnMainLoop("the shell director's surface");
  return window_->director().surfaceDescription();
}

// Tells whether a press or scroll at a screen point belongs to the panel. A hidden panel, or one
// that ignores the mouse, takes nothing; otherwise the point is converted first, because the input
// region is in panel coordinates.
bool NotchController::panelTakes(platform::Point p) const {
  if (!window_) return false;
  auto& panel = window_->panel();
  if (!panel.isVisible() || panel.ignoresMouseEvents()) return false;
  const auto local = window_->toPanel(p);
  const auto& region = panel.inputRegion();
  return std::any_of(region.begin(), region.end(), [&](const platform::Rect& r) { return r.contains(local); });
}

// ---- Click policy

void NotchController::updateHitRegion(platform::Point p) {
  // Gathers what is showing and where the pointer is, lets MenuBarCourtesy decide, and switches
  // the panel between taking events and letting them through. Whatever changes one of these facts
  // has to call this again, since nothing here watches them.
  if (tornDown_ || !window_) return;
  assertOnMainLoop("the window keeper's rectangles");
  const bool spot = keepsNotchSpot();
  const auto island = spot ? islandRectOnScreen() : platform::Rect{};
  const auto strip = menuStripOnScreen();
  const bool inStrip = finite(p) && inGrownUp(strip, p);
  // Both are needed: the flag says the press began on the window, and the live button state keeps
  // a lost release from holding the panel.
  const bool pressHeld = pressOnIsland_ && pressedButtons() != 0;

  MenuBarCourtesy::Conditions c;
  c.pointerAboveIsland = inStrip;
  c.panelOpen = vm_->state() == NotchViewModel::PanelState::open;
  c.pressOnIslandHeld = pressHeld;
  c.dragOverIsland = dragInZone_;
  // Without a notch spot the decision rests on what the island shows; with one, it rests on
  // whether the pointer is over the island.
  if (!spot) {
    using S = NotchViewModel::PanelState;
    c.snapping = vm_->snapMode.peek();
    c.panelPeeks = vm_->state() == S::peek;
    c.activityShowing = vm_->activityShowing() || (services_.activities && services_.activities->currentActivity());
    const auto& layout = vm_->closedLayout();
    using W = ClosedLayout::Wings::Kind;
    using SK = ClosedLayout::Side::Kind;
    // A side that shows something other than an activity counts as music here.
    auto musicSide = [](const std::optional<ClosedLayout::Side>& s) { return s && s->kind != SK::activity; };
    c.idleMusicShowing = layout.wings.kind == W::music || musicSide(layout.left) || musicSide(layout.right);
    // Asked for a screen without a notch, Full is never the default (pill is).
    c.idleStyleFull = services_.settings
                          ? services_.settings->externalStyleIsFull(vm_->geometry().kind == DisplayKind::builtInNotchHidden)
                          : Settings::stored(defaults_, Settings::externalNotchStyle) == ExternalNotchStyle::full;
  } else {
    c.pointerOnIsland = finite(p) && inGrownUp(island, p);
  }
  const auto policy = MenuBarCourtesy::evaluate(!spot, c);
  // Runs on many pointer moves, so an unchanged policy leaves the panel alone and writes no log
  // line.
  if (clickPolicy_ && *clickPolicy_ == policy) return;
  // Kept for pointerMoved and clickedOutside, which read it to learn whether the panel is letting
  // events through.
  clickPolicy_ = policy;
  window_->panel().setIgnoresMouseEvents(!policy.takes());

  if (spot) {
    std::string reason = policy.takes() ? *policy.takesReason
                         : inStrip      ? "the pointer is above the island (the menu bar's)"
                                        : "the pointer is off the island";
    inputLine("hit region on " + quoted(display_) + ": " + (policy.takes() ? "takes events" : "lets events through") +
              ": " + reason + " (pointer " + logPoint(p) + ", island " + logRect(island) + ", " + surfaceText() + ")");
  } else {
    platform::Log::line(MenuBarCourtesy::menuBarLine(display_.name, policy, inStrip));
  }
}

// Pushes the current activity and music into the view model, then decides the click policy anew.
// Without an activities service the closed notch is just its housing.
void NotchController::refreshClosedLayout() {
  if (tornDown_) return;
  if (window_) assertOnMainLoop("the closed content");
  std::optional<LiveActivity> activity;
  if (services_.activities) activity = services_.activities->currentActivity();
  // The hover asks what shows: an activity opens the panel on hover only when it says so.
  vm_->activityHoverOpens.set(activity && activity->hoverOpens);
  // One with a detail (an agent's approval, a team notice) drops it below the notch to a
  // resting pointer instead.
  vm_->setActivityHasDetail(activity && legacySheetDetail(*activity).has_value());
  vm_->setActivityShowing(activity.has_value());
  // The music shows closed while a player is active, on the sides the settings chose.
  const MusicPresence music = vm_->musicPresence ? vm_->musicPresence() : MusicPresence::none;
  const MusicSidesPrefs sides = services_.musicSides ? services_.musicSides() : MusicSidesPrefs{};
  // A hidden style shows no music closed, a player active or not.
  vm_->updateClosedBodyWidth(activity, sides.style != MusicSidesPrefs::Style::hidden && music != MusicPresence::none);
  vm_->setClosedLayout(services_.activities ? services_.activities->closedLayout(music, sides)
                                            : ClosedLayout::housingOnly());
  // Must come last, because the policy reads the activity flag and the closed layout set above.
  updateHitRegion(mouse());
}

// ---- Pointer following

void NotchController::installMonitors() {
  if (!services_.pointer) return;
  // The panel's own events always arrive; the ones over other programs' windows only when
  // the server hands them over. Pointer: move and drag, and where the island sits over the
  // menu bar the drag watch, each seen both ways; presses: the local press and the local and
  // global release and scroll.
  const bool everywhere = services_.pointer->followsEverywhere();
  // These counts only feed the warnings below; the events themselves all come through the single
  // connection made at the end. Over the menu bar without global following, 2 of 4 is reported.
  const int pointerExpected = sitsInMenuBar(vm_->geometry().kind) ? 4 : 2;
  const int pointerInstalled = everywhere ? pointerExpected : pointerExpected / 2;
  if (pointerInstalled < pointerExpected)
    platform::Log::line("Halvo hover: only " + std::to_string(pointerInstalled) + " of " + std::to_string(pointerExpected) +
                        " pointer monitors installed on '" + platform::quotedName(display_.name) +
                        "'; the lean, hover or drops may miss events");
  if (const int pressInstalled = everywhere ? 5 : 3; pressInstalled < 5)
    platform::Log::line("Halvo hover: only " + std::to_string(pressInstalled) + " of 5 press monitors installed on '" +
                        platform::quotedName(display_.name) + "'; a drag started on the notch may lose its release");
  // Callbacks hold a weak reference to this token and do nothing once it is gone, so one that
  // arrives late does not touch a destroyed controller.
  std::weak_ptr<bool> alive = alive_;
  pointerMonitor_ = services_.pointer->events().connect([this, alive](const platform::GlobalPointerEvent& e) {
    if (alive.lock()) onGlobalPointer(e);
  });
}

void NotchController::onGlobalPointer(const platform::GlobalPointerEvent& e) {
  if (tornDown_) return;
  // Clears the event's location on every way out of the function, so it cannot be mistaken for the
  // pointer's place after this event is done.
  struct Scope {
    std::optional<platform::Point>& slot;
    ~Scope() { slot.reset(); }
  } scope{eventLocation_};
  eventLocation_ = e.location;
  const bool menuBar = sitsInMenuBar(vm_->geometry().kind);
  feedFileDrags(e);
  switch (e.kind) {
    case Kind::moved: pointerMoved(false); break;
    case Kind::dragged:
      // The hit region is brought up to date first; watchDrag then recomputes it if the drag has
      // crossed the zone's edge.
      pointerMoved(true);
      if (menuBar) watchDrag(e);
      break;
    case Kind::down:
      if (menuBar && e.button == platform::MouseButton::left) watchDrag(e);
      // What the panel takes is its own; everything else went to another program.
      if ((e.button == platform::MouseButton::left || e.button == platform::MouseButton::right) &&
          !panelTakes(e.location))
        clickedOutside();
      break;
    case Kind::up:
      // The drag watch sees the release first, while dragInZone_ still holds, so the grace period
      // is running before releasePress recomputes the policy.
      if (menuBar && e.button == platform::MouseButton::left) watchDrag(e);
      releasePress();
      break;
    case Kind::scroll:
      // Scrolls the panel takes are left out here, so this path counts those that went elsewhere.
      if (!panelTakes(e.location)) noteScroll(e.location, e.precise, false);
      break;
  }
}

// Follows one pointer move: click policy first, then the lean, then entering, moving in or leaving
// the hover zone. The lean is updated even when the window reports hover by itself, which ends the
// function early.
void NotchController::pointerMoved(bool dragging) {
  if (tornDown_ || !window_) return;
  const auto p = mouse();
  const bool passes = clickPolicy_ && !clickPolicy_->takes();
  // While the panel lets events through, with no press held, a pointer more than 16 points outside
  // its frame skips the policy work.
  const bool far = passes && !pressOnIsland_ && !panelFrame().outset(kPanelSlop).contains(p);
  // In the notch shape without a notch spot, moves skip the policy as well; refreshClosedLayout,
  // drags and releases still recompute it.
  const bool idleMenuBar = !keepsNotchSpot() && islandShape_ == ScreenShape::notch;
  if (!far && !idleMenuBar) updateHitRegion(p);
  updateLean(p);
  if (window_->hoverFromTrackingAreas) return;
  const auto zone = hoverZoneOnScreen();
  if (zone.isEmpty()) {
    // The zone vanished under the pointer, so the leave has to be delivered here or the hover
    // would stay on.
    if (pointerInZone_) deliverLeave();
    return;
  }
  if (inGrownUp(zone, p)) {
    // A drag neither starts a hover nor moves one, yet dragging out of the zone still delivers the
    // leave below.
    if (dragging) return;
    if (!pointerInZone_) {
      // Makes the entry fire once per visit; pointerExited clears it.
      pointerInZone_ = true;
      if (window_->onMouseEntered) window_->onMouseEntered();
    }
    if (window_->onMouseMoved) window_->onMouseMoved(window_->toPanel(p));
  } else if (pointerInZone_) {
    deliverLeave();
  }
}

// Sends the leave through the window's own handler and changes no state itself.
void NotchController::deliverLeave() {
  if (window_ && window_->onMouseExited) window_->onMouseExited();
}

// ---- Lean

bool NotchController::pointerIsFar(double dx, double dy) const {
  // dy is measured down from the top of the screen, so a negative value lies above it and counts
  // as far, as does having no window.
  if (!window_ || dy < 0) return true;
  assertOnMainLoop("the island model's extent");
  const auto e = window_->island().model()->drawnExtent();
  // Each gap is 0 inside the island's span. With an extent of -100 to 100 and a bottom of 32, a
  // pointer at dx 180, dy 92 has gaps of 80 and 60, so a distance of 100, which is not far.
  const double gx = std::max({e.left - dx, dx - e.right, 0.0});
  const double gy = std::max(dy - e.bottom, 0.0);
  return std::hypot(gx, gy) >= kFarDistance;
}

// Turns the pointer's offset from the island into how much it leans and to which side. The amount
// grows with the square of closeness and the side follows dx, reaching full at 240 points from the
// centre.
NotchController::Lean NotchController::proximityLean(double dx, double dy, bool hovering, double scale) const {
  if (!window_) return {};
  assertOnMainLoop("the island model's extent");
  const auto& model = *window_->island().model();
  const auto e = model.drawnExtent();
  // The margin is wider while the pointer is inside, so a small step over the edge still counts as
  // near.
  const double m = hovering ? 14 : 3;
  const bool near =
      (e.left - m <= dx && dx <= e.right + m && dy <= e.bottom + m) || model.sideCircle({dx, dy}, m).has_value();
  const double gx = std::max({e.left - dx, dx - e.right, 0.0});
  const double gy = std::max(dy - e.bottom, 0.0);
  const double t = 1 - std::hypot(gx, gy) / kFarDistance;
  Lean lean;
  // Near is a fixed 0.35. Further out, a distance of 100 gives t of about 0.23 and an amount of
  // about 0.05; from 130 on it is 0.
  lean.amount = near ? 0.35 : t > 0 ? std::pow(std::min(t, 1.0), 2) : 0;
  lean.side = lean.amount == 0 ? 0 : std::clamp(dx / 240, -1.0, 1.0);
  // A scale that is negative or not finite is ignored and the lean stays as computed; a scale of 0
  // zeroes both amount and side.
  if (std::isfinite(scale) && scale >= 0) {
    const double scaled = scale * lean.amount;
    lean.amount = std::max(scaled, 0.0);
    if (!(scaled > 0)) lean.side = 0;
  }
  return lean;
}

// Leans the island only while it is closed and not snapping. lastLean_ mirrors what the model was
// last given, so both must change together.
void NotchController::updateLean(platform::Point p) {
  if (!window_) return;
  const double dx = p.x - screen_.frame.midX();
  const double dy = screen_.frame.maxY() - p.y;
  // The upright test matters: an island that still leans must go on, so that a pointer moving far
  // away brings it back to zero.
  if (lastLean_.isUpright() && pointerIsFar(dx, dy)) return;
  assertOnMainLoop("the island model's lean");
  auto& model = *window_->island().model();
  if (vm_->state() == NotchViewModel::PanelState::closed && !vm_->snapMode.peek()) {
    const double scale = vm_->leanScale ? vm_->leanScale() : 1.0;
    const auto lean = proximityLean(dx, dy, vm_->isMouseInside.peek(), scale);
    if (lean == lastLean_) return;
    lastLean_ = lean;
    model.setLean(lean.amount, lean.side);
  } else if (!lastLean_.isUpright()) {
    // Opening, peeking or snapping sets the island upright once; later moves find it upright and
    // do nothing.
    lastLean_ = {};
    model.setLean(0, 0);
  }
}

// ---- Drags over a floating island

void NotchController::watchDrag(const platform::GlobalPointerEvent& e) {
  // Without a drag service the count stays 0, so it shows no change between press and drag.
  const auto changeCount = [this] { return services_.drags ? services_.drags->changeCount() : 0; };
  switch (e.kind) {
    case Kind::down:
      // A new press ends the grace period of the previous drop, so its timer cannot clear the flag
      // during this drag.
      dropGraceWork_.cancel();
      dropGraceWork_ = {};
      dragWatch_.press(changeCount());
      break;
    case Kind::dragged: {
      const auto zone = hoverZoneOnScreen();
      bool inside = false;
      // Needs a press that was seen, a drag the watch accepts by comparing change counts, and a
      // zone to hit. The zone is widened by 6 points for drags.
      if (dragWatch_.changeCountAtPress && dragWatch_.dragged(changeCount()) && !zone.isEmpty())
        inside = zone.outset(6).contains(mouse());
      // The policy is recomputed only when the drag crosses the edge, not on every move.
      if (inside != dragInZone_) {
        dragInZone_ = inside;
        updateHitRegion(mouse());
      }
      break;
    }
    case Kind::up: {
      dragWatch_.release();
      if (!dragInZone_) break;
      std::weak_ptr<bool> alive = alive_;
      dropGraceWork_.cancel();
      // dragInZone_ stays set for half a second after the release, so the policy still counts a
      // drag over the island while the drop arrives.
      dropGraceWork_ = loop_.after(seconds(0.5), [this, alive] {
        if (alive.lock()) endDropGrace();
      });
      break;
    }
    default: break;
  }
}

void NotchController::endDropGrace() {
  dropGraceWork_ = {};
  if (!dragInZone_) return;
  dragInZone_ = false;
  updateHitRegion(mouse());
}

// ---- Presses and scrolls

void NotchController::notePressOnWindow(platform::Point w) {
  if (tornDown_ || !window_) return;
  // Set for any press the window reports, even one off the island's shape; the tests below only
  // word the log line. The parameter is in panel coordinates, while p is on the screen.
  pressOnIsland_ = true;
  const auto p = mouse();
  inputLine("press on the notch window of " + quoted(display_) + " at " + logPoint(p) + ": " +
            (islandRectOnScreen().contains(p) ? "inside" : "OUTSIDE") + " the island region, " +
            (window_->hitShape(w) ? "on" : "off") + " its shape, " +
            (window_->interactiveRect().contains(w) ? "inside" : "outside") + " the click rect; " +
            std::string(toString(vm_->state())) + ", " + surfaceText());
}

// Runs for the release of any button and does nothing unless a press began on the window. The flag
// is cleared first, so the recomputed policy no longer counts the press as held.
void NotchController::releasePress() {
  if (!pressOnIsland_) return;
  pressOnIsland_ = false;
  updateHitRegion(mouse());
}

// Handles a press that another program received. The first test only logs; after it, the press may
// end a hover, tell the surface's handler, and close an open panel that nothing holds open. The
// last two need the press to be outside the panel's frame.
void NotchController::clickedOutside() {
  if (tornDown_ || !window_) return;
  const auto p = mouse();
  const auto frame = panelFrame();
  if (keepsNotchSpot() && frame.outset(kPanelSlop).contains(p) && islandRectOnScreen().contains(p))
    inputLine("press on the island of " + quoted(display_) + " at " + logPoint(p) + " reached another app: the window " +
              (window_->panel().ignoresMouseEvents() ? "was letting events through" : "was taking events") +
              " (island " + logRect(islandRectOnScreen()) + ", " + std::string(toString(vm_->state())) + ", " +
              surfaceText() + ")");
  if (!keepsNotchSpot() && pointerInZone_ && clickPolicy_ && !clickPolicy_->takes()) {
    // A click on the menu bar under the island ends the hover.
    deliverLeave();
    return;
  }
  if (vm_->surfaceClickedElsewhere && !frame.contains(p)) {
    // Called through a copy, so the handler may replace or clear the stored one while it runs.
    auto handler = vm_->surfaceClickedElsewhere;
    handler();
  }
  // Closing the open panel also puts away the camera check (close() dismisses the overlay).
  if (vm_->state() == NotchViewModel::PanelState::open && !vm_->pinnedOpen.peek() && !vm_->menuOpen() &&
      !vm_->arranging() && !vm_->cardHoldsOpen() && !frame.contains(p))
    vm_->close();
}

void NotchController::noteScroll(platform::Point p, bool precise, bool local) {
  if (tornDown_ || !window_) return;
  // Only a gesture's start is told: a wheel's notches have no gesture, and the rest of one
  // would fill the log.
  ui::ScrollEvent e;
  e.precise = precise;
  e.time = std::chrono::duration<double>(loop_.clock().now().time_since_epoch()).count();
  // Local and global scrolls have separate trackers, so a gesture on the notch and one elsewhere
  // are not joined into one.
  if ((local ? localScrolls_ : globalScrolls_).next(e) != ui::ScrollPhase::began) return;
  if (local) {
    platform::Log::debug("input", "scroll began on the notch window of " + quoted(display_) + " at " + logPoint(p) +
                                      "; " + std::string(toString(vm_->state())) + ", " + surfaceText());
    return;
  }
  if (keepsNotchSpot() && panelFrame().outset(kPanelSlop).contains(p) && islandRectOnScreen().contains(p))
    inputLine("scroll began on the island of " + quoted(display_) + " at " + logPoint(p) +
              " but reached another app: the window " +
              (window_->panel().ignoresMouseEvents() ? "was letting events through" : "was taking events") + " (" +
              std::string(toString(vm_->state())) + ", " + surfaceText() + ")");
}

// ---- Hover

bool NotchController::hoverMeantForThisScreen() const {
  // Built afresh for each hover, so the answer follows screens being connected or removed.
  std::vector<DisplayInfo> all;
  for (const auto& s : connectedScreens()) all.push_back(DisplayInfo::fromScreen(s));
  const DisplayInfo* nearest = DisplayInfo::nearest(mouse(), all);
  // With no nearest screen to compare, the hover is accepted.
  if (nearest && nearest->id() != display_.id()) {
    platform::Log::line("Halvo display: ignored a hover meant for '" + platform::quotedName(display_.name) +
                        "'; the pointer is on '" + platform::quotedName(nearest->name) + "'");
    return false;
  }
  return true;
}

// Gives the seconds to wait before a hover opens the panel, or no value when hovering must not
// open it. Without a settings object the stored defaults are read instead.
std::optional<double> NotchController::openOnHoverDelay() const {
  const auto* settings = services_.settings.get();
  constexpr auto hover = Settings::openHoverDelay;
  double delay = hover.fallback;
  if (settings) {
    if (!settings->opensOnHover()) return std::nullopt;
    delay = settings->openHoverDelaySeconds();
  } else {
    // A switch that was never stored differs from true, so here opening on hover is off until it
    // is turned on. This also ensures defaults_ is set for the reads further down.
    if (!defaults_ || Settings::storedSwitch(*defaults_, Settings::openOnHoverKey) != true) return std::nullopt;
    delay = Settings::stored(*defaults_, hover).value_or(hover.fallback);
    // Finiteness is tested first because clamping a NaN would return the NaN.
    delay = std::isfinite(delay) ? std::clamp(delay, hover.least, hover.most) : hover.fallback;
  }
  bool covered = false;
  if (services_.workspace)
    covered = WindowQueries::screenHasFullScreenWindow(screen_.frame, services_.workspace->windows(),
                                                       connectedScreens());
  if (!covered) return delay;
  const auto guard = settings ? settings->fullscreenGuardText() : Settings::read(*defaults_, Settings::fullscreenGuard);
  if (guard == "click") return std::nullopt;
  if (guard == "normal") return delay;
  // Any other guard text slows the hover over a full-screen window: a delay of 0.2 becomes 0.6,
  // while 0.9 stays.
  return std::max(delay, 0.6);
}

// Starts a hover: entries with a button held, or meant for another screen, are dropped before any
// state changes. Then the delays are worked out and handed to the view model, and the watch for a
// missed leave begins.
void NotchController::pointerEntered() {
  if (tornDown_) return;
  if (pressedButtons() != 0) return;
  if (!hoverMeantForThisScreen()) return;
  // Samples of an earlier visit must go, or they would mix with this one's movement.
  pointerSamples_.clear();
  PassThrough::record({uptime(), mouse()}, pointerSamples_);
  const auto openDelay = openOnHoverDelay();
  // No value means the switch was never stored, which differs from off when peeks is decided
  // below.
  std::optional<bool> peekOnHover;
  constexpr auto peek = Settings::peekDelay;
  double peekDelay = peek.fallback;
  if (services_.settings) {
    peekOnHover = services_.settings->storedPeekOnHover();
    peekDelay = services_.settings->peekDelaySeconds();
  } else {
    if (defaults_) {
      peekOnHover = Settings::storedSwitch(*defaults_, Settings::peekOnHover.key);
      if (auto d = Settings::stored(*defaults_, peek); d && std::isfinite(*d)) peekDelay = *d;
    }
    // Held to the setting's range and rounded to hundredths, so a stored 0.234 within the range
    // becomes 0.23.
    peekDelay = std::round(std::clamp(peekDelay, peek.least, peek.most) * 100) / 100;
  }
  // When the hover does not open from idle, peekDwell is the least wait; a longer peek delay still
  // wins.
  const double wait = hoverCourtesy_.opensFromIdle ? peekDelay : std::max(peekDelay, hoverCourtesy_.peekDwell);
  // Peeking is off only if it was stored as off and hovering does not open the panel either.
  const bool peeks = !(peekOnHover == false && !openDelay);
  vm_->pointerEntered(openDelay, {wait, hoverCourtesy_.opensFromIdle, peeks});
  startPointerWatch();
}

// Polls four times a second for a leave that no event reported. The old timer is cancelled first,
// so a second entry does not leave two running.
void NotchController::startPointerWatch() {
  pointerWatch_.cancel();
  std::weak_ptr<bool> alive = alive_;
  pointerWatch_ = loop_.every(seconds(0.25), [this, alive] {
    if (alive.lock()) checkPointerLeft();
  });
}

// Ends the watch once the view model says the pointer is out; otherwise decides whether it slipped
// out unnoticed.
void NotchController::checkPointerLeft() {
  if (!vm_->isMouseInside.peek()) {
    pointerWatch_.cancel();
    pointerWatch_ = {};
    return;
  }
  const auto zone = hoverZoneOnScreen();
  const auto p = mouse();
  // A held button, a missing zone or a pointer within 2 points of the zone settles nothing, so the
  // next tick looks again.
  if (pressedButtons() != 0 || zone.isEmpty() || zone.outset(2).contains(p)) return;
  // The open notch drew back from a pointer that stayed where it last moved (a short screen
  // taking the place of a taller page under the click): nobody left, so nothing closes. The
  // pointer counts as out; a click outside or its next leave closes the notch.
  if (vm_->state() == NotchViewModel::PanelState::open && !pointerSamples_.empty() &&
      pointerSamples_.back().point == p) {
    platform::Log::line("Halvo hover: the notch on '" + platform::quotedName(display_.name) +
                        "' drew back from a still pointer; it stays open");
    pointerWatch_.cancel();
    pointerWatch_ = {};
    pointerSamples_.clear();
    // The hover state is put out by hand here, since delivering a leave would run the view model's
    // exit handling.
    pointerInZone_ = false;
    vm_->isMouseInside.set(false);
    hoverBus_->location.set(std::nullopt);
    return;
  }
  platform::Log::line("Halvo hover: the pointer left the notch on '" + platform::quotedName(display_.name) +
                      "' without an exit event; delivering the leave");
  deliverLeave();
}

// Ends a hover and resets everything pointerEntered set up: the watch, the samples and the zone
// flag.
void NotchController::pointerExited() {
  if (tornDown_) return;
  pointerWatch_.cancel();
  pointerWatch_ = {};
  pointerSamples_.clear();
  pointerInZone_ = false;
  // Lets the next visit log a menu hold again.
  menuHoldLogged_ = false;
  vm_->pointerExited();
  hoverBus_->location.set(std::nullopt);
}

void NotchController::pointerMovedInView(platform::Point p) {
  // The sample keeps the screen position, which checkPointerLeft compares with the pointer later;
  // the hover bus gets the position in the view.
  PassThrough::record({uptime(), mouse()}, pointerSamples_);
  hoverBus_->location.set(p);
}

bool NotchController::otherAppMenuOpen() {
  // Stays false without a workspace service, so no menu then holds the peek.
  bool open = false;
  // A menu anywhere on this screen holds the peek; an untyped pop-up only where the notch draws.
  if (services_.workspace)
    open = MenuBarCourtesy::otherAppMenuOpen(services_.workspace->windows(), services_.ownPid, screen_.frame,
                                             panelFrame().isEmpty() ? hoverZoneOnScreen() : panelFrame());
  // The answer may be asked for repeatedly, so only a change is logged.
  if (open != menuHoldLogged_) {
    menuHoldLogged_ = open;
    platform::Log::line(open ? "Halvo hover: a menu of another app is open on '" + platform::quotedName(display_.name) +
                                   "', so the peek waits"
                             : "Halvo hover: the other app's menu closed on '" + platform::quotedName(display_.name) +
                                   "'; the peek may land");
  }
  return open;
}

// ---- Full screen

void NotchController::scheduleFullScreenChecks() {
  if (tornDown_ || vm_->geometry().hasPhysicalNotch) return;
  std::weak_ptr<bool> alive = alive_;
  // Drops work that has run or was cancelled, so repeated scheduling does not make the list grow
  // without end.
  std::erase_if(fullScreenChecks_, [](const platform::WorkItem& w) { return !w.isPending(); });
  // Three looks at growing delays, so a window that fills the screen late is still found by a
  // later one.
  for (double s : {0.1, 0.5, 1.5})
    fullScreenChecks_.push_back(loop_.after(seconds(s), [this, alive] {
      if (alive.lock()) checkFullScreen();
    }));
}

void NotchController::checkFullScreen() {
  if (tornDown_ || vm_->geometry().hasPhysicalNotch || !services_.workspace) return;
  followFullScreen(
      WindowQueries::screenHasFullScreenWindow(screen_.frame, services_.workspace->windows(), connectedScreens()));
}

// Acts only when the covered state changes, and remembers it for notePendingApprovals.
void NotchController::followFullScreen(bool covered) {
  if (covered == fullscreenSuppressed_) return;
  fullscreenSuppressed_ = covered;
  if (!covered) {
    orderFront();
    return;
  }
  const bool pending = approvalsPending();
  // An open panel with approvals waiting is left as it is. If it is not open it is closed but
  // stays in front, and with none waiting it is closed and taken off the screen.
  if (!(pending && vm_->state() == NotchViewModel::PanelState::open)) vm_->close();
  if (!pending) orderOut();
}

void NotchController::notePendingApprovals(bool pending) {
  if (pending == approvalsPendingNoted_) return;
  // Noted before the guards below, so the value is right even while no full-screen window covers
  // the screen.
  approvalsPendingNoted_ = pending;
  if (tornDown_ || vm_->geometry().hasPhysicalNotch || !fullscreenSuppressed_) return;
  // New approvals bring the notch back over a full-screen window. When the last one is settled, it
  // goes away only if it is closed, so an open panel is not pulled from the user.
  if (pending)
    orderFront();
  else if (vm_->state() == NotchViewModel::PanelState::closed)
    orderOut();
}

}  // namespace halvo
