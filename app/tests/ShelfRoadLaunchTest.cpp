// The shelf's whole road in the launched program, from an empty home: three files another
// program drops on the island wait beside the closed notch, its peek shows them and its
// "Open Shelf" opens the Shelf page, where one dragged out into another program's window
// ends the wait beside the notch; after a relaunch with the Shelf on Home, a click opens
// the Shelf page, the three are picked and prepared to share as one zip, which joins the
// shelf; the zip is dragged out of the notch into another program's window, which gets its
// URL; after another relaunch the shelf still holds all four.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/XdndTargetWindow.hpp"
#include "app/tests/XdndTestSource.hpp"
#include "pager/SpacesMigration.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;
using test::XdndSource;
using test::XdndWindow;

std::string slurpFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ShelfRoadLaunch : public test::LaunchSuite {
 protected:
  void step(const std::string& name, int rows = 420) { desk->screenshot("shelf-road-" + name, rows); }
  // The screen's top `rows` (what a step's picture shows) once nothing in them moves.
  bool topAtRest(int rows) const { return settled(0, desk->width() - 1, 0, rows - 1); }
  // The open panel's column, where the Shelf page stands.
  std::size_t panelPrint() const { return printOf(desk->width() / 2 - 300, desk->width() / 2 + 300, 0, 300); }
  std::filesystem::path drops() const { return home.path / "data" / "ShelfDrops"; }
  std::vector<std::filesystem::path> zips() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(drops(), ec))
      if (e.path().extension() == ".zip") out.push_back(e.path());
    return out;
  }
  // A click opens the panel on Home, and its Shelf widget opens the Shelf page.
  ::testing::AssertionResult openShelfPage(const IslandProbe& island) {
    if (auto opened = openIslandWithClick(island); !opened) return opened;
    const auto onHome = panelPrint();
    desk->clickAt(desk->width() / 2 - 265 + 14 + 59, 44 + 59);
    if (!DesktopDriver::waitFor([&] { return panelPrint() != onHome; }, kChange))
      return ::testing::AssertionFailure() << "the Shelf widget opened nothing";
    if (!topAtRest(420)) return ::testing::AssertionFailure() << "the Shelf page never came to rest";
    return ::testing::AssertionSuccess();
  }
  // The user's one choice before the first launch: the panel opens on a click, not on the
  // hover (else the hover's own timer races a click on the peek's buttons).
  void chooseClickToOpen() const {
    platform::RunLoop loop;
    auto defaults = platform::UserDefaults::standard(platform::Paths(home.path), loop);
    defaults->set(Settings::openOnHoverKey, false);
    loop.runUntilIdle();
  }
  // The rows shelf.json holds.
  std::size_t keptRows() const {
    const auto all = slurpFile(home.path / "data" / "shelf.json");
    std::size_t n = 0;
    for (auto at = all.find("\"path\""); at != std::string::npos; at = all.find("\"path\"", at + 1)) ++n;
    return n;
  }
};

