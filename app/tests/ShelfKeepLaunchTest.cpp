// From an empty home: a file let go on the drop bay's Shelf tile waits beside the notch,
// the quit writes shelf.json, and the relaunched program's Shelf page shows the file as
// its first tile; three files picked there become one zip on the shelf; a tile's menu and
// the page's shortcuts remove files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/XdndTestSource.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/SpacesMigration.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;
using test::XdndSource;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ShelfKeepLaunch : public test::LaunchSuite {
 protected:
  // The rows shelf.json holds now.
  static std::size_t keptRows(const std::filesystem::path& listFile) {
    const auto all = slurp(listFile);
    std::size_t n = 0;
    for (auto at = all.find("\"path\""); at != std::string::npos; at = all.find("\"path\"", at + 1)) ++n;
    return n;
  }
  // Files of these names in the home, dropped together on the drop bay's Shelf tile of a
  // program that then quits.
  void shelveThroughTheBay(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) {
      const auto file = std::filesystem::path(home.path) / name;
      std::ofstream(file) << name;
      list += "file://" + file.string() + "\r\n";
    }
    const int mid = desk->width() / 2;
    LaunchedHalvo halvo({server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}}});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
    const Window target = notchWindow();
    ASSERT_NE(target, 0u);
    XdndSource source(server->display, target, {mid, 10}, {mid - 42, 76}, list);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid - 42, 52); }, kChange)) << "no bay";
    DesktopDriver::waitFor([] { return false; }, 900ms);
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    DesktopDriver::waitFor([] { return false; }, 900ms);
    ASSERT_TRUE(halvo.endWith(SIGTERM));
  }
};

TEST_F(ShelfKeepLaunch, ADroppedFileIsStillOnTheShelfAfterARelaunch) {
  const auto file = std::filesystem::path(home.path) / "kept.txt";
  { std::ofstream(file) << "kept"; }
  const int mid = desk->width() / 2;
  {
    // A posted activity widens the island, so the drag finds it as the drop bay's tests do.
    LaunchedHalvo halvo({server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}}});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
    const Window target = notchWindow();
    ASSERT_NE(target, 0u);
    // The bay's Shelf tile, the first of its two tiles under the notch.
    XdndSource source(server->display, target, {mid, 10}, {mid - 42, 76}, "file://" + file.string() + "\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid - 42, 52); }, kChange)) << "no bay";
    DesktopDriver::waitFor([] { return false; }, 900ms);
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    DesktopDriver::waitFor([] { return false; }, 900ms);
    desk->screenshot("shelf-keep-dropped", 120);
    const auto result = halvo.endWith(SIGTERM);
    ASSERT_TRUE(result);
    EXPECT_NE(halvo.standardError().find("Halvo shelf: 1 file dropped on the notch wait beside it (\u2039kept.txt\u203a)"),
              std::string::npos)
        << halvo.standardError();
  }
  const auto list = slurp(std::filesystem::path(home.path) / "data" / "shelf.json");
  EXPECT_NE(list.find("\"path\":\"" + file.string() + "\""), std::string::npos) << list;

  home.setDefaults({{Settings::openOnHoverKey, false},
                    {"hasLaunchedBefore", platform::PlistValue(true)},
                    {SpacesMigration::key("home"), SpacesMigration::encode({{WidgetKind::shelf, WidgetSize::small}})}});
  IslandProbe island{*desk};
  LaunchedHalvo again({server->display, home.path});
  ASSERT_TRUE(openIslandWithClick(island));
  desk->clickAt(mid - 265 + 14 + 59, 44 + 59);
  DesktopDriver::waitFor([] { return false; }, 1500ms);
  desk->screenshot("shelf-keep-relaunched", 420);
  EXPECT_GT(countIn(mid - 288, mid - 182, 140, 156, [](unsigned rgb) { return ((rgb >> 8) & 0xFF) > 160; }), 30)
      << "the kept file is not the page's first tile";
  const auto result = again.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(again.standardError().find("left out"), std::string::npos) << again.standardError();
}

TEST_F(ShelfKeepLaunch, ThreePickedFilesBecomeOneZipOnTheShelf) {
  ASSERT_NO_FATAL_FAILURE(shelveThroughTheBay({"a.txt", "b.txt", "c.txt"}));
  const int mid = desk->width() / 2;
  home.setDefaults({{Settings::openOnHoverKey, false},
                    {"hasLaunchedBefore", platform::PlistValue(true)},
                    {SpacesMigration::key("home"), SpacesMigration::encode({{WidgetKind::shelf, WidgetSize::small}})}});
  IslandProbe island{*desk};
  LaunchedHalvo again({server->display, home.path});
  ASSERT_TRUE(openIslandWithClick(island));
  desk->clickAt(mid - 265 + 14 + 59, 44 + 59);
  DesktopDriver::waitFor([] { return false; }, 1500ms);
  // The three tiles, 117.2 points apart from the page's left, then the action row's button.
  for (int i = 0; i < 3; ++i) {
    desk->clickAt(mid - 235 + static_cast<int>(i * 117.2), 110);
    DesktopDriver::waitFor([] { return false; }, 300ms);
  }
  desk->screenshot("shelf-keep-picked", 420);
  desk->clickAt(mid - 210, 240);  // Prepare to Share, first in the action row
  const auto zips = [&] {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(home.path) / "data" / "ShelfDrops", ec))
      if (e.path().extension() == ".zip") out.push_back(e.path());
    return out;
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return zips().size() == 1; }, kChange))
      << (again.endWith(SIGTERM), again.standardError());
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("shelf-keep-zipped", 420);
  EXPECT_EQ(zips().front().filename().string().find(" and 2 more.zip") != std::string::npos, true)
      << zips().front();
  ASSERT_TRUE(again.endWith(SIGTERM));
  EXPECT_NE(again.standardError().find("Halvo Shelf: Prepare to Share made \""), std::string::npos)
      << again.standardError();
}

