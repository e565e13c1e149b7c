// The launched program's island frame by frame: a second client reads the top of the
// screen over and over with the server grabbed, so every state the server shows between
// the program's requests is seen, and each is probed for the island's shape.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

// The dark island in one screen state: its bounding box about the screen's middle.
struct IslandShot {
  int width = 0, height = 0;  // 0 × 0: nothing dark there
  int left = 0, right = 0;
  bool operator==(const IslandShot&) const = default;
};

// Reads the top of the screen from its own connection until stopped, keeping each state
// that differs from the one before.
class FrameBurst {
 public:
  static constexpr int kRows = 200;      // the open panel's top is enough to tell shapes
  static constexpr int kHalfSpan = 420;  // each side of the middle

  explicit FrameBurst(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~FrameBurst() {
    stop();
    if (dpy_) XCloseDisplay(dpy_);
  }
  explicit operator bool() const { return dpy_ != nullptr; }

  void start() {
    running_ = true;
    thread_ = std::thread([this] {
      while (running_) shoot();
    });
  }
  std::vector<IslandShot> stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return shots_;
  }
  // The image of the first state that `match` accepts, as a PNG in the artifacts folder.
  void keepFirst(std::function<bool(const IslandShot&)> match, std::string name) {
    std::lock_guard lock(mutex_);
    keep_.push_back({std::move(match), std::move(name), false});
  }

 private:
  struct Keep {
    std::function<bool(const IslandShot&)> match;
    std::string name;
    bool done;
  };

  void shoot() {
    const int w = DisplayWidth(dpy_, DefaultScreen(dpy_));
    const int mid = w / 2, x0 = mid - kHalfSpan;
    XGrabServer(dpy_);
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x0, 0, unsigned(2 * kHalfSpan), kRows, AllPlanes, ZPixmap);
    XUngrabServer(dpy_);
    XFlush(dpy_);
    if (!img) return;
    IslandShot s;
    int top = kRows, bottom = -1, l = 2 * kHalfSpan, r = -1;
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < 2 * kHalfSpan; ++x)
        if (DesktopDriver::dark(unsigned(XGetPixel(img, x, y) & 0xFFFFFF))) {
          top = std::min(top, y), bottom = std::max(bottom, y);
          l = std::min(l, x), r = std::max(r, x);
        }
    if (bottom >= 0) s = {r - l + 1, bottom + 1, x0 + l, x0 + r};
    std::lock_guard lock(mutex_);
    if (shots_.empty() || !(shots_.back() == s)) {
      shots_.push_back(s);
      for (auto& k : keep_)
        if (!k.done && k.match(s)) {
          k.done = true;
          save(img, k.name);
        }
    }
    XDestroyImage(img);
  }
  static void save(XImage* img, const std::string& name) {
    cairo_surface_t* c = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(img->data),
                                                            CAIRO_FORMAT_RGB24, img->width, img->height,
                                                            img->bytes_per_line);
    const auto folder = halvo::platform::testing::artifactFolder("frames");
    cairo_surface_write_to_png(c, (folder / (name + ".png")).c_str());
    cairo_surface_destroy(c);
  }

  Display* dpy_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<IslandShot> shots_;
  std::vector<Keep> keep_;
};

std::string listed(const std::vector<IslandShot>& shots) {
  std::string out;
  for (const auto& s : shots)
    out += std::to_string(s.width) + "x" + std::to_string(s.height) + "@" + std::to_string(s.left) + " ";
  return out;
}

// The idle island on the test screen: the hint pill, with the island resting unseen on
// the housing (a screen without a notch still has one, 190 × 33 px of body).
constexpr IslandShot kPill{52, 8};
constexpr int kHousingWidth = 190, kHousingHeight = 33;
// A spring may settle a point or so short of its target.
constexpr int kSlack = 2;

bool isPill(const IslandShot& s) { return s.width == kPill.width && s.height == kPill.height; }
bool underHousing(const IslandShot& s) { return s.width < kHousingWidth && s.height < kHousingHeight; }
// A body that outgrew the housing: at least as wide as the housing, and taller than it or
// wider.
bool outgrewHousing(const IslandShot& s) {
  return s.width >= kHousingWidth - kSlack && (s.width > kHousingWidth || s.height >= kHousingHeight - kSlack);
}

// Every state the server showed holds an island hanging from the middle of the top edge:
// the pill, or a body that outgrew the housing; never a body smaller than the housing.
void expectEveryFrameAnIsland(const std::vector<IslandShot>& shots, int midX) {
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const auto& s = shots[i];
    EXPECT_GT(s.width, 0) << "frame " << i << " shows no island: " << listed(shots);
    if (s.width > 0) {
      EXPECT_LE(std::abs(s.left + s.right - 2 * midX), 3) << "frame " << i << " is off centre: " << listed(shots);
      EXPECT_TRUE(isPill(s) || outgrewHousing(s))
          << "frame " << i << " shows a body under the housing: " << listed(shots);
    }
  }
}

// A growth out of the idle island: the pill, then a body from the housing out.
void expectGrowthFromThePill(const std::vector<IslandShot>& shots) {
  auto first = std::find_if(shots.begin(), shots.end(), [](const IslandShot& s) { return s.width > 0 && !isPill(s); });
  ASSERT_NE(first, shots.end()) << "the island never grew: " << listed(shots);
  ASSERT_NE(first, shots.begin()) << "no pill before the change: " << listed(shots);
  EXPECT_TRUE(isPill(*(first - 1))) << listed(shots);
  EXPECT_TRUE(outgrewHousing(*first)) << "the first frame out of the pill is " << first->width << "x" << first->height
                                      << ": " << listed(shots);
}

