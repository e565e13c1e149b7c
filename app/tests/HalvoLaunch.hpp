#pragma once
// The program as a user runs it: the built halvo executable started as a child process
// on a private Xvfb with a home of its own and no wiring from the test, and a second X
// client that plays the user (XTest motion and clicks, another program's warp), reads the
// state back from the screen's pixels and writes screenshots to the artifacts folder.
// Include it after gtest (Xlib's macros break gtest). Every wait is capped and polls the
// screen: the child is a real process on real time. The bodies are in HalvoLaunch.cpp,
// compiled once for every launched test.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <array>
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

// How many times longer the launched program may take for a step: a sanitized build runs it
// several times slower (CMake's HALVO_SANITIZED_SLOWDOWN), every other build at 1. Each wait's
// cap and each span a state must hold for is scaled by it here, once, not per test.
#ifdef HALVO_SANITIZED_SLOWDOWN
inline constexpr int kLaunchSlowdown = HALVO_SANITIZED_SLOWDOWN;
#else
inline constexpr int kLaunchSlowdown = 1;
#endif
constexpr std::chrono::milliseconds launchCap(std::chrono::milliseconds cap) { return cap * kLaunchSlowdown; }
// A cap on how fast the program answers (not on whether it does), stretched by how crowded
// the machine is: at twice as many runnable tasks as cores every process gets about half
// of one, and a program that waits on a hung service still misses it by whole seconds.
// The stretch is the load per core (the last minute's, or the tasks runnable now where
// more), between 1 and kMostLoadStretch.
inline constexpr double kMostLoadStretch = 4;
std::chrono::milliseconds answerCap(std::chrono::milliseconds cap);

// A pixel of a screen read as 0xRRGGBB. The suite's X servers hand back 32-bit pixels in
// this machine's order, read straight from the image: the waits read whole panels many
// times a second, and Xlib's general accessor took most of that time.
inline unsigned rgbAt(const XImage* img, int x, int y) {
  if (img->bits_per_pixel == 32 && img->byte_order == LSBFirst && std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, img->data + std::ptrdiff_t(y) * img->bytes_per_line + std::ptrdiff_t(x) * 4, sizeof v);
    return v & 0xFFFFFF;
  }
  return unsigned(XGetPixel(const_cast<XImage*>(img), x, y) & 0xFFFFFF);
}

// A fresh home for one or more launches (a later launch reuses it), removed at the end.
struct LaunchHome {
  std::filesystem::path path;
  LaunchHome();
  ~LaunchHome();
  LaunchHome(const LaunchHome&) = delete;
  LaunchHome& operator=(const LaunchHome&) = delete;

  // Stores settings where the program reads them, as a settings change by the user would
  // (call it while no launch runs).
  void setDefaults(const std::vector<std::pair<std::string_view, platform::PlistValue>>& values) const;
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

// The first launch of an install another Halvo arranged (its layout keys are there, so no
// first-run card), with nobody signed in: the welcome card comes on the first open, over
// the expanded panel with its strip, stage and dock. A home with no layout key gets Home
// as its hand-picked mode. The notices as with answeredAtAnEarlierLaunch.
void welcomeStillOwed(const std::filesystem::path& home, bool owesNotices = false);

// The same answer given on the running launch: the card's "Not now" is pressed once it
// has opened, then You're set's "Done" (HalvoLaunchFirstRun.cpp). True when the card was
// declined.
bool declineFirstRun(const std::string& displayName, const std::filesystem::path& home,
                     const std::function<bool()>& alive);

// A launch that preloads pam_wrapper gets its working folder inside `home` (the preloaded
// HALVO_PAM_SCRATCH moves it to PAM_WRAPPER_RUNTIME_DIR, given one there when missing), and
// under ASan the sanitizer's runtime first in the preload list. LaunchedHalvo does this to
// every launch; a test starting another program with such an environment calls it itself.
void ownPamWrapperFolder(std::map<std::string, std::string>& env, const std::filesystem::path& home);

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
      welcomeOwed,      // welcomeStillOwed: no first-run card, the welcome on the first open
    };
    FirstLaunch firstLaunch = FirstLaunch::answeredEarlier;
    // With answeredEarlier or welcomeOwed: the codes card and how-found question are still owed.
    bool owesNotices = false;
    // Another build of the program to start (the figures of two builds side by side).
    std::optional<std::string> executable{};
  };

  explicit LaunchedHalvo(Options o);
  // The harness declined a first-run card on this launch.
  bool firstRunDeclined() const { return firstRunDeclined_; }

  ~LaunchedHalvo();
  LaunchedHalvo(const LaunchedHalvo&) = delete;
  LaunchedHalvo& operator=(const LaunchedHalvo&) = delete;

  int pid() const { return pid_; }
  std::chrono::steady_clock::time_point startedAt() const { return started_; }
  bool running() const;
  // The launch failed, or the program ended: how.
  std::optional<platform::ProcessOutcome> outcome() const;

  // Sends the signal and waits (capped) for the program to end; none when it did not.
  std::optional<platform::ProcessResult> endWith(int signal, std::chrono::milliseconds cap = 10s);

  // With a note when a signal ended the program: a silent crash otherwise reads as exit -1.
  std::string standardError() const;

 private:
  std::optional<platform::ProcessResult> result() const;

  std::chrono::steady_clock::time_point started_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int pid_ = 0;
  bool firstRunDeclined_ = false;
  std::optional<platform::ProcessOutcome> outcome_;
  std::thread runner_;
};

