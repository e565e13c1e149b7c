#include "app/AppDelegate.hpp"
#include "desktop/PermissionPanes.hpp"
#include "notch/WindowSnapper.hpp"

#include <sys/utsname.h>

#include "app/JotWiring.hpp"
#include "app/MusicWiring.hpp"
#include "app/NotchPanelHold.hpp"
#include "features/siblings/QuorvoNotesInbox.hpp"
#include "features/clipboard/ClipboardSearchFocus.hpp"
#include "features/notes/DueAlertMonitor.hpp"
#include "features/notes/JotModeStore.hpp"
#include "features/notes/NotesDesk.hpp"
#include "features/notes/NotesMirror.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"
#include "settings/sections/NotesMirrorStatus.hpp"
#include "features/todos/TodoKit.hpp"
#include "passwords/models/PasswordsSettingsModel.hpp"
#include "settings/SettingsWindow.hpp"

#include "app/CloudWiring.hpp"
#include "app/CodeOfferWiring.hpp"

#include "features/agents/AgentHooks.hpp"
#include "features/agents/AgentPromptSwitch.hpp"
#include "account/AccountSignIn.hpp"
#include "notch/NotchViewModel.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/EditMenu.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "onboarding/cards/CodesCardGate.hpp"
#include "desktop/CodesModelLive.hpp"
#include "desktop/OwnerCheckWindow.hpp"
#include "desktop/StatusItem.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/style/SystemFlags.hpp"
#include "desktop/CodesModelLive.hpp"
#include "app/PasswordsScreenWiring.hpp"
#include "kit/ShortcutBook.hpp"
#include "desktop/DesktopFiles.hpp"
#include "codes/CodesLaunch.hpp"
#include "codes/CodesScreenScanner.hpp"
#include "codes/CodesScreenStill.hpp"
#include "codes/screen/CodesScanOverlay.hpp"
#include "notch/FirstRunSession.hpp"
#include "notch/TourSession.hpp"
#include "platform/UserLocale.hpp"
#include "platform/WorkerPool.hpp"
#include "codes/LiveCodesVault.hpp"
#include "codes/CodesSelfTest.hpp"
#include "notch/LookPanel.hpp"
#include "codes/CodesSyncScreenModel.hpp"
#include "passwords/vault/PasswordsSyncSwitch.hpp"
#include "desktop/HalvoLogRing.hpp"
#include "desktop/SharedHelpers.hpp"
#include "codes/CodesQuitSave.hpp"
#include "app/PasswordsBridgeWiring.hpp"
#include "onboarding/cards/PasswordsFirstRunLive.hpp"
#include "codes/CodesItemOrder.hpp"
#include "codes/VaultSync.hpp"
#include "passwords/models/PasswordsBrowsersLive.hpp"
#include "passwords/models/PasswordsSettingsStore.hpp"
#include "passwords/offer/PasswordsOfferProvider.hpp"
#include "passwords/offer/PasswordsOfferRules.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "passwords/models/PasswordsModel.hpp"
#include "passwords/widget/PasswordsWidgetModel.hpp"
#include "passwords/offer/PasswordsOfferHotKeys.hpp"
#include "passwords/screens/PasswordsOfferFacesFill.hpp"
#include "codes/screens/CodeOfferFaces.hpp"
#include "vault/VaultCacheFile.hpp"
#include "vault/VaultStore.hpp"
#include "music/MusicSources.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/Log.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/Paths.hpp"
#include "platform/Task.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SpeechRecognizer.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/Workspace.hpp"

namespace halvo {

std::atomic<bool> isLiveApp{false};
std::atomic<bool> launchFinished{false};
std::atomic<bool> appDidLaunch{false};

std::string_view toString(LaunchStep step) {
  static constexpr std::string_view names[] = {
      "permissionGuide", "codesLaunch", "installFacts", "retiredSettings", "registeredDefaults", "mainMenu",
      "signals", "processActivity", "windowManager", "tourWiring", "firstLaunchUpdateCheck",
      "passwordsBridge", "music", "clipboard", "shelf", "shelfActivity", "screenTimeFolder", "power",
      "snapper", "meetings", "hud", "mediaKeys", "hudResume", "downloads", "deviceBattery", "agents",
      "quotaWarner", "siblings", "parloAuto", "notesInbox", "notificationMirror", "agentHooks",
      "approvalCallbacks", "reviewNudger", "pendingApprovals", "dueAlerts", "zeruziSession", "listening",
      "teamAccountCodesWiring", "globalShortcuts", "statusItem", "launchLine", "welcomeHandOff",
  };
  return names[static_cast<std::size_t>(step)];
}

namespace {
void logLine(const std::string& line) { platform::Log::line(line); }
}  // namespace

// Threads for what must not run on the loop (the codes vault's queues, export files, the
// file chooser's waits), so nothing of the codes vault waits on its loop.
platform::Executor& AppDelegate::offLoop() {
  if (p_.background) return *p_.background;
  if (!ownWork_) ownWork_ = std::make_unique<platform::WorkerPool>(2);
  return *ownWork_;
}

AppDelegate::AppDelegate(Platform platform)
    : p_(std::move(platform)),
      // Eager services, in order: settings first, then the music stack, the power monitor,
      // the updater, the live activities, the notes inbox and the hot keys.
      settings_(SettingsStore::make(p_.defaults, p_.loop, SettingsStore::logToSystem, p_.loginItems)),
      // The process's one book of shortcuts: the shortcut center writes it, every screen reads it.
      shortcutBook_(std::make_shared<ShortcutBook>()),
      // The one focus of the process: the clipboard shortcut and every clipboard page meet on it.
      clipboardFocus_(std::make_shared<ClipboardSearchFocus>()),
      // The process's one record of the sites the login offer holds, read by the code offer too.
      offerHandoff_(std::make_shared<PasswordsOfferHandoff>()) {
  lookUpBrowsers();
  // A stored look is applied to the panels at once (and logged when it changes).
  settings_->onLookSet = [](NotchLook look, bool glassAvailable) { LookPanel::applyLook(look, glassAvailable); };
  // The music after its browsers' hook, so a judgement made before they land is made again.
  makeMusic();
  power_ = std::make_shared<PowerMonitor>();
  // The charger's plug events from the monitor's own readings, from its first (the launch's) on.
  plugReadings_ = power_->readings.connect([this](const platform::BatteryState& state) { plugs_.reading(state); });
  updater_ = std::make_unique<UpdateChecker>(p_.defaults, p_.loop);
  passwordsFirstRun_ = std::make_shared<PasswordsFirstRunLive>(p_.loop, p_.defaults);
  chromeHeard_ = std::make_unique<PasswordsChromeHeard>(p_.defaults);
  browsersLive_ = std::make_unique<PasswordsBrowsersLive>(*chromeHeard_, offLoop(), livePasswordsBrowsersSeams(
                                                                           [this] {
                                                                             if (passwordsBridge_) passwordsBridge_->enableChromiumHosts();
                                                                           },
                                                                           logLine));
  liveActivities_ = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(p_.loop));
  // Over the shared quick notes; it listens from its launch step on.
  quorvoNotes_ = std::make_shared<QuorvoNotesInbox>(quickNotes());
  hotkey_.emplace(p_.loop, HotkeyManager::onDesktop([this] { return hotKeys ? hotKeys() : nullptr; }), logLine);
  makeHowFound();
  wireUpdater();
  makeSelfTestVault = [this] { return CodesSelfTest::makeVault(p_.paths); };
  // The process's one record of the code chip in flight: the code drop sets it, the offers'
  // faces on the notch read it.
  codeDropLoose_ = std::make_shared<CodeDropLoose>();
  // The codes start with the launch; the quit save and the codes card read them.
  makeCodesLaunch();
  configureCodesCard();
  if (!p_.startLogCapture) p_.startLogCapture = [] { HalvoLogRing::startCapture(); };
  if (!p_.folderExists)
    // Any item there counts, a file or a link as well as a folder.
    p_.folderExists = [](const std::filesystem::path& f) {
      std::error_code ec;
      return std::filesystem::exists(f, ec);
    };
}

