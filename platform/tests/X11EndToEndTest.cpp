// Runs the X11 backends against an Xvfb of their own, driven with XTest, checked by
// reading pixels back and by a second client that stands for another program.
#include <gtest/gtest.h>
// gtest first: Xlib's None and Bool macros would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Clock.hpp"
#include "platform/FileURL.hpp"
#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/tests/TempDir.hpp"
#include "platform/tests/XvfbServer.hpp"
#include "platform/x11/SelectionRead.hpp"
#include "platform/x11/X11Display.hpp"

extern char** environ;

using namespace halvo::platform;
using namespace std::chrono_literals;

namespace {

using halvo::test::Xvfb;
using halvo::test::pixelAt;

Xvfb* server = nullptr;
halvo::test::SuiteXvfb suite;

// A frame of one colour, premultiplied ARGB.
struct Frame {
  int w, h;
  std::vector<std::uint32_t> px;
  Frame(int w_, int h_, std::uint32_t c) : w(w_), h(h_), px(std::size_t(w_) * h_, c) {}
  PixelImage image() const { return {w, h, w * 4, reinterpret_cast<const std::uint8_t*>(px.data())}; }
};

}  // namespace

class X11EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = suite.start("the X11 end-to-end tests cannot run"); }
  static void TearDownTestSuite() {
    suite.stop();
    server = nullptr;
  }

  void SetUp() override {
    if (!server) GTEST_SKIP() << suite.skipReason;
    Log::setStderr(false);
    loop = std::make_unique<RunLoop>();
    auto opened = X11Display::open(*loop, {server->display, {}, false});
    ASSERT_TRUE(opened) << opened.error().sentence();
    x = std::move(*opened);
    other = XOpenDisplay(server->display.c_str());
    ASSERT_TRUE(other);
    otherWatch = loop->watch(ConnectionNumber(other), FdEvent::readable,
                             [this](unsigned) { XEventsQueued(other, QueuedAfterReading); });
  }

  void TearDown() override {
    otherWatch.reset();
    x.reset();
    if (other) XCloseDisplay(other);
    loop.reset();
    Log::setStderr(true);
  }

  bool pump(const std::function<bool()>& done, std::chrono::milliseconds cap = 5s) {
    return loop->runUntil(done, cap);
  }

  // Waits for an event of the other client's that `match` accepts.
  bool otherGets(const std::function<bool(XEvent&)>& match, XEvent* out = nullptr) {
    return pump([&] {
      while (XPending(other)) {
        XEvent ev;
        XNextEvent(other, &ev);
        if (match(ev)) {
          if (out) *out = ev;
          return true;
        }
      }
      return false;
    });
  }

  // A screen pixel once the server has everything we sent (the two connections are not
  // ordered against each other).
  unsigned long pixel(int px, int py) {
    x->flush();
    return pixelAt(other, px, py);
  }

  void clickAt(int rx, int ry) {
    XTestFakeMotionEvent(other, -1, rx, ry, CurrentTime);
    XTestFakeButtonEvent(other, 1, True, CurrentTime);
    XTestFakeButtonEvent(other, 1, False, CurrentTime);
    XSync(other, False);
  }

  std::unique_ptr<RunLoop> loop;
  std::unique_ptr<X11Display> x;
  Display* other = nullptr;
  FdWatch otherWatch;
};

TEST_F(X11EndToEnd, ScreensFollowMonitorChangesInUpwardCoordinates) {
  auto before = x->screens().screens();
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].frame, (Rect{0, 0, 1280, 800}));

  int major = 0, minor = 0;
  XRRQueryVersion(other, &major, &minor);
  if (major * 100 + minor < 105) GTEST_SKIP() << "this Xvfb has no RandR monitors";
  int changes = 0;
  auto sub = x->screens().changed().connect([&] { ++changes; });
  Window root = DefaultRootWindow(other);
  // The right one takes the real output, so the server's own monitor for it goes away.
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(other, root);
  ASSERT_TRUE(res && res->noutput > 0);
  RROutput output = res->outputs[0];
  XRRFreeScreenResources(res);
  auto monitor = [&](const char* name, int left, int width, bool primary) {
    XRRMonitorInfo* m = XRRAllocateMonitor(other, primary ? 1 : 0);
    if (primary) m->outputs[0] = output;
    m->name = XInternAtom(other, name, False);
    m->primary = primary;
    m->x = left;
    m->y = 0;
    m->width = width;
    m->height = left ? 600 : 800;
    m->mwidth = width / 4;
    m->mheight = 200;
    XRRSetMonitor(other, root, m);
    XRRFreeMonitors(m);
  };
  auto removeMonitors = [this, root] {
    XRRDeleteMonitor(other, root, XInternAtom(other, "LEFT", False));
    XRRDeleteMonitor(other, root, XInternAtom(other, "RIGHT", False));
    XSync(other, False);
  };
  struct Guard {  // later tests expect the plain screen even when this one fails
    std::function<void()> undo;
    ~Guard() {
      if (undo) undo();
    }
  } guard{removeMonitors};
  monitor("LEFT", 0, 640, false);
  monitor("RIGHT", 640, 640, true);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return x->screens().screens().size() == 2; }));
  auto two = x->screens().screens();
  EXPECT_GE(changes, 1);
  // The primary monitor is the main screen; y grows upward from its bottom edge.
  EXPECT_EQ(two[1].outputName, "LEFT");
  EXPECT_EQ(two[0].frame, (Rect{0, 0, 640, 600}));
  EXPECT_EQ(two[1].frame, (Rect{-640, -200, 640, 800}));
  EXPECT_NE(two[0].id, two[1].id);
  EXPECT_GT(two[0].refreshRate, 1);

  guard.undo = nullptr;
  removeMonitors();
  // The two monitors go one at a time: wait for the plain screen, not for RIGHT alone,
  // or the next test places its panel on a 600-high screen, off the real one.
  ASSERT_TRUE(pump([&] {
    const auto now = x->screens().screens();
    return now.size() == 1 && now[0].frame == (Rect{0, 0, 1280, 800});
  }));
}

TEST_F(X11EndToEnd, PanelTakesClicksOnlyInsideItsInputRegion) {
  // The other program's window lies below, where the panel will be.
  Window below = XCreateSimpleWindow(other, DefaultRootWindow(other), 100, 100, 200, 100, 0, 0, 0x00FF00);
  XSelectInput(other, below, ButtonPressMask | ExposureMask);
  XMapWindow(other, below);
  XSync(other, False);
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == Expose && e.xexpose.window == below; }));

  // X (100,100) is y-up 800 - 100 - 100 = 600.
  auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
  Frame blue(200, 100, 0xFF0000FF), red(200, 100, 0xFFFF0000);
  const Frame* showing = &blue;
  int exposes = 0;
  panel->onExpose = [&] {
    ++exposes;
    panel->present(showing->image(), {});
  };
  std::vector<PointerEvent> events;
  panel->onPointer = [&](const PointerEvent& e) {
    events.push_back(e);
    if (e.phase == PointerPhase::down) {
      showing = &red;
      Rect damage{0, 0, 200, 100};
      panel->present(showing->image(), std::span(&damage, 1));
    }
  };
  std::vector<GlobalPointerEvent> global;
  auto sub = x->pointer().events().connect([&](const GlobalPointerEvent& e) { global.push_back(e); });
  panel->setInputRegion({Rect{0, 0, 100, 100}});
  panel->orderFront();
  ASSERT_TRUE(pump([&] { return exposes > 0; }));
  XSync(other, False);
  EXPECT_EQ(pixel(150, 150), 0x0000FFu);

  // Outside the input region: the click reaches the window below, the panel sees none.
  clickAt(250, 150);
  XEvent ev;
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == ButtonPress && e.xbutton.window == below; }, &ev));
  EXPECT_EQ(ev.xbutton.x, 150);
  pump([&] { return !global.empty() && global.back().kind == GlobalPointerEvent::Kind::up; });
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](auto& e) { return e.phase == PointerPhase::down; }));

  // Inside it: the panel gets the press, redraws, and the pixels show it.
  clickAt(150, 150);
  ASSERT_TRUE(pump([&] {
    return std::any_of(events.begin(), events.end(), [](auto& e) { return e.phase == PointerPhase::up; });
  }));
  auto down = std::find_if(events.begin(), events.end(), [](auto& e) { return e.phase == PointerPhase::down; });
  ASSERT_NE(down, events.end());
  EXPECT_EQ(down->location, (Point{50, 50}));
  EXPECT_EQ(down->screenLocation, (Point{150, 650}));
  EXPECT_EQ(down->clickCount, 1);
  XSync(other, False);
  EXPECT_EQ(pixel(150, 150), 0xFF0000u);
  // A second press at once is a double click.
  clickAt(150, 150);
  ASSERT_TRUE(pump([&] {
    return std::count_if(events.begin(), events.end(), [](auto& e) { return e.phase == PointerPhase::down; }) == 2;
  }));
  auto last = std::find_if(events.rbegin(), events.rend(), [](auto& e) { return e.phase == PointerPhase::down; });
  EXPECT_EQ(last->clickCount, 2);

  // The global monitor saw the presses, in upward coordinates.
  auto press = std::find_if(global.begin(), global.end(), [](auto& e) { return e.kind == GlobalPointerEvent::Kind::down; });
  ASSERT_NE(press, global.end());
  EXPECT_EQ(press->location, (Point{250, 650}));

  // Ignoring the mouse lets even the island's clicks through.
  panel->setIgnoresMouseEvents(true);
  x->flush();
  clickAt(150, 150);
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == ButtonPress && e.xbutton.window == below; }, &ev));
  EXPECT_EQ(ev.xbutton.x, 50);

  panel->orderOut();
  XDestroyWindow(other, below);
  XSync(other, False);
}

// A click on the panel read only after the pointer has moved on (a busy loop) is told by
// the pointer monitor where it was: a press on the panel is not taken for one elsewhere.
TEST_F(X11EndToEnd, APressOnThePanelIsToldWhereItWasAfterThePointerMovedOn) {
  auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
  Frame blue(200, 100, 0xFF0000FF);
  int exposes = 0, presses = 0;
  panel->onExpose = [&] {
    ++exposes;
    panel->present(blue.image(), {});
  };
  panel->onPointer = [&](const PointerEvent& e) { presses += e.phase == PointerPhase::down; };
  std::vector<GlobalPointerEvent> buttons;
  auto sub = x->pointer().events().connect([&](const GlobalPointerEvent& e) {
    if (e.kind == GlobalPointerEvent::Kind::down || e.kind == GlobalPointerEvent::Kind::up) buttons.push_back(e);
  });
  panel->orderFront();
  ASSERT_TRUE(pump([&] { return exposes > 0; }));
  x->flush();
  XSync(other, False);
  // The click and the move away reach the server before this program reads any of them.
  clickAt(150, 150);
  XTestFakeMotionEvent(other, -1, 640, 500, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return buttons.size() >= 2 && presses == 1; }));
  for (const auto& e : buttons)
    EXPECT_EQ(e.location, (Point{150, 650})) << (e.kind == GlobalPointerEvent::Kind::down ? "press" : "release");
  EXPECT_EQ(x->pointer().location(), (Point{640, 300}));
  panel->orderOut();
}

// A warp by another program (xdotool, remote-control tools) makes no raw motion; the
// pointer monitor still tells it as a move, where it landed, once.
TEST_F(X11EndToEnd, PointerWarpedByAnotherProgramIsToldAsAMove) {
  // A window of the other program that follows motion itself, as every toolkit's does,
  // so no motion event of the warp would ever reach the root.
  Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1270, 800, 0, 0, 0xFFFFFF);
  XSelectInput(other, w, PointerMotionMask | ExposureMask);
  XMapWindow(other, w);
  XSync(other, False);
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == Expose && e.xexpose.window == w; }));
  std::vector<GlobalPointerEvent> moves;
  auto sub = x->pointer().events().connect([&](const GlobalPointerEvent& e) {
    if (e.kind == GlobalPointerEvent::Kind::moved) moves.push_back(e);
  });
  struct Case {
    int x, y;
  } cases[] = {{640, 10}, {200, 300}};
  for (const auto& c : cases) {
    moves.clear();
    XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, c.x, c.y);
    XSync(other, False);
    ASSERT_TRUE(pump([&] { return !moves.empty(); })) << c.x << "," << c.y;
    EXPECT_EQ(moves.back().location, (Point{double(c.x), double(800 - c.y)}));
    pump([] { return false; }, 100ms);
    EXPECT_EQ(moves.size(), 1u) << "one warp is one move";
  }
  // A real move is told once, not again by the warp follower.
  moves.clear();
  XTestFakeMotionEvent(other, -1, 700, 400, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return !moves.empty(); }));
  pump([] { return false; }, 100ms);
  EXPECT_EQ(moves.size(), 1u);
  XDestroyWindow(other, w);
  XSync(other, False);
}

