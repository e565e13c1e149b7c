#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "notch/FirstRunSession.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/TourSession.hpp"
#include "notch/SpacesStore.hpp"
#include "platform/Screens.hpp"

#include "kit/controls/KitHover.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/style/SystemFlags.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/DesktopSettings.hpp"
#include "platform/InMemoryDBus.hpp"

#include <filesystem>

#include "account/AccountSignIn.hpp"
#include "app/AppDelegate.hpp"
#include "app/MusicWiring.hpp"
#include "notch/NotchController.hpp"
#include "notch/SwipeMonitor.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/WorkerPool.hpp"
#include "app/AccountWiring.hpp"
#include "platform/ScriptedHttp.hpp"
#include "music/MusicSources.hpp"
#include "settings/store/SettingsStore.hpp"
#include "features/agents/AgentMonitor.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "features/notes/DueAlertMonitor.hpp"
#include "features/notes/NotesDesk.hpp"
#include "features/todos/TodoKit.hpp"
#include "notch/LookPanel.hpp"
#include "onboarding/cards/CodesCardGate.hpp"
#include "codes/CodesLaunch.hpp"
#include "codes/CodesModel.hpp"
#include "desktop/Keychain.hpp"
#include "platform/OffLoopKeychainStore.hpp"
#include "drop/api/DropHTTP.hpp"
#include "drop/model/DropFailure.hpp"
#include "desktop/StatusItem.hpp"
#include "platform/DBus.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "platform/tests/ScopedLocale.hpp"
#include <cairo.h>
#include "app/SettingsWindowWiring.hpp"
#include "passwords/models/PasswordsSettingsModel.hpp"
#include "codes/CodesSyncScreenModel.hpp"
#include "codes/CodesVault.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/RunLoop.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "ui/Environment.hpp"
#include "ui/PanelHost.hpp"
#include "ui/detail/Node.hpp"

using namespace halvo;