// The desktop's https handlers come from its application files: read once off the loop.
// Until they arrive the store names none (the well-known browsers still count as such).
// Published, so a reader that judged without them (the music's source rule) hears them land.
void AppDelegate::lookUpBrowsers() {
  auto browsersFound = std::make_shared<platform::Published<std::set<std::string>>>();  // touched on the loop only
  settings_->browsers = [browsersFound] { return browsersFound->get(); };
  offLoop().post([&loop = p_.loop, browsersFound] {
    std::set<std::string> ids = browserIdentifiers();
    loop.post([browsersFound, ids = std::move(ids)]() mutable { browsersFound->set(std::move(ids)); });
  });
}

// The music stack over its ground, none without one.
void AppDelegate::makeMusic() {
  if (p_.music)
    music_ = std::make_unique<MusicWiring>(MusicWiring::Services{
        .loop = &p_.loop,
        .pool = &p_.music->pool,
        .session = p_.sessionBus,
        .audio = p_.music->audio,
        .http = &p_.music->http,
        // The music's own store, for the process.
        .settings = SettingsStore::make(p_.defaults, p_.loop),
        .browsers = [this] { return settings_ ? settings_->browsers() : std::set<std::string>{}; },
        .activities = [this] { return liveActivities_; },
        .reduceMotion = [this] { return systemFlags_ && systemFlags_->reduceMotion(); }});
}

// What the update check reads of this install, and its driver: none on this desktop.
void AppDelegate::wireUpdater() {
  updater_->productState = [this] {
    return AppcastProductState::current(p_.defaults, [this] { return agents()->presence().isInstalled(); },
                                        LiveCodesCardGate::state(p_.defaults));
  };
  updaterController_ = std::make_shared<UnavailableUpdaterDriver>();
  updaterController_->setDelegate(updater_.get());
  updater_->controller = updaterController_;
}

// The one-time question of how the user found the app, asked through the account.
void AppDelegate::makeHowFound() {
  HowFoundGateLive::Services found;
  found.defaults = &p_.defaults;
  found.loop = &p_.loop;
  found.accountEmail = [this] { return signedInEmail(); };
  found.session = [this] { return accountSession(); };
  found.send = [this](const std::string& id, const std::string& answer, const std::optional<std::string>& detail,
                      const std::string& session, std::function<void(bool)> done) {
    if (!sendHowFound) return done(false);
    sendHowFound(id, answer, detail, session, std::move(done));
  };
  found.log = logLine;
  howFound_ = std::make_shared<HowFoundGateLive>(std::move(found));
}

// The codes launch over the live offer and sync, the one codes vault's maker and its store.
void AppDelegate::makeCodesLaunch() {
  auto seams = CodesLaunch::liveSeams(p_.loop, p_.defaults, p_.workspace, accountSignIn_);
  seams.watchUnlock = [this](std::function<void()> f) { return screenUnlocks_.connect(std::move(f)); };
  seams.makeOffer = [this](const std::shared_ptr<LiveActivityCoordinator>& coordinator) {
    CodeOfferDesktop desktop;
    desktop.loop = &p_.loop;
    desktop.work = &offLoop();
    desktop.defaults = &p_.defaults;
    desktop.prefs = [settings = std::weak_ptr<SettingsStore>(settings_)] {
      auto s = settings.lock();
      return s ? CodeOfferPrefs{s->value(Settings::codesOfferEnabled), s->value(Settings::codesOfferFill)}
               : CodeOfferPrefs{};
    };
    desktop.workspace = p_.workspace;
    desktop.session = p_.sessionBus;
    desktop.keys = [this] { return keyPoster ? keyPoster() : nullptr; };
    desktop.hotKeys = [this] { return hotKeys ? hotKeys() : nullptr; };
    desktop.isLive = [] { return isLiveApp.load(); };
    desktop.windows = [this] { return windowSystem ? windowSystem() : nullptr; };
    desktop.notchedScreen = [this] { return notchedScreen ? notchedScreen() : std::nullopt; };
    desktop.refreshRateOf = [this](platform::Rect screen) { return refreshRateOf ? refreshRateOf(screen) : 60.0; };
    desktop.coordinates = [this] { return screenCoordinates ? screenCoordinates() : std::nullopt; };
    desktop.reduceMotion = [this] { return systemFlags_ && systemFlags_->reduceMotion(); };
    desktop.codeDropLoose = codeDropLoose_;
    desktop.loginHandoff = offerHandoff_;
    desktop.codesModel = [this] { return codesModel(); };
    return makeLiveCodeOffer(desktop, coordinator);
  };
  seams.model = [this] { return codesModel(); };
  seams.makeSync = [this](const VaultAccount& account, CodesVault& vault) -> std::shared_ptr<VaultSync> {
    return makeVaultSync ? makeVaultSync(account, vault) : nullptr;
  };
  // The process's one codes launch: the codes vault is opened once per process.
  codesLaunch_ = CodesLaunch::make(std::move(seams));
  makeCodesVault = [this]() -> std::shared_ptr<CodesVault> {
    return makeLiveCodesVault(p_.keychain, p_.paths, std::string_view(p_.bundleIdentifier), p_.loop, offLoop(),
                              [&account = accountSignIn_]() -> std::optional<VaultAccount> {
                                const auto& email = account.accountEmail();
                                return email ? std::optional(VaultAccount::fromEmail(*email)) : std::nullopt;
                              });
  };
  codesStore = [this]() -> std::shared_ptr<VaultStore> {
    auto* live = dynamic_cast<LiveCodesVault*>(codesLaunch_->vault().get());
    return live ? live->store() : nullptr;
  };
}

namespace {

using SessionDone = std::function<void(std::optional<std::string>)>;

// An answer that comes once its delegate is gone is neither given nor dropped: given, it
// would resume its request on a loop that may be gone too; dropped, it would end that
// request's task from the thread the answer came on. It is kept, uncalled, to the end.
void keepUnanswered(SessionDone done) {
  static auto* kept = new std::pair<std::mutex, std::vector<SessionDone>>();
  std::lock_guard lock(kept->first);
  kept->second.push_back(std::move(done));
}

}  // namespace

// The reads answer in the order asked: on the keychain's own thread once its backend is
// settled; until then, and for a store without a thread of its own, on a thread of the
// reads' own that waits on the keychain. That thread is never joined (a keychain whose bus
// hangs holds a read for as long as a backend may take to be found), and while one of its
// reads is out the later ones follow it there.
struct AppDelegate::SessionReads : std::enable_shared_from_this<SessionReads> {
  explicit SessionReads(const Keychain& from) : keychain(from) {}

