// The Now page content offscreen into $HALVO_ARTIFACT_DIR/music/: the player with its
// transport and scrubber, each side pane, the pane switch, the optimistic play state,
// output switching and the notices said once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "kit/ShellIsland.hpp"
#include "kit/controls/Buttons.hpp"
#include "music/screens/NowPageBody.hpp"
#include "notch/ClosedFaceMemory.hpp"
#include "notch/SharedFlight.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/Http.hpp"
#include "platform/RunLoop.hpp"
#include "music/tests/MusicArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

std::string nowPageArtifact(const std::string& name) { return testing::musicArtifact(name); }

// Keeps what it is asked in order and never answers with a new snapshot, so any change a test sees
// on the page after a tap was made by the page and the manager themselves.
class NowRecording : public MediaBackend {
 public:
  std::string name() const override { return "test"; }
  void stop() override {}
  void send(MediaCommand c) override { sent.push_back(c); }
  void seek(double s) override { seeks.push_back(s); }
  void refresh() override { ++refreshes; }
  // Counted because a queue row that plays makes the manager ask for a fresh reading; the queue
  // test expects exactly one.
  int refreshes = 0;
  std::vector<MediaCommand> sent;
  std::vector<double> seeks;
};

// A player's list answered at once: none unless the test gives one.
struct ListSource : QueueSource {
  // While this is empty, read answers noQueue, which the page words as the player keeping its
  // queue to itself. Both methods call done before they return, so a tap has its answer at once.
  std::optional<QueueOutcome> list;
  // Read at the time of the play, so a test can let one row play and have the next refused by
  // changing it between taps.
  QueueOutcome::Kind playAnswer = QueueOutcome::Kind::ok;
  std::vector<std::string> played;
  void read(const std::string&, std::function<void(QueueOutcome)> done) override {
    if (list) return done(*list);
    QueueOutcome none;
    none.kind = QueueOutcome::Kind::noQueue;
    done(none);
  }
  void play(const std::string&, const std::string& id, std::function<void(QueueOutcome)> done) override {
    played.push_back(id);
    QueueOutcome o;
    o.kind = playAnswer;
    o.message = "the player said no";
    done(o);
  }
};

struct NowPageFixture : ::testing::Test {
  platform::ManualClock clock;
  // Built from the clock above it, and the manager below is built from this loop and the queue
  // source. Members are initialised in the order they are declared, so these lines can't be
  // reordered freely.
  platform::RunLoop loop{clock};
  std::shared_ptr<ListSource> queueSource = std::make_shared<ListSource>();
  std::shared_ptr<MusicManager> music = std::make_shared<MusicManager>(loop, AlbumServices{}, LyricsHooks{}, queueSource);
  // No server: the lyrics shown come from the states the tests set.
  platform::WorkerPool answers{1};
  platform::CurlHttp http;
  std::shared_ptr<LyricsManager> lyrics = std::make_shared<LyricsManager>(http, loop, answers, "http://127.0.0.1:1");
  // Not owned: the adapter factory in SetUp fills it and then hands the object itself to the
  // manager. It is null until the factory has run.
  NowRecording* backend = nullptr;
  std::vector<std::string> said;
  // The id of the device in use, from the list in SetUp: 2 is Headphones. Empty would mean no
  // current device.
  std::optional<std::uint32_t> current = 2;