namespace {

struct LaunchFixture : ::testing::Test {
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("halvo-launch-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  platform::Paths paths{root};
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::MemoryKeychainStore keychain;
  platform::KeychainStore* keychainGiven = &keychain;  // the store the delegate is handed
  ProcessHooks hooks;
  LiveCodesCardGate codesCard{LiveCodesCardGate::Seams{}};
  platform::MemoryPasteboard pasteboard;
  platform::MemoryWorkspace workspace;
  std::map<std::string, std::string> env;
  std::vector<std::string> args = {"halvo"};
  bool captured = false;
  platform::DBus* sessionBus = nullptr;
  platform::DBus* systemBus = nullptr;
  const platform::DesktopSettings* desktopSettings = nullptr;
  platform::Executor* background = nullptr;  // none: the delegate's own workers
  std::optional<AppDelegate::Platform::MusicGround> music;  // none: no music
  std::vector<std::string> lines;
  platform::Subscription sink;

  LaunchFixture() {
    platform::Log::setStderr(false);
    sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  }
  ~LaunchFixture() override {
    platform::Log::setStderr(true);
    std::filesystem::remove_all(root);
  }

  std::unique_ptr<AppDelegate> delegate() {
    return std::make_unique<AppDelegate>(AppDelegate::Platform{
        .loop = loop,
        .paths = paths,
        .defaults = *defaults,
        .keychain = *keychainGiven,
        .hooks = hooks,
        .codesCard = codesCard,
        .pasteboard = [this]() -> platform::Pasteboard& { return pasteboard; },
        .workspace = [this]() -> platform::Workspace& { return workspace; },
        .environment = [this](std::string_view k) -> std::optional<std::string> {
          auto it = env.find(std::string(k));
          return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        .arguments = args,
        .bundleIdentifier = "com.pelk27w.halvo",
        .executable = "/usr/bin/halvo",
        .home = root / "home",  // never a real home: the team wiring may install hooks there
        .folderExists = [](const std::filesystem::path&) { return false; },
        .startLogCapture = [this] { captured = true; },
        .loginItems = nullptr,
        .sessionBus = sessionBus,
        .systemBus = systemBus,
        .desktopSettings = desktopSettings,
        .background = background,
        .music = music,
    });
  }
  bool logged(std::string_view text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

}  // namespace

TEST_F(LaunchFixture, RunsItsStepsInOrder) {
  auto d = delegate();
  std::vector<LaunchStep> ran;
  for (auto s : {LaunchStep::windowManager, LaunchStep::music, LaunchStep::power, LaunchStep::listening,
                 LaunchStep::statusItem, LaunchStep::welcomeHandOff})
    d->hooks[s] = [&ran, s] { ran.push_back(s); };
  bool awake = true;
  d->keepAwake = [&](bool on) { awake = on; };
  const auto launch = d->applicationDidFinishLaunching();
  EXPECT_EQ(launch.run, AppDelegate::Run::live);
  EXPECT_TRUE(captured);
  EXPECT_TRUE(isLiveApp);
  EXPECT_FALSE(awake);  // keep-awake follows the setting (off)
  EXPECT_EQ(ran, (std::vector<LaunchStep>{LaunchStep::windowManager, LaunchStep::music, LaunchStep::power,
                                          LaunchStep::listening, LaunchStep::statusItem, LaunchStep::welcomeHandOff}));
  const auto& trace = d->launchTrace();
  auto at = [&](LaunchStep s) { return std::find(trace.begin(), trace.end(), s) - trace.begin(); };
  EXPECT_EQ(trace.front(), LaunchStep::permissionGuide);
  EXPECT_LT(at(LaunchStep::installFacts), at(LaunchStep::registeredDefaults));
  EXPECT_LT(at(LaunchStep::windowManager), at(LaunchStep::firstLaunchUpdateCheck));
  EXPECT_LT(at(LaunchStep::firstLaunchUpdateCheck), at(LaunchStep::passwordsBridge));
  EXPECT_LT(at(LaunchStep::shelfActivity), at(LaunchStep::screenTimeFolder));
  EXPECT_LT(at(LaunchStep::quotaWarner), at(LaunchStep::siblings));
  EXPECT_LT(at(LaunchStep::statusItem), at(LaunchStep::launchLine));
  EXPECT_EQ(trace.back(), LaunchStep::welcomeHandOff);
  EXPECT_EQ(defaults->boolForKey("NSAutomaticDashSubstitutionEnabled"), false);
  // A second call changes nothing.
  d->applicationDidFinishLaunching();
  EXPECT_EQ(ran.size(), 6u);
}

// The calendar-access hook answers from the early wiring on: a first run or setup that asks
// before the meetings start (here, at the window manager) still reaches the calendar.
TEST_F(LaunchFixture, CalendarAccessAskedBeforeTheMeetingsStartReachesTheCalendar) {
  auto store = std::make_shared<platform::MemoryCalendarStore>();
  store->setAuthorization(platform::CalendarAuthorization::notDetermined);
  auto d = delegate();
  d->calendarStoreMaker = [store](const std::filesystem::path&) { return store; };
  for (auto s : {LaunchStep::codesLaunch, LaunchStep::windowManager})
    d->hooks[s] = [this] {
      ASSERT_TRUE(hooks.requestCalendarAccess) << "the hook is set at the early wiring";
      hooks.requestCalendarAccess();
    };
  d->applicationDidFinishLaunching();
  loop.runUntilIdle();
  EXPECT_EQ(store->requests(), 2) << "both asks reached the calendar, none was dropped";
}

TEST_F(LaunchFixture, FirstLaunchOnANewMac) {
  auto d = delegate();
  d->applicationDidFinishLaunching();
  EXPECT_EQ(defaults->boolForKey("install.freshInstall.v1"), true);
  EXPECT_EQ(defaults->boolForKey("install.codesFirstRun.newMac.v1"), true);
  EXPECT_EQ(defaults->stringForKey("install.source.v1"), "other");
  EXPECT_EQ(defaults->boolForKey("install.freshDefaults.v1"), true);
  EXPECT_EQ(defaults->doubleForKey(Settings::openHoverDelay.key), 0.81);
  EXPECT_TRUE(logged("Halvo codes card: a new Mac at this build; the first run offers the Authenticator, and the card never shows"));
  EXPECT_TRUE(logged("Halvo: launched for the first time on this Mac from applications"));
}

TEST_F(LaunchFixture, AnUpdateFromAnOlderBuild) {
  defaults->set("hasLaunchedBefore", true);
  defaults->set("install.source.v1", "pkg");
  defaults->set(Settings::openHoverDelay.key, 0.3);
  auto d = delegate();
  d->applicationDidFinishLaunching();
  EXPECT_EQ(defaults->boolForKey("install.freshInstall.v1"), false);
  EXPECT_EQ(defaults->boolForKey("install.codesFirstRun.newMac.v1"), false);
  EXPECT_EQ(defaults->stringForKey("install.source.v1"), "pkg");
  EXPECT_EQ(defaults->doubleForKey(Settings::openHoverDelay.key), 0.3);
  EXPECT_TRUE(logged("Halvo codes card: this Mac ran Halvo before this build"));
  EXPECT_TRUE(logged("Halvo install source: the record holds a value this build does not know; it is left as it is and read as unknown"));
  EXPECT_TRUE(logged("Halvo: launched on a Mac that ran Halvo before from applications"));
}

TEST_F(LaunchFixture, TheSelfTestRunsInsteadOfEverythingElse) {
  for (int variant = 0; variant < 2; ++variant) {
    env.clear();
    args = {"halvo"};
    if (variant == 0) env["HALVO_CODES_SELFTEST"] = "1";
    else args.push_back("--codes-selftest");
    lines.clear();
    auto d = delegate();
    const auto launch = d->applicationDidFinishLaunching();
    EXPECT_EQ(launch.run, AppDelegate::Run::selfTest);
    // The same home both times: the first launch writes, the second reads back.
    EXPECT_EQ(launch.exitStatus, 0);
    EXPECT_TRUE(d->launchTrace().empty());
    EXPECT_FALSE(captured);
    EXPECT_FALSE(defaults->object("install.freshInstall.v1"));
    EXPECT_TRUE(logged(variant == 0 ? "Halvo Codes selftest: ok (phase 1: " : "Halvo Codes selftest: ok (phase 2: "));
  }
}

TEST_F(LaunchFixture, AMovingCopyStartsNothing) {
  auto d = delegate();
  d->checkAppMover = [] { return true; };
  EXPECT_EQ(d->applicationDidFinishLaunching().run, AppDelegate::Run::moving);
  EXPECT_TRUE(d->launchTrace().empty());
  EXPECT_FALSE(logged("Halvo: launched"));
}

// This desktop has no Applications folder to move into: the mover answers "no move", and
// the launch goes on where the program runs.
TEST_F(LaunchFixture, WithNoFolderToMoveIntoTheLaunchGoesOn) {
  auto d = delegate();
  EXPECT_FALSE(d->checkAppMover());
  EXPECT_NE(d->applicationDidFinishLaunching().run, AppDelegate::Run::moving);
  EXPECT_FALSE(d->launchTrace().empty());
  EXPECT_TRUE(logged("Halvo: launched "));
}

TEST_F(LaunchFixture, TheSecretPasteboardFollowsTheClearingSetting) {
  auto d = delegate();
  defaults->set(Settings::clipboardClearAfterKey, "30");
  auto secrets = d->secretPasteboard();
  secrets->copy("123456", "Codes");
  clock.advance(std::chrono::seconds(30));
  EXPECT_EQ(pasteboard.string(), std::nullopt);
  EXPECT_EQ(d->secretPasteboard(), secrets);
}

// New to-dos go to the chosen list when it is one; each look-up reads it through a settings
// store of its own, so a value that is no list id is reported at every look-up.
TEST_F(LaunchFixture, TheToDosChosenListIsReadThroughAStoreOfEachLookUp) {
  using platform::PlistValue;
  struct Case {
    const char* name;
    std::optional<PlistValue> stored;
    std::string list;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, "Home", false},
      {"a list", PlistValue("work"), "Work", false},
      {"empty", PlistValue(""), "Home", false},
      {"no such list", PlistValue("gone"), "Home", false},
      {"a number", PlistValue(std::int64_t{12}), "Home", true},
  };
  auto store = std::make_shared<platform::MemoryCalendarStore>();
  store->setTaskLists({{"home", "Home", std::nullopt, true}, {"work", "Work", std::nullopt, true}}, "home");
  auto d = delegate();
  d->calendarStoreMaker = [store](const std::filesystem::path&) { return store; };
  const auto& reminders = d->reminders();
  ASSERT_TRUE(reminders);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) defaults->set(Settings::todoListKey, *c.stored);
    else defaults->remove(Settings::todoListKey);
    lines.clear();
    EXPECT_EQ(reminders->defaultListName(), c.list);
    EXPECT_EQ(reminders->defaultListName(), c.list);
    const auto reports = std::ranges::count_if(lines, [](const std::string& l) {
      return l.starts_with("Halvo settings: reading todos.list.v1 failed") && l.find(", not a Reminders list)") != std::string::npos;
    });
    EXPECT_EQ(reports, c.reported ? 2 : 0);
  }
}

// The music is made before the live activities: a scroll on the island that turns the volume
// still flashes it on the delegate's own live activities.
TEST_F(LaunchFixture, TheMusicMadeBeforeTheLiveActivitiesFlashesTheVolumeOnThem) {
  platform::ScriptedHttp http;
  platform::MemoryAudioOutput audio{loop};
  audio.levelNow = platform::AudioLevel{0.5, false};
  platform::WorkerPool pool{1};
  music.emplace(AppDelegate::Platform::MusicGround{http, &audio, pool});
  auto d = delegate();
  ASSERT_TRUE(d->music());
  NotchServices services;
  d->music()->addTo(services);
  ASSERT_TRUE(services.musicScroll);
  auto scroll = services.musicScroll(nullptr, {});
  ui::ScrollEvent up;
  up.dy = -SwipeMonitorHub::kHostLinePoints;  // one wheel line up
  EXPECT_TRUE(scroll(up, true));
  loop.runUntilIdle();
  EXPECT_GT(audio.levelNow->level, 0.5);
  const auto shown = d->liveActivities()->currentActivity();
  ASSERT_TRUE(shown) << "the turned volume flashed nowhere";
  EXPECT_EQ(shown->id, "hud.volume");
}

// The notes desk counts days on the user's calendar by the program's clock, not UTC and zero.
TEST_F(LaunchFixture, TheNotesDeskRunsOnTheUsersCalendarAndTheProgramsClock) {
  auto d = delegate();
  const auto& desk = *d->quickNotes()->desk;
  const auto wall = [&] { return std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count(); };
  EXPECT_EQ(desk.calendar.timeZone, systemCalendar(desk.locale).timeZone);
  EXPECT_EQ(desk.calendar.firstWeekday, systemCalendar(desk.locale).firstWeekday);
  ASSERT_TRUE(desk.now);
  EXPECT_EQ(desk.now(), wall());
  clock.setWall(clock.wallNow() + std::chrono::hours(30));
  EXPECT_EQ(desk.now(), wall());
}

// The launched desk writes an older note's day and starts its week the user's way, whatever
// locale the user runs under.
TEST_F(LaunchFixture, TheNotesDeskWritesDaysInTheUsersLocale) {
  using namespace std::chrono;
  struct Case {
    const char* locale;
    int firstWeekday;
    std::string day;
  };
  const Case cases[] = {
      {"de_DE", 2, "15. M\u00E4rz"},
      {"en_GB", 2, "15 Mar"},
      {"en_US", 1, "Mar 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    platform::testing::ScopedLocale locale(c.locale);
    std::filesystem::remove_all(root);
    clock.setWall(sys_days{2026y / March / 15} + 12h);
    auto d = delegate();
    auto& notes = *d->quickNotes();
    auto& desk = *notes.desk;
    EXPECT_EQ(desk.locale, c.locale);
    EXPECT_EQ(desk.calendar.firstWeekday, c.firstWeekday);
    notes.add("Quarterly numbers");
    clock.setWall(clock.wallNow() + days(10));
    const auto rows = desk.rows(notes, desk.now());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().day, c.day);
  }
}

// Work handed off the loop, kept until the test runs it.
struct HeldLaunchWork : platform::Executor {
  std::vector<std::function<void()>> held;
  void post(std::function<void()> work) override { held.push_back(std::move(work)); }
  void runAll() {
    while (!held.empty()) {
      auto now = std::move(held);
      held.clear();
      for (auto& w : now) w();
    }
  }
};

// The Music apps setting leaves out the desktop's browsers, read off the loop: none before
// the read ran, the https handlers and the known browsers after.
TEST_F(LaunchFixture, TheMusicAppsRuleGetsTheDesktopsBrowsersReadOffTheLoop) {
  HeldLaunchWork work;
  background = &work;
  auto d = delegate();
  d->settings()->setMusicSources(MusicSourceFilter::musicAppsOnly);
  loop.runUntilIdle();
  EXPECT_TRUE(d->settings()->musicSourceRule().browsers.empty()) << "nothing read on the loop";
  work.runAll();
  loop.runUntilIdle();
  const auto rule = d->settings()->musicSourceRule();
  EXPECT_TRUE(rule.browsers.contains("firefox"));
  EXPECT_TRUE(rule.browsers.contains("org.mozilla.firefox"));
  EXPECT_FALSE(rule.browsers.contains("spotify")) << "a music app is never a browser";
  d.reset();
  work.runAll();  // what the delegate's end handed off
  loop.runUntilIdle();
}

// The feedback form's diagnostics are gathered off the loop, as the settings' copy is: the
// loop goes on while the log and the identity are read, and the answer comes back on it.
TEST_F(LaunchFixture, TheFeedbackDiagnosticsAreGatheredOffTheLoop) {
  HeldLaunchWork work;
  background = &work;
  auto d = delegate();
  loop.runUntilIdle();
  work.runAll();  // what the launch itself handed off
  loop.runUntilIdle();
  std::optional<FeedbackDiagnosticsSnapshot> answer;
  d->feedbackDiagnostics([&](FeedbackDiagnosticsSnapshot s) { answer = std::move(s); });
  clock.advance(std::chrono::seconds(5));
  loop.runUntilIdle();
  EXPECT_FALSE(answer) << "gathered on the loop";
  ASSERT_FALSE(work.held.empty()) << "nothing was handed off the loop";
  for (int turn = 0; turn < 4 && !answer; ++turn) {
    work.runAll();
    loop.runUntilIdle();
  }
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->text.starts_with("Halvo diagnostics, ")) << answer->text;
  ASSERT_TRUE(answer->summary);
  EXPECT_EQ(answer->summary->size(), 4u);
  d.reset();
  work.runAll();
  loop.runUntilIdle();
}

// A look stored through the settings reaches the panels at once and is logged once a change.
TEST_F(LaunchFixture, AStoredLookIsAppliedToThePanelsAndLoggedOnceAChange) {
  LookPanel::resetForTesting();
  auto d = delegate();
  d->settings()->setNotchLook(NotchLook::glass);
  EXPECT_FALSE(LookPanel::liveGlass()) << "no live glass on this desktop";
  EXPECT_TRUE(logged("Halvo Look: Liquid Glass off: this desktop has no live glass, showing Classic"));
  const auto before = lines.size();
  d->settings()->setNotchLook(NotchLook::glass);
  EXPECT_EQ(lines.size(), before) << "the same look again says nothing";
  d->settings()->setNotchLook(NotchLook::classic);
  EXPECT_TRUE(logged("Halvo Look: Classic"));
  LookPanel::resetForTesting();
}

