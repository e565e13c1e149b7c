/*
 * Joins one notch's model to the pager, the screen hosts and the expanded panel, mostly through
 * small callbacks. pagerOpenView is the entry: it turns a page, screen or legacy surface into a
 * view and leaves other kinds to its caller. Page state is kept per notch from one opening to the
 * next, while a screen's host and the expanded panel's state are made as they come on screen. The
 * automatic modes are wired separately by installAutoModes, whose result has to be kept for them
 * to follow.
 */
#include "app/PagerWiring.hpp"

#include <algorithm>
#include <map>

#include "codes/screen/CodesAddKit.hpp"
#include "app/CaptureWiring.hpp"
#include "desktop/CaptureService.hpp"
#include "features/calendar/screens/MeetingBanner.hpp"
#include "features/system/camera_check/screens/CameraCheckView.hpp"
#include "notch/MeetingRow.hpp"
#include "notch/NowPage.hpp"
#include "kit/controls/KitHover.hpp"
#include "notch/SwipeMonitor.hpp"
#include "notch/TourSession.hpp"
#include "notch/ClosedLayout.hpp"
#include "notch/PanelModelHooks.hpp"
#include "notch/SnapPicker.hpp"
#include "notch/SnapZonesView.hpp"
#include "pager/ExpandedView.hpp"
#include "pager/PagerView.hpp"
#include "pager/ScreenHost.hpp"
#include "tiles/Dock.hpp"
#include "tiles/FocusTile.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/StageTileFaces.hpp"
#include "tiles/Stage.hpp"
#include "desktop/UpdateChecker.hpp"
#include "features/assistant/ZeruziSession.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "features/siblings/RecorderMonitors.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

// Builds the pager's access to one model. The stores and the model's page properties go in as
// plain pointers, so they must outlive the host; the callbacks hold the model weakly, and each has
// its own fallback once it is gone. The model's optional hooks are tested at the call, because
// they may be unset.
PagerHost pagerHost(const std::shared_ptr<NotchViewModel>& model, ModeStore& modes, SpacesStore& spaces) {
  std::weak_ptr<NotchViewModel> weak = model;
  PagerHost h;
  h.modes = &modes;
  h.spaces = &spaces;
  h.pageID = &model->pageID;
  h.pageMenuOpen = &model->pageMenuOpen;
  h.hasActivePlayer = [weak] {
    auto vm = weak.lock();
    return vm && vm->musicPresence && vm->musicPresence() != MusicPresence::none;
  };
  h.albumTint = [weak]() -> std::optional<Tint> {
    auto vm = weak.lock();
    return vm && vm->albumTint ? vm->albumTint() : std::nullopt;
  };
  h.nowPage = [] { return std::optional<ui::View>(ui::View(NowPage{})); };
  h.arranging = [weak] { auto vm = weak.lock(); return vm && vm->arranging(); };
  h.setArranging = [weak](bool on) { if (auto vm = weak.lock()) vm->setArranging(on); };
  h.gallery = [weak] { auto vm = weak.lock(); return vm && vm->gallery(); };
  h.setGallery = [weak](bool on) { if (auto vm = weak.lock()) vm->setGallery(on); };
  h.updateAvailable = [weak] { auto vm = weak.lock(); return vm && vm->updateAvailable.get(); };
  h.autoChosePage = [weak]() -> std::optional<std::string> {
    auto vm = weak.lock();
    return vm ? vm->autoChosePage.get() : std::nullopt;
  };
  h.notchWidth = [weak] { auto vm = weak.lock(); return vm ? vm->geometry().notchWidth : NAN; };
  h.showingPage = [weak] { auto vm = weak.lock(); return vm && vm->shellSurface().kind == ShellSurface::Kind::page; };
  // The surface's own name in log lines: "page", "screen:calendar", "card:<id>", ...
  h.surfaceDescription = [weak] {
    auto vm = weak.lock();
    return vm ? vm->shellSurface().key() : std::string("closed");
  };
  h.togglePlayback = [weak] { if (auto vm = weak.lock(); vm && vm->togglePlayback) vm->togglePlayback(); };
  h.openTab = [weak](NotchTab tab) { if (auto vm = weak.lock()) vm->open(tab); };
  h.closePanel = [weak] { if (auto vm = weak.lock()) vm->close(); };
  // This door stays empty when the model has no settings hook at this moment, and a hook given to
  // the model afterwards doesn't fill it. The hook is tested again at the call because it may be
  // cleared in between.
  if (model->openSettingsWindow)
    h.openSettingsWindow = [weak](std::optional<std::string> section) {
      if (auto vm = weak.lock(); vm && vm->openSettingsWindow) vm->openSettingsWindow(std::move(section));
    };
  // Lending and releasing pass the same owner, made once per host. The random id keeps two hosts
  // apart although both are called "page", so a release names its own loan.
  const NotchViewModel::SurfaceKeysOwner owner{platform::Uuid::random().toString(), "page"};
  h.ownKeys = [weak, owner](std::function<bool(const KeyRouter::Key&)> keys) {
    if (auto vm = weak.lock()) vm->lendSurfaceKeys(owner, std::move(keys));
  };
  h.releaseKeys = [weak, owner] { if (auto vm = weak.lock()) vm->releaseSurfaceKeys(owner); };
  return h;
}

