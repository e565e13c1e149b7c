/*
 * Draws the stage: the grid of module tiles, the modules zoomed open over it, and the mode or
 * welcome card on top. The panel's surface, tab and cards are read into an intent while the stage
 * is built; when it changes, the state object runs it through the stage machine, publishes the
 * result with its animation and sets timers that later drop what has left. That one state object
 * is shared by all layers and carries the drawn tile frames, the arrange session, the cards and
 * the ignition counter. Tiles start the loop again: a tap stores its frame as the zoom origin and
 * then sets the panel's tab, while drags, resizes and removals write to the seat grid.
 */
#include "tiles/Stage.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "features/notes/RemindersStore.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "pager/ExpandedView.hpp"
#include "pager/PagerSwipe.hpp"
#include "platform/Log.hpp"
#include "tiles/Arrange.hpp"
#include "tiles/FocusTile.hpp"
#include "tiles/ModeCard.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/RestingInstrument.hpp"
#include "tiles/StageTileFaces.hpp"
#include "tiles/TileKit.hpp"
#include "tiles/TileSizes.hpp"
#include "tiles/WelcomeView.hpp"
#include "ui/Animation.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// With reduced motion, curve, duration and delay all give way to one 0.12 s linear fade, so a
// delayed motion starts at once. Otherwise the delay is set only when it is above zero.
Animation curveOr(bool reduce, const StageMotion& m) {
  if (reduce) return Animation::linear(0.12);
  auto a = Animation::curve(m.x1, m.y1, m.x2, m.y2, m.duration);
  if (m.delay > 0) a.delay = m.delay;
  return a;
}
// Packs loose numbers into a StageMotion so that inline curves obey the same reduced-motion rule
// as the machine's own.
Animation curveOr(bool reduce, double x1, double y1, double x2, double y2, double duration, double delay = 0) {
  return curveOr(reduce, StageMotion{x1, y1, x2, y2, duration, delay});
}

// The services hold the panel weakly, so this is null once the panel is gone. Callers must check
// the result and keep the returned pointer for as long as they use the panel.
std::shared_ptr<NotchViewModel> panel(const StageState& s) { return s.services().vm.lock(); }

}  // namespace

// Where both maps name a tab, the frame from b replaces the one from a: calendar at x 0 in a and
// at x 100 in b comes out at x 100. Tabs found in one map alone are kept.
std::map<NotchTab, platform::Rect> mergeTileFrames(const std::map<NotchTab, platform::Rect>& a,
                                                   const std::map<NotchTab, platform::Rect>& b) {
  auto out = a;
  for (const auto& [tab, frame] : b) out[tab] = frame;
  return out;
}

// The discarded reads tie the view being built to each input of the mode choice, so a change in
// any of them redraws it. Dropping one could leave a view showing the old mode.
HalvoMode observedMode(ModeStore& modes) {
  (void)modes.modes.get();
  (void)modes.autoOn.get();
  (void)modes.autoPickID.get();
  (void)modes.manualID.get();
  return modes.current();
}

// ---- The stage's state

std::shared_ptr<StageState> StageState::make(StageServices services) {
  // The shared pointer has to exist before any timer is set, because after() takes a weak pointer
  // to this object. The machine starts from the present intent, so a stage built while a module is
  // open begins there, with no change to animate. The made callback runs last and receives a state
  // whose machine is ready.
  auto s = std::shared_ptr<StageState>(new StageState(std::move(services)));
  s->machine.set(StageMachine(s->intent()));
  if (s->services_.made) s->services_.made(s);
  return s;
}

StageState::StageState(StageServices services) : services_(std::move(services)) {}

// cancelWork covers the two drop timers but not the ignition, which is therefore cancelled
// separately.
StageState::~StageState() {
  cancelWork();
  pendingIgnition_.cancel();
}

// Turns the panel's state into one comparable value; Stage::body watches it for changes. Without a
// panel it is the default intent, and without a mode store the home mode's id stands in. The tab
// is filled in even when the surface is home.
StageMachine::Intent StageState::intent() const {
  StageMachine::Intent i;
  auto vm = panel(*this);
  if (!vm) return i;
  i.surface = vm->surface() == PanelSurface::module ? StageSurface::module : StageSurface::home;
  i.tab = vm->tab();
  // Read each card so that a change of any redraws the stage.
  const bool mode = vm->modeCard().has_value(), welcome = vm->welcomeCard();
  // Both cards were read into locals first, since a direct || would skip the second read whenever
  // the first card is open and lose that redraw.
  i.cardOpen = mode || welcome;
  i.modeID = services_.modes ? observedMode(*services_.modes).id : HalvoMode::home().id;
  return i;
}

// Works the frame out from the current mode's seats and the arranging flag instead of asking the
// screen, so it answers even when the grid is not drawn. A tab without a seat, or missing stores,
// gives none.
std::optional<platform::Rect> StageState::seatFrame(NotchTab tab) const {
  if (!services_.grid || !services_.modes) return std::nullopt;
  auto vm = panel(*this);
  const StageLayout layout(services_.grid->seats(services_.modes->current()), vm && vm->arranging());
  if (const auto* t = layout.tile(tab)) return t->frame;
  return std::nullopt;
}

// Carries one intent change from start to end: find where the zoom starts, let the machine decide,
// publish, then set the clean-up timers. It peeks at state instead of reading it, as it runs in a
// change callback and not in a build.
void StageState::handle(const StageMachine::Intent& next) {
  auto vm = panel(*this);
  // The frame last reported by the grid is preferred; the computed seat frame serves for a tab the
  // grid has not reported.
  const auto drawn = drawnFrames.find(next.tab);
  const auto seat = drawn != drawnFrames.end() ? std::optional(drawn->second) : seatFrame(next.tab);
  const auto origin = ZoomTransition::origin(vm ? vm->zoomOrigin.peek() : std::nullopt, seat);
  // apply() changes this copy and returns the plan. The stored machine is then replaced once,
  // inside withAnimation, so views see the whole step as a single change moving on a single curve.
  auto copy = machine.peek();
  const bool reduce = reduceMotion();
  const auto plan = copy.apply(next, origin, [this](NotchTab t) { return seatFrame(t); }, reduce);
  // A plan without motion leaves this empty, and the change then happens with no animation.
  std::optional<Animation> animation;
  if (plan.motion) animation = curveOr(reduce, *plan.motion);
  withAnimation(animation, [&] { machine.set(copy); });
  schedule(plan);
}

