#pragma once
// The program as a user runs it: the built halvo executable started as a child process
// on a private Xvfb with a home of its own and no wiring from the test, and a second X
// client that plays the user (XTest motion and clicks, another program's warp), reads the
// state back from the screen's pixels and writes screenshots to the artifacts folder.
// Include it after gtest (Xlib's macros break gtest). Every wait is capped and polls the
// screen: the child is a real process on real time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Paths.hpp"
#include "platform/Process.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/XvfbServer.hpp"

namespace halvo::test {

using namespace std::chrono_literals;

// A fresh home for one or more launches (a later launch reuses it), removed at the end.
struct LaunchHome {
  std::filesystem::path path;
  LaunchHome() {
    const char* base = std::getenv("HALVO_HOME");
    auto root = std::filesystem::path(base && *base ? base : "/tmp");
    std::filesystem::create_directories(root);
    std::string pattern = (root / "halvo-launch-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~LaunchHome() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  LaunchHome(const LaunchHome&) = delete;
  LaunchHome& operator=(const LaunchHome&) = delete;

  // Stores settings where the program reads them, as a settings change by the user would
  // (call it while no launch runs).
  void setDefaults(const std::vector<std::pair<std::string, platform::PlistValue>>& values) const {
    platform::RunLoop loop;
    const platform::Paths paths(path);
    auto defaults = platform::UserDefaults::standard(paths, loop);
    // A seeded home is a Mac that ran Halvo before, where What's new was seen already.
    if (!defaults->object("tour.whatsNew.v1")) defaults->set("tour.whatsNew.v1", true);
    // ... and where the one-time codes card and how-found question were answered.
    if (!defaults->object("codesCard.shown.v1")) defaults->set("codesCard.shown.v1", true);
    if (!defaults->object("howFound.record.v1")) defaults->set("howFound.record.v1", std::string("dismissed"));
    for (const auto& [key, value] : values) defaults->set(key, value);
    loop.runUntilIdle();
  }
};

// Whether a launch from this home opens the first-run card: the program's own decision,
// made on a copy of the home's settings (HalvoLaunchFirstRun.cpp, away from Xlib's macros).
bool firstRunCardDue(const std::filesystem::path& home);

// The named step every home takes unless its test meets the first launch itself: an
// earlier launch from it answered "Not now". The home gets what that launch left, by the
// program's own steps: the install's facts and fresh defaults, then the first-run card
// declined, or on a home another Halvo arranged (no card), the welcome declined. Either
// answers the welcome. A home that launched before is left as it is.
// `owesNotices` false: the one-time codes card and how-found question were answered then too,
// so a later launch's first open goes where the test expects.
void answeredAtAnEarlierLaunch(const std::filesystem::path& home, bool owesNotices = false);

// The same answer given on the running launch: the card's "Not now" is pressed once it
// has opened, then You're set's "Done" (HalvoLaunchFirstRun.cpp). True when the card was
// declined.
bool declineFirstRun(const std::string& displayName, const std::filesystem::path& home,
                     const std::function<bool()>& alive);

// The built program running as a child. Its standard error is read when it has ended.
class LaunchedHalvo {
 public:
  struct Options {
    std::string display;
    std::filesystem::path home;
    std::map<std::string, std::string> environment{};  // added to (or replacing) the base
    std::vector<std::string> arguments{};
    std::optional<std::filesystem::path> workingDirectory{};
    // HALVO_HOME exactly as given (a relative one stands on the working folder); else `home`.
    std::optional<std::string> halvoHome{};
    // How the launch meets a new user's first questions (the first-run card, the welcome).
    enum class FirstLaunch {
      answeredEarlier,  // answered at an earlier launch (answeredAtAnEarlierLaunch): nothing asks
      declinedNow,      // the card opens and is declined before the test goes on (about 3 s)
      met,              // the test meets the card or the welcome itself
    };
    FirstLaunch firstLaunch = FirstLaunch::answeredEarlier;
    // With answeredEarlier: the codes card and how-found question are still owed.
    bool owesNotices = false;
  };

  explicit LaunchedHalvo(Options o) : started_(std::chrono::steady_clock::now()) {
    std::filesystem::path homeFolder = o.home;
    if (o.halvoHome) homeFolder = o.workingDirectory && std::filesystem::path(*o.halvoHome).is_relative()
                                      ? *o.workingDirectory / *o.halvoHome
                                      : std::filesystem::path(*o.halvoHome);
    if (o.firstLaunch == Options::FirstLaunch::answeredEarlier) answeredAtAnEarlierLaunch(homeFolder, o.owesNotices);
    const bool cardDue = o.firstLaunch == Options::FirstLaunch::declinedNow && firstRunCardDue(homeFolder);
    started_ = std::chrono::steady_clock::now();
    platform::ProcessOptions p;
    p.executable = HALVO_BINARY;
    p.arguments = o.arguments;
    // Only what the program needs, so nothing of the user's session leaks in: no session
    // bus (the keychain is the file store below the home), no XDG folders, a HOME inside it.
    std::map<std::string, std::string> env;
    for (const char* keep : {"PATH", "LANG", "LC_ALL", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* v = std::getenv(keep)) env[keep] = v;
    env["DISPLAY"] = o.display;
    env["HALVO_HOME"] = o.halvoHome.value_or(o.home.string());
    env["HOME"] = (o.home / "user").string();
    // No launched program reaches the network for the weather: a closed loopback port,
    // unless the test brings a stand-in.
    for (const char* origin : {"HALVO_WEATHER_FORECAST_ORIGIN", "HALVO_WEATHER_GEOCODING_ORIGIN",
                               "HALVO_WEATHER_FIRST_POSITION_ORIGIN", "HALVO_WEATHER_SECOND_POSITION_ORIGIN"})
      env[origin] = "http://127.0.0.1:1";
    env["HALVO_GITHUB_API_ORIGIN"] = "http://127.0.0.1:1";  // nor for pull requests
    for (auto& [k, v] : o.environment) env[k] = v;
    p.environment = std::move(env);
    p.workingDirectory = o.workingDirectory;
    p.captureStandardOutput = false;
    p.timeLimit = 10min;  // a hung child fails the test instead of holding it
    p.onStarted = [this](int pid) {
      std::lock_guard lock(mutex_);
      pid_ = pid;
      changed_.notify_all();
    };
    runner_ = std::thread([this, p = std::move(p)] {
      auto outcome = platform::runProcess(p);
      std::lock_guard lock(mutex_);
      outcome_ = std::move(outcome);
      changed_.notify_all();
    });
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return pid_ > 0 || outcome_.has_value(); });
    }
    if (cardDue && running()) firstRunDeclined_ = declineFirstRun(o.display, homeFolder, [this] { return running(); });
  }
  // The harness declined a first-run card on this launch.
  bool firstRunDeclined() const { return firstRunDeclined_; }