// Without the Parlo monitor the two record doors stay empty. With it, canRecord asks the monitor
// at each call, so the answer can change while the row is up. The camera door is passed on as
// given and may be empty.
MeetingRowDoors meetingRowDoors(const std::shared_ptr<ParloRecMonitor>& parlo, std::function<void()> cameraCheck) {
  MeetingRowDoors doors;
  if (parlo) {
    std::weak_ptr<ParloRecMonitor> weak = parlo;
    doors.canRecord = [weak] {
      auto p = weak.lock();
      return p && p->canRecord();
    };
    // The record ask: Parlo brought up, then asked until it records.
    doors.record = [weak] {
      if (auto p = weak.lock()) p->requestRecord();
    };
  }
  doors.presentCameraCheck = std::move(cameraCheck);
  return doors;
}

// No manager or no current meeting gives no banner. Recording is decided once, as the banner is
// made: its record callback stays empty unless the monitor can record now. In the pager's row the
// same question is a door that can be asked later instead.
std::optional<ui::View> expandedMeetingBanner(const std::weak_ptr<MeetingManager>& meetings,
                                              const std::weak_ptr<NotchViewModel>& model,
                                              const std::weak_ptr<ParloRecMonitor>& parlo, std::function<void()> cameraCheck) {
  auto m = meetings.lock();
  if (!m || !m->current.get()) return std::nullopt;
  MeetingBanner banner{*m->current.get(), [meetings, model] {
                         if (auto mm = meetings.lock()) mm->joinCurrent();
                         if (auto v = model.lock()) v->close();
                       }, std::move(cameraCheck), {}};
  if (auto p = parlo.lock(); p && p->canRecord())
    banner.onRecord = [parlo] {
      if (auto monitor = parlo.lock()) monitor->requestRecord();
    };
  return ui::View(banner);
}

// A panel that is gone, or that has no panelIsKey hook, counts as having the keyboard, so the
// fields don't wait for a focus nobody can report. Asking for it does nothing when the panel or
// its requestKey hook is missing.
ui::View withPanelKeyboard(ui::View shown, const std::weak_ptr<NotchViewModel>& panel) {
  CodesKeyboard keyboard;
  keyboard.hasIt = [panel] {
    auto v = panel.lock();
    return !v || !v->panelIsKey || v->panelIsKey();
  };
  keyboard.take = [panel] {
    if (auto v = panel.lock(); v && v->requestKey) v->requestKey();
  };
  return shown.env(codesKeyboard, std::move(keyboard));
}

// The earlier maker answers first for each tab, and only the codes, drop, passwords and cloud
// kinds go further: the notch's own screen is tried, then the opener, then the plain screen maker,
// and the first view wins. For a cloud tab with no earlier body and no panel screen, the opener
// gets ShellSurface::screen(cloud), and its view comes back with the panel's keyboard around it.
ModuleBodyMaker withModuleScreens(
    ModuleBodyMaker next, std::function<std::optional<ui::View>(WidgetKind, const std::shared_ptr<NotchViewModel>&)> panelScreen,
    std::function<std::optional<ui::View>(WidgetKind)> screen,
    std::function<std::optional<ui::View>(const ShellSurface&, const std::shared_ptr<NotchViewModel>&)> openView) {
  return [next = std::move(next), panelScreen = std::move(panelScreen), screen = std::move(screen),
          openView = std::move(openView)](NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (next)
      if (auto body = next(tab, vm)) return body;
    const auto kind = widgetKind(tab);
    const bool ownScreen = kind && (*kind == WidgetKind::codes || *kind == WidgetKind::drop ||
                                    *kind == WidgetKind::passwords || *kind == WidgetKind::cloud);
    if (!ownScreen) return std::nullopt;
    std::optional<ui::View> shown;
    if (panelScreen) shown = panelScreen(*kind, vm);
    if (!shown && openView) shown = openView(ShellSurface::screen(*kind), vm);
    if (!shown && screen) shown = screen(*kind);
    // Done last so that the keyboard is there whichever of the three made the view.
    if (shown && (*kind == WidgetKind::passwords || *kind == WidgetKind::cloud)) shown = withPanelKeyboard(*shown, vm);
    return shown;
  };
}

// A caller's join door is kept, and a missing one is filled with joinCurrent. The manager has to
// be owned by a shared_ptr: otherwise weak_from_this gives an empty pointer and the filled-in door
// does nothing.
std::optional<ui::View> pagerMeetingRow(MeetingManager& meetings, const std::weak_ptr<NotchViewModel>& model,
                                        platform::Clock::WallTime, MeetingRowDoors doors) {
  // The meetings model's current meeting: on now or starting within its lead time.
  const auto& current = meetings.current.get();
  if (!current) return std::nullopt;
  std::weak_ptr<MeetingManager> weak = meetings.weak_from_this();
  // The join door opens the current meeting's link.
  if (!doors.join)
    doors.join = [weak] {
      if (auto m = weak.lock()) m->joinCurrent();
    };
  auto row = MeetingRow::from(*current, doors);
  // The pager's join goes through the door, then the notch closes: the call is elsewhere.
  row.onJoin = [join = doors.join, model] {
    // No test is needed: the door was given or was filled in above.
    join();
    if (auto vm = model.lock()) vm->close();
  };
  return ui::View(std::move(row));
}

