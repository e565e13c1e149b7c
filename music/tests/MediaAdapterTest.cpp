// The adapter backend on the manual clock with a scripted stream process: lines become
// readings, an early death fails once and the manager falls back, deaths after a useful
// life restart after 1 s until the fourth, a long run resets the count; commands become
// the adapter's words.
#include <gtest/gtest.h>

#include "platform/WorkerPool.hpp"
#include "music/MediaAdapter.hpp"
#include "music/MusicManager.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

// The stream's launches and ends come from the backend's queue: they are noted on the loop
// (with whether they came from it) so the test reads them there.
struct Scripted {
  explicit Scripted(platform::RunLoop& l) : loop(l) {}
  platform::RunLoop& loop;
  int launches = 0, terminated = 0, onTheLoop = 0;
  std::function<void(std::string)> chunk;
  std::function<void(std::optional<int>)> exit;
  std::vector<std::vector<std::string>> commands;
  // The functions made here keep a pointer to this object, so it must outlive the backend that
  // takes them.
  AdapterLauncher launcher() {
    AdapterLauncher l;
    l.stream = [this](std::function<void(std::string)> c, std::function<void(std::optional<int>)> e) {
      // Asked before posting: inside the posted work the answer would be true whatever thread made
      // the launch.
      const bool here = loop.isLoopThread();
      // Posting keeps the counts and callbacks on the loop's thread, so they need no lock. The
      // lambda is mutable so that both callbacks can be moved out of it.
      loop.post([this, here, c = std::move(c), e = std::move(e)]() mutable {
        ++launches;
        onTheLoop += here;
        chunk = std::move(c);
        exit = std::move(e);
      });
      struct P : AdapterProcess {
        Scripted* s;
        explicit P(Scripted* ss) : s(ss) {}
        void terminate() override {
          const bool here = s->loop.isLoopThread();
          // The Scripted pointer is copied rather than reached through the process, which may be
          // destroyed before the loop gets to this.
          s->loop.post([s = s, here] {
            ++s->terminated;
            s->onTheLoop += here;
          });
        }
      };
      // The backend has its process before the loop has noted the launch, which is why tests wait
      // with launched() instead of reading the count at once.
      return std::unique_ptr<AdapterProcess>(new P(this));
    };
    // Commands are recorded on the calling thread, so a test can compare them right after sending.
    l.command = [this](std::vector<std::string> w) { commands.push_back(std::move(w)); };
    return l;
  }
};

struct Adapter : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::WorkerPool pool{1};
  Scripted script{loop};
  std::vector<MediaSnapshot> seen;
  int failures = 0;
  bool failedOffTheLoop = false;
  // Last, so that it is destroyed first, while the script, pool and loop it uses still exist.
  std::unique_ptr<MediaRemoteAdapterBackend> backend;
  void SetUp() override {
    backend = std::make_unique<MediaRemoteAdapterBackend>(loop, pool, script.launcher());
    backend->start([this](MediaSnapshot s) { seen.push_back(std::move(s)); },
                   [this] {
                     ++failures;
                     failedOffTheLoop |= !loop.isLoopThread();
                   });
    // Until the first launch is noted, chunk and exit are empty functions, and calling one would
    // throw.
    ASSERT_TRUE(launched(1));
  }
  // Waits until the queue has done what was posted to it, and what that posted to the loop.
  void settle() {
    bool done = false;
    // The pool has one worker, so this runs after the work posted before it, and its own post
    // lands on the loop behind what that work posted there.
    pool.post([&] { loop.post([&] { done = true; }); });
    ASSERT_TRUE(loop.runUntil([&] { return done; }, 5s));
    loop.runUntilIdle();
  }
  bool launched(int n) {
    return loop.runUntil([&] { return script.launches >= n; }, 5s);
  }
  void die(std::optional<int> status) {
    // Ends the latest stream noted. Settling afterwards lets the backend take in the death, and
    // set any restart timer, before a test moves the clock.
    script.exit(status);
    settle();
  }
};

TEST_F(Adapter, LinesBecomeReadingsAndCommandsTheAdaptersWordsForTheShownPlayer) {
  backend->send(MediaCommand::next);
  backend->seek(3);
  EXPECT_TRUE(script.commands.empty()) << "nothing shown: no player to send to";
  // The "\n" stands outside the raw strings because inside one it would be a backslash and an n,
  // and the line would not end.
  script.chunk(R"({"type":"data","payload":{"title":"A","playing":true,"mprisPlayer":"org.mpris.MediaPlayer2.a",)"
               R"("mprisTrackId":"/a/track/7"}})" "\n");
  ASSERT_TRUE(loop.runUntil([&] { return !seen.empty(); }, 5s));
  EXPECT_EQ(seen.back().title, "A");
  EXPECT_EQ(seen.back().player, "org.mpris.MediaPlayer2.a");
  EXPECT_EQ(seen.back().trackID, "/a/track/7");
  backend->send(MediaCommand::next);
  backend->send(MediaCommand::play);
  backend->seek(83.25);
  // Not a number sends nothing: six calls follow the first track, and five commands are expected.
  backend->seek(NAN);
  // Another player's track is shown now, one without an id.
  script.chunk(R"({"type":"data","payload":{"title":"B","playing":true,"mprisPlayer":"org.mpris.MediaPlayer2.b"}})" "\n");
  ASSERT_TRUE(loop.runUntil([&] { return seen.back().title == "B"; }, 5s));
  backend->send(MediaCommand::pause);
  backend->seek(1);
  // Seconds become whole microseconds, 83.25 to 83250000. Each command names the player shown when
  // it was sent, and the track id is left out when the track has none.
  EXPECT_EQ(script.commands, (std::vector<std::vector<std::string>>{
                                 {"send", "4", "org.mpris.MediaPlayer2.a"},
                                 {"send", "0", "org.mpris.MediaPlayer2.a"},
                                 {"seek", "83250000", "org.mpris.MediaPlayer2.a", "/a/track/7"},
                                 {"send", "1", "org.mpris.MediaPlayer2.b"},
                                 {"seek", "1000000", "org.mpris.MediaPlayer2.b"}}));
  backend->stop();
  // The process is ended from the backend's queue, so the count is right only after settling.
  settle();
  EXPECT_EQ(script.terminated, 1);
  EXPECT_EQ(script.onTheLoop, 0) << "the stream was launched or ended on the loop, not the backend's queue";
}

