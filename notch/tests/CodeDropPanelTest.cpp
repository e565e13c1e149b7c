// The code drop: its path and looks as numbers, and on a real X server its capsule
// shown above the windows on a panel that lets every click through.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "notch/faces/CodeDropPanel.hpp"
#include "notch/faces/CodeOfferFaces.hpp"
#include "platform/x11/X11Display.hpp"
#include "platform/tests/XvfbServer.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/tests/ScreenPng.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

// The third value, 38, divides the landing scale: at 0.58 the capsule stands on its target at
// 24/38, about 0.63 of its first size. By 0.9 it has sunk 16 further, from 500 to 516, and shrunk
// to nine tenths of that, about 0.57, while fading out and blurring.
TEST(CodeDropMotion, PathScaleAndFade) {
  const CodeDropMotion m{{100, 50}, {400, 500}, 38};
  const auto at0 = m.pose(0);
  EXPECT_EQ(at0.centre, (platform::Point{100, 50}));
  EXPECT_EQ(at0.scale, 1);
  EXPECT_EQ(at0.opacity, 1);
  const auto landed = m.pose(0.58);
  EXPECT_NEAR(landed.centre.x, 400, 1e-9);
  EXPECT_NEAR(landed.centre.y, 500, 1e-9);
  EXPECT_NEAR(landed.scale, 24.0 / 38, 1e-9);
  EXPECT_EQ(landed.blur, 0);
  const auto gone = m.pose(0.9);
  EXPECT_NEAR(gone.centre.y, 516, 1e-9);
  EXPECT_NEAR(gone.scale, 0.9 * 24 / 38, 1e-9);
  EXPECT_EQ(gone.opacity, 0);
  EXPECT_EQ(gone.blur, 4);
  EXPECT_GT(m.pose(0.64).opacity, 0);  // landing comes while the capsule fades
  EXPECT_LT(m.pose(0.64).opacity, 1);
  // The second pick tile stands 226 points right of the first.
  const auto a = codeDropDigitsCentre(CodeDropOrigin::pick(0), "123456");
  const auto b = codeDropDigitsCentre(CodeDropOrigin::pick(1), "123456");
  EXPECT_NEAR(b.x - a.x, 226, 1e-9);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(codeDropDigitsCentre(CodeDropOrigin::peek("x"), "123456").y, 58);
}

// A white window under the drop, held on an X connection of its own. A click counted here was
// therefore delivered by the server to another client, and not passed on inside the panel's code.
struct WindowBelow {
  Display* dpy = nullptr;
  Window win = 0;
  int clicks = 0;
  bool open(const std::string& name) {
    dpy = XOpenDisplay(name.c_str());
    if (!dpy) return false;
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1280, 800, 0, 0, 0xFFFFFF);
    XSelectInput(dpy, win, ButtonPressMask);
    XMapWindow(dpy, win);
    // The round trip makes the server handle the create, select and map requests now. Left in this
    // client's buffer, they could arrive after the panel is already up.
    XSync(dpy, False);
    return true;
  }
  void drain() {
    // XPending does not block, so XNextEvent is called only with an event waiting. That matters
    // because drain runs inside the run loop's condition, where a blocking read would stall the
    // drop's animation.
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      clicks += ev.type == ButtonPress;
    }
  }
  // Reads the root window, so the result is what stands topmost at that point. A failed read
  // counts as white, which cannot be mistaken for the black capsule.
  unsigned pixel(int x, int y) {
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned p = img ? unsigned(XGetPixel(img, 0, 0) & 0xFFFFFF) : 0xFFFFFF;
    if (img) XDestroyImage(img);
    return p;
  }
  void screenshot(const std::string& path) {
    test::writeDrawablePng(dpy, DefaultRootWindow(dpy), 0, 0, 1280, 800, path);
  }
  ~WindowBelow() {
    if (dpy) XCloseDisplay(dpy);
  }
};

std::string artifact(const std::string& name) { return (test::artifactFolder("codes-offer") / name).string(); }