// A shape replaces whatever was asked before; a withdrawal counts only when the stored shape is of
// the same kind. If the passwords screen asks and then the codes screen asks, a late withdrawal
// from passwords finds codes stored and leaves it. peek keeps this from subscribing its caller to
// the shape.
void askScreenShape(NotchViewModel& vm, WidgetKind kind, std::optional<ShellSurface::ScreenShape> shape) {
  if (shape) vm.screenShape.set(std::pair{kind, *shape});
  else if (const auto& now = vm.screenShape.peek(); now && now->first == kind) vm.screenShape.set(std::nullopt);
}

// The order of the tests decides: a screen wins over an open module, and an open module over a
// page id. None means the pager should not take the notch. With no page id, the manually chosen
// mode is used if the store still has it, and "home" otherwise, so the id of a mode that is gone
// also ends at home.
std::optional<ShellSurface> landingSurface(const NotchViewModel& vm) {
  // A card, or a window held at the notch (the landing puts the snap picker up first),
  // is not the pager's to show.
  if (vm.isShowingCard() || vm.snapMode.peek()) return std::nullopt;
  if (const auto kind = vm.screen()) return ShellSurface::screen(*kind);
  // A module opened by its tab keeps the expanded panel, and so does the stage the dock's
  // stage item brought back from it.
  if (vm.surface() == PanelSurface::module || vm.stageShown()) return std::nullopt;
  if (const auto& id = vm.pageID.peek()) return ShellSurface::page(*id);
  if (const auto m = vm.modes().mode(vm.modes().manualID.peek())) return ShellSurface::page(m->id);
  return ShellSurface::page("home");
}

