#include "app/Desktop.hpp"

#include "features/calendar/MeetingManager.hpp"
#include "features/controls/SettingsPanels.hpp"
#include "features/focus/TimerManager.hpp"
#include "features/siblings/RecorderMonitors.hpp"
#include "features/system/camera_check/screens/CameraCheckViews.hpp"

#include "app/PagerWiring.hpp"
#include "app/AccountWiring.hpp"
#include "app/CalendarWiring.hpp"
#include "app/CaptureWiring.hpp"
#include "app/ClipboardWiring.hpp"
#include "features/clipboard/ClipboardManager.hpp"
#include "app/ControlsWiring.hpp"
#include "app/DesktopBuild.hpp"
#include "app/DevicesWiring.hpp"
#include "app/DropWiring.hpp"
#include "app/JotWiring.hpp"
#include "app/NoticesWiring.hpp"
#include "app/OnboardingWiring.hpp"
#include "app/ShelfWiring.hpp"
#include "app/SiblingsWiring.hpp"
#include "app/SnappingWiring.hpp"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "account/AccountSignIn.hpp"
#include "onboarding/cards/SetupCard.hpp"
#include "app/AgentsWiring.hpp"
#include "app/AppDelegate.hpp"
#include "onboarding/cards/CodesCardGate.hpp"
#include "onboarding/cards/FirstRunCard.hpp"
#include "onboarding/cards/FirstRunLive.hpp"
#include "onboarding/cards/PasswordsFirstRunLive.hpp"
#include "features/assistant/CopilotStore.hpp"
#include "app/CodesScreenWiring.hpp"
#include "app/PasswordsScreenWiring.hpp"
#include "settings/store/SettingsStore.hpp"
#include "app/StageFeeds.hpp"
#include "app/ZeruziWiring.hpp"
#include "pager/WidgetKind.hpp"
#include "app/WidgetsWiring.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"
#include "notch/NotchWindow.hpp"
#include "notch/WindowSnapper.hpp"
#include "notch/NotchOpeners.hpp"
#include "activity/LiveActivityCoordinator.hpp"
#include "platform/WorkerPool.hpp"
#include "codes/CodesModelSeams.hpp"
#include "codes/CodesSyncScreenModel.hpp"
#include "kit/style/BackdropMeter.hpp"
#include "platform/DesktopSettings.hpp"
#include "app/TodoPageWiring.hpp"
#include "features/jot/JotModules.hpp"
#include "desktop/DesktopFiles.hpp"
#include "desktop/FileManager.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "notch/DesktopNotchServices.hpp"
#include "notch/FirstRunSession.hpp"
#include "passwords/models/PasswordsEditor.hpp"
#include "notch/TourSession.hpp"
#include "widgets/weather/WeatherPlaceRequest.hpp"
#include "drop/screens/DropNav.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/faces/FileIcons.hpp"
#include "notch/agents/AgentCards.hpp"
#include "pager/PagerState.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Result.hpp"

