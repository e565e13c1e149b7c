// The music screen, the now-playing module with its lyrics and queue layouts, and the Jot
// blocks, offscreen into $HALVO_ARTIFACT_DIR/music/: what each face shows and where its
// clicks go (the transport, the pills, a queue row, a lyric line, the launch buttons).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "music/screens/JotEmptyState.hpp"
#include "music/screens/MusicScreen.hpp"
#include "music/screens/NowPlayingView.hpp"
#include "music/tests/MusicArtifacts.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/Http.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LogLines.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

// Stands in for a player. Commands and seeks are kept in the order they arrive and refreshes are
// counted, so a test can compare exactly what a click sent. It reports nothing back, so the
// session a test sees comes from play().
class Recording : public MediaBackend {
 public:
  std::string name() const override { return "test"; }
  void stop() override {}
  void send(MediaCommand c) override { sent.push_back(c); }
  void seek(double s) override { seeks.push_back(s); }
  void refresh() override { ++refreshes; }
  std::vector<MediaCommand> sent;
  std::vector<double> seeks;
  int refreshes = 0;
};

// A queue source that answers inside the call itself, so no test has to wait for a reply. With no
// list set it answers noQueue, which is how the private-queue face is reached.
struct FixedList : QueueSource {
  // Tests with a queue fill this before play(), so that a read made after the session arrives
  // already finds it.
  std::optional<QueueOutcome> list;
  std::vector<std::string> played;
  void read(const std::string&, std::function<void(QueueOutcome)> done) override {
    QueueOutcome none;
    none.kind = QueueOutcome::Kind::noQueue;
    done(list.value_or(none));
  }
  void play(const std::string&, const std::string& id, std::function<void(QueueOutcome)> done) override {
    played.push_back(id);
    done(QueueOutcome{});
  }
};

// An 8 by 8 picture in one colour. The 64 pixels must match width times height. Callers pass
// different colours for artwork, app icon and player icon, which keeps them apart in the saved
// pictures.
std::shared_ptr<ImageBitmap> square(std::uint32_t argb) {
  auto art = std::make_shared<ImageBitmap>();
  art->width = art->height = 8;
  art->pixels.assign(64, argb);
  return art;
}

