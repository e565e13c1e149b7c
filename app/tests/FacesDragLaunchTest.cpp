// The download's road in the launched program, on a screen with a camera notch (simulated
// on the test output) and on one without: equal wings at 42 %, the finished file's icon
// and "Downloaded", the peek with "Show in Finder" and "Open", and the icon dragged out of
// the notch into another program's XDND window, which gets the file's encoded URI.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/XdndTargetWindow.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/Xatom.h>

#include <fstream>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;
using test::XdndWindow;

bool near(unsigned rgb, int r, int g, int b, int tol = 40) {
  return std::abs(int((rgb >> 16) & 0xFF) - r) < tol && std::abs(int((rgb >> 8) & 0xFF) - g) < tol &&
         std::abs(int(rgb & 0xFF) - b) < tol;
}
bool bright(unsigned rgb) { return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200; }
bool lit(unsigned rgb) { return ((rgb >> 16) & 0xFF) > 90 || ((rgb >> 8) & 0xFF) > 90 || (rgb & 0xFF) > 90; }

class FacesDragLaunch : public test::LaunchSuite, public ::testing::WithParamInterface<bool> {
 protected:
  bool notched() const { return GetParam(); }
  std::string shape() const { return notched() ? "notched" : "notchless"; }
  std::unique_ptr<LaunchedHalvo> launch(const std::string& activities, std::map<std::string, std::string> env = {}) {
    env["HALVO_POST_ACTIVITIES"] = activities;
    // Xvfb's one output is "screen"; no built-in output exists there.
    if (notched()) env["HALVO_SIMULATED_NOTCH"] = "200x32@screen";
    return std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path, env});
  }
  void settle(std::chrono::milliseconds span = 900ms) {
    DesktopDriver::waitFor([] { return false; }, span);
  }
  void finish(std::unique_ptr<LaunchedHalvo>& halvo) {
    desk->moveTo(640, 600);
    const auto result = halvo->endWith(SIGTERM);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
  }
};

TEST_P(FacesDragLaunch, ADownloadAt42PercentShowsEqualWingsWithItsRingAndFigure) {
  auto halvo = launch("download");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(); return r - l > 260; }, kLaunch))
      << "the island did not grow wings";
  settle();
  desk->screenshot("faces-" + shape() + "-download-closed");
  const auto [l, r] = edges();
  EXPECT_NEAR(l + r, desk->width() - 1, 3) << "the wings are not equal";
  const int wing = (r - l - 200) / 2;
  EXPECT_TRUE(anyIn(l, l + wing, 4, 28, [](unsigned c) { return near(c, 100, 210, 255); }))
      << "no cyan download ring in the left wing";
  EXPECT_TRUE(anyIn(r - wing, r, 6, 24, bright)) << "no \"42%\" in the right wing";
  finish(halvo);
}

TEST_P(FacesDragLaunch, TheFinishedFileIsDraggedOutOfThePeekIntoAnotherProgram) {
  const auto downloads = home.path / "user" / "Downloads";
  std::filesystem::create_directories(downloads);
  const auto file = downloads / "a b#%.txt";
  std::ofstream(file) << "downloaded\n";
  XdndWindow target(server->display, 200, 360, 360, 240);
  ASSERT_TRUE(target.mapped());
  // Resting on the island only peeks (opening on hover would replace the peek by the page).
  home.setDefaults({{Settings::openOnHoverKey, false}});
  auto halvo = launch("downloaded", {{"HALVO_SAMPLE_DOWNLOAD_FILE", file.string()}});
  const int mid = desk->width() / 2;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(); return r - l > 260; }, kLaunch))
      << "the island did not grow wings";
  settle();
  desk->screenshot("faces-" + shape() + "-downloaded-closed");
  {
    const auto [l, r] = edges();
    const int wing = (r - l - 200) / 2;
    EXPECT_TRUE(anyIn(l, l + wing, 4, 28, lit)) << "no file icon in the left wing";
    EXPECT_TRUE(anyIn(r - wing, r, 4, 28, [](unsigned c) { return near(c, 48, 209, 88); }))
        << "no green check before \"Downloaded\"";
    EXPECT_TRUE(anyIn(r - wing, r, 6, 24, bright)) << "no \"Downloaded\" in the right wing";
  }

  // Resting on the island shows the peek and its two buttons. The settled "Open" button sits
  // under the middle, so the peek's dark body is probed right of the buttons.
  desk->moveTo(mid, 12);
  const bool buttons = DesktopDriver::waitFor(
      [&] { return desk->darkAt(mid + 160, 100) && anyIn(mid - 200, mid + 200, 100, 140, bright); }, kChange);
  settle(600ms);
  desk->screenshot("faces-" + shape() + "-downloaded-peek");
  if (!buttons) {
    halvo->endWith(SIGTERM);
    FAIL() << "resting on the island did not show \"Show in Finder\" and \"Open\"\n" << halvo->standardError();
  }

  // The file's icon sits in the band left of the housing: the lit pixels there.
  int iconX = -1, iconY = -1;
  for (int y = 6; y < 30 && iconX < 0; y += 2)
    for (int x = mid - 226; x < mid - 100; ++x)
      if (lit(desk->pixelAt(x, y))) {
        iconX = x + 12;
        iconY = y + 8;
        break;
      }
  ASSERT_GE(iconX, 0) << "no file icon in the peek's band";
  desk->moveTo(iconX, iconY);
  settle(200ms);
  XTestFakeButtonEvent(desk->display(), 1, True, CurrentTime);
  XSync(desk->display(), False);
  settle(150ms);
  for (int step = 1; step <= 12; ++step) {
    desk->moveTo(iconX + (380 - iconX) * step / 12, iconY + (480 - iconY) * step / 12);
    settle(40ms);
  }
  if (!DesktopDriver::waitFor([&] { return target.entered(); }, kChange)) {
    desk->screenshot("faces-" + shape() + "-drag-failed", 600);
    XTestFakeButtonEvent(desk->display(), 1, False, CurrentTime);
    XSync(desk->display(), False);
    halvo->endWith(SIGTERM);
    FAIL() << "the drag never reached the window\n" << halvo->standardError();
  }
  settle(200ms);
  desk->screenshot("faces-" + shape() + "-dragging", 600);
  XTestFakeButtonEvent(desk->display(), 1, False, CurrentTime);
  XSync(desk->display(), False);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return target.received().has_value(); }, kChange))
      << "the window got no drop";
  EXPECT_EQ(*target.received(), "file://" + downloads.string() + "/a%20b%23%25.txt\r\n");
  EXPECT_EQ(target.actions(), (std::vector<std::string>{"XdndActionCopy", "XdndActionLink", "XdndActionMove"}));
  finish(halvo);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FacesDragLaunch, ::testing::Values(false, true),
                         [](const auto& shape) { return shape.param ? "Notched" : "Notchless"; });

}  // namespace
}  // namespace halvo
