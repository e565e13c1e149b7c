// The now-playing and Shelf widgets: the reading each tick derives, the ground's colours,
// each face per size and state (pictures under artifacts/widgets/media/), the transport
// and its silence while arranging, the thumbnails' kinds and fan, and drops on the Shelf.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "kit/style/WashScale.hpp"
#include "music/MusicManager.hpp"
#include "notch/faces/FileIcons.hpp"
#include "platform/FileURL.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/Signal.hpp"
#include "platform/tests/LogLines.hpp"
#include "kit/HoverBus.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/views/SurfaceState.hpp"
#include "pager/WidgetKind.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "widgets/media/ClipboardWidget.hpp"
#include "widgets/media/MusicWidget.hpp"
#include "widgets/media/ShelfWidget.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using testing::WidgetsFixture;

using testing::mediaShot;
using testing::sizeName;

// Pixels are packed as alpha, red, green, blue from the top byte down, so 0xff3050e0 is an opaque
// blue. One solid colour means that scaling the artwork cannot change what a picture shows.
std::shared_ptr<ImageBitmap> square(std::uint32_t argb, int side = 8) {
  auto art = std::make_shared<ImageBitmap>();
  art->width = art->height = side;
  art->pixels.assign(std::size_t(side * side), argb);
  return art;
}

// Keeps the commands in the order they came and reports nothing back. A tap therefore leaves the
// playing state as the last snapshot set it, and a test that wants another state has to push a new
// snapshot.
class Recording : public MediaBackend {
 public:
  std::string name() const override { return "test"; }
  void stop() override {}
  void send(MediaCommand c) override { sent.push_back(c); }
  void seek(double) override {}
  void refresh() override {}
  std::vector<MediaCommand> sent;
};

// Answers inside the call to read, so the list is there without running the loop. The current
// value of 1 has to mean the first track, since the large face is expected to offer the second,
// "Wait", as up next while "Midnight City" plays.
struct ListSource : QueueSource {
  // One entry for each request, so the count tells how many times a face asked for the list.
  std::vector<std::string> reads;
  void read(const std::string& bundleID, std::function<void(QueueOutcome)> done) override {
    reads.push_back(bundleID);
    QueueOutcome o;
    o.current = 1;
    o.tracks = {{"/t/1", "Midnight City", "M83", 244.0}, {"/t/2", "Wait", "M83", 343.0}};
    done(o);
  }
  void play(const std::string&, const std::string&, std::function<void(QueueOutcome)> done) override { done(QueueOutcome{}); }
};

// ---- The reading ----

struct ReadingFixture : ::testing::Test {
  // The order of these members matters: the loop is built on the clock and the manager on the
  // loop, and members are initialised in the order they are declared.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<MusicManager> music = std::make_shared<MusicManager>(loop);
  ReadingFixture() { music->log = [](const std::string&) {}; }
  // The timestamp is the clock's present moment, so a reading taken at once adds no playing time
  // to the elapsed value. Tests change single fields of the result before setting it.
  MediaSnapshot snap() {
    MediaSnapshot s;
    s.hasSession = true;
    s.isPlaying = true;
    s.playbackRate = 1;
    s.timestamp = clock.wallNow();
    s.bundleID = "org.halvo.player";
    return s;
  }
};

// The subtitle takes the first of artist, album and app that is not blank, and the full form joins
// artist and album. Without a usable title the app name moves up to be the title, and the subtitle
// is then left out so that the name does not show twice.
TEST_F(ReadingFixture, TitlesAndSubtitlesFallBackToTheAppAndJoinWithTheDot) {
  struct Case {
    // The four inputs as the player may give them; brief is the expected artist line and full the
    // expected artist and album line.
    std::optional<std::string> title, artist, album, app;
    std::string shownTitle;
    std::optional<std::string> brief, full;
  };
  // In the first row the title loses its outer spaces and line break. In the second a missing
  // artist leaves the album alone, with no dot before it. Blank strings count as missing, and the
  // fifth row holds the trimming to Unicode spaces as well as ASCII ones.
  const Case cases[] = {
      {"  Song\n", "Band", "Album", "Spotify", "Song", "Band", "Band \u00b7 Album"},
      {"Song", std::nullopt, "Album", "Spotify", "Song", "Album", "Album"},
      {"Song", " ", "\t", "Spotify", "Song", "Spotify", "Spotify"},  // a bare track reads its app
      {" \n", std::nullopt, std::nullopt, " Safari ", "Safari", std::nullopt, std::nullopt},
      {"\u00a0\u3000\u2028", std::nullopt, std::nullopt, "\u3000Safari\u00a0", "Safari", std::nullopt, std::nullopt},  // every space
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Now playing", std::nullopt, std::nullopt},
      {"Song", std::nullopt, std::nullopt, std::nullopt, "Song", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shownTitle);
    auto s = snap();
    s.title = c.title;
    s.artist = c.artist;
    s.album = c.album;
    music->snapshot.set(s);
    music->sourceAppName.set(c.app);
    const auto r = MusicWidgetReading::of(*music, clock.wallNow());
    EXPECT_EQ(r.title, c.shownTitle);
    EXPECT_EQ(r.artist, c.brief);
    EXPECT_EQ(r.artistAndAlbum, c.full);
  }
}

