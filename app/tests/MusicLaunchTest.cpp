// The music's main road through the launched program, with a player of our own on a
// private session bus: the closed island shows the cover and the equaliser; a new song
// with the pointer away peeks and folds again 2.4 s later; a click on the play/pause
// bubble reaches the player; a click opens the Now playing module, whose Queue lists the
// player's track list and plays a clicked row; the stage's tile opens the same module.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/tests/HalvoLaunch.hpp"
#include "pager/HomeGridStore.hpp"
#include "app/tests/MprisPlayerThread.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "platform/Paths.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;
using test::PlayerThread;

bool red(unsigned rgb) { return ((rgb >> 16) & 0xFF) > 180 && ((rgb >> 8) & 0xFF) < 80 && (rgb & 0xFF) < 80; }

class MusicLaunch : public test::LaunchSuite {
 protected:
  void SetUp() override {
    if (!bus.why().empty()) GTEST_SKIP() << bus.why();
    LaunchSuite::SetUp();
  }
  // `onTheWelcome`: a first launch, whose welcome is the road to the stage.
  std::unique_ptr<LaunchedHalvo> launch(bool onTheWelcome = false) {
    LaunchedHalvo::Options o{server->display, home.path};
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    if (onTheWelcome) o = LaunchSuite::onTheWelcome(std::move(o));
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
  std::string cover() {
    const auto path = home.path / "cover.png";
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 64);
    gdk_pixbuf_fill(pb, 0xff0000ff);
    gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
    return "file://" + path.string();
  }
  platform::testing::PrivateBusDaemon bus;
};

TEST_F(MusicLaunch, CoverAndEqualiserClosedASongPeeksAndFoldsAndTheBubbleReachesThePlayer) {
  // Lyrics asked of a loopback port where nothing listens: the test never reaches the network.
  home.setDefaults({{Settings::musicStyleKey, platform::PlistValue(std::string("wings"))},
                   {"music.lyricsOrigin.v1", platform::PlistValue(std::string("http://127.0.0.1:1"))},
                   {"hasLaunchedBefore", platform::PlistValue(true)}});
  PlayerThread player(bus.address());
  ASSERT_TRUE(player.ok());
  const auto art = cover();
  ASSERT_TRUE(player.with([art](auto& p) {
    p.setTrack({"First Song", "The Band", "The Album", 240'000'000, art}, false);
    p.setPosition(30'000'000);
    p.setStatus("Playing", false);
    return true;
  }));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return player.with([](auto& p) { return p.named(); }); }, 5s));
  auto halvo = launch();
  // The wings: the cover left of the housing, the equaliser right of it.
  if (!DesktopDriver::waitFor([&] { auto [l, r] = edges(2); return r - l > 240; }, kLaunch)) {
    desk->screenshot("music-closed-no-wings");
    halvo->endWith(SIGTERM);
    FAIL() << "the music grew no wings\n" << halvo->standardError();
  }
  const int mid = desk->width() / 2;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return anyIn(mid - 160, mid - 90, 2, 30, red); }, kChange))
      << "no cover in the left wing";
  desk->screenshot("music-closed-wings");
  EXPECT_TRUE(anyIn(mid + 90, mid + 160, 2, 30, [](unsigned rgb) { return !DesktopDriver::dark(rgb); }))
      << "no equaliser in the right wing";

  // A new song with the pointer away: the notch peeks, then folds by itself.
  // The second song plays from a track list of three.
  player.with([](auto& p) {
    p.setTrackList({{"First Song", "The Band", "The Album", 240'000'000, "", "/org/halvo/track/1"},
                    {"Second Song", "The Band", "The Album", 200'000'000, "", "/org/halvo/track/2"},
                    {"Third Song", "Other Band", "The Album", 181'000'000, "", "/org/halvo/track/3"}},
                   1);
    return true;
  });
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 60); }, kChange)) << "no peek on the new song";
  // The title's white ink, sharp once the peek has grown.
  const auto white = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 225 && ((rgb >> 8) & 0xFF) > 225 && (rgb & 0xFF) > 225; };
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 60) && countIn(mid - 140, mid + 140, 36, 58, white) > 40; }, kChange))
      << "the peek shows no title";
  desk->screenshot("music-song-peek");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !desk->darkAt(mid, 60); }, kChange)) << "the peek did not fold";
  desk->screenshot("music-song-peek-folded");

  // A click on the island opens the Now playing module with the song's title.
  desk->clickAt(mid, 12);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 150); }, kChange)) << "the notch did not open";
  // The title's ink beside the art, sharp once the module is in.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(mid - 240, mid - 100, 140, 162, white) > 60; }, kChange))
      << "the module shows no title";
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("music-module", 360);
  // Next, the third transport button under the scrubber.
  desk->clickAt(mid - 171, 233);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return player.with([](auto& p) { return p.last("Next").has_value(); }); }, kChange))
      << "the click on Next did not reach the player";

  // The Queue pill lists the player's track list; a click on the third row plays it
  // through GoTo.
  desk->clickAt(mid + 203, 233);
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("music-module-queue", 360);
  EXPECT_TRUE(countIn(mid - 330, mid - 200, 204, 226, [](unsigned rgb) { return ((rgb >> 8) & 0xFF) > 120; }) > 20)
      << "the queue lists no third row";
  desk->clickAt(mid - 300, 215);
  EXPECT_TRUE(DesktopDriver::waitFor([&] {
    return player.with([](auto& p) {
      auto call = p.last("GoTo");
      return call && !call->args.empty() && call->args[0].text() == std::optional<std::string>("/org/halvo/track/3");
    });
  }, kChange)) << "the click on the third row did not reach the player";
  EXPECT_TRUE(halvo->running());
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  // The road ran through the adapter child, never the fallback.
  EXPECT_EQ(halvo->standardError().find("Halvo: media adapter"), std::string::npos) << halvo->standardError();
}

