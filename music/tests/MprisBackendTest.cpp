// The players on a private bus as the fallback backend reads them: a player's notice or
// the clock starts a poll (one at a time, none after stop), metadata and cover reach the
// reading, commands reach the followed player, the latest playing player
// takes over, a player leaving the bus ends the session, and a refused reading is the
// manager's trouble until a good poll.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "music/MediaAdapter.hpp"
#include "music/MusicManager.hpp"
#include "music/MusicSources.hpp"
#include "music/ScriptingBackend.hpp"
#include "music/tests/FakeMprisPlayer.hpp"
#include "platform/FileURL.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "platform/tests/TempDir.hpp"
#include "ui/Views.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

std::string writePng(const std::filesystem::path& path, int w, int h, guint32 rgba) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  gdk_pixbuf_fill(pb, rgba);
  gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pb);
  return path.string();
}

// A private bus with players of our own, the loop on the real clock or on one the test drives.
struct PlayersOnBus : ::testing::Test {
  explicit PlayersOnBus(bool drivenClock)
      : held(drivenClock ? std::make_unique<platform::RunLoop>(clock) : std::make_unique<platform::RunLoop>()) {}
  platform::testing::PrivateBusDaemon daemon;
  platform::ManualClock clock;  // the loop's when driven
  std::unique_ptr<platform::RunLoop> held;
  platform::RunLoop& loop = *held;
  platform::WorkerPool pool{2};
  std::unique_ptr<platform::DBus> ours;

  void SetUp() override {
    if (!daemon.why().empty()) GTEST_SKIP() << daemon.why();
    auto b = platform::DBus::connectAddress(loop, daemon.address());
    ASSERT_TRUE(b.has_value());
    ours = std::move(*b);
  }
  std::unique_ptr<halvo::testing::FakeMprisPlayer> player(const std::string& name, const std::string& entry) {
    return player(loop, name, entry);
  }
  // A player on a loop of its own answers only while that loop runs.
  std::unique_ptr<halvo::testing::FakeMprisPlayer> player(platform::RunLoop& on, const std::string& name,
                                                          const std::string& entry) {
    auto b = platform::DBus::connectAddress(on, daemon.address());
    EXPECT_TRUE(b.has_value());
    auto p = std::make_unique<halvo::testing::FakeMprisPlayer>(std::move(*b), name, entry);
    EXPECT_TRUE(on.runUntil([&] { return p->named(); }, 5s));
    return p;
  }
  // A call of ours to the player, answered: every call we made to it before has its answer in.
  bool roundTrip(halvo::testing::FakeMprisPlayer& p) {
    bool answered = false;
    auto call = ours->call({p.busName(), kMprisPath, platform::dbus_names::kProperties, "Get", {kMprisPlayer, "Position"}},
                           kMprisCallLimit, [&](platform::DBus::Reply) { answered = true; });
    return loop.runUntil([&] { return answered; }, 5s);
  }
};

struct MprisOnBus : PlayersOnBus {
  MprisOnBus() : PlayersOnBus(false) {}
  platform::testing::TempDir dir;
  std::vector<MediaSnapshot> seen;
  std::unique_ptr<ScriptingBackend> backend;

  void startBackend() {
    backend = std::make_unique<ScriptingBackend>(*ours, loop, pool, nullptr);
    backend->start([this](MediaSnapshot s) { seen.push_back(std::move(s)); });
  }
  bool waitFor(const std::function<bool(const MediaSnapshot&)>& want) {
    return loop.runUntil([&] { return !seen.empty() && want(seen.back()); }, 5s);
  }
};

TEST_F(MprisOnBus, MetadataAndCoverReachTheReading) {
  auto p = player("fakeplayer", "fakeplayer");
  const auto art = writePng(dir.path() / "cover.png", 40, 30, 0xff0000ff);
  p->setTrack({"Song A", "Artist A", "Album A", 200'000'000, "file://" + art}, false);
  p->setPosition(12'000'000);
  p->setStatus("Playing", false);
  startBackend();
  ASSERT_TRUE(waitFor([](const MediaSnapshot& snap) { return snap.artwork != nullptr; }));
  const auto& s = seen.back();
  EXPECT_TRUE(s.hasSession);
  EXPECT_EQ(s.title, "Song A");
  EXPECT_EQ(s.artist, "Artist A");
  EXPECT_EQ(s.album, "Album A");
  EXPECT_TRUE(s.isPlaying);
  EXPECT_EQ(s.bundleID, "fakeplayer");
  ASSERT_TRUE(s.duration);
  EXPECT_DOUBLE_EQ(*s.duration, 200.0);
  ASSERT_TRUE(s.elapsed);
  EXPECT_NEAR(*s.elapsed, 12.0, 0.01);
  EXPECT_EQ(s.artwork->width, 40);
  EXPECT_EQ(s.artwork->height, 30);
  EXPECT_EQ(s.artwork->pixels[0], 0xffff0000u) << "opaque red as premultiplied ARGB";

  // A change the player announces arrives through the poll it starts, not the clock's.
  p->setTrack({"Song B", "Artist B", "Album B", 100'000'000, ""});
  ASSERT_TRUE(waitFor([](const MediaSnapshot& snap) { return snap.title == "Song B"; }));
  EXPECT_EQ(seen.back().artwork, nullptr) << "the old cover does not stay with a new track in the reading";
}

// With no player at all every poll still ends with a reading: the empty one.
TEST_F(MprisOnBus, EveryPollGivesAReadingEvenWithNoPlayer) {
  startBackend();
  ASSERT_TRUE(loop.runUntil([&] { return !backend->polling() && !seen.empty(); }, 5s));
  EXPECT_FALSE(seen.back().hasSession);
  for (int poll = 0; poll < 2; ++poll) {
    const auto before = seen.size();
    backend->refresh();
    ASSERT_TRUE(loop.runUntil([&] { return !backend->polling(); }, 5s));
    ASSERT_EQ(seen.size(), before + 1) << "poll " << poll << " gave no reading";
    EXPECT_FALSE(seen.back().hasSession);
  }
}

