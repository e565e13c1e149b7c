// Window snapping in the launched program from an empty home, once switched on: another program's window is
// pressed on its top band, dragged (the window following, as a window manager would move
// it) up to the notch and held there; the picker opens, and letting go on "Left half" puts
// the window on that layout's frame. Bare Xvfb: no window manager, so the program
// configures the client itself.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"

#include <X11/Xatom.h>

#include "notch/SnapZone.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class SnappingLaunch : public test::LaunchSuite {
 protected:
  void settle(std::chrono::milliseconds span) {
    DesktopDriver::waitFor([] { return false; }, span);
  }
  std::array<int, 4> geometry(Window w) const {
    Display* d = desk->display();
    XSync(d, False);
    Window root, child;
    int gx, gy, rx = 0, ry = 0;
    unsigned gw = 0, gh = 0, border, depth;
    XGetGeometry(d, w, &root, &gx, &gy, &gw, &gh, &border, &depth);
    XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child);
    return {rx, ry, int(gw), int(gh)};
  }
};

TEST_F(SnappingLaunch, AWindowHeldAtTheNotchLandsOnTheLayoutLetGoOn) {
  IslandProbe island{*desk};
  // A fresh install writes snapping off; the user switches it on in the settings.
  home.setDefaults({{"windowSnapping", true}});
  LaunchedHalvo halvo({server->display, home.path, {}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";

  // Another program's window, not Halvo's: its own pid and name.
  Display* d = desk->display();
  const Window client = desk->openWindow(300, 300, 400, 300, 0x3A6EA5);
  const long pid = 1;
  XChangeProperty(d, client, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XStoreName(d, client, "Stand-in");
  // Under Halvo's panels, as a window manager keeps them, above the desk's own window.
  XLowerWindow(d, client);
  XLowerWindow(d, below);
  XSync(d, False);
  settle(300ms);

  const int mid = island.midX();
  desk->moveTo(500, 320);  // 20 below the window's top edge
  settle(200ms);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XSync(d, False);
  settle(150ms);
  int wx = 300, wy = 300;
  const int steps = 16;
  for (int i = 1; i <= steps; ++i) {
    const int px = 500 + (mid - 500) * i / steps, py = 320 + (8 - 320) * i / steps;
    wx = 300 + px - 500, wy = 300 + py - 320;
    XMoveWindow(d, client, wx, wy);
    desk->moveTo(px, py);
    settle(40ms);
  }
  const bool opened = DesktopDriver::waitFor([&] { return island.open(); }, kChange);
  settle(600ms);
  desk->screenshot("launched-picker", 400, "snapping");
  if (!opened) {
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    halvo.endWith(SIGTERM);
    FAIL() << "holding the window at the notch opened nothing\n" << halvo.standardError();
  }

  // "Left half" is the picker's first tile, hanging below the notch left of the middle.
  const auto first = snap::pickerTiles(32)[0];
  ASSERT_EQ(first.zone, snap::Zone::leftHalf);
  desk->moveTo(mid + int(first.rect.midX()), int(first.rect.midY()));
  settle(300ms);
  desk->moveTo(mid + int(first.rect.midX()) + 2, int(first.rect.midY()));
  settle(300ms);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);

  // The layout's frame on the whole 1280 × 800 screen (no panels reserve space here).
  const platform::Rect want = snap::snapFrame(snap::unitRect(snap::Zone::leftHalf), {0, 0, 1280, 800});
  const std::array<int, 4> wantX{int(want.minX()), int(800 - want.maxY()), int(want.width()), int(want.height())};
  const bool placed = DesktopDriver::waitFor([&] { return geometry(client) == wantX; }, kChange);
  settle(600ms);
  desk->screenshot("launched-placed", 800, "snapping");
  const auto got = geometry(client);
  EXPECT_TRUE(placed) << "the window is at " << got[0] << "," << got[1] << " " << got[2] << "x" << got[3];
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "the notch did not close";
  XDestroyWindow(d, client);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
  EXPECT_NE(halvo.standardError().find("Halvo snapping: the layouts closed (let go on Left half)"), std::string::npos)
      << halvo.standardError();
}

}  // namespace
}  // namespace halvo