namespace halvo::app {


platform::GioDesktopSettings& desktopGioSettings() {
  // One for the process: the backdrop, the icon themes and the switches read it for as long
  // as the program runs.
  static platform::GioDesktopSettings settings;
  return settings;
}

namespace {

// HALVO_SIMULATED_NOTCH ("200x32", "200x32@output") puts a notch on built-in screens.
platform::X11Options desktopDisplayOptions() {
  platform::X11Options options;
  if (const char* notch = std::getenv("HALVO_SIMULATED_NOTCH")) {
    if (auto n = platform::SimulatedNotch::fromString(notch)) options.notch = *n;
    else platform::Log::notice("App", "HALVO_SIMULATED_NOTCH is not of the form 200x32 or 200x32@output; no notch is simulated");
  }
  return options;
}

// The backdrop behind glass and toasts: this desktop's picture and windows; and the app
// chips' icons, read from the desktop's icon theme once each.
void installDesktopLooks(DesktopBuild& b) {
  auto& d = b.d;
  installDesktopBackdrop(d.display->screens(), d.display->workspace(), desktopGioSettings(), b.loop,
                         b.given.background ? *b.given.background : static_cast<platform::Executor&>(b.loop), [] {
    return desktopGioSettings().string("org.gnome.desktop.interface", "color-scheme") == "prefer-dark";
  });
  d.appIcons = std::make_shared<AppIconImages>([] { return platform::IconTheme::desktop(desktopGioSettings()); });
}

// The pages' modes, Home's grid and the spaces, which the codes card reads too; every
// notch's desktop services; the pages' swipe.
void openPageStores(DesktopBuild& b) {
  auto& d = b.d;
  auto& defaults = b.defaults;
  d.modes = std::make_shared<ModeStore>(defaults);
  d.grid = std::make_shared<HomeGridStore>(defaults, d.modes->modes.peek());
  d.spaces = std::make_unique<SpacesStore>(defaults, *d.modes, [](const std::string& line) { platform::Log::line(line); });
  SpacesStore* spaces = d.spaces.get();
  b.spaces = spaces;
  b.gate.setSpaces([spaces](const NotchViewModel&) { return spaces; });
  b.services = desktopNotchServices(*d.display, defaults, d.grid, d.modes);
  d.appActivations = std::make_unique<WindowQueries::AppActivationWatcher>(d.display->workspace(),
                                                                            static_cast<int>(::getpid()));
  b.services.appActivations = d.appActivations.get();
  d.closedToasts = std::make_unique<ClosedToastsRegistry>(mainQueueScheduler(b.loop));
  b.services.closedToasts = d.closedToasts.get();
  b.seams.swipeDirection = [settingsOf = std::weak_ptr<SettingsStore>(b.given.settings)] {
    auto s = settingsOf.lock();
    return s ? s->swipeDirection() : PageSwipeDirection::natural;
  };
}

// The system's motion, contrast and transparency, and the screens and bodies the launch gave.
void lendSystemLooks(DesktopBuild& b) {
  auto& given = b.given;
  auto& services = b.services;
  if (given.reduceMotion) services.reduceMotion = given.reduceMotion;
  services.increasedContrast = given.increasedContrast;
  services.reduceTransparency = given.reduceTransparency;
  b.seams.reduceMotion = services.reduceMotion;
  b.seams.screen = given.screen;
  b.seams.moduleBody = given.moduleBody;
}

// Panel models made for a detached page keep their pages in a domain of their own.
void keepDetachedPages(DesktopBuild& b) {
  b.seams.detachedDefaults = [&loop = b.loop] {
    return platform::UserDefaults::standard(platform::Paths::fromEnvironment(), loop, SpacesStore::kDetachedDomain);
  };
}

// The pages over all the seams gathered, the passwords screen among the screen host's.
void openPages(DesktopBuild& b) {
  auto& given = b.given;
  auto& seams = b.seams;
  auto& services = b.services;
  auto sync = [codes = given.codesModel] { return CodesSyncModel::current(codes); };
  // A zoomed module (or a tile that shows it whole) is the same screen the panel shows;
  // the passwords page there draws its own band, with no host round it.
  seams.moduleBody = withModuleScreens(std::move(seams.moduleBody), seams.panelScreen, seams.screen,
                                       withPasswordsScreen(nullptr, given.passwordsModel, given.passwordsEditors, given.pairingPrompt, sync,
                                                           given.shortcuts));
  // The panel's passwords screen sits in the screen host like every module's: the host's
  // band goes back to the page it was opened over.
  seams.panelScreen = withPasswordsPanelScreen(std::move(seams.panelScreen), given.passwordsModel, given.passwordsEditors,
                                                given.pairingPrompt, sync, given.shortcuts);
  seams.camera = given.camera;
  services.openView = pagerOpenView(*b.d.modes, *b.d.spaces, b.loop, b.defaults, std::move(seams));
  if (given.passwordsFirstRun) services.features.passwordsFirstRun = given.passwordsFirstRun;
  services.features.setup = given.setup;
  services.tour = given.tour;
  services.firstRun = given.firstRun;
  services.features.howFound = given.howFound;
  services.features.reviewNudger = given.reviewNudger;
  services.features.reviewAsk = given.reviewAsk;
  services.features.reviewEvents = given.reviewEvents;
}

// The camera check's pane over the one engine, while the check is presented.
void wireCameraCheckPane(DesktopBuild& b) {
  b.services.openView = [inner = b.services.openView, camera = std::weak_ptr<CameraCheck>(b.given.camera)](
                            const ShellSurface& surface, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (surface.kind == ShellSurface::Kind::cameraCheck)
      if (const auto check = camera.lock()) return ui::View(CameraCheckPane{check, nullptr});
    return inner ? inner(surface, vm) : std::nullopt;
  };
}

// What each panel takes as it is made and as it opens: its page widgets, the codes card's
// gate, its automatic modes and tour watch, the agents' peek, where it lands, the account
// and the snap session.
void wirePanels(DesktopBuild& b) {
  auto& d = b.d;
  auto& loop = b.loop;
  auto& gate = b.gate;
  auto& given = b.given;
  auto& services = b.services;
  auto* spaces = b.spaces;
  auto* modes = d.modes.get();
  services.pageWidgets = [spaces, modes](const std::string& pageID) {
    auto mode = modes->mode(pageID);
    return mode ? spaces->widgets(*mode) : std::vector<SpaceWidget>{};
  };
  auto* workspace = &d.display->workspace();
  auto* agentMonitor = given.agents;
  services.panelMade = [&gate, agentCards = b.agentCards, agentMonitor,
                        &loop](const std::shared_ptr<NotchViewModel>& vm) -> std::shared_ptr<void> {
    if (agentCards)
      vm->peekSurfaceProvider = [weak = std::weak_ptr<NotchViewModel>(vm), agentCards]() -> std::optional<ShellSurface> {
        auto v = weak.lock();
        if (!v) return std::nullopt;
        return AgentCardSurfaces::peekSurface(*v, *agentCards->agents, agentCards->activities->currentActivity());
      };
    // The codes card waits while a coding agent's question waits on the notch.
    gate.install(vm, [agentMonitor] { return agentMonitor && agentMonitor->promptsWaiting(); });
    // Its tour watch (opens, closes, page turns, the end of arranging) ends with the panel's controller.
    return watchPanelForTour(vm, loop);
  };
  // Its automatic mode engine, fed by the app in front, the meetings and the focus timer,
  // also ends with the panel's controller.
  services.attachAutoModes = [modes, workspace, &loop, meetings = b.meetings,
                              focusTimer = b.focusTimer](const std::shared_ptr<NotchViewModel>& vm) -> std::shared_ptr<void> {
    return std::make_shared<AutoModes>(installAutoModes(vm, *modes, *workspace, loop, meetings, focusTimer));
  };
  // Where an opening notch lands: the controller's landing asks the first run, the agents'
  // cards and the pager through these.
  services.landing.firstRunStep = [](const NotchViewModel& v) -> std::optional<int> {
    const auto run = firstRunSurface(v);
    return run ? std::optional(run->step) : std::nullopt;
  };
  if (auto agentCards = b.agentCards)
    services.landing.agentCard =
        [agentCards](const NotchViewModel& v) -> std::optional<std::pair<std::string, std::string>> {
      const auto card = AgentCardSurfaces::openSurface(v, *agentCards->agents);
      if (!card) return std::nullopt;
      return std::pair{card->id, card->cardKind};
    };
  services.landing.pager = [](const NotchViewModel& v) { return landingSurface(v); };
  services.features.camera = given.camera;
  services.features.signedIn = [account = given.account] { return account && account->accountEmail().has_value(); };
  // The welcome and the tour's closing card give way while a sign-in is under way.
  services.features.signInBusy = [account = given.account] {
    const auto flow = account ? account->signInFlow() : nullptr;
    return flow && flow->isBusy();
  };
  services.snapSession = [snapper = b.snapper]() -> std::shared_ptr<SnapSession> {
    auto s = snapper->lock();
    return s ? s->sharedSession() : nullptr;
  };
}

// The notches on the covered screens, over the services gathered.
void makeNotches(DesktopBuild& b) {
  auto& d = b.d;
  d.notches = WindowManager::make(b.loop, d.display->screens(), b.services);
  if (b.closeOpenPanels)
    *b.closeOpenPanels = [weak = std::weak_ptr<WindowManager>(d.notches)] {
      if (auto n = weak.lock())
        for (const auto& c : n->controllers())
          if (c->vm()->state() == NotchViewModel::PanelState::open) c->vm()->close();
    };
  d.notches->placeControllers();
  *b.zeruziNotches = d.notches;
}

}  // namespace

// A burst of screen changes is looked at once, a second after the last; the notches are
// placed again when the covered screens, the display choice or a covered frame changed.
void watchScreenChanges(Desktop& d, platform::RunLoop& loop) {
  if (!d.display || d.screensChanged) return;
  auto pending = std::make_shared<platform::WorkItem>();
  std::weak_ptr<WindowManager> weak = d.notches;
  d.screensChanged = d.display->screens().changed().connect([&loop, pending, weak] {
    pending->cancel();
    *pending = loop.after(std::chrono::seconds(1), [weak] {
      if (auto wm = weak.lock()) wm->placeIfCoverageChanged();
    });
  });
}

std::shared_ptr<PermissionGuide> makePermissionGuide(platform::RunLoop& loop, platform::UserDefaults& defaults,
                                                     std::shared_ptr<std::weak_ptr<WindowSnapper>> snapper,
                                                     std::function<void()> quit,
                                                     std::function<PermissionState::System()> permissions) {
  return std::make_shared<PermissionGuide>(
      PermissionGrantMemory{defaults},
      livePermissionHooks(
          [snapper, permissions = std::move(permissions)](PermissionKind kind) {
            if (kind == PermissionKind::accessibility) {
              auto s = snapper->lock();
              return !s || s->accessibilityTrusted();
            }
            if (kind == PermissionKind::screenRecording || kind == PermissionKind::fullDisk) return true;
            const auto state = PermissionState::probe(kind, permissions ? permissions() : PermissionState::System{});
            return state.status.kind == PermissionState::Status::Kind::granted;
          },
          loop, std::move(quit), [] { return isLiveApp.load(); }),
      [](const std::string& line) { platform::Log::line(line); }, isLiveApp.load());
}


platform::Result<Desktop, platform::X11OpenError> openDesktop(platform::RunLoop& loop, platform::UserDefaults& defaults,
                                                             LiveCodesCardGate& codesCard,
                                               DesktopServices given) {
  auto display = platform::X11Display::open(loop, desktopDisplayOptions());
  if (!display) return std::unexpected(display.error());
  Desktop d;
  d.display = std::move(*display);
  if (!given.background) d.ownWork = std::make_unique<platform::WorkerPool>(2);
  d.fileIcons = FileIcons::desktop();
  d.typeIcons = FileIcons::desktopByType();
  if (!given.setup) given.setup = std::make_shared<SetupSession>();
  if (!given.firstRun) given.firstRun = std::make_shared<FirstRunSession>();
  if (!given.tour) given.tour = std::make_shared<TourSession>();
  d.tourSession = given.tour;
  if (!given.weatherPlace) given.weatherPlace = std::make_shared<WeatherPlaceRequest>();
  if (!given.dropNav) given.dropNav = std::make_shared<DropNav>();
  // The process's one record of a drag out of the notches, as the drag pasteboard is one.
  if (!given.outboundDrag) given.outboundDrag = std::make_shared<OutboundDrag>();
  if (!given.passwordsEditors)
    given.passwordsEditors = std::make_shared<PasswordsEditorSessions>(PasswordsEditor::Seams::unwired());
  DesktopBuild b(loop, defaults, codesCard, given, d, given.background ? *given.background : *d.ownWork);
  // The one shelf and clipboard history every notch's drops, faces and tiles use.
  if (!given.shelf) given.shelf = makeDesktopShelf(loop, given.background);
  if (!given.clipboard) {
    given.clipboard = makeDesktopClipboard(*d.display, defaults, loop, given.background);
    // The switch reads as the settings window shows it, through the settings' typed read.
    given.clipboard->historySetting = [settings = std::weak_ptr<SettingsStore>(given.settings)]() -> std::optional<bool> {
      auto s = settings.lock();
      return s ? s->storedBool(Settings::clipboardHistory.key) : std::nullopt;
    };
  }
  fitShelfToDesktop(*given.shelf, loop, given.settings, d.display->pasteboard(), given.clipboard);
  d.shelf = given.shelf;
  d.clipboard = given.clipboard;
  installDesktopLooks(b);
  openPageStores(b);
  wireNotificationsSwitch(b);
  lendSystemLooks(b);
  // The capture service, then the pages over the calendar, the to-dos, the shelf, the
  // clipboard, the notifications and the notes.
  const CaptureActions capture = wireCapture(b);
  CalendarPages calendar = makeCalendarPages(b);
  wireTodoScreen(b);
  const ShelfPages shelfPages = makeShelfDesk(b);
  wireShelfScreens(b, shelfPages, capture, dropSendTo(given.drop, loop, d.display->screens()));
  wireClipboardScreen(b, shelfPages.showMenu);
  wireNotificationsPages(b);
  const JotModules jot = wireNotesAndJot(b, calendar.recorderInstalled);
  wireCalendarScreens(b, std::move(calendar), jot.meetings);
  keepDetachedPages(b);
  wireKeepAwakeSeams(b);
  wireFocusTimer(b);
  wireStageFeeds(b);
  wireZeruziDesk(b);
  wireRecorderScreens(b);
  wireBluetooth(b);
  wireStageTiles(b);
  b.meetings = b.feeds ? b.feeds->meetings : nullptr;
  b.focusTimer = b.seams.focusTimer;
  wireDesktopWidgets(b);
  wireZeruziWidget(b);
  wireNotificationsWidget(b);
  b.snapper = given.snapperSlot ? given.snapperSlot : std::make_shared<std::weak_ptr<WindowSnapper>>();
  wireSetupCard(b);
  wireWelcomeSignIn(b);
  wireCodesScreens(b);
  openPages(b);
  wirePermissionGuide(b);
  wireFirstRunCard(b);
  addDesktopServices(b.services, given);
  b.services.fileIcons = d.fileIcons;
  b.services.typeIcons = d.typeIcons;
  // What a module's gate reads: the recorders and the focus timer.
  auto facts = [](std::weak_ptr<SiblingRecFeed> weak) -> std::function<RecorderFacts()> {
    return [weak] {
      auto feed = weak.lock();
      if (!feed) return RecorderFacts{};
      return RecorderFacts{feed->installed && feed->installed(), feed->state.get().kind != BeaconState::Kind::idle};
    };
  };
  if (d.vidloRec) b.services.vidloRec = facts(d.vidloRec);
  if (d.parloRec) b.services.parloRec = facts(d.parloRec);
  if (auto timer = b.focusTimer)
    b.services.timerRunning = [weak = std::weak_ptr<TimerManager>(timer)] {
      auto t = weak.lock();
      return t && t->isRunning.get();
    };
  wireGlanceSkyAndPower(b);
  wireAskZeruzi(b);
  wireShelfPeekCopy(b);
  wireAgentCards(b);
  wireNoticeCards(b);
  wireCameraCheckPane(b);
  wirePanels(b);
  makeNotches(b);
  wireZeruziNotchDoors(b);
  wireCodesNotchHooks(b);
  wireAgentNotchHooks(b);
  d.notches->wireOpeners(*d.agents);
  wireWindowSnapper(b);
  return d;
}

void addGlanceCalendar(GlanceFacts& facts, const MeetingManager& meetings) {
  using A = MeetingManager::CalendarAccess;
  const auto access = meetings.calendarAccess.get();
  facts.calendarAccess = access == A::granted  ? GlanceFacts::Access::granted
                         : access == A::denied ? GlanceFacts::Access::denied
                                               : GlanceFacts::Access::unknown;
  auto wall = [](double seconds) {
    return platform::Clock::WallTime(
        std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(seconds)));
  };
  for (const auto& e : meetings.upcomingEvents.get())
    if (!e.isAllDay) facts.events.push_back({e.title, wall(e.start), wall(e.end)});
}