// Asking where the pointer is waits for the server's answer and may read events off the
// connection meanwhile; they still reach their window.
TEST_F(X11EndToEnd, EventsReadWhileAskingForThePointerAreStillDelivered) {
  auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
  int exposes = 0, presses = 0;
  Frame blue(200, 100, 0xFF0000FF);
  panel->onExpose = [&] {
    ++exposes;
    panel->present(blue.image(), {});
  };
  panel->onPointer = [&](const PointerEvent& e) { presses += e.phase == PointerPhase::down; };
  panel->orderFront();
  ASSERT_TRUE(pump([&] { return exposes > 0; }));
  // The server has the map, the shape and the event selections before the click: the two
  // connections are not ordered against each other, and a loaded server may read them late.
  x->flush();
  clickAt(150, 150);
  (void)x->pointer().location();  // reads the click's events while it waits
  EXPECT_TRUE(pump([&] { return presses == 1; }));
  panel->orderOut();
}

TEST_F(X11EndToEnd, PanelWithoutCompositorShowsOnlyItsDrawnPixels) {
  ASSERT_FALSE(x->compositing());
  Window below = XCreateSimpleWindow(other, DefaultRootWindow(other), 100, 100, 200, 100, 0, 0, 0x00FF00);
  XSelectInput(other, below, ExposureMask);
  XMapWindow(other, below);
  XSync(other, False);
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == Expose && e.xexpose.window == below; }));

  auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
  EXPECT_FALSE(panel->transparent());
  Frame half(200, 100, 0);  // left half drawn, right half clear
  for (int y = 0; y < 100; ++y)
    for (int xx = 0; xx < 100; ++xx) half.px[std::size_t(y) * 200 + xx] = 0xFFFF0000;
  int exposes = 0;
  panel->onExpose = [&] {
    ++exposes;
    panel->present(half.image(), {});
  };
  panel->orderFront();
  ASSERT_TRUE(pump([&] { return exposes > 0; }));
  XSync(other, False);
  EXPECT_EQ(pixel(150, 150), 0xFF0000u);
  EXPECT_EQ(pixel(250, 150), 0x00FF00u);  // the window below shows through
  XDestroyWindow(other, below);
  XSync(other, False);
}

TEST_F(X11EndToEnd, PanelTakesTheKeyboardOnlyWhenAskedAndGivesItBack) {
  Window app = XCreateSimpleWindow(other, DefaultRootWindow(other), 500, 300, 100, 100, 0, 0, 0);
  XSelectInput(other, app, ExposureMask | KeyPressMask);
  XMapWindow(other, app);
  XSync(other, False);
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == Expose && e.xexpose.window == app; }));
  XSetInputFocus(other, app, RevertToPointerRoot, CurrentTime);
  XSync(other, False);

  auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
  Frame black(200, 100, 0xFF000000);
  panel->onExpose = [&] { panel->present(black.image(), {}); };
  std::vector<KeyEvent> keys;
  panel->onKey = [&](const KeyEvent& k) {
    if (k.down) keys.push_back(k);
    return true;
  };
  std::vector<ScrollEvent> scrolls;
  panel->onScroll = [&](const ScrollEvent& s) { scrolls.push_back(s); };
  std::vector<PointerPhase> crossings;
  panel->onPointer = [&](const PointerEvent& e) {
    if (e.phase == PointerPhase::entered || e.phase == PointerPhase::exited) crossings.push_back(e.phase);
  };
  panel->orderFront();
  x->flush();
  Window focus;
  int revert;
  XGetInputFocus(other, &focus, &revert);
  EXPECT_EQ(focus, app);  // showing the panel leaves the keyboard where it was
  EXPECT_FALSE(panel->isKey());

  panel->makeKey();
  EXPECT_TRUE(panel->isKey());
  x->keyPoster().postCharacter(U'a');
  x->keyPoster().postKey(0, ModifierFlag::shift);
  x->keyPoster().postKey(36);
  ASSERT_TRUE(pump([&] { return keys.size() >= 3; }));
  EXPECT_EQ(keys[0].keyCode, 0);
  EXPECT_EQ(keys[0].characters, "a");
  EXPECT_EQ(keys[1].keyCode, 0);
  EXPECT_EQ(keys[1].characters, "A");
  EXPECT_EQ(keys[1].charactersIgnoringModifiers, "a");
  EXPECT_TRUE(keys[1].modifiers & ModifierFlag::shift);
  EXPECT_EQ(keys[2].keyCode, 36);
  EXPECT_EQ(keys[2].charactersIgnoringModifiers, "\r");

  panel->resignKey();
  XGetInputFocus(other, &focus, &revert);
  EXPECT_EQ(focus, app);
  EXPECT_FALSE(panel->isKey());

  // A wheel notch over the panel, and crossing in and out of it.
  XTestFakeMotionEvent(other, -1, 150, 150, CurrentTime);
  XTestFakeButtonEvent(other, 4, True, CurrentTime);
  XTestFakeButtonEvent(other, 4, False, CurrentTime);
  XTestFakeMotionEvent(other, -1, 700, 700, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return !scrolls.empty() && crossings.size() >= 2; }));
  EXPECT_GT(scrolls[0].dy, 0);  // up: show what is above
  EXPECT_FALSE(scrolls[0].precise);
  EXPECT_EQ(crossings, (std::vector<PointerPhase>{PointerPhase::entered, PointerPhase::exited}));
  XDestroyWindow(other, app);
  XSync(other, False);
}

// Each activation brings a normal window to the desktop the user is on now.
TEST_F(X11EndToEnd, ANormalWindowComesToTheCurrentDesktopWhenActivated) {
  PanelOptions options{Rect{200, 200, 780, 486}, "Halvo Settings"};
  options.normalWindow = true;
  auto window = x->windows().makePanel(options);
  const Window id = Window(window->nativeId());
  auto atom = [&](const char* name) { return XInternAtom(other, name, False); };
  auto desktopOf = [&]() -> std::optional<long> {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(other, id, atom("_NET_WM_DESKTOP"), 0, 1, False, XA_CARDINAL, &actual, &format, &count, &after,
                           &data) != Success || count != 1) {
      if (data) XFree(data);
      return std::nullopt;
    }
    const long d = *reinterpret_cast<long*>(data);
    XFree(data);
    return d;
  };
  for (long current : {2L, 1L}) {
    XChangeProperty(other, DefaultRootWindow(other), atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&current), 1);
    XSync(other, False);
    window->activate();
    ASSERT_TRUE(pump([&] { return window->isVisible(); }));
    XSync(other, False);
    EXPECT_EQ(desktopOf(), current) << "the window stayed off the user's desktop " << current;
    window->orderOut();
  }
  XDeleteProperty(other, DefaultRootWindow(other), atom("_NET_CURRENT_DESKTOP"));
  XSync(other, False);
}

TEST_F(X11EndToEnd, NormalWindowIsListedFramedAndClosesOnlyWhenAsked) {
  PanelOptions options{Rect{200, 200, 780, 486}, "Halvo Settings"};
  options.normalWindow = true;
  options.minimumSize = {780, 486};
  auto window = x->windows().makePanel(options);
  Frame ground(780, 486, 0xFF1E1E20);
  window->onExpose = [&] { window->present(ground.image(), {}); };
  int closes = 0, seenChanges = 0;
  window->onCloseRequest = [&] { ++closes; };
  window->onSeenChange = [&] { ++seenChanges; };
  const Window id = Window(window->nativeId());

  auto atom = [&](const char* name) { return XInternAtom(other, name, False); };
  Atom type = 0, actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(other, id, atom("_NET_WM_WINDOW_TYPE"), 0, 1, False, XA_ATOM, &actual, &format, &count,
                               &after, &data),
            Success);
  ASSERT_EQ(count, 1u);
  type = *reinterpret_cast<Atom*>(data);
  XFree(data);
  EXPECT_EQ(type, atom("_NET_WM_WINDOW_TYPE_NORMAL"));
  XClassHint cls{};
  ASSERT_TRUE(XGetClassHint(other, id, &cls));
  EXPECT_STREQ(cls.res_name, "halvo");
  EXPECT_STREQ(cls.res_class, "Halvo");
  XFree(cls.res_name);
  XFree(cls.res_class);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(other, id, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 780);
  EXPECT_EQ(hints.min_height, 486);
  XWindowAttributes attrs{};
  XGetWindowAttributes(other, id, &attrs);
  EXPECT_FALSE(attrs.override_redirect);  // a window manager frames it

  // No window manager runs here: activating maps it and takes the keyboard itself.
  window->activate();
  ASSERT_TRUE(pump([&] { return window->isVisible() && window->canBeSeen(); }));
  EXPECT_TRUE(window->isKey());
  Window focus;
  int revert;
  XGetInputFocus(other, &focus, &revert);
  EXPECT_EQ(focus, id);

  // The close button: the window manager's delete request reaches the owner, and the
  // window stays up until the owner closes it.
  XEvent del{};
  del.xclient.type = ClientMessage;
  del.xclient.window = id;
  del.xclient.message_type = atom("WM_PROTOCOLS");
  del.xclient.format = 32;
  del.xclient.data.l[0] = long(atom("WM_DELETE_WINDOW"));
  del.xclient.data.l[1] = CurrentTime;
  XSendEvent(other, id, False, NoEventMask, &del);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return closes == 1; }));
  EXPECT_TRUE(window->isVisible());

  const int before = seenChanges;
  window->orderOut();
  ASSERT_TRUE(pump([&] { return !window->canBeSeen(); }));
  EXPECT_GT(seenChanges, before);
  EXPECT_FALSE(window->isKey());
}

// A panel stands above every normal window, as the notch's high level does: above the
// settings window when it is opened over the open notch, and above a window that another
// program (a window manager raising a frame, say) brings forward later.
TEST_F(X11EndToEnd, APanelStaysAboveANormalWindowBroughtForwardLater) {
  auto panel = x->windows().makePanel(PanelOptions{Rect{300, 300, 200, 100}, "Halvo"});
  Frame ground(200, 100, 0xFF3366CC);
  int exposes = 0;
  panel->onExpose = [&] {
    ++exposes;
    panel->present(ground.image(), {});
  };
  panel->orderFront();
  ASSERT_TRUE(pump([&] { return exposes > 0; }));
  PanelOptions options{Rect{200, 200, 780, 486}, "Halvo Settings"};
  options.normalWindow = true;
  auto window = x->windows().makePanel(options);
  const Window panelId = Window(panel->nativeId()), windowId = Window(window->nativeId());
  // Where each window stands among the root's children, bottom first.
  auto standing = [&](Window w) {
    Window rootBack, parent, *children = nullptr;
    unsigned n = 0;
    int at = -1;
    XQueryTree(other, DefaultRootWindow(other), &rootBack, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i)
      if (children[i] == w) at = int(i);
    if (children) XFree(children);
    return at;
  };
  auto panelOnTopOf = [&](Window w) {
    x->flush();
    XSync(other, False);
    return standing(panelId) > standing(w) && standing(w) >= 0;
  };

  window->activate();
  ASSERT_TRUE(pump([&] { return window->isVisible(); }));
  EXPECT_TRUE(pump([&] { return panelOnTopOf(windowId); })) << "the settings window covers the panel";

  XRaiseWindow(other, windowId);
  XSync(other, False);
  EXPECT_TRUE(pump([&] { return panelOnTopOf(windowId); })) << "a raised window stays over the panel";

  Window another = XCreateSimpleWindow(other, DefaultRootWindow(other), 250, 250, 400, 300, 0, 0, 0xFFFFFF);
  XMapRaised(other, another);
  XSync(other, False);
  EXPECT_TRUE(pump([&] { return panelOnTopOf(another); })) << "another program's window covers the panel";
  XDestroyWindow(other, another);
  XSync(other, False);

  // A password window stands over the panels, and stays there when another window comes.
  PanelOptions asks{Rect{400, 250, 420, 300}, "Halvo password"};
  asks.normalWindow = true;
  asks.abovePanels = true;
  auto password = x->windows().makePanel(asks);
  const Window passwordId = Window(password->nativeId());
  password->activate();
  ASSERT_TRUE(pump([&] { return password->isVisible(); }));
  auto onTop = [&] {
    x->flush();
    XSync(other, False);
    return standing(passwordId) > standing(panelId);
  };
  EXPECT_TRUE(pump(onTop)) << "the panel covers the password window";
  window->activate();
  EXPECT_TRUE(pump([&] { return onTop() && panelOnTopOf(windowId); })) << "the settings window came between them";
}