// Members are built top to bottom and later ones take earlier ones: clock goes into loop, loop
// into music, lyrics and vm, defaults into modes, modes into vm. Moving one above what it needs
// would hand a constructor something not yet built. Each test gets a fresh set.
struct MusicViews : ::testing::Test {
  // The tests read this clock but never move it themselves, so the position stamped by play()
  // stays about where it was put.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<FixedList> source = std::make_shared<FixedList>();
  std::shared_ptr<MusicManager> music = std::make_shared<MusicManager>(loop, AlbumServices{}, LyricsHooks{}, source);
  platform::WorkerPool answers{1};
  platform::CurlHttp http;
  // The URL names the local machine, not a public service. The lyrics tests write lyrics->state
  // themselves instead of waiting for an answer.
  std::shared_ptr<LyricsManager> lyrics = std::make_shared<LyricsManager>(http, loop, answers, "http://127.0.0.1:1");
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ModeStore> modes = std::make_shared<ModeStore>(*defaults, [](const std::string&) {});
  std::shared_ptr<NotchViewModel> vm =
      NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), std::make_shared<HomeGridStore>(), modes, loop);
  // Borrowed: the factory passed to start() fills it and hands the object itself over, so it is
  // null before that and good only while its new owner keeps the backend.
  Recording* backend = nullptr;
  std::vector<LaunchablePlayer> launched;
  // What the user is told goes to said, through services(), and what the manager logs goes to
  // logged. A failed launch has to reach both, in different words.
  std::vector<std::string> said, logged;

  // Every hook is in place before start(), so nothing that start() sets off can run without them.
  void SetUp() override {
    music->log = [this](const std::string& l) { logged.push_back(l); };
    // This one player is where the "Open Spotify" button and the empty module's "Spotify" pill
    // come from.
    music->findLaunchablePlayers = [] {
      return std::vector<LaunchablePlayer>{{"spotify", "Spotify", square(0xff1db954), "/usr/share/applications/spotify.desktop"}};
    };
    // Returned text means the start failed, and it is the reason the log line must carry in
    // brackets. The attempt is recorded first, so launched counts failed starts too.
    music->openPlayer = [this](const LaunchablePlayer& p) -> std::optional<std::string> {
      launched.push_back(p);
      return std::string("Failed to execute child process \u201cspotify\u201d (No such file or directory)");
    };
    music->appIcon = [](const std::string&) { return square(0xffe0a030); };
    music->start({.adapter = [this](auto, auto) {
                    auto b = std::make_unique<Recording>();
                    // The plain pointer is taken before the return gives ownership away;
                    // afterwards b is empty.
                    backend = b.get();
                    return b;
                  },
                  .fallback = {}});
  }
  // Delivers one playing session the way a backend would. 83 s of 244 s is what the module shows
  // as 1:23 and 4:04, and what puts the lyrics tests 83 s into the song.
  void play() {
    MediaSnapshot s;
    s.title = "Midnight City";
    s.artist = "M83";
    s.album = "Hurry Up, We're Dreaming";
    s.isPlaying = true;
    s.hasSession = true;
    s.elapsed = 83;
    s.duration = 244;
    s.playbackRate = 1;
    // Elapsed time holds for the moment of the stamp, so it has to come from the same clock the
    // tests later ask the position with.
    s.timestamp = clock.wallNow();
    // The snapshot gives no player name. The tests expect "Testplayer" on screen, the last part of
    // this id with a capital, while findApp is matched against the whole id.
    s.bundleID = "org.halvo.testplayer";
    s.artwork = square(0xff3050e0);
    music->receive(s);
  }
  NowPageServices services() {
    return NowPageServices{music, lyrics, [this](const std::string& t) { said.push_back(t); }, false};
  }
  // Fixes the size and lays the view on an opaque near-black backing, so pixel checks have a known
  // ground. The 0.9 s lets opening motion finish before a test looks.
  std::unique_ptr<ui::test::Harness> show(View v, Size size) {
    auto h = std::make_unique<ui::test::Harness>(v.frame(size.width, size.height).background(View(Color(0.09, 0.09, 0.1, 1))), size);
    h->advance(0.9);
    return h;
  }
  // The layout flags on vm pick the face, so a test that wants lyrics or the queue from the start
  // sets its flag before calling this.
  std::unique_ptr<ui::test::Harness> module() {
    return show(View(NowPlayingView{vm, music, lyrics}).padding(EdgeInsets{12, 16, 12, 16}), Size{520, 170});
  }
};

TEST_F(MusicViews, TheMusicScreenIsEmptyUntilSomethingPlaysThenShowsTheNowPage) {
  auto h = show(View(MusicScreen{services()}).padding(18), Size{560, 250});
  EXPECT_TRUE(h->exists(ui::test::byText("Play something in Music, Spotify or a browser and it shows up here.")));
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("music-screen-empty.png")));
  // The tap runs the openPlayer hook, which fails by design here, so one click checks the launch,
  // the words for the user and the log line.
  h->tap(ui::test::byLabel("Open Spotify"));
  h->advance(0.5);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(said, (std::vector<std::string>{"Couldn't open Spotify."})) << "a player that would not start is said";
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(),
            "Halvo music: opening Spotify failed (Failed to execute child process \u201cspotify\u201d (No such file or directory))");

  music->setTrouble(MusicTrouble::automationDenied("Spotify", "reading what Spotify plays", "-1743"));
  h->advance(0.5);
  EXPECT_TRUE(h->exists(ui::test::byText("Halvo isn't allowed to control Spotify.")));
  EXPECT_FALSE(h->exists(ui::test::byLabel("Open Spotify"))) << "no launch pills while permission is asked";
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("music-screen-permission.png")));
  h->tap(ui::test::byText("Open Privacy Settings"));
  // The log already holds the Spotify failure, so the last entry matches only if this tap added a
  // line of its own.
  EXPECT_EQ(logged.back(), "Halvo music: opening Privacy & Security > Automation failed (the Settings link was refused)");
  music->setTrouble(std::nullopt);

  // Set while nothing plays and no page is up: the choice lives in the manager, so the page must
  // open on it when the session arrives.
  music->nowPane.set(NowPane::output);
  play();
  h->advance(0.9);
  EXPECT_TRUE(h->exists(ui::test::byText("Hide until something new plays"))) << "the pane the manager holds";
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("music-screen-playing.png")));
}

