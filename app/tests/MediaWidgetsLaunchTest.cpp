// The media widgets in the launched program, from a fresh home with a player of our own on a
// private session bus: Home's music widget shows the playing track and its next button
// reaches the player; the gallery adds the Shelf widget, and two files another program
// drags onto it through XDND land on the shelf and fan out on the widget. Screenshots go to
// $HALVO_ARTIFACT_DIR/screenshots/media-widgets/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/MprisPlayerThread.hpp"
#include "app/tests/XdndTestSource.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"

#include <X11/extensions/XTest.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;
using test::PlayerThread;
using test::XdndSource;

class MediaWidgetsLaunch : public test::LaunchSuite {
 protected:
  void SetUp() override {
    if (!bus.why().empty()) GTEST_SKIP() << bus.why();
    LaunchSuite::SetUp();
  }
  void shot(const std::string& name) { desk->screenshot(name, 460, "screenshots/media-widgets"); }
  static bool bright(unsigned rgb) { return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200; }
  // A span in which a second command sent by the one click would reach the player.
  static constexpr std::chrono::milliseconds kOneCommandSpan{300};
  platform::testing::PrivateBusDaemon bus;
};

TEST_F(MediaWidgetsLaunch, HomesMusicWidgetReachesThePlayerAndTheGallerysShelfTakesTwoDroppedFiles) {
  LaunchedHalvo::Options o{server->display, home.path};
  o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  LaunchedHalvo halvo(std::move(o));
  IslandProbe island{*desk};
  ASSERT_TRUE(openIslandWithClick(island)) << (halvo.endWith(SIGTERM), halvo.standardError());
  shot("01-home-quiet");
  // The player starts once Home's page shows: a session before the panel opens leads it to the Now page.
  PlayerThread player(bus.address());
  ASSERT_TRUE(player.ok());
  ASSERT_TRUE(player.with([](auto& p) {
    p.setTrack({"First Song", "The Band", "The Album", 240'000'000, ""}, false);
    p.setPosition(30'000'000);
    p.setStatus("Playing");
    return true;
  }));
  // The medium widget leads Home: its title in white right of the artwork, its next
  // button the transport's third (the panel is 530 wide about the middle).
  const int mid = desk->width() / 2, left = mid - 265, gx = left + 14, gy = 44;
  const auto titleShown = [&] { return countIn(gx + 120, gx + 210, gy + 22, gy + 38, bright) > 30; };
  ASSERT_TRUE(DesktopDriver::waitFor(titleShown, kChange)) << "the music widget shows no track\n"
                                                           << (halvo.endWith(SIGTERM), halvo.standardError());
  shot("02-home-playing");
  desk->clickAt(gx + 199, gy + 72);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return player.with([](auto& p) { return p.last("Next").has_value(); }); }, kChange))
      << "the widget's next did not reach the player";
  rest(kOneCommandSpan);
  EXPECT_FALSE(player.with([](auto& p) { return p.last("Previous").has_value() || p.last("PlayPause").has_value(); }))
      << "one click, one command";

  // Edit Home from the page menu; the gallery's Shelf, its second tile, finds the third row's first seat.
  desk->clickAt(left + 530 - 14 - 15, 18);  // More
  // The menu's white words under the header's right end.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(mid, left + 516, 46, 62, bright) > 15; }, kChange)) << "no page menu";
  ASSERT_TRUE(settled(mid, left + 530, 36, 130)) << "the page menu never came to rest";
  desk->clickAt(left + 530 - 12 - 120, 36 + 5 + 14);  // Edit Home
  // Arranging: Done, a white pill, at the header's right end.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(left + 530 - 14 - 60, left + 530 - 14, 8, 28, bright) > 150; }, kChange))
      << "Edit Home did not start arranging";
  // The arranging page jiggles; its header holds still.
  ASSERT_TRUE(settled(left, left + 530, 0, 36)) << "the arranging header never came to rest";
  desk->clickAt(gx + 15, 18);  // the header's +
  const int tilesY = gy + 246 + 63 + 47;
  // The panel grows down over the gallery's strip.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(left + 4, tilesY + 50) && desk->darkAt(left + 526, tilesY + 50); }, kChange))
      << "no gallery";
  ASSERT_TRUE(settled(gx, gx + 502, tilesY - 49, tilesY + 49)) << "the gallery's strip never came to rest";
  shot("03-gallery");
  desk->clickAt(gx + 151, tilesY);  // Shelf
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return savedHome().find(R"("kind":"shelf")") != std::string::npos; }, kChange))
      << savedHome();
  desk->clickAt(left + 530 - 14 - 30, 18);  // Done
  const int plateX = gx, plateY = gy + 256;
  // The small widget's fan: the thumbnails' light picture between its label and its line.
  const auto lit = [&] {
    return countIn(plateX + 12, plateX + 106, plateY + 34, plateY + 80, [](unsigned rgb) { return (rgb >> 8 & 0xFF) > 90; });
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(plateX + 10, plateX + 108, plateY + 8, plateY + 110, [](unsigned rgb) {
                                                   return (rgb >> 8 & 0xFF) > 60;
                                                 }) > 60; },
                                     kChange))
      << "no Shelf widget in the third row";
  ASSERT_TRUE(settled(left - 10, left + 540, 0, 459)) << "Home never came to rest with the Shelf";
  shot("04-home-with-shelf");
  const int before = lit();

  // Another program drags two files onto the widget.
  const auto a = std::filesystem::path(home.path) / "trip plan.txt", b = std::filesystem::path(home.path) / "budget.csv";
  { std::ofstream(a) << "kept"; }
  { std::ofstream(b) << "1,2"; }
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const std::pair<int, int> onWidget{plateX + 59, plateY + 59};
  {
    XdndSource source(server->display, target, onWidget, {onWidget.first + 6, onWidget.second + 4},
                      "file://" + home.path.string() + "/trip%20plan.txt\r\nfile://" + b.string() + "\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange)) << "the panel never answered";
    // The hand lets go once the widget says it takes the drag: the page that just ended
    // arranging may still be bringing the widget in when the drag arrives over it.
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.accepting(); }, kChange)) << "the Shelf widget never took the drag";
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    EXPECT_TRUE(source.accepted()) << "the Shelf widget did not take the files";
  }
  const auto listed = [&] {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(home.path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->path().filename() == "shelf.json") {
        std::ifstream in(it->path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
      }
    return std::string();
  };
  EXPECT_TRUE(DesktopDriver::waitFor([&] {
    const auto l = listed();
    return l.find("trip plan.txt") != std::string::npos && l.find("budget.csv") != std::string::npos;
  }, kChange)) << listed();
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return lit() > before + 200; }, kChange)) << "no fan of thumbnails";
  EXPECT_TRUE(settled(left - 10, left + 540, 0, 459)) << "the fanned Shelf never came to rest";
  shot("05-shelf-two-files");
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

}  // namespace
}  // namespace halvo
