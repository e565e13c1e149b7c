// The system controls in the launched program from a fresh home, with a private
// PulseAudio on a null sink: a volume key is taken from the desktop, steps the sink one
// 1/16 up and flashes on the closed notch; Home's Controls widget mutes the sink, and
// its keep-awake holds logind's idle inhibitor until it is clicked off; the Controls
// screen's settings buttons start the desktop's settings program at the matching panel,
// and its Add lays the Shortcuts picker over it until Escape.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/LogindStandIn.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "platform/tests/PrivatePulseServer.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

constexpr KeySym kRaiseVolume = 0x1008FF13;

class ControlsLaunch : public test::LaunchSuite {
 protected:
  platform::testing::PrivatePulseServer pulse;
  // The sound server up at 50 %, or why not.
  std::string startSound() {
    if (!pulse.why().empty()) return pulse.why();
    if (!pulse.start()) return "pulseaudio did not start";
    if (!DesktopDriver::waitFor([&] { return pulse.pactl({"set-sink-volume", "@DEFAULT_SINK@", "50%"}).has_value(); },
                                kChange))
      return "the private sound server never answered";
    return {};
  }
  LaunchedHalvo::Options launchOptions() const {
    return {server->display, home.path, {{"XDG_RUNTIME_DIR", pulse.runtimeFolder()}}};
  }
  void pressKey(KeySym sym) {
    Display* d = desk->display();
    const KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
  }
  // The Controls widget's discs, at rest.
  bool controlsDiscsAtRest(int keepAwakeX, int muteX, int discY) const {
    return settled(keepAwakeX - 24, muteX + 24, discY - 24, discY + 24);
  }
  // The open panel's screens, at rest, as the screenshots show them.
  bool controlsPanelAtRest() const { return settled(desk->width() / 2 - 400, desk->width() / 2 + 400, 0, 419); }
};

TEST_F(ControlsLaunch, AVolumeKeyStepsTheSinkOnTheGridAndFlashesOnTheNotch) {
  if (auto why = startSound(); !why.empty()) GTEST_SKIP() << why;
  if (!XKeysymToKeycode(desk->display(), kRaiseVolume)) GTEST_SKIP() << "this Xvfb's keymap has no XF86AudioRaiseVolume";
  IslandProbe island{*desk};
  LaunchedHalvo halvo(launchOptions());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch));
  // A fresh install replaces the system's bubble: the key is held from the desktop. The
  // probe takes the key itself for a moment, so it looks seldom: a grab that meets it is
  // refused and tried again later.
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        if (test::shortcutHeld(desk->display(), kRaiseVolume, 0)) return true;
        rest(250ms);
        return false;
      },
      kChange))
      << "the volume key was never grabbed";
  const auto [l0, r0] = edges(10);
  const int idleWidth = r0 - l0;

  pressKey(kRaiseVolume);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return pulse.volumePercent() == 56; }, kChange))
      << "the sink is at " << pulse.volumePercent().value_or(-1) << " %";
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return panelWidthAt(10) > idleWidth + 60; }, kChange))
      << "no volume flash widened the closed notch";
  // Once its springs rest.
  EXPECT_TRUE(settled(0, desk->width() - 1, 0, 119)) << "the flash never came to rest";
  desk->screenshot("volume-key-flash", 120, "controls");
}

