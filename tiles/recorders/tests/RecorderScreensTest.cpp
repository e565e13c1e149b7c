// The recorders' pages and transports: which face each reading shows (the page and the
// transport order them differently), what each control sends, the clocks, the arm
// switch's default, and a picture of every face under $HALVO_ARTIFACT_DIR/siblings/.
#include <gtest/gtest.h>

#include "kit/RollingText.hpp"
#include "kit/controls/ValueControls.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "features/calendar/MeetingManager.hpp"
#include "platform/Observation.hpp"
#include "platform/UserDefaults.hpp"
#include "quorvokit/QuorvoGraph.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "tiles/recorders/RecorderPages.hpp"
#include "tiles/recorders/RecorderParts.hpp"
#include "tiles/recorders/RecorderTransports.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace std::chrono_literals;
using Line = LatelyStore::Line;

// `name` is the bare picture name; the folder and the ".png" are added here, so two pictures given
// one name in a run land on the same file.
std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("siblings");
  return (base / (name + ".png")).string();
}

// All three channels have to agree: white text fails on green and blue, and a red edge blended
// halfway into a dark ground fails on red. Counts made with this are therefore compared with a
// floor well under the full area, not with an exact number.
bool isRed(Color c) { return c.r > 0.7 && c.g < 0.45 && c.b < 0.45; }

// Pixels matching `pred` in a rectangle of the picture.
int count(test::Harness& h, Rect r, const std::function<bool(Color)>& pred) {
  // Samples one point per unit from the origin, with the far edges left out: {6, 6, 12, 12} reads
  // x and y from 6 to 17, 144 points in all.
  int n = 0;
  for (double y = r.origin.y; y < r.origin.y + r.size.height; y += 1)
    for (double x = r.origin.x; x < r.origin.x + r.size.width; x += 1) n += pred(h.pixel(x, y)) ? 1 : 0;
  return n;
}

// The cast is needed because a floating-point duration does not convert implicitly to the clock's
// own duration; whatever is finer than the clock's tick is cut off.
platform::Clock::WallTime wall(double s) {
  return platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(s)));
}

// Real monitors, a real auto-record and in-memory defaults, with everything that would leave the
// program replaced by lists and counters. A test sets a monitor's published values by hand, shows
// a screen built on them, taps, and compares what was heard. The fixture is made anew for each
// test, but within one test the lists keep growing, so a second round of taps has to clear them or
// expect the sum.
struct Recorders : ::testing::Test {
  std::shared_ptr<VidloRecMonitor> vidlo = std::make_shared<VidloRecMonitor>();
  std::shared_ptr<ParloRecMonitor> parlo = std::make_shared<ParloRecMonitor>();
  std::shared_ptr<MeetingManager> meetings = std::make_shared<MeetingManager>();
  // Given empty seams, so the tests set `pending` themselves and do not wait for a meeting to
  // start a countdown.
  std::shared_ptr<ParloAutoRecord> autoRecord = std::make_shared<ParloAutoRecord>(parlo, ParloAutoRecord::Seams{});
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<ControlVerb> vidloHeard, parloHeard;
  std::vector<std::string> opened, launched, logged;
  int recordAsks = 0;
  // Read each time a door is called, not copied in SetUp, so a test can flip one halfway and the
  // next lookup answers differently.
  bool vidloHere = true, parloHere = true;
  QuorvoDoors doors;
  std::vector<Line> lines;
  // Taken once in SetUp and not moved by a harness's advance(): after `advance(1)` a take begun at
  // `now - 65` is 66 s old, or a little more once show() has run.
  double now = 0;  // the harness's wall clock, seconds since 1970

  // The instant `seconds` before the harness's now, as a moment is stamped.
  Moment::Instant momentAgo(double seconds) const {
    // Goes through the system clock's own duration first, since its time point is not built from
    // fractional seconds, and is then cut to the precision moments are stored with.
    return std::chrono::time_point_cast<Moment::Instant::duration>(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(now - seconds))));
  }

  // The lambdas capture the fixture, which outlives the harnesses because those are locals of the
  // test body.
  void SetUp() override {
    vidlo->sendVerb = [this](ControlVerb v) { vidloHeard.push_back(v); };
    parlo->sendVerb = [this](ControlVerb v) { parloHeard.push_back(v); };
    // Asked for one app at a time, so Vidlo and Parlo can be here or missing independently of each
    // other.
    doors.facts = [this](QuorvoApp app) { return QuorvoFacts{app, app == QuorvoApp::vidlo ? vidloHere : parloHere}; };
    doors.openURL = [this](const std::string& url) { opened.push_back(url); };
    // Notes the launch whether or not the app is here, unlike launchFound below. That difference
    // lets a test tell which of the two doors a button used.
    doors.openApp = [this](QuorvoApp app) { launched.push_back(app == QuorvoApp::vidlo ? "vidlo" : "parlo"); };
    // Counts the ask and leaves the monitor alone, so a failed ask does not come about by tapping;
    // a test sets `recordAskFailed` itself.
    doors.requestRecord = [this](ParloRecMonitor&) { ++recordAsks; };
    // Notes a launch only for an app that is here, and returns whether it was. The transport's
    // Open Vidlo depends on that answer to choose between the app and its web page.
    doors.launchFound = [this](QuorvoApp app) {
      const bool here = app == QuorvoApp::vidlo ? vidloHere : parloHere;
      if (here) launched.push_back(app == QuorvoApp::vidlo ? "vidlo" : "parlo");
      return here;
    };
    doors.log = [this](const std::string& line) { logged.push_back(line); };
    // A borrowed pointer: the fixture keeps the ownership, and the same store is read directly by
    // the tests that check what a switch wrote.
    doors.defaults = defaults.get();
    // A fresh manual clock is read for its starting time. The tests rest on each harness starting
    // at that same instant; otherwise `now - 125` would not show as 2:05.
    platform::ManualClock probe;
    now = std::chrono::duration<double>(probe.wallNow().time_since_epoch()).count();
    const char* titles[] = {"Weekly sync", "Design review", "1:1 with Sam", "Standup", "Hiring loop"};
    // Newest first: the first line is 600 s old and the fifth 16600 s, so "Hiring loop" is the one
    // a list of four leaves out.
    for (int i = 0; i < 5; ++i) {
      std::string id = "m";  // appended: the optimised build warns falsely on "…" + std::string
      id += std::to_string(i);
      lines.push_back({id, titles[i], "parlo", "met", now - 600 - i * 4000.0});
    }
  }

  // Puts the page on a near-black ground, so that red counted in a picture comes from the page
  // itself. When this returns, the harness's clock stands 0.8 s past `now`, which the clock
  // readings in the tests have to allow for. The caller keeps the harness for as long as it taps
  // or looks.
  std::unique_ptr<test::Harness> show(View page, Size size = {720, 250}) {
    auto h = std::make_unique<test::Harness>(ZStack({View(Color{0.06, 0.06, 0.07, 1}), page.frame(size.width, size.height)}), size);
    h->advance(0.8);  // the rows' entrance
    return h;
  }
  // A picture that can't be written fails the test but lets it go on to its remaining checks.
  void picture(test::Harness& h, const std::string& name) { EXPECT_TRUE(h.writePNG(artifact(name))); }
};