TEST_F(LaunchFixture, QuittingWaitsForTheCodesFileOnlyWhileAChangeIsUnsaved) {
  auto d = delegate();
  int replies = 0;
  d->replyToTerminate = [&] { ++replies; };
  EXPECT_EQ(d->applicationShouldTerminate(), AppDelegate::TerminateReply::now) << "no codes vault yet";

  halvo::testing::StoreMac mac;
  mac.store = VaultStore::make(mac.deps(clock, loop));
  d->codesStore = [&] { return mac.store; };
  bool loaded = false;
  mac.store->load(VaultAccount{"e0123456789abcdef0123456789abcdef", "j***@example.com"},
                  [&](VaultStore::Result<>) { loaded = true; });
  loop.runUntilIdle();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(mac.store->setUp());
  mac.store->finishSetup([](VaultStore::Result<>) {});
  loop.runUntilIdle();
  EXPECT_EQ(d->applicationShouldTerminate(), AppDelegate::TerminateReply::now) << "everything is saved";

  VaultOTPDraft draft;
  draft.secret = "JBSWY3DPEHPK3PXP";
  draft.period = 30;
  draft.issuer = "Example";
  ASSERT_TRUE(mac.store->add(draft, false));
  EXPECT_EQ(d->applicationShouldTerminate(), AppDelegate::TerminateReply::later);
  EXPECT_EQ(replies, 0);
  loop.runUntilIdle();
  EXPECT_EQ(replies, 1);
  EXPECT_TRUE(logged("Halvo Codes: waited 0 ms for the codes file to save before quitting"));
  clock.advance(std::chrono::seconds(3));
  EXPECT_EQ(replies, 1);
}

TEST_F(LaunchFixture, TheCodesStartWithTheLaunch) {
  defaults->set("hasLaunchedBefore", true);
  auto d = delegate();
  d->applicationDidFinishLaunching();
  ASSERT_TRUE(currentCodesVault());
  EXPECT_EQ(currentCodesVault(), d->codesLaunch()->vault());
  EXPECT_TRUE(logged("Halvo Codes: code offer started"));
  EXPECT_TRUE(logged("Halvo codes card: the first run was over before this launch; the card may show once"));
  // The keychain answers from the key store's own queue, not within the launch's turn.
  EXPECT_TRUE(loop.runUntil([&] { return logged("Halvo Codes: vault read (launch): not set up, 0 codes"); }));
  EXPECT_TRUE(d->codesStore()) << "the quit save reads the vault's store";
  // The codes screens' shared model, as the notch's codes page makes it, holds the vault too.
  const std::weak_ptr<CodesModel> model = d->codesModel();
  ASSERT_FALSE(model.expired());
  const std::weak_ptr<CodesVault> vault = d->codesLaunch()->vault();
  d.reset();
  EXPECT_FALSE(currentCodesVault()) << "a delegate that goes takes its vault out of the slot";
  // Its key store's queue posts to this loop: no process-wide slot keeps it for the exit.
  EXPECT_TRUE(vault.expired()) << "the codes vault outlived the delegate, and would outlive the loop";
  EXPECT_TRUE(model.expired()) << "the codes model outlived the delegate that made it";
}

// The kit's haptic gates and the system flags come with the launch, over the buses the
// program was given, and go with the delegate.
TEST_F(LaunchFixture, TheLaunchInstallsTheKitHooksAndReadsTheSystemFlags) {
  platform::InMemoryDBus session{loop}, system{loop};
  session.handle("org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "Read",
                 [](const platform::DBusMessage& m) -> platform::Result<platform::DBusArgs, platform::DBusError> {
                   const auto key = m.textArg(1).value_or("");
                   if (key == "high-contrast") return platform::DBusArgs{platform::DBusValue::variant(true)};
                   if (key == "color-scheme") return platform::DBusArgs{platform::DBusValue::variant(std::uint32_t{1})};
                   return platform::DBusArgs{platform::DBusValue::variant(false)};
                 });
  system.setProperty("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles",
                     "ActiveProfile", platform::DBusValue("power-saver"));
  platform::MemoryDesktopSettings desktop;
  sessionBus = &session;
  systemBus = &system;
  desktopSettings = &desktop;
  defaults->set(Settings::hoverHaptics.key, false);
  auto d = delegate();
  EXPECT_FALSE(d->systemFlags());
  EXPECT_FALSE(KitHooks::appIsLive);
  (void)d->applicationDidFinishLaunching();
  loop.runUntilIdle();
  ASSERT_TRUE(d->systemFlags());
  EXPECT_TRUE(d->systemFlags()->fromPortal());
  EXPECT_TRUE(d->systemFlags()->reduceMotion());
  EXPECT_TRUE(d->systemFlags()->increasedContrast());
  EXPECT_TRUE(d->systemFlags()->dark());
  EXPECT_TRUE(LowPowerMode::shared().isEnabled()) << "the loops follow the power-saver profile";
  ASSERT_TRUE(KitHooks::appIsLive && KitHooks::hoverHapticsEnabled && KitHooks::now);
  EXPECT_TRUE(KitHooks::appIsLive());
  EXPECT_FALSE(KitHooks::hoverHapticsEnabled());
  defaults->set(Settings::hoverHaptics.key, true);
  EXPECT_TRUE(KitHooks::hoverHapticsEnabled());
  const double before = KitHooks::now();
  clock.advance(std::chrono::milliseconds(500));
  EXPECT_DOUBLE_EQ(KitHooks::now() - before, 0.5);
  d.reset();
  EXPECT_FALSE(KitHooks::appIsLive);
  EXPECT_FALSE(KitHooks::hoverHapticsEnabled);
  EXPECT_FALSE(LowPowerMode::shared().isEnabled());
  isLiveApp = false;
}

// The status item on a private bus: hidden by the setting at launch, one line, its name
// released; shown again after a settled settings change.
TEST_F(LaunchFixture, WithoutASessionBusASettingsChangeStillReachesKeepAwake) {
  auto d = delegate();
  std::vector<bool> awake;
  d->keepAwake = [&](bool on) { awake.push_back(on); };
  (void)d->applicationDidFinishLaunching();
  EXPECT_EQ(awake, std::vector<bool>{false}) << "the launch applies the stored value";
  d->settings()->setWrapped(Settings::keepAwake, true);
  loop.runUntilIdle();
  clock.advance(std::chrono::milliseconds(300));
  loop.runUntilIdle();
  EXPECT_EQ(awake, (std::vector<bool>{false, true}));
}

TEST_F(LaunchFixture, TheMenuBarIconFollowsItsSettingWithOneLinePerChange) {
  platform::testing::PrivateBusDaemon daemon;
  if (!daemon.why().empty()) GTEST_SKIP() << daemon.why();
  auto own = platform::DBus::connectAddress(loop, daemon.address());
  ASSERT_TRUE(own);
  sessionBus = own->get();
  defaults->set(Settings::showMenuBarIcon.key, false);
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  ASSERT_TRUE(d->statusItem());
  const auto name = d->statusItem()->busName();
  // Asked on the item's own connection, so the answer comes after its requests.
  auto owner = [&] {
    std::optional<platform::Result<std::optional<std::string>, platform::DBusError>> got;
    auto ask = (*own)->nameOwner(name, [&](auto r) { got = r; });
    EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }, std::chrono::seconds(10)));
    return got ? got->value_or(std::nullopt) : std::nullopt;
  };
  auto hiddenLines = [&] {
    return std::count(lines.begin(), lines.end(), std::string("Halvo: menu bar icon hidden (Settings > General)"));
  };
  EXPECT_EQ(hiddenLines(), 1);
  EXPECT_EQ(owner(), std::nullopt) << "a hidden item owns no name";
  d->applyMenuBarIconVisibility();
  EXPECT_EQ(hiddenLines(), 1) << "false again logs nothing";

  // Another writer turns it on (and keeps the keep-awake in the same settled pass).
  std::vector<bool> awake;
  std::vector<std::string> steps;
  d->placeIfCoverageChanged = [&] { steps.push_back("place"); };
  d->keepAwake = [&](bool on) {
    awake.push_back(on);
    steps.push_back("keep awake");
  };
  d->enforceClipboardLimit = [&] { steps.push_back("clipboard"); };
  auto other = SettingsStore::make(*defaults, loop);
  defaults->set(Settings::showMenuBarIcon.key, true);
  defaults->set(Settings::keepAwake.key, true);
  loop.runUntilIdle();
  clock.advance(std::chrono::milliseconds(299));
  loop.runUntilIdle();
  EXPECT_FALSE(logged("menu bar icon shown")) << "not before the changes settled";
  clock.advance(std::chrono::milliseconds(1));
  loop.runUntilIdle();
  EXPECT_TRUE(logged("Halvo: menu bar icon shown (Settings > General)"));
  EXPECT_EQ(awake, std::vector<bool>{true});
  // The settled pass, in its order: the notches, the keep-awake, the clipboard's limit.
  EXPECT_EQ(steps, (std::vector<std::string>{"place", "keep awake", "clipboard"}));
  EXPECT_EQ(owner(), std::optional<std::string>((*own)->uniqueName()));

  // The glyph, for a look: normal and while approvals wait.
  for (bool attention : {false, true}) {
    const int size = 32;
    auto argb = StatusItem::glyph(size, attention);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size * 4, size * 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.22);
    cairo_paint(cr);
    cairo_surface_t* icon = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(icon));
    const int stride = cairo_image_surface_get_stride(icon) / 4;
    for (int i = 0; i < size * size; ++i) {
      const std::uint32_t a = argb[i * 4], r = argb[i * 4 + 1] * a / 255, g = argb[i * 4 + 2] * a / 255,
                          b = argb[i * 4 + 3] * a / 255;
      data[(i / size) * stride + i % size] = a << 24 | r << 16 | g << 8 | b;
    }
    cairo_surface_mark_dirty(icon);
    cairo_scale(cr, 4, 4);
    cairo_set_source_surface(cr, icon, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    // Never the working folder: run from the sources, the pictures landed among them.
    const auto folder = halvo::platform::testing::artifactFolder("screenshots");
    cairo_surface_write_to_png(s, (folder / (attention ? "status-item-attention.png" : "status-item.png")).c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(icon);
    cairo_surface_destroy(s);
  }
}

