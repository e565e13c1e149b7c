/*
 * Builds the codes' live lock, model and seams over in-memory platform pieces and checks that each
 * reaches the right one. Every test starts from the fixture's parts, or a changed copy, and hands
 * them to a maker. Settings are written straight to the defaults, and the manual loop is run until
 * idle before results of spawned or posted work are read.
 */
#include <gtest/gtest.h>

#include "desktop/CodesModelLive.hpp"
#include "desktop/DesktopFiles.hpp"
#include "desktop/SecretPasteboard.hpp"
#include "settings/store/SettingsStore.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SoundPlayer.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"

using namespace halvo;

namespace {

// Members are built in the order written and destroyed in reverse. The store, the secret
// pasteboard, the chooser and parts all lean on members above them, so moving one up would hand
// out something not yet built.
struct CodesModelLive : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> settingLines;
  std::shared_ptr<SettingsStore> settings =
      SettingsStore::make(*defaults, loop, [this](const std::string& l) { settingLines.push_back(l); });
  platform::MemoryPasteboard board;
  platform::MemoryWorkspace workspace;
  ClearAfter choice = ClearAfter::twoMinutes;
  // The first hook drops the work it is given, so no timed clear runs during a test. The last one
  // reads choice when it is called, not when the pasteboard is made.
  std::shared_ptr<SecretPasteboard> secrets = SecretPasteboard::make(
      board, workspace, {[](double, std::function<void()>) {}, [](const std::string&) {}, {}, [this] { return choice; }});
  // The launch's one chooser, over no bus: a file is shown by opening its folder.
  LiveDesktopFiles chooser{{.loop = &loop,
                            .openURL = [this](const std::string& url) { return workspace.open(url); },
                            .log = {},
                            .findProgram = {},
                            .parentWindow = {}}};
  LiveCodesParts parts{settings, secrets, workspace, loop, {}, {}, chooser.forCaller({"Halvo Codes", true})};
};

TEST_F(CodesModelLive, TheLockAsksUnlessTheSettingIsOff) {
  auto lock = makeLiveCodesLock(parts);
  EXPECT_TRUE(lock->asks());  // absent
  // Written to the defaults after the lock was made: the next asks() must see the new value, so
  // the lock cannot keep the answer it gave first.
  defaults->set(Settings::codesAskTouchID.key, platform::PlistValue(false));
  EXPECT_FALSE(lock->asks());
  defaults->set(Settings::codesAskTouchID.key, platform::PlistValue(std::string("no")));
  EXPECT_TRUE(lock->asks());  // not a Boolean: reported, and it asks
  EXPECT_FALSE(settingLines.empty());
}

TEST_F(CodesModelLive, TheLockReadsTheSettingAfterItsMakerLetGoOfTheStore) {
  LiveCodesParts own{SettingsStore::make(*defaults, loop), secrets, workspace, loop, {}, {}, nullptr};
  auto lock = makeLiveCodesLock(own);
  // Drops this test's only handle on the store. The false written next must still reach the lock,
  // which shows that it does not depend on its maker keeping the store.
  own.settings.reset();
  defaults->set(Settings::codesAskTouchID.key, platform::PlistValue(false));
  EXPECT_FALSE(lock->asks());
}

TEST_F(CodesModelLive, WithoutAPromptAnUnlockIsRefusedAndTheLockHidesOnSleep) {
  liveOwnerAuthentication().setPrompt(nullptr);  // whatever ask-pass program this desktop has
  auto lock = makeLiveCodesLock(parts);
  // Stays empty if the unlock never finishes, so a hung task fails the comparison instead of
  // passing as a refusal.
  std::optional<CodesLock::Answer> answer;
  platform::spawn(loop, lock->unlock(), [&](CodesLock::Answer a) { answer = a; });
  loop.runUntilIdle();
  EXPECT_EQ(answer, CodesLock::Answer::refused("no way to authenticate"));
  // With the setting off the same lock opens although there is still no prompt, so the refusal
  // above came from having to ask.
  defaults->set(Settings::codesAskTouchID.key, platform::PlistValue(false));
  platform::spawn(loop, lock->unlock());
  loop.runUntilIdle();
  EXPECT_TRUE(lock->isUnlocked());
  workspace.post(platform::SessionEvent::willSleep);
  // The lock is checked once the loop has drained, so hiding may happen in work posted by the
  // event.
  loop.runUntilIdle();
  EXPECT_FALSE(lock->isUnlocked());
}

