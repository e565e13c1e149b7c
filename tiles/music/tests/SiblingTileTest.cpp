// The sibling recorders' tile: the compact line of each phase, the ready lines by meeting and
// arming, the elapsed time (ticking only while rolling), and the end button's one control
// word on the family bus.
#include <gtest/gtest.h>

#include <cmath>

#include "features/siblings/ParloAutoRecord.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "quorvokit/QuorvoBus.hpp"
#include "tiles/music/SiblingTile.hpp"
#include "tiles/tests/TileArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using Phase = SiblingRecStatus;
using SiblingFace::Line;
using SiblingFace::Mark;

// These checks call the static rules directly, with no view, bus or clock, so a failure here
// points at wording or arithmetic and not at drawing or refresh.
TEST(SiblingFaceRules, LinesReadyTextsAndElapsed) {
  // Recording and paused share the same red dot and differ only in the last flag: true goes with a
  // recording, false with a pause. Parlo's ready line has an ink dot, while Vidlo's has no mark
  // and shows its shortcut instead.
  const Mark none{}, ink{Mark::Kind::dot, PeekReading::Tone::ink, false}, red{Mark::Kind::dot, PeekReading::Tone::red, true},
      still{Mark::Kind::dot, PeekReading::Tone::red, false};
  struct Case {
    QuorvoApp app;
    Phase phase;
    double elapsed;
    Line line;
  };
  // Times drop the hour until there is one, and pad the minutes only after it: 65 s is 1 min 5 s
  // and reads 1:05, 3725 s is 3600 + 2 * 60 + 5 and reads 1:02:05, and 42 s keeps a leading zero
  // minute as 0:42. The elapsed value plays no part in the text of the other phases.
  const Case cases[] = {
      {QuorvoApp::vidlo, Phase::notInstalled, 0, {none, "Not installed", std::nullopt, false}},
      {QuorvoApp::parlo, Phase::notInstalled, 0, {none, "Not installed", std::nullopt, false}},
      {QuorvoApp::vidlo, Phase::ready, 0, {none, "Ready", std::string("Shift+Super+2"), false}},
      {QuorvoApp::parlo, Phase::ready, 0, {ink, "Ready to record", std::nullopt, false}},
      {QuorvoApp::parlo, Phase::recording, 65, {red, "Recording 1:05", std::nullopt, false}},
      {QuorvoApp::vidlo, Phase::recording, 3725, {red, "Recording 1:02:05", std::nullopt, false}},
      {QuorvoApp::vidlo, Phase::paused, 42, {still, "Paused 0:42", std::nullopt, true}},
  };
  // The line's text is printed on failure because the loop has no trace of its own to tell which
  // case broke.
  for (const auto& c : cases) EXPECT_EQ(SiblingFace::line(c.app, c.phase, c.elapsed), c.line) << c.line.value;

  using LinePair = std::pair<std::string, std::string>;
  // Vidlo is handed both a meeting and an armed flag here, and its text must reflect neither.
  EXPECT_EQ(SiblingTile::readyLines(QuorvoApp::vidlo, std::string("Standup"), true),
            (LinePair{"Ready to record", "Shift+Super+2 starts a take from anywhere."}));
  // For Parlo the title of a meeting becomes the first line, and the armed flag picks only the
  // second: a tap when off, an automatic start when on. With no meeting the flag changes both
  // lines.
  EXPECT_EQ(SiblingTile::readyLines(QuorvoApp::parlo, std::string("Standup"), false), (LinePair{"Standup", "Tap to record it."}));
  EXPECT_EQ(SiblingTile::readyLines(QuorvoApp::parlo, std::string("Standup"), true), (LinePair{"Standup", "Recording starts when it does."}));
  EXPECT_EQ(SiblingTile::readyLines(QuorvoApp::parlo, std::nullopt, false),
            (LinePair{"Ready for a meeting", "Tap to record one, or arm it to start by itself."}));
  EXPECT_EQ(SiblingTile::readyLines(QuorvoApp::parlo, std::nullopt, true),
            (LinePair{"Armed for your next meeting", "It starts after a countdown you can cancel."}));

  // A rolling take is the given time minus its start, 1065 - 1000 = 65. The next check would give
  // 1065 - 2000 = -935, which has to be clamped to 0.
  EXPECT_EQ(SiblingTile::elapsed(BeaconState::rollingSinceEpoch(1000), 1065), 65);
  EXPECT_EQ(SiblingTile::elapsed(BeaconState::rollingSinceEpoch(2000), 1065), 0) << "a start in the future reads 0:00";
  // A pause carries its own elapsed time, so the current time passed beside it must not matter,
  // however large it is.
  EXPECT_EQ(SiblingTile::elapsed(BeaconState::paused(12.5), 99999), 12.5);
  EXPECT_EQ(SiblingTile::elapsed(BeaconState::idle(), 5), 0);
}

