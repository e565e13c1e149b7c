#include "notch/NotchController.hpp"

#include "pager/PlateFlights.hpp"

#include "notch/ClosedToasts.hpp"
#include "notch/FileDragWatch.hpp"
#include "notch/faces/FileDrag.hpp"
#include "platform/Pasteboard.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "activity/LiveActivityCoordinator.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/controls/MenuTracking.hpp"
#include "kit/style/LookChoice.hpp"
#include "notch/LookPanel.hpp"
#include "notch/NotchWindow.hpp"
#include "notch/ScreenShapeBook.hpp"
#include "notch/FirstRunSession.hpp"
#include "notch/TourSession.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {

NotchViewModel::HoverCourtesy courtesyFor(const NotchGeometry& g) {
  // A notch is where the eye already is: a short dwell, and hover may open at once.
  if (g.keepsNotchSpot()) return {0.09, true, true};
  return {0.35, false, true};
}

std::string matchText(const ScreenShapeBook::Match& m) {
  using MatchKind = ScreenShapeBook::Match::Kind;
  switch (m.kind) {
    case MatchKind::byName: return "byName(" + m.oldKey + ")";
    case MatchKind::saved: return "saved";
    case MatchKind::fresh: return "new";
    case MatchKind::unrecognised: return "unrecognised";
  }
  return "new";
}

// Feeds the drag watch of the notch's location from the window's drags (below).
void watchFileDrags(NotchWindow& window, NotchViewModel& vm, platform::Point origin, platform::RunLoop& loop,
                    platform::DragSource* drags, bool desktopPointer, std::shared_ptr<OutboundDrag> outbound);
}  // namespace