TEST_F(X11EndToEnd, APanelOfEveryKindIsSeenOnlyWhileMappedOnAScreen) {
  for (bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "dock window" : "unmanaged panel");
    PanelOptions options{Rect{100, 500, 200, 100}, "Halvo"};
    options.managed = managed;
    auto panel = x->windows().makePanel(options);
    Frame ground(200, 100, 0xFF3366CC);
    int exposes = 0, changes = 0;
    panel->onExpose = [&] {
      ++exposes;
      panel->present(ground.image(), {});
    };
    panel->onSeenChange = [&] { ++changes; };
    const Window id = Window(panel->nativeId());
    EXPECT_FALSE(panel->canBeSeen());

    panel->orderFront();
    // Shown once the server has mapped it (the other program's requests come after).
    ASSERT_TRUE(pump([&] { return exposes > 0; }));
    EXPECT_TRUE(panel->canBeSeen());
    EXPECT_EQ(changes, 1);
    // Unmapped and mapped again by someone else: the map state counts, not our own word.
    XUnmapWindow(other, id);
    XSync(other, False);
    ASSERT_TRUE(pump([&] { return !panel->canBeSeen() && changes == 2; }));
    XMapWindow(other, id);
    XSync(other, False);
    ASSERT_TRUE(pump([&] { return panel->canBeSeen() && changes == 3; }));
    // Off every screen, then back on one.
    panel->setFrame(Rect{3000, 500, 200, 100});
    ASSERT_TRUE(pump([&] { return !panel->canBeSeen() && changes == 4; }));
    panel->setFrame(Rect{100, 500, 200, 100});
    ASSERT_TRUE(pump([&] { return panel->canBeSeen() && changes == 5; }));
    panel->orderOut();
    EXPECT_FALSE(panel->canBeSeen());
    EXPECT_EQ(changes, 6);
  }
}

TEST_F(X11EndToEnd, ClipboardRoundTripsWithAnotherProgram) {
  Pasteboard& pb = x->pasteboard();
  Window win = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(other, win, PropertyChangeMask);
  Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
  Atom prop = XInternAtom(other, "RESULT", False);

  // We copy a secret with its markers; the other program reads the text and the targets.
  auto before = pb.changeCount();
  auto count = pb.clearContents();
  EXPECT_GT(count, before);
  PasteboardItem item = PasteboardItem::text("héllo 123456");
  item.set(PasteboardType::concealed, {});
  item.set(PasteboardType::transient, {});
  ASSERT_TRUE(pb.writeObjects(std::span(&item, 1)));

  auto ask = [&](const char* target) -> std::string {
    XConvertSelection(other, clipboard, XInternAtom(other, target, False), prop, win, CurrentTime);
    XSync(other, False);
    XEvent ev;
    if (!otherGets([&](XEvent& e) { return e.type == SelectionNotify; }, &ev) || ev.xselection.property == None)
      return "<none>";
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(other, win, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after, &data);
    std::string out;
    if (format == 32) {
      for (unsigned long i = 0; i < n; ++i) {
        char* name = XGetAtomName(other, reinterpret_cast<Atom*>(data)[i]);
        out += name;
        out += ' ';
        XFree(name);
      }
    } else if (data) {
      out.assign(reinterpret_cast<char*>(data), n);
    }
    if (data) XFree(data);
    return out;
  };
  EXPECT_EQ(ask("UTF8_STRING"), "héllo 123456");
  EXPECT_EQ(ask("STRING"), "h\xE9llo 123456");
  std::string targets = ask("TARGETS");
  for (auto t : {"UTF8_STRING", "org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType",
                 "x-kde-passwordManagerHint"})
    EXPECT_NE(targets.find(t), std::string::npos) << t << " in " << targets;
  EXPECT_EQ(ask("image/png"), "<none>");

  // The other program copies: the count moves on its own, we read its text, and our
  // pending clear must leave its copy alone.
  std::atomic<bool> stop{false}, owning{false};
  std::string big(300 * 1024, 'x');  // larger than one chunk: arrives in INCR pieces
  std::thread owner([&] {
    Display* d = XOpenDisplay(server->display.c_str());
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom cb = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom tg = XInternAtom(d, "TARGETS", False), uris = XInternAtom(d, "text/uri-list", False);
    Atom png = XInternAtom(d, "image/png", False), incr = XInternAtom(d, "INCR", False);
    XSetSelectionOwner(d, cb, w, CurrentTime);
    XSync(d, False);
    owning = true;
    loop->post([] {});  // wake the test's loop
    struct Transfer {
      Window requestor;
      Atom property;
      std::size_t sent;
    };
    std::vector<Transfer> transfers;
    while (!stop) {
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
          for (auto it = transfers.begin(); it != transfers.end(); ++it) {
            if (it->requestor != ev.xproperty.window || it->property != ev.xproperty.atom) continue;
            std::size_t n = std::min<std::size_t>(100000, big.size() - it->sent);
            XChangeProperty(d, it->requestor, it->property, png, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(big.data() + it->sent), int(n));
            it->sent += n;
            if (n == 0) transfers.erase(it);
            break;
          }
        }
        if (ev.type != SelectionRequest) continue;
        auto& r = ev.xselectionrequest;
        XSelectionEvent reply{SelectionNotify, 0, True, d, r.requestor, r.selection, r.target, r.property, r.time};
        if (r.target == tg) {
          Atom list[] = {tg, utf8, uris, png};
          XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(list), 4);
        } else if (r.target == utf8) {
          const char* text = "the user's copy";
          XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)));
        } else if (r.target == uris) {
          const char* text = "# a comment\r\nfile:///tmp/a%20b.txt\r\nhttps://example.com/\r\nfile:///tmp/c\r\n";
          XChangeProperty(d, r.requestor, r.property, uris, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)));
        } else if (r.target == png) {
          XSelectInput(d, r.requestor, PropertyChangeMask);
          long size = long(big.size());
          XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          transfers.push_back({r.requestor, r.property, 0});
        } else {
          reply.property = None;
        }
        XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 20);
    }
    XCloseDisplay(d);
  });
  std::vector<std::int64_t> announced;
  auto sub = pb.externalChange().connect([&](std::int64_t c) { announced.push_back(c); });
  ASSERT_TRUE(pump([&] { return owning.load() && pb.changeCount() != count; }));
  EXPECT_EQ(announced, std::vector<std::int64_t>{pb.changeCount()});
  EXPECT_FALSE(pb.clearIfUnchanged(count));
  // Its contents are read once asked for, as its answers come.
  EXPECT_EQ(pb.string(), std::nullopt) << "read before anyone asked";
  bool read = false;
  pb.whenRead([&] { read = true; });
  ASSERT_TRUE(pump([&] { return read; }));
  EXPECT_EQ(pb.string(), "the user's copy");
  EXPECT_EQ(pb.readFileURLs(), (std::vector<std::string>{"file:///tmp/a%20b.txt", "file:///tmp/c"}));
  auto types = pb.types();
  EXPECT_NE(std::find(types.begin(), types.end(), PasteboardType::string), types.end());
  EXPECT_NE(std::find(types.begin(), types.end(), PasteboardType::fileURL), types.end());
  auto image = pb.data(PasteboardType::png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), big.size());
  stop = true;
  owner.join();

  // When our own copy is still there, clearing empties the clipboard.
  ASSERT_TRUE(pb.setString("temporary"));
  EXPECT_EQ(ask("UTF8_STRING"), "temporary");
  EXPECT_TRUE(pb.clearIfUnchanged(pb.changeCount()));
  x->flush();  // the server has our request before the other program asks
  EXPECT_EQ(XGetSelectionOwner(other, clipboard), None);

  // A copy larger than one request goes out in INCR chunks.
  std::string large(200 * 1024, 'y');
  large.back() = 'z';
  ASSERT_TRUE(pb.setString(large));
  XConvertSelection(other, clipboard, XInternAtom(other, "UTF8_STRING", False), prop, win, CurrentTime);
  XSync(other, False);
  XEvent ev;
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == SelectionNotify; }, &ev));
  ASSERT_NE(ev.xselection.property, None);
  auto take = [&](Atom* type) {
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(other, win, prop, 0, 1 << 20, True, AnyPropertyType, type, &format, &n, &after, &data);
    std::string out(reinterpret_cast<char*>(data), data ? n * (format == 32 ? sizeof(long) : 1) : 0);
    if (data) XFree(data);
    XSync(other, False);  // the delete asks for the next chunk
    return out;
  };
  Atom type;
  take(&type);
  EXPECT_EQ(type, XInternAtom(other, "INCR", False));
  std::string got;
  for (;;) {
    ASSERT_TRUE(otherGets([&](XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.atom == prop && e.xproperty.state == PropertyNewValue;
    }));
    std::string chunk = take(&type);
    if (chunk.empty()) break;
    got += chunk;
  }
  EXPECT_EQ(got, large);
  XDestroyWindow(other, win);
}

// Files copied as a file manager copies them: another program reads the URI list, the
// file managers' "copy" list and the paths as text.
TEST_F(X11EndToEnd, CopiedFilesReadAsAFileManagerPastesThem) {
  Pasteboard& pb = x->pasteboard();
  Window win = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
  Atom prop = XInternAtom(other, "RESULT", False);
  pb.clearContents();
  const auto items = copiedFiles({"/tmp/a b.pdf", "/tmp/c.png"});
  ASSERT_TRUE(pb.writeObjects(items));
  auto ask = [&](const char* target) -> std::string {
    XConvertSelection(other, clipboard, XInternAtom(other, target, False), prop, win, CurrentTime);
    XSync(other, False);
    XEvent ev;
    if (!otherGets([&](XEvent& e) { return e.type == SelectionNotify; }, &ev) || ev.xselection.property == None)
      return "<none>";
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(other, win, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after, &data);
    std::string out = data && format == 8 ? std::string(reinterpret_cast<char*>(data), n) : std::string();
    if (data) XFree(data);
    return out;
  };
  EXPECT_EQ(ask("text/uri-list"), "file:///tmp/a%20b.pdf\r\nfile:///tmp/c.png\r\n");
  EXPECT_EQ(ask("x-special/gnome-copied-files"), "copy\nfile:///tmp/a%20b.pdf\nfile:///tmp/c.png");
  EXPECT_EQ(ask("UTF8_STRING"), "/tmp/a b.pdf\n/tmp/c.png");
  XDestroyWindow(other, win);
}

TEST_F(X11EndToEnd, HotKeyFiresWithAndWithoutNumLock) {
  HotKey key{40, HotKeyModifier::control | HotKeyModifier::option};  // Control-Option-K
  int fired = 0;
  auto reg = x->hotKeys().registerHotKey(key, [&] { ++fired; });
  ASSERT_TRUE(reg) << sentence(reg.error());
  x->flush();
  ASSERT_TRUE(x->keyPoster().postKey(40, ModifierFlag::control | ModifierFlag::option));
  ASSERT_TRUE(pump([&] { return fired == 1; }));

  KeyCode numLock = XKeysymToKeycode(other, 0xff7f);
  auto toggle = [&] {
    XTestFakeKeyEvent(other, numLock, True, CurrentTime);
    XTestFakeKeyEvent(other, numLock, False, CurrentTime);
    XSync(other, False);
  };
  if (numLock) {
    toggle();
    x->keyPoster().postKey(40, ModifierFlag::control | ModifierFlag::option);
    ASSERT_TRUE(pump([&] { return fired == 2; }));
    toggle();
  }
  // Without the modifiers it is an ordinary key.
  x->keyPoster().postKey(40, 0);
  x->keyPoster().postKey(40, ModifierFlag::control | ModifierFlag::option);
  ASSERT_TRUE(pump([&] { return fired == (numLock ? 3 : 2); }));

  // A second program cannot take a key we hold.
  auto second = X11Display::open(*loop, {server->display, {}, false});
  ASSERT_TRUE(second);
  auto clash = (*second)->hotKeys().registerHotKey(key, [] {});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), HotKeyError::takenByAnotherProgram);
  reg->reset();
  x->flush();
  auto now = (*second)->hotKeys().registerHotKey(key, [] {});
  EXPECT_TRUE(now);
}

// Key names come from what the running keymap types on the key a key code grabs.
TEST_F(X11EndToEnd, TheKeymapSaysWhatAKeyTypes) {
  const std::pair<std::uint16_t, std::optional<std::string>> cases[] = {
      {0, "a"}, {18, "1"}, {50, "`"},
      {96, std::nullopt},  // F5 types nothing
      {83, std::nullopt},  // the keypad's 1 is End without Num Lock
      {52, std::nullopt},  // no key has a code for it
  };
  for (const auto& [code, typed] : cases) EXPECT_EQ(x->hotKeys().typedOnKey(code), typed) << code;
}

