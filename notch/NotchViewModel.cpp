/*
 * Drives a notch panel between closed, peek and open, from pointer hover, activity, tab links and
 * snap mode. Pointer entry arms cancellable timers, and each timer handler checks the state again
 * before it acts, since much can change during the wait. Opening picks a page, tab or screen first
 * and announces the new state last, while closing clears cards and screens and saves the page
 * before the state changes. Hover, close and menu callbacks hold the model weakly, so a late one
 * finds nothing to call. An object must come from make(), because the wiring needs a shared owner.
 */
#include "notch/NotchViewModel.hpp"

#include <algorithm>
#include <chrono>

#include "platform/Log.hpp"

namespace halvo {

namespace {
// Negative delays become zero, and fractions of a second are kept down to the clock's tick, so
// 0.06 means 60 ms.
platform::Clock::Duration notchViewModelSeconds(double s) {
  return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(std::max(s, 0.0)));
}
// Wait before a held-back peek, hover open or detail asks again; the retry goes on until the
// handler acts or its conditions no longer hold.
constexpr double kRetry = 0.06;
constexpr double kCloseRetry = 0.4;
constexpr double kDetailDelay = 0.45;
constexpr double kMenuAfterClose = 0.45;
}  // namespace

std::string_view toString(NotchViewModel::PanelState state) {
  switch (state) {
    case NotchViewModel::PanelState::closed: return "closed";
    case NotchViewModel::PanelState::peek: return "peek";
    case NotchViewModel::PanelState::open: return "open";
  }
  return "closed";
}

// Wiring is a second step because weak_from_this() is empty inside the constructor; callbacks made
// there would never find the model.
std::shared_ptr<NotchViewModel> NotchViewModel::make(NotchGeometry geometry, std::shared_ptr<HomeGridStore> grid,
                                                     std::shared_ptr<ModeStore> modes, platform::RunLoop& loop) {
  std::shared_ptr<NotchViewModel> vm(new NotchViewModel(geometry, std::move(grid), std::move(modes), loop));
  vm->wire();
  return vm;
}

NotchViewModel::NotchViewModel(NotchGeometry geometry, std::shared_ptr<HomeGridStore> grid,
                               std::shared_ptr<ModeStore> modes, platform::RunLoop& loop)
    : closedBodyWidth(geometry.notchWidth),
      geometry_(geometry),
      layout_{geometry},
      grid_(std::move(grid)),
      modes_(std::move(modes)),
      loop_(loop),
      closedLayout_(ClosedLayout::housingOnly()) {}

NotchViewModel::~NotchViewModel() {
  for (auto* w : {&peekWork_, &hoverOpenWork_, &detailWork_, &closeWork_, &menuAfterClose_, &escapeTimer_})
    w->cancel();
}

void NotchViewModel::wire() {
  std::weak_ptr<NotchViewModel> weak = weak_from_this();
  // This captures a bare this, which holds while the function lives in the model's own member; a
  // copy must not outlive the model.
  schedule = [this](double s, std::function<void()> work) { return loop_.after(notchViewModelSeconds(s), std::move(work)); };
  // Changes from either store are folded into one counter, so a reader watches a single value for
  // both.
  auto bump = [weak] {
    if (auto self = weak.lock()) self->storesRevision.set(self->storesRevision.peek() + 1);
  };
  if (grid_) gridSub_ = grid_->changed().connect(bump);
  if (modes_) modesSub_ = modes_->changed().connect(bump);
}

// Timers go through schedule, so replacing it changes the timing of the hover and close work; with
// none set, the run loop is used directly. The body locks the model for the length of the call.
platform::WorkItem NotchViewModel::later(double s, void (NotchViewModel::*fire)()) {
  std::weak_ptr<NotchViewModel> weak = weak_from_this();
  auto body = [weak, fire] {
    if (auto self = weak.lock()) (self.get()->*fire)();
  };
  if (!schedule) return loop_.after(notchViewModelSeconds(s), body);
  return schedule(s, body);
}

bool NotchViewModel::buttonPressed() const { return pressedMouseButtons && pressedMouseButtons() != 0; }

// Lyrics and queue are switched off on every move to closed, even when already closed, but
// stateChanges_ counts real transitions: closed to closed adds nothing.
void NotchViewModel::setState(PanelState s) {
  const PanelState old = state_.peek();
  state_.set(s);
  if (s == PanelState::closed) {
    nowPlayingLyrics.set(false);
    nowPlayingQueue.set(false);
  }
  if (s != old) ++stateChanges_;
}