NotchController::NotchController(platform::RunLoop& loop, const platform::Screen& screen,
                                 const NotchServices& services)
    : screen_(screen),
      display_(DisplayInfo::fromScreen(screen)),
      services_(services),
      loop_(loop),
      defaults_(services.defaults),
      vm_(NotchViewModel::make(NotchGeometry::of(screen), services.grid, services.modes, loop)) {
  if (services_.ownPid == 0) services_.ownPid = static_cast<int>(::getpid());
  if (services_.tour) TourSession::registerFor(vm_, services_.tour);
  if (services_.firstRun) FirstRunSession::registerFor(vm_, services_.firstRun);
  if (!services_.outboundDrag) services_.outboundDrag = std::make_shared<OutboundDrag>();
  hoverCourtesy_ = courtesyFor(vm_->geometry());
  if (services_.windows) {
    assertOnMainLoop("building the island and the shell director");
    if (!services_.menus) {
      ownMenus_ = std::make_unique<MenuTracking>();
      services_.menus = ownMenus_.get();
    }
    window_ = std::make_unique<NotchWindow>(
        *services_.windows, loop_, screen, vm_, services_.reduceMotion && services_.reduceMotion(), hoverBus_,
        services_.pointer, services_.menus,
        NotchWindowParts{services_.outboundDrag, services_.fileIcons, services_.typeIcons, services_.captureShield, services_.faces});
  }
  // Any menu of the program holds the notch open while it tracks (this notch's own, another
  // notch's, the settings window's, the shelf's), unless the owner says otherwise.
  if (!services_.menuOpen && services_.menus)
    services_.menuOpen = {[menus = services_.menus] { return menus->tracking(); }, &services_.menus->changed()};
  // The toast centre and undo offer come after the island and its director.
  toasts_ = ShellToasts::make(mainQueueScheduler(loop_));
  if (window_) {
    if (services_.makeDirector) window_->setDirector(services_.makeDirector(vm_, window_->island().model()));
    window_->setDragSource(services_.drags, services_.outboundDrag);
    std::weak_ptr<LiveActivityCoordinator> activities = services_.activities;
    window_->setActivityPerformer([activities](const ActivityAction& action, const LiveActivity& activity) {
      auto coordinator = activities.lock();
      return coordinator ? coordinator->perform(action, activity) : ActivityOutcome::refused("no live activities here");
    });
    // An activity wing's own tap action runs through the coordinator, which logs a refusal.
    vm_->performTap = [activities](const ActivityAction& action, const LiveActivity& activity) {
      if (auto coordinator = activities.lock()) (void)coordinator->perform(action, activity);
    };
    // Before the first frame: the closed face reads the watch from its first body on.
    watchFileDrags(*window_, *vm_, {screen_.frame.midX(), screen_.frame.maxY()}, loop_, services_.drags,
                   services_.pointer != nullptr, services_.outboundDrag);
    wireShell();
    makeToastWindow();
    // The hosting view's callbacks, then (below) the pointer hooks and the monitors.
    wireWindow();
  }
  // The pointer hooks, then the monitors, then the look, the screen shape and low power,
  // then the surface providers and the subscriptions, in that order.
  std::weak_ptr<bool> alive = alive_;
  vm_->pressedMouseButtons = [this, alive] { return alive.lock() ? static_cast<int>(pressedButtons()) : 0; };
  vm_->pointerPassingThrough = [this, alive] {
    return alive.lock() && PassThrough::isSweep(pointerSamples_, uptime());
  };
  if (sitsInMenuBar(vm_->geometry().kind))
    vm_->hoverHeld = [this, alive] { return alive.lock() && otherAppMenuOpen(); };
  installMonitors();
  if (window_) {
    wireKeys();
    applyMotion();
    const bool glass = services_.settings ? services_.settings->glassLook()
                                          : Settings::read(defaults_, Settings::look) == NotchLook::glass;
    LookPanel::applyLook(glass ? NotchLook::glass : NotchLook::classic, LookPanel::liveGlassAvailable());
    applyScreenShape(false);
    observeSettings();
    trackLowPowerMode();
  }
  installLanding();
  // The merged change notice first: a change in the agents or the music judges an open
  // shell again (the settings' own notice is observed with the screen shape above; the
  // coordinator's comes with the closed content below).
  if (services_.agentsChanged)
    agentsObserver_ = services_.agentsChanged->connect([this, alive] {
      if (alive.lock() && !tornDown_ && vm_->state() != NotchViewModel::PanelState::closed) refreshShell();
    });
  auto closedContentChanged = [this, alive] {
    if (!alive.lock() || tornDown_) return;
    refreshClosedLayout();
    refreshShell();
  };
  if (services_.activities && services_.musicChanged) musicObserver_ = services_.musicChanged->connect(closedContentChanged);
  // What the app adds to this panel: the peek's surface, the tour's watch and the codes
  // card's gate.
  if (services.panelMade) panelWatches_ = services.panelMade(vm_);
  // The first hooks, then the panel model's card and camera hooks, before the subscriptions
  // that read them.
  vm_->onStateChange = [this, alive] {
    if (alive.lock()) stateChanged();
  };
  vm_->requestKey = [this, alive] {
    if (!alive.lock() || !window_) return;
    window_->takeKeyboard();
    orderFront();
  };
  vm_->typingInPanel = [this, alive] { return alive.lock() && window_ && !tornDown_ && window_->typing(); };
  vm_->panelIsKey = [this, alive] { return alive.lock() && window_ && !tornDown_ && window_->panel().isKey(); };
  if (window_)
    window_->onRectsApplied = [this, alive] {
      if (alive.lock() && !tornDown_) updateHitRegion(mouse());
    };
  installPanelHooks();
  if (window_) watchShellInputs();
  // The automatic modes, after the first hooks and the camera check's watch.
  if (services_.attachAutoModes) autoModes_ = services_.attachAutoModes(vm_);
  // The rest in their order: the recorders, prompts and timer; the activities and their
  // rotation; the waiting prompts; the meeting; the update.
  installModuleGate();
  if (services_.activities) {
    // A new, ended or rotated activity changes what the closed notch shows.
    activitiesObserver_ = services_.activities->activitiesChanged().connect(closedContentChanged);
    rotationObserver_ = services_.activities->rotationChanged().connect(closedContentChanged);
    // The closed face's part until it is drawn: the switches decide which activities may
    // show, and their holds wait while the pointer is over the notch.
    if (services_.settings) services_.activities->follow(services_.settings);
    followHoverForHolds();
  }
  // A prompt arriving or answered: the panel's views are told, then the shell judged again.
  if (services_.agentPromptsChanged)
    agentPromptsObserver_ = services_.agentPromptsChanged->connect([this, alive](bool) {
      if (!alive.lock() || tornDown_) return;
      vm_->storesRevision.set(vm_->storesRevision.peek() + 1);
      refreshShell();
    });
  watchFlags();
  vm_->onScreenShown = [this, alive](WidgetKind kind) {
    if (alive.lock() && !tornDown_) screenShown(kind);
  };
  if (hooks_) hooks_->sendReviewEvents();
  if (window_) {
    refreshClosedLayout();
    refreshShell();
    orderFront();
  }
  watchMenus();
  if (!vm_->geometry().hasPhysicalNotch && services_.workspace) {
    frontmostObserver_ = services_.workspace->frontmostChanged().connect(
        [this](const std::optional<platform::RunningApp>&) { scheduleFullScreenChecks(); });
    spaceObserver_ = services_.workspace->activeSpaceChanged().connect([this] { scheduleFullScreenChecks(); });
    if (services_.screens)
      screenObserver_ = const_cast<platform::Screens*>(services_.screens)->changed().connect([this] {
        scheduleFullScreenChecks();
      });
    checkFullScreen();
    scheduleFullScreenChecks();
  }
}

