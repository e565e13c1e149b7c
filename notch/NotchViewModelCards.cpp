// The panel model's cards, arranging, keys owner, surfaces, sizes and closed clicks.
#include <algorithm>
#include <cmath>

#include "notch/NotchViewModel.hpp"

namespace halvo {

// ---- Cards

bool NotchViewModel::isShowingCard() const {
  // The What's new card and the notice cards do not count here, so Escape does not dismiss them
  // through goBack's card step and they do not affect the strips.
  return modeCard_.peek().has_value() || welcomeCard_.peek() || reviewCard_.peek();
}

bool NotchViewModel::cardHoldsOpen() const {
  // A callback that is not set answers false, so a held welcome card keeps the panel open until
  // welcomeYields says otherwise. The tour can hold the panel with no card up. Of the notice
  // cards, passwordsFirstRun alone holds it.
  if (modeCard_.peek()) return true;
  if (reviewCard_.peek()) return true;
  if (welcomeCard_.peek() && welcomeHeld && !answers(welcomeYields)) return true;
  if (answers(tourHoldsOpen)) return true;
  return passwordsFirstRun.shown.peek();
}

void NotchViewModel::leaveModuleSurfaceForCard() {
  if (surface_.peek() == PanelSurface::module) leaveModuleSurfaceUnderScreen();
  // A card raised on a closed panel takes the keys when the panel opens, not from the app in front.
  if (requestKey && state_.peek() != PanelState::closed) requestKey();
}

void NotchViewModel::setModeCard(std::optional<ModeCardIntent> intent) {
  const auto old = modeCard_.peek();
  // Intents compare by mode id, so raising the card again for the same mode with other fields
  // changed stops here and keeps the first copy.
  if (old == intent) return;
  // Noted when the card comes up from nothing; going from create to edit keeps the first note. If
  // the card rises on mode "a" and "b" is current when it closes, pageID becomes "b".
  if (!old && modes_) modeAtCard_ = modes_->current().id;
  if (old && !intent && modes_) {
    const auto now = modes_->current().id;
    if (now != modeAtCard_ && pageID.peek() != now) pageID.set(now);
  }
  modeCard_.set(intent);
  // Lowering ends here, before the other cards are touched. That is what lets the card setters
  // lower each other without calling back and forth.
  if (!intent) return;
  if (welcomeCard_.peek()) setWelcomeCard(false);
  if (reviewCard_.peek()) setReviewCard(false);
  yieldNoticeCards("the mode card");
  leaveModuleSurfaceForCard();
}

void NotchViewModel::setWelcomeCard(bool on) {
  if (on == welcomeCard_.peek()) return;
  welcomeCard_.set(on);
  // Cleared on raising as well as lowering, so a caller that wants the card to hold the panel must
  // set welcomeHeld after this call, as openWelcomeCard does.
  welcomeHeld = false;
  if (!on) return;
  yieldNoticeCards("the welcome card");
  if (modeCard_.peek()) setModeCard(std::nullopt);
  if (arranging_.peek()) setArranging(false);
  if (surface_.peek() == PanelSurface::module) {
    zoomOrigin.set(std::nullopt);
    surface_.set(PanelSurface::home);
  }
}

void NotchViewModel::setReviewCard(bool on) {
  if (on == reviewCard_.peek()) return;
  reviewCard_.set(on);
  if (!on) return;
  yieldNoticeCards("the review card");
  if (modeCard_.peek()) setModeCard(std::nullopt);
  if (arranging_.peek()) setArranging(false);
  if (surface_.peek() == PanelSurface::module) {
    zoomOrigin.set(std::nullopt);
    surface_.set(PanelSurface::home);
  }
}

void NotchViewModel::setWhatsNewCard(bool on) {
  if (on == whatsNewCard_.peek()) return;
  whatsNewCard_.set(on);
  // Mode, welcome and review cards stay up beside this one; just the notice cards give way.
  if (on) yieldNoticeCards("the What's new card");
}

void NotchViewModel::setArranging(bool on) {
  if (on == arranging_.peek()) return;
  arranging_.set(on);
  if (on) {
    if (welcomeCard_.peek()) setWelcomeCard(false);
    if (reviewCard_.peek()) setReviewCard(false);
    yieldNoticeCards("arranging the page");
    leaveModuleSurfaceForCard();
  } else {
    // openPanelSize takes this height before any other, so a value left behind would keep the
    // panel at its arranging size.
    liveStageHeight.set(std::nullopt);
    if (gallery_.peek()) setGallery(false);
  }
}

void NotchViewModel::setGallery(bool on) {
  // The gallery exists only while arranging.
  gallery_.set(on && arranging_.peek());
}

void NotchViewModel::closeOverlayCards() {
  if (modeCard_.peek()) setModeCard(std::nullopt);
  if (welcomeCard_.peek()) setWelcomeCard(false);
  if (reviewCard_.peek()) setReviewCard(false);
  if (arranging_.peek()) setArranging(false);
}

void NotchViewModel::offerNoticeCards(bool byHover, const std::string& reason) {
  // The order of the list is the priority: the first card whose onOpen accepts is shown, and those
  // after it are not asked this time.
  for (NoticeCard* card : {&codesCard, &passwordsFirstRun, &howFoundCard})
    if (card->onOpen && card->onOpen(byHover, reason)) {
      card->shown.set(true);
      return;
    }
}

void NotchViewModel::yieldNoticeCards(const std::string& reason) {
  for (NoticeCard* card : {&codesCard, &passwordsFirstRun, &howFoundCard}) {
    if (!card->shown.peek()) continue;
    // Lowered before onYield runs, so the callback already finds the card gone. Cards that were
    // not shown get no call.
    card->shown.set(false);
    if (card->onYield) card->onYield(reason);
  }
}

void NotchViewModel::openWelcomeCard() {
  if (state_.peek() != PanelState::open) open(std::nullopt, false);
  setWelcomeCard(true);
  // Must follow setWelcomeCard, which clears the flag. If the card was already up, that call
  // changes nothing and this still turns it into a held one.
  welcomeHeld = true;
}

void NotchViewModel::openReviewCard() {
  open(std::nullopt, false);
  // Asking again while the card is up opens the panel but does not report the card as shown a
  // second time.
  if (!reviewCard_.peek()) {
    setReviewCard(true);
    if (onReviewShown) onReviewShown();
  }
}

void NotchViewModel::dismissWelcomeCard() {
  if (!welcomeCard_.peek()) return;
  setWelcomeCard(false);
  // Runs for a dismissal through here, not when another card pushes the welcome card away with
  // setWelcomeCard(false).
  if (onWelcomeDismissed) onWelcomeDismissed();
}

void NotchViewModel::dismissCard() {
  // While setup is showing, the card goes down without onWelcomeDismissed being called.
  if (welcomeCard_.peek() && answers(setupShowing)) {
    setWelcomeCard(false);
    return;
  }
  if (welcomeCard_.peek())
    dismissWelcomeCard();
  else if (reviewCard_.peek())
    setReviewCard(false);
  else if (modeCard_.peek())
    setModeCard(std::nullopt);
}

void NotchViewModel::lendSurfaceKeys(const SurfaceKeysOwner& owner, std::function<bool(const KeyRouter::Key&)> keys) {
  // There is one owner and no stack: a later lender replaces the earlier one, who does not get the
  // keys back on release.
  surfaceKeysOwner = owner;
  surfaceKeys = std::move(keys);
}

void NotchViewModel::releaseSurfaceKeys(const SurfaceKeysOwner& owner) {
  // A late release from a former owner must not take the keys from the present one: A lends, B
  // lends, A releases, and B keeps them. Both id and name have to match.
  if (surfaceKeysOwner != owner) return;
  surfaceKeysOwner.reset();
  surfaceKeys = nullptr;
  surfaceClickedElsewhere = nullptr;
  surfaceFocusChanged = nullptr;
}

KeyOutcome NotchViewModel::handleKey(const KeyRouter::Key& key) {
  // The handler sees Escape too; by returning true it keeps goBack from running.
  if (surfaceKeys && surfaceKeys(key)) return KeyOutcome::bySurface;
  if (std::holds_alternative<KeyRouter::Escape>(key)) {
    goBack();
    return KeyOutcome::escape;
  }
  return KeyOutcome::unhandled;
}

void NotchViewModel::goBack() {
  // Each call undoes one layer, outermost first: overlay, card, screen, arranging, module surface,
  // then the panel itself. A peek goes straight to close.
  if (state_.peek() != PanelState::open) {
    close();
    return;
  }
  if (dismissOverlay && dismissOverlay()) return;
  if (isShowingCard()) {
    dismissCard();
    return;
  }
  // Worked out once, before anything changes, so the test after setArranging(false) still speaks
  // of the surface as it was while arranging.
  const auto shown = shellSurface();
  const bool closedOrLegacy =
      shown.kind == ShellSurface::Kind::closed || shown.kind == ShellSurface::Kind::legacyOpen;
  if (screen_.peek() && !closedOrLegacy) {
    setScreen(std::nullopt);
    return;
  }
  if (arranging_.peek()) {
    setArranging(false);
    if (!closedOrLegacy) {
      // The close waits for a later turn of the loop and is dropped if stateChanges_ has moved by
      // then, so it cannot shut a panel that was closed and opened again in between. On the legacy
      // surface arranging ends and the panel stays open.
      const auto noted = stateChanges_;
      std::weak_ptr<NotchViewModel> weak = weak_from_this();
      escapeTimer_ = loop_.after(platform::Clock::Duration::zero(), [weak, noted] {
        auto self = weak.lock();
        if (self && self->stateChanges_ == noted && self->state_.peek() == PanelState::open) self->close();
      });
    }
    return;
  }
  if (surface_.peek() == PanelSurface::module && closedOrLegacy) {
    setScreen(std::nullopt);
    zoomOrigin.set(std::nullopt);
    surface_.set(PanelSurface::home);
    return;
  }
  close();
}

// ---- Surfaces and sizes

ShellSurface NotchViewModel::shellSurface() const {
  using Depth = ClosedFace::Depth;
  switch (state_.peek()) {
    case PanelState::closed:
      return ShellSurface::closed(closedLayout_, dropBay.peek() ? Depth::dropBay : Depth::closed);
    case PanelState::peek:
      // The drop bay goes before the peek provider, so a peek cannot replace it.
      if (dropBay.peek()) return ShellSurface::closed(closedLayout_, Depth::dropBay);
      if (peekSurfaceProvider)
        if (auto s = peekSurfaceProvider()) return *s;
      return ShellSurface::closed(closedLayout_, Depth::peek);
    case PanelState::open:
      // Snapping suppresses the camera check. A provider that returns nothing falls through to the
      // legacy surface.
      if (!snapMode.peek() && answers(cameraCheckShowing)) return ShellSurface::cameraCheck();
      if (openSurfaceProvider)
        if (auto s = openSurfaceProvider()) return *s;
      return ShellSurface::legacyOpen(surface_.peek(), tab_.peek());
  }
  return ShellSurface::closed(closedLayout_, Depth::closed);
}

int NotchViewModel::stageRows() const {
  if (!grid_ || !modes_) return 1;
  // While arranging the stage keeps a row for its next free seat.
  const auto seats = grid_->seats(modes_->current());
  const auto placed = arranging_.peek() ? SeatGrid::placeWithGhost(seats) : SeatGrid::place(seats);
  // An empty page still counts as one row.
  return std::max(placed.rows, 1);
}

bool NotchViewModel::showsMeetingStrip() const {
  if (!meetingActive.peek()) return false;
  // Missing stores count as no calendar tile, so the strip then shows. It stays hidden just on a
  // home surface without a card where the calendar is seated.
  const bool noCalendarTile = !grid_ || !modes_ || !grid_->isSeated(NotchTab::calendar, modes_->current());
  return surface_.peek() != PanelSurface::home || isShowingCard() || noCalendarTile;
}

bool NotchViewModel::showsAlertStrip() const {
  return alertActive.peek() && surface_.peek() == PanelSurface::home && !isShowingCard();
}

platform::Size NotchViewModel::openPanelSize() const {
  constexpr double width = 760;
  // Snapping has a fixed size; cards, module and strips add nothing to it.
  if (snapMode.peek()) return {width, 206};
  const bool module = surface_.peek() == PanelSurface::module;
  const double extra =
      module && tab_.peek() == NotchTab::nowPlaying && (nowPlayingLyrics.peek() || nowPlayingQueue.peek()) ? 24 : 0;
  double content;
  // The order matters: a live stage height wins over cards, and cards win over the surface beneath
  // them.
  if (auto stage = liveStageHeight.peek()) {
    content = DS::Layout::panelHeight(*stage);
  } else if (welcomeCard_.peek() || reviewCard_.peek()) {
    content = DS::Layout::modulePanelHeight(240);
  } else if (modeCard_.peek()) {
    content = DS::Layout::modulePanelHeight(170);
  } else if (!module) {
    const int rows = DS::Layout::clampCells(stageRows(), 1, 3, "stageHeight");
    // Rows are 84 high with gaps of 8: two rows give 2 * 84 + 8 = 176, three give 268, before the
    // panel's chrome.
    content = DS::Layout::panelHeight(rows * 84 + (rows - 1) * 8);
  } else {
    // The design system keeps each module's panel height; the need is that less the chrome.
    double need = DS::Layout::tabHeight(tab_.peek()) - 134;
    // A module waiting for a sibling app gets at least 300: a tab height of 380 leaves 246, which
    // is raised to 300.
    if (moduleGate && moduleGate(tab_.peek()).sibling) need = std::max(need, 300.0);
    content = DS::Layout::modulePanelHeight(need);
  }
  // The cap covers the content alone. Lyrics or queue space and the strips come on top, so a home
  // panel with both strips can stand 94 above the tallest panel.
  double height = extra + std::min(content, DS::Layout::tallestPanel());
  if (showsMeetingStrip()) height += 50;
  if (showsAlertStrip()) height += 44;
  return {width, height};
}

void NotchViewModel::updateClosedBodyWidth(const std::optional<LiveActivity>& activity, bool musicShowing) {
  // While an activity shows, the last width is left as it was. Otherwise a 200 wide notch gives
  // 200, or 284 with music.
  if (activity) return;
  const double width = geometry_.notchWidth + (musicShowing ? 84 : 0);
  closedBodyWidth.set(width);
}

void NotchViewModel::setClosedLayout(ClosedLayout layout) {
  const bool changed = !(layout == closedLayout_);
  closedLayout_ = std::move(layout);
  // Emitted after the new layout is stored, so listeners that read closedLayout() get the new one.
  // An equal layout stays silent.
  if (changed) closedLayoutDidChange_.emit();
}

void NotchViewModel::islandTapped() {
  // A peeking notch still takes the click; an open panel, the drop bay and snapping do not.
  if (state_.peek() == PanelState::open || dropBay.peek() || snapMode.peek()) return;
  const auto& wings = closedLayout_.wings;
  switch (wings.kind) {
    case ClosedLayout::Wings::Kind::activity:
      if (!wings.activity) return;
      // An activity with its own tap action does not open the panel here; if performTap is not
      // set, the click does nothing.
      if (!wings.activity->onTap)
        open(wings.activity->urgentTab, false);
      else if (performTap)
        performTap(*wings.activity->onTap, *wings.activity);
      return;
    case ClosedLayout::Wings::Kind::housing:
      // A bare housing opens without naming a tab, while one with something on either side opens
      // on nowPlaying.
      if (!closedLayout_.left && !closedLayout_.right)
        open(std::nullopt, false);
      else
        open(NotchTab::nowPlaying, false);
      return;
    case ClosedLayout::Wings::Kind::music: open(NotchTab::nowPlaying, false); return;
  }
}

void NotchViewModel::tapClosedSide(bool right) {
  // Stricter than islandTapped: a peek is refused, and so is a closed notch showing the drop bay,
  // since its surface has another depth.
  if (state_.peek() != PanelState::closed || !shellSurface().isClosedAt(ClosedFace::Depth::closed)) return;
  const auto& side = right ? closedLayout_.right : closedLayout_.left;
  if (!side) return;
  using K = ClosedLayout::Side::Kind;
  switch (side->kind) {
    case K::musicArt:
    case K::musicEqualiser:
    case K::music: open(NotchTab::nowPlaying, false); return;
    case K::activity: open(side->activity ? side->activity->urgentTab : std::nullopt, false); return;
    case K::musicPlayPause:
      if (togglePlayback) togglePlayback();
      return;
  }
}

platform::Rect NotchViewModel::hangingRect(const platform::Rect& r, double w, double h) {
  // Written as !(w > 0) so that NaN is refused along with zero and negative sizes.
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || r.isEmpty()) return {};
  // w is half the width, and the maxY edge stays on that of r. For r spanning x 0 to 100 and y 0
  // to 30, w 80 and h 50 give x -30, y -20, width 160, height 50.
  return {r.midX() - w, r.maxY() - h, 2 * w, h};
}

std::optional<platform::Rect> NotchViewModel::hitRect(const std::optional<platform::Rect>& a,
                                                      const std::optional<platform::Rect>& b) {
  auto usable = [](const std::optional<platform::Rect>& r) {
    return r && !r->isEmpty() && std::isfinite(r->minX()) && std::isfinite(r->minY()) &&
           std::isfinite(r->width()) && std::isfinite(r->height());
  };
  std::optional<platform::Rect> out;
  for (const auto* r : {&a, &b}) {
    // An empty or non-finite rect is skipped so it cannot spoil the union; with neither usable the
    // result is none.
    if (!usable(*r)) continue;
    if (!out) {
      out = **r;
      continue;
    }
    // The result is one bounding box, so a gap between the two counts as hit: x spans 0 to 10 and
    // 20 to 30 join to 0 to 30 before the outset.
    const double x0 = std::min(out->minX(), (*r)->minX()), y0 = std::min(out->minY(), (*r)->minY());
    const double x1 = std::max(out->maxX(), (*r)->maxX()), y1 = std::max(out->maxY(), (*r)->maxY());
    out = platform::Rect{x0, y0, x1 - x0, y1 - y0};
  }
  if (out) out = out->outset(2);
  return out;
}

}  // namespace halvo
