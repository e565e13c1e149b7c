// Moving another program's window under an Xvfb of its own: configured directly with no
// window manager, and asked of a stand-in manager that answers _NET_MOVERESIZE_WINDOW.
#include <gtest/gtest.h>
// gtest first: Xlib's None and Bool macros would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

#include "platform/Log.hpp"
#include "platform/tests/XvfbServer.hpp"
#include "platform/x11/X11Display.hpp"

using namespace halvo::platform;
using namespace std::chrono_literals;

namespace {

// Null means there is no server to test on, and `SetUp` then skips each test. It points into the
// Xvfb that `moverSuite` owns, so it is valid only until `moverSuite.stop()`.
halvo::test::Xvfb* moverServer = nullptr;
halvo::test::SuiteXvfb moverSuite;

// Each test holds two connections to one server: `x` is the side being tested, and `other` plays
// the foreign program that owns the windows. Results are read back through `other`, so they show
// what the server holds and not what the mover believes.
class X11WindowMover : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { moverServer = moverSuite.start("moving other programs' windows cannot be tried"); }
  static void TearDownTestSuite() {
    moverSuite.stop();
    moverServer = nullptr;
  }
  void SetUp() override {
    // `TearDown` still runs after a skip, with `x`, `other` and `loop` all null.
    if (!moverServer) GTEST_SKIP() << moverSuite.skipReason;
    Log::setStderr(false);
    loop = std::make_unique<RunLoop>();
    auto opened = X11Display::open(*loop, {moverServer->display, {}, false});
    ASSERT_TRUE(opened) << opened.error().sentence();
    x = std::move(*opened);
    other = XOpenDisplay(moverServer->display.c_str());
    ASSERT_TRUE(other);
  }
  void TearDown() override {
    // The display was opened on `*loop`, so it goes first and the loop last.
    x.reset();
    if (other) {
      // A root window property outlives the connection that set it, and the server stays up
      // between tests. Left in place, it would announce a window manager to the next test.
      XDeleteProperty(other, DefaultRootWindow(other), XInternAtom(other, "_NET_SUPPORTING_WM_CHECK", False));
      XSync(other, False);
      XCloseDisplay(other);
    }
    loop.reset();
    Log::setStderr(true);
  }
  // A client window at X11 pixels (x, y), mapped, with an optional minimum and maximum size.
  Window client(int cx, int cy, int w, int h, std::optional<std::pair<int, int>> minimum = {},
                std::optional<std::pair<int, int>> maximum = {}) {
    Window win = XCreateSimpleWindow(other, DefaultRootWindow(other), cx, cy, w, h, 0, 0, 0xFFFFFF);
    XSizeHints hints{};
    // The flags say which limits count; with neither argument the hints are set but limit nothing.
    if (minimum) hints.flags |= PMinSize, hints.min_width = minimum->first, hints.min_height = minimum->second;
    if (maximum) hints.flags |= PMaxSize, hints.max_width = maximum->first, hints.max_height = maximum->second;
    XSetWMNormalHints(other, win, &hints);
    XMapWindow(other, win);
    // The server keeps no order between connections, so the window must exist there before `x` is
    // asked about it.
    XSync(other, False);
    return win;
  }
  // Where the client is, in X11 pixels.
  std::array<int, 4> geometry(Window w) {
    XSync(other, False);
    Window root, child;
    int gx, gy;
    unsigned gw, gh, border, depth;
    XGetGeometry(other, w, &root, &gx, &gy, &gw, &gh, &border, &depth);
    int rx = 0, ry = 0;
    // XGetGeometry gives a position relative to the parent, which need not be the root;
    // translating the window's own origin gives screen pixels.
    XTranslateCoordinates(other, w, root, 0, 0, &rx, &ry, &child);
    return {rx, ry, int(gw), int(gh)};
  }
  // Program coordinates of an X11 pixel rectangle on the 1280 × 800 screen.
  static Rect up(int px, int py, int w, int h) { return {double(px), double(800 - py - h), double(w), double(h)}; }

  std::unique_ptr<RunLoop> loop;
  std::unique_ptr<X11Display> x;
  Display* other = nullptr;
};

TEST_F(X11WindowMover, WithoutAWindowManagerTheClientIsConfiguredAndKeepsItsMinimum) {
  Window w = client(100, 100, 300, 200, std::pair{400, 250});
  WindowMover& mover = x->windowMover();
  // Program y counts from the bottom: 800 - 100 - 200 = 500.
  EXPECT_EQ(mover.frameOf(w), up(100, 100, 300, 200));
  EXPECT_TRUE(mover.isResizable(w));

  EXPECT_EQ(mover.move(w, up(8, 8, 632, 784)), (WindowMove{WindowMove::Kind::moved, {}, {}}));
  EXPECT_EQ(geometry(w), (std::array<int, 4>{8, 8, 632, 784}));
  // Below the minimum the size is raised to it, and the move says so; the corner stays.
  EXPECT_EQ(mover.move(w, up(20, 30, 100, 100)),
            (WindowMove{WindowMove::Kind::moved, {}, "the window cannot be that small"}));
  // The corner that stays is the top left. The request has program y 800 - 30 - 100 = 670; keeping
  // that y at height 250 would put the top at -120 instead of 30.
  EXPECT_EQ(geometry(w), (std::array<int, 4>{20, 30, 400, 250}));

  XDestroyWindow(other, w);
  // Without this the destroy request could still be queued here while the mover finds the window
  // alive.
  XSync(other, False);
  EXPECT_EQ(mover.move(w, up(8, 8, 632, 784)).kind, WindowMove::Kind::gone);
  EXPECT_EQ(mover.frameOf(w), std::nullopt);
}