ModuleGate moduleGateFor(NotchTab tab, RecorderFacts vidlo, RecorderFacts parlo) {
  const auto needs = [](RecorderFacts r, const char* app) {
    return r.installed || r.heard ? ModuleGate::open() : ModuleGate{app};
  };
  if (tab == NotchTab::vidloRec) return needs(vidlo, "Vidlo");
  if (tab == NotchTab::parloRec) return needs(parlo, "Parlo");
  return ModuleGate::open();
}

void NotchController::installModuleGate() {
  std::weak_ptr<bool> alive = alive_;
  vm_->moduleGate = [this, alive](NotchTab tab) {
    if (!alive.lock()) return ModuleGate::open();
    return moduleGateFor(tab, services_.vidloRec ? services_.vidloRec() : RecorderFacts{},
                         services_.parloRec ? services_.parloRec() : RecorderFacts{});
  };
  watchModuleGate();
}

void NotchController::watchModuleGate() {
  if (tornDown_ || (!services_.vidloRec && !services_.parloRec && !services_.timerRunning)) return;
  std::weak_ptr<bool> alive = alive_;
  // The recorders' states and the running timer: a change tells the panel's views and
  // judges the shell again (a module waiting for its app is taller).
  moduleGateTracking_ = platform::track(
      [this] {
        if (services_.vidloRec) (void)services_.vidloRec();
        if (services_.parloRec) (void)services_.parloRec();
        if (services_.timerRunning) (void)services_.timerRunning();
      },
      [this, alive] {
        loop_.post([this, alive] {
          if (!alive.lock() || tornDown_) return;
          watchModuleGate();
          vm_->storesRevision.set(vm_->storesRevision.peek() + 1);
          refreshShell();
        });
      });
}

void NotchController::screenShown(WidgetKind kind) {
  platform::Log::line("Halvo pages: the " + std::string(title(kind)) + " screen shows on '" +
                      platform::quotedName(display_.name) + "'");
}

void NotchController::installLanding() {
  OpenLanding landing = services_.landing;
  landing.vm = vm_;
  vm_->openSurfaceProvider = [landing] { return landing.surface(); };
}

void NotchController::wireShell() {
  auto& shell = window_->shell();
  if (!vm_->plateFlights) vm_->plateFlights = PlateFlights::make(loop_);
  if (services_.openView)
    shell.openView = [open = services_.openView, weak = std::weak_ptr<NotchViewModel>(vm_)](const ShellSurface& s) {
      auto vm = weak.lock();
      return vm ? open(s, vm) : std::nullopt;
    };
  std::weak_ptr<LiveActivityCoordinator> activities = services_.activities;
  shell.post = [activities](const LiveActivity& a) {
    if (auto c = activities.lock()) c->post(a);
  };
  shell.resumeHolds = [activities] {
    if (auto c = activities.lock()) c->resumeHolds();
  };
  shell.promote = [activities](const std::string& id) {
    auto c = activities.lock();
    return c && c->promote(id);
  };
  shell.currentActivity = [activities]() -> std::optional<LiveActivity> {
    auto c = activities.lock();
    return c ? c->currentActivity() : std::nullopt;
  };
  shell.motionReduced = services_.motionReduced;
  if (services_.reduceMotion) shell.systemReduceMotion = std::make_shared<const std::function<bool()>>(services_.reduceMotion);
  shell.increasedContrast = services_.increasedContrast;
  shell.reduceTransparency = services_.reduceTransparency;
  if (auto settings = services_.settings)
    shell.look = [weak = std::weak_ptr(settings)] {
      auto s = weak.lock();
      return s && s->glassLook() ? NotchLook::glass : NotchLook::classic;
    };
  shell.numberSeparators = services_.numberSeparators;
  shell.snapSession = services_.snapSession;
  shell.liveActivities = [activities] {
    auto c = activities.lock();
    return c ? c->activities() : std::vector<LiveActivity>{};
  };
  // The store's reader, so a stored 0 or 1 counts and a bad value is reported; tests
  // without a store read their defaults as stored.
  auto storedSwitch = [defaults = defaults_, settings = std::weak_ptr<NotchSettings>(services_.settings),
                       hasStore = services_.settings != nullptr](std::string_view key) {
    return [defaults, settings, hasStore, key]() -> std::optional<bool> {
      if (hasStore) {
        auto s = settings.lock();
        return s ? s->storedBool(key) : std::nullopt;
      }
      return defaults ? Settings::storedSwitch(*defaults, key) : std::nullopt;
    };
  };
  shell.scrollVolume = storedSwitch(Settings::scrollVolume.key);
  shell.openOnDrop = storedSwitch(Settings::shelfOpenOnDrop.key);
  shell.glowOn = storedSwitch(Settings::glow.key);
  shell.waitGlow = storedSwitch(Settings::waitGlow.key);
  std::weak_ptr<ToastCenter> toasts = toasts_.center;
  // The closed face says its own short sentences on the line under its pane, for 1.9 s:
  // its screen's, which a notch made again for that screen finds still showing.
  if (services_.closedToasts)
    shell.closedToastsRegistry = services_.closedToasts;
  else
    shell.closedToasts =
        std::make_shared<ClosedToasts>(ToastCenter::make(ToastCenter::notchShowsFor, mainQueueScheduler(loop_)));
  shell.say = [toasts](const std::string& text) {
    if (auto t = toasts.lock()) t->say(text);
  };
  vm_->sayToast = shell.say;
  vm_->undoOffer = toasts_.undo;
  if (auto style = services_.idleStyle) shell.idleStyle = [style, kind = vm_->geometry().kind] { return style(kind); };
  shell.shelfDrop = services_.shelfDrop;
  shell.shelf = services_.shelf;
  shell.cloud = services_.cloud;
  shell.copilot = services_.copilot;
  shell.askZeruzi = services_.askZeruzi;
  shell.drop = services_.drop;
  shell.shelfClear = services_.shelfClear;
  shell.copyFiles = services_.copyFiles;
  shell.pageWidgets = services_.pageWidgets;
  auto glance = services_.glance;
  shell.glance = [glance] {
    GlanceFacts facts = glance ? glance() : GlanceFacts{};
    return facts;
  };
  if (services_.volumeDial) shell.dial = services_.volumeDial;
  if (services_.musicFaces) {
    shell.music = services_.musicFaces(vm_, window_->island().model());
    if (shell.music.bubble) shell.musicBubble = shell.music.bubble;
  }
  if (services_.musicScroll) shell.scroll = services_.musicScroll(vm_, shell.say);
  if (services_.nowMusic) shell.nowMusic = services_.nowMusic(vm_, shell.say);
}

