#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "account/AccountSignIn.hpp"
#include "app/AccountLive.hpp"
#include "app/AppDelegate.hpp"
#include "app/JotWiring.hpp"
#include "app/AutostartLoginItems.hpp"
#include "app/CodesCardGate.hpp"
#include "app/CodesDesktopFiles.hpp"
#include "app/Desktop.hpp"
#include "features/agents/AgentHooks.hpp"
#include "notch/TourSession.hpp"
#include "app/FocusActivity.hpp"
#include "features/weather/WeatherService.hpp"
#include "widgets/weather/WeatherScreen.hpp"
#include "widgets/weather/WeatherView.hpp"
#include "app/PagerWiring.hpp"
#include "devices/DeviceBatteryManager.hpp"
#include "app/CaptureService.hpp"
#include "app/ScreenshotTaker.hpp"
#include "features/clipboard/ClipboardManager.hpp"
#include "tiles/NotificationFollow.hpp"
#include "features/shelf/screens/ShelfActivity.hpp"
#include "app/StageFeeds.hpp"
#include "kit/style/SystemFlags.hpp"
#include "kit/views/KitGallery.hpp"
#include "app/HalvoLogRing.hpp"
#include "app/CodesModelLive.hpp"
#include "onboarding/InstallFacts.hpp"
#include "app/MainLoop.hpp"
#include "app/OpenedUrls.hpp"
#include "codes/CodesSelfTest.hpp"
#include "notch/NotchViewModel.hpp"
#include "app/MusicWiring.hpp"
#include "features/agents/HookPayload.hpp"
#include "music/MediaAdapter.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/Backlight.hpp"
#include "platform/IdleInhibitor.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/BatterySource.hpp"
#include "platform/VolumeWatch.hpp"
#include "platform/DBus.hpp"
#include "platform/DesktopSettings.hpp"
#include "platform/WorkerPool.hpp"
#include "app/SampleActivities.hpp"
#include "app/SimulatedSound.hpp"
#include "features/controls/KeepAwake.hpp"
#include "features/system/camera_check/LiveCameraCheck.hpp"
#include "cloud/screens/CloudScreen.hpp"
#include "app/CloudWiring.hpp"
#include "app/DropWiring.hpp"
#include "app/FeedbackCaptureWiring.hpp"
#include "app/FeedbackWiring.hpp"
#include "app/ReviewNudgerLive.hpp"
#include "notch/FirstRunSession.hpp"
#include "app/DownloadsWiring.hpp"
#include "app/SettingsPanelView.hpp"
#include "app/SiblingRecorders.hpp"
#include "app/SettingsWindowWiring.hpp"
#include "app/VaultSyncWiring.hpp"
#include "drop/model/DropDeviceKeys.hpp"
#include "drop/store/DropActivityProvider.hpp"
#include "drop/screens/DropScreen.hpp"
#include "notch/agents/AgentPromptHelpers.hpp"
#include "notch/agents/AgentsScreen.hpp"
#include "notch/agents/DeveloperView.hpp"
#include "platform/Random.hpp"
#include "platform/Http.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "app/HostsWiring.hpp"
#include "features/codehost/CodeHostMonitor.hpp"
#include "tiles/CodeHostingView.hpp"
#include "widgets/dev/AgentsWidget.hpp"
#include "notch/modules/HostsView.hpp"
#include "features/hosts/HostsStore.hpp"
#include "platform/SoundPlayer.hpp"
#include "platform/UserDefaults.hpp"
#include "quorvokit/QuorvoReviewSubmit.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"

namespace {
// The user's full name as the user database keeps it: the first field of its comment.
std::string userFullName() {
  const passwd* pw = ::getpwuid(::getuid());
  if (pw == nullptr || pw->pw_gecos == nullptr) return {};
  std::string gecos = pw->pw_gecos;
  return gecos.substr(0, gecos.find(','));
}
}  // namespace