namespace {

// One notch's open views: its pager and the screen host it shows now.
struct NotchPages {
  // Members are destroyed in reverse order, so the entry lets go of the pager before the spaces
  // store it points to, and of that store before the defaults it was made over. Keep this order.
  // The first two are filled only for a notch with its own mode store.
  std::unique_ptr<platform::UserDefaults> detachedDefaults;
  std::shared_ptr<SpacesStore> detached;
  std::shared_ptr<PagerState> pager;
};

// The expanded panel with its flags (capture menu, prompt hold) made as it comes on screen
// and gone with it: a menu left open when the panel closed is not open on the next showing.
struct MountedExpanded {
  std::function<ExpandedContext()> context;
  std::pair<PanelSurface, NotchTab> place;
  ui::View body(ui::Ctx& ctx) const {
    // The context is built only when the state is, not at each redraw, so its callbacks have to
    // read live values rather than hold copies.
    auto state = ctx.object<ExpandedState>("expanded", [this] { return std::make_shared<ExpandedState>(context()); });
    // A change of tab or surface closes the capture menu.
    return ui::View(ExpandedView{state}).onChange(
        place, std::function<void(const std::pair<PanelSurface, NotchTab>&, const std::pair<PanelSurface, NotchTab>&)>(
                   [state](const auto&, const auto&) { state->panelChanged(); }));
  }
};

// A screen's host, made as the screen comes on screen and gone with it, under the monitor
// that feeds it the swipe back.
struct MountedScreen {
  std::function<std::shared_ptr<ScreenHostState>()> make;
  SwipeMonitor monitor;
  ui::View body(ui::Ctx& ctx) const {
    auto host = ctx.object<ScreenHostState>("host", make);
    auto m = monitor;
    m.enabled = true;
    m.yieldsToSidewaysScrollers = true;
    m.isShowing = host->context().showing;
    m.onScroll = [host](const PagerSwipe::Input& in) { return host->onScroll(in); };
    m.onStandBy = [host](const PagerSwipe::Input& in, const std::string&) { host->onStandBy(in); };
    return ui::View(ScreenHost{host}).background(ui::View(m));
  }
};

// The pages' and screens' toasts: the notch's own, else the seams' (none: the log).
std::function<void(const std::string&)> toastOf(const std::shared_ptr<NotchViewModel>& vm,
                                                std::function<void(const std::string&)> fallback) {
  // The notch's hook is looked up for each toast, so one set after the wiring is used. A null
  // model is allowed here and goes to sayOnToasts with the fallback, as does a model without the
  // hook.
  return [weak = std::weak_ptr<NotchViewModel>(vm), fallback](const std::string& text) {
    if (auto v = weak.lock(); v && v->sayToast) return v->sayToast(text);
    sayOnToasts(text, fallback);
  };
}

// Fills the expanded panel's context from the model and the seams. A missing meetings, power or
// session feed leaves its callbacks empty. Values read with get() are observed, so the panel
// follows them, while peek() reads without following. The order of the steps matters where one
// part copies another, as the stage and the strip do near the end.
ExpandedContext expandedContext(const std::shared_ptr<NotchViewModel>& vm, const PagerSeams& seams, platform::RunLoop& loop) {
  std::weak_ptr<NotchViewModel> weak = vm;
  ExpandedContext c;
  c.modes = &vm->modes();
  c.grid = &vm->grid();
  c.notchWidth = [weak] { auto v = weak.lock(); return v ? v->geometry().notchWidth : 0.0; };
  c.openHeight = [weak] { auto v = weak.lock(); return v ? v->openPanelSize().height : 300.0; };
  c.snapMode = [weak] { auto v = weak.lock(); return v && v->snapMode.get(); };
  c.snapZones = [weak] { return ui::View(SnapZonesView{weak.lock()}); };
  c.arranging = [weak] { auto v = weak.lock(); return v && v->arranging(); };
  c.setArranging = [weak](bool on) { if (auto v = weak.lock()) v->setArranging(on); };
  c.moduleSurface = [weak] { auto v = weak.lock(); return v && v->surface() == PanelSurface::module; };
  c.tab = [weak] { auto v = weak.lock(); return v ? v->tab() : NotchTab::nowPlaying; };
  c.selectTab = [weak](NotchTab t) { if (auto v = weak.lock()) v->selectTab(t); };
  c.close = [weak] { if (auto v = weak.lock()) v->close(); };
  c.pinnedOpen = [weak] { auto v = weak.lock(); return v && v->pinnedOpen.peek(); };
  c.setPinnedOpen = [weak](bool on) { if (auto v = weak.lock()) v->pinnedOpen.set(on); };
  c.updateShowing = [weak] { auto v = weak.lock(); return v && v->updateAvailable.get(); };
  c.showsMeetingBanner = [weak] { auto v = weak.lock(); return v && v->showsMeetingStrip(); };
  if (auto meetings = seams.moduleFeeds ? seams.moduleFeeds->meetings : nullptr)
    c.meetingBanner = [meetings = std::weak_ptr<MeetingManager>(meetings), weak,
                       parlo = std::weak_ptr<ParloRecMonitor>(seams.moduleFeeds->parloRec)](std::function<void()> check) {
      return expandedMeetingBanner(meetings, weak, parlo, std::move(check));
    };
  // One string stands for the meeting's title, times, link and color, so comparing two keys shows
  // a change in one of them, such as a moved start. Title "Sync", start 100, end 200, no link and
  // color "red" give the parts Sync, 100, 200, an empty part and red, joined by newlines; no
  // current meeting gives the empty string.
  if (auto meetings = seams.moduleFeeds ? seams.moduleFeeds->meetings : nullptr)
    c.meetingKey = [meetings = std::weak_ptr<MeetingManager>(meetings)] {
      auto m = meetings.lock();
      const auto current = m ? m->current.get() : std::nullopt;
      if (!current) return std::string();
      auto at = [](Date d) { return std::to_string(d.time_since_epoch().count()); };
      return current->title + '\n' + at(current->start) + '\n' + at(current->end) + '\n' +
             current->joinURL.value_or("") + '\n' + current->color;
    };
  c.keepAwake = seams.keepAwake;
  c.setKeepAwake = seams.setKeepAwake;
  // The battery chip reads the power monitor the launch starts; read observed, so the
  // header follows the charger and the level.
  if (auto power = seams.moduleFeeds ? seams.moduleFeeds->power : nullptr) {
    std::weak_ptr<PowerMonitor> weakPower = power;
    c.batteryPercent = [weakPower]() -> std::optional<int> {
      auto p = weakPower.lock();
      return p ? p->batteryPercent.get() : std::nullopt;
    };
    c.charging = [weakPower] {
      auto p = weakPower.lock();
      return p && p->isCharging.get();
    };
    c.onACPower = [weakPower] {
      auto p = weakPower.lock();
      return p && p->onACPower.get();
    };
  }
  std::weak_ptr<app::CaptureSlot> capture = seams.capture;
  auto noCapture = [] { platform::Log::line("Halvo Capture: nothing was captured (this desktop has no capture service)"); };
  // The menu's asks make the service; its state is read once made.
  auto made = [capture]() -> std::shared_ptr<app::CaptureService> {
    auto s = capture.lock();
    return s ? s->ifMade() : nullptr;
  };
  c.isRecording = [made] {
    auto s = made();
    return s && s->isRecording.get();
  };
  c.clearCaptureProblem = [made] {
    if (auto s = made()) s->problem.set(std::nullopt);
  };
  c.takeScreenshot = [capture, noCapture](bool interactive) {
    if (auto s = capture.lock()) s->use()->takeScreenshot(interactive);
    else noCapture();
  };
  c.startRecording = [capture, noCapture] {
    if (auto s = capture.lock()) s->use()->startRecording();
    else noCapture();
  };
  c.stopRecording = [made] {
    if (auto s = made()) s->stopRecording();
  };
  auto camera = seams.camera;
  c.cameraCheckPresented = [camera] { return camera && camera->isPresented(); };
  // The check waits on a camera or microphone permission prompt: the panel stays open meanwhile.
  c.promptShowing = [camera] {
    return camera && (camera->machine().state.kind == CameraCheck::State::Kind::asking || camera->micAsking());
  };
  if (auto session = seams.moduleFeeds ? seams.moduleFeeds->zeruzi : nullptr) {
    std::weak_ptr<ZeruziSession> weakSession = session;
    c.voiceMode = [weakSession] {
      auto s = weakSession.lock();
      return s && s->voiceMode.get();
    };
  }
  c.openCameraCheck = [camera] { if (camera) camera->openNow(); };
  c.closeCameraCheck = [camera] { if (camera) camera->send(CameraCheck::Event::close()); };
  c.cameraCheckView = [camera] {
    return ui::View(CameraCheckView{camera, [camera] { if (camera) camera->send(CameraCheck::Event::close()); }, nullptr, std::nullopt});
  };
  c.reduceMotion = seams.reduceMotion;
  // Counts up so that each ask is a change of value, even two in a row: 4 becomes 5, then 6. peek
  // keeps the asking code from observing the token it sets.
  c.bounceDock = [weak] { if (auto v = weak.lock()) v->dockBounceToken.set(v->dockBounceToken.peek() + 1); };
  // Everything the stage and the dock need has to be set on this struct before c.stage and c.dock
  // are made: each captures a copy, so a later change here would miss them.
  StageServices stage;
  stage.vm = vm;
  stage.grid = &vm->grid();
  stage.modes = &vm->modes();
  stage.loop = &loop;
  stage.reduceMotion = seams.reduceMotion;
  stage.cameraCheckButton = [camera]() -> std::optional<ui::View> {
    if (!camera) return std::nullopt;
    return ui::View(CameraCheckButton{camera});
  };
  stage.appShortVersion = [] { return UpdateChecker::currentVersion(); };
  stage.focusTimer = seams.focusTimer;
  stage.runningApps = seams.runningApps;
  stage.appsChanged = seams.appsChanged;
  stage.installedApp = seams.installedApp;
  stage.appIcon = seams.appIcon;
  stage.moduleFeeds = seams.moduleFeeds;
  if (auto body = seams.moduleBody)
    stage.screen = [body, weakVm = std::weak_ptr<NotchViewModel>(vm)](NotchTab tab) -> std::optional<ui::View> {
      auto v = weakVm.lock();
      return v ? body(tab, v) : std::nullopt;
    };
  if (auto body = seams.welcomeBody)
    stage.welcome = [body, weakVm = std::weak_ptr<NotchViewModel>(vm)]() -> std::optional<ui::View> {
      auto v = weakVm.lock();
      return v ? body(v) : std::nullopt;
    };
  if (auto form = seams.welcomeSignIn)
    stage.welcomeSignIn = [form, weakVm = std::weak_ptr<NotchViewModel>(vm)]() -> std::optional<ui::View> {
      auto v = weakVm.lock();
      return v ? form(v) : std::nullopt;
    };
  // Made only when there is a face or a page to put in, which is why the two assignments below can
  // use the pointer without a test of their own. The copies of the stage services share this one
  // object.
  if (seams.tileFace || stage.screen) stage.tileFaces = std::make_shared<StageTileFaces>();
  if (auto face = seams.tileFace)
    stage.tileFaces->face = [face, weakVm = std::weak_ptr<NotchViewModel>(vm)](NotchTab tab, TileSize size) -> std::optional<ui::View> {
      auto v = weakVm.lock();
      return v ? face(tab, size, v) : std::nullopt;
    };
  if (stage.screen) stage.tileFaces->page = stage.screen;
  c.stage = [stage] { return ui::View(Stage{stage}); };
  c.loop = &loop;
  // strip refers to the part inside c, so what is set here leaves with the returned context. It
  // copies c.moduleSurface and c.arranging, which therefore have to be set by now.
  auto& strip = c.stripPanel;
  strip.isOpen = [weak] { auto v = weak.lock(); return v && v->state() == NotchViewModel::PanelState::open; };
  strip.open = [weak] { if (auto v = weak.lock()) v->open(std::nullopt, false); };
  strip.moduleSurface = c.moduleSurface;
  strip.arranging = c.arranging;
  strip.cardShown = [weak] { auto v = weak.lock(); return v && v->modeCard().has_value(); };
  strip.openCard = [weak](const std::optional<HalvoMode>& m) {
    if (auto v = weak.lock()) v->setModeCard(m ? ModeCardIntent::editing(*m) : ModeCardIntent::create());
  };
  strip.closeCard = [weak] { if (auto v = weak.lock()) v->setModeCard(std::nullopt); };
  strip.goHome = [weak] { if (auto v = weak.lock()) v->switchToHomeSurface(); };
  strip.haptic = [] { Haptics::playCommit(); };
  strip.reduceMotion = seams.reduceMotion;
  c.wheelMonitor = [](std::function<bool(const StripWheel&)> handle) {
    SwipeMonitor monitor;
    monitor.onScroll = [handle](const PagerSwipe::Input& in) {
      return handle(stripWheel(in, SwipeMonitorHub::kPointsPerLine));
    };
    return ui::View(monitor);
  };
  c.dock = [stage] { return ui::View(Dock{stage}).padding(ui::EdgeInsets{8, 0, 0, 0}); };
  return c;
}

}  // namespace