TEST_F(MusicViews, TheModulesPlayerDrivesTheBackendAndItsPillsSwitchLayouts) {
  play();
  auto h = module();
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("module-player.png")));
  EXPECT_TRUE(h->exists(ui::test::byText("M83 \u00B7 Hurry Up, We're Dreaming")));
  EXPECT_TRUE(h->exists(ui::test::byText("Testplayer")));
  EXPECT_TRUE(h->exists(ui::test::byText("1:23")));
  EXPECT_TRUE(h->exists(ui::test::byText("4:04")));
  // The tile's round caps: a filled 32-pt play or pause, 26-pt circles beside it that light
  // only under the pointer.
  const auto big = h->get(ui::test::byLabel("Pause")).frame();
  EXPECT_NEAR(big.width(), 32, 0.5);
  const auto small = h->get(ui::test::byLabel("Next track")).frame();
  EXPECT_NEAR(small.width(), 26, 0.5);
  // Three points below the top edge is inside the cap but above the glyph in its middle.
  EXPECT_GT(h->pixel(big.midX(), big.minY() + 3).r, 0.8) << "the big cap is filled white";
  // Has to be read before the pointer arrives, since the hover check compares against it.
  const auto resting = h->pixel(small.midX(), small.minY() + 2);
  h->hover(ui::test::byLabel("Next track"));
  h->advance(0.2);
  EXPECT_GT(h->pixel(small.midX(), small.minY() + 2).r, resting.r + 0.03) << "the hover circle";
  // Hovered, the big cap's whole label lifts by 0.08: its black glyph turns dark grey.
  auto darkest = [&] {
    // Looks for the darkest red value in the middle of the cap. Leaving 6 points off each side of
    // a 32-point circle gives a 20-point square whose corners lie about 14 points from the centre,
    // within the radius of 16, so the dark backing outside never counts.
    double least = 1;
    for (double x = big.minX() + 6; x < big.maxX() - 6; x += 1)
      for (double y = big.minY() + 6; y < big.maxY() - 6; y += 1) least = std::min(least, h->pixel(x, y).r);
    return least;
  };
  // The pointer still rests on the next button here, so this is the glyph without hover, close to
  // pure black.
  EXPECT_LT(darkest(), 0.02);
  h->hover(ui::test::byLabel("Pause"));
  h->advance(0.3);
  EXPECT_NEAR(darkest(), 0.08, 0.02);
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("module-player-play-hovered.png")));
  h->tap(ui::test::byLabel("Next track"));
  h->tap(ui::test::byLabel("Pause"));
  h->tap(ui::test::byLabel("Previous track"));
  // The whole list is compared, so an extra, lost or reordered command fails too. The Pause button
  // sends the toggle, not a separate pause command.
  EXPECT_EQ(backend->sent, (std::vector<MediaCommand>{MediaCommand::next, MediaCommand::playPause, MediaCommand::previous}));

  h->tap(ui::test::byText("Lyrics"));
  h->advance(0.5);
  EXPECT_TRUE(vm->nowPlayingLyrics.peek());
  h->tap(ui::test::byText("Queue"));
  h->advance(0.5);
  EXPECT_TRUE(vm->nowPlayingQueue.peek());
  EXPECT_FALSE(vm->nowPlayingLyrics.peek()) << "one layout at a time";
  // No list was given to the source in this test, so its noQueue answer leads to this text.
  EXPECT_TRUE(h->exists(ui::test::byText("Testplayer keeps its queue private")));
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("queue-list-private.png")));
  h->tap(ui::test::byText("Queue"));
  h->advance(0.5);
  EXPECT_FALSE(vm->nowPlayingQueue.peek()) << "the open pane's pill goes back to the player";

  // Clearing drops the session, which brings back the empty face with its launch pill.
  h->tap(ui::test::byLabel("Clear"));
  h->advance(0.5);
  EXPECT_TRUE(h->exists(ui::test::byText("Nothing playing")));
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("module-empty.png")));
  h->tap(ui::test::byText("Spotify"));
  // This pill goes through the same openPlayer hook as the music screen's button.
  EXPECT_EQ(launched.size(), 1u);
}

