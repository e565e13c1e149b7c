/*
 * Runs both monitors against a fake recorder on an in-memory bus with a hand-moved clock. Beacons
 * and filed notices go in as bus signals; what comes out is read from the posted and ended
 * activities, the log and the verbs emitted on the same bus. The loop runs after each delivery and
 * each clock step, so a test sees the settled result on its next line.
 */
#include <gtest/gtest.h>

#include "features/siblings/RecorderMonitors.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

// A fake recorder on an in-process bus: it sends beacons and filed notices, and the test
// reads the control verbs the monitors sent it.
struct Recorders : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::InMemoryDBus dbus{loop};
  // Both monitors of a test share this bus, so a signal that reached the wrong one would show.
  std::shared_ptr<QuorvoBus> bus = std::make_shared<QuorvoBus>(dbus);
  std::vector<SiblingActivity> posted;
  std::vector<std::string> ended, logged;
  bool running = true, installed = true;
  int launches = 0;

  // Every call hands out fresh seams over the same lists and flags. They read the flags when
  // called, so a test can make a recorder quit halfway by clearing `running`.
  SiblingRecFeed::Seams seams() {
    return {.bus = bus,
            .loop = &loop,
            .isRunning = [this] { return running; },
            .installed = [this] { return installed; },
            .launch = [this] { ++launches; },
            .post = [this](const SiblingActivity& a) { posted.push_back(a); },
            .end = [this](const std::string& id) { ended.push_back(id); },
            .log = [this](const std::string& l) { logged.push_back(l); }};
  }
  template <class M>
  std::shared_ptr<M> started() {
    auto m = std::make_shared<M>(seams());
    m->start();
    return m;
  }
  void notice(QuorvoApp app, const char* kind, std::vector<platform::DBusValue> args) {
    // The bus's own naming supplies the path, interface and member, so the signal matches what the
    // monitors listen for.
    auto s = QuorvoBus::signalFor(app, kind, std::nullopt);
    dbus.deliver({.sender = ":1.9", .path = s.path, .interface = s.interface, .member = s.member, .args = std::move(args)});
    loop.runUntilIdle();
  }
  void beacon(QuorvoApp app, const char* text) { notice(app, "recording", {text}); }
  void advance(platform::Clock::Duration d) {
    clock.advance(d);
    loop.runUntilIdle();
  }
  std::vector<std::string> verbsTo(QuorvoApp app) const {
    std::vector<std::string> out;
    // The bus keeps everything it was asked to send; this picks the control signals on the one
    // app's interface, in the order they were sent.
    for (const auto& m : dbus.emitted())
      if (m.interface == "app." + std::string(toString(app)) && m.member == "control") out.push_back(*m.textArg(0));
    return out;
  }
};

}  // namespace

// Interleaves the two recorders to show that each monitor follows its own beacon, and that a pause
// refreshes the activity instead of ending it.
TEST_F(Recorders, EachBeaconRefreshesThePinnedActivityAndIdleEndsIt) {
  auto parlo = started<ParloRecMonitor>();
  auto vidlo = started<VidloRecMonitor>();
  beacon(QuorvoApp::parlo, "rolling 1767225600");
  ASSERT_EQ(posted.size(), 1u);
  // The comparison covers every field, so it also proves that the title is empty, no hold is set
  // and the kind is the default recording.
  EXPECT_EQ(posted[0], (SiblingActivity{.id = "parlo.recording", .priority = 75, .app = QuorvoApp::parlo,
                                        .state = BeaconState::rollingSinceEpoch(1767225600), .pinned = true}));
  beacon(QuorvoApp::parlo, "paused 42");
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1].state, BeaconState::paused(42));
  EXPECT_TRUE(parlo->isWatching());
  EXPECT_TRUE(ended.empty());

  beacon(QuorvoApp::vidlo, "rolling 1767225000");
  EXPECT_EQ(posted.back().id, "vidlo.recording");
  // Vidlo's activity ranks one above Parlo's 75.
  EXPECT_EQ(posted.back().priority, 76);
  // A beacon that does not read is idle, and ends the run like one.
  beacon(QuorvoApp::vidlo, "rolling soon");
  EXPECT_EQ(ended, std::vector<std::string>{"vidlo.recording"});
  EXPECT_EQ(vidlo->state.peek(), BeaconState::idle());
  EXPECT_FALSE(vidlo->isWatching());
  EXPECT_EQ(parlo->state.peek(), BeaconState::paused(42)) << "one recorder's beacon moved the other";
}