// Judges by the manager's current meeting alone, and a null manager reads as none. The start
// itself counts as live: for a meeting at 10:00, 9:59 is soon and 10:00 is live. The end isn't
// looked at here, so the state lasts until the manager changes its current meeting.
AutoModeEngine::MeetingState meetingSignal(const MeetingManager* meetings, platform::Clock::WallTime now) {
  if (!meetings) return AutoModeEngine::MeetingState::none;
  const auto& current = meetings->current.peek();
  if (!current) return AutoModeEngine::MeetingState::none;
  return current->start <= now ? AutoModeEngine::MeetingState::live : AutoModeEngine::MeetingState::soon;
}

namespace {

// Calls the engine again each time the current meeting or the timer's running state
// changes; the watches end with this object.
struct AutoModeWatches {
  // The watches' callbacks hold this object's address, so it must not be copied or moved once they
  // are armed; installAutoModes keeps it behind a shared_ptr.
  std::weak_ptr<AutoModeEngine> engine;
  std::weak_ptr<MeetingManager> meetings;
  std::weak_ptr<TimerManager> timer;
  platform::Tracking meetingWatch, timerWatch;

  void evaluateLater() {
    if (auto e = engine.lock()) e->scheduleEvaluation();
  }
  void watchMeetings() {
    auto m = meetings.lock();
    if (!m) return;
    // Every change of the manager's current meeting, its start, title or link alike.
    meetingWatch = platform::track([m] { (void)m->current.get(); },
                                   [this] {
                                     evaluateLater();
                                     // Arms the tracking again from its own callback. A tracking
                                     // reports one change, so without this call only the first
                                     // change of meeting would reach the engine.
                                     watchMeetings();
                                   });
  }
  void watchTimer() {
    auto t = timer.lock();
    if (!t) return;
    timerWatch = platform::track([t] { (void)t->isRunning.get(); },
                                 [this] {
                                   evaluateLater();
                                   watchTimer();
                                 });
  }
};

}  // namespace

