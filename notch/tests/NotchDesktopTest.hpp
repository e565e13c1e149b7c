#pragma once
// The fixture the notch's end-to-end tests share: the program's notches placed on the
// test's Xvfb as the program wires them, another program's window below them, and that
// program's client to drive the pointer and read the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "notch/DesktopNotchServices.hpp"
#include "notch/WindowManager.hpp"
#include "notch/tests/OtherClient.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/x11/X11Display.hpp"

namespace halvo::test {

class NotchDesktopTest : public ::testing::Test {
 protected:
  struct WindowBelow {
    int x, y;
    unsigned width, height;
    unsigned long colour;
  };

  // `beforeProgram` runs on the other client before the program connects (a work area, say).
  // Fatal failures stop the test: callers check HasFatalFailure() after it.
  void startDesktop(const std::string& display, WindowBelow window, const std::function<void()>& beforeProgram = {}) {
    platform::Log::setStderr(false);
    loop = std::make_unique<platform::RunLoop>();
    ASSERT_TRUE(client.open(display, *loop));
    other = client.display;
    client.syncProgram = [this] { x->flush(); };
    if (beforeProgram) beforeProgram();
    auto opened = platform::X11Display::open(*loop, {display, {}, false});
    ASSERT_TRUE(opened) << opened.error().sentence();
    x = std::move(*opened);
    below = XCreateSimpleWindow(other, DefaultRootWindow(other), window.x, window.y, window.width, window.height, 0,
                                0, window.colour);
    XSelectInput(other, below, ButtonPressMask | ExposureMask);
    XMapWindow(other, below);
    XSync(other, False);
    ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == Expose && e.xexpose.window == below; }));
    // As the program wires its notches: hover, lean and clicks follow the desktop's pointer.
    // The welcome was answered on an earlier launch.
    defaults->set("hasLaunchedBefore", true);
    auto services = desktopNotchServices(*x, *defaults, std::make_shared<HomeGridStore>(),
                                         std::make_shared<ModeStore>(*defaults));
    wm = WindowManager::make(*loop, x->screens(), services);
    wm->placeControllers();
    ASSERT_EQ(wm->controllers().size(), 1u);
  }

  // `beforeClientCloses` undoes what `beforeProgram` set on the server.
  void stopDesktop(const std::function<void()>& beforeClientCloses = {}) {
    wm.reset();
    x.reset();
    if (other && beforeClientCloses) beforeClientCloses();
    client.close();
    other = nullptr;
    loop.reset();
    platform::Log::setStderr(true);
  }

  bool pump(const std::function<bool()>& done, std::chrono::milliseconds cap = std::chrono::seconds(15)) {
    return client.pump(done, cap);
  }
  bool screenShows(const std::function<bool()>& shows) { return client.screenShows(shows); }
  Window windowAt(int px, int py) { return client.windowAt(px, py); }
  bool otherGets(const std::function<bool(XEvent&)>& match) { return client.gets(match); }
  void drainOther() { client.drain(); }
  // Lets the loop run for a while of real time (frames, renders).
  void settle(std::chrono::milliseconds d) { client.settle(d); }
  void moveTo(int px, int py) { client.moveTo(px, py); }
  void clickAt(int px, int py) { client.clickAt(px, py); }
  unsigned pixelAt(int px, int py) { return client.pixelAt(px, py); }
  NotchController& controller() { return *wm->controllers()[0]; }

  std::unique_ptr<platform::RunLoop> loop;
  std::unique_ptr<platform::X11Display> x;
  OtherClient client;
  Display* other = nullptr;
  Window below = 0;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<WindowManager> wm;
};

}  // namespace halvo::test
