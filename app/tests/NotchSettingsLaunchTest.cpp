// The notch's own settings page in the launched program from a fresh home, with the
// settings window's opener installed: the header's Settings on a module shows the page in
// the notch (no window), a music style and a switch are written where the program keeps
// them, a relaunch reopens the same page, and the status menu's Settings… still opens
// the window.
#include <gtest/gtest.h>

#include "app/tests/SettingsLaunchSupport.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;

class NotchSettingsLaunch : public test::SettingsLaunchSuite {
 protected:
  void shot(const std::string& name) const { desk->screenshot("notch-settings-" + name, 500); }

  // What the program stored under a key, read from its defaults on disk.
  std::optional<platform::PlistValue> stored(const std::string& key) const {
    platform::RunLoop loop;
    auto defaults = platform::UserDefaults::standard(platform::Paths(home.path), loop);
    return defaults->object(key);
  }
  bool storedAs(const std::string& key, const platform::PlistValue& value) const {
    return DesktopDriver::waitFor([&] { return stored(key) == value; }, kChange);
  }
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
  // Light ink inside the open panel between two rows: text drawn there.
  int inkBetween(int y0, int y1) const {
    const int stageX = desk->width() / 2 - 362;
    return countIn(stageX + 10, stageX + 714, y0, y1, [](unsigned rgb) {
      return (rgb >> 16 & 0xFF) > 0x90 && (rgb >> 8 & 0xFF) > 0x90 && (rgb & 0xFF) > 0x90;
    });
  }
  // The home list's footer: "Quit Halvo" in red at the panel's right, above the dock.
  bool quitShown() const {
    const int right = desk->width() / 2 + 362;
    return countIn(right - 90, right, 300, 340, [](unsigned rgb) {
             return (rgb >> 16 & 0xFF) > 170 && (rgb >> 8 & 0xFF) < 120 && (rgb & 0xFF) < 120;
           }) > 20;
  }
};

TEST_F(NotchSettingsLaunch, TheHeadersSettingsShowsThePageInTheNotchAndItsPicksAreKept) {
  using platform::PlistValue;
  // The one seed: Home picked by hand, on a first launch whose welcome brings the stage and
  // its modules up as a new user meets them; the header with its Settings button is a module's.
  home.setDefaults({{"mode.manual", "home"}});
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launch(true);
  ASSERT_TRUE(readMenu(menu));
  IslandProbe island{*desk};
  // The stage, the Shelf tile's module, then the header's Settings.
  auto openSettingsTab = [&](const std::string& step) {
    ASSERT_TRUE(openOnHomeStage(island)) << halvo->standardError();
    click(366 + 90, 44 + 40);
    if (HasFatalFailure()) return;
    shot(step + "-module");
    click(710, 21);
  };
  openSettingsTab("1");
  if (HasFatalFailure()) return;
  shot("2-home");
  EXPECT_GT(inkBetween(136, 300), 400) << "no category rows in the notch";
  EXPECT_TRUE(quitShown()) << "no footer under the home list";
  EXPECT_FALSE(mapped(settingsWindow())) << "the header's Settings opened the window";
  EXPECT_TRUE(island.open());

  click(60, 243);  // Now Playing
  shot("3-now-playing");
  click(520, 261);  // Mini transport
  shot("4-mini-transport");
  EXPECT_TRUE(storedAs("music.style.v1", PlistValue(std::string("bubbles"))));
  EXPECT_TRUE(storedAs("music.right.v1", PlistValue(std::string("playPause"))));
  EXPECT_TRUE(storedAs("closedMusicStyle", PlistValue(std::string("miniTransport"))));

  click(15, 93);  // Back
  click(60, 197);  // Opening and feel
  shot("5-opening-and-feel");
  EXPECT_FALSE(quitShown()) << "a page shows the footer";
  EXPECT_EQ(stored("settings.category"), PlistValue(std::string("openingFeel")));
  // The first switch, Open on hover, turned off.
  click(705, 132);
  EXPECT_TRUE(storedAs("openOnHover.v5", PlistValue(false)));
  shot("6-open-on-hover-off");

  // A relaunch: the settings tab opens on the same page. The welcome is still unanswered,
  // so it is the stage's road again.
  ASSERT_TRUE(halvo->endWith(SIGTERM));
  EXPECT_EQ(stored("settings.category"), PlistValue(std::string("openingFeel")));
  desk->moveTo(640, 600);
  menu.item.clear();
  menu.ids.clear();
  halvo = launch(true);
  ASSERT_TRUE(readMenu(menu));
  openSettingsTab("8");
  if (HasFatalFailure()) return;
  shot("9-relaunched");
  EXPECT_TRUE(island.open());
  EXPECT_GT(inkBetween(80, 108), 100) << "no page title after the relaunch";
  EXPECT_FALSE(quitShown()) << "the relaunch opened the home list, not the page";

  // The status menu's Settings… still opens the window.
  ASSERT_TRUE(menu.click("Settings\u2026"));
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << "no settings window";
  if (const Window w = settingsWindow()) {
    const auto f = frameOf(w);
    // Its sidebar below the search field: the search's caret and the Music page's previews
    // never hold still.
    EXPECT_TRUE(settled(f[0], f[0] + 222, f[1] + 80, f[1] + f[3] - 1)) << "the settings window never came to rest";
  }
  desk->screenshot("notch-settings-10-window", desk->height());
}

// The Display page's cards list the screen the program runs on; its card stores that screen,
// and the notch placed again for it shows the page again.
TEST_F(NotchSettingsLaunch, TheDisplayPageListsTheScreenAndItsCardStoresIt) {
  using platform::PlistValue;
  home.setDefaults({{"mode.manual", "home"}});
  auto halvo = launch(true);
  IslandProbe island{*desk};
  ASSERT_TRUE(openOnHomeStage(island)) << halvo->standardError();
  click(366 + 90, 44 + 40);
  click(710, 21);
  click(60, 289);  // Notch and display
  shot("display-1-cards");
  EXPECT_TRUE(storedAs("settings.category", PlistValue(std::string("display"))));
  const Window placed = notchWindow();
  click(120, 255);  // the third card: the screen
  EXPECT_TRUE(DesktopDriver::waitFor(
      [&] {
        auto v = stored("displayChoice.v1");
        return v && v->asString() && v->asString()->starts_with("display:");
      },
      kChange))
      << "the screen's card stored no display";
  // The new choice places the notches again, once the settings settle; the page comes
  // back in the notch and no window opens in its place.
  // A notch placed again is a new window; it shows the page once it comes to rest.
  (void)DesktopDriver::waitFor([&] { return notchWindow() != placed && notchWindow() != 0; }, kChange);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the notch did not open again";
  EXPECT_TRUE(panelAtRest()) << "the panel never came to rest";
  shot("display-2-screen-chosen");
  EXPECT_FALSE(mapped(settingsWindow())) << "choosing a screen sent the page to the settings window";
  EXPECT_TRUE(island.open());
  EXPECT_GT(inkBetween(80, 108), 100) << "no page title after the notches were placed again";
}

}  // namespace
}  // namespace halvo