TEST_F(LaunchFixture, SleepStopsTheWatchersAndAWakeReplacesTheNotchesOnceASecondLater) {
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  std::vector<std::string> ran;
  d->sleepHooks.push_back([&] { ran.push_back("stop"); });
  d->wakeHooks.push_back([&] { ran.push_back("start"); });
  // The device batteries and downloads (the hooks) stop after the agents' watch and start after it.
  std::vector<bool> agentsWatching;
  d->sleepHooks.push_back([&] { agentsWatching.push_back(d->agents()->monitor().isWatching()); });
  d->wakeHooks.push_back([&] { agentsWatching.push_back(d->agents()->monitor().isWatching()); });
  d->placeIfCoverageChanged = [&] { ran.push_back("place if the coverage changed"); };
  d->placeControllers = [&] { ran.push_back("place"); };
  d->workspaceWillSleep();
  d->screensDidSleep();
  EXPECT_EQ(ran, (std::vector<std::string>{"stop", "stop"}));
  EXPECT_EQ(agentsWatching, (std::vector<bool>{false, false}));
  // The published power values are read again on a wake as well, whichever source is read.
  int rereads = 0;
  ASSERT_TRUE(d->power());
  d->power()->reread = [&] { ++rereads; };
  d->screensDidWake();
  EXPECT_EQ(agentsWatching, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(rereads, 1) << "the power readings were not read again on the wake";
  d->workspaceWillSleep();
  ran.clear();
  // The screens wake, then the machine: both start the services; one re-placement.
  d->screensDidWake();
  d->workspaceDidWake();
  EXPECT_EQ(ran, (std::vector<std::string>{"start", "start"}));
  // Two more wakes within half a second: still one placing, a second after the last.
  for (int i = 0; i < 3; ++i) {
    clock.advance(std::chrono::milliseconds(200));
    loop.runUntilIdle();
    d->scheduleScreenRebuild();
  }
  clock.advance(std::chrono::milliseconds(999));
  loop.runUntilIdle();
  EXPECT_EQ(ran.size(), 2u) << "not yet";
  clock.advance(std::chrono::milliseconds(1));
  loop.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"start", "start", "place"}))
      << "a wake places the notches afresh, once, a second after the machine woke";
}

TEST_F(LaunchFixture, TheVolumeAndBrightnessKeysAnswerWhyTheNotchDidNotShowThem) {
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  struct Case {
    const char* what;
    bool panelVisible;
    bool switchOn;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"the volume switch off", true, false, hud_reasons::turnedAway},
      {"no panel on screen", false, true, hud_reasons::noPanel},
      {"shown", true, true, std::nullopt},
  };
  d->liveActivities()->follow(d->settings());  // as the notches do
  defaults->set(Settings::replaceSystemHUD.key, false);  // else the HUD flashes show whatever the switch
  for (const auto& c : cases) {
    defaults->set(activityKey(ActivitySwitch::volume), c.switchOn);
    loop.runUntilIdle();
    d->anyPanelVisible = [&] { return c.panelVisible; };
    EXPECT_EQ(d->volumeKey(true, 0.4f), c.reason) << c.what;
  }
  EXPECT_EQ(d->hud()->lastVolume, 0.4f);
  EXPECT_EQ(d->hud()->lastMuted, true);
  d->anyPanelVisible = [] { return true; };
  EXPECT_EQ(d->brightnessKey(0.7f), std::nullopt);
  EXPECT_EQ(d->hud()->lastVolume, 0.4f) << "a brightness key leaves the volume alone";
}

TEST_F(LaunchFixture, TheTearDownRunsTheOwnersStepsAndItsOwnInOrderThenFinishes) {
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  std::vector<std::string> ran;
  d->quitHooks[QuitStep::displayResume] = QuitSequence::now([&] { ran.push_back("display"); });
  d->quitHooks[QuitStep::keepAwake] = QuitSequence::now([&] { ran.push_back("awake"); });
  QuitSequence::Done dropDone;
  d->quitHooks[QuitStep::dropPause] = [&](QuitSequence::Done done) {
    ran.push_back("drop");
    dropDone = done;
  };
  bool finished = false;
  d->applicationWillTerminate([&] { finished = true; });
  EXPECT_EQ(ran, (std::vector<std::string>{"awake", "drop"}));
  EXPECT_TRUE(d->hotkey().registrations.peek().empty());
  ASSERT_TRUE(dropDone);
  clock.advance(std::chrono::seconds(1));
  loop.runUntilIdle();
  dropDone();
  loop.runUntilIdle();
  EXPECT_EQ(ran.back(), "display");
  EXPECT_TRUE(finished);
  EXPECT_FALSE(logged("quitting before the tear-down finished"));
}