NotchController::~NotchController() {
  if (!tornDown_) tearDown();
}

void NotchController::installPanelHooks() {
  auto features = services_.features;
  features.loop = &loop_;
  features.defaults = defaults_;
  features.activities = services_.activities;
  if (!features.holder.agentPromptsWaiting) features.holder.agentPromptsWaiting = services_.agentPromptsWaiting;
  // With no prompt waiting, the agents still want this notch while their card is for it.
  if (!features.holder.agentCardSurface && services_.landing.agentCard)
    features.holder.agentCardSurface = [card = services_.landing.agentCard,
                                        weak = std::weak_ptr<NotchViewModel>(vm_)]() -> std::optional<ShellSurface> {
      auto v = weak.lock();
      const auto c = v ? card(*v) : std::nullopt;
      return c ? std::optional(ShellSurface::card(c->first, c->second)) : std::nullopt;
    };
  hooks_ = std::make_unique<PanelModelHooks>(vm_, std::move(features));
}

NoticeHolder NotchController::noticeHolder(const std::optional<std::string>& given) const {
  return hooks_ ? hooks_->noticeHolder(given) : NoticeHolder{};
}

std::optional<std::string> NotchController::holderReason(const std::optional<std::string>& given) const {
  return hooks_ ? hooks_->holderReason(given) : std::nullopt;
}

namespace {
// The panel's hold on its location's drag watch: the watch counts the windows feeding it.
struct DragWatchHold {
  std::shared_ptr<FileDragWatch> watch;
  explicit DragWatchHold(std::shared_ptr<FileDragWatch> w) : watch(std::move(w)) {}
  // The last one to let go leaves nothing carried behind for a later notch here.
  ~DragWatchHold() {
    watch->unfed();
    if (watch->isFed()) return;
    // The drag source it read belongs to the notches that are going.
    watch->changeCount = nullptr;
    watch->offersFile = nullptr;
  }
  DragWatchHold(const DragWatchHold&) = delete;
  DragWatchHold& operator=(const DragWatchHold&) = delete;
};

bool ownDragRunning(const OutboundDrag* out) { return out && out->isOwnDrag(); }

bool offersFile(const std::vector<std::string>& types) {
  for (const auto& t : types)
    if (t == platform::PasteboardType::fileURL || t == platform::PasteboardType::url || t == platform::PasteboardType::png ||
        t == platform::PasteboardType::tiff)
      return true;
  return false;
}

// The window's own drags feed the drag watch of the notch's location before the window's
// drop targets see them, while a closed face hears it. A drag the watch follows from its
// press (the desktop's pointer) does not end by leaving the window; its release ends it.
void watchFileDrags(NotchWindow& window, NotchViewModel& vm, platform::Point origin, platform::RunLoop& loop,
                    platform::DragSource* drags, bool desktopPointer, std::shared_ptr<OutboundDrag> outbound) {
  auto watch = FileDragWatch::watch(origin, loop);
  if (!watch) return;  // nothing to feed: no hooks either
  auto hold = std::make_shared<DragWatchHold>(std::move(watch));
  // The desktop's pointer and the window's own drags are the watch's two ears; without the
  // first only a drag already over the notch is heard.
  hold->watch->desktopPointer = desktopPointer;
  if (drags) {
    hold->watch->changeCount = [drags] { return drags->changeCount(); };
    hold->watch->offersFile = [drags] { return offersFile(drags->othersOffer()); };
  } else {
    hold->watch->changeCount = nullptr;
    hold->watch->offersFile = nullptr;
  }
  hold->watch->fed();
  auto& panel = window.panel();
  auto inner = panel.onDrag;
  panel.onDrag = [inner, hold, outbound](const platform::DragEvent& e) {
    auto& w = *hold->watch;
    using DragKind = platform::DragEvent::Kind;
    if (w.hearing()) {
      switch (e.kind) {
        case DragKind::entered:
        case DragKind::updated: w.moved(e.screenLocation, offersFile(e.types), ownDragRunning(outbound.get())); break;
        case DragKind::exited:
          if (!w.changeCountAtPress) w.left();
          break;
        case DragKind::dropped: w.released(); break;
      }
    }
    return inner ? inner(e) : false;
  };
  // The closed faces read it for the bay wish and the lean toward a carried file.
  window.shell().fileDrags = hold->watch;
  // The island does not lean toward the pointer while a file is carried or near.
  std::weak_ptr<FileDragWatch> weak = hold->watch;
  vm.leanScale = [weak] {
    auto w = weak.lock();
    return w && (w->carrying.peek() || w->near.peek()) ? 0.0 : 1.0;
  };
}
}  // namespace

