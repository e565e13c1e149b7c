// The up-next list: the window read around the playing track, the answer into rows, the
// states of refresh and play with a scripted source, and the MPRIS track list of a
// player on a private bus (its rows, the playing one, and GoTo playing a row).
#include <gtest/gtest.h>

#include "music/MprisQueue.hpp"
#include "music/QueueManager.hpp"
#include "music/tests/FakeMprisPlayer.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using State = QueueManager::State;

namespace {

TEST(QueueWindow, ReadsAtMost120TracksFromTenBeforeThePlayingOne) {
  struct Case {
    // Places count from 1 and both ends belong to the window. With 495 of 500 playing, ten before
    // would be 485, but a full 120 must end at 500, so the window starts at 500 - 119 = 381.
    int total, current, first, last;
  } cases[] = {
      {500, 250, 240, 359},  // ten before the playing one
      {500, 495, 381, 500},  // near the end: moved back to still hold 120
      {500, 0, 1, 120},      // nothing plays
      {500, 5, 1, 120},      // never before the first
      {100, 50, 1, 100},     // a short list whole
      {120, 119, 1, 120},
      {0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    // An empty list gives 1 to 0: a last below the first means there is nothing to read.
    const auto [first, last] = queueWindow(c.total, c.current);
    EXPECT_EQ(first, c.first) << c.total << " tracks, playing " << c.current;
    EXPECT_EQ(last, c.last) << c.total << " tracks, playing " << c.current;
  }
}

// Leaves kind at its default, which counts as a successful read. Tests that want a failure with
// tracks in it change kind afterwards.
QueueOutcome answer(int start, int current, std::vector<QueueTrack> tracks, std::optional<std::string> playlist = {}) {
  QueueOutcome o;
  o.start = start;
  o.current = current;
  o.tracks = std::move(tracks);
  o.playlist = std::move(playlist);
  return o;
}

TEST(QueueParse, RowsTakeTheirPlaceInTheListAndBadDurationsDrop) {
  // The first row takes the place given as start and the others count on from it, so the fourth is
  // 243. Missing, zero and NaN durations are all to end as none, and only 187.4 is kept.
  auto s = QueueManager::parse(answer(240, 250,
                                      {{"/t/240", "A", "X", 187.4},
                                       {"/t/241", "", "", std::nullopt},
                                       {"/t/242", "C", "Z", 0.0},
                                       {"/t/243", "D", "Z", std::numeric_limits<double>::quiet_NaN()}},
                                      ""));
  // Stops here on failure, as the lines below read through the optional.
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, State::Kind::loaded);
  EXPECT_EQ(s->playlist, std::nullopt) << "an empty name is no playlist";
  EXPECT_EQ(s->currentPosition, 250);
  ASSERT_EQ(s->items.size(), 4u);
  EXPECT_EQ(s->items[0].position, 240);
  EXPECT_EQ(s->items[3].position, 243);
  EXPECT_EQ(s->items[0].duration, 187.4);
  EXPECT_EQ(s->items[2].duration, std::nullopt);
  EXPECT_EQ(s->items[3].duration, std::nullopt);
  // A track without title or artist keeps its id, which is what a play is sent with.
  EXPECT_EQ(s->items[1].trackID, "/t/241");

  // A successful answer without tracks gives no state at all, not a loaded list of nothing.
  EXPECT_FALSE(QueueManager::parse(answer(1, 0, {})));
  // The reverse: the tracks are there but the read failed, so they aren't trusted.
  auto failedRead = answer(1, 1, {{"/t/1", "A", "X", 1.0}});
  failedRead.kind = QueueOutcome::Kind::timedOut;
  EXPECT_FALSE(QueueManager::parse(failedRead));
  // A current of 0 stands for nothing playing and becomes an empty position, while the rows still
  // load.
  auto none = QueueManager::parse(answer(1, 0, {{"/t/1", "A", "X", 1.0}}, "Mix"));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->currentPosition, std::nullopt);
  EXPECT_EQ(none->playlist, "Mix");
}

