// The Vidlo and Parlo widgets: the mode a beacon and the installed check give, the lines of
// each resting and live case, the verbs each control sends (Vidlo's resume is a pause), the
// missing state's Get, Parlo's Record now, the clock past an hour, the red recording dot,
// and the controls' silence while arranging. Pictures under artifacts/widgets/media/.
#include <gtest/gtest.h>

#include "features/calendar/MeetingManager.hpp"
#include "features/siblings/ParloAutoRecord.hpp"
#include "widgets/media/RecorderWidgets.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using testing::WidgetsFixture;
using Mode = QuorvoWidgetFace::Mode;

// Checks the face's rules as plain functions, without mounting a view.
TEST(RecorderWidgetRules, ModesLinesAndVerbs) {
  // A beacon that is rolling or paused decides the mode alone; the installed flag counts only when
  // the beacon is idle.
  EXPECT_EQ(QuorvoWidgetFace::modeOf(BeaconState::rollingSinceEpoch(1), false), Mode::recording) << "a recording counts unfound";
  EXPECT_EQ(QuorvoWidgetFace::modeOf(BeaconState::paused(3), false), Mode::paused);
  EXPECT_EQ(QuorvoWidgetFace::modeOf(BeaconState::idle(), true), Mode::resting);
  EXPECT_EQ(QuorvoWidgetFace::modeOf(BeaconState::idle(), false), Mode::missing);

  struct Case {
    QuorvoApp app;
    Mode mode;
    std::optional<std::string> meeting;
    bool armed;
    // In order: the status word, the subtitle and the hint. The status word is empty while a
    // recording is live.
    QuorvoWidgetFace::Lines lines;
  };
  const auto V = QuorvoApp::vidlo, P = QuorvoApp::parlo;
  // Vidlo at rest ignores both meeting and arming. Parlo at rest differs by all four pairings of
  // the two, and once live neither app's lines depend on them, as the last row shows with a
  // meeting and arming set.
  const Case cases[] = {
      {V, Mode::resting, "Standup", true, {"Ready", "Shift+Super+2 starts a take", "Shift+Super+2 starts a take from anywhere."}},
      {P, Mode::resting, "Standup", true, {"Armed", "Standup", "Recording starts when it does."}},
      {P, Mode::resting, "Standup", false, {"Ready", "Standup", "Tap to record it."}},
      {P, Mode::resting, std::nullopt, true, {"Armed", "For your next meeting", "It starts after a countdown you can cancel."}},
      {P, Mode::resting, std::nullopt, false, {"Ready", "For a meeting", "Tap to record one, or arm it to start by itself."}},
      {V, Mode::recording, std::nullopt, false, {"", "Recording", "Open for mark, pause and retake."}},
      {P, Mode::recording, std::nullopt, false, {"", "Recording", "Open for pause and the full transport."}},
      {V, Mode::paused, std::nullopt, false, {"", "Paused", "Open for mark, pause and retake."}},
      {P, Mode::paused, "Standup", true, {"", "Paused", "Open for pause and the full transport."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.subtitle + " " + c.lines.hint);
    EXPECT_EQ(QuorvoWidgetFace::linesOf(c.app, c.mode, c.meeting, c.armed), c.lines);
  }
  EXPECT_EQ(QuorvoWidgetFace::pauseVerb(V, false), ControlVerb::pause);
  // The second argument says whether the recording is paused. Vidlo gets the same verb both ways,
  // while Parlo gets a separate resume.
  EXPECT_EQ(QuorvoWidgetFace::pauseVerb(V, true), ControlVerb::pause) << "Vidlo knows no resume";
  EXPECT_EQ(QuorvoWidgetFace::pauseVerb(P, false), ControlVerb::pause);
  EXPECT_EQ(QuorvoWidgetFace::pauseVerb(P, true), ControlVerb::resume);
}

// Replaces every way out of the widgets with a recorder: verbs, opened URLs and record requests
// end up in the members below. Tests set a beacon state or a flag, mount or settle, tap, and then
// read those members.
struct RecorderWidgetFaces : WidgetsFixture {
  std::vector<ControlVerb> vidloSent, parloSent;
  std::vector<std::string> opened;
  int recordAsks = 0;
  // The facts door reads these at each call, so a test can change them between mounts.
  bool vidloHere = true, parloHere = true;
  // Owned here because the doors get only a raw pointer to it.
  std::unique_ptr<platform::UserDefaults> recDefaults = platform::UserDefaults::inMemory();
  RecorderWidgetFaces() {
    feeds->vidloRec = std::make_shared<VidloRecMonitor>();
    feeds->parloRec = std::make_shared<ParloRecMonitor>();
    // The verbs are kept in the order sent, which the live-controls test compares.
    feeds->vidloRec->sendVerb = [this](ControlVerb v) { vidloSent.push_back(v); };
    feeds->parloRec->sendVerb = [this](ControlVerb v) { parloSent.push_back(v); };
    auto doors = std::make_shared<QuorvoDoors>();
    doors->facts = [this](QuorvoApp app) { return QuorvoFacts{app, app == QuorvoApp::vidlo ? vidloHere : parloHere}; };
    doors->openURL = [this](const std::string& url) { opened.push_back(url); };
    doors->requestRecord = [this](ParloRecMonitor&) { ++recordAsks; };
    doors->defaults = recDefaults.get();
    services->recorderDoors = doors;
  }
  // Reads the harness's wall clock, the one the widget's running time is measured against; gives 0
  // while nothing is mounted.
  double epoch() const { return h ? std::chrono::duration<double>(h->clock().wallNow().time_since_epoch()).count() : 0; }
  void show(WidgetKind kind, WidgetSize size) {
    mount(kind, size);
    h->advance(0.3);
  }
  void shot(const std::string& name) { testing::mediaShot(*this, name); }
};

TEST_F(RecorderWidgetFaces, AMissingAppOffersItsPageExceptWhileArranging) {
  vidloHere = false;
  show(WidgetKind::vidlo, WidgetSize::small);
  EXPECT_TRUE(shows("Vidlo isn't installed on this Mac."));
  shot("vidlo-missing-small");
  h->tap(ui::test::byText("Vidlo isn't installed on this Mac."));  // the whole tile is the Get button
  ASSERT_EQ(opened.size(), 1u);
  // Only the end of the address is checked, enough to tell the two apps' pages apart.
  EXPECT_TRUE(opened[0].ends_with("vidlo")) << opened[0];

  editing->set(true);
  // The view has to take in the arranging flag before the tap, or the tap would meet the old
  // state.
  settle();
  h->tap(ui::test::byText("Vidlo isn't installed on this Mac."));
  EXPECT_EQ(opened.size(), 1u) << "no Get while arranging";

  // Arranging is switched off again, since it would silence the Parlo button as well.
  editing->set(false);
  parloHere = false;
  show(WidgetKind::parlo, WidgetSize::medium);
  EXPECT_TRUE(shows("Parlo isn't installed on this Mac."));
  shot("parlo-missing-medium");
  // Matches the button by its drawn text or by its label, whichever it offers.
  h->tap(ui::test::byText("Get Parlo") | ui::test::byLabel("Get Parlo"));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[1].ends_with("parlo")) << opened[1];

  // A recording shows although the app is not found.
  feeds->parloRec->state.set(BeaconState::rollingSinceEpoch(epoch() - 5));
  // The feed's change alone must turn the mounted card from missing to recording; it is not
  // mounted again.
  settle();
  EXPECT_TRUE(shows("Recording"));
  EXPECT_FALSE(shows("Parlo isn't installed on this Mac."));
}