// Clear is a plain button: held down it dims where it stands, never shrinking.
TEST_F(MusicViews, TheClearButtonDimsWhileHeldAndKeepsItsSize) {
  play();
  auto h = module();
  const auto frame = h->get(ui::test::byLabel("Clear")).frame();
  // On the disc, below the cross.
  const double x = frame.midX(), y = frame.midY() + 6;
  // Taken before the press as the value to compare with; the same point is read again while the
  // button is held.
  const double atRest = h->pixel(x, y).r;
  h->press(ui::test::byLabel("Clear"));
  h->advance(0.3);
  EXPECT_LT(h->pixel(x, y).r, atRest - 0.01) << "the pressed Clear button did not dim";
  // Finding the button here also shows that holding it has not cleared the session yet; that is
  // checked only after the release.
  EXPECT_EQ(h->get(ui::test::byLabel("Clear")).frame(), frame);
  h->release();
  h->advance(0.3);
  EXPECT_FALSE(music->hasActiveSession.peek()) << "the release did not clear";
}

// A private queue's pill starts the app that answers to the source's id, with nothing
// logged whatever the start does; only an id no app answers to is logged.
TEST_F(MusicViews, TheOpenPillStartsTheSourceAppAndLogsOnlyWhenNoAppAnswers) {
  play();
  platform::testing::LogLines log;
  std::vector<std::string> started;
  // Built directly rather than through module(), so its two app hooks can be replaced and no real
  // app is looked up or started.
  QueueContent queue{music->queue, music, Color(1, 1, 1, 1)};
  queue.startApp = [&](const std::string& file) { started.push_back(file); };
  queue.findApp = [](const std::string& id) -> std::optional<std::string> {
    if (id == "org.halvo.testplayer") return "/apps/org.halvo.testplayer.desktop";
    return std::nullopt;
  };
  {
    auto h = show(View(queue), Size{360, 150});
    ASSERT_TRUE(h->exists(ui::test::byLabel("Open Testplayer")));
    h->tap(ui::test::byLabel("Open Testplayer"));
    // The starter receives the file that findApp returned, not the id.
    EXPECT_EQ(started, (std::vector<std::string>{"/apps/org.halvo.testplayer.desktop"}));
    EXPECT_FALSE(log.mention("could not open the source app")) << "an app that answers was said to be missing";
  }
  queue.findApp = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  auto h = show(View(queue), Size{360, 150});
  h->tap(ui::test::byLabel("Open Testplayer"));
  // Still the one start from the first half: when no app is found, the starter must not be called.
  EXPECT_EQ(started.size(), 1u);
  EXPECT_TRUE(log.mention("Halvo: Now Playing could not open the source app for org.halvo.testplayer; "
                          "no app on this Mac answers to it"));
}

