/*
 * Follows one press of the pointer from the title bar to the notch and on to a layout. Drags move
 * the phase from pressed through dragging and holding to picking; the hold timer opens the notch,
 * and the release either places the window or leaves a notice up. close is the common way back to
 * idle and raises a generation number, by which late answers from the write queue are told from
 * current ones. Placements run as a glide or as one write, and both answer through
 * placementAnswered. Callbacks hold the session weakly and check its state again before acting.
 */
#include "notch/SnapSession.hpp"

#include <cmath>

#include "notch/NoticeHolder.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/SnapGlide.hpp"
#include "notch/SnapPicker.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace {
constexpr std::string_view kPrefix = "Halvo snapping: ";

void say(std::string_view what) {
  std::string line(kPrefix);
  line.append(what);
  platform::Log::line(line);
}

std::string reasonWith(std::string_view lead, snap::Zone zone) {
  std::string r(lead);
  r.append(snap::layoutName(zone));
  return r;
}

bool panelOpen(const NotchViewModel& vm) { return vm.state() == NotchViewModel::PanelState::open; }
}  // namespace

std::string_view toString(SnapSession::Phase phase) {
  switch (phase) {
    case SnapSession::Phase::idle: return "idle";
    case SnapSession::Phase::pressed: return "pressed";
    case SnapSession::Phase::dragging: return "dragging";
    case SnapSession::Phase::holding: return "holding";
    case SnapSession::Phase::picking: return "picking";
    case SnapSession::Phase::notice: return "notice";
  }
  // Reached only by a value outside the enumerators.
  return "idle";
}

// Build sessions here: the timer, watch and placement callbacks use weak_from_this, which yields a
// live pointer only when a shared_ptr owns the object.
std::shared_ptr<SnapSession> SnapSession::make(std::weak_ptr<SnapMac> mac, std::shared_ptr<SnapGlass> glass) {
  return std::shared_ptr<SnapSession>(new SnapSession(std::move(mac), std::move(glass)));
}

SnapSession::SnapSession(std::weak_ptr<SnapMac> mac, std::shared_ptr<SnapGlass> glass)
    : mac_(std::move(mac)), glass_(std::move(glass)) {}

bool SnapSession::inNotchZone(platform::Point p, const platform::Rect& screen, double notchHeight) {
  // The y axis points up, so d is the depth below the screen's top edge: with the top at 900, a
  // pointer at 890 is 10 deep. A negative d lies above this screen. The x limits matter where half
  // the screen is narrower than the zone.
  const double d = screen.maxY() - p.y;
  return d >= 0 && d < notchHeight + zoneBelowNotch && std::abs(p.x - screen.midX()) < zoneHalfWidth &&
         p.x >= screen.minX() && p.x <= screen.maxX();
}

void SnapSession::close(std::string_view reason) {
  // Any placement answer still under way carries the old number and will be ignored or only
  // logged.
  ++generation_;
  if (holdTimer_) holdTimer_->cancel();
  holdTimer_.reset();
  stateWatch_.cancel();
  stateWatchArm_.reset();
  // Phase and target are copied before the reset, because the last step needs them to tell whether
  // a notch was open and which one.
  const Phase old = phase_;
  const auto oldTarget = target_.lock();
  phase_ = Phase::idle;
  drag_.reset();
  target_.reset();
  if (notice.peek()) notice.set(std::nullopt);
  if (windowTitle.peek()) windowTitle.set(std::nullopt);
  ticked_.reset();
  placing_.reset();
  retrying_ = false;
  // The glass is hidden but glide_ is left alone: a window already on its way keeps going when the
  // session closes.
  if (glass_) glass_->hide();
  if ((old == Phase::picking || old == Phase::notice) && oldTarget) {
    std::string line = "the layouts closed (";
    line.append(reason).append(")");
    say(line);
    // Runs last, with the session already idle, so if the panel's change leads back into close
    // there is nothing left to end twice.
    if (auto vm = oldTarget->panel()) vm->leaveSnapMode();
  }
}