  void SetUp() override {
    music->log = [](const std::string&) {};
    // The raw pointer is taken before the unique_ptr is returned, as that is the last moment the
    // fixture holds the object.
    music->start({.adapter = [this](auto, auto) {
                    auto b = std::make_unique<NowRecording>();
                    backend = b.get();
                    return b;
                  },
                  .fallback = {}});
    music->appIcon = [](const std::string&) {
      auto icon = std::make_shared<ImageBitmap>();
      icon->width = icon->height = 4;
      // One value for each pixel, 4 x 4 = 16; the artwork below likewise needs 8 x 8 = 64. Change
      // a size and its count must follow.
      icon->pixels.assign(16, 0xffe0a030);
      return Artwork(icon);
    };
    music->outputs.devices = [] { return std::vector<SoundDevice>{{1, "Speakers"}, {2, "Headphones"}, {3, "HDMI"}}; };
    music->outputs.current = [this] { return current; };
    music->outputs.select = [this](std::uint32_t id, std::function<void(int)> done) {
      // HDMI answers with a nonzero status and leaves the current device as it was, which gives
      // the tests a refusal. The other ids move the current device first and then report 0.
      if (id == 3) return done(-3);
      current = id;
      done(0);
    };
    MediaSnapshot s;
    s.title = "Midnight City";
    s.artist = "M83";
    s.album = "Hurry Up, We're Dreaming";
    s.isPlaying = true;
    s.hasSession = true;
    s.elapsed = 83;
    s.duration = 244;
    s.playbackRate = 1;
    // The 83 s elapsed hold as of this moment, so the stamp must come from the same manual clock
    // the tests read positions with.
    s.timestamp = clock.wallNow();
    // The page names the player by the last part of this id with a capital, hence the Testplayer
    // in the texts the tests look for.
    s.bundleID = "org.halvo.testplayer";
    auto art = std::make_shared<ImageBitmap>();
    art->width = art->height = 8;
    art->pixels.assign(64, 0xff3050e0);
    s.artwork = art;
    music->receive(s);
  }
  // Opens the page on whatever pane music->nowPane holds, so a test that wants another pane from
  // the start sets it before calling this. Notices the page says land in said.
  std::unique_ptr<ui::test::Harness> page() {
    auto h = std::make_unique<ui::test::Harness>(
        View(NowPageBody{NowPageServices{music, lyrics, [this](const std::string& t) { said.push_back(t); }, false}})
            .frame(640, 220)
            .background(View(Color(0.09, 0.09, 0.1, 1))),
        Size{640, 220});
    h->advance(0.9);
    return h;
  }
};

TEST_F(NowPageFixture, ThePlayerShowsTheTrackAndItsTransportReachesTheBackend) {
  auto h = page();
  EXPECT_TRUE(h->writePNG(nowPageArtifact("now-player.png")));
  EXPECT_TRUE(h->exists(ui::test::byText("Midnight City")));
  EXPECT_TRUE(h->exists(ui::test::byText("M83 \u00B7 Hurry Up, We're Dreaming")));
  // One label joins the output device, id 2 in the fixture, with the player's name.
  EXPECT_TRUE(h->exists(ui::test::byLabel("Playing on Headphones from Testplayer")));
  h->tap(ui::test::byLabel("Next"));
  h->tap(ui::test::byLabel("Previous"));
  // Tapped last of the three, because this tap changes the button's own label. The list below is
  // compared whole, so the order of the taps counts too.
  h->tap(ui::test::byLabel("Pause"));
  ASSERT_EQ(backend->sent, (std::vector<MediaCommand>{MediaCommand::next, MediaCommand::previous, MediaCommand::playPause}));
  h->advance(0.1);
  // No snapshot has come since the tap and the last one still says playing, so the label comes
  // from the optimistic state alone.
  EXPECT_TRUE(h->exists(ui::test::byLabel("Play"))) << "the glyph flips at once";
  // A missing duration turns into 0 here and fails the comparison instead of being read from an
  // empty optional.
  EXPECT_DOUBLE_EQ(NowReading::make(*music, clock.wallNow()).duration.value_or(0), 244);
}

// Judged with a flight, the player's art is the shared element "art" of the page's pane,
// so it flies in from where the closed notch showed it; while judging it takes no place.
TEST_F(NowPageFixture, TheArtFliesInAsTheSharedElementOnceJudged) {
  auto shell = std::make_unique<ShellIsland>(std::make_unique<ManualFrameDriver>(), false, 200, 32);
  // The memory is looked up by the shell's model, and the same model goes into the page's
  // environment below. With two different models the page would record its places where the test
  // doesn't look.
  auto memory = ClosedFaceMemory::memory(shell->model());
  // The first string is the key under which the places are looked up at the end of the loop, so
  // the two must stay equal.
  const SharedFlight::Context context{"page:now", {SharedFlight::Origin::pane("music")}, {0.5, 0.72}};
  struct Case {
    const char* what;
    NowArtFlight art;
    bool placed;
  };
  const Case cases[] = {
      {"judging", NowArtFlight{true, std::nullopt}, false},
      {"judged with a flight", NowArtFlight{false, context}, true},
  };
  for (const auto& c : cases) {
    // The memory outlives the harness of a single case, so it is emptied to keep one case's places
    // from counting for the next.
    memory->places.clear();
    ui::test::Harness h(View(NowPageBody{NowPageServices{music, lyrics, {}, false}, c.art})
                            .frame(640, 220)
                            .env(shellenv::islandModel, shell->model()),
                        Size{640, 220});
    h.advance(0.9);
    EXPECT_EQ(memory->places["page:now"].contains("art"), c.placed) << c.what;
  }
}