void addDesktopServices(NotchServices& services, const DesktopServices& given) {
  services.numberSeparators = numberSeparatorsOf();
  services.noteConnectedDisplays = given.noteConnectedDisplays;
  services.settings = given.settings;
  services.activities = given.activities;
  services.menus = given.menus;
  services.captureShield = given.captureShield;
  services.outboundDrag = given.outboundDrag;
  if (auto store = given.settings) {
    std::weak_ptr<SettingsStore> weak = store;
    services.idleStyle = [weak](DisplayKind kind) {
      auto s = weak.lock();
      return s ? s->externalNotchStyle(kind == DisplayKind::builtInNotchHidden) : ExternalNotchStyle::pill;
    };
    services.motionReduced = [weak] {
      auto s = weak.lock();
      return s && s->motionPreference() == MotionPreference::reduced;
    };
  }
  // Files let go on the closed notch go to the Shelf.
  services.shelf = given.shelf;
  if (auto shelf = given.shelf) services.shelfClear = [shelf] { shelf->clear(); };
  if (auto shelf = given.shelf)
    services.shelfDrop = [shelf](const std::vector<std::string>& files) {
      ShelfDrop drop;
      drop.files = files;
      return shelf->handleDrop(drop);
    };
  services.cloud = given.cloud;
  services.faces = given.faces;
  if (!services.copilot) services.copilot = std::make_shared<CopilotStore>();
  services.drop = given.drop;
  // The glance greets the user by the first name of the account's full name (gecos).
  // Its next meeting and the calendar's access are the meetings model's, as the calendar shows them.
  services.glance = [meetings = std::weak_ptr<MeetingManager>(given.meetings)] {
    GlanceFacts facts;
    if (const auto* pw = ::getpwuid(::getuid()); pw && pw->pw_gecos) {
      std::string gecos = pw->pw_gecos;
      facts.firstName = greetingName(gecos.substr(0, gecos.find(',')));
    }
    if (auto m = meetings.lock()) addGlanceCalendar(facts, *m);
    return facts;
  };
  if (given.music) given.music(services);
  if (auto* agents = given.agents) {
    services.agentPromptsWaiting = [agents] { return agents->promptsWaiting(); };
    services.agentPromptsChanged = &agents->pendingEmptyChanged();
    services.agentsChanged = &agents->monitor().changed();
  }
  if (auto* updater = given.updater)
    services.updateAvailable = {[updater] { return updateAvailable(updater->status()); }, &updater->changed()};
  // The open panel's meeting strip follows the meetings model's current meeting.
  if (auto meetings = given.meetings) {
    struct CurrentMeetingWatch {
      std::weak_ptr<MeetingManager> meetings;
      platform::Signal<> changed;
      platform::Tracking tracking;
      void follow() {
        auto m = meetings.lock();
        if (!m) return;
        tracking = platform::track([m] { (void)m->current.get(); }, [this] {
          changed.emit();
          follow();
        });
      }
    };
    auto watch = std::make_shared<CurrentMeetingWatch>();
    watch->meetings = meetings;
    watch->follow();
    services.meetingActive = {[watch] {
                                auto m = watch->meetings.lock();
                                return m && m->current.peek().has_value();
                              },
                              &watch->changed};
  }
}