void SnapSession::press(platform::Point p) {
  // A press on the gliding window's title band takes the window back from the glide.
  if (glide_ && glide_->frame().contains(p) && glide_->frame().maxY() - p.y <= snap::titleBand) {
    // Only a glide still in motion is abandoned; one in another phase is simply dropped.
    if (glide_->phase() == SnapGlide::Phase::gliding) {
      say("the glide stopped (the hand took the window back); the window stays where the hand has it");
      glide_->abandon();
    }
    glide_.reset();
  }
  // Must come before the new drag is stored, since close clears drag_ and the phase.
  close("a new press");
  drag_ = Drag{p, std::nullopt, std::nullopt, false, std::nullopt};
  phase_ = Phase::pressed;
}

// Handles each pointer move according to the phase. While picking it only lights tiles; before
// that it decides whether a window is really being dragged and whether the pointer is at a notch,
// which starts or ends the hold.
void SnapSession::drag(platform::Point p) {
  auto mac = mac_.lock();
  if (!mac || !drag_) return;
  if (!mac->windowSnapping()) {
    // Earlier phases have nothing on screen and no timer, so they are left as they are until the
    // release.
    if (phase_ == Phase::holding || phase_ == Phase::picking) close("window snapping was switched off");
    return;
  }
  if (phase_ == Phase::picking) {
    if (layoutsStillOpen()) hover(p);
    return;
  }
  if (phase_ == Phase::idle || phase_ == Phase::notice) return;
  if (phase_ == Phase::pressed) phase_ = Phase::dragging;
  // With Accessibility the window's own frame proves the drag. Without it frames are not
  // consulted, and the block below judges by where the press began.
  if (mac->accessibilityTrusted()) {
    if (!windowMoved(p, *drag_)) return;
  }
  const auto targets = mac->targets();
  // Judged once per drag, in an area judgeBelow deeper than the notch zone. A negative answer is
  // stored too, as an empty SnapPress, so titleBarWindow is not asked again on later moves.
  if (!mac->accessibilityTrusted() && !drag_->press) {
    for (const auto& t : targets) {
      const auto vm = t ? t->panel() : nullptr;
      if (!vm) continue;
      const auto& g = vm->geometry();
      const double d = g.screenFrame.maxY() - p.y;
      if (d >= 0 && d < g.notchHeight + zoneBelowNotch + judgeBelow &&
          std::abs(p.x - g.screenFrame.midX()) < judgeHalfWidth && p.x >= g.screenFrame.minX() &&
          p.x <= g.screenFrame.maxX()) {
        const auto found = mac->titleBarWindow(drag_->down, p);
        drag_->press = found ? SnapPress{true, found->app} : SnapPress{};
        break;
      }
    }
  }
  for (const auto& t : targets) {
    const auto vm = t ? t->panel() : nullptr;
    if (!vm || !inNotchZone(p, vm->geometry().screenFrame, vm->geometry().notchHeight)) continue;
    // A drag that did not start on a title bar, such as a text selection, must not open the notch.
    if (!mac->accessibilityTrusted() && (!drag_->press || !drag_->press->titleBar)) return;
    hold(t);
    return;
  }
  // Reached when the pointer is at none of the notches, which ends a running hold.
  leaveNotch();
}

// Works over several calls. The first one past lookupTravel finds the window and records its
// frame, a later one compares the frame with that record, and once it has moved the answer stays
// true for the rest of the drag.
bool SnapSession::windowMoved(platform::Point p, Drag& d) {
  auto mac = mac_.lock();
  if (!mac) return false;
  const auto& sys = mac->system();
  if (!d.window) {
    const double dx = p.x - d.down.x, dy = p.y - d.down.y;
    // Compares squares to avoid a root: a travel of 3 and 4 gives 25, a distance of 5.
    if (dx * dx + dy * dy <= lookupTravel * lookupTravel) return false;
    auto w = sys.windowAt ? sys.windowAt(p) : std::nullopt;
    // If nothing is found under the pointer, the point of the press is tried. If both fail, the
    // next move tries again.
    if (!w && sys.windowAt) w = sys.windowAt(d.down);
    if (!w) return false;
    d.window = w;
  }
  if (d.moving) return true;
  if (!d.start) {
    d.start = sys.frameOf ? sys.frameOf(*d.window) : std::nullopt;
    // The first frame is only the reference, so this call cannot report a move. If it could not be
    // read, start stays empty and the next call reads it again.
    return false;
  }
  const auto now = sys.frameOf ? sys.frameOf(*d.window) : std::nullopt;
  if (!now) return false;
  // Compares the top left corner, so a window resized from its right or bottom edge does not count
  // as moved.
  if (std::abs(now->minX() - d.start->minX()) <= movedBy && std::abs(now->maxY() - d.start->maxY()) <= movedBy)
    return false;
  d.moving = true;
  return true;
}

