/*
 * Joins the application delegate to the desktop session and its notches. The constructor puts work
 * on named launch and quit steps and gives the delegate accessors that look the desktop up at each
 * call, since it does not exist yet. The window manager step then runs open, which gathers the
 * services and fills core.platform.desktop, and connect, which adds the sleep, wake, quit and
 * notch hooks. The tour step runs wireTour over those notches. Screens and module bodies are built
 * on request by screen and moduleBody, which pass the kinds they do not answer to the music.
 */
#include "app/DesktopWiring.hpp"

#include <limits>

#include "account/AccountSignIn.hpp"
#include "app/AppPlatform.hpp"
#include "app/CaptureWiring.hpp"
#include "desktop/CaptureService.hpp"
#include "app/CloudWiring.hpp"
#include "app/DropWiring.hpp"
#include "codes/CodesModelSeams.hpp"
#include "desktop/DesktopFiles.hpp"
#include "features/focus/FocusActivity.hpp"
#include "app/HostsWiring.hpp"
#include "app/JotWiring.hpp"
#include "app/MusicWiring.hpp"
#include "app/NotchPanelHold.hpp"
#include "app/PagerWiring.hpp"
#include "pager/PagerState.hpp"
#include "app/ReportsWiring.hpp"
#include "notch/notices/ReviewNudgerLive.hpp"
#include "desktop/ScreenshotTaker.hpp"
#include "desktop/ShortcutCenter.hpp"
#include "settings/sections/SettingsPanelView.hpp"
#include "settings/store/SettingsStore.hpp"
#include "settingkeys/SettingRead.hpp"
#include "app/SoundWiring.hpp"
#include "app/StageFeeds.hpp"
#include "cloud/screens/CloudScreen.hpp"
#include "codes/screens/CodesFaceRow.hpp"
#include "devices/DeviceBatteryManager.hpp"
#include "drop/screens/DropScreen.hpp"
#include "drop/store/DropActivityProvider.hpp"
#include "features/agents/AgentHooks.hpp"
#include "features/agents/AgentPromptSwitch.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "features/weather/WeatherService.hpp"
#include "kit/style/SystemFlags.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/TourSession.hpp"
#include "notch/WindowSnapper.hpp"
#include "notch/agents/AgentPromptHelpers.hpp"
#include "notch/agents/AgentsScreen.hpp"
#include "notch/agents/DeveloperView.hpp"
#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/modules/HostsView.hpp"
#include "passwords/screens/PasswordsFaceRow.hpp"
#include "platform/Log.hpp"
#include "tiles/alerts/AlertsView.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/CodeHostingView.hpp"
#include "widgets/dev/AgentsWidget.hpp"
#include "widgets/weather/WeatherPlaceRequest.hpp"
#include "widgets/weather/WeatherScreen.hpp"
#include "widgets/weather/WeatherView.hpp"