  // On the loop.
  void read(std::string_view item, SessionDone done) {
    std::unique_lock lock(mutex);
    if (closed) return keepUnanswered(std::move(done));
    if (relayed == 0) {
      lock.unlock();
      if (keychain.readStringThen(item, [self = shared_from_this(), done](std::optional<std::string> text) mutable {
            self->answer(done, std::move(text));
          }))
        return;
      lock.lock();
    }
    ++relayed;
    waiting.emplace_back(std::string(item), std::move(done));
    if (!started) {
      started = true;
      std::thread([self = shared_from_this()] { self->relay(); }).detach();
    }
    wake.notify_one();
  }

  // From the delegate's end: no answer is given after it, and nothing waits for a read.
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    for (auto& read : waiting) keepUnanswered(std::move(read.second));
    waiting.clear();
    wake.notify_all();
  }

 private:
  void answer(SessionDone& done, std::optional<std::string> text) {
    std::lock_guard lock(mutex);
    if (closed) return keepUnanswered(std::move(done));
    done(std::move(text));
  }

  void relay() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return closed || !waiting.empty(); });
      if (closed) return;
      auto [item, done] = std::move(waiting.front());
      waiting.pop_front();
      lock.unlock();
      auto text = keychain.readString(item);
      lock.lock();
      // Answered under the lock, so a read asked meanwhile waits behind this one.
      --relayed;
      if (closed) return keepUnanswered(std::move(done));
      done(std::move(text));
    }
  }

  // A copy: a read under way outlives the delegate. Its store outlives the loop.
  const Keychain keychain;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<std::string, SessionDone>> waiting;
  int relayed = 0;  // reads on the reads' own thread, not yet answered
  bool started = false, closed = false;
};

AppDelegate::~AppDelegate() {
  // The music stops while what its rules and faces read still stands.
  if (music_) music_->stop();
  if (sessionReads_) sessionReads_->close();
  screenPowerCheck_.cancel();
  if (ownerCheckWindow_ && liveOwnerAuthentication().prompt() == ownerCheckWindow_)
    liveOwnerAuthentication().setPrompt(nullptr);
  firstRun_->detach(p_.defaults);
  setup_->detach(p_.defaults);
  tour_->detach(p_.defaults);
  p_.hooks.requestCalendarAccess = nullptr;
  p_.hooks.openSettingsSection = nullptr;
  codesAccountPageHook() = nullptr;
  p_.hooks.cloudCardAction = nullptr;
  // The codes vault and its sync engine post to this loop from the key store's queue and from
  // the engine's stop: every process-wide slot that holds them lets go here, while the loop
  // still stands, so neither lives on into the process's exit to post to a loop gone by then.
  // The sync engine stands on this delegate's vault; a vault of another's is left alone.
  if (codesLaunch_ && currentCodesVault() == codesLaunch_->vault()) {
    currentCodesSync().reset();
    CodesSyncModel::dropCurrent();
  }
  makeCodesModel_ = nullptr;
  codesModel_.reset();
  if (codesLaunch_ && currentCodesVault() && currentCodesVault() == codesLaunch_->vault()) currentCodesVault().reset();
  if (p_.codesCard.seams().defaults == &p_.defaults) p_.codesCard.configure({});
  if (kitHooksInstalled_) {
    KitHooks::appIsLive = nullptr;
    KitHooks::hoverHapticsEnabled = nullptr;
    KitHooks::now = nullptr;
  }
  // Nobody follows the power profile any more: the loops stop holding back for it.
  if (systemFlags_) {
    systemFlags_->mirrorLowPower(nullptr);
    LowPowerMode::shared().setEnabled(false);
  }
}

void AppDelegate::startPasswordsBridge() {
  PasswordsBridgeParts parts;
  parts.loop = &p_.loop;
  parts.codesModel = [this] { return codesModel(); };
  parts.offerHandoff = offerHandoff_;
  parts.work = &offLoop();
  parts.paths = &p_.paths;
  parts.defaults = &p_.defaults;
  parts.keychain = &p_.keychain;
  parts.store = [this] { return codesStore ? codesStore() : nullptr; };
  parts.pasteboard = [this] { return secretPasteboard(); };
  parts.sessionEvents = &p_.workspace().sessionEvents();
  parts.session = p_.sessionBus;
  parts.systemBus = p_.systemBus;
  parts.keys = [this] { return keyPoster ? keyPoster() : nullptr; };
  parts.frontPid = [this] {
    const auto app = p_.workspace().frontmostApplication();
    return app ? app->pid : 0;
  };
  parts.frontApp = [this]() -> std::pair<std::optional<std::string>, int> {
    const auto app = p_.workspace().frontmostApplication();
    if (!app) return {std::nullopt, 0};
    return {app->executable.empty() ? std::nullopt : std::optional<std::string>(app->executable), app->pid};
  };
  parts.watchFront = [this](std::function<void(std::optional<std::string>, int)> changed) {
    return p_.workspace().frontmostChanged().connect([changed](const std::optional<platform::RunningApp>& app) {
      if (!app) return changed(std::nullopt, 0);
      changed(app->executable.empty() ? std::nullopt : std::optional<std::string>(app->executable), app->pid);
    });
  };
  parts.isLive = [] { return isLiveApp.load(); };
  parts.leftButtonDown = [this] {
    auto* p = pointer ? pointer() : nullptr;
    return p && (p->pressedButtons() & platform::PressedButton::left) != 0;
  };
  parts.activities = liveActivities_;
  parts.offerKeys = std::make_shared<PasswordsOfferHotKeys>([this] { return hotKeys ? hotKeys() : nullptr; }, p_.loop,
                                                            [] { return isLiveApp.load(); });
  parts.openURL = [this](const std::string& url) {
    if (!p_.workspace().open(url)) logLine("Halvo Passwords: the page did not open (no browser answered)");
  };
  // The flight's screen whole: its frame places the capsules, its refresh rate paces them.
  auto notched = [this]() -> std::optional<platform::Screen> {
    const auto frame = notchedScreen ? notchedScreen() : std::nullopt;
    if (!frame) return std::nullopt;
    for (const auto& s : screensNow ? screensNow() : std::vector<platform::Screen>{})
      if (s.frame == *frame) return s;
    platform::Screen screen;  // gone from the list since: its frame at 60 Hz
    screen.frame = *frame;
    return screen;
  };
  parts.fillMotion = [this, notched]() -> std::shared_ptr<PasswordsFillPresenting> {
    return std::make_shared<PasswordsFillPanel>(
        p_.loop, PasswordsFillPanel::Seams{[this] { return windowSystem ? windowSystem() : nullptr; }, notched,
                                           [this] { return screenCoordinates ? screenCoordinates() : std::nullopt; },
                                           [this] { return systemFlags_ && systemFlags_->reduceMotion(); }});
  };
  parts.helpersFolder = p_.executable.parent_path();
  parts.version = UpdateChecker::currentVersion() + " (?)";
  parts.chromeHeard = chromeHeard_.get();
  parts.log = logLine;
  passwordsBridge_ = PasswordsBridgeWiring::start(std::move(parts));
}


// Made on first use: the window manager asks for it first.
AgentsWiring* AppDelegate::agents() {
  if (agents_) return agents_.get();
  agents_ = std::make_unique<AgentsWiring>(
      AgentPaths::fromEnvironment(p_.paths,
                                  [this](std::string_view key) -> std::optional<std::string> {
                                    if (key == "HOME") return p_.home.string();
                                    return p_.environment ? p_.environment(key) : std::nullopt;
                                  }),
      // The monitor's own store: a change made in the settings window is news to it.
      p_.loop, SettingsStore::make(p_.defaults, p_.loop), liveActivities_, AgentMonitor::liveSeams(p_.loop, offLoop()),
      p_.sounds);
  return agents_.get();
}