// The play/pause button wears the kit's focus ring while its control has the focus.
TEST(PlayPauseButtonFocus, TheFocusedButtonWearsTheRing) {
  // Both values are drawn, so a ring that is always there fails as surely as one that never shows.
  for (const bool focused : {false, true}) {
    // The 50-point button with 10 points of padding on both sides fills the 70-point canvas. Its
    // circle is centred on x = 35 and its top edge lies at y = 10, so y = 7 is 3 points above it.
    ui::test::Harness h(View(PlayPauseButton{true, 50, 30, "Play or pause (Space)", [] {}})
                            .env(kitenv::isFocused, focused)
                            .padding(10)
                            .background(View(Color(0.09, 0.09, 0.1, 1))),
                        Size{70, 70});
    h.settle();
    if (focused) {
      ASSERT_TRUE(h.writePNG(nowPageArtifact("now-play-pause-focused.png")));
    }
    // 3 points outside the 50-point circle, on its top edge.
    EXPECT_EQ(h.pixel(35, 7).r > 0.5, focused) << (focused ? "no focus ring when focused" : "a ring unfocused");
  }
}

// The synced pane lights the line playing (1 ms ahead of its stamp; with no elapsed time,
// the lines stamped at 0), keeps every line in its scrolling list, and a click plays from there.
TEST_F(NowPageFixture, TheSyncedLyricsPaneLightsThePlayingLineAndSeeksOnClick) {
  auto h = page();
  // The state is set by hand. A line holds its number, its stamp in seconds and its text, so a
  // click on the third should seek to 90.
  lyrics->state.set(LyricsState{LyricsState::Kind::synced,
                                {{0, 0, "First line"}, {1, 80, "The line now"}, {2, 90, "Next line"}, {3, 200, "Much later"}},
                                {}});
  h->tap(ui::test::byLabel("Lyrics"));
  h->advance(0.9);
  const std::vector<std::string> texts{"First line", "The line now", "Next line", "Much later"};
  // The lit line is set larger (15 pt against 13 pt): taller than the others by a point or more.
  auto lit = [&] {
    // Starts above any real height, so the first line measured replaces it. The lit lines are
    // returned as a list: none lit or two lit both fail the comparison with a single name.
    double least = 1e9;
    for (const auto& t : texts) least = std::min(least, h->get(ui::test::byText(t)).frame().height());
    std::vector<std::string> out;
    for (const auto& t : texts)
      if (h->get(ui::test::byText(t)).frame().height() > least + 1) out.push_back(t);
    return out;
  };
  struct Case {
    std::optional<double> elapsed;
    const char* lit;
  };
  // With the 1 ms lead, 89.9995 counts as 90.0005 and has reached the stamp at 90, while 89.998
  // counts as 89.999 and stays on the line from 80. 230 lies past the last stamp, whose line stays
  // lit.
  for (const Case c : {Case{85, "The line now"}, Case{89.9995, "Next line"}, Case{89.998, "The line now"},
                       Case{std::nullopt, "First line"}, Case{230, "Much later"}}) {
    auto s = music->snapshot.peek();
    // Paused and with rate 0, so the position stays where the case puts it. Were it playing, the
    // second of advance below would carry 89.998 over the next stamp.
    s.isPlaying = false;
    s.playbackRate = 0;
    s.elapsed = c.elapsed;
    s.timestamp = clock.wallNow();
    music->receive(s);
    h->advance(1.0);
    EXPECT_EQ(lit(), std::vector<std::string>{c.lit}) << c.elapsed.value_or(-1);
  }
  EXPECT_EQ(h->get(ui::test::byText("Next line")).helpText(), "Play from here");
  h->tap(ui::test::byText("Next line"));
  // Must stop the test when it fails, since back() on an empty vector is undefined.
  ASSERT_FALSE(backend->seeks.empty());
  EXPECT_DOUBLE_EQ(backend->seeks.back(), 90);
  h->advance(1.0);
  EXPECT_TRUE(h->writePNG(nowPageArtifact("now-lyrics-synced-seeked.png")));
}

