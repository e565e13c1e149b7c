#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "account/tests/InMemorySignIn.hpp"
#include "app/AppDelegate.hpp"
#include "app/FeedbackWiring.hpp"
#include "app/WidgetsWiring.hpp"
#include "account/AccountSecurityStore.hpp"
#include "account/AccountSignIn.hpp"
#include "account/TeamRules.hpp"
#include "cloud/CloudStore.hpp"
#include "codes/CodesLock.hpp"
#include "codes/CodesModel.hpp"
#include "codes/InMemoryCodesVault.hpp"
#include "drop/service/FakeDropService.hpp"
#include "drop/store/DropStore.hpp"
#include "pager/ModeStore.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/ScriptedHttp.hpp"
#include "features/notes/RemindersStore.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "settings/SettingsCatalogue.hpp"
#include "settings/SettingsWindowChrome.hpp"
#include "settings/SettingsWindowView.hpp"
#include "settings/sections/NotchPermissionRows.hpp"
#include "settings/sections/SettingsPane.hpp"
#include "ui/Harness.hpp"
#include "onboarding/cards/CodesCardGate.hpp"
#include "settings/store/SettingsStore.hpp"
#include "features/notes/QuickNotesStore.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/Workspace.hpp"

using namespace halvo;

namespace {
// The delegate's off-loop work: passed on to a pool, or held while a test holds it.
struct HoldableWork final : platform::Executor {
  platform::WorkerPool pool{2};
  bool holding = false;
  std::vector<std::function<void()>> held;
  void post(std::function<void()> work) override {
    if (holding) held.push_back(std::move(work));
    else pool.post(std::move(work));
  }
  void runHeld() {
    for (auto& work : std::exchange(held, {})) work();
  }
};

struct ServicesFixture : ::testing::Test {
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("halvo-services-" + std::to_string(::getpid()));
  platform::Paths paths{root};
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::MemoryKeychainStore keychain;
  // The Drop store's choice as the Drop wiring makes it for its demo: the service in memory.
  DropStoreChoice demoDrop() {
    DropStoreChoice choice;
    choice.environment = [](std::string_view key) {
      return key == kDropFakeVariable ? std::optional<std::string>("1") : std::nullopt;
    };
    choice.makeInMemory = [this](FakeDropService::Start start) -> std::unique_ptr<DropService> {
      return std::make_unique<FakeDropService>(loop, start, std::nullopt, std::string(), paths.downloads());
    };
    return choice;
  }
  ProcessHooks hooks;
  LiveCodesCardGate codesCard{LiveCodesCardGate::Seams{}};
  platform::MemoryPasteboard pasteboard;
  platform::MemoryWorkspace workspace;
  HoldableWork work;
  std::vector<std::string> lines;
  platform::Subscription sink;
  std::unique_ptr<AppDelegate> delegate;

  ServicesFixture() {
    platform::Log::setStderr(false);
    sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
    delegate = std::make_unique<AppDelegate>(AppDelegate::Platform{
        .loop = loop, .paths = paths, .defaults = *defaults, .keychain = keychain, .hooks = hooks,
        .codesCard = codesCard,
        .pasteboard = [this]() -> platform::Pasteboard& { return pasteboard; },
        .workspace = [this]() -> platform::Workspace& { return workspace; },
        .environment = [](std::string_view) { return std::optional<std::string>(); },
        .arguments = {"halvo"}, .bundleIdentifier = "com.pelk27w.halvo", .executable = "/usr/bin/halvo",
        .home = "/home/ann", .folderExists = {}, .startLogCapture = [] {}, .loginItems = nullptr,
        .background = &work});
  }
  // Copies the diagnostics and waits on the loop for the outcome.
  DiagnosticsCopy copyDiagnostics(SettingsServices& services) {
    std::optional<DiagnosticsCopy> copy;
    services.actions.copyDiagnostics([&](DiagnosticsCopy c) { copy = c; });
    EXPECT_TRUE(loop.runUntil([&] { return copy.has_value(); })) << "the copy never answered";
    return copy.value_or(DiagnosticsCopy{});
  }
  ~ServicesFixture() override {
    platform::Log::setStderr(true);
    std::filesystem::remove_all(root);
  }
};
}  // namespace