void SnapSession::hold(const std::shared_ptr<SnapTarget>& target) {
  auto mac = mac_.lock();
  if (!mac) return;
  // Moves inside the same notch must not restart the timer, or a hand that trembles would never
  // complete the hold. Going to another notch does restart it.
  if (phase_ == Phase::holding && target_.lock() == target) return;
  if (holdTimer_) holdTimer_->cancel();
  target_ = target;
  phase_ = Phase::holding;
  std::weak_ptr<SnapSession> weak = weak_from_this();
  std::weak_ptr<SnapTarget> weakTarget = target;
  holdTimer_ = mac->system().after(mac->holdSeconds(), [weak, weakTarget] {
    auto self = weak.lock();
    auto t = weakTarget.lock();
    if (self && t) self->openLayouts(t);
  });
}

void SnapSession::leaveNotch() {
  if (phase_ != Phase::holding) return;
  if (holdTimer_) holdTimer_->cancel();
  holdTimer_.reset();
  target_.reset();
  // Back to dragging, so a return to the notch has to serve the full hold again.
  phase_ = Phase::dragging;
}

void SnapSession::openLayouts(const std::shared_ptr<SnapTarget>& target) {
  auto mac = mac_.lock();
  if (!mac) return;
  // The timer may fire for a hold that has ended or moved to another notch; only the current one
  // may open.
  if (phase_ != Phase::holding || target_.lock() != target) return;  // a stale timer
  holdTimer_.reset();
  const auto& sys = mac->system();
  // Opening after an unseen release would leave layouts up with no drag to finish them. Without a
  // buttonHeld closure the button is taken as down.
  if (sys.buttonHeld && !sys.buttonHeld()) {
    say("the layouts did not open (the button was already up; its release was never seen)");
    close("the release was lost");
    return;
  }
  if (!mac->windowSnapping()) {
    close("window snapping was switched off");
    return;
  }
  // The window is looked up only with Accessibility, so a hold begun without it has none, even if
  // trust was granted just before the timer fired. Both cases lead to the notice.
  const bool known = drag_ && drag_->window;
  if (!mac->accessibilityTrusted() || !known) {
    // Without Accessibility the title cannot be read from the window, so the band shows the app
    // from the judged press instead.
    if (drag_ && drag_->press && drag_->press->titleBar) windowTitle.set(drag_->press->app);
    notice.set(SnapNotice::needsAccessibility());
    say("a window was held at the notch without Accessibility; the notch says so");
  } else {
    windowTitle.set(sys.titleOf ? sys.titleOf(*drag_->window) : std::nullopt);
    notice.set(std::nullopt);
  }
  phase_ = Phase::picking;
  ticked_.reset();
  auto vm = target->panel();
  if (vm) {
    // Clears the zone lit last time, so the notch does not open with a tile already chosen.
    vm->snapHoveredZone.set(std::nullopt);
    SnapPicker::enterOpening(vm);
    vm->open(std::nullopt, true);
    vm->enterSnapMode();
    SnapPicker::leaveOpening(vm.get());
  }
  watchState(target);
  // Asked last, when the notice that explains the request is already in the notch.
  if (notice.peek() && notice.peek()->kind == SnapNotice::Kind::needsAccessibility) mac->askForAccessibilityOnDrag();
}

