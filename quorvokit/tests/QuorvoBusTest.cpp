/*
 * Runs QuorvoBus, BeaconBroadcaster and BeaconLivenessWatchdog on an in-memory bus, then repeats
 * the main path over a private bus daemon. Sent signals can be read from emitted() at once, but
 * observers are called through the run loop, so a test has to run the loop before it looks at what
 * they heard. Time is a ManualClock that moves only when a test advances it.
 */
#include <gtest/gtest.h>

#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "quorvokit/QuorvoBus.hpp"
#include "quorvokit/QuorvoSiblings.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using platform::DBusMessage;

namespace {

// The order of the members matters: the loop is built on the clock, the bus on the loop and
// QuorvoBus on the bus, and they are destroyed in reverse.
struct Bus : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::InMemoryDBus dbus{loop};
  std::vector<std::string> logged;
  QuorvoBus bus{dbus, [this](const std::string& l) { logged.push_back(l); }};

  // A notice from another process.
  void deliver(QuorvoApp app, std::string kind, std::vector<platform::DBusValue> args) {
    // signalFor supplies only the address here. The arguments come from the caller, so a test can
    // send none at all or one of the wrong type, which the typed post methods do not allow.
    auto s = QuorvoBus::signalFor(app, kind, std::nullopt);
    dbus.deliver(DBusMessage{.sender = ":1.9", .path = s.path, .interface = s.interface, .member = s.member,
                             .args = std::move(args)});
    loop.runUntilIdle();
  }
};

}  // namespace

TEST_F(Bus, NoticesTravelAsSignals) {
  bus.postBeacon(BeaconState::paused(12.9), QuorvoApp::vidlo);
  bus.sendControl(ControlVerb::record, QuorvoApp::parlo);
  bus.postFiled("Weekly sync", QuorvoApp::parlo);
  ASSERT_EQ(dbus.emitted().size(), 3u);
  const auto& beacon = dbus.emitted()[0];
  EXPECT_EQ(beacon.path, "/app/quorvo");
  EXPECT_EQ(beacon.interface, "app.vidlo");
  EXPECT_EQ(beacon.member, "recording");
  EXPECT_EQ(beacon.signature(), "s");
  EXPECT_EQ(beacon.textArg(0), "paused 12");
  EXPECT_EQ(dbus.emitted()[1].interface + "." + dbus.emitted()[1].member, "app.parlo.control");
  EXPECT_EQ(dbus.emitted()[1].textArg(0), "record");
  EXPECT_EQ(dbus.emitted()[2].member, "filed");
}

// The three kinds treat unreadable input differently. A beacon with bad text is reported as idle,
// one without text is dropped, an unknown control word is dropped, and a filed notice without a
// title arrives as an empty title.
TEST_F(Bus, ObserversGetOnlyWhatTheyCanRead) {
  std::vector<BeaconState> beacons;
  std::vector<ControlVerb> verbs;
  std::vector<std::string> filed;
  auto b = bus.observeBeacon(QuorvoApp::vidlo, loop, [&](BeaconState s) { beacons.push_back(s); });
  auto c = bus.observeControl(QuorvoApp::parlo, loop, [&](ControlVerb v) { verbs.push_back(v); });
  auto f = bus.observeFiled(QuorvoApp::parlo, loop, [&](std::string t) { filed.push_back(t); });

  deliver(QuorvoApp::vidlo, "recording", {"rolling 120"});
  deliver(QuorvoApp::vidlo, "recording", {"rolling 1e13"});
  deliver(QuorvoApp::vidlo, "recording", {});  // no text: not a beacon
  deliver(QuorvoApp::vidlo, "recording", {std::int32_t(5)});
  deliver(QuorvoApp::parlo, "recording", {"rolling 5"});  // another app's beacon
  // Two of the five deliveries count: the plain 120, and 1e13, which parses to idle.
  EXPECT_EQ(beacons, (std::vector{BeaconState::rollingSinceEpoch(120), BeaconState::idle()}));

  for (const char* word : {"Record", "jump", "stop"}) deliver(QuorvoApp::parlo, "control", {word});
  deliver(QuorvoApp::vidlo, "control", {"cut"});
  EXPECT_EQ(verbs, std::vector{ControlVerb::stop});

  deliver(QuorvoApp::parlo, "filed", {});
  deliver(QuorvoApp::parlo, "filed", {"Notes"});
  EXPECT_EQ(filed, (std::vector<std::string>{"", "Notes"}));

  // Counted relative to the current number because the other two observers keep their matches.
  // Cancelling gives back one match; cancelling again or assigning an empty observation must not
  // give back another.
  const auto matches = dbus.matchCount();
  b.cancel();
  b.cancel();
  EXPECT_EQ(dbus.matchCount(), matches - 1);
  b = {};
  EXPECT_EQ(dbus.matchCount(), matches - 1);
  deliver(QuorvoApp::vidlo, "recording", {"idle"});
  EXPECT_EQ(beacons.size(), 2u);
}