TEST_F(X11EndToEnd, TypedTextArrivesInTheFocusedWindowOfAnotherProgram) {
  Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 400, 400, 100, 50, 0, 0, 0);
  XSelectInput(other, w, KeyPressMask | ExposureMask | FocusChangeMask);
  XMapWindow(other, w);
  XSync(other, False);
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == Expose; }));
  XSetInputFocus(other, w, RevertToPointerRoot, CurrentTime);
  XSync(other, False);
  XIM im = XOpenIM(other, nullptr, nullptr, nullptr);
  ASSERT_TRUE(im);
  XIC ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w, nullptr);
  ASSERT_TRUE(ic);

  const std::string text = "Hi, \xC3\xA9\xE2\x82\xAC! 42";  // "Hi, é€! 42"
  ASSERT_TRUE(x->keyPoster().postText(text));
  std::string got;
  bool done = pump([&] {
    while (XPending(other)) {
      XEvent ev;
      XNextEvent(other, &ev);
      if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
      if (ev.type != KeyPress) continue;
      char buf[32];
      KeySym sym;
      Status status;
      int n = Xutf8LookupString(ic, &ev.xkey, buf, sizeof buf, &sym, &status);
      if (n > 0) got.append(buf, std::size_t(n));
    }
    return got.size() >= text.size();
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(got, text);

  // The workspace sees the focused window's program: this very process.
  auto front = x->workspace().frontmostApplication();
  if (front) {
    EXPECT_EQ(front->pid, getpid());
  }
  XDestroyIC(ic);
  XCloseIM(im);
  XDestroyWindow(other, w);
  XSync(other, False);
}

// A program renamed or installed while the workspace runs is named as its desktop entry
// now says, without a new workspace: the applications folders are watched.
TEST_F(X11EndToEnd, AProgramRenamedOrInstalledMeanwhileIsNamedAsItsEntryNowSays) {
  halvo::platform::testing::TempDir dir;
  const auto apps = dir / "user/applications";
  std::filesystem::create_directories(apps);
  const auto entry = [&](const std::string& id, const std::string& name) {
    // Written aside and moved into place, as a package manager does.
    const auto aside = dir / (id + ".part");
    std::ofstream(aside) << "[Desktop Entry]\nType=Application\nName=" << name << "\n";
    std::filesystem::rename(aside, apps / (id + ".desktop"));
  };
  entry("halvo-sample", "Before");
  struct Env {
    const char* name;
    std::optional<std::string> old;
  } kept[] = {{"XDG_DATA_HOME", {}}, {"XDG_DATA_DIRS", {}}};
  for (auto& e : kept)
    if (const char* v = std::getenv(e.name)) e.old = v;
  ::setenv("XDG_DATA_HOME", (dir / "user").c_str(), 1);
  std::filesystem::create_directories(dir / "none");
  ::setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
  x.reset();
  auto opened = X11Display::open(*loop, {server->display, {}, false});
  ASSERT_TRUE(opened) << opened.error().sentence();
  x = std::move(*opened);
  const auto nameOf = [&](const std::string& id) {
    const auto e = x->workspace().appEntry(id);
    return e ? e->name : std::string();
  };
  EXPECT_EQ(nameOf("halvo-sample"), "Before");
  entry("halvo-sample", "After");
  EXPECT_TRUE(pump([&] { return nameOf("halvo-sample") == "After"; })) << "the renamed entry kept " << nameOf("halvo-sample");
  entry("halvo-new", "Newcomer");
  EXPECT_TRUE(pump([&] { return nameOf("halvo-new") == "Newcomer"; })) << "the installed entry is unknown";
  // Below the folder, and in a data folder that had no applications folder at launch.
  std::filesystem::create_directories(apps / "games");
  {
    std::ofstream(dir / "deep.part") << "[Desktop Entry]\nName=Deep\n";
    std::filesystem::rename(dir / "deep.part", apps / "games/halvo-deep.desktop");
  }
  EXPECT_TRUE(pump([&] { return nameOf("games-halvo-deep") == "Deep"; })) << "an entry in a new subfolder is unknown";
  // Watched now: a later change in it is heard by itself.
  {
    std::ofstream(dir / "deep.part") << "[Desktop Entry]\nName=Deeper\n";
    std::filesystem::rename(dir / "deep.part", apps / "games/halvo-deep.desktop");
  }
  EXPECT_TRUE(pump([&] { return nameOf("games-halvo-deep") == "Deeper"; })) << "a change in a subfolder went unheard";
  std::filesystem::create_directories(dir / "none/applications");
  {
    std::ofstream(dir / "late.part") << "[Desktop Entry]\nName=Late\n";
    std::filesystem::rename(dir / "late.part", dir / "none/applications/halvo-late.desktop");
  }
  EXPECT_TRUE(pump([&] { return nameOf("halvo-late") == "Late"; })) << "a folder made after the launch is not read";
  x.reset();
  for (auto& e : kept) e.old ? (void)::setenv(e.name, e.old->c_str(), 1) : (void)::unsetenv(e.name);
}

// The active window going full screen (its _NET_WM_STATE) is told without another program
// coming to the front, and so is another window becoming active.
TEST_F(X11EndToEnd, TheActiveWindowsStateChangeIsAnActiveSpaceChange) {
  int changes = 0;
  auto sub = x->workspace().activeSpaceChanged().connect([&] { ++changes; });
  Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 10, 20, 300, 200, 0, 0, 0);
  XMapWindow(other, w);
  const Atom active = XInternAtom(other, "_NET_ACTIVE_WINDOW", False);
  auto makeActive = [&](Window which) {
    long id = static_cast<long>(which);
    XChangeProperty(other, DefaultRootWindow(other), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&id), 1);
    XSync(other, False);
  };
  makeActive(w);
  ASSERT_TRUE(pump([&] { return changes >= 1; })) << "the new active window was not told";
  const int before = changes;
  long fullScreen = static_cast<long>(XInternAtom(other, "_NET_WM_STATE_FULLSCREEN", False));
  XChangeProperty(other, w, XInternAtom(other, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&fullScreen), 1);
  XSync(other, False);
  EXPECT_TRUE(pump([&] { return changes > before; })) << "going full screen was not told";
  // A window no longer active is not heard.
  makeActive(None);
  ASSERT_TRUE(pump([&] { return changes > before + 1; }));
  const int after = changes;
  XDeleteProperty(other, w, XInternAtom(other, "_NET_WM_STATE", False));
  // A desktop switch after it: heard, and in order, so it comes after anything the state said.
  long desktop = 1;
  XChangeProperty(other, DefaultRootWindow(other), XInternAtom(other, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&desktop), 1);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return changes > after; })) << "the desktop switch was not told";
  EXPECT_EQ(changes, after + 1) << "a window no longer active was still heard";
  XDestroyWindow(other, w);
  XSync(other, False);
}

TEST_F(X11EndToEnd, WorkspaceListsWindowsAndRefusesOptionLikeTargets) {
  Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 10, 20, 300, 200, 0, 0, 0);
  long pid = 4242;
  XChangeProperty(other, w, XInternAtom(other, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XMapWindow(other, w);
  XSync(other, False);
  auto list = x->workspace().windows();
  auto it = std::find_if(list.begin(), list.end(), [&](auto& i) { return i.id == w; });
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->ownerPid, 4242);
  EXPECT_EQ(it->bounds, (Rect{10, 580, 300, 200}));
  EXPECT_EQ(it->layer, WindowLayer::normal);

  for (auto bad : {"--help", "-x", "relative/path", ""}) EXPECT_FALSE(x->workspace().open(bad)) << bad;
  XDestroyWindow(other, w);
  XSync(other, False);
}

TEST_F(X11EndToEnd, ActivatingByPidRestoresAndFocusesThatProgramsWindow) {
  Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 50, 60, 200, 100, 0, 0, 0);
  long pid = 5151;
  XChangeProperty(other, w, XInternAtom(other, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XSelectInput(other, w, FocusChangeMask | StructureNotifyMask);
  XSync(other, False);
  EXPECT_FALSE(x->workspace().activate(4343)) << "no window of that process";
  // Not mapped (as a minimised window is, without a window manager): mapped and focused.
  ASSERT_TRUE(x->workspace().activate(5151));
  EXPECT_TRUE(otherGets([&](XEvent& e) { return e.type == MapNotify && e.xmap.window == w; }));
  EXPECT_TRUE(x->workspace().activate(5151));
  EXPECT_TRUE(otherGets([&](XEvent& e) { return e.type == FocusIn && e.xfocus.window == w; }));
  XDestroyWindow(other, w);
  XSync(other, False);
}

// A program whose windows are all minimised gets every one back; one with a window still
// shown keeps its minimised ones as they are.
TEST_F(X11EndToEnd, ActivatingByPidRestoresEveryWindowOnlyWhenAllAreMinimised) {
  long pid = 5252;
  auto window = [&] {
    Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 50, 60, 200, 100, 0, 0, 0);
    XChangeProperty(other, w, XInternAtom(other, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XSelectInput(other, w, StructureNotifyMask);
    return w;
  };
  const Window a = window(), b = window();
  XSync(other, False);
  ASSERT_TRUE(x->workspace().activate(5252));
  EXPECT_TRUE(otherGets([&](XEvent& e) { return e.type == MapNotify && e.xmap.window == a; }));
  EXPECT_TRUE(otherGets([&](XEvent& e) { return e.type == MapNotify && e.xmap.window == b; }));

  XUnmapWindow(other, a);
  XSync(other, False);
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == UnmapNotify && e.xunmap.window == a; }));
  ASSERT_TRUE(x->workspace().activate(5252));
  // A third program's window, restored after it on the same connection: once it shows,
  // a map of a would have been done before it.
  long later = 5353;
  Window c = XCreateSimpleWindow(other, DefaultRootWindow(other), 50, 60, 200, 100, 0, 0, 0);
  XChangeProperty(other, c, XInternAtom(other, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&later), 1);
  XSelectInput(other, c, StructureNotifyMask);
  XSync(other, False);
  ASSERT_TRUE(x->workspace().activate(5353));
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == MapNotify && e.xmap.window == c; }));
  XWindowAttributes attrs{};
  ASSERT_TRUE(XGetWindowAttributes(other, a, &attrs));
  EXPECT_NE(attrs.map_state, IsViewable) << "b is shown: a stays minimised";
  XDestroyWindow(other, a);
  XDestroyWindow(other, b);
  XDestroyWindow(other, c);
  XSync(other, False);
}

TEST_F(X11EndToEnd, ClosingAProgramsWindowsAsksEachThatTakesWMDeleteWindow) {
  Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 50, 60, 200, 100, 0, 0, 0);
  long pid = 6161;
  XChangeProperty(other, w, XInternAtom(other, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  Atom del = XInternAtom(other, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(other, w, &del, 1);
  XSync(other, False);
  EXPECT_FALSE(x->workspace().closeWindows(4343)) << "no window of that process";
  ASSERT_TRUE(x->workspace().closeWindows(6161));
  XEvent ev{};
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == ClientMessage && e.xclient.window == w; }, &ev));
  EXPECT_EQ(Atom(ev.xclient.message_type), XInternAtom(other, "WM_PROTOCOLS", False));
  EXPECT_EQ(Atom(ev.xclient.data.l[0]), del);
  XDestroyWindow(other, w);
  XSync(other, False);
}

namespace {

// Sends one XDND client message.
void xdnd(Display* d, Window to, const char* type, long l0, long l1, long l2, long l3, long l4) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = to;
  ev.xclient.message_type = XInternAtom(d, type, False);
  ev.xclient.format = 32;
  long l[5] = {l0, l1, l2, l3, l4};
  for (int i = 0; i < 5; ++i) ev.xclient.data.l[i] = l[i];
  XSendEvent(d, to, False, NoEventMask, &ev);
  XFlush(d);
}

// Runs `step` on its own connection until it returns true or `stop` is set; wakes our
// loop after each event so the test sees what the other program did.
std::thread otherProgram(const std::string& display, std::atomic<bool>& stop, RunLoop& loop,
                         std::function<void(Display*, Window)> setUp, std::function<bool(Display*, Window, XEvent&)> step) {
  return std::thread([=, &stop, &loop] {
    Display* d = XOpenDisplay(display.c_str());
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 500, 300, 200, 200, 0, 0, 0x888888);
    setUp(d, w);
    bool done = false;
    while (!stop && !done) {
      while (!done && XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        done = step(d, w, ev);
        loop.post([] {});
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 20);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  });
}

// The other program's window takes XDND drops and tells when it is shown.
void showAsDropTarget(Display* d, Window w) {
  long version = 5;
  XChangeProperty(d, w, XInternAtom(d, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&version), 1);
  XSelectInput(d, w, ExposureMask);
  XMapWindow(d, w);
  XSync(d, False);
}

}  // namespace