// The stage's Now playing tile opens the module's own view: its empty state until a
// player comes, then the player's title.
// "Music apps only" hides a browser this desktop has (an https handler of the user's own,
// known to no list): its song is noted as a source, ignored with its log line, and grows
// no wings.
TEST_F(MusicLaunch, MusicAppsOnlyIgnoresABrowserOfThisDesktop) {
  const auto apps = home.path / "user" / ".local" / "share" / "applications";
  std::filesystem::create_directories(apps);
  std::ofstream(apps / "org.example.Surf.desktop")
      << "[Desktop Entry]\nType=Application\nName=Surf\nExec=true %u\nMimeType=x-scheme-handler/https;\n";
  // The handlers' index, as the desktop's database tool writes it.
  std::ofstream(apps / "mimeinfo.cache") << "[MIME Cache]\nx-scheme-handler/https=org.example.Surf.desktop;\n";
  home.setDefaults({{Settings::musicStyleKey, platform::PlistValue(std::string("wings"))},
                   {Settings::musicSourcesKey, platform::PlistValue(std::string("musicApps"))},
                   {"music.lyricsOrigin.v1", platform::PlistValue(std::string("http://127.0.0.1:1"))},
                   {"hasLaunchedBefore", platform::PlistValue(true)}});
  PlayerThread surf(bus.address(), "org.example.Surf");
  ASSERT_TRUE(surf.ok());
  ASSERT_TRUE(surf.with([](auto& p) {
    p.setTrack({"A Clip", "Someone", "", 240'000'000, ""}, false);
    p.setStatus("Playing", false);
    return true;
  }));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return surf.with([](auto& p) { return p.named(); }); }, 5s));
  auto halvo = launch();
  // The reading is in once its source is noted among the ones seen (the same turn judges it).
  const auto config = platform::Paths(home.path).config();
  auto noted = [&] {
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(config, ec)) {
      std::ifstream in(f.path());
      const std::string text{std::istreambuf_iterator<char>(in), {}};
      if (text.find("org.example.Surf") != std::string::npos) return true;
    }
    return false;
  };
  const bool seen = DesktopDriver::waitFor(noted, kLaunch);
  desk->screenshot("music-browser-ignored");
  const auto [l, r] = edges(2);
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  ASSERT_TRUE(seen) << "the browser's song never reached the music\n" << halvo->standardError();
  EXPECT_LT(r - l, 240) << "a browser's song grew the music's wings";
  const auto log = halvo->standardError();
  const auto line = log.find("Halvo Music: ignoring org.example.Surf playing ");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_NE(log.find("A Clip", line), std::string::npos);
  EXPECT_NE(log.find("(Settings > Music > Which apps count: musicApps)", line), std::string::npos) << log;
}

