// Downloads in the launched program from a fresh home: a file growing in the Downloads
// folder shows on the closed notch with its ring, its finished file as the done notice
// whose Show in Finder reaches the file manager, and Hide keeps a download off the notch
// across a relaunch.
#include <gtest/gtest.h>

#include <fstream>

#include "app/tests/FileManagerStandIn.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "platform/FileURL.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

bool near(unsigned rgb, int r, int g, int b, int tol = 40) {
  return std::abs(int((rgb >> 16) & 0xFF) - r) < tol && std::abs(int((rgb >> 8) & 0xFF) - g) < tol &&
         std::abs(int(rgb & 0xFF) - b) < tol;
}
bool cyan(unsigned rgb) { return near(rgb, 100, 210, 255); }

void append(const std::filesystem::path& p, std::size_t n) {
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out << std::string(n, 'x');
}

class DownloadsLaunch : public test::LaunchSuite {
 protected:
  std::filesystem::path downloads() const { return home.path / "Downloads"; }
  std::string shot(const std::string& name, int rows = 200) const {
    return desk->screenshot(name, rows, "devices").string();
  }
  bool winged() const {
    auto [l, r] = edges();
    return r - l > 260;
  }
  // Keeps the file growing while waiting.
  bool growUntil(const std::filesystem::path& file, const std::function<bool()>& done,
                 std::chrono::milliseconds cap = kChange) {
    return DesktopDriver::waitFor(
        [&] {
          append(file, 200'000);
          return done();
        },
        cap);
  }
};

TEST_F(DownloadsLaunch, AGrowingDownloadAndItsDoneNoticeShowOnTheClosedNotch) {
  platform::testing::PrivateBusDaemon session;
  if (!session.why().empty()) GTEST_SKIP() << session.why();
  test::FileManagerStandIn files(session.address());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return files.owned(); }, kChange)) << "the stand-in never owned its name";
  std::filesystem::create_directories(downloads());
  // The pointer on the island peeks rather than opens the panel (a fresh install's
  // defaults open it), so the done notice's own buttons can be reached.
  home.setDefaults({{Settings::openOnHoverKey, false}, {"hasLaunchedBefore", platform::PlistValue(true)}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path, {{"DBUS_SESSION_BUS_ADDRESS", session.address()}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  DesktopDriver::waitFor([] { return false; }, 800ms);
  EXPECT_FALSE(winged()) << "wings with nothing downloading";

  const auto part = downloads() / "holiday.mkv.crdownload";
  append(part, 1'000'000);
  ASSERT_TRUE(growUntil(part, [&] { return winged(); })) << "the growing download never showed\n"
                                                          << (halvo.endWith(SIGTERM), halvo.standardError());
  DesktopDriver::waitFor([] { return false; }, 900ms);  // the figure stops rolling
  shot("downloads-growing");
  const auto [l, r] = edges();
  const int wing = (r - l - 200) / 2;
  EXPECT_TRUE(anyIn(l, l + wing, 4, 26, cyan)) << "no cyan ring in the left wing";

  // Finished: the browser gives the file its name.
  std::filesystem::rename(part, downloads() / "holiday.mkv");
  // The ring's wings folding away look like the notice for a frame or two: the notice stays.
  auto done = [&] { return winged() && !anyIn(l, l + wing, 4, 26, cyan); };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return done() && DesktopDriver::holdsFor(done, 500ms); }, kChange))
      << "no done notice\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  DesktopDriver::waitFor([] { return false; }, 900ms);
  shot("downloads-done");

  // Its peek's Show in Finder reaches the file manager with the file.
  desk->moveTo(desk->width() / 2, 12);
  const bool peeked = DesktopDriver::waitFor([&] { return island.peeking() && desk->darkAt(desk->width() / 2, 100); }, kChange);
  DesktopDriver::waitFor([] { return false; }, 700ms);  // the rows' entrances settle
  shot("downloads-done-peek");
  ASSERT_TRUE(peeked) << "resting on the done notice did not peek\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  // The peek's first button, Show in Finder, left of the light Open.
  desk->clickAt(desk->width() / 2 - 128, 104);
  DesktopDriver::waitFor([] { return false; }, 600ms);  // the press is read where the pointer is
  const auto url = platform::fileURLOfPath((downloads() / "holiday.mkv").string());
  ASSERT_TRUE(url);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return files.shown() == std::vector<std::string>{*url}; }, kChange))
      << "the file manager was not asked to show the file\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  desk->moveTo(640, 600);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
}

TEST_F(DownloadsLaunch, HideKeepsADownloadOffTheNotchAcrossARelaunch) {
  std::filesystem::create_directories(downloads());
  home.setDefaults({{Settings::openOnHoverKey, false}, {"hasLaunchedBefore", platform::PlistValue(true)}});
  IslandProbe island{*desk};
  const auto part = downloads() / "Unconfirmed 12345.crdownload";
  append(part, 500'000);
  {
    LaunchedHalvo halvo({server->display, home.path});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
    ASSERT_TRUE(growUntil(part, [&] { return winged(); })) << (halvo.endWith(SIGTERM), halvo.standardError());
    desk->moveTo(desk->width() / 2, 12);
    ASSERT_TRUE(growUntil(part, [&] { return island.peeking() && desk->darkAt(desk->width() / 2, 110); }))
        << "resting on the download did not peek";
    DesktopDriver::waitFor([] { return false; }, 700ms);  // the rows settle
    shot("downloads-peek-hide");
    // The running download's buttons sit below its progress bar: Show in Finder, then Hide.
    desk->clickAt(desk->width() / 2 - 30, 119);
    growUntil(part, [] { return false; }, 600ms);  // the press is read where the pointer is
    desk->moveTo(640, 600);
    // Idle again, the island of a screen without a notch rests out of sight.
    ASSERT_TRUE(growUntil(part, [&] { return !winged() && !island.peeking(); }))
        << "Hide left the download on the notch\n" << (halvo.endWith(SIGTERM), halvo.standardError());
    EXPECT_TRUE(growUntil(part, [&] { return winged(); }, 3s) == false) << "the hidden download came back while growing";
    shot("downloads-hidden");
    ASSERT_TRUE(halvo.running()) << halvo.standardError();
    const auto result = halvo.endWith(SIGTERM);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0) << result->terminatingSignal.value_or(0) << halvo.standardError();
  }
  // The relaunch: still growing, still hidden.
  LaunchedHalvo again({server->display, home.path});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !again.running() || again.pid() > 0; }, kLaunch));
  DesktopDriver::waitFor([] { return false; }, 1500ms);  // the launch reads the folder
  EXPECT_FALSE(growUntil(part, [&] { return winged(); }, 4s)) << "the hidden download showed after the relaunch";
  shot("downloads-hidden-relaunched");
  const auto result = again.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << again.standardError();
}

}  // namespace
}  // namespace halvo