TEST_F(ServicesFixture, TheBundleActsThroughTheLongLivedServices) {
  auto services = delegate->makeSettingsServices();
  EXPECT_EQ(services.store, delegate->settings());
  EXPECT_EQ(services.updater, &delegate->updater());
  EXPECT_EQ(services.changelog->front().version, "6.6.0");
}

TEST_F(ServicesFixture, RunningTheSetupAgainWithoutANotchSaysSo) {
  bool started = false;
  delegate->startSetupAgain = [&] { started = true; };
  auto services = delegate->makeSettingsServices();
  services.actions.runSetupAgain();
  EXPECT_FALSE(started);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Halvo settings: running the setup again failed (no notch is on a screen)");
  delegate->notchUnderPointer = [] { return true; };
  services.actions.runSetupAgain();
  EXPECT_TRUE(started);
}

// The setup and tour rows ask whether a notch is on any screen, not on the pointer's, and
// follow the notches being placed anew.
TEST_F(ServicesFixture, TheNotchActionsAskForANotchOnAnyScreen) {
  auto services = delegate->makeSettingsServices();
  ASSERT_TRUE(services.notchOnScreen);
  EXPECT_FALSE(services.notchOnScreen()) << "no desktop yet";
  struct Case {
    bool underPointer, anywhere;
  };
  for (const auto c : {Case{false, true}, Case{true, false}, Case{true, true}}) {
    delegate->notchUnderPointer = [c] { return c.underPointer; };
    delegate->anyPanelVisible = [c] { return c.anywhere; };
    EXPECT_EQ(services.notchOnScreen(), c.anywhere) << "under the pointer " << c.underPointer << ", anywhere " << c.anywhere;
  }
  platform::Signal<> placed;
  delegate->watchNotches = [&](std::function<void()> changed) { return placed.connect(std::move(changed)); };
  int heard = 0;
  auto watch = services.watchNotches([&] { ++heard; });
  placed.emit();
  EXPECT_EQ(heard, 1);
}

TEST_F(ServicesFixture, ActionsReachTheUpdaterAndThePasteboard) {
  auto services = delegate->makeSettingsServices();
  services.actions.installUpdate();  // the updater driver here has no framework
  EXPECT_EQ(delegate->updater().status().kind, UpdateChecker::Status::Kind::failed);
  const auto copy = copyDiagnostics(services);
  EXPECT_NE(copy.kind, DiagnosticsCopy::Kind::failed);
  ASSERT_TRUE(pasteboard.string());
  EXPECT_TRUE(pasteboard.string()->starts_with("Halvo diagnostics, "));
  EXPECT_TRUE(services.actions.open("https://example.com"));
  EXPECT_EQ(workspace.opened().back(), "https://example.com");
}

// The log and the identity are read off the loop, one after the other; the loop goes on
// turning meanwhile, and the report reaches the pasteboard only once that work has run.
TEST_F(ServicesFixture, CopyingTheDiagnosticsGathersOffTheLoopAndCopiesAfterTheWork) {
  auto services = delegate->makeSettingsServices();
  loop.runUntilIdle();
  work.holding = true;
  std::optional<DiagnosticsCopy> copy;
  services.actions.copyDiagnostics([&](DiagnosticsCopy c) { copy = c; });
  loop.runUntilIdle();
  EXPECT_FALSE(copy) << "copied before the off-loop reads ran";
  EXPECT_FALSE(pasteboard.string());
  ASSERT_FALSE(work.held.empty()) << "nothing of the gathering went off the loop";
  work.runHeld();  // the log
  loop.runUntilIdle();
  EXPECT_FALSE(copy) << "copied before the identity was read";
  ASSERT_FALSE(work.held.empty());
  work.runHeld();  // the identity
  loop.runUntilIdle();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->kind, DiagnosticsCopy::Kind::failed);
  ASSERT_TRUE(pasteboard.string());
  EXPECT_TRUE(pasteboard.string()->starts_with("Halvo diagnostics, "));
}