TEST_F(Adapter, AnEarlyDeathOrABadStatusFailsOnce) {
  // Five seconds is too short a life to be useful, so even a clean status 0 counts as failure.
  clock.advance(5s);
  die(0);
  EXPECT_EQ(failures, 1);
  EXPECT_FALSE(failedOffTheLoop) << "the failure was told off the loop";
  // Longer than the one second a restart would wait, so a wrongly planned one would show.
  clock.advance(2s);
  settle();
  EXPECT_EQ(script.launches, 1) << "not started again";
  auto again = std::make_unique<MediaRemoteAdapterBackend>(loop, pool, script.launcher());
  int bad = 0;
  again->start([](MediaSnapshot) {}, [&] { ++bad; });
  // The second backend shares the script, so its stream is launch 2 and script.exit now ends that
  // one.
  ASSERT_TRUE(launched(2));
  clock.advance(20s);
  script.exit(3);
  ASSERT_TRUE(loop.runUntil([&] { return bad > 0; }, 5s));
  EXPECT_EQ(bad, 1) << "a non-zero exit after a useful life still fails";
}

TEST_F(Adapter, AStreamThatCannotStartFailsOnTheLoop) {
  AdapterLauncher none;
  // A null process stands for a stream that could not start; the backend must report it through
  // the failure callback.
  none.stream = [](auto, auto) { return std::unique_ptr<AdapterProcess>(); };
  auto broken = std::make_unique<MediaRemoteAdapterBackend>(loop, pool, std::move(none));
  bool failed = false, offTheLoop = false;
  broken->start([](MediaSnapshot) {},
                [&] {
                  failed = true;
                  offTheLoop = !loop.isLoopThread();
                });
  ASSERT_TRUE(loop.runUntil([&] { return failed; }, 5s));
  EXPECT_FALSE(offTheLoop);
}

TEST_F(Adapter, StopBeforeAPendingRestartPreventsIt) {
  clock.advance(20s);
  // A clean end after 20 s plans a restart one second later, which stop() has to call off.
  die(0);
  backend->stop();
  settle();
  clock.advance(1s);
  settle();
  EXPECT_EQ(script.launches, 1);
  EXPECT_EQ(failures, 0);
}

TEST_F(Adapter, UsefulLivesRestartUntilTheFourthDeathAndALongRunResets) {
  for (int i = 0; i < 3; ++i) {
    clock.advance(20s);
    die(0);
    EXPECT_EQ(failures, 0);
    // On the first turn this is 1 right after the death and 2 once the second has passed. Time
    // moves only by advance(), so each stream lives exactly 20 s.
    EXPECT_EQ(script.launches, 1 + i) << "waits a second";
    clock.advance(1s);
    ASSERT_TRUE(launched(2 + i));
  }
  EXPECT_EQ(script.onTheLoop, 0) << "a restart was launched on the loop, not the backend's queue";
  // Three restarts have been used by now, so this death, like the others in every way, is the one
  // that fails.
  clock.advance(20s);
  die(0);
  EXPECT_EQ(failures, 1) << "the fourth death is reported";
}

TEST_F(Adapter, ARunOfFortySecondsStartsAFreshCount) {
  for (int i = 0; i < 3; ++i) {
    clock.advance(20s);
    die(std::nullopt);  // a signal counts as no status
    clock.advance(1s);
    ASSERT_TRUE(launched(2 + i));
  }
  // With three restarts behind it, this death would be reported if the 40 s run had not cleared
  // the count. It is restarted instead, as number 1 of a new count.
  clock.advance(40s);
  die(0);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(backend->restarts(), 1);
}

TEST_F(Adapter, TheManagerFallsBackOnceWithItsLine) {
  MusicManager music{loop};
  std::vector<std::string> logged;
  music.log = [&](const std::string& l) { logged.push_back(l); };
  Scripted s2{loop};
  int fallbacks = 0;
  music.start({.adapter = [&](auto update, auto failed) -> std::unique_ptr<MediaBackend> {
                 auto b = std::make_unique<MediaRemoteAdapterBackend>(loop, pool, s2.launcher());
                 // The callbacks are only handed over here; the launch awaited below comes once
                 // the manager starts the backend.
                 b->willStart(std::move(update), std::move(failed));
                 return b;
               },
               .fallback = [&](auto) -> std::unique_ptr<MediaBackend> {
                 ++fallbacks;
                 // The manager has to cope with a fallback that gives no backend.
                 return nullptr;
               }});
  EXPECT_EQ(music.backend()->name(), "mediaremote-adapter");
  ASSERT_TRUE(loop.runUntil([&] { return s2.launches == 1; }, 5s));
  // An early death again, so the adapter fails at once instead of restarting, and the manager
  // turns to the fallback.
  clock.advance(5s);
  s2.exit(0);
  ASSERT_TRUE(loop.runUntil([&] { return fallbacks > 0; }, 5s));
  EXPECT_EQ(fallbacks, 1);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Halvo: media adapter unavailable, reading the players over D-Bus instead");
}

}  // namespace
}  // namespace halvo