// The timer holds the state weakly: a pending one does not keep the stage alive, and it does
// nothing if the state is gone when it fires. Negative delays count as zero. Without a run loop an
// empty work item is returned and the work does not run.
platform::WorkItem StageState::after(double seconds, std::function<void(StageState&)> work) {
  std::weak_ptr<StageState> weak = weak_from_this();
  if (!services_.loop) return {};
  return commonModesTimer(*services_.loop, std::max(seconds, 0.0), [weak, work] {
    if (auto self = weak.lock()) work(*self);
  });
}

// The old timers are cancelled first, even when the new plan asks for none. Otherwise a drop
// planned for an earlier exit could fire in the middle of the next transition and take away
// something that is shown again.
void StageState::schedule(const StageMachine::Plan& plan) {
  cancelWork();
  if (plan.dropLeavingAfter)
    dropLeavingWork_ = after(*plan.dropLeavingAfter, [](StageState& s) {
      // Dropped with no animation: the leaving module has its own exit motion, and taking it out
      // of the tree should not start a second one.
      withAnimation(std::nullopt, [&] { s.machine.modify([](StageMachine& m) { m.dropLeaving(); }); });
    });
  if (plan.dropGridAfter)
    dropGridWork_ = after(*plan.dropGridAfter, [](StageState& s) {
      withAnimation(std::nullopt, [&] { s.machine.modify([](StageMachine& m) { m.dropGrid(); }); });
    });
}

void StageState::cancelWork() {
  dropLeavingWork_.cancel();
  dropGridWork_.cancel();
}

// Replaces any pending ignition, and with no delay merely cancels it. When the timer fires it
// raises a counter that StageGrid hands to its tiles as igniteGeneration. What matters is that the
// number changes, not its value.
void StageState::scheduleIgnition(std::optional<double> delay) {
  pendingIgnition_.cancel();
  if (!delay) return;
  pendingIgnition_ = after(*delay, [](StageState& s) {
    withAnimation(std::nullopt, [&] { s.ignition.set(s.ignition.peek() + 1); });
  });
}

// ---- The stage

namespace {
// The grid on screen keeps the system monitor sampling and brings the toggles and, where the
// desktop grants them in full, the to-dos up to date; gone, the monitor may rest.
void stageGridShown(PeekReading::Sources* feeds) {
  if (!feeds) return;
  if (feeds->system) feeds->system->startWatching();
  if (feeds->toggles) feeds->toggles->refresh();
  if (feeds->reminders && feeds->reminders->hasFullAccess()) feeds->reminders->refreshAccess();
}
// The counterpart of stageGridShown. Only the monitor needs undoing, since the refreshes are
// single calls; the two must stay paired on the grid's appear and disappear.
void stageGridGone(PeekReading::Sources* feeds) {
  if (feeds && feeds->system) feeds->system->stopWatching();
}
}  // namespace