void NotchViewModel::setActivityShowing(bool on) {
  activityShowing_.set(on);
  if (!on) cancelActivityDetail();
}

void NotchViewModel::setActivityHasDetail(bool on) {
  activityHasDetail_.set(on);
  if (!on) cancelActivityDetail();
}

// Drops the pending hover steps and the opening delay kept for after a peek. A pending close and a
// detail already on show are left alone.
void NotchViewModel::cancelHoverWork() {
  peekWork_.cancel();
  hoverOpenWork_.cancel();
  detailWork_.cancel();
  peekWork_ = hoverOpenWork_ = detailWork_ = {};
  openAfterPeek_.reset();
}

void NotchViewModel::cancelActivityDetail() {
  detailWork_.cancel();
  detailWork_ = {};
  if (activityDetailOpen.peek()) activityDetailOpen.set(false);
}

// Repeated entries replace the pending timers instead of stacking them. With no openAfter the
// hover may still peek, but arms no opening.
void NotchViewModel::pointerEntered(std::optional<double> openAfter, HoverCourtesy courtesy) {
  if (snapMode.peek()) return;
  // A real entry takes over a hover held for a drag, so ending the drag no longer clears
  // isMouseInside.
  dragHoldsHover_ = false;
  isMouseInside.set(true);
  // This must come before the open-state return, or a pointer coming back to an open panel would
  // still see it close.
  closeWork_.cancel();
  if (state_.peek() == PanelState::open) return;
  const bool activity = activityShowing_.peek();
  if (activity && activityHasDetail_.peek() && !activityDetailOpen.peek()) {
    detailWork_.cancel();
    detailWork_ = later(kDetailDelay, &NotchViewModel::fireDetail);
  }
  if (activity && !activityHoverOpens.peek()) {
    // The activity's peek comes as the idle notch's would, but the hover never opens the
    // panel over it: its buttons stay under the pointer. One with a detail shows that instead.
    if (activityHasDetail_.peek()) return;
    peekWork_.cancel();
    hoverOpenWork_.cancel();
    peekWork_ = hoverOpenWork_ = {};
    openAfterPeek_.reset();
    if (state_.peek() == PanelState::closed && courtesy.peeks)
      peekWork_ = later(courtesy.peekDwell, &NotchViewModel::firePeek);
    return;
  }
  cancelHoverWork();
  bool peekScheduled = false;
  if (state_.peek() == PanelState::closed && !activity && courtesy.peeks) {
    peekWork_ = later(courtesy.peekDwell, &NotchViewModel::firePeek);
    peekScheduled = true;
  }
  if (!openAfter) return;
  // Here the opening delay counts from the peek, not from the entry: a dwell of 0.2 and openAfter
  // of 0.5 open at about 0.7 s. peek() picks up the stored value.
  if (peekScheduled && !courtesy.opensFromIdle) {
    openAfterPeek_ = *openAfter;
    return;
  }
  // When closed, the opening never comes before the peek dwell, or before 0.09 s with no peek due.
  // With a dwell of 0.2, openAfter 0.1 becomes 0.2 and openAfter 0.5 stays 0.5. From a peek,
  // openAfter is used as it is.
  const double base = peekScheduled ? courtesy.peekDwell : 0.09;
  const double delay = state_.peek() == PanelState::closed && base >= *openAfter ? base : *openAfter;
  hoverOpenWork_ = later(delay, &NotchViewModel::fireHoverOpen);
}

bool NotchViewModel::activityPeeksUnderPointer() const {
  return activityShowing_.peek() && !activityHoverOpens.peek() && !activityHasDetail_.peek();
}

// A pointer passing through, a held hover or a pressed button postpones the peek rather than
// cancelling it. Leaving the notch ends the retries through cancelHoverWork().
void NotchViewModel::firePeek() {
  if (!isMouseInside.peek() || state_.peek() != PanelState::closed) return;
  if (activityShowing_.peek() && !activityPeeksUnderPointer()) return;
  if (!answers(pointerPassingThrough) && !answers(hoverHeld) && !buttonPressed())
    peek();
  else
    peekWork_ = later(kRetry, &NotchViewModel::firePeek);
}