// The signal is already waiting in the loop when cancel() runs, so removing the match is not
// enough: the callback must also be held back at delivery. Without that, an owner could be called
// after it had stopped listening.
TEST_F(Bus, ANoticeQueuedBeforeCancelIsDropped) {
  int heard = 0;
  auto f = bus.observeFiled(QuorvoApp::parlo, loop, [&](std::string) { ++heard; });
  bus.postFiled("x", QuorvoApp::parlo);
  f.cancel();
  loop.runUntilIdle();
  EXPECT_EQ(heard, 0);
}

// Posting gives its caller no error, so the log line is the only trace of a failure. Just its
// beginning is compared, which leaves the reason after it free to vary.
TEST_F(Bus, APostThatFailsIsLogged) {
  dbus.disconnect();
  bus.postBeacon(BeaconState::idle(), QuorvoApp::vidlo);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("QuorvoBus: could not post app.vidlo.recording")) << logged[0];
}

// Each state is compared with the last one posted, not the last one offered. After 100 is posted,
// 101 is dropped, and 99.5, cut to 99, is still within a second of 100 although it is two away
// from 101. The first idle is posted because nothing went before it.
TEST(BeaconBroadcaster, PostsOnlyChanges) {
  std::vector<std::string> posted;
  BeaconBroadcaster b(QuorvoApp::vidlo, [&](const std::string& p) { posted.push_back(p); });
  b.broadcast(BeaconState::idle());
  b.broadcast(BeaconState::idle());
  b.broadcast(BeaconState::rollingSinceEpoch(100));
  b.broadcast(BeaconState::rollingSinceEpoch(101));  // drift of one second
  b.broadcast(BeaconState::rollingSinceEpoch(99.5));
  b.broadcast(BeaconState::rollingSinceEpoch(103));
  b.broadcast(BeaconState::paused(3));
  EXPECT_EQ(posted, (std::vector<std::string>{"idle", "rolling 100", "rolling 103", "paused 3"}));
}

// The timer checks every ten seconds for as long as the sender is found. The first failed check
// reports the loss and ends the watch, so a long absence is reported once and start() is needed to
// watch again.
TEST(BeaconLivenessWatchdog, TurnsAVanishedSenderIdleOnce) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  bool running = true;
  int gone = 0, checks = 0;
  BeaconLivenessWatchdog dog(loop, 10s, [&] { ++checks; return running; }, [&] { ++gone; });
  dog.start();
  dog.start();
  clock.advance(10s);
  EXPECT_EQ(checks, 1) << "one timer";
  running = false;
  // The first check fell at 10 s, so the next is due at 20 s: nothing may happen at 19 s even
  // though the sender is already gone.
  clock.advance(9s);
  EXPECT_EQ(gone, 0);
  clock.advance(1s);
  EXPECT_EQ(gone, 1);
  EXPECT_FALSE(dog.isWatching());
  clock.advance(60s);
  EXPECT_EQ(gone, 1);
  dog.start();
  clock.advance(10s);
  EXPECT_EQ(gone, 2);
  {
    // Destroyed while its timer is still running. If the timer outlived it, the 30 s below would
    // add three checks and call into a dead object.
    BeaconLivenessWatchdog released(loop, 10s, [&] { ++checks; return true; }, [] {});
    released.start();
  }
  const int before = checks;
  clock.advance(30s);
  EXPECT_EQ(checks, before) << "a released watchdog's timer stops";
}