TEST_F(ShelfRoadLaunch, DroppedFilesArePreparedToShareDraggedOutAsAZipAndKeptAcrossARelaunch) {
  // The user's own files, outside the program's home.
  test::LaunchHome userFolder;
  std::string list;
  for (const char* name : {"Notes.txt", "plan.md", "budget.csv"}) {
    std::ofstream(userFolder.path / name) << "the contents of " << name << "\n";
    list += "file://" + (userFolder.path / name).string() + "\r\n";
  }
  IslandProbe island{*desk};
  const int mid = desk->width() / 2;
  // The Shelf page's file tiles, and whether a tile shows its name.
  const auto tileAt = [&](int i) { return mid - 235 + static_cast<int>(i * 117.2); };
  const auto named = [&](int i) {
    return countIn(tileAt(i) - 53, tileAt(i) + 53, 140, 156, [](unsigned rgb) { return ((rgb >> 8) & 0xFF) > 160; }) > 30;
  };
  // A file tile pressed and carried out of the notch into a window, let go once it is over it.
  const auto dragTileInto = [&](int x, XdndWindow& into, const std::string& picture) {
    desk->moveTo(x, 100);
    rest(200ms);
    XTestFakeButtonEvent(desk->display(), 1, True, CurrentTime);
    XSync(desk->display(), False);
    rest(150ms);
    for (int i = 1; i <= 12; ++i) {
      desk->moveTo(x + (280 - x) * i / 12, 100 + (640 - 100) * i / 12);
      rest(40ms);
    }
    const bool over = DesktopDriver::waitFor([&] { return into.entered(); }, kChange);
    step(picture, 800);
    XTestFakeButtonEvent(desk->display(), 1, False, CurrentTime);
    XSync(desk->display(), False);
    return over;
  };
  chooseClickToOpen();
  auto halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path});
  // What the program said, once it has ended.
  const auto logOf = [&] { return (halvo->endWith(SIGTERM), halvo->standardError()); };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_TRUE(topAtRest(160)) << "the closed island never came to rest";
  step("1-fresh", 160);
  const auto [pillLeft, pillRight] = edges(4);

  // Another program drags the three files onto the island: the drop bay opens, and they
  // are let go on its Shelf tile.
  const Window notch = notchWindow();
  ASSERT_NE(notch, 0u);
  {
    XdndSource source(server->display, notch, {mid, 4}, {mid - 42, 76}, list);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange)) << "the notch never answered";
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid - 42, 52); }, kChange)) << "no drop bay";
    ASSERT_TRUE(topAtRest(160)) << "the drop bay never came to rest";
    step("2-bay", 160);
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    EXPECT_TRUE(source.accepted()) << "the Shelf tile refused the files";
  }
  // They wait beside the closed notch: the island grows wings.
  const bool waiting = DesktopDriver::waitFor(
      [&] {
        auto [l, r] = edges(4);
        return !island.open() && r - l > pillRight - pillLeft + 200;
      },
      kChange);
  EXPECT_TRUE(topAtRest(160)) << "the waiting files never came to rest";
  step("3-activity", 160);
  ASSERT_TRUE(waiting) << "the files do not wait beside the closed notch\n"
                       << (halvo->endWith(SIGTERM), halvo->standardError());

  // The pointer on the island peeks at the three files and offers "Open Shelf".
  desk->moveTo(mid, 12);
  const auto light = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200; };
  const bool peeking = DesktopDriver::waitFor(
      [&] { return desk->darkAt(mid, 100) && countIn(mid + 160, mid + 240, 8, 22, light) > 20; }, kChange);
  ASSERT_TRUE(peeking) << "resting on the island showed no \"Open Shelf\"\n" << logOf();
  // A click on "Open Shelf" itself opens the Shelf page. The words show while the peek still
  // grows; the click waits for the peek to stand.
  ASSERT_TRUE(topAtRest(200)) << "the peek never came to rest";
  step("4-peek", 200);
  desk->clickAt(mid + 200, 15);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "\"Open Shelf\" opened nothing\n" << logOf();
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return named(0) && named(1) && named(2); }, kChange))
      << "\"Open Shelf\" did not open the Shelf page";
  EXPECT_TRUE(topAtRest(420)) << "the Shelf page never came to rest";
  step("4b-opened-shelf");

  // The newest file dragged out into another program's window: it gets the one URL, the
  // shelf keeps the file, and the files no longer wait beside the notch.
  {
    XdndWindow other(server->display, 100, 520, 360, 240);
    ASSERT_TRUE(other.mapped());
    ASSERT_TRUE(dragTileInto(tileAt(0), other, "4b-dragging")) << "the drag never reached the window\n" << logOf();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return other.received().has_value(); }, kChange))
        << "the window got no drop\n" << logOf();
    EXPECT_EQ(*other.received(), "file://" + (userFolder.path / "budget.csv").string() + "\r\n");
  }
  // A click beside the panel closes it: the island is back without the activity's wings.
  desk->clickAt(desk->width() - 60, 700);
  const bool ended = DesktopDriver::waitFor(
      [&] {
        auto [l, r] = edges(4);
        return island.closed() && r - l < pillRight - pillLeft + 40;
      },
      kChange);
  step("4c-activity-ended", 160);
  const auto first = halvo->endWith(SIGTERM);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->exitCode, 0) << halvo->standardError();
  EXPECT_TRUE(ended) << "the files still wait beside the closed notch after one was dragged out";
  const auto said = halvo->standardError();
  EXPECT_NE(said.find("Halvo shelf: 3 files dropped on the notch wait beside it (\u2039Notes.txt\u203a, "
                      "\u2039plan.md\u203a, \u2039budget.csv\u203a)"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Halvo shelf: the files left the notch (a file was dragged out of the notch); they stay on the Shelf"),
            std::string::npos)
      << said;
  ASSERT_EQ(keptRows(), 3u) << slurpFile(home.path / "data" / "shelf.json");

  // The user puts the Shelf on Home and opens the panel with a click; the relaunched
  // program's Shelf page lists the three files.
  home.setDefaults({{Settings::openOnHoverKey, false},
                    {SpacesMigration::key("home"), SpacesMigration::encode({{WidgetKind::shelf, WidgetSize::small}})}});
  XdndWindow target(server->display, 100, 520, 360, 240);
  ASSERT_TRUE(target.mapped());
  halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path});
  ASSERT_TRUE(openShelfPage(island)) << logOf();
  step("5-shelf-page");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(named(i)) << "no file tile " << i;
  EXPECT_FALSE(named(3)) << "a fourth file on the page";

  // Picked, the three become one zip, which joins the shelf as its first tile.
  // Each tile is picked once the last pick has shown and stands.
  for (int i = 0; i < 3; ++i) {
    const int x0 = tileAt(i) - 56, x1 = tileAt(i) + 56, y0 = 50, y1 = 160;
    const auto unpicked = printOf(x0, x1, y0, y1);
    desk->clickAt(tileAt(i), 110);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return printOf(x0, x1, y0, y1) != unpicked; }, kChange))
        << "file tile " << i << " showed no pick";
    ASSERT_TRUE(settled(x0, x1, y0, y1)) << "file tile " << i << " never came to rest";
  }
  ASSERT_TRUE(topAtRest(420)) << "the picked page never came to rest";
  step("6-picked");
  desk->clickAt(mid - 210, 240);  // Prepare to Share, first in the action row
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return zips().size() == 1; }, kChange)) << logOf();
  const auto zip = zips().front();
  EXPECT_EQ(zip.filename(), "budget and 2 more.zip");  // named for the newest of the three
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return named(3); }, kChange)) << "the zip's tile never came";
  ASSERT_TRUE(topAtRest(420)) << "the page with the zip never came to rest";
  step("7-zipped");

  // The zip's tile dragged out of the notch into another program's window.
  ASSERT_TRUE(dragTileInto(tileAt(0), target, "8-dragging")) << "the drag never reached the window\n" << logOf();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return target.received().has_value(); }, kChange))
      << "the window got no drop\n" << logOf();
  EXPECT_EQ(*target.received(), "file://" + drops().string() + "/budget%20and%202%20more.zip\r\n");
  const auto bytes = slurpFile(zip);
  EXPECT_TRUE(bytes.starts_with("PK")) << "not a zip";
  for (const char* name : {"Notes.txt", "plan.md", "budget.csv"})
    EXPECT_NE(bytes.find(name), std::string::npos) << name << " is not in the zip";
  EXPECT_TRUE(topAtRest(800)) << "the screen never came to rest after the drop";
  step("9-dropped", 800);
  desk->moveTo(mid, 600);
  ASSERT_TRUE(halvo->endWith(SIGTERM));
  ASSERT_EQ(keptRows(), 4u) << slurpFile(home.path / "data" / "shelf.json");

  // Relaunched, the page still holds the zip and the three files.
  halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path});
  ASSERT_TRUE(openShelfPage(island)) << logOf();
  step("10-relaunched");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(named(i)) << "no file tile " << i << " after the relaunch";
  EXPECT_TRUE(std::filesystem::exists(zip));
  const auto last = halvo->endWith(SIGTERM);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->exitCode, 0) << halvo->standardError();
  EXPECT_EQ(halvo->standardError().find("left out"), std::string::npos) << halvo->standardError();
}

}  // namespace
}  // namespace halvo