  ~LaunchedHalvo() {
    if (running()) ::kill(pid_, SIGKILL);
    if (runner_.joinable()) runner_.join();
  }
  LaunchedHalvo(const LaunchedHalvo&) = delete;
  LaunchedHalvo& operator=(const LaunchedHalvo&) = delete;

  int pid() const { return pid_; }
  std::chrono::steady_clock::time_point startedAt() const { return started_; }
  bool running() const {
    std::lock_guard lock(mutex_);
    return pid_ > 0 && !outcome_;
  }
  // The launch failed, or the program ended: how.
  std::optional<platform::ProcessOutcome> outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
  }

  // Sends the signal and waits (capped) for the program to end; none when it did not.
  std::optional<platform::ProcessResult> endWith(int signal, std::chrono::milliseconds cap = 10s) {
    if (!running()) return result();
    ::kill(pid_, signal);
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, cap, [&] { return outcome_.has_value(); })) return std::nullopt;
    lock.unlock();
    return result();
  }

  // With a note when a signal ended the program: a silent crash otherwise reads as exit -1.
  std::string standardError() const {
    auto r = result();
    if (!r) return {};
    std::string text(r->standardError.begin(), r->standardError.end());
    if (r->terminatingSignal) {
      text += "\n[the program was ended by signal ";
      text += std::to_string(*r->terminatingSignal);
      text += " (";
      text += ::strsignal(*r->terminatingSignal);
      text += ")]\n";
    }
    return text;
  }

 private:
  std::optional<platform::ProcessResult> result() const {
    std::lock_guard lock(mutex_);
    if (!outcome_ || !*outcome_) return std::nullopt;
    return **outcome_;
  }

  std::chrono::steady_clock::time_point started_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int pid_ = 0;
  bool firstRunDeclined_ = false;
  std::optional<platform::ProcessOutcome> outcome_;
  std::thread runner_;
};

