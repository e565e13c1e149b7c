// Window snapping in the launched program from an empty home, once switched on: another program's window is
// pressed on its top band, dragged (the window following, as a window manager would move
// it) up to the notch and held there; the picker opens with its twelve layouts drawn where
// the release is judged, the tile under the pointer lights, and letting go there puts the
// window on that layout's frame. On bare Xvfb the program configures the client itself;
// under a small window manager of the test's it asks that manager, which answers.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <atomic>
#include <thread>

#include "notch/SnapZone.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

// A window manager as small as the snapper needs, on its own connection and thread: it
// names its check window, lists one client, gives it frame extents and makes it active,
// and carries out _NET_MOVERESIZE_WINDOW requests (static gravity: the numbers are the
// client's own corner and size). It takes everything back when it goes, so later tests
// on the same server find a bare one.
class StandInWindowManager {
 public:
  StandInWindowManager(const std::string& display, Window client, std::array<long, 4> extents)
      : dpy_(XOpenDisplay(display.c_str())) {
    if (!dpy_) return;
    root_ = DefaultRootWindow(dpy_);
    moveResize_ = atom("_NET_MOVERESIZE_WINDOW");
    check_ = XCreateSimpleWindow(dpy_, root_, -10, -10, 1, 1, 0, 0, 0);
    setWindows(root_, "_NET_SUPPORTING_WM_CHECK", {check_});
    setWindows(check_, "_NET_SUPPORTING_WM_CHECK", {check_});
    const std::string name = "Stand-in";
    XChangeProperty(dpy_, check_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()), int(name.size()));
    const std::array<Atom, 5> supported{moveResize_, atom("_NET_FRAME_EXTENTS"), atom("_NET_ACTIVE_WINDOW"),
                                        atom("_NET_CLIENT_LIST"), atom("_NET_CLIENT_LIST_STACKING")};
    XChangeProperty(dpy_, root_, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported.data()), int(supported.size()));
    setWindows(root_, "_NET_CLIENT_LIST", {client});
    setWindows(root_, "_NET_CLIENT_LIST_STACKING", {client});
    setWindows(root_, "_NET_ACTIVE_WINDOW", {client});
    XChangeProperty(dpy_, client, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(extents.data()), 4);
    // Notify, not redirect: the requests sent to the root reach it, and nobody else's
    // windows wait for it to map them.
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    XSync(dpy_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~StandInWindowManager() {
    if (!dpy_) return;
    stop_ = true;
    thread_.join();
    for (const char* p : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
                          "_NET_ACTIVE_WINDOW"})
      XDeleteProperty(dpy_, root_, atom(p));
    XDestroyWindow(dpy_, check_);
    XCloseDisplay(dpy_);
  }
  StandInWindowManager(const StandInWindowManager&) = delete;
  StandInWindowManager& operator=(const StandInWindowManager&) = delete;

  explicit operator bool() const { return dpy_ != nullptr; }
  int answered() const { return answered_; }

 private:
  Atom atom(const char* name) const { return XInternAtom(dpy_, name, False); }
  void setWindows(Window on, const char* property, std::vector<Window> windows) {
    std::vector<long> ids(windows.begin(), windows.end());
    XChangeProperty(dpy_, on, atom(property), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(ids.data()), int(ids.size()));
  }
  void run() {
    pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
    while (!stop_) {
      while (XPending(dpy_)) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type != ClientMessage || ev.xclient.message_type != moveResize_) continue;
        const long* l = ev.xclient.data.l;
        XMoveResizeWindow(dpy_, ev.xclient.window, int(l[1]), int(l[2]), unsigned(l[3]), unsigned(l[4]));
        XFlush(dpy_);
        ++answered_;
      }
      ::poll(&fd, 1, 20);
    }
  }

  Display* dpy_ = nullptr;
  Window root_ = 0, check_ = 0;
  Atom moveResize_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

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

  // Another program's window, not Halvo's: its own pid and name, under Halvo's panels as a
  // window manager keeps them, above the desk's own window.
  Window openClient() {
    Display* d = desk->display();
    const Window client = desk->openWindow(300, 300, 400, 300, 0x3A6EA5);
    const long pid = 1;
    XChangeProperty(d, client, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XStoreName(d, client, "Stand-in");
    XLowerWindow(d, client);
    XLowerWindow(d, below);
    XSync(d, False);
    settle(300ms);
    return client;
  }

  // The picker as its grid is drawn where the session hit-tests: the tile of `lit` in the
  // accent, every other tile showing its layout at rest (the half-white miniature zone).
  // Empty when so, else which tile differs and how.
  std::string pickerDrawnWith(std::optional<snap::Zone> lit, int mid) const {
    const auto accent = [](unsigned rgb) {
      const int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
      return std::abs(r - 100) < 24 && std::abs(g - 210) < 24 && b > 230;
    };
    const auto resting = [](unsigned rgb) {
      const int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
      return r > 115 && r < 175 && std::abs(r - g) < 8 && std::abs(g - b) < 8;
    };
    std::string out;
    for (const auto& tile : snap::pickerTiles(32)) {
      const int x0 = mid + int(tile.rect.minX()) + 1, x1 = mid + int(tile.rect.maxX()) - 1;
      const int y0 = int(tile.rect.minY()) + 1, y1 = int(tile.rect.maxY()) - 1;
      const int area = (x1 - x0 + 1) * (y1 - y0 + 1);
      const int lights = countIn(x0, x1, y0, y1, accent), rests = countIn(x0, x1, y0, y1, resting);
      const bool isLit = lit == tile.zone;
      // The smallest layout (a quarter) covers about a seventh of its tile.
      const bool fine = isLit ? lights * 5 >= area && rests * 50 < area : lights * 100 < area && rests * 12 >= area;
      if (!fine)
        out += std::string(snap::layoutName(tile.zone)) + (isLit ? " (lit)" : " (at rest)") + ": " +
               std::to_string(lights) + " accent and " + std::to_string(rests) + " resting pixels of " +
               std::to_string(area) + "; ";
    }
    return out;
  }

  // Presses the client's top band, drags it (the window following) up to the notch and
  // holds it there until the picker opens, checks the picker is drawn over the grid the
  // release is judged on, then lets go on `zone`'s tile once it is drawn lit.
  ::testing::AssertionResult holdAtTheNotchAndLetGoOn(snap::Zone zone, const IslandProbe& island, Window client,
                                                      const std::string& shots) {
    Display* d = desk->display();
    const int mid = island.midX();
    desk->moveTo(500, 320);  // 20 below the window's top edge
    settle(200ms);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    settle(150ms);
    const int steps = 16;
    for (int i = 1; i <= steps; ++i) {
      const int px = 500 + (mid - 500) * i / steps, py = 320 + (8 - 320) * i / steps;
      XMoveWindow(d, client, 300 + px - 500, 300 + py - 320);
      desk->moveTo(px, py);
      settle(40ms);
    }
    // Held there as a hand holds it, stirring a few points: a program that reads the
    // window's place only after the whole carry (a loaded machine) still sees it move.
    int stir = 0;
    const bool opened = DesktopDriver::waitFor(
        [&] {
          const int dx = (stir++ % 2) * 6;
          XMoveWindow(d, client, 300 + mid + dx - 500, 300 + 8 - 320);
          desk->moveTo(mid + dx, 8);
          settle(40ms);
          return island.open();
        },
        kChange);
    const auto letGo = [&] {
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XSync(d, False);
    };
    if (!opened) {
      desk->screenshot(shots + "-picker", 400, "snapping");
      letGo();
      return ::testing::AssertionFailure() << "holding the window at the notch opened nothing";
    }
    // The pointer on the band: the twelve layouts at rest, where the session looks for them.
    std::string drawn;
    const bool resting = DesktopDriver::waitFor([&] { return (drawn = pickerDrawnWith(std::nullopt, mid)).empty(); }, kChange);
    desk->screenshot(shots + "-picker", 400, "snapping");
    if (!resting) {
      letGo();
      return ::testing::AssertionFailure() << "the open notch does not draw the layouts where they are picked: " << drawn;
    }
    const auto tiles = snap::pickerTiles(32);
    const auto tile = std::find_if(tiles.begin(), tiles.end(), [&](const snap::ZoneTile& t) { return t.zone == zone; });
    desk->moveTo(mid + int(tile->rect.midX()), int(tile->rect.midY()));
    settle(300ms);
    desk->moveTo(mid + int(tile->rect.midX()) + 2, int(tile->rect.midY()));
    const bool lit = DesktopDriver::waitFor([&] { return (drawn = pickerDrawnWith(zone, mid)).empty(); }, kChange);
    desk->screenshot(shots + "-lit", 400, "snapping");
    letGo();
    if (!lit)
      return ::testing::AssertionFailure() << "the pointer on " << snap::layoutName(zone)
                                           << " does not light that tile alone: " << drawn;
    return ::testing::AssertionSuccess();
  }

  // Where a layout puts the client on the whole 1280 × 800 screen (no panels reserve
  // space here), in X's top-left numbers, less the frame the window manager draws.
  static std::array<int, 4> clientOn(snap::Zone zone, std::array<int, 4> extents = {0, 0, 0, 0}) {
    const platform::Rect want = snap::snapFrame(snap::unitRect(zone), {0, 0, 1280, 800});
    const auto [left, right, top, bottom] = extents;
    return {int(want.minX()) + left, int(800 - want.maxY()) + top, int(want.width()) - left - right,
            int(want.height()) - top - bottom};
  }
};