TEST_F(X11EndToEnd, FilesDroppedFromAnotherProgramArriveWithTheirURLs) {
  auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
  Frame black(200, 100, 0xFF000000);
  panel->onExpose = [&] { panel->present(black.image(), {}); };
  std::vector<DragEvent> drags;
  std::atomic<bool> listShown{false};  // a hover event has carried the file list
  panel->onDrag = [&](const DragEvent& e) {
    drags.push_back(e);
    if (e.kind == DragEvent::Kind::updated && !e.payload.fileURLs.empty()) listShown = true;
    return e.location.x < 100;  // only the left half takes drops
  };
  panel->orderFront();
  x->flush();
  auto countBefore = x->dragSource().changeCount();

  std::atomic<bool> stop{false}, finished{false}, acceptedLeft{false}, refusedRight{false}, finishedOk{false};
  // The file list the hover reads ahead has been answered, and the pointer moved on after it.
  std::atomic<bool> served{false}, movedAfterServing{false}, dropSent{false};
  std::atomic<int> heard{0};  // events the other program has seen
  Window target = Window(panel->nativeId());
  auto source = otherProgram(
      server->display, stop, *loop,
      [&](Display* d, Window w) {
        XSetSelectionOwner(d, XInternAtom(d, "XdndSelection", False), w, CurrentTime);
        xdnd(d, target, "XdndEnter", long(w), 5L << 24, long(XInternAtom(d, "text/uri-list", False)), 0, 0);
        xdnd(d, target, "XdndPosition", long(w), 0, (250L << 16) | 150, CurrentTime, 0);  // right half
      },
      [&](Display* d, Window w, XEvent& ev) {
        ++heard;
        if (ev.type == ClientMessage && ev.xclient.message_type == XInternAtom(d, "XdndStatus", False)) {
          bool accept = ev.xclient.data.l[1] & 1;
          if (!refusedRight) {
            refusedRight = !accept;
            xdnd(d, target, "XdndPosition", long(w), 0, (150L << 16) | 150, CurrentTime, 0);  // left half
          } else if (accept && !acceptedLeft) {
            acceptedLeft = true;
          }
          // Let go only once the hover has shown the file list it read ahead, whatever the
          // machine's load: until then the pointer keeps moving over the left half.
          if (acceptedLeft && served && !dropSent) {
            movedAfterServing = true;
            // A hover that never shows the list is let go after a while, and fails below. The
            // while is counted in the other program's events, and is long: on a loaded machine
            // our read of the list once took more than 400 of its moves to come back.
            constexpr int kMovesBeforeGivingUp = 20000;  // events the other program has seen
            if (listShown || heard > kMovesBeforeGivingUp) {
              dropSent = true;
              xdnd(d, target, "XdndDrop", long(w), 0, CurrentTime, 0, 0);
            } else {
              xdnd(d, target, "XdndPosition", long(w), 0, ((heard % 2 ? 151L : 150L) << 16) | 150, CurrentTime, 0);
            }
          }
        } else if (ev.type == SelectionRequest) {
          auto& r = ev.xselectionrequest;
          const char* list = "file:///tmp/one.txt\r\nhttps://example.com/page\r\n";
          XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(list), int(std::strlen(list)));
          XSelectionEvent reply{SelectionNotify, 0, True, d, r.requestor, r.selection, r.target, r.property, r.time};
          XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
          XFlush(d);
          served = true;
          if (acceptedLeft && !movedAfterServing) {
            movedAfterServing = true;
            xdnd(d, target, "XdndPosition", long(w), 0, (151L << 16) | 150, CurrentTime, 0);
          }
        } else if (ev.type == ClientMessage && ev.xclient.message_type == XInternAtom(d, "XdndFinished", False)) {
          finishedOk = ev.xclient.data.l[1] & 1;
          finished = true;
          return true;
        }
        return false;
      });
  // The exchange takes as long as it takes on a loaded machine: the wait goes on while
  // the other program keeps hearing from us, and gives up only after a silence.
  auto followingEvents = [&](const std::function<bool()>& over) {
    for (int seen = -1;;) {
      if (over()) return true;
      const int now = heard.load();
      if (now == seen) return false;
      seen = now;
      pump([&] { return over() || heard.load() != seen; });
    }
  };
  bool done = followingEvents([&] { return finished.load(); });
  stop = true;
  source.join();
  ASSERT_TRUE(done);
  EXPECT_TRUE(refusedRight);
  EXPECT_TRUE(acceptedLeft);
  EXPECT_TRUE(finishedOk);
  ASSERT_GE(drags.size(), 3u);
  EXPECT_EQ(drags.front().kind, DragEvent::Kind::entered);
  EXPECT_EQ(drags.front().location, (Point{150, 50}));
  EXPECT_EQ(drags.front().types, std::vector<std::string>{std::string(PasteboardType::fileURL)});
  EXPECT_EQ(drags.back().kind, DragEvent::Kind::dropped);
  EXPECT_EQ(drags.back().payload.fileURLs, std::vector<std::string>{"file:///tmp/one.txt"});
  EXPECT_EQ(drags.back().payload.urls, std::vector<std::string>{"https://example.com/page"});
  // The file list was shown while the drag hovered, before it was let go.
  EXPECT_TRUE(std::any_of(drags.begin(), drags.end() - 1, [](const DragEvent& e) {
    return e.kind == DragEvent::Kind::updated && e.payload.fileURLs == std::vector<std::string>{"file:///tmp/one.txt"};
  }));
  // Another program's drag moved the drag counter.
  EXPECT_TRUE(pump([&] { return x->dragSource().changeCount() == countBefore + 1; }));
}

// Another program dragging a file list and a picture onto `target`: it drops at once,
// holds its answers until let go (or for ever when silent), and sends the picture in INCR
// pieces of 64 KB as a large value travels.
class HeldDropSource {
 public:
  // `type` and `value`: what it offers beside the picture.
  // `refuses`: it answers every ask for `type` with a refusal.
  HeldDropSource(const std::string& display, RunLoop& loop, Window target, std::vector<unsigned char> picture,
                 std::string type = "text/uri-list", std::string value = "file:///tmp/one.txt\r\n", bool refuses = false)
      : loop_(loop),
        target_(target),
        picture_(std::move(picture)),
        type_(std::move(type)),
        value_(std::move(value)),
        refuses_(refuses) {
    thread_ = std::thread([this, display] { run(display); });
  }
  ~HeldDropSource() {
    stop_ = true;
    thread_.join();
  }
  void answer() { answer_ = true; }
  // Reads asked for so far: the file list while hovering, then the drop's own.
  int asked() const { return asked_; }
  bool finished() const { return finished_; }
  bool accepted() const { return accepted_; }

 private:
  void run(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    auto atom = [d](const char* n) { return XInternAtom(d, n, False); };
    XSetSelectionOwner(d, atom("XdndSelection"), w, CurrentTime);
    xdnd(d, target_, "XdndEnter", long(w), 5L << 24, long(atom(type_.c_str())),
         picture_.empty() ? 0 : long(atom("image/png")), 0);
    xdnd(d, target_, "XdndPosition", long(w), 0, (150L << 16) | 150, CurrentTime, long(atom("XdndActionCopy")));
    std::vector<XSelectionRequestEvent> held;
    struct Piece {
      Window requestor;
      Atom property;
      std::size_t sent;
    };
    std::vector<Piece> pieces;
    constexpr std::size_t kPiece = 64 * 1024;
    auto reply = [&](const XSelectionRequestEvent& r) {
      if (refuses_ && r.target == atom(type_.c_str())) {
        XSelectionEvent no{SelectionNotify, 0, True, d, r.requestor, r.selection, r.target, None, r.time};
        XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&no));
        XFlush(d);
        return;
      }
      if (r.target == atom("image/png")) {
        XSelectInput(d, r.requestor, PropertyChangeMask);
        long size = long(picture_.size());
        XChangeProperty(d, r.requestor, r.property, atom("INCR"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
        pieces.push_back({r.requestor, r.property, 0});
      } else {
        XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value_.data()), int(value_.size()));
      }
      XSelectionEvent ev{SelectionNotify, 0, True, d, r.requestor, r.selection, r.target, r.property, r.time};
      XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&ev));
      XFlush(d);
    };
    bool dropped = false;
    while (!stop_ && !finished_) {
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndStatus") && !dropped) {
          dropped = true;
          xdnd(d, target_, "XdndDrop", long(w), 0, CurrentTime, 0, 0);
        } else if (ev.type == SelectionRequest) {
          held.push_back(ev.xselectionrequest);
          ++asked_;
        } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
          for (auto it = pieces.begin(); it != pieces.end(); ++it) {
            if (it->requestor != ev.xproperty.window || it->property != ev.xproperty.atom) continue;
            const std::size_t n = std::min(kPiece, picture_.size() - it->sent);
            XChangeProperty(d, it->requestor, it->property, atom("image/png"), 8, PropModeReplace,
                            picture_.data() + it->sent, int(n));
            it->sent += n;
            if (n == 0) pieces.erase(it);
            XFlush(d);
            break;
          }
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndFinished")) {
          accepted_ = ev.xclient.data.l[1] & 1;
          finished_ = true;
        }
        loop_.post([] {});
      }
      if (answer_)
        for (const auto& r : std::exchange(held, {})) reply(r);
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 5);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }

  RunLoop& loop_;
  Window target_;
  std::vector<unsigned char> picture_;
  std::string type_, value_;
  bool refuses_ = false;
  std::thread thread_;
  std::atomic<bool> stop_{false}, answer_{false}, finished_{false}, accepted_{false};
  std::atomic<int> asked_{0};
};

// The drop is read as the source's answers come: while the source holds them the panel
// still hears the pointer, and a picture sent in pieces arrives whole.
TEST_F(X11EndToEnd, ADropIsReadAsItsSourceAnswersWhileThePanelStillHearsThePointer) {
  auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
  Frame black(200, 100, 0xFF000000);
  panel->onExpose = [&] { panel->present(black.image(), {}); };
  std::vector<DragEvent> drags;
  panel->onDrag = [&](const DragEvent& e) {
    drags.push_back(e);
    return true;
  };
  int pointed = 0;
  panel->onPointer = [&](const PointerEvent&) { ++pointed; };
  panel->orderFront();
  x->flush();
  std::vector<unsigned char> picture(3 * 1024 * 1024 + 17);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<unsigned char>(i * 7 + i / 4096);
  HeldDropSource source(server->display, *loop, Window(panel->nativeId()), picture);
  ASSERT_TRUE(pump([&] { return source.asked() >= 2; }, 10s)) << "the drop was never asked for";
  const int before = pointed;
  for (int step = 0; step < 40 && pointed == before; ++step) {
    XTestFakeMotionEvent(other, -1, 150 + step % 2, 140, CurrentTime);
    XSync(other, False);
    pump([&] { return pointed != before; }, 250ms);
  }
  EXPECT_NE(pointed, before) << "the pointer was not heard while the drop was read";
  EXPECT_TRUE(drags.empty() || drags.back().kind != DragEvent::Kind::dropped);
  source.answer();
  ASSERT_TRUE(pump([&] { return source.finished(); }, 20s)) << "the drop never finished";
  EXPECT_TRUE(source.accepted());
  ASSERT_FALSE(drags.empty());
  EXPECT_EQ(drags.back().kind, DragEvent::Kind::dropped);
  EXPECT_EQ(drags.back().payload.fileURLs, std::vector<std::string>{"file:///tmp/one.txt"});
  EXPECT_EQ(drags.back().payload.png.size(), picture.size());
  EXPECT_TRUE(drags.back().payload.png == picture) << "the picture's pieces did not arrive whole and in order";
}