TEST_F(NowPageFixture, PaneButtonsSwitchAndASecondClickReturns) {
  auto h = page();
  // The state means that the search ended without lyrics, which has its own sentence on the pane.
  lyrics->state.set(LyricsState::of(LyricsState::Kind::unavailable));
  h->tap(ui::test::byLabel("Lyrics"));
  h->advance(0.9);
  EXPECT_EQ(music->nowPane.peek(), NowPane::lyrics);
  EXPECT_TRUE(h->exists(ui::test::byText("No lyrics for this song.")));
  EXPECT_TRUE(h->writePNG(nowPageArtifact("now-lyrics-none.png")));
  // The lyrics state is still unavailable here; being offline takes precedence and changes the
  // sentence. It is switched off again before the synced lines are set.
  lyrics->isOffline.set(true);
  h->advance(0.5);
  EXPECT_TRUE(h->exists(ui::test::byText("Lyrics need the internet. Halvo tries again in a moment.")));
  EXPECT_TRUE(h->writePNG(nowPageArtifact("now-lyrics-offline.png")));
  lyrics->isOffline.set(false);
  lyrics->state.set(LyricsState{LyricsState::Kind::synced,
                                {{0, 0, "First line"}, {1, 80, "The line now"}, {2, 90, "Next line"}, {3, 200, "Much later"}},
                                {}});
  h->advance(0.5);
  EXPECT_TRUE(h->exists(ui::test::byText("The line now")));
  EXPECT_TRUE(h->writePNG(nowPageArtifact("now-lyrics-synced.png")));
  // The same button that opened the pane closes it. The queue pane below is left by its own back
  // button, the other way to the player.
  h->tap(ui::test::byLabel("Lyrics"));
  h->advance(0.9);
  EXPECT_EQ(music->nowPane.peek(), NowPane::player);
  h->tap(ui::test::byLabel("Queue"));
  h->advance(0.9);
  // The fixture's source has no list unless a test gives one, so this is the noQueue answer.
  EXPECT_TRUE(h->exists(ui::test::byText("Testplayer keeps its queue to itself.")));
  EXPECT_TRUE(h->writePNG(nowPageArtifact("now-queue-unavailable.png")));
  h->tap(ui::test::byLabel("Back to the player"));
  h->advance(0.9);
  EXPECT_EQ(music->nowPane.peek(), NowPane::player);
}

TEST_F(NowPageFixture, OutputsSwitchAndARefusalIsSaidOnce) {
  // Set before the page is built, so it opens on the outputs without a tap.
  music->nowPane.set(NowPane::output);
  auto h = page();
  EXPECT_TRUE(h->writePNG(nowPageArtifact("now-output.png")));
  EXPECT_TRUE(h->exists(ui::test::byText("Headphones")));
  h->tap(ui::test::byText("Speakers"));
  h->advance(0.5);
  EXPECT_EQ(current, 1u);
  h->tap(ui::test::byText("HDMI"));
  h->advance(0.5);
  // Still 1: the refused switch to HDMI must leave the Speakers chosen just before in use.
  EXPECT_EQ(current, 1u);
  ASSERT_EQ(said, (std::vector<std::string>{"Couldn't switch the sound to HDMI."}));
  EXPECT_EQ(music->noticeSaid, 1);
  // Hands over the same notice once more, directly and not through the page. It has been said
  // already, as noticeSaid shows, so the callback must not run again.
  sayMusicNotice(*music, music->notice.peek(), [&](const std::string& t) { said.push_back(t); });
  EXPECT_EQ(said.size(), 1u) << "a notice is said once";
  EXPECT_TRUE(h->exists(ui::test::byText("From Testplayer")));
  h->tap(ui::test::byText("Hide until something new plays"));
  // The row hides the session although the last snapshot received still reported one.
  EXPECT_FALSE(music->hasActiveSession.peek());
}