// The recorder sends no idle beacon here, so the watchdog is the only way the activity can end.
TEST_F(Recorders, ARecorderThatQuitsWithoutAWordLeavesAtTheNextProbe) {
  auto parlo = started<ParloRecMonitor>();
  beacon(QuorvoApp::parlo, "rolling 1767225600");
  running = false;
  // One second short of the ten-second probe, the monitor still believes the last beacon.
  advance(9s);
  EXPECT_TRUE(ended.empty());
  advance(1s);
  EXPECT_EQ(ended, std::vector<std::string>{"parlo.recording"});
  EXPECT_EQ(parlo->state.peek(), BeaconState::idle());
  EXPECT_FALSE(parlo->isWatching());
  // Three more probe intervals pass; a watchdog still running would have ended the activity again.
  advance(30s);
  EXPECT_EQ(ended.size(), 1u) << "the watchdog went on after the recorder left";
}

// The first ask goes out at once and the others follow every 2 s, at 2, 4, 6 and 8 s. The failure
// is declared at 10 s, so the fifth ask gets a full interval for its answer too.
TEST_F(Recorders, TheRecordAskGoesOutFiveTimesThenGivesUpOnce) {
  auto parlo = started<ParloRecMonitor>();
  parlo->requestRecord();
  advance(1s);
  parlo->requestRecord();  // within 2 s: the running ask goes on alone
  EXPECT_EQ(launches, 1);
  EXPECT_EQ(verbsTo(QuorvoApp::parlo).size(), 1u);
  // One second has already passed, so this lands exactly on the fifth ask.
  advance(7s);  // 8 s in
  EXPECT_EQ(verbsTo(QuorvoApp::parlo), std::vector<std::string>(5, "record"));
  EXPECT_FALSE(parlo->recordAskFailed.peek());
  // An idle beacon meanwhile is no answer.
  beacon(QuorvoApp::parlo, "idle");
  EXPECT_TRUE(parlo->isAsking());
  advance(2s);
  EXPECT_TRUE(parlo->recordAskFailed.peek());
  EXPECT_FALSE(parlo->isAsking());
  // One log line covers the whole run of asks, not one per ask.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Halvo Parlo: a Record ask ran 5 times and Parlo never started recording (no beacon; its "
                       "microphone or screen recording access, or its preflight)");
  // Giving up stops the timer, so the count stays at five.
  advance(10s);
  EXPECT_EQ(verbsTo(QuorvoApp::parlo).size(), 5u);
  // A new ask clears the failure.
  parlo->requestRecord();
  EXPECT_FALSE(parlo->recordAskFailed.peek());
  // The new ask brings Parlo up again; the call refused earlier did not.
  EXPECT_EQ(launches, 2);
}

TEST_F(Recorders, ABeaconAfterTheThirdAskEndsTheAsk) {
  auto parlo = started<ParloRecMonitor>();
  parlo->requestRecord();
  // Asks have gone out at 0, 2 and 4 s.
  advance(4s);
  EXPECT_EQ(parlo->asksSent(), 3);
  beacon(QuorvoApp::parlo, "rolling 1767225600");
  EXPECT_FALSE(parlo->isAsking());
  // The count goes back to 0 when the ask ends, ready for the next one.
  EXPECT_EQ(parlo->asksSent(), 0);
  // Long enough for the two asks left and the failure after them, had the timer gone on.
  advance(10s);
  EXPECT_EQ(verbsTo(QuorvoApp::parlo).size(), 3u);
  EXPECT_FALSE(parlo->recordAskFailed.peek());
  EXPECT_EQ(posted.back().id, "parlo.recording");
  EXPECT_FALSE(parlo->canRecord()) << "Parlo records already";
}