TEST_F(MusicViews, TheQueueListMarksThePlayingTrackAndPlaysAClickedRow) {
  // Positions count from start, here 1, so current 2 is "Midnight City". The third track has no
  // title and no length, which must give "Untitled", and 3725 s is 3600 + 2 * 60 + 5, shown as
  // 1:02:05.
  QueueOutcome list;
  list.playlist = "Night drive";
  list.start = 1;
  list.current = 2;
  list.tracks = {{"/t/1", "Wait", "M83", 343.0}, {"/t/2", "Midnight City", "M83", 244.0}, {"/t/3", "", "", std::nullopt},
                 {"/t/4", "Long one", "Band", 3725.0}};
  source->list = list;
  play();
  vm->nowPlayingQueue.set(true);
  auto h = module();
  EXPECT_TRUE(h->exists(ui::test::byText("Playing from Night drive")));
  EXPECT_TRUE(h->exists(ui::test::byText("Untitled")));
  EXPECT_TRUE(h->exists(ui::test::byText("1:02:05")));
  // The text must match as a whole: "1:02:05" contains a 2 and does not count, so only a row
  // number could be found here.
  EXPECT_FALSE(h->exists(ui::test::byText("2"))) << "the playing row shows bars";
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("queue-list.png")));
  h->tap(ui::test::byLabel("Wait, M83"));
  h->advance(0.5);
  EXPECT_EQ(source->played, (std::vector<std::string>{"/t/1"}));
  // The mark has moved to the clicked row, although the source's own list still says 2.
  EXPECT_EQ(music->queue->state.peek().currentPosition, 1);
  // Playing a row asks the backend once for fresh state, and nothing earlier in this test has
  // asked.
  EXPECT_EQ(backend->refreshes, 1);
}

// A long up-next list builds only the rows in view, and still opens on the playing track
// in the middle.
TEST_F(MusicViews, ALongQueueBuildsOnlyTheRowsInViewAroundThePlayingTrack) {
  QueueOutcome list;
  list.playlist = "Everything";
  list.start = 1;
  list.current = 150;
  for (int i = 1; i <= 300; ++i) list.tracks.push_back({"/t/" + std::to_string(i), "Track " + std::to_string(i), "Band", 200.0});
  source->list = list;
  play();
  vm->nowPlayingQueue.set(true);
  auto h = module();
  EXPECT_TRUE(h->exists(ui::test::byText("Playing from Everything")));
  ASSERT_TRUE(h->exists(ui::test::byText("Track 150"))) << "the playing track is scrolled to";
  // The nearest of these are 90 rows from the playing one, far beyond a module 170 points high.
  // "Track 1" must not match "Track 150", which relies on whole-text matching.
  for (const std::string far : {"Track 1", "Track 60", "Track 240", "Track 300"})
    EXPECT_FALSE(h->exists(ui::test::byText(far))) << far << " is far from view and never built";
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("queue-list-long.png")));
}

// The playing track is placed at once only as the list appears; a position that arrives later,
// like every later change, glides there.
TEST(QueueListScroll, APositionThatArrivesLaterGlidesToTheMiddle) {
  struct Holder {
    // Shared with the test, so a set() made outside reaches the view that holds a copy of this
    // pointer.
    std::shared_ptr<platform::Published<std::optional<int>>> at;
    View body(Ctx&) const {
      QueueListView list;
      for (int i = 1; i <= 200; ++i) list.items.push_back({i, "Track " + std::to_string(i), "Band", 200.0, ""});
      // Reading it inside body is what lets a later set() rebuild the list with the new position.
      list.currentPosition = at->get();
      list.accent = Color::white(0.92);
      return View(list).frame(300, 240);
    }
  };
  // The first round opens at 120 and moves to 60. The second opens with no position, stays at the
  // top and then moves to 120. In both, the change after the first settling must glide.
  for (const bool laterOnly : {false, true}) {
    auto at = std::make_shared<platform::Published<std::optional<int>>>(laterOnly ? std::nullopt : std::optional<int>(120));
    ui::test::Harness h(View(Holder{at}), {300, 240});
    h.settle();
    if (!laterOnly) {
      EXPECT_TRUE(h.exists(ui::test::byText("Track 120"))) << "placed at once as the list appears";
      at->set(60);
    } else {
      EXPECT_TRUE(h.exists(ui::test::byText("Track 1")));
      at->set(120);
    }
    const std::string target = laterOnly ? "Track 120" : "Track 60";
    h.settle();
    // One frame at 60 per second: the glide has begun but has hardly moved.
    h.advance(1.0 / 60);
    // Lazily built rows include the one scrolled to; on the way it is still far off.
    if (const auto row = h.find(ui::test::byText(target))) {
      // The view is 240 high, so its middle is 120. A row more than 200 from there has its centre
      // at least 80 points outside the view; a jump would put it near 120 at once.
      EXPECT_GT(std::abs(row.frame().midY() - 120), 200) << target << ": still on its way";
    }
    h.advance(0.35);
    ASSERT_TRUE(h.exists(ui::test::byText(target))) << target;
    EXPECT_NEAR(h.get(ui::test::byText(target)).frame().midY(), 120, 12) << target << " sits in the middle";
  }
}