void NotchController::feedFileDrags(const platform::GlobalPointerEvent& e) {
  if (e.button != platform::MouseButton::left || !window_) return;
  const auto& watch = window_->shell().fileDrags;
  if (!watch || !watch->hearing()) return;
  using PointerKind = platform::GlobalPointerEvent::Kind;
  switch (e.kind) {
    case PointerKind::down: watch->pressed(services_.drags ? services_.drags->changeCount() : 0); break;
    case PointerKind::dragged: watch->dragged(e.location, ownDragRunning(services_.outboundDrag.get())); break;
    case PointerKind::up: watch->buttonReleased(); break;
    default: break;
  }
}

void NotchController::wireWindow() {
  auto* window = window_.get();
  std::weak_ptr<bool> alive = alive_;
  // With the global pointer at hand, hover is followed from it (the panel lets most
  // events through and would miss them).
  window->hoverFromTrackingAreas = services_.pointer == nullptr;
  window->onMouseEntered = [this, alive] {
    if (alive.lock()) pointerEntered();
  };
  window->onMouseExited = [this, alive] {
    if (alive.lock()) pointerExited();
  };
  window->onMouseMoved = [this, alive](platform::Point p) {
    if (alive.lock()) pointerMovedInView(p);
  };
  std::weak_ptr<NotchViewModel> weak = vm_;
  // The keyboard coming to the panel or leaving it is the open card's to notice.
  window->panel().onKeyChange = [weak](bool) {
    auto vm = weak.lock();
    if (!vm || !vm->surfaceFocusChanged) return;
    auto handler = vm->surfaceFocusChanged;
    handler();
  };
  window->onPress = [weak](platform::Point) {
    auto vm = weak.lock();
    if (!vm || vm->state() == NotchViewModel::PanelState::open) return;
    vm->islandTapped();
  };
  window->onAnyPress = [this, alive](platform::Point p) {
    if (alive.lock()) notePressOnWindow(p);
  };
  window->onRelease = [this, alive] {
    if (alive.lock()) releasePress();
  };
  window->onScroll = [this, alive](const platform::ScrollEvent& e) {
    if (alive.lock()) noteScroll(mouse(), e.precise, true);
  };
}

void NotchController::wireKeys() {
  std::weak_ptr<NotchViewModel> weak = vm_;
  // Every key the panel receives is the panel model's, in any state: Escape on a peek closes it.
  window_->onKey = [weak](const KeyRouter::Key& key) {
    auto vm = weak.lock();
    return vm && vm->handleKey(key) != KeyOutcome::unhandled;
  };
}

void NotchController::refreshShell() {
  // The shell director's judgement in its least form: the island takes the size the
  // panel state asks for, and the window's areas follow.
  if (!window_ || tornDown_) return;
  assertOnMainLoop("the shell director and the window keeper");
  window_->applyState();
}

void NotchController::orderFront() {
  if (window_ && !tornDown_) window_->panel().orderFront();
}

void NotchController::orderOut() {
  if (window_) window_->panel().orderOut();
}

platform::Point NotchController::mouse() const {
  if (eventLocation_) return *eventLocation_;
  if (services_.pointer) return services_.pointer->location();
  return services_.mouseLocation ? services_.mouseLocation() : platform::Point{};
}

std::uint32_t NotchController::pressedButtons() const {
  return services_.pointer ? services_.pointer->pressedButtons() : 0;
}

double NotchController::uptime() const {
  return std::chrono::duration<double>(loop_.clock().now().time_since_epoch()).count();
}

