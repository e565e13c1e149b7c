// A notch's toast window on a private Xvfb whose work area leaves a strip at the bottom
// (as a dock would): a toast shows centred on the work area's bottom, an offer's Undo
// takes a click while a click beside the pill reaches the window below, and the window
// goes 0.45 s after the last pill. Each state is written as a PNG screenshot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <X11/Xatom.h>

#include "kit/style/HalvoType.hpp"
#include "kit/toasts/ToastCenter.hpp"
#include "notch/DesktopNotchServices.hpp"
#include "notch/WindowManager.hpp"
#include "notch/tests/NotchDesktopTest.hpp"
#include "platform/Log.hpp"
#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/XvfbServer.hpp"
#include "platform/x11/X11Display.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

test::Xvfb* server = nullptr;
test::SuiteXvfb suite;

// The work area leaves 60 pixels free at the bottom of the 1280 × 800 screen.
constexpr int screenWidth = 1280, screenHeight = 800, dockHeight = 60;

class ToastEndToEnd : public test::NotchDesktopTest {
 protected:
  static void SetUpTestSuite() { server = suite.start("the toast window cannot be shown end to end"); }
  static void TearDownTestSuite() {
    suite.stop();
    server = nullptr;
  }

  void SetUp() override {
    if (!server) GTEST_SKIP() << suite.skipReason;
    startDesktop(server->display, {0, 100, 1270, 700, 0x3C6E9A}, [this] {
      long area[4] = {0, 0, screenWidth, screenHeight - dockHeight};
      XChangeProperty(other, DefaultRootWindow(other), XInternAtom(other, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
      XSync(other, False);
    });
  }

  void TearDown() override {
    stopDesktop([this] { XDeleteProperty(other, DefaultRootWindow(other), XInternAtom(other, "_NET_WORKAREA", False)); });
  }

  void screenshot(const std::string& name) { client.screenshot("toast-" + name + ".png", screenWidth, 560, 240); }
  static int grey(unsigned rgb) { return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF); }
  platform::Panel& toastPanel() { return *controller().toastWindow()->panel(); }
};

TEST_F(ToastEndToEnd, ToastAndOfferShowAtTheWorkAreasBottomAndLetClicksBesideThrough) {
  settle(200ms);
  screenshot("none");
  const unsigned ground = pixelAt(640, 699);
  controller().toasts().center->say("Copied to the clipboard");
  ASSERT_TRUE(pump([&] { return toastPanel().isVisible(); }));
  // The pill rests 26 points above the panel's bottom: its middle at y = 740 − 26 − 15.
  const int pillMid = screenHeight - dockHeight - 26 - 15;
  EXPECT_TRUE(screenShows([&] { return grey(pixelAt(640, pillMid - 11)) < grey(ground) - 60; }))
      << std::hex << pixelAt(640, pillMid - 11);
  settle(600ms);
  screenshot("toast");
  // Centred on the work area's bottom edge: 582 × 100 from (349, 640) in X pixels.
  EXPECT_EQ(toastPanel().frame(), (platform::Rect{349, dockHeight, 582, 100}));
  EXPECT_EQ(pixelAt(640, screenHeight - dockHeight - 10), ground);  // below the pill: the window shows

  int undone = 0;
  const auto offered = std::chrono::steady_clock::now();
  controller().toasts().undo->offer("Widget removed", "Undo", [&] { ++undone; });
  ASSERT_TRUE(pump([&] { return controller().toastWindow()->pill().has_value(); }));
  settle(600ms);
  screenshot("offer");
  const auto pill = *controller().toastWindow()->pill();
  const int panelLeft = 349, panelTop = screenHeight - dockHeight - 100;
  // Beside the pill, inside the panel: the window below gets the click.
  ASSERT_TRUE(screenShows([&] { return windowAt(panelLeft + static_cast<int>(pill.minX()) - 20, pillMid) == below; }))
      << "the toast's panel takes the clicks beside its pill";
  drainOther();
  clickAt(panelLeft + static_cast<int>(pill.minX()) - 20, pillMid);
  EXPECT_TRUE(otherGets([&](XEvent& e) { return e.type == ButtonPress && e.xbutton.window == below; }));
  EXPECT_EQ(undone, 0);
  // On Undo: the program takes it and runs the undo once.
  const double undoWidth = HalvoType::toastTitle.width("Undo");
  const int undoX = panelLeft + static_cast<int>(pill.maxX() - 14 - undoWidth / 2);
  const int undoY = panelTop + static_cast<int>(100 - pill.midY());
  ASSERT_TRUE(screenShows([&] { return windowAt(undoX, undoY) != below; })) << "the pill takes no clicks";
  drainOther();
  const auto undoing = std::chrono::steady_clock::now();  // before the undo, however late it runs
  clickAt(undoX, undoY);
  ASSERT_TRUE(pump([&] { return undone == 1; }));
  clickAt(undoX, undoY);  // the offer is gone: nothing runs twice
  // It fades for about half a second after the undo, and is gone before the offer would
  // have run out by itself (a loaded machine runs the fade late, never early).
  ASSERT_TRUE(pump([&] { return !toastPanel().isVisible(); }));
  const auto hidden = std::chrono::steady_clock::now();
  EXPECT_GE(std::chrono::duration<double>(hidden - undoing).count(), 0.44);
  EXPECT_LT(std::chrono::duration<double>(hidden - offered).count(), UndoOffer::lasts);
  EXPECT_TRUE(screenShows([&] { return pixelAt(640, pillMid - 11) == ground; }));
  screenshot("gone");
  EXPECT_EQ(undone, 1);
}

}  // namespace
}  // namespace halvo