void SnapSession::watchState(const std::shared_ptr<SnapTarget>& target) {
  auto vm = target ? target->panel() : nullptr;
  if (!vm) return;
  std::weak_ptr<SnapSession> weak = weak_from_this();
  std::weak_ptr<SnapTarget> weakTarget = target;
  std::weak_ptr<NotchViewModel> weakVm = vm;
  // The watch fires once per change; it arms itself again, and hands the check to the main
  // loop so that a close never runs inside the panel's own state write.
  auto arm = std::make_shared<std::function<void()>>();
  // The closure refers to itself weakly; a strong reference would be a cycle that keeps it alive
  // forever. stateWatchArm_ owns it until close.
  std::weak_ptr<std::function<void()>> weakArm = arm;
  *arm = [weak, weakTarget, weakVm, weakArm] {
    auto self = weak.lock();
    auto v = weakVm.lock();
    if (!self || !v) return;
    auto again = weakArm.lock();
    self->stateWatch_ = platform::track([v] { (void)v->state(); },
                                        [weak, weakTarget, again] {
                                          auto s = weak.lock();
                                          auto mac = s ? s->mac_.lock() : nullptr;
                                          if (!s || !mac) return;
                                          mac->system().answer([weak, weakTarget, again] {
                                            auto s2 = weak.lock();
                                            auto t = weakTarget.lock();
                                            // The session may have closed or taken another notch
                                            // while this waited for the main loop, and then the
                                            // check no longer concerns it.
                                            if (!s2 || !t || s2->target_.lock() != t) return;
                                            auto vm2 = t->panel();
                                            if (!vm2 || !panelOpen(*vm2)) {
                                              s2->close("the notch closed");
                                              return;
                                            }
                                            // The state changed but the panel is still open, so
                                            // the watch is armed for the next change.
                                            if (again) (*again)();
                                          });
                                        });
  };
  stateWatchArm_ = arm;
  (*arm)();
}

// More than a question: when the answer is false the session has already been closed, and the
// caller must stop. It checks directly because the state watch reports only later, through the
// main loop.
bool SnapSession::layoutsStillOpen() {
  auto t = target_.lock();
  auto vm = t ? t->panel() : nullptr;
  if (vm && vm->snapMode.peek() && panelOpen(*vm)) return true;
  close("the notch closed");
  return false;
}

void SnapSession::hover(platform::Point p) {
  auto mac = mac_.lock();
  auto t = target_.lock();
  // While a notice is up there are no tiles to light.
  if (!mac || notice.peek() || !t) return;
  auto vm = t->panel();
  if (!vm) return;
  const auto& g = vm->geometry();
  // Picker coordinates run from the top middle of the screen, with y downward: with the middle at
  // 720 and the top at 900, a pointer at 700, 850 becomes -20, 50.
  const platform::Point at{p.x - g.screenFrame.midX(), g.screenFrame.maxY() - p.y};
  const auto z = snap::pickerZone(at, vm->snapHoveredZone.peek(), g.notchHeight);
  // Everything below, including reading the window's frame, happens once per change of zone and
  // not on each move.
  if (z == vm->snapHoveredZone.peek()) return;
  vm->snapHoveredZone.set(z);
  if (!z) {
    if (glass_) glass_->hide();
    return;
  }
  // ticked_ survives leaving the tiles, so going off a tile and back onto the same one does not
  // tick again.
  if (ticked_ != z) {
    ticked_ = z;
    if (mac->hoverHaptics() && mac->system().tick) mac->system().tick();
  }
  const auto screen = t->currentScreen();
  if (!screen) {
    if (glass_) glass_->hide();
    return;
  }
  const platform::Rect landing = snap::snapFrame(snap::unitRect(*z), screen->visibleFrame);
  std::optional<platform::Rect> from;
  if (drag_ && drag_->window && mac->system().frameOf) from = mac->system().frameOf(*drag_->window);
  // If the window's frame cannot be read, the outline starts where it will land.
  if (glass_) glass_->show(from.value_or(landing), landing, screen->frame, mac->reducesMotion());
}

void SnapSession::release() {
  switch (phase_) {
    case Phase::pressed:
    case Phase::dragging:
    case Phase::holding: close("let go"); break;
    case Phase::picking:
      if (!layoutsStillOpen()) break;
      if (notice.peek()) {
        // The notice outlives the release, and only in this phase does its button work. Target and
        // title are kept for it.
        phase_ = Phase::notice;
        break;
      }
      letGoOnLayouts();
      break;
    case Phase::idle:
    case Phase::notice: break;
  }
  drag_.reset();
}

void SnapSession::letGoOnLayouts() {
  auto t = target_.lock();
  if (!t) {
    close("the notch went away");
    return;
  }
  auto vm = t->panel();
  const auto z = vm ? vm->snapHoveredZone.peek() : std::nullopt;
  // Without a lit tile or a known window there is nothing to place, so the release just closes the
  // notch.
  if (!z || !drag_ || !drag_->window) {
    close("let go off the layouts");
    return;
  }
  const auto screen = t->currentScreen();
  if (!screen) {
    say("placing the window failed (its display went away)");
    close("the display went away");
    return;
  }
  // Window, title and frame are copied before close, which clears drag_ and the title.
  const SnapWindow window = *drag_->window;
  const auto title = windowTitle.peek();
  const platform::Rect frame = snap::snapFrame(snap::unitRect(*z), screen->visibleFrame);
  close(reasonWith("let go on ", *z));
  // Must follow close: place notes the generation, and one taken earlier would make its own answer
  // look stale.
  place(window, *z, t, title, frame);
}