// A picture offered only in another format the shelf decodes is read, and named as its type.
TEST_F(X11EndToEnd, APictureOfferedInAnotherFormatIsRead) {
  auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
  std::vector<DragEvent> drags;
  panel->onDrag = [&](const DragEvent& e) {
    drags.push_back(e);
    return true;
  };
  panel->orderFront();
  x->flush();
  const std::pair<const char*, std::string_view> cases[] = {
      {"image/gif", PasteboardType::gif},
      {"image/bmp", PasteboardType::bmp},
      {"image/tiff", PasteboardType::tiff},
      {"image/webp", PasteboardType::webp},
  };
  for (const auto& [target, type] : cases) {
    SCOPED_TRACE(target);
    drags.clear();
    const std::string bytes = std::string("picture as ") + target;
    HeldDropSource source(server->display, *loop, Window(panel->nativeId()), {}, target, bytes);
    source.answer();
    ASSERT_TRUE(pump([&] { return source.finished(); }, 10s)) << "the drop never finished";
    ASSERT_FALSE(drags.empty());
    EXPECT_EQ(drags.back().kind, DragEvent::Kind::dropped);
    EXPECT_EQ(drags.back().types, std::vector<std::string>{std::string(type)});
    EXPECT_EQ(drags.back().payload.picture, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
}

// A browser's link arrives as the browser wrote it, in UTF-16 with its title on the next
// line: a host in any script and a character beyond the first plane come through whole.
TEST_F(X11EndToEnd, ABrowsersLinkArrivesWithItsHostInAnyScript) {
  auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
  std::vector<DragEvent> drags;
  panel->onDrag = [&](const DragEvent& e) {
    drags.push_back(e);
    return true;
  };
  panel->orderFront();
  x->flush();
  const std::u16string link = u"https://bücher.de/\U0001F600\nBooks";
  std::string utf16{'\xff', '\xfe'};
  for (char16_t c : link) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  HeldDropSource source(server->display, *loop, Window(panel->nativeId()), {}, "text/x-moz-url", utf16);
  source.answer();
  ASSERT_TRUE(pump([&] { return source.finished(); }, 10s)) << "the drop never finished";
  ASSERT_FALSE(drags.empty());
  EXPECT_EQ(drags.back().kind, DragEvent::Kind::dropped);
  EXPECT_EQ(drags.back().payload.urls, std::vector<std::string>{"https://bücher.de/\xF0\x9F\x98\x80"});
}

// A type the source refuses is left out of the drop, named with the source's refusal, and
// what else it offered is still read.
TEST_F(X11EndToEnd, ATypeTheSourceRefusesIsNamedWithWhy) {
  auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
  std::vector<DragEvent> drags;
  panel->onDrag = [&](const DragEvent& e) {
    drags.push_back(e);
    return true;
  };
  panel->orderFront();
  x->flush();
  const std::vector<unsigned char> picture{1, 2, 3};
  HeldDropSource source(server->display, *loop, Window(panel->nativeId()), picture, "text/uri-list",
                        "file:///tmp/one.txt\r\n", true);
  source.answer();
  ASSERT_TRUE(pump([&] { return source.finished(); }, 10s)) << "the drop never finished";
  ASSERT_FALSE(drags.empty());
  const auto& dropped = drags.back();
  EXPECT_EQ(dropped.kind, DragEvent::Kind::dropped);
  EXPECT_TRUE(dropped.payload.fileURLs.empty());
  EXPECT_EQ(dropped.payload.refused,
            (std::vector<RefusedDropType>{{std::string(PasteboardType::fileURL), std::string(x11::sentence(x11::SelectionReadError::refused))}}));
  EXPECT_EQ(dropped.payload.png, picture);
}

// A source that never answers loses its drop once the transfer's time is up, not before:
// the panel hears the drag leave, the source hears it was not taken, and a line says why.
TEST_F(X11EndToEnd, ADropWhoseSourceNeverAnswersFailsOnceItsTimeIsUp) {
  ManualClock clock;
  RunLoop manual(clock);
  auto opened = X11Display::open(manual, {server->display, {}, false});
  ASSERT_TRUE(opened) << opened.error().sentence();
  auto display = std::move(*opened);
  std::vector<std::string> lines;
  auto sink = Log::addSink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
  auto panel = display->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
  std::vector<DragEvent> drags;
  panel->onDrag = [&](const DragEvent& e) {
    drags.push_back(e);
    return true;
  };
  panel->orderFront();
  display->flush();
  HeldDropSource source(server->display, manual, Window(panel->nativeId()), {1, 2, 3});
  ASSERT_TRUE(manual.runUntil([&] { return source.asked() >= 2; }, 10s)) << "the drop was never asked for";
  clock.advance(kMostSelectionTransferTime - 1ms);
  manual.runUntil([] { return false; }, 100ms);
  EXPECT_FALSE(source.finished()) << "the drop was given up before its time";
  EXPECT_TRUE(drags.empty() || drags.back().kind != DragEvent::Kind::exited);
  clock.advance(1ms);
  ASSERT_TRUE(manual.runUntil([&] { return source.finished(); }, 10s)) << "the silent source's drop never ended";
  EXPECT_FALSE(source.accepted());
  ASSERT_FALSE(drags.empty());
  EXPECT_EQ(drags.back().kind, DragEvent::Kind::exited);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           return l.find("the drop could not be read (The program holding the selection did not "
                                         "answer in time.") != std::string::npos;
                         }),
            lines.end());
  panel.reset();
  display.reset();
}

// A clipboard owner that never answers: the program goes on, whoever waits for its copy
// hears once the time is up and not before, and one line says the owner was silent.
TEST_F(X11EndToEnd, AClipboardOwnerThatNeverAnswersLeavesThePasteboardAnswering) {
  ManualClock clock;
  RunLoop manual(clock);
  auto opened = X11Display::open(manual, {server->display, {}, false});
  ASSERT_TRUE(opened) << opened.error().sentence();
  auto display = std::move(*opened);
  Pasteboard& pb = display->pasteboard();
  ASSERT_TRUE(pb.setString("before"));
  std::vector<std::string> lines;
  auto sink = Log::addSink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
  std::atomic<bool> stop{false}, asked{false};
  std::thread owner([&] {
    Display* d = XOpenDisplay(server->display.c_str());
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), w, CurrentTime);
    XSync(d, False);
    while (!stop) {
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == SelectionRequest) asked = true;  // heard, never answered
        manual.post([] {});
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 5);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  });
  const auto count = pb.changeCount();
  ASSERT_TRUE(manual.runUntil([&] { return pb.changeCount() != count; }, 10s)) << "the new owner was not heard";
  EXPECT_FALSE(asked) << "the copy was read before anyone asked";
  bool heard = false;
  pb.whenRead([&] { heard = true; });
  ASSERT_TRUE(manual.runUntil([&] { return asked.load(); }, 10s)) << "the new owner was never asked";
  clock.advance(kMostSelectionTransferTime - 1ms);
  manual.runUntil([] { return false; }, 100ms);
  EXPECT_FALSE(heard) << "the wait was given up before its time";
  clock.advance(1ms);
  EXPECT_TRUE(manual.runUntil([&] { return heard; }, 10s)) << "the wait for the silent owner never ended";
  EXPECT_EQ(pb.string(), std::nullopt);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("did not answer") != std::string::npos; }),
            1);
  bool later = false;
  pb.whenRead([&] { later = true; });
  EXPECT_TRUE(later) << "a copy already read waits again";
  stop = true;
  owner.join();
  display.reset();
}

// A source's type list is read only 64 long: a file offered past that is not seen.
TEST_F(X11EndToEnd, ATypeListIsReadOnlySixtyFourLong) {
  auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
  Frame black(200, 100, 0xFF000000);
  panel->onExpose = [&] { panel->present(black.image(), {}); };
  std::vector<DragEvent> drags;
  panel->onDrag = [&](const DragEvent& e) {
    drags.push_back(e);
    return false;
  };
  panel->orderFront();
  x->flush();
  for (const int at : {10, 70}) {
    SCOPED_TRACE(at);
    drags.clear();
    std::atomic<bool> stop{false}, heard{false};
    Window target = Window(panel->nativeId());
    auto source = otherProgram(
        server->display, stop, *loop,
        [&](Display* d, Window w) {
          // 100 made-up types with the URI list at `at`, on the source's window.
          std::vector<Atom> list;
          for (int i = 0; i < 100; ++i) {
            std::string name = "x-made-up/";
            name += std::to_string(i);
            list.push_back(XInternAtom(d, i == at ? "text/uri-list" : name.c_str(), False));
          }
          XChangeProperty(d, w, XInternAtom(d, "XdndTypeList", False), XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(list.data()), int(list.size()));
          XSetSelectionOwner(d, XInternAtom(d, "XdndSelection", False), w, CurrentTime);
          xdnd(d, target, "XdndEnter", long(w), (5L << 24) | 1, 0, 0, 0);
          xdnd(d, target, "XdndPosition", long(w), 0, (150L << 16) | 650, CurrentTime, 0);
        },
        [&](Display* d, Window w, XEvent& ev) {
          if (ev.type == ClientMessage && ev.xclient.message_type == XInternAtom(d, "XdndStatus", False)) {
            xdnd(d, target, "XdndLeave", long(w), 0, 0, 0, 0);
            heard = true;
            return true;
          }
          return false;
        });
    // Until this source's leave is heard, so none of its events reach the next round.
    const bool answered = pump([&] {
      return heard.load() && !drags.empty() && drags.back().kind == DragEvent::Kind::exited;
    });
    stop = true;
    source.join();
    ASSERT_TRUE(answered);
    const auto& types = drags.front().types;
    const bool file = std::find(types.begin(), types.end(), std::string(PasteboardType::fileURL)) != types.end();
    EXPECT_EQ(file, at < 64);
  }
}

TEST_F(X11EndToEnd, FilesAndTextDraggedOutReachAProgramThatTakesThemAndNotOneThatAnswersAnotherAction) {
  // A target that accepts with an action we never offered (XdndActionPrivate) does not get the drop.
  // A text drag offers only text types, and the target reads the words as UTF-8.
  // A drag of files offered only for copying is not dropped on a target that would move them.
  auto drag = [&](const char* answered, bool takes, const char* wants, std::optional<std::string> text,
                  DragActions actions = DragActions::any) {
    SCOPED_TRACE(std::string(answered) + " " + wants);
    auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
    Frame black(200, 100, 0xFF000000);
    panel->onExpose = [&] { panel->present(black.image(), {}); };
    bool pressed = false;
    panel->onPointer = [&](const PointerEvent& e) { pressed = pressed || e.phase == PointerPhase::down; };
    panel->orderFront();
    x->flush();

    std::atomic<bool> stop{false}, mapped{false}, entered{false}, offersFiles{false}, offersText{false};
    std::string received;
    std::mutex mutex;
    auto target = otherProgram(
        server->display, stop, *loop,
        showAsDropTarget,
        [&](Display* d, Window w, XEvent& ev) {
          if (ev.type == Expose) mapped = true;
          if (ev.type == ClientMessage) {
            Atom t = ev.xclient.message_type;
            Window from = Window(ev.xclient.data.l[0]);
            if (t == XInternAtom(d, "XdndEnter", False)) {
              for (int i = 2; i <= 4; ++i) {
                offersFiles = offersFiles || Atom(ev.xclient.data.l[i]) == XInternAtom(d, "text/uri-list", False);
                offersText = offersText || Atom(ev.xclient.data.l[i]) == XInternAtom(d, "UTF8_STRING", False);
              }
              entered = true;
            }
            if (t == XInternAtom(d, "XdndPosition", False))
              xdnd(d, from, "XdndStatus", long(w), 1, 0, 0, long(XInternAtom(d, answered, False)));
            if (t == XInternAtom(d, "XdndDrop", False)) {
              Atom prop = XInternAtom(d, "GOT", False);
              XConvertSelection(d, XInternAtom(d, "XdndSelection", False), XInternAtom(d, wants, False),
                                prop, w, Time(ev.xclient.data.l[2]));
              XFlush(d);
            }
          }
          if (ev.type == SelectionNotify && ev.xselection.property != None) {
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, w, ev.xselection.property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &n,
                               &after, &data);
            {
              std::lock_guard lock(mutex);
              received.assign(reinterpret_cast<char*>(data), n);
            }
            if (data) XFree(data);
            Window source = XGetSelectionOwner(d, XInternAtom(d, "XdndSelection", False));
            xdnd(d, source, "XdndFinished", long(w), 1, long(XInternAtom(d, "XdndActionCopy", False)), 0, 0);
            return true;
          }
          return false;
        });
    ASSERT_TRUE(pump([&] { return mapped.load(); }));
    XRaiseWindow(other, 0);  // no-op request keeps the two connections in step
    auto count = x->dragSource().changeCount();

    XTestFakeMotionEvent(other, -1, 150, 150, CurrentTime);
    XTestFakeButtonEvent(other, 1, True, CurrentTime);
    XSync(other, False);
    ASSERT_TRUE(pump([&] { return pressed; }));
    std::optional<bool> outcome;
    if (text)
      x->dragSource().startTextDrag(*panel, *text, [&](bool accepted) { outcome = accepted; }, std::nullopt);
    else
      x->dragSource().startDrag(*panel, {"file:///tmp/out.txt"}, [&](bool accepted) { outcome = accepted; },
                                std::nullopt, actions);
    EXPECT_EQ(x->dragSource().changeCount(), count + 1);
    for (int step = 1; step <= 5; ++step) XTestFakeMotionEvent(other, -1, 150 + step * 90, 150 + step * 50, CurrentTime);
    XSync(other, False);
    ASSERT_TRUE(pump([&] { return entered.load(); }));
    XTestFakeButtonEvent(other, 1, False, CurrentTime);
    XSync(other, False);
    bool done = pump([&] { return outcome.has_value(); });
    stop = true;
    target.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(*outcome, takes);
    EXPECT_EQ(received, takes ? text.value_or("file:///tmp/out.txt\r\n") : "");
    EXPECT_EQ(offersFiles.load(), !text);
    EXPECT_EQ(offersText.load(), true);
  };
  drag("XdndActionCopy", true, "text/uri-list", std::nullopt);
  drag("XdndActionPrivate", false, "text/uri-list", std::nullopt);
  drag("XdndActionMove", true, "text/uri-list", std::nullopt);
  drag("XdndActionMove", false, "text/uri-list", std::nullopt, DragActions::copy);
  drag("XdndActionCopy", true, "text/uri-list", std::nullopt, DragActions::copy);
  drag("XdndActionCopy", true, "UTF8_STRING", "Café at 6 \u2014 bring the notes");
}