// Linux screens carry a simulated notch: the report says what the notch draws on.
TEST_F(ServicesFixture, TheCopiedReportSaysWhetherTheBuiltInScreenHasTheNotch) {
  struct Case {
    std::optional<DisplayKind> kind;
    const char* line;
  };
  for (const Case c : {Case{DisplayKind::notched, "Screens: 1, it has the notch"},
                       Case{DisplayKind::builtInNotchHidden, "Screens: 1, it has the notch"},
                       Case{DisplayKind::builtInNoNotch, "Screens: 1, it has no notch"},
                       Case{std::nullopt, "Screens: 1, it has no notch"}}) {
    delegate->displays = [] {
      DisplayInfo builtIn;
      builtIn.uuid = "d1";
      builtIn.name = "Built-in";
      builtIn.frame = platform::Rect{0, 0, 1512, 982};
      builtIn.isBuiltIn = true;
      return std::vector<DisplayInfo>{builtIn};
    };
    delegate->displayKind = [c](const DisplayInfo&) { return c.kind; };
    auto services = delegate->makeSettingsServices();
    (void)copyDiagnostics(services);
    ASSERT_TRUE(pasteboard.string());
    EXPECT_NE(pasteboard.string()->find(c.line), std::string::npos) << c.line << " in\n" << *pasteboard.string();
  }
}

// The settings' switch and folder row ask for the copy at once: the note already in the
// store is in the picked folder before any edit schedules a save.
TEST_F(ServicesFixture, TurningTheNotesCopyOnWritesTheNotesNow) {
  const auto folder = root / "Notes copy";
  std::filesystem::create_directories(folder);
  delegate->quickNotes()->add("Bank call\nask about the fee");
  appDidLaunch.store(true);
  auto services = delegate->makeSettingsServices();
  ASSERT_TRUE(services.actions.mirrorNotesNow);

  services.actions.mirrorNotesNow();  // still switched off: nothing written
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  defaults->set(Settings::notesMirrorEnabled.key, true);
  defaults->set(Settings::notesMirrorFolder.key, folder.string());
  services.actions.mirrorNotesNow();
  appDidLaunch.store(false);
  EXPECT_TRUE(std::filesystem::exists(folder / "Bank call.md"));
}

// A privacy pane is the desktop's own settings panel where it has one, else one line says
// none opened; a fix acts through the notches' permission guide, whose phases the rows then
// read; and the notifications switch turns the mirror.
TEST_F(ServicesFixture, PrivacyPanesOpenTheDesktopsPanelsAndFixesActThroughTheGuide) {
  std::vector<controls::PanelCommand> started;
  delegate->desktopPanels = controls::SettingsPanels(
      [](std::string_view program) { return program == "gnome-control-center"; },
      [&](const controls::PanelCommand& c) {
        started.push_back(c);
        return true;
      },
      [](const std::string& l) { platform::Log::line(l); });
  auto services = delegate->makeSettingsServices();
  struct Case {
    std::string anchor;
    std::vector<std::string> panel;  // the settings program's arguments; none: a line instead
    std::string line = {};
  } cases[] = {
      {"Privacy_Bluetooth", {"bluetooth"}},
      {"Privacy_Accessibility", {"universal-access"}},
      {"Privacy_Microphone", {"microphone"}},
      {"Privacy_Reminders", {}, "Halvo settings: the Reminders settings did not open (this desktop has no settings panel for it)"},
      {"Privacy_Nowhere", {}, "Halvo settings: opening the desktop's settings failed (no panel for the anchor Privacy_Nowhere)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anchor);
    started.clear();
    lines.clear();
    EXPECT_EQ(services.actions.openPrivacyPane(c.anchor), !c.panel.empty()) << "whether a panel came up";
    if (c.panel.empty()) {
      EXPECT_TRUE(started.empty());
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
    } else {
      EXPECT_EQ(started, (std::vector<controls::PanelCommand>{{"gnome-control-center", c.panel}}));
      EXPECT_TRUE(lines.empty()) << lines.front();
    }
  }

  // Before the notches made the guide: said, nothing done.
  lines.clear();
  services.actions.performPermissionFix({"Relaunch Halvo", PermissionFix::Act::relaunch, false},
                                        PermissionKind::screenRecording);
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo settings: Relaunch Halvo for Screen Recording did nothing (no "
                                            "permission guide runs before the notches are up)"});

  // Screen recording off when this launch began: granted now, it needs a relaunch.
  std::vector<std::string> did;
  PermissionGuide::System system;
  system.isGranted = [](PermissionKind) { return false; };
  system.relaunch = [&] { did.push_back("relaunch"); };
  system.openPane = [&](PermissionKind k) { did.push_back("pane " + std::string(toString(k))); };
  auto guide = std::make_shared<PermissionGuide>(PermissionGrantMemory{*defaults}, system,
                                                 [](const std::string& l) { platform::Log::line(l); }, true);
  guide->start();
  delegate->permissionGuide = [guide] { return guide; };
  using K = PermissionState::Status::Kind;
  const auto all = services.permissions();
  const auto recording = std::find_if(all.begin(), all.end(), [](const PermissionState& s) {
    return s.kind == PermissionKind::screenRecording;
  });
  ASSERT_NE(recording, all.end());
  EXPECT_EQ(recording->status, (PermissionState::Status{K::guided, PermissionPhase::needsRelaunch}));
  EXPECT_EQ(services.permission(PermissionKind::screenRecording).status, recording->status);
  EXPECT_EQ(recording->buttonTitle(false), "Relaunch Halvo");
  services.actions.performPermissionFix(*recording->status.fix(), PermissionKind::screenRecording);
  services.actions.performPermissionFix({"Open Settings", PermissionFix::Act::openPane, false}, PermissionKind::fullDisk);
  EXPECT_EQ(did, (std::vector<std::string>{"relaunch", "pane fullDisk"}));

  std::vector<bool> mirror;
  delegate->mirrorNotifications = [&](bool on) { mirror.push_back(on); };
  services.actions.setMirrorNotifications(true);
  services.actions.setMirrorNotifications(false);
  EXPECT_EQ(mirror, (std::vector<bool>{true, false}));
}

