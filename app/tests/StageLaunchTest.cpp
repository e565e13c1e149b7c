// The expanded panel's stage in the launched program: with the stage as the panel's home,
// a click on the calendar tile zooms the calendar module open and drops the grid, and the
// dock's stage item zooms it back into its seat.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"
#include "pager/HomeGridStore.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class StageLaunch : public test::LaunchSuite {
 protected:
  std::unique_ptr<LaunchedHalvo> launch() {
    return std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path});
  }
  static void rest(std::chrono::milliseconds t) { DesktopDriver::waitFor([] { return false; }, t); }
  // The stage's top-left corner: the 724-pt stage centred under the 44-pt header.
  int stageX() const { return desk->width() / 2 - 362; }
  static constexpr int kStageY = 44;
  void seedStage(const std::vector<Seat>& seats) const {
    home.setDefaults({{"notch.homeStage", true},
                      {"openOnHover.v5", false},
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
  void openPanel(const IslandProbe& island) {
    desk->moveTo(island.midX(), 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(island.midX(), 12) != below; }, kChange));
    rest(400ms);
    if (!island.open()) desk->clickAt(island.midX(), 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the click opened no panel";
  }
  // The first row under the open panel.
  int panelBottom() const {
    int y = 60;
    while (y < desk->height() && desk->darkAt(desk->width() / 2 - 340, y)) ++y;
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
  rest(1200ms);
  desk->screenshot("stage-grid", 420);
  EXPECT_TRUE(tileGround(300, 40)) << "no calendar tile on the stage";
  EXPECT_TRUE(tileGround(366 + 150, 40)) << "no timer tile on the stage";

  desk->clickAt(stageX() + 150, kStageY + 40);
  rest(120ms);
  desk->screenshot("stage-zooming", 420);
  rest(1000ms);
  desk->screenshot("stage-calendar-open", 420);
  // The timer tile's ground is gone: the grid was dropped under the open module.
  EXPECT_FALSE(tileGround(366 + 150, 40)) << "the grid is still drawn under the calendar";

  // The dock's stage item, first in the dock's row 25 pt above the panel's bottom edge.
  desk->clickAt(stageX() + 15, panelBottom() - 25);
  // The panel shrinks back to the stage: the pointer stays on it, as a user's would.
  desk->moveTo(stageX() + 560, kStageY + 40);
  rest(150ms);
  desk->screenshot("stage-zooming-back", 420);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return tileGround(366 + 150, 40); }, kChange))
      << "the stage item brought no grid back";
  rest(800ms);
  desk->screenshot("stage-back", 420);
  EXPECT_TRUE(tileGround(300, 40)) << "the calendar is not back in its seat";

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

}  // namespace
}  // namespace halvo