// Stacks grid, modules and card in that order, so later layers cover earlier ones. Each layer has
// a fixed id, which keeps its view state while its neighbours come and go.
View Stage::body(Ctx& ctx) const {
  auto s = ctx.object<StageState>("stage", [this] { return StageState::make(services); });
  // Reading the intent here is what makes the stage rebuild when the panel changes. The layers
  // below are still drawn from the machine, which catches up when the onChange at the end calls
  // handle.
  const auto intent = s->intent();
  const auto& m = s->machine.get();
  std::vector<View> layers;
  if (m.gridShown) {
    // The grid can leave in two ways. Under a zoom the focus is passed down, and each tile slides
    // or fades by itself; in a plain fade the whole grid goes to opacity 0 in 0.12 s and the tiles
    // get no zoom.
    std::optional<ZoomFocus> zoom;
    if (m.gridExit && m.gridExit->kind == StageMachine::GridExit::Kind::underZoom) zoom = m.gridExit->focus;
    const bool fading = m.gridExit && m.gridExit->kind == StageMachine::GridExit::Kind::fade;
    layers.push_back(View(StageGrid{s})
                         .opacity(fading ? 0 : 1)
                         .animation(Animation::linear(0.12), fading)
                         .env(stageenv::stageZoom, zoom)
                         .env(stageenv::stageEntrance, m.gridEntrance)
                         .env(stageenv::stageZoomOuts, m.zoomOuts)
                         .onPreferenceChange(stageTileFramesKey,
                                             std::function<void(const std::map<NotchTab, platform::Rect>&)>(
                                                 [s](const auto& frames) { s->drawnFrames = frames; }))
                         .onAppear([feeds = services.moduleFeeds] { stageGridShown(feeds.get()); })
                         .onDisappear([feeds = services.moduleFeeds] { stageGridGone(feeds.get()); })
                         .id(ViewId(std::string("grid"))));
  }
  // Modules are keyed by the presentation's id and not by tab. More than one can be in the list at
  // once, such as one leaving while another enters, each with its own exit.
  for (const auto& p : m.shown())
    layers.push_back(View(ZoomedModule{s, p, m.exit(p.id)}).id(ViewId(p.id.toString())));
  // The card objects outlive the panel's intent so that a closing card still has something to
  // draw. They are released here, once the machine no longer shows a card.
  if (!m.cardShown) {
    s->modeCard.reset();
    s->welcomeCard.reset();
  }
  if (m.cardShown) {
    const bool reduce = s->reduceMotion();
    auto vm = panel(*s);
    const auto cardIntent = vm ? vm->modeCard() : std::nullopt;
    View card = EmptyView();
    // The mode card wins if the panel asks for both cards. With no intent left it is still drawn
    // from its kept state while it closes, unless the welcome card has been opened in its place.
    if (cardIntent || (s->modeCard && !(vm && vm->welcomeCard()))) {
      // The state is made once per opening and reused by later builds, so what it holds survives
      // redraws. Later intents reach the card through the ModeCard value below.
      if (cardIntent && !s->modeCard) {
        ModeCardServices cs;
        cs.vm = s->services().vm;
        cs.grid = s->services().grid;
        cs.modes = s->services().modes;
        cs.loop = s->services().loop;
        cs.reduceMotion = s->services().reduceMotion;
        cs.runningApps = s->services().runningApps;
        cs.appsChanged = s->services().appsChanged;
        cs.installedApp = s->services().installedApp;
        cs.appIcon = s->services().appIcon;
        cs.confirmHaptic = [] { Haptics::playCommit(); };
        cs.hoverHaptic = [] { Haptics::playHover(); };
        s->modeCard = std::make_shared<ModeCardState>(std::move(cs), *cardIntent);
      }
      card = View(ModeCard{s->modeCard, cardIntent});
      s->welcomeCard.reset();
    } else if (vm && vm->welcomeCard()) {
      // A welcome already running, supplied by the service, is preferred; otherwise a fresh
      // WelcomeView is built. The result is kept so that the closing branch below can redraw it
      // after the panel has dropped its flag.
      const auto& welcome = s->services().welcome;
      auto running = welcome ? welcome() : std::nullopt;
      const auto& signIn = s->services().welcomeSignIn;
      card = running ? *running : View(WelcomeView{s->services().vm, signIn ? signIn() : std::nullopt});
      s->welcomeCard = card;
      s->modeCard.reset();
    } else if (s->welcomeCard) {
      // The welcome is closing: it leaves as it was last drawn.
      card = *s->welcomeCard;
    }
    // The card enters over 0.22 s after a 0.06 s wait, so it settles at 0.28 s, and leaves in 0.16
    // s with no wait. Reduced motion keeps only the fade, without offset or scale.
    Transition slot = reduce ? Transition::opacity().animation(Animation::linear(0.12))
                             : Transition::asymmetric(
                                   Transition::opacity()
                                       .combined(Transition::offset(0, 6))
                                       .combined(Transition::scale(0.985))
                                       .animation(Animation::curve(0.2, 0.8, 0.2, 1.0, 0.22).delayed(0.06)),
                                   Transition::opacity()
                                       .combined(Transition::offset(0, 6))
                                       .combined(Transition::scale(0.985))
                                       .animation(Animation::curve(0.4, 0.0, 0.6, 1.0, 0.16)));
    layers.push_back(card.transition(slot).id(ViewId(std::string("card"))));
  }
  return ZStack(Alignment::topLeading(), std::move(layers))
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
      .onChange(intent, std::function<void(const StageMachine::Intent&, const StageMachine::Intent&)>(
                            [s](const auto&, const auto& now) { s->handle(now); }))
      .onDisappear([s] { s->cancelWork(); });
}

// ---- A zoomed module

Path ZoomClip::path(platform::Rect bounds) const {
  Path p;
  // A fully open module is clipped by the plain rectangle of its bounds, with no rounded corners
  // and no use of the anchor.
  if (progress >= 1) {
    p.addRect(bounds);
    return p;
  }
  // The anchor is given relative to the module's own corner, so the bounds' origin is added before
  // blending: bounds at (20, 10) and an anchor at (5, 8) give a start at (25, 18). The clip then
  // grows from there to the bounds as progress rises.
  const platform::Rect a{bounds.minX() + anchor.minX(), bounds.minY() + anchor.minY(), anchor.width(), anchor.height()};
  p.addRoundedRect(ZoomTransition::clipRect(a, bounds, progress), 12, true);
  return p;
}

View ZoomClip::body(Ctx&, View content) const {
  // Copied by value because the shape's closure is kept by the view and can run after this
  // modifier is gone.
  const ZoomClip clip = *this;
  return content.clipShape(Shape::custom([clip](Rect r) { return clip.path(r); }));
}

// The pose state drives clip, scale, rise and opacity together. It starts at the entering pose, is
// animated to rest on appearing, and is animated to the leaving pose when the machine assigns an
// exit. Hits are refused from the moment an exit is set.
View ZoomedModule::body(Ctx& ctx) const {
  auto s = state;
  const bool reduce = s->reduceMotion();
  auto pose = ctx.state("pose", ZoomTransition::Pose::entering(presentation.entrance, reduce));
  // While the module zooms out, the exit's target takes precedence over the entrance origin,
  // because the tile it returns to may have moved since. With neither kind of zoom the anchor
  // stays an empty rectangle.
  platform::Rect anchor;
  if (exit && exit->kind == ZoomTransition::Exit::Kind::zoom)
    anchor = exit->target;
  else if (presentation.entrance.kind == ZoomTransition::Entrance::Kind::zoom)
    anchor = presentation.entrance.origin;
  const auto& p = pose.get();
  const auto entrance = presentation.entrance;
  View content = VStack(HAlign::leading, 0,
                        {View(ModuleHeader{s, presentation.tab}),
                         View(ModuleBody{s, presentation.tab})
                             .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))})
                     .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
  return content.modifier(ZoomClip{anchor, p.clip})
      .scaleEffect(p.scale)
      .offset(0, p.rise)
      .opacity(p.opacity)
      .allowsHitTesting(!exit)
      .onAppear([pose, entrance, s] {
        // An entrance without a motion leaves the pose as it was first set.
        const auto motion = ZoomTransition::entranceMotion(entrance);
        if (!motion) return;
        withAnimation(curveOr(s->reduceMotion(), *motion), [&] { pose.set(ZoomTransition::Pose::rest()); });
      })
      .onChange(exit, std::function<void(const std::optional<ZoomTransition::Exit>&,
                                         const std::optional<ZoomTransition::Exit>&)>(
                          [pose, s](const auto&, const auto& now) {
                            if (!now) return;
                            const bool r = s->reduceMotion();
                            withAnimation(curveOr(r, ZoomTransition::exitMotion(*now)),
                                          [&] { pose.set(ZoomTransition::Pose::leaving(*now, r)); });
                          }));
}

