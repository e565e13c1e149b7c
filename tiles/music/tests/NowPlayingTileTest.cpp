// The now-playing tile: which layout and art each seat gets, its title, subtitle, played
// fraction, up-next and volume rules, and each face drawn offscreen with a playing song
// and empty, where its transport sends and when its up-next row reads the queue.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/controls/KitHover.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/Signal.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/Stage.hpp"
#include "tiles/TileKit.hpp"
#include "tiles/music/NowPlayingTile.hpp"
#include "tiles/tests/TileArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using Layout = NowPlayingFace::Layout;

// A backend that plays nothing and only appends each command to a list, in order, so a test can
// compare the whole list and catch a command sent twice.
class Recording : public MediaBackend {
 public:
  std::string name() const override { return "test"; }
  void stop() override {}
  void send(MediaCommand c) override { sent.push_back(c); }
  void seek(double) override {}
  void refresh() override {}
  std::vector<MediaCommand> sent;
};

// A queue source that notes the bundle ID of each read and answers before read() returns, so no
// waiting is needed. Without a list set it answers noQueue.
struct CountedList : QueueSource {
  std::optional<QueueOutcome> list;
  std::vector<std::string> reads;
  void read(const std::string& bundleID, std::function<void(QueueOutcome)> done) override {
    reads.push_back(bundleID);
    QueueOutcome none;
    none.kind = QueueOutcome::Kind::noQueue;
    done(list.value_or(none));
  }
  void play(const std::string&, const std::string&, std::function<void(QueueOutcome)> done) override { done(QueueOutcome{}); }
};

// One solid colour on 8 × 8 pixels, hence the 64 values, written as alpha, red, green, blue.
std::shared_ptr<ImageBitmap> square(std::uint32_t argb) {
  auto art = std::make_shared<ImageBitmap>();
  art->width = art->height = 8;
  art->pixels.assign(64, argb);
  return art;
}

// Help text is neither a drawn text nor a label, so the usual queries don't reach it. This one
// matches every node and compares the help of each.
bool hasHelp(const test::Harness& h, const std::string& text) {
  for (const auto& n : h.findAll(test::Query{[](const detail::Node&) { return true; }, "any node"}))
    if (n.helpText() == text) return true;
  return false;
}

TEST(NowPlayingFaceRules, LayoutAndArtBySeat) {
  struct Case {
    TileSize size;
    Layout layout;
    double side, radius;
  };
  // A seat without a layout of its own, such as 3 × 2 or 5 × 2, falls back to compact with the
  // small 30 pt art, however large it is. The band and wide seats share the 40 pt art.
  const Case cases[] = {
      {{1, 1}, Layout::compact, 30, 6}, {{1, 2}, Layout::tall, 60, 9},    {{2, 1}, Layout::band, 40, 6},
      {{2, 2}, Layout::square, 88, 9},  {{3, 1}, Layout::compact, 30, 6}, {{4, 1}, Layout::wide, 40, 6},
      {{3, 2}, Layout::compact, 30, 6}, {{4, 2}, Layout::compact, 30, 6}, {{5, 1}, Layout::wide, 40, 6},
      {{5, 2}, Layout::compact, 30, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.text());
    EXPECT_EQ(NowPlayingFace::layout(c.size), c.layout);
    EXPECT_EQ(NowPlayingFace::artFrame(c.size), (NowPlayingFace::ArtFrame{c.side, c.radius}));
  }
}