// Writes the frame in one go on the write queue. Both outcomes reach done through the answer
// closure; if the snapper itself is gone, done is not called.
void SnapSession::placeAtOnce(SnapWindow window, platform::Rect frame, std::function<void(SnapPlacement)> done) {
  auto mac = mac_.lock();
  if (!mac) return;
  const auto& sys = mac->system();
  const auto top = sys.primaryTop ? sys.primaryTop() : std::nullopt;
  if (!top) {
    const SurfaceFailure f = snapNoDisplay();
    platform::Log::line(f.logLine());
    sys.answer([done, f] { done(SnapPlacement::failed(f)); });
    return;
  }
  // The write queue gets copies only; the answer comes back through the main loop.
  sys.write([place = sys.place, answer = sys.answer, window, frame, top = *top, done] {
    // Without a place closure the window is reported as gone.
    SnapPlacement p = place ? place(window, frame, top) : SnapPlacement::gone();
    answer([done, p] { done(p); });
  });
}

void SnapSession::place(SnapWindow window, snap::Zone zone, const std::shared_ptr<SnapTarget>& target,
                        std::optional<std::string> title, platform::Rect frame) {
  auto mac = mac_.lock();
  if (!mac) return;
  // The previous glide is taken out of glide_ before it is told to land, so nothing that runs
  // during the landing finds it there.
  if (auto previous = std::exchange(glide_, nullptr)) previous->land("another window was let go on the layouts");
  const std::int64_t g = generation_;
  const auto& sys = mac->system();
  // A reason here means no glide. While it stays empty, now is known to hold a frame, which the
  // glide below relies on.
  std::string_view why;
  std::optional<platform::Rect> now;
  if (mac->reducesMotion()) {
    why = "Reduce Motion is on";
  } else {
    now = sys.frameOf ? sys.frameOf(window) : std::nullopt;
    if (!now) why = "Accessibility could not say where the window is";
    else if (*now == frame) why = "it is already there";
    else if (sys.isResizable && !sys.isResizable(window)) why = "the window keeps its size";
  }
  std::weak_ptr<SnapSession> weak = weak_from_this();
  std::weak_ptr<SnapTarget> weakTarget = target;
  auto answered = [weak, window, zone, weakTarget, title, g](SnapPlacement p) {
    if (auto self = weak.lock()) self->placementAnswered(p, window, zone, weakTarget, title, g);
  };
  if (why.empty()) {
    const auto screen = target ? target->currentScreen() : std::nullopt;
    // Without a screen or a frame loop the move falls through to the single write, with no reason
    // logged.
    auto loop = glass_ && screen ? glass_->holdClock(screen->frame) : nullptr;
    if (loop) {
      std::weak_ptr<SnapGlass> weakGlass = glass_;
      // The glide is given the means to hand back the clock borrowed from the glass, which is held
      // weakly so the glide does not keep it alive.
      glide_ = SnapGlide::make(window, loop, mac_, [weakGlass] {
        if (auto gl = weakGlass.lock()) gl->releaseClock();
      }, answered, *now, frame);
      return;
    }
  }
  if (!why.empty()) {
    std::string line = "placing the window at once (";
    line.append(why).append(")");
    say(line);
  }
  placeAtOnce(window, frame, answered);
}