TEST(QueueCaption, CountsAndNamesThePlaylist) {
  EXPECT_EQ(queueCaption(std::nullopt, 1), "1 track");
  // A name of blanks counts as no playlist, so the caption is the count alone.
  EXPECT_EQ(queueCaption(std::string("  \n"), 1), "1 track");
  EXPECT_EQ(queueCaption(std::string(" Road trip "), 0), "Playing from Road trip \u00B7 0 tracks");
  EXPECT_EQ(queueCaption(std::nullopt, 12), "12 tracks");
  // No-break space, ideographic space and line separator are blanks too, though a trim of ASCII
  // spaces would leave them in. The next line has them around a real name.
  EXPECT_EQ(queueCaption(std::string("\u00a0\u3000\u2028"), 1), "1 track");
  EXPECT_EQ(queueCaption(std::string("\u3000Road trip\u2028"), 2), "Playing from Road trip \u00B7 2 tracks");
}

// A source whose answers the test gives when it likes.
struct ScriptedSource : QueueSource {
  // The callbacks are kept and not called, so a request stays open until the test calls its entry.
  // That lets a test put a refresh between a play and its answer.
  std::vector<std::function<void(QueueOutcome)>> reads, plays;
  std::vector<std::string> played;
  void read(const std::string&, std::function<void(QueueOutcome)> done) override { reads.push_back(std::move(done)); }
  void play(const std::string&, const std::string& trackID, std::function<void(QueueOutcome)> done) override {
    played.push_back(trackID);
    plays.push_back(std::move(done));
  }
};

struct QueueStates : ::testing::Test {
  // Declared before the queue, which is built from it. The test keeps its own share so that it can
  // reach the stored callbacks.
  std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
  QueueManager queue{source};
  std::vector<std::string> logged;
  void SetUp() override {
    queue.log = [this](const std::string& l) { logged.push_back(l); };
    // Turns the id vlc into the name that stands in the log lines.
    queue.appName = [](const std::string&) { return std::string("VLC"); };
  }
  static QueueOutcome failure(QueueOutcome::Kind k) {
    QueueOutcome o;
    o.kind = k;
    o.message = "no reply";
    return o;
  }
  // Leaves a list with places 9, 10 and 11 and the mark on 10. The third id is /t/12, not /t/11,
  // so mixing up a row's place with its track id shows in the tests.
  void load() {
    queue.refresh(std::string("vlc"));
    source->reads.back()(answer(9, 10, {{"/t/9", "I", "", 1.0}, {"/t/10", "J", "", 1.0}, {"/t/12", "L", "", 1.0}}));
  }
};

TEST_F(QueueStates, OneReadAtATimeAndALoadedListStaysWhileItIsReadAgain) {
  queue.refresh(std::string("vlc"));
  // The same player is asked for again while its read is open, which must not start a second one.
  queue.refresh(std::string("vlc"));
  EXPECT_EQ(source->reads.size(), 1u);
  EXPECT_EQ(queue.state.peek().kind, State::Kind::loading);
  EXPECT_TRUE(queue.fetching());
  source->reads[0](answer(1, 1, {{"/t/1", "A", "X", 2.0}}));
  EXPECT_FALSE(queue.fetching());
  EXPECT_EQ(queue.state.peek().kind, State::Kind::loaded);
  queue.refresh(std::string("vlc"));
  EXPECT_EQ(queue.state.peek().kind, State::Kind::loaded) << "the list stays on screen";
  // The list stays, and the failure goes into trouble beside it. A timeout counts as noAnswer.
  source->reads[1](failure(QueueOutcome::Kind::timedOut));
  EXPECT_EQ(queue.state.peek().kind, State::Kind::loaded) << "a failed read keeps it";
  ASSERT_TRUE(queue.trouble.peek());
  EXPECT_EQ(queue.trouble.peek()->kind, MusicTrouble::Kind::noAnswer);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Halvo music: reading VLC's queue failed (no reply)");
  // The same failure again: it is still the trouble known from the last read, so the log doesn't
  // grow.
  queue.refresh(std::string("vlc"));
  source->reads.back()(failure(QueueOutcome::Kind::timedOut));
  EXPECT_EQ(logged.size(), 1u) << "the same trouble is logged once";
  queue.refresh(std::string("vlc"));
  source->reads.back()(answer(1, 1, {{"/t/1", "A", "X", 2.0}}));
  // A read that works clears the trouble.
  EXPECT_FALSE(queue.trouble.peek());
  // The two ways a read brings no list: the player says it has none, or it answers well with no
  // tracks.
  for (auto empty : {failure(QueueOutcome::Kind::noQueue), answer(1, 0, {})}) {
    queue.refresh(std::string("vlc"));
    source->reads.back()(empty);
    EXPECT_EQ(queue.state.peek().kind, State::Kind::loaded) << "a read that brings no list keeps it";
  }
}

