// The expanded panel's stage in the launched program: reached on Home by its roads,
// a click on the calendar tile zooms the calendar module open and drops the grid, and the
// dock's stage item zooms it back into its seat.
#include <gtest/gtest.h>

#include <array>

#include "app/tests/HalvoLaunch.hpp"
#include "pager/HomeGridStore.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class StageLaunch : public test::LaunchSuite {
 protected:
  // A first launch: the welcome is the road to the stage.
  std::unique_ptr<LaunchedHalvo> launch() {
    LaunchedHalvo::Options o{server->display, home.path};
    o.firstLaunch = LaunchedHalvo::Options::FirstLaunch::welcomeOwed;
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
  // The stage's top-left corner: the 724-pt stage centred under the 44-pt header.
  int stageX() const { return desk->width() / 2 - 362; }
  static constexpr int kStageY = 44;
  void seedStage(const std::vector<Seat>& seats) const {
    home.setDefaults({{"mode.manual", "home"},
                      {Settings::openOnHoverKey, false},
                      {HomeGridStore::key("home"), platform::PlistValue(HomeGridStore::encodeRack(seats))}});
  }
  std::vector<Seat> savedSeats() const {
    platform::RunLoop loop;
    const platform::Paths paths(home.path);
    auto defaults = platform::UserDefaults::standard(paths, loop);
    const auto data = defaults->dataForKey(HomeGridStore::key("home"));
    if (!data) return {};
    return HomeGridStore::decodeRack(*data).value_or(std::vector<Seat>{});
  }
  void openPanel(const IslandProbe& island) { ASSERT_TRUE(openOnHomeStage(island)); }
  // The open panel around the stage, to the dock under it.
  std::size_t panelPrint() const { return printOf(stageX() - 20, stageX() + 744, 0, 420); }
  bool panelStill() const { return settled(stageX() - 20, stageX() + 744, 0, 420); }
  // The same, leaving out a tile that moves by itself (the System tile samples this machine).
  bool panelStillBut(std::array<int, 4> tile) const { return settled(stageX() - 20, stageX() + 744, 0, 420, tile); }
  // The dock's row, 25 pt above the panel's bottom edge.
  bool dockStill() const { return settled(stageX(), stageX() + 724, panelBottom() - 40, panelBottom() - 10); }
  // A click that changes the panel, then the dock at rest: arranging tiles jiggle, the dock not.
  bool clickThenDockStill(int x, int y) {
    const auto before = panelPrint();
    desk->clickAt(x, y);
    return DesktopDriver::waitFor([&] { return panelPrint() != before; }, kChange) && dockStill();
  }
  // The first row's seats, read at the 8-pt gaps between them (clear of the jiggle): whether
  // a wide tile spans the gap after the first seat and after the second, at two looks 150 ms apart.
  bool firstRowSpans(bool first, bool second) const {
    const auto spans = [&] { return tileGround(179, 42) == first && tileGround(362, 42) == second; };
    return DesktopDriver::waitFor([&] { return DesktopDriver::holdsFor(spans, 150ms); }, kChange);
  }
  // A press at one stage point, moved in steps to another, released there: a user's pacing.
  void dragOnStage(int x0, int y0, int x1, int y1, const char* heldShot = nullptr) {
    Display* dpy = desk->display();
    desk->moveTo(stageX() + x0, kStageY + y0);
    rest(150ms);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XSync(dpy, False);
    for (int i = 1; i <= 12; ++i) {
      desk->moveTo(stageX() + x0 + (x1 - x0) * i / 12, kStageY + y0 + (y1 - y0) * i / 12);
      rest(40ms);
    }
    rest(200ms);
    if (heldShot) desk->screenshot(heldShot, 420);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
  }
  // The dock's items from its leading end: the stage item, a separator, the seated modules.
  int dockItemX(int index, int seated) const {
    if (index == 0) return stageX() + 15;
    int x = 30 + 2 + 11 + 15 + 32 * (index - 1);
    if (index > seated) x += 11;  // the separator before the rest
    return stageX() + x;
  }
  // The first row under the open panel, looked for just left of the stage (clear of the
  // panel's rounded corners and of the tiles' text).
  int panelBottom() const {
    int y = 60;
    while (y < desk->height() && desk->darkAt(stageX() - 3, y)) ++y;
    return y;
  }
  // Light tile ground (white at 0.055 on black) at a stage point.
  bool tileGround(int x, int y) const {
    const unsigned rgb = desk->pixelAt(stageX() + x, kStageY + y);
    const unsigned g = (rgb >> 8) & 0xFF;
    return g >= 0x08 && g <= 0x30;
  }
};

