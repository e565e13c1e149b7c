// The stage's shelf tile in the launched program: another program drags a file onto the
// open panel's 2 × 2 shelf tile through XDND and the tile takes it and shows it; a
// picture shows its thumbnail; a file of another machine let go there is refused with
// the shelf's line; a text let go there joins the clipboard history, which a relaunch
// reads back from clipboard.json.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/XdndTestSource.hpp"
#include "pager/HomeGridStore.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;
using test::XdndSource;

class ShelfTileLaunch : public test::LaunchSuite {
 protected:
  // The first screenshot the program wrote anywhere under its home.
  std::optional<std::filesystem::path> screenshotFile() const {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(home.path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const auto name = it->path().filename().string();
      if (name.starts_with("Screenshot ") && name.ends_with(".png")) return it->path();
    }
    return std::nullopt;
  }
  // A click opens the notch; the welcome, still unanswered, comes over the expanded panel,
  // and the dock's first module (the shelf) takes the notch where the capture aimed it.
  ::testing::AssertionResult openOnTheShelf(const IslandProbe& island) {
    if (auto opened = openIslandWithClick(island); !opened) return opened;
    std::optional<int> bottom;
    if (!DesktopDriver::waitFor([&] { return (bottom = expandedPanelBottom()).has_value(); }, kChange))
      return ::testing::AssertionFailure() << "no welcome over the expanded panel";
    const int mid = desk->width() / 2;
    if (!settled(mid - 380, mid + 380, 0, 420)) return ::testing::AssertionFailure() << "the welcome never came to rest";
    desk->clickAt(mid - 362 + 58, *expandedPanelBottom() - 25);
    desk->moveTo(mid, 100);
    return ::testing::AssertionSuccess();
  }
};

