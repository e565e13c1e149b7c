// Home's second row in the launched program, from a fresh home: a click on one of its
// plates opens that widget's screen, as the first row's do, and the notch stays open.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class SecondRow : public test::LaunchSuite {
 protected:
  int panelWidth() const { return panelWidthAt(40); }
  // The pager's column: 530 wide, its grid 14 in and 44 down.
  int gridLeft() const { return desk->width() / 2 - 265 + 14; }
};

// Each plate of the second row, by its seat's centre (seats 118 on a pitch of 128); the
// screens are shorter than the page, so each draws back from the pointer that opened it.
TEST_F(SecondRow, APlateOfTheSecondRowOpensItsScreenAndItStaysOpen) {
  home.setDefaults({{Settings::openOnHoverKey, false}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path});
  struct Plate {
    const char* name;
    int x;
  };
  for (const Plate& plate : {Plate{"batteries", 59}, Plate{"controls", 128 + 59}, Plate{"reminders", 256 + 123}}) {
    SCOPED_TRACE(plate.name);
    ASSERT_TRUE(openIslandWithClick(island));
    const int pageWidth = panelWidth();
    desk->clickAt(gridLeft() + plate.x, 44 + 128 + 59);
    // A panel dark 40 down is open whatever its ground shows where the island's probe looks
    // (the to-do page's empty state is light there).
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return panelWidth() > 300 && panelWidth() != pageWidth; }, kChange))
        << "the click left a panel " << panelWidth() << " wide (open: " << island.open() << ")";
    rest(800ms);
    desk->screenshot(std::string("second-row-") + plate.name, 420);
    // The screen's panel keeps its width: a short screen's ground is not dark where the
    // island's open probe looks, so the width is what tells it stayed.
    const int screenWidth = panelWidth();
    EXPECT_NE(screenWidth, pageWidth);
    EXPECT_TRUE(DesktopDriver::holdsFor([&] { return panelWidth() == screenWidth; }, 1500ms))
        << "the screen closed by itself";
    // A click outside still closes it.
    desk->clickAt(100, 600);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "a click outside left it open";
    desk->moveTo(640, 700);
  }
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
  if (HasFailure()) ADD_FAILURE() << "its log:\n" << halvo.standardError();
}

}  // namespace
}  // namespace halvo