TEST_F(LaunchFixture, TheScreensPowerStateIsReadEveryTwoSeconds) {
  auto d = delegate();
  workspace.setScreensAwake(true);
  (void)d->applicationDidFinishLaunching();
  std::vector<std::string> ran;
  d->sleepHooks.push_back([&] { ran.push_back("stop"); });
  d->wakeHooks.push_back([&] { ran.push_back("start"); });
  auto after = [&](int ms) {
    clock.advance(std::chrono::milliseconds(ms));
    loop.runUntilIdle();
  };
  workspace.setScreensAwake(false);
  after(1'999);
  EXPECT_TRUE(ran.empty()) << "not read yet";
  after(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"stop"}));
  after(2'000);
  EXPECT_EQ(ran.size(), 1u) << "still dark: nothing more";
  workspace.setScreensAwake(std::nullopt);  // the display cannot tell for a while
  after(2'000);
  workspace.setScreensAwake(true);
  after(2'000);
  EXPECT_EQ(ran, (std::vector<std::string>{"stop", "start"}));
}

// A display without power states (a virtual screen) is never read: whatever it would
// answer, no sleep or wake comes of it.
TEST_F(LaunchFixture, TheScreensPowerIsNotReadWhereTheDisplayHasNone) {
  workspace.setScreensPowerReadable(false);
  workspace.setScreensAwake(true);
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  std::vector<std::string> ran;
  d->sleepHooks.push_back([&] { ran.push_back("stop"); });
  workspace.setScreensAwake(false);
  for (int s = 0; s < 60; ++s) {
    clock.advance(std::chrono::seconds(1));
    loop.runUntilIdle();
  }
  EXPECT_TRUE(ran.empty());
}

TEST_F(LaunchFixture, AQuitWithAnUnsavedCodesChangeWaitsForItThenTearsDownInOrder) {
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  halvo::testing::StoreMac mac;
  mac.store = VaultStore::make(mac.deps(clock, loop));
  d->codesStore = [&] { return mac.store; };
  mac.store->load(VaultAccount{"e0123456789abcdef0123456789abcdef", "j***@example.com"}, [](VaultStore::Result<>) {});
  loop.runUntilIdle();
  ASSERT_TRUE(mac.store->setUp());
  mac.store->finishSetup([](VaultStore::Result<>) {});
  loop.runUntilIdle();
  VaultOTPDraft draft;
  draft.secret = "JBSWY3DPEHPK3PXP";
  draft.period = 30;
  draft.issuer = "Example";
  ASSERT_TRUE(mac.store->add(draft, false));

  std::vector<std::string> ran;
  d->quitHooks[QuitStep::keepAwake] = QuitSequence::now([&] { ran.push_back("awake"); });
  d->quitHooks[QuitStep::dropPause] = [&](QuitSequence::Done) { ran.push_back("drop (hangs)"); };
  d->quitHooks[QuitStep::displayResume] = QuitSequence::now([&] { ran.push_back("display"); });
  int finished = 0;
  d->terminate([&] { ++finished; });
  d->terminate([&] { ++finished; });  // a second signal while quitting changes nothing
  EXPECT_TRUE(ran.empty()) << "the tear-down waits for the codes file";
  loop.runUntilIdle();
  EXPECT_TRUE(logged("Halvo Codes: waited 0 ms for the codes file to save before quitting"));
  EXPECT_EQ(ran, (std::vector<std::string>{"awake", "drop (hangs)"}));
  EXPECT_EQ(finished, 0);
  clock.advance(std::chrono::seconds(3));
  loop.runUntilIdle();
  EXPECT_EQ(finished, 1) << "the hanging step is cut at the cap";
  EXPECT_TRUE(logged("quitting before the tear-down finished")) << "the unfinished step is named";
}

TEST_F(LaunchFixture, TheLaunchSlotsOfTheShell) {
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  EXPECT_EQ(d->mainMenu().edit, (std::vector<std::string>{"Undo", "Redo", "", "Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(d->mainMenu().window, (std::vector<std::string>{"Settings\u2026", "", "Close", "Minimize"}));
  EXPECT_EQ(defaults->boolForKey(Settings::answerPromptsOnNotch.key), false) << "no approval hook installed: off";
  const TeamRule rule{"r1", TeamRule::Action::deny, TeamRule::Tool::shell, "rm *"};
  d->team->apply(TeamConfig{.orderId = "o1", .rules = {rule}}, std::nullopt);
  loop.runUntilIdle();
  EXPECT_EQ(d->agents()->monitor().teamPolicy, (TeamPolicy{{rule}, {}})) << "the monitor follows the team policy";
  ASSERT_TRUE(d->firstLaunch()) << "the welcome hand-off ran";
  EXPECT_TRUE(logged("Halvo first run: a new Mac; the first run starts on the first open"));
}

// The team store's hosts reach the hosts list, its notices the notch and the monitor's
// decisions its approval log; signing out takes the team's hosts and notices away again.
TEST_F(LaunchFixture, TheTeamsHostsNoticesAndDecisionsReachTheirOwners) {
  auto d = delegate();
  HostsStore hosts;
  d->hostsStore = [&] { return &hosts; };
  platform::Signal<std::optional<std::string>> emails;
  d->accountEmail = [] { return std::optional<std::string>("ada@example.com"); };
  d->accountEmails = &emails;
  (void)d->applicationDidFinishLaunching();
  loop.runUntilIdle();
  const TeamHost build{"h1", "Build box", "build.example.net", "ci", 2222};
  const TeamNotice freeze{"n1", "Deploy freeze until Monday", clock.wallNow(), std::nullopt};
  d->team->apply(TeamConfig{.orderId = "o1", .notices = {freeze}, .hosts = {build}, .logEnabled = true}, "ada@example.com");
  loop.runUntilIdle();
  EXPECT_EQ(hosts.teamHosts.peek(), std::vector<TeamHost>{build});
  ASSERT_TRUE(d->teamNoticePresenter());
  EXPECT_EQ(d->teamNoticePresenter()->notices(), std::vector<TeamNotice>{freeze});
  EXPECT_EQ(d->teamNoticePresenter()->showing(), freeze) << "the notice shows on the notch";

  // A new answer with the same hosts leaves the hosts list alone.
  int hostWrites = 0;
  auto watch = platform::track([&] { (void)hosts.teamHosts.get(); }, [&] { ++hostWrites; });
  d->team->apply(TeamConfig{.orderId = "o1", .notices = {}, .hosts = {build}, .logEnabled = true}, "ada@example.com");
  loop.runUntilIdle();
  EXPECT_EQ(hostWrites, 0);
  EXPECT_TRUE(d->teamNoticePresenter()->notices().empty());

  // A decision on the notch goes to the store's log queue.
  ASSERT_TRUE(d->agents()->monitor().onDecided);
  d->agents()->monitor().onDecided(ApprovalLogEvent{42, AgentKind::codex, "halvo", TeamSubject::Kind::edit,
                                                    ApprovalLogEvent::Outcome::allowed, ApprovalLogEvent::By::person});
  ASSERT_EQ(d->team->logQueue().size(), 1u) << "the monitor reports on the loop: recorded at once";
  EXPECT_EQ(d->team->logQueue()[0].at, 42);

  // Signed out: the team goes, with its hosts.
  emails.emit(std::nullopt);
  loop.runUntilIdle();
  EXPECT_FALSE(d->team->config.peek());
  EXPECT_TRUE(hosts.teamHosts.peek().empty());
  EXPECT_EQ(hostWrites, 1);
  EXPECT_TRUE(logged("Halvo team: signed out, clearing the team settings"));
}

// The codes, Drop, Cloud and passwords services start in one block after the team wiring:
// Drop, then Cloud, then the settings and Cloud card hooks, then Cloud's browser approvals.
TEST_F(LaunchFixture, TheServicesStartInOneBlockAfterTheTeamWiring) {
  auto d = delegate();
  std::vector<std::string> ran;
  d->serviceStarts[ServiceStart::drop] = [&] {
    ran.push_back(d->teamNoticePresenter() ? "drop after the team" : "drop before the team");
  };
  d->serviceStarts[ServiceStart::cloud] = [&] { ran.push_back(hooks.cloudCardAction ? "cloud, hooks in" : "cloud"); };
  d->serviceStarts[ServiceStart::cloudApprovals] = [&] {
    ran.push_back(hooks.cloudCardAction && hooks.openSettingsSection ? "approvals, hooks in" : "approvals");
  };
  d->hooks[LaunchStep::globalShortcuts] = [&] { ran.push_back("shortcuts"); };
  (void)d->applicationDidFinishLaunching();
  EXPECT_EQ(ran, (std::vector<std::string>{"drop after the team", "cloud", "approvals, hooks in", "shortcuts"}));
  EXPECT_EQ(d->servicesTrace(), (std::vector<ServiceStart>{ServiceStart::codes, ServiceStart::drop, ServiceStart::cloud,
                                                           ServiceStart::hooks, ServiceStart::cloudApprovals,
                                                           ServiceStart::passwords}));
}

TEST_F(LaunchFixture, AUserSetPromptsSwitchIsKept) {
  defaults->set(Settings::answerPromptsOnNotch.key, true);
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  EXPECT_EQ(defaults->boolForKey(Settings::answerPromptsOnNotch.key), true);
}

TEST_F(LaunchFixture, AClickedApprovalOpensTheDeveloperPageUnderThePointerForThirtySeconds) {
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  auto modes = std::make_shared<ModeStore>(*defaults);
  auto grid = std::make_shared<HomeGridStore>();
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  d->agents()->monitor().onRequestOpen();  // no notch under the pointer: nothing
  d->viewModelUnderPointer = [&] { return vm; };
  d->agents()->monitor().onRequestOpen();
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::open);
  EXPECT_EQ(vm->tab(), NotchTab::developer);
  clock.advance(std::chrono::seconds(31));
  loop.runUntilIdle();
  EXPECT_NE(vm->state(), NotchViewModel::PanelState::open) << "closed again after 30 s";
}

// The codes card waits while the panel's tour still owes Home its put-back, which would
// undo an Authenticator added meanwhile.
TEST_F(LaunchFixture, TheCodesCardAsksThePanelsTourWhetherHomeIsOwedAPutBack) {
  auto d = delegate();
  auto modes = std::make_shared<ModeStore>(*defaults);
  auto grid = std::make_shared<HomeGridStore>();
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  auto tour = std::make_shared<TourSession>();
  TourSession::registerFor(vm, tour);
  const auto& owes = codesCard.seams().owesHomePutBack;
  EXPECT_FALSE(owes(*vm));
  auto r = TourRecord::at(TourRecord::Status::running, TourRecord::Kind::newMac, TourStep::shelfDrop, 8e8);
  r.homeBefore = TourRecord::HomeBefore{"home", std::nullopt};
  tour->save(r);
  EXPECT_TRUE(owes(*vm));
  r.homeBefore.reset();
  tour->save(r);
  EXPECT_FALSE(owes(*vm));
}

// A sign-in's outcome lands where it is drawn: the open panel's welcome card closes once
// signed in, and a result the open panel would not draw opens Settings at the account.
TEST_F(LaunchFixture, ASignInsOutcomeClosesTheWelcomeCardOrOpensSettingsAtTheAccount) {
  using Outcome = quorvo::QuorvoSignInFlow::Outcome;
  enum class Panel { closed, home, welcome, notchSettings, otherModule };
  struct Case {
    const char* name;
    Panel panel;
    Outcome::Kind kind;
    bool email;  // signed in by now
    bool opensSettings;
    bool welcomeAfter;
  };
  const Case cases[] = {
      {"signed in on the welcome card", Panel::welcome, Outcome::Kind::signedIn, true, false, false},
      {"failed on home", Panel::home, Outcome::Kind::failed, false, true, false},
      {"failed on the notch's settings page", Panel::notchSettings, Outcome::Kind::failed, false, false, false},
      {"failed on another module", Panel::otherModule, Outcome::Kind::failed, false, true, false},
      {"failed with no panel open", Panel::closed, Outcome::Kind::failed, false, false, false},
      {"failed on the welcome card", Panel::welcome, Outcome::Kind::failed, false, false, true},
      {"signed in on home", Panel::home, Outcome::Kind::signedIn, true, false, false},
      {"signed in without an address yet", Panel::home, Outcome::Kind::signedIn, false, true, false},
  };
  for (const auto& c : cases) {
    lines.clear();
    platform::Signal<std::optional<Outcome>> outcomes;
    auto d = delegate();
    d->signInOutcomes = &outcomes;
    d->accountEmail = [&c] { return c.email ? std::optional<std::string>("ada@example.com") : std::nullopt; };
    (void)d->applicationDidFinishLaunching();
    std::vector<SettingsOpenOrigin> origins;
    d->openSettingsWindow = [&](const SettingsOpenOrigin& origin) { origins.push_back(origin); };
    auto modes = std::make_shared<ModeStore>(*defaults);
    auto grid = std::make_shared<HomeGridStore>();
    auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
    if (c.panel != Panel::closed) vm->open(std::nullopt);
    if (c.panel == Panel::notchSettings || c.panel == Panel::otherModule) {
      vm->setTab(c.panel == Panel::notchSettings ? NotchTab::settings : NotchTab::developer);
      vm->switchToModuleSurface();
    } else if (c.panel != Panel::closed) {
      vm->switchToHomeSurface();
    }
    if (c.panel == Panel::welcome) vm->setWelcomeCard(true);
    loop.runUntilIdle();
    if (c.panel == Panel::notchSettings || c.panel == Panel::otherModule) {
      ASSERT_EQ(vm->surface(), PanelSurface::module) << c.name;
      ASSERT_EQ(vm->tab(), c.panel == Panel::notchSettings ? NotchTab::settings : NotchTab::developer) << c.name;
    } else if (c.panel != Panel::closed) {
      ASSERT_EQ(vm->surface(), PanelSurface::home) << c.name;
    }
    ASSERT_EQ(vm->welcomeCard(), c.panel == Panel::welcome) << c.name;
    d->openViewModel = [&]() -> std::shared_ptr<NotchViewModel> { return c.panel == Panel::closed ? nullptr : vm; };
    outcomes.emit(std::nullopt);  // no outcome: nothing to route
    outcomes.emit(Outcome{c.kind, "sentence", clock.wallNow()});
    loop.runUntilIdle();
    EXPECT_EQ(origins, c.opensSettings ? std::vector<SettingsOpenOrigin>{SettingsOpenOrigin::signInResult()}
                                       : std::vector<SettingsOpenOrigin>{})
        << c.name;
    EXPECT_EQ(logged("Halvo sign-in: the result landed on a surface that does not draw it; opening Settings at Account"),
              c.opensSettings)
        << c.name;
    EXPECT_EQ(vm->welcomeCard(), c.welcomeAfter) << c.name;
  }
  EXPECT_EQ(settingsOpeningLine(SettingsOpenOrigin::signInResult()),
            "Halvo settings: opening from a sign-in's result at account");
}

// Cloud, Drop and feedback read the session through the delegate: a sign-in the keychain
// refused gives this run's session, and an older one the keychain holds is never read.
TEST_F(LaunchFixture, TheAccountSessionIsThisRunsWhenTheKeychainRefusedIt) {
  auto d = delegate();
  ASSERT_EQ(d->keychain().write("old-session", kAccountSessionItem).kind, Keychain::WriteResult::Kind::stored);
  EXPECT_EQ(d->accountSession(), "old-session");
  defaults->set(kAccountSignedOutKey, true);
  EXPECT_EQ(d->accountSession(), std::nullopt) << "the sign-out mark stands over the keychain's item";
  std::optional<std::string> thisRun = "new-session";
  d->accountSessionThisRun = [&thisRun] { return thisRun; };
  EXPECT_EQ(d->accountSession(), "new-session");
  thisRun.reset();  // signed out again
  EXPECT_EQ(d->accountSession(), std::nullopt);
}

// A keychain whose reads wait while it is held, as one asking for its password does (at
// most kCap, so a loop that waits on it shows as a slow test, not a hung one); its items
// are the store behind it.
class HeldKeychain final : public platform::KeychainStore {
 public:
  static constexpr std::chrono::seconds kCap{5};
  explicit HeldKeychain(platform::KeychainStore& items) : items_(items) {}
  platform::Result<platform::Bytes, platform::KeychainStatus> read(std::string_view service, std::string_view account) override {
    {
      std::unique_lock lock(mutex_);
      ++waiting_;
      changed_.notify_all();
      changed_.wait_for(lock, kCap, [this] { return !held_; });
      --waiting_;
    }
    auto read = items_.read(service, account);
    std::lock_guard lock(mutex_);
    ++reads_;
    changed_.notify_all();
    return read;
  }
  platform::KeychainStatus write(std::string_view service, std::string_view account, platform::ByteView value) override {
    return items_.write(service, account, value);
  }
  platform::KeychainStatus compareAndSwap(std::string_view service, std::string_view account,
                                          std::optional<platform::ByteView> expected, platform::ByteView value) override {
    return items_.compareAndSwap(service, account, expected, value);
  }
  platform::KeychainStatus remove(std::string_view service, std::string_view account) override {
    return items_.remove(service, account);
  }
  platform::Result<std::vector<std::string>, platform::KeychainStatus> accounts(std::string_view service) override {
    return items_.accounts(service);
  }
  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }
  // Whether a read waits now, or comes to wait within kCap (it runs on another thread).
  bool readWaiting() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kCap, [this] { return waiting_ > 0; });
  }
  int reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Whether `count` reads have been answered, or come to be within kCap.
  bool readsCome(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kCap, [&] { return reads_ >= count; });
  }

 private:
  platform::KeychainStore& items_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int waiting_ = 0, reads_ = 0;
};