// Whether the launched program holds a shortcut: another client can no longer grab it.
inline bool shortcutHeld(Display* d, KeySym sym, unsigned modifiers) {
  static bool refused = false;
  refused = false;
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) refused = true;
    return 0;
  });
  const KeyCode code = XKeysymToKeycode(d, sym);
  XGrabKey(d, code, modifiers, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  if (!refused) XUngrabKey(d, code, modifiers, DefaultRootWindow(d));
  XSync(d, False);
  XSetErrorHandler(previous);
  return refused;
}

// The launched program's windows come and go between a listing of the screen's windows and
// a look at one of them; Xlib's own handler would end the whole test process on that.
// Every other error still goes to Xlib's handler.
inline void toleratesVanishedWindows() {
  static XErrorHandler xlibs = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    xlibs = XSetErrorHandler([](Display* d, XErrorEvent* e) -> int {
      if (e->error_code == BadWindow) return 0;
      return xlibs ? xlibs(d, e) : 0;
    });
  });
}

// The user at the desk: a second X client on the same server.
class DesktopDriver {
 public:
  explicit DesktopDriver(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    toleratesVanishedWindows();
    if (dpy_) {
      width_ = DisplayWidth(dpy_, DefaultScreen(dpy_));
      height_ = DisplayHeight(dpy_, DefaultScreen(dpy_));
    }
  }
  ~DesktopDriver() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  DesktopDriver(const DesktopDriver&) = delete;
  DesktopDriver& operator=(const DesktopDriver&) = delete;