// ---- The module header

std::string ModuleHeader::trailingText(NotchTab tab, const HalvoMode& mode, const std::string& version) {
  // Settings shows the app version, or "Halvo 0" when the version is empty; other modules name the
  // current mode, as in "in Work" for a mode titled Work.
  if (tab == NotchTab::settings) return "Halvo " + (version.empty() ? std::string("0") : version);
  return "in " + mode.title;
}

// A toggle whose checks depend on their order. A seated tab is removed before the instrument test,
// so one that is not an instrument can still be unpinned. Only then is a new seat tried, and a
// refusal by the grid is reported as full.
ModuleHeader::PinOutcome ModuleHeader::pin(NotchTab tab, const HalvoMode& mode, HomeGridStore& grid) {
  if (grid.isSeated(tab, mode)) {
    grid.unseat(tab, mode);
    return PinOutcome::unpinned;
  }
  if (!isInstrument(tab)) {
    platform::Log::line("Halvo: the module header refused to pin " + std::string(toString(tab)) + " to " +
                        quotedTitle(mode.title) + ": it is not an instrument");
    return PinOutcome::notInstrument;
  }
  return grid.seat(tab, mode) ? PinOutcome::pinned : PinOutcome::full;
}

View ModuleHeader::body(Ctx& ctx) const {
  auto s = state;
  const auto& sv = s->services();
  if (!sv.grid || !sv.modes) return EmptyView();
  const bool reduce = s->reduceMotion();
  // The mode and the seats are both observed, so the pin's tint and its "Add to" or "Remove from"
  // text follow changes made elsewhere, such as a tile removed while arranging.
  const auto mode = observedMode(*sv.modes);
  (void)sv.grid->seatsByMode.get();
  const bool pinned = sv.grid->isSeated(tab, mode);
  auto notice = ctx.state<std::optional<std::string>>("notice", std::nullopt);
  // The timer sits behind a shared pointer so that the button's closure and onDisappear reach the
  // same one, and so that replacing it does not set the state and cause a redraw.
  auto clear = ctx.state<std::shared_ptr<platform::WorkItem>>("noticeClear", std::make_shared<platform::WorkItem>());
  auto hovering = ctx.state("pinHovering", false);
  const auto quick = reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1.0, 0.14);

  std::optional<View> accessory;
  if (isInstrument(tab)) {
    const NotchTab t = tab;
    platform::RunLoop* loop = sv.loop;
    auto* grid = sv.grid;
    auto* modes = sv.modes;
    const std::string help = (pinned ? "Remove from " : "Add to ") + mode.title;
    View pinLabel = kitChip(View(LucideIcon{{"M12 17v5",
                                             "M9 10.76a2 2 0 0 1-1.11 1.79l-1.78.9A2 2 0 0 0 5 15.24V16a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1v-.76a2 2 0 0 "
                                             "0-1.11-1.79l-1.78-.9A2 2 0 0 1 15 10.76V7a1 1 0 0 1 1-1 2 2 0 0 0 0-4H8a2 2 0 0 0 0 4 1 1 0 0 1 1 1z"},
                                            12, 2})
                                .foregroundColor(pinned ? Color(Palette::amber) : Color(Palette::faintInk)),
                            ChipStyle{26, 7, 7, 7}, hovering.get() ? Palette::wash055 : Palette::clear)
                        .contentShape(Shape::roundedRect(7));
    View pinButton = Button(pinLabel, [t, grid, modes, notice, clear, loop] {
                       // The mode is asked for again at the press; the one captured when the
                       // button was built may have been switched since.
                       const auto current = modes->current();
                       switch (pin(t, current, *grid)) {
                         case PinOutcome::pinned:
                         case PinOutcome::unpinned: Haptics::playCommit(); break;
                         case PinOutcome::full: {
                           notice.set(current.title + " is full: remove or shrink something first");
                           // Cancelling the earlier timer gives a second refusal its own full 1.8
                           // s, instead of being wiped by the first one's clear. Without a loop no
                           // clear is scheduled.
                           clear.get()->cancel();
                           if (loop)
                             *clear.get() = commonModesTimer(*loop, 1.8, [notice] { notice.set(std::nullopt); });
                           break;
                         }
                         case PinOutcome::notInstrument: break;
                       }
                     })
                         .buttonStyle(NoPressStyle{})
                         .help(help)
                         .accessibilityLabel(help);
    accessory = kitHover(pinButton, true, false, [hovering](bool on) { hovering.set(on); }).animation(quick, hovering.get());
  }
  const auto& n = notice.get();
  auto held = clear.get();
  // While a notice is set it takes the place of the trailing text, in amber. Leaving the header
  // cancels the timer that would clear it.
  return View(StageHeaderRow{moduleIconPaths(tab), moduleTitle(tab),
                             n ? *n : trailingText(tab, mode, sv.appShortVersion ? sv.appShortVersion() : ""),
                             n ? Color(Palette::amber) : Color(Palette::faintInk), std::move(accessory)})
      .animation(quick, n)
      .onDisappear([held] { held->cancel(); });
}

View StageHeaderRow::body(Ctx&) const {
  std::vector<View> row{View(LucideIcon{glyph, 15, 1.8}).foregroundColor(Palette::normalInk).frame(15, 15),
                        textStyle(13, HalvoType::Weight::semibold, 1.0, 0, Palette::strongInk).apply(Text(title)).lineLimit(1)};
  if (accessory) row.push_back(*accessory);
  row.push_back(Spacer(8));
  row.push_back(textStyle(10.5, HalvoType::Weight::regular, 1.0, 0, trailingTint).apply(Text(trailing)).lineLimit(1));
  return HStack(VAlign::center, 8, std::move(row)).frame(std::nullopt, 28).padding(EdgeInsets{0, 0, 8, 0});
}