// A return to the idle island: the body shrinks onto the housing, then only the pill shows.
void expectShrinkIntoThePill(const std::vector<IslandShot>& shots) {
  auto pill = std::find_if(shots.begin(), shots.end(), isPill);
  ASSERT_NE(pill, shots.end()) << "the island never came back to the pill: " << listed(shots);
  ASSERT_NE(pill, shots.begin()) << listed(shots);
  EXPECT_TRUE(outgrewHousing(*(pill - 1))) << "the last frame before the pill is " << (pill - 1)->width << "x"
                                           << (pill - 1)->height << ": " << listed(shots);
  EXPECT_TRUE(std::all_of(pill, shots.end(), isPill)) << "the pill did not stay: " << listed(shots);
}

// A growth out of a larger shape (the peek into the open): no frame falls back below where
// it started, as a frame of the bare housing or the closed sliver would.
void expectGrowthFromItsShape(const std::vector<IslandShot>& shots) {
  ASSERT_FALSE(shots.empty());
  const IslandShot from = shots.front();
  for (std::size_t i = 1; i < shots.size(); ++i)
    EXPECT_GE(shots[i].height, from.height) << "frame " << i << " is shorter than the shape it grows from: "
                                            << listed(shots);
}

class IslandFramesLaunch : public test::LaunchSuite {
 protected:
  // The top of the screen the bursts read, at rest.
  bool islandStill() const {
    const int mid = desk->width() / 2;
    return settled(mid - FrameBurst::kHalfSpan, mid + FrameBurst::kHalfSpan - 1, 0, FrameBurst::kRows - 1);
  }
  std::unique_ptr<LaunchedHalvo> launch() {
    return std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path});
  }
  // The frames shown while `act` changes the state and `done` comes to hold, and on until
  // the springs have settled (the top of the screen holds still).
  std::vector<IslandShot> framesThrough(const std::function<void()>& act, const std::function<bool()>& done,
                                        const std::string& name) {
    FrameBurst burst(server->display);
    if (!burst) return {};
    burst.keepFirst([](const IslandShot& s) { return s.width > 0 && !isPill(s); }, name + "-first-grown");
    burst.keepFirst([](const IslandShot& s) { return s.width > 0 && underHousing(s) && !isPill(s); },
                    name + "-first-under-housing");
    burst.start();
    act();
    const bool reached = DesktopDriver::waitFor(done, kChange);
    const bool still = reached && islandStill();
    auto shots = burst.stop();
    if (!reached) ADD_FAILURE() << name << " never showed: " << listed(shots);
    else if (!still) ADD_FAILURE() << name << " never came to rest: " << listed(shots);
    return shots;
  }
};

// From the idle pill, a hover's peek and a shortcut's open show their body from the housing
// out, the peek's click opens out of the peek without a gap or a shorter frame, and each
// close shrinks onto the housing and leaves the pill; at no frame is the island missing or
// a body smaller than the housing.
TEST_F(IslandFramesLaunch, EveryChangeOfTheIdleIslandStartsFromItsShape) {
  IslandProbe island{*desk};
  home.setDefaults({{Settings::openOnHoverKey, false}});
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.pill(); }, kLaunch)) << "no idle pill was drawn";
  ASSERT_TRUE(islandStill()) << "the idle pill never came to rest";
  {
    SCOPED_TRACE("a hover's peek, its click's open, the close");
    auto peek = framesThrough([&] { desk->moveTo(island.midX(), 12); }, [&] { return island.peeking(); }, "peek");
    expectEveryFrameAnIsland(peek, island.midX());
    expectGrowthFromThePill(peek);
    auto open = framesThrough([&] { desk->clickAt(island.midX(), 12); }, [&] { return island.open(); }, "peek-open");
    expectEveryFrameAnIsland(open, island.midX());
    expectGrowthFromItsShape(open);
    auto close = framesThrough([&] { desk->moveTo(island.midX(), 700); }, [&] { return island.pill(); }, "peek-close");
    expectEveryFrameAnIsland(close, island.midX());
    expectShrinkIntoThePill(close);
  }
  {
    SCOPED_TRACE("Ctrl+Alt+C open and close");
    ASSERT_TRUE(DesktopDriver::waitFor([&] {
      if (test::shortcutHeld(desk->display(), XK_c, ControlMask | Mod1Mask)) return true;
      std::this_thread::sleep_for(250ms);
      return false;
    }, kLaunch)) << "Ctrl+Alt+C was never taken";
    auto open = framesThrough([&] { desk->chord({XK_Control_L, XK_Alt_L, XK_c}); }, [&] { return island.open(); },
                              "shortcut-open");
    expectEveryFrameAnIsland(open, island.midX());
    expectGrowthFromThePill(open);
    auto close = framesThrough([&] { desk->chord({XK_Control_L, XK_Alt_L, XK_c}); }, [&] { return island.pill(); },
                               "shortcut-close");
    expectEveryFrameAnIsland(close, island.midX());
    expectShrinkIntoThePill(close);
  }
  halvo->endWith(SIGTERM);
}

}  // namespace
}  // namespace halvo
