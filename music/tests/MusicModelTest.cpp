// The now-playing records, the adapter's line merger, the source rules and the music
// manager's admission, keep-paused, dismissal, position, seek, volume and notices.
#include <gtest/gtest.h>

#include "music/AdapterStream.hpp"
#include "music/MusicManager.hpp"
#include "music/MusicSources.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "ui/Views.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

// The album is no part of the key, so a reading that changes the album alone is still the same
// track. With no title and no artist the separator \x01 is all that remains.
TEST(MediaSnapshot, TrackKeyIsTitleAndArtistAlone) {
  MediaSnapshot a, b;
  a.title = b.title = "T";
  a.artist = b.artist = "A";
  a.album = "X";
  b.album = "Y";
  EXPECT_EQ(a.trackKey(), b.trackKey());
  EXPECT_EQ(MediaSnapshot{}.trackKey(), std::string("\x01"));
  EXPECT_FALSE(MediaSnapshot::empty().hasSession);
  EXPECT_EQ(MediaSnapshot::empty().playbackRate, 0);
  // Both calls must give the same object, since the address itself is compared.
  EXPECT_EQ(&MediaSnapshot::empty(), &MediaSnapshot::empty());
}

TEST(AdapterStream, LinesReplaceMergeAndSkip) {
  AdapterStream s;
  const auto now = std::chrono::system_clock::now();
  // One feed with seven pieces: a full reading, a blank line, broken JSON, an array, a foreign
  // type, a payload that is no object, a diff, and at last a line cut before its newline. The
  // useless ones are skipped without stopping the lines after them.
  auto out = s.feed(R"({"type":"data","payload":{"title":"A","artist":"B","playing":true,"durationMicros":"200000000"}})"
                    "\n\n{bad json\n[1]\n"
                    R"({"type":"other","payload":{}})"
                    "\n"
                    R"({"type":"data","payload":[]})"
                    "\n"
                    R"({"type":"data","diff":true,"payload":{"artist":null,"elapsedTime":3.5}})"
                    "\n"
                    R"({"type":"data","diff":true,"payload":{"title":"C")",
                    now);
  ASSERT_EQ(out.size(), 2u) << "only the two data lines are used; the cut line waits";
  EXPECT_EQ(out[0].title, "A");
  EXPECT_EQ(out[0].artist, "B");
  // The duration arrives as text in microseconds: "200000000" becomes 200 s.
  EXPECT_DOUBLE_EQ(*out[0].duration, 200.0);
  EXPECT_EQ(out[0].playbackRate, 1.0) << "playing without a rate";
  // A diff changes the keys it names and keeps the others. The null takes the artist away, and 3.5
  // s is added as the elapsed time.
  EXPECT_FALSE(out[1].artist) << "a null in a diff removes the key";
  EXPECT_DOUBLE_EQ(*out[1].elapsed, 3.5);
  // Finishes the line that was cut above. The stream must have kept its first half between the two
  // calls.
  out = s.feed("}}\n", now);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].title, "C");
  // Without the diff mark a payload replaces everything before it, so the title "C" is gone as
  // well.
  out = s.feed(R"({"type":"data","payload":{"artist":"only"}})"
               "\n",
               now);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].hasSession) << "no title: no session";
}

TEST(AdapterStream, AnOverfullBufferIsDropped) {
  AdapterStream s;
  // One byte over the cap with no newline, so no line can ever be taken out of it.
  std::string huge(kAdapterBufferCap + 1, 'x');
  EXPECT_TRUE(s.feed(huge, {}).empty());
  EXPECT_EQ(s.buffered(), 0u);
  // The next line reads well, which shows that the dropped bytes were not left in front of it.
  EXPECT_EQ(s.feed(R"({"type":"data","payload":{"title":"A"}})"
                   "\n",
                   {})
                .size(),
            1u);
}

TEST(AdapterStream, ArtIsDecodedOncePerKeyAndBadArtKeepsTheOld) {
  AdapterStream s;
  // A 1×1 PNG.
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  auto one = s.feed(R"({"type":"data","payload":{"title":"A","artworkData":")" + png + "\"}}\n", {});
  ASSERT_EQ(one.size(), 1u);
  ASSERT_TRUE(one[0].artwork);
  auto again = s.feed(R"({"type":"data","payload":{"title":"A","playing":true,"artworkData":")" + png + "\"}}\n", {});
  // Compares the pointers: the second reading shares the first one's image and holds no new copy
  // of it.
  EXPECT_EQ(again[0].artwork, one[0].artwork) << "the same key is not decoded again";
  auto bad = s.feed(R"({"type":"data","payload":{"title":"A","artworkData":"bm90IGFuIGltYWdl"}})"
                    "\n",
                    {});
  // The key moves on although the picture does not. It is made of the data's length, 16 characters
  // here, a colon and the data itself.
  EXPECT_EQ(bad[0].artwork, one[0].artwork) << "bytes that are no picture keep the old cover";
  EXPECT_EQ(bad[0].artworkID, "16:bm90IGFuIGltYWdl");
}

// A browser is known by its id or by an id that continues it after a dot, so helper processes
// count too. "com.google.Chromefoo" merely starts with the same letters and must not match.
TEST(MusicSources, BrowsersAndRules) {
  const std::set<std::string> none;
  struct Case {
    const char* id;
    bool browser;
  } cases[] = {{"com.apple.WebKit.GPU", true}, {"com.google.Chrome.helper", true}, {"firefox", true},
               {"com.apple.Music", false},     {"spotify", false},                 {"org.example.player", false},
               {"com.google.Chromefoo", false}};
  for (const auto& c : cases) EXPECT_EQ(isBrowser(c.id, none), c.browser) << c.id;
  // Ids handed in by the caller follow the same rule: "my.browser" also covers
  // "my.browser.Renderer".
  EXPECT_TRUE(isBrowser("my.browser.Renderer", {"my.browser"}));
  // A default rule lets every app through.
  MusicSourceRule all;
  EXPECT_FALSE(all.blocks("firefox"));
  MusicSourceRule apps{MusicSourceFilter::musicAppsOnly, {}, {}};
  EXPECT_TRUE(apps.blocks("firefox"));
  // The chosen list names the apps to leave out, not the ones to keep: vlc is blocked and an
  // unlisted browser passes.
  MusicSourceRule chosen{MusicSourceFilter::chosen, {"vlc"}, {}};
  EXPECT_TRUE(chosen.blocks("vlc"));
  EXPECT_FALSE(chosen.blocks("firefox"));
}