TEST_F(ControlsLaunch, TheControlsWidgetsDiscsMuteTheSinkAndHoldLogindsIdleInhibitor) {
  if (auto why = startSound(); !why.empty()) GTEST_SKIP() << why;
  platform::testing::PrivateBusDaemon systemBus;
  if (!systemBus.why().empty()) GTEST_SKIP() << systemBus.why();
  test::LogindStandIn logind(systemBus.address());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return logind.owned(); }, kChange)) << "the logind stand-in got no name";
  auto options = launchOptions();
  options.environment["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus.address();
  IslandProbe island{*desk};
  LaunchedHalvo halvo(options);
  ASSERT_TRUE(openIslandWithClick(island));
  EXPECT_FALSE(logind.inhibitorHeld("idle")) << "a fresh home keeps nothing awake";
  // Home's Controls widget: four discs, keep-awake lower left, mute lower right, each
  // clicked once it is seen drawn on the black panel.
  const int keepAwakeX = desk->width() / 2 - 89, muteX = desk->width() / 2 - 40, discY = 255;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->pixelAt(muteX + 16, discY) != 0x000000; }, kChange))
      << "the Controls widget's discs were never drawn";
  EXPECT_EQ(pulse.muted(), false);
  desk->clickAt(muteX, discY);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return pulse.muted() == true; }, kChange)) << "the sink was not muted";
  desk->clickAt(keepAwakeX, discY);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return logind.inhibitorHeld("idle"); }, kChange)) << "no idle inhibitor was taken";
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return (desk->pixelAt(keepAwakeX + 11, discY) & 0xFF) > 200; }, kChange))
      << "the keep-awake disc never lit";
  EXPECT_TRUE(controlsDiscsAtRest(keepAwakeX, muteX, discY)) << "the discs never came to rest";
  desk->screenshot("controls-widget-muted-awake", 330, "controls");
  desk->clickAt(keepAwakeX, discY);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !logind.inhibitorHeld("idle"); }, kChange)) << "the inhibitor was kept";
  EXPECT_EQ(logind.inhibits("idle"), 1);
  // The widget's card away from its discs opens the Controls screen, which lists the sink.
  desk->clickAt(desk->width() / 2 - 64, 180);
  // The screen's switch captions are drawn in the top rows of the panel.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(desk->width() / 2 - 230, desk->width() / 2 + 60, 80, 150,
                                                          [](unsigned rgb) { return (rgb & 0xFF) > 120; }) > 300; },
                                     kChange))
      << "the Controls screen's switches never showed";
  EXPECT_TRUE(controlsPanelAtRest()) << "the Controls screen never came to rest";
  desk->screenshot("controls-screen-launched", 420, "controls");
  // Back home, the Batteries widget opens its screen: a desktop with nothing to show.
  desk->clickAt(desk->width() / 2 - 220, 18);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->pixelAt(desk->width() / 2 - 130, 230) != 0x000000 &&
                                                  desk->pixelAt(keepAwakeX - 16, discY) != 0x000000; },
                                     kChange))
      << "Home's widgets never came back";
  ASSERT_TRUE(settled(desk->width() / 2 - 240, desk->width() / 2 - 144, 150, 230)) << "the Batteries widget never came to rest";
  desk->clickAt(desk->width() / 2 - 192, 186);
  // Its three parts' texts: the way to the settings, This Mac and Devices.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(desk->width() / 2 - 240, desk->width() / 2 + 240, 180, 300,
                                                          [](unsigned rgb) { return (rgb & 0xFF) > 100; }) > 300; },
                                     kChange))
      << "the Batteries screen never showed";
  EXPECT_TRUE(controlsPanelAtRest()) << "the Batteries screen never came to rest";
  desk->screenshot("batteries-screen-launched", 420, "controls");
}

// With no system bus to ask, the hold is refused: the keep-awake disc the click lit goes
// off again (the Mac is not kept awake), and the Controls screen says why under its switches.
TEST_F(ControlsLaunch, AKeepAwakeTheSystemRefusesReadsOffAndTheControlsScreenSaysSo) {
  const auto noBus = home.path / "no-system-bus";
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path, {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + noBus.string()}}});
  ASSERT_TRUE(openIslandWithClick(island));
  const int keepAwakeX = desk->width() / 2 - 89, muteX = desk->width() / 2 - 40, discY = 255;
  // Inside the disc, clear of its glyph: white when on, faint when off.
  auto discLit = [&] { return (desk->pixelAt(keepAwakeX + 11, discY) & 0xFF) > 200; };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->pixelAt(muteX + 16, discY) != 0x000000; }, kChange))
      << "the Controls widget's discs were never drawn";
  EXPECT_FALSE(discLit()) << "a fresh home keeps nothing awake";
  desk->clickAt(keepAwakeX, discY);
  EXPECT_TRUE(DesktopDriver::waitFor(discLit, kChange)) << "the click did not turn keep-awake on";
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !discLit(); }, kChange))
      << "the refused hold left the disc on though nothing keeps the Mac awake";
  EXPECT_TRUE(controlsDiscsAtRest(keepAwakeX, muteX, discY)) << "the discs never came to rest";
  desk->screenshot("controls-widget-awake-refused", 330, "controls");
  // The widget's card away from its discs opens the Controls screen.
  desk->clickAt(desk->width() / 2 - 64, 180);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(desk->width() / 2 - 230, desk->width() / 2 + 60, 80, 150,
                                                          [](unsigned rgb) { return (rgb & 0xFF) > 120; }) > 300; },
                                     kChange))
      << "the Controls screen's switches never showed";
  // The note's alert-red mark, under the switches.
  auto alertRed = [](unsigned rgb) {
    return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) < 120 && (rgb & 0xFF) < 110;
  };
  EXPECT_TRUE(DesktopDriver::waitFor(
      [&] { return countIn(desk->width() / 2 - 370, desk->width() / 2 + 370, 60, 260, alertRed) > 10; }, kChange))
      << "the Controls screen says nothing of the refused hold";
  EXPECT_TRUE(controlsPanelAtRest()) << "the Controls screen never came to rest";
  desk->screenshot("controls-screen-awake-refused", 420, "controls");
  ASSERT_TRUE(halvo.endWith(SIGTERM));
  EXPECT_NE(halvo.standardError().find("Halvo Controls: keep-awake was refused"), std::string::npos)
      << halvo.standardError();
}