// Whether the launched program holds a shortcut: another client can no longer grab it.
bool shortcutHeld(Display* d, KeySym sym, unsigned modifiers);

// The launched program's windows come and go between a listing of the screen's windows and
// a look at one of them; Xlib's own handler would end the whole test process on that.
// Every other error still goes to Xlib's handler.
void toleratesVanishedWindows();

// The user at the desk: a second X client on the same server.
class DesktopDriver {
 public:
  explicit DesktopDriver(const std::string& display);
  ~DesktopDriver();
  DesktopDriver(const DesktopDriver&) = delete;
  DesktopDriver& operator=(const DesktopDriver&) = delete;

  explicit operator bool() const { return dpy_ != nullptr; }
  Display* display() const { return dpy_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Another program's window: mapped, drawn, taking button presses. Not quite the whole
  // screen, which would count as a full-screen app the notch steps aside for.
  Window openWindow(int x, int y, int w, int h, unsigned long rgb = 0xFFFFFF);

  void moveTo(int x, int y);
  // As xdotool and remote-control tools move it: no device motion at all.
  void warpTo(int x, int y);
  void clickAt(int x, int y);
  void rightClickAt(int x, int y);
  // Presses the keys named by keysyms together (in order), then lets go in reverse, as
  // a user's chord: Control+Alt+C is {XK_Control_L, XK_Alt_L, XK_c}.
  void chord(const std::vector<KeySym>& keys);
  // Forgets every event this client has had so far.
  void drain();
  // Waits (capped) for an event of this client's that `match` accepts.
  bool nextEvent(const std::function<bool(XEvent&)>& match, std::chrono::milliseconds cap = 3s);
  bool pressReached(Window win, std::chrono::milliseconds cap = 10s);

  // The window a click at (x, y) would reach, as the server picks it (input regions
  // count): the pointer goes there first. The program sets its input region after it
  // draws, so a test waits on this before clicking, not on the pixels alone.
  Window windowAt(int x, int y);

  unsigned pixelAt(int x, int y) const;
  static bool dark(unsigned rgb) {
    return ((rgb >> 16) & 0xFF) < 40 && ((rgb >> 8) & 0xFF) < 40 && (rgb & 0xFF) < 40;
  }
  bool darkAt(int x, int y) const { return dark(pixelAt(x, y)); }

  // Polls `done` every few milliseconds until it holds or `cap` passed.
  static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds cap);
  // True when `state` holds at every look for the whole `span` (a state that must stay).
  static bool holdsFor(const std::function<bool()>& state, std::chrono::milliseconds span);