TEST(MusicSources, SeenListNamesAndCaptions) {
  std::vector<std::string> seen;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 24; ++i) seen.push_back("p" + std::to_string(i));
#pragma GCC diagnostic pop
  // The list of 24 is full, so the oldest entry "p0" makes room and "new" goes to the end.
  auto next = addingSeenSource("new", seen);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->size(), 24u);
  EXPECT_EQ(next->front(), "p1");
  EXPECT_EQ(next->back(), "new");
  // No value means that there is nothing to store: the app is already listed, or it has no id.
  EXPECT_FALSE(addingSeenSource("p3", seen));
  EXPECT_FALSE(addingSeenSource("", seen));
  // Takes what follows the last dot, raises the first letter of each word and lowers the rest, so
  // the inner capital of "coolPlayer" is lost.
  EXPECT_EQ(capitalisedLastComponent("org.example.coolPlayer"), "Coolplayer");
  // Word by word in any script.
  EXPECT_EQ(capitalisedLastComponent("org.example.m\u00fcller"), "M\u00fcller");
  // A hyphen starts a new word, and letters outside ASCII change case as well.
  EXPECT_EQ(capitalisedLastComponent("\u00e9mission-RADIO"), "\u00c9mission-Radio");
  // No installed app answers to this id, so the name is made from the id itself.
  EXPECT_EQ(appDisplayName("org.halvo.not-installed-player"), "Not-Installed-Player");
  EXPECT_EQ(appDisplayName(""), "");
  // A name of blanks counts as no name, so the label leaves out its "on ..." part.
  EXPECT_EQ(outputLabel("  ", "Music"), "Playing from Music");
  EXPECT_EQ(outputLabel("Speakers", "Music"), "Playing on Speakers from Music");
  EXPECT_EQ(outputLabel(std::nullopt, std::nullopt), "Sound output");
  EXPECT_EQ(nowPlayingTitle("", std::nullopt), "Now playing");
  // The blanks here are a no-break space, an ideographic space and a line separator, so trimming
  // can't stop at the ASCII ones.
  EXPECT_EQ(outputLabel("\u00a0\u3000", "\u2028Music\u00a0"), "Playing from Music");
  EXPECT_EQ(nowPlayingTitle("\u3000\u2028", "\u00a0Music"), "Music");
  EXPECT_EQ(nowPlayingTitle("\u00a0", "\u3000"), "Now playing");
  // The device's name holds the very mark that closes a quoted name in the log. The message shows
  // the name as it is; the log line turns the mark into a plain ">", so a name can't end its own
  // quotation.
  const auto t = MusicTrouble::outputSwitch("TV \u203A Den", -3);
  EXPECT_EQ(t.message(), "Couldn't switch the sound to TV \u203A Den.");
  EXPECT_EQ(t.logLine(), "Halvo music: switching the sound output to \u2039TV > Den\u203A failed (Core Audio answered -3)");
  // The technical detail is left out of what the user reads.
  EXPECT_EQ(MusicTrouble::noAnswer("Spotify", "seeking in Spotify", "x").message(), "Spotify didn't answer. Try again.");
  EXPECT_EQ(MusicTrouble::launchFailed("Spotify", "x").message(), "Couldn't open Spotify.");
  EXPECT_EQ(MusicTrouble::automationDenied("Music", "reading", "no").message(), "Halvo isn't allowed to control Music.");
  EXPECT_EQ(MusicTrouble::volumeFailed("x").message(), "Couldn't change the volume.");
}

// Carries out nothing and notes each request, so a test can compare what the manager asked for and
// in which order.
class RecordingBackend : public MediaBackend {
 public:
  std::string name() const override { return "test"; }
  void stop() override { ++stops; }
  void send(MediaCommand c) override { sent.push_back(c); }
  void seek(double s) override { seeks.push_back(s); }
  void refresh() override { ++refreshes; }
  int stops = 0, refreshes = 0;
  std::vector<MediaCommand> sent;
  std::vector<double> seeks;
};

// A running manager on a hand-moved clock. The clock, the loop and the manager are declared in the
// order they depend on each other, since members are built from the top down.
struct Manager : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  MusicManager music{loop};
  std::vector<std::string> logged;
  // Owned by the manager. The pointer is good for as long as the adapter it made is installed.
  RecordingBackend* backend = nullptr;
  std::vector<double> writes;
  SystemVolume::Reading level{0.3, false};
  bool writeOK = true;

  platform::Clock::MonoTime started;

  // The keep-paused check's next beat: every 30 s from the start, the manager's one
  // standing timer.
  platform::Clock::MonoTime nextKeepCheck() const {
    // Whole division drops the part of the beat already run. 9 s after the start gives 0 beats, so
    // the next is at 30 s; exactly at 30 s the answer is 60 s, never the present moment.
    const auto beat = std::chrono::duration_cast<platform::Clock::Duration>(
        std::chrono::duration<double>(MusicManager::kStaleCheck));
    return started + (clock.now() - started) / beat * beat + beat;
  }

  // The log and the volume hooks are set before start(), which already reads the level through
  // them. The start time is noted first, because the keep-paused beat counts from there.
  void SetUp() override {
    started = clock.now();
    music.log = [this](const std::string& l) { logged.push_back(l); };
    music.systemVolume.read = [this] { return std::optional(level); };
    // The answer comes later on the loop, as the sound server's does.
    music.systemVolume.write = [this](double v, std::function<void(bool)> done) {
      writes.push_back(v);
      // The verdict is captured at the write, so a test that changes writeOK afterwards affects
      // the writes still to come and not this one.
      loop.post([done = std::move(done), ok = writeOK] { done(ok); });
    };
    music.start({.adapter = [this](auto, auto) {
                   auto b = std::make_unique<RecordingBackend>();
                   backend = b.get();
                   return b;
                 },
                 .fallback = [](auto) { return std::make_unique<RecordingBackend>(); }});
  }
  // A complete reading at 10 of 100 s, stamped now. The bundle id "player" is no browser's, so the
  // source rules have no special case for it.
  MediaSnapshot song(std::string title, bool playing, std::string bundle = "player") {
    MediaSnapshot s;
    s.title = std::move(title);
    s.artist = "Artist";
    s.isPlaying = playing;
    s.hasSession = true;
    s.bundleID = std::move(bundle);
    s.elapsed = 10;
    s.duration = 100;
    s.playbackRate = playing ? 1 : 0;
    s.timestamp = clock.wallNow();
    return s;
  }
};