// Follows the flag that a live beacon sets and a filed notice uses up, and the timer that clears
// the confirmation.
TEST_F(Recorders, OnlyARecordingSeenLiveIsConfirmedAndTheNewestConfirmationLasts) {
  auto parlo = started<ParloRecMonitor>();
  // No beacon came before this notice, so the monitor saw no recording it could confirm.
  notice(QuorvoApp::parlo, "filed", {"Before we started"});
  EXPECT_FALSE(parlo->lastFiled.peek());
  EXPECT_TRUE(posted.empty());

  beacon(QuorvoApp::parlo, "rolling 1767225600");
  beacon(QuorvoApp::parlo, "idle");
  notice(QuorvoApp::parlo, "filed", {"Weekly sync"});
  ASSERT_TRUE(parlo->lastFiled.peek());
  EXPECT_EQ(parlo->lastFiled.peek()->title, "Weekly sync");
  // This activity is held 5 s on the notch, while `lastFiled` lasts 6 s.
  EXPECT_EQ(posted.back(), (SiblingActivity{.id = "parlo.filed", .priority = 74, .kind = SiblingActivity::Kind::filed,
                                            .app = QuorvoApp::parlo, .title = "Weekly sync", .hold = 5.0}));
  // The first notice used up the live run, so this one changes nothing.
  notice(QuorvoApp::parlo, "filed", {"Again"});  // no live run in between
  EXPECT_EQ(parlo->lastFiled.peek()->title, "Weekly sync");

  advance(3s);
  // A paused beacon counts as live too, so a monitor that never heard it rolling can still confirm
  // the recording.
  beacon(QuorvoApp::parlo, "paused 10");
  beacon(QuorvoApp::parlo, "idle");
  notice(QuorvoApp::parlo, "filed", {});  // without a title: an empty one
  EXPECT_EQ(parlo->lastFiled.peek()->title, "");
  // The second confirmation came at 3 s and is due to clear at 9 s, which the next step reaches.
  advance(3s);  // 6 s after the first: its clear must not take the second
  EXPECT_TRUE(parlo->lastFiled.peek());
  advance(3s);
  EXPECT_FALSE(parlo->lastFiled.peek());
}

// No beacon is sent first, so the verbs go out whatever the state. Each row holds either the verb
// expected on the bus or the refusal expected back, and the same action can give a different verb
// for each recorder: stop is "stop" for Parlo and "cut" for Vidlo.
TEST_F(Recorders, ActivityActionsBecomeTheRecordersVerbs) {
  auto parlo = started<ParloRecMonitor>();
  auto vidlo = started<VidloRecMonitor>();
  struct Case {
    QuorvoApp app;
    const char* action;
    std::optional<std::string> sent, refusal;
  } cases[] = {
      {QuorvoApp::parlo, "pause", "pause", {}},
      {QuorvoApp::parlo, "resume", "resume", {}},
      {QuorvoApp::parlo, "stop", "stop", {}},
      {QuorvoApp::parlo, "dismiss", {}, "Parlo' recording has no dismiss"},
      {QuorvoApp::vidlo, "pause", "pause", {}},
      {QuorvoApp::vidlo, "resume", "pause", {}},  // Vidlo's pause toggles
      {QuorvoApp::vidlo, "stop", "cut", {}},
      {QuorvoApp::vidlo, "cancel", {}, "Vidlo's recording has no cancel"},
  };
  for (const auto& c : cases) {
    const auto before = verbsTo(c.app).size();
    // The cast gives both branches the base type, without which the two monitor classes would have
    // no common type here.
    SiblingRecFeed& m = c.app == QuorvoApp::parlo ? static_cast<SiblingRecFeed&>(*parlo) : *vidlo;
    EXPECT_EQ(m.handleAction(c.action), c.refusal) << c.action;
    const auto verbs = verbsTo(c.app);
    if (c.sent) {
      ASSERT_EQ(verbs.size(), before + 1) << c.action;
      EXPECT_EQ(verbs.back(), *c.sent) << c.action;
    } else {
      // A refused action must also stay off the bus, not just return its reason.
      EXPECT_EQ(verbs.size(), before) << c.action << " sent something";
    }
  }
}

TEST_F(Recorders, WithoutABusAMonitorSaysSoOnceAndStaysIdle) {
  auto s = seams();
  // Only the bus is taken away; the loop and the log stay, so the monitor can still say why it is
  // idle.
  s.bus = nullptr;
  auto vidlo = std::make_shared<VidloRecMonitor>(s);
  vidlo->start();
  vidlo->start();
  EXPECT_EQ(logged, std::vector<std::string>{"Halvo quorvo: no session bus, so Vidlo's recordings are not followed"});
  // The signal does travel on the in-memory bus, but this monitor has nothing listening there.
  beacon(QuorvoApp::vidlo, "rolling 1767225600");
  EXPECT_EQ(vidlo->state.peek(), BeaconState::idle());
  // The function is left empty, so a caller has to test it before calling.
  EXPECT_FALSE(vidlo->sendVerb);
}
