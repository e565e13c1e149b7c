#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/AppDelegate.hpp"
#include "onboarding/cards/CodesCardGate.hpp"
#include "settings/store/SettingsStore.hpp"
#include "features/notes/QuickNotesStore.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"

using namespace halvo;

namespace {
struct ServicesFixture : ::testing::Test {
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("halvo-services-" + std::to_string(::getpid()));
  platform::Paths paths{root};
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::MemoryKeychainStore keychain;
  ProcessHooks hooks;
  LiveCodesCardGate codesCard{LiveCodesCardGate::Seams{}};
  platform::MemoryPasteboard pasteboard;
  platform::MemoryWorkspace workspace;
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
        .home = "/home/ann", .folderExists = {}, .startLogCapture = [] {}, .loginItems = nullptr});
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

TEST_F(ServicesFixture, ActionsReachTheUpdaterAndThePasteboard) {
  auto services = delegate->makeSettingsServices();
  services.actions.installUpdate();  // the updater driver here has no framework
  EXPECT_EQ(delegate->updater().status().kind, UpdateChecker::Status::Kind::failed);
  const auto copy = services.actions.copyDiagnostics();
  EXPECT_NE(copy.kind, DiagnosticsCopy::Kind::failed);
  ASSERT_TRUE(pasteboard.string());
  EXPECT_TRUE(pasteboard.string()->starts_with("Halvo diagnostics, "));
  EXPECT_TRUE(services.actions.open("https://example.com"));
  EXPECT_EQ(workspace.opened().back(), "https://example.com");
}

// The settings' switch and folder row ask for the copy at once: the note already in the
// store is in the picked folder before any edit schedules a save.
TEST_F(ServicesFixture, TurningTheNotesCopyOnWritesTheNotesNow) {
  const auto folder = root / "Notes copy";
  std::filesystem::create_directories(folder);
  delegate->quickNotes()->add("Bank call\nask about the fee");
  launchFinished.store(true);
  auto services = delegate->makeSettingsServices();
  ASSERT_TRUE(services.actions.mirrorNotesNow);

  services.actions.mirrorNotesNow();  // still switched off: nothing written
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  defaults->set(Settings::notesMirrorEnabled.key, true);
  defaults->set(Settings::notesMirrorFolder.key, folder.string());
  services.actions.mirrorNotesNow();
  launchFinished.store(false);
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
    services.actions.openPrivacyPane(c.anchor);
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
  guide->noteLaunch();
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
  store.setTaskLists({}, std::nullopt);
  EXPECT_EQ(reminderListChoices(store), std::optional<std::vector<ReminderListChoice>>(std::vector<ReminderListChoice>{}));
  for (auto a : {platform::CalendarAuthorization::notDetermined, platform::CalendarAuthorization::writeOnly,
                 platform::CalendarAuthorization::denied, platform::CalendarAuthorization::restricted}) {
    store.setAuthorization(a);
    EXPECT_EQ(reminderListChoices(store), std::nullopt);
  }
}