// The to-do row's lists: by title whatever its case, equal titles in the store's order; an
// empty store gives no lists, and anything short of full access gives none at all.
TEST(ReminderListChoices, SortedByTitleWhateverItsCaseAndNoneWithoutFullAccess) {
  platform::MemoryCalendarStore store;
  store.setTaskLists({{"b", "b list", {}, true}, {"A", "A list", {}, true}, {"a", "a list", {}, true}}, std::nullopt);
  EXPECT_EQ(reminderListChoices(store),
            (std::optional<std::vector<ReminderListChoice>>{{{"A", "A list"}, {"a", "a list"}, {"b", "b list"}}}));
  // Letters with accents sort beside their base letter, not after "z".
  store.setTaskLists({{"z", "Zebra", {}, true}, {"e", "\u00c9t\u00e9", {}, true}, {"f", "Far", {}, true}}, std::nullopt);
  EXPECT_EQ(reminderListChoices(store), (std::optional<std::vector<ReminderListChoice>>{
                                            {{"e", "\u00c9t\u00e9"}, {"f", "Far"}, {"z", "Zebra"}}}));
  store.setTaskLists({}, std::nullopt);
  EXPECT_EQ(reminderListChoices(store), std::optional<std::vector<ReminderListChoice>>(std::vector<ReminderListChoice>{}));
  for (auto a : {platform::CalendarAuthorization::notDetermined, platform::CalendarAuthorization::writeOnly,
                 platform::CalendarAuthorization::denied, platform::CalendarAuthorization::restricted}) {
    store.setAuthorization(a);
    EXPECT_EQ(reminderListChoices(store), std::nullopt);
  }
}