TEST_F(ShelfKeepLaunch, ATilesMenuRemovesItsFileAndControlAThenControlDeleteEmptiesTheShelf) {
  ASSERT_NO_FATAL_FAILURE(shelveThroughTheBay({"a.txt", "b.txt", "c.txt"}));
  const int mid = desk->width() / 2;
  const auto listFile = std::filesystem::path(home.path) / "data" / "shelf.json";
  auto rows = [&] { return keptRows(listFile); };
  ASSERT_EQ(rows(), 3u) << slurp(listFile);
  home.setDefaults({{Settings::openOnHoverKey, false},
                    {"hasLaunchedBefore", platform::PlistValue(true)},
                    {SpacesMigration::key("home"), SpacesMigration::encode({{WidgetKind::shelf, WidgetSize::small}})}});
  IslandProbe island{*desk};
  LaunchedHalvo again({server->display, home.path});
  ASSERT_TRUE(openIslandWithClick(island));
  desk->clickAt(mid - 265 + 14 + 59, 44 + 59);
  DesktopDriver::waitFor([] { return false; }, 1500ms);
  // The first tile's menu: its last entry is Remove.
  desk->rightClickAt(mid - 235, 110);
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("shelf-tile-menu", 520);
  desk->chord({XK_Up});
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rows() == 2; }, kChange))
      << slurp(listFile) << (again.endWith(SIGTERM), again.standardError());
  // A click picks a tile and gives the page the keys; Control-A picks the rest.
  desk->clickAt(mid - 235, 110);
  DesktopDriver::waitFor([] { return false; }, 500ms);
  desk->chord({XK_Control_L, XK_a});
  DesktopDriver::waitFor([] { return false; }, 500ms);
  desk->screenshot("shelf-all-picked", 420);
  desk->chord({XK_Control_L, XK_BackSpace});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rows() == 0; }, kChange))
      << slurp(listFile) << (again.endWith(SIGTERM), again.standardError());
  ASSERT_TRUE(again.endWith(SIGTERM));
}

// The stage's shelf tile opens the shelf tab's page: its rows list the kept files, and its
// two-step Clear empties the shelf. The files go on the shelf by the tile itself, on the
// first launch whose welcome is the road to the stage.
TEST_F(ShelfKeepLaunch, TheShelfTabsPageListsTheFilesAndItsClearEmptiesTheShelf) {
  const auto listFile = std::filesystem::path(home.path) / "data" / "shelf.json";
  home.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {HomeGridStore::key("home"),
                     platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::shelf, {2, 2}}, {NotchTab::timer, {1, 1}}}))}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo(onTheWelcome({server->display, home.path}));
  ASSERT_TRUE(openOnHomeStage(island));
  const int stageX = desk->width() / 2 - 362, stageY = 44;
  auto rows = [&] { return keptRows(listFile); };
  {
    std::string list;
    for (const char* name : {"a.txt", "b.txt"}) {
      const auto file = std::filesystem::path(home.path) / name;
      std::ofstream(file) << name;
      list += "file://" + file.string() + "\r\n";
    }
    const Window target = notchWindow();
    ASSERT_NE(target, 0u);
    const std::pair<int, int> onTile{stageX + 180, stageY + 60};
    XdndSource source(server->display, target, onTile, {onTile.first + 20, onTile.second + 10}, list);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange)) << "the tile never answered";
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    ASSERT_TRUE(source.accepted()) << "the tile did not take the files";
  }
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rows() == 2u; }, kChange)) << rows() << " files kept";
  // The tile's blank lower right zooms its module open.
  desk->clickAt(stageX + 330, stageY + 160);
  DesktopDriver::waitFor([] { return false; }, 1500ms);
  desk->screenshot("shelf-tab-page", 420);
  ASSERT_EQ(rows(), 2u);
  // The first row's menu ends with Remove from Shelf.
  const int mid = desk->width() / 2;
  desk->rightClickAt(mid - 310, 167);
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("shelf-tab-row-menu", 420);
  desk->chord({XK_Up});
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rows() == 1; }, kChange))
      << slurp(listFile) << (halvo.endWith(SIGTERM), halvo.standardError());
  // Clear, at the capture bar's end, asks once more.
  desk->clickAt(mid + 345, 93);
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("shelf-tab-clear-armed", 420);
  EXPECT_EQ(rows(), 1u) << "one click cleared the shelf";
  desk->clickAt(mid + 345, 93);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rows() == 0; }, kChange))
      << slurp(listFile) << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

}  // namespace
}  // namespace halvo