// Takes the result of a glide or a single write. Success is silent and a vanished window is only
// logged; the other results reopen the notch with a notice, provided the user has not started
// something else.
void SnapSession::placementAnswered(const SnapPlacement& placement, SnapWindow window, snap::Zone zone,
                                    std::weak_ptr<SnapTarget> weakTarget, std::optional<std::string> title,
                                    std::int64_t g) {
  if (glide_ && glide_->phase() == SnapGlide::Phase::over) glide_.reset();
  if (placement.kind == SnapPlacement::Kind::gone) {
    say("placing the window failed (it closed while it was held)");
    return;
  }
  if (placement.kind == SnapPlacement::Kind::placed) return;
  const SnapNotice n = placement.kind == SnapPlacement::Kind::needsAccessibility
                           ? SnapNotice::needsAccessibility()
                           : SnapNotice::failedOn(placement.failure.value_or(SurfaceFailure{}), zone);
  // If the placement noted generation 8 and a new press raised it to 9, the answer must not open a
  // notch under the new drag.
  if (g != generation_ || phase_ != Phase::idle) {
    say("the notch did not open again to say the window was not placed (the hand had moved on to something else)");
    return;
  }
  auto t = weakTarget.lock();
  auto vm = t ? t->panel() : nullptr;
  if (!vm) {
    say("the notch did not open again to say the window was not placed (its display went away)");
    return;
  }
  if (panelOpen(*vm)) {
    say("the notch did not open again to say the window was not placed (the notch was open on something else)");
    return;
  }
  say("the notch opens again to say the window was not placed");
  target_ = t;
  // Kept so the notice's button can retry, since drag_ no longer has the window.
  placing_ = window;
  windowTitle.set(std::move(title));
  notice.set(n);
  // Goes straight to notice, not picking, because no button is held and no release will follow.
  phase_ = Phase::notice;
  vm->snapHoveredZone.set(std::nullopt);
  SnapPicker::enterOpening(vm);
  vm->open(std::nullopt, true);
  vm->enterSnapMode();
  SnapPicker::leaveOpening(vm.get());
  watchState(t);
}

void SnapSession::act() {
  auto mac = mac_.lock();
  // retrying_ swallows further clicks until the first retry is answered.
  if (!mac || phase_ != Phase::notice || !notice.peek() || retrying_) return;
  // A copy, because close empties the notice.
  const SnapNotice n = *notice.peek();
  const auto& sys = mac->system();
  if (n.kind == SnapNotice::Kind::needsAccessibility) {
    close("its action opened Accessibility");
    mac->refreshAccessibilityTrust();
    // The prompt appears only when trust is still missing after the refresh; the settings pane
    // opens either way.
    if (mac->windowSnapping() && sys.isTrusted && !sys.isTrusted()) {
      if (sys.promptForTrust) sys.promptForTrust();
      mac->watchAccessibilityTrust();
    }
    if (sys.openAccessibilityPane) sys.openAccessibilityPane();
    if (sys.accessibilityAsked) sys.accessibilityAsked();
    return;
  }
  auto t = target_.lock();
  const auto screen = t ? t->currentScreen() : std::nullopt;
  if (!placing_ || !screen) {
    say("trying again failed (the window or its display went away)");
    close("the window or its display went away");
    return;
  }
  retrying_ = true;
  const std::int64_t g = generation_;
  const snap::Zone z = n.zone;
  std::weak_ptr<SnapSession> weak = weak_from_this();
  // The frame is worked out again from the zone, so a display whose visible area has changed since
  // the failure is respected.
  placeAtOnce(*placing_, snap::snapFrame(snap::unitRect(z), screen->visibleFrame), [weak, z, g](SnapPlacement p) {
    if (auto self = weak.lock()) self->retryAnswered(p, z, g);
  });
}

void SnapSession::retryAnswered(const SnapPlacement& placement, snap::Zone zone, std::int64_t g) {
  // Checked before retrying_ is cleared: close has already reset it, and by now the flag may
  // belong to a newer retry.
  if (g != generation_ || phase_ != Phase::notice) return;
  retrying_ = false;
  switch (placement.kind) {
    case SnapPlacement::Kind::gone:
      say("placing the window failed (it closed while it was held)");
      close("the window went away");
      break;
    case SnapPlacement::Kind::placed: close(reasonWith("the window went to ", zone)); break;
    // The notice changes in place and placing_ is kept, so a further failure can be retried as
    // well.
    case SnapPlacement::Kind::needsAccessibility: show(SnapNotice::needsAccessibility()); break;
    case SnapPlacement::Kind::failed:
      show(SnapNotice::failedOn(placement.failure.value_or(SurfaceFailure{}), zone));
      break;
  }
}

// Swaps the notice in a notch that is already open; it does not open one.
void SnapSession::show(SnapNotice n) {
  notice.set(std::move(n));
  phase_ = Phase::notice;
  if (auto t = target_.lock())
    if (auto vm = t->panel()) vm->snapHoveredZone.set(std::nullopt);
  if (glass_) glass_->hide();
}

}  // namespace halvo