TEST_F(RecorderWidgetFaces, ParloAtRestFollowsTheMeetingAndTheArmSwitch) {
  show(WidgetKind::parlo, WidgetSize::medium);
  EXPECT_TRUE(shows("For a meeting"));
  // Without a meeting there is no Record now button; it appears below once a meeting is current.
  EXPECT_FALSE(shows("Record now"));
  shot("parlo-ready-medium");

  const auto at = clock.wallNow();
  // The meeting starts at this very moment and lasts half an hour, so it counts as current.
  feeds->meetings->current.set(Meeting{"Design review", at, at + std::chrono::minutes(30)});
  settle();
  EXPECT_TRUE(shows("Design review"));
  EXPECT_TRUE(shows("Tap to record it."));
  shot("parlo-meeting-medium");
  h->tap(ui::test::byText("Record now"));
  EXPECT_EQ(recordAsks, 1);
  editing->set(true);
  settle();
  // The button can still be found while arranging; it is the request that must not go out.
  h->tap(ui::test::byText("Record now"));
  EXPECT_EQ(recordAsks, 1) << "no ask while arranging";

  // Armed: no button, the armed texts. A stored non-Boolean counts as off.
  editing->set(false);
  recDefaults->set(std::string(ParloAutoRecord::kSettingKey), platform::PlistValue(true));
  // Mounted afresh after the setting changed, so the check does not lean on the view watching the
  // defaults.
  show(WidgetKind::parlo, WidgetSize::medium);
  EXPECT_TRUE(shows("Armed"));
  EXPECT_TRUE(shows("Recording starts when it does."));
  EXPECT_FALSE(shows("Record now"));
  // A string under the key, even "yes", must not arm the widget: the face falls back to Ready.
  recDefaults->set(std::string(ParloAutoRecord::kSettingKey), platform::PlistValue(std::string("yes")));
  show(WidgetKind::parlo, WidgetSize::small);
  EXPECT_TRUE(shows("Ready"));
  EXPECT_FALSE(shows("Tap to record it.")) << "no hint at the small size";
  shot("parlo-meeting-small");
}