  explicit operator bool() const { return dpy_ != nullptr; }
  Display* display() const { return dpy_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Another program's window: mapped, drawn, taking button presses. Not quite the whole
  // screen, which would count as a full-screen app the notch steps aside for.
  Window openWindow(int x, int y, int w, int h, unsigned long rgb = 0xFFFFFF) {
    Window win = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), x, y, unsigned(w), unsigned(h), 0, 0, rgb);
    XSelectInput(dpy_, win, ButtonPressMask | ExposureMask);
    XMapWindow(dpy_, win);
    XSync(dpy_, False);
    nextEvent([&](XEvent& e) { return e.type == Expose && e.xexpose.window == win; }, 20s);
    return win;
  }

  void moveTo(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
  }
  // As xdotool and remote-control tools move it: no device motion at all.
  void warpTo(int x, int y) {
    XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, x, y);
    XSync(dpy_, False);
  }
  void clickAt(int x, int y) {
    moveTo(x, y);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
  }
  void rightClickAt(int x, int y) {
    moveTo(x, y);
    XTestFakeButtonEvent(dpy_, 3, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 3, False, CurrentTime);
    XSync(dpy_, False);
  }
  // Presses the keys named by keysyms together (in order), then lets go in reverse, as
  // a user's chord: Control+Alt+C is {XK_Control_L, XK_Alt_L, XK_c}.
  void chord(const std::vector<KeySym>& keys) {
    for (KeySym k : keys) XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, k), True, CurrentTime);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
      XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, *it), False, CurrentTime);
    XSync(dpy_, False);
  }
  // Forgets every event this client has had so far.
  void drain() {
    XSync(dpy_, False);
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
    }
  }
  // Waits (capped) for an event of this client's that `match` accepts.
  bool nextEvent(const std::function<bool(XEvent&)>& match, std::chrono::milliseconds cap = 3s) {
    return waitFor(
        [&] {
          while (XPending(dpy_)) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            if (match(ev)) return true;
          }
          return false;
        },
        cap);
  }
  bool pressReached(Window win, std::chrono::milliseconds cap = 10s) {
    return nextEvent([&](XEvent& e) { return e.type == ButtonPress && e.xbutton.window == win; }, cap);
  }

  // The window a click at (x, y) would reach, as the server picks it (input regions
  // count): the pointer goes there first. The program sets its input region after it
  // draws, so a test waits on this before clicking, not on the pixels alone.
  Window windowAt(int x, int y) {
    moveTo(x, y);
    Window root = None, child = None;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return child;
  }

  unsigned pixelAt(int x, int y) const { return static_cast<unsigned>(test::pixelAt(dpy_, x, y)); }
  static bool dark(unsigned rgb) {
    return ((rgb >> 16) & 0xFF) < 40 && ((rgb >> 8) & 0xFF) < 40 && (rgb & 0xFF) < 40;
  }
  bool darkAt(int x, int y) const { return dark(pixelAt(x, y)); }

  // Polls `done` every few milliseconds until it holds or `cap` passed.
  static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds cap) {
    const auto until = std::chrono::steady_clock::now() + cap;
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
  // True when `state` holds at every look for the whole `span` (a state that must stay).
  static bool holdsFor(const std::function<bool()>& state, std::chrono::milliseconds span) {
    return !waitFor([&] { return !state(); }, span);
  }

  // The top `rows` of the screen as $HALVO_ARTIFACT_DIR/<folder>/<name>.png.
  std::filesystem::path screenshot(const std::string& name, int rows = 400,
                                   const std::string& folderName = "screenshots") const {
    rows = std::min(rows, height_);
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), 0, 0, unsigned(width_), unsigned(rows), AllPlanes, ZPixmap);
    if (!img) return {};
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(img->data),
                                                            CAIRO_FORMAT_RGB24, width_, rows, img->bytes_per_line);
    const char* artifacts = std::getenv("HALVO_ARTIFACT_DIR");
    const auto folder = std::filesystem::path(artifacts && *artifacts ? artifacts : ".") / folderName;
    std::filesystem::create_directories(folder);
    const auto file = folder / (name + ".png");
    cairo_surface_write_to_png(s, file.c_str());
    cairo_surface_destroy(s);
    XDestroyImage(img);
    return file;
  }

 private:
  Display* dpy_ = nullptr;
  int width_ = 0, height_ = 0;
};

// The island of a screen without a notch on the 1280 × 800 test screen, read from its
// pixels: the closed island hangs from the middle of the top edge; the peek is wider;
// the open panel reaches far down.
struct IslandProbe {
  const DesktopDriver& desk;
  int midX() const { return desk.width() / 2; }
  // An idle island on a screen without a notch shows only its 52 × 7 hint pill at the top.
  bool pill() const {
    bool on = false;
    for (int y = 1; y < 9; ++y) on = on || (desk.darkAt(midX(), y) && !desk.darkAt(midX() + 40, y));
    return on && !desk.darkAt(midX(), 14);
  }
  bool drawn() const { return (desk.darkAt(midX(), 10) || pill()) && !desk.darkAt(midX(), 60); }
  bool peeking() const { return desk.darkAt(midX() + 120, 10) && !open(); }
  bool open() const { return desk.darkAt(midX(), 150); }
  bool closed() const { return drawn() && !desk.darkAt(midX() + 120, 10) && !open(); }
};

// A suite of launches of the program: one screen for the suite, another program's window
// below the island and the pointer away from it; every test has a fresh home.
class LaunchSuite : public ::testing::Test {
 protected:
  // The most a change of state may take to show on the screen. A loaded machine gives the
  // launched program few frames, and its springs move by frames: far more than it takes.
  static constexpr std::chrono::seconds kChange{15};
  // The most the launch may take to draw the first island.
  static constexpr std::chrono::seconds kLaunch{20};