TEST_F(Manager, StartReadsTheVolumeAndAFailedAdapterFallsBackOnce) {
  EXPECT_DOUBLE_EQ(music.volume.peek(), 0.3);
  EXPECT_EQ(music.backend()->name(), "test");
  music.adapterFailed();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Halvo: media adapter unavailable, reading the players over D-Bus instead");
  // Keeps the address to compare below: a second failure must not build another fallback.
  auto* fallback = music.backend();
  music.adapterFailed();
  EXPECT_EQ(music.backend(), fallback) << "a failure while on the fallback changes nothing";
  EXPECT_EQ(logged.size(), 1u);

  // No adapter at all: the fallback from the start, said once.
  MusicManager bare(loop);
  std::vector<std::string> said;
  bare.log = [&said](const std::string& l) { said.push_back(l); };
  // The factory gives a null adapter. The sentence logged says "not found", where an adapter that
  // failed later is "unavailable".
  bare.start({.adapter = [](auto, auto) { return std::unique_ptr<MediaBackend>(); },
              .fallback = [](auto) { return std::make_unique<RecordingBackend>(); }});
  EXPECT_EQ(said, (std::vector<std::string>{"Halvo: media adapter not found, reading the players over D-Bus instead"}));
  EXPECT_NE(bare.backend(), nullptr);
}

// A backend starts once it is installed: the one before stopped, the trouble cleared, and
// (for the fallback) its troubles given somewhere to go, so its first refusal is heard.
TEST(ManagerBackends, ABackendStartsOnlyOnceItIsInstalled) {
  // Writes down its start and stop, and whether a trouble callback was already set when it
  // started. It also raises a trouble from inside start(), the earliest moment there is.
  struct Started : MediaBackend {
    std::vector<std::string>* events;
    std::function<void(const std::optional<MusicTrouble>&)> trouble;
    explicit Started(std::vector<std::string>* e) : events(e) {}
    std::string name() const override { return "started"; }
    void start() override {
      events->push_back(trouble ? "start, troubles heard" : "start");
      if (trouble) trouble(MusicTrouble::automationDenied("Fakeplayer", "reading what Fakeplayer plays", ""));
    }
    void stop() override { events->push_back("stop"); }
    void send(MediaCommand) override {}
    void seek(double) override {}
    void refresh() override {}
    void onTrouble(std::function<void(const std::optional<MusicTrouble>&)> t) override { trouble = std::move(t); }
  };
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  // Declared before both managers and therefore destroyed after them, as a backend may still write
  // its stop here while its manager goes.
  std::vector<std::string> events;
  MusicManager fallbackOnly(loop);
  fallbackOnly.log = [](const std::string&) {};
  fallbackOnly.start({.adapter = [](auto, auto) { return std::unique_ptr<MediaBackend>(); },
                      .fallback = [&](auto) { return std::make_unique<Started>(&events); }});
  EXPECT_EQ(events, std::vector<std::string>{"start, troubles heard"});
  // The trouble raised within start() is still there, so the clearing of old troubles has to come
  // before the start and not after it.
  EXPECT_TRUE(fallbackOnly.trouble.peek()) << "the first poll's refusal was lost";

  // The adapter taking over from a fallback: the fallback stops before the adapter starts.
  events.clear();
  MusicManager both(loop);
  both.log = [](const std::string&) {};
  both.start({.adapter = [&](auto, auto) {
                 events.push_back("made");
                 return std::make_unique<Started>(&events);
               },
               .fallback = [&](auto) { return std::make_unique<Started>(&events); }});
  // The adapter was made and started, and the fallback left no event. The plain "start" shows that
  // no trouble callback had been set on the adapter by then.
  EXPECT_EQ(events, (std::vector<std::string>{"made", "start"}));
  EXPECT_FALSE(both.trouble.peek());
}

