// The settings window in the launched program: the status menu's Settings… and Send
// Feedback… map it (found by its class) at their sections, the notch's page menu opens
// it, Ctrl+. closes it and it comes back where it was moved to.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "app/tests/SettingsLaunchSupport.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class SettingsLaunch : public test::SettingsLaunchSuite {};

TEST_F(SettingsLaunch, TheStatusMenuOpensTheWindowAtItsSectionsAndCtrlPeriodClosesIt) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launch();
  ASSERT_TRUE(readMenu(menu));
  ASSERT_TRUE(menu.ids.contains("Settings\u2026") && menu.ids.contains("Send Feedback\u2026"));

  ASSERT_TRUE(menu.click("Settings\u2026"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << "no settings window mapped";
  const Window w = settingsWindow();
  auto f = frameOf(w);
  EXPECT_EQ(f[2], 780);
  EXPECT_EQ(f[3], 486);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, test::kMusicRowY); }, kChange)) << "not at Music";
  // The ground between the sidebar and the section's cards (drawn a frame after the sidebar's row
  // on a busy machine).
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return desk->pixelAt(f[0] + 235, f[1] + 300) == 0x1E1E20u; }, kChange))
      << std::hex << desk->pixelAt(f[0] + 235, f[1] + 300);
  desk->screenshot("settings-menu-music", desk->height());

  // Moved (as a window manager or the user would), closed by Ctrl+., opened again there.
  XMoveWindow(desk->display(), w, 60, 80);
  XSync(desk->display(), False);
  rest(1200ms);  // the move settles and is written
  desk->chord({XK_Control_L, XK_period});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !mapped(settingsWindow()); }, kChange)) << "Ctrl+. did not close";

  ASSERT_TRUE(menu.click("Send Feedback\u2026"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << "no window again";
  EXPECT_EQ(settingsWindow(), w) << "the same window";
  f = frameOf(w);
  EXPECT_EQ(f[0], 60);
  EXPECT_EQ(f[1], 80);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, f[3] - test::kFeedbackRowFromBottom); }, kChange))
      << "not at Feedback";
  desk->screenshot("settings-menu-bar-feedback", desk->height());

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  const std::string log = halvo->standardError();
  EXPECT_EQ(result->exitCode, 0) << log;
  EXPECT_NE(log.find("Halvo settings: opening from the menu at the last section"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo settings: opening from the menu bar at feedback"), std::string::npos) << log;
  platform::RunLoop loop;
  const platform::Paths paths(home.path);
  auto defaults = platform::UserDefaults::standard(paths, loop);
  EXPECT_EQ(defaults->stringForKey("HalvoSettingsWindow"), "60 " + std::to_string(desk->height() - 80 - 486) + " 780 486");
  EXPECT_EQ(defaults->stringForKey(Settings::windowSectionKey), "feedback");
}

// The page menu's Settings, in the open notch, opens the window at Music, also in a home
// that last had General chosen.
TEST_F(SettingsLaunch, ThePageMenuOpensTheWindowAtMusic) {
  home.setDefaults({{Settings::windowSectionKey, std::string("general")}});
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(openIslandWithClick(island));
  const int left = desk->width() / 2 - 265;
  desk->clickAt(left + 530 - 14 - 15, 18);  // More
  rest(600ms);
  desk->clickAt(left + 530 - 12 - 120, 36 + 5 + 14 + 60);  // the menu's third row
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << "no settings window mapped";
  const Window w = settingsWindow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, test::kMusicRowY); }, kChange)) << "not at Music";
  desk->screenshot("settings-page-menu", desk->height());
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  const std::string log = halvo->standardError();
  EXPECT_NE(log.find("Halvo settings: opening from a link in the notch at music"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