TEST_F(MusicViews, LyricsFollowThePositionAndALineSeeks) {
  play();
  vm->nowPlayingLyrics.set(true);
  lyrics->state.set(LyricsState::of(LyricsState::Kind::loading));
  auto h = module();
  EXPECT_TRUE(h->exists(ui::test::byText("Loading lyrics\u2026")));
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("lyrics-loading.png")));
  lyrics->state.set(LyricsState::of(LyricsState::Kind::unavailable));
  h->advance(0.5);
  EXPECT_TRUE(h->exists(ui::test::byText("No lyrics found")));
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("lyrics-none.png")));
  // Plain lyrics fill the third field, one string a line, and leave the timed lines empty. The
  // blank middle entry must not stop the line after it from showing.
  lyrics->state.set(LyricsState{LyricsState::Kind::plain, {}, {"First plain line", "", "Third plain line"}});
  h->advance(0.5);
  EXPECT_TRUE(h->exists(ui::test::byText("Third plain line")));
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("lyrics-plain.png")));
  // Each line holds its index, its start in seconds and its text. At 83 s the line from 80 is
  // playing and the one from 86 is not yet. A start below zero is allowed, and the empty text is
  // shown as a music note.
  lyrics->state.set(LyricsState{LyricsState::Kind::synced,
                                {{0, -2, "Before the start"}, {1, 40, "Waiting in a car"}, {2, 80, "The city is my church"},
                                 {3, 86, ""}, {4, 200, "Much later"}},
                                {}});
  h->advance(0.5);
  EXPECT_TRUE(h->exists(ui::test::byText("The city is my church")));
  EXPECT_TRUE(h->exists(ui::test::byText("\u266A")));
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("lyrics-synced.png")));
  h->tap(ui::test::byText("Waiting in a car"));
  ASSERT_FALSE(backend->seeks.empty());
  // The seek goes to the line's own start, not to a place worked out from where the click fell.
  EXPECT_DOUBLE_EQ(backend->seeks.back(), 40);
}

// A long song's synced lines are built only near what shows: the playing line is scrolled to
// and lit, lines far above and below are not built.
TEST_F(MusicViews, ALongSongsLyricsBuildOnlyTheLinesNearThePlayingOne) {
  play();
  vm->nowPlayingLyrics.set(true);
  LyricsState synced{LyricsState::Kind::synced, {}, {}};
  // Lines start every quarter second, from 0 to 99.75 s, so 83 s falls on 83 / 0.25 = 332.
  for (int i = 0; i < 400; ++i) synced.lines.push_back({i, i * 0.25, "Line " + std::to_string(i)});
  lyrics->state.set(synced);
  auto h = module();
  // The song is 83 s in, so about line 332 plays.
  const int at = SyncedLyricsView::activeLine(synced.lines, music->elapsed(clock.wallNow()));
  ASSERT_GT(at, 200);
  EXPECT_TRUE(h->exists(ui::test::byText("Line " + std::to_string(at)))) << "the playing line is scrolled to";
  for (const std::string far : {"Line 0", "Line 40", "Line 120"})
    EXPECT_FALSE(h->exists(ui::test::byText(far))) << far << " is far from view and never built";
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("lyrics-synced-long.png")));
}