TEST_F(ShelfTileLaunch, AFileDroppedOnTheStagesShelfTileAppearsInIt) {
  const auto file = std::filesystem::path(home.path) / "trip plan.txt";
  { std::ofstream(file) << "kept"; }
  home.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {HomeGridStore::key("home"),
                     platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::shelf, {2, 2}}, {NotchTab::timer, {1, 1}}}))}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo(onTheWelcome({server->display, home.path}));
  ASSERT_TRUE(openOnHomeStage(island));
  desk->screenshot("shelf-tile-empty", 260);

  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  // The 2 × 2 tile is the stage's first seat, 358 × 176 from its top-left corner.
  const int stageX = desk->width() / 2 - 362, stageY = 44;
  const std::pair<int, int> onTile{stageX + 180, stageY + 60};
  // Amber edges show while the drag hovers: look for the outline's colour on the tile.
  const auto amber = [](unsigned rgb) {
    return ((rgb >> 16) & 0xFF) > 180 && ((rgb >> 8) & 0xFF) > 110 && ((rgb >> 8) & 0xFF) < 200 && (rgb & 0xFF) < 110;
  };
  const auto amberSeen = [&] {
    for (int y = stageY; y < stageY + 190; y += 2)
      for (int x = stageX; x < stageX + 370; ++x)
        if (amber(desk->pixelAt(x, y))) return true;
    return false;
  };
  EXPECT_FALSE(amberSeen());
  {
    XdndSource source(server->display, target, onTile, {onTile.first + 20, onTile.second + 10},
                      "file://" + file.parent_path().string() + "/trip%20plan.txt\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange)) << "the panel never answered";
    EXPECT_TRUE(DesktopDriver::waitFor(amberSeen, kChange)) << "no amber outline while the file hovers";
    desk->screenshot("shelf-tile-hover", 260);
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    EXPECT_TRUE(source.accepted()) << "the tile did not take the file";
  }
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("shelf-tile-dropped", 260);
  EXPECT_FALSE(amberSeen()) << "the outline stays after the drop";

  // A picture's thumbnail is made off the main thread and comes to its row.
  const auto photo = std::filesystem::path(home.path) / "photo.png";
  {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 96, 72);
    gdk_pixbuf_fill(pb, 0x2080e8ff);
    gdk_pixbuf_save(pb, photo.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
  }
  const auto blue = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) < 70 && ((rgb >> 8) & 0xFF) > 100 && (rgb & 0xFF) > 200; };
  EXPECT_FALSE(anyIn(stageX, stageX + 360, stageY, stageY + 180, blue));
  {
    XdndSource source(server->display, target, onTile, {onTile.first + 20, onTile.second + 10},
                      "file://" + photo.string() + "\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange));
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    EXPECT_TRUE(source.accepted());
  }
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(stageX, stageX + 360, stageY, stageY + 180, blue) >= 60; }, kChange))
      << "the picture's thumbnail never showed";
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("shelf-tile-picture", 260);

  {
    XdndSource source(server->display, target, onTile, {onTile.first + 20, onTile.second + 10},
                      "file://elsewhere.example/etc/hosts\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange));
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    EXPECT_FALSE(source.accepted()) << "another machine's file was taken";
  }
  EXPECT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
  const auto log = halvo.standardError();
  EXPECT_NE(log.find("Halvo shelf: a 1-item drop was not taken (no file, image, link or text among [public.file-url])"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("trip plan.txt is no longer where it was dropped from"), std::string::npos) << log;
}

TEST_F(ShelfTileLaunch, ATextDroppedOnTheShelfTileIsKeptInTheClipboardHistoryAcrossARelaunch) {
  IslandProbe island{*desk};
  const auto list = home.path / "data" / "clipboard.json";
  const auto listed = [&] {
    std::ifstream in(list, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const int stageX = desk->width() / 2 - 362, stageY = 44;
  const std::pair<int, int> onTile{stageX + 180, stageY + 60};
  // One launch: open Home, let the text go on the shelf tile, quit.
  int launches = 0;
  const auto dropText = [&](const std::string& text) -> ::testing::AssertionResult {
    // The same Home each time, whatever the last launch saved of its spaces.
    home.setDefaults({{"mode.manual", "home"},
                      {Settings::openOnHoverKey, false},
                      {HomeGridStore::key("home"),
                       platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::shelf, {2, 2}}, {NotchTab::timer, {1, 1}}}))}});
    LaunchedHalvo halvo(onTheWelcome({server->display, home.path}));
    if (auto opened = openOnHomeStage(island); !opened) return opened;
    desk->screenshot("shelf-tile-text-" + std::to_string(++launches), 260);
    const Window target = notchWindow();
    if (target == 0u) return ::testing::AssertionFailure() << "no notch window";
    XdndSource source(server->display, target, onTile, {onTile.first + 20, onTile.second + 10}, text, "UTF8_STRING");
    if (!DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange))
      return ::testing::AssertionFailure() << "the panel never answered";
    source.dropNow();
    if (!DesktopDriver::waitFor([&] { return source.finished(); }, kChange))
      return ::testing::AssertionFailure() << "the drop never finished";
    if (!source.accepted()) {
      desk->screenshot("shelf-tile-text-refused", 260);
      return ::testing::AssertionFailure() << "the tile did not take the text\n" << (halvo.endWith(SIGTERM), halvo.standardError());
    }
    const auto ended = halvo.endWith(SIGTERM);
    if (!ended || ended->exitCode != 0) return ::testing::AssertionFailure() << halvo.standardError();
    return ::testing::AssertionSuccess();
  };
  ASSERT_TRUE(dropText("call ada at noon"));
  ASSERT_NE(listed().find("\"text\":\"call ada at noon\""), std::string::npos) << listed();
  // Relaunched, the history reads its list before the next text joins it.
  ASSERT_TRUE(dropText("bring the slides"));
  const auto both = listed();
  const auto newer = both.find("\"text\":\"bring the slides\""), older = both.find("\"text\":\"call ada at noon\"");
  ASSERT_NE(newer, std::string::npos) << both;
  ASSERT_NE(older, std::string::npos) << "the relaunch lost the first text: " << both;
  EXPECT_LT(newer, older) << "newest first";
}

// The capture menu's Screenshot, from the stage whose shelf tile is empty, puts a picture
// of the screen on the shelf, and the shelf the next opening goes to shows it.
TEST_F(ShelfTileLaunch, TheCaptureMenusScreenshotLandsOnTheShelf) {
  home.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {HomeGridStore::key("home"),
                     platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::shelf, {2, 2}}, {NotchTab::timer, {1, 1}}}))}});
  // A green window below the panel: the screenshot holds it, and so does its thumbnail.
  constexpr unsigned long kGreen = 0x20C040;
  const Window backdrop = desk->openWindow(100, 300, desk->width() - 200, desk->height() - 340, kGreen);
  const auto green = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) < 80 && ((rgb >> 8) & 0xFF) > 150 && (rgb & 0xFF) < 110; };
  IslandProbe island{*desk};
  LaunchedHalvo halvo(onTheWelcome({server->display, home.path}));
  ASSERT_TRUE(openOnHomeStage(island));
  // The 2 × 2 shelf tile, the stage's first seat.
  const int tileX = desk->width() / 2 - 362, tileY = 44;
  EXPECT_FALSE(anyIn(tileX, tileX + 358, tileY, tileY + 176, green)) << "the empty tile shows green";
  // The capture chrome is the second of the header's four, 30 pt apart at its right end.
  const int mid = desk->width() / 2;
  desk->clickAt(mid + 288, 22);
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("capture-menu-open", 300);
  // Screenshot is the menu's first row, under the chrome.
  desk->clickAt(mid + 243, 65);
  const auto shot = [&] { return screenshotFile(); };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return shot().has_value(); }, kChange)) << "no screenshot was written";
  EXPECT_EQ(shot()->parent_path().filename(), "ShelfDrops") << "a capture is written into the shelf's own folder";
  EXPECT_GT(std::filesystem::file_size(*shot()), 1000u);
  // The menu's action closed the panel and aimed the next opening at the shelf: there its
  // first item's thumbnail shows the green window.
  desk->moveTo(mid, 600);
  ASSERT_TRUE(openOnTheShelf(island));
  const bool listed =
      DesktopDriver::waitFor([&] { return countIn(tileX, tileX + 358, tileY, tileY + 176, green) >= 60; }, kChange);
  (void)settled(mid - 380, mid + 380, 0, 299);  // the picture once the screen is drawn
  desk->screenshot("capture-screenshot-on-shelf", 300);
  EXPECT_TRUE(listed) << "the tile does not show the screenshot";
  XDestroyWindow(desk->display(), backdrop);
  EXPECT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

