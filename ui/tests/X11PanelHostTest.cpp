// The view layer on the desktop: a panel host on a private Xvfb, clicked with XTest,
// checked by reading the screen's pixels back.
#include <gtest/gtest.h>
// gtest first: Xlib's None and Bool macros would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "platform/Log.hpp"
#include "platform/tests/XvfbDesktop.hpp"
#include "platform/x11/X11Display.hpp"
#include "ui/PanelHost.hpp"
#include "ui/tests/TestIsland.hpp"

using namespace halvo;
using namespace halvo::ui;
using namespace std::chrono_literals;

TEST(X11PanelHost, TheViewReactsToAClickAndClicksBesideItPassThrough) {
  platform::Log::setStderr(false);

  platform::RunLoop loop;
  halvo::test::XvfbDesktop xvfb;
  if (xvfb.missing) GTEST_SKIP() << halvo::test::XvfbDesktop::kMissingSentence;
  ASSERT_TRUE(xvfb.open(loop));
  Display* other = XOpenDisplay(xvfb.server.display.c_str());
  ASSERT_TRUE(other);
  auto watch = loop.watch(ConnectionNumber(other), platform::FdEvent::readable,
                          [&](unsigned) { XEventsQueued(other, QueuedAfterReading); });
  Window below = XCreateSimpleWindow(other, DefaultRootWindow(other), 100, 100, 200, 100, 0, 0, 0x00FF00);
  XSelectInput(other, below, ButtonPressMask);
  XMapWindow(other, below);
  XSync(other, False);

  {
    // X (100, 100) in a 1280 x 800 screen is y-up 800 - 100 - 100 = 600.
    PanelHost host(xvfb->windows(), {Rect{100, 600, 200, 100}, "test"}, ui::test::TapIsland{}, loop);
    host.panel().orderFront();
    // The island spans panel x 50..150, y 0..30: screen x 150..250, y 100..130.
    ASSERT_TRUE(loop.runUntil([&] { return halvo::test::pixelAt(other, 200, 115) == 0x0000FF; }, 5s));
    // Beside it the window below shows.
    EXPECT_TRUE(loop.runUntil([&] { return halvo::test::pixelAt(other, 120, 180) == 0x00FF00; }, 5s));

    XTestFakeMotionEvent(other, -1, 200, 115, CurrentTime);
    XTestFakeButtonEvent(other, 1, True, CurrentTime);
    XTestFakeButtonEvent(other, 1, False, CurrentTime);
    XSync(other, False);
    ASSERT_TRUE(loop.runUntil([&] { return halvo::test::pixelAt(other, 200, 115) == 0xFF0000; }, 5s));
    // The widened island takes clicks where it now reaches.
    ASSERT_TRUE(loop.runUntil([&] { return halvo::test::pixelAt(other, 165, 115) == 0xFF0000; }, 5s));

    // A click beside the island reaches the other program's window.
    XTestFakeMotionEvent(other, -1, 120, 180, CurrentTime);
    XTestFakeButtonEvent(other, 1, True, CurrentTime);
    XTestFakeButtonEvent(other, 1, False, CurrentTime);
    XSync(other, False);
    bool reached = loop.runUntil([&] {
      while (XPending(other)) {
        XEvent ev;
        XNextEvent(other, &ev);
        if (ev.type == ButtonPress && ev.xbutton.window == below) return true;
      }
      return false;
    }, 5s);
    EXPECT_TRUE(reached);
  }
  watch.reset();
  XCloseDisplay(other);
  xvfb.display.reset();
  platform::Log::setStderr(true);
}
