// The launched program beside outside services that accept a connection and never answer
// (a stuck daemon, a stale socket after a crash, a bus still starting at login), or answer
// every message 3 s late: from a new user's home it draws the first-run card in time,
// answers a click on "Not now" at once and ends on SIGTERM with status 0 within the
// tear-down's 3 s.
#include <gtest/gtest.h>

#include "notch/TourRecord.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "platform/tests/PrivatePulseServer.hpp"
#include "platform/tests/StandInSockets.hpp"
// After the program's headers: Xlib's macros break them.
#include "app/tests/HalvoLaunch.hpp"

#undef Status  // Xlib's macro hides the records'

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;
using platform::testing::SilentListener;

enum class Hung { sessionBus, systemBus, soundServer, all };
enum class Answers { never, slowly };

struct HungCase {
  const char* name;
  Hung hung;
  Answers answers;
};

class HungServicesLaunch : public test::LaunchSuite, public ::testing::WithParamInterface<HungCase> {
 protected:
  // The most the launch may take to show the first-run card, with every service hung.
  static constexpr auto kCardShown = 2s;
  // The most a click on the card may take to change it.
  static constexpr auto kAnswered = 100ms;
  // The tear-down's own limit.
  static constexpr auto kQuit = 3s;
  // How late a slow service's every answer comes.
  static constexpr auto kSlowAnswer = 3s;

  bool hangs(Hung which) const { return GetParam().hung == which || GetParam().hung == Hung::all; }

  // One stand-in service: a socket that never answers, or a relay that answers 3 s late in
  // front of a real server of its own.
  struct StandIn {
    std::unique_ptr<SilentListener> silent;
    std::unique_ptr<platform::testing::SlowRelay> slow;
    std::unique_ptr<platform::testing::PrivateBusDaemon> daemon;
    std::unique_ptr<platform::testing::PrivatePulseServer> pulse;
    std::string address;  // as the program is told it
    std::string why;      // why there is none
    int connections() const { return silent ? silent->accepted() : slow ? slow->accepted() : 0; }
  };

  StandIn busAt(const std::string& name) const {
    StandIn s;
    const auto path = home.path / name;
    if (GetParam().answers == Answers::never) {
      s.silent = SilentListener::unixAt(path);
      if (s.silent) s.address = s.silent->busAddress();
      else s.why = "no socket for the stand-in bus";
      return s;
    }
    s.daemon = std::make_unique<platform::testing::PrivateBusDaemon>();
    if (!s.daemon->why().empty()) {
      s.why = s.daemon->why();
      return s;
    }
    // "unix:path=<socket>,guid=…": the relay stands in front of that socket.
    auto socket = s.daemon->address().substr(std::string("unix:path=").size());
    socket = socket.substr(0, socket.find(','));
    s.slow = platform::testing::SlowRelay::unixAt(path, socket, kSlowAnswer);
    if (s.slow) s.address = s.slow->busAddress();
    else s.why = "no socket for the slow relay";
    return s;
  }
  StandIn soundServer() const {
    StandIn s;
    if (GetParam().answers == Answers::never) {
      s.silent = SilentListener::tcp();
      if (s.silent) s.address = s.silent->soundAddress();
      else s.why = "no socket for the stand-in sound server";
      return s;
    }
    s.pulse = std::make_unique<platform::testing::PrivatePulseServer>();
    if (!s.pulse->why().empty() || !s.pulse->start()) {
      s.why = s.pulse->why().empty() ? "pulseaudio did not start" : s.pulse->why();
      return s;
    }
    if (!DesktopDriver::waitFor([&] { return s.pulse->pactl({"info"}).has_value(); }, kChange)) {
      s.why = "the private sound server never answered";
      return s;
    }
    s.slow = platform::testing::SlowRelay::tcp(s.pulse->runtimeFolder() + "/pulse/native", kSlowAnswer);
    if (s.slow) s.address = s.slow->soundAddress();
    else s.why = "no socket for the slow relay";
    return s;
  }

  // The stand-ins the case names, and the environment that points the program at them;
  // empty with `why` set when one could not be made.
  std::map<std::string, std::string> environment(std::string& why) {
    std::map<std::string, std::string> env;
    const auto take = [&](StandIn& s, const char* variable) {
      if (!s.why.empty() && why.empty()) why = s.why;
      env[variable] = s.address;
    };
    if (hangs(Hung::sessionBus)) take(session = busAt("session-bus"), "DBUS_SESSION_BUS_ADDRESS");
    if (hangs(Hung::systemBus)) take(system = busAt("system-bus"), "DBUS_SYSTEM_BUS_ADDRESS");
    if (hangs(Hung::soundServer)) take(sound = soundServer(), "PULSE_SERVER");
    return env;
  }

