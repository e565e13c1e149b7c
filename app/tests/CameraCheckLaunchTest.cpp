// The camera check in the launched program, from the expanded panel's capture menu: its
// overlay closes on Escape with the panel back as it was, and a click outside closes the
// notch with it; on a machine without a camera it says so, and "Done" puts it away.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>

#include <filesystem>
#include <iostream>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class CameraCheckLaunch : public test::LaunchSuite {
 protected:
  int panelWidth() const { return panelWidthAt(8); }
  // A home whose panel stays put (no hover opening), launched and opened on Home's
  // expanded panel; none when the panel never opened.
  std::unique_ptr<LaunchedHalvo> launchOnExpandedPanel(IslandProbe& island) {
    home.setDefaults({{"mode.manual", "home"}, {Settings::openOnHoverKey, false}});
    LaunchedHalvo::Options o{server->display, home.path};
    o.firstLaunch = LaunchedHalvo::Options::FirstLaunch::welcomeOwed;
    auto halvo = std::make_unique<LaunchedHalvo>(std::move(o));
    if (!openOnHomeStage(island)) return nullptr;
    desk->moveTo(island.midX(), 100);
    DesktopDriver::waitFor([&] { return showing(kExpanded); }, kChange);
    (void)panelAtRest(kExpanded);
    return halvo;
  }
  // The panel `width` wide, its top rows, held still (no longer sliding or fading in).
  bool panelAtRest(int width) const {
    const int mid = desk->width() / 2;
    return settled(mid - width / 2, mid + width / 2, 0, kRestRows);
  }
  // Ink that is not the panel's black in a control's rectangle, held still: drawn and pressable.
  bool controlShown(int x, int y) const {
    const auto ink = [](unsigned rgb) { return !DesktopDriver::dark(rgb); };
    return DesktopDriver::waitFor([&] { return countIn(x - 12, x + 12, y - 8, y + 8, ink) > 6; }, kChange) &&
           settled(x - 30, x + 30, y - 10, y + 10);
  }
  // The expanded panel is 760 wide, the camera check's pane 570.
  static constexpr int kExpanded = 760, kCheck = 570;
  bool showing(int width) const { return std::abs(panelWidth() - width) < 14; }
  // The header's capture button, then the menu's last row.
  ::testing::AssertionResult openCheck(const char* shot) {
    const int mid = desk->width() / 2;
    if (!controlShown(mid + kCaptureX, 22)) return ::testing::AssertionFailure() << "no capture button in the header";
    // The menu drops under the button: its rows change that corner, then rest.
    const int mx0 = mid + kCaptureX - 200, mx1 = mid + kCaptureX + 40, my0 = 40, my1 = kCameraRowY + 20;
    const auto closed = printOf(mx0, mx1, my0, my1);
    desk->clickAt(mid + kCaptureX, 22);
    if (!DesktopDriver::waitFor([&] { return printOf(mx0, mx1, my0, my1) != closed; }, kChange) ||
        !settled(mx0, mx1, my0, my1))
      return ::testing::AssertionFailure() << "the capture menu did not open";
    desk->screenshot(std::string(shot) + "-menu", 420);
    desk->clickAt(mid + kCaptureX - 60, kCameraRowY);
    desk->moveTo(mid, 100);
    if (!DesktopDriver::waitFor([&] { return showing(kCheck); }, kChange))
      return ::testing::AssertionFailure() << "the camera check did not show (" << panelWidth() << " wide)";
    if (!panelAtRest(kCheck)) return ::testing::AssertionFailure() << "the camera check never held still";
    desk->screenshot(shot, 420);
    return ::testing::AssertionSuccess();
  }
  static constexpr int kCaptureX = 288, kCameraRowY = 180;
  // The rows a screenshot of the panel shows.
  static constexpr int kRestRows = 420;
  static constexpr int kDoneY = 37 + 196 - 12;
};

TEST_F(CameraCheckLaunch, EscapeClosesTheOverlayAndAClickOutsideClosesTheNotch) {
  IslandProbe island{*desk};
  auto launched = launchOnExpandedPanel(island);
  ASSERT_TRUE(launched);
  auto& halvo = *launched;
  desk->screenshot("camera-stage", 420);
  ASSERT_TRUE(showing(kExpanded)) << panelWidth() << " wide";

  ASSERT_TRUE(openCheck("camera-check"));
  desk->chord({XK_Escape});
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return island.open() && showing(kExpanded); }, kChange))
      << "Escape left the camera check up (" << panelWidth() << " wide)";
  EXPECT_TRUE(panelAtRest(kExpanded)) << "the panel never held still after Escape";
  desk->screenshot("camera-check-escaped", 420);

  ASSERT_TRUE(openCheck("camera-check-again"));
  // On the other program's window, away from the notch: the notch closes, the check with it.
  desk->clickAt(120, 500);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange))
      << "a click outside the camera check left the notch open (" << panelWidth() << " wide)";
  EXPECT_TRUE(panelAtRest(kExpanded)) << "the notch never held still after the click outside";
  desk->screenshot("camera-check-clicked-outside", 420);

  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
  if (HasFailure()) ADD_FAILURE() << "its log:\n" << halvo.standardError();
}


// Whether this machine has any video node; without one the check must say "no camera".
bool anyVideoNode() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("video", 0) == 0) return true;
  return false;
}

TEST_F(CameraCheckLaunch, WithoutACameraTheCheckSaysSoAndDoneClosesIt) {
  IslandProbe island{*desk};
  auto launched = launchOnExpandedPanel(island);
  ASSERT_TRUE(launched);
  auto& halvo = *launched;
  ASSERT_TRUE(showing(kExpanded)) << panelWidth() << " wide";

  ASSERT_TRUE(openCheck("camera-check-no-camera"));
  // "Done" sits at the card's bottom right: the pane's right inset, under the 196-point card.
  const int mid = desk->width() / 2;
  ASSERT_TRUE(controlShown(mid + kCheck / 2 - 14 - 30, kDoneY)) << "no Done on the camera check";
  desk->clickAt(mid + kCheck / 2 - 14 - 30, kDoneY);
  desk->moveTo(mid, 100);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !showing(kCheck); }, kChange))
      << "Done left the camera check up (" << panelWidth() << " wide)";
  EXPECT_TRUE(panelAtRest(kExpanded)) << "the panel never held still after Done";
  desk->screenshot("camera-check-done", 420);

  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
  const auto log = halvo.standardError();
  if (anyVideoNode()) {
    std::cout << "[ SKIPPED  ] this machine has a video node; the no-camera sentence is not asked for\n";
  } else {
    EXPECT_NE(log.find("Halvo camera check: no picture (no camera): Halvo can't find a camera on this Mac. Plug one in, "
                       "then try again."),
              std::string::npos)
        << log;
  }
  if (HasFailure()) ADD_FAILURE() << "its log:\n" << log;
}

}  // namespace
}  // namespace halvo