TEST_F(SnappingLaunch, AWindowHeldAtTheNotchLandsOnTheLayoutLetGoOn) {
  IslandProbe island{*desk};
  // A fresh install writes snapping off; the user switches it on in the settings.
  home.setDefaults({{Settings::windowSnapping.key, true}});
  LaunchedHalvo halvo({server->display, home.path, {}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  const Window client = openClient();
  // The third tile, whose miniature fills its screen: where the zones view drew "Left half".
  const auto held = holdAtTheNotchAndLetGoOn(snap::Zone::maximize, island, client, "launched");
  if (!held) {
    halvo.endWith(SIGTERM);
    FAIL() << held.message() << "\n" << halvo.standardError();
  }
  const auto want = clientOn(snap::Zone::maximize);
  const bool placed = DesktopDriver::waitFor([&] { return geometry(client) == want; }, kChange);
  settle(600ms);
  desk->screenshot("launched-placed", 800, "snapping");
  const auto got = geometry(client);
  EXPECT_TRUE(placed) << "the window is at " << got[0] << "," << got[1] << " " << got[2] << "x" << got[3];
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "the notch did not close";
  XDestroyWindow(desk->display(), client);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
  EXPECT_NE(halvo.standardError().find("Halvo snapping: the layouts closed (let go on Fill)"), std::string::npos)
      << halvo.standardError();
  // All four mouse monitors, and the moves on their own connection off the loop.
  EXPECT_EQ(halvo.standardError().find("mouse monitors installed"), std::string::npos) << halvo.standardError();
  EXPECT_EQ(halvo.standardError().find("windows are moved on the main connection"), std::string::npos)
      << halvo.standardError();
}

// A window of one fixed size goes to the layout's corner at once and keeps its size: placed,
// with the size it kept in the log.
TEST_F(SnappingLaunch, AWindowOfOneSizeLandsOnTheLayoutsCornerAndKeepsItsSize) {
  IslandProbe island{*desk};
  home.setDefaults({{Settings::windowSnapping.key, true}});
  LaunchedHalvo halvo({server->display, home.path, {}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  const Window client = openClient();
  XSizeHints hints{};
  hints.flags = PMinSize | PMaxSize;
  hints.min_width = hints.max_width = 400;
  hints.min_height = hints.max_height = 300;
  XSetWMNormalHints(desk->display(), client, &hints);
  XSync(desk->display(), False);
  const auto held = holdAtTheNotchAndLetGoOn(snap::Zone::leftHalf, island, client, "fixed");
  if (!held) {
    halvo.endWith(SIGTERM);
    FAIL() << held.message() << "\n" << halvo.standardError();
  }
  const auto half = clientOn(snap::Zone::leftHalf);
  const std::array<int, 4> want{half[0], half[1], 400, 300};
  const bool placed = DesktopDriver::waitFor([&] { return geometry(client) == want; }, kChange);
  const auto got = geometry(client);
  EXPECT_TRUE(placed) << "the window is at " << got[0] << "," << got[1] << " " << got[2] << "x" << got[3];
  XDestroyWindow(desk->display(), client);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  const std::string log = halvo.standardError();
  EXPECT_NE(log.find("Halvo snapping: placing the window at once (the window keeps its size)"), std::string::npos) << log;
  EXPECT_NE(log.find(" kept its window's size (the window cannot be resized)"), std::string::npos) << log;
  EXPECT_EQ(log.find("didn't let Halvo move"), std::string::npos) << log;
}

// The same road under a window manager: the program asks it to move the window, and the
// frame it asks for is the layout's, decorations included.
TEST_F(SnappingLaunch, UnderAWindowManagerTheMoveIsAskedOfItAndLandsOnTheLayout) {
  IslandProbe island{*desk};
  home.setDefaults({{Settings::windowSnapping.key, true}});
  const Window client = openClient();
  const std::array<long, 4> extents{3, 3, 26, 3};  // left, right, top, bottom
  StandInWindowManager manager(server->display, client, extents);
  ASSERT_TRUE(manager);
  LaunchedHalvo halvo({server->display, home.path, {}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  const auto held = holdAtTheNotchAndLetGoOn(snap::Zone::leftHalf, island, client, "managed");
  if (!held) {
    halvo.endWith(SIGTERM);
    FAIL() << held.message() << "\n" << halvo.standardError();
  }
  const auto want = clientOn(snap::Zone::leftHalf, {3, 3, 26, 3});
  const bool placed = DesktopDriver::waitFor([&] { return geometry(client) == want; }, kChange);
  settle(600ms);
  desk->screenshot("managed-placed", 800, "snapping");
  const auto got = geometry(client);
  EXPECT_TRUE(placed) << "the window is at " << got[0] << "," << got[1] << " " << got[2] << "x" << got[3];
  EXPECT_GT(manager.answered(), 0) << "the move was not asked of the window manager";
  XDestroyWindow(desk->display(), client);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
  EXPECT_NE(halvo.standardError().find("Halvo snapping: the layouts closed (let go on Left half)"), std::string::npos)
      << halvo.standardError();
}

}  // namespace
}  // namespace halvo