  // The top `rows` of the screen as $HALVO_ARTIFACT_DIR/<folder>/<name>.png.
  std::filesystem::path screenshot(const std::string& name, int rows = 400,
                                   const std::string& folderName = "screenshots") const;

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
  bool pill() const;
  bool drawn() const;
  bool peeking() const;
  bool open() const;
  bool closed() const;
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

  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Waits for the closed island, brings the pointer over it and clicks it open (unless the
  // hover opened it), then lets the panel settle.
  ::testing::AssertionResult openIslandWithClick(const IslandProbe& island);

  // A kitty window (in Code's list) made the active one, as a window manager would.
  Window kittyInFront();

  // Home's stage by the road a new user has, on a launch with the welcome owed
  // (FirstLaunch::welcomeOwed): a click opens the welcome card over the expanded panel; the
  // dock's first module opens (the card closes) and Home's segment, the current mode, goes
  // back to its stage.
  ::testing::AssertionResult openOnHomeStage(const IslandProbe& island);
  // The page the pager draws, read from its row of page dots: the one wide dot among equal
  // small ones, the row centred under the notch. (index, dots), none when no such row shows.
  std::optional<std::pair<int, int>> pageDot() const;
  static std::string dotText(const std::optional<std::pair<int, int>>& dot) {
    return dot ? "page " + std::to_string(dot->first + 1) + " of " + std::to_string(dot->second) : "no page dots";
  }
  static LaunchedHalvo::Options onTheWelcome(LaunchedHalvo::Options o) {
    o.firstLaunch = LaunchedHalvo::Options::FirstLaunch::welcomeOwed;
    return o;
  }
  // The expanded panel's bottom edge below the strip (its dock 25 pt above it); none while
  // the open notch shows no expanded panel.
  std::optional<int> expandedPanelBottom() const;

  // A top-level window found by its name (0: none).
  Window windowNamed(const std::string& wanted) const;
  // The notch's own window (0: none).
  Window notchWindow() const { return windowNamed("Halvo notch"); }
  // The picture a drag out lays over the screen where (x, y) is: the top-most unnamed
  // override-redirect window over that point, as x, y, width and height; none.
  std::optional<std::array<int, 4>> dragPictureOver(int x, int y) const;
  // Typed keys reach the program's window of that name: the keyboard's focus is on it, or
  // (the focus following the pointer, as when the program could not take it) the pointer is.
  bool keyboardOn(const std::string& name) const {
    const Window w = windowNamed(name);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(desk->display(), &focus, &revert);
    if (!w) return false;
    if (focus == w) return true;
    if (focus != PointerRoot) return false;
    Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(desk->display(), DefaultRootWindow(desk->display()), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return child == w;
  }

  // The open screen's back button in its band, at the screen's leading edge, clicked once
  // drawn and still. A road leaves a screen so where a field of it holds the keys and keeps
  // them through Escape (the codes' and the passwords' searches).
  ::testing::AssertionResult clickBandBack() {
    const int left = edges(40).first;
    if (!DesktopDriver::waitFor([&] {
          return countIn(left + 14 + 14, left + 14 + 34, 10, 26, [](unsigned rgb) { return !DesktopDriver::dark(rgb); }) > 4;
        }, kChange) ||
        !settled(left + 14, left + 14 + 48, 6, 30))
      return ::testing::AssertionFailure() << "the band drew no back button";
    desk->clickAt(left + 14 + 24, 18);
    return ::testing::AssertionSuccess();
  }
  // Lets the program run on for a while, with nothing to wait for.
  static void rest(std::chrono::milliseconds t) { DesktopDriver::waitFor([] { return false; }, t); }
  // The open panel's width along a row: its dark body from edge to edge.
  int panelWidthAt(int y) const {
    const auto [l, r] = edges(y);
    return r - l;
  }
  // The white main button at the foot of a card `half` points either side of the middle
  // (the first-run picks 235, its agents step 355, You're set 290): its leading edge and
  // middle row, or none.
  std::optional<std::pair<int, int>> cardButton(int half = 235) const;
  // The island's dark body along a row (the housing's height by default): its left and
  // right edges.
  std::pair<int, int> edges(int y = 4) const;
  // Pixels of a rectangle that pass a test, in one read from the server, so a probe is
  // quick enough to catch a state. Sharp white ink has many; ink still fading in, few.
  // Visits the pixels column by column, left to right, each from the top: a test that
  // records them in order (the page dots) reads them so.
  int countIn(int x0, int x1, int y0, int y1, const std::function<bool(unsigned)>& test) const;
  // The steepest step of any channel between two pixels side by side in a rectangle: a
  // sharp letter or button edge steps from its ground by far more than a blurred one can,
  // so a row still coming in from a blur reads below kSharpStep.
  int sharpestStep(int x0, int x1, int y0, int y1) const;
  // A letter's edge on its plate steps by well over this; blurred by 2 pt it steps by less.
  static constexpr int kSharpStep = 110;
  // A print of a rectangle of the screen: equal while nothing in it moves.
  std::size_t printOf(int x0, int x1, int y0, int y1) const;
  // A part of the screen as it is drawn now, pixel by pixel, row by row (x1 and y1 left out).
  std::vector<unsigned> pixelsIn(int x0, int y0, int x1, int y1) const;
  // Home's saved widgets ("spaces.v1.home") as the program wrote them; empty before any.
  std::string savedHome() const;
  bool anyIn(int x0, int x1, int y0, int y1, const std::function<bool(unsigned)>& test) const {
    return countIn(x0, x1, y0, y1, test) > 0;
  }
  // Waits until a rectangle looks the same in two reads 150 ms apart (scaled for a sanitized
  // build): a sheet or row still sliding in moves what a click there would reach, and a
  // loaded machine slides slowly.
  bool settled(int x0, int x1, int y0, int y1, std::chrono::milliseconds cap = kChange) const;
  // The same, leaving out a part that moves by itself (x0, x1, y0, y1, inclusive): the tour's
  // looping pictures rest for less than two sanitized reads.
  bool settled(int x0, int x1, int y0, int y1, std::array<int, 4> apart, std::chrono::milliseconds cap = kChange) const;

  static inline SuiteXvfb suite;
  static inline Xvfb* server = nullptr;
  LaunchHome home;
  std::unique_ptr<DesktopDriver> desk;
  Window below = 0;
};

}  // namespace halvo::test