// GoogleTest builds a new fixture for each test, so the flags, monitor states and emitted signals
// of one test don't reach the next. Within a test they do carry over from one shown tile to
// another.
struct SiblingFaces : ::testing::Test {
  platform::ManualClock clock;
  // Each of these members is built on the one above it, and C++ initialises members in the order
  // they are declared, so the order clock, loop, D-Bus, bus must stay.
  platform::RunLoop loop{clock};
  platform::InMemoryDBus dbus{loop};
  QuorvoBus bus{dbus};
  std::shared_ptr<VidloRecMonitor> vidlo = std::make_shared<VidloRecMonitor>();
  std::shared_ptr<ParloRecMonitor> parlo = std::make_shared<ParloRecMonitor>();
  std::shared_ptr<MeetingManager> meetings = std::make_shared<MeetingManager>();
  // The feeds read these through closures, so a test changes them by plain assignment before it
  // shows a tile. They are not published values.
  bool installed = true, armed = false;
  void SetUp() override {
    // The casts are needed because a braced list in a range-for must have one element type, and
    // pointers to two different monitor classes would not deduce to one.
    for (SiblingRecFeed* r : {static_cast<SiblingRecFeed*>(vidlo.get()), static_cast<SiblingRecFeed*>(parlo.get())}) {
      r->installed = [this] { return installed; };
      r->armed = [this] { return armed; };
    }
    // Each monitor sends its verbs under its own app through a QuorvoBus onto the in-memory D-Bus,
    // which lets a test tap a button and read the resulting signal from dbus.emitted().
    vidlo->sendVerb = [this](ControlVerb v) { bus.sendControl(v, QuorvoApp::vidlo); };
    parlo->sendVerb = [this](ControlVerb v) { bus.sendControl(v, QuorvoApp::parlo); };
  }
  // Returns the live harness so that a caller can go on to advance time, tap or change state under
  // the same tile. The name only labels the saved picture, and a null store means the tile has no
  // stored settings to read.
  std::unique_ptr<ui::test::Harness> show(QuorvoApp app, TileSize size, const std::string& name,
                                          platform::UserDefaults* store = nullptr) {
    const auto s = testing::tileFaceSize(size);
    // One branch is converted explicitly because shared pointers to the two monitor classes have
    // no common type for the conditional operator; the other then converts by itself.
    std::shared_ptr<SiblingRecFeed> rec = app == QuorvoApp::vidlo ? std::shared_ptr<SiblingRecFeed>(vidlo) : parlo;
    auto h = std::make_unique<ui::test::Harness>(
        ZStack({View(Color{0.06, 0.06, 0.06, 1}), View(SiblingTile{size, app, rec, meetings, store}).frame(s.width, s.height)}), s);
    h->settle();
    // Showing a tile uses up 0.2 s of harness time, so ages in whole seconds would sit close to a
    // tick. The tests choose start times with a fraction for that reason.
    h->advance(0.2);
    h->writePNG(testing::tileArtifact("sibling-" + name + ".png"));
    return h;
  }
  // Reads the harness's wall clock and not the fixture's manual one, in the same epoch seconds
  // that rollingSinceEpoch() takes.
  double now(ui::test::Harness& h) { return std::chrono::duration<double>(h.clock().wallNow().time_since_epoch()).count(); }
};