TEST_F(Manager, SourceRulesHideAndLogOncePerApp) {
  MusicSourceRule rule{MusicSourceFilter::musicAppsOnly, {}, {}};
  // Reads the local rule by reference, so assigning to it below changes the setting without a new
  // hook.
  music.sourceRule = [&] { return rule; };
  // The %s in the title must come out of the log as it went in, which would fail if the title were
  // used as a format.
  music.receive(song("Clip %s", true, "firefox"));
  EXPECT_FALSE(music.hasActiveSession.peek());
  music.receive(song("Clip 2", true, "firefox"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0],
            "Halvo Music: ignoring firefox playing \"\u2039Clip %s\u203A\" (Settings > Music > Which apps count: musicApps)");
  music.receive(song("Song", true, "vlc"));
  EXPECT_TRUE(music.hasActiveSession.peek());
  // Back to the same browser: it is logged again, because the accepted song in between cleared the
  // memory of the last ignored app.
  music.receive(song("Clip 3", true, "firefox"));
  EXPECT_EQ(logged.size(), 2u) << "an accepted app forgets the last ignored one";
  // A rule change applies to the last reading at once.
  rule = {};
  // No new reading is sent. The manager has kept the refused "Clip 3" and judges it again by the
  // new rule.
  music.settingsChanged();
  EXPECT_TRUE(music.hasActiveSession.peek());
  EXPECT_EQ(music.snapshot.peek().title, "Clip 3");
  // No bundle id: never judged.
  rule = {MusicSourceFilter::chosen, {"vlc"}, {}};
  auto anon = song("Anon", true, "");
  // Without an id there is nothing to look up in the rule, so the reading is let in.
  anon.bundleID.reset();
  music.receive(anon);
  EXPECT_TRUE(music.hasActiveSession.peek());
}

TEST_F(Manager, KeepPausedHidesAtTheDeadlineAndPlayingBringsItBack) {
  music.keepPaused = [] { return KeepPaused::thirtySeconds; };
  clock.advance(7s);  // off the 30-second backstop's beat
  // Paused 7 s after the start, so its own deadline falls at 37.05 s, between the checks at 30 and
  // 60 s. What hides it below is therefore its own timer.
  music.receive(song("Song", false));
  EXPECT_TRUE(music.hasActiveSession.peek());
  clock.advance(30s);
  EXPECT_TRUE(music.hasActiveSession.peek());
  clock.advance(60ms);
  EXPECT_FALSE(music.hasActiveSession.peek()) << "hidden at 30.05 s";
  // A repeated paused reading must not begin a new keep time, or a player that reports often would
  // never be hidden.
  music.receive(song("Song", false));
  EXPECT_FALSE(music.hasActiveSession.peek()) << "the same paused track stays hidden";
  music.receive(song("Song", true));
  EXPECT_TRUE(music.hasActiveSession.peek());
  // With this choice there is no deadline: the many 30-second checks within the ten minutes leave
  // the track alone.
  music.keepPaused = [] { return KeepPaused::untilItPlays; };
  music.receive(song("Song", false));
  clock.advance(10min);
  EXPECT_TRUE(music.hasActiveSession.peek());
}