platform::Subscription registerCodesNotchHooks(const WindowManager& notches, std::function<bool()> shownElsewhere) {
  auto opener = NotchOpeners::screenOpener(WidgetKind::codes, "Halvo Codes: opening the codes screen failed (no notch is on a screen)",
                                           notches.viewModelUnderPointer(), notches.allViewModels());
  codesSurfaceHook() = [opener = std::move(opener), shownElsewhere = std::move(shownElsewhere)] {
    return (shownElsewhere && shownElsewhere()) || opener();
  };
  codesStepAsideHook() = NotchOpeners::screenCloser(WidgetKind::codes, notches.allViewModels());
  // The system panels sit over the open notch's panel, else the first notch's.
  std::weak_ptr<const WindowManager> weak = notches.weak_from_this();
  notchPanelWindowHook() = [weak]() -> std::optional<std::uint64_t> {
    auto manager = weak.lock();
    if (!manager) return std::nullopt;
    auto controller = manager->openController();
    if ((!controller || !controller->window()) && !manager->controllers().empty()) controller = manager->controllers().front();
    if (!controller || !controller->window()) return std::nullopt;
    const std::uint64_t id = controller->window()->panel().nativeId();
    return id ? std::optional<std::uint64_t>(id) : std::nullopt;
  };
  return platform::Subscription([] {
    codesSurfaceHook() = nullptr;
    codesStepAsideHook() = nullptr;
    notchPanelWindowHook() = nullptr;
  });
}