TEST_F(SiblingFaces, FacesOfEachPhase) {
  // No monitor state is set in this test, so the faces follow from the installed and armed flags
  // alone.
  installed = false;
  EXPECT_TRUE(show(QuorvoApp::vidlo, {1, 1}, "vidlo-1x1-missing")->exists(ui::test::byText("Not installed")));
  // The wider tile has room for a full sentence where the 1 × 1 tile shows the short line.
  EXPECT_TRUE(show(QuorvoApp::parlo, {2, 1}, "parlo-2x1-missing")->exists(ui::test::byText("Parlo isn't installed on this Mac")));
  installed = true;
  auto vReady = show(QuorvoApp::vidlo, {1, 1}, "vidlo-1x1-ready");
  EXPECT_TRUE(vReady->exists(ui::test::byText("Ready")));
  EXPECT_TRUE(vReady->exists(ui::test::byText("Shift+Super+2")));
  EXPECT_TRUE(show(QuorvoApp::parlo, {1, 1}, "parlo-1x1-ready")->exists(ui::test::byText("Ready to record")));
  EXPECT_TRUE(show(QuorvoApp::parlo, {2, 1}, "parlo-2x1-ready")->exists(ui::test::byText("Ready for a meeting")));
  // With no store passed to show(), the armed face has to come from the feed's armed closure. The
  // flag stays on for the Vidlo tile below, whose text must not change with it.
  armed = true;
  EXPECT_TRUE(show(QuorvoApp::parlo, {1, 2}, "parlo-1x2-armed")->exists(ui::test::byText("Armed for your next meeting")));
  EXPECT_TRUE(show(QuorvoApp::vidlo, {2, 1}, "vidlo-2x1-ready")->exists(ui::test::byText("Ready to record")));
}

// Parlo's ready face names only the meeting the manager calls current; a later event on the
// calendar is no meeting to "record it".
TEST_F(SiblingFaces, ParloReadyNamesOnlyTheCurrentMeeting) {
  MeetingManager::EventInfo later;
  later.id = "later";
  later.title = "Board review";
  later.start = 4000;
  later.end = 7600;
  // Only the list of upcoming events is filled here and the current meeting stays empty, so the
  // title must not appear.
  meetings->upcomingEvents.set({later});
  auto h = show(QuorvoApp::parlo, {2, 1}, "parlo-2x1-later-event");
  EXPECT_TRUE(h->exists(ui::test::byText("Ready for a meeting")));
  EXPECT_FALSE(h->exists(ui::test::byText("Board review")));
  Meeting standup;
  standup.title = "Standup";
  // The tile is already on screen and is not rebuilt, so the new title can only arrive by the view
  // observing the manager's current meeting.
  meetings->current.set(standup);
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("Standup"))) << "the face follows the manager's current meeting";
  EXPECT_TRUE(h->exists(ui::test::byText("Tap to record it.")));
}

// A flip of the meeting switch, from the settings window or Parlo's page, redraws the ready
// face on its own: nothing else the tile reads changes.
TEST_F(SiblingFaces, ParloReadyFollowsTheStoredMeetingSwitch) {
  // The tiles receive a raw pointer to this store. It is declared before the harnesses so that it
  // is destroyed after them.
  auto store = platform::UserDefaults::inMemory();
  const std::string key(ParloAutoRecord::kSettingKey);
  auto h = show(QuorvoApp::parlo, {2, 1}, "parlo-2x1-switch-off", store.get());
  EXPECT_TRUE(h->exists(ui::test::byText("Ready for a meeting")));
  // Only the store is written; the fixture's armed flag stays false for the whole test.
  store->set(key, platform::PlistValue(true));
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("Armed for your next meeting"))) << "armed() still says off: the stored switch wins";
  h->writePNG(testing::tileArtifact("sibling-parlo-2x1-switch-on.png"));
  Meeting standup;
  standup.title = "Standup";
  meetings->current.set(standup);
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("Recording starts when it does.")));
  store->set(key, platform::PlistValue(false));
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("Tap to record it."))) << "and back off";
  // The switch goes from false to absent, so the text should stay as it was, and an unrelated key
  // set to true must not be taken for the switch.
  store->remove(key);
  store->set("somethingElse", platform::PlistValue(true));
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("Tap to record it."))) << "an absent switch is off";

  // Vidlo's tile has no meeting switch: the same store changes nothing there.
  auto v = show(QuorvoApp::vidlo, {2, 1}, "vidlo-2x1-switch", store.get());
  store->set(key, platform::PlistValue(true));
  v->settle();
  EXPECT_TRUE(v->exists(ui::test::byText("Ready to record")));
}