  // The card's white main button ("Build my Home"; You're set's "Done" on a card 290 half
  // wide): the lowest block of rows with a long white run inside the card's dark edges, read
  // in one image so a probe is quick. Its leading edge and middle row.
  std::optional<std::pair<int, int>> whiteButton(int half) const {
    Display* d = desk->display();
    const int width = desk->width(), height = desk->height(), mid = width / 2;
    XImage* img = XGetImage(d, DefaultRootWindow(d), mid - half, 0, unsigned(2 * half + 1), unsigned(height),
                            AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    const auto bright = [](unsigned long p) { return (p & 0xF0F0F0) == 0xF0F0F0; };
    int top = -1, bottom = -1, left = 2 * half;
    for (int y = 40; y < height; ++y) {
      if (!DesktopDriver::dark(unsigned(XGetPixel(img, 6, y))) || !DesktopDriver::dark(unsigned(XGetPixel(img, 2 * half - 6, y))))
        continue;
      int run = 0, best = 0, start = 0, bestStart = 0;
      for (int x = half; x < 2 * half - 8; ++x) {
        if (bright(XGetPixel(img, x, y))) {
          if (run++ == 0) start = x;
          if (run > best) best = run, bestStart = start;
        } else {
          run = 0;
        }
      }
      if (best < 60) continue;
      if (bottom < 0 || y - bottom > 16) top = y, left = 2 * half;
      bottom = y;
      left = std::min(left, bestStart);
    }
    XDestroyImage(img);
    if (top < 0) return std::nullopt;
    return std::make_pair(mid - half + left, (top + bottom) / 2);
  }

  std::optional<TourRecord::Status> storedTour() const {
    platform::FileDefaultsStorage file(platform::UserDefaults::fileFor(platform::Paths(home.path)), nullptr);
    const auto dict = file.load();
    auto it = dict.find(std::string(TourRecord::kKey));
    if (it == dict.end()) return std::nullopt;
    const auto r = TourRecord::load(it->second, nullptr);
    return r ? std::optional(r->status) : std::nullopt;
  }

  StandIn session, system, sound;
};

TEST_P(HungServicesLaunch, TheCardShowsInTimeNotNowIsAnsweredAtOnceAndSigtermEndsTheProgram) {
  std::string why;
  LaunchedHalvo::Options o{server->display, home.path, environment(why)};
  if (!why.empty()) GTEST_SKIP() << why;
  o.firstLaunch = LaunchedHalvo::Options::FirstLaunch::met;
  LaunchedHalvo halvo(std::move(o));
  const auto ended = [&] {
    halvo.endWith(SIGKILL);
    return halvo.standardError();
  };

  // The picks card, drawn from the launch on.
  std::optional<std::pair<int, int>> card;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return (card = whiteButton(235)).has_value() || !halvo.running(); },
                                     kLaunch))
      << "no first-run card\n" << ended();
  const auto shownAfter = std::chrono::steady_clock::now() - halvo.startedAt();
  EXPECT_LE(shownAfter, test::answerCap(kCardShown)) << "the card showed "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(shownAfter).count()
                                    << " ms after the launch";
  ASSERT_TRUE(halvo.running()) << ended();
  // Its entrance over: the button found twice at one place.
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        const auto first = whiteButton(235);
        rest(300ms);
        card = whiteButton(235);
        return first && card == first;
      },
      kChange))
      << "the card never came to rest\n" << ended();
  desk->screenshot(std::string("card-") + GetParam().name, 520, "hung-services");

  // "Not now" ends 8 points before the main button; the card changes under the click at once.
  const auto before = *card;
  desk->clickAt(before.first - 8 - 30, before.second);
  const auto clicked = std::chrono::steady_clock::now();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return whiteButton(235) != before; }, kChange))
      << "Not now changed nothing\n" << ended();
  const auto answeredAfter = std::chrono::steady_clock::now() - clicked;
  EXPECT_LE(answeredAfter, test::answerCap(kAnswered)) << "the card changed "
                                      << std::chrono::duration_cast<std::chrono::milliseconds>(answeredAfter).count()
                                      << " ms after the click";
  desk->moveTo(640, 760);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return whiteButton(290).has_value(); }, kChange))
      << "You're set did not follow";
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return storedTour() == TourRecord::Status::youreSet; }, kChange))
      << "You're set was not recorded";
  rest(600ms);
  desk->screenshot(std::string("youre-set-") + GetParam().name, 560, "hung-services");

  const auto result = halvo.endWith(SIGTERM, kQuit);
  ASSERT_TRUE(result) << "SIGTERM did not end the program within 3 s\n" << ended();
  EXPECT_FALSE(result->terminatingSignal) << halvo.standardError();
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
  const auto log = halvo.standardError();
  if (hangs(Hung::soundServer)) {
    // Said once, however often the program asked, and asked over one connection; the
    // volume watch, which finds the same server, listens over one of its own.
    const std::string line = "Halvo Sound: the sound server did not answer in 1000 ms";
    const auto at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
    EXPECT_GE(sound.connections(), 1) << "the sound server was never asked";
    EXPECT_LE(sound.connections(), 2) << "the sound server was connected to more than once for each use";
  }
  if (hangs(Hung::sessionBus)) {
    EXPECT_NE(log.find("running without the one-instance check"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Services, HungServicesLaunch,
                         ::testing::Values(HungCase{"session-bus", Hung::sessionBus, Answers::never},
                                           HungCase{"system-bus", Hung::systemBus, Answers::never},
                                           HungCase{"sound-server", Hung::soundServer, Answers::never},
                                           HungCase{"all", Hung::all, Answers::never},
                                           HungCase{"slow-session-bus", Hung::sessionBus, Answers::slowly},
                                           HungCase{"slow-system-bus", Hung::systemBus, Answers::slowly},
                                           HungCase{"slow-sound-server", Hung::soundServer, Answers::slowly},
                                           HungCase{"slow-all", Hung::all, Answers::slowly}),
                         [](const auto& param) {
                           std::string n = param.param.name;
                           std::erase(n, '-');
                           return n;
                         });

}  // namespace
}  // namespace halvo