// The user's road: a paused track kept "until it plays", then the setting turned to ten
// seconds. No snapshot follows; the manager's 30-second check from its start hides it at
// its next firing, checking with the current time.
TEST_F(Manager, AKeepTimeShortenedWhileShownHidesAtTheNextCheck) {
  KeepPaused keep = KeepPaused::untilItPlays;
  music.keepPaused = [&keep] { return keep; };
  // The track pauses at 7 s and the setting changes at 9 s. Ten seconds of pause would be up at 17
  // s, but no timer was set under the old choice.
  clock.advance(7s);
  music.receive(song("Song", false));
  clock.advance(2s);
  keep = KeepPaused::tenSeconds;
  struct Step {
    std::chrono::milliseconds at;  // since the manager started
    bool shown;
  };
  // Shown at 20 s although its time is over, shown until the last millisecond before the check,
  // and gone at 30 s with the check itself.
  const Step steps[] = {{20s, true}, {29'999ms, true}, {30s, false}};
  // Where the clock stands now: 7 s and 2 s. Each step then advances by the difference to its own
  // time.
  auto at = 9000ms;
  for (const auto& step : steps) {
    clock.advance(step.at - at);
    at = step.at;
    EXPECT_EQ(music.hasActiveSession.peek(), step.shown) << step.at.count() << " ms";
  }
  // Before its deadline, the check leaves a paused track alone.
  clock.advance(25s);
  // Paused at 55 s under the ten-second setting, so this track has a timer of its own, due at
  // 65.05 s.
  music.receive(song("Other", false));
  clock.advance(5s);
  EXPECT_TRUE(music.hasActiveSession.peek()) << "5 s paused at the 60-s check";
  // Reaches 65.06 s, well before the next check at 90 s.
  clock.advance(5s + 60ms);
  EXPECT_FALSE(music.hasActiveSession.peek()) << "its own deadline, 10.05 s after it paused";
}

TEST_F(Manager, DismissHidesTheTrackUntilAnotherPlays) {
  music.receive(song("Song", true));
  // Hides by the track's key, so the playing state makes no difference until another track comes.
  music.hideUntilNewTrack();
  EXPECT_FALSE(music.hasActiveSession.peek());
  music.receive(song("Song", true));
  EXPECT_FALSE(music.hasActiveSession.peek()) << "hidden even while playing";
  // Another track ends the dismissal even while paused. The dismissed song then shows again at its
  // next reading.
  music.receive(song("Other", false));
  EXPECT_TRUE(music.hasActiveSession.peek());
  music.receive(song("Song", true));
  EXPECT_TRUE(music.hasActiveSession.peek()) << "the key was cleared";
}

// Each admitted song hands its title to the lyrics; one without a title, or the end of
// the session, clears the last song's lyrics.
TEST(ManagerLyrics, EachSongLoadsItsLyricsAndAnUntitledOneClearsTheLast) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<std::string> told;
  LyricsHooks hooks;
  // The hook receives a way to answer as well; it is left unused, since this test looks at the
  // requests alone.
  hooks.load = [&](const std::string& title, const auto&, const auto&, auto) { told.push_back("load " + title); };
  hooks.clear = [&] { told.push_back("clear"); };
  MusicManager music{loop, AlbumServices{}, hooks};
  // Takes an optional title, so a missing title and an empty one can be told apart. Both must
  // clear.
  auto song = [&](std::optional<std::string> title) {
    MediaSnapshot s;
    s.title = std::move(title);
    s.artist = "Artist";
    s.isPlaying = true;
    s.hasSession = true;
    s.bundleID = "player";
    s.duration = 100;
    s.playbackRate = 1;
    s.timestamp = clock.wallNow();
    return s;
  };
  struct Step {
    MediaSnapshot snapshot;
    const char* told;
  };
  // Each clearing step but the last follows a titled song, so there are lyrics to clear. The last
  // reading has no session at all.
  const Step steps[] = {
      {song("First"), "load First"},
      {song(std::string()), "clear"},
      {song("Second"), "load Second"},
      {song(std::nullopt), "clear"},
      {MediaSnapshot{}, "clear"},
  };
  for (const auto& step : steps) {
    // Emptied before each step, so a call left from the step before can't pass for this one's.
    told.clear();
    music.receive(step.snapshot);
    ASSERT_FALSE(told.empty()) << step.told;
    // Looks at the last call, because that one decides what the lyrics end up showing.
    EXPECT_EQ(told.back(), step.told);
  }
}

TEST_F(Manager, ArtworkStaysWithItsTrack) {
  auto s = song("Song", true);
  s.artwork = std::make_shared<ui::ImageBitmap>();
  s.artworkID = "k";
  music.receive(s);
  const auto art = music.artwork.peek();
  EXPECT_TRUE(art);
  // This reading has no cover, yet its title and artist are the same, so the cover already held
  // stays. Without that, a bare update would make the art flicker away.
  music.receive(song("Song", true));
  EXPECT_EQ(music.artwork.peek(), art) << "the same track keeps its cover";
  // A new track without a cover drops the old one at once and does not show a wrong picture.
  music.receive(song("Next", true));
  EXPECT_FALSE(music.artwork.peek());
  music.receive(MediaSnapshot::empty());
  EXPECT_EQ(music.snapshot.peek(), MediaSnapshot::empty());
}

TEST_F(Manager, ElapsedEstimateAndSeek) {
  auto s = song("Song", true);
  // A playing song that reports rate 0 is counted at normal speed: 10 s read 5 s ago gives 15 s.
  s.playbackRate = 0;
  s.timestamp = clock.wallNow() - 5s;
  music.receive(s);
  EXPECT_DOUBLE_EQ(*music.elapsed(clock.wallNow()), 15.0);
  // The same estimate of 15 s is held at the song's end, 12 s.
  s.duration = 12;
  music.receive(s);
  EXPECT_DOUBLE_EQ(*music.elapsed(clock.wallNow()), 12.0);
  // A timestamp 60 s ahead would give 10 - 60 = -50 s, which is held at 0.
  s.timestamp = clock.wallNow() + 60s;
  music.receive(s);
  EXPECT_DOUBLE_EQ(*music.elapsed(clock.wallNow()), 0.0);
  auto paused = song("Song", false);
  // A paused song stands still: the reading is 50 s old and the position is still 10 s, a tenth of
  // the 100 s.
  paused.timestamp = clock.wallNow() - 50s;
  music.receive(paused);
  EXPECT_DOUBLE_EQ(*music.elapsed(clock.wallNow()), 10.0);
  EXPECT_DOUBLE_EQ(*music.progress(), 0.1);

  // Targets are brought into the song before they reach the backend: -3 becomes 0 and 1000 becomes
  // 100.
  music.seek(-3);
  music.seek(83.25);
  music.seek(1000);
  EXPECT_EQ(backend->seeks, (std::vector<double>{0, 83.25, 100}));
  // The manager's own snapshot moves with the seek and does not wait for the player's next
  // reading.
  EXPECT_DOUBLE_EQ(*music.snapshot.peek().elapsed, 100);
  auto unknown = song("Live", true);
  // Without a duration there is no end to hold the target to, so nothing is sent and the count
  // stays at three.
  unknown.duration.reset();
  music.receive(unknown);
  music.seek(5);
  EXPECT_EQ(backend->seeks.size(), 3u) << "no duration: no seek";
}

TEST_F(Manager, VolumeWritesAreDebouncedAndFailuresBecomeNotices) {
  music.setVolume(1.4);
  EXPECT_DOUBLE_EQ(music.volume.peek(), 1.0);
  // Each call puts the write off again, while the shown level follows at once. Of the six levels
  // set so far, the last alone reaches the output.
  for (double v : {0.1, 0.2, 0.3, 0.4, 0.555}) music.setVolume(v);
  // The wait is 80 ms from the last call: nothing at 79 ms, one write at 81 ms.
  clock.advance(79ms);
  EXPECT_TRUE(writes.empty());
  clock.advance(2ms);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_DOUBLE_EQ(writes[0], 0.56) << "a whole percent, halves away from zero";
  writeOK = false;
  music.setVolume(0.2);
  // Past the 80 ms, so the write has been made. Its refusal is posted to the loop and heard in the
  // turn below.
  clock.advance(100ms);
  loop.runUntilIdle();  // the server's answer
  ASSERT_TRUE(music.notice.peek());
  EXPECT_EQ(music.notice.peek()->id, 1);
  EXPECT_EQ(music.notice.peek()->trouble.message(), "Couldn't change the volume.");
  // Compares the beginning alone, as the reason in brackets is the system's own wording.
  EXPECT_EQ(logged.back().rfind("Halvo music: setting the volume failed (", 0), 0u);
  // A level set just before the manager stops is still written.
  writeOK = true;
  music.setVolume(0.3);
  // Stopped while the 0.3 is still waiting for its 80 ms.
  music.stop();
  clock.advance(100ms);
  EXPECT_DOUBLE_EQ(writes.back(), 0.3) << "the last level set before the quit was lost";
}

TEST_F(Manager, OutputSwitchesAndTroubles) {
  // The server answers later: nothing is said or changed before its answer is in.
  std::vector<std::function<void()>> answers;
  music.outputs.select = [&](std::uint32_t id, std::function<void(int)> done) {
    // Id 7 is taken with 0, the answer for success; any other id is refused with -25.
    answers.push_back([id, done = std::move(done)] { done(id == 7 ? 0 : -25); });
  };
  // Moves the waiting answers out before running them, so a switch started by an answer waits for
  // the next round and does not change the list being walked.
  auto answer = [&] {
    auto now = std::move(answers);
    answers.clear();
    for (auto& a : now) a();
  };
  std::vector<bool> switched;
  auto heard = [&](bool ok) { switched.push_back(ok); };
  music.switchOutput(7, "Speakers", heard);
  EXPECT_EQ(music.outputsChanged.peek(), 0) << "changed before the server said so";
  answer();
  EXPECT_EQ(music.outputsChanged.peek(), 1);
  EXPECT_FALSE(music.notice.peek());
  music.switchOutput(9, "HDMI", heard);
  EXPECT_FALSE(music.notice.peek()) << "refused before the server said so";
  answer();
  ASSERT_TRUE(music.notice.peek());
  EXPECT_EQ(music.notice.peek()->trouble, MusicTrouble::outputSwitch("HDMI", -25));
  // The same refusal without a listener, so switched keeps its two entries. The notice's id has to
  // grow, or a view could not tell the second failure from the first.
  music.switchOutput(9, "HDMI");
  answer();
  EXPECT_EQ(music.notice.peek()->id, 2) << "an equal trouble is a new notice";
  EXPECT_EQ(switched, (std::vector<bool>{true, false}));
  EXPECT_EQ(music.outputsChanged.peek(), 1) << "a refusal changes nothing";
  const auto n = logged.size();
  const auto t = MusicTrouble::automationDenied("Music", "reading", "off");
  // Setting an equal trouble twice logs one line; a poll that fails again and again would
  // otherwise fill the log.
  music.setTrouble(t);
  music.setTrouble(t);
  EXPECT_EQ(logged.size(), n + 1) << "a standing trouble is logged when it changes";
  music.setTrouble(std::nullopt);
  EXPECT_EQ(logged.size(), n + 1) << "clearing is not logged";
}

// The sound server's change notices as a test announces them, and how many listen.
struct AnnouncedVolumeChanges {
  platform::Signal<> notices;
  // The first counts each subscription ever made, the second those still open. Together they tell
  // a listener that was kept from one that was dropped and made again.
  int listens = 0, listening = 0;
  std::function<platform::Subscription(std::function<void()>)> seam() {
    // Hands out a subscription that keeps the count right when it ends. Its ending refers to this
    // object, so the manager must stop listening before the object goes out of scope.
    return [this](std::function<void()> changed) {
      ++listens;
      ++listening;
      // Shared, so the closure that ends it can be copied while there is still one inner
      // subscription.
      auto inner = std::make_shared<platform::Subscription>(notices.connect(std::move(changed)));
      return platform::Subscription([this, inner] {
        --listening;
        inner->reset();
      });
    };
  }
  void change() { notices.emit(); }
};

// The watch follows the level through the server's change notices: a change made elsewhere
// shows as soon as it is announced, and nothing is read between notices.
TEST_F(Manager, TheWatchFollowsTheLevelThroughTheChangeNoticesUntilItStops) {
  AnnouncedVolumeChanges notices;
  music.volumeChanges = notices.seam();
  int refreshed = 0;
  std::vector<std::function<void(std::optional<SystemVolume::Reading>)>> answers;
  // Keeps each answer for the test to give, so other things can happen between asking and hearing.
  music.systemVolume.readLater = [&](std::function<void(std::optional<SystemVolume::Reading>)> done) {
    ++refreshed;
    answers.push_back(std::move(done));
  };
  level.level = 0.4;
  music.startVolumeWatch();
  // A second start while the watch runs must not add a listener, or each notice would be read
  // twice.
  music.startVolumeWatch();
  EXPECT_DOUBLE_EQ(music.volume.peek(), 0.4) << "read as the watch starts";
  EXPECT_EQ(notices.listens, 1) << "one listener however often it is started";
  clock.advance(10s);
  // Ten quiet seconds without a read: the level is asked for after a notice and not by a timer.
  EXPECT_EQ(refreshed, 0) << "nothing polls";
  notices.change();
  ASSERT_EQ(answers.size(), 1u);
  answers.back()(SystemVolume::Reading{0.8, false});
  EXPECT_DOUBLE_EQ(music.volume.peek(), 0.8) << "the announced change reaches the manager";

  // The write is still waiting when the server reports 0.8. Taking that in would throw the control
  // back under the user's hand, so the 0.2 stays.
  music.setVolume(0.2);
  notices.change();
  answers.back()(SystemVolume::Reading{0.8, false});
  EXPECT_DOUBLE_EQ(music.volume.peek(), 0.2) << "a write on its way is not undone by the old level";
  clock.advance(100ms);
  EXPECT_EQ(writes, (std::vector<double>{0.2}));
  notices.change();
  // Some servers allow more than full volume. 1.7 is held at 1.0, the top of the manager's range.
  answers.back()(SystemVolume::Reading{1.7, false});
  EXPECT_DOUBLE_EQ(music.volume.peek(), 1.0) << "boosted levels read as full";
  notices.change();
  answers.back()(std::nullopt);
  EXPECT_DOUBLE_EQ(music.volume.peek(), 1.0) << "an unreadable level leaves the last one";

  notices.change();  // asked just before the watch stopped
  music.stopVolumeWatch();
  EXPECT_EQ(notices.listening, 0) << "the listener goes with the watch";
  // The read was asked for while the watch ran and is answered after it stopped, so the answer
  // itself has to check whether it is still wanted.
  answers.back()(SystemVolume::Reading{0.1, false});
  EXPECT_DOUBLE_EQ(music.volume.peek(), 1.0) << "an answer after the stop is dropped";
  const int asked = refreshed;
  notices.change();
  EXPECT_EQ(refreshed, asked) << "a notice after the stop reads nothing";
  music.startVolumeWatch();
  EXPECT_EQ(notices.listens, 2) << "the next start listens again";
  // Also ends the listener before the local notices object is destroyed.
  music.stop();
  EXPECT_EQ(notices.listening, 0) << "stopping the music ends the listener";
}

// Without the server's notices the level is still read each time the watch starts.
TEST_F(Manager, WithoutChangeNoticesTheLevelIsReadAsTheWatchStarts) {
  level.level = 0.7;
  music.startVolumeWatch();
  EXPECT_DOUBLE_EQ(music.volume.peek(), 0.7);
  // Stopped before the level changes, so 0.6 can be seen only if the next start reads again.
  music.stopVolumeWatch();
  level.level = 0.6;
  music.startVolumeWatch();
  EXPECT_DOUBLE_EQ(music.volume.peek(), 0.6);
  // The next timer is the keep-paused check, so the watch has added none of its own.
  EXPECT_EQ(loop.nextTimerDeadline(), nextKeepCheck()) << "no timer stands in for the notices";
}

// The output list is read as the watch starts and again, off the loop, after each change the
// server announces; no change, no read, and a dropped watch listens no more.
TEST(SoundOutputWatchTest, ReadsAtStartAndAfterEachAnnouncedChange) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  // Work for the background, run when the test says so. That makes the two hand-overs visible:
  // from the notice to the background, and from there back to the loop.
  struct Queue : platform::Executor {
    std::vector<std::function<void()>> work;
    void post(std::function<void()> w) override { work.push_back(std::move(w)); }
    void run() {
      // The list is taken out first, so work posted during the run waits for the next one.
      auto now = std::move(work);
      work.clear();
      for (auto& w : now) w();
    }
  } background;
  // What the server would answer now. The watch sees a change here once it reads again.
  std::vector<SoundDevice> server{{1, "Built-in Audio"}};
  int reads = 0;
  platform::Signal<> announced;
  // Given the reading, the listening, the executor to read on and the loop to take results on. The
  // first read happens within this call, before any background work has run.
  auto watch = SoundOutputWatch::start([&] { ++reads; return server; },
                                       [&](std::function<void()> changed) { return announced.connect(std::move(changed)); },
                                       background, loop);
  EXPECT_EQ(watch->devices(), server) << "filled as it starts";
  clock.advance(5s);
  loop.runUntilIdle();
  EXPECT_EQ(reads, 1) << "nothing polls";
  server.push_back({7, "USB Headset"});
  announced.emit();
  // The notice has merely queued a read. The read itself comes with run(), and the new list is
  // taken in by the loop turn after that, so the old list is still shown in between.
  EXPECT_EQ(reads, 1) << "read off the loop";
  background.run();
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(watch->devices().size(), 1u) << "the new list is taken on the loop";
  loop.runUntilIdle();
  EXPECT_EQ(watch->devices(), server);
  server.erase(server.begin());
  announced.emit();
  background.run();
  loop.runUntilIdle();
  EXPECT_EQ(watch->devices(), (std::vector<SoundDevice>{{7, "USB Headset"}})) << "an unplugged output leaves";
  // The read is queued while the watch lives and run after it is gone. The count stays at three:
  // the start, the headset coming and the built-in output leaving.
  announced.emit();
  watch.reset();
  background.run();
  loop.runUntilIdle();
  EXPECT_EQ(reads, 3) << "a read waiting for a dropped watch does not run";
  announced.emit();
  EXPECT_TRUE(background.work.empty()) << "a dropped watch listens no more";
}