void NotchViewModel::fireHoverOpen() {
  if (!isMouseInside.peek() || state_.peek() == PanelState::open) return;
  if (activityShowing_.peek() && !activityHoverOpens.peek()) return;
  if (!answers(pointerPassingThrough) && !answers(hoverHeld) && !buttonPressed())
    open(std::nullopt, true);
  else
    hoverOpenWork_ = later(kRetry, &NotchViewModel::fireHoverOpen);
}

// Shows the detail while the notch stays closed. Unlike the peek and the hover open, it does not
// ask hoverHeld.
void NotchViewModel::fireDetail() {
  if (!isMouseInside.peek() || state_.peek() != PanelState::closed || !activityShowing_.peek() ||
      !activityHasDetail_.peek() || activityDetailOpen.peek())
    return;
  if (!answers(pointerPassingThrough) && !buttonPressed()) {
    activityDetailOpen.set(true);
  } else {
    detailWork_.cancel();
    detailWork_ = later(kRetry, &NotchViewModel::fireDetail);
  }
}

void NotchViewModel::peek() {
  if (state_.peek() != PanelState::closed || snapMode.peek()) return;
  peekWork_.cancel();
  closeWork_.cancel();
  cancelActivityDetail();
  setState(PanelState::peek);
  if (onStateChange) onStateChange();
  // Read after onStateChange on purpose of order: if that callback closes the notch,
  // cancelHoverWork() has emptied the value and no opening is armed. The delay is copied out
  // before reset() destroys it.
  if (openAfterPeek_) {
    const double delay = *openAfterPeek_;
    openAfterPeek_.reset();
    hoverOpenWork_ = later(delay, &NotchViewModel::fireHoverOpen);
  }
}

// A showing activity takes precedence over the state, so an open panel with one waits 0.9 s, not
// 0.7; a peek without one waits 0.22 s.
double NotchViewModel::exitDelay() const {
  if (activityShowing_.peek()) return 0.9;
  return state_.peek() == PanelState::open ? 0.7 : 0.22;
}

void NotchViewModel::pointerExited() {
  if (snapMode.peek()) return;
  dragHoldsHover_ = false;
  isMouseInside.set(false);
  cancelHoverWork();
  // A closed notch with an activity still gets a timer, because fireClose() then reports the leave
  // and folds the detail.
  if (state_.peek() == PanelState::closed && !activityShowing_.peek()) return;
  // No timer runs while a menu is open; setMenuOpen(false) arms it when the menu goes.
  if (state_.peek() != PanelState::closed && (pinnedOpen.peek() || menuOpen_.peek())) return;
  closeWork_.cancel();
  closeWork_ = later(exitDelay(), &NotchViewModel::fireClose);
}

// The drag may clear isMouseInside only if it set it, which dragHoldsHover_ records. If the
// pointer was already inside, both calls change nothing.
void NotchViewModel::holdHoverForDrag(bool on) {
  if (on) {
    if (isMouseInside.peek()) return;
    dragHoldsHover_ = true;
    isMouseInside.set(true);
    return;
  }
  if (!dragHoldsHover_) return;
  dragHoldsHover_ = false;
  if (isMouseInside.peek()) isMouseInside.set(false);
}

void NotchViewModel::scheduleClose(double after) {
  closeWork_.cancel();
  closeWork_ = later(after, &NotchViewModel::fireClose);
}

void NotchViewModel::fireClose() {
  closeWork_ = {};
  if (isMouseInside.peek() || snapMode.peek()) return;
  if (state_.peek() == PanelState::closed) {
    if (activityShowing_.peek() && onActivityLeave) onActivityLeave();
    cancelActivityDetail();
    return;
  }
  if (menuOpen_.peek() || pinnedOpen.peek()) return;
  // These holds are polled every 0.4 s until they end. A menu or a pin returns above without a
  // retry.
  if (holdsOpen() || buttonPressed()) {
    closeWork_.cancel();
    closeWork_ = later(kCloseRetry, &NotchViewModel::fireClose);
    return;
  }
  if (activityShowing_.peek() && onActivityLeave) onActivityLeave();
  // The state is read again because onActivityLeave may have changed it.
  if (state_.peek() != PanelState::closed) close();
}