// The Calendars and Reminders rows read the one calendar store, and "Allow…" asks it: a
// store that grants, one that denies, one not asked yet that then grants or refuses.
TEST_F(ServicesFixture, CalendarAndRemindersRowsReadAndAskTheCalendarStore) {
  using A = platform::CalendarAuthorization;
  using K = PermissionState::Status::Kind;
  struct Case {
    const char* what;
    A authorization;
    bool grants;  // what a request answers
    K before, after;
    std::optional<std::string> detailAfter;
  } cases[] = {
      {"granted", A::fullAccess, true, K::granted, K::granted, std::nullopt},
      {"denied", A::denied, false, K::off, K::off, "macOS said: the folder is gone"},
      {"not asked, then granted", A::notDetermined, true, K::ask, K::granted, std::nullopt},
      {"not asked, then refused", A::notDetermined, false, K::ask, K::off, "macOS said: the folder is gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto store = std::make_shared<platform::MemoryCalendarStore>();
    store->setAuthorization(c.authorization);
    store->answerRequests(c.grants, "the folder is gone");
    delegate = std::make_unique<AppDelegate>(AppDelegate::Platform{
        .loop = loop, .paths = paths, .defaults = *defaults, .keychain = keychain, .hooks = hooks,
        .codesCard = codesCard,
        .pasteboard = [this]() -> platform::Pasteboard& { return pasteboard; },
        .workspace = [this]() -> platform::Workspace& { return workspace; },
        .environment = [](std::string_view) { return std::optional<std::string>(); },
        .arguments = {"halvo"}, .bundleIdentifier = "com.pelk27w.halvo", .executable = "/usr/bin/halvo",
        .home = "/home/ann", .folderExists = {}, .startLogCapture = [] {}, .loginItems = nullptr});
    delegate->calendarStoreMaker = [store](const std::filesystem::path&) { return store; };
    auto services = delegate->makeSettingsServices();
    EXPECT_EQ(services.permission(PermissionKind::calendar).status.kind, c.before);
    EXPECT_EQ(services.permission(PermissionKind::reminders).status.kind, c.before) << "one store, one answer";
    const auto asked = store->requests();
    lines.clear();
    services.actions.requestPermission(PermissionKind::calendar);
    loop.runUntilIdle();
    EXPECT_EQ(store->requests(), asked + 1) << "the calendar store was asked";
    const auto calendar = services.permission(PermissionKind::calendar);
    EXPECT_EQ(calendar.status.kind, c.after);
    EXPECT_EQ(calendar.detail, c.detailAfter);
    EXPECT_EQ(services.permission(PermissionKind::reminders).status.kind, c.after);
    EXPECT_TRUE(lines.empty()) << lines.front();
    // Reminders asks the same store through the task lists' model.
    services.actions.requestPermission(PermissionKind::reminders);
    loop.runUntilIdle();
    EXPECT_EQ(delegate->reminders()->access.peek(),
              c.after == K::granted ? RemindersStore::Access::granted : RemindersStore::Access::denied);
    EXPECT_TRUE(lines.empty()) << lines.front();
  }
}

// A calendar refusal the meetings publish on a later turn (a store that answers off the
// press) shows on the drawn rows at once, not at their next two-second read.
TEST_F(ServicesFixture, ACalendarRefusalShowsOnTheDrawnRowsAtOnce) {
  auto store = std::make_shared<platform::MemoryCalendarStore>();
  store->setAuthorization(platform::CalendarAuthorization::notDetermined);
  delegate->calendarStoreMaker = [store](const std::filesystem::path&) { return store; };
  ASSERT_TRUE(delegate->meetings());  // up before the rows, as in the running program
  auto services = std::make_shared<SettingsServices>(delegate->makeSettingsServices());
  ui::test::Harness h(ui::View(NotchPermissionRows{services}), {620, 900});
  h.settle();
  const ui::test::Query refusal = ui::test::byText("macOS said: the folder is gone");
  ASSERT_FALSE(h.exists(refusal));
  delegate->meetings()->accessRequestError.set(std::string("the folder is gone"));
  h.settle();
  EXPECT_TRUE(h.exists(refusal)) << "the refusal waited for the next read";
}

// The Drop header's counts line names the account's e-mail and follows it changing, with
// nothing else in the settings or the Drop store moving.
TEST_F(ServicesFixture, TheDropHeaderFollowsTheAccountsEmail) {
  platform::ScriptedHttp http;
  AccountSignIn signIn;
  halvo::test::signInInMemory(signIn, loop, http, keychain);
  signIn.setAccountEmail("ann@example.com");
  delegate->settingsAccount = {&signIn, halvo::test::signedOutSecurity(), signIn.origins(), &loop};
  DropStore drop(demoDrop(), [](const std::string&) {});
  delegate->dropStore = [&drop] { return &drop; };
  auto services = std::make_shared<SettingsServices>(delegate->makeSettingsServices());
  ui::test::Harness h(ui::View(SettingsPane{SettingsSection::drop, services.get(), false}), {620, 900});
  h.settle();
  const auto saysSignedInAs = [&h](const std::string& email) {
    const auto part = "signed in as " + email;
    return h.exists(ui::test::byTextContaining(part)) || h.exists(ui::test::byLabel(part));
  };
  ASSERT_TRUE(saysSignedInAs("ann@example.com"));
  signIn.setAccountEmail("bo@example.com");
  h.settle();
  EXPECT_TRUE(saysSignedInAs("bo@example.com")) << "the header kept the old address";
  EXPECT_FALSE(saysSignedInAs("ann@example.com"));
  signIn.setAccountEmail(std::nullopt);
  h.settle();
  EXPECT_FALSE(h.exists(ui::test::byTextContaining("signed in as"))) << "signed out, the header still names an address";
}

// A monitor a screen sleep stopped follows the agents again once their page shows.
TEST_F(ServicesFixture, TheAgentsPageStartsTheMonitorAgain) {
  auto* agents = delegate->agents();
  ASSERT_TRUE(agents);
  agents->monitor().stopWatching();
  ASSERT_FALSE(agents->monitor().isWatching());
  auto services = std::make_shared<SettingsServices>(delegate->makeSettingsServices());
  ui::test::Harness h(ui::View(SettingsPane{SettingsSection::agents, services.get(), false}), {620, 900});
  h.settle();
  EXPECT_TRUE(agents->monitor().isWatching()) << "the page did not start the monitor";
  agents->monitor().stopWatching();
}

// The settings window's pictures as the launched program draws it: every section's page
// over the delegate's own bundle, each showing its rows, not a title alone.
TEST_F(ServicesFixture, TheWindowsPicturesShowEverySectionWithItsRows) {
  delegate->wireGlobalShortcuts();  // the keyboard's rows read the shortcut centre, as at launch
  loop.runUntilIdle();
  // The account the account wiring lends, signed out, over a service that answers nothing.
  platform::ScriptedHttp http;
  AccountSignIn signIn;
  halvo::test::signInInMemory(signIn, loop, http, keychain);
  delegate->settingsAccount = {&signIn, halvo::test::signedOutSecurity(), signIn.origins(), &loop};
  // A team with one never-allow rule, so its page has rules to list.
  ASSERT_TRUE(delegate->team);
  delegate->team->config.set(TeamConfig{.orderId = "ord-7", .name = "Night Shift",
                                        .rules = {TeamRule{.id = "no-rm", .action = TeamRule::Action::deny,
                                                           .tool = TeamRule::Tool::shell, .pattern = "rm -rf *"}}});
  // The Cloud store the Cloud wiring lends, with nothing signed in.
  CloudStore cloud{loop, *defaults, [](const std::filesystem::path& p) -> platform::Result<std::filesystem::path, std::error_code> {
                     return p;
                   }};
  delegate->cloudStore = [&cloud] { return &cloud; };
  DropStore drop(demoDrop(), [](const std::string&) {});
  delegate->dropStore = [&drop] { return &drop; };
  // The feedback model the feedback wiring lends, its reports in the home.
  FeedbackWiring feedback({.loop = &loop, .http = &http, .folder = root / "Feedback", .account = &signIn,
                           .session = [] { return std::optional<std::string>(); },
                           .diagnostics = [this](auto done) { delegate->feedbackDiagnostics(std::move(done)); },
                           .pasteboard = [this]() -> platform::Pasteboard* { return &pasteboard; },
                           .open = [](const std::string&) { return false; }, .sessionBus = nullptr, .work = nullptr,
                           .supportAddressSetting = {}});
  delegate->feedback = feedback.model();
  auto services = std::make_shared<SettingsServices>(delegate->makeSettingsServices());
  // The pages' stores the window's wiring adds to the bundle.
  ModeStore modes(*defaults);
  SpacesStore spaces(*defaults, modes, [](const std::string&) {});
  services->modes = &modes;
  services->spaces = &spaces;
  // The codes model the codes launch registers, over a vault held in memory, still locked.
  CodesModel::Seams codesSeams;
  codesSeams.now = [this] { return clock.wallNow(); };
  codesSeams.start = [this](platform::Task<void> task) { platform::spawn(loop, std::move(task)); };
  codesSeams.log = [](const std::string&) {};
  auto codes = CodesModel::make(
      std::make_shared<InMemoryCodesVault>(),
      CodesLock::make({[] { return true; }, {}, [this] { return clock.wallNow(); }, [](const std::string&) {}},
                      workspace.sessionEvents(), loop),
      std::make_shared<MemoryCodesSecretPasteboard>(), std::move(codesSeams));
  services->codes = [codes] { return codes; };
  std::optional<std::string> stored;
  SettingsNavigation navigation{{[&stored] { return stored; }, [&stored](const std::string& v) { stored = v; }}};
  SettingsWindowSight sight;
  SettingsServices* bundle = services.get();
  ui::test::Harness h{ui::View(SettingsWindowView{
                          &navigation, &sight, [] { return true; }, [] { return false; }, [] { return false; },
                          [bundle](SettingsSection section, SettingsNavigation&) {
                            return ui::View(SettingsPane{section, bundle, false});
                          },
                          [bundle](SettingsSection section, SettingsNavigation&) {
                            return SettingsPane::pinnedBar(section, bundle);
                          }}),
                      {780, 486}};
  h.settle();
  // What a section draws only over its store: the Drop header's counts, the feedback form's
  // sign-in (nobody is signed in), the Authenticator's count, Keyboard's bindings and keys.
  const std::map<SettingsSection, std::string> overItsStore{
      {SettingsSection::drop, "friends and"}, {SettingsSection::feedback, "Sign in to send feedback"},
      {SettingsSection::codes, "0 codes"}, {SettingsSection::keyboard, "Open the notch"}};
  for (SettingsSection s : allSettingsSections()) {
    SCOPED_TRACE(std::string(toString(s)));
    navigation.go(s);
    h.settle();
    h.advance(1);
    ASSERT_TRUE(h.writePNG(kittest::artifact("window-" + std::string(toString(s)) + ".png", "settings")));
    // Beyond the top bar's title: the section's first row (the team page its rules).
    if (s == SettingsSection::team) {
      EXPECT_TRUE(h.exists(ui::test::byTextContaining("Night Shift")) || h.exists(ui::test::byLabel("Night Shift")) ||
                  h.exists(ui::test::byTextContaining("rm -rf")));
      continue;
    }
    // A header drawn over its store shows the store's words in place of its title.
    if (auto only = overItsStore.find(s); only != overItsStore.end()) {
      EXPECT_TRUE(h.exists(ui::test::byLabel(only->second)) || h.exists(ui::test::byTextContaining(only->second)))
          << only->second;
      if (s == SettingsSection::keyboard) {
        EXPECT_TRUE(h.exists(ui::test::byTypeName("KeyCaps")));
      }
      continue;
    }
    const std::string first(SettingsEntry::entries(s).front().title);
    EXPECT_TRUE(h.exists(ui::test::byLabel(first)) || h.exists(ui::test::byTextContaining(first))) << first;
  }
}

// The pages' privacy buttons: the desktop's panel for what the permission covers where its
// settings program is installed, else one line that none opened; never a line twice.
TEST(ControlsSeamsPrivacy, APrivacyButtonOpensTheDesktopsPanelOrSaysNoneOpened) {
  std::vector<std::string> lines;
  platform::Log::setStderr(false);
  auto sink = platform::Log::addSink([&lines](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  auto defaults = platform::UserDefaults::inMemory();
  struct Case {
    PermissionKind kind;
    bool installed;
    bool opens;
    std::vector<controls::PanelCommand> started;
    std::vector<std::string> lines;
  } cases[] = {
      {PermissionKind::bluetooth, true, true, {{"gnome-control-center", {"bluetooth"}}}, {}},
      {PermissionKind::bluetooth, false, false, {},
       {"Halvo pages: the Bluetooth settings did not open (no settings program of this desktop is installed)"}},
      {PermissionKind::microphone, true, true, {{"gnome-control-center", {"microphone"}}}, {}},
      {PermissionKind::reminders, true, false, {},
       {"Halvo pages: the Reminders settings did not open (this desktop has no settings panel for it)"}},
      {PermissionKind::reminders, false, false, {},
       {"Halvo pages: the Reminders settings did not open (this desktop has no settings panel for it)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(toString(c.kind)) + (c.installed ? " with" : " without") + " a settings program");
    std::vector<controls::PanelCommand> started;
    const controls::SettingsPanels panels(
        [installed = c.installed](std::string_view program) { return installed && program == "gnome-control-center"; },
        [&started](const controls::PanelCommand& command) {
          started.push_back(command);
          return true;
        },
        [](const std::string& l) { platform::Log::line(l); });
    auto seams = controlsSeamsOver(nullptr, *defaults, panels);
    lines.clear();
    ASSERT_TRUE(seams->openPrivacy);
    EXPECT_EQ(seams->openPrivacy(c.kind), c.opens);
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(lines, c.lines);
  }
  platform::Log::setStderr(true);
}