// Calls the functions that choose a face directly, with no harness, so an order of precedence can
// be checked one combination at a time.
TEST(RecorderFaces, ThePageAndTheTransportOrderTheirFacesEachTheirOwnWay) {
  const auto rolling = BeaconState::rollingSinceEpoch(1000), paused = BeaconState::paused(42), idle = BeaconState::idle();
  using VK = VidloScreenFace::Kind;
  struct VCase {
    BeaconState state;
    bool installed;
    VK face;
  };
  // The first case has a take rolling with the app not installed: the recording wins, and
  // `installed` matters only once the state is idle.
  const VCase vidloCases[] = {{rolling, false, VK::live}, {paused, true, VK::live}, {idle, true, VK::rest}, {idle, false, VK::notInstalled}};
  for (const auto& c : vidloCases) EXPECT_EQ(VidloScreen::face(c.state, c.installed).kind, c.face);

  const ParloAutoRecord::Pending pending{"789", "Standup", wall(5000)};
  const ParloRecMonitor::FiledConfirmation filed{"Weekly sync", wall(4000)};
  const Meeting meeting{"Standup", wall(6000), wall(7800)};
  using PK = ParloScreenFace::Kind;
  using TK = ParloRecView::Face::Kind;
  struct PCase {
    const char* what;
    BeaconState state;
    bool installed, counting, saved;
    PK page;
    TK transport;
  };
  // Each row sets several conditions at once to show which one wins. The page asks for a rolling
  // or paused take first, then whether Parlo is installed, then the countdown, then the filed
  // recording. The transport asks whether it is installed first, then the countdown, then the
  // take, then the filed recording. So a take rolling during a countdown is live on the page and a
  // countdown on the transport.
  const PCase parloCases[] = {
      {"rolling with a countdown", rolling, true, true, false, PK::live, TK::countdown},
      {"rolling, not installed", rolling, false, false, false, PK::live, TK::notInstalled},
      {"idle, countdown and filed", idle, true, true, true, PK::countdown, TK::countdown},
      {"idle, filed", idle, true, false, true, PK::saved, TK::saved},
      {"idle, not installed", idle, false, true, true, PK::notInstalled, TK::notInstalled},
      {"paused, filed", paused, true, false, true, PK::live, TK::rolling},
      {"idle", idle, true, false, false, PK::rest, TK::idle},
  };
  for (const auto& c : parloCases) {
    const auto p = c.counting ? std::optional(pending) : std::nullopt;
    const auto f = c.saved ? std::optional(filed) : std::nullopt;
    // The two functions take their arguments in different orders: the page has the state first,
    // the transport has it after the countdown.
    EXPECT_EQ(ParloScreen::face(c.state, c.installed, p, f, meeting, true).kind, c.page) << c.what;
    EXPECT_EQ(ParloRecView::face(c.installed, p, c.state, f, meeting, true).kind, c.transport) << c.what;
  }
  // At rest the meeting and the failed ask travel with the face, while its key is still plain
  // "rest"; the face for a Parlo not installed has the key "missing".
  const auto rest = ParloScreen::face(idle, true, std::nullopt, std::nullopt, meeting, true);
  EXPECT_EQ(rest.meeting, meeting);
  EXPECT_TRUE(rest.askFailed);
  EXPECT_EQ(rest.key(), "rest");
  EXPECT_EQ(ParloScreen::face(idle, false, std::nullopt, std::nullopt, std::nullopt, false).key(), "missing");
}