// Another store's items, lent to a store that owns its backend.
class LentKeychain final : public platform::KeychainStore {
 public:
  explicit LentKeychain(platform::KeychainStore& to) : to_(to) {}
  platform::Result<platform::Bytes, platform::KeychainStatus> read(std::string_view service, std::string_view account) override {
    return to_.read(service, account);
  }
  platform::KeychainStatus write(std::string_view service, std::string_view account, platform::ByteView value) override {
    return to_.write(service, account, value);
  }
  platform::KeychainStatus compareAndSwap(std::string_view service, std::string_view account,
                                          std::optional<platform::ByteView> expected, platform::ByteView value) override {
    return to_.compareAndSwap(service, account, expected, value);
  }
  platform::KeychainStatus remove(std::string_view service, std::string_view account) override { return to_.remove(service, account); }
  platform::Result<std::vector<std::string>, platform::KeychainStatus> accounts(std::string_view service) override {
    return to_.accounts(service);
  }

 private:
  platform::KeychainStore& to_;
};

// A request's session is read off the loop, whether the keychain answers on a thread of its
// own or the delegate's thread waits on it: while the keychain keeps two requests waiting
// the loop goes on with other work and nothing goes out; once it answers, they go out in
// the order asked, with the session it held then. A sign-out's mark is seen on the loop:
// that request is refused as signed out at once, with no read of the keychain.
TEST_F(LaunchFixture, ARequestWaitsForItsSessionOffTheLoopAndGoesOutWithWhatTheKeychainThenHeld) {
  for (const bool ownThread : {false, true}) {
    SCOPED_TRACE(ownThread ? "the keychain's own thread" : "the delegate's thread");
    platform::MemoryKeychainStore items;
    HeldKeychain held(items);
    std::unique_ptr<platform::OffLoopKeychainStore> offLoop;
    keychainGiven = &held;
    if (ownThread) {
      platform::OffLoopKeychainStore::Seams seams;
      seams.settle = [&held] { return platform::OffLoopKeychainStore::Backend{std::make_unique<LentKeychain>(held), "chosen"}; };
      seams.log = [](const std::string&) {};
      seams.loopThread = std::this_thread::get_id();
      offLoop = std::make_unique<platform::OffLoopKeychainStore>(std::move(seams));
      keychainGiven = offLoop.get();
    }
    defaults->remove(kAccountSignedOutKey);
    auto d = delegate();
    ASSERT_EQ(d->keychain().write("first-session", kAccountSessionItem).kind, Keychain::WriteResult::Kind::stored);
    platform::ScriptedHttp http;
    http.answer("GET", "/v1/me", 200, "{}");
    http.answer("GET", "/v1/friends", 200, "{}");
    const SyncOrigin origin{"https", "drop.example", std::nullopt};
    HttpSyncTransport transport(http, origin, kDropTransportCeilingBytes);
    const DropHTTP drop({origin, "linux/0.1.0 (1)"}, transport, [&d] { return d->readAccountSession(); },
                        dropDeviceAtHand([] { return std::optional<std::string>("dev"); }));
    std::vector<DropReply> replies;
    const auto send = [&](std::string path) {
      DropCall call;
      call.path = std::move(path);
      platform::spawn(loop, drop.send(std::move(call)), [&replies](DropReply reply) { replies.push_back(std::move(reply)); });
    };
    const auto bearers = [&http] {
      std::vector<std::string> seen;
      for (const auto& recorded : http.requests())
        for (const auto& header : recorded.request.headers)
          if (header.name == "Authorization") seen.push_back(recorded.path + " " + header.value);
      return seen;
    };

    held.hold(true);
    send("/v1/me");
    send("/v1/friends");
    bool turned = false;
    loop.post([&turned] { turned = true; });
    ASSERT_TRUE(loop.runUntil([&turned] { return turned; }));
    EXPECT_TRUE(held.readWaiting()) << "the loop turned on while the keychain kept the read";
    EXPECT_EQ(http.requestCount(), 0u) << "nothing goes out before its session";
    // The item changes while the read waits (written past the keychain's queue).
    ASSERT_EQ(items.write(d->keychain().service(), kAccountSessionItem, platform::bytesOf(std::string("second-session"))),
              platform::KeychainStatus::success);
    held.hold(false);
    ASSERT_TRUE(loop.runUntil([&replies] { return replies.size() == 2; }));
    EXPECT_EQ(bearers(), (std::vector<std::string>{"/v1/me Bearer second-session", "/v1/friends Bearer second-session"}));
    EXPECT_EQ(held.reads(), 2) << "one read for each request";

    held.hold(true);
    defaults->set(kAccountSignedOutKey, true);
    replies.clear();
    send("/v1/me");
    ASSERT_TRUE(loop.runUntil([&replies] { return replies.size() == 1; }));
    const auto failure = replies.front().failure();
    ASSERT_TRUE(failure.has_value());
    const auto meant = DropFailure::from(*failure, {});
    ASSERT_TRUE(meant.has_value());
    EXPECT_EQ(meant->message({}, "en_US", "UTC"), "You're signed out of Halvo, so Drop can't send or receive.");
    EXPECT_EQ(held.reads(), 2) << "a signed-out request reads no keychain";
    EXPECT_EQ(http.requestCount(), 2u);
    held.hold(false);
    d.reset();
    offLoop.reset();
    keychainGiven = &keychain;
  }
  defaults->remove(kAccountSignedOutKey);
}

// The delegate's end waits for no session read: a read the keychain holds (a bus that hangs
// while the backend is found) goes on after it, and its answer, once it comes, resumes
// nothing: the request it was for neither goes out nor answers.
TEST_F(LaunchFixture, TheDelegatesEndWaitsForNoSessionReadAndALateAnswerResumesNothing) {
  platform::MemoryKeychainStore items;
  HeldKeychain held(items);
  for (const bool ownThread : {false, true}) {
    SCOPED_TRACE(ownThread ? "the keychain's own thread" : "the delegate's thread");
    std::unique_ptr<platform::OffLoopKeychainStore> offLoop;
    keychainGiven = &held;
    if (ownThread) {
      platform::OffLoopKeychainStore::Seams seams;
      seams.settle = [&held] { return platform::OffLoopKeychainStore::Backend{std::make_unique<LentKeychain>(held), "chosen"}; };
      seams.log = [](const std::string&) {};
      seams.loopThread = std::this_thread::get_id();
      offLoop = std::make_unique<platform::OffLoopKeychainStore>(std::move(seams));
      keychainGiven = offLoop.get();
    }
    auto d = delegate();
    ASSERT_EQ(d->keychain().write("a-session", kAccountSessionItem).kind, Keychain::WriteResult::Kind::stored);
    platform::ScriptedHttp http;
    http.answer("GET", "/v1/me", 200, "{}");
    const SyncOrigin origin{"https", "drop.example", std::nullopt};
    HttpSyncTransport transport(http, origin, kDropTransportCeilingBytes);
    const DropHTTP drop({origin, "linux/0.1.0 (1)"}, transport, [&d] { return d->readAccountSession(); },
                        dropDeviceAtHand([] { return std::optional<std::string>("dev"); }));
    std::vector<DropReply> replies;
    const int readsBefore = held.reads();

    held.hold(true);
    DropCall call;
    call.path = "/v1/me";
    platform::spawn(loop, drop.send(std::move(call)), [&replies](DropReply reply) { replies.push_back(std::move(reply)); });
    const auto turn = [this] {
      bool turned = false;
      loop.post([&turned] { turned = true; });
      return loop.runUntil([&turned] { return turned; });
    };
    ASSERT_TRUE(turn());
    ASSERT_TRUE(held.readWaiting());
    d.reset();
    EXPECT_TRUE(held.readWaiting()) << "the delegate's end waited for the read the keychain held";

    held.hold(false);
    ASSERT_TRUE(held.readsCome(readsBefore + 1));
    // The store's thread is done with the read once a later call through it has answered.
    if (offLoop) std::thread([&offLoop] { (void)offLoop->accounts("s"); }).join();
    ASSERT_TRUE(turn());
    EXPECT_TRUE(replies.empty()) << "the request answered after its delegate's end";
    EXPECT_EQ(http.requestCount(), 0u) << "the request went out after its delegate's end";
    offLoop.reset();
    keychainGiven = &keychain;
  }
}