TEST_F(QueueStates, FailuresAndPlayersWithoutAListGiveUnavailable) {
  struct Case {
    QueueOutcome::Kind kind;
    // A player without a list or not running is no trouble, just nothing to show. The three
    // failures below give the same unavailable state but say why.
    std::optional<MusicTrouble::Kind> trouble;
  } cases[] = {
      {QueueOutcome::Kind::noQueue, std::nullopt},
      {QueueOutcome::Kind::notRunning, std::nullopt},
      {QueueOutcome::Kind::notAuthorized, MusicTrouble::Kind::automationDenied},
      {QueueOutcome::Kind::couldNotRun, MusicTrouble::Kind::noAnswer},
      {QueueOutcome::Kind::other, MusicTrouble::Kind::noAnswer},
  };
  for (const auto& c : cases) {
    // A new manager for each case, as a loaded list or a trouble left by the one before would
    // change the result. They share the source, so the newest read is the last in its list.
    QueueManager q{source};
    q.log = [](const std::string&) {};
    q.refresh(std::string("vlc"));
    source->reads.back()(failure(c.kind));
    EXPECT_EQ(q.state.peek().kind, State::Kind::unavailable);
    EXPECT_EQ(q.trouble.peek() ? std::optional(q.trouble.peek()->kind) : std::nullopt, c.trouble);
  }
  queue.refresh(std::nullopt);
  EXPECT_EQ(queue.state.peek().kind, State::Kind::unavailable) << "no player";
  QueueManager sourceless;
  sourceless.refresh(std::string("vlc"));
  EXPECT_EQ(sourceless.state.peek().kind, State::Kind::unavailable);
}

TEST_F(QueueStates, ARefusedPlayPutsTheMarkBackUnlessARefreshMovedIt) {
  load();
  // The outer optional tells whether the callback ran at all, the inner one whether it brought a
  // trouble. One level couldn't tell a success from a callback that was never called.
  std::optional<std::optional<MusicTrouble>> got;
  queue.play(queue.state.peek().items[2], [&](std::optional<MusicTrouble> t) { got = t; });
  EXPECT_EQ(queue.state.peek().currentPosition, 11) << "marked before the player answers";
  EXPECT_EQ(source->played.back(), "/t/12");
  source->plays.back()(failure(QueueOutcome::Kind::notAuthorized));
  EXPECT_EQ(queue.state.peek().currentPosition, 10);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->kind, MusicTrouble::Kind::automationDenied);
  // Names the row by its place, 11, and not by the 12 in its id.
  EXPECT_EQ((*got)->doing, "playing track 11 of the queue");
  EXPECT_TRUE(logged.empty()) << "the caller logs a refused play";
  // This field is for reading the list; a refused play reaches the caller through the callback.
  EXPECT_FALSE(queue.trouble.peek());

  // A refresh that moved the mark in the meantime wins.
  queue.play(queue.state.peek().items[0], [](auto) {});
  queue.refresh(std::string("vlc"));
  source->reads.back()(answer(9, 11, {{"/t/9", "I", "", 1.0}, {"/t/10", "J", "", 1.0}, {"/t/12", "L", "", 1.0}}));
  source->plays.back()(failure(QueueOutcome::Kind::timedOut));
  EXPECT_EQ(queue.state.peek().currentPosition, 11);

  got.reset();
  queue.play(queue.state.peek().items[1], [&](std::optional<MusicTrouble> t) { got = t; });
  // A default outcome is a success, so the mark stays on 10 and the callback gets an empty
  // trouble.
  source->plays.back()(QueueOutcome{});
  EXPECT_EQ(queue.state.peek().currentPosition, 10);
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
}