// Checks the pure time functions at their edges, without drawing anything.
TEST(RecorderFaces, TheDotBlinksOnTheWallClockAndTheClockNeverRunsBackward) {
  struct Case {
    double t;
    bool reduce, lit;
  };
  // A cycle is 1.6 s, lit for the first half and dark for the second, with each edge belonging to
  // the phase it opens: 0.79 is lit, 0.8 dark, 1.6 lit again. A time before zero keeps the same
  // alternation, so -0.5 lies in the dark half just before 0. With reduce motion on, 0.8 is lit.
  const Case cases[] = {{0, false, true},   {0.79, false, true}, {0.8, false, false}, {1.59, false, false},
                        {1.6, false, true}, {0.8, true, true},   {-0.5, false, false}};
  for (const auto& c : cases) EXPECT_EQ(RecordingActivityLeading::lit(c.t, c.reduce), c.lit) << c.t;
  // A rolling take is now minus its start, 1065 - 1000 = 65, held at 0 when the start lies ahead.
  // A paused one returns the seconds it carries and ignores the time given, here 99999.
  EXPECT_EQ(recordedSeconds(BeaconState::rollingSinceEpoch(1000), 1065), 65);
  EXPECT_EQ(recordedSeconds(BeaconState::rollingSinceEpoch(2000), 1065), 0) << "a start in the future";
  EXPECT_EQ(recordedSeconds(BeaconState::paused(12.5), 99999), 12.5);
  EXPECT_EQ(recordedSeconds(BeaconState::idle(), 5), 0);
  EXPECT_DOUBLE_EQ(recRowDelay(1, FocusIn::Change::growing), 0.086);
  EXPECT_DOUBLE_EQ(recRowDelay(5, FocusIn::Change::shrinking), 0.16);
}

TEST_F(Recorders, DotLitAndDark) {
  // 978307200 s after 1970 is the reference date; the harness's own clock picks the phase.
  auto h = show(View(RecordingActivityLeading{12}), {24, 24});
  // Looks at the middle 12 by 12 points, 144 samples, and asks for more than 60 red, which leaves
  // room for the dot's round shape and soft edge.
  auto lit = [&] { return count(*h, {6, 6, 12, 12}, isRed) > 60; };
  // The phase at this moment depends on the clock, so the test takes whichever it finds and names
  // the pictures after it.
  const bool first = lit();
  picture(*h, first ? "dot-lit" : "dot-dark");
  // Exactly one phase long, so it lands in the other phase wherever in the current one it began; a
  // second step of 0.8 s completes the cycle and brings the first look back.
  h->advance(0.8);
  EXPECT_NE(lit(), first) << "the dot holds 0.8 s a phase";
  picture(*h, first ? "dot-dark" : "dot-lit");
  h->advance(0.8);
  EXPECT_EQ(lit(), first);
  EXPECT_TRUE(h->host().nextDeadline()) << "the blinking dot wakes for its next phase";

  // Under reduce motion the dot stays lit and nothing wakes for it.
  EnvValues reduced;
  reduced.set(env::reduceMotion, true);
  // Built directly because show() has no way to pass an environment.
  auto still = std::make_unique<test::Harness>(View(RecordingActivityLeading{12}).frame(24, 24), Size{24, 24}, reduced);
  still->advance(0.8);
  EXPECT_GT(count(*still, {6, 6, 12, 12}, isRed), 60);
  // A single look could catch a blinking dot in its lit phase; having no deadline at all is what
  // proves it has stopped.
  EXPECT_FALSE(still->host().nextDeadline());
}

// A dim dot whose reduce motion is turned on comes up to lit over its 0.12-s linear change.
struct DotBehindASwitch {
  View body(Ctx& ctx) const {
    // The tap sets this state and the body feeds it to the dot through the environment, so the
    // change reaches a dot already on screen. It goes one way, from off to on.
    auto reduce = ctx.state("reduce", false);
    return View(RecordingActivityLeading{12})
        .frame(24, 24)
        .env(env::reduceMotion, reduce.get())
        .contentShape(Shape::rect())
        .onTapGesture([reduce] { reduce.set(true); });
  }
};

TEST_F(Recorders, TurningReduceMotionOnEasesADimDotUp) {
  auto h = std::make_unique<test::Harness>(ZStack({View(Color{0, 0, 0, 1}), View(DotBehindASwitch{})}), Size{24, 24});
  const auto red = [&] { return h->pixel(12, 12).r; };
  // Four steps of 0.4 s cover the whole 1.6-s cycle, so a dim phase is met wherever the clock
  // starts.
  for (int i = 0; i < 4 && red() > 0.6; ++i) h->advance(0.4);  // find a dim phase
  // Stops the test here if no dim phase was found, since the comparisons below mean nothing from a
  // lit dot.
  ASSERT_LT(red(), 0.6);
  const double dim = red();
  h->tapAt({12, 12});
  // 0.05 s is under half of the 0.12-s change, so the red should lie between dim and lit. The next
  // step brings the total to 0.25 s, past its end. A dot that jumped would already be fully lit at
  // the first look and could not gain another 0.02 at the second.
  h->advance(0.05);
  const double between = red();
  EXPECT_GT(between, dim + 0.02) << "the change began";
  h->advance(0.2);
  EXPECT_GT(red(), between + 0.02) << "and went on to lit, not at once";
}

TEST_F(Recorders, VidlosPageLiveAndPausedSendItsFourVerbs) {
  vidloHere = false;  // a recording shows whether or not Vidlo is here
  vidlo->state.set(BeaconState::rollingSinceEpoch(now - 65.5));
  auto h = show(View(VidloScreen{vidlo, doors}));
  EXPECT_TRUE(h->exists(test::byText("Recording")));
  EXPECT_TRUE(h->exists(test::byText("Pause")));
  picture(*h, "vidlo-page-live");
  for (const char* b : {"Mark", "Pause", "Retake", "Cut"}) h->tap(test::byText(b));
  EXPECT_EQ(vidloHeard, (std::vector<ControlVerb>{ControlVerb::mark, ControlVerb::pause, ControlVerb::retake, ControlVerb::cut}));
  // Vidlo is marked as not here, yet a launch is noted: the page's button goes through openApp,
  // which does not ask first. The transport's button of the same name behaves differently.
  h->tap(test::byText("Open Vidlo"));
  EXPECT_EQ(launched, std::vector<std::string>{"vidlo"});

  vidloHeard.clear();
  // Published on the monitor while the page is up: the same harness has to change face without
  // being built again.
  vidlo->state.set(BeaconState::paused(42));
  h->advance(0.8);
  EXPECT_TRUE(h->exists(test::byText("Paused")));
  picture(*h, "vidlo-page-paused");
  h->tap(test::byText("Mark"));
  h->tap(test::byText("Resume"));
  // Vidlo has one verb for both directions, so Resume sends `pause` again; Parlo's Resume has a
  // verb of its own.
  EXPECT_EQ(vidloHeard, std::vector<ControlVerb>{ControlVerb::pause}) << "Mark is off while paused; Resume sends pause";
}