const std::shared_ptr<MeetingManager>& AppDelegate::meetings() {
  if (meetings_) return meetings_;
  // A synced folder when the user named one ("calendarFolder"), else Halvo's own. A named
  // folder not there yet is made only once access is asked for.
  auto folder = p_.paths.applicationSupport() / "calendars";
  auto making = platform::CalendarFolderMaking::withTheStore;
  if (auto named = Settings::read(p_.defaults, Settings::calendarFolder); !named.empty()) {
    folder = named;
    making = platform::CalendarFolderMaking::whenAsked;
  }
  MeetingManager::Services s;
  s.coordinator = liveActivities_;
  calendarStore_ = calendarStoreMaker ? calendarStoreMaker(folder) : nullptr;
  if (!calendarStore_) calendarStore_ = platform::makeFolderCalendarStore(folder, &p_.loop, logLine, making);
  s.ownedStore = calendarStore_;
  s.store = s.ownedStore.get();
  s.loop = &p_.loop;
  s.background = p_.background;
  s.sounds = p_.sounds;
  s.chimeSetting = [this] { return Settings::storedSwitch(p_.defaults, Settings::meetingChime.key); };
  s.launchFinished = [] { return launchFinished.load(); };
  s.now = [this] { return std::chrono::duration<double>(p_.loop.clock().wallNow().time_since_epoch()).count(); };
  s.log = logLine;
  meetings_ = MeetingManager::make(std::move(s), p_.paths.applicationSupport() / "meetings.json");
  meetings_->openURL = [this](const std::string& url) {
    if (p_.workspace) p_.workspace().open(url);
  };
  return meetings_;
}

const std::shared_ptr<RemindersStore>& AppDelegate::reminders() {
  if (reminders_) return reminders_;
  meetings();  // makes the calendar store the task lists live in
  RemindersStore::Services s;
  s.ownedStore = calendarStore_;
  s.store = calendarStore_.get();
  s.loop = &p_.loop;
  s.background = p_.background;  // the task files are parsed off the loop
  s.defaults = &p_.defaults;
  s.now = [this] { return std::chrono::duration<double>(p_.loop.clock().wallNow().time_since_epoch()).count(); };
  s.log = logLine;
  // Through a settings store made for each look-up: a value that is no list id is reported.
  s.preferredListID = [this] { return SettingsStore::make(p_.defaults, p_.loop)->todoListID(); };
  reminders_ = std::make_shared<RemindersStore>(std::move(s));
  reminders_->syncAccess();  // reads access; asking is the user's (Settings, the first run, the page)
  return reminders_;
}

const std::shared_ptr<QuickNotesStore>& AppDelegate::quickNotes() {
  if (quickNotes_) return quickNotes_;
  NotesMirror::Services m;
  // Off until the launch is under way; then the settings' switch and folder, read anew.
  m.config = [this] {
    if (!appDidLaunch.load()) return NotesMirror::Config::off();
    NotesMirror::Config c;
    c.enabled = Settings::read(p_.defaults, Settings::notesMirrorEnabled);
    if (auto folder = Settings::read(p_.defaults, Settings::notesMirrorFolder); !folder.empty())
      c.folder = std::filesystem::path(folder);
    return c;
  };
  m.stateURL = p_.paths.applicationSupport() / NotesMirror::stateFileName;
  m.now = [this] { return std::chrono::duration<double>(p_.loop.clock().wallNow().time_since_epoch()).count(); };
  m.home = [this] { return p_.home.string(); };
  m.log = logLine;
  notesMirror_ = std::make_shared<NotesMirror>(std::move(m));
  if (!notesMirrorState_) notesMirrorState_ = std::make_shared<NotesMirrorState>();
  auto publish = [mirror = std::weak_ptr<NotesMirror>(notesMirror_), state = std::weak_ptr<NotesMirrorState>(notesMirrorState_)] {
    auto source = mirror.lock();
    auto shown = state.lock();
    if (!source || !shown) return;
    shown->lastError.set(source->lastError.peek());
    shown->savedCount.set(source->savedCount.peek());
    const auto at = source->lastWrite.peek();
    shown->lastWrite.set(at ? std::optional(platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::Duration>(
                                  std::chrono::duration<double>(*at))))
                            : std::nullopt);
  };
  publish();
  quickNotes_ = std::make_shared<QuickNotesStore>(
      p_.loop, p_.paths.applicationSupport() / "notes.json",
      [mirror = std::weak_ptr<NotesMirror>(notesMirror_), publish](const std::vector<QuickNotesStore::Note>& notes,
                                                                   const std::optional<QuickNotesStore::IdSet>& deleted) {
        if (auto live = mirror.lock()) live->sync(notes, deleted);
        publish();
      },
      logLine);
  // The notes screen's rows and editor tell days on the user's calendar, in the user's locale,
  // by the program's clock.
  auto& desk = *quickNotes_->desk;
  desk.locale = platform::userLocale();
  desk.calendar = systemCalendar(desk.locale);
  desk.now = [clock = &p_.loop.clock()] {
    return std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count();
  };
  return quickNotes_;
}

const std::shared_ptr<JotModeStore>& AppDelegate::jotMode() {
  if (!jotMode_) jotMode_ = std::make_shared<JotModeStore>(p_.defaults);
  return jotMode_;
}

const std::shared_ptr<TodoJotFocus>& AppDelegate::todoJotFocus() {
  if (!todoJotFocus_) todoJotFocus_ = std::make_shared<TodoJotFocus>();
  return todoJotFocus_;
}

const std::shared_ptr<JotPresenter>& AppDelegate::jot() {
  if (jot_) return jot_;
  todoJotFocus();
  JotPresenter::Services s;
  s.notes = quickNotes();
  s.reminders = reminders();
  s.mode = jotMode();
  s.todoFocus = todoJotFocus_;
  s.schedule = [this](double seconds, std::function<void()> work) -> std::function<void()> {
    auto item = p_.loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                              std::move(work));
    return [item]() mutable { item.cancel(); };
  };
  s.makeSurface = [this](JotPresenter& presenter) -> std::unique_ptr<JotPresenter::Surface> {
    return makeJotSurface ? makeJotSurface(presenter) : nullptr;
  };
  s.log = logLine;
  s.reducedMotionSetting = [this] { return settings_->reducedMotion(); };
  // With no task program here, the folder the task lists live in, in the file manager.
  s.openReminders = [this] {
    auto why = app::openTaskProgram();
    if (!why) return true;
    auto folder = p_.paths.applicationSupport() / "calendars";
    if (auto named = Settings::read(p_.defaults, Settings::calendarFolder); !named.empty()) folder = named;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (p_.workspace().open(folder.string())) {
      logLine("Halvo reminders: no task program opened (" + *why + "); the task lists folder is shown instead");
      return true;
    }
    logLine("Halvo reminders: the task program did not open (" + *why + "), and no file manager showed the task lists folder");
    return false;
  };
  jot_ = JotPresenter::make(std::move(s));
  return jot_;
}