void NotchViewModel::setMenuOpen(bool open) {
  const bool old = menuOpen_.peek();
  menuOpen_.set(open);
  // Only the change from open to shut arms a close, so repeated false calls do not push the timer
  // back.
  if (old && !open && state_.peek() != PanelState::closed && !isMouseInside.peek() && !pinnedOpen.peek()) {
    closeWork_.cancel();
    closeWork_ = later(exitDelay(), &NotchViewModel::fireClose);
  }
}

// Reasons to delay an automatic close; close() itself does not ask, so a direct call closes
// regardless. The surface kinds count only while the panel is open.
bool NotchViewModel::holdsOpen() const {
  if (arranging_.peek() || cardHoldsOpen()) return true;
  if (state_.peek() == PanelState::open) {
    const auto k = shellSurface().kind;
    using K = ShellSurface::Kind;
    if (k == K::card || k == K::firstRun || k == K::snap || k == K::cameraCheck) return true;
  }
  return answers(typingInPanel);
}

void NotchViewModel::close() {
  cancelHoverWork();
  closeWork_.cancel();
  cancelActivityDetail();
  pinnedOpen.set(false);
  openedForAQuestion = false;
  urgentLanding.reset();
  closeOverlayCards();
  yieldNoticeCards("the notch closing");
  if (whatsNewCard_.peek()) setWhatsNewCard(false);
  liveStageHeight.set(std::nullopt);
  if (screen_.peek()) setScreen(std::nullopt);
  stageShown_ = false;
  // The clearing above also runs for a notch that is already closed; from here on the steps belong
  // to a real transition.
  if (state_.peek() == PanelState::closed) return;
  // Must run before the state becomes closed, since it saves nothing unless the panel is open, and
  // after the cards and screen are cleared, since it needs a page surface.
  rememberManualPage();
  if (state_.peek() == PanelState::open && dismissOverlay) dismissOverlay();
  setState(PanelState::closed);
  // The page menu outlasts the panel by 0.45 s. If the panel has opened again by then, this work
  // leaves the flag alone. It uses the run loop directly, so a replaced schedule does not govern
  // it.
  if (pageMenuOpen.peek()) {
    menuAfterClose_.cancel();
    std::weak_ptr<NotchViewModel> weak = weak_from_this();
    menuAfterClose_ = loop_.after(notchViewModelSeconds(kMenuAfterClose), [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->menuAfterClose_ = {};
      if (self->state_.peek() != PanelState::open && self->pageMenuOpen.peek()) self->pageMenuOpen.set(false);
    });
  }
  if (onStateChange) onStateChange();
}

// While snap mode is on, pointer entries and exits are ignored and fireClose() does nothing, so
// hover cannot close the panel.
void NotchViewModel::enterSnapMode() {
  if (snapMode.peek()) return;
  cancelHoverWork();
  closeWork_.cancel();
  snapMode.set(true);
  if (state_.peek() != PanelState::open) setState(PanelState::open);
  if (onStateChange) onStateChange();
}

void NotchViewModel::leaveSnapMode() {
  if (!snapMode.peek()) return;
  snapMode.set(false);
  snapHoveredZone.set(std::nullopt);
  // Goes through setState() rather than close(), so the clearing of cards and screens and the
  // saving of the page do not run here.
  setState(PanelState::closed);
  if (onStateChange) onStateChange();
}

// ---- Opening and landing