TEST_F(MusicLaunch, TheStagesNowPlayingTileOpensTheModuleWhichFollowsAPlayerThatComes) {
  home.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {"music.lyricsOrigin.v1", platform::PlistValue(std::string("http://127.0.0.1:1"))},
                    {HomeGridStore::key("home"),
                     platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::nowPlaying, {2, 1}}, {NotchTab::timer, {1, 1}}}))}});
  // No player yet: the panel on Home's stage, not the Now page.
  IslandProbe island{*desk};
  auto halvo = launch(true);
  ASSERT_TRUE(openOnHomeStage(island));
  const int stageX = desk->width() / 2 - 362, stageY = 44;
  desk->screenshot("music-stage", 420);
  desk->clickAt(stageX + 150, stageY + 40);
  DesktopDriver::waitFor([] { return false; }, 1200ms);
  desk->screenshot("music-module-empty", 420);
  EXPECT_FALSE(countIn(desk->width() / 2 - 240, desk->width() / 2 - 100, 140, 162, [](unsigned rgb) {
    return ((rgb >> 16) & 0xFF) > 225 && ((rgb >> 8) & 0xFF) > 225 && (rgb & 0xFF) > 225;
  }) > 60) << "a title before anything plays";
  // The player comes and plays while the module is open.
  auto player = std::make_unique<PlayerThread>(bus.address());
  ASSERT_TRUE(player->ok());
  player->with([](auto& p) {
    p.setTrackList({{"First Song", "The Band", "The Album", 240'000'000, "", "/org/halvo/track/1"},
                    {"Second Song", "The Band", "The Album", 200'000'000, "", "/org/halvo/track/2"},
                    {"Third Song", "Other Band", "The Album", 181'000'000, "", "/org/halvo/track/3"}},
                   1, "Evening");
    p.setPosition(30'000'000);
    p.setStatus("Playing");
    return true;
  });
  const auto white = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 225 && ((rgb >> 8) & 0xFF) > 225 && (rgb & 0xFF) > 225; };
  const int mid = desk->width() / 2;
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(mid - 240, mid - 100, 140, 162, white) > 60; }, kChange))
      << "the module shows no title once the player plays";
  desk->screenshot("music-module-player", 420);
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
}

// The stage's 2 × 2 Now playing tile draws the playing song with its transport; a click
// on its next button reaches the player. With a second player on the bus that started
// playing earlier, the click reaches the player whose song is shown, never the other.
TEST_F(MusicLaunch, TheStagesNowPlayingTileSendsNextToThePlayer) {
  home.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {"music.lyricsOrigin.v1", platform::PlistValue(std::string("http://127.0.0.1:1"))},
                    {HomeGridStore::key("home"),
                     platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::nowPlaying, {2, 2}}, {NotchTab::timer, {1, 1}}}))}});
  // The player comes once the stage is open: a click on music wings would open the module.
  IslandProbe island{*desk};
  auto halvo = launch(true);
  ASSERT_TRUE(openOnHomeStage(island));
  desk->screenshot("music-tile-empty", 260);
  PlayerThread other(bus.address(), "otherplayer");
  ASSERT_TRUE(other.ok());
  other.with([](auto& p) {
    p.setTrack({"Other Song", "Somebody Else", "", 180'000'000, "", "/org/halvo/other/9"}, false);
    p.setStatus("Playing");
    return true;
  });
  rest(500ms);  // it plays first; the player below starts later and is the one shown
  PlayerThread player(bus.address());
  ASSERT_TRUE(player.ok());
  player.with([](auto& p) {
    p.setTrack({"First Song", "The Band", "The Album", 240'000'000, ""}, false);
    p.setPosition(30'000'000);
    p.setStatus("Playing");
    return true;
  });
  // The big play cap is the one solid white disc on the tile.
  const int stageX = desk->width() / 2 - 362, stageY = 44;
  const auto bright = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200; };
  // Found twice in a row at one place: the tile has settled (it slides in with the stage).
  const auto findCap = [&]() -> std::pair<int, int> {
    for (int y = stageY; y < stageY + 176; ++y) {
      int run = 0;
      for (int x = stageX; x < stageX + 358; ++x) {
        run = bright(desk->pixelAt(x, y)) ? run + 1 : 0;
        // A disc, not the played meter's line: bright too either side of its icon, lower down.
        if (run >= 24 && bright(desk->pixelAt(x - 22, y + 10)) && bright(desk->pixelAt(x - 2, y + 10))) return {x - 12, y + 10};
      }
    }
    return {-1, -1};
  };
  std::pair<int, int> cap{-1, -1};
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    const auto seen = findCap();
    const bool settled = seen.first >= 0 && seen == cap;
    cap = seen;
    if (!settled) DesktopDriver::waitFor([] { return false; }, 300ms);
    return settled;
  }, kChange)) << "the tile shows no transport";
  const auto [capX, capY] = cap;
  desk->screenshot("music-tile-stage", 260);
  // Next sits one small cap (26 pt) and two gaps right of the big one's centre.
  desk->clickAt(capX + 31, capY);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return player.with([](auto& p) { return p.last("Next").has_value(); }); }, kChange))
      << "the click on the tile's next at " << capX + 31 << "," << capY << " did not reach the player";
  DesktopDriver::waitFor([] { return false; }, 500ms);
  desk->screenshot("music-tile-after-next", 260);
  EXPECT_FALSE(player.with([](auto& p) { return p.last("Previous").has_value() || p.last("PlayPause").has_value(); }))
      << "one click, one command";
  EXPECT_FALSE(other.with([](auto& p) { return !p.calls().empty(); })) << "a command reached the player not shown";
  EXPECT_TRUE(halvo->running());
  ASSERT_TRUE(halvo->endWith(SIGTERM));
}

}  // namespace
}  // namespace halvo