TEST_F(Recorders, VidlosPageAtRestAndMissing) {
  auto h = show(View(VidloScreen{vidlo, doors, lines}));
  EXPECT_TRUE(h->exists(test::byText("Vidlo isn't rolling.")));
  // Either title satisfies this line; the check two lines down is the one that settles that the
  // oldest was dropped.
  EXPECT_TRUE(h->exists(test::byText("Hiring loop") | test::byText("Standup")));
  EXPECT_TRUE(h->exists(test::byText("1:1 with Sam")));
  EXPECT_FALSE(h->exists(test::byText("Hiring loop"))) << "five lines list four";
  picture(*h, "vidlo-page-rest");
  h->tap(test::byText("Open Vidlo"));
  EXPECT_EQ(launched, std::vector<std::string>{"vidlo"});

  vidloHere = false;
  // An explicit empty list, which is not the same as leaving the argument out: a screen given no
  // list makes a store and reads the moments for itself.
  auto missing = show(View(VidloScreen{vidlo, doors, std::vector<Line>{}}));
  EXPECT_TRUE(missing->exists(test::byText("Vidlo isn't installed on this Mac")));
  picture(*missing, "vidlo-page-missing");
  missing->tap(test::byText("Get Vidlo"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://halvo.pro/vidlo"});
}

TEST_F(Recorders, ParlosPageLiveAndItsCountdown) {
  // First drawn at 125 s, which is 2:05. Show's 0.8 s brings the age to 125.8, still the same
  // text; the 2 s stepped below bring it to 127.8, which reads 2:07.
  parlo->state.set(BeaconState::rollingSinceEpoch(now - 125));
  auto live = show(View(ParloScreen{parlo, autoRecord, meetings, doors}));
  EXPECT_TRUE(live->exists(test::byText("2:05")));
  bool rolled = false;
  // Steps of 0.1 s, because a rolling digit exists only while it moves and one look after the full
  // 2 s could miss it.
  for (int i = 0; i < 20; ++i) {
    live->advance(0.1);
    rolled = rolled || live->exists(test::byType<RollCell>());
  }
  EXPECT_TRUE(live->exists(test::byText("2:07"))) << "the live clock ticks";
  EXPECT_TRUE(rolled) << "each tick rolls the changed digits";
  picture(*live, "parlo-page-live");
  live->tap(test::byText("Pause"));
  live->tap(test::byText("Stop"));
  parlo->state.set(BeaconState::paused(42));
  live->advance(0.8);
  live->tap(test::byText("Resume"));
  EXPECT_EQ(parloHeard, (std::vector<ControlVerb>{ControlVerb::pause, ControlVerb::stop, ControlVerb::resume}));

  // The page puts a take before a countdown, so the state has to be idle before the pending
  // recording can show.
  parlo->state.set(BeaconState::idle());
  // The empty title is deliberate: the page then says "Your meeting". The count rounds up, so 4.2
  // s left reads 5, and show's 0.8 s is too short to reach the next redraw.
  autoRecord->pending.set(ParloAutoRecord::Pending{"1", "", wall(now + 4.2)});
  auto countdown = show(View(ParloScreen{parlo, autoRecord, meetings, doors}));
  EXPECT_TRUE(countdown->exists(test::byText("Your meeting")));
  EXPECT_TRUE(countdown->exists(test::byText("Recording in 5s"))) << "4.2 s left reads as 5";
  // The red digits of "Recording in 5s" under the header.
  EXPECT_GT(count(*countdown, {0, 30, 400, 50}, isRed), 150);
  picture(*countdown, "parlo-page-countdown");
  countdown->tap(test::byText("Cancel"));
  // Cancel has two effects, and both are checked: the countdown is gone, and the meeting's id "1"
  // is among those handled.
  EXPECT_FALSE(autoRecord->pending.peek().has_value());
  EXPECT_TRUE(autoRecord->handled().contains("1"));
}

TEST_F(Recorders, ParlosPageSavedRestAndMissing) {
  parlo->lastFiled.set(ParloRecMonitor::FiledConfirmation{"Weekly sync", wall(now)});
  auto saved = show(View(ParloScreen{parlo, autoRecord, meetings, doors}));
  EXPECT_TRUE(saved->exists(test::byText("Saved to Parlo")));
  EXPECT_TRUE(saved->exists(test::byText("Weekly sync")));
  picture(*saved, "parlo-page-saved");
  saved->tap(test::byText("Open Parlo"));
  EXPECT_EQ(launched, std::vector<std::string>{"parlo"});

  // Taking the filed recording away is what lets the page fall through to its rest face.
  parlo->lastFiled.set(std::nullopt);
  auto bare = show(View(ParloScreen{parlo, autoRecord, meetings, doors, std::vector<Line>{}}));
  EXPECT_EQ(bare->findAll(test::byText("Record a meeting")).size(), 2u) << "heading and button";
  picture(*bare, "parlo-page-rest");
  {
    // This handle ends with the block; after the tap the row is looked up afresh, so its value is
    // read from the tree as it then stands.
    auto row = bare->get(test::byLabel("Automatically record my meetings"));
    EXPECT_EQ(row.value(), "Off");
    EXPECT_TRUE(row.traits() & AccessibilityTrait::button);
    EXPECT_TRUE(row.traits() & AccessibilityTrait::toggle) << "the arm row is not read as a switch";
  }
  bare->tap(test::byLabel("Automatically record my meetings"));
  EXPECT_EQ(defaults->boolForKey(Settings::autoRecordMeetings.key), true) << "off by default, flipped on";
  bare->advance(0.3);
  EXPECT_EQ(bare->get(test::byLabel("Automatically record my meetings")).value(), "On");
  {
    // The switch at the row's end flips it once, as the row does.
    const Rect row = bare->get(test::byLabel("Automatically record my meetings")).frame();
    // 30 units in from the right edge lands on the switch, not on the row's label. If the switch
    // and the row both answered the one tap, the setting would flip twice and stay true.
    bare->tapAt({row.maxX() - 30, row.midY()});
    bare->advance(0.3);
    EXPECT_EQ(defaults->boolForKey(Settings::autoRecordMeetings.key), false) << "the switch flips it back";
    EXPECT_EQ(bare->get(test::byLabel("Automatically record my meetings")).value(), "Off");
  }

  // 61 s ahead, so a full minute still remains after show's 0.8 s and the line reads "Starts in 1
  // min".
  meetings->current.set(Meeting{"Design review", wall(now + 61), wall(now + 1861)});
  parlo->recordAskFailed.set(true);
  auto meeting = show(View(ParloScreen{parlo, autoRecord, meetings, doors, lines}));
  EXPECT_TRUE(meeting->exists(test::byText("Record this meeting")));
  EXPECT_TRUE(meeting->exists(test::byText("Starts in 1 min")));
  // The failure sentence in red below the button.
  EXPECT_TRUE(meeting->exists(test::byText("Parlo didn't start. Open it and check microphone and screen recording access.")));
  EXPECT_GT(count(*meeting, {0, 110, 270, 60}, isRed), 60);
  picture(*meeting, "parlo-page-rest-meeting-failed");
  meeting->tap(test::byText("Record now"));
  // The earlier failure does not disable the button; a new ask still goes out, once.
  EXPECT_EQ(recordAsks, 1);

  // The meeting and the failed ask are still set, so this also shows that a missing Parlo takes
  // precedence over what the rest face would say.
  parloHere = false;
  auto missing = show(View(ParloScreen{parlo, autoRecord, meetings, doors}));
  EXPECT_TRUE(missing->exists(test::byText("Parlo isn't installed on this Mac")));
  picture(*missing, "parlo-page-missing");
  missing->tap(test::byText("Get Parlo"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://halvo.pro/parlo"});
}

TEST_F(Recorders, VidlosTransportInEachFace) {
  // Drawn first at 3599.5 s, 59:59. The next tick comes 1 s after that, beyond show's 0.8 s, so
  // the text still stands; the further second passes the tick, which reads 3600.5 s as 1:00:00.
  vidlo->state.set(BeaconState::rollingSinceEpoch(now - 3599.5));
  auto h = show(View(VidloRecView{vidlo, doors}), {680, 220});
  EXPECT_TRUE(h->exists(test::byText("59:59")));
  h->advance(1);
  EXPECT_TRUE(h->exists(test::byText("1:00:00"))) << "an hour turns to three fields";
  EXPECT_TRUE(h->exists(test::byText("scrap \u00b7 re-roll")));
  picture(*h, "vidlo-transport-live");
  for (const char* b : {"Mark", "Pause", "Retake", "Cut"}) h->tap(test::byText(b));
  EXPECT_EQ(vidloHeard, (std::vector<ControlVerb>{ControlVerb::mark, ControlVerb::pause, ControlVerb::retake, ControlVerb::cut}));

  vidloHeard.clear();
  // The third argument overrides the monitor: its state is still the rolling take set above, yet
  // this transport reads 0:42.
  auto paused = show(View(VidloRecView{vidlo, doors, BeaconState::paused(42)}), {680, 220});
  EXPECT_TRUE(paused->exists(test::byText("0:42")));
  paused->advance(3);
  EXPECT_TRUE(paused->exists(test::byText("0:42"))) << "a pause does not tick";
  picture(*paused, "vidlo-transport-paused");
  paused->tap(test::byText("Mark"));
  paused->tap(test::byText("Resume"));
  EXPECT_EQ(vidloHeard, std::vector<ControlVerb>{ControlVerb::pause});

  auto rest = show(View(VidloRecView{vidlo, doors, BeaconState::idle(), lines}), {680, 220});
  EXPECT_TRUE(rest->exists(test::byText("Vidlo isn't rolling.")));
  picture(*rest, "vidlo-transport-rest");
}

// The transport's Open Vidlo, live or at rest: Vidlo itself when it is here, else its page
// with the transport's own line.
TEST_F(Recorders, TheTransportsOpenVidloLaunchesItOrOpensItsPageWithALine) {
  // Each case lists all three outcomes, so an app that was found must also leave the opened pages
  // and the log empty, and one not found must launch nothing.
  const struct {
    bool here;
    BeaconState state;
    std::vector<std::string> launched, opened, logged;
  } cases[] = {
      {true, BeaconState::idle(), {"vidlo"}, {}, {}},
      {true, BeaconState::paused(42), {"vidlo"}, {}, {}},
      {false, BeaconState::idle(), {}, {"https://halvo.pro/vidlo"},
       {"Halvo: Open Vidlo found no Vidlo.app on this Mac; opening the product page instead"}},
      {false, BeaconState::paused(42), {}, {"https://halvo.pro/vidlo"},
       {"Halvo: Open Vidlo found no Vidlo.app on this Mac; opening the product page instead"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "here " << c.here << ", live " << (c.state.kind != BeaconState::Kind::idle));
    vidloHere = c.here;
    // The lists belong to the fixture and outlast each turn of the loop; without clearing, a later
    // case would see the launches of the earlier ones.
    launched.clear();
    opened.clear();
    logged.clear();
    auto h = show(View(VidloRecView{vidlo, doors, c.state, std::vector<Line>{}}), {680, 220});
    h->tap(test::byText("Open Vidlo"));
    EXPECT_EQ(launched, c.launched);
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(logged, c.logged);
  }
}

TEST_F(Recorders, ParlosTransportInEachFaceAndItsOpenFindsParlo) {
  using K = ParloRecView::Face::Kind;
  using Face = ParloRecView::Face;
  // Hands the transport a finished face, so neither the monitor's state nor the order of
  // precedence has a part here; each face is drawn exactly as described.
  auto face = [&](Face f, const std::string& name, const std::vector<Line>& recent = {}) {
    auto h = show(View(ParloRecView{parlo, autoRecord, meetings, doors, f, recent}), {680, 220});
    picture(*h, name);
    return h;
  };
  Face rolling{K::rolling};
  rolling.state = BeaconState::rollingSinceEpoch(now - 65);
  auto live = face(rolling, "parlo-transport-live");
  EXPECT_TRUE(live->exists(test::byText("1:05")));
  live->tap(test::byText("Pause"));
  live->tap(test::byText("Stop"));
  // Open Parlo finds Parlo where the desktop has it installed, not at a fixed path; one not
  // found opens nothing.
  live->tap(test::byText("Open Parlo"));
  EXPECT_EQ(launched, std::vector<std::string>{"parlo"});
  // Flipped under a transport already on screen: the button asks at each tap, so the second tap
  // finds nothing and the list keeps its single launch.
  parloHere = false;
  live->tap(test::byText("Open Parlo"));
  EXPECT_EQ(launched, std::vector<std::string>{"parlo"});
  EXPECT_TRUE(opened.empty()) << "a Parlo not found opened its page";
  parloHere = true;
  Face paused{K::rolling};
  paused.state = BeaconState::paused(42);
  // The temporary harness lives to the end of this statement, long enough for the tap to be sent.
  face(paused, "parlo-transport-paused")->tap(test::byText("Resume"));
  EXPECT_EQ(parloHeard, (std::vector<ControlVerb>{ControlVerb::pause, ControlVerb::stop, ControlVerb::resume}));

  Face counting{K::countdown};
  counting.pending = ParloAutoRecord::Pending{"2", "Standup", wall(now + 3)};
  auto cd = face(counting, "parlo-transport-countdown");
  EXPECT_TRUE(cd->exists(test::byText("Recording in 3s")));
  EXPECT_TRUE(cd->exists(test::byText("\u201cStandup\u201d")));
  // Brings the clock to 5.8 s, past the 3 s allowed. The countdown stays on screen because the
  // face was given, and its number has to stop at 0.
  cd->advance(5);
  EXPECT_TRUE(cd->exists(test::byText("Recording in 0s"))) << "never below 0";

  Face saved{K::saved};
  saved.filed = ParloRecMonitor::FiledConfirmation{"", wall(now)};
  auto s = face(saved, "parlo-transport-saved");
  EXPECT_TRUE(s->exists(test::byText("Saved to Parlo")));
  // Titles on the transport are set in curly quotes, so finding no opening quote anywhere shows
  // that the title's row was left out altogether.
  EXPECT_FALSE(s->exists(test::byTextContaining("\u201c"))) << "an empty title has no row";

  Face idle{K::idle};
  auto bare = face(idle, "parlo-transport-rest");
  EXPECT_EQ(bare->findAll(test::byText("Record a meeting")).size(), 2u);
  // The same face as above with a meeting added. It began 1 s ago, so the timing line says "In
  // progress" and counts nothing down.
  idle.meeting = Meeting{"Design review", wall(now - 1), wall(now + 1800)};
  idle.askFailed = true;
  auto withMeeting = face(idle, "parlo-transport-rest-meeting-failed", lines);
  EXPECT_TRUE(withMeeting->exists(test::byText("In progress")));
  EXPECT_TRUE(withMeeting->exists(test::byText("Parlo didn't start. Open it and check microphone and screen recording access.")));
  withMeeting->tap(test::byText("Record now"));
  EXPECT_EQ(recordAsks, 1);

  auto missing = face(Face{K::notInstalled}, "parlo-transport-missing");
  missing->tap(test::byText("Get Parlo"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://halvo.pro/parlo"});
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Each screen that lists recent moments keeps a store of its own: made when the screen
// is first built, read when it shows, and left alone by another screen's reading.
TEST_F(Recorders, EachScreenReadsTheMomentsIntoAStoreOfItsOwn) {
  // The process id keeps test programs running side by side out of each other's folders.
  const auto root = std::filesystem::temp_directory_path() / ("recorders-graph-" + std::to_string(::getpid()));
  // Starts from an empty folder even if an earlier run with the same id left moments behind, which
  // would otherwise turn up in the lists.
  std::filesystem::remove_all(root);
  auto writer = QuorvoGraphWriter::make("vidlo", false, root);
  ASSERT_TRUE(writer);
  ASSERT_TRUE((*writer)->record(Moment::Kind::recorded, "Demo take", std::nullopt, {}, false, momentAgo(900)));
  int made = 0;
  // Called by a screen that was given no lines. The counter tells a store kept across redraws from
  // one made again each time.
  vidlo->makeRecent = [&] {
    ++made;
    return LatelyStore::make(QuorvoApp::vidlo, {root, [] { return true; }, nullptr, nullptr});
  };
  // No lines are passed, so this transport makes its own store and reads the one moment written so
  // far.
  auto transport = show(View(VidloRecView{vidlo, doors}), {680, 220});
  EXPECT_TRUE(transport->exists(test::byText("Demo take")));
  EXPECT_EQ(made, 1);
  transport->advance(1);
  EXPECT_EQ(made, 1) << "the store stays with the screen";

  // Written after the transport has read and before the page is made: only a fresh reading can
  // contain it.
  ASSERT_TRUE((*writer)->record(Moment::Kind::recorded, "Second take", std::nullopt, {}, false, momentAgo(300)));
  auto page = show(View(VidloScreen{vidlo, doors}));
  EXPECT_EQ(made, 2);
  EXPECT_TRUE(page->exists(test::byText("Second take")));
  EXPECT_TRUE(page->exists(test::byText("Demo take")));
  transport->advance(1);
  // The transport was advanced again after the page had read, so a store shared between the two
  // would show the second take here.
  EXPECT_FALSE(transport->exists(test::byText("Second take"))) << "the page's reading is its own";
  std::filesystem::remove_all(root);
}

// Parlo's transport reads its moments once, as it comes on, whichever face it shows then.
TEST_F(Recorders, ParlosTransportReadsItsMomentsOnceAsItComesOn) {
  const auto root = std::filesystem::temp_directory_path() / ("recorders-parlo-graph-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  auto writer = QuorvoGraphWriter::make("parlo", false, root);
  ASSERT_TRUE(writer);
  ASSERT_TRUE((*writer)->record(Moment::Kind::recorded, "Standup notes", std::nullopt, {}, false, momentAgo(900)));
  parlo->makeRecent = [&] { return LatelyStore::make(QuorvoApp::parlo, {root, [] { return true; }, nullptr, nullptr}); };
  // Set before the transport is shown, so it comes on with its live face. The reading has to
  // happen then, and not when a face that lists the moments first appears.
  parlo->state.set(BeaconState::rollingSinceEpoch(now - 30));
  auto transport = show(View(ParloRecView{parlo, autoRecord, meetings, doors}), {680, 220});
  ASSERT_TRUE(transport->exists(test::byText("Stop")));
  // Marks the time of the reading: it was not there when the transport came on, so its absence at
  // the end shows that going idle read nothing new.
  ASSERT_TRUE((*writer)->record(Moment::Kind::recorded, "Design review", std::nullopt, {}, false, momentAgo(300)));
  parlo->state.set(BeaconState::idle());
  transport->advance(1);
  EXPECT_TRUE(transport->exists(test::byText("Standup notes"))) << "the moments were not read as the transport came on";
  EXPECT_FALSE(transport->exists(test::byText("Design review"))) << "the idle face read them again";
  std::filesystem::remove_all(root);
}

// A rolling take's clock ticks each second from when it is shown, not on the wall clock's
// whole seconds: shown 0.4 s past one, it redraws 1 s later, not 0.6 s later.
TEST_F(Recorders, TheTakesClockTicksASecondAfterItIsShown) {
  auto shown = std::make_shared<platform::Published<bool>>(false);
  // Holds the transport back until `shown` is set, so the test decides the exact moment it
  // appears.
  struct Gate {
    std::shared_ptr<platform::Published<bool>> shown;
    View face;
    View body(Ctx&) const { return shown->get() ? face : View(Color::clear()); }
  };
  // Not through show(), whose 0.8 s would move the clock off the fraction this test needs.
  test::Harness h(View(Gate{shown, View(VidloRecView{vidlo, doors}).frame(680, 220)}), {680, 220});
  h.settle();
  h.advance(0.4);
  // Makes the take 65.7 s old at the moment it is shown, which reads 1:05.
  vidlo->state.set(BeaconState::rollingSinceEpoch(now + 0.4 - 65.7));
  shown->set(true);
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("1:05")));
  // The take is now 66.5 s old. A redraw on the wall clock's second, 0.6 s in, would already have
  // turned it to 1:06.
  h.advance(0.8);
  EXPECT_TRUE(h.exists(test::byText("1:05"))) << "no redraw on the wall clock's whole second";
  // 1.1 s after showing, just past the tick at 1 s, which reads 66.7 s as 1:06.
  h.advance(0.3);
  EXPECT_TRUE(h.exists(test::byText("1:06"))) << "redrawn a second after it was shown";
}

// Vidlo's transport too: read as it comes on live, not again when the take ends.
TEST_F(Recorders, VidlosTransportReadsItsMomentsOnceAsItComesOn) {
  const auto root = std::filesystem::temp_directory_path() / ("recorders-vidlo-graph-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  auto writer = QuorvoGraphWriter::make("vidlo", false, root);
  ASSERT_TRUE(writer);
  ASSERT_TRUE((*writer)->record(Moment::Kind::recorded, "Demo take", std::nullopt, {}, false, momentAgo(900)));
  vidlo->makeRecent = [&] { return LatelyStore::make(QuorvoApp::vidlo, {root, [] { return true; }, nullptr, nullptr}); };
  // The state comes before the screen, as in Parlo's test: the live face is up while the moments
  // are read, and the resting face later lists that same reading.
  vidlo->state.set(BeaconState::rollingSinceEpoch(now - 30));
  auto transport = show(View(VidloRecView{vidlo, doors}), {680, 220});
  ASSERT_TRUE(transport->exists(test::byText("Cut")));
  // Recorded between the reading and the end of the take, so it would appear if the change of face
  // read the store again.
  ASSERT_TRUE((*writer)->record(Moment::Kind::recorded, "Second take", std::nullopt, {}, false, momentAgo(300)));
  vidlo->state.set(BeaconState::idle());
  transport->advance(1);
  EXPECT_TRUE(transport->exists(test::byText("Demo take"))) << "the moments were not read as the transport came on";
  EXPECT_FALSE(transport->exists(test::byText("Second take"))) << "the resting face read them again";
  std::filesystem::remove_all(root);
}

// The arm switch shows the stored setting itself: armed from the settings window, both
// screens read on, and a tap on either turns it off.
TEST_F(Recorders, TheArmSwitchFollowsTheSettingWhoeverWritesIt) {
  auto page = show(View(ParloScreen{parlo, autoRecord, meetings, doors, std::vector<Line>{}}));
  auto transport = show(View(ParloRecView{parlo, autoRecord, meetings, doors, ParloRecView::Face{}, std::vector<Line>{}}), {680, 220});
  EXPECT_EQ(page->get(test::byLabel("Automatically record my meetings")).value(), "Off");
  // Written under the auto-record's own key and read back below under the settings' key; the test
  // holds only while the two name the same setting.
  defaults->set(ParloAutoRecord::kSettingKey, platform::PlistValue(true));
  // Each harness has a clock of its own, so both have to be advanced before either screen can be
  // expected to have caught up.
  page->advance(0.3);
  transport->advance(0.3);
  EXPECT_EQ(page->get(test::byLabel("Automatically record my meetings")).value(), "On");
  // A switch still holding the "Off" it was built with would write true here; false proves that it
  // had followed the outside change.
  transport->tap(test::byType<HalvoToggle>());
  EXPECT_EQ(defaults->boolForKey(Settings::autoRecordMeetings.key), false) << "the transport's switch read on, so a tap turned it off";
  page->advance(0.3);
  EXPECT_EQ(page->get(test::byLabel("Automatically record my meetings")).value(), "Off");
}

// A sibling installed while the program runs shows as soon as a screen of it comes on:
// the screen looks again, though the doors keep their facts between lookups.
TEST_F(Recorders, AScreenThatComesOnFindsASiblingInstalledSince) {
  bool here = false;
  QuorvoDoors::Live live;
  // Captures `here` by reference, so the one lookup answers differently as the test goes on;
  // `here` therefore has to outlive the doors built on it.
  live.appURL = [&here](QuorvoApp) -> std::optional<std::filesystem::path> {
    if (!here) return std::nullopt;
    return std::filesystem::path("/usr/share/applications/sibling.desktop");
  };
  // One set of doors serves all four screens. Making new ones would begin with no kept facts and
  // prove nothing about looking again.
  const QuorvoDoors known = QuorvoDoors::live(live);
  auto before = show(View(VidloScreen{vidlo, known, std::vector<Line>{}}));
  EXPECT_TRUE(before->exists(test::byText("Vidlo isn't installed on this Mac")));
  here = true;
  auto page = show(View(VidloScreen{vidlo, known, std::vector<Line>{}}));
  EXPECT_TRUE(page->exists(test::byText("Vidlo isn't rolling.")));
  auto transport = show(View(ParloRecView{parlo, autoRecord, meetings, known, std::nullopt, std::vector<Line>{}}), {680, 220});
  EXPECT_TRUE(transport->exists(test::byText("Record a meeting"))) << "Parlo, looked up for the first time";
  // The other direction: Parlo was found by the transport a moment ago, and the page coming on
  // must still notice that it has gone.
  here = false;
  auto gone = show(View(ParloScreen{parlo, autoRecord, meetings, known, std::vector<Line>{}}));
  EXPECT_TRUE(gone->exists(test::byText("Parlo isn't installed on this Mac")));
}

// The rest page's meeting line is drawn again every 30 s from the moment it was built, not
// on the clock's own half minutes.
TEST_F(Recorders, TheMeetingLineRedrawsThirtySecondsAfterItIsBuilt) {
  auto h = show(View(ParloScreen{parlo, autoRecord, meetings, doors, lines}));
  // Reads the harness's clock and not `now`, because show() and the advance below have moved it
  // on.
  const auto wallOf = [&] { return std::chrono::duration<double>(h->clock().wallNow().time_since_epoch()).count(); };
  // Build the line 20 s past a half minute of the clock, so the clock's next mark comes 10 s later.
  const double phase = std::fmod(wallOf(), 30);
  // Moves forward to the next point 20 s past a half minute: a phase of 5 advances 15, and a phase
  // of 25 advances 25, to 50, which is 20 again. The step is not negative in either branch.
  h->advance(phase <= 20 ? 20 - phase : 50 - phase);
  const double built = wallOf();
  // Setting the meeting is what builds its line, so the 30 s count from here.
  meetings->current.set(Meeting{"Design review", wall(built + 65), wall(built + 1865)});
  h->advance(0.1);
  ASSERT_TRUE(h->exists(test::byText("Starts in 1 min")));
  // 10.6 s after building, past the clock's half minute at 10 s. Some 54 s are left, but the line
  // still gives the minute it was drawn with.
  h->advance(10.5);
  EXPECT_TRUE(h->exists(test::byText("Starts in 1 min"))) << "the clock's half minute redraws nothing";
  // 30.6 s after building: the line's own redraw at 30 s found 35 s left.
  h->advance(20);
  EXPECT_TRUE(h->exists(test::byText("Starting now"))) << "30 s after it was built";
}

// The transport's timing line is worked out when the face is drawn, not by a timer of its own.
TEST_F(Recorders, TheTransportsTimingLineIsReadWhenDrawn) {
  // The face is given, so no change on the monitor or the meetings redraws it during the test.
  ParloRecView::Face idle{ParloRecView::Face::Kind::idle};
  idle.meeting = Meeting{"Design review", wall(now + 61), wall(now + 1861)};
  auto h = show(View(ParloRecView{parlo, autoRecord, meetings, doors, idle, std::vector<Line>{}}), {680, 220});
  EXPECT_TRUE(h->exists(test::byText("Starts in 1 min")));
  // Longer than the 30 s after which the page's line would redraw. Under 30 s are left by now, so
  // the unchanged text shows that the transport set no such timer.
  h->advance(31);
  EXPECT_TRUE(h->exists(test::byText("Starts in 1 min"))) << "nothing redrew the face";
}

}  // namespace
}  // namespace halvo