TEST(NowPlayingFaceRules, TitlesSubtitlesUpNextAndVolume) {
  EXPECT_EQ(NowPlayingFace::displayTitle(std::nullopt), "Now Playing");
  // A title of nothing but white space counts as no title, and a real one loses the space around
  // it.
  EXPECT_EQ(NowPlayingFace::displayTitle(std::string(" \n\t")), "Now Playing");
  EXPECT_EQ(NowPlayingFace::displayTitle(std::string("  Song \n")), "Song");

  struct Sub {
    std::optional<std::string> artist, album, source;
    std::optional<std::string> brief, full;
  };
  // The brief form takes the first of artist, album and source that isn't blank. The full form
  // joins artist and album, and falls back to the source only when both are blank. With nothing to
  // show the result is nullopt, not an empty string.
  const Sub subs[] = {
      {"Band", "Album", "Spotify", "Band", "Band \u00b7 Album"},
      {std::nullopt, "Album", "Spotify", "Album", "Album"},
      {" ", "  ", " Spotify ", "Spotify", "Spotify"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : subs) {
    NowPlayingFace::Session s;
    s.artist = c.artist;
    s.album = c.album;
    s.source = c.source;
    EXPECT_EQ(NowPlayingFace::subtitle(s, false), c.brief);
    EXPECT_EQ(NowPlayingFace::subtitle(s, true), c.full);
  }

  using State = QueueManager::State;
  // The items stand out of order on purpose: the next one is found by its number, not by its place
  // in the vector. With 1 current the answer is number 2, "Two", although number 3 follows number
  // 1 in the list.
  const std::vector<QueueManager::Item> items{{1, "One", "A", 100.0, "/1"}, {3, "  ", " ", std::nullopt, "/3"}, {2, "Two", "", 90.0, "/2"}};
  struct Next {
    State state;
    std::optional<std::string> line;
  };
  State idle;
  State loading;
  loading.kind = State::Kind::loading;
  // With 2 current, number 3 has a blank title and reads "Untitled", and its blank artist adds no
  // dot. With 0 current the line is number 1; with 3 there is no number 4, so there is no line. A
  // missing current number, an idle state and a loading state give none either.
  const Next nexts[] = {
      {State::loadedWith(std::nullopt, items, 1), "Two"},
      {State::loadedWith(std::nullopt, items, 2), "Untitled"},
      {State::loadedWith(std::nullopt, items, 0), "One \u00b7 A"},
      {State::loadedWith(std::nullopt, items, 3), std::nullopt},
      {State::loadedWith(std::nullopt, items, std::nullopt), std::nullopt},
      {idle, std::nullopt},
      {loading, std::nullopt},
  };
  for (const auto& c : nexts) EXPECT_EQ(NowPlayingFace::upNextLine(c.state), c.line);

  // The level is cut to the range up to 1 before it becomes a percentage, so 1.7 reads 100%; 0.456
  // is 45.6 and rounds to 46.
  EXPECT_EQ(NowPlayingFace::volumeHelp(0.456), "Volume 46%");
  EXPECT_EQ(NowPlayingFace::volumeHelp(1.7), "Volume 100%");
  EXPECT_EQ(NowPlayingFace::volumeHelp(0.005), "Volume 1%") << "half away from zero";
}

// Wires a real MusicManager and view model to a fake backend, a fake queue and a clock moved by
// hand. The members build on one another in the order they are declared (the loop on the clock,
// the manager on the loop and the source, the view model on the modes and the loop), so that order
// has to stay.
struct NowPlayingTileFaces : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<CountedList> source = std::make_shared<CountedList>();
  std::shared_ptr<MusicManager> music = std::make_shared<MusicManager>(loop, AlbumServices{}, LyricsHooks{}, source);
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ModeStore> modes = std::make_shared<ModeStore>(*defaults, [](const std::string&) {});
  std::shared_ptr<NotchViewModel> vm =
      NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), std::make_shared<HomeGridStore>(), modes, loop);
  // Not owned: the adapter below hands the backend to the manager and keeps only this pointer,
  // which a test must not use once the manager has let the backend go.
  Recording* backend = nullptr;
  std::vector<std::string> launched;
  std::vector<LaunchablePlayer> players{{"spotify", "Spotify", square(0xff1db954), "/usr/share/applications/spotify.desktop"}};

  void SetUp() override {
    music->log = [](const std::string&) {};
    music->findLaunchablePlayers = [this] { return players; };
    // Notes the player's id in place of launching anything.
    music->openPlayer = [this](const LaunchablePlayer& p) -> std::optional<std::string> {
      launched.push_back(p.id);
      return std::nullopt;
    };
    music->start({.adapter = [this](auto, auto) {
                    auto b = std::make_unique<Recording>();
                    backend = b.get();
                    return b;
                  },
                  .fallback = {}});
  }
  // The hook is shared by all tests in the process, so it is cleared here, or the next test would
  // start with this one's answer.
  void TearDown() override { KitHooks::appIsLive = nullptr; }
  // Hands the manager a song 83 s into 244 s, that is 1:23 of 4:04, stamped with the fixture's
  // clock. Passing nullopt makes a song without a duration.
  void play(bool playing = true, std::optional<double> duration = 244.0) {
    MediaSnapshot s;
    s.title = "Midnight City";
    s.artist = "M83";
    s.album = "Hurry Up, We're Dreaming";
    s.isPlaying = playing;
    s.hasSession = true;
    s.elapsed = 83;
    s.duration = duration;
    s.playbackRate = 1;
    s.timestamp = clock.wallNow();
    s.bundleID = "org.halvo.testplayer";
    s.artwork = square(0xff3050e0);
    music->receive(s);
  }
  // The harness has a clock of its own, apart from the fixture's: advancing it moves the
  // animations and the progress row, but not the manager's loop.
  std::unique_ptr<test::Harness> show(TileSize size, bool stageBehind = false) {
    const auto s = testing::tileFaceSize(size);
    View tile = View(NowPlayingTile{size, vm, music}).frame(s.width, s.height, Alignment::topLeading()).env(stageenv::backgrounded, stageBehind);
    auto h = std::make_unique<test::Harness>(ZStack({View(Color{0.06, 0.06, 0.06, 1}), tile}), s);
    h->settle();
    h->advance(0.9);
    return h;
  }
};