platform::Subscription connectDelegate(Desktop& desktop, AppDelegate& delegate) {
  if (!desktop.display || !desktop.notches) return {};
  std::weak_ptr<WindowManager> weak = desktop.notches;
  auto* display = desktop.display.get();
  delegate.displays = [display] {
    std::vector<DisplayInfo> out;
    for (const auto& s : display->screens().screens()) out.push_back(DisplayInfo::fromScreen(s));
    return out;
  };
  delegate.watchDisplays = [display](std::function<void()> changed) {
    return display->screens().changed().connect(std::move(changed));
  };
  delegate.displayKind = [display](const DisplayInfo& info) -> std::optional<DisplayKind> {
    for (const auto& s : display->screens().screens())
      if (DisplayInfo::fromScreen(s).id() == info.id()) return NotchGeometry::of(s).kind;
    return std::nullopt;
  };
  // The notch whose screen the pointer is on; none when that screen shows no notch.
  auto covering = [weak, display]() -> std::shared_ptr<NotchController> {
    auto wm = weak.lock();
    if (!wm) return nullptr;
    const auto at = display->pointer().location();
    for (const auto& c : wm->controllers())
      if (c->display().frame.contains(at)) return c;
    return nullptr;
  };
  delegate.notchUnderPointer = [covering] { return covering() != nullptr; };
  delegate.watchNotches = [weak](std::function<void()> changed) {
    auto wm = weak.lock();
    return wm ? wm->placed().connect(std::move(changed)) : platform::Subscription();
  };
  delegate.permissionGuide = [guide = std::weak_ptr<PermissionGuide>(desktop.permissionGuide)] { return guide.lock(); };
  delegate.windowSnapper = [snapper = std::weak_ptr<WindowSnapper>(desktop.snapper)] { return snapper.lock(); };
  delegate.startSetupAgain = [covering, spaces = desktop.spaces.get(), session = delegate.setupSession(),
                              firstRun = delegate.firstRunSession()] {
    auto c = covering();
    if (!c) return;
    // A run from Settings, built from the widgets now on Home.
    std::vector<SpaceWidget> home;
    if (spaces) {
      auto homeMode = HalvoMode::home();
      for (const auto& mode : spaces->pageModes())
        if (mode.id == "home") homeMode = mode;
      home = spaces->widgets(homeMode);
    }
    // A run from Settings lives in memory only, so the program's first run takes it when
    // the launch handed none to the set-up.
    auto& setup = *session;
    if (!setup.firstRun) setup.firstRun = firstRun;
    FirstRun::startAgain(setup, home);
    // Opens the panel when it is not open, and shows the welcome card either way.
    c->vm()->openWelcomeCard();
  };
  std::weak_ptr<HostsStore> hostsList = desktop.hosts;
  delegate.hostsStore = [hostsList] { return hostsList.lock().get(); };
  auto& hooks = delegate.processHooks();
  hooks.openCodes = [] { return NotchOpeners::openCodesScreen && NotchOpeners::openCodesScreen(); };
  hooks.openPasswords = [] { return NotchOpeners::openPasswordsScreen && NotchOpeners::openPasswordsScreen(); };
  AppDelegate* d = &delegate;
  return platform::Subscription([d, &hooks] {
    d->displays = nullptr;
    d->watchDisplays = nullptr;
    d->displayKind = nullptr;
    d->notchUnderPointer = nullptr;
    d->watchNotches = nullptr;
    d->permissionGuide = nullptr;
    d->windowSnapper = nullptr;
    d->startSetupAgain = nullptr;
    d->hostsStore = nullptr;
    hooks.openCodes = nullptr;
    hooks.openPasswords = nullptr;
  });
}