// The capture menu's Region screenshot lets the user drag over the screen: the dragged
// rectangle, and only it, lands on the shelf.
TEST_F(ShelfTileLaunch, ARegionDraggedAfterTheCaptureMenusRegionScreenshotLandsOnTheShelf) {
  home.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {HomeGridStore::key("home"),
                     platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::shelf, {2, 2}}, {NotchTab::timer, {1, 1}}}))}});
  constexpr unsigned long kBlue = 0x2060E0;
  const Window target = desk->openWindow(300, 380, 260, 180, kBlue);
  IslandProbe island{*desk};
  LaunchedHalvo halvo(onTheWelcome({server->display, home.path}));
  ASSERT_TRUE(openOnHomeStage(island));
  const int mid = desk->width() / 2;
  desk->clickAt(mid + 288, 22);
  DesktopDriver::waitFor([] { return false; }, 900ms);
  // Region screenshot, the menu's second row.
  desk->clickAt(mid + 243, 98);
  // The picker's panel covers the screen and takes the drag once it is mapped (it is named
  // before it shows).
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        const Window picker = windowNamed("Halvo picker");
        XWindowAttributes a{};
        return picker && XGetWindowAttributes(desk->display(), picker, &a) && a.map_state == IsViewable;
      },
      kChange))
      << "no picker came up\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  desk->moveTo(320, 400);
  XTestFakeButtonEvent(desk->display(), 1, True, CurrentTime);
  for (int step = 1; step <= 8; ++step) desk->moveTo(320 + step * 20, 400 + step * 10);
  XTestFakeButtonEvent(desk->display(), 1, False, CurrentTime);
  XSync(desk->display(), False);
  const auto shot = [&] { return screenshotFile(); };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return shot().has_value(); }, kChange))
      << "no screenshot was written\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  GError* error = nullptr;
  GdkPixbuf* picture = nullptr;
  // The file is written whole before the shelf hears of it, but a look may come first.
  DesktopDriver::waitFor([&] { return (picture = gdk_pixbuf_new_from_file(shot()->c_str(), nullptr)) != nullptr; }, kChange);
  ASSERT_NE(picture, nullptr) << (error ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(picture), 160);
  EXPECT_EQ(gdk_pixbuf_get_height(picture), 80);
  int foreign = 0;
  const int stride = gdk_pixbuf_get_rowstride(picture), channels = gdk_pixbuf_get_n_channels(picture);
  const guchar* px = gdk_pixbuf_get_pixels(picture);
  for (int y = 0; y < gdk_pixbuf_get_height(picture); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(picture); ++x) {
      const guchar* p = px + y * stride + x * channels;
      foreign += !(p[0] == 0x20 && p[1] == 0x60 && p[2] == 0xE0);
    }
  g_object_unref(picture);
  EXPECT_EQ(foreign, 0) << "the still holds more than the dragged part of the blue window";
  // Opened again on the shelf the capture aimed it at, its first item is the still: its
  // thumbnail is the window's blue.
  desk->moveTo(mid, 600);
  ASSERT_TRUE(openOnTheShelf(island));
  const int tileX = mid - 362, tileY = 44;
  const auto blue = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) < 60 && ((rgb >> 8) & 0xFF) > 70 && ((rgb >> 8) & 0xFF) < 130 && (rgb & 0xFF) > 190; };
  const bool listed =
      DesktopDriver::waitFor([&] { return countIn(tileX, tileX + 358, tileY, tileY + 176, blue) >= 60; }, kChange);
  (void)settled(mid - 380, mid + 380, 0, 299);  // the picture once the screen is drawn
  desk->screenshot("capture-region-on-shelf", 300);
  EXPECT_TRUE(listed) << "the tile does not show the still";
  XDestroyWindow(desk->display(), target);
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

}  // namespace
}  // namespace halvo
