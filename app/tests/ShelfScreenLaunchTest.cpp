// The shelf widget on Home opens the Shelf page in the launched program: its Screenshot
// closes the panel, the picture of the screen lands on the shelf, and the page shows it as
// its first tile when it is opened again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>

#include "app/tests/HalvoLaunch.hpp"
#include "pager/SpacesMigration.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class ShelfScreenLaunch : public test::LaunchSuite {};


TEST_F(ShelfScreenLaunch, TheShelfWidgetOpensThePageWhoseScreenshotLandsOnTheShelf) {
  home.setDefaults({{Settings::openOnHoverKey, false},
                    {"hasLaunchedBefore", platform::PlistValue(true)},
                    {SpacesMigration::key("home"), SpacesMigration::encode({{WidgetKind::shelf, WidgetSize::small}})}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(openIslandWithClick(island));
  const int mid = desk->width() / 2;
  const int left = mid - 265;
  desk->clickAt(left + 14 + 59, 44 + 59);
  DesktopDriver::waitFor([] { return false; }, 1500ms);
  desk->screenshot("shelf-screen-launched", 420);
  const auto shot = [&]() -> std::optional<std::filesystem::path> {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(home.path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const auto name = it->path().filename().string();
      if (name.starts_with("Screenshot ") && name.ends_with(".png")) return it->path();
    }
    return std::nullopt;
  };
  // The tool row's Screenshot, first of the three capture buttons at its right end.
  desk->clickAt(mid + 205, 210);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return shot().has_value(); }, kChange))
      << "no screenshot was written\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  EXPECT_EQ(shot()->parent_path().filename(), "ShelfDrops") << "a capture is written into the shelf's own folder";
  EXPECT_FALSE(island.open()) << "the panel stayed open for the screenshot";
  // Opened again, the page lists the screenshot.
  desk->moveTo(mid, 600);
  ASSERT_TRUE(openIslandWithClick(island));
  desk->clickAt(left + 14 + 59, 44 + 59);
  DesktopDriver::waitFor([] { return false; }, 1500ms);
  desk->screenshot("shelf-screen-screenshot-listed", 420);
  // Its tile, first of the grid: the file's name in light ink under its picture.
  EXPECT_GT(countIn(mid - 288, mid - 182, 140, 156, [](unsigned rgb) { return ((rgb >> 8) & 0xFF) > 160; }), 30)
      << "the screenshot is not on the page";
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

// A screenshot saved while the program runs goes to the Shelf and points the closed notch
// at it: the next hover opens the Shelf screen, whose "‹ Home" lands on the Home page under
// it; closed and hovered again, the notch opens on that page, not on another panel.
TEST_F(ShelfScreenLaunch, AScreenshotsShelfScreenGoesBackToHomesPageAndTheNextHoverOpensThere) {
  const auto screenshots = home.path / "Pictures" / "Screenshots";
  std::filesystem::create_directories(screenshots);
  // The user has screenshots go to the Shelf (a fresh install starts with them off).
  home.setDefaults({{"hasLaunchedBefore", platform::PlistValue(true)},
                    {"mode.manual", "home"},
                    {Settings::autoShelfScreenshots.key, platform::PlistValue(true)}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path});
  const auto logOf = [&] { return (halvo.endWith(SIGTERM), halvo.standardError()); };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  const int mid = desk->width() / 2;
  constexpr int kPageWidth = 530, kShelfScreenWidth = 640;
  const auto width = [&] { return panelWidthAt(40); };
  const auto near = [&](int want) { return std::abs(width() - want) <= 3; };
  const auto columnAtRest = [&] { return settled(mid - 390, mid + 390, 0, 419); };
  // What the desktop's screenshot tool writes: a picture whose name starts "Screenshot".
  {
    std::ofstream shot(screenshots / "Screenshot 2026-01-02 at 10.00.00.png", std::ios::binary);
    // A one-pixel picture.
    static constexpr char kPicture[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
        "\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x50\x70\x48\x00"
        "\x00\x01\x44\x00\xc1\x0b\x8d\x96\x42\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    shot.write(kPicture, sizeof kPicture - 1);
  }
  const auto onShelf = [&] {
    std::ifstream in(home.path / "data" / "shelf.json");
    std::stringstream all;
    all << in.rdbuf();
    return all.str().find("Screenshot 2026-01-02") != std::string::npos;
  };
  ASSERT_TRUE(DesktopDriver::waitFor(onShelf, kChange)) << "the screenshot never reached the shelf\n" << logOf();

  desk->moveTo(mid, 3);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open() && near(kShelfScreenWidth); }, kChange))
      << "the hover after the screenshot did not open the Shelf screen (" << width() << " wide)\n" << logOf();
  ASSERT_TRUE(columnAtRest());
  desk->screenshot("shelf-capture-1-screen", 420);
  // "‹ Home" at the band's leading end: 14 in from the screen's edge.
  desk->clickAt(mid - kShelfScreenWidth / 2 + 14 + 24, 18);
  const bool onPage = DesktopDriver::waitFor([&] { return near(kPageWidth); }, kChange);
  (void)columnAtRest();
  desk->screenshot("shelf-capture-2-back", 420);
  ASSERT_TRUE(onPage) << "\u2039 Home showed a panel " << width() << " wide, not Home's page\n" << logOf();
  EXPECT_TRUE(pageDot().has_value()) << "no page dots under \u2039 Home";

  // The pointer leaves, the notch closes; the next hover opens on the page again.
  desk->moveTo(mid, 700);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "the notch never closed";
  desk->moveTo(mid, 3);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the hover opened no notch";
  const bool pageAgain = DesktopDriver::waitFor([&] { return near(kPageWidth); }, kChange);
  (void)columnAtRest();
  desk->screenshot("shelf-capture-3-hover-again", 420);
  EXPECT_TRUE(pageAgain) << "the next hover opened a panel " << width() << " wide, not Home's page";
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

}  // namespace
}  // namespace halvo