// Builds the engine over live readings and asks it to evaluate again when the front app, the
// current meeting or the timer's running state changes. The returned object holds the engine, the
// front-app connection and the watches, so the caller has to keep it. The workspace and the loop
// are captured by reference and must outlive it.
AutoModes installAutoModes(const std::shared_ptr<NotchViewModel>& vm, ModeStore& modes, platform::Workspace& workspace,
                           platform::RunLoop& loop, std::shared_ptr<MeetingManager> meetings,
                           std::shared_ptr<TimerManager> timer) {
  std::weak_ptr<NotchViewModel> weak = vm;
  auto now = [&loop] { return loop.clock().wallNow(); };
  std::weak_ptr<MeetingManager> weakMeetings = meetings;
  std::weak_ptr<TimerManager> weakTimer = timer;
  AutoModeEngine::Sources sources;
  sources.read = [&workspace, weakMeetings, weakTimer, now] {
    AutoModeEngine::Signals s;
    if (const auto front = workspace.frontmostIdentity()) {
      // An empty id or name is left unset, so that the engine sees no value rather than an empty
      // string.
      if (!front->appID.empty()) s.bundleID = front->appID;
      if (!front->displayName.empty()) s.appName = front->displayName;
    }
    const auto m = weakMeetings.lock();
    s.meeting = meetingSignal(m.get(), now());
    const auto t = weakTimer.lock();
    s.timerRunning = t && t->isRunning.peek();
    return s;
  };
  sources.panelOpen = [weak] { auto v = weak.lock(); return v && v->state() == NotchViewModel::PanelState::open; };
  AutoModes out;
  out.engine = AutoModeEngine::make(modes, std::move(sources), loop);
  std::weak_ptr<AutoModeEngine> engine = out.engine;
  out.frontmost = workspace.frontmostChanged().connect([engine](const std::optional<platform::RunningApp>&) {
    if (auto e = engine.lock()) e->scheduleEvaluation();
  });
  if (meetings || timer) {
    auto watches = std::make_shared<AutoModeWatches>();
    watches->engine = engine;
    watches->meetings = meetings;
    watches->timer = timer;
    watches->watchMeetings();
    watches->watchTimer();
    // The watches read their values as they start, which asks for one more evaluation.
    out.engine->scheduleEvaluation();
    out.watches = watches;
  }
  return out;
}

std::vector<ModeApps::Candidate> runningAppCandidates(const platform::Workspace& workspace) {
  std::vector<ModeApps::Candidate> out;
  for (const auto& app : workspace.runningApplications())
    out.push_back({app.displayName, app.appID, true});
  return out;
}

// None when the workspace has no entry for the id. An entry without a name is shown under its id,
// so "org.example.app" with an empty name is listed as "org.example.app".
std::optional<ModeApps::Entry> installedAppEntry(const platform::Workspace& workspace, const std::string& id) {
  const auto entry = workspace.appEntry(id);
  if (!entry) return std::nullopt;
  return ModeApps::Entry{entry->name.empty() ? id : entry->name, id, entry->icon};
}

