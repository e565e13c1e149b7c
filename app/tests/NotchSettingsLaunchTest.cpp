// The settings tab in the launched program from a fresh home, with the settings window's
// opener installed: the header's Settings on a module opens the settings window (the notch
// shows no page of its own), and the status menu's Settings… brings the same window.
#include <gtest/gtest.h>

#include "app/tests/SettingsLaunchSupport.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;

class NotchSettingsLaunch : public test::SettingsLaunchSuite {
 protected:
  void shot(const std::string& name) const { desk->screenshot("notch-settings-" + name, 500); }

  // The open panel as the shots show it.
  std::size_t panelPrint() const { return printOf(desk->width() / 2 - 362, desk->width() / 2 + 362, 0, 499); }
  bool panelAtRest() const { return settled(desk->width() / 2 - 362, desk->width() / 2 + 362, 0, 499); }
  // A click at a point of the open panel (from its left edge), then the pointer rests over
  // it until the panel has changed and come to rest.
  void click(int x, int y) const {
    const std::size_t before = panelPrint();
    desk->clickAt(desk->width() / 2 - 362 + x, y);
    desk->moveTo(desk->width() / 2, 100);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return panelPrint() != before; }, kChange))
        << "the click at " << x << "," << y << " changed nothing in the panel";
    ASSERT_TRUE(panelAtRest()) << "the panel never came to rest";
  }
};

TEST_F(NotchSettingsLaunch, TheHeadersSettingsOpensTheSettingsWindowAsTheStatusMenusDoes) {
  // The one seed: Home picked by hand, on a first launch whose welcome brings the stage and
  // its modules up as a new user meets them; the header with its Settings button is a module's.
  home.setDefaults({{"mode.manual", "home"}});
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launch(true);
  ASSERT_TRUE(readMenu(menu));
  IslandProbe island{*desk};
  // The stage, the Shelf tile's module, then the header's Settings.
  ASSERT_TRUE(openOnHomeStage(island)) << halvo->standardError();
  click(366 + 90, 44 + 40);
  if (HasFatalFailure()) return;
  shot("1-module");
  EXPECT_FALSE(mapped(settingsWindow()));
  desk->clickAt(desk->width() / 2 - 362 + 710, 21);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange))
      << "the header's Settings opened no settings window";
  if (const Window w = settingsWindow()) {
    const auto f = frameOf(w);
    EXPECT_TRUE(settled(f[0], f[0] + 222, f[1] + 80, f[1] + f[3] - 1)) << "the settings window never came to rest";
  }
  desk->screenshot("notch-settings-2-window", desk->height());

  // The status menu's Settings… brings the same window.
  ASSERT_TRUE(menu.click("Settings\u2026"));
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << "no settings window";
  if (const Window w = settingsWindow()) {
    const auto f = frameOf(w);
    // Its sidebar below the search field: the search's caret and the Music page's previews
    // never hold still.
    EXPECT_TRUE(settled(f[0], f[0] + 222, f[1] + 80, f[1] + f[3] - 1)) << "the settings window never came to rest";
  }
  desk->screenshot("notch-settings-3-window-again", desk->height());
}

}  // namespace
}  // namespace halvo