void NotchViewModel::open(std::optional<NotchTab> tab, bool byHover) {
  // With a settings window available the notch is left untouched, pending timers included.
  if (tab == NotchTab::settings && openSettingsWindow) {
    openSettingsWindow(std::nullopt);
    return;
  }
  cancelHoverWork();
  closeWork_.cancel();
  cancelActivityDetail();
  const bool wasOpen = state_.peek() == PanelState::open;
  if (!wasOpen && pageMenuOpen.peek()) pageMenuOpen.set(false);
  bool urgent = false;
  // The urgent tab is asked for only when a notch that is not open opens with no tab named. A
  // named tab clears urgentLanding; an unnamed call on an open panel keeps it.
  if (!tab) {
    if (!wasOpen) {
      const auto answer = urgentTabProvider ? urgentTabProvider() : std::nullopt;
      tab = answer;
      urgentLanding = answer;
      urgent = answer.has_value();
    }
  } else {
    urgentLanding.reset();
  }
  // Taken and cleared on every opening, so a screen aimed at while closed serves once at most, and
  // a named or urgent tab overrides it.
  const auto aimed = aimedScreen;
  aimedScreen.reset();
  if (!tab) {
    if (!wasOpen) {
      landOnPage();
      if (aimed) {
        setScreen(aimed);
        leaveModuleSurfaceUnderScreen();
      }
      // At most one of these cards is shown per opening, in this order. A hover can bring up the
      // welcome card but not the other two.
      if (answers(welcomeOnOpen)) {
        setWelcomeCard(true);
        if (!byHover) welcomeHeld = true;
        offerNoticeCards(byHover, "the welcome card");
      } else if (!byHover && answers(whatsNewOnOpen)) {
        setWhatsNewCard(true);
        offerNoticeCards(false, "the What's new card");
      } else if (!byHover && answers(reviewOnOpen)) {
        setReviewCard(true);
        if (onReviewShown) onReviewShown();
        offerNoticeCards(false, "the review card");
      } else {
        offerNoticeCards(byHover, aimed ? "the " + std::string(title(*aimed)) + " screen it was aimed at" : "");
      }
    }
  } else {
    // The flag keeps setTab() from recording this tab as aimedScreen while the notch is still
    // closed; otherwise the next unnamed opening would land on it again. landOnTab() follows
    // because setTab() puts the module surface up, which a widget's screen replaces.
    naming = true;
    setTab(*tab);
    naming = false;
    landOnTab(*tab);
    if (!wasOpen)
      offerNoticeCards(byHover, urgent ? "the activity it was opened for" : "the place it was opened for");
  }
  // Comes last so that listeners find the page, screen and cards already in place.
  if (state_.peek() != PanelState::open) {
    openedByHover = byHover;
    if (openHaptic) openHaptic();
    setState(PanelState::open);
    if (onStateChange) onStateChange();
  }
}

// Falls back to the home mode when the stored id no longer names a mode.
std::string NotchViewModel::manualPage() const {
  if (modes_)
    if (auto m = modes_->mode(modes_->manualID.peek())) return m->id;
  return HalvoMode::home().id;
}

// Playing music wins over everything. With auto off, the order is the current page if still valid,
// the manual page, then the first mode. "now" stays valid while music is paused, so pausing keeps
// that page, but with no session it gives way to the manual page.
void NotchViewModel::landOnPage() {
  setScreen(std::nullopt);
  const MusicPresence presence = music();
  const bool autoOn = modes_ && modes_->autoOn.peek();
  const std::string manual = manualPage();
  std::string choice;
  if (presence == MusicPresence::playing) {
    choice = "now";
  } else if (!autoOn) {
    std::vector<std::string> ids;
    if (modes_)
      for (const auto& m : modes_->modes.peek()) ids.push_back(m.id);
    auto valid = [&](const std::string& id) {
      return std::find(ids.begin(), ids.end(), id) != ids.end() || (id == "now" && presence == MusicPresence::paused);
    };
    const auto& current = pageID.peek();
    if (current && valid(*current))
      choice = *current;
    else if (std::find(ids.begin(), ids.end(), manual) != ids.end())
      choice = manual;
    else if (!ids.empty())
      choice = ids.front();
    else
      choice = manual;
  } else {
    choice = modes_ ? modes_->current().id : HalvoMode::home().id;
  }
  pageID.set(choice);
  // Set only when auto mode made the choice; playing music clears it even with auto on.
  autoChosePage.set(autoOn && presence != MusicPresence::playing ? std::optional(choice) : std::nullopt);
}

void NotchViewModel::landOnTab(NotchTab tab) {
  // A page must exist beneath whatever the tab shows, so the first landing picks one.
  if (!pageID.peek()) landOnPage();
  if (tab == NotchTab::settings || tab == NotchTab::alerts) {
    setScreen(std::nullopt);
    return;
  }
  if (tab == NotchTab::nowPlaying) {
    setScreen(std::nullopt);
    if (music() != MusicPresence::none)
      pageID.set("now");
    else
      platform::Log::line("Halvo pages: a link to Now Playing with no music session lands on the pages (there is no "
                          "Now page)");
    return;
  }
  if (auto kind = widgetKind(tab)) {
    setScreen(kind);
    leaveModuleSurfaceUnderScreen();
  } else {
    setScreen(std::nullopt);
    platform::Log::line("Halvo pages: a link to " + std::string(toString(tab)) +
                        " has no widget to open, so it lands on the pages");
  }
}