TEST_F(NowPlayingTileFaces, EachSeatDrawsItsLayoutOfThePlayingSong) {
  // The current number counts from 1, so "Midnight City" is playing and "Wait" is up next.
  QueueOutcome list;
  list.current = 1;
  list.tracks = {{"/t/1", "Midnight City", "M83", 244.0}, {"/t/2", "Wait", "M83", 343.0}};
  source->list = list;
  // The volume needs a live app and an open panel; without these two lines the 4 × 1 row would
  // miss its "Volume 50%".
  KitHooks::appIsLive = [] { return true; };
  vm->open(NotchTab::nowPlaying);
  // Red, while the artwork is blue, so that the strongly red pixels counted below can't come from
  // the cover.
  music->albumAccentColor.set(PaletteColor{0.9, 0.1, 0.1, 1});
  play();
  struct Case {
    TileSize size;
    std::vector<std::string> shown, absent;
  };
  // The elapsed time reads 1:24 and not 1:23 because the harness runs for 0.9 s and then 0.6 s:
  // the tick one second after the tile appears sees 84 s.
  const Case cases[] = {
      {{1, 1}, {"Midnight City", "M83"}, {"Next track", "4:04", "Up next"}},
      {{2, 1}, {"Midnight City", "M83", "Next track", "Pause"}, {"4:04", "Up next"}},
      {{1, 2}, {"Midnight City", "M83", "Next track"}, {"4:04", "Up next"}},
      {{2, 2}, {"Midnight City", "M83 \u00b7 Hurry Up, We're Dreaming", "1:24", "4:04", "Up next", "Wait \u00b7 M83"}, {}},
      {{3, 1}, {"Midnight City"}, {"Next track"}},
      {{4, 1}, {"Midnight City", "M83", "1:24", "4:04", "Next track", "Volume 50%"}, {"Up next"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.text());
    auto h = show(c.size);
    h->advance(0.6);
    // A wanted string may be a text, a label or a help text, as the volume is found only by its
    // help. The absent ones are looked for as text or label.
    for (const auto& t : c.shown)
      EXPECT_TRUE(h->exists(test::byText(t) | test::byLabel(t)) || hasHelp(*h, t)) << t;
    for (const auto& t : c.absent) EXPECT_FALSE(h->exists(test::byText(t) | test::byLabel(t))) << t;
    h->writePNG(testing::tileArtifact("now-playing-" + c.size.text() + ".png"));
    // The equaliser wears the album's colour.
    int tinted = 0;
    const auto s = testing::tileFaceSize(c.size);
    // Samples the tile at every whole point off its edges and counts the pixels that are clearly
    // red.
    for (double y = 1; y < s.height; y += 1)
      for (double x = 1; x < s.width; x += 1) {
        const auto p = h->pixel(x, y);
        if (p.r > 0.6 && p.g < 0.3 && p.b < 0.3) ++tinted;
      }
    EXPECT_GT(tinted, 3) << "no album-tinted equaliser";
  }
}

TEST_F(NowPlayingTileFaces, TheVolumeShowsOnlyOnTheWideSeatOfAnOpenLivePanel) {
  play();
  struct Case {
    bool live, open;
    TileSize size;
    bool shown;
  };
  // The first row meets all three conditions, and each of the others breaks just one: the app not
  // live, the panel closed, or a seat that isn't wide.
  const Case cases[] = {{true, true, {4, 1}, true}, {false, true, {4, 1}, false}, {true, false, {4, 1}, false}, {true, true, {2, 2}, false}};
  for (const auto& c : cases) {
    KitHooks::appIsLive = [live = c.live] { return live; };
    // Set either way in every round, since the view model carries its state over from the case
    // before.
    if (c.open) vm->open(NotchTab::nowPlaying);
    else vm->close();
    music->volume.set(0.456);
    auto h = show(c.size);
    EXPECT_EQ(hasHelp(*h, "Volume 46%"), c.shown) << c.size.text() << " live " << c.live << " open " << c.open;
  }
}

TEST_F(NowPlayingTileFaces, TheLevelIsFollowedOnlyWhileTheTileShowsIt) {
  play();
  // Declared ahead of the hooks, which hold it and the counters by reference. The tiles live in
  // inner blocks so that they are gone before these locals are.
  platform::Signal<> notices;  // the sound server's change notices
  int listening = 0;
  // Wraps the signal's own subscription in one that also keeps count: taking it adds one, and
  // ending it subtracts one and drops the inner connection. A tile that forgot to let go would
  // leave the count above 0.
  music->volumeChanges = [&](std::function<void()> changed) {
    ++listening;
    auto inner = std::make_shared<platform::Subscription>(notices.connect(std::move(changed)));
    return platform::Subscription([&listening, inner] {
      --listening;
      inner->reset();
    });
  };
  int reads = 0;
  music->systemVolume.read = [&] {
    ++reads;
    return std::optional(SystemVolume::Reading{0.5, false});
  };
  // Moves the fixture's clock and runs the manager's loop until nothing is due, so a polling timer
  // on that loop would fire here and raise the read count.
  auto idle = [&](int seconds) {
    clock.advance(std::chrono::seconds(seconds));
    loop.runUntilIdle();
  };
  KitHooks::appIsLive = [] { return true; };
  vm->close();
  {
    auto h = show({4, 1});
    idle(3);
    EXPECT_EQ(reads, 0) << "a closed panel's tile shows no volume: nothing reads it";
    EXPECT_EQ(listening, 0);
  }
  // Opening the panel makes the next wide tile show the volume, which brings one read at once and
  // a subscription for later changes.
  vm->open(NotchTab::nowPlaying);
  {
    auto h = show({4, 1});
    ASSERT_EQ(reads, 1) << "read once as the volume shows";
    idle(2);
    EXPECT_EQ(reads, 1) << "nothing polls";
    // The clock stands still here, so the second read can only come from the notice.
    notices.emit();
    EXPECT_EQ(reads, 2) << "read again when the server announces a change";
  }
  // The harness went with the block above, and its tile's subscription has to go with it.
  idle(1);
  EXPECT_EQ(listening, 0) << "the tile gone, nothing listens";
}

// The progress row ticks each second counted from the tile's showing, not on the wall's
// whole seconds, and reads each tick's instant: shown half a second past a whole second
// with 83.3 s played at that whole second, it reads 1:23 until a full second after it
// showed, then 1:24.
TEST_F(NowPlayingTileFaces, TheProgressTicksFromTheTilesShowing) {
  play();
  MediaSnapshot song = music->snapshot.peek();
  // The fraction sets the two ways of ticking apart: ticks on the wall's whole seconds would turn
  // to 1:24 at 1.0, where 84.3 s have been played.
  song.elapsed = 83.3;
  song.timestamp = clock.wallNow();
  music->receive(song);
  const auto s = testing::tileFaceSize({2, 2});
  // Starts with an empty root so that half a second can pass before the tile is put in; its
  // showing then falls between two whole seconds.
  test::Harness h(EmptyView(), s);
  // The song's stamp comes from the fixture's clock and the tile reads the harness's, so any gap
  // between them would shift every expected time.
  ASSERT_EQ(h.clock().wallNow(), clock.wallNow()) << "the tile's clock and the song's start together";
  h.advance(0.5);
  h.host().setRoot(View(NowPlayingTile{{2, 2}, vm, music}).frame(s.width, s.height));
  h.settle();
  struct Step {
    double at;  // seconds past the whole second
    const char* elapsed;
  };
  // Shown at 0.5, the row reads 83.8 s, so 1:23. Its ticks come at 1.5 with 84.8 s, so 1:24, and
  // at 2.5 with 85.8 s, so 1:25. The steps at 1.45 and 1.6, and at 2.4 and 2.6, look just before
  // and after each tick.
  const Step steps[] = {{0.9, "1:23"}, {1.2, "1:23"}, {1.45, "1:23"}, {1.6, "1:24"}, {2.4, "1:24"}, {2.6, "1:25"}};
  double at = 0.5;
  for (const auto& step : steps) {
    // Each step is a moment, not a length, so the clock moves only by the difference from the last
    // one.
    h.advance(step.at - at);
    at = step.at;
    EXPECT_TRUE(h.exists(test::byText(step.elapsed))) << step.at << " s: " << step.elapsed;
  }
}

TEST_F(NowPlayingTileFaces, TheTransportHandsEachCommandToTheBackendOnce) {
  play();
  auto h = show({2, 2});
  h->tap(test::byLabel("Next track"));
  EXPECT_EQ(backend->sent, (std::vector<MediaCommand>{MediaCommand::next}));
  h->tap(test::byLabel("Pause"));
  h->tap(test::byLabel("Previous track"));
  // The list is never emptied, so comparing all of it shows that no tap sent a command twice.
  // Pause sends the same playPause command that resumes a song.
  EXPECT_EQ(backend->sent, (std::vector<MediaCommand>{MediaCommand::next, MediaCommand::playPause, MediaCommand::previous}));
  music->stop();
  // Stopping the manager ends the backend's use, so the pointer is dropped and not read again.
  backend = nullptr;
  auto again = show({2, 1});
  again->tap(test::byLabel("Next track"));  // no backend: nothing happens
}

TEST_F(NowPlayingTileFaces, ThePausedPlayIconAndNoProgressWithoutADuration) {
  play(false, std::nullopt);
  auto h = show({2, 2});
  EXPECT_TRUE(h->exists(test::byLabel("Play")));
  EXPECT_FALSE(h->exists(test::byLabel("Pause")));
  EXPECT_FALSE(h->exists(test::byType<TileMeter>())) << "no progress row without a duration";
  h->writePNG(testing::tileArtifact("now-playing-2x2-paused-no-duration.png"));
  // The same tile gets the new song, so this also covers the change from no duration to a duration
  // of 0.
  play(true, 0.0);
  h->advance(0.5);
  EXPECT_FALSE(h->exists(test::byType<TileMeter>())) << "nor with a duration of 0";
}

TEST_F(NowPlayingTileFaces, EmptyShowsNothingPlayingAndOpensPlayersOnlyWhereThereIsRoom) {
  const TileSize sizes[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {4, 1}};
  for (const auto size : sizes) {
    SCOPED_TRACE(size.text());
    auto h = show(size);
    EXPECT_TRUE(h->exists(test::byText("Nothing playing")));
    // Of these sizes, 1 × 2, 2 × 2 and 4 × 1 have room for the player buttons; 1 × 1 and 2 × 1
    // show the line alone.
    const bool room = size.h > 1 || size.w >= 3;
    EXPECT_EQ(h->exists(test::byText("Open Spotify")), room);
    h->writePNG(testing::tileArtifact("now-playing-empty-" + size.text() + ".png"));
    if (room) {
      h->tap(test::byText("Open Spotify"));
      EXPECT_EQ(launched.back(), "spotify");
    }
  }
  // A second manager, never started, whose list of players is empty.
  auto none = std::make_shared<MusicManager>(loop);
  none->findLaunchablePlayers = [] { return std::vector<LaunchablePlayer>{}; };
  const auto s = testing::tileFaceSize({2, 2});
  test::Harness h(View(NowPlayingTile{{2, 2}, vm, none}).frame(s.width, s.height), s);
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("Nothing playing")));
  EXPECT_FALSE(h.exists(test::byTextContaining("Open "))) << "no player installed, no buttons";
}