// Sink ids start at 0: the first sink is named like any other, and a default output that
// could not be read names none.
TEST(SoundOutputsTest, TheCurrentNameIsTheDefaultSinksAndNoneWhenItIsUnread) {
  // Id 9 is in no device of the list, as when the default output has just gone, so it has no name
  // either.
  struct Case {
    std::optional<std::uint32_t> current;
    std::optional<std::string> name;
  } cases[] = {{0u, "Built-in Audio"}, {7u, "USB Headset"}, {9u, std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    SoundOutputs outputs;
    outputs.devices = [] { return std::vector<SoundDevice>{{0, "Built-in Audio"}, {7, "USB Headset"}}; };
    outputs.current = [&c] { return c.current; };
    EXPECT_EQ(outputs.currentName(), c.name) << (c.current ? std::to_string(*c.current) : "unread");
  }
  EXPECT_EQ(SoundOutputs{}.currentName(), std::nullopt) << "nothing wired: no output";
}

TEST_F(Manager, PlayersAreListedOnceAndAFailedStartIsANotice) {
  int asked = 0;
  music.findLaunchablePlayers = [&] {
    ++asked;
    return std::vector<LaunchablePlayer>{{"spotify", "Spotify", nullptr, "/apps/spotify.desktop"}};
  };
  // Empty means that the player opened; a text is the reason why it did not.
  std::optional<std::string> failure;
  std::vector<std::string> opened;
  music.openPlayer = [&](const LaunchablePlayer& p) {
    opened.push_back(p.url);
    return failure;
  };
  ASSERT_EQ(music.launchablePlayers().size(), 1u);
  (void)music.launchablePlayers();
  // Asked once for two calls, so the found list is kept by the manager.
  EXPECT_EQ(asked, 1);
  music.launch(music.launchablePlayers()[0]);
  EXPECT_FALSE(music.notice.peek());
  failure = "no such program";
  // The launch is tried again with the same entry, and this time the reason goes to the log while
  // the notice names the player alone.
  music.launch(music.launchablePlayers()[0]);
  ASSERT_TRUE(music.notice.peek());
  EXPECT_EQ(music.notice.peek()->trouble.message(), "Couldn't open Spotify.");
  EXPECT_EQ(logged.back(), "Halvo music: opening Spotify failed (no such program)");
  EXPECT_EQ(opened, (std::vector<std::string>{"/apps/spotify.desktop", "/apps/spotify.desktop"}));

  auto icon = std::make_shared<ui::ImageBitmap>();
  std::vector<std::string> iconsAsked;
  music.appIcon = [&](const std::string& id) {
    iconsAsked.push_back(id);
    return Artwork(icon);
  };
  music.receive(song("A", true, "vlc"));
  // Another song from the same app does not ask for the icon again.
  music.receive(song("B", true, "vlc"));
  EXPECT_EQ(music.sourceAppIcon.peek(), icon);
  EXPECT_EQ(iconsAsked, (std::vector<std::string>{"vlc"})) << "asked when the source changes";
  // The icon goes with the session, as it belongs to the source and not to the song.
  music.receive(MediaSnapshot::empty());
  EXPECT_FALSE(music.sourceAppIcon.peek());
}

// A session's first colour is worn at once; later colours and the way back to white glide on
// the tint's spring (a stiffer one with reduced motion); a new session starts at once again.
TEST_F(Manager, TheFirstColourOfASessionIsWornAtOnceLaterOnesGlide) {
  // Holds the answer to the latest tint request, so the test decides when a colour arrives.
  std::function<void(std::optional<Tint>)> answer;
  MusicManager m{loop, {.tint = [&](Artwork, auto done) { answer = done; }, .wash = {}}};
  bool reduce = false;
  m.reducesMotion = [&] { return reduce; };
  struct Seen {
    bool animated = false, disabled = false;
    std::optional<ui::Animation> animation;
  };
  // How the next change of the tint was made.
  auto next = [&m](std::function<void()> change) {
    Seen seen;
    auto watch = platform::track([&] { (void)m.albumTint.get(); }, [&] {
      if (const auto* t = ui::currentTransaction()) seen = {bool(t->animation), t->disablesAnimations, t->animation};
    });
    change();
    return seen;
  };
  // A new title with a new image object, so the manager asks for a tint each time.
  auto cover = [this, &m](std::string title) {
    auto s = song(std::move(title), true);
    s.artwork = std::make_shared<ui::ImageBitmap>();
    m.receive(s);
  };
  // The glide expected normally and the one with reduced motion.
  const auto spring = ui::Animation::spring(0.72, 0.92), reduced = ui::Animation::spring(0.16, 1.0);
  cover("A");
  auto first = next([&] { answer(Tint::of(PaletteColor{1, 0, 0, 1})); });
  EXPECT_TRUE(first.disabled) << "the first colour shows at once";
  cover("B");
  EXPECT_EQ(next([&] { answer(Tint::of(PaletteColor{0, 0, 1, 1})); }).animation, spring);
  reduce = true;
  cover("C");
  // No colour for this cover: the accent goes back to white, and that change glides as well.
  EXPECT_EQ(next([&] { answer(std::nullopt); }).animation, reduced) << "back to white glides too";
  reduce = false;
  EXPECT_EQ(m.albumAccentColor.peek(), (PaletteColor{1, 1, 1, 1}));
  // Ends the session, which makes the next colour a first one again.
  m.receive(MediaSnapshot::empty());
  cover("D");
  EXPECT_TRUE(next([&] { answer(Tint::of(PaletteColor{0, 1, 0, 1})); }).disabled) << "a new session's first colour";
}

TEST_F(Manager, TintAnswersForAnOldCoverAreDropped) {
  // Keeps all requests, so the older one can be answered after the newer one was made.
  std::vector<std::function<void(std::optional<Tint>)>> asks;
  MusicManager m{loop, {.tint = [&](Artwork, auto done) { asks.push_back(done); }, .wash = {}}};
  auto s = song("A", true);
  s.artwork = std::make_shared<ui::ImageBitmap>();
  m.receive(s);
  auto s2 = song("B", true);
  s2.artwork = std::make_shared<ui::ImageBitmap>();
  m.receive(s2);
  ASSERT_EQ(asks.size(), 2u);
  // "B" is already shown. Taking this answer would colour it with the tint of "A".
  asks[0](Tint::of(PaletteColor{1, 0, 0, 1}));
  EXPECT_FALSE(m.albumTint.peek()) << "late answer for the first cover";
  asks[1](Tint::of(PaletteColor{0, 0, 1, 1}));
  ASSERT_TRUE(m.albumTint.peek());
  EXPECT_EQ(m.albumAccentColor.peek(), m.albumTint.peek()->value);
}

}  // namespace