  static void SetUpTestSuite() { server = suite.start("the launched program cannot be driven end to end"); }
  static void TearDownTestSuite() {
    suite.stop();
    server = nullptr;
  }
  void SetUp() override {
    if (!server) GTEST_SKIP() << suite.skipReason;
    desk = std::make_unique<DesktopDriver>(server->display);
    ASSERT_TRUE(*desk);
    below = desk->openWindow(0, 0, desk->width() - 10, desk->height());
    desk->moveTo(640, 600);
  }
  void TearDown() override {
    if (desk && below) XDestroyWindow(desk->display(), below);
    desk.reset();
  }

  // Waits for the closed island, brings the pointer over it and clicks it open (unless the
  // hover opened it), then lets the panel settle.
  ::testing::AssertionResult openIslandWithClick(const IslandProbe& island) {
    using namespace std::chrono_literals;
    if (!DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch))
      return ::testing::AssertionFailure() << "no closed island was drawn";
    desk->moveTo(island.midX(), 12);
    if (!DesktopDriver::waitFor([&] { return desk->windowAt(island.midX(), 12) != below; }, kChange))
      return ::testing::AssertionFailure() << "the pointer never came over the notch";
    DesktopDriver::waitFor([] { return false; }, 400ms);
    if (!island.open()) desk->clickAt(island.midX(), 12);
    if (!DesktopDriver::waitFor([&] { return island.open(); }, kChange))
      return ::testing::AssertionFailure() << "the click opened no panel";
    DesktopDriver::waitFor([] { return false; }, 1200ms);
    return ::testing::AssertionSuccess();
  }

  // A kitty window (in Code's list) made the active one, as a window manager would.
  Window kittyInFront() {
    Display* dpy = desk->display();
    const Window term = desk->openWindow(100, 300, 300, 200);
    XClassHint hint{const_cast<char*>("kitty"), const_cast<char*>("kitty")};
    XSetClassHint(dpy, term, &hint);
    const long pid = ::getpid();
    XChangeProperty(dpy, term, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    const long active = static_cast<long>(term);
    XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&active), 1);
    XSync(dpy, False);
    return term;
  }

  // Home's stage by the roads a user has, for a suite that seeds "mode.auto" true: a program
  // in Code's list comes to the front and Code's card rises 3 s later; the panel opens on
  // the strip, the stage and the dock; the dock's first module opens (the card closes) and
  // Home's segment picks Home by hand and goes back to its stage. The program's window goes again.
  ::testing::AssertionResult openOnHomeStage(const IslandProbe& island) {
    using namespace std::chrono_literals;
    if (!DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch))
      return ::testing::AssertionFailure() << "no closed island was drawn";
    const Window term = kittyInFront();
    DesktopDriver::waitFor([] { return false; }, 4500ms);  // the 3-s debounce, with room for a loaded machine
    if (auto opened = openIslandWithClick(island); !opened) return opened;
    const int stageX = desk->width() / 2 - 362;
    int bottom = 60;
    while (bottom < desk->height() && desk->darkAt(stageX - 3, bottom)) ++bottom;
    desk->screenshot("home-stage-road-code-card", 420);
    desk->clickAt(stageX + 58, bottom - 25);  // the dock's first module, 25 pt above the panel's bottom
    DesktopDriver::waitFor([] { return false; }, 600ms);
    desk->clickAt(stageX + 12, 22);  // Home, the strip's first segment
    DesktopDriver::waitFor([] { return false; }, 1200ms);
    XDestroyWindow(desk->display(), term);
    XSync(desk->display(), False);
    desk->moveTo(island.midX(), 100);
    DesktopDriver::waitFor([] { return false; }, 300ms);
    return ::testing::AssertionSuccess();
  }

  // A top-level window found by its name (0: none).
  Window windowNamed(const std::string& wanted) const {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(desk->display(), DefaultRootWindow(desk->display()), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(desk->display(), children[i], &name) && name) {
        if (std::string(name) == wanted) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }
  // The notch's own window (0: none).
  Window notchWindow() const { return windowNamed("Halvo notch"); }

  // Lets the program run on for a while, with nothing to wait for.
  static void rest(std::chrono::milliseconds t) { DesktopDriver::waitFor([] { return false; }, t); }
  // The open panel's width along a row: its dark body from edge to edge.
  int panelWidthAt(int y) const {
    const auto [l, r] = edges(y);
    return r - l;
  }
  // The island's dark body along a row (the housing's height by default): its left and
  // right edges.
  std::pair<int, int> edges(int y = 4) const {
    const int mid = desk->width() / 2;
    int l = mid, r = mid;
    while (l > 0 && desk->darkAt(l - 1, y)) --l;
    while (r < desk->width() - 1 && desk->darkAt(r + 1, y)) ++r;
    return {l, r};
  }
  // Pixels of a rectangle that pass a test, in one read from the server, so a probe is
  // quick enough to catch a state. Sharp white ink has many; ink still fading in, few.
  int countIn(int x0, int x1, int y0, int y1, const std::function<bool(unsigned)>& test) const {
    XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), x0, y0, unsigned(x1 - x0 + 1),
                            unsigned(y1 - y0 + 1), AllPlanes, ZPixmap);
    if (!img) return 0;
    int n = 0;
    for (int x = 0; x <= x1 - x0; ++x)
      for (int y = 0; y <= y1 - y0; ++y) n += test(unsigned(XGetPixel(img, x, y) & 0xFFFFFF));
    XDestroyImage(img);
    return n;
  }
  // A print of a rectangle of the screen: equal while nothing in it moves.
  std::size_t printOf(int x0, int x1, int y0, int y1) const {
    XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), x0, y0, unsigned(x1 - x0 + 1),
                            unsigned(y1 - y0 + 1), AllPlanes, ZPixmap);
    if (!img) return 0;
    std::size_t h = 1469598103934665603ull;
    for (int y = 0; y <= y1 - y0; ++y)
      for (int x = 0; x <= x1 - x0; ++x) h = (h ^ (XGetPixel(img, x, y) & 0xFFFFFF)) * 1099511628211ull;
    XDestroyImage(img);
    return h;
  }
  // Home's saved widgets ("spaces.v1.home") as the program wrote them; empty before any.
  std::string savedHome() const {
    platform::RunLoop loop;
    const platform::Paths paths(home.path);
    auto defaults = platform::UserDefaults::standard(paths, loop);
    const auto d = defaults->dataForKey("spaces.v1.home");
    return d ? std::string(d->begin(), d->end()) : std::string();
  }
  bool anyIn(int x0, int x1, int y0, int y1, const std::function<bool(unsigned)>& test) const {
    return countIn(x0, x1, y0, y1, test) > 0;
  }
  // Waits until a rectangle looks the same in two reads 150 ms apart: a sheet or row still
  // sliding in moves what a click there would reach, and a loaded machine slides slowly.
  bool settled(int x0, int x1, int y0, int y1, std::chrono::milliseconds cap = kChange) const {
    auto read = [&] {
      std::vector<unsigned> px;
      XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), x0, y0, unsigned(x1 - x0 + 1),
                              unsigned(y1 - y0 + 1), AllPlanes, ZPixmap);
      if (!img) return px;
      px.reserve(std::size_t(x1 - x0 + 1) * std::size_t(y1 - y0 + 1));
      for (int y = 0; y <= y1 - y0; ++y)
        for (int x = 0; x <= x1 - x0; ++x) px.push_back(unsigned(XGetPixel(img, x, y) & 0xFFFFFF));
      XDestroyImage(img);
      return px;
    };
    auto last = read();
    return DesktopDriver::waitFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
          auto now = read();
          const bool same = !now.empty() && now == last;
          last = std::move(now);
          return same;
        },
        cap);
  }

  static inline SuiteXvfb suite;
  static inline Xvfb* server = nullptr;
  LaunchHome home;
  std::unique_ptr<DesktopDriver> desk;
  Window below = 0;
};

}  // namespace halvo::test
