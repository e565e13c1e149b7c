/*
 * Moves a track of pages sideways and keeps it in step with the page id the host holds. A swipe
 * draws the track directly, and its end goes through endSwipe() to goTo(), which starts a spring
 * that frame() steps on the run loop and writes the new id. Ids and lists changed elsewhere come
 * in through watchList() and follow(), from appear() until disappear(). The rest serves the page's
 * menu, its editing and the widgets that arrive from the gallery.
 */
#include "pager/PagerState.hpp"

#include <chrono>
#include <cmath>
#include <numbers>

#include "pager/SpacesGrid.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Animation.hpp"

namespace halvo {

namespace {
constexpr double kSettleDistanceFree = 0.5;  // points under which a turn starts without speed
}  // namespace

void sayOnToasts(const std::string& text, const std::function<void(const std::string&)>& toasts) {
  if (toasts)
    toasts(text);
  else
    platform::Log::line("Halvo pages: " + text + " (no toast to say it on)");
}

PagerState::PagerState(PagerHost host, platform::RunLoop& loop, const platform::Clock& clock, std::string fallback)
    : host_(std::move(host)), loop_(loop), clock_(clock), fallback_(std::move(fallback)) {}

// The timers' callbacks hold a bare `this`, so none of these may fire after the pager is gone.
PagerState::~PagerState() {
  settleTimer_.cancel();
  frameTimer_.cancel();
  for (auto& t : arrivalTimers_) t.cancel();
}

double PagerState::now() const {
  return std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
}

PagerPages PagerState::pages() const {
  const auto modes = host_.spaces ? host_.spaces->pageModes() : std::vector<HalvoMode>{};
  return PagerPages(modes, host_.hasActivePlayer && host_.hasActivePlayer());
}

std::string PagerState::currentID() const {
  if (host_.pageID)
    if (const auto& id = host_.pageID->get()) return *id;
  return fallback_;
}

// The pointer leads into `pages`, so the caller keeps that list alive while using it; pages()
// builds a new one at each call.
const PagerPages::Page* PagerState::currentPage(const PagerPages& pages) const { return pages.page(currentID()); }
int PagerState::currentIndex(const PagerPages& pages) const { return pages.index(currentID()); }

double PagerState::pageHeight(const PagerPages::Page* page) const {
  if (!page || !page->mode || !host_.spaces) return kNowPageHeight;
  // An empty page still gets one row. Three rows take three cells and the two gaps between them.
  const int r = std::max(1, SpacesLayout::rows(host_.spaces->widgets(*page->mode)));
  return r * kWidgetCell + (r - 1) * kWidgetGap;
}

double PagerState::panelHeight() const {
  const auto list = pages();
  const bool galleryShown = host_.gallery && host_.gallery() && host_.arranging && host_.arranging();
  // Without gallery or meeting row the page height gains 80 (44 + 12 + 14 + 10); a meeting row
  // makes that 134. The gallery counts only during editing, when meetingRow() gives nothing.
  return (galleryShown ? kGalleryHeight : 0) + pageHeight(currentPage(list)) + (meetingRow() ? 98 : 44) + 12 + 14 + 10;
}

std::optional<ui::View> PagerState::meetingRow() const {
  // Hidden while the user edits a page.
  if (!host_.meetingRow || (host_.arranging && host_.arranging())) return std::nullopt;
  return host_.meetingRow();
}

// `rate` is a speed per point of distance still to go: a rate of 2 over -500 points starts at
// -1000 points a second. The caller sets track_.value first.
void PagerState::animateTo(double goal, double rate, bool critical) {
  (void)critical;
  track_.target = goal;
  track_.velocity = rate * (goal - track_.value);
  track_.active = true;
  // A pending frame carries on with the new target; a second chain would step the spring twice per
  // frame.
  if (!frameTimer_.isPending()) frameTimer_ = loop_.after(std::chrono::milliseconds(16), [this] { frame(); });
}

void PagerState::draw(double x) {
  trackX.set(x);
  // Every offset the track stood at, turns, jumps and swipes alike, for the whole pager's life.
  watch_->trackDrawn.push_back(x);
}

void PagerState::frame() {
  if (!track_.active) return;
  // One step of the turn spring per frame, semi-implicit so it stays stable at 60 Hz.
  const double a = -track_.stiffness * (track_.value - track_.target) - track_.damping * track_.velocity;
  track_.velocity += a * kFrame;
  track_.value += track_.velocity * kFrame;
  // Both limits are needed, as a fast track may cross the target without resting there. Landing on
  // the exact value lets follow() compare offsets with !=.
  if (std::abs(track_.value - track_.target) < 0.25 && std::abs(track_.velocity) < 2) {
    track_.value = track_.target;
    track_.velocity = 0;
    track_.active = false;
  }
  draw(track_.value);
  if (track_.active) frameTimer_ = loop_.after(std::chrono::milliseconds(16), [this] { frame(); });
}

bool PagerState::useLandingSpring() {
  track_.stiffness = kTurnStiffness;
  track_.damping = kTurnDamping;
  if (!host_.reduceMotion || !host_.reduceMotion()) return false;
  // Reduced motion gets a critically damped spring, which comes to rest without swinging: omega is
  // about 39.3, stiffness about 1542 and damping about 78.5. The usual values are put back above
  // on each call, so a changed setting takes effect at the next turn.
  const double omega = 2 * std::numbers::pi / 0.16;
  track_.stiffness = omega * omega;
  track_.damping = 2 * omega;
  return true;
}

void PagerState::goTo(int index, double velocity) {
  const auto list = pages();
  if (list.pages.empty()) return;
  const int at = list.clamp(index, host_.arranging && host_.arranging());
  const auto& target = list.pages[at];
  const double goal = restOffset(target);
  const double d = goal - trackX.peek();
  double rate = 0;
  // Only speed towards the goal is kept. With d = -500 a velocity of -1000 gives a rate of 2 if
  // the cap allows, while +300 gives a negative ratio and the turn starts from standstill. The
  // distance test also keeps the division away from zero.
  if (std::abs(d) >= kSettleDistanceFree && std::isfinite(velocity) && velocity / d > 0)
    rate = std::min(velocity / d, kTurnRateCap);
  track_.value = trackX.peek();
  if (useLandingSpring()) rate = 0;
  animateTo(goal, rate, true);
  // Written after the spring has started: the change wakes watchList(), and follow() then finds
  // the track already heading there. A snap back to the same page writes nothing and plays no
  // haptic.
  if (host_.pageID && host_.pageID->peek() != target.id) {
    host_.pageID->set(target.id);
    if (host_.haptic) host_.haptic();
  }
  mountPages(list);
}

void PagerState::mountPages(const PagerPages& list) {
  // The current page and its neighbours are mounted; only the current one runs its loops.
  const int c = currentIndex(list);
  std::map<std::string, bool> mounted;
  // Index 2 of five mounts 1, 2 and 3 with only 2 running. An empty list mounts nothing, so the
  // pages mounted before are forgotten below.
  for (int i = std::max(0, c - 1); i <= std::min(list.count() - 1, c + 1); ++i) mounted[list.pages[i].id] = i == c;
  const auto before = watch_->pages.peek();
  for (const auto& [id, visible] : before)
    if (!mounted.contains(id)) watch_->forgetPage(id);
  for (const auto& [id, visible] : mounted) {
    const auto& now = watch_->pages.peek();
    if (auto it = now.find(id); it == now.end() || it->second != visible) watch_->setPage(id, visible);
  }
}

void PagerState::follow() {
  const auto list = pages();
  mountPages(list);
  const std::string asked = currentID();
  const PagerPages::Page* page = list.page(asked);
  const bool first = !lastTrack_;
  const bool same = lastTrack_ && lastTrack_->first == list && lastTrack_->second == asked;
  lastTrack_ = std::pair{list, asked};
  if (!page) return;
  const double rest = restOffset(*page);
  // The asked page is gone and page() gave another: the track jumps there without a turn.
  // Remembering the pair with the new id keeps this write from being taken for a change.
  if (page->id != asked) {
    track_ = {rest, 0, rest, false};
    frameTimer_.cancel();
    draw(rest);
    if (host_.pageID) host_.pageID->set(page->id);
    lastTrack_ = std::pair{list, page->id};
    return;
  }
  if (first || same) {
    // During a swipe the spring is inactive too, so a call for an unchanged list would pull the
    // track to rest under the finger; watchList() compares first to prevent that.
    if (!track_.active) {
      track_.value = rest;
      draw(rest);
    }
    return;
  }
  // Leaves the track alone when it stands there or goTo() already sent it there.
  if (trackX.peek() != rest && !(track_.active && track_.target == rest)) {
    track_.value = trackX.peek();
    (void)useLandingSpring();
    animateTo(rest, 0, true);
  }
}

void PagerState::watchList() {
  // The watch is set up again after each notice, and after follow(), so that the id follow() may
  // write does not set it off.
  listWatch_ = platform::track(
      [this] {
        // The list and the id as the view has them: the Now page stands on the player.
        (void)pages();
        if (host_.pageID) (void)host_.pageID->get();
      },
      [this] {
        // After the write that told us, on the loop: the list and the id are final then.
        // Only a changed list or id is followed; a read that changed nothing in them
        // (the player's state, say) leaves a swipe in hand alone.
        loop_.post([this] {
          if (!lastTrack_ || lastTrack_->first != pages() || lastTrack_->second != currentID()) follow();
          watchList();
        });
      });
}

bool PagerState::onScroll(const PagerSwipe::Input& input) {
  const auto list = pages();
  const int i = currentIndex(list), n = list.count();
  const auto* page = currentPage(list);
  const int slot = page ? page->slot : 0;
  // How far the track stands from its page's slot. Caught in mid-turn 30 points past the slot it
  // gives 30, and the swipe goes on from there; the same slot term is taken off again below.
  const double carried = trackX.peek() + kPagePitch * slot;
  const auto reaction = swipe_.feed(input, i, n, kPagePitch, now(), carried);
  const std::string where = "page '" + currentID() + "'";
  const std::string surface = host_.surfaceDescription ? host_.surfaceDescription() : "page";
  for (const auto& note : swipe_.notes) {
    const auto text = note.describe(where, surface);
    if (note.kind == PagerSwipe::Note::Kind::swallowedGlide)
      platform::Log::debug("input", text);
    else
      platform::Log::info("input", text);
  }
  using K = PagerSwipe::Reaction::Kind;
  switch (reaction.kind) {
    case K::follow: {
      // The spring stops first, or its next frame would draw over the finger's position.
      track_.active = false;
      frameTimer_.cancel();
      track_.value = reaction.offset - kPagePitch * slot;
      draw(track_.value);
      // Each movement restarts the wait, so the swipe settles once input stops.
      settleTimer_.cancel();
      const bool phased = swipe_.phased;
      const std::string why = phased ? "the lift never came in 0.8 s" : "the wheel paused";
      settleTimer_ = commonModesTimer(loop_, phased ? kPhasedSettle : kWheelSettle, [this, why] { endSwipe(why); });
      return true;
    }
    case K::release:
      track_.active = false;
      frameTimer_.cancel();
      track_.value = reaction.offset - kPagePitch * slot;
      draw(track_.value);
      endSwipe(input.stage == PagerSwipe::Stage::wheel ? "the wheel went past 110 pt" : "the fingers lifted");
      return true;
    // False hands the scroll on; locked and swallowed ones are used up without moving the track.
    case K::pass: return false;
    case K::locked:
    case K::swallowed: return true;
  }
  return false;
}

void PagerState::endSwipe(const std::string& reason) {
  settleTimer_.cancel();
  if (swipe_.drag == 0 && swipe_.shown == 0 && (!swipe_.phased || !swipe_.startedAt)) return;
  const double moved = swipe_.drag;
  const auto list = pages();
  const int i = currentIndex(list), n = list.count();
  const auto settled = swipe_.settle(now(), i, n);
  std::string outcome = "snapped back";
  if (settled.moved && settled.index >= 0 && settled.index < n)
    outcome = "turned to '" + list.pages[settled.index].title + "'";
  platform::Log::info("input", "swipe ended on page '" + currentID() + "': " + outcome + " (" + reason + "; moved " +
                                   std::to_string(std::llround(moved)) + " pt, " +
                                   std::to_string(std::llround(settled.velocity)) + " pt/s)");
  goTo(settled.index, settled.velocity);
}

void PagerState::onStandBy(const PagerSwipe::Input& input, const std::string& reason) {
  using S = PagerSwipe::Stage;
  if (input.stage != S::wheel) swipe_.lastEventAt = input.time;
  // A gesture that starts or ends while the pager stands by leaves nothing here that a later swipe
  // could pick up.
  if (input.stage == S::began || input.stage == S::ended || input.stage == S::cancelled) {
    swipe_.gesture.reset();
    swipe_.glideIsOurs = swipe_.glideNoted = false;
    swipe_.pendingX = swipe_.pendingY = 0;
  }
  if (input.stage == S::began)
    platform::Log::info("input", "swipe began over the pager but was not taken: " + reason + " (" +
                                     (host_.surfaceDescription ? host_.surfaceDescription() : "page") + ")");
}

bool PagerState::key(const KeyRouter::Key& key) {
  // A missing showingPage counts as showing. At the first or last page an arrow is still used up,
  // and the turn aims at the page already shown.
  if (host_.showingPage && !host_.showingPage()) return false;
  const auto list = pages();
  const int i = currentIndex(list), n = list.count();
  if (std::holds_alternative<KeyRouter::Right>(key)) {
    goTo(std::min(i + 1, n - 1), 0);
    return true;
  }
  if (std::holds_alternative<KeyRouter::Left>(key)) {
    goTo(std::max(i - 1, 0), 0);
    return true;
  }
  if (std::holds_alternative<KeyRouter::Space>(key) && list.leadsWithNowPlaying() && i == 0 && host_.togglePlayback) {
    host_.togglePlayback();
    return true;
  }
  return false;
}

void PagerState::appear(const std::optional<std::string>& plates) {
  if (host_.ownKeys) host_.ownKeys([this](const KeyRouter::Key& k) { return key(k); });
  watch_->setNamespace(plates, "pager");
  closeMenu();
  // The track is placed before watching starts, so this first placing is not reported as a change.
  follow();
  watchList();
}

void PagerState::disappear() {
  if (host_.releaseKeys) host_.releaseKeys();
  for (const auto& [id, visible] : std::map<std::string, bool>(watch_->pages.peek())) watch_->forgetPage(id);
  settleTimer_.cancel();
  listWatch_.cancel();
  swipe_.reset();
  // The next showing is a pager of its own: its first follow sets the track at rest.
  lastTrack_.reset();
}

std::optional<std::string> PagerState::reason() const {
  if (host_.arranging && host_.arranging()) return std::nullopt;
  if (!host_.modes || !host_.modes->autoOn.get()) return std::nullopt;
  const auto list = pages();
  const auto* page = currentPage(list);
  const auto chose = host_.autoChosePage ? host_.autoChosePage() : std::nullopt;
  // The reason belongs to the page Auto chose, so it goes away once the user turns to another.
  if (!page || !chose || page->id != *chose) return std::nullopt;
  const auto& why = host_.modes->autoReason.get();
  if (!why || platform::trimmed(*why).empty()) return std::nullopt;
  return autoReasonLabel(*why);
}

double PagerState::sideWidth() const {
  const double w = host_.notchWidth ? host_.notchWidth() : NAN;
  if (!std::isfinite(w)) return 145;
  // Half of what the notch leaves of 530, less 20: a notch of 200 gives 145, the value also used
  // when the width is unknown, and one of 500 gives 0.
  return std::max(0.0, (530 - std::max(w, 0.0)) * 0.5 - 20);
}

void PagerState::closeMenu() {
  if (host_.pageMenuOpen && host_.pageMenuOpen->peek()) host_.pageMenuOpen->set(false);
}

void PagerState::toggleMenu() {
  if (host_.pageMenuOpen) host_.pageMenuOpen->set(!host_.pageMenuOpen->peek());
}

void PagerState::edit() {
  closeMenu();
  const auto list = pages();
  // The Now page takes no widgets, so editing starts on the first page that has a mode. With no
  // such page the id stays and arranging is still turned on.
  if (list.leadsWithNowPlaying() && currentIndex(list) == 0)
    for (const auto& p : list.pages)
      if (p.mode) {
        if (host_.pageID) host_.pageID->set(p.id);
        break;
      }
  if (host_.setArranging) host_.setArranging(true);
}

void PagerState::askZeruzi() {
  closeMenu();
  if (host_.openTab) host_.openTab(NotchTab::quickAI);
}

void PagerState::openSettings(const std::optional<std::string>& section) {
  closeMenu();
  if (host_.closePanel) host_.closePanel();
  if (host_.openSettingsWindow)
    host_.openSettingsWindow(section);
  else if (host_.openTab)
    host_.openTab(NotchTab::settings);
}

void PagerState::doneEditing() {
  if (host_.setArranging) host_.setArranging(false);
}

void PagerState::toggleGallery() {
  if (host_.setGallery && host_.gallery) host_.setGallery(!host_.gallery());
}

void PagerState::say(const std::string& text) { sayOnToasts(text, host_.toast); }

void PagerState::add(WidgetKind kind, WidgetSize size, platform::Rect tile) {
  const auto list = pages();
  const auto* page = currentPage(list);
  if (!page || !page->mode || !host_.spaces) {
    platform::Log::line("Halvo pages: the gallery's " + std::string(title(kind)) +
                        " tile was clicked on the Now page, which takes no widgets");
    say("Pick a space to add it to.");
    return;
  }
  // From the column into the grid: the grid's measured place, else where it stands at rest.
  std::optional<platform::Rect> from;
  // The tile comes in column coordinates and is moved into the grid's: x 300 with the grid at 20
  // becomes 280. An empty tile leaves `from` unset.
  if (tile.width() > 0 && tile.height() > 0) {
    platform::Point grid{kInset, SpacesGridGeometry::kTop};
    if (auto g = gridOrigins_.find(page->id); g != gridOrigins_.end() && columnOrigin_)
      grid = {g->second.x - columnOrigin_->x, g->second.y - columnOrigin_->y};
    tile.origin.x -= grid.x;
    tile.origin.y -= grid.y;
    from = tile;
  }
  // Entered before the add, since the grids are handed `arrivals` and should find the start place
  // when the new widget appears.
  arrivals.modify([&](auto& m) { m[kind] = WidgetArrival{page->id, from}; });
  // The page makes room for the newcomer on its spring.
  const bool reduce = host_.reduceMotion && host_.reduceMotion();
  SpacesEditResult result = SpacesEditResult::unchanged;
  ui::withAnimation(reduce ? ui::Animation::spring(0.16, 1.0) : ui::Animation::spring(0.46, 0.84),
                    [&] { result = host_.spaces->add(kind, size, *page->mode, false); });
  if (result == SpacesEditResult::unchanged) {
    arrivals.modify([&](auto& m) { m.erase(kind); });
  } else if (result == SpacesEditResult::done) {
    // A placed widget keeps its entry for half a second; the other outcomes erase it at once.
    arrivalTimers_.push_back(commonModesTimer(loop_, 0.5, [this, kind] { arrivals.modify([&](auto& m) { m.erase(kind); }); }));
  } else {
    arrivals.modify([&](auto& m) { m.erase(kind); });
    say(message(result, kind));
    const int count = galleryShake.peek() ? galleryShake.peek()->count + 1 : 1;
    galleryShake.set(GalleryShake{kind, count});
  }
}

void PagerState::shake(std::function<void(double)> setOffset, bool reduceMotion) {
  const auto shared = std::make_shared<std::function<void(double)>>(std::move(setOffset));
  for (const auto& [at, x] : {std::pair{0.0, -5.0}, std::pair{0.1, 4.0}, std::pair{0.2, 0.0}})
    arrivalTimers_.push_back(commonModesTimer(loop_, at, [shared, x = x, reduceMotion] {
      ui::withAnimation(reduceMotion ? ui::Animation::spring(0.16, 1.0) : ui::Animation::spring(0.3, 0.84),
                        [&] { (*shared)(x); });
    }));
}

std::shared_ptr<SpacesGridState> PagerState::grid(const HalvoMode& mode) {
  // One grid state per mode id, made on first use and kept; later calls hand it the mode as it is
  // now.
  auto& g = grids_[mode.id];
  if (!g)
    g = SpacesGridState::make(host_, loop_, mode, &arrivals, [this](WidgetKind kind) { arrivedSoon(kind); });
  else
    g->setPage(mode);
  return g;
}

void PagerState::tileAt(WidgetKind kind, platform::Rect global) {
  // Window frames can't be converted before the column's origin is known, and an empty one would
  // overwrite a good place.
  if (!columnOrigin_ || global.width() <= 0 || global.height() <= 0) return;
  global.origin.x -= columnOrigin_->x;
  global.origin.y -= columnOrigin_->y;
  tileFrames_[kind] = global;
}

platform::Rect PagerState::tileFrame(WidgetKind kind) const {
  const auto it = tileFrames_.find(kind);
  return it == tileFrames_.end() ? platform::Rect{} : it->second;
}

void PagerState::arrivedSoon(WidgetKind kind) {
  // Waits one frame, so the widget can first be drawn at its start place.
  arrivalTimers_.push_back(commonModesTimer(loop_, kFrame, [this, kind] { arrived(kind); }));
}

void PagerState::arrived(WidgetKind kind) {
  const auto& m = arrivals.peek();
  // Drops the start place and keeps the entry, which add()'s timer erases. It may be gone already.
  if (auto it = m.find(kind); it != m.end() && it->second.from)
    arrivals.modify([&](auto& map) { map[kind].from.reset(); });
}

}  // namespace halvo