// Finds a widget's plate on the page now shown by packing that page's widgets again and moving the
// cell's frame by the grid's origin. A kind the page doesn't hold gives none, and with two widgets
// of one kind the first decides.
std::optional<platform::Rect> widgetPlateRect(WidgetKind kind, const NotchViewModel& vm, SpacesStore& spaces,
                                              bool meetingRow) {
  // No page shown, or one that is no page of the notch: no plate to fly from or to.
  const auto& id = vm.pageID.peek();
  if (!id) return std::nullopt;
  const auto pages = spaces.pageModes();
  const auto mode = std::ranges::find_if(pages, [&](const HalvoMode& m) { return m.id == *id; });
  if (mode == pages.end()) return std::nullopt;
  const auto widgets = spaces.widgets(*mode);
  const auto packed = SpacesLayout::pack(widgets);
  // packed.cells is read with the widget's index, so both lists have to keep the same order.
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    if (widgets[i].kind != kind) continue;
    const auto f = SpacesLayout::frame(widgets[i].size, packed.cells[i].col, packed.cells[i].row);
    // The meeting row (46 tall, 7 below the header) pushes the track 10 below it, not 7.
    const double below = meetingRow ? 7 + 46 + 3 : 0;
    // The row adds 7 + 46 + 3 = 56: a frame whose top is 0 sits at gridOrigin.y without the row
    // and at gridOrigin.y + 56 with it. The left edge and the size don't depend on the row.
    return platform::Rect{PlateFlights::gridOrigin.x + f.minX(), PlateFlights::gridOrigin.y + below + f.minY(),
                          f.width(), f.height()};
  }
  return std::nullopt;
}