// The team store is bound to the address every account-bound reader has: a sign-out's mark
// stands over the address the keychain still holds, and a sign-in the keychain refused
// gives this run's address.
TEST_F(LaunchFixture, TheTeamStoreReadsTheSignedInAddressNotTheKeychainsLeftOver) {
  auto d = delegate();
  ASSERT_EQ(d->keychain().write("old-session", kAccountSessionItem).kind, Keychain::WriteResult::Kind::stored);
  ASSERT_EQ(d->keychain().write("old@x.com", kAccountEmailItem).kind, Keychain::WriteResult::Kind::stored);
  platform::ScriptedHttp http;
  const auto team = app::teamStoreEnvironment(*d, http, loop, *defaults, root / "team", "https://api.example");
  std::optional<std::string> published, thisRun;
  d->accountEmail = [&published] { return published; };
  d->accountSessionThisRun = [&thisRun] { return thisRun; };
  struct Case {
    const char* what;
    bool marked;
    std::optional<std::string> published, thisRun, session, account;
  };
  const Case cases[] = {
      {"signed in as the keychain keeps it", false, "old@x.com", std::nullopt, "old-session", "old@x.com"},
      {"signed out, the keychain's removal refused", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"signed in for this run only", true, "new@x.com", "new-session", "new-session", "new@x.com"},
  };
  for (const auto& c : cases) {
    if (c.marked) defaults->set(kAccountSignedOutKey, true);
    else defaults->remove(kAccountSignedOutKey);
    published = c.published;
    thisRun = c.thisRun;
    EXPECT_EQ(team.session(), c.session) << c.what;
    EXPECT_EQ(team.account(), c.account) << c.what;
  }
}

// The passwords start makes its models with the vault; the settings' counts, once read,
// follow the vault: a code added while the section is up is counted without the section
// being shown again.
TEST_F(LaunchFixture, ThePasswordsModelsComeWithTheStartAndTheSettingsCountsFollowTheVault) {
  defaults->set("hasLaunchedBefore", true);
  halvo::testing::StoreMac mac;
  mac.store = VaultStore::make(mac.deps(clock, loop));
  bool loaded = false;
  mac.store->load(VaultAccount{"e0123456789abcdef0123456789abcdef", "j***@example.com"},
                  [&](VaultStore::Result<>) { loaded = true; });
  loop.runUntilIdle();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(mac.store->setUp());
  mac.store->finishSetup([](VaultStore::Result<>) {});
  loop.runUntilIdle();
  auto d = delegate();
  d->codesStore = [&] { return mac.store; };
  (void)d->applicationDidFinishLaunching();
  loop.runUntilIdle();
  // The start steps made the screens' and the widget's model over the started vault,
  // before anything asked for them, and the login offer starts only after them.
  EXPECT_TRUE(d->passwordsModelMade());
  EXPECT_TRUE(d->pairingPrompt());
  const auto lineAt = [&](const std::string& part) {
    return std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; }) -
           lines.begin();
  };
  ASSERT_LT(lineAt("Halvo Passwords: vault and browser bridge started"), std::ssize(lines));
  ASSERT_LT(lineAt("Halvo Passwords: login offer started"), std::ssize(lines));
  EXPECT_LT(lineAt("Halvo Passwords: vault and browser bridge started"), lineAt("Halvo Passwords: login offer started"));
  const auto settings = d->passwordsSettings();
  ASSERT_TRUE(settings);
  platform::spawn(loop, settings->refresh());
  loop.runUntilIdle();
  ASSERT_TRUE(settings->counts.peek());
  EXPECT_EQ(settings->counts.peek()->codes, 0);

  VaultOTPDraft draft;
  draft.secret = "JBSWY3DPEHPK3PXP";
  draft.period = 30;
  draft.issuer = "Example";
  ASSERT_TRUE(mac.store->add(draft, false));
  loop.runUntilIdle();
  ASSERT_TRUE(settings->counts.peek());
  EXPECT_EQ(settings->counts.peek()->codes, 1);
  EXPECT_EQ(settings->counts.peek()->items, 1);
  d.reset();
}

// Without the codes vault's store the passwords never start: the server answers, but no
// pairing question, no screens' model and no offer are made, and each says so once.
TEST_F(LaunchFixture, APasswordsStartWithoutTheCodesVaultMakesNoPromptModelOrOffer) {
  defaults->set("hasLaunchedBefore", true);
  auto d = delegate();
  d->codesStore = [] { return std::shared_ptr<VaultStore>(); };  // the codes feature registered no vault
  (void)d->applicationDidFinishLaunching();
  loop.runUntilIdle();
  EXPECT_FALSE(d->pairingPrompt());
  EXPECT_FALSE(d->passwordsModelMade());
  EXPECT_FALSE(d->passwordsModel());
  std::vector<std::string> said;
  for (const auto& l : lines)
    if (l.find("Halvo Passwords: not started") != std::string::npos ||
        l.find("Halvo Passwords: login offer not started") != std::string::npos ||
        l.find("Halvo Passwords: vault and browser bridge started") != std::string::npos ||
        l.find("Halvo Passwords: login offer started") != std::string::npos)
      said.push_back(l);
  EXPECT_EQ(said, (std::vector<std::string>{"Halvo Passwords: not started (the Codes vault is not registered yet)",
                                            "Halvo Passwords: login offer not started (the vault is not started)"}));
}

TEST_F(LaunchFixture, SettingsLinksAndTheCloudCardsActions) {
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  std::vector<SettingsOpenOrigin> origins;
  std::vector<std::optional<SettingsSection>> presented;
  bool windowOpen = false;
  d->openSettingsWindow = [&](const SettingsOpenOrigin& origin) { origins.push_back(origin); };
  d->presentSettingsWindow = [&](std::optional<SettingsSection> s, const std::string&) { presented.push_back(s); };
  d->settingsWindowOpen = [&] { return windowOpen; };
  ASSERT_TRUE(hooks.openSettingsSection);
  hooks.openSettingsSection("agents");
  hooks.openSettingsSection("widgets");
  hooks.openSettingsSection("openingFeel");  // a notch panel category: the page of the same settings
  codesAccountPageHook()();
  loop.runUntilIdle();
  // Another part of the program showing a section presents the window there, with no line.
  EXPECT_EQ(presented, (std::vector<std::optional<SettingsSection>>{SettingsSection::agents, std::nullopt,
                                                                    SettingsSection::notch, SettingsSection::account}));
  EXPECT_TRUE(origins.empty()) << "a hook is no opening from a notch link";
  presented.clear();
  // A link from one settings page to another moves the window with no line; a name no
  // section has leaves it where it is.
  {
    origins.clear();
    auto services = d->makeSettingsServices();
    ASSERT_TRUE(services.actions.openSection);
    services.actions.openSection("account");
    services.actions.openSection("widgets");
    loop.runUntilIdle();
    EXPECT_EQ(presented, (std::vector<std::optional<SettingsSection>>{SettingsSection::account, std::nullopt}));
    EXPECT_TRUE(origins.empty()) << "a page's link is no opening of its own";
    EXPECT_FALSE(logged("Halvo settings: opening from a link in the notch at account"));
    presented.clear();
  }
  // A reopen: a window not open, with the icon hidden, opens on General; an open one comes
  // to the front as it is, whatever the icon.
  origins.clear();
  defaults->set(Settings::showMenuBarIcon.key, false);
  d->applicationShouldHandleReopen();
  loop.runUntilIdle();
  EXPECT_EQ(origins, (std::vector<SettingsOpenOrigin>{SettingsOpenOrigin::reopen()}));
  EXPECT_TRUE(presented.empty());
  for (bool iconShown : {false, true}) {
    origins.clear();
    presented.clear();
    windowOpen = true;
    defaults->set(Settings::showMenuBarIcon.key, iconShown);
    d->applicationShouldHandleReopen();
    loop.runUntilIdle();
    EXPECT_EQ(presented, (std::vector<std::optional<SettingsSection>>{std::nullopt})) << iconShown;
    EXPECT_TRUE(origins.empty()) << iconShown;
  }
  EXPECT_TRUE(logged("Halvo settings: opening the section \"widgets\" failed (no section has that name; a link or a "
                     "remembered place from another version?), so it is ignored"));
  EXPECT_FALSE(logged("opening the section \"agents\" failed"));

  hooks.cloudCardAction(CloudCardAction::writeToUs);
  ASSERT_EQ(workspace.opened().size(), 1u);
  EXPECT_EQ(workspace.opened()[0], "mailto:support@halvo.app?subject=Halvo%20Cloud%20on%20hold");
  EXPECT_FALSE(logged("did not open Mail"));
  workspace.setOpenSucceeds(false);
  hooks.cloudCardAction(CloudCardAction::writeToUs);
  EXPECT_TRUE(logged("Halvo Cloud: Write to us did not open Mail (no mail app answered)"));
  int exports = 0;
  d->presentCloudExport = [&] { ++exports; };
  hooks.cloudCardAction(CloudCardAction::exportEverything);
  EXPECT_EQ(exports, 1);
  d.reset();
  EXPECT_FALSE(hooks.cloudCardAction) << "the hooks go with the delegate";
}