TEST_F(Manager, TheLevelIsFollowedOnlyWhileAViewThatShowsItHoldsAFollow) {
  AnnouncedVolumeChanges notices;
  music.volumeChanges = notices.seam();
  int reads = 0;
  // Replaced after the fixture's start, so the read made there is not in the count.
  music.systemVolume.read = [&] {
    ++reads;
    return std::optional(level);
  };
  clock.advance(5s);
  notices.change();
  EXPECT_EQ(reads, 0) << "nothing shows the level: nothing reads it";
  EXPECT_EQ(notices.listens, 0) << "and nothing listens";
  // Each view keeps what it is given for as long as it shows the level. The first one starts the
  // watch and the last one to go ends it; the second causes neither a read nor a listener.
  auto tile = music.followVolume();
  auto page = music.followVolume();
  EXPECT_EQ(reads, 1) << "the first view reads it at once";
  EXPECT_EQ(notices.listens, 1);
  level.level = 0.6;
  // No later reading is set up here, so the notice brings the new level in through the plain read,
  // before change() returns.
  notices.change();
  EXPECT_DOUBLE_EQ(music.volume.peek(), 0.6);
  // One of the two is gone and the watch has to go on for the other.
  tile.reset();
  level.level = 0.4;
  notices.change();
  EXPECT_DOUBLE_EQ(music.volume.peek(), 0.4) << "another view still shows it";
  page.reset();
  EXPECT_EQ(notices.listening, 0) << "the last view gone, nothing listens";
  // The one timer left is the manager's keep-paused check.
  EXPECT_EQ(loop.nextTimerDeadline(), nextKeepCheck()) << "and no timer is left for it";
}