namespace halvo::app {

// Calling this makes nothing: the guide and its slot come into being when the launch reaches the
// step. The hook writes them through a reference, so the target has to outlive the delegate's
// hook. The window manager step copies both pointers out of it, so this step must run first for
// the desktop to share this guide.
void wirePermissionGuideStep(AppDelegate& delegate, platform::RunLoop& loop, platform::UserDefaults& defaults,
                             std::function<void()> quit, EarlyPermissionGuide& into) {
  delegate.hooks[LaunchStep::permissionGuide] = [&delegate, &loop, &defaults, quit = std::move(quit), &into] {
    // The slot comes before the guide because the guide is built over it. It is a shared pointer
    // to a weak one: the desktop can put a snapper in later and the guide sees it through the same
    // slot, without keeping that snapper alive.
    into.snapperSlot = std::make_shared<std::weak_ptr<WindowSnapper>>();
    // The permission state is asked of the delegate when the guide reads it, not copied here, so
    // the answer is as fresh as the delegate's at that moment.
    into.guide = makePermissionGuide(loop, defaults, into.snapperSlot, quit,
                                     [&delegate] { return delegate.permissionSystem(); });
    into.guide->start();
  };
}

// The delegate's music must already exist, as it is dereferenced here. The callbacks below capture
// the places that hold the desktop and the Drop store, not their contents, because both may be
// filled or emptied later; that is why they test before use. Those that capture this wiring rely
// on it staying at one address while the delegate can still call them.
DesktopWiring::DesktopWiring(AppCore& core, Given given)
    : core_(core),
      given_(std::move(given)),
      music_(*core.delegate.music()),
      weatherPlace_(std::make_shared<WeatherPlaceRequest>()) {
  auto& delegate = core.delegate;
  auto& desktop = core.platform.desktop;
  auto& drop = core.platform.drop;
  // These four accessors answer null for as long as their feature is not there, and start to
  // answer once it is, with no new wiring. Callers must therefore ask again at each use and be
  // ready for null.
  delegate.dropStore = [&drop]() -> DropStore* { return drop ? drop->store.get() : nullptr; };
  delegate.copilotStore = [&desktop]() -> CopilotStore* { return desktop ? desktop->copilot.get() : nullptr; };
  delegate.cloudStore = [this]() -> CloudStore* { return cloud_ ? &cloud_->store() : nullptr; };
  delegate.cloudExportCenter = [this]() -> CloudExportCenter* { return cloud_ ? &cloud_->exportCenter() : nullptr; };
  wirePermissionGuideStep(delegate, core.loop, *core.platform.defaults,
                          [&main = core.platform.main] { main.requestQuit(); }, permissionGuide_);
  // The order matters: connect hangs its hooks on the desktop that open has just stored. When open
  // fails the desktop stays unset, and connect passes over its branches one by one.
  delegate.hooks[LaunchStep::windowManager] = [this] {
    open();
    connect();
  };
  // The tour's coach window, once the notches are placed.
  delegate.hooks[LaunchStep::tourWiring] = [this] { wireTour(); };
  // If no desktop could be opened, this step and the similar ones below do nothing, and the launch
  // goes on. The parts themselves were made by openDesktop; here they are merely started.
  delegate.hooks[LaunchStep::deviceBattery] = [&desktop] {
    if (desktop && desktop->deviceBatteries) desktop->deviceBatteries->start();
  };
  delegate.hooks[LaunchStep::power] = [&desktop] {
    if (desktop && desktop->power) desktop->power->start();
  };
  delegate.hooks[LaunchStep::snapper] = [&desktop] {
    if (desktop && desktop->snapper) desktop->snapper->start();
  };
  delegate.hooks[LaunchStep::listening] = [&desktop] {
    if (desktop && desktop->startListening) desktop->startListening();
  };
  // The notch's agent pill follows the waiting prompts from the approvals step on.
  delegate.hooks[LaunchStep::pendingApprovals] = [&delegate, &desktop] {
    if (desktop && delegate.agents()) followAgentPrompts(*desktop, *delegate.agents());
  };
  // The screens' changes are observed from the observers step on; the agents' waiting
  // questions pause the tour, the monitor exists from here on.
  delegate.hooks[LaunchStep::statusItem] = [&delegate, &desktop, &loop = core.loop] {
    if (desktop) watchScreenChanges(*desktop, loop);
    // The tour's wiring is made in the tourWiring step, so that step has to come before this one,
    // or the agents are not watched. The present emptiness goes in beside the change signal
    // because a question already waiting would raise no change to tell of it.
    if (desktop && desktop->tour && delegate.agents())
      if (auto monitor = delegate.agents()->sharedMonitor())
        desktop->tour->watchAgents(delegate.agents()->pendingEmptyChanged(), monitor->pending().empty());
  };
  // The display belongs to the desktop, so its services are looked up at each call and null is the
  // answer without one. The accessors further down for hot keys, key posting, the pointer and
  // windows follow the same rule.
  delegate.screenCapture = [&core]() -> platform::ScreenCapture* {
    return core.display() ? &core.display()->screenCapture() : nullptr;
  };
  delegate.windowPicker = [&core]() -> platform::WindowPicker* {
    return core.display() ? &core.display()->windowPicker() : nullptr;
  };
  delegate.closeOpenPanels = [&desktop] {
    if (!desktop || !desktop->notches) return;
    for (const auto& c : desktop->notches->controllers())
      if (c->vm()->state() == NotchViewModel::PanelState::open) c->vm()->close();
  };
  // Quitting asks the delegate first (the codes file may still be saving), then runs the
  // tear-down on the loop, then ends the loop.
  auto& main = core.platform.main;
  // Answering false holds the quit back. The loop is ended by the continuation handed to
  // terminate, so whatever the delegate still has to finish comes before quitNow.
  main.shouldQuit = [&main, &delegate] {
    delegate.terminate([&main] { main.quitNow(); });
    return false;
  };
  delegate.quit = [&main] { main.requestQuit(); };
  // A terminate by signal takes the same road as Quit, from the launch's signals step on.
  delegate.hooks[LaunchStep::signals] = [&main] { main.watchQuitSignals(); };
  delegate.hotKeys = [&core]() -> platform::HotKeys* { return core.display() ? &core.display()->hotKeys() : nullptr; };
  delegate.keyPoster = [&core]() -> platform::KeyPoster* { return core.display() ? &core.display()->keyPoster() : nullptr; };
  delegate.pointer = [&core]() -> platform::PointerMonitor* { return core.display() ? &core.display()->pointer() : nullptr; };
  delegate.screensNow = [&core]() -> std::vector<platform::Screen> {
    return core.display() ? core.display()->screens().screens() : std::vector<platform::Screen>{};
  };
  delegate.windowSystem = [&core]() -> platform::WindowSystem* { return core.display() ? &core.display()->windows() : nullptr; };
  // The jot panel opens on the screen under the pointer.
  // Quick capture reads through a store of its own.
  delegate.makeJotSurface = [&core, &delegate, own = SettingsStore::make(*core.platform.defaults, core.loop)](
                                JotPresenter& presenter) -> std::unique_ptr<JotPresenter::Surface> {
    // The store captured above is made once, when this wiring is built, and lives as long as the
    // callback, as the window is given a reference to it. Reduce motion, by contrast, is read anew
    // for each window, and counts as off while there are no system flags.
    if (!core.display()) return nullptr;
    auto& d = *core.display();
    const bool reduce = delegate.systemFlags() && delegate.systemFlags()->reduceMotion();
    return makeJotWindow(d.windows(), d.screens(), d.pointer(), core.loop, *own, reduce, presenter, delegate.shortcutBook());
  };
  // The first screen with a (simulated) notch, else the main one.
  delegate.notchedScreen = [&core]() -> std::optional<platform::Rect> {
    if (!core.display()) return std::nullopt;
    const auto all = core.display()->screens().screens();
    // The first match in the screen list wins. With top insets of 0, 32 and 32 the second screen's
    // frame is returned; with 0 and 0 the loop finds none and the first screen in the list is
    // used; an empty list gives no frame.
    for (const auto& s : all)
      if (s.safeAreaInsets.top > 0) return s.frame;
    if (all.empty()) return std::nullopt;
    return all.front().frame;
  };
  // The frame must equal a screen's frame exactly. A part of a screen, or a frame kept from before
  // a layout change, matches none and gets the rate a default-made Screen carries, as does a
  // program without a display.
  delegate.refreshRateOf = [&core](platform::Rect frame) {
    if (core.display())
      for (const auto& s : core.display()->screens().screens())
        if (s.frame == frame) return s.refreshRate;
    return platform::Screen{}.refreshRate;
  };
  delegate.screenCoordinates = [&core]() -> std::optional<platform::ScreenCoordinates> {
    if (!core.display()) return std::nullopt;
    return core.display()->screens().coordinates();
  };
  // The delegate's music: its backends start at the launch's music step and stop at the quit.
  delegate.hooks[LaunchStep::music] = [this] { music_.start(); };
  delegate.quitHooks[QuitStep::music] = QuitSequence::now([this] { music_.stop(); });
  // Just the tour's wiring goes here; the desktop and its notches stay for the later steps. Code
  // that tests desktop->tour finds it empty from now on.
  delegate.quitHooks[QuitStep::tourCoach] = QuitSequence::now([&desktop] {
    if (desktop && desktop->tour) desktop->tour.reset();
  });
}

DesktopWiring::~DesktopWiring() {
  // A focus round ended as the desktop goes redraws every notch, and the redraw calls into this
  // wiring's parts (its screens and bodies). So the round ends first, while they still live;
  // the desktop itself stays until the windows that stand on its display have gone.
  if (auto& desktop = core_.platform.desktop) desktop->focusActivity.reset();
}

// The reference is to the member itself, so a caller whose callbacks may live longer copies the
// shared pointer, as moduleBody does for the developer page.
const std::shared_ptr<SettingsServices>& DesktopWiring::panelServices() {
  // One bundle for every notch's settings panel and the developer page, made on its first showing.
  if (!panelServices_) panelServices_ = std::make_shared<SettingsServices>(core_.delegate.makeSettingsServices());
  return panelServices_;
}

// Callers must have checked that Drop and its store exist, as screen does, because both are
// dereferenced on the first showing. The live part is built once and reused, so later showings
// carry on from its state. It keeps plain pointers to the store and the navigation taken at that
// time, which must outlive it, while the file manager calls look Drop up again at each use.
ui::View DesktopWiring::dropScreen() {
  auto& core = core_;
  auto& delegate = core.delegate;
  auto& desktop = core.platform.desktop;
  auto& drop = core.platform.drop;
  if (!dropFiles_) dropFiles_ = core.files.forCaller({"Halvo Drop", true});
  if (!dropScreen_)
    dropScreen_ = std::make_shared<DropScreenLive>(DropScreenLive::Deps{
        .store = drop->store.get(),
        .nav = delegate.dropNav().get(),
        .loop = &core.loop,
        .now = {},
        .defaults = core.platform.defaults.get(),
        .openURL = [&core](const std::string& url) { return core.openURL(url); },
        .log = AppCore::log,
        .signIn = given_.signIn.signInFlow(),
        .accountSignedIn = [&signIn = given_.signIn] { return signIn.accountEmail().has_value(); },
        .openSettings = [&delegate](const std::string& section) { delegate.openSettingsFromLink(section); },
        .reveal = [&drop](const std::string& file) {
          if (drop && drop->desktop) drop->desktop->reveal(file);
        },
        .openWiFiSettings = [&drop] {
          if (drop && drop->desktop) drop->desktop->openWiFiSettings();
        },
        .openDownloads = [&drop] {
          if (drop && drop->desktop) drop->desktop->open(std::string(kDropStorageSettingsURL));
        },
        // The screen shows in the open panel: its notch's width, none while no panel is open.
        .notchWidth = [&desktop] {
          // NaN stands for no width, since 0 could be taken for a measured one. It compares
          // unequal to everything, itself included, so a reader has to test for it with isnan and
          // not with ==.
          auto c = desktop && desktop->notches ? desktop->notches->openController() : nullptr;
          return c ? c->vm()->geometry().notchWidth : std::numeric_limits<double>::quiet_NaN();
        },
        // The open notch stays open while the chooser is up, as for one of its menus.
        .chooseFiles = [&desktop, files = std::weak_ptr<DesktopFiles>(dropFiles_)](
                           DropFileAsk ask, std::function<void(std::vector<std::filesystem::path>)> done) {
          // The callback holds the chooser weakly, so the screen does not keep it alive. If it has
          // gone, done is still called, with an empty list, so the asker is not left waiting.
          auto f = files.lock();
          if (!f) return done({});
          auto c = desktop && desktop->notches ? desktop->notches->openController() : nullptr;
          // The hold is taken before the chooser opens, so the panel cannot close in between. It
          // is let go before done runs, whatever files came back, so that the work on the files
          // does not run with the notch still pinned. The release may be an empty function, hence
          // the test.
          auto release = app::holdPinnedOpen(c ? c->vm() : nullptr);
          f->chooseMany(ask.title, ask.accept, {}, [release, done](platform::FileChoice chosen) {
            if (release) release();
            done(std::move(chosen.files));
          });
        }});
  return ui::View(DropScreenPage{dropScreen_});
}

// The tests run from top to bottom and the first match answers. A kind whose feature is absent is
// not answered with an empty page but falls through to the music: the drop kind without a store
// ends in music_.screen, as does the agents kind without agents.
std::optional<ui::View> DesktopWiring::screen(WidgetKind kind) {
  auto& delegate = core_.delegate;
  auto& hosts = given_.hosts;
  // Said beside the notch the screen is on; without a toast there, the log says it.
  const std::function<void(const std::string&)> sayBesideScreen = [&delegate](const std::string& text) {
    // The notch is looked up when the text is said, not when the screen is built, so a message
    // that comes late goes to the notch the pointer is on by then.
    auto vm = delegate.viewModelUnderPointer ? delegate.viewModelUnderPointer() : nullptr;
    sayOnToasts(text, vm ? vm->sayToast : std::function<void(const std::string&)>{});
  };
  if (kind == WidgetKind::cloud && cloud_) return ui::View(CloudScreenPage{cloud_->screenLive()});
  if (kind == WidgetKind::hosts) return hosts.screen();
  if (kind == WidgetKind::prs)
    return ui::View(CodeHostingView{delegate.viewModelUnderPointer ? delegate.viewModelUnderPointer() : nullptr, nullptr})
        .env(devenv::devActs, hosts.devActs());
  if (kind == WidgetKind::agents && delegate.agents()) {
    AgentsScreenSeams seams;
    seams.storedBool = [&delegate](const std::string& key) { return delegate.settings()->storedBool(key); };
    // The setting is read from the defaults at each call, so a change made in the settings while
    // this screen is up is seen by the next prompt that asks.
    seams.answerPromptsOnNotch = [&delegate] {
      return Settings::read(delegate.settings()->defaults(), Settings::answerPromptsOnNotch);
    };
    seams.openAgentSettings = [&delegate] { delegate.openSettingsFromLink("agents"); };
    seams.closeScreen = [&delegate] {
      if (auto vm = delegate.viewModelUnderPointer ? delegate.viewModelUnderPointer() : nullptr) vm->closeScreen();
    };
    seams.say = sayBesideScreen;
    return ui::View(AgentsScreen{delegate.agents()->sharedMonitor(), std::move(seams)}).env(devenv::devActs, hosts.devActs());
  }
  if (kind == WidgetKind::weather) return ui::View(WeatherScreen{given_.weather, &core_.loop, "", "", weatherPlace_});
  if (kind == WidgetKind::drop && core_.platform.drop && core_.platform.drop->store) return dropScreen();
  return music_.screen(kind, sayBesideScreen);
}

// Works like screen, with the music as the last resort, but is told which notch is asking. The
// settings and code hosting bodies are therefore tied to that notch's own view model and not to
// the one under the pointer.
std::optional<ui::View> DesktopWiring::moduleBody(NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) {
  auto& delegate = core_.delegate;
  auto& hosts = given_.hosts;
  if (tab == NotchTab::weather) return ui::View(WeatherView{given_.weather, &core_.loop});
  if (tab == NotchTab::settings) return ui::View(SettingsPanelView{vm, panelServices()});
  if (tab == NotchTab::alerts) return ui::View(AlertsView{given_.alerts});
  if (tab == NotchTab::developer && delegate.agents()) {
    // The same bundle as the settings panel's: one switch for answering on the notch.
    auto services = panelServices();
    // The paths are copied into the seams that need them, so checking for hooks and command-line
    // tools does not go back to the monitor.
    const auto agentPaths = delegate.agents()->monitor().paths();
    DeveloperSeams seams;
    seams.readAnswering = [&defaults = *core_.platform.defaults, agentPaths] {
      return answerPromptsOrHookInstalled(defaults, agentPaths);
    };
    // The bundle is captured by shared pointer and so lives as long as the page's switch. Where it
    // has no action for the prompts, the outcome is failed, so the switch is not shown a success
    // that never happened.
    seams.setAnswering = [services](bool on) {
      return services->actions.setAgentPrompts ? services->actions.setAgentPrompts(on) : AgentPromptSwitch::Outcome::failed;
    };
    seams.codexPresent = [agentPaths] { return isCodexPresent(agentPaths); };
    seams.copilotPresent = [agentPaths] { return CopilotCLIHook::isPresent(agentPaths); };
    seams.openAccessibilitySettings = [monitor = delegate.agents()->sharedMonitor()] {
      openAccessibilitySettings(monitor.get());
    };
    return ui::View(DeveloperView{delegate.agents()->sharedMonitor(), std::move(seams)}).env(devenv::devActs, hosts.devActs());
  }
  if (tab == NotchTab::codeHosting) return ui::View(CodeHostingView{vm, nullptr}).env(devenv::devActs, hosts.devActs());
  if (tab == NotchTab::hosts)
    return ui::View(HostsView{hosts.store(), [&core = core_](const std::filesystem::path& config) {
                                if (core.display()) (void)core.display()->workspace().open(config.string());
                              }});
  return music_.moduleBody(tab, vm);
}

// Services handed over as pointers are fixed at this moment: what they name must exist by this
// step, and plain pointers must outlive the desktop. Services handed over as functions are asked
// again at each use, which lets Cloud, Drop or the passwords model appear later. Anything the
// delegate makes after this step must go in as a function, or the notches will keep a null.
void DesktopWiring::open() {
  auto& core = core_;
  auto& delegate = core.delegate;
  auto& defaults = *core.platform.defaults;
  DesktopServices services;
  services.music = [this](NotchServices& s) { music_.addTo(s); };
  services.power = delegate.power();
  services.meetings = delegate.meetings();
  services.reminders = delegate.reminders();
  services.quickNotes = delegate.quickNotes();
  services.notesMirror = delegate.notesMirror();
  services.notesMirrorFolder = [settings = delegate.settings()]() -> std::optional<std::filesystem::path> {
    // The folder counts only while the mirror is on. Switched off, a stored folder is still
    // reported as none; switched on with no folder chosen, the answer is none too; switched on
    // with /home/me/Notes, it is that path.
    if (!settings || !settings->wrapped(Settings::notesMirrorEnabled)) return std::nullopt;
    const auto folder = settings->wrapped(Settings::notesMirrorFolder);
    if (folder.empty()) return std::nullopt;
    return std::filesystem::path(folder);
  };
  services.jotMode = delegate.jotMode();
  services.shortcuts = delegate.shortcutBook();
  services.keyNames = [&delegate] {
    const auto& center = delegate.shortcutCenter();
    // Until the shortcut centre exists the names come from KeyNames::current. The centre is looked
    // up at each call, so its names take over as soon as it is there.
    return center ? center->names() : KeyNames::current();
  };
  services.clipboardFocus = delegate.clipboardFocus();
  services.account = &given_.signIn;
  services.screen = [this](WidgetKind kind) { return screen(kind); };
  services.moduleBody = [this](NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) { return moduleBody(tab, vm); };
  services.audio = &given_.sound.audio();
  services.camera = given_.sound.camera();
  services.systemBus = core.systemBus.get();
  services.sessionBus = core.platform.sessionBus.get();
  services.musicManager = [this] { return music_.manager(); };
  services.musicReading = [this] { return musicReadingOf(*music_.manager()); };
  services.tileFace = [this](NotchTab tab, TileSize size, const std::shared_ptr<NotchViewModel>& vm) {
    return music_.tileFace(tab, size, vm);
  };
  services.settings = delegate.settings();
  services.activities = delegate.liveActivities();
  services.updater = &delegate.updater();
  services.agents = delegate.agents();
  // Without system flags these three read as false, so the notches draw with motion, plain
  // contrast and transparency until the flags exist.
  services.reduceMotion = [&delegate] { return delegate.systemFlags() && delegate.systemFlags()->reduceMotion(); };
  services.increasedContrast = [&delegate] { return delegate.systemFlags() && delegate.systemFlags()->increasedContrast(); };
  services.reduceTransparency = [&delegate] {
    return delegate.systemFlags() && delegate.systemFlags()->reduceTransparency();
  };
  services.keepAwakeRefused = [&delegate] {
    // The delegate's function may not be set, so it is tested at each call. An unset one reads as
    // no refusal, and the controls then follow the setting alone.
    return delegate.keepAwakeRefused ? delegate.keepAwakeRefused() : std::nullopt;
  };
  services.askKeepAwakeAgain = [&delegate] {
    if (delegate.askKeepAwakeAgain) delegate.askKeepAwakeAgain();
  };
  services.passwordsModel = [&delegate] { return delegate.passwordsModel(); };
  services.passwordsEditors = delegate.passwordsEditors();
  services.setup = delegate.setupSession();
  services.firstRun = delegate.firstRunSession();
  services.tour = delegate.tourSession();
  services.passwordsWidget = [&delegate] { return delegate.passwordsWidget(); };
  services.todoFocus = delegate.todoJotFocus();
  services.codesModel = [&delegate] { return delegate.codesModel(); };
  services.background = &core.background;
  services.quit = [&main = core.platform.main] { main.requestQuit(); };
  // The guide and the slot have to travel as a pair. The desktop puts its snapper into the slot it
  // is given; in any other slot the guide would not find it and would go on reading Accessibility
  // as granted.
  services.permissionGuide = permissionGuide_.guide;
  services.snapperSlot = permissionGuide_.snapperSlot;
  services.sounds = core.sounds.get();
  services.weather = given_.weather;
  services.weatherPlace = weatherPlace_;
  services.hosts = given_.hosts.store();
  services.terminalJumps = &given_.hosts.terminalJumps();
  // The actions and both settings readers are laid over the face as environment values, for the
  // views inside it to pick up. The readers go through the delegate at each call, so they answer
  // with the setting as it then stands.
  services.withDevActs = [this, &delegate](const ui::View& face) {
    return face.env(devenv::devActs, given_.hosts.devActs())
        .env(agentsenv::storedBool, std::function<std::optional<bool>(const std::string&)>(
                                        [&delegate](const std::string& key) { return delegate.settings()->storedBool(key); }))
        .env(agentsenv::answerPromptsOnNotch, std::function<bool()>([&delegate] {
               return Settings::read(delegate.settings()->defaults(), Settings::answerPromptsOnNotch);
             }));
  };
  services.pairingPrompt = [&delegate] { return delegate.pairingPrompt(); };
  services.passwordsFirstRun = delegate.passwordsFirstRun();
  services.howFound = delegate.howFound();
  services.reviewAsk = sharedReviewAsk(&defaults);
  services.reviewNudger = given_.reports.reviewNudger();
  // The install's identifier goes with an event only while its sharing is on.
  services.reviewEvents = std::make_shared<ReviewEventSender>(
      [&signIn = given_.signIn] { return signIn.origins().service; },
      [&delegate] {
        auto& id = delegate.updater().installID;
        return id.isSharing() ? id.id() : std::string();
      },
      given_.reports.reviewNudger(), core.http, core.loop);
  services.reviewModel = [this] { return given_.reports.reviewModel(); };
  services.captureShield = given_.reports.captureShield();
  services.cloud = [this]() -> CloudStore* { return cloud_ ? &cloud_->store() : nullptr; };
  // One table of the features' faces for every notch, filled by the features that post.
  auto faces = std::make_shared<ActivityFaceTable>();
  addCloudFaces(*faces);
  addDropFaces(*faces);
  faces->add(ActivityContent::Kind::codeOffer, codesFaceRow(delegate.codeDropLoose()));
  faces->add(ActivityContent::Kind::passwordsOffer, passwordsFaceRow(delegate.codeDropLoose()));
  // The table is complete before it is moved in, because the services hold it as const. A
  // feature's rows must be added above this line; afterwards the local pointer is empty.
  services.faces = std::move(faces);
  services.drop = [&drop = core.platform.drop]() -> DropStore* { return drop ? drop->store.get() : nullptr; };
  services.dropNav = delegate.dropNav();
  services.cloudScreen = [this]() -> std::shared_ptr<CloudScreenLive> { return cloud_ ? cloud_->screenLive() : nullptr; };
  services.menus = &core.platform.menus;
  services.files = &core.files;
  services.noteConnectedDisplays = [&delegate](const std::vector<DisplayInfo>& displays) {
    if (delegate.settings()) delegate.settings()->noteConnectedScreens(displays);
  };
  auto opened = openDesktop(core.loop, defaults, core.codesCard, std::move(services));
  // The move fills the very place the constructor's callbacks refer to, so from here on they find
  // a desktop. On failure that place is left as it was, the reason goes to the log, and the
  // program runs on.
  if (opened) core.platform.desktop = std::move(*opened);
  else platform::Log::error("App", opened.error().sentence() + " (no panels are shown)");
}

// The delegate's side of the open desktop: sleep, wake and quit for its parts, the
// screenshot shortcut, the shelf's pictures and the notches' openers.
void DesktopWiring::connect() {
  auto& core = core_;
  auto& delegate = core.delegate;
  auto& desktop = core.platform.desktop;
  // The subscription is kept in a member because the hooks last no longer than it does; as a
  // temporary it would take them back at the end of this statement.
  if (desktop) delegateHooks_ = connectDelegate(*desktop, delegate);
  // The hooks share ownership of the manager, so a late sleep, wake or quit still finds it even if
  // the desktop has gone by then.
  if (auto batteries = desktop ? desktop->deviceBatteries : nullptr) {
    delegate.sleepHooks.push_back([batteries] { batteries->stop(); });
    delegate.wakeHooks.push_back([batteries] { batteries->start(); });
    delegate.quitHooks[QuitStep::deviceBattery] = QuitSequence::now([batteries] { batteries->stop(); });
  }
  // This one is held weakly, unlike the batteries. The destructor ends a running round by dropping
  // the desktop's pointer, and a strong one kept in the wake hooks would hold the round alive past
  // that.
  if (auto focus = desktop ? desktop->focusActivity : nullptr) {
    // A part that ended while the machine slept ends at wake.
    delegate.wakeHooks.push_back([weak = std::weak_ptr(focus)] {
      if (auto f = weak.lock()) f->wake();
    });
  }
  if (desktop && desktop->capture) {
    // The screenshot shortcut takes the whole screen; the shelf's Region picks a window.
    std::weak_ptr<CaptureSlot> capture = desktop->capture;
    delegate.takeScreenshot = [capture] {
      if (auto slot = capture.lock()) {
        auto c = slot->use();
        // The old problem is cleared before the new attempt, so one raised by this attempt is not
        // wiped out with it.
        c->problem.set(std::nullopt);
        c->takeScreenshot(true);  // the area picker first
      }
    };
    // A recording running at quit finishes its movie; a service never used has none.
    delegate.quitHooks[QuitStep::screenRecording] = QuitSequence::now([capture] {
      // Asking with ifMade, and not with use, avoids making a capture service during the quit just
      // to stop it, so null is an ordinary answer here.
      if (auto slot = capture.lock())
        if (auto c = slot->ifMade()) c->stopRecording();
    });
  }
  if (desktop && desktop->shelf) {
    // A screenshot on the shelf flashes on the notch, and closed notches open on the Shelf.
    shelfShots_ = desktop->shelf->screenshotEvent.connect(
        [&delegate](const ShelfManager::Picture& picture) { delegate.screenshots.emit(screenshotThumbnail(picture)); });
    desktop->shelf->onCaptureIngested = [&desktop] {
      if (!desktop || !desktop->notches) return;
      // The view models are gathered first and held by shared pointer, so they stay alive through
      // the call and the walk over the controllers is over before any notch is changed.
      std::vector<std::shared_ptr<NotchViewModel>> panels;
      for (const auto& c : desktop->notches->controllers()) panels.push_back(c->vm());
      pointClosedNotchesAtShelf(panels);
    };
  }
  if (desktop && desktop->notches) {
    core.settingsWindow.connectNotches(*desktop->notches);
    // Until this assignment the function is empty, which is why screen tests it before calling.
    // Screens built earlier get no view model from it.
    delegate.viewModelUnderPointer = desktop->notches->viewModelUnderPointer();
    delegate.anyPanelVisible = [&desktop] { return desktop && desktop->notches && desktop->notches->anyPanelVisible(); };
    delegate.placeIfCoverageChanged = [&desktop] {
      if (desktop && desktop->notches) desktop->notches->placeIfCoverageChanged();
    };
    delegate.placeControllers = [&desktop] {
      if (desktop && desktop->notches) desktop->notches->placeControllers();
    };
    // Null covers three cases alike: no desktop, no notches, and notches with none open.
    delegate.openViewModel = [&desktop]() -> std::shared_ptr<NotchViewModel> {
      auto c = desktop && desktop->notches ? desktop->notches->openController() : nullptr;
      return c ? c->vm() : nullptr;
    };
  }
  // The codes read their vault again when the screen unlocks after a locked keychain.
  if (desktop && desktop->display)
    unlocks_ = desktop->display->workspace().screenUnlocked().connect([&delegate] { delegate.screenUnlocks().emit(); });
}

void DesktopWiring::wireTour() {
  auto& core = core_;
  auto& delegate = core.delegate;
  auto& desktop = core.platform.desktop;
  auto& defaults = *core.platform.defaults;
  // The delegate's tour is the process's one; the desktop's notches were handed the same.
  const std::shared_ptr<TourSession> tour = delegate.tourSession();
  // The session is attached before the desktop is tested, so it has its defaults, clock and log
  // even when no notches could be made.
  tour->attach(defaults, [&loop = core.loop] { return loop.clock().wallNow(); }, AppCore::log);
  if (!desktop) return;
  // The namespace is spelled out because this member function has the same name and would hide the
  // free one. That function makes desktop->tour, which the test after it relies on.
  app::wireTour(*desktop, core.loop,
                TourWiringGiven{.defaults = defaults,
                                .settings = delegate.settings(),
                                .loginItems = &core.loginItems,
                                .applicationSupport = core.platform.paths.applicationSupport(),
                                .executable = core.executable,
                                .approvalHookInstalled = [&delegate] {
                                  return delegate.agents() && isZeruziApprovalHookInstalled(delegate.agents()->paths());
                                },
                                .sessionBus = core.platform.sessionBus.get(),
                                .reduceMotion = [&delegate] {
                                  return delegate.systemFlags() && delegate.systemFlags()->reduceMotion();
                                }});
  if (!desktop->tour) return;
  // The launch's tour decision: hand over from the first run, or settle a quit mid-tour.
  auto kindUnderPointer = [&desktop] {
    // The kind is worked out at each call, as the pointer may have moved to another screen since
    // the launch. When the pointer is on a screen without a notch, or there is no desktop, the
    // notched kind is assumed.
    auto c = desktop && desktop->notches && desktop->display
                 ? desktop->notches->controller(desktop->display->pointer().location())
                 : nullptr;
    return c ? displayKindOf(*c) : DisplayKind::notched;
  };
  // These three callbacks share ownership of the session and carry their own copy of the lookup,
  // so they do not depend on this function's locals. They stay unset when the tour's wiring was
  // not made, because the function has returned by then.
  delegate.tourOutcomes.resumeAfterLaunch = [tour, kindUnderPointer] { tour->resumeAfterLaunch(kindUnderPointer()); };
  delegate.tourOutcomes.offerAfterFirstRun = [tour, kindUnderPointer] { (void)tour->offerAfterFirstRun(kindUnderPointer()); };
  delegate.tourOutcomes.skipToYoureSet = [tour, kindUnderPointer](const std::string& reason) {
    (void)tour->youreSetAfterFirstRun(kindUnderPointer(), reason);
  };
}

}  // namespace halvo::app