// A drag from one of our panels dropped on another of ours: the target reads the files
// from our own drag source while it waits, and gets them.
TEST_F(X11EndToEnd, FilesDraggedFromOnePanelOntoAnotherOfOursArrive) {
  auto from = x->windows().makePanel({Rect{100, 600, 200, 100}, "from"});
  auto onto = x->windows().makePanel({Rect{500, 600, 200, 100}, "onto"});
  Frame black(200, 100, 0xFF000000);
  bool shownFrom = false, shownOnto = false;
  from->onExpose = [&] { from->present(black.image(), {}), shownFrom = true; };
  onto->onExpose = [&] { onto->present(black.image(), {}), shownOnto = true; };
  bool pressed = false;
  from->onPointer = [&](const PointerEvent& e) { pressed = pressed || e.phase == PointerPhase::down; };
  std::optional<DropPayload> dropped;
  bool entered = false;
  onto->onDrag = [&](const DragEvent& e) {
    entered = true;
    if (e.kind == DragEvent::Kind::dropped) dropped = e.payload;
    return true;
  };
  from->orderFront();
  onto->orderFront();
  x->flush();
  ASSERT_TRUE(pump([&] { return shownFrom && shownOnto; }));

  XTestFakeMotionEvent(other, -1, 150, 150, CurrentTime);
  XTestFakeButtonEvent(other, 1, True, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return pressed; }));
  // A drag replaced by a new one before it ends is dropped without being told.
  std::optional<bool> replaced;
  x->dragSource().startDrag(*from, {"file:///tmp/earlier.txt"}, [&](bool accepted) { replaced = accepted; });
  std::optional<bool> outcome;
  // The picture is held in its middle, so it lies over the target: it must not hide it. Its
  // right 12 columns are clear.
  DragImage picture{42, 42, std::vector<std::uint32_t>(42 * 42, 0xFF3366CCu), Point{21, 21}};
  for (int y = 0; y < 42; ++y) std::fill_n(picture.argb.begin() + y * 42 + 30, 12, 0u);
  x->dragSource().startDrag(*from, {"file:///tmp/Halvo%20sample.txt"}, [&](bool accepted) { outcome = accepted; },
                            picture);
  for (int step = 1; step <= 5; ++step) XTestFakeMotionEvent(other, -1, 150 + step * 90, 150, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return entered; }));
  // The picture follows the pointer (at 600, 150) by the point it is held at.
  Window pictureWindow = None;
  auto pictureAt = [&]() -> std::optional<std::pair<int, int>> {
    Window rootBack, parent, *children = nullptr;
    unsigned n = 0;
    std::optional<std::pair<int, int>> at;
    XQueryTree(other, DefaultRootWindow(other), &rootBack, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(other, children[i], &a) && a.map_state == IsViewable && a.override_redirect &&
          a.width == 42 && a.height == 42) {
        at = std::pair{a.x, a.y};
        pictureWindow = children[i];
      }
    }
    if (children) XFree(children);
    return at;
  };
  ASSERT_TRUE(pump([&] { return pictureAt() == std::optional(std::pair{579, 129}); }));
  if (!x->compositing()) {
    // Without alpha the clear columns are cut out of the window: no box shows around them.
    int count = 0, order = 0;
    XRectangle* shape = XShapeGetRectangles(other, pictureWindow, ShapeBounding, &count, &order);
    int area = 0, right = 0;
    for (int i = 0; i < count; ++i) {
      area += shape[i].width * shape[i].height;
      right = std::max(right, shape[i].x + shape[i].width);
    }
    if (shape) XFree(shape);
    EXPECT_EQ(area, 30 * 42);
    EXPECT_EQ(right, 30);
  }
  XTestFakeButtonEvent(other, 1, False, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return outcome.has_value(); }));
  EXPECT_TRUE(*outcome);
  // Unanswered, the target's read would run out and the drop come empty.
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->fileURLs, std::vector<std::string>{"file:///tmp/Halvo%20sample.txt"});
  EXPECT_FALSE(pictureAt()) << "the picture goes with the drag";
  loop->runUntilIdle();
  EXPECT_FALSE(replaced) << "the replaced drag's end is never told";

  // Offered only outside the program, the same drag finds no target on our other panel.
  entered = false;
  pressed = false;
  XTestFakeMotionEvent(other, -1, 150, 150, CurrentTime);
  XTestFakeButtonEvent(other, 1, True, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return pressed; }));
  std::optional<bool> outside;
  x->dragSource().startDrag(*from, {"file:///tmp/kept.txt"}, [&](bool accepted) { outside = accepted; }, std::nullopt,
                            DragActions::outsideOnly);
  for (int step = 1; step <= 5; ++step) XTestFakeMotionEvent(other, -1, 150 + step * 90, 150, CurrentTime);
  XTestFakeButtonEvent(other, 1, False, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return outside.has_value(); }));
  EXPECT_FALSE(*outside);
  EXPECT_FALSE(entered) << "our own panel is never entered";

  // A promised file offered only outside the program: our other panel is never asked for it.
  pressed = false;
  XTestFakeMotionEvent(other, -1, 150, 150, CurrentTime);
  XTestFakeButtonEvent(other, 1, True, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return pressed; }));
  std::optional<bool> promised;
  bool asked = false;
  DragPromise promise;
  promise.fileName = "kept.txt";
  promise.deliver = [&](const std::string&, std::function<void(bool)> answer) {
    asked = true;
    answer(false);
  };
  promise.outsideOnly = true;
  x->dragSource().startPromiseDrag(*from, std::move(promise), [&](bool accepted) { promised = accepted; }, std::nullopt);
  for (int step = 1; step <= 5; ++step) XTestFakeMotionEvent(other, -1, 150 + step * 90, 150, CurrentTime);
  XTestFakeButtonEvent(other, 1, False, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return promised.has_value(); }));
  EXPECT_FALSE(*promised);
  EXPECT_FALSE(entered) << "our own panel is offered the promised file";
  EXPECT_FALSE(asked);
}

TEST_F(X11EndToEnd, APromisedFileIsWrittenWhereADirectSaveReceiverNamesItAndTheReceiverHearsHowItWent) {
  // The receiver reads the offered name, writes back where it wants the file, asks for
  // the direct-save answer and ends the drag. A delivery that fails answers "E"; a
  // receiver naming a file on another host is answered "E" without a delivery.
  struct Case {
    const char* name;
    std::string uriHost;
    bool writes;
    char answer;
  };
  const auto folder = std::filesystem::temp_directory_path() / ("drop here " + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const Case& c : {Case{"written", "", true, 'S'}, Case{"failed", "localhost", false, 'E'},
                        Case{"another host", "elsewhere.example", true, 'E'}, Case{"a missing folder", "", true, 'E'}}) {
    SCOPED_TRACE(c.name);
    const std::string where = std::string(c.name) == "a missing folder" ? folder.string() + "/gone" : folder.string();
    std::string whereInURI;
    for (const char ch : where) whereInURI += ch == ' ' ? std::string("%20") : std::string(1, ch);
    auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
    Frame black(200, 100, 0xFF000000);
    panel->onExpose = [&] { panel->present(black.image(), {}); };
    bool pressed = false;
    panel->onPointer = [&](const PointerEvent& e) { pressed = pressed || e.phase == PointerPhase::down; };
    panel->orderFront();
    x->flush();

    std::atomic<bool> stop{false}, mapped{false}, entered{false}, offeredDirectSave{false}, statusSent{false};
    std::mutex mutex;
    std::string offeredName, reply;
    auto target = otherProgram(
        server->display, stop, *loop,
        showAsDropTarget,
        [&](Display* d, Window w, XEvent& ev) {
          if (ev.type == Expose) mapped = true;
          const Atom directSave = XInternAtom(d, "XdndDirectSave0", False);
          if (ev.type == ClientMessage) {
            Atom t = ev.xclient.message_type;
            Window from = Window(ev.xclient.data.l[0]);
            if (t == XInternAtom(d, "XdndEnter", False)) {
              entered = true;
              offeredDirectSave = Atom(ev.xclient.data.l[2]) == directSave;
            }
            if (t == XInternAtom(d, "XdndPosition", False)) {
              xdnd(d, from, "XdndStatus", long(w), 1, 0, 0, long(XInternAtom(d, "XdndActionCopy", False)));
              statusSent = true;
            }
            if (t == XInternAtom(d, "XdndDrop", False)) {
              Atom type;
              int format;
              unsigned long n, after;
              unsigned char* data = nullptr;
              XGetWindowProperty(d, from, directSave, 0, 1024, False, AnyPropertyType, &type, &format, &n, &after, &data);
              std::string name(data ? reinterpret_cast<char*>(data) : "", n);
              if (data) XFree(data);
              {
                std::lock_guard lock(mutex);
                offeredName = name;
              }
              const std::string uri = "file://" + c.uriHost + whereInURI + "/" + name;
              XChangeProperty(d, from, directSave, XInternAtom(d, "text/plain", False), 8, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(uri.data()), int(uri.size()));
              XConvertSelection(d, XInternAtom(d, "XdndSelection", False), directSave, XInternAtom(d, "XDS_ANSWER", False),
                                w, Time(ev.xclient.data.l[2]));
              XFlush(d);
            }
          }
          if (ev.type == SelectionNotify && ev.xselection.property != None) {
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, w, ev.xselection.property, 0, 16, True, AnyPropertyType, &type, &format, &n, &after,
                               &data);
            {
              std::lock_guard lock(mutex);
              reply.assign(data ? reinterpret_cast<char*>(data) : "", n);
            }
            if (data) XFree(data);
            Window source = XGetSelectionOwner(d, XInternAtom(d, "XdndSelection", False));
            xdnd(d, source, "XdndFinished", long(w), 1, long(XInternAtom(d, "XdndActionCopy", False)), 0, 0);
            return true;
          }
          return false;
        });
    ASSERT_TRUE(pump([&] { return mapped.load(); }));

    XTestFakeMotionEvent(other, -1, 150, 150, CurrentTime);
    XTestFakeButtonEvent(other, 1, True, CurrentTime);
    XSync(other, False);
    ASSERT_TRUE(pump([&] { return pressed; }));
    std::optional<bool> outcome;
    std::vector<std::string> asked;
    DragPromise promise;
    promise.fileName = "Report 1.pdf";
    // The file is made later, as a download would finish.
    promise.deliver = [&](const std::string& path, std::function<void(bool)> answer) {
      asked.push_back(path);
      loop->post([answer, ok = c.writes] { answer(ok); });
    };
    x->dragSource().startPromiseDrag(*panel, promise, [&](bool accepted) { outcome = accepted; }, std::nullopt);
    for (int step = 1; step <= 5; ++step) XTestFakeMotionEvent(other, -1, 150 + step * 90, 150 + step * 50, CurrentTime);
    XSync(other, False);
    ASSERT_TRUE(pump([&] { return entered.load() && statusSent.load(); }));
    XTestFakeButtonEvent(other, 1, False, CurrentTime);
    XSync(other, False);
    bool done = pump([&] { return outcome.has_value(); });
    stop = true;
    target.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(offeredDirectSave);
    EXPECT_EQ(offeredName, "Report 1.pdf");
    EXPECT_EQ(reply, std::string(1, c.answer));
    if (c.uriHost == "elsewhere.example" || where != folder.string())
      EXPECT_TRUE(asked.empty()) << "nothing is written for a refused answer";
    else
      EXPECT_EQ(asked, std::vector<std::string>{folder.string() + "/Report 1.pdf"});
  }
  std::filesystem::remove_all(folder);
}

// A receiver without direct save takes the promised file by its URI: the file is fetched
// once into its cache place, and the receiver gets that place's URI.
TEST_F(X11EndToEnd, APromisedFileReachesAReceiverThatTakesOnlyURIs) {
  auto panel = x->windows().makePanel({Rect{100, 600, 200, 100}, "test"});
  Frame black(200, 100, 0xFF000000);
  panel->onExpose = [&] { panel->present(black.image(), {}); };
  bool pressed = false;
  panel->onPointer = [&](const PointerEvent& e) { pressed = pressed || e.phase == PointerPhase::down; };
  panel->orderFront();
  x->flush();
  std::atomic<bool> stop{false}, mapped{false}, entered{false}, offersURIs{false};
  std::string received;
  std::mutex mutex;
  auto target = otherProgram(
      server->display, stop, *loop, showAsDropTarget, [&](Display* d, Window w, XEvent& ev) {
        if (ev.type == Expose) mapped = true;
        if (ev.type == ClientMessage) {
          Atom t = ev.xclient.message_type;
          Window from = Window(ev.xclient.data.l[0]);
          if (t == XInternAtom(d, "XdndEnter", False)) {
            entered = true;
            const Atom uris = XInternAtom(d, "text/uri-list", False);
            offersURIs = Atom(ev.xclient.data.l[2]) == uris || Atom(ev.xclient.data.l[3]) == uris;
          }
          if (t == XInternAtom(d, "XdndPosition", False))
            xdnd(d, from, "XdndStatus", long(w), 1, 0, 0, long(XInternAtom(d, "XdndActionCopy", False)));
          if (t == XInternAtom(d, "XdndDrop", False)) {
            XConvertSelection(d, XInternAtom(d, "XdndSelection", False), XInternAtom(d, "text/uri-list", False),
                              XInternAtom(d, "GOT", False), w, Time(ev.xclient.data.l[2]));
            XFlush(d);
          }
        }
        if (ev.type == SelectionNotify) {
          Atom type;
          int format;
          unsigned long n, after;
          unsigned char* data = nullptr;
          if (ev.xselection.property != None)
            XGetWindowProperty(d, w, ev.xselection.property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &n,
                               &after, &data);
          {
            std::lock_guard lock(mutex);
            received.assign(data ? reinterpret_cast<char*>(data) : "", data ? n : 0);
          }
          if (data) XFree(data);
          Window source = XGetSelectionOwner(d, XInternAtom(d, "XdndSelection", False));
          xdnd(d, source, "XdndFinished", long(w), 1, long(XInternAtom(d, "XdndActionCopy", False)), 0, 0);
          return true;
        }
        return false;
      });
  ASSERT_TRUE(pump([&] { return mapped.load(); }));
  XTestFakeMotionEvent(other, -1, 150, 150, CurrentTime);
  XTestFakeButtonEvent(other, 1, True, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return pressed; }));
  const auto cache = std::filesystem::temp_directory_path() / ("fetched " + std::to_string(::getpid())) / "Report 1.pdf";
  std::vector<std::string> asked;
  DragPromise promise;
  promise.fileName = "Report 1.pdf";
  promise.cachePath = cache.string();
  promise.deliver = [&](const std::string& path, std::function<void(bool)> answer) {
    asked.push_back(path);
    std::ofstream(path) << "pdf";
    loop->post([answer] { answer(true); });
  };
  std::optional<bool> outcome;
  x->dragSource().startPromiseDrag(*panel, promise, [&](bool accepted) { outcome = accepted; }, std::nullopt);
  for (int step = 1; step <= 5; ++step) XTestFakeMotionEvent(other, -1, 150 + step * 90, 150 + step * 50, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return entered.load(); }));
  XTestFakeButtonEvent(other, 1, False, CurrentTime);
  XSync(other, False);
  const bool done = pump([&] { return outcome.has_value(); });
  stop = true;
  target.join();
  ASSERT_TRUE(done);
  EXPECT_TRUE(*outcome);
  EXPECT_TRUE(offersURIs);
  EXPECT_EQ(asked, std::vector<std::string>{cache.string()});
  EXPECT_EQ(received, *fileURLOfPath(cache.string()) + "\r\n");
  std::filesystem::remove_all(cache.parent_path());
}

