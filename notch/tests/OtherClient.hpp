#pragma once
// Another X client on the test's server, as a user's other programs: it watches its
// own events from the test's loop, drives the pointer with XTest, reads the screen's
// pixels and writes screenshots under $HALVO_ARTIFACT_DIR/screenshots.
#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "platform/RunLoop.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::test {

struct OtherClient {
  Display* display = nullptr;
  platform::RunLoop* loop = nullptr;
  platform::FdWatch watch;
  // Makes the server take all the program under test sent (its shapes, input regions,
  // frames) before this client acts or looks: the two connections are not ordered
  // against each other, and a loaded server may read the program's late.
  std::function<void()> syncProgram;

  bool open(const std::string& name, platform::RunLoop& l) {
    display = XOpenDisplay(name.c_str());
    loop = &l;
    if (!display) return false;
    watch = loop->watch(ConnectionNumber(display), platform::FdEvent::readable,
                        [this](unsigned) { XEventsQueued(display, QueuedAfterReading); });
    return true;
  }
  // Before the loop goes.
  void close() {
    watch.reset();
    if (display) XCloseDisplay(display);
    display = nullptr;
  }
  // A loaded machine runs the loop late: the waits are generous and end when done holds.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds cap = std::chrono::seconds(15)) {
    return loop->runUntil(done, cap);
  }
  bool gets(const std::function<bool(XEvent&)>& match) {
    return pump([&] {
      while (XPending(display)) {
        XEvent ev;
        XNextEvent(display, &ev);
        if (match(ev)) return true;
      }
      return false;
    });
  }
  void drain() {
    XSync(display, False);
    while (XPending(display)) {
      XEvent ev;
      XNextEvent(display, &ev);
    }
  }
  // Lets the loop run for a while of real time (frames, renders).
  void settle(std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    pump([&] { return std::chrono::steady_clock::now() >= until; }, d + std::chrono::seconds(1));
    XSync(display, False);
  }
  void moveTo(int x, int y) {
    if (syncProgram) syncProgram();
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
  }
  void clickAt(int x, int y) {
    moveTo(x, y);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
  }
  // Runs the loop until the screen shows what `shows` reads from it (frames land late
  // on a loaded machine).
  bool screenShows(const std::function<bool()>& shows, std::chrono::milliseconds cap = std::chrono::seconds(15)) {
    const auto until = std::chrono::steady_clock::now() + cap;
    for (;;) {
      if (syncProgram) syncProgram();
      if (shows()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      settle(std::chrono::milliseconds(20));
    }
  }
  // The window a click at (x, y) reaches, as the server picks it (input regions count):
  // the pointer goes there first.
  Window windowAt(int x, int y) {
    moveTo(x, y);
    Window root = None, child = None;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return child;
  }
  unsigned pixelAt(int x, int y) {
    XImage* img = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned v = static_cast<unsigned>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
    return v;
  }
  // The band of the screen from `top`, `height` pixels high and `width` wide, as a PNG.
  void screenshot(const std::string& file, int width, int top, int height) {
    XImage* img = XGetImage(display, DefaultRootWindow(display), 0, top, width, height, AllPlanes, ZPixmap);
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(img->data),
                                                            CAIRO_FORMAT_RGB24, width, height, img->bytes_per_line);
    const auto folder = halvo::platform::testing::artifactFolder("screenshots");
    cairo_surface_write_to_png(s, (folder / file).c_str());
    cairo_surface_destroy(s);
    XDestroyImage(img);
  }
};

}  // namespace halvo::test