TEST_F(MprisOnBus, CommandsReachThePlayer) {
  auto p = player("fakeplayer", "fakeplayer");
  p->setTrack({"Song A", "Artist A", "", 200'000'000, ""}, false);
  p->setStatus("Playing", false);
  startBackend();
  ASSERT_TRUE(waitFor([](const MediaSnapshot& snap) { return snap.title == "Song A"; }));
  backend->send(MediaCommand::next);
  backend->seek(83.25);
  ASSERT_TRUE(loop.runUntil([&] { return p->last("SetPosition").has_value() && p->last("Next"); }, 5s));
  const auto set = *p->last("SetPosition");
  ASSERT_EQ(set.args.size(), 2u);
  EXPECT_EQ(set.args[0].text(), "/org/halvo/track/1");
  EXPECT_EQ(set.args[1].integer(), 83'250'000);
  for (auto [command, member] : {std::pair{MediaCommand::play, "Play"}, {MediaCommand::pause, "Pause"},
                                 {MediaCommand::playPause, "PlayPause"}, {MediaCommand::previous, "Previous"}}) {
    backend->send(command);
    ASSERT_TRUE(loop.runUntil([&, m = std::string(member)] { return p->last(m).has_value(); }, 5s)) << member;
  }
}

// A command or seek the player refuses is told as a trouble (none when the player had just
// left), and either way the players are read again at once, not only at the next poll.
TEST_F(MprisOnBus, ARefusedCommandIsToldAndThePlayersAreReadAgain) {
  auto p = player("fakeplayer", "fakeplayer");
  p->setTrack({"Song A", "Artist A", "", 200'000'000, ""}, false);
  p->setStatus("Playing", false);
  startBackend();
  std::vector<MusicTrouble> troubles;
  backend->onCommandTrouble([&](const MusicTrouble& t) { troubles.push_back(t); });
  ASSERT_TRUE(waitFor([](const MediaSnapshot& snap) { return snap.title == "Song A"; }));
  struct Case {
    const char* member;
    const char* error;
    std::function<void()> send;
    std::optional<MusicTrouble> told;
  };
  const std::vector<Case> cases{
      {"Next", "org.freedesktop.DBus.Error.Failed", [&] { backend->send(MediaCommand::next); },
       MusicTrouble::noAnswer("Fakeplayer", "telling Fakeplayer to next track", "")},
      {"Play", "org.freedesktop.DBus.Error.AccessDenied", [&] { backend->send(MediaCommand::play); },
       MusicTrouble::automationDenied("Fakeplayer", "telling Fakeplayer to play", "")},
      {"SetPosition", "org.freedesktop.DBus.Error.NoReply", [&] { backend->seek(42); },
       MusicTrouble::noAnswer("Fakeplayer", "seeking in Fakeplayer", "")},
      {"Pause", "org.freedesktop.DBus.Error.ServiceUnknown", [&] { backend->send(MediaCommand::pause); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    troubles.clear();
    p->refuse(c.member, c.error);
    // A change the player does not announce: only a reading shows it.
    const std::string after = std::string("after ") + c.member;
    p->setTrack({after, "Artist A", "", 200'000'000, ""}, false);
    const auto sent = loop.clock().now();
    c.send();
    ASSERT_TRUE(waitFor([&](const MediaSnapshot& snap) { return snap.title == after; }));
    EXPECT_LT(loop.clock().now() - sent, kScriptingPoll - std::chrono::milliseconds(500)) << "read again before the next poll";
    ASSERT_EQ(troubles.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(troubles[0].kind, c.told->kind);
      EXPECT_EQ(troubles[0].app, c.told->app);
      EXPECT_EQ(troubles[0].doing, c.told->doing);
      EXPECT_NE(troubles[0].why.find("refused"), std::string::npos) << troubles[0].why;
    }
    p->refuse(c.member, "");
  }
}

// The adapter's command mode, as the program runs it for each click: with two players on
// the bus, the command goes to the one named, and a seek names the shown track (or, for a
// track without an id, seeks by the offset from where the player is).
TEST_F(MprisOnBus, TheAdaptersCommandsGoToTheNamedPlayerWithItsTrack) {
  auto shown = player("shown", "shown"), other = player("other", "other");
  shown->setTrack({"Shown", "A", "", 200'000'000, "", "/org/halvo/shown/4"}, false);
  shown->setStatus("Playing", false);
  shown->setPosition(50'000'000);
  other->setTrack({"Other", "B", "", 100'000'000, "", ""}, false);
  other->setStatus("Playing", false);
  other->setPosition(10'000'000);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", daemon.address().c_str(), 1);
  // The adapter runs its own loop; the players answer on this one, so it runs on a thread.
  auto run = [&](std::vector<std::string> words) {
    std::optional<int> status;
    std::thread adapter([&] { status = runMediaAdapter(words, pool); });
    while (!loop.runUntil([&] { return status.has_value(); }, 50ms)) {
    }
    adapter.join();
    return *status;
  };
  EXPECT_EQ(run({"send", "4", shown->busName()}), 0);
  EXPECT_EQ(run({"send", "1", shown->busName()}), 0);
  EXPECT_EQ(run({"seek", "83250000", shown->busName(), "/org/halvo/shown/4"}), 0);
  EXPECT_EQ(run({"seek", "30000000", other->busName()}), 0);
  EXPECT_EQ(run({"send", "4", "org.freedesktop.Notifications"}), 2) << "only a player is called";
  EXPECT_EQ(run({"send", "4"}), 2) << "a command names its player";
  loop.runUntil([] { return false; }, 100ms);
  EXPECT_TRUE(shown->last("Next") && shown->last("Pause"));
  EXPECT_FALSE(other->last("Next") || other->last("Pause")) << "commands went to the player not shown";
  ASSERT_TRUE(shown->last("SetPosition"));
  EXPECT_EQ(shown->last("SetPosition")->args[0].text(), "/org/halvo/shown/4");
  EXPECT_EQ(shown->last("SetPosition")->args[1].integer(), 83'250'000);
  EXPECT_FALSE(other->last("SetPosition")) << "no SetPosition with NoTrack";
  ASSERT_TRUE(other->last("Seek"));
  EXPECT_EQ(other->last("Seek")->args[0].integer(), 20'000'000);
}

TEST_F(MprisOnBus, TheLatestPlayingPlayerTakesOverAndALeavingOneEndsTheSession) {
  auto first = player("first", "first");
  first->setTrack({"One", "A", "", 100'000'000, ""}, false);
  first->setStatus("Playing", false);
  startBackend();
  ASSERT_TRUE(waitFor([](const MediaSnapshot& snap) { return snap.title == "One"; }));

  auto second = player("second", "second");
  second->setTrack({"Two", "B", "", 100'000'000, ""}, false);
  second->setStatus("Paused", false);
  loop.runUntil([] { return false; }, 300ms);
  EXPECT_EQ(seen.back().title, "One") << "a paused newcomer does not take over";
  second->setStatus("Playing");
  ASSERT_TRUE(waitFor([](const MediaSnapshot& snap) { return snap.title == "Two"; }));
  EXPECT_EQ(seen.back().bundleID, "second");
  backend->send(MediaCommand::next);
  ASSERT_TRUE(loop.runUntil([&] { return second->last("Next").has_value(); }, 5s));
  EXPECT_FALSE(first->last("Next")) << "commands go to the followed player";

  second->quit();
  ASSERT_TRUE(waitFor([](const MediaSnapshot& snap) { return snap.title == "One"; })) << "the other player is followed again";
  first->quit();
  ASSERT_TRUE(waitFor([](const MediaSnapshot& s) { return !s.hasSession; }));
}

// The first poll runs as the backend starts; each poll tells its first refusal as the
// manager's lasting trouble, and the next good poll clears it; a poll asked for while one
// is under way starts none.
TEST_F(MprisOnBus, APollsRefusalIsTheTroubleUntilAGoodPoll) {
  auto p = player("fakeplayer", "fakeplayer");
  p->setTrack({"Song A", "Artist A", "", 200'000'000, ""}, false);
  p->setStatus("Playing", false);
  p->refuse("GetAll", "org.freedesktop.DBus.Error.AccessDenied");
  MusicManager music(loop);
  music.log = [](const std::string&) {};
  ScriptingBackend* made = nullptr;
  music.start({.adapter = {}, .fallback = [&](std::function<void(MediaSnapshot)> update) -> std::unique_ptr<MediaBackend> {
                 auto b = std::make_unique<ScriptingBackend>(*ours, loop, pool, nullptr);
                 b->willUpdate(std::move(update));
                 made = b.get();
                 return b;
               }});
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->polling()) << "starting polls at once";
  made->refresh();
  ASSERT_TRUE(made->polling());
  const auto refused = MusicTrouble::automationDenied("Fakeplayer", "reading what Fakeplayer plays", "");
  ASSERT_TRUE(loop.runUntil([&] { return music.trouble.peek().has_value(); }, 5s));
  EXPECT_EQ(music.trouble.peek()->kind, refused.kind);
  EXPECT_EQ(music.trouble.peek()->app, refused.app);
  EXPECT_EQ(music.trouble.peek()->doing, refused.doing);
  EXPECT_FALSE(music.hasActiveSession.peek()) << "a player whose state was refused gives no reading";

  p->refuse("GetAll", "");
  ASSERT_TRUE(loop.runUntil([&] { return !made->polling(); }, 5s));
  made->refresh();
  ASSERT_TRUE(loop.runUntil([&] { return !music.trouble.peek().has_value(); }, 5s)) << "a good poll clears it";
  EXPECT_TRUE(music.hasActiveSession.peek());
  EXPECT_EQ(music.snapshot.peek().title, "Song A");
  music.stop();
}

// The fallback's polls on a clock the test drives: what starts one, and what it tells, in
// the order it tells it.
struct ScriptingPolls : PlayersOnBus {
  ScriptingPolls() : PlayersOnBus(true) {}
  struct Told {
    bool isTrouble = false;
    std::optional<MusicTrouble> trouble;
    MediaSnapshot reading;
  };
  std::vector<Told> told;
  std::unique_ptr<ScriptingBackend> backend;

  void startBackend(platform::Http* http = nullptr, ArtworkDecoder decode = decodeArtwork) {
    backend = std::make_unique<ScriptingBackend>(*ours, loop, pool, http, std::move(decode));
    backend->onTrouble([this](const std::optional<MusicTrouble>& t) { told.push_back({true, t, {}}); });
    backend->start([this](MediaSnapshot s) { told.push_back({false, std::nullopt, std::move(s)}); });
  }
  // Every poll tells its trouble (or none) once.
  int polls() const {
    return static_cast<int>(std::ranges::count_if(told, [](const Told& t) { return t.isTrouble; }));
  }
  // The first reading from `from` on that shows what is wanted.
  std::optional<std::size_t> shown(std::size_t from, const std::function<bool(const MediaSnapshot&)>& want) const {
    for (auto i = from; i < told.size(); ++i)
      if (!told[i].isTrouble && want(told[i].reading)) return i;
    return std::nullopt;
  }
};

TEST_F(ScriptingPolls, APlayersChangeNoticeStartsOnePollThatTellsItsTroubleFirst) {
  platform::testing::TempDir dir;
  const auto cover = writePng(dir.path() / "cover.png", 8, 8, 0x0000ffff);
  const auto notAPicture = (dir.path() / "page.png").string();
  std::ofstream(notAPicture) << "<html>no picture here</html>";
  auto p = player("fakeplayer", "fakeplayer");
  p->setTrack({"Song A", "Artist A", "", 200'000'000, ""}, false);
  p->setStatus("Paused", false);
  startBackend();
  ASSERT_TRUE(loop.runUntil([&] { return polls() == 1 && !backend->polling() && shown(0, [](const auto& s) { return s.title == "Song A"; }); }, 5s));
  std::unique_ptr<halvo::testing::FakeMprisPlayer> second;
  struct Case {
    const char* what;
    std::function<void()> act;
    int polls;  // how many polls it starts
    std::function<bool(const MediaSnapshot&)> shows;
  };
  const std::vector<Case> cases{
      {"a new track", [&] { p->setTrack({"Song B", "Artist A", "", 200'000'000, ""}); }, 1,
       [](const MediaSnapshot& s) { return s.title == "Song B"; }},
      {"a seek", [&] { p->seeked(30'000'000); }, 1,
       [](const MediaSnapshot& s) { return s.elapsed && std::abs(*s.elapsed - 30) < 0.01; }},
      {"a player come", [&] { second = player("second", "second"); }, 1,
       [](const MediaSnapshot& s) { return s.title == "Song B"; }},
      // The notice finds the poll under way: it starts none of its own.
      {"a change while a poll runs",
       [&] {
         backend->refresh();
         p->setTrack({"Song C", "Artist A", "", 200'000'000, ""});
       },
       1, [](const MediaSnapshot& s) { return s.title == "Song C"; }},
      {"the clock's tick", [&] { clock.advance(kScriptingPoll); }, 1,
       [](const MediaSnapshot& s) { return s.title == "Song C"; }},
      {"a new state", [&] { p->setStatus("Playing"); }, 1, [](const MediaSnapshot& s) { return s.isPlaying; }},
      // A playing player's position moved without a word: the reader does not look at it
      // on its own, the next tick's poll reads it.
      {"a position no notice tells",
       [&] {
         p->setPosition(90'000'000);
         clock.advance(kMprisPositionPoll);
         EXPECT_TRUE(roundTrip(*p));
         clock.advance(kScriptingPoll);
       },
       1, [](const MediaSnapshot& s) { return s.elapsed && std::abs(*s.elapsed - 90) < 0.01; }},
      // The new track's cover is read before the poll's reading goes out, not after it.
      {"a new track with a cover",
       [&] {
         p->setTrack({"Song D", "Artist A", "", 200'000'000, "file://" + cover}, false);
         backend->refresh();
       },
       1, [](const MediaSnapshot& s) { return s.title == "Song D" && s.artwork != nullptr; }},
      // Right after a track with a cover: bytes that are no picture leave the new track without one.
      {"a new track whose cover is no picture",
       [&] {
         p->setTrack({"Song F", "Artist A", "", 200'000'000, "file://" + notAPicture}, false);
         backend->refresh();
       },
       1, [](const MediaSnapshot& s) { return s.title == "Song F" && s.artwork == nullptr; }},
      {"a new track with its cover again",
       [&] {
         p->setTrack({"Song G", "Artist A", "", 200'000'000, "file://" + cover}, false);
         backend->refresh();
       },
       1, [](const MediaSnapshot& s) { return s.title == "Song G" && s.artwork != nullptr; }},
      {"a cover that cannot be read",
       [&] {
         p->setTrack({"Song E", "Artist A", "", 200'000'000, "file://" + (dir.path() / "gone.png").string()}, false);
         backend->refresh();
       },
       1, [](const MediaSnapshot& s) { return s.title == "Song E" && s.artwork == nullptr; }},
      // The other player is shown once it has a track (a stopped one gives no reading).
      {"a player gone",
       [&] {
         second->setTrack({"Song S", "Artist S", "", 200'000'000, ""}, false);
         second->setStatus("Paused", false);
         p->quit();
       },
       1, [](const MediaSnapshot& s) { return s.bundleID == "second" && s.title == "Song S"; }},
      // Empty texts are no texts, and a track with an empty title is still a reading.
      {"a track with empty texts", [&] { second->setTrack({"", "", "", 200'000'000, ""}); }, 1,
       [](const MediaSnapshot& s) { return s.hasSession && !s.title && !s.artist && !s.album; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = told.size();
    const int pollsBefore = polls();
    c.act();
    ASSERT_TRUE(loop.runUntil([&] { return polls() == pollsBefore + c.polls && !backend->polling() && shown(before, c.shows); }, 5s))
        << polls() - pollsBefore << " polls";
    // Between polls nothing is told: every reading is a poll's, right after its trouble.
    for (auto i = before; i < told.size(); ++i)
      EXPECT_TRUE(told[i].isTrouble || told[i - 1].isTrouble) << "a reading between polls, " << i - before;
    // The poll tells its trouble, then at once its reading.
    if (c.polls > 0) {
      const auto trouble = std::ranges::find_if(told.begin() + before, told.end(), [](const Told& t) { return t.isTrouble; });
      EXPECT_FALSE(trouble->trouble);
      ASSERT_NE(trouble + 1, told.end()) << "the poll told no reading";
      EXPECT_FALSE(trouble[1].isTrouble);
      EXPECT_TRUE(c.shows(trouble[1].reading));
    }
  }
}

// stop() ends the clock and the notices; the poll it found under way still ends as every
// poll does, its trouble first, then the players as that poll read them.
TEST_F(ScriptingPolls, APollUnderWayAtStopStillTellsItsTroubleAndReading) {
  auto p = player("fakeplayer", "fakeplayer");
  p->setTrack({"Song A", "Artist A", "", 200'000'000, ""}, false);
  p->setStatus("Paused", false);
  auto refuser = player("refuser", "refuser");
  refuser->refuse("GetAll", "org.freedesktop.DBus.Error.AccessDenied");
  startBackend();
  ASSERT_TRUE(loop.runUntil([&] { return polls() == 1 && !backend->polling(); }, 5s));

  // A change no notice tells: only the poll under way can read it.
  p->setTrack({"Song B", "Artist A", "", 200'000'000, ""}, false);
  const auto before = told.size();
  backend->refresh();
  ASSERT_TRUE(backend->polling());
  backend->stop();
  ASSERT_TRUE(loop.runUntil([&] { return told.size() == before + 2; }, 5s)) << told.size() - before << " told";
  ASSERT_TRUE(told[before].isTrouble);
  ASSERT_TRUE(told[before].trouble);
  EXPECT_EQ(told[before].trouble->kind, MusicTrouble::automationDenied("", "", "").kind);
  EXPECT_EQ(told[before].trouble->doing, "reading what Refuser plays");
  ASSERT_FALSE(told[before + 1].isTrouble);
  EXPECT_EQ(told[before + 1].reading.title, "Song B");
  EXPECT_FALSE(backend->polling());

  // Then nothing polls: not the clock, not a player's notice, not an ask.
  clock.advance(kScriptingPoll);
  EXPECT_FALSE(backend->polling()) << "a tick after stop";
  bool heard = false, matching = false;
  auto watch = ours->match({.path = "/org/mpris/MediaPlayer2", .interface = "org.freedesktop.DBus.Properties",
                            .member = "PropertiesChanged"},
                           [&](const platform::DBusMessage&) { heard = true; });
  // The bus takes our calls in order: once this is answered the match above is in place.
  auto ping = ours->call({platform::dbus_names::kBus, platform::dbus_names::kBusPath, platform::dbus_names::kBus, "ListNames", {}},
                         kMprisCallLimit, [&](platform::DBus::Reply) { matching = true; });
  ASSERT_TRUE(loop.runUntil([&] { return matching; }, 5s));
  p->setTrack({"Song C", "Artist A", "", 200'000'000, ""});
  ASSERT_TRUE(loop.runUntil([&] { return heard; }, 5s));
  EXPECT_FALSE(backend->polling()) << "a notice after stop";
  backend->refresh();
  EXPECT_FALSE(backend->polling()) << "an ask after stop";
  EXPECT_EQ(told.size(), before + 2);
}

// The backend's start reads each player once, in its first poll: no read of its own beside it.
TEST_F(ScriptingPolls, StartReadsEachPlayerOnceInItsFirstPoll) {
  auto amber = player("amber", "amber"), birch = player("birch", "birch");
  amber->setTrack({"Song A", "Artist A", "", 200'000'000, ""}, false);
  amber->setStatus("Playing", false);
  birch->setTrack({"Song B", "Artist B", "", 200'000'000, "", "/org/halvo/track/2"}, false);
  birch->setStatus("Paused", false);
  startBackend();
  ASSERT_TRUE(backend->polling());
  ASSERT_TRUE(loop.runUntil([&] { return polls() == 1 && !backend->polling(); }, 5s));
  EXPECT_EQ(told.back().reading.title, "Song A");
  for (auto* p : {amber.get(), birch.get()}) {
    SCOPED_TRACE(p->busName());
    // Every call the reader made to the player is answered once ours after them is.
    ASSERT_TRUE(roundTrip(*p));
    EXPECT_EQ(p->stateReads(), 1);
    EXPECT_EQ(p->propertyReads() - 1, 2) << "its state and its identity, once each (besides our own read)";
  }
}

// A poll gives the players as it read them. What a player says while the poll waits on the
// cover of the track it read is not taken: a notice only asks for a poll (and one under
// way starts none), no player is read outside a poll, and the next poll reads what is there.
TEST_F(ScriptingPolls, APollGivesThePlayersAsItReadThem) {
  platform::testing::TempDir dir;
  std::ifstream in(writePng(dir.path() / "cover.png", 6, 6, 0xff0000ff), std::ios::binary);
  const std::string png{std::istreambuf_iterator<char>(in), {}};
  platform::ScriptedHttp http;
  auto track = [](const std::string& title, int n) {
    return halvo::testing::FakeMprisPlayer::Track{title, "Artist A", "", 200'000'000,
                                                  "https://covers.example/" + std::to_string(n) + ".png",
                                                  "/org/halvo/track/" + std::to_string(n)};
  };
  for (int n = 0; n < 20; ++n) http.answer("GET", "/" + std::to_string(n) + ".png", 200, png);
  auto p = player("fakeplayer", "fakeplayer");
  p->setTrack(track("Song 0", 0), false);
  p->setPosition(12'000'000);
  p->setStatus("Playing", false);
  std::unique_ptr<halvo::testing::FakeMprisPlayer> second;
  startBackend(&http);
  ASSERT_TRUE(loop.runUntil([&] { return polls() == 1 && !backend->polling(); }, 5s));
  using V = platform::DBusValue;
  struct Case {
    const char* what;
    std::function<void()> act;                        // while a poll waits on its track's cover
    std::function<bool(const MediaSnapshot&)> next;  // the next poll's reading
  };
  const std::vector<Case> cases{
      {"a notice of a track it does not play",
       [&] { p->sayChanged("Metadata", halvo::testing::FakeMprisPlayer::metadataOf(track("Song Z", 19))); },
       [](const MediaSnapshot& s) { return s.title == "Song 1"; }},
      {"a notice of a state it is not in", [&] { p->sayChanged("PlaybackStatus", V("Paused")); },
       [](const MediaSnapshot& s) { return s.title == "Song 2" && s.isPlaying; }},
      {"a seek notice of a place it is not at", [&] { p->saySeeked(30'000'000); },
       [](const MediaSnapshot& s) { return s.elapsed && std::abs(*s.elapsed - 12) < 0.01; }},
      {"a new track", [&] { p->setTrack(track("Song B", 10)); },
       [](const MediaSnapshot& s) { return s.title == "Song B" && s.artwork != nullptr; }},
      // Last: from here on the other player is shown.
      {"a player come, playing",
       [&] {
         second = player("second", "second");
         second->setTrack({"Song S", "Artist S", "", 200'000'000, ""}, false);
         second->setStatus("Playing", false);
       },
       [](const MediaSnapshot& s) { return s.bundleID == "second" && s.title == "Song S"; }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case's poll reads a track of its own, whose cover is held.
    const auto title = "Song " + std::to_string(++n);
    p->setTrack(track(title, n), false);
    http.hold("GET", "/" + std::to_string(n) + ".png");
    const int before = polls();
    backend->refresh();
    ASSERT_TRUE(loop.runUntil([&] { return http.heldCount() == 1; }, 5s));
    // The poll has read the players; from here on only our own reads are theirs.
    const int pReads = p->propertyReads();
    // A player that comes in the case counts from its first read.
    const auto* had = second.get();
    c.act();
    const int secondReads = second && second.get() == had ? second->propertyReads() : 0;
    // Our read answered after what a player said: the reader has heard it.
    auto heardAll = [&] { return roundTrip(*p) && (!second || roundTrip(*second)); };
    ASSERT_TRUE(heardAll());
    EXPECT_TRUE(backend->polling()) << "the poll waits on the cover of the track it read";
    http.release();
    ASSERT_TRUE(loop.runUntil([&] { return polls() == before + 1 && !backend->polling(); }, 5s));
    ASSERT_TRUE(heardAll());
    EXPECT_EQ(p->propertyReads() - pReads, 2) << "read outside a poll (besides our two reads)";
    if (second) {
      EXPECT_EQ(second->propertyReads() - secondReads, 2) << "read outside a poll (besides our two reads)";
    }
    const auto& read = told.back().reading;
    EXPECT_EQ(read.title, title);
    EXPECT_NE(read.artwork, nullptr) << "the poll's reading goes with its own cover";
    EXPECT_TRUE(read.isPlaying);
    EXPECT_EQ(read.player, p->busName());
    ASSERT_TRUE(read.elapsed);
    EXPECT_NEAR(*read.elapsed, 12, 0.01);

    backend->refresh();
    ASSERT_TRUE(loop.runUntil([&] { return polls() == before + 2 && !backend->polling(); }, 5s));
    EXPECT_TRUE(c.next(told.back().reading)) << told.back().reading.title.value_or("");
  }
}

// A poll tells the first trouble in its order of players, whichever player answers first;
// a player that left during the poll gives none and hides no trouble after it.
TEST_F(ScriptingPolls, APollTellsTheFirstTroubleInItsOrderOfPlayers) {
  using namespace platform::dbus_names;
  const char* denied = "org.freedesktop.DBus.Error.AccessDenied";
  struct Case {
    const char* what;
    const char *amber, *birch;  // how each refuses its state (amber comes first)
    bool amberLast;             // amber answers only after birch did
    std::optional<MusicTrouble> told;
  };
  const std::vector<Case> cases{
      {"two refusals, the first player answering last", denied, kFailed, true,
       MusicTrouble::automationDenied("Amber", "reading what Amber plays", "")},
      {"a player gone, then a refusal", kServiceUnknown, denied, false,
       MusicTrouble::automationDenied("Birch", "reading what Birch plays", "")},
      {"a player without its name, then silence", kNameHasNoOwner, kNoReply, false,
       MusicTrouble::noAnswer("Birch", "reading what Birch plays", "")},
      {"both gone", kServiceUnknown, kNameHasNoOwner, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::RunLoop later;  // the last to answer answers only while this runs
    auto amber = c.amberLast ? player(later, "amber", "amber") : player("amber", "amber");
    auto birch = c.amberLast ? player("birch", "birch") : player(later, "birch", "birch");
    amber->refuse("GetAll", c.amber);
    birch->refuse("GetAll", c.birch);
    auto& first = c.amberLast ? *birch : *amber;
    auto until = [&](const std::function<bool()>& done) {
      for (int turn = 0; turn < 250 && !done(); ++turn) {
        later.runUntilIdle();
        loop.runUntil(done, 20ms);
      }
      return done();
    };
    told.clear();
    startBackend();
    ASSERT_TRUE(until([&] { return polls() == 1 && !backend->polling(); }));

    const auto before = told.size();
    const int reads = first.stateReads();
    backend->refresh();
    ASSERT_TRUE(loop.runUntil([&] { return first.stateReads() > reads; }, 5s));
    ASSERT_TRUE(roundTrip(first));
    ASSERT_TRUE(backend->polling()) << "the poll waits for the other player";
    ASSERT_TRUE(until([&] { return polls() == 2 && !backend->polling(); }));
    ASSERT_TRUE(told[before].isTrouble);
    EXPECT_EQ(told[before].trouble.has_value(), c.told.has_value());
    if (c.told && told[before].trouble) {
      EXPECT_EQ(told[before].trouble->kind, c.told->kind);
      EXPECT_EQ(told[before].trouble->app, c.told->app);
      EXPECT_EQ(told[before].trouble->doing, c.told->doing);
    }
    backend.reset();
  }
}

// A player with no reading now is not shown, whatever it said before: a stopped one, or one
// whose state is refused or unanswered; the next player with a reading is, and with no
// other a poll gives no session, while a command still reaches the stopped player.
TEST_F(ScriptingPolls, APlayerWithNoReadingNowIsNotShown) {
  using namespace platform::dbus_names;
  const char* denied = "org.freedesktop.DBus.Error.AccessDenied";
  struct Case {
    const char* what;
    std::function<void(halvo::testing::FakeMprisPlayer&)> after;  // done to amber after its first reading
    bool withBirch;                                                  // a paused player after amber
    std::optional<MusicTrouble> told;
  };
  const std::vector<Case> cases{
      {"stopped with its track", [](auto& a) { a.setStatus("Stopped", false); }, true, std::nullopt},
      {"stopped, alone", [](auto& a) { a.setStatus("Stopped", false); }, false, std::nullopt},
      {"its state refused", [&](auto& a) { a.refuse("GetAll", denied); }, true,
       MusicTrouble::automationDenied("Amber", "reading what Amber plays", "")},
      {"its state unanswered, alone", [](auto& a) { a.refuse("GetAll", kNoReply); }, false,
       MusicTrouble::noAnswer("Amber", "reading what Amber plays", "")},
      // An error the player answers of its own is no trouble: it only has nothing to show.
      {"its state failed by the player", [](auto& a) { a.refuse("GetAll", kFailed); }, true, std::nullopt},
      {"its state failed by the player, alone", [](auto& a) { a.refuse("GetAll", kUnknownObject); }, false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto amber = player("amber", "amber");
    amber->setTrack({"Song A", "Artist A", "", 200'000'000, ""}, false);
    amber->setStatus("Playing", false);
    std::unique_ptr<halvo::testing::FakeMprisPlayer> birch;
    if (c.withBirch) {
      birch = player("birch", "birch");
      birch->setTrack({"Song B", "Artist B", "", 200'000'000, "", "/org/halvo/track/2"}, false);
      birch->setStatus("Paused", false);
    }
    told.clear();
    startBackend();
    ASSERT_TRUE(loop.runUntil([&] { return polls() == 1 && !backend->polling(); }, 5s));
    ASSERT_EQ(told.back().reading.title, "Song A");

    c.after(*amber);
    backend->refresh();
    ASSERT_TRUE(loop.runUntil([&] { return polls() == 2 && !backend->polling(); }, 5s));
    const auto& trouble = told[told.size() - 2];
    ASSERT_TRUE(trouble.isTrouble);
    EXPECT_EQ(trouble.trouble.has_value(), c.told.has_value());
    if (c.told && trouble.trouble) {
      EXPECT_EQ(trouble.trouble->kind, c.told->kind);
      EXPECT_EQ(trouble.trouble->doing, c.told->doing);
    }
    const auto& shown = told.back().reading;
    if (c.withBirch) {
      EXPECT_EQ(shown.title, "Song B");
      EXPECT_EQ(shown.player, birch->busName());
    } else {
      EXPECT_FALSE(shown.hasSession) << shown.title.value_or("");
      backend->send(MediaCommand::play);
      EXPECT_TRUE(loop.runUntil([&] { return amber->last("Play").has_value(); }, 5s)) << "play with none shown";
    }
    backend.reset();
  }
}

// The followed track's cover is read once for that track: a new track reads it again even
// from the same address, the same track never (not even when its read failed), and a poll
// with nothing to show lets it go, so that the track coming back reads it anew.
TEST_F(ScriptingPolls, TheCoverIsReadOncePerTrack) {
  platform::testing::TempDir dir;
  const auto cover = dir.path() / "cover.png", late = dir.path() / "late.png";
  constexpr std::uint32_t red = 0xffff0000u, blue = 0xff0000ffu, green = 0xff00ff00u;
  writePng(cover, 4, 4, 0xff0000ff);
  auto p = player("fakeplayer", "fakeplayer");
  const auto key = [&](const std::string& track) { return p->busName() + ":" + track; };
  auto track = [&](const char* title, std::string id, const std::filesystem::path& art) {
    return halvo::testing::FakeMprisPlayer::Track{title, "Artist A", "", 200'000'000, "file://" + art.string(), id};
  };
  p->setTrack(track("Song A", "/org/halvo/track/1", cover), false);
  p->setStatus("Playing", false);
  startBackend();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::optional<std::uint32_t> picture;  // the reading's cover's first pixel, none: no cover
    std::optional<std::string> artworkID;  // none: no session
  };
  const std::vector<Case> cases{
      {"a track with its cover", [] {}, red, key("/org/halvo/track/1")},
      {"the next track, its cover written at the same address",
       [&] {
         writePng(cover, 4, 4, 0x0000ffff);
         p->setTrack(track("Song B", "/org/halvo/track/2", cover), false);
       },
       blue, key("/org/halvo/track/2")},
      {"the same track, its cover written again", [&] { writePng(cover, 4, 4, 0x00ff00ff); }, blue,
       key("/org/halvo/track/2")},
      {"a poll with nothing to show", [&] { p->setStatus("Stopped", false); }, std::nullopt, std::nullopt},
      {"the same track back", [&] { p->setStatus("Playing", false); }, green, key("/org/halvo/track/2")},
      {"a track whose cover is not there", [&] { p->setTrack(track("Song C", "/org/halvo/track/3", late), false); },
       std::nullopt, key("/org/halvo/track/3")},
      {"its cover there later, the same track", [&] { writePng(late, 4, 4, 0xff0000ff); }, std::nullopt,
       key("/org/halvo/track/3")},
      {"the next track at that address", [&] { p->setTrack(track("Song D", "/org/halvo/track/4", late), false); },
       red, key("/org/halvo/track/4")},
      {"a track without an id", [&] { p->setTrack(track("Song E", "", cover), false); }, green,
       key("Song E\x01" "Artist A")},
      {"a track that says it is none", [&] { p->setTrack(track("Song F", kMprisNoTrack, late), false); }, red,
       key("Song F\x01" "Artist A")},
  };
  ASSERT_TRUE(loop.runUntil([&] { return polls() == 1 && !backend->polling(); }, 5s));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    const int before = polls();
    backend->refresh();
    ASSERT_TRUE(loop.runUntil([&] { return polls() == before + 1 && !backend->polling(); }, 5s));
    const auto& shown = told.back().reading;
    EXPECT_EQ(shown.hasSession, c.artworkID.has_value());
    EXPECT_EQ(shown.artworkID, c.artworkID);
    EXPECT_EQ(shown.artwork ? std::optional(shown.artwork->pixels.at(0)) : std::nullopt, c.picture);
  }
}

// The cover's picture is made on the worker, once for the track, and that very picture is
// the reading's: the loop makes none of its own, at no poll.
TEST_F(ScriptingPolls, TheCoverIsMadeAwayFromTheLoop) {
  platform::testing::TempDir dir;
  const auto cover = writePng(dir.path() / "cover.png", 6, 6, 0xff0000ff);
  std::mutex lock;
  std::vector<std::thread::id> madeOn;
  Artwork made;
  auto p = player("fakeplayer", "fakeplayer");
  p->setTrack({"Song A", "Artist A", "", 200'000'000, "file://" + cover}, false);
  p->setStatus("Playing", false);
  startBackend(nullptr, [&](platform::ByteView bytes) {
    auto picture = decodeArtwork(bytes);
    std::lock_guard hold(lock);
    madeOn.push_back(std::this_thread::get_id());
    made = picture;
    return picture;
  });
  ASSERT_TRUE(loop.runUntil([&] { return polls() == 1 && !backend->polling(); }, 5s));
  for (int poll = 0; poll < 2; ++poll) {
    backend->refresh();
    ASSERT_TRUE(loop.runUntil([&] { return polls() == poll + 2 && !backend->polling(); }, 5s));
  }
  std::lock_guard hold(lock);
  ASSERT_EQ(madeOn.size(), 1u) << "one picture for the track";
  EXPECT_NE(madeOn[0], std::this_thread::get_id()) << "made on the loop's thread";
  for (const auto& t : told) {
    if (t.isTrouble) continue;
    EXPECT_EQ(t.reading.artwork, made) << "the reading wears a picture the worker did not make";
  }
}

// A player has kScriptingCallLimit to answer a reading of its state; past it the poll tells
// that it gave no answer, and what it said before is not shown.
TEST_F(ScriptingPolls, APlayerSlowerThanTheLimitIsNoAnswerAndNoReading) {
  platform::RunLoop its;  // the player answers only while this runs
  auto slow = player(its, "slow", "slow");
  slow->setTrack({"Song A", "Artist A", "", 200'000'000, ""}, false);
  slow->setStatus("Playing", false);
  startBackend();
  for (int turn = 0; turn < 250 && !(polls() == 1 && !backend->polling()); ++turn) {
    its.runUntilIdle();
    loop.runUntil([&] { return polls() == 1; }, 20ms);
  }
  ASSERT_EQ(polls(), 1);
  ASSERT_EQ(told.back().reading.title, "Song A");

  // From here the player does not answer. Once a listing of ours, asked after the poll's
  // own, is answered, the poll has asked the player: its time runs on the test's clock.
  backend->refresh();
  ASSERT_TRUE(backend->polling());
  bool listed = false;
  auto ping = ours->call({platform::dbus_names::kBus, platform::dbus_names::kBusPath, platform::dbus_names::kBus, "ListNames", {}},
                         kMprisCallLimit, [&](platform::DBus::Reply) { listed = true; });
  ASSERT_TRUE(loop.runUntil([&] { return listed; }, 5s));
  clock.advance(kScriptingCallLimit - 100ms);
  loop.runUntilIdle();
  EXPECT_TRUE(backend->polling()) << "a player answering within the limit is waited for";
  EXPECT_EQ(polls(), 1);
  clock.advance(100ms);
  ASSERT_TRUE(loop.runUntil([&] { return polls() == 2 && !backend->polling(); }, 5s));
  const auto& trouble = told[told.size() - 2];
  ASSERT_TRUE(trouble.trouble);
  EXPECT_EQ(trouble.trouble->kind, MusicTrouble::noAnswer("", "", "").kind);
  EXPECT_EQ(trouble.trouble->doing, "reading what Slow plays");
  EXPECT_FALSE(told.back().reading.hasSession) << told.back().reading.title.value_or("");
  backend.reset();
}

// Only a state read takes an error the player answered of its own as nothing to show; a
// refusal, silence or a lost bus stays a trouble there, and a command keeps every one.
TEST(ScriptingTroubles, APlayersOwnErrorIsNoTroubleOnlyForAStateRead) {
  using platform::DBusErrorCode;
  using Kind = MusicTrouble::Kind;
  const auto noAnswer = MusicTrouble::noAnswer("", "", "").kind;
  const auto denied = MusicTrouble::automationDenied("", "", "").kind;
  struct Case {
    DBusErrorCode code;
    const char* name;
    std::optional<Kind> read, command;
  };
  const std::vector<Case> cases{
      {DBusErrorCode::remote, "org.freedesktop.DBus.Error.Failed", std::nullopt, noAnswer},
      {DBusErrorCode::remote, "org.mpris.MediaPlayer2.Error.NotSupported", std::nullopt, noAnswer},
      {DBusErrorCode::remote, "org.freedesktop.DBus.Error.AccessDenied", denied, denied},
      {DBusErrorCode::remote, "org.freedesktop.DBus.Error.NoReply", noAnswer, noAnswer},
      {DBusErrorCode::remote, "org.freedesktop.DBus.Error.Timeout", noAnswer, noAnswer},
      {DBusErrorCode::remote, "org.freedesktop.DBus.Error.TimedOut", noAnswer, noAnswer},
      {DBusErrorCode::remote, "org.freedesktop.DBus.Error.Disconnected", noAnswer, noAnswer},
      {DBusErrorCode::remote, "org.freedesktop.DBus.Error.ServiceUnknown", std::nullopt, std::nullopt},
      {DBusErrorCode::timedOut, "", noAnswer, noAnswer},
      {DBusErrorCode::disconnected, "", noAnswer, noAnswer},
      {DBusErrorCode::unreachable, "", noAnswer, noAnswer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(c.code)));
    const platform::DBusError error{c.code, c.name, "it said no"};
    const auto read = scriptingReadTroubleOf(error, "Amber", "reading what Amber plays");
    const auto command = scriptingTroubleOf(error, "Amber", "telling Amber to play");
    EXPECT_EQ(read ? std::optional(read->kind) : std::nullopt, c.read);
    EXPECT_EQ(command ? std::optional(command->kind) : std::nullopt, c.command);
    if (read) {
      EXPECT_EQ(read->doing, "reading what Amber plays");
    }
  }
}

TEST(LocalArt, OnlyRegularFilesOfBoundedSizeAreRead) {
  platform::testing::TempDir dir;
  const auto png = writePng(dir.path() / "a b.png", 4, 4, 0x00ff00ff);
  EXPECT_TRUE(readLocalArt("file://" + (dir.path() / "a%20b.png").string()));
  EXPECT_TRUE(readLocalArt(png));
  EXPECT_TRUE(readLocalArt("file://localhost" + png));
  EXPECT_TRUE(readLocalArt("file://" + platform::localHostName() + png)) << "this computer by its name";
  EXPECT_FALSE(readLocalArt("file://elsewhere" + png));
  EXPECT_FALSE(readLocalArt("file://" + dir.path().string())) << "a folder";
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(readLocalArt(fifo.string())) << "a FIFO neither blocks nor reads";
  EXPECT_FALSE(readLocalArt("ftp://x/y"));
  EXPECT_FALSE(readLocalArt("relative.png"));
}

}  // namespace
