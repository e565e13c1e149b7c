// The shelf widget on Home opens the Shelf page in the launched program: its Screenshot
// closes the panel, the picture of the screen lands on the shelf, and the page shows it as
// its first tile when it is opened again.
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace halvo