// ---- A module's body

View moduleEmptyState(NotchTab tab) {
  SurfaceState empty;
  empty.kind = SurfaceState::Kind::empty;
  empty.glyph = Glyph::xmark;
  empty.sentence = "Nothing to show in " + moduleTitle(tab) + " yet";
  return View(SurfaceStateView{empty, SurfaceStateView::Layout::regular, std::nullopt})
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY));
}

// A missing screen service and a service that has no view for this tab both end in the empty
// state. The zoomed module uses this, and so does a tile whose seat size has no face.
View ModuleBody::body(Ctx&) const {
  if (state->services().screen)
    if (auto screen = state->services().screen(tab)) return *screen;
  return moduleEmptyState(tab);
}

// ---- The grid

TileEntrance tileEntrance(const StageEntrance& entrance, const StageLayout::Tile& tile) {
  // The four values are delay, duration, rise and sideways slide. A negative index counts as 0,
  // which keeps the delay from shrinking below its base. On opening, the tile at index 3 waits 3 ×
  // 0.022 + 0.16 = 0.226 s and then rises 6 points over 0.26 s.
  const double index = std::max(tile.index, 0);
  switch (entrance.kind) {
    case StageEntrance::Kind::open: return {index * 0.022 + 0.16, 0.26, 6, 0};
    case StageEntrance::Kind::recascade: return {std::trunc((index * 0.018 + 0.08) * 1000) / 1000, 0.24, 6, 0};
    case StageEntrance::Kind::zoomedOut:
      // Coming back from a zoom, the focus tile only fades in, after the others have started. They
      // slide in from the side they left by: right of the origin from +26, left of it from -26,
      // and an equal middle counts as right.
      if (tile.tab == entrance.focus.tab) return {0.14, 0.2, 0, 0};
      return {0.04, 0.26, 0, tile.frame.midX() >= entrance.focus.originMidX ? 26.0 : -26.0};
  }
  return {};
}

// The outward half of that movement, with the same side rule, so the two must be changed together.
// For an origin middle of 200, a tile centred at 120 moves by -26 and one centred at 200 by +26;
// the focus tile stays in place.
double zoomShift(const std::optional<ZoomFocus>& zoom, NotchTab tab, platform::Rect frame) {
  if (!zoom || zoom->tab == tab) return 0;
  return frame.midX() < zoom->originMidX ? -26 : 26;
}

Animation tileZoomAnimation(const std::optional<ZoomFocus>& zoom, const std::optional<ZoomFocus>& lastFocus, NotchTab tab,
                            bool reduce) {
  if (reduce) return Animation::linear(0.12);
  // On the way back zoom is already empty, so the remembered focus tells which tile gets the focus
  // timing. These return timings, 0.2 s after 0.14 and 0.26 s after 0.04, equal those in
  // tileEntrance, so a grid that stayed mounted and one that is rebuilt move alike.
  const auto& focus = zoom ? zoom : lastFocus;
  const bool isFocus = focus && focus->tab == tab;
  if (zoom) return isFocus ? Animation::curve(0, 0, 1, 1, 0.12) : Animation::curve(0.4, 0, 0.6, 1, 0.24);
  return isFocus ? Animation::curve(0, 0, 1, 1, 0.2).delayed(0.14) : Animation::curve(0.2, 0.8, 0.2, 1, 0.26).delayed(0.04);
}

// For tiles added to or removed from a grid that has already appeared; the first set of tiles uses
// entranceTransition.
Transition tileTransition(bool reduce) {
  if (reduce) return Transition::opacity().animation(Animation::linear(0.12));
  return Transition::asymmetric(
      Transition::opacity().combined(Transition::scale(0.92)).animation(Animation::curve(0.2, 0.8, 0.2, 1.0, 0.26).delayed(0.06)),
      Transition::opacity().combined(Transition::scale(0.92)).animation(Animation::curve(0.4, 0.0, 0.6, 1.0, 0.2)));
}

namespace {

// Insertion depends on how the grid came on stage, with rise and slide added only when they are
// not zero. Removal equals that of tileTransition, so a tile leaves the same way however it
// arrived.
Transition entranceTransition(const StageEntrance& entrance, const StageLayout::Tile& tile, bool reduce) {
  if (reduce) return Transition::opacity().animation(Animation::linear(0.12));
  const auto e = tileEntrance(entrance, tile);
  const bool focusOnly = entrance.kind == StageEntrance::Kind::zoomedOut && tile.tab == entrance.focus.tab;
  auto in = focusOnly ? Animation::curve(0, 0, 1, 1, e.duration) : Animation::curve(0.2, 0.8, 0.2, 1.0, e.duration);
  if (e.delay > 0) in.delay = e.delay;
  Transition insertion = Transition::opacity();
  if (e.rise != 0) insertion = insertion.combined(Transition::offset(0, e.rise));
  if (e.slide != 0) insertion = insertion.combined(Transition::offset(e.slide, 0));
  return Transition::asymmetric(
      insertion.animation(in),
      Transition::opacity().combined(Transition::scale(0.92)).animation(Animation::curve(0.4, 0.0, 0.6, 1.0, 0.2)));
}

// What the grid compares between builds to choose an ignition delay. A field added here makes its
// changes reach that callback too, where the last branch cancels a pending ignition.
struct StageSnapshot {
  std::string modeID;
  std::vector<Seat> seats;
  std::int64_t zoomOuts = 0;
  bool operator==(const StageSnapshot&) const = default;
};

}  // namespace