// The up-next row reads the queue when it appears and when the song changes, never while
// the stage is behind a module, and again when it comes back to front.
TEST_F(NowPlayingTileFaces, UpNextReadsTheQueueOnItsTriggersOnly) {
  play();
  auto behind = std::make_shared<platform::Published<bool>>(false);
  // Reads the flag in its own body, so that setting it changes the environment of a tile that
  // stays in place. Building a new harness would make the tile appear afresh, and that alone reads
  // the queue.
  struct Holder {
    std::shared_ptr<platform::Published<bool>> behind;
    std::weak_ptr<NotchViewModel> vm;
    std::shared_ptr<MusicManager> music;
    View body(Ctx&) const {
      return View(NowPlayingTile{{2, 2}, vm, music}).env(stageenv::backgrounded, behind->get());
    }
  };
  const auto s = testing::tileFaceSize({2, 2});
  test::Harness h(View(Holder{behind, vm, music}).frame(s.width, s.height), s);
  h.settle();
  ASSERT_EQ(source->reads, (std::vector<std::string>{"org.halvo.testplayer"})) << "on appearing";
  h.advance(2);
  EXPECT_EQ(source->reads.size(), 1u) << "no polling";
  behind->set(true);
  h.settle();
  MediaSnapshot next = music->snapshot.peek();
  // The song changes while the stage is behind, so the read it would have caused is held back.
  next.title = "Wait";
  next.timestamp = clock.wallNow();
  music->receive(next);
  h.settle();
  EXPECT_EQ(source->reads.size(), 1u) << "nothing while backgrounded";
  // Coming back brings a single read, though the song changed in the meantime as well.
  behind->set(false);
  h.settle();
  EXPECT_EQ(source->reads.size(), 2u) << "back to front";
  // Only the title differs this time, and that is enough to count as a new song.
  next.title = "Another";
  music->receive(next);
  h.settle();
  EXPECT_EQ(source->reads.size(), 3u) << "a new song";
}