bool NotchController::approvalsPending() const {
  return services_.agentPromptsWaiting && services_.agentPromptsWaiting();
}

std::vector<platform::Screen> NotchController::connectedScreens() const {
  if (services_.screens) return services_.screens->screens();
  return {screen_};
}

std::optional<platform::Screen> NotchController::currentScreen() const {
  const auto all = connectedScreens();
  for (const auto& s : all)
    if (DisplayInfo::fromScreen(s).id() == display_.id()) return s;
  for (const auto& s : all)
    if (s.frame == display_.frame) return s;
  return std::nullopt;
}

// ---- State changes

void NotchController::stateChanged() {
  if (tornDown_) return;
  using S = NotchViewModel::PanelState;
  const S state = vm_->state();
  if (state == S::closed && services_.applyDeferredModePick) services_.applyDeferredModePick();
  if (state == S::open && services_.prompterAsking && services_.prompterAsking() && services_.dismissPrompter)
    services_.dismissPrompter();
  refreshShell();
  if (state != S::closed && !lastLean_.isUpright()) {
    lastLean_ = {};
    if (window_) {
      assertOnMainLoop("the island model's lean");
      window_->island().model()->setLean(0, 0);
    }
  }
  auto* panel = window_ ? &window_->panel() : nullptr;
  switch (state) {
    case S::closed:
      // The keyboard goes back to the app that was active before ours while it still has a
      // window; giving up the panel's own focus then leaves it there (or returns it to
      // whoever had it).
      if (panel && panel->isKey()) {
        if (services_.appActivations && services_.workspace)
          if (const auto& other = services_.appActivations->lastOtherApp()) services_.workspace->activate(other->pid);
        panel->resignKey();
      }
      broughtToFront_ = false;
      hoverBus_->location.set(std::nullopt);
      if (services_.musicFollowsOutputVolume) services_.musicFollowsOutputVolume(false);
      if (!vm_->geometry().hasPhysicalNotch) {
        checkFullScreen();
        if (fullscreenSuppressed_ && !approvalsPending()) orderOut();
      }
      break;
    case S::peek:
      orderFront();
      if (services_.musicRefresh) services_.musicRefresh();
      break;
    case S::open:
      // The closed face has left: the activities' holds run again.
      if (services_.activities) services_.activities->resumeHolds();
      if (!vm_->openedByHover) {
        const bool front = services_.settings ? services_.settings->frontForKeyboardTools()
                                              : Settings::read(defaults_, Settings::frontForKeyboardTools);
        if (front) broughtToFront_ = true;
        if (panel) panel->makeKey();
      }
      orderFront();
      if (services_.musicRefresh) services_.musicRefresh();
      if (services_.musicFollowsOutputVolume) services_.musicFollowsOutputVolume(true);
      break;
  }
  updateHitRegion(mouse());
}

// ---- Look and motion

bool NotchController::reducedMotionWanted() const {
  const bool setting = services_.settings ? services_.settings->reducedMotion()
                                          : Settings::read(defaults_, Settings::motion) == MotionPreference::reduced;
  return setting || (services_.reduceMotion && services_.reduceMotion());
}

void NotchController::applyMotion() {
  if (!window_ || tornDown_) return;
  // The system's reduce-motion flag is read under tracking, so turning it on or off while
  // the notch is up reaches this island too (the setting arrives through the defaults).
  std::weak_ptr<bool> alive = alive_;
  bool reduce = false;
  motionTracking_ = platform::track([&] { reduce = reducedMotionWanted(); }, [this, alive] {
    loop_.post([this, alive] {
      if (alive.lock()) applyMotion();
    });
  });
  assertOnMainLoop("the island model's motion");
  window_->island().model()->setReduceMotion(reduce);
}

void NotchController::applyScreenShape(bool changedInSettings) {
  if (!window_) return;
  std::vector<DisplayInfo> connected;
  for (const auto& s : connectedScreens()) connected.push_back(DisplayInfo::fromScreen(s));
  ScreenShapeBook book;
  if (services_.settings) {
    book = services_.settings->screenShapes();
  } else {
    std::optional<std::string> text;
    if (defaults_) text = defaults_->stringForKey(Settings::screenShapesKey);
    book = ScreenShapeBook::decode(text, [](const std::string& line) { platform::Log::line(line); });
  }
  const auto [saved, match] = book.shape(display_, connected);
  const bool notched = vm_->geometry().kind == DisplayKind::notched;
  const ScreenShape shape = notched ? ScreenShape::notch : saved;
  if (saved == ScreenShape::island && notched && !saidNotchShows_) {
    saidNotchShows_ = true;
    platform::Log::line("Halvo Island: " + platform::quotedName(display_.name) +
                        " shows its notch, so it draws Notch (its Island is kept for when the notch is hidden).");
  }
  if (shape == islandShape_) return;
  islandShape_ = shape;
  platform::Log::line("Halvo Island: '" + platform::quotedName(display_.name) + "' draws " +
                      (shape == ScreenShape::island ? "Island" : "Notch") + " (" +
                      (changedInSettings ? "changed in Settings" : "a new window") + ", match " + matchText(match) +
                      ")");
  assertOnMainLoop("the island model's shape");
  window_->island().model()->setShape(shape, changedInSettings);
  refreshShell();
  updateHitRegion(mouse());
}