void NotchViewModel::setTab(NotchTab tab) {
  tab_.set(tab);
  switchToModuleSurface();
}

void NotchViewModel::switchToModuleSurface() {
  const NotchTab tab = tab_.peek();
  closeOverlayCards();
  yieldNoticeCards("the " + std::string(toString(tab)) + " module");
  surface_.set(PanelSurface::module);
  if (tab != NotchTab::nowPlaying) {
    nowPlayingLyrics.set(false);
    nowPlayingQueue.set(false);
  }
  // A tab chosen while closed is remembered as a screen for the next opening; a tab without a
  // widget clears the earlier aim.
  if (state_.peek() == PanelState::closed && !naming) aimedScreen = widgetKind(tab);
}

void NotchViewModel::leaveModuleSurfaceUnderScreen() {
  // A tab landed on its widget's screen: the pages stand under it, as under a screen a
  // widget opened, so its back and the next opening show the page, not the module.
  zoomOrigin.set(std::nullopt);
  surface_.set(PanelSurface::home);
}

void NotchViewModel::switchToHomeSurface() {
  zoomOrigin.set(std::nullopt);
  stageShown_ = true;
  surface_.set(PanelSurface::home);
}

// Setting the same screen again, or clearing it, notifies nobody. The value is stored before
// onScreenShown runs, so the callback reads the new screen.
void NotchViewModel::setScreen(std::optional<WidgetKind> screen) {
  const auto old = screen_.peek();
  if (screen && screen != old) stageShown_ = false;
  screen_.set(screen);
  if (screen && screen != old) {
    if (onScreenShown) onScreenShown(*screen);
    yieldNoticeCards("the " + std::string(title(*screen)) + " screen");
  }
}

void NotchViewModel::selectTab(NotchTab tab) {
  if (tab == NotchTab::settings && openSettingsWindow) {
    openSettingsWindow(std::nullopt);
    return;
  }
  zoomOrigin.set(std::nullopt);
  setTab(tab);
}

// Music has no screen of its own here: it goes to the "now" page, or stays put when there is no
// session.
OpenWidgetOutcome NotchViewModel::openTab(WidgetKind kind) {
  if (state_.peek() != PanelState::open) return OpenWidgetOutcome::notOpen;
  if (kind == WidgetKind::music) {
    setScreen(std::nullopt);
    if (music() == MusicPresence::none) {
      platform::Log::line("Halvo pages: the music widget was clicked with no music session, so the pager stays on " +
                          pageID.peek().value_or("its page"));
      return OpenWidgetOutcome::stayed;
    }
    pageID.set("now");
    return OpenWidgetOutcome::nowPage;
  }
  setScreen(kind);
  return OpenWidgetOutcome::screen;
}

void NotchViewModel::closeScreen() {
  // What lay under the screen shows again: a tab's module, the page, the stage.
  if (screen_.peek()) setScreen(std::nullopt);
}

void NotchViewModel::openNewPage(const std::string& id) {
  // Opening comes first because it may land on a page of its own, which would overwrite the id set
  // below.
  open(std::nullopt, false);
  if (modes_ && modes_->mode(id)) {
    setScreen(std::nullopt);
    pageID.set(id);
    setArranging(true);
    setGallery(true);
  } else {
    platform::Log::line("Halvo pages: a new page (" + id +
                        ") is not among the pages, so the notch opened where it would have landed");
  }
}

// The two arguments differ when empty: no page keeps the current one, while no screen clears the
// screen.
void NotchViewModel::restorePlace(std::optional<std::string> page, std::optional<WidgetKind> screen) {
  if (state_.peek() != PanelState::open) return;
  if (page) pageID.set(page);
  setScreen(screen);
}

// Makes the page left on show the manual one, so leaving at "b" with "a" stored saves "b". The
// "now" page, ids without a mode and anything chosen under auto are not saved.
void NotchViewModel::rememberManualPage() {
  if (state_.peek() != PanelState::open || !modes_ || modes_->autoOn.peek()) return;
  const auto& page = pageID.peek();
  if (!page || *page == "now") return;
  if (*page == manualPage() || !modes_->mode(*page)) return;
  if (shellSurface().kind != ShellSurface::Kind::page) return;
  modes_->setAuto(false);
  modes_->setManual(*page);
}

}  // namespace halvo