namespace halvo {
namespace {

// The settings window's wiring over a window system in memory, on a 1440 x 900 screen.
SettingsWindowWiring::Services windowWiring(AppDelegate& d, platform::RunLoop& loop, platform::UserDefaults& defaults,
                                            platform::MemoryWindowSystem& windows) {
  return {.delegate = &d,
          .loop = &loop,
          .defaults = &defaults,
          .windows = [&windows]() -> platform::WindowSystem* { return &windows; },
          .screen = [] { return std::optional<platform::Rect>(platform::Rect{0, 0, 1440, 900}); },
          .pane = nullptr,
          .modes = {},
          .spaces = {},
          .runningApps = {}};
}

// The wiring over a window system in memory: one window for every opening, and a team
// that goes away takes the window off the team's page.
TEST_F(LaunchFixture, TheSettingsWindowWiringKeepsOneWindowAndFollowsTheTeam) {
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  platform::MemoryWindowSystem windows;
  {
    SettingsWindowWiring wiring(windowWiring(*d, loop, *defaults, windows));
    EXPECT_FALSE(d->settingsWindowOpen());
    d->team->apply(TeamConfig{.orderId = "o1"}, std::nullopt);
    d->openSettingsFromLink("team");
    loop.runUntilIdle();
    ASSERT_TRUE(wiring.controller());
    auto& nav = wiring.controller()->navigation();
    EXPECT_TRUE(d->settingsWindowOpen());
    EXPECT_EQ(nav.section.peek(), SettingsSection::team);
    EXPECT_TRUE(logged("Halvo settings: opening from a link in the notch at team"));
    d->team->clearTeam();
    loop.runUntilIdle();
    EXPECT_EQ(nav.section.peek(), SettingsSection::general);
    d->openSettings(SettingsOpenOrigin::menuBar());
    EXPECT_EQ(nav.section.peek(), SettingsSection::feedback);
    EXPECT_EQ(windows.panels().size(), 1u);
    EXPECT_EQ(defaults->stringForKey(Settings::windowSectionKey), "feedback");
    // Closed, the window is no longer open: a reopen with the icon hidden is "a reopen"
    // at General, with its line.
    wiring.controller()->performClose();
    EXPECT_FALSE(d->settingsWindowOpen());
    defaults->set(Settings::showMenuBarIcon.key, false);
    d->applicationShouldHandleReopen();
    loop.runUntilIdle();
    EXPECT_TRUE(logged("Halvo settings: opening from a reopen at general"));
    EXPECT_EQ(nav.section.peek(), SettingsSection::general);
    EXPECT_TRUE(d->settingsWindowOpen());
  }
  EXPECT_FALSE(d->openSettingsWindow) << "the openers go with the wiring";
}

// The bundle factory answers a new bundle at each call; the window asks it once, at its
// first build, and keeps that bundle across a close and a reopen.
TEST_F(LaunchFixture, TheSettingsWindowKeepsTheFirstBundleItsFactoryMade) {
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  platform::MemoryWindowSystem windows;
  SettingsWindowWiring wiring(windowWiring(*d, loop, *defaults, windows));
  EXPECT_FALSE(wiring.services());
  d->settingsAccount.loop = nullptr;
  d->openSettings(SettingsOpenOrigin::menu());
  loop.runUntilIdle();
  const SettingsServices* first = wiring.services();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->account.loop, nullptr);

  platform::RunLoop accountLoop{clock};
  d->settingsAccount.loop = &accountLoop;  // the account came after the first opening
  d->openSettings(SettingsOpenOrigin::menuBar());
  loop.runUntilIdle();
  EXPECT_EQ(wiring.services(), first) << "still open: the same content";
  EXPECT_EQ(wiring.services()->account.loop, nullptr);

  // The factory itself answers a fresh bundle, over what is current at the call.
  const auto fresh = wiring.makeBundle();
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh.get(), first);
  EXPECT_EQ(fresh->account.loop, &accountLoop);

  wiring.controller()->performClose();
  d->openSettings(SettingsOpenOrigin::menu());
  loop.runUntilIdle();
  EXPECT_EQ(wiring.services(), first) << "a close dropped the bundle";
  EXPECT_EQ(wiring.services()->account.loop, nullptr);
  EXPECT_EQ(windows.panels().size(), 1u) << "the same window, its content built again";
}

// The window's content moves less while the system asks for less motion, Halvo's own
// motion setting left at full, and follows the system's flag turned while it is open.
TEST_F(LaunchFixture, TheSettingsWindowFollowsTheSystemsReduceMotion) {
  platform::InMemoryDBus session{loop};
  session.handle("org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "Read",
                 [](const platform::DBusMessage&) -> platform::Result<platform::DBusArgs, platform::DBusError> {
                   return platform::DBusArgs{platform::DBusValue::variant(true)};  // animations on
                 });
  sessionBus = &session;
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  loop.runUntilIdle();
  ASSERT_TRUE(d->systemFlags());
  ASSERT_FALSE(d->systemFlags()->reduceMotion());
  ASSERT_FALSE(d->settings()->reducedMotion());
  platform::MemoryWindowSystem windows;
  SettingsWindowWiring wiring(windowWiring(*d, loop, *defaults, windows));
  d->openSettings(SettingsOpenOrigin::menu());
  loop.runUntilIdle();
  ASSERT_TRUE(wiring.controller() && wiring.controller()->host());
  auto& host = wiring.controller()->host()->host();
  const auto reduced = [&host]() -> std::optional<bool> {
    host.update();
    for (const auto& n : host.allNodes())
      if (n.typeName() == "SettingsSidebar") return n.raw()->env->get(ui::env::reduceMotion);
    return std::nullopt;
  };
  ASSERT_EQ(reduced(), false);
  const auto animations = [&](bool on) {
    session.deliver({.sender = ":1.9", .path = "/org/freedesktop/portal/desktop",
                     .interface = "org.freedesktop.portal.Settings", .member = "SettingChanged",
                     .args = {platform::DBusValue("org.gnome.desktop.interface"), platform::DBusValue("enable-animations"),
                              platform::DBusValue::variant(on)}});
    loop.runUntilIdle();
  };
  animations(false);
  ASSERT_TRUE(d->systemFlags()->reduceMotion());
  EXPECT_EQ(reduced(), true) << "the window kept its full motion under the system's flag";
  animations(true);
  EXPECT_EQ(reduced(), false);
}

}  // namespace
}  // namespace halvo

// The launched program left alone wakes for nothing: after the launch's own work the
// only timers of its loop that fire within a minute of the clock are the agents' scan,
// whose longest wait (30 s) stands behind the folder watch, the meetings' refresh every
// 15 s, the agents' hook heartbeat every 10 s and the due alerts' pass every 30 s.
TEST_F(LaunchFixture, TheIdleProgramWakesForNothingWithinAMinute) {
  workspace.setScreensPowerReadable(false);
  auto d = delegate();
  (void)d->applicationDidFinishLaunching();
  for (int s = 0; s < 10; ++s) {  // the launch's own delays
    clock.advance(std::chrono::seconds(1));
    loop.runUntilIdle();
  }
  ASSERT_TRUE(d->agents());
  const auto firings = loop.timerFirings();
  const int scans = d->agents()->monitor().scheduler().scans;
  for (int s = 0; s < 60; ++s) {
    clock.advance(std::chrono::seconds(1));
    loop.runUntilIdle();
  }
  const int scanned = d->agents()->monitor().scheduler().scans - scans;
  EXPECT_LE(scanned, 2);
  const auto meetingRefreshes = static_cast<std::uint64_t>(60 / MeetingManager::kRefreshInterval);
  const auto heartbeats = static_cast<std::uint64_t>(60 / AgentMonitor::heartbeatInterval);
  const auto duePasses = static_cast<std::uint64_t>(60 / DueAlertMonitor::passSeconds);
  EXPECT_EQ(loop.timerFirings() - firings, static_cast<std::uint64_t>(scanned) + meetingRefreshes + heartbeats + duePasses)
      << "a timer besides the agents' scan and heartbeat, the meetings' refresh and the due alerts' pass fired";
}

// "Take the tour" starts from its origin and closes the notch under the pointer, since the
// tour's first step is opening it; a tour that is off leaves the notch as it is.
TEST_F(LaunchFixture, TakingTheTourClosesTheNotchUnderThePointerOnceItStarts) {
  auto d = delegate();
  auto modes = std::make_shared<ModeStore>(*defaults);
  auto grid = std::make_shared<HomeGridStore>();
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  std::vector<std::string> tourLines;
  auto tour = std::make_shared<TourSession>(*defaults, TourSeams{}, [this] { return clock.wallNow(); },
                                            [&](const std::string& l) { tourLines.push_back(l); });
  TourSession::registerFor(vm, tour);
  d->viewModelUnderPointer = [&] { return vm; };

  tour->tourAvailable = false;
  vm->open(std::nullopt);
  d->startTour("Settings > General");
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::open);
  ASSERT_FALSE(tourLines.empty());
  EXPECT_EQ(tourLines.back(), "Halvo tour: not started from Settings > General; the tour is off in this build");

  tour->tourAvailable = true;
  d->startTour("Settings > General");
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::closed);
  EXPECT_TRUE(tour->isRunning());
  EXPECT_TRUE(std::any_of(tourLines.begin(), tourLines.end(), [](const std::string& l) {
    return l.starts_with("Halvo tour: started from Settings > General (taken by hand");
  }));
}