TEST_F(ControlsLaunch, TheControlsScreenOpensTheDesktopsDisplaysSettingsAndLaysThePickerOverItself) {
  // A stand-in settings program first on the program's PATH that notes what it was asked.
  const auto bin = std::filesystem::temp_directory_path() / ("halvo-settings-" + std::to_string(::getpid()));
  std::filesystem::create_directories(bin);
  const auto asked = bin / "asked";
  {
    std::ofstream script(bin / "gnome-control-center");
    script << "#!/bin/sh\nprintf '%s' \"$*\" > \"" << asked.string() << ".part\" && mv \"" << asked.string() << ".part\" \""
           << asked.string() << "\"\n";
  }
  std::filesystem::permissions(bin / "gnome-control-center", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  std::string searched = bin.string();
  searched += ":";
  searched += path ? path : "/usr/bin:/bin";
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path, {{"PATH", searched}}});
  ASSERT_TRUE(openIslandWithClick(island));
  const int mid = desk->width() / 2;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->pixelAt(mid - 40 + 16, 255) != 0x000000; }, kChange))
      << "the Controls widget was never drawn";
  desk->clickAt(mid - 64, 180);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(mid - 230, mid + 60, 80, 150,
                                                          [](unsigned rgb) { return (rgb & 0xFF) > 120; }) > 300; },
                                     kChange))
      << "the Controls screen's switches never showed";
  // The settings buttons are the screen's last row: once the island has grown down past
  // them (the desktop's white no longer there), their titles on the dark plate.
  const int panesY = 319;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 358) && desk->darkAt(mid + 100, panesY + 20); }, kChange))
      << "the island never grew to the Controls screen";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(mid + 50, mid + 150, panesY - 6, panesY + 6,
                                                          [](unsigned rgb) { return (rgb & 0xFF) > 150; }) > 20; },
                                     kChange))
      << "the settings buttons never showed";
  desk->clickAt(mid + 100, panesY);  // Displays
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(asked); }, kChange))
      << "the desktop's settings were never started";
  std::ifstream got(asked);
  std::string args((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "display");

  // Add dims the screen under the picker's card; Escape takes it away again.
  const int plainX = mid + 220, plainY = 271;
  // The plain ground is read once the screen has come in, not while its plate still enters.
  ASSERT_TRUE(controlsPanelAtRest()) << "the Controls screen never came to rest";
  const unsigned before = desk->pixelAt(plainX, plainY);
  const auto brightness = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF); };
  desk->clickAt(mid + 215, 224);  // Add
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return brightness(desk->pixelAt(plainX, plainY)) * 10 < brightness(before) * 7; },
                                     kChange))
      << "no picker dimmed the screen";
  // The card itself once it has come in: its light close cross at the search row's end (a
  // glyph at seven tenths of its box, whose thin strokes stay under full white), where the
  // dimmed screen has nothing that bright.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(mid + 115, mid + 135, 90, 110, [](unsigned rgb) {
                                                   return ((rgb >> 16) & 0xFF) > 140 && ((rgb >> 8) & 0xFF) > 140 && (rgb & 0xFF) > 140;
                                                 }) > 6; },
                                     kChange))
      << "the picker's card never showed";
  EXPECT_TRUE(controlsPanelAtRest()) << "the picker never came to rest";
  desk->screenshot("controls-screen-picker-launched", 420, "controls");
  desk->chord({XK_Escape});
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return desk->pixelAt(plainX, plainY) == before; }, kChange))
      << "Escape left the picker up (" << std::hex << desk->pixelAt(plainX, plainY) << ", was " << before << ")";
  desk->screenshot("controls-screen-picker-escaped", 420, "controls");
  EXPECT_FALSE(island.closed()) << "Escape closed the picker, not the notch";
  std::filesystem::remove_all(bin);
}

}  // namespace
}  // namespace halvo