const std::shared_ptr<DueAlertMonitor>& AppDelegate::dueAlerts() {
  if (dueAlerts_) return dueAlerts_;
  DueAlertMonitor::Services s;
  s.reminders = reminders();
  s.loop = &p_.loop;
  s.now = [this] { return std::chrono::duration<double>(p_.loop.clock().wallNow().time_since_epoch()).count(); };
  s.authorized = [this] {
    return calendarStore_ && calendarStore_->authorization() == platform::CalendarAuthorization::fullAccess;
  };
  s.launched = [] { return appDidLaunch.load(); };
  s.sounds = p_.sounds;
  s.log = logLine;
  s.alerts.post = [this](const DueAlertMonitor::TaskDue& due) {
    LiveActivity a;
    a.id = DueAlertMonitor::activityID;
    a.priority = DueAlertMonitor::priority;
    a.content = ActivityContent::TaskDue{
        due.reminderID, due.title,
        Date(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(due.due))),
        due.listName};
    a.urgentTab = NotchTab::todo;
    a.hold = DueAlertMonitor::holdSeconds;
    liveActivities_->post(a);
  };
  s.alerts.end = [this] { liveActivities_->end(DueAlertMonitor::activityID, false); };
  s.alerts.shown = [this]() -> std::optional<std::string> {
    for (const auto& a : liveActivities_->activities())
      if (a.id == DueAlertMonitor::activityID) {
        if (const auto* due = std::get_if<ActivityContent::TaskDue>(&a.content.payload)) return due->reminderID;
        return std::nullopt;
      }
    return std::nullopt;
  };
  dueAlerts_ = DueAlertMonitor::make(std::move(s));
  liveActivities_->registerProvider<DueAlertMonitor>(
      {DueAlertMonitor::activityID}, dueAlerts_,
      [](DueAlertMonitor& monitor, const ActivityAction& action, const LiveActivity& activity) {
        std::optional<DueAlertMonitor::TaskDue> shown;
        if (const auto* due = std::get_if<ActivityContent::TaskDue>(&activity.content.payload))
          shown = DueAlertMonitor::TaskDue{
              due->reminderID, due->title, std::chrono::duration<double>(due->due.time_since_epoch()).count(),
              due->listName};
        using Plain = ActivityAction::Plain;
        auto kind = DueAlertMonitor::Action::other;
        if (action == ActivityAction(Plain::dismiss)) kind = DueAlertMonitor::Action::dismiss;
        if (action == ActivityAction(Plain::completeTask)) kind = DueAlertMonitor::Action::completeTask;
        if (action == ActivityAction(Plain::snooze)) kind = DueAlertMonitor::Action::snooze;
        const auto refusal = monitor.handle(kind, shown, action.logName());
        return refusal ? ActivityOutcome::refused(*refusal) : ActivityOutcome::acted();
      });
  return dueAlerts_;
}

void AppDelegate::startMeetings() {
  auto& m = meetings();
  m->refreshAccess();
  m->start();
}

void AppDelegate::step(LaunchStep s) {
  trace_.push_back(s);
  if (auto it = hooks.find(s); it != hooks.end() && it->second) it->second();
}

void AppDelegate::ownStep(LaunchStep s) { trace_.push_back(s); }

AppDelegate::Launch AppDelegate::applicationDidFinishLaunching() {
  if (launched_) return {Run::live, std::nullopt};
  launched_ = true;

  // 1. The codes self-test runs instead of everything else.
  if (CodesSelfTest::isRequested(p_.environment, p_.arguments)) return runCodesSelfTest();
  // 2. A copy that moves itself stops here.
  if (checkAppMover()) return {Run::moving, std::nullopt};
  // 3. From here on this is the application.
  becomeTheApplication();
  // 4. Everything logged from now on also reaches the log ring.
  p_.startLogCapture();
  // 5. Early wiring.
  step(LaunchStep::permissionGuide);
  // The first run and the setup ask for calendar access through it from here on; the
  // meeting manager is made on the first ask.
  p_.hooks.requestCalendarAccess = [this] { meetings()->requestAccess(); };
  wireOwnerCheckWindow();
  startCodes();
  step(LaunchStep::codesLaunch);
  // 6. Install facts.
  ownStep(LaunchStep::installFacts);
  installFacts();
  // 7. Retired settings.
  ownStep(LaunchStep::retiredSettings);
  keychain().removeRetiredLanguageModelSettings(p_.defaults);
  // 8. Registered defaults.
  ownStep(LaunchStep::registeredDefaults);
  p_.defaults.registerDefaults({{"NSAutomaticDashSubstitutionEnabled", false},
                                {"NSAutomaticQuoteSubstitutionEnabled", false}});
  buildMainMenu();
  step(LaunchStep::mainMenu);
  // 10. From here SIGTERM and SIGINT take the main loop's quit (its hook).
  step(LaunchStep::signals);
  // 11. Nothing suspends an idle process here; the step stays for its place.
  step(LaunchStep::processActivity);
  step(LaunchStep::windowManager);
  step(LaunchStep::tourWiring);
  tellCardsOfLaunch();
  ownStep(LaunchStep::firstLaunchUpdateCheck);
  updater_->firstLaunchCheck(p_.loop.clock().wallNow(), p_.defaults);

  // 14. Services started, in order.
  startPasswordsBridge();
  startPasswordsSettings();
  configurePasswordsFirstRun();
  step(LaunchStep::passwordsBridge);
  for (auto s : {LaunchStep::music, LaunchStep::clipboard, LaunchStep::shelf, LaunchStep::shelfActivity}) step(s);
  ownStep(LaunchStep::screenTimeFolder);
  removeScreenTimeFolder();
  step(LaunchStep::power);
  if (keepAwake) keepAwake(settings_->wrapped(Settings::keepAwake));
  step(LaunchStep::snapper);
  startMeetings();
  step(LaunchStep::meetings);
  startHUD();
  step(LaunchStep::hud);
  for (auto s : {LaunchStep::mediaKeys, LaunchStep::hudResume, LaunchStep::downloads, LaunchStep::deviceBattery}) step(s);
  agents()->monitor().startWatching();
  step(LaunchStep::agents);
  agents()->startQuotaWarnings();
  step(LaunchStep::quotaWarner);
  for (auto s : {LaunchStep::siblings, LaunchStep::parloAuto, LaunchStep::notesInbox, LaunchStep::notificationMirror})
    step(s);
  if (refreshAgentHooksAtLaunch(agents()->paths())) agents()->monitor().hooksChanged();
  step(LaunchStep::agentHooks);
  agents()->startNotifications(p_.loop);
  agents()->monitor().onRequestOpen = [this] { openDeveloperPage(); };
  step(LaunchStep::approvalCallbacks);
  step(LaunchStep::reviewNudger);
  tintStatusItemWhileApprovalsWait();
  step(LaunchStep::pendingApprovals);
  dueAlerts()->start();
  step(LaunchStep::dueAlerts);
  step(LaunchStep::zeruziSession);
  step(LaunchStep::listening);
  // 17 to 19.
  wireTeam();
  watchSignInOutcome();
  watchHowFound();
  startServices();
  step(LaunchStep::teamAccountCodesWiring);
  wireGlobalShortcuts();
  step(LaunchStep::globalShortcuts);
  installStatusItem();
  watchSettingsChanges();
  watchScreenPower();
  step(LaunchStep::statusItem);
  // 20. The launch line.
  ownStep(LaunchStep::launchLine);
  launchLine();
  startFirstLaunchFlows();
  step(LaunchStep::welcomeHandOff);
  launchFinished = true;
  return {Run::live, std::nullopt};
}