TEST(SyncedLyrics, TheActiveLineIsTheLastOneStarted) {
  const std::vector<LyricLine> lines{{0, 0, "a"}, {1, 10, "b"}, {2, 10, "c"}, {3, 20, "d"}};
  // An unknown position gives the first line here. At 10 two lines start together and the later
  // one wins. 19.9995 already counts as 20, a small allowance for positions that land just short,
  // while 9.9 is still too early for 10.
  struct Case {
    std::optional<double> elapsed;
    int active;
  } cases[] = {{std::nullopt, 0}, {9.9, 0}, {10, 2}, {19.9995, 3}, {500, 3}};
  for (const auto& c : cases) EXPECT_EQ(SyncedLyricsView::activeLine(lines, c.elapsed), c.active) << c.elapsed.value_or(-1);
  // Before the first start, or with no lines at all, the answer is -1, so a caller must check it
  // before using it as an index.
  EXPECT_EQ(SyncedLyricsView::activeLine({{0, 5, "late"}}, 1.0), -1);
  EXPECT_EQ(SyncedLyricsView::activeLine({}, 1.0), -1);
}

TEST(NowPlayingWords, TitlesSubtitlesAndClocks) {
  EXPECT_EQ(nowPlayingDisplayTitle(std::string(" \n ")), "Now Playing");
  EXPECT_EQ(nowPlayingDisplayTitle(std::string(" Song ")), "Song");
  // These wide spaces take several bytes each in UTF-8, so trimming has to know whole characters;
  // a byte-wise space test would leave them in place.
  EXPECT_EQ(nowPlayingDisplayTitle(std::string("\u00a0\u3000\u2028")), "Now Playing");
  EXPECT_EQ(nowPlayingDisplayTitle(std::string("\u3000Song\u00a0\u2028")), "Song");
  NowPlayingSession s;
  s.artist = " A ";
  s.album = "B";
  s.source = "Player";
  // The flag decides whether the album joins the artist. The parts are trimmed first, so " A "
  // becomes "A".
  EXPECT_EQ(nowPlayingSubtitle(s, true), "A \u00B7 B");
  EXPECT_EQ(nowPlayingSubtitle(s, false), "A");
  s.artist = "";
  EXPECT_EQ(nowPlayingSubtitle(s, false), "B") << "the album stands in for a missing artist";
  s.album.reset();
  // With artist and album both gone, the source is the last thing left to show.
  EXPECT_EQ(nowPlayingSubtitle(s, true), "Player");
  s.source = "\u00a0Player\u2028";
  EXPECT_EQ(nowPlayingSubtitle(s, true), "Player");
  s.artist = "\u3000";
  s.album = "\u00a0";
  s.source = " \u2028";
  EXPECT_EQ(nowPlayingSubtitle(s, true), std::nullopt) << "parts of wide spaces only are left out";
  EXPECT_EQ(musicClock(187.4), "3:07");
  EXPECT_EQ(musicClock(3600), "1:00:00");
  // Negative and not-a-number positions both read as zero, so a bad position never shows a minus
  // sign or nonsense.
  EXPECT_EQ(musicClock(-3), "0:00");
  EXPECT_EQ(musicClock(std::nan("")), "0:00");
  EXPECT_EQ(musicClock(59.999), "0:59") << "the seconds are cut, not rounded";
  // Turning a double this large into an integer is undefined in C++, so the value must be bounded
  // before the conversion. Only some text is asked for, not a particular one.
  EXPECT_FALSE(musicClock(1e300).empty()) << "a runaway duration must not overflow the count";
}

TEST(JotBlocks, TheEmptyBlockAndTheNotesStart) {
  auto h = std::make_unique<ui::test::Harness>(
      View(meetingsEmptyState()).frame(360, 220).background(View(Color(0.09, 0.09, 0.1, 1))), Size{360, 220});
  h->advance(0.1);
  EXPECT_TRUE(h->exists(ui::test::byText("Nothing upcoming")));
  EXPECT_TRUE(h->writePNG(testing::musicArtifact("jot-empty-meetings.png")));
  NotesSegmentState notes;
  // "All" lets every folder through; any other filter lists only the folder of the same name, as
  // Home and Work show below.
  EXPECT_EQ(notes.filter, "All");
  EXPECT_FALSE(notes.expanded);
  EXPECT_TRUE(notes.lists("Work"));
  notes.filter = "Home";
  EXPECT_FALSE(notes.lists("Work"));
  EXPECT_TRUE(notes.lists("Home"));
}

}  // namespace
}  // namespace halvo