TEST_F(StageLaunch, ATileZoomsItsModuleOpenAndTheDockZoomsItBack) {
  seedStage({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}, {NotchTab::notes, {1, 1}}});
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  ASSERT_TRUE(panelStill()) << "the stage never came to rest";
  desk->screenshot("stage-grid", 420);
  EXPECT_TRUE(tileGround(300, 40)) << "no calendar tile on the stage";
  EXPECT_TRUE(tileGround(366 + 150, 40)) << "no timer tile on the stage";

  const auto grid = panelPrint();
  desk->clickAt(stageX() + 150, kStageY + 40);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return panelPrint() != grid; }, kChange)) << "the tile's click zoomed nothing";
  desk->screenshot("stage-zooming", 420);
  ASSERT_TRUE(panelStill()) << "the zoomed calendar never came to rest";
  desk->screenshot("stage-calendar-open", 420);
  // The timer tile's ground is gone: the grid was dropped under the open module.
  EXPECT_FALSE(tileGround(366 + 150, 40)) << "the grid is still drawn under the calendar";

  // The dock's stage item, first in the dock's row 25 pt above the panel's bottom edge.
  const auto zoomed = panelPrint();
  desk->clickAt(stageX() + 15, panelBottom() - 25);
  // The panel shrinks back to the stage: the pointer stays on it, as a user's would.
  desk->moveTo(stageX() + 560, kStageY + 40);
  DesktopDriver::waitFor([&] { return panelPrint() != zoomed; }, kChange);
  desk->screenshot("stage-zooming-back", 420);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return tileGround(366 + 150, 40); }, kChange))
      << "the stage item brought no grid back";
  ASSERT_TRUE(panelStill()) << "the stage never came back to rest";
  desk->screenshot("stage-back", 420);
  EXPECT_TRUE(tileGround(300, 40)) << "the calendar is not back in its seat";

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

// Arranging from the dock's trailing item: the timer dragged over the calendar's cell
// takes its place in "rack.v2.home", and its grip pulled 200 pt right makes it 2×1.
TEST_F(StageLaunch, ArrangingMovesAndResizesTiles) {
  seedStage({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}, {NotchTab::notes, {1, 1}}});
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  ASSERT_TRUE(panelStill()) << "the stage never came to rest";
  ASSERT_TRUE(clickThenDockStill(stageX() + 724 - 15, panelBottom() - 25)) << "the dock's arrange item changed nothing";
  desk->moveTo(stageX() + 560, kStageY + 40);
  // The calendar spans the first two seats, the timer alone in the third.
  ASSERT_TRUE(firstRowSpans(true, false)) << "the arranged stage never came to rest";
  desk->screenshot("stage-arranging", 420);

  dragOnStage(366 + 87, 42, 100, 42, "stage-arranging-drag-held");
  // The timer alone in the first seat, the calendar spanning the second and third.
  ASSERT_TRUE(firstRowSpans(false, true)) << "the dragged timer never came to rest in the first seat";
  desk->screenshot("stage-arranging-dragged", 420);
  // The timer now sits in the first seat: its grip at the tile's bottom-right corner.
  dragOnStage(175 - 12, 84 - 12, 175 - 12 + 200, 84 - 12, "stage-arranging-grip-held");
  // The timer spans the first two seats, the calendar from the third.
  ASSERT_TRUE(firstRowSpans(true, false)) << "the widened timer never came to rest";
  desk->screenshot("stage-arranging-resized", 420);
  desk->moveTo(stageX() + 560, kStageY + 40);
  DesktopDriver::waitFor([&] { const auto seats = savedSeats(); return !seats.empty() && seats[0].size == TileSize{2, 1}; }, kChange);

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
  const auto seats = savedSeats();
  ASSERT_EQ(seats.size(), 3u) << halvo->standardError();
  EXPECT_EQ(seats[0].tab, NotchTab::timer) << "the drag left the order as it was";
  EXPECT_EQ(seats[0].size, (TileSize{2, 1})) << "the grip's pull gave no 2x1";
  EXPECT_EQ(seats[1].tab, NotchTab::calendar);
}

// Arranging, a first click on a tile's remove badge only arms it; the second takes the
// tile off the stage and out of "rack.v2.home", the others keeping their seats.
TEST_F(StageLaunch, ASecondClickOnATilesBadgeRemovesIt) {
  seedStage({{NotchTab::calendar, {2, 1}}, {NotchTab::timer, {1, 1}}, {NotchTab::notes, {1, 1}}});
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  ASSERT_TRUE(panelStill()) << "the stage never came to rest";
  ASSERT_TRUE(clickThenDockStill(stageX() + 724 - 15, panelBottom() - 25)) << "the dock's arrange item changed nothing";
  ASSERT_TRUE(firstRowSpans(true, false)) << "the arranged stage never came to rest";
  // The notes tile in the fourth column: its badge in the top-trailing corner, its ground
  // below the badge and right of its words.
  const int badgeX = 549 + 175 - 12, badgeY = 12;
  ASSERT_TRUE(tileGround(549 + 160, 40)) << "no notes tile on the stage";
  const auto red = [&](int x, int y) {
    const unsigned rgb = desk->pixelAt(stageX() + x, kStageY + y);
    return ((rgb >> 16) & 0xFF) > 0xC0 && ((rgb >> 8) & 0xFF) < 0x70;
  };
  desk->clickAt(stageX() + badgeX, kStageY + badgeY);
  DesktopDriver::waitFor([&] { return DesktopDriver::holdsFor([&] { return red(badgeX - 8, badgeY); }, 150ms); }, kChange);
  desk->screenshot("stage-remove-armed", 420);
  EXPECT_TRUE(red(badgeX - 8, badgeY)) << "the badge under the pointer is not red";
  EXPECT_TRUE(tileGround(549 + 160, 40)) << "one click took the tile away";

  desk->clickAt(stageX() + badgeX, kStageY + badgeY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !tileGround(549 + 160, 40); }, kChange))
      << "the second click left the notes tile on the stage";
  // The calendar and the timer keep their seats as the notes tile goes.
  const auto left = [&] { return !tileGround(549 + 160, 40) && tileGround(179, 42) && !tileGround(362, 42); };
  DesktopDriver::waitFor([&] { return DesktopDriver::holdsFor(left, 150ms); }, kChange);
  desk->screenshot("stage-removed", 420);
  EXPECT_TRUE(tileGround(300, 40)) << "the calendar left its seat";
  EXPECT_TRUE(tileGround(366 + 150, 40)) << "the timer left its seat";
  desk->moveTo(stageX() + 360, kStageY + 40);
  DesktopDriver::waitFor([&] { return savedSeats().size() == 2; }, kChange);

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
  const auto seats = savedSeats();
  ASSERT_EQ(seats.size(), 2u) << halvo->standardError();
  EXPECT_EQ(seats[0].tab, NotchTab::calendar);
  EXPECT_EQ(seats[1].tab, NotchTab::timer);
}