int main(int argc, char** argv) {
  using namespace halvo;
  // The media adapter is a mode of this program, run as a child of the music.
  if (argc > 1 && std::string_view(argv[1]) == kMediaAdapterFlag)
    return runMediaAdapter(std::vector<std::string>(argv + 2, argv + argc), platform::WorkerPool::shared());
  // The coding agents' hook scripts hand their payloads here to be read as JSON.
  if (argc > 1 && std::string_view(argv[1]) == kHookPayloadFlag)
    return runHookPayload(std::vector<std::string>(argv + 2, argv + argc));
  // A relative HALVO_HOME stands on the working folder; when that cannot be worked out
  // the program does not start rather than write into the user's own folders.
  if (auto settled = platform::Paths::settleHalvoHome(); !settled) {
    platform::Log::error("App", "not starting: " + settled.error().sentence());
    return 1;
  }
  HalvoLogRing::prepareEnvironment();
  const auto paths = platform::Paths::fromEnvironment();
  // Made before the loop and gone after it: work still queued on the loop when it ends
  // may hold the codes vault, whose key store queue finishes its keychain calls then.
  auto keychain = platform::makeKeychainStore(paths);
  app::MainLoop main;
  auto defaults = platform::UserDefaults::standard(paths, main.loop());
  platform::MemoryPasteboard noPasteboard;
  platform::MemoryWorkspace noWorkspace;
  // Drop, started after the launch; declared first so the notches' bay never outlives it.
  std::unique_ptr<DropRunning> drop;
  std::optional<app::Desktop> desktop;

  const std::vector<std::string> arguments(argv, argv + argc);
  auto environment = [](std::string_view key) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(key).c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  // One Halvo per user: a second launch hands its links (or a reopen) to the running one
  // over the session bus and ends. The self-test is a run of its own.
  std::unique_ptr<platform::DBus> sessionBus;
  if (!CodesSelfTest::isRequested(environment, arguments)) {
    if (auto bus = platform::DBus::connect(main.loop(), platform::DBusBusKind::session)) sessionBus = std::move(*bus);
    else platform::Log::line("Halvo: no session bus (" + bus.error().sentence() + "); running without the one-instance check");
    if (sessionBus) {
      const auto claim = claimSingleInstance(main.loop(), *sessionBus, arguments,
                                             [](const std::string& l) { platform::Log::line(l); });
      if (claim == InstanceClaim::forwarded) return 0;
      if (claim == InstanceClaim::forwardFailed) return 1;
      if (claim == InstanceClaim::noBus) sessionBus.reset();
    }
  }

  // The system bus: power profiles for the system flags (GSettings where no portal runs)
  // and sleep and wake from logind, below.
  std::unique_ptr<platform::DBus> systemBus;
  std::string noSystemBus;
  if (auto bus = platform::DBus::connect(main.loop(), platform::DBusBusKind::system)) systemBus = std::move(*bus);
  else noSystemBus = bus.error().sentence();
  platform::GioDesktopSettings desktopSettings;

  std::error_code ec;
  const char* home = std::getenv("HOME");
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  AutostartLoginItems loginItems(AutostartLoginItems::defaultFolder(), executable);
  // The hooks the delegate and the notches call each other through, and the codes card's
  // gate the notches share: one each, owned here.
  ProcessHooks hooks;
  LiveCodesCardGate codesCard{LiveCodesCardGate::Seams{}};
  // The work pool every service here is handed for what it does off the loop.
  platform::WorkerPool& background = platform::WorkerPool::shared();
  // The event sounds, played off the loop; one line says so when none can be played.
  auto sounds = platform::makeCanberraSoundPlayer([](const std::string& line) { platform::Log::line(line); });
  AppDelegate delegate({
      .loop = main.loop(),
      .paths = paths,
      .defaults = *defaults,
      .keychain = *keychain,
      .hooks = hooks,
      .codesCard = codesCard,
      .pasteboard = [&]() -> platform::Pasteboard& {
        return desktop && desktop->display ? desktop->display->pasteboard() : noPasteboard;
      },
      .workspace = [&]() -> platform::Workspace& {
        return desktop && desktop->display ? desktop->display->workspace() : noWorkspace;
      },
      .environment = environment,
      .arguments = arguments,
      .bundleIdentifier = "com.pelk27w.halvo",
      .executable = executable,
      .home = home ? home : "",
      .folderExists = {},
      .startLogCapture = {},
      .loginItems = &loginItems,
      .sessionBus = sessionBus.get(),
      .systemBus = systemBus.get(),
      .desktopSettings = &desktopSettings,
      .sounds = sounds.get(),
      .background = &background,
  });
  // The settings window and its openers; made before the launch so every road finds it.
  SettingsWindowWiring settingsWindow({
      .delegate = &delegate,
      .loop = &main.loop(),
      .defaults = defaults.get(),
      .windows = [&]() -> platform::WindowSystem* {
        return desktop && desktop->display ? &desktop->display->windows() : nullptr;
      },
      .pointer = [&]() -> platform::PointerMonitor* {
        return desktop && desktop->display ? &desktop->display->pointer() : nullptr;
      },
      .pasteboard = [&]() -> platform::Pasteboard* {
        return desktop && desktop->display ? &desktop->display->pasteboard() : nullptr;
      },
      .screen = [&]() -> std::optional<platform::Rect> {
        if (!desktop || !desktop->display) return std::nullopt;
        const auto all = desktop->display->screens().screens();
        if (all.empty()) return std::nullopt;
        return all.front().visibleFrame;
      },
      .pane = nullptr,
      .modes = [&]() -> ModeStore* { return desktop ? desktop->modes.get() : nullptr; },
      .spaces = [&]() -> SpacesStore* { return desktop ? desktop->spaces.get() : nullptr; },
      .runningApps = [&] {
        std::vector<ModeAppEntry> out;
        if (!desktop || !desktop->display) return out;
        for (const auto& app : ModeApps::running([&] { return runningAppCandidates(desktop->display->workspace()); }))
          out.push_back({app.bundle, app.name});
        return out;
      },
  });
  // The account: every request through one HTTP client off the main loop.
  platform::CurlHttp http;
  // The one weather model: the four services' addresses are settings, and the
  // environment's win, so a launch can point them elsewhere and seed nothing.
  auto weather = [&] {
    WeatherService::Sources s;
    s.loop = &main.loop();
    s.http = &http;
    s.work = &background;
    s.defaults = defaults.get();
    s.live = [] { return isLiveApp.load(); };
    s.origins = WeatherOrigins::read(defaults.get(), [](const char* name) { return std::getenv(name); });
    return std::make_shared<WeatherService>(std::move(s));
  }();
  // Every pull-request monitor: the token the settings keep, GitHub's API (a setting the
  // environment overrides, so a test home stays empty), the CI lookups on the pool.
  {
    auto s = std::make_shared<CodeHostServices>();
    s->http = &http;
    s->loop = &main.loop();
    s->workers = &background;
    s->token = [&delegate] { return delegate.integrations().cachedGitHubToken; };
    s->apiBase = CodeHostServices::apiBaseFrom(defaults->stringForKey(std::string(CodeHostServices::kBaseSetting)),
                                               std::getenv(std::string(CodeHostServices::kBaseEnvironment).c_str()),
                                               [](const std::string& l) { platform::Log::line(l); });
    s->isLive = [] { return isLiveApp.load(); };
    CodeHostMonitor::install(std::move(s));
  }
  // The codes' sync engine, made when the codes may sync: its log beside the codes.
  VaultSyncWiring vaultSync({.loop = &main.loop(),
                             .logRoot = paths.applicationSupport() / "Codes",
                             .http = &http,
                             .session = [&] { return delegate.keychain().readString(kAccountSessionItem); },
                             .log = [](const std::string& l) { platform::Log::line(l); },
                             .defaults = defaults.get()});
  delegate.makeVaultSync = [&](const VaultAccount& account, CodesVault& vault) { return vaultSync.make(account, vault); };
  {
    AccountSignInDependencies account;
    account.http = &http;
    account.keychain.readString = [&](std::string_view item) { return delegate.keychain().readString(item); };
    account.keychain.write = [&](std::string_view value, std::string_view item) {
      return delegate.keychain().write(value, item).kind != Keychain::WriteResult::Kind::failed;
    };
    account.installedWithHomebrew = [&] {
      return InstallFacts::installSource(*defaults) == InstallFacts::Source::homebrew;
    };
    account.origins = AccountOrigins::fromEnvironment([](const std::string& l) { platform::Log::line(l); });
    account.openURL = [&](const std::string& url) {
      return (desktop && desktop->display ? desktop->display->workspace() : noWorkspace).open(url);
    };
    AccountSignIn::shared().configure(std::move(account), main.loop(), *keychain,
                                      delegate.keychain().service());
  }
  // The team's settings: fetched from the account service with the session, cached under
  // Application Support/Halvo/team.
  delegate.team = std::make_shared<TeamConfigStore>(TeamStoreEnvironment{
      .http = &http,
      .loop = &main.loop(),
      .session = [&] { return delegate.keychain().readString(kAccountSessionItem); },
      .account = [&] { return delegate.keychain().readString(kAccountEmailItem); },
      .directory = paths.applicationSupport() / "team",
      .defaults = defaults.get(),
      .base = AccountSignIn::shared().origins().service,
      .log = [](const std::string& l) { platform::Log::line(l); }});
  // A sign-in return: the flow always gets the link; only when a sign-in of this app
  // waits for exactly it does the notch under the pointer open to show the result,
  // closing again 12 s after the flow finished. Only a waiting sign-in's own return is
  // ever exchanged.
  delegate.handleSignInReturn = [&](const std::string& url) {
    auto flow = AccountSignIn::shared().signInFlow();
    std::shared_ptr<NotchViewModel> opened;
    if (flow->accepts(url) && delegate.viewModelUnderPointer) {
      opened = delegate.viewModelUnderPointer();
      if (opened) opened->open(std::nullopt);
    }
    platform::spawn(main.loop(), [](std::shared_ptr<quorvo::QuorvoSignInFlow> signIn, std::string link,
                                    std::shared_ptr<NotchViewModel> shown) -> platform::Task<void> {
      (void)co_await signIn->handleCallback(link);
      if (shown) shown->scheduleClose(12);
    }(flow, url, opened));
  };
  // The account section's store, shown by the settings window's Account section.
  auto accountLive = AccountLive::make(
      AccountSignIn::shared().origins(),
      {[&](std::string_view item) { return delegate.keychain().readString(item); },
       [&](std::string_view value, std::string_view item) {
         return delegate.keychain().write(value, item).kind != Keychain::WriteResult::Kind::failed;
       }},
      http, *defaults, liveOwnerAuthentication(), [&] { return delegate.secretPasteboard(); },
      [&] { return main.loop().clock().wallNow(); });
  delegate.settingsAccount = {&AccountSignIn::shared(), accountLive.security, AccountSignIn::shared().origins(), &main.loop()};
  // Reports to the developers, over the account's session.
  FeedbackWiring feedback({.loop = &main.loop(),
                           .http = &http,
                           .folder = paths.applicationSupport() / "Feedback",
                           .account = &AccountSignIn::shared(),
                           .session = [&] { return delegate.keychain().readString(kAccountSessionItem); },
                           .diagnostics = [&] { return delegate.feedbackDiagnostics(); },
                           .pasteboard = [&]() -> platform::Pasteboard* {
                             return desktop && desktop->display ? &desktop->display->pasteboard() : nullptr;
                           },
                           .open = [&](const std::string& url) {
                             return (desktop && desktop->display ? desktop->display->workspace() : noWorkspace).open(url);
                           },
                           .sessionBus = sessionBus.get(),
                           .work = &background,
                           .supportAddressSetting = [&] { return defaults->stringForKey(kFeedbackSupportAddressKey); }});
  delegate.feedback = feedback.model();
  // The form's picture of the notch, from the notch's own frame.
  FeedbackCaptureWiring feedbackCapture(
      {.loop = &main.loop(),
       .windows = [&]() -> platform::WindowSystem* { return desktop && desktop->display ? &desktop->display->windows() : nullptr; },
       .screen = [&]() -> std::optional<platform::Rect> {
         if (!desktop || !desktop->display) return std::nullopt;
         const auto all = desktop->display->screens().screens();
         if (all.empty()) return std::nullopt;
         return all.front().visibleFrame;
       },
       .settingsWindow = [&] { return settingsWindow.controller(); },
       .notch = [&]() -> NotchWindow* {
         if (!desktop || !desktop->notches) return nullptr;
         auto c = desktop->notches->openController();
         if (!c && desktop->display) c = desktop->notches->controller(desktop->display->pointer().location());
         if (!c && !desktop->notches->controllers().empty()) c = desktop->notches->controllers().front();
         return c ? c->window() : nullptr;
       }});
  delegate.feedbackNotchCapture = feedbackCapture.capture();
  // The how-found answer goes to the feedback service with the account's session.
  delegate.sendHowFound = [&](const std::string& id, const std::string& answer, const std::optional<std::string>& detail,
                              const std::string& session, std::function<void(bool)> done) {
    FeedbackApi api{AccountSignIn::shared().origins()};
    http.send(api.howFound(id, answer, detail, session), main.loop(), [done = std::move(done)](platform::HttpResult r) {
      done(r && r->status >= 200 && r->status < 300);
    });
  };
  // The review nudge opens the notch on the review card while the notch is closed and
  // nothing else claims it.
  ReviewNudgerLive::Checks reviewChecks;
  reviewChecks.mayAsk = [&] {
    auto activities = delegate.liveActivities();
    return !FirstRunSession::shared()->isInProgress() && !(activities && activities->currentActivity());
  };
  reviewChecks.panelClosed = [&] {
    if (!desktop || !desktop->notches) return false;
    for (const auto& vm : desktop->notches->allViewModels()())
      if (vm->state() != NotchViewModel::PanelState::closed) return false;
    return true;
  };
  reviewChecks.openCard = [&] {
    if (!desktop || !desktop->notches) return;
    if (auto vm = desktop->notches->viewModelUnderPointer()()) vm->openReviewCard();
  };
  auto reviewNudger = std::make_shared<ReviewNudgerLive>(sharedReviewAsk(defaults.get()), std::move(reviewChecks));
  reviewNudger->start(main.loop());
  // Each showing of the review card sends over the account's session, to the account's service.
  auto reviewModel = [&]() -> std::shared_ptr<QuorvoReviewCardModel> {
    const AccountOrigins origins = AccountSignIn::shared().origins();
    const QuorvoReviewSite site{origins.siteDomain(), std::string(AppDelegate::kSupportAddress)};
    auto submit = ReviewCard::submit(
        origins.service, [&] { return delegate.keychain().readString(kAccountSessionItem); },
        [] { return AccountSignIn::shared().accountEmail(); }, http, site);
    return std::make_shared<QuorvoReviewCardModel>(QuorvoApp::halvo, sharedReviewAsk(defaults.get()),
                                                   ReviewCard::firstName(userFullName()), std::move(submit), site);
  };
  // The SSH hosts every notch's hosts tile, page and screen read.
  HostsWiring hosts({.loop = main.loop(),
                     .defaults = *defaults,
                     .supportFolder = paths.applicationSupport(),
                     .home = platform::Paths::homeFolder(),
                     .keychain = [&]() -> Keychain& { return delegate.keychain(); },
                     .secretPasteboard = [&] { return delegate.secretPasteboard(); },
                     .pasteboard = [&]() -> platform::Pasteboard& {
                       return desktop && desktop->display ? desktop->display->pasteboard() : noPasteboard;
                     },
                     .workspace = [&]() -> platform::Workspace* {
                       return desktop && desktop->display ? &desktop->display->workspace() : nullptr;
                     },
                     .isLive = [] { return isLiveApp.load(); }});
  platform::Subscription unlocks, delegateHooks, shelfShots;
  // The volume and brightness keys and the music: the sound server's level and outputs.
  auto audio = makeSoundOutput(main.loop(), background);
  // The camera check, one for the process, over this machine's cameras and sound inputs;
  // gone before the sound output it reads.
  CameraCheck::installShared(makeLiveCameraCheck(*defaults, *audio, main.loop()).engine);
  std::shared_ptr<void> cameraCheckGone(nullptr, [](void*) { CameraCheck::installShared(nullptr); });
  std::unique_ptr<MusicWiring> music;
  std::shared_ptr<SettingsServices> panelServices;
  // Cloud: wired once the codes vault is starting, unwired at quit.
  std::unique_ptr<CloudServices> cloud;
  // The Drop screen's live part, made when the screen is first shown, and the desktop's
  // file chooser its cards send through (the same panels as the codes feature's).
  std::shared_ptr<DropScreenLive> dropScreen;
  std::shared_ptr<LiveCodesDesktopFiles> dropFiles;
  delegate.dropStore = [&drop]() -> DropStore* { return drop ? drop->store.get() : nullptr; };
  delegate.copilotStore = [&desktop]() -> CopilotStore* { return desktop ? desktop->copilot.get() : nullptr; };
  delegate.cloudStore = [&cloud]() -> CloudStore* { return cloud ? &cloud->store() : nullptr; };
  delegate.cloudExportCenter = [&cloud]() -> CloudExportCenter* { return cloud ? &cloud->exportCenter() : nullptr; };
  delegate.hooks[LaunchStep::windowManager] = [&] {
    music = std::make_unique<MusicWiring>(MusicWiring::Services{.loop = &main.loop(),
                                                                .pool = &background,
                                                                .session = sessionBus.get(),
                                                                .audio = audio.get(),
                                                                .http = &http,
                                                                .settings = delegate.settings(),
                                                                .activities = delegate.liveActivities()});
    app::DesktopServices services;
    services.music = [&](NotchServices& s) { music->addTo(s); };
    services.meetings = delegate.meetings();
    services.reminders = delegate.reminders();
    services.quickNotes = delegate.quickNotes();
    services.notesMirror = delegate.notesMirror();
    services.notesMirrorFolder = [settings = delegate.settings()]() -> std::optional<std::filesystem::path> {
      if (!settings || !settings->wrapped(Settings::notesMirrorEnabled)) return std::nullopt;
      const auto folder = settings->wrapped(Settings::notesMirrorFolder);
      if (folder.empty()) return std::nullopt;
      return std::filesystem::path(folder);
    };
    services.jotMode = delegate.jotMode();
    services.shortcuts = delegate.shortcutBook();
    services.clipboardFocus = delegate.clipboardFocus();
    services.screen = [&](WidgetKind kind) -> std::optional<ui::View> {
      if (kind == WidgetKind::cloud && cloud) return ui::View(CloudScreenPage{cloud->screenLive()});
      if (kind == WidgetKind::hosts) return hosts.screen();
      if (kind == WidgetKind::prs)
        return ui::View(CodeHostingView{delegate.viewModelUnderPointer ? delegate.viewModelUnderPointer() : nullptr, nullptr})
            .env(devenv::devActs, hosts.devActs());
      if (kind == WidgetKind::agents && delegate.agents()) {
        AgentsScreenSeams seams;
        seams.storedBool = [&](const std::string& key) { return delegate.settings()->storedBool(key); };
        seams.openAgentSettings = [&] { delegate.openSettingsFromLink("agents"); };
        seams.closeScreen = [&] {
          if (auto vm = delegate.viewModelUnderPointer ? delegate.viewModelUnderPointer() : nullptr) vm->closeScreen();
        };
        seams.say = [](const std::string& line) { platform::Log::line(line); };
        return ui::View(AgentsScreen{delegate.agents()->sharedMonitor(), std::move(seams)})
            .env(devenv::devActs, hosts.devActs());
      }
      if (kind == WidgetKind::weather) return ui::View(WeatherScreen{weather, &main.loop()});
      if (kind == WidgetKind::drop && drop && drop->store) {
        if (!dropFiles) {
          LiveCodesDesktopFiles::Deps files;
          files.loop = &main.loop();
          files.bus = sessionBus.get();
          files.work = &background;
          files.log = [](const std::string& l) { platform::Log::line(l); };
          files.parentWindow = [] { return codesPortalParent(codesPanelWindowHook() ? codesPanelWindowHook()() : std::nullopt); };
          files.logName = "Halvo Drop";
          dropFiles = std::make_shared<LiveCodesDesktopFiles>(std::move(files));
        }
        if (!dropScreen)
          dropScreen = std::make_shared<DropScreenLive>(DropScreenLive::Deps{
              .store = drop->store.get(),
              .loop = &main.loop(),
              .now = {},
              .defaults = defaults.get(),
              .openURL = [&](const std::string& url) {
                return (desktop && desktop->display ? desktop->display->workspace() : noWorkspace).open(url);
              },
              .log = [](const std::string& l) { platform::Log::line(l); },
              .signIn = AccountSignIn::shared().signInFlow(),
              .openSettings = [&](const std::string& section) { delegate.openSettingsFromLink(section); },
              .reveal = [&](const std::string& file) {
                if (drop && drop->desktop) drop->desktop->reveal(file);
              },
              .openWiFiSettings = [&] {
                if (drop && drop->desktop) drop->desktop->openWiFiSettings();
              },
              .openDownloads = [&] {
                if (drop && drop->desktop) drop->desktop->open(std::string(kDropStorageSettingsURL));
              },
              // The screen shows in the open panel: its notch's width, none while no panel is open.
              .notchWidth = [&] {
                auto c = desktop && desktop->notches ? desktop->notches->openController() : nullptr;
                return c ? c->vm()->geometry().notchWidth : std::numeric_limits<double>::quiet_NaN();
              },
              // The open notch stays open while the chooser is up, as for one of its menus.
              .chooseFiles = [&, files = std::weak_ptr<LiveCodesDesktopFiles>(dropFiles)](
                                 DropFileAsk ask, std::function<void(std::vector<std::filesystem::path>)> done) {
                auto f = files.lock();
                if (!f) return done({});
                auto c = desktop && desktop->notches ? desktop->notches->openController() : nullptr;
                std::shared_ptr<NotchViewModel> vm = c ? c->vm() : nullptr;
                const bool pinned = vm && vm->pinnedOpen.peek();
                if (vm) vm->pinnedOpen.set(true);
                f->chooseFiles(ask.title, ask.accept, [vm, pinned, done](std::vector<std::filesystem::path> chosen) {
                  if (vm) vm->pinnedOpen.set(pinned);
                  done(std::move(chosen));
                });
              }});
        return ui::View(DropScreenPage{dropScreen});
      }
      return music->screen(kind);
    };
    services.moduleBody = [&](NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
      if (tab == NotchTab::weather) return ui::View(WeatherView{weather, &main.loop()});
      if (tab == NotchTab::settings) {
        // One bundle for every notch's settings panel, made on its first showing.
        if (!panelServices) panelServices = std::make_shared<SettingsServices>(delegate.makeSettingsServices());
        return ui::View(SettingsPanelView{vm, panelServices});
      }
      if (tab == NotchTab::developer && delegate.agents()) {
        // The same bundle as the settings panel's: one switch for answering on the notch.
        if (!panelServices) panelServices = std::make_shared<SettingsServices>(delegate.makeSettingsServices());
        const auto agentPaths = delegate.agents()->monitor().paths();
        DeveloperSeams seams;
        seams.readAnswering = [&defaults, agentPaths] {
          if (const auto stored = defaults->boolForKey("answerPromptsOnNotch")) return *stored;
          const bool installed = isZeruziApprovalHookInstalled(agentPaths);
          defaults->set("answerPromptsOnNotch", installed);
          return installed;
        };
        seams.setAnswering = [services = panelServices](bool on) {
          return services->actions.setAgentPrompts ? services->actions.setAgentPrompts(on) : AgentPromptSwitch::Outcome::failed;
        };
        seams.codexPresent = [agentPaths] { return isCodexPresent(agentPaths); };
        seams.copilotPresent = [agentPaths] { return CopilotCLIHook::isPresent(agentPaths); };
        seams.openAccessibilitySettings = [] { openAccessibilitySettings(); };
        return ui::View(DeveloperView{delegate.agents()->sharedMonitor(), std::move(seams)}).env(devenv::devActs, hosts.devActs());
      }
      if (tab == NotchTab::codeHosting) return ui::View(CodeHostingView{vm, nullptr}).env(devenv::devActs, hosts.devActs());
      if (tab == NotchTab::hosts)
        return ui::View(HostsView{hosts.store(), [&](const std::filesystem::path& config) {
                                    if (desktop && desktop->display) (void)desktop->display->workspace().open(config.string());
                                  }});
      return music->moduleBody(tab, vm);
    };
    services.audio = audio.get();
    services.systemBus = systemBus.get();
    services.sessionBus = sessionBus.get();
    services.musicManager = [&] { return music ? music->manager() : nullptr; };
    services.musicReading = [&] { return music ? app::musicReadingOf(*music->manager()) : PeekReading::MusicState{}; };
    services.tileFace = [&](NotchTab tab, TileSize size, const std::shared_ptr<NotchViewModel>& vm) {
      return music->tileFace(tab, size, vm);
    };
    services.settings = delegate.settings();
    services.activities = delegate.liveActivities();
    services.updater = &delegate.updater();
    services.agents = delegate.agents();
    services.reduceMotion = [&delegate] { return delegate.systemFlags() && delegate.systemFlags()->reduceMotion(); };
    services.passwordsModel = [&delegate] { return delegate.passwordsModel(); };
    services.passwordsWidget = [&delegate] { return delegate.passwordsWidget(); };
    services.todoFocus = delegate.todoJotFocus();
    services.openTodoField = [&delegate] { delegate.jot()->present(JotPresenter::Destination::todo); };
    services.codesModel = [&delegate] { return delegate.codesModel(); };
    services.background = &background;
    services.quit = [&] { main.requestQuit(); };
    services.sounds = sounds.get();
    services.weather = weather;
    services.hosts = hosts.store();
    services.withDevActs = [&](const ui::View& face) {
      return face.env(devenv::devActs, hosts.devActs())
          .env(agentsenv::storedBool, std::function<std::optional<bool>(const std::string&)>(
                                          [&](const std::string& key) { return delegate.settings()->storedBool(key); }));
    };
    services.pairingPrompt = [&delegate] { return delegate.pairingPrompt(); };
    services.passwordsFirstRun = delegate.passwordsFirstRun();
    services.howFound = delegate.howFound();
    services.reviewAsk = sharedReviewAsk(defaults.get());
    services.reviewNudger = reviewNudger;
    services.reviewModel = reviewModel;
    services.cloud = [&cloud]() -> CloudStore* { return cloud ? &cloud->store() : nullptr; };
    services.drop = [&drop]() -> DropStore* { return drop ? drop->store.get() : nullptr; };
    services.cloudScreen = [&cloud]() -> std::shared_ptr<CloudScreenLive> { return cloud ? cloud->screenLive() : nullptr; };
    services.noteConnectedDisplays = [&](const std::vector<DisplayInfo>& displays) {
      if (delegate.settings()) delegate.settings()->noteConnectedScreens(displays);
    };
    auto opened = app::openDesktop(main.loop(), *defaults, codesCard, std::move(services));
    if (opened) desktop = std::move(*opened);
    else platform::Log::error("App", opened.error().sentence() + " (no panels are shown)");
    if (desktop) delegateHooks = app::connectDelegate(*desktop, delegate);
    if (auto batteries = desktop ? desktop->deviceBatteries : nullptr) {
      delegate.sleepHooks.push_back([batteries] { batteries->stop(); });
      delegate.wakeHooks.push_back([batteries] { batteries->start(); });
      delegate.quitHooks[QuitStep::deviceBattery] = QuitSequence::now([batteries] { batteries->stop(); });
    }
    if (auto focus = desktop ? desktop->focusActivity : nullptr) {
      // A part that ended while the machine slept ends at wake.
      delegate.wakeHooks.push_back([focus] { focus->wake(); });
    }
    if (desktop && desktop->capture) {
      // The screenshot shortcut takes the whole screen; the shelf's Region picks a window.
      std::weak_ptr<app::CaptureService> capture = desktop->capture;
      delegate.takeScreenshot = [capture] {
        if (auto c = capture.lock()) {
          c->problem.set(std::nullopt);
          c->takeScreenshot(false);
        }
      };
      // A recording running at quit finishes its movie.
      delegate.quitHooks[QuitStep::screenRecording] = QuitSequence::now([capture] {
        if (auto c = capture.lock()) c->stopRecording();
      });
    }
    if (desktop && desktop->shelf) {
      // A screenshot on the shelf flashes on the notch, and closed notches open on the Shelf.
      shelfShots = desktop->shelf->screenshotEvent.connect(
          [&](const ShelfManager::Picture& picture) { delegate.screenshots.emit(app::screenshotThumbnail(picture)); });
      desktop->shelf->onCaptureIngested = [&] {
        if (!desktop || !desktop->notches) return;
        std::vector<std::shared_ptr<NotchViewModel>> panels;
        for (const auto& c : desktop->notches->controllers()) panels.push_back(c->vm());
        app::pointClosedNotchesAtShelf(panels);
      };
    }
    if (desktop && desktop->notches) {
      settingsWindow.connectNotches(*desktop->notches);
      delegate.viewModelUnderPointer = desktop->notches->viewModelUnderPointer();
      delegate.anyPanelVisible = [&] { return desktop && desktop->notches && desktop->notches->anyPanelVisible(); };
      delegate.placeIfCoverageChanged = [&] {
        if (desktop && desktop->notches) desktop->notches->placeIfCoverageChanged();
      };
      delegate.openViewModel = [&]() -> std::shared_ptr<NotchViewModel> {
        auto c = desktop && desktop->notches ? desktop->notches->openController() : nullptr;
        return c ? c->vm() : nullptr;
      };
    }
    // The codes read their vault again when the screen unlocks after a locked keychain.
    if (desktop && desktop->display)
      unlocks = desktop->display->workspace().screenUnlocked().connect([&] { delegate.screenUnlocks().emit(); });
  };
  // The tour's coach window, once the notches are placed.
  delegate.hooks[LaunchStep::tourWiring] = [&] {
    TourSession::shared()->attach(
        *defaults, [&] { return main.loop().clock().wallNow(); }, [](const std::string& l) { platform::Log::line(l); });
    if (!desktop) return;
    app::wireTour(*desktop, main.loop(),
                  app::TourWiringGiven{.defaults = *defaults,
                                       .settings = delegate.settings(),
                                       .loginItems = &loginItems,
                                       .applicationSupport = paths.applicationSupport(),
                                       .executable = executable,
                                       .approvalHookInstalled = [&] {
                                         return delegate.agents() && isZeruziApprovalHookInstalled(delegate.agents()->paths());
                                       }});
    if (!desktop->tour) return;
    // The launch's tour decision: hand over from the first run, or settle a quit mid-tour.
    auto kindUnderPointer = [&] {
      auto c = desktop && desktop->notches && desktop->display
                   ? desktop->notches->controller(desktop->display->pointer().location())
                   : nullptr;
      return c ? displayKindOf(*c) : DisplayKind::notched;
    };
    delegate.tourOutcomes.resumeAfterLaunch = [kindUnderPointer] { TourSession::shared()->resumeAfterLaunch(kindUnderPointer()); };
    delegate.tourOutcomes.offerAfterFirstRun = [kindUnderPointer] { (void)TourSession::shared()->offerAfterFirstRun(kindUnderPointer()); };
    delegate.tourOutcomes.skipToYoureSet = [kindUnderPointer](const std::string& reason) {
      (void)TourSession::shared()->youreSetAfterFirstRun(kindUnderPointer(), reason);
    };
  };
  // The agents' waiting questions pause the tour; the monitor exists from here on.
  delegate.hooks[LaunchStep::statusItem] = [&] {
    if (desktop && desktop->tour && delegate.agents())
      if (auto monitor = delegate.agents()->sharedMonitor())
        desktop->tour->watchAgents(delegate.agents()->pendingEmptyChanged(), monitor->pending().empty());
  };
  delegate.screenCapture = [&]() -> platform::ScreenCapture* {
    return desktop && desktop->display ? &desktop->display->screenCapture() : nullptr;
  };
  delegate.windowPicker = [&]() -> platform::WindowPicker* {
    return desktop && desktop->display ? &desktop->display->windowPicker() : nullptr;
  };
  delegate.closeOpenPanels = [&] {
    if (!desktop || !desktop->notches) return;
    for (const auto& c : desktop->notches->controllers())
      if (c->vm()->state() == NotchViewModel::PanelState::open) c->vm()->close();
  };
  // Quitting asks the delegate first (the codes file may still be saving), then runs the
  // tear-down on the loop, then ends the loop.
  main.shouldQuit = [&] {
    delegate.terminate([&] { main.quitNow(); });
    return false;
  };
  delegate.quit = [&] { main.requestQuit(); };
  delegate.hotKeys = [&]() -> platform::HotKeys* {
    return desktop && desktop->display ? &desktop->display->hotKeys() : nullptr;
  };
  delegate.keyPoster = [&]() -> platform::KeyPoster* {
    return desktop && desktop->display ? &desktop->display->keyPoster() : nullptr;
  };
  delegate.screensNow = [&]() -> std::vector<platform::Screen> {
    return desktop && desktop->display ? desktop->display->screens().screens() : std::vector<platform::Screen>{};
  };
  delegate.windowSystem = [&]() -> platform::WindowSystem* {
    return desktop && desktop->display ? &desktop->display->windows() : nullptr;
  };
  // The jot panel opens on the screen under the pointer.
  delegate.makeJotSurface = [&](JotPresenter& presenter) -> std::unique_ptr<JotPresenter::Surface> {
    if (!desktop || !desktop->display) return nullptr;
    auto& d = *desktop->display;
    const bool reduce = delegate.systemFlags() && delegate.systemFlags()->reduceMotion();
    return app::makeJotWindow(d.windows(), d.screens(), d.pointer(), main.loop(), *delegate.settings(),
                              reduce, presenter, delegate.shortcutBook());
  };
  // The first screen with a (simulated) notch, else the main one.
  delegate.notchedScreen = [&]() -> std::optional<platform::Rect> {
    if (!desktop || !desktop->display) return std::nullopt;
    const auto all = desktop->display->screens().screens();
    for (const auto& s : all)
      if (s.safeAreaInsets.top > 0) return s.frame;
    if (all.empty()) return std::nullopt;
    return all.front().frame;
  };
  delegate.screenCoordinates = [&]() -> std::optional<platform::ScreenCoordinates> {
    if (!desktop || !desktop->display) return std::nullopt;
    return desktop->display->screens().coordinates();
  };
  // The clipboard history reads its list, then watches the pasteboard while it is on.
  delegate.hooks[LaunchStep::clipboard] = [&] {
    if (!desktop || !desktop->clipboard) return;
    auto settings = delegate.settings();
    desktop->clipboard->start(settings ? &settings->objectWillChange() : nullptr);
  };
  // The notifications mirror follows the setting, now and at every change.
  platform::Subscription mirrorSetting;
  auto syncMirror = [&] {
    auto settings = delegate.settings();
    if (!desktop || !desktop->notificationFollow || !settings) return;
    if (settings->wrapped(Settings::mirrorNotifications)) desktop->notificationFollow->start();
    else desktop->notificationFollow->stop();
  };
  delegate.hooks[LaunchStep::notificationMirror] = [&] {
    syncMirror();
    if (auto settings = delegate.settings())
      mirrorSetting = settings->objectWillChange().connect([&] { main.loop().post(syncMirror); });
  };
  delegate.quitHooks[QuitStep::notificationMirror] = QuitSequence::now([&] {
    if (desktop && desktop->notificationFollow) desktop->notificationFollow->stop();
  });
  delegate.enforceClipboardLimit = [&] {
    if (desktop && desktop->clipboard) desktop->clipboard->enforceLimit();
  };
  delegate.quitHooks[QuitStep::clipboard] = QuitSequence::now([&] {
    if (desktop && desktop->clipboard) desktop->clipboard->saveNow();
  });
  // The shelf starts once: its list, then its watch of the settings.
  delegate.hooks[LaunchStep::shelf] = [&] {
    auto shelf = desktop ? desktop->shelf : nullptr;
    if (!shelf || shelf->started) return;
    shelf->started = true;
    shelf->restore();
    // No desktop names where screenshots are saved: its Pictures/Screenshots, else Pictures.
    const auto pictures = platform::Paths::userPictures();
    std::error_code noFolder;
    shelf->startScreenshotWatch(main.loop(), std::filesystem::is_directory(pictures / "Screenshots", noFolder)
                                                 ? pictures / "Screenshots"
                                                 : pictures);
    if (auto settings = delegate.settings()) shelf->watchSettings(settings->objectWillChange());
  };
  // Files dropped on the notch wait beside it; its open action opens the Shelf page of the
  // notch under the pointer.
  std::shared_ptr<ShelfActivity> shelfActivity;
  delegate.hooks[LaunchStep::shelfActivity] = [&] {
    auto shelf = desktop ? desktop->shelf : nullptr;
    if (!shelf || shelfActivity) return;
    shelfActivity = ShelfActivity::make(shelf, delegate.liveActivities(), [&](NotchTab tab) {
      auto vm = delegate.viewModelUnderPointer ? delegate.viewModelUnderPointer() : nullptr;
      if (vm) vm->open(tab);
    });
    auto* loop = &main.loop();
    shelfActivity->later = [loop](double seconds, std::function<void()> work) {
      return loop->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                         std::move(work));
    };
    shelfActivity->start();
  };
  delegate.quitHooks[QuitStep::shelf] = QuitSequence::now([&] {
    if (desktop && desktop->shelf) desktop->shelf->saveNow();
  });
  delegate.hooks[LaunchStep::music] = [&] {
    if (music) music->start();
  };
  delegate.quitHooks[QuitStep::music] = QuitSequence::now([&] {
    if (music) music->stop();
  });
  // The downloads watcher, made and started when the launch reaches it; sleep and quit stop it.
  std::shared_ptr<DownloadManager> downloads;
  delegate.hooks[LaunchStep::downloads] = [&] {
    downloads = wireDownloads({.loop = &main.loop(),
                               .background = &background,
                               .defaults = defaults.get(),
                               .folder = paths.downloads(),
                               .coordinator = delegate.liveActivities(),
                               .sessionBus = sessionBus.get(),
                               .open = [&](const std::string& url) {
                                 return (desktop && desktop->display ? desktop->display->workspace() : noWorkspace).open(url);
                               },
                               .isFreshInstall = [&] { return InstallFacts::isFreshInstall(*defaults); },
                               .log = [](const std::string& l) { platform::Log::line(l); }});
    downloads->start();
    delegate.sleepHooks.push_back([&] {
      if (downloads) downloads->stop();
    });
    delegate.wakeHooks.push_back([&] {
      if (downloads) downloads->start();
    });
  };
  delegate.quitHooks[QuitStep::downloads] = QuitSequence::now([&] {
    if (downloads) downloads->stop();
  });
  // The recorders: Vidlo's monitor, then Parlo's, then the meetings' auto-record over it.
  delegate.hooks[LaunchStep::siblings] = [&] {
    if (desktop && desktop->vidloRec) desktop->vidloRec->start();
    if (desktop && desktop->parloRec) desktop->parloRec->start();
  };
  std::shared_ptr<ParloAutoRecord> parloAuto;
  platform::Subscription autoRecordSetting;
  delegate.hooks[LaunchStep::parloAuto] = [&] {
    if (!desktop || !desktop->parloRec || parloAuto) return;
    parloAuto = app::makeParloAutoRecord(desktop->parloRec, delegate.liveActivities(), delegate.meetings(), *defaults,
                                         main.loop());
    parloAuto->start();
    *desktop->parloAuto = parloAuto;
    if (auto settings = delegate.settings())
      autoRecordSetting = settings->objectWillChange().connect([&] {
        main.loop().post([&] {
          if (parloAuto) parloAuto->settingChanged();
        });
      });
  };
  delegate.quitHooks[QuitStep::meetingAutoRecord] = QuitSequence::now([&] {
    if (parloAuto) parloAuto->stop();
  });
  // Notes the siblings send land at the top of the quick notes.
  std::shared_ptr<QuorvoNotesInbox> notesInbox;
  delegate.hooks[LaunchStep::notesInbox] = [&] {
    if (!sessionBus || notesInbox) return;
    notesInbox = std::make_shared<QuorvoNotesInbox>(delegate.quickNotes());
    QuorvoBus bus(*sessionBus);
    notesInbox->start(bus, main.loop(), [&] {
      return std::chrono::duration<double>(main.loop().clock().wallNow().time_since_epoch()).count();
    });
  };
  // The HUD's volume watch: the sound server's events, the level read off the main loop.
  delegate.makeVolumeSource = [&] { return platform::makePulseVolumeWatch(main.loop()); };
  // The charger flashes: UPower's display device on the system bus.
  delegate.makeBatterySource = [&]() -> std::unique_ptr<platform::BatterySource> {
    return systemBus ? platform::upowerBatterySource(*systemBus) : nullptr;
  };
  delegate.readVolume = [&](std::function<void(std::optional<platform::AudioLevel>)> done) {
    audio->readLevel(std::move(done));
  };
  // Keep-awake: logind's idle hold while "keepAwake" is on; the delegate sets it at launch
  // and after each settings change, and a refusal is asked again then.
  auto idleInhibitor = platform::makeLogindIdleInhibitor(systemBus.get(), sessionBus.get());
  controls::KeepAwake keepAwake(*idleInhibitor, [](const std::string& l) { platform::Log::line(l); });
  delegate.keepAwake = [&](bool on) { keepAwake.set(on); };
  delegate.quitHooks[QuitStep::keepAwake] = QuitSequence::now([&] {
    delegate.keepAwake = nullptr;
    keepAwake.set(false);
  });
  // The keys come from the desktop once it is open; until then (or without one) none.
  // The sound server's questions block, so the keys' steps run on a queue of their own.
  platform::SerialQueue mediaKeyWork("halvo.media-keys");
  auto backlight = platform::makeLogindBacklight(systemBus.get());
  MediaKeyInterceptor mediaKeys(main.loop(), mediaKeyWork, *audio, *backlight,
                                [](const std::string& l) { platform::Log::line(l); });
  delegate.hooks[LaunchStep::mediaKeys] = [&] {
    mediaKeys.onVolume = [&](bool muted, float level) { return delegate.volumeKey(muted, level); };
    mediaKeys.onBrightness = [&](float level) { return delegate.brightnessKey(level); };
    if (desktop && desktop->display) mediaKeys.attach(&desktop->display->mediaKeys());
    if (delegate.settings()->replaceSystemHUD()) mediaKeys.start();
    delegate.replaceSystemHUD = [&](bool on) { on ? mediaKeys.start() : mediaKeys.stop(); };
    delegate.mediaKeysFellBack = [&] { return mediaKeys.fellBack(); };
  };
  delegate.quitHooks[QuitStep::mediaKeys] = QuitSequence::now([&] {
    delegate.replaceSystemHUD = nullptr;
    delegate.mediaKeysFellBack = nullptr;
    mediaKeys.stop();
    mediaKeys.attach(nullptr);
  });
  // The services' start block: Drop, then Cloud, then Cloud's browser approvals, which are
  // heard through Drop's hints.
  delegate.serviceStarts[ServiceStart::cloud] = [&] {
    cloud = CloudServices::wire({.loop = &main.loop(), .pool = &background, .paths = &paths, .defaults = defaults.get(), .http = &http,
                                 .partHttp = [] { return std::unique_ptr<platform::Http>(std::make_unique<platform::CurlHttp>()); },
                                 .session = [&] { return delegate.keychain().readString(kAccountSessionItem); },
                                 .vault = [&] { return delegate.codesStore ? delegate.codesStore() : nullptr; },
                                 .recoveryPublicKey = [&] { return CloudServices::syncedRecoveryKey(delegate.codesLaunch()); },
                                 .coordinator = delegate.liveActivities(),
                                 .accountEmails = &AccountSignIn::shared().accountEmailValues(),
                                 .log = [](const std::string& l) { platform::Log::line(l); },
                                 .openURL = [&](const std::string& url) {
                                   return (desktop && desktop->display ? desktop->display->workspace() : noWorkspace).open(url);
                                 },
                                 .sessionBus = sessionBus.get(),
                                 .homeFolder = home ? std::string(home) : std::string(),
                                 .deviceId = [&]() -> std::optional<std::string> {
                                   auto device = DropDeviceKeys::loadOrCreate(*keychain, delegate.keychain().service(),
                                                                              [](std::size_t n) { return platform::randomBytes(n); });
                                   if (!device) return std::nullopt;
                                   return device->idText();
                                 },
                                 .confirm = [&](ConfirmAction action, std::string reason) {
                                   return accountLive.confirm->confirm(action, std::move(reason));
                                 },
                                 .openCloudSettings = [&] { delegate.openSettingsFromLink("cloud"); },
                                 .copyText = [&](const std::string& text) {
                                   if (desktop && desktop->display) desktop->display->pasteboard().setString(text);
                                 }});
    if (!delegate.presentCloudExport) delegate.presentCloudExport = [&] {
      if (cloud) cloud->presentExportSheet();
    };
  };
  delegate.quitHooks[QuitStep::cloud] = QuitSequence::now([&] { cloud.reset(); });
  delegate.quitHooks[QuitStep::tourCoach] = QuitSequence::now([&] {
    if (desktop && desktop->tour) desktop->tour.reset();
  });
  // The running instance's application object: a reopen, or links opened elsewhere.
  std::optional<ApplicationObject> applicationObject;
  if (sessionBus)
    applicationObject.emplace(*sessionBus, ApplicationObject::Actions{
                                               .activate = [&] { (void)delegate.applicationShouldHandleReopen(); },
                                               .open = [&](std::vector<std::string> urls) {
                                                 delegate.applicationOpenURLs(urls);
                                               },
                                           });
  // Sleep and wake from logind: PrepareForSleep true before, false after.
  platform::Subscription sleepWatch;
  if (systemBus) {
    sleepWatch = systemBus->match({.interface = "org.freedesktop.login1.Manager", .member = "PrepareForSleep"},
                                  [&](const platform::DBusMessage& m) {
                                    auto going = m.boolArg(0);
                                    if (!going) return;
                                    if (*going) delegate.workspaceWillSleep();
                                    else delegate.workspaceDidWake();
                                  });
  } else {
    platform::Log::line("Halvo: no system bus (" + noSystemBus + "); sleep and wake are not watched");
  }
  delegate.serviceStarts[ServiceStart::drop] = [&] {
    // Drop: the demo when asked for, else the live engine (started) where Drop is allowed,
    // its sends, links and arrivals beside the closed notch; at quit the engine pauses its
    // uploads, waiting at most a second.
    drop = startDrop({.loop = &main.loop(), .worker = &background, .paths = &paths, .defaults = defaults.get(), .http = &http,
                               .keychain = keychain.get(), .keychainService = delegate.keychain().service(),
                               .session = [&] { return delegate.keychain().readString(kAccountSessionItem); },
                               .systemBus = systemBus.get(),
                               .accountEmails = &AccountSignIn::shared().accountEmailValues(),
                               .currentEmail = AccountSignIn::shared().accountEmail(),
                               .bundleIdentifier = "com.pelk27w.halvo",
                               .environment = environment,
                               .copy = [&](const std::string& text) {
                                 return desktop && desktop->display && desktop->display->pasteboard().setString(text);
                               },
                               .coordinator = delegate.liveActivities(),
                               .sessionBus = sessionBus.get(),
                               .openURL = [&](const std::string& url) {
                                 return (desktop && desktop->display ? desktop->display->workspace() : noWorkspace).open(url);
                               },
                               .firstRunShowing = [] { return FirstRunSession::shared()->isInProgress(); }});
  };
  // A browser asking to open Cloud is heard through Drop's hints as soon as Drop runs.
  delegate.serviceStarts[ServiceStart::cloudApprovals] = [&] {
    if (cloud && drop && drop->live) listenForCloudApprovalHints(*cloud, *drop->live);
  };
  const auto launch = delegate.applicationDidFinishLaunching();
  if (launch.exitStatus) return *launch.exitStatus;
  if (launch.run == AppDelegate::Run::moving) return 0;
  delegate.quitHooks[QuitStep::dropPause] = QuitSequence::now([&] { pauseDropForQuit(); });
  // Links of the halvo scheme come here: the desktop entry names this program.
  if (home && *home && !executable.empty()) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const auto folder = (dataHome && *dataHome ? std::filesystem::path(dataHome)
                                               : std::filesystem::path(home) / ".local" / "share") / "applications";
    if (auto written = writeSchemeHandlerEntry(folder, executable); !written)
      platform::Log::line("Halvo: the halvo:// links are not registered (" + written.error().sentence() + ")");
  }
  // The links the program was started with, after the launch.
  delegate.applicationOpenURLs(urlArguments(arguments));
  if (const char* sample = std::getenv("HALVO_POST_ACTIVITIES"); sample && *sample)
    app::postSampleActivities(sample, *delegate.liveActivities(), main.loop().clock().wallNow());
  // Launch tests: a window of the kit's settings controls.
  std::unique_ptr<KitGallery> kitGallery;
  if (const char* g = std::getenv("HALVO_KIT_GALLERY"); g && *g && desktop && desktop->display && !desktop->display->screens().screens().empty())
    kitGallery = std::make_unique<KitGallery>(desktop->display->windows(), main.loop(), &desktop->display->pointer(),
                                              desktop->display->screens().screens().front().frame);
  const int status = main.run();
  // A host saved a moment before quitting is written now, not 0.4 s later.
  hosts.store()->flush();
  kitGallery.reset();
  HalvoLogRing::stopCapture();
  return status;
}
