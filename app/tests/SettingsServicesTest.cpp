#include <gtest/gtest.h>

#include <filesystem>

#include "app/AppDelegate.hpp"
#include "app/CodesCardGate.hpp"
#include "app/SettingsStore.hpp"
#include "features/notes/QuickNotesStore.hpp"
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