TEST_F(CodesModelLive, ThePasteboardCopiesAsASecretWithTheClearChoice) {
  auto model = makeLiveCodesModel(parts);
  ASSERT_TRUE(model->pasteboard);
  EXPECT_EQ(model->pasteboard->copy("123456", "Codes"), CodesSecretPasteboard::Outcome::copied);
  EXPECT_EQ(board.string(), "123456");
  // The concealed type marks the item as a secret for clipboard managers that honour it; a plain
  // string copy would lack it.
  EXPECT_TRUE(board.items().at(0).has(platform::PasteboardType::concealed));
  EXPECT_EQ(model->pasteboard->clearChoice(), CodesSecretPasteboard::ClearAfter::twoMinutes);
  EXPECT_EQ(model->phase().kind, CodesModel::Phase::Kind::noVault);
}

// The fixes that show the codes folder and send the person to the download page reach
// the desktop in the launched program.
TEST_F(CodesModelLive, TheFolderAndDownloadFixesReachTheDesktop) {
  // A copy, so the folder set here stays out of the fixture's parts, which the last check needs
  // without one.
  auto withFolder = parts;
  withFolder.codesFolder = "/data/Halvo/Codes";
  auto model = makeLiveCodesModel(withFolder);
  using A = CodesFailure::Action;
  for (auto fix : {A::openDownloadPage, A::update, A::showFile}) model->perform(fix, CodesFailure::limitReached(1));
  loop.runUntilIdle();
  EXPECT_EQ(workspace.opened(),
            (std::vector<std::string>{"https://halvo.app/download", "https://halvo.app/download", "file:///data/Halvo"}));
  EXPECT_EQ(model->seams.system.codesFolder(), std::filesystem::path("/data/Halvo/Codes"));
  // Without a folder there is none to show, and nothing opens in its place.
  EXPECT_FALSE(liveCodesModelSeams(parts).system.codesFolder);
}

// A code found on screen chimes with the theme's sound, on the player the program gives.
TEST_F(CodesModelLive, TheChimePlaysTheThemesSound) {
  platform::MemorySoundPlayer sounds;
  auto withSounds = parts;
  withSounds.sounds = &sounds;
  liveCodesModelSeams(withSounds).chime();
  EXPECT_EQ(sounds.played(), std::vector<std::string>{kCodeFoundSound});
  liveCodesModelSeams(parts).chime();  // no player: silent, and no crash
  EXPECT_EQ(sounds.played().size(), 1u);
}

TEST_F(CodesModelLive, NotchHooksAnswerOnceRegistered) {
  auto seams = liveCodesModelSeams(parts);
  // No hook is registered yet: the surface is unknown (nullopt, not false) and stepping aside
  // reports false.
  EXPECT_EQ(seams.surface(), std::nullopt);
  EXPECT_FALSE(seams.stepAside());
  codesSurfaceHook() = [] { return false; };
  codesStepAsideHook() = [] { return true; };
  // The seams were made before the hooks were set, so they must look the hook up at each call.
  EXPECT_EQ(seams.surface(), false);
  EXPECT_TRUE(seams.stepAside());
  // The hooks are not part of the fixture and would outlive it, calling into later tests, so they
  // are put back to empty.
  codesSurfaceHook() = nullptr;
  codesStepAsideHook() = nullptr;
}

}  // namespace