TEST_F(RecorderWidgetFaces, LiveControlsSendTheirVerbsAndTheClockRuns) {
  struct Case {
    QuorvoApp app;
    bool rolling;
    double seconds;  // rolling: since it began; paused: recorded
    std::string toggle, end, clock;
    ControlVerb toggleSends, endSends;
  };
  // Hours show only when there are some, and minutes are then padded: 65 s is 1:05, 42 s is 0:42,
  // 3723 s = 3600 + 2 * 60 + 3 is 1:02:03, and 3 * 3600 + 62 s is 3:01:02.
  const Case cases[] = {
      {QuorvoApp::vidlo, true, 65, "Pause", "Cut", "1:05", ControlVerb::pause, ControlVerb::cut},
      {QuorvoApp::vidlo, false, 3 * 3600 + 62, "Resume", "Cut", "3:01:02", ControlVerb::pause, ControlVerb::cut},
      {QuorvoApp::parlo, true, 3723, "Pause", "Stop", "1:02:03", ControlVerb::pause, ControlVerb::stop},
      {QuorvoApp::parlo, false, 42, "Resume", "Stop", "0:42", ControlVerb::resume, ControlVerb::stop},
  };
  for (const auto& c : cases) {
    const bool vidlo = c.app == QuorvoApp::vidlo;
    SCOPED_TRACE(c.clock);
    // The two monitors are different types, so one side is cast to their common base to give the
    // conditional a single type.
    auto& monitor = vidlo ? static_cast<SiblingRecFeed&>(*feeds->vidloRec) : *feeds->parloRec;
    auto& sent = vidlo ? vidloSent : parloSent;
    // The recorders are shared by all cases; an old verb would spoil the exact comparison below.
    sent.clear();
    visible->set(false);  // the clock holds still for the picture
    show(vidlo ? WidgetKind::vidlo : WidgetKind::parlo, WidgetSize::medium);
    // The clock reads the host's wall time.
    const double now = std::chrono::duration<double>(h->clock().wallNow().time_since_epoch()).count();
    // A rolling beacon carries its start, so the wanted seconds are taken off the current time; a
    // paused one carries the recorded seconds themselves.
    monitor.state.set(c.rolling ? BeaconState::rollingSinceEpoch(now - c.seconds) : BeaconState::paused(c.seconds));
    settle();
    EXPECT_TRUE(shows(c.clock)) << h->tree();
    const auto drawnClock = h->drawn(c.clock);
    EXPECT_TRUE(drawnClock && drawnClock->whole()) << "the clock is drawn whole, never cut";
    EXPECT_TRUE(shows(c.rolling ? "Recording" : "Paused"));
    shot(std::string(vidlo ? "vidlo" : "parlo") + (c.rolling ? "-recording" : "-paused"));
    h->tap(ui::test::byLabel(c.toggle));
    h->tap(ui::test::byText(c.end));
    // Compares the whole list, which checks the order as well and shows that neither tap sent a
    // second verb.
    EXPECT_EQ(sent, (std::vector<ControlVerb>{c.toggleSends, c.endSends}));
    editing->set(true);
    settle();
    h->tap(ui::test::byLabel(c.toggle));
    h->tap(ui::test::byText(c.end));
    EXPECT_EQ(sent.size(), 2u) << "nothing while arranging";
    editing->set(false);
    // Back to idle with arranging off, so the next case starts from rest.
    monitor.state.set(BeaconState::idle());
  }
}

TEST_F(RecorderWidgetFaces, TheRecordingDotIsRedAndGreyWhenPaused) {
  feeds->vidloRec->state.set(BeaconState::rollingSinceEpoch(epoch() - 10));
  // Keeps the widget from animating while its pixels are read.
  visible->set(false);
  show(WidgetKind::vidlo, WidgetSize::small);
  shot("vidlo-recording-small");
  EXPECT_TRUE(shows("Recording"));
  EXPECT_FALSE(shows("Cut")) << "no controls at the small size";
  // The dot's middle: 12 in from the card (at 10), 6 into its 12-point frame.
  const auto dot = h->pixel(10 + 12 + 6, 10 + 12 + 6);
  // Both bounds are needed: a bright grey would pass the red check but fail the green one.
  EXPECT_GT(dot.r, 0.7);
  EXPECT_LT(dot.g, 0.45);
  feeds->vidloRec->state.set(BeaconState::paused(10));
  settle();
  // Gives the change of colour time to finish before the pixel is read.
  h->advance(0.6);
  const auto grey = h->pixel(10 + 12 + 6, 10 + 12 + 6);
  // In a grey the red and blue channels are nearly equal, while the recording red keeps them far
  // apart.
  EXPECT_LT(std::abs(grey.r - grey.b), 0.15) << "paused, the dot is grey";
}

}  // namespace
}  // namespace halvo