// While playing, the position is elapsed plus rate times the seconds since the timestamp, divided
// by the duration and held between 0 and 1. A duration that is missing, zero, negative or infinite
// gives no progress at all, which is different from a progress of 0.
TEST_F(ReadingFixture, ProgressNeedsAUsableDurationAndStaysInItsRange) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> duration, elapsed;
    // The field later is how many seconds after the snapshot the reading is taken.
    double rate, later;
    bool playing;
    std::optional<double> progress;
  };
  // Second row: 25 + 2 * 10 = 45 of 100 gives 0.45. Third row: the rate of 0 is read as 1, so 25 +
  // 10 gives 0.35. Paused, the ten seconds add nothing. An elapsed of 150 would be 1.5 and is held
  // at 1, and a missing elapsed starts from 0.
  const Case cases[] = {
      {100.0, 25.0, 1, 0, true, 0.25},
      {100.0, 25.0, 2, 10, true, 0.45},  // two seconds of track a second
      {100.0, 25.0, 0, 10, true, 0.35},  // a rate of 0 counts as 1
      {100.0, 25.0, 1, 10, false, 0.25},
      {100.0, 150.0, 1, 0, true, 1.0},
      {100.0, -20.0, 1, 0, true, 0.0},
      {100.0, std::nullopt, 1, 0, true, 0.0},
      {0.0, 25.0, 1, 0, true, std::nullopt},
      {-5.0, 25.0, 1, 0, true, std::nullopt},
      {inf, 25.0, 1, 0, true, std::nullopt},
      {std::nullopt, 25.0, 1, 0, true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = snap();
    s.title = "Song";
    s.duration = c.duration;
    s.elapsed = c.elapsed;
    s.playbackRate = c.rate;
    s.isPlaying = c.playing;
    music->snapshot.set(s);
    // The clock itself stays still; the later moment is passed to the reading as an argument. The
    // cast turns fractional seconds into the clock's own tick type, so the sum is again a wall
    // time.
    const auto at = clock.wallNow() + std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(c.later));
    const auto p = MusicWidgetReading::of(*music, at).progress;
    // Here -99 only marks a missing value in the failure message; it takes no part in the check.
    SCOPED_TRACE(::testing::Message() << c.duration.value_or(-99) << " " << c.elapsed.value_or(-99) << " rate " << c.rate);
    // This must be an assertion that stops the test: the expected value is dereferenced below,
    // which is undefined when it is empty.
    ASSERT_EQ(p.has_value(), c.progress.has_value());
    if (p) {
      EXPECT_NEAR(*p, *c.progress, 1e-9);
    }
  }
}