// On a full stage the dock's add shows the full notice in its label and seats nothing.
TEST_F(StageLaunch, AFullStageRefusesADockAdd) {
  std::vector<Seat> twelve;
  for (const auto tab : {NotchTab::nowPlaying, NotchTab::calendar, NotchTab::todo, NotchTab::notes, NotchTab::timer,
                         NotchTab::weather, NotchTab::developer, NotchTab::codeHosting, NotchTab::hosts, NotchTab::glances,
                         NotchTab::bluetooth, NotchTab::audioSwitcher})
    twelve.push_back({tab, {1, 1}});
  seedStage(twelve);
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  // Four seats across, 84 pt tall with 8 pt between rows: the System tile is the third
  // row's second seat, and its ring and figures change at every sample.
  const std::array<int, 4> system{stageX() + 183, stageX() + 357, kStageY + 184, kStageY + 268};
  ASSERT_TRUE(panelStillBut(system)) << "the stage never came to rest";
  ASSERT_TRUE(clickThenDockStill(stageX() + 724 - 15, panelBottom() - 25)) << "the dock's arrange item changed nothing";
  // The first module not on the stage (Zeruzi), after the twelve seated ones.
  desk->clickAt(dockItemX(13, 12), panelBottom() - 25);
  // The notice's label above the item: light text on its dark ground.
  const int y = panelBottom() - 25 - 31;
  const auto notice = [&] {
    return anyIn(dockItemX(13, 12) - 120, dockItemX(13, 12) + 120, y - 8, y + 8, [](unsigned rgb) { return (rgb & 0xFF) > 0xC0; });
  };
  if (DesktopDriver::waitFor(notice, kChange)) (void)settled(dockItemX(13, 12) - 120, dockItemX(13, 12) + 120, y - 12, y + 12);
  desk->screenshot("stage-full-notice", 420);
  EXPECT_TRUE(notice()) << "no notice over the refused item";
  desk->moveTo(stageX() + 360, kStageY + 40);
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  const std::string log = halvo->standardError();
  EXPECT_EQ(result->exitCode, 0) << log;
  EXPECT_NE(log.find("is full: quickAI would need a fourth row (12 seats already)"), std::string::npos) << log;
  const auto seats = savedSeats();
  EXPECT_EQ(seats.size(), 12u);
}

// The live tiles in the real program: the glances tile samples this machine while shown, so
// its values turn from the dim "sampling" to bright figures within a couple of seconds.
TEST_F(StageLaunch, TheGlancesTileShowsThisMachinesLoad) {
  seedStage({{NotchTab::glances, {2, 1}}, {NotchTab::batteryHealth, {1, 1}}, {NotchTab::hosts, {1, 1}}});
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  desk->moveTo(stageX() + 600, kStageY + 40);
  // The panel open over the white desktop first: the glances tile's ground under its label.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return tileGround(300, 12) && tileGround(20, 80); }, kChange))
      << "no glances tile on the stage";
  desk->screenshot("stage-live-tiles-first", 420);
  const bool sampled = DesktopDriver::waitFor(
      [&] {
        return anyIn(stageX() + 12, stageX() + 346, kStageY + 34, kStageY + 80, [](unsigned rgb) {
          return ((rgb >> 16) & 0xFF) > 0xD0 && ((rgb >> 8) & 0xFF) > 0xD0 && (rgb & 0xFF) > 0xD0;
        });
      },
      kChange);
  desk->screenshot("stage-live-tiles", 420);
  EXPECT_TRUE(sampled) << "the glances tile never showed a sampled figure";
  EXPECT_TRUE(tileGround(366 + 90, 40)) << "no battery tile on the stage";
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

}  // namespace
}  // namespace halvo