// A pressed cap shrinks on the quick curve, or the linear one with reduced motion, and has
// settled exactly at 0.94 when it ends: no spring overshoots it.
TEST(TransportCapPress, ShrinksOnTheQuickCurveAndComesBackOnIt) {
  struct Case {
    bool reduce;
    double duration;
  };
  // The durations of the quick curve and of the linear one used with reduced motion.
  for (const auto c : {Case{false, 0.14}, Case{true, 0.12}}) {
    EnvValues env;
    env.set(env::reduceMotion, c.reduce);
    test::Harness h(View(TransportCap{{"M5 3l14 9-14 9V3z"}, 12, true, "Play", [] {}}), {60, 60}, env);
    h.settle();
    h.press(test::byLabel("Play"));
    h.advance(c.duration / 2);
    // Halfway through, the scale must lie strictly between 1 and the pressed scale, which rules
    // out a jump straight to the end.
    const double midway = h.get(test::byLabel("Play")).scale();
    EXPECT_LT(midway, 1.0) << c.reduce;
    EXPECT_GT(midway, TransportPress::kPressedScale + 1e-3) << c.reduce;
    // One frame past the end of the curve, so the last step has been drawn; a spring would still
    // be off its mark here.
    h.advance(c.duration / 2 + 1.0 / 60);
    EXPECT_NEAR(h.get(test::byLabel("Play")).scale(), TransportPress::kPressedScale, 1e-3) << c.reduce;
    h.release();
    h.advance(c.duration + 1.0 / 60);
    EXPECT_NEAR(h.get(test::byLabel("Play")).scale(), 1.0, 1e-3) << c.reduce;
  }
}

}  // namespace
}  // namespace halvo