TEST_F(QueueStates, AnotherPlayersListIsNotShown) {
  load();
  // A loaded list stays on screen for a new read of the same player, but for another player it
  // gives way to loading at once.
  queue.refresh(std::string("spotify"));
  EXPECT_EQ(queue.state.peek().kind, State::Kind::loading);
}

// A player that takes over while the last one's list is read is read itself once that
// read ends, rather than left loading until its next change.
TEST_F(QueueStates, APlayerChangedDuringAReadIsReadWhenItEnds) {
  queue.refresh(std::string("vlc"));
  // The second player asks while the first one's read is open. No new read may start yet, but the
  // request has to be remembered.
  queue.refresh(std::string("spotify"));
  ASSERT_EQ(source->reads.size(), 1u) << "one read at a time";
  source->reads[0](answer(1, 1, {{"/t/1", "A", "X", 2.0}}));
  ASSERT_EQ(source->reads.size(), 2u) << "the new player was not read";
  EXPECT_EQ(queue.state.peek().kind, State::Kind::loading) << "the old player's list is not shown";
  source->reads[1](answer(1, 1, {{"/t/7", "G", "Y", 2.0}}));
  EXPECT_EQ(queue.state.peek().kind, State::Kind::loaded);
}

struct QueueOnBus : ::testing::Test {
  // Members are destroyed in reverse order, so both connections go before the loop they run on,
  // and the bus goes last.
  platform::testing::PrivateBusDaemon daemon;
  platform::RunLoop loop;
  std::unique_ptr<platform::DBus> ours;
  std::unique_ptr<halvo::testing::FakeMprisPlayer> player;
  void SetUp() override {
    // Where no private bus can be started, why() holds the reason and the tests are skipped, not
    // failed.
    if (!daemon.why().empty()) GTEST_SKIP() << daemon.why();
    auto b = platform::DBus::connectAddress(loop, daemon.address());
    ASSERT_TRUE(b.has_value());
    ours = std::move(*b);
    // The player gets a connection of its own, so the calls between it and the code under test
    // really cross the bus.
    auto pb = platform::DBus::connectAddress(loop, daemon.address());
    ASSERT_TRUE(pb.has_value());
    player = std::make_unique<halvo::testing::FakeMprisPlayer>(std::move(*pb), "fakeplayer", "fakeplayer");
    // The player must own its name before a test looks for it, or the reader would find no player.
    // The wait gives up after 5 s.
    ASSERT_TRUE(loop.runUntil([&] { return player->named(); }, 5s));
  }
  static std::vector<halvo::testing::FakeMprisPlayer::Track> tracks(int n) {
    std::vector<halvo::testing::FakeMprisPlayer::Track> out;
    // Lengths are in microseconds and grow with the number: track 130 lasts 1,000,000 x 230, so
    // 230 s. The path ends in the track's place, which makes a GoTo easy to check.
    for (int i = 1; i <= n; ++i)
      out.push_back({"Song " + std::to_string(i), "Artist", "Album", 1'000'000LL * (100 + i), "",
                     "/org/halvo/track/" + std::to_string(i)});
    return out;
  }
};

