// The code drop: its path and looks as numbers, and on a real X server its capsule
// shown above the windows on a panel that lets every click through.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "codes/screens/CodeDropPanel.hpp"
#include "codes/screens/CodeOfferFaces.hpp"
#include "platform/Clock.hpp"
#include "platform/Panel.hpp"
#include "platform/x11/X11Display.hpp"
#include "platform/tests/XvfbDesktop.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/tests/ScreenPng.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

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

// The drop's space runs y down from the screen's top; the panel and the field are in the
// program's y-up space, on any screen of the desktop.
TEST(CodeDropMotion, ThePanelStandsOverTheNotchAndTheField) {
  struct Case {
    platform::Rect screen, field;
  };
  for (const auto& c : {Case{{0, 0, 1280, 800}, {560, 100, 180, 36}}, Case{{0, 800, 1440, 900}, {100, 1500, 200, 30}},
                        Case{{-1920, 0, 1920, 1080}, {-300, 900, 100, 20}}}) {
    const auto placed = codeDropPlacement("493027", CodeDropOrigin::peek("a"), c.field, c.screen);
    const auto& f = placed.frame;
    const auto& m = placed.motion;
    // The capsule starts where the peek's digits stand, 58 points under the screen's top.
    EXPECT_NEAR(f.maxY() - m.start.y, c.screen.maxY() - 58, 1e-9);
    EXPECT_NEAR(f.minX() + m.start.x, c.screen.midX() + codeDropDigitsCentre(CodeDropOrigin::peek("a"), "493027").x, 1e-9);
    // It ends 52 points above the field's centre.
    EXPECT_NEAR(f.minX() + m.target.x, c.field.midX(), 1e-9);
    EXPECT_NEAR(f.maxY() - m.target.y, c.field.midY() + 52, 1e-9);
    // The panel holds the whole path with room to spare, the landing's sink included.
    EXPECT_GE(m.start.y, 220);
    EXPECT_LE(m.target.y + 16 + 220, f.size.height + 1e-9);
  }
}

// The drop seen through its frames: frames come by hand, the panel is an in-memory one.
struct DropFrames {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  ManualFrameDriver* driver = nullptr;
  std::vector<std::string> said;
  std::shared_ptr<CodeDropLoose> loose = std::make_shared<CodeDropLoose>();
  std::shared_ptr<CodeDropPanel> drop = std::make_shared<CodeDropPanel>(
      loop, loose, CodeDropPanel::Seams{[this] { return &windows; }, [] { return std::optional(platform::Rect(0, 0, 1280, 800)); },
                                 [] { return false; },
                                 [this] {
                                   auto made = std::make_unique<ManualFrameDriver>();
                                   made->nowValue = 50;
                                   driver = made.get();
                                   return std::unique_ptr<FrameDriver>(std::move(made));
                                 },
                                 nullptr});
  bool play(const std::string& name) {
    return drop->play("493027", CodeDropOrigin::peek("a"), {560, 100, 180, 36}, [this, name] { said.push_back(name + " launch"); },
                      [this, name] { said.push_back(name + " land"); });
  }
  // One frame `seconds` after the drop began, then the main loop's queued work.
  void frameAt(double seconds) {
    driver->nowValue = 50 + seconds;
    driver->deliver();
    said.push_back(drop->playing() ? "playing" : "stopped");
    loop.runUntilIdle();
    said.push_back(drop->playing() ? "playing" : "stopped");
  }
};