TEST_F(X11WindowMover, AWindowOfOneFixedSizeIsNotResizableAndKeepsItsSize) {
  Window fixed = client(10, 10, 200, 100, std::pair{200, 100}, std::pair{200, 100});
  Window bounded = client(10, 10, 200, 100, std::pair{100, 100}, std::pair{900, 700});
  EXPECT_FALSE(x->windowMover().isResizable(fixed));
  EXPECT_TRUE(x->windowMover().isResizable(bounded));

  // Only the size is refused: the corner still moves to (50, 60).
  EXPECT_EQ(x->windowMover().move(fixed, up(50, 60, 640, 400)).sizeKept, "the window cannot be resized");
  EXPECT_EQ(geometry(fixed), (std::array<int, 4>{50, 60, 200, 100}));
  EXPECT_EQ(x->windowMover().move(bounded, up(0, 0, 1280, 800)).sizeKept, "the window cannot be that large");
  EXPECT_EQ(geometry(bounded), (std::array<int, 4>{0, 0, 900, 700}));
}

// The off-loop mover works from another thread on its own connection, in the same coordinates.
TEST_F(X11WindowMover, TheOffLoopMoverMovesFromAWorkerOnItsOwnConnection) {
  Window w = client(100, 100, 300, 200);
  auto opened = x->openOffLoopWindowMover();
  ASSERT_TRUE(opened) << opened.error().sentence();
  std::unique_ptr<WindowMover> offLoop = std::move(*opened);
  std::optional<WindowMove> moved;
  std::optional<Rect> frame;
  std::thread worker([&] {
    moved = offLoop->move(w, up(8, 8, 632, 784));
    frame = offLoop->frameOf(w);
  });
  // The join makes `moved` and `frame` safe to read on this thread.
  worker.join();
  EXPECT_EQ(moved, (WindowMove{WindowMove::Kind::moved, {}, {}}));
  EXPECT_EQ(frame, up(8, 8, 632, 784));
  EXPECT_EQ(geometry(w), (std::array<int, 4>{8, 8, 632, 784}));
  EXPECT_EQ(x->windowMover().frameOf(w), up(8, 8, 632, 784));
}

TEST_F(X11WindowMover, AWindowManagerIsAskedWithStaticGravityFromAPagerAndFramesCount) {
  Display* wm = XOpenDisplay(moverServer->display.c_str());
  ASSERT_TRUE(wm);
  const Window root = DefaultRootWindow(wm);
  Window check = XCreateSimpleWindow(wm, root, 0, 0, 1, 1, 0, 0, 0);
  XChangeProperty(wm, root, XInternAtom(wm, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  XSelectInput(wm, root, SubstructureRedirectMask);
  XSync(wm, False);

  Window w = client(100, 100, 300, 200);
  // The manager's decorations: 2 left and right, 24 on top, 2 below.
  long extents[4] = {2, 2, 24, 2};
  // Format 32 data is passed to Xlib as an array of `long`, even where `long` has 64 bits.
  XChangeProperty(other, w, XInternAtom(other, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(extents), 4);
  XSync(other, False);
  // 100 - 2 = 98, 100 - 24 = 76, 300 + 2 + 2 = 304 and 200 + 24 + 2 = 226.
  EXPECT_EQ(x->windowMover().frameOf(w), up(98, 76, 304, 226));

  EXPECT_EQ(x->windowMover().move(w, up(8, 8, 632, 784)).kind, WindowMove::Kind::moved);
  XEvent ev{};
  bool asked = false;
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (!asked && std::chrono::steady_clock::now() < until) {
    while (XPending(wm)) {
      XNextEvent(wm, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == XInternAtom(wm, "_NET_MOVERESIZE_WINDOW", False))
        asked = true;
    }
    // The round trip also brings newly arrived events into the queue.
    if (!asked) XSync(wm, False);
  }
  ASSERT_TRUE(asked);
  EXPECT_EQ(ev.xclient.window, w);
  // 10 is StaticGravity, 0xF in bits 8 to 11 marks x, y, width and height as given, and 2 in bits
  // 12 to 15 names a pager as the source.
  EXPECT_EQ(ev.xclient.data.l[0], 10 | (0xF << 8) | (2 << 12));
  // The client's own corner and size inside the frame.
  EXPECT_EQ(ev.xclient.data.l[1], 10);
  // The request was for the frame, so the extents come off: x 8 + 2 = 10, y 8 + 24 = 32, width 632
  // - 4 = 628, height 784 - 26 = 758.
  EXPECT_EQ(ev.xclient.data.l[2], 32);
  EXPECT_EQ(ev.xclient.data.l[3], 628);
  EXPECT_EQ(ev.xclient.data.l[4], 758);
  // Asked, not done: the manager decides.
  EXPECT_EQ(geometry(w), (std::array<int, 4>{100, 100, 300, 200}));
  // Closing also destroys `check` and ends the redirection.
  XCloseDisplay(wm);
}

}  // namespace