TEST(MusicWidgetRules, UpNextIsTheItemAfterThePlayingOneInTheList) {
  using State = QueueManager::State;
  // The leading numbers are out of order on purpose. With 4 playing, the next item in the list is
  // 2, while a search for 4 + 1 would find nothing. Its blank title reads as "Untitled" and its
  // artist loses the trailing space.
  const std::vector<QueueManager::Item> items{{4, "One", "A", 1.0, "/1"}, {2, " ", "B ", 1.0, "/2"}, {9, "Last", "", 1.0, "/9"}};
  struct Case {
    State state;
    std::optional<std::string> line;
  };
  // A playing number that is last, not in the list or unknown gives no line, and neither does a
  // state that has not loaded a list.
  const Case cases[] = {
      {State::loadedWith(std::nullopt, items, 4), "Untitled \u00b7 B"},  // the list's order, not position + 1
      {State::loadedWith(std::nullopt, items, 2), "Last"},
      {State::loadedWith(std::nullopt, items, 9), std::nullopt},  // the last one
      {State::loadedWith(std::nullopt, items, 5), std::nullopt},  // not in the list
      {State::loadedWith(std::nullopt, items, std::nullopt), std::nullopt},
      {State{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MusicWidgetReading::upNextOf(c.state), c.line);
}

// Scaling multiplies the channels by one factor that brings the largest to the peak, which keeps
// the hue. The opacity helper instead limits each channel to 0 to 1 by itself.
TEST(MusicWidgetRules, ColoursScaleToTheirPeakAndAlphaClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    PaletteColor in;
    double peak;
    PaletteColor out;
  };
  // First row: 0.4 / 0.8 halves the channels. Second: 0.9 / 0.1 is a factor of 9, so 0.05 becomes
  // 0.45. Third: a factor of 5 turns -0.05 into -0.25, which is then raised to 0. When the largest
  // channel is not above 0 there is no usable factor, and the colour comes back unscaled, negative
  // channels included.
  const Case cases[] = {
      {{0.8, 0.4, 0.2, 0.5}, 0.4, {0.4, 0.2, 0.1, 1}},  // a ground is opaque whatever the colour's alpha
      {{0.1, 0.05, 0, 1}, 0.9, {0.9, 0.45, 0, 1}},
      {{0.1, -0.05, 0, 1}, 0.5, {0.5, 0, 0, 1}},  // a negative channel becomes 0
      {{0, 0, 0, 1}, 0.5, {0, 0, 0, 1}},         // nothing to scale
      {{-1, -1, -1, 1}, 0.5, {-1, -1, -1, 1}},
  };
  for (const auto& c : cases) {
    const auto got = AlbumWash::scaled(c.in, c.peak);
    EXPECT_NEAR(got.r, c.out.r, 1e-9);
    EXPECT_NEAR(got.g, c.out.g, 1e-9);
    EXPECT_NEAR(got.b, c.out.b, 1e-9);
    // Compared exactly, unlike the channels, because the expected alpha is a set value of 1 and
    // not the result of a multiplication.
    EXPECT_EQ(got.a, c.out.a);
  }
  // Not-a-number becomes 0 like a negative channel, so it cannot reach the drawing. The opacity is
  // limited too: 3 gives an alpha of 1.
  EXPECT_EQ(clampedOpacity({1.4, nan, -0.2, 1}, 0.7), (PaletteColor{1, 0, 0, 0.7}));
  EXPECT_EQ(clampedOpacity({0.5, 0.5, 0.5, 1}, 3), (PaletteColor{0.5, 0.5, 0.5, 1}));
  // With no album colour at all the ground falls back to the palette's surface.
  EXPECT_EQ(MusicWidgetGround{}.flat(), Palette::surface);
  // Red is the largest channel here, so it must land exactly on the ground's peak, and the
  // colour's alpha of 0.4 must not survive.
  const auto flat = MusicWidgetGround{PaletteColor{0.6, 0.3, 0, 0.4}, std::nullopt}.flat();
  EXPECT_NEAR(flat.r, MusicWidgetGround::kGroundPeak, 1e-9);
  EXPECT_EQ(flat.a, 1) << "the flat ground never lets the card behind it through";
}

// ---- The widget ----

struct MusicWidgetFaces : WidgetsFixture {
  // Declared before the manager, which takes it in its initialiser.
  std::shared_ptr<ListSource> source = std::make_shared<ListSource>();
  std::shared_ptr<MusicManager> music = std::make_shared<MusicManager>(loop, AlbumServices{}, LyricsHooks{}, source);
  // Not owned: the manager owns the backend through the unique pointer it gets from the adapter
  // factory. It is null until the manager has called that factory, so a test checks it before use.
  Recording* backend = nullptr;
  // The finder reads this list when it is called, so it stands for the installed players of the
  // whole fixture. The ids are what an opened pill reports.
  std::vector<LaunchablePlayer> players{{"music", "Music", square(0xfffa2d48), "/usr/share/applications/music.desktop"},
                                        {"spotify", "Spotify", square(0xff1db954), "/usr/share/applications/spotify.desktop"}};
  // The factory notes the raw pointer before it gives the backend away, as the local unique
  // pointer is empty after the return. The manager goes into the services last, where a mounted
  // face finds it.
  MusicWidgetFaces() {
    music->log = [](const std::string&) {};
    music->findLaunchablePlayers = [this] { return players; };
    music->start({.adapter = [this](auto, auto) {
                    auto b = std::make_unique<Recording>();
                    backend = b.get();
                    return b;
                  },
                  .fallback = {}});
    services->music = music;
  }
  // Sends the track through the manager's receive and not by setting its snapshot directly, so the
  // session and the queue follow as they do for a real backend. At the snapshot's own moment
  // progress is 83 / 244, about 0.34. A failed assertion here leaves this helper, not the test
  // that called it.
  void play(bool playing = true, bool art = true) {
    MediaSnapshot s;
    s.title = "Midnight City";
    s.artist = "M83";
    s.album = "Hurry Up, We're Dreaming";
    s.isPlaying = playing;
    s.hasSession = true;
    s.elapsed = 83;
    s.duration = 244.0;
    s.playbackRate = 1;
    s.timestamp = clock.wallNow();
    s.bundleID = "org.halvo.player";
    if (art) s.artwork = square(0xff3050e0);
    music->receive(s);
    ASSERT_TRUE(music->hasActiveSession.get());
  }
  void shot(const std::string& name) { mediaShot(*this, "music-" + name); }
};

TEST_F(MusicWidgetFaces, EachSizeShowsThePlayingTrack) {
  play();
  struct Case {
    WidgetSize size;
    bool playing, art;
    std::vector<std::string> shown, absent;
  };
  // Only the large face adds the album to the artist and names the next track, which comes from
  // the second entry of the list source. The small face has no next button.
  const Case cases[] = {
      {WidgetSize::small, true, true, {"Midnight City", "M83"}, {"Next track", "Up next"}},
      {WidgetSize::medium, true, true, {"Midnight City", "M83", "Next track", "Previous track"}, {"Up next"}},
      {WidgetSize::large, true, true, {"Midnight City", "M83 \u00b7 Hurry Up, We're Dreaming", "Up next", "Wait \u00b7 M83"}, {}},
      {WidgetSize::medium, false, true, {"Midnight City", "Play or pause"}, {}},
      {WidgetSize::large, true, false, {"Midnight City", "Next track"}, {}},
  };
  for (const auto& c : cases) {
    const std::string name = sizeName(c.size) + (c.playing ? "" : "-paused") + (c.art ? "" : "-no-artwork");
    SCOPED_TRACE(name);
    play(c.playing, c.art);
    mount(WidgetKind::music, c.size);
    settle();
    // Titles are drawn as text while icon buttons carry only a spoken label, so either match
    // counts as shown, and for the absent ones neither may exist.
    for (const auto& t : c.shown) EXPECT_TRUE(h->exists(test::byText(t) | test::byLabel(t))) << t;
    for (const auto& t : c.absent) EXPECT_FALSE(h->exists(test::byText(t) | test::byLabel(t))) << t;
    shot(name);
  }
  // Five faces were mounted and two of them were large, so any request from a small or medium face
  // would raise the count.
  EXPECT_EQ(source->reads.size(), 2u) << "only the large faces asked for the list";
}

// The same manager and the same mounted face are used before and after the colours are set, so the
// test also holds the face to following a colour that arrives later, as one worked out from the
// artwork would.
TEST_F(MusicWidgetFaces, TheGroundGlowsInTheAlbumsColours) {
  play();
  // Without colours: the flat dark ground.
  mount(WidgetKind::music, WidgetSize::medium);
  // The card starts 10 points into the picture, so this is the point 225, 100 of the card, near
  // its bottom trailing corner.
  const auto flat = h->pixel(10 + 225, 10 + 100);
  // The expected channels are 20 and 22 of 255; the tolerance of 0.02 allows about five steps
  // either way.
  EXPECT_NEAR(flat.r, 20 / 255.0, 0.02);
  EXPECT_NEAR(flat.b, 22 / 255.0, 0.02);
  // A red deep colour glows at the bottom trailing corner, a blue tint near the top leading one.
  music->albumWash.set(AlbumWashMade{nullptr, PaletteColor{0.9, 0.1, 0.1, 1}});
  music->albumTint.set(Tint{PaletteColor{0.1, 0.3, 1, 1}, PaletteColor{0.1, 0.3, 1, 1}});
  settle();
  shot("medium-glow");
  const auto corner = h->pixel(10 + 225, 10 + 100);
  EXPECT_GT(corner.r, 0.2) << "the deep colour's glow";
  // Brightness alone would not do: red at more than twice the blue shows that the glow has the
  // album's hue.
  EXPECT_GT(corner.r, corner.b * 2);
  const auto nearTop = h->pixel(10 + 110, 10 + 6);
  EXPECT_GT(nearTop.b, nearTop.r + 0.08) << "the tint's glow";
}

TEST_F(MusicWidgetFaces, TheTransportSendsEachCommandOnceAndNothingWhileArranging) {
  play();
  mount(WidgetKind::music, WidgetSize::medium);
  ASSERT_NE(backend, nullptr);
  h->tap(test::byLabel("Next track"));
  h->tap(test::byLabel("Previous track"));
  h->tap(test::byLabel("Play or pause"));
  // Comparing the whole list checks both the order and the count, so a button that sent its
  // command twice would fail here.
  EXPECT_EQ(backend->sent, (std::vector<MediaCommand>{MediaCommand::next, MediaCommand::previous, MediaCommand::playPause}));
  // The face must settle after the switch, as the tap below has to meet the face in its arranging
  // state.
  editing->set(true);
  settle();
  h->tap(test::byLabel("Next track"));
  EXPECT_EQ(backend->sent.size(), 3u) << "clicks are ignored while arranging";
  // Arranging ends before the small face is mounted; otherwise its button would ignore the tap
  // too.
  editing->set(false);
  mount(WidgetKind::music, WidgetSize::small);
  h->tap(test::byLabel("Pause"));
  EXPECT_EQ(backend->sent.back(), MediaCommand::playPause) << "the mini play button";
}

// A manager that never received a snapshot has no session, which is what brings up the empty face.
// The small face has room for the line alone, the medium one adds pills with the bare names, and
// the large one writes "Open" before each name.
TEST_F(MusicWidgetFaces, NothingPlayingOffersTheInstalledPlayers) {
  struct Case {
    std::string name;
    WidgetSize size;
    bool installed;
    // Texts that must be drawn, and drawn uncut, and texts that must not be.
    std::vector<std::string> shown, absent;
    // The pills read as they show: the bare name on the medium face.
    std::vector<std::string> read = {};
  };
  const Case cases[] = {
      {"small", WidgetSize::small, true, {"Nothing playing."}, {"Music", "Open Music"}},
      {"medium", WidgetSize::medium, true, {"Nothing playing.", "Music", "Spotify"}, {"Open Music"}, {"Music", "Spotify"}},
      {"large", WidgetSize::large, true,
       {"Play something in Music, Spotify or a browser and it shows up here.", "Open Music", "Open Spotify"}, {},
       {"Open Music", "Open Spotify"}},
      {"medium-none-installed", WidgetSize::medium, false, {"Nothing playing."}, {"Music", "Spotify"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager for each case keeps the finder's result and any state of the last face out of
    // the next one.
    auto fresh = std::make_shared<MusicManager>(loop);
    fresh->log = [](const std::string&) {};
    // Copied to a local and captured by value, so the finder the manager keeps holds no reference
    // to the case.
    const bool installed = c.installed;
    fresh->findLaunchablePlayers = [this, installed] { return installed ? players : std::vector<LaunchablePlayer>{}; };
    services->music = fresh;
    mount(WidgetKind::music, c.size);
    for (const auto& t : c.shown) {
      // This one stops the test, because the next line fetches the element and needs it to exist.
      ASSERT_TRUE(h->exists(test::byText(t))) << t;
      EXPECT_FALSE(h->get(test::byText(t)).isTruncated()) << t << " is cut";
    }
    for (const auto& t : c.absent) EXPECT_FALSE(h->exists(test::byText(t))) << t;
    for (const auto& t : c.read) EXPECT_TRUE(h->exists(test::byLabel(t))) << t << " is not read";
    shot("empty-" + c.name);
  }
  // A pill starts its player; one that fails says so on the panel's toasts.
  std::vector<std::string> opened;
  // A returned string means that opening failed. The toast names the player and leaves the reason
  // out.
  music->openPlayer = [&](const LaunchablePlayer& p) -> std::optional<std::string> {
    opened.push_back(p.id);
    return std::string("no such file");
  };
  // The loop above left the services pointing at its last new manager, the one without players, so
  // the fixture's own has to be put back before mounting.
  services->music = music;
  mount(WidgetKind::music, WidgetSize::medium);
  h->tap(test::byText("Spotify"));
  // The loop is drained before the toasts are read, so a result posted to it has arrived by then.
  loop.runUntilIdle();
  settle();
  EXPECT_EQ(opened, std::vector<std::string>{"spotify"});
  EXPECT_EQ(toasts, std::vector<std::string>{"Couldn't open Spotify."});
}

TEST_F(MusicWidgetFaces, ARefusedPlayerShowsThePermissionStateWithoutPills) {
  // The first argument is the app name that the message shows.
  music->setTrouble(MusicTrouble::automationDenied("Music", "reading the queue", "not allowed"));
  mount(WidgetKind::music, WidgetSize::medium);
  EXPECT_TRUE(h->exists(test::byText("Halvo isn't allowed to control Music.")));
  EXPECT_TRUE(h->exists(test::byText("Open Privacy Settings") | test::byLabel("Open Privacy Settings")));
  // The fixture still lists this player as installed, so its absence comes from the refusal and
  // not from an empty list.
  EXPECT_FALSE(h->exists(test::byText("Spotify")));
  shot("permission-medium");
}

// ---- The Shelf ----

TEST(ShelfWidgetRules, ThumbKindsCountsAndTheFan) {
  // The two differ only in their last flag, the one that lets a file show as a picture.
  ShelfManager::FileFacts picture{1200, false, true}, plain{1200, false, false};
  struct Kind {
    std::string path;
    std::optional<ShelfManager::FileFacts> facts;
    bool image;
    ShelfThumb::Kind kind;
  };
  // A picture needs three things together: known facts, the picture flag and a ready image. With
  // any of them missing the tile is a plain file. The link kind is decided first, by the extension
  // in any case.
  const Kind kinds[] = {
      {"/a/Site.WEBLOC", picture, true, ShelfThumb::Kind::link},  // whatever its picture
      {"/a/shot.png", picture, true, ShelfThumb::Kind::picture},
      {"/a/shot.png", picture, false, ShelfThumb::Kind::file},  // its thumbnail not ready yet
      {"/a/shot.png", std::nullopt, true, ShelfThumb::Kind::file},
      {"/a/notes.txt", plain, true, ShelfThumb::Kind::file},
  };
  for (const auto& k : kinds) EXPECT_EQ(ShelfThumb::kindOf(k.path, k.facts, k.image), k.kind) << k.path;
  EXPECT_EQ(ShelfWidgetFace::countText(1), "1 file");
  EXPECT_EQ(ShelfWidgetFace::countText(0), "0 files");
  EXPECT_EQ(ShelfWidgetFace::countText(5), "5 files");
  using F = ShelfWidgetFace::FanPlace;
  // Places are spread evenly about the middle, 9 and 16 apart per file: index i of n sits at i -
  // (n - 1) / 2 steps. For the first of two that is -0.5, giving -4.5 and -8; for the first of
  // three it is -1, giving -9 and -16.
  EXPECT_EQ(ShelfWidgetFace::fanPlace(0, 2), (F{-4.5, -8}));
  EXPECT_EQ(ShelfWidgetFace::fanPlace(1, 2), (F{4.5, 8}));
  EXPECT_EQ(ShelfWidgetFace::fanPlace(0, 3), (F{-9, -16}));
  EXPECT_EQ(ShelfWidgetFace::fanPlace(0, 1), (F{0, 0})) << "one file stands straight";
}

struct ShelfWidgetFaces : WidgetsFixture {
  // The process id and the test's name give each test a folder of its own, so tests run side by
  // side do not remove each other's files.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("shelf-widget-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  platform::MemoryPasteboard pasteboard;
  std::shared_ptr<ShelfManager> shelf = std::make_shared<ShelfManager>(dir, clock);
  std::shared_ptr<ClipboardManager> clipboard = std::make_shared<ClipboardManager>(pasteboard, defaults.get(), clock);
  // Icon loads wait in these until a test runs them, which keeps the moment an icon arrives out of
  // the hands of real threads.
  test::ManualExecutor iconQueue, iconMain;
  // Declared after the two executors it is built with. The services hold only a plain pointer to
  // it.
  FileIcons icons{[](const std::string&) { return std::shared_ptr<const ImageBitmap>(square(0xffc8c8d0)); }, iconQueue, iconMain};

  ShelfWidgetFaces() {
    // The files to be added live in a subfolder of the same root, so one removal at the end takes
    // them along with the shelf's own data.
    std::filesystem::create_directories(dir / "in");
    shelf->log = [](const std::string&) {};
    services->shelf = shelf;
    services->clipboard = clipboard;
    services->fileIcons = &icons;
  }
  ~ShelfWidgetFaces() override { std::filesystem::remove_all(dir); }
  // The stream is a temporary that closes at the end of its statement, so the content is on disk
  // before the path is handed out.
  std::string file(const std::string& name) {
    const auto p = dir / "in" / name;
    std::ofstream(p) << name;
    return p.string();
  }
  // Counts down because the shelf lists the newest file first: file-1 is added last and so leads
  // the face.
  void fill(int n) {
    for (int i = n; i >= 1; --i) shelf->add({file("file-" + std::to_string(i) + ".txt")});
  }
  // Mounting comes first so that the face has asked for its icons. The loading queue then runs
  // before the main one, so that what a load passes on is delivered in the same call, and settling
  // draws it.
  void show(WidgetSize size) {
    mount(WidgetKind::shelf, size);
    iconQueue.runAll();
    iconMain.runAll();
    settle();
  }
  void shot(const std::string& name) { mediaShot(*this, "shelf-" + name); }
};

TEST_F(ShelfWidgetFaces, EachSizeLaysOutItsFiles) {
  struct Case {
    std::string name;
    int files;
    WidgetSize size;
    std::vector<std::string> shown, absent;
  };
  // The medium face has room for three cells, so of six files the fourth is left out, while the
  // count still says 6. An empty shelf shows the invitation and no zero.
  const Case cases[] = {
      {"empty-small", 0, WidgetSize::small, {"Drop files on the notch. They wait here."}, {"0"}},
      {"empty-medium", 0, WidgetSize::medium, {"Drop files on the notch. They wait here.", "Shelf"}, {"0"}},
      {"one-small", 1, WidgetSize::small, {"1 file"}, {}},
      {"two-small", 2, WidgetSize::small, {"2 files"}, {}},
      {"five-small", 5, WidgetSize::small, {"5 files"}, {}},
      {"six-medium", 6, WidgetSize::medium, {"6", "file-1.txt", "file-3.txt"}, {"file-4.txt"}},
      {"six-large", 6, WidgetSize::large, {"6", "file-1.txt", "file-6.txt"}, {}},
      {"six-wide", 6, WidgetSize::wide, {"6", "file-1.txt", "file-6.txt"}, {}},
      {"one-medium", 1, WidgetSize::medium, {"1", "file-1.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The shelf is shared by the cases, so it is emptied before the files of the next one are
    // added.
    shelf->clear();
    fill(c.files);
    show(c.size);
    for (const auto& t : c.shown) EXPECT_TRUE(h->exists(test::byText(t))) << t;
    for (const auto& t : c.absent) EXPECT_FALSE(h->exists(test::byText(t))) << t;
    if (c.size == WidgetSize::small && c.files > 0) {
      // The small face is read as one phrase, built from the same count text that it draws.
      EXPECT_TRUE(h->exists(test::byLabel("Shelf, " + ShelfWidgetFace::countText(std::size_t(c.files)))));
    }
    if (c.files > 0 && c.size != WidgetSize::small) {
      // A layout taller than the card hangs from its top: the header stands inside it.
      const auto header = h->drawn("Shelf");
      ASSERT_TRUE(header);
      // The card's top edge is at 10; half a point is allowed for rounding.
      EXPECT_GE(header->box.minY(), 10 - 0.5) << "the header rode above the card";
    }
    if (c.files == 0) {
      // The invitation reads whole inside the card.
      const auto drawn = h->drawn("Drop files on the notch. They wait here.");
      ASSERT_TRUE(drawn);
      EXPECT_TRUE(drawn->whole());
      // Measured on the ink and not on the layout box, as the ink is what would be seen hanging
      // below the card.
      EXPECT_LE(drawn->ink().maxY(), 10 + height(c.size));
    }
    shot(c.name);
  }
}

// Both files get the same white picture and the same picture facts. The first tile must use them
// and the second must not, which shows that the link's extension wins in the drawn face as well.
TEST_F(ShelfWidgetFaces, APictureIsClippedToItsCornersAndALinkIsTheGlobe) {
  const auto photo = file("photo.png");
  const auto link = file("Site.WEBLOC");
  // The link is added first so that the photo, being newer, takes the first place and the first
  // cell.
  shelf->add({link});
  shelf->add({photo});
  const auto& items = shelf->items.get();
  ASSERT_EQ(items.size(), 2u);
  auto picture = std::make_shared<platform::RgbaPicture>();
  picture->width = picture->height = 8;
  picture->rgba.assign(8 * 8 * 4, 255);  // opaque white
  // Thumbnails and facts are set by hand, so the result does not depend on a thumbnail being made
  // from files that hold only their own names as text.
  shelf->thumbnails.set({{items[0].id, picture}, {items[1].id, picture}});
  shelf->facts.set({{items[0].id, {10, false, true}}, {items[1].id, {10, false, true}}});
  show(WidgetSize::medium);
  shot("picture-and-link");
  // The first cell's tile: the three cells share the 222 points inside the padding.
  const double cell = (222 - 16) / 3.0;
  // Three cells with two gaps of 8 give (222 - 16) / 3, about 68.7 points each. The 44-point tile
  // is centred in its cell, so its left edge is at about 34.3 and its top at 44.
  const double left = 10 + 12 + (cell - 44) / 2, top = 10 + 12 + 12 + 10;
  const auto middle = h->pixel(left + 22, top + 22);
  EXPECT_GT(middle.r, 0.9) << "the picture fills its tile";
  // One point in from the corner a square white picture would still be bright, so a dark pixel
  // means it was clipped.
  const auto corner = h->pixel(left + 1, top + 1);
  EXPECT_LT(corner.r, 0.5) << "its corner is rounded off";
  // One cell and one gap further on, at 111.
  const double linkLeft = left + cell + 8;
  const auto globe = h->pixel(linkLeft + 4, top + 22);
  EXPECT_GT(globe.b, globe.r + 0.3) << "a .webloc is the blue globe tile";
}

TEST_F(ShelfWidgetFaces, ADropLandsOnTheShelfUnlessThePageIsArranged) {
  show(WidgetSize::medium);
  const auto path = file("dropped.txt");
  DropPayload onFile;
  onFile.fileURLs = {*platform::fileURLOfPath(path)};
  const Point at{130, 60};
  // While the drag hovers only its types are known; the payload comes with the drop. The highlight
  // therefore has to depend on the type alone.
  h->host().drag({DragEvent::Kind::enter, at, {}, {DropType::fileURL}});
  settle();
  h->advance(0.4);
  shot("drop-hover");
  // One point inside the card's leading edge, where the ring is drawn.
  const auto edge = h->pixel(10 + 1, 60);
  EXPECT_GT(edge.r, 0.2) << "the highlight rings the face";
  EXPECT_TRUE(h->host().drag({DragEvent::Kind::drop, at, onFile, {}}));
  settle();
  ASSERT_EQ(shelf->items.peek().size(), 1u);
  EXPECT_TRUE(h->exists(test::byText("dropped.txt")));

  // Another machine's file is refused and logged.
  platform::testing::LogLines log;
  // Removes the silent log that the fixture installed, so the refusal reaches the log that the
  // collector above reads.
  shelf->log = nullptr;
  DropPayload elsewhere;
  elsewhere.fileURLs = {"file://elsewhere.example/etc/passwd"};
  h->host().drag({DragEvent::Kind::enter, at, {}, {DropType::fileURL}});
  // The URL names another host, so its path does not stand for a file here, and the drop reports
  // that it was not taken.
  EXPECT_FALSE(h->host().drag({DragEvent::Kind::drop, at, elsewhere, {}}));
  EXPECT_TRUE(log.mention("-item drop was not taken"));

  editing->set(true);
  settle();
  DropPayload second;
  // A real local file that would be accepted at other times, so arranging is the one reason left
  // for refusing it.
  second.fileURLs = {*platform::fileURLOfPath(file("later.txt"))};
  h->host().drag({DragEvent::Kind::enter, at, {}, {DropType::fileURL}});
  settle();
  h->advance(0.4);
  EXPECT_LT(h->pixel(10 + 1, 60).r, 0.2) << "no highlight while arranging";
  EXPECT_FALSE(h->host().drag({DragEvent::Kind::drop, at, second, {}}));
  EXPECT_EQ(shelf->items.peek().size(), 1u) << "a drop while arranging is refused";
}

TEST_F(ShelfWidgetFaces, AThumbnailOpensTheShelfAndDragsItsFileOut) {
  const auto path = file("keep me.txt");
  shelf->add({path});
  // The panel is opened first, so the tap at the end has an open panel in which to change the
  // screen.
  vm->open(std::nullopt);
  show(WidgetSize::medium);
  const auto cell = test::byLabel("keep me.txt");
  h->drag(cell, 30, 0);
  ASSERT_TRUE(h->dragOut());
  // The name has a space in it, so the expected URL is built with the same helper, which settles
  // how the space is written.
  EXPECT_EQ(h->dragOut()->fileURLs, (std::vector<std::string>{*platform::fileURLOfPath(path)}));
  // Reports the drag as accepted by its target. The file must stay on the shelf even then:
  // dragging out does not move it away.
  h->finishDragOut(true);
  EXPECT_EQ(shelf->items.peek().size(), 1u);
  h->tap(cell);
  settle();
  EXPECT_EQ(vm->screen(), std::optional<WidgetKind>(WidgetKind::shelf));
}


// ---- The clipboard history ----

struct ClipboardWidgetFaces : WidgetsFixture {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("clip-widget-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  platform::MemoryPasteboard pasteboard;
  // Made in the constructor's body, not here, so that the folder exists before the manager is
  // given it.
  std::shared_ptr<ClipboardManager> clipboard;
  int turnedOn = 0;
  ClipboardWidgetFaces() {
    std::filesystem::create_directories(dir);
    clipboard = std::make_shared<ClipboardManager>(pasteboard, defaults.get(), clock, dir);
    clipboard->log = [](const std::string&) {};
    // Ties the history to the test's clock, so the ages of clips do not depend on the real time.
    clipboard->now = [this] { return clock.wallNow(); };
    services->clipboard = clipboard;
    // Counts the presses and writes the setting, nothing more. A test that needs the history to
    // notice the change replaces it.
    services->turnOnClipboardHistory = [this] {
      ++turnedOn;
      defaults->set(Settings::clipboardHistory.key, platform::PlistValue(true));
    };
  }
  ~ClipboardWidgetFaces() override { std::filesystem::remove_all(dir); }
  void shot(const std::string& name) { mediaShot(*this, "clipboard-" + name); }
};

// In the notch the pointer is the panel's hover bus: a row takes its faint ground while the
// bus puts the pointer on it and drops it when the pointer leaves; a lit row stays lit.
TEST(ClipboardWidgetRowHover, FollowsTheBusPointer) {
  ClipboardManager::Item clip;
  clip.text = "a clip";
  for (const bool lit : {false, true}) {
    SCOPED_TRACE(lit ? "lit" : "plain");
    auto bus = std::make_shared<HoverBus>();
    EnvValues env;
    env.set(kitenv::kitHoverBus, bus);
    // The black background lets a faint light ground show directly as a rise in the red channel.
    test::Harness h(View(ClipboardWidgetRow{clip, "a clip", nullptr, lit, [] {}}).frame(200, 28).background(Color::black(1)),
                    {200, 28}, env);
    h.settle();
    // Bare ground right of the title, inside the row's rounded plate.
    const double rest = h.pixel(190, 14).r;
    // The centre of the row. The second that follows lets the fade finish before the pixel is
    // read.
    bus->location.set(Point{100, 14});
    h.advance(1);
    if (lit)
      EXPECT_NEAR(h.pixel(190, 14).r, rest, 0.005) << "the lit ground wins over hover";
    else
      EXPECT_NEAR(h.pixel(190, 14).r, rest + 0.07, 0.02) << "no hover ground under the bus pointer";
    // An empty location is how the bus says that the pointer has left.
    bus->location.set(std::nullopt);
    h.advance(1);
    EXPECT_NEAR(h.pixel(190, 14).r, rest, 0.005) << "the ground stays after the pointer left";
  }
}

// The newest clip comes first, except that a pinned one goes to the top. The small face passes
// over the pinned clip, the medium face shows three, and the large one reaches the oldest of the
// five.
TEST_F(ClipboardWidgetFaces, EachSizeShowsTheNewestClipsByKind) {
  const auto report = dir / "Report.pdf";
  { std::ofstream(report) << "pdf"; }
  clipboard->recordText("first note");
  clipboard->recordText("https://halvo.pro/notes");
  clipboard->recordText("#ff8800");
  clipboard->recordFiles({report.string()});
  // The line break of two characters must become a single space in the one-line title.
  clipboard->recordText("pinned line\r\nsecond line");
  // The front is the clip just recorded, so this pins the text with two lines.
  clipboard->togglePin(clipboard->items.get().front().id);
  struct Case {
    WidgetSize size;
    std::vector<std::string> shown, absent;
  };
  const Case cases[] = {
      // The newest unpinned clip, not the pinned one on top.
      {WidgetSize::small, {"Report.pdf"}, {"pinned line second line"}},
      {WidgetSize::medium, {"pinned line second line", "Report.pdf", "#ff8800"}, {"first note"}},
      {WidgetSize::large, {"pinned line second line", "https://halvo.pro/notes", "first note"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sizeName(c.size));
    mount(WidgetKind::clipboard, c.size);
    for (const auto& t : c.shown) EXPECT_TRUE(h->exists(test::byText(t))) << t;
    for (const auto& t : c.absent) EXPECT_FALSE(h->exists(test::byText(t))) << t;
    shot(sizeName(c.size));
  }
  // The pinned clip goes as well, or the empty face below would not appear.
  clipboard->clear();
  mount(WidgetKind::clipboard, WidgetSize::medium);
  EXPECT_TRUE(h->exists(test::byText("Copy something")));
  shot("empty-medium");
}

// Turn it on announces the switch and writes it, as the settings store does; the history
// resumes by its own watch of the switch, once it reads it after the announcement.
TEST_F(ClipboardWidgetFaces, TurnItOnSwitchesTheHistoryBackOnAndItWatchesAgain) {
  platform::Signal<> settingsNotice;
  // The notice goes out before the value is written, so a watcher that read the setting inside the
  // notice would still find it off. The history must put its reading off to a later beat.
  services->turnOnClipboardHistory = [this, &settingsNotice] {
    ++turnedOn;
    settingsNotice.emit();
    defaults->set(Settings::clipboardHistory.key, platform::PlistValue(true));
  };
  std::vector<std::function<void()>> beats;
  // Collects delayed work instead of timing it, so the test decides when a beat happens.
  clipboard->later = [&beats](double, std::function<void()> work) {
    beats.push_back(std::move(work));
    return platform::WorkItem{};
  };
  // Switched off before the start, so the history begins without polling.
  defaults->set(Settings::clipboardHistory.key, platform::PlistValue(false));
  clipboard->start(&settingsNotice);
  EXPECT_FALSE(clipboard->polling());
  // The medium face comes last because it stays mounted and its button is tapped below.
  for (auto size : {WidgetSize::small, WidgetSize::medium}) {
    mount(WidgetKind::clipboard, size);
    EXPECT_TRUE(h->exists(test::byText("The clipboard history is off.")));
    shot("off-" + sizeName(size));
  }
  h->tap(test::byText("Turn it on"));
  EXPECT_EQ(turnedOn, 1);
  EXPECT_EQ(defaults->boolForKey(Settings::clipboardHistory.key), std::optional<bool>(true));
  // The setting is already on here, yet the history must still be idle, since its delayed reading
  // has not run.
  EXPECT_FALSE(clipboard->polling()) << "the face resumed the history itself, not through its watch";
  ASSERT_FALSE(beats.empty());
  // The pending work is moved to a list of its own first. Work that schedules a further beat then
  // adds to the emptied list and does not disturb the one being walked.
  for (auto beat = std::move(beats); auto& work : beat) work();
  settle();
  EXPECT_TRUE(clipboard->polling()) << "the history watches the pasteboard again";
  EXPECT_TRUE(h->exists(test::byText("Copy something")));
  shot("turned-on-medium");
}

// A row, and the small face's one element, read the clip's whole title, past the 200
// characters the drawn text keeps.
TEST_F(ClipboardWidgetFaces, ARowReadsItsWholeTitle) {
  std::string longer;
  // Ten words of 6 characters and twenty of 7, spaces included, make exactly 200. The closing
  // words then fall wholly past the cut, which is why looking for them tells a cut title from a
  // whole one.
  for (int i = 0; i < 30; ++i) longer += "word" + std::to_string(i) + " ";
  longer += "the end";
  ASSERT_GT(longer.size(), 200u);
  clipboard->recordText(longer);
  clipboard->recordText("newer clip");
  mount(WidgetKind::clipboard, WidgetSize::medium);
  EXPECT_TRUE(h->exists(test::byLabel("Copy again: " + longer))) << h->tree();

  // Recorded again so that it is the newest clip once more, the one the small face shows.
  clipboard->recordText(longer);
  mount(WidgetKind::clipboard, WidgetSize::small);
  const auto drawn = h->get(test::byTextContaining("word0"));
  EXPECT_EQ(drawn.text().find("the end"), std::string::npos) << "the drawn title is no longer cut";
  bool readWhole = false;
  // Walks the whole tree because the label goes on after the title; only its beginning is
  // compared.
  for (const auto& n : h->findAll(test::Query{[](const ui::detail::Node&) { return true; }, "any node"}))
    readWhole = readWhole || n.label().starts_with("Clipboard, " + longer + ", ");
  EXPECT_TRUE(readWhole) << "the small face does not read the whole title\n" << h->tree();
}

// A row copied again is lit while it shows as copied; once its clip moves to the top the
// list swaps for the new order and no row stays lit.
TEST_F(ClipboardWidgetFaces, ACopiedRowIsLitUntilItsClipMovesUpAndTheListSwaps) {
  std::vector<std::function<void()>> beats;
  // Holding the delayed work keeps the row in its copied state for as long as the test needs to
  // look at it.
  clipboard->later = [&beats](double, std::function<void()> work) {
    beats.push_back(std::move(work));
    return platform::WorkItem{};
  };
  clipboard->recordText("older clip");
  clipboard->recordText("newer clip");
  mount(WidgetKind::clipboard, WidgetSize::medium);
  // Green minus red measures the tint and not the brightness, so a neutral change of the ground
  // does not count as lit. The point is 20 points in from the row's trailing edge, at mid height.
  auto greenOf = [&](const std::string& label) {
    const Rect row = h->get(test::byLabel(label)).frame();
    const auto c = h->pixel(row.maxX() - 20, row.midY());
    return c.g - c.r;
  };
  const double rest = greenOf("Copy again: older clip");
  ASSERT_TRUE(h->exists(test::byId(ViewId("clipboard-face:0"))));
  // Drops what recording and mounting scheduled, so that what is run later comes from the tap.
  beats.clear();
  h->tap(test::byLabel("Copy again: older clip"));
  h->advance(0.6);
  EXPECT_GT(greenOf("Copy again: older clip"), rest + 0.03) << "the copied row is not lit";
  ASSERT_FALSE(beats.empty());
  // Takes the list out before running it, as a beat may schedule another.
  for (auto& beat : std::exchange(beats, {})) beat();  // the copied beat ends: the clip moves to the top
  settle();
  h->advance(0.8);
  // The number in the id rises when the order changes, so a new id means that the list was
  // replaced and not shuffled in place.
  EXPECT_TRUE(h->exists(test::byId(ViewId("clipboard-face:1")))) << "the list did not swap";
  EXPECT_FALSE(h->exists(test::byId(ViewId("clipboard-face:0")))) << "the old list stayed";
  EXPECT_LT(greenOf("Copy again: older clip"), rest + 0.01) << "the row stays lit after its clip moved up";
  EXPECT_LT(h->get(test::byLabel("Copy again: older clip")).frame().minY(), h->get(test::byLabel("Copy again: newer clip")).frame().minY())
      << "the copied clip is not on top";
}

TEST_F(ClipboardWidgetFaces, CopyAgainSaysItsResultAndAGoneFileLeaves) {
  const auto kept = dir / "kept.txt", gone = dir / "gone.txt";
  { std::ofstream(kept) << "k"; }
  { std::ofstream(gone) << "g"; }
  // The file clip is recorded while its file still exists; the file goes only later, so the loss
  // is found at the moment of copying.
  clipboard->recordFiles({gone.string()});
  clipboard->recordText("hello there");
  mount(WidgetKind::clipboard, WidgetSize::medium);
  h->tap(test::byLabel("Copy again: hello there"));
  settle();
  EXPECT_EQ(toasts, std::vector<std::string>{"Copied"});
  EXPECT_EQ(pasteboard.string(), std::optional<std::string>("hello there"));
  shot("copied-medium");
  std::filesystem::remove(gone);
  h->tap(test::byLabel("Copy again: gone.txt"));
  settle();
  // Stops the test before the second toast is read if there is none.
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_EQ(toasts[1], "Those files are gone from this Mac, so the clip left the history.");
  EXPECT_FALSE(h->exists(test::byText("gone.txt"))) << "the row leaves";
  // While the page is arranged the rows copy nothing.
  editing->set(true);
  settle();
  h->tap(test::byLabel("Copy again: hello there"));
  // A copy would have added a "Copied" toast, so an unchanged count shows that the tap did
  // nothing.
  EXPECT_EQ(toasts.size(), 2u);
}

}  // namespace
}  // namespace halvo