View StageInvite::body(Ctx&) const {
  return VStack(HAlign::center, 4,
                {textStyle(14, HalvoType::Weight::semibold, 1.0, 0, Palette::strongInk).apply(Text(mode.title + " is empty")),
                 textStyle(12, HalvoType::Weight::regular, 1.0, 0, Palette::normalInk)
                     .apply(Text("Nothing pinned yet. Arrange it, or pick from the dock.")),
                 View(AmberPill{"Arrange " + mode.title, std::nullopt, std::nullopt, false, arrange}).padding(EdgeInsets{4, 0, 0, 0})})
      .multilineTextAlignment(TextAlignment::center)
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::center()));
}

// Lays the tiles out from the current mode's seats and, while arranging, gives each a drag that
// reorders those seats live. It also publishes the layout's frames, which Stage stores for the
// next zoom, and passes ignition and background state down to the tiles.
View StageGrid::body(Ctx& ctx) const {
  auto s = state;
  const auto& sv = s->services();
  auto vm = panel(*s);
  if (!vm || !sv.grid || !sv.modes) return EmptyView();
  const bool reduce = s->reduceMotion();
  const auto mode = observedMode(*sv.modes);
  (void)sv.grid->seatsByMode.get();
  const bool arranging = vm->arranging();
  const StageLayout layout(sv.grid->seats(mode), arranging);
  const auto entrance = ctx.env(stageenv::stageEntrance);
  const auto zoomOuts = ctx.env(stageenv::stageZoomOuts);
  auto entered = ctx.state("entered", false);
  const bool hasEntered = entered.get();
  // The session belongs to this grid and is kept across its builds; it is also put into the shared
  // state, where the tiles, the grips and the arrange layer find it. Without a run loop there is
  // none, so every use checks for null.
  if (sv.loop) s->arrange = ctx.object<ArrangeSession>("arrange", [&] { return ArrangeSession::make(*sv.loop); });
  ArrangeMath::State arrangeState;
  if (s->arrange) arrangeState = s->arrange->state.get();

  std::vector<View> items;
  // The invitation replaces an empty grid only outside arranging; once its button turns arranging
  // on, the empty layout is shown with its arrange layer.
  if (layout.seats.empty() && !arranging) {
    std::weak_ptr<NotchViewModel> weak = sv.vm;
    items.push_back(View(StageInvite{mode, [weak, reduce] {
                      withAnimation(curveOr(reduce, 0.2, 0.9, 0.25, 1.0, 0.26), [&] {
                        if (auto v = weak.lock()) v->setArranging(true);
                      });
                    }})
                        .frame(StageLayout::kWidth, layout.stageHeight())
                        .transition(Transition::opacity())
                        .id(ViewId(std::string("invite"))));
  }
  const auto live = s->arrange ? s->arrange->resize.get() : ResizeMath::Live{};
  for (const auto& t : layout.tiles) {
    // A tile in the hand or under a resize pull must follow the pointer directly, so the frame
    // animation further down is switched off for it and kept for the others.
    const bool active = (arrangeState.drag && arrangeState.drag->tab == t.tab && arrangeState.drag->lifted) ||
                        (live.pull && live.pull->tab == t.tab);
    // Tiles are placed by padding from the stack's top leading corner: a frame at (120, 80) gets
    // 80 above and 120 before it.
    View tile = View(InstrumentTile{s, t.tab, t.size, t.frame}).padding(EdgeInsets{t.frame.minY(), t.frame.minX(), 0, 0});
    if (arranging) {
      // The drag is measured from the stage's corner: the padded tile starts there.
      DragGesture drag;
      drag.minimumDistance = 4;
      const NotchTab tab = t.tab;
      const platform::Rect f = t.frame;
      drag.onChanged = [s, tab, f](const DragValue& v) {
        auto session = s->arrange;
        auto* grid = s->services().grid;
        auto* modes = s->services().modes;
        // A resize pull takes precedence, since a drag that begins on the grip could otherwise
        // also pick up the tile beneath it.
        if (!session || !grid || !modes || session->resize.peek().pull) return;
        // The first movement picks the tile up at the point where the press began, not where the
        // pointer is after the 4 points of slack. If another tile is already held, the check below
        // ignores this drag.
        if (!session->state.peek().drag) session->pickUp(tab, {v.startLocation.x, v.startLocation.y}, f);
        const auto& d = session->state.peek().drag;
        if (!d || d->tab != tab) return;
        const bool r = s->reduceMotion();
        // The seats are reordered during the drag and not at the drop, so the other tiles make
        // room at once. Moves that yield no cell, or a cell with no target index, leave the order
        // alone.
        if (const auto cell = session->move({v.location.x, v.location.y}, r)) {
          const auto current = modes->current();
          if (const auto index = ArrangeMath::target(tab, *cell, grid->seats(current)))
            withAnimation(curveOr(r, 0.2, 0.9, 0.25, 1.0, 0.26), [&] { grid->move(tab, *index, current); });
        }
      };
      drag.onEnded = [s, tab](const DragValue&) {
        auto session = s->arrange;
        if (!session) return;
        const auto& d = session->state.peek().drag;
        // drop() stands last in the condition, so a gesture ending on another tile does not end
        // this drag. The haptic plays only when the drop reports true.
        if (d && d->tab == tab && session->drop(s->reduceMotion())) Haptics::playCommit();
      };
      tile = tile.onDrag(drag);
    }
    // On the first build entered is still false, so the tiles play the grid's entrance; those
    // added later use the plain tile transition.
    tile = tile.animation(active ? std::nullopt : std::optional(curveOr(reduce, 0.2, 0.9, 0.25, 1.0, 0.3)), t.frame)
               .transition(hasEntered ? tileTransition(reduce) : entranceTransition(entrance, t, reduce));
    // A tile that leaves the stage takes its arrange marks with it.
    if (s->arrange)
      tile = tile.onDisappear([weakSession = std::weak_ptr<ArrangeSession>(s->arrange), tab = t.tab] {
        if (auto session = weakSession.lock()) session->forget(tab);
      });
    // Raised or resizing tiles are drawn over their neighbours. The id comes from the tab and not
    // the index, so a reordered tile keeps its state and glides to its new place instead of being
    // replaced.
    items.push_back(tile.zIndex(arrangeState.isRaised(t.tab) || live.involves(t.tab) ? 1 : 0).id(ViewId(std::string(toString(t.tab)))));
  }
  for (auto& d : resizeDecorations(live, layout, reduce, sv.loop)) items.push_back(std::move(d));
  items.push_back(View(ArrangeLayer{s, layout}).id(ViewId(std::string("arrangeLayer"))));
  const StageSnapshot snapshot{mode.id, layout.seats, zoomOuts};
  // This grid's own session, not whichever grid mounted last.
  const std::weak_ptr<ArrangeSession> own = s->arrange;
  View stack = ZStack(Alignment::topLeading(), std::move(items));
  if (sv.focusTimer) stack = stack.environmentObject(sv.focusTimer);
  if (sv.moduleFeeds) stack = stack.environmentObject(sv.moduleFeeds);
  if (sv.tileFaces) stack = stack.environmentObject(sv.tileFaces);
  // A live stage height set on the panel overrides the layout's own height for as long as it holds
  // a value.
  return stack
      .frame(StageLayout::kWidth, vm->liveStageHeight.get().value_or(layout.stageHeight()), Alignment::topLeading())
      .animation(curveOr(reduce, 0.2, 0.9, 0.25, 1.0, 0.3), layout.seats)
      .env(stageenv::igniteGeneration, s->ignition.get())
      .env(stageenv::backgrounded, vm->surface() == PanelSurface::module)
      .preference(stageTileFramesKey, layout.tileFrames())
      .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::top()))
      .onAppear([entered, s, entrance] {
        // From here on, new tiles count as additions. An opening grid schedules no ignition here,
        // while the other entrances ignite after 0.1 s.
        entered.set(true);
        s->scheduleIgnition(entrance.kind == StageEntrance::Kind::open ? std::nullopt : std::optional(0.1));
      })
      .onChange(snapshot, std::function<void(const StageSnapshot&, const StageSnapshot&)>([s](const auto& old, const auto& now) {
                  // The first matching change decides. A mode switch usually changes the seats as
                  // well, yet gives one ignition after 0.12 s. Next come a return from a zoom and
                  // then an added seat; a mere reorder or removal cancels whatever is pending.
                  if (old.modeID != now.modeID)
                    s->scheduleIgnition(0.12);
                  else if (old.zoomOuts != now.zoomOuts)
                    s->scheduleIgnition(0.1);
                  else if (!SeatGrid::diff(old.seats, now.seats).added.empty())
                    s->scheduleIgnition(0.06);
                  else
                    s->scheduleIgnition(std::nullopt);
                }))
      .onChange(arranging, std::function<void(const bool&, const bool&)>([own, reduce](const bool&, const bool& now) {
                  // Leaving arranging by any route clears the session, so no lift or armed removal
                  // carries over into the next time.
                  if (auto session = own.lock(); session && !now) session->reset(reduce);
                }))
      .onDisappear([s, own] {
        s->cancelIgnition();
        if (auto session = own.lock()) session->cancelWork();
      });
}