TEST_F(QueueOnBus, TheTrackListIsReadAroundThePlayingTrackAndGoToPlaysARow) {
  // The index 64 counts from 0, so the playing track is the 65th. Ten before it would be 55, but
  // the window is moved back to hold 120 of the 130 tracks and runs from 11 to 130.
  player->setTrackList(tracks(130), 64, "Evening");
  auto source = std::make_shared<MprisQueueSource>(*ours, loop);
  QueueManager queue{source};
  queue.refresh(std::string("fakeplayer"));
  // The answers come over the bus, so the loop has to run until the read ends before the state is
  // looked at.
  ASSERT_TRUE(loop.runUntil([&] { return !queue.fetching(); }, 5s));
  const auto s = queue.state.peek();
  ASSERT_EQ(s.kind, State::Kind::loaded);
  EXPECT_EQ(s.playlist, "Evening");
  EXPECT_EQ(s.currentPosition, 65);
  ASSERT_EQ(s.items.size(), 120u);
  EXPECT_EQ(s.items.front().position, 11);
  EXPECT_EQ(s.items.front().title, "Song 11");
  EXPECT_EQ(s.items.back().position, 130);
  EXPECT_EQ(s.items.back().artist, "Artist");
  EXPECT_EQ(s.items.back().duration, 230.0);
  // Picks the GoTo calls out of all the calls the player has received, reading the track list
  // included.
  const auto goTos = [&] {
    int n = 0;
    for (const auto& c : player->calls()) n += c.member == "GoTo";
    return n;
  };
  auto row = s.items[1];  // track 12
  bool done = false;
  std::optional<MusicTrouble> trouble;
  queue.play(row, [&](std::optional<MusicTrouble> t) {
    trouble = t;
    done = true;
  });
  ASSERT_TRUE(loop.runUntil([&] { return done; }, 5s));
  EXPECT_FALSE(trouble);
  ASSERT_EQ(goTos(), 1);
  // The row is played by its track's object path, taken from the item, not by its place.
  EXPECT_EQ(player->last("GoTo")->args[0].text(), "/org/halvo/track/12");
  EXPECT_EQ(queue.state.peek().currentPosition, 12);

  // From here the player refuses with the bus's access error, which is to come out as
  // automationDenied and not as a plain missing answer.
  player->refuseGoTo("org.freedesktop.DBus.Error.AccessDenied");
  done = false;
  // The copy of the state was taken before the first play, but its rows are still good: this is
  // track 13. The mark must go back to 12, the row that did play, and not to the 65 in the copy.
  queue.play(s.items[2], [&](std::optional<MusicTrouble> t) {
    trouble = t;
    done = true;
  });
  ASSERT_TRUE(loop.runUntil([&] { return done; }, 5s));
  ASSERT_TRUE(trouble);
  EXPECT_EQ(trouble->kind, MusicTrouble::Kind::automationDenied);
  EXPECT_EQ(queue.state.peek().currentPosition, 12) << "the mark goes back";
}

TEST_F(QueueOnBus, APlayerWithoutATrackListOrNoPlayerAtAllKeepsItsQueue) {
  auto source = std::make_shared<MprisQueueSource>(*ours, loop);
  // The first player is on the bus but was given no track list; the second name belongs to nobody.
  // Both end as unavailable without a trouble, so no failure is shown for them.
  for (const std::string id : {"fakeplayer", "nosuchplayer"}) {
    QueueManager queue{source};
    queue.refresh(id);
    ASSERT_TRUE(loop.runUntil([&] { return !queue.fetching(); }, 5s));
    EXPECT_EQ(queue.state.peek().kind, State::Kind::unavailable) << id;
    EXPECT_FALSE(queue.trouble.peek()) << id;
  }
}

}  // namespace
