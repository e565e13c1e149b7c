// The launched harness's first-run step, kept apart from the harness header: the program's
// own types come before Xlib, whose macros break them.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "notch/FirstRunSession.hpp"
#include "notch/TourRecord.hpp"
#include "notch/TourSession.hpp"
#include "onboarding/InstallFacts.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status  // Xlib's macro hides the records'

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

// The launch a road then makes is a later one, so the cards that wait for the first run to
// be over when a launch begins (the codes card, the passwords' first run) may come on it;
// a road whose codes arrive at the install's first launch declines the card then instead.
void answeredAtAnEarlierLaunch(const std::filesystem::path& home, bool owesNotices) {
  if (home.empty()) return;
  platform::RunLoop loop;
  const platform::Paths paths(home);
  auto defaults = platform::UserDefaults::standard(paths, loop);
  if (!owesNotices) {
    if (!defaults->object("codesCard.shown.v1")) defaults->set("codesCard.shown.v1", true);
    if (!defaults->object("howFound.record.v1")) defaults->set("howFound.record.v1", std::string("dismissed"));
  }
  if (defaults->boolForKey("hasLaunchedBefore").value_or(false)) {
    loop.runUntilIdle();
    return;
  }
  const auto quiet = [](const std::string&) {};
  // The earlier launch's own order: the install's facts, then the first run's decision.
  const bool fresh = InstallFacts::recordFreshInstall(*defaults);
  InstallFacts::decideCodesFirstRun(*defaults, quiet);
  InstallFacts::applyFreshInstallDefaults(*defaults, std::chrono::system_clock::now(), quiet);
  FirstRunSession session(*defaults, quiet);
  if (session.launch(fresh, false, defaults->dataForKey("setup.v1").has_value()) && session.notNow()) {
    // The declined run closed on You're set, put away at once: open at login stays off.
    TourSession tour(*defaults, TourSeams{}, [] { return std::chrono::system_clock::now(); }, quiet);
    if (tour.youreSetAfterFirstRun(DisplayKind::notched, "Not now on the first run")) tour.youreSetPutAway();
  } else if (!defaults->boolForKey("hasLaunchedBefore").value_or(false)) {
    FirstRun::markWelcomeAnswered("not now", *defaults);
  }
  loop.runUntilIdle();
}

void welcomeStillOwed(const std::filesystem::path& home, bool owesNotices) {
  if (home.empty()) return;
  platform::RunLoop loop;
  auto defaults = platform::UserDefaults::standard(platform::Paths(home), loop);
  if (!owesNotices) {
    if (!defaults->object("codesCard.shown.v1")) defaults->set("codesCard.shown.v1", true);
    if (!defaults->object("howFound.record.v1")) defaults->set("howFound.record.v1", std::string("dismissed"));
  }
  const auto& keys = existingLayoutKeys();
  if (std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return defaults->object(k).has_value(); }))
    defaults->set("mode.manual", std::string("home"));
  loop.runUntilIdle();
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

// Until the island's middle has looked the same three times running (at most 5 s).
void untilStill(Display* d, int width, int rows) {
  auto last = middleColumn(d, width, rows);
  int still = 0;
  waitFor(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        auto now = middleColumn(d, width, rows);
        still = now == last ? still + 1 : 0;
        last = std::move(now);
        return still >= 3;
      },
      std::chrono::seconds(5));
}

// The tour's record as the running program last stored it.
std::optional<TourRecord::Status> storedTour(const std::filesystem::path& home) {
  platform::FileDefaultsStorage file(platform::UserDefaults::fileFor(platform::Paths(home)), nullptr);
  const auto dict = file.load();
  auto it = dict.find(std::string(TourRecord::kKey));
  if (it == dict.end()) return std::nullopt;
  const auto r = TourRecord::load(it->second, nullptr);
  return r ? std::optional(r->status) : std::nullopt;
}

