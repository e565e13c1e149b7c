// The global shortcuts in the launched program from an empty home: Control+Alt+C opens
// the notch from any window; keys another program holds are refused with the desktop's
// status and the rest still work; keys stored for the toggle through the settings store
// are the ones that answer after a relaunch.
#include <gtest/gtest.h>

// Before Xlib's macros.
#include "settings/store/SettingsStore.hpp"
#include "platform/Paths.hpp"

#include "app/tests/HalvoLaunch.hpp"

#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class ShortcutsLaunch : public test::LaunchSuite {
 protected:
  // Pressed until the notch opens rather than probed with a grab of our own: a probe that
  // holds the keys at the moment the program grabs them makes the program's grab fail.
  bool pressUntilOpen(const IslandProbe& island, KeySym key) {
    return DesktopDriver::waitFor(
        [&] {
          desk->chord({XK_Control_L, XK_Alt_L, key});
          return DesktopDriver::waitFor([&] { return island.open(); }, 2s);
        },
        kLaunch);
  }
  // Holds Control+Alt+<key> on the root window with every lock variant, as another
  // program's global shortcut would.
  void holdElsewhere(KeySym key) {
    Display* d = desk->display();
    const KeyCode code = XKeysymToKeycode(d, key);
    for (unsigned extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
      XGrabKey(d, code, ControlMask | Mod1Mask | extra, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
  }
  std::string ended(LaunchedHalvo& halvo) {
    const auto result = halvo.endWith(SIGTERM);
    EXPECT_TRUE(result);
    if (result) {
      EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
    }
    return halvo.standardError();
  }
};

TEST_F(ShortcutsLaunch, TheToggleOpensTheNotchAndKeysHeldElsewhereAreRefusedWithTheDesktopsStatus) {
  holdElsewhere(XK_s);  // the screenshot shortcut's keys
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path, {}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_TRUE(pressUntilOpen(island, XK_c)) << "Ctrl+Alt+C opened no panel\n" << ended(halvo);
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("shortcut-toggle-open", 400, "snapping");
  const auto log = ended(halvo);
  EXPECT_NE(log.find("Halvo Shortcuts: Ctrl+Alt+S for Screenshot to the Shelf does nothing (macOS refused the "
                     "shortcut with status -9878: another app registered Ctrl+Alt+S first)"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("for Open the notch does nothing"), std::string::npos) << log;
}

TEST_F(ShortcutsLaunch, KeysStoredForTheToggleAnswerAfterARelaunch) {
  IslandProbe island{*desk};
  {
    LaunchedHalvo first({server->display, home.path, {}});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
    ASSERT_TRUE(pressUntilOpen(island, XK_c)) << "Ctrl+Alt+C opened no panel\n" << ended(first);
    ended(first);
  }
  {
    // The settings store's own write, as the settings window's recorder makes it.
    platform::RunLoop loop;
    const platform::Paths paths(home.path);
    auto defaults = platform::UserDefaults::standard(paths, loop);
    auto store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
    store->setShortcutBinding({Hotkey::toggle, 38, 0x1800, true});  // Control+Option+J
    loop.runUntilIdle();
  }
  LaunchedHalvo second({server->display, home.path, {}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_TRUE(pressUntilOpen(island, XK_j)) << "Ctrl+Alt+J opened no panel\n" << ended(second);
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("shortcut-stored-keys-open", 400, "snapping");
  // The old keys are free again: another program can take them now.
  EXPECT_FALSE(test::shortcutHeld(desk->display(), XK_c, ControlMask | Mod1Mask));
  const auto log = ended(second);
  EXPECT_EQ(log.find("does nothing (macOS refused"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