void NotchController::observeSettings() {
  if (!defaults_) return;
  std::weak_ptr<bool> alive = alive_;
  // The change notice comes while the writer is still busy; look at it on the next turn.
  settingsObserver_ = defaults_->changed().connect([this, alive](const std::string&) {
    loop_.post([this, alive] {
      if (!alive.lock() || tornDown_) return;
      applyMotion();
      applyScreenShape(true);
      refreshClosedLayout();
      if (vm_->state() != NotchViewModel::PanelState::closed) refreshShell();
    });
  });
}

void NotchController::watchShellInputs() {
  if (tornDown_) return;
  std::weak_ptr<bool> alive = alive_;
  // What the shell's size and surface are made of; any change judges the shell again.
  shellTracking_ = platform::track(
      [this] {
        const auto& vm = *vm_;
        (void)vm.closedBodyWidth.get(), (void)vm.activityShowing(), (void)vm.activityDetailOpen.get();
        (void)vm.activityDetailHeight.get(), (void)vm.peekWidth.get(), (void)vm.tab(), (void)vm.surface();
        (void)vm.screen(), (void)vm.arranging(), (void)vm.modeCard(), (void)vm.welcomeCard();
        (void)vm.liveStageHeight.get(), (void)vm.nowPlayingLyrics.get(), (void)vm.nowPlayingQueue.get();
        (void)vm.screenShape.get(), (void)vm.storesRevision.get(), (void)vm.surfaceRevision.get();
        (void)vm.dropBay.get();
        (void)vm.pinnedOpen.get(), (void)vm.snapMode.get(), (void)vm.pageID.get(), (void)vm.state();
        // A notice card's own surface and size come and go with its flag.
        (void)vm.codesCard.shown.get(), (void)vm.passwordsFirstRun.shown.get(), (void)vm.howFoundCard.shown.get();
        (void)vm.reviewCard(), (void)vm.whatsNewCard();
        // The tour's offer and You're set land by the tour's record: an answer on the
        // open notch changes the card in place.
        (void)TourSession::of(&vm)->record();
        if (vm.cameraCheckShowing) (void)vm.cameraCheckShowing();
      },
      [this, alive] {
        loop_.post([this, alive] {
          if (!alive.lock() || tornDown_) return;
          watchShellInputs();
          refreshShell();
        });
      });
}

void NotchController::watchFlags() {
  std::weak_ptr<bool> alive = alive_;
  auto mirror = [this, alive](const NotchServices::FlagSource& source, std::function<void(bool)> apply) {
    if (!source) return;
    apply(source.value());
    if (!source.changed) return;
    auto read = source.value;
    flagObservers_.push_back(source.changed->connect([this, alive, read, apply] {
      if (alive.lock() && !tornDown_) apply(read());
    }));
  };
  mirror(services_.meetingActive, [this](bool on) {
    if (on == vm_->meetingActive.peek()) return;
    vm_->meetingActive.set(on);
    refreshShell();
  });
  mirror(services_.updateAvailable, [this](bool on) { vm_->updateAvailable.set(on); });
  mirror(services_.alertActive, [this](bool on) {
    if (on == vm_->alertActive.peek()) return;
    vm_->alertActive.set(on);
    refreshShell();
  });
}

void NotchController::watchMenus() {
  const auto& source = services_.menuOpen;
  if (!source) return;
  auto apply = [this](bool on) {
    if (on != vm_->menuOpen()) vm_->setMenuOpen(on);
  };
  apply(source.value());
  if (!source.changed) return;
  std::weak_ptr<bool> alive = alive_;
  flagObservers_.push_back(source.changed->connect([this, alive, read = source.value, apply] {
    if (alive.lock() && !tornDown_) apply(read());
  }));
}

void NotchController::followHoverForHolds() {
  if (tornDown_ || !services_.activities) return;
  std::weak_ptr<bool> alive = alive_;
  bool inside = false, closed = false;
  holdsTracking_ = platform::track(
      [&] {
        inside = vm_->isMouseInside.get();
        closed = vm_->state() != NotchViewModel::PanelState::open;
      },
      [this, alive] {
        loop_.post([this, alive] {
          if (alive.lock()) followHoverForHolds();
        });
      });
  // Only the closed face on screen pauses the holds: a pointer coming back into the open
  // panel leaves them running. Coming back on screen, the face follows the pointer once.
  const bool cameOn = closed && !holdsFaceShown_;
  holdsFaceShown_ = closed;
  if (!closed) return;
  if (!cameOn && inside == holdsPausedByHover_) return;
  holdsPausedByHover_ = inside;
  if (inside)
    services_.activities->pauseHolds();
  else
    services_.activities->resumeHoldsSoon();
}