TEST_F(SiblingFaces, ARecordingTicksAndItsEndButtonPostsOneWord) {
  installed = false;  // a recording the bus reports shows whether or not the app is here
  // The probe is shown only to read its clock, since the start time has to be set before the tile
  // under test exists. This relies on a new harness starting at the same wall time.
  auto probe = show(QuorvoApp::parlo, {1, 1}, "probe");
  // The half second leaves room on both sides of a tick: an age of about 65.5 s reads 1:05, and 2
  // s later about 67.5 s reads 1:07.
  parlo->state.set(BeaconState::rollingSinceEpoch(now(*probe) - 65.5));
  auto compact = show(QuorvoApp::parlo, {1, 1}, "parlo-1x1-recording");
  EXPECT_TRUE(compact->exists(ui::test::byText("Recording 1:05")));
  compact->advance(2);
  EXPECT_TRUE(compact->exists(ui::test::byText("Recording 1:07"))) << "it ticks each second";

  // A new harness has its own clock, without the 2 s the compact one was advanced, so the time is
  // back at 1:05. The wide face shows it without the word in front.
  auto full = show(QuorvoApp::parlo, {2, 1}, "parlo-2x1-recording");
  EXPECT_TRUE(full->exists(ui::test::byText("1:05")));
  EXPECT_TRUE(full->exists(ui::test::byText("Open for pause and the full transport.")));
  full->tap(ui::test::byText("Stop"));
  // This must stop the test on a mismatch, because the next lines index into the list.
  ASSERT_EQ(dbus.emitted().size(), 1u);
  EXPECT_EQ(dbus.emitted()[0].interface + "." + dbus.emitted()[0].member, "app.parlo.control");
  EXPECT_EQ(dbus.emitted()[0].textArg(0), "stop");

  vidlo->state.set(BeaconState::paused(42));
  auto paused = show(QuorvoApp::vidlo, {2, 1}, "vidlo-2x1-paused");
  EXPECT_TRUE(paused->exists(ui::test::byText("0:42 \u00b7")));
  paused->advance(3);
  EXPECT_TRUE(paused->exists(ui::test::byText("0:42 \u00b7"))) << "a pause does not tick";
  paused->tap(ui::test::byText("Cut"));
  // The list of signals accumulates, so the second tap is entry 1, and a count of exactly 2 shows
  // that each tap sent a single signal.
  ASSERT_EQ(dbus.emitted().size(), 2u);
  EXPECT_EQ(dbus.emitted()[1].interface + "." + dbus.emitted()[1].member, "app.vidlo.control");
  EXPECT_EQ(dbus.emitted()[1].textArg(0), "cut");
  EXPECT_TRUE(show(QuorvoApp::vidlo, {1, 1}, "vidlo-1x1-paused")->exists(ui::test::byText("Paused 0:42")));
}