// ---- One tile

const Color& InstrumentTile::ground(bool lifted, bool resizing, bool hovering) {
  // Made once: every build of every tile asks.
  static const Color inHand = Palette::wash13, resized = Palette::fill, hovered = Palette::fillSoft,
                     resting = Palette::wash055;
  // The order sets the precedence: a lifted tile keeps its ground even if it is also hovered. The
  // returned reference points to a static colour, so callers may hold on to it.
  if (lifted) return inHand;
  if (resizing) return resized;
  if (hovering) return hovered;
  return resting;
}

// Two modules have their own wording for the tile's label. The help and accessibility texts in
// body use moduleTitle directly and do not pick it up.
std::string InstrumentTile::labelTitle(NotchTab tab) {
  if (tab == NotchTab::nowPlaying) return "Now playing";
  if (tab == NotchTab::codeHosting) return "Code hosting";
  return moduleTitle(tab);
}

// Builds the card from the inside out: label and face, ground and border, arrange controls, hand
// movement, hover, zoom appearance, and last the gestures. Later modifiers wrap earlier ones, so
// the controls scale and move with the card.
View InstrumentTile::body(Ctx& ctx) const {
  auto s = state;
  const auto& sv = s->services();
  auto vm = panel(*s);
  if (!vm) return EmptyView();
  const bool reduce = s->reduceMotion();
  const bool backgrounded = ctx.env(stageenv::backgrounded);
  const auto zoom = ctx.env(stageenv::stageZoom);
  auto hovering = ctx.state("hovering", false);
  // The last module zoomed open: it stays the focus while the zoom goes back.
  auto lastFocus = ctx.state<std::optional<ZoomFocus>>("lastFocus", std::nullopt);
  // Tiles more than one row high put the face 6 points under the label; a one-row tile gets a
  // spacer that pushes the face to the bottom.
  const bool tall = size.h > 1;
  const bool arranging = vm->arranging();
  ArrangeMath::State arrangeState;
  if (s->arrange) arrangeState = s->arrange->state.get();
  const bool lifted = arrangeState.drag && arrangeState.drag->tab == tab && arrangeState.drag->lifted;
  const auto live = s->arrange ? s->arrange->resize.get() : ResizeMath::Live{};
  const bool resizing = live.pull && live.pull->tab == tab;
  const bool held = lifted || resizing;
  // An armed removal belongs to one tab and lapses when the window since arming has passed, so an
  // old arm no longer shows as armed on the next build.
  const bool armed = s->arrange && arrangeState.removeArm.tab == tab &&
                     s->arrange->clock() - arrangeState.removeArm.since < ArrangeMath::kRemoveWindow;
  // During a pull the card is drawn at the pulled size while its seat keeps the old one; frame
  // still holds the layout's value.
  const double drawnWidth = resizing ? live.pull->width : frame.width();
  const double drawnHeight = resizing ? live.pull->height : frame.height();
  const Color& fill = ground(lifted, resizing, hovering.get() && !backgrounded);
  const double border = held ? 0.3 : arranging ? 0.2 : 0.085;
  const std::string label = labelTitle(tab);

  std::vector<View> column{View(LabelRow{moduleIconPaths(tab), label, std::nullopt, {}})};
  if (!tall) column.push_back(Spacer(0));
  // A seat without a face of its size shows the module's full screen, clipped to the card.
  if (const auto face = tileSizes(tab, size.w, size.h))
    column.push_back(View(RestingInstrument{tab, *face, sv.vm}).frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading())));
  else
    column.push_back(View(ModuleBody{s, tab})
                         .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
                         .clipped());
  std::weak_ptr<NotchViewModel> weak = sv.vm;
  const NotchTab t = tab;
  const platform::Rect f = frame;
  const auto quick = reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1.0, 0.14);
  // While arranging, hits on the label and face are refused so that controls inside them do not
  // react. The padded card around them keeps its own content shape, which lets the tile be
  // dragged.
  View card = VStack(HAlign::leading, tall ? 6 : 0, std::move(column))
                  .allowsHitTesting(!arranging)
                  .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
                  .padding(EdgeInsets{10, 12, 10, 12})
                  .frame(drawnWidth, drawnHeight, Alignment::topLeading())
                  .background(Shape::roundedRect(12).fill(fill))
                  .overlay(Shape::roundedRect(12).strokeBorder(Color::white(border), 1))
                  .contentShape(Shape::roundedRect(12))
                  .accessibilityLabel(moduleTitle(tab));
  if (arranging) {
    const auto mode = sv.modes ? sv.modes->current() : HalvoMode::home();
    const std::string help = removeHelp(tab, armed, mode.title);
    auto* grid = sv.grid;
    auto* modes = sv.modes;
    auto session = s->arrange;
    card = card.overlay(View(ArrangeRemoveButton{armed, reduce, help,
                                                 [session, grid, modes, t, reduce] {
                                                   if (!session || !grid || !modes) return;
                                                   // Removal takes two presses: the first arms the
                                                   // button, and only a press the session answers with
                                                   // confirmed goes on to unseat the tile. The mode is
                                                   // read again then, not taken from the build.
                                                   if (session->armRemove(t, reduce) != ArrangeMath::RemoveArm::Outcome::confirmed)
                                                     return;
                                                   const auto current = modes->current();
                                                   withAnimation(curveOr(reduce, 0.2, 0.9, 0.25, 1.0, 0.3),
                                                                 [&] { grid->unseat(t, current); });
                                                   Haptics::playCommit();
                                                 }})
                            .transition(Transition::opacity()),
                        Alignment::topTrailing())
               .overlay(View(ArrangeGrip{s, tab, frame}).transition(Transition::opacity()).onDrag(gripDrag(s, tab, frame)),
                        Alignment::bottomTrailing());
  }
  else if (tab == NotchTab::calendar && sv.cameraCheckButton)
    if (auto button = sv.cameraCheckButton())
      card = card.overlay(button->padding(EdgeInsets{4, 0, 0, 6}).transition(Transition::opacity()), Alignment::topTrailing());
  card = card.scaleEffect(arrangeState.scale(tab, reduce));
  // The hand's offset is measured against the present frame, so the card can stay with the pointer
  // when a reorder gives it a new seat in the middle of a drag.
  const auto handOffset = arrangeState.offset(tab, frame);
  card = card.offset(handOffset.x, handOffset.y);
  card = kitHover(card, true, false, [hovering](bool on) { hovering.set(on); })
             .animation(quick, hovering.get())
             .animation(quick, arranging)
             .help(moduleTitle(tab) + ": " + RestingInstrument::description(tab));
  // Zoom appearance: every tile hides while a module is open; the others slide aside.
  card = card.offset(reduce ? 0 : zoomShift(zoom, tab, frame), 0)
             .opacity(zoom ? 0 : 1)
             .animation(tileZoomAnimation(zoom, lastFocus.get(), tab, reduce), zoom)
             .onChange(zoom, std::function<void(const std::optional<ZoomFocus>&, const std::optional<ZoomFocus>&)>(
                                 [lastFocus](const auto&, const auto& now) {
                                   // A cleared zoom is not stored, because the return animation
                                   // still needs to know which tile was the focus.
                                   if (now) lastFocus.set(now);
                                 }));
  if (!arranging) {
    // Outside arranging, a tap opens the module. It does nothing if the panel is gone, if a module
    // is already open, or if the arrange session claims the click as its own.
    card = card.onTapGesture([weak, t, f, reduce, s] {
      auto v = weak.lock();
      if (!v) return;
      if (v->surface() == PanelSurface::module) return;  // backgrounded
      if (auto a = s->arrange; a && a->consumeClick()) return;
      withAnimation(curveOr(reduce, 0.2, 0.9, 0.25, 1.0, 0.32), [&] {
        // The origin is set before the tab, so that handle() finds this tile's frame when the new
        // intent arrives and the module grows out of the tapped tile.
        v->zoomOrigin.set(f);
        v->setTab(t);
      });
    });
    // A long press (one that stays within 2 pt) enters arranging with this tile pulsing.
    card = card.onLongPress(kLongPressHold, [weak, t, reduce, s] {
      // The check on arranging keeps a second long press from pulsing and playing the haptic
      // again. The pulse comes before the switch, so the tile is already marked when the grid
      // redraws for arranging.
      auto v = weak.lock();
      if (!v || v->arranging()) return;
      if (auto a = s->arrange) a->pulse(t, reduce);
      withAnimation(curveOr(reduce, 0.2, 0.9, 0.25, 1.0, 0.26), [&] { v->setArranging(true); });
      Haptics::playCommit();
    }, kLongPressReach);
  }
  // Applied outermost, so a tile behind an open module takes no taps, long presses or hits on its
  // overlays.
  return card.allowsHitTesting(!backgrounded);
}

}  // namespace halvo