void NotchController::trackLowPowerMode() {
  if (!followsLowPowerMode_ || tornDown_) return;
  std::weak_ptr<bool> alive = alive_;
  bool on = false;
  lowPowerTracking_ = platform::track([&on] { on = LowPowerMode::shared().isEnabled(); },
                                [this, alive] {
                                  loop_.post([this, alive] {
                                    if (alive.lock()) trackLowPowerMode();
                                  });
                                });
  applyLowPower(on);
}

void NotchController::applyLowPower(bool on) {
  if (!window_) return;
  // The model moves its breathing itself when the flag changes and it still takes
  // requests ("a Low Power switch").
  assertOnMainLoop("the island model's low power");
  window_->island().model()->setLowPower(on);
}

// ---- Tear-down

void NotchController::tearDown() {
  if (tornDown_) return;
  tornDown_ = true;
  panelWatches_.reset();
  autoModes_.reset();
  pointerWatch_.cancel();
  pointerWatch_ = {};
  dropGraceWork_.cancel();
  for (auto& w : fullScreenChecks_) w.cancel();
  fullScreenChecks_.clear();
  pointerMonitor_ = {};
  frontmostObserver_ = {};
  spaceObserver_ = {};
  screenObserver_ = {};
  settingsObserver_ = {};
  kitSettingsObserver_ = {};
  activitiesObserver_ = {};
  rotationObserver_ = {};
  agentPromptsObserver_ = {};
  agentsObserver_ = {};
  flagObservers_.clear();
  holdsTracking_.cancel();
  if (holdsPausedByHover_ && services_.activities) services_.activities->resumeHoldsSoon();
  holdsPausedByHover_ = false;
  followsLowPowerMode_ = false;
  lowPowerTracking_.cancel();
  motionTracking_.cancel();
  shellTracking_.cancel();
  moduleGateTracking_.cancel();
  vm_->onScreenShown = nullptr;
  vm_->cancelHoverWork();
  vm_->onStateChange = nullptr;
  vm_->requestKey = nullptr;
  hooks_.reset();
  // A screen's keys reach into the screen that took them; the panel model may outlive this
  // notch (a weak holder locks it later), so nothing of the gone screen stays reachable.
  vm_->surfaceKeysOwner.reset();
  vm_->surfaceKeys = nullptr;
  vm_->surfaceClickedElsewhere = nullptr;
  vm_->surfaceFocusChanged = nullptr;
  if (window_) {
    assertOnMainLoop("the window keeper and the island at tear-down");
    window_->close();
  }
  if (toastWindow_) toastWindow_->close();
}

// ---- Toasts

void NotchController::makeToastWindow() {
  auto settings = services_.kitSettings;
  if (!settings && services_.settings) {
    // Through the settings store's own readers, which report a bad stored value once.
    settings = std::make_shared<KitSettings>();
    std::weak_ptr<NotchSettings> store = services_.settings;
    settings->readNotchLook = [store]() -> std::optional<NotchLook> {
      auto s = store.lock();
      if (!s) return std::nullopt;
      return s->glassLook() ? NotchLook::glass : NotchLook::classic;
    };
    settings->readMotionPreference = [store]() -> std::optional<MotionPreference> {
      auto s = store.lock();
      if (!s) return std::nullopt;
      return s->reducedMotion() ? MotionPreference::reduced : MotionPreference::full;
    };
    kitSettingsObserver_ = services_.settings->changeNotice().connect([weak = std::weak_ptr<KitSettings>(settings), this] {
      loop_.post([weak] {
        if (auto k = weak.lock()) k->noteChanged();
      });
    });
  }
  if (!settings) {
    settings = std::make_shared<KitSettings>();
    auto* defaults = defaults_;
    settings->readNotchLook = [defaults] { return Settings::stored(defaults, Settings::look); };
    settings->readMotionPreference = [defaults] { return Settings::stored(defaults, Settings::motion); };
    if (defaults_)
      kitSettingsObserver_ = defaults_->changed().connect([settings](const std::string&) { settings->noteChanged(); });
  }
  ShellToastWindowServices s;
  s.windows = services_.windows;
  s.loop = &loop_;
  const std::string id = display_.id();
  s.visibleFrame = [this, id]() -> std::optional<platform::Rect> {
    for (const auto& screen : connectedScreens())
      if (DisplayInfo::fromScreen(screen).id() == id) return screen.visibleFrame;
    return std::nullopt;
  };
  s.glassActive = [] { return LookPanel::liveGlass(); };
  s.systemReduceMotion = services_.reduceMotion;
  toastWindow_ = std::make_unique<ShellToastWindow>(toasts_, std::move(settings), std::move(s));
}

}  // namespace halvo