TEST(CodeDropPanelDesktop, TheCapsuleFliesAboveTheWindowsAndClicksPassThrough) {
  const auto xvfb = test::findXvfb();
  if (xvfb.empty()) GTEST_SKIP() << "no Xvfb on this machine";
  test::Xvfb server;
  ASSERT_TRUE(server.start(xvfb));
  platform::RunLoop loop;
  platform::X11Options options;
  options.display = server.display;
  auto display = platform::X11Display::open(loop, options);
  ASSERT_TRUE(display);
  WindowBelow below;
  ASSERT_TRUE(below.open(server.display));
  // The last seam tells whether motion is reduced: false lets this drop play, true makes the
  // second panel below refuse.
  auto drop = std::make_shared<CodeDropPanel>(
      loop, CodeDropPanel::Seams{[&] { return &(*display)->windows(); }, [] { return std::optional(platform::Rect(0, 0, 1280, 800)); },
                                 [] { return false; }});
  int launched = 0, landed = 0;
  const platform::Rect field(560, 560, 180, 36);
  ASSERT_TRUE(drop->play("493027", CodeDropOrigin::peek("anna@example.com \u00B7 example.com in Chromium"), field,
                         [&] { ++launched; }, [&] { ++landed; }));
  // The origin is set by the time play returns, before the loop has run, and is cleared again once
  // the flight is over. It is shared state, so a drop left unfinished would leak into later tests.
  EXPECT_EQ(CodeDropLoose::shared().origin, CodeDropOrigin::peek("anna@example.com \u00B7 example.com in Chromium"));
  ASSERT_TRUE(drop->frame());
  const auto box = *drop->frame();
  // In flight the dark capsule stands over the white window, inside the drop's panel.
  loop.runUntil([] { return false; }, 150ms);
  EXPECT_EQ(launched, 1);
  bool dark = false;
  // Samples every sixth pixel and stops at the first pure black one. The bounds matter: X refuses
  // an image that reaches outside the root window, and Xlib's default error handler then ends the
  // process.
  for (int x = int(box.minX()) + 2; x < int(box.maxX()) && x < 1280 && !dark; x += 6)
    for (int y = std::max(0, int(box.minY())) + 2; y < int(box.maxY()) && y < 800 && !dark; y += 6)
      dark = below.pixel(x, y) == 0;
  // Written before the expectation, so a failed run leaves its picture too.
  below.screenshot(artifact("drop-in-flight.png"));
  EXPECT_TRUE(dark) << "no capsule on screen in flight";

  // A click beside the capsule, inside the drop's panel, reaches the window below.
  XTestFakeMotionEvent(below.dpy, -1, int(box.maxX()) - 20, int(box.maxY()) - 20, CurrentTime);
  XTestFakeButtonEvent(below.dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(below.dpy, 1, False, CurrentTime);
  XSync(below.dpy, False);
  // The loop must keep running while the click is awaited, and the click arrives on the other
  // connection, so the condition itself drains that one.
  ASSERT_TRUE(loop.runUntil([&] {
    below.drain();
    return below.clicks > 0;
  }, 5s));

  ASSERT_TRUE(loop.runUntil([&] { return !drop->playing(); }, 5s));
  EXPECT_EQ(landed, 1);
  EXPECT_FALSE(CodeDropLoose::shared().origin);
  // Reduce motion: nothing plays, nothing is called.
  auto still = std::make_shared<CodeDropPanel>(
      loop, CodeDropPanel::Seams{[&] { return &(*display)->windows(); }, [] { return std::optional(platform::Rect(0, 0, 1280, 800)); },
                                 [] { return true; }});
  // The counters carry on from the first flight, so launched staying at 1 means no new call. The
  // 50 ms of loop time would let a delayed one show.
  EXPECT_FALSE(still->play("493027", CodeDropOrigin::pick(1), field, [&] { ++launched; }, [&] { ++landed; }));
  loop.runUntil([] { return false; }, 50ms);
  EXPECT_EQ(launched, 1);
}

}  // namespace
}  // namespace halvo