AppDelegate::Launch AppDelegate::runCodesSelfTest() {
  auto vault = makeSelfTestVault();
  const auto result = CodesSelfTest::run(*vault, CodesSelfTest::folder(p_.paths));
  const std::string line = CodesSelfTest::report(result.detail, result.outcome);
  logLine(line);
  return {Run::selfTest, line.find(": ok (") != std::string::npos ? 0 : 1};
}

void AppDelegate::becomeTheApplication() {
  isLiveApp = true;
  // Before any service starts: a due alert at launch already sounds, and the notes copy
  // follows its settings from the first save on.
  appDidLaunch = true;
  // The kit's haptic gates ask the application through these (kit does not reach app/).
  KitHooks::appIsLive = [] { return isLiveApp.load(); };
  KitHooks::hoverHapticsEnabled = [this] { return Settings::read(p_.defaults, Settings::hoverHaptics); };
  KitHooks::now = [this] {
    return std::chrono::duration<double>(p_.loop.clock().now().time_since_epoch()).count();
  };
  kitHooksInstalled_ = true;
  // The system's look and motion flags, followed from now on.
  systemFlags_ = std::make_unique<SystemFlags>(p_.sessionBus, p_.systemBus, p_.desktopSettings);
  systemFlags_->mirrorLowPower(&LowPowerMode::shared());
}

void AppDelegate::wireOwnerCheckWindow() {
  OwnerCheckWindow::Deps owner;
  owner.windows = [this] { return windowSystem ? windowSystem() : nullptr; };
  owner.loop = &p_.loop;
  owner.screen = [this]() -> std::optional<platform::Rect> {
    const auto screens = screensNow ? screensNow() : std::vector<platform::Screen>{};
    if (screens.empty()) return std::nullopt;
    return screens.front().frame;
  };
  owner.log = logLine;
  // The open notch behind the window stays as it is, as it does for a file chooser.
  owner.holdNotch = [this] { return app::holdPinnedOpen(openViewModel ? openViewModel() : nullptr); };
  auto window = std::make_shared<OwnerCheckWindow>(std::move(owner));
  if (useOwnerCheckWindow(window)) ownerCheckWindow_ = std::move(window);
}

// The one codes model's maker over the scan overlay, the screens and the window still, then
// the vault's start.
void AppDelegate::startCodes() {
  // A model an earlier maker made holds its vault and what it was given; it goes with it.
  codesModel_.reset();
  makeCodesModel_ = [this] {
    if (!scanOverlay) {
      CodesScanOverlay::Deps d;
      d.displays = [this] {
        std::vector<CodesScanOverlay::Display> out;
        for (const auto& s : screensNow ? screensNow() : std::vector<platform::Screen>{})
          out.push_back({s.displayNumber, s.frame, s.backingScale});
        return out;
      };
      d.makePanel = [this](const platform::Rect& frame) -> std::unique_ptr<platform::Panel> {
        platform::WindowSystem* windows = windowSystem ? windowSystem() : nullptr;
        if (!windows) return nullptr;
        platform::PanelOptions o;
        o.frame = frame;
        o.name = "Halvo scan";
        return windows->makePanel(o);
      };
      d.now = [this] { return std::chrono::duration<double>(p_.loop.clock().now().time_since_epoch()).count(); };
      d.schedule = [this](double seconds, std::function<void()> work) {
        p_.loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                      std::move(work));
      };
      d.reduceMotion = [this] { return systemFlags_ && systemFlags_->reduceMotion(); };
      scanOverlay = std::make_shared<CodesScanOverlay>(std::move(d));
    }
    std::weak_ptr<CodesScanOverlay> overlay = scanOverlay;
    auto scanner = liveCodesScanner([this] { return screenCapture ? screenCapture() : nullptr; }, p_.workspace,
                                    p_.background ? *p_.background : static_cast<platform::Executor&>(p_.loop),
                                    [overlay](bool aside) {
                                      if (auto o = overlay.lock()) o->hideForCapture(aside);
                                    });
    scanner.mark = [overlay](const CodesScanMark& mark) {
      if (auto o = overlay.lock()) o->showPanels(mark);
    };
    auto codesFiles = p_.files ? p_.files->forCaller({"Halvo Codes", true}) : nullptr;
    auto system = LiveCodesParts::liveSystem(p_.workspace(), codesFiles, codesFolder(p_.paths));
    if (platform::WindowPicker* picker = windowPicker ? windowPicker() : nullptr) {
      if (!screenStill)
        screenStill = std::make_shared<CodesScreenStill>(
            CodesScreenStill::Deps{picker, &p_.loop, {}, [](const std::string& line) { platform::Log::line(line); }});
      system.pickWindow = [still = screenStill] { return still->pick(); };
    }
    return makeLiveCodesModel({SettingsStore::make(p_.defaults, p_.loop), secretPasteboard(), p_.workspace(), p_.loop,
                               scanner, system, codesFiles, p_.sounds});
  };
  codesLaunch_->startVault(makeCodesVault, [](const std::shared_ptr<CodesVault>& vault) { currentCodesVault() = vault; });
}

void AppDelegate::removeScreenTimeFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(p_.paths.applicationSupport() / "ScreenTime", ignored);
}

// Battery flashes follow the charger's plug events, screenshot flashes the shelf's.
void AppDelegate::startHUD() {
  auto h = hud();
  h->start(&plugs_.events, &screenshots);
  h->startVolumeWatch();
  h->notchOnScreen = [this] { return anyPanelVisible && anyPanelVisible(); };
}

// The status item is tinted while approvals wait (it is made later, and reads them then).
void AppDelegate::tintStatusItemWhileApprovalsWait() {
  cancellables_.push_back(agents()->pendingEmptyChanged().connect([this](bool empty) {
    if (statusItem_) statusItem_->setAttention(!empty);
  }));
}

void AppDelegate::startServices() {
  for (auto s : {ServiceStart::codes, ServiceStart::drop, ServiceStart::cloud, ServiceStart::hooks,
                 ServiceStart::cloudApprovals, ServiceStart::passwords}) {
    servicesTrace_.push_back(s);
    switch (s) {
      case ServiceStart::codes:
        codesLaunch_->startOffer(liveActivities_, [this] {
          if (closeOpenPanels) closeOpenPanels();
        });
        break;
      case ServiceStart::hooks:
        // Another part of the program showing a section is no opening of its own: no line.
        p_.hooks.openSettingsSection = [this](const std::string& section) { presentSettingsSection(section); };
        codesAccountPageHook() = [this] { presentSettingsSection("account"); };
        p_.hooks.cloudCardAction = [this](CloudCardAction a) { cloudCardAction(a); };
        break;
      case ServiceStart::passwords:
        // The bridge listens since the services' start; now its vault with the screens' and
        // the widget's model over it, then the login offer, which takes over the widget's page.
        if (!passwordsBridge_) {
          (void)passwordsModel();
          break;
        }
        passwordsBridge_->startVault([this] {
          (void)passwordsModel();  // none while the vault is not started, which its start has said
        });
        passwordsBridge_->startOffer(passwords_ ? passwords_->widget.get() : nullptr);
        break;
      default: break;
    }
    if (auto it = serviceStarts.find(s); it != serviceStarts.end() && it->second) it->second();
  }
}