void wireTour(Desktop& desktop, platform::RunLoop& loop, TourWiringGiven given) {
  if (!desktop.display || desktop.tour || !desktop.tourSession || !desktop.spaces || !desktop.modes) return;
  std::weak_ptr<WindowManager> weak = desktop.notches;
  auto* display = desktop.display.get();
  auto panels = [weak] {
    auto wm = weak.lock();
    return wm ? wm->controllers() : std::vector<std::shared_ptr<NotchController>>{};
  };
  // The tour starts from the notch under the pointer; its coach card stands beside it.
  auto focused = [weak, display]() -> std::shared_ptr<NotchController> {
    auto wm = weak.lock();
    return wm ? wm->controller(display->pointer().location()) : nullptr;
  };
  auto files = std::make_shared<FileManager>(FileManager::Deps{
      given.sessionBus, [workspace = &display->workspace()](const std::string& url) { return workspace->open(url); },
      [](const std::string& line) { platform::Log::line(line); }, "Halvo Cloud"});
  auto tourReveal = [files](const std::filesystem::path& file) { files->reveal(file); };
  TourWiringDeps deps{.session = desktop.tourSession,
                      .loop = loop,
                      .windows = display->windows(),
                      .screens = display->screens(),
                      .defaults = given.defaults,
                      .spaces = *desktop.spaces,
                      .modes = *desktop.modes,
                      .shelf = desktop.shelf,
                      .settings = std::move(given.settings),
                      .loginItems = given.loginItems,
                      .workspace = &display->workspace(),
                      .revealFile = tourReveal,
                      .drags = &display->dragSource(),
                      .fileIcons = desktop.fileIcons.get(),
                      .applicationSupport = std::move(given.applicationSupport),
                      .executable = std::move(given.executable),
                      .approvalHookInstalled = std::move(given.approvalHookInstalled),
                      .panels = std::move(panels),
                      .focused = std::move(focused),
                      .reduceMotion = std::move(given.reduceMotion),
                      .settingsPanels = std::make_shared<const controls::SettingsPanels>(
                          controls::SettingsPanels::onPath, controls::SettingsPanels::startDetached,
                          [](const std::string& l) { platform::Log::line(l); })};
  desktop.tour = std::make_unique<TourWiring>(std::move(deps));
}

}  // namespace halvo::app