// The drop runs on its own frames at the full rate: it launches on its first frame, lands
// at 0.64 s and ends itself at 0.75 s, on the main loop after that frame; a late first
// frame does all three, in that order.
TEST(CodeDropPanel, FramesLaunchLandAndEndTheDrop) {
  using V = std::vector<std::string>;
  const struct {
    const char* name;
    std::vector<double> frames;
    V said;
  } cases[] = {
      {"on time", {0, 0.3, 0.639, 0.64, 0.749, 0.75},
       V{"d launch", "playing", "playing", "playing", "playing", "playing", "playing", "d land", "playing", "playing", "playing",
         "playing", "playing", "stopped"}},
      {"a late first frame", {0.9}, V{"d launch", "d land", "playing", "stopped"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DropFrames f;
    ASSERT_TRUE(f.play("d"));
    ASSERT_NE(f.driver, nullptr);
    EXPECT_TRUE(f.driver->isRunning());
    EXPECT_EQ(f.driver->rate(), FrameRate::full);
    EXPECT_TRUE(f.said.empty()) << "nothing before the first frame";
    for (double t : c.frames) {
      f.frameAt(t);
      if (f.drop->model()) {
        EXPECT_NEAR(f.drop->model()->elapsed.peek(), t, 1e-9);
      }
    }
    EXPECT_EQ(f.said, c.said);
    EXPECT_FALSE(f.loose->origin.peek());
  }
}

// A drop played over another ends the first at once: the first's frames stop, its landing
// never comes, and its deferred end leaves the new drop playing.
TEST(CodeDropPanel, ASecondDropStopsTheFirst) {
  DropFrames f;
  ASSERT_TRUE(f.play("first"));
  const auto* first = f.driver;
  f.driver->nowValue = 50.8;
  f.driver->deliver();  // launches, lands and asks for its end, not yet run
  ASSERT_TRUE(f.play("second"));
  EXPECT_NE(f.driver, first) << "each drop has frames of its own";
  f.loop.runUntilIdle();
  EXPECT_TRUE(f.drop->playing()) << "the first drop's end is its own";
  f.frameAt(0.1);
  EXPECT_EQ(f.said, (std::vector<std::string>{"first launch", "first land", "second launch", "playing", "playing"}));
  f.drop->stop();
  EXPECT_FALSE(f.drop->playing());
  f.drop->stop();  // idle: nothing changes
  EXPECT_FALSE(f.loose->origin.peek());
}

// A callback may stop the drop or play the next one from inside the frame that calls it.
TEST(CodeDropPanel, ACallbackMayStopOrReplayTheDrop) {
  for (const bool replay : {false, true}) {
    SCOPED_TRACE(replay ? "replay" : "stop");
    DropFrames f;
    bool ended = false;
    ASSERT_TRUE(f.drop->play("493027", CodeDropOrigin::pick(0), {560, 100, 180, 36}, [] {}, [&] {
      ended = true;
      if (replay)
        (void)f.play("next");
      else
        f.drop->stop();
    }));
    f.driver->nowValue = 51;
    f.driver->deliver();
    EXPECT_TRUE(ended);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.drop->playing(), replay);
    if (replay) {
      f.frameAt(0.1);
      EXPECT_EQ(f.said, (std::vector<std::string>{"next launch", "playing", "playing"}));
    }
  }
}

// The chip comes up over the peek's digits, which stand at the stack's leading edge, 208
// points left of the centre, however long the caption under them.
TEST(CodeDropMotion, APeekDropStartsOverTheDigitsWhateverTheCaption) {
  for (const char* caption : {"a", "anna.longname@example.com \u00B7 accounts.example.com in Chromium"}) {
    SCOPED_TRACE(caption);
    const auto at = codeDropDigitsCentre(CodeDropOrigin::peek(caption), "493027");
    EXPECT_NEAR(at.x, CodeType::bubbleDigits.width("493\u2009027") / 2 - 208, 1e-9);
    EXPECT_NEAR(at.y, 58, 1e-9);
  }
}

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
    XSync(dpy, False);
    return true;
  }
  void drain() {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      clicks += ev.type == ButtonPress;
    }
  }
  // The topmost black pixel on the screen, searched every `step` pixels; none: y = -1.
  int firstDarkRow(int step) {
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, 1280, 800, AllPlanes, ZPixmap);
    if (!img) return -1;
    int found = -1;
    for (int y = 0; y < 800 && found < 0; y += step)
      for (int x = 0; x < 1280; x += step)
        if ((XGetPixel(img, x, y) & 0xFFFFFF) == 0) {
          found = y;
          break;
        }
    XDestroyImage(img);
    return found;
  }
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
  platform::RunLoop loop;
  test::XvfbDesktop xvfb;
  if (xvfb.missing) GTEST_SKIP() << test::XvfbDesktop::kMissingSentence;
  ASSERT_TRUE(xvfb.open(loop));
  WindowBelow below;
  ASSERT_TRUE(below.open(xvfb.server.display));
  auto loose = std::make_shared<CodeDropLoose>();
  auto drop = std::make_shared<CodeDropPanel>(
      loop, loose, CodeDropPanel::Seams{[&] { return &xvfb->windows(); }, [] { return std::optional(platform::Rect(0, 0, 1280, 800)); },
                                 [] { return false; }, nullptr, nullptr});
  int launched = 0, landed = 0;
  // Low on the screen: the program's y runs up, so the field is 682 pixels down.
  const platform::Rect field(560, 100, 180, 36);
  ASSERT_TRUE(drop->play("493027", CodeDropOrigin::peek("anna@example.com \u00B7 example.com in Chromium"), field,
                         [&] { ++launched; }, [&] { ++landed; }));
  EXPECT_EQ(loose->origin.peek(), CodeDropOrigin::peek("anna@example.com \u00B7 example.com in Chromium"));
  ASSERT_TRUE(drop->frame());
  const auto box = *drop->frame();
  const int boxTop = int(800 - box.maxY()), boxBottom = int(800 - box.minY());
  // In flight the dark capsule stands over the white window, falling out of the notch.
  loop.runUntil([] { return false; }, 150ms);
  EXPECT_EQ(launched, 1);
  const int early = below.firstDarkRow(3);
  below.screenshot(artifact("drop-in-flight.png"));
  ASSERT_GE(early, 0) << "no capsule on screen in flight";
  EXPECT_LT(early, 400) << "early in its flight the capsule should be near the notch, not near the field";
  EXPECT_GE(early, boxTop);
  loop.runUntil([] { return false; }, 450ms);
  const int late = below.firstDarkRow(3);
  below.screenshot(artifact("drop-landing.png"));
  if (late >= 0) {
    EXPECT_GT(late, early) << "the capsule flies down toward the field";
  }

  // A click beside the capsule, inside the drop's panel, reaches the window below.
  XTestFakeMotionEvent(below.dpy, -1, int(box.maxX()) - 20, std::min(boxBottom, 800) - 20, CurrentTime);
  XTestFakeButtonEvent(below.dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(below.dpy, 1, False, CurrentTime);
  XSync(below.dpy, False);
  ASSERT_TRUE(loop.runUntil([&] {
    below.drain();
    return below.clicks > 0;
  }, 5s));

  ASSERT_TRUE(loop.runUntil([&] { return !drop->playing(); }, 5s));
  EXPECT_EQ(landed, 1);
  EXPECT_FALSE(loose->origin.peek());
  // Reduce motion: nothing plays, nothing is called.
  auto still = std::make_shared<CodeDropPanel>(
      loop, loose, CodeDropPanel::Seams{[&] { return &xvfb->windows(); }, [] { return std::optional(platform::Rect(0, 0, 1280, 800)); },
                                 [] { return true; }, nullptr, nullptr});
  EXPECT_FALSE(still->play("493027", CodeDropOrigin::pick(1), field, [&] { ++launched; }, [&] { ++landed; }));
  loop.runUntil([] { return false; }, 50ms);
  EXPECT_EQ(launched, 1);
}

}  // namespace
}  // namespace halvo