void AppDelegate::launchLine() {
  logLine(std::string("Halvo: launched ") + (fresh_ ? "for the first time on this Mac" : "on a Mac that ran Halvo before") +
          " from " + std::string(InstallFacts::toString(InstallFacts::location(p_.executable, p_.home))));
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
  return codesQuitSave().begin() ? TerminateReply::later : TerminateReply::now;
}

void AppDelegate::buildMainMenu() {
  mainMenu_ = {};
  for (const auto& item : ui::editMenu()) mainMenu_.edit.emplace_back(item.title);
  mainMenu_.window = SettingsWindowController::windowMenuItems();
}

platform::Signal<std::optional<std::string>>& AppDelegate::accountEmailSignal() {
  return accountEmails ? *accountEmails : noAccountEmails_;
}

std::optional<std::string> AppDelegate::signedInEmail() const {
  // The account's wiring hands the signed-in address over; a delegate without it has none.
  return accountEmail ? accountEmail() : std::nullopt;
}

void AppDelegate::watchSignInOutcome() {
  // The account's wiring hands the sign-in flow's outcomes over; without a flow none come.
  auto* outcomes = signInOutcomes;
  if (!outcomes) return;
  signInWatch_ = outcomes->connect([this](const std::optional<quorvo::QuorvoSignInFlow::Outcome>& outcome) {
    if (!outcome) return;
    p_.loop.post([this, o = *outcome] { routeSignInOutcome(o); });
  });
}

void AppDelegate::routeSignInOutcome(const quorvo::QuorvoSignInFlow::Outcome& outcome) {
  // A closed notch routes nothing: the sign-in's own surfaces show the result.
  auto vm = openViewModel ? openViewModel() : nullptr;
  if (!vm) return;
  const auto email = signedInEmail();
  if (vm->welcomeCard() && email) vm->setWelcomeCard(false);
  const bool drawn = (outcome.kind == quorvo::QuorvoSignInFlow::Outcome::Kind::signedIn && email) || vm->welcomeCard() ||
                     (vm->surface() == PanelSurface::module && vm->tab() == NotchTab::settings);
  if (drawn) return;
  logLine("Halvo sign-in: the result landed on a surface that does not draw it; opening Settings at " +
          std::string(title(SettingsSection::account)));
  p_.loop.post([this] { openSettings(SettingsOpenOrigin::signInResult()); });
}

void AppDelegate::watchHowFound() {
  howFound_->resumeAtLaunch();
  auto last = std::make_shared<std::optional<std::string>>(signedInEmail());
  howFoundWatch_ = accountEmailSignal().connect([this, last](const std::optional<std::string>& email) {
    if (email == *last) return;
    *last = email;
    howFound_->accountChanged();
  });
}

void AppDelegate::openDeveloperPage() {
  auto vm = viewModelUnderPointer ? viewModelUnderPointer() : nullptr;
  if (!vm) return;
  vm->open(NotchTab::developer);
  vm->scheduleClose(kDeveloperCloseAfter);
}

void AppDelegate::presentSettingsSection(const std::string& name) {
  auto place = settingsPlaceNamed(name);  // logs a name no section has
  p_.loop.post([this, place] {
    if (presentSettingsWindow) presentSettingsWindow(place.section, place.row);
  });
}

void AppDelegate::openSettingsFromLink(const std::string& name) {
  auto place = settingsPlaceNamed(name);  // logs a name no section has
  p_.loop.post([this, place] { openSettings(SettingsOpenOrigin::notchLink(place.section, place.row)); });
}

void AppDelegate::cloudCardAction(CloudCardAction action) {
  if (action == CloudCardAction::exportEverything) {
    if (presentCloudExport) presentCloudExport();
    return;
  }
  const std::string url = "mailto:" + std::string(kSupportAddress) + "?subject=Halvo%20Cloud%20on%20hold";
  if (!p_.workspace().open(url)) logLine("Halvo Cloud: Write to us did not open Mail (no mail app answered)");
}

void AppDelegate::terminate(std::function<void()> finished) {
  if (terminating_) return;
  terminating_ = true;
  auto tearDown = [this, finished = std::move(finished)] { applicationWillTerminate(finished); };
  replyToTerminate = tearDown;
  if (applicationShouldTerminate() == TerminateReply::now) tearDown();
}

CodesQuitSave& AppDelegate::codesQuitSave() {
  if (!codesQuitSave_) {
    auto store = [this]() -> std::shared_ptr<VaultStore> { return codesStore ? codesStore() : nullptr; };
    codesQuitSave_ = CodesQuitSave::make(CodesQuitSave::live(p_.loop, store, [this] {
      if (replyToTerminate) replyToTerminate();
    }));
  }
  return *codesQuitSave_;
}

Keychain& AppDelegate::keychain() {
  if (!keychain_) keychain_ = std::make_unique<Keychain>(p_.keychain, Keychain::serviceFor(p_.bundleIdentifier));
  return *keychain_;
}

std::optional<std::string> AppDelegate::accountSession() {
  return storedAccountSession(accountSessionThisRun ? accountSessionThisRun() : std::nullopt,
                              [this](std::string_view item) { return keychain().readString(item); }, &p_.defaults);
}

platform::Task<std::optional<std::string>> AppDelegate::readAccountSession() {
  if (!sessionReads_) sessionReads_ = std::make_shared<SessionReads>(keychain());
  AccountItemReadLater readLater = [reads = sessionReads_](std::string_view item, SessionDone done) {
    reads->read(item, std::move(done));
  };
  return readStoredAccountSession(accountSessionThisRun ? accountSessionThisRun() : std::nullopt, std::move(readLater),
                                  &p_.defaults);
}

IntegrationsStore& AppDelegate::integrations() {
  if (!integrations_) integrations_ = std::make_unique<IntegrationsStore>(keychain());
  return *integrations_;
}

// The process's one codes model, made by the maker on the first ask: every notch shows the same codes.
std::shared_ptr<CodesModel> AppDelegate::codesModel() const {
  if (!codesModel_ && makeCodesModel_) codesModel_ = makeCodesModel_();
  return codesModel_;
}

std::shared_ptr<PasswordsPairingPrompt> AppDelegate::pairingPrompt() {
  return passwordsBridge_ ? passwordsBridge_->prompt() : nullptr;
}

std::shared_ptr<PasswordsModel> AppDelegate::passwordsModel() {
  if (passwords_) return passwords_->model;
  auto store = codesStore ? codesStore() : nullptr;
  if (!store) return nullptr;
  // One lock and one vault: the bridge's, once it has made them.
  if (passwordsBridge_ && !passwordsBridge_->vault()) return nullptr;
  auto codes = codesModel();
  LivePasswords::Parts parts{store, [] { return currentCodesVault(); }, codes ? codes->lock : nullptr,
                             [this] { return codesAskTouchID(p_.defaults, p_.loop); },
                             secretPasteboard(), p_.loop, p_.workspace()};
  if (passwordsBridge_) {
    parts.lock = passwordsBridge_->gate();
    parts.vault = passwordsBridge_->vault();
  }
  parts.openDoor = [this](PasswordsWidgetDoor door) { openWidgetDoor(door); };
  parts.codesModel = [this] { return codesModel(); };
  parts.editors = passwordsEditors_;
  parts.openOnNotch = [this] { return p_.hooks.openPasswords && p_.hooks.openPasswords(); };
  parts.work = &offLoop();
  parts.previewOffer = [this](const std::string& address) {
    if (passwordsBridge_) passwordsBridge_->previewOffer(address);
  };
  parts.lidClosed = [this] { return passwordsBridge_ && passwordsBridge_->lidClosed(); };
  parts.otherDevice = [this]() -> std::optional<std::string> {
    auto sync = CodesSyncModel::current([this] { return codesModel(); });
    if (!sync || !sync->sync()) return std::nullopt;
    const bool loginsSync = PasswordsSyncSwitch(p_.defaults, [](const std::string&) {}).isOn();
    return passwordsOtherDevice(sync->sync()->devices(), loginsSync);
  };
  passwords_ = LivePasswords::make(std::move(parts));
  if (passwords_ && passwordsBridge_) passwordsBridge_->wireWidget(*passwords_->widget);
  return passwords_ ? passwords_->model : nullptr;
}