// Whether the stored first run ended on "Not now".
bool storedDeclined(const std::filesystem::path& home) {
  platform::FileDefaultsStorage file(platform::UserDefaults::fileFor(platform::Paths(home)), nullptr);
  const auto dict = file.load();
  auto it = dict.find("firstRun.v1");
  const auto* bytes = it == dict.end() ? nullptr : it->second.asData();
  if (!bytes) return false;
  const auto r = decodeFirstRunRecord(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  return r && r->ending == FirstRunRecord::Ending::declined;
}

// The launch took the welcome as answered (an account signed in when it began) and holds no
// first run in progress: no card is coming, however long it is waited for.
bool noCardComing(const std::filesystem::path& home) {
  platform::FileDefaultsStorage file(platform::UserDefaults::fileFor(platform::Paths(home)), nullptr);
  const auto dict = file.load();
  const auto launched = dict.find("hasLaunchedBefore");
  if (launched == dict.end() || launched->second.asBool() != true) return false;
  const auto it = dict.find("firstRun.v1");
  const auto* bytes = it == dict.end() ? nullptr : it->second.asData();
  if (!bytes) return true;
  const auto r = decodeFirstRunRecord(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  return !r || r->status != FirstRunRecord::Status::inProgress;
}

// The open panel reaches down past the closed island's height in the middle.
bool panelOpen(Display* d, int width) {
  XImage* img = XGetImage(d, DefaultRootWindow(d), width / 2, 150, 1, 1, AllPlanes, ZPixmap);
  if (!img) return false;
  const bool open = dark(XGetPixel(img, 0, 0));
  XDestroyImage(img);
  return open;
}

// The open panel's lowest dark row just inside the right edge of a card this half wide.
int panelBottom(Display* d, int width, int height, int half) {
  XImage* img = XGetImage(d, DefaultRootWindow(d), width / 2 + half - 12, 0, 1, unsigned(height), AllPlanes, ZPixmap);
  if (!img) return 0;
  int y = 60;
  while (y < height - 1 && dark(XGetPixel(img, 0, y + 1))) ++y;
  XDestroyImage(img);
  return y;
}

}  // namespace

// The card opens under the pointer a second after the launch; its "Not now" sits left of
// the white "Build my Home". A click there ends the run (Home as it was, the welcome
// answered) and You're set follows, whose "Done" at its foot's right is pressed too. The
// pointer goes back after each press, as a hand leaves a button it pressed, and the step
// ends when the panel has closed and stopped moving. Without a card in time, or once the
// launch has shown it will show none, nothing is pressed.
bool declineFirstRun(const std::string& displayName, const std::filesystem::path& home,
                     const std::function<bool()>& alive) {
  Display* d = XOpenDisplay(displayName.c_str());
  if (!d) return false;
  const Window root = DefaultRootWindow(d);
  const int width = DisplayWidth(d, DefaultScreen(d));
  const int height = DisplayHeight(d, DefaultScreen(d));
  std::optional<std::pair<int, int>> button;
  // Found, then found again at the same place once the entrance has settled.
  const bool shown = waitFor(
      [&] {
        if (!alive() || noCardComing(home)) return true;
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
    declined = waitFor([&] { return !alive() || storedDeclined(home); }, std::chrono::seconds(15)) && alive();
    // You're set is 580 points wide; its Done sits 60 points in from the right, 36 up.
    if (declined && waitFor([&] { return !alive() || storedTour(home) == TourRecord::Status::youreSet; },
                            std::chrono::seconds(5))) {
      untilStill(d, width, 400);
      const int doneX = width / 2 + 290 - 60;
      waitFor(
          [&] {
            if (!alive() || storedTour(home) != TourRecord::Status::youreSet) return true;
            const int bottom = panelBottom(d, width, height, 290);
            XTestFakeMotionEvent(d, -1, doneX, bottom - 36, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
            XSync(d, False);
            return waitFor([&] { return storedTour(home) != TourRecord::Status::youreSet; }, std::chrono::seconds(2));
          },
          std::chrono::seconds(12));
      XTestFakeMotionEvent(d, -1, px, py, CurrentTime);
      XSync(d, False);
      // Home stays open after Done, as after any open somebody meant: Escape closes it.
      const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
      waitFor(
          [&] {
            if (!alive() || !panelOpen(d, width)) return true;
            XTestFakeKeyEvent(d, escape, True, CurrentTime);
            XTestFakeKeyEvent(d, escape, False, CurrentTime);
            XSync(d, False);
            return waitFor([&] { return !panelOpen(d, width); }, std::chrono::seconds(3));
          },
          std::chrono::seconds(12));
    }
    // The close is a spring: done when the top of the screen holds still.
    untilStill(d, width, 320);
  }
  XCloseDisplay(d);
  return declined;
}

}  // namespace halvo::test