// Against a real bus: a fake Vidlo in the same process on a connection of its own.
TEST(QuorvoBusEndToEnd, ARecorderOnTheSessionBus) {
  platform::testing::PrivateBusDaemon daemon;
  // A machine where the daemon cannot be started skips this test instead of failing it.
  if (!daemon.why().empty()) GTEST_SKIP() << daemon.why();
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  // Two connections make the signals really cross the daemon, while the shared loop lets one
  // runUntil serve both ends.
  auto ours = platform::DBus::connectAddress(loop, daemon.address());
  auto vidlo = platform::DBus::connectAddress(loop, daemon.address());
  ASSERT_TRUE(ours && vidlo);
  QuorvoBus halvoBus(**ours), vidloBus(**vidlo);
  DesktopQuorvoWorkspace workspace(**ours, "/nonexistent");

  std::optional<BeaconState> seen;
  int beacons = 0;
  auto watching = halvoBus.observeBeacon(QuorvoApp::vidlo, loop, [&](BeaconState s) {
    seen = s;
    ++beacons;
  });
  std::vector<ControlVerb> verbs;
  auto controls = vidloBus.observeControl(QuorvoApp::vidlo, loop, [&](ControlVerb v) { verbs.push_back(v); });
  // Both ends have told the bus what they listen to once a round trip came back.
  bool ready = false;
  auto ping = (*ours)->nameOwner("org.freedesktop.DBus", [&](auto) { ready = true; });
  ASSERT_TRUE(loop.runUntil([&] { return ready; }));

  // Owning the bundle name on the bus is what makes the workspace report the app as running, so no
  // real process is needed.
  auto claim = (*vidlo)->requestName(bundleID(QuorvoApp::vidlo), [](auto) {});
  ASSERT_TRUE(loop.runUntil([&] { return workspace.isRunning(bundleID(QuorvoApp::vidlo)); }));

  BeaconBroadcaster broadcaster(QuorvoApp::vidlo, vidloBus);
  broadcaster.broadcast(BeaconState::rollingSinceEpoch(1'767'225'600));
  broadcaster.broadcast(BeaconState::rollingSinceEpoch(1'767'225'601));  // within a second: not posted
  broadcaster.broadcast(BeaconState::rollingSinceEpoch(1'767'225'603));
  ASSERT_TRUE(loop.runUntil([&] { return beacons == 2; }));
  EXPECT_EQ(seen, BeaconState::rollingSinceEpoch(1'767'225'603));

  // A wrong-case word is dropped; the exact one arrives.
  (void)(*ours)->emit(QuorvoBus::signalFor(QuorvoApp::vidlo, "control", "Retake"));
  halvoBus.sendControl(ControlVerb::retake, QuorvoApp::vidlo);
  // A bus keeps the order of messages from one connection, so once this word has arrived the
  // wrong-case one sent before it has been dealt with too.
  ASSERT_TRUE(loop.runUntil([&] { return !verbs.empty(); }));
  EXPECT_EQ(verbs, std::vector{ControlVerb::retake});

  // The recorder quits without a last beacon: the watchdog sees its name go.
  BeaconLivenessWatchdog dog(
      loop, 10s, [&] { return workspace.isRunning(bundleID(QuorvoApp::vidlo)); }, [&] { seen = BeaconState::idle(); });
  dog.start();
  clock.advance(10s);
  // The name is still owned at this check, so the last beacon must stand.
  EXPECT_EQ(seen, BeaconState::rollingSinceEpoch(1'767'225'603));
  // The control observer listens through the recorder's connection and is cancelled before that
  // connection goes. Closing the connection makes the bus release the name it owned.
  controls.cancel();
  vidlo->reset();
  // The loss of the name must have reached the workspace before the clock moves, or the check
  // could still find the recorder running.
  ASSERT_TRUE(loop.runUntil([&] { return !workspace.isRunning(bundleID(QuorvoApp::vidlo)); }));
  clock.advance(10s);
  EXPECT_EQ(seen, BeaconState::idle());
}