TEST_F(X11EndToEnd, ScreenCaptureReadsWhatEachScreenShows) {
  Window shown = XCreateSimpleWindow(other, DefaultRootWindow(other), 120, 80, 60, 40, 0, 0, 0x00C040);
  XSelectInput(other, shown, ExposureMask);
  XMapWindow(other, shown);
  XSync(other, False);
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == Expose && e.xexpose.window == shown; }));
  XSync(other, False);

  const auto screens = x->screens().screens();
  auto pictures = x->screenCapture().captureScreens();
  ASSERT_TRUE(pictures) << pictures.error().sentence();
  ASSERT_EQ(pictures->size(), screens.size());
  const ScreenPicture& main = pictures->front();
  EXPECT_EQ(main.frame, screens.front().frame);
  ASSERT_EQ(main.width, static_cast<int>(screens.front().frame.width()));
  ASSERT_EQ(main.pixels.size(), static_cast<std::size_t>(main.width) * main.height);
  // The main screen's top left is the root's (0, 0) here.
  EXPECT_EQ(main.pixels[std::size_t(100) * main.width + 150], 0x00C040u);
  EXPECT_EQ(main.pixels[std::size_t(10) * main.width + 10], pixel(10, 10));
  XDestroyWindow(other, shown);
  XSync(other, False);
}

TEST_F(X11EndToEnd, TheWindowPickerTakesTheWindowUnderAClickOrBacksOutOnEscape) {
  Window shown = XCreateSimpleWindow(other, DefaultRootWindow(other), 120, 80, 60, 40, 0, 0, 0x00C040);
  XSelectInput(other, shown, ExposureMask | ButtonPressMask);
  XMapWindow(other, shown);
  XSync(other, False);
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == Expose && e.xexpose.window == shown; }));

  struct Heard final : WindowPicker::Observer {
    std::vector<PickedContent> chosen;
    int cancels = 0;
    std::vector<PickerError> failures;
    void pickerChose(const PickedContent& c) override { chosen.push_back(c); }
    void pickerCancelled() override { ++cancels; }
    void pickerFailedToStart(const PickerError& e) override { failures.push_back(e); }
  } heard;
  WindowPicker& picker = x->windowPicker();
  picker.addObserver(heard);
  picker.setActive(true);
  picker.present();
  clickAt(150, 100);
  ASSERT_TRUE(pump([&] { return !heard.chosen.empty(); })) << heard.failures.size();
  const Rect main = x->screens().screens().front().frame;  // its top left is the root's (0, 0)
  EXPECT_EQ(heard.chosen[0].contentRect, Rect(main.minX() + 120, main.maxY() - 120, 60, 40));
  // The panel took the click: the window under it never saw one.
  XSync(other, False);
  while (XPending(other)) {
    XEvent ev;
    XNextEvent(other, &ev);
    EXPECT_NE(ev.type, ButtonPress) << "the click went through the picker";
  }
  auto still = picker.capture(heard.chosen[0], 30, 20);
  ASSERT_TRUE(still) << still.error().domain;
  ASSERT_EQ(still->pixels.size(), 600u);
  EXPECT_EQ(still->pixels[0], 0x00C040u);
  EXPECT_EQ(still->pixels[599], 0x00C040u);

  // A drag takes the rectangle it spans; the band drawn while dragging is not in the still.
  picker.present();
  x->flush();
  XTestFakeMotionEvent(other, -1, 130, 90, CurrentTime);
  XTestFakeButtonEvent(other, 1, True, CurrentTime);
  for (int step = 1; step <= 4; ++step) XTestFakeMotionEvent(other, -1, 130 + step * 10, 90 + step * 5, CurrentTime);
  XSync(other, False);
  auto rootPixel = [&](int px, int py) {
    XImage* img = XGetImage(other, DefaultRootWindow(other), px, py, 1, 1, AllPlanes, ZPixmap);
    const unsigned long v = img ? XGetPixel(img, 0, 0) & 0xFFFFFF : 0;
    if (img) XDestroyImage(img);
    return v;
  };
  // While dragging, the band's corner shows the window's green inverted.
  ASSERT_TRUE(pump([&] { return rootPixel(130, 90) == (0x00C040u ^ 0xFFFFFFu); })) << std::hex << rootPixel(130, 90);
  XTestFakeButtonEvent(other, 1, False, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return heard.chosen.size() == 2; })) << heard.failures.size();
  EXPECT_EQ(heard.chosen[1].contentRect, Rect(main.minX() + 130, main.maxY() - 110, 40, 20));
  auto band = picker.capture(heard.chosen[1], 40, 20);
  ASSERT_TRUE(band) << band.error().domain;
  for (const auto px : band->pixels) ASSERT_EQ(px, 0x00C040u) << "the band stayed on the screen";
  heard.chosen.pop_back();

  // Without regions the same drag takes the window where it began, and no band is drawn.
  picker.setAllowsRegion(false);
  picker.present();
  x->flush();
  XTestFakeMotionEvent(other, -1, 130, 90, CurrentTime);
  XTestFakeButtonEvent(other, 1, True, CurrentTime);
  for (int step = 1; step <= 4; ++step) XTestFakeMotionEvent(other, -1, 130 + step * 10, 90 + step * 5, CurrentTime);
  XSync(other, False);
  // The pointer read back at the drag's end: every motion before it has reached the picker.
  const Point dragEnd{main.minX() + 170, main.maxY() - 110};
  ASSERT_TRUE(pump([&] { return x->pointer().location() == dragEnd; }));
  loop->runUntilIdle();
  EXPECT_EQ(pixel(130, 90), 0x00C040u) << "a band was drawn";
  XTestFakeButtonEvent(other, 1, False, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return heard.chosen.size() == 2; })) << heard.failures.size();
  EXPECT_EQ(heard.chosen[1].contentRect, Rect(main.minX() + 120, main.maxY() - 120, 60, 40));
  heard.chosen.pop_back();
  picker.setAllowsRegion(true);

  // Escape backs out; a click on the bare desktop takes that screen.
  picker.present();
  x->flush();
  const KeyCode escape = XKeysymToKeycode(other, XK_Escape);
  XTestFakeKeyEvent(other, escape, True, CurrentTime);
  XTestFakeKeyEvent(other, escape, False, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return heard.cancels == 1; }));
  picker.present();
  clickAt(static_cast<int>(main.width()) - 20, static_cast<int>(main.height()) - 20);
  ASSERT_TRUE(pump([&] { return heard.chosen.size() == 2; }));
  EXPECT_EQ(heard.chosen[1].contentRect, main);
  // Inactive, it shows nothing.
  picker.setActive(false);
  picker.present();
  clickAt(150, 100);
  ASSERT_TRUE(otherGets([&](XEvent& e) { return e.type == ButtonPress && e.xbutton.window == shown; }));
  EXPECT_EQ(heard.chosen.size(), 2u);
  picker.removeObserver(heard);
  XDestroyWindow(other, shown);
  XSync(other, False);
}

static int& lastOtherError() {
  static int code = 0;
  return code;
}

TEST_F(X11EndToEnd, TheMediaKeysAreHeardWithoutBeingTakenAndNoOtherKeyIs) {
  std::vector<MediaKeyPress> heard;
  auto sub = x->mediaKeys().presses().connect([&](MediaKeyPress k) { heard.push_back(k); });
  x->flush();
  auto press = [&](KeySym sym) {
    KeyCode code = XKeysymToKeycode(other, sym);
    if (!code) return false;
    XTestFakeKeyEvent(other, code, True, CurrentTime);
    XTestFakeKeyEvent(other, code, False, CurrentTime);
    XSync(other, False);
    return true;
  };
  if (!press(0x1008FF13)) GTEST_SKIP() << "this Xvfb's keymap has no XF86AudioRaiseVolume";
  ASSERT_TRUE(pump([&] { return heard.size() == 1; }));
  press(XK_a);
  press(0x1008FF12);  // XF86AudioMute
  ASSERT_TRUE(pump([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard, (std::vector<MediaKeyPress>{MediaKeyPress::volumeUp, MediaKeyPress::mute}));
  EXPECT_EQ(mediaKeyForKeysym(XK_a), std::nullopt);
  EXPECT_EQ(mediaKeyForKeysym(0x1008FF03), MediaKeyPress::brightnessDown);
}

TEST_F(X11EndToEnd, GrabbedMediaKeysComeDownAndUpWithTheirModifiersAndAreHeldFromOthers) {
  auto& keys = x->mediaKeys();
  std::vector<MediaKeyPress> heard;
  std::vector<MediaKeyEvent> got;
  auto h = keys.presses().connect([&](MediaKeyPress k) { heard.push_back(k); });
  auto g = keys.grabbedEvents().connect([&](const MediaKeyEvent& e) { got.push_back(e); });
  const KeyCode up = XKeysymToKeycode(other, 0x1008FF13), shift = XKeysymToKeycode(other, XK_Shift_L),
                alt = XKeysymToKeycode(other, XK_Alt_L);
  if (!up || !shift || !alt) GTEST_SKIP() << "this Xvfb's keymap lacks the volume, Shift or Alt key";
  auto otherGrabs = [&] {
    int code = 0;
    auto* old = XSetErrorHandler([](Display*, XErrorEvent* e) {
      lastOtherError() = e->error_code;
      return 0;
    });
    lastOtherError() = 0;
    XGrabKey(other, up, AnyModifier, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    code = lastOtherError();
    XSetErrorHandler(old);
    return code == 0;
  };
  // Another client holding the key: nothing is taken.
  ASSERT_TRUE(otherGrabs());
  EXPECT_FALSE(keys.grab());
  EXPECT_FALSE(keys.grabbed());
  XUngrabKey(other, up, AnyModifier, DefaultRootWindow(other));
  XSync(other, False);

  ASSERT_TRUE(keys.grab());
  EXPECT_TRUE(keys.grab()) << "a second grab changes nothing";
  EXPECT_FALSE(otherGrabs()) << "held: another client cannot take it";
  XTestFakeKeyEvent(other, shift, True, CurrentTime);
  XTestFakeKeyEvent(other, alt, True, CurrentTime);
  XTestFakeKeyEvent(other, up, True, CurrentTime);
  XTestFakeKeyEvent(other, up, False, CurrentTime);
  XTestFakeKeyEvent(other, alt, False, CurrentTime);
  XTestFakeKeyEvent(other, shift, False, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return got.size() == 2; }));
  EXPECT_EQ(got[0], (MediaKeyEvent{MediaKeyPress::volumeUp, true, true, true}));
  EXPECT_EQ(got[1].down, false);
  EXPECT_TRUE(heard.empty()) << "grabbed keys are not also heard";

  keys.release();
  EXPECT_TRUE(otherGrabs()) << "released, another client can take it";
  XUngrabKey(other, up, AnyModifier, DefaultRootWindow(other));
  XTestFakeKeyEvent(other, up, True, CurrentTime);
  XTestFakeKeyEvent(other, up, False, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(pump([&] { return heard.size() == 1; }));
  EXPECT_EQ(got.size(), 2u);
}