std::shared_ptr<PasswordsWidgetModel> AppDelegate::passwordsWidget() {
  (void)passwordsModel();
  return passwords_ ? passwords_->widget : nullptr;
}

void AppDelegate::openPasswordsImport(bool show) {
  auto model = passwordsModel();
  if (!model || !passwords_ || !passwordsBridge_ || !passwordsBridge_->vault()) {
    logLine("Halvo Passwords: import not opened (the vault is not started)");
    return;
  }
  passwords_->openImport(show, p_.hooks.openPasswords);
}

void AppDelegate::startPasswordsSettings() {
  if (passwordsSettings_) return;
  PasswordsSettingsLiveParts parts;
  parts.counts = [this]() -> std::optional<PasswordsCounts> {
    if (!passwordsBridge_ || !passwordsBridge_->vault()) return std::nullopt;
    followPasswordsCounts();
    return passwordsBridge_->vault()->countsNow();
  };
  parts.browsers = browsersLive_.get();
  parts.openImport = [this](bool show) { openPasswordsImport(show); };
  parts.openScreen = [this] { openPasswordsScreen(); };
  parts.log = logLine;
  passwordsSettings_ = makeLivePasswordsSettings(std::move(parts));
  passwordsSettingsStore_ = std::make_shared<PasswordsSettingsStore>(p_.defaults, logLine);
}

// Read once, the counts went stale while the section stayed up (a code added, a join's
// logins arriving): from their first reading they follow every change of the vault.
void AppDelegate::followPasswordsCounts() {
  auto store = codesStore ? codesStore() : nullptr;
  if (!store || store.get() == countsStore_) return;
  countsStore_ = store.get();
  countsWatch_ = store->changes().connect([this] {
    if (passwordsSettings_ && passwordsBridge_ && passwordsBridge_->vault())
      passwordsSettings_->counts = passwordsBridge_->vault()->countsNow();
  });
}

void AppDelegate::openPasswordsScreen() {
  if (!p_.hooks.openPasswords || !p_.hooks.openPasswords())
    logLine("Halvo Passwords: the screen did not open (no notch is on a screen)");
}

void AppDelegate::openWidgetDoor(PasswordsWidgetDoor door) {
  auto open = [](const std::function<bool()>& hook, const std::string& failure) {
    if (!hook || !hook()) platform::Log::line(failure);
  };
  switch (door) {
    case PasswordsWidgetDoor::codes:
      open(p_.hooks.openCodes, "Halvo Passwords: the codes did not open (no notch is on a screen)");
      return;
    case PasswordsWidgetDoor::importPick:
      // The import starts on the page, which says what of it is here.
      openPasswordsImport(true);
      return;
    case PasswordsWidgetDoor::vault:
    case PasswordsWidgetDoor::watch:
    case PasswordsWidgetDoor::add:
      openPasswordsScreen();
      return;
  }
}

const std::shared_ptr<SecretPasteboard>& AppDelegate::secretPasteboard() {
  if (!secretPasteboard_) {
    // One settings store of its own, as the pasteboard reads its choice on every copy.
    pasteboardSettings_ = SettingsStore::make(p_.defaults, p_.loop);
    std::weak_ptr<SettingsStore> settings = pasteboardSettings_;
    platform::RunLoop* loop = &p_.loop;
    secretPasteboard_ = SecretPasteboard::make(
        p_.pasteboard(), p_.workspace(),
        {[loop](double seconds, std::function<void()> action) {
           loop->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                       std::move(action));
         },
         logLine, {}, [settings] {
           auto s = settings.lock();
           return s ? s->clipboardClearAfter() : ClearAfter::minute;
         }});
  }
  return secretPasteboard_;
}

DiagnosticsSources AppDelegate::diagnosticsSources() {
  DiagnosticsSources sources;
  sources.displays = displays;
  // A built-in screen carrying a (simulated) notch has the notch, shown or hidden.
  sources.notched = [this](const DisplayInfo& d) {
    const auto kind = displayKind ? displayKind(d) : std::nullopt;
    return kind == DisplayKind::notched || kind == DisplayKind::builtInNotchHidden;
  };
  sources.hooks = [this] {
    const auto& paths = agents()->paths();
    return AgentHookStatus{isZeruziApprovalHookInstalled(paths), isCodexPresent(paths), codexHookStatus(paths),
                           CopilotCLIHook::isPresent(paths), CopilotCLIHook::status(paths)};
  };
  return sources;
}

namespace {
// The report's text and the lines of the form's summary, from what was gathered.
FeedbackDiagnosticsSnapshot feedbackSnapshotOfGathered(const DiagnosticsGathered& gathered) {
  const auto& f = gathered.facts;
  std::string halvo = f.app.version;
  halvo += " (build ";
  halvo += f.app.build;
  halvo += "), the ";
  std::string look = f.app.look.value_or("Classic");
  if (!look.empty() && look[0] >= 'a' && look[0] <= 'z') look[0] = char(look[0] - 'a' + 'A');
  halvo += look;
  halvo += " look";
  utsname machine{};
  std::string thisMac = f.mac.system;
  thisMac += ", ";
  thisMac += f.mac.model;
  if (::uname(&machine) == 0) {
    thisMac += ", ";
    thisMac += machine.machine;
  }
  const int screens = f.screens ? f.screens->count : 1;
  thisMac += ", ";
  thisMac += std::to_string(screens);
  thisMac += screens == 1 ? " screen" : " screens";
  std::string recent;
  if (!f.log.lines) recent = "Halvo's log couldn't be read, so none goes";
  else if (f.log.lines->empty()) recent = "Nothing logged in the last day";
  else {
    recent = "Halvo's last ";
    recent += std::to_string(f.log.lines->size());
    recent += f.log.lines->size() == 1 ? " line" : " lines";
    recent += ", with names taken out";
  }
  return {gathered.text, std::vector<std::string>{halvo, thisMac, "Keychain, agent hooks and updates, a word each", recent}};
}
}  // namespace

// As the settings' copy does: the log and the system's records are read off the loop, so
// the form never holds the loop while the log store or the user records are slow.
void AppDelegate::feedbackDiagnostics(std::function<void(FeedbackDiagnosticsSnapshot)> done) {
  const bool glass = Settings::read(p_.defaults, Settings::look) == NotchLook::glass;
  auto gathering = gatherDiagnosticsOffLoop(offLoop(), *updater_, macHasInternalBattery(), glass,
                                            DisplayChoice::read(p_.defaults), keychain(), diagnosticsSources());
  platform::spawn(p_.loop, std::move(gathering), [done = std::move(done)](DiagnosticsGathered gathered) {
    if (done) done(feedbackSnapshotOfGathered(gathered));
  });
}

}  // namespace halvo