TEST_F(NowPageFixture, TheQueueListsThePlayersTracksAndAClickPlaysOne) {
  QueueOutcome list;
  list.playlist = "Night drive";
  // The place of the first track in the player's whole list, so the four rows are numbered 4 to 7
  // and the playing one, 5, is the second. The ids carry the same numbers to make the checks
  // readable.
  list.start = 4;
  list.current = 5;
  list.tracks = {{"/t/4", "Wait", "M83", 343.0},
                 {"/t/5", "Midnight City", "M83", 244.0},
                 {"/t/6", "", "", std::nullopt},
                 {"/t/7", "Outro", "M83", 247.6}};
  queueSource->list = list;
  music->nowPane.set(NowPane::queue);
  auto h = page();
  EXPECT_TRUE(h->exists(ui::test::byText("Playing from Night drive \u00B7 4 tracks")));
  EXPECT_TRUE(h->exists(ui::test::byText("Untitled")));
  // Rounded to 248 s, which is 4 x 60 + 8; cutting off the fraction would give 4:07.
  EXPECT_TRUE(h->exists(ui::test::byText("4:08"))) << "247.6 s";
  EXPECT_FALSE(h->exists(ui::test::byText("5"))) << "the playing row shows the equaliser, not its number";
  EXPECT_TRUE(h->exists(ui::test::byText("4")));
  EXPECT_TRUE(h->writePNG(nowPageArtifact("now-queue-loaded.png")));
  // A row's label is its title and artist, which tells it apart from the texts inside it.
  h->tap(ui::test::byLabel("Outro, M83"));
  h->advance(0.5);
  EXPECT_EQ(queueSource->played, (std::vector<std::string>{"/t/7"}));
  EXPECT_EQ(backend->refreshes, 1) << "the new track is read at once";
  EXPECT_EQ(music->queue->state.peek().currentPosition, 7);

  // From here the player gives no answer to a play. The mark may move to row 4 at the tap but has
  // to end on 7, the row that played last.
  queueSource->playAnswer = QueueOutcome::Kind::timedOut;
  h->tap(ui::test::byLabel("Wait, M83"));
  h->advance(0.5);
  EXPECT_EQ(music->queue->state.peek().currentPosition, 7) << "the mark goes back";
  // Compared whole, so this also shows that the play that worked said nothing.
  ASSERT_EQ(said, (std::vector<std::string>{"Testplayer didn't answer. Try again."}));
}

TEST_F(NowPageFixture, QueueTroublesShowTheirStates) {
  std::vector<std::string> logged;
  music->log = [&](const std::string& l) { logged.push_back(l); };
  QueueOutcome refused;
  // A refused permission gets its own state with a button to the settings, not the general failure
  // with its retry.
  refused.kind = QueueOutcome::Kind::notAuthorized;
  refused.message = "not allowed";
  queueSource->list = refused;
  music->nowPane.set(NowPane::queue);
  auto h = page();
  EXPECT_TRUE(h->exists(ui::test::byText("Halvo isn't allowed to control Testplayer.")));
  EXPECT_TRUE(h->writePNG(nowPageArtifact("now-queue-permission.png")));
  h->tap(ui::test::byText("Open Privacy Settings"));
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "Halvo music: opening Privacy & Security > Automation failed (the Settings link was refused)");

  QueueOutcome silent;
  silent.kind = QueueOutcome::Kind::timedOut;
  silent.message = "no reply in 10 s";
  queueSource->list = silent;
  // Reads again without a tap, under the id the manager already has. No list has been loaded, so
  // the new failure takes over the pane from the permission text.
  music->queue->refresh(music->snapshot.peek().bundleID);
  h->advance(0.5);
  EXPECT_TRUE(h->exists(ui::test::byText("Testplayer didn't answer. Try again.")));
  EXPECT_TRUE(h->writePNG(nowPageArtifact("now-queue-failed.png")));
  QueueOutcome one;
  one.start = 1;
  one.current = 1;
  one.tracks = {{"/t/1", "Only", "Me", 60.0}};
  queueSource->list = one;
  // The retry asks the source anew, so the list must be in place before the tap. With one track
  // the caption is singular.
  h->tap(ui::test::byText("Try again"));
  h->advance(0.5);
  EXPECT_TRUE(h->exists(ui::test::byText("1 track")));
}

TEST(NowReadingWords, SubtitleParts) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  // Started without a backend, as the test hands its snapshots to receive directly.
  MusicManager m{loop};
  MediaSnapshot s;
  s.hasSession = true;
  s.title = "T";
  // The spaces around the name are trimmed. With no artist and no player id the subtitle is the
  // album alone, with no separator dot.
  s.album = "  Album ";
  m.receive(s);
  EXPECT_EQ(NowReading::make(m, clock.wallNow()).subtitle, "Album");
  // An album of spaces counts as none, so the subtitle falls back to the app, named after the last
  // part of its id.
  s.album = " ";
  s.bundleID = "org.example.player";
  m.receive(s);
  EXPECT_EQ(NowReading::make(m, clock.wallNow()).subtitle, "Player") << "only the app when neither artist nor album";
  // Without a title the app's name moves up to take its place, and the subtitle is then empty so
  // that the name isn't shown twice.
  s.title = "";
  m.receive(s);
  const auto r = NowReading::make(m, clock.wallNow());
  EXPECT_EQ(r.title, "Player");
  EXPECT_FALSE(r.subtitle);
}

}  // namespace
}  // namespace halvo