// A recording's seconds count from when its face is drawn, not on the wall clock's whole
// seconds: shown 0.4 s past one, it redraws 1 s later, not 0.6 s later.
TEST_F(SiblingFaces, ARecordingTicksASecondAfterItIsShown) {
  // Holds the tile back until the flag is set, which lets the test choose the moment of the first
  // draw. The body reads the flag with get(), so setting it redraws the view. The show() helper
  // can't serve here because it draws the tile at once.
  struct Gate {
    std::shared_ptr<platform::Published<bool>> shown;
    View face;
    View body(Ctx&) const { return shown->get() ? face : View(Color::clear()); }
  };
  for (const TileSize size : {TileSize{1, 1}, TileSize{2, 1}}) {
    const auto s = testing::tileFaceSize(size);
    const std::string prefix = size.w < 2 ? "Recording " : "";
    auto shown = std::make_shared<platform::Published<bool>>(false);
    ui::test::Harness h(View(Gate{shown, View(SiblingTile{size, QuorvoApp::parlo, parlo, meetings, nullptr}).frame(s.width, s.height)}), s);
    h.settle();
    h.advance(0.4);
    // At the first draw the take is 65.7 s old and the next whole second of the wall clock is 0.6
    // s away. After 0.8 s the true age is 66.5 s, yet the text still reads 1:05 because the redraw
    // is due at 1 s. After 1.1 s it has been redrawn and reads 1:06.
    parlo->state.set(BeaconState::rollingSinceEpoch(now(h) - 65.7));
    shown->set(true);
    h.settle();
    EXPECT_TRUE(h.exists(ui::test::byText(prefix + "1:05"))) << size.w;
    h.advance(0.8);
    EXPECT_TRUE(h.exists(ui::test::byText(prefix + "1:05"))) << size.w << ": no redraw on the wall clock's whole second";
    h.advance(0.3);
    EXPECT_TRUE(h.exists(ui::test::byText(prefix + "1:06"))) << size.w << ": redrawn a second after it was shown";
  }
}

// The recording's dot is the wall-clock blink in record red: lit for the first 0.8 s of each
// 1.6 s from 2001-01-01 UTC and dimmed after, on the compact line and on the transport alike.
TEST_F(SiblingFaces, TheRecordingDotBlinksOnTheWallClock) {
  // The bounds are a narrow band around the lit colour, so a dimmed dot falls outside it and
  // counts as no red at all.
  auto recordRed = [](Color c) { return c.r > 0.86 && c.r < 0.96 && c.g > 0.28 && c.g < 0.37 && c.b > 0.25 && c.b < 0.33; };
  // Samples the whole face one point apart, not just the dot. The zero expected when dimmed
  // therefore also requires that nothing else on the face is drawn in this red.
  auto reds = [&](ui::test::Harness& h, TileSize size) {
    const auto s = testing::tileFaceSize(size);
    int n = 0;
    for (double y = 0; y < s.height; y += 1)
      for (double x = 0; x < s.width; x += 1) n += recordRed(h.pixel(x, y)) ? 1 : 0;
    return n;
  };
  // Moves the harness on to `phase` seconds into the blink.
  auto toPhase = [&](ui::test::Harness& h, double phase) {
    // The constant is 2001-01-01 UTC in Unix seconds, so this is how far the clock is into the
    // current 1.6 s blink.
    const double at = std::fmod(now(h) - 978307200, 1.6);
    // Time can only move forward, and fmod keeps the sign of its first operand, so two whole
    // periods are added to keep it positive. From 1.4 to 0.6 that gives 0.6 - 1.4 + 3.2 = 2.4, and
    // 2.4 mod 1.6 = 0.8 s to advance.
    h.advance(std::fmod(phase - at + 3.2, 1.6));
  };
  struct Case {
    TileSize size;
    int lit;  // red pixels of the dot at least, when lit
  };
  const Case cases[] = {{{1, 1}, 12}, {{2, 1}, 24}};
  auto probe = show(QuorvoApp::parlo, {1, 1}, "probe");
  parlo->state.set(BeaconState::rollingSinceEpoch(now(*probe) - 65.5));
  for (const auto& c : cases) {
    const std::string name = "parlo-" + c.size.text() + "-dot-";
    auto h = show(QuorvoApp::parlo, c.size, "probe");
    // The phases 0.6 and 1.4 each lie 0.2 s before the next change at 0.8 and 1.6, so a small
    // drift does not flip the result.
    toPhase(*h, 0.6);
    EXPECT_GE(reds(*h, c.size), c.lit) << name << "lit";
    h->writePNG(testing::tileArtifact("sibling-" + name + "lit.png"));
    toPhase(*h, 1.4);
    EXPECT_EQ(reds(*h, c.size), 0) << name << "dimmed";
    h->writePNG(testing::tileArtifact("sibling-" + name + "dark.png"));
    // Going round into the next period shows that the dot comes back, which a single fade would
    // not do.
    toPhase(*h, 0.6);
    EXPECT_GE(reds(*h, c.size), c.lit) << name << "lit again";
  }
}

}  // namespace
}  // namespace halvo
