// The launched harness's first-run step, kept apart from the harness header: the program's
// own types come before Xlib, whose macros break them.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "notch/FirstRunSession.hpp"
#include "onboarding/InstallFacts.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace halvo::test {

bool firstRunCardDue(const std::filesystem::path& home) {
  platform::RunLoop loop;
  const platform::Paths paths(home);
  auto stored = platform::UserDefaults::standard(paths, loop);
  auto copy = platform::UserDefaults::inMemory();
  for (const auto& [key, value] : stored->persistentDomain()) copy->set(key, value);
  FirstRunSession session(*copy, [](const std::string&) {});
  return session.launch(InstallFacts::isFreshInstall(*copy), copy->boolForKey("hasLaunchedBefore").value_or(false),
                        copy->dataForKey("setup.v1").has_value());
}

namespace {

using Clock = std::chrono::steady_clock;

bool waitFor(const std::function<bool()>& done, Clock::duration limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool bright(unsigned long p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200; }
bool dark(unsigned long p) { return ((p >> 16) & 0xFF) < 40 && ((p >> 8) & 0xFF) < 40 && (p & 0xFF) < 40; }

// The card's white "Build my Home": the lowest block of rows with a long white run inside
// the 470-point panel whose dark edges frame it (the label splits the button's rows); its
// leading edge and its middle row.
std::optional<std::pair<int, int>> mainButton(Display* d, int width, int height) {
  const int mid = width / 2;
  XImage* img = XGetImage(d, DefaultRootWindow(d), mid - 235, 0, 471, unsigned(height), AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  int top = -1, bottom = -1, left = 471;
  for (int y = 40; y < height; ++y) {
    int run = 0, best = 0, start = 0, bestStart = 0;
    if (dark(XGetPixel(img, 6, y)) && dark(XGetPixel(img, 464, y)))
      for (int x = 235; x < 462; ++x) {
        if (bright(XGetPixel(img, x, y))) {
          if (run++ == 0) start = x;
          if (run > best) best = run, bestStart = start;
        } else {
          run = 0;
        }
      }
    if (best < 60) continue;
    if (bottom < 0 || y - bottom > 16) top = y, left = 471;
    bottom = y;
    left = std::min(left, bestStart);
  }
  XDestroyImage(img);
  if (top < 0) return std::nullopt;
  return std::make_pair(mid - 235 + left, (top + bottom) / 2);
}

// The island's middle column, to tell when the panel has stopped moving.
std::vector<unsigned long> middleColumn(Display* d, int width, int rows) {
  std::vector<unsigned long> out;
  XImage* img = XGetImage(d, DefaultRootWindow(d), width / 2 - 200, 0, 401, unsigned(rows), AllPlanes, ZPixmap);
  if (!img) return out;
  for (int y = 0; y < rows; y += 2)
    for (int x = 0; x <= 400; x += 25) out.push_back(XGetPixel(img, x, y));
  XDestroyImage(img);
  return out;
}

}  // namespace

// The card opens under the pointer a second after the launch; its "Not now" sits left of
// the white "Build my Home". A click there ends the run (Home as it was, the welcome
// answered); the pointer goes back at once, as a hand leaves a button it pressed, and the
// step ends when the panel has closed and stopped moving. Without a card in time nothing
// is pressed.
bool declineFirstRun(const std::string& displayName, const std::function<bool()>& alive) {
  Display* d = XOpenDisplay(displayName.c_str());
  if (!d) return false;
  const Window root = DefaultRootWindow(d);
  const int width = DisplayWidth(d, DefaultScreen(d));
  const int height = DisplayHeight(d, DefaultScreen(d));
  std::optional<std::pair<int, int>> button;
  // Found, then found again at the same place once the entrance has settled.
  const bool shown = waitFor(
      [&] {
        if (!alive()) return true;
        auto first = mainButton(d, width, height);
        if (!first) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        button = mainButton(d, width, height);
        return button == first;
      },
      std::chrono::seconds(30));
  bool declined = false;
  if (shown && button && alive()) {
    Window r = 0, c = 0;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, root, &r, &c, &px, &py, &wx, &wy, &mask);
    // "Not now" ends 8 points before the main button and is wider than 60.
    XTestFakeMotionEvent(d, -1, button->first - 8 - 30, button->second, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeMotionEvent(d, -1, px, py, CurrentTime);
    XSync(d, False);
    declined = waitFor([&] { return !mainButton(d, width, height); }, std::chrono::seconds(15));
    // The close is a spring: done when the top of the screen holds still.
    auto last = middleColumn(d, width, 320);
    int still = 0;
    waitFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(120));
          auto now = middleColumn(d, width, 320);
          still = now == last ? still + 1 : 0;
          last = std::move(now);
          return still >= 3;
        },
        std::chrono::seconds(5));
  }
  XCloseDisplay(d);
  return declined;
}

}  // namespace halvo::test