// The per-notch state lives in a map that the returned function shares with its copies, so it
// stays from one opening to the next. The stores and the loop are held by reference and must
// outlive that function. Opening a surface also gives the model its flights and its plate lookup,
// where it has none yet.
std::function<std::optional<ui::View>(const ShellSurface&, const std::shared_ptr<NotchViewModel>&)> pagerOpenView(
    ModeStore& sharedModes, SpacesStore& sharedSpaces, platform::RunLoop& loop, platform::UserDefaults& defaults,
    PagerSeams seams) {
  auto notches = std::make_shared<std::map<const NotchViewModel*, NotchPages>>();
  return [notches, &sharedModes, &sharedSpaces, &loop, &defaults, seams](
             const ShellSurface& surface, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    using SK = ShellSurface::Kind;
    if (surface.kind != SK::page && surface.kind != SK::screen && surface.kind != SK::legacyOpen) return std::nullopt;
    // Makes an empty entry the first time a model is seen. std::map keeps the reference valid
    // while other notches are added.
    auto& n = (*notches)[vm.get()];
    // A panel model with a mode store of its own keeps its pages in the detached domain.
    ModeStore& modes = &vm->modes() == &sharedModes ? sharedModes : vm->modes();
    // Made once per notch and kept, so its pages last from one opening to the next. Without a
    // detached domain from the seams they live in memory and go with this entry.
    if (&modes != &sharedModes && !n.detached) {
      n.detachedDefaults = seams.detachedDefaults ? seams.detachedDefaults() : nullptr;
      // Not the standard domain: this mode store's pages would overwrite the real "spaces.v1.*" ones.
      if (!n.detachedDefaults) n.detachedDefaults = platform::UserDefaults::inMemory();
      n.detached = std::make_shared<SpacesStore>(*n.detachedDefaults, modes,
                                                 [](const std::string& line) { platform::Log::line(line); });
    }
    SpacesStore& spaces = n.detached ? *n.detached : sharedSpaces;
    std::weak_ptr<NotchViewModel> weak = vm;
    // The shell drives and draws the notch's flights; the pages and screens hide what flies.
    if (!vm->plateFlights) vm->plateFlights = PlateFlights::make(loop);
    auto flights = vm->plateFlights;
    if (!flights->weatherIsDay && seams.moduleFeeds && seams.moduleFeeds->weather)
      flights->weatherIsDay = [weather = seams.moduleFeeds->weather]() -> std::optional<bool> {
        const auto& w = weather->weather.get();  // read so that a plate drawn from it follows the forecast
        return w ? std::optional<bool>(w->isDay) : std::nullopt;
      };
    auto reduce = [seams] { return seams.reduceMotion && seams.reduceMotion(); };
    // The lookup is given to the model once and works out the seat at each call. The meeting row
    // is built just to learn whether there is one; while arranging it counts as absent, so plates
    // are then placed without the added 56.
    if (!vm->plateSeat) {
      auto meetings = seams.moduleFeeds ? seams.moduleFeeds->meetings : nullptr;
      vm->plateSeat = [weak, ps = &spaces, meetings, &loop](WidgetKind k) -> std::optional<platform::Rect> {
        auto v = weak.lock();
        if (!v) return std::nullopt;
        const bool meetingRow =
            meetings && !v->arranging() && pagerMeetingRow(*meetings, weak, loop.clock().wallNow()).has_value();
        return widgetPlateRect(k, *v, *ps, meetingRow);
      };
    }

    if (surface.kind == SK::legacyOpen)
      return ui::View(MountedExpanded{[vm, seams, &loop] { return expandedContext(vm, seams, loop); },
                                      std::pair(surface.surface, surface.tab)});
    // Read at each opening, so a changed swipe direction counts from the next page or screen
    // opened; natural is the default.
    const auto direction = seams.swipeDirection ? seams.swipeDirection() : PageSwipeDirection::natural;
    SwipeMonitor monitor;
    monitor.direction = direction;
    if (surface.kind == ShellSurface::Kind::page) {
      auto& state = n.pager;
      // Made on the notch's first page opening and used again after that, so surface.id is only
      // the starting page; the host also holds the model's own pageID.
      if (!state) {
        auto host = pagerHost(vm, modes, spaces);
        host.flights = flights;
        host.reduceMotion = reduce;
        host.toast = toastOf(vm, seams.toast);
        host.widgetContent = seams.widgetContent;
        host.refreshSiblings = seams.refreshSiblings;
        if (seams.moduleFeeds && seams.moduleFeeds->weather)
          host.weatherIsDay = [weather = seams.moduleFeeds->weather]() -> std::optional<bool> {
            const auto& w = weather->weather.peek();
            return w ? std::optional<bool>(w->isDay) : std::nullopt;
          };
        host.openWidget = [weak](WidgetKind k) {
          auto v = weak.lock();
          // Only a live notch whose openTab reports stayed becomes nothingPlaying; every other
          // outcome, or a notch that is gone, becomes opened.
          return v && v->openTab(k) == OpenWidgetOutcome::stayed ? WidgetOpened::nothingPlaying : WidgetOpened::opened;
        };
        host.undo = [weak]() -> std::shared_ptr<UndoOffer> {
          auto v = weak.lock();
          return v ? v->undoOffer : nullptr;
        };
        host.restoringWidget = &vm->restoringWidget;
        host.coachesWidget = [weak](WidgetKind k, bool onHome) {
          auto v = weak.lock();
          return v && TourSession::of(v.get())->pointsAt(k, onHome);
        };
        if (auto meetings = seams.moduleFeeds ? seams.moduleFeeds->meetings : nullptr)
          host.meetingRow = [meetings, weak, &loop, parlo = seams.moduleFeeds->parloRec,
                             weakCamera = std::weak_ptr<CameraCheck>(seams.camera)] {
            auto camera = weakCamera.lock();
            auto check = camera ? std::function<void()>([camera] { camera->openNow(); }) : nullptr;
            return pagerMeetingRow(*meetings, weak, loop.clock().wallNow(), meetingRowDoors(parlo, check));
          };
        state = std::make_shared<PagerState>(std::move(host), loop, loop.clock(), surface.id);
      }
      monitor.enabled = !vm->arranging();
      monitor.isShowing = [weak] { auto m = weak.lock(); return m && m->shellSurface().kind == ShellSurface::Kind::page; };
      monitor.onScroll = [state](const PagerSwipe::Input& in) { return state->onScroll(in); };
      monitor.onStandBy = [state](const PagerSwipe::Input& in, const std::string& why) { state->onStandBy(in, why); };
      return ui::View(PagerView{state}).background(ui::View(monitor));
    }
    // Pages and the legacy panel have returned above, so this is a screen surface, which has to
    // carry its widget: the optional is read without a test.
    const WidgetKind kind = *surface.widget;
    // Made as the screen comes on screen: each screen opened starts with a new host.
    auto makeHost = [kind, &modes, &spaces, weak, reduce, flights, notches, key = vm.get(), seams, &loop] {
      ScreenHostContext c;
      c.modes = &modes;
      c.spaces = &spaces;
      if (auto v = weak.lock()) c.pageID = &v->pageID;
      c.notchWidth = [weak] { auto v = weak.lock(); return v ? v->geometry().notchWidth : NAN; };
      c.modulePanelHeight = [] { return DS::Layout::tallestPanel(); };
      c.leaveScreen = [weak] { if (auto v = weak.lock()) v->closeScreen(); };
      c.showing = [weak, kind] { auto v = weak.lock(); return v && v->shellSurface() == ShellSurface::screen(kind); };
      c.reduceMotion = reduce;
      c.flights = flights;
      // The pointer aims at the watch inside the pager state and keeps that whole state alive with
      // it. The model's address serves only as the map key. A notch opened straight on a screen,
      // before it showed a page, has no pager yet and so gets no watch.
      if (auto it = notches->find(key); it != notches->end() && it->second.pager)
        c.watch = std::shared_ptr<PagerWatch>(it->second.pager, &it->second.pager->watch());
      c.toast = toastOf(weak.lock(), seams.toast);
      c.screen = seams.screen;
      if (seams.panelScreen)
        c.screen = [inner = c.screen, own = seams.panelScreen, weak](WidgetKind k) -> std::optional<ui::View> {
          // The notch's own screen comes first and the shared one is the fallback, also when the
          // model is gone.
          if (auto v = weak.lock())
            if (auto shown = own(k, v)) return shown;
          return inner ? inner(k) : std::nullopt;
        };
      c.beat = seams.bandBeat;
      // The passwords and Cloud screens' fields ask this notch's panel for the keyboard.
      if (c.screen && (kind == WidgetKind::passwords || kind == WidgetKind::cloud))
        c.screen = [inner = c.screen, weak](WidgetKind k) -> std::optional<ui::View> {
          // Wrapped after the panel screens, so the keyboard reaches a view from either maker. A
          // kind with no screen stays none.
          auto shown = inner(k);
          return shown ? std::optional(withPanelKeyboard(*shown, weak)) : shown;
        };
      c.askShape = [weak, kind](std::optional<ScreenBandAsk::Shape> shape) {
        auto v = weak.lock();
        if (!v) return;
        std::optional<ShellSurface::ScreenShape> asked;
        if (shape) asked = ShellSurface::ScreenShape{shape->width, shape->radius};
        askScreenShape(*v, kind, asked);
      };
      return ScreenHostState::make(kind, std::move(c), loop, loop.clock());
    };
    return ui::View(MountedScreen{std::move(makeHost), monitor});
  };
}

}  // namespace halvo
