// Renders the closed faces offscreen into $HALVO_ARTIFACT_DIR/faces/ and probes their
// colours, and drives the peeks' buttons on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "codes/offer/CodeOffer.hpp"
#include "kit/Glyph.hpp"
#include "notch/ClosedPanes.hpp"
#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "notch/tests/FaceArtifacts.hpp"
#include "notch/tests/FiredActions.hpp"
#include "passwords/offer/PasswordsOffer.hpp"
#include "quorvokit/QuorvoApp.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace std::chrono;
using D = ActivityContent::Download;

std::string faceRenderArtifact(const std::string& name) { return faceArtifact(name); }

// The first two figures are the housing's width and height. The positions expected below build on
// the 200 and the 32.
const IslandHousing kHousing{200, 32, 10};
// The manual clock's wall start.
const Date kStart = Date(sys_days(year_month_day(year(2026), month(1), day(1))));

LiveActivity activity(std::string id, ActivityContent content) {
  LiveActivity a;
  a.id = std::move(id);
  a.content = std::move(content);
  return a;
}

// The island drawn behind a face: black, with the housing's width in the middle.
struct Island {
  View face;
  double width = 0, height = 0;
  // Centres the island in a backdrop 40 points wider and 24 taller. Its left edge is therefore at
  // x = 20, the offset that the position checks below add, and harnesses are sized to match: a 420
  // by 150 peek needs 460 by 174. The corners are rounder once the island is taller than the
  // housing.
  View body(Ctx&) const {
    return ZStack(Alignment::top(), {View(Shape::roundedRect(height > kHousing.height ? 22 : 12).fill(Palette::black))
                                         .frame(width, height),
                                     face.frame(width, height, Alignment::top())})
        .frame(width + 40, height + 24)
        .background(View(Color{0.28, 0.30, 0.36, 1}));
  }
};

using facetest::Fired;

// One sample activity for each name, and the name also ends up in the picture's file name. The map
// is built afresh on each call, so a test may take or change entries freely. Looking up a misspelt
// name with [] yields a default activity instead of an error.
std::map<std::string, LiveActivity> everyKind() {
  std::map<std::string, LiveActivity> all;
  // 42 million of 100 million bytes is what the wings test reads as "42%".
  all["download-running"] = activity("d", D{"report.pdf", D::State::running, 42'000'000, 100'000'000, 1.5e6, {}});
  all["download-paused"] = activity("d", D{"report.pdf", D::State::paused, 42'000'000, 100'000'000, {}, {}});
  all["download-finished"] =
      activity("d", D{"report.pdf", D::State::finished, 100'000'000, 100'000'000, {}, std::string("/tmp/report.pdf")});
  all["volume"] = activity("v", ActivityContent::Volume{{0.6, false}});
  all["brightness"] = activity("b", ActivityContent::Brightness{{0.3, false}});
  all["charging"] = activity("c", ActivityContent::Charging{84, true});
  all["screenshot"] = activity("s", ActivityContent::Screenshot{});
  // Started 75 seconds before the clock's start, so the recording already has elapsed time to
  // show.
  all["screen-recording"] = activity("r", ActivityContent::ScreenRecording{kStart - seconds(75)});
  BatteryDevice buds{"aa", "Buds Pro", "earbuds", "", 80, 15, 60, {}, ""};
  all["device-connected"] = activity("dev", ActivityContent::Device{buds, ActivityContent::Device::Event::connected});
  all["device-low"] = activity("dev", ActivityContent::Device{buds, ActivityContent::Device::Event::low});
  all["meeting"] = activity("m", Meeting{"Design review", kStart + minutes(5), kStart + minutes(35), {}, {}});
  all["due"] = activity("t", ActivityContent::TaskDue{"r1", "Buy milk", kStart, "Groceries"});
  all["timer"] = activity("tm", ActivityContent::Countdown{TimerPhase::work, 1500, kStart + seconds(600), 0});
  all["recording"] =
      activity("q", ActivityContent::QuorvoRecording{ActivityContent::QuorvoRecording::App::vidlo, BeaconState::paused(95)});
  all["parlo-filed"] = activity("p", ActivityContent::ParloFiled{"Standup"});
  all["countdown"] = activity("a", ParloAutoRecordPending{"k", "Standup", kStart + seconds(12)});
  all["zeruzi-done"] = activity("z", ActivityContent::ZeruziDone{true});
  all["notice"] = activity("n", TeamNotice{"n", "Deploy freeze at 5", kStart - minutes(5), {}});
  QuotaWarning q;
  q.percent = 85;
  all["quota"] = activity("qu", q);
  all["shelf"] = activity("sh", ActivityContent::Shelf{});
  all["listening"] = activity("l", ActivityContent::Listening{});
  all["review"] = activity("rv", ActivityContent::ReviewNudge{});
  return all;
}

// Both wings get the same width, so the housing stays in the middle. A wing of 60 points would
// give 200 + 2 * 60 = 320.
double wingsWidth(const LiveActivity& a) { return kHousing.width + 2 * ClosedPanes::wingMeasure(a.content, ActivityFaceTable{}).wing(); }

bool faceRenderNear(Color c, double r, double g, double b, double tol = 0.06) {
  return std::abs(c.r - r / 255) < tol && std::abs(c.g - g / 255) < tol && std::abs(c.b - b / 255) < tol;
}
// Samples every half point, without the right and bottom edges, and stops at the first match. One
// matching sample is enough, so a false result means the colour was met at none of the sampled
// points; an empty rectangle also gives false.
bool anyPixel(ui::test::Harness& h, Rect r, double red, double green, double blue) {
  for (double x = r.minX(); x < r.maxX(); x += 0.5)
    for (double y = r.minY(); y < r.maxY(); y += 0.5)
      if (faceRenderNear(h.pixel(x, y), red, green, blue)) return true;
  return false;
}

// Draws each sample twice, as wings and as peek, for looking at. The only expectation is that the
// pictures can be written, so wrong colours or places have to be caught by the tests that follow.
TEST(FaceRender, EveryKindsWingsAndPeek) {
  for (const auto& [name, a] : everyKind()) {
    Fired fired;
    const double w = wingsWidth(a);
    // The wings are exactly as high as the housing, which gives the island its smaller corner
    // radius.
    ui::test::Harness wings(Island{ActivityWings{a, kHousing, FocusIn::Change::first, fired.sink()}, w, kHousing.height},
                        {w + 40, kHousing.height + 24});
    // Before the first clock tick, so no clock is caught mid-roll.
    wings.advance(0.9);
    EXPECT_TRUE(wings.writePNG(faceRenderArtifact("wings-" + name + ".png"))) << name;
    // At the width the closed notch gives this kind's peek.
    const double pw = ClosedPanes::Pane::peek(a).target(kHousing, ActivityFaceTable{}).width;
    // The width comes from the closed pane's own target, while the height of 150 is fixed here for
    // the picture.
    ui::test::Harness peek(Island{ActivityPeek{a, {kHousing, pw, FocusIn::Change::first, fired.sink()}}, pw, 150},
                       {pw + 40, 174});
    peek.advance(0.9);
    EXPECT_TRUE(peek.writePNG(faceRenderArtifact("peek-" + name + ".png"))) << name;
  }
}

TEST(FaceRender, DownloadWingsAreEqualAndShowRingAndPercent) {
  const auto a = everyKind()["download-running"];
  const auto m = ClosedPanes::wingMeasure(a.content, ActivityFaceTable{});
  const double w = wingsWidth(a);
  ui::test::Harness h(Island{ActivityWings{a, kHousing, FocusIn::Change::first, nullptr}, w, kHousing.height},
                  {w + 40, kHousing.height + 24});
  h.advance(1);
  const auto pct = h.get(ui::test::byText("42%")).frame();
  // The ring is found by the id dlring, the same one under which it leaves its place for flights
  // between faces.
  const auto ring = h.get(ui::test::byId("dlring")).frame();
  // Ring left of the housing, the figure right of it, each inside its own wing.
  EXPECT_LT(ring.maxX(), 20 + m.wing());
  // 20 + wing is the housing's left edge and another 200 its right edge, so the figure has to
  // start beyond the housing.
  EXPECT_GT(pct.minX(), 20 + m.wing() + kHousing.width);
  // The ring's gap to the island's left edge and the figure's gap to the right edge are held to
  // the same margin, within a point.
  EXPECT_NEAR(ring.minX() - 20, kWingMargin, 1);
  EXPECT_NEAR(20 + w - pct.maxX(), kWingMargin, 1);
  EXPECT_TRUE(anyPixel(h, ring, 100, 210, 255)) << "the download ring is not cyan";

  const auto f = everyKind()["download-finished"];
  const double fw = wingsWidth(f);
  ui::test::Harness done(Island{ActivityWings{f, kHousing, FocusIn::Change::first, nullptr}, fw, kHousing.height},
                     {fw + 40, kHousing.height + 24});
  done.advance(1);
  const auto word = done.get(ui::test::byText("Downloaded"));
  // The width was measured from the same content, so a cut word would mean that the measure and
  // the drawing disagree.
  EXPECT_FALSE(word.isTruncated());
  EXPECT_TRUE(done.exists(ui::test::byId("dlic")));
}

// The peek has two ways to complete a task, and they behave differently. The row's Done sends the
// action on each click and draws nothing, while the tick sends it once, fills, and then ignores
// clicks. One count covers both, so the expected totals build up through the test.
TEST(FaceRender, DuePeekTheTickFiresOnceAndFillsTheRowsDoneSendsEachClick) {
  const auto a = everyKind()["due"];
  Fired fired;
  ui::test::Harness h(Island{ActivityPeek{a, {kHousing, 420, FocusIn::Change::first, fired.sink()}}, 420, 150}, {460, 174});
  h.advance(1);
  EXPECT_TRUE(h.exists(ui::test::byText("Today, 12:00 AM · Groceries")) ||
              h.exists(ui::test::byTextContaining("Groceries")));
  EXPECT_TRUE(anyPixel(h, h.get(ui::test::byText("Due now")).frame(), 255, 159, 10)) << "\"Due now\" is not orange";
  // Taken before any click, so the later colour checks look at the same spot whatever the tick
  // does meanwhile.
  const auto tickFrame = h.get(ui::test::byTypeName("DueTick")).frame();
  // The row's Done leaves the tick alone; its outcome is the provider's.
  h.tap(ui::test::byText("Done"));
  h.advance(1);
  h.tap(ui::test::byText("Done"));
  h.advance(1);
  // Two clicks on Done, two actions: the button does not lock itself after the first.
  EXPECT_EQ(fired.count(ActivityAction::Plain::completeTask), 2);
  EXPECT_FALSE(anyPixel(h, tickFrame, 48, 209, 88)) << "the row's Done filled the tick";
  // The tick: once acted, filled, and a second click sends nothing.
  h.tap(ui::test::byTypeName("DueTickButton"));
  h.advance(1);
  h.tap(ui::test::byTypeName("DueTickButton"));
  h.advance(1);
  // The two from Done plus one from the tick. A fourth would mean that the filled tick still
  // sends.
  EXPECT_EQ(fired.count(ActivityAction::Plain::completeTask), 3);
  h.writePNG(faceRenderArtifact("peek-due-done.png"));
  EXPECT_TRUE(anyPixel(h, tickFrame, 48, 209, 88)) << "the tick did not fill green";
  h.tap(ui::test::byText("Snooze 10 min"));
  EXPECT_EQ(fired.count(ActivityAction::Plain::snooze), 1);
}

// The counterpart of the test above: when the action is refused, the tick must not fill and must
// stay clickable.
TEST(FaceRender, DuePeekRefusedLeavesTheTickEmptyAndTriesAgain) {
  const auto a = everyKind()["due"];
  Fired fired;
  // Set before the first click, so that both clicks meet a refusal.
  fired.answer = ActivityOutcome::refused("the reminders store is locked");
  ui::test::Harness h(Island{ActivityPeek{a, {kHousing, 420, FocusIn::Change::first, fired.sink()}}, 420, 150}, {460, 174});
  h.advance(1);
  h.tap(ui::test::byTypeName("DueTickButton"));
  h.advance(1);
  h.tap(ui::test::byTypeName("DueTickButton"));
  h.advance(1);
  // Both clicks arrive. Had the first one locked the tick, the count would stay at 1.
  EXPECT_EQ(fired.count(ActivityAction::Plain::completeTask), 2);
  EXPECT_FALSE(anyPixel(h, h.get(ui::test::byTypeName("DueTick")).frame(), 48, 209, 88));
}

// While the download runs, the peek offers Hide and Show in Finder but not Open; once finished, it
// offers Open and Done. The clicks end in the recording sink, so no file is touched.
TEST(FaceRender, DownloadPeekButtonsFollowTheState) {
  Fired fired;
  auto all = everyKind();
  ui::test::Harness running(
      Island{ActivityPeek{all["download-running"], {kHousing, 420, FocusIn::Change::first, fired.sink()}}, 420, 150},
      {460, 174});
  running.advance(1);
  EXPECT_TRUE(running.exists(ui::test::byText("Hide")));
  EXPECT_FALSE(running.exists(ui::test::byText("Open")));
  running.tap(ui::test::byText("Show in Finder"));
  EXPECT_EQ(fired.count(ActivityAction::Plain::revealFile), 1);
  ui::test::Harness finished(
      Island{ActivityPeek{all["download-finished"], {kHousing, 420, FocusIn::Change::first, fired.sink()}}, 420, 150},
      {460, 174});
  finished.advance(1);
  EXPECT_TRUE(finished.exists(ui::test::byText("Done")));
  finished.tap(ui::test::byText("Open"));
  EXPECT_EQ(fired.count(ActivityAction::Plain::openFile), 1);
  // The finished download's icon carries the file's name in its help text, because the file can be
  // dragged out by it.
  EXPECT_EQ(finished.get(ui::test::byId("dlic")).helpText(), "Drag report.pdf out of the notch");
}

TEST(FaceRender, NoticeAndReviewPeeksHandOnTheirActions) {
  auto all = everyKind();
  Fired fired;
  ui::test::Harness notice(Island{ActivityPeek{all["notice"], {kHousing, 420, FocusIn::Change::first, fired.sink()}}, 420, 150},
                       {460, 174});
  notice.advance(1);
  // The sample was posted five minutes before the clock's start. The one second that has passed
  // since does not change the figure.
  EXPECT_TRUE(notice.exists(ui::test::byText("From your team · posted 5 min ago")));
  notice.tap(ui::test::byText("Dismiss"));
  EXPECT_EQ(fired.count(ActivityAction::Plain::dismiss), 1);
  ui::test::Harness review(Island{ActivityPeek{all["review"], {kHousing, 420, FocusIn::Change::first, fired.sink()}}, 420, 150},
                       {460, 174});
  review.advance(1);
  review.tap(ui::test::byText("Not now"));
  // Review can still be clicked after Not now: the peek only hands the action on and does not
  // close itself.
  review.tap(ui::test::byText("Review"));
  EXPECT_EQ(fired.count(ActivityAction::Plain::later), 1);
  EXPECT_EQ(fired.count(ActivityAction::Plain::openTarget), 1);
  ui::test::Harness quota(Island{ActivityPeek{all["quota"], {kHousing, 420, FocusIn::Change::first, fired.sink()}}, 420, 150},
                      {460, 174});
  quota.advance(1);
  // Only the percentage is set on the sample, so both of these texts come from the warning's
  // default values.
  EXPECT_TRUE(quota.exists(ui::test::byText("7-day limit")));
  EXPECT_TRUE(quota.exists(ui::test::byText("Zeruzi")));
}

// The notice line counts its minutes from the peek's first showing and keeps its words
// between two ticks, whatever rebuilds the peek meanwhile; another notice counts afresh.
TEST(FaceRender, TheNoticeLineStepsOnThePeeksOwnMinute) {
  Fired fired;
  // Makes a new peek value on each call, always under the activity id "n". A change of notice can
  // therefore be told only by the notice itself, not by the activity's id.
  const auto peek = [&](const TeamNotice& n) {
    return Island{ActivityPeek{activity("n", n), {kHousing, 420, FocusIn::Change::first, fired.sink()}}, 420, 150};
  };
  // Shown 25 s past a wall minute, for a notice posted 20 s before.
  const double shown = 25;
  // Posted at 5 s and first seen at 25 s, hence the 20 s in its first line.
  const TeamNotice notice{"n1", "Deploy freeze at 5", kStart + seconds(5), {}};
  // Posted at 150 s and first seen at 25 + 130 = 155 s, hence 5 s.
  const TeamNotice next{"n2", "Freeze lifted", kStart + seconds(150), {}};
  // Starts empty so that the clock can reach 25 s before the peek exists; its minutes count from
  // the moment it first appears.
  ui::test::Harness h(EmptyView(), {460, 174});
  h.advance(shown);
  h.host().setRoot(peek(notice));
  h.settle();
  struct Step {
    double at;  // seconds on the clock since its start
    const TeamNotice* showing;
    const char* line;
  };
  // The first notice steps at 85 and 145 s. At 85 s it is 80 s old, so it reads 1 min, and at 145
  // s it is 140 s old and reads 2 min. The second one steps at 155 + 60 = 215 s, when it is 65 s
  // old. At 205 s the first notice would have stepped again, and the second must not move with it.
  const Step steps[] = {
      {shown, &notice, "From your team · posted 20 s ago"},
      {shown + 30, &notice, "From your team · posted 20 s ago"},  // rebuilt between ticks
      {shown + 40, &notice, "From your team · posted 20 s ago"},  // past the wall's minute
      {shown + 60, &notice, "From your team · posted 1 min ago"},
      {shown + 125, &notice, "From your team · posted 2 min ago"},
      {shown + 130, &next, "From your team · posted 5 s ago"},
      {shown + 180, &next, "From your team · posted 5 s ago"},  // the first notice's tick
      {shown + 190, &next, "From your team · posted 1 min ago"},
  };
  double at = shown;
  for (const auto& step : steps) {
    // Advances by the difference from the last step, so the table has to stay in rising order of
    // time.
    h.advance(step.at - at);
    at = step.at;
    // Sets the root again at every step, even for the same notice. This is the rebuild that must
    // neither refresh the words early nor restart the minute.
    h.host().setRoot(peek(*step.showing));
    h.settle();
    // Uses find and not get, so a missing line is reported as "no line" together with its time.
    const auto line = h.find(ui::test::byTextContaining("From your team"));
    EXPECT_EQ(line ? line.text() : "no line", step.line) << "at " << step.at << " s";
  }
}

TEST(FaceRender, PaneMarks) {
  struct Mark {
    std::string name;
    View view;
  };
  // Pairs of the same mark in two states, such as paused and running or empty and ticked, stand
  // side by side in one picture for comparison.
  const Mark marks[] = {
      {"check-disc", CheckDisc{18}},
      {"download-mark", DownloadMark{0.42, false, 30, 2.8, 13, 2.4, false}},
      {"download-mark-paused", DownloadMark{0.42, true, 30, 2.8, 13, 2.4, true}},
      {"download-mark-empty", DownloadMark{std::nullopt, false, 30, 2.8, 13, 2.4, false}},
      {"due-tick", DueTick{false, 18}},
      {"due-tick-done", DueTick{true, 18}},
      {"record-dot", RecordDot{false, 12, false}},
      {"record-dot-paused", RecordDot{true, 12, true}},
  };
  std::vector<View> row;
  for (const auto& m : marks) row.push_back(m.view);
  ui::test::Harness h(HStack(VAlign::center, 14, row).padding(12).background(View(Palette::black)), {300, 60});
  h.advance(1);
  EXPECT_TRUE(h.writePNG(faceRenderArtifact("pane-marks.png")));
  // The arrow's stroke picks the font weight: 1.44 has to give regular and 2.75 bold.
  EXPECT_EQ(DownloadMark::arrowWeight(1.44), Font::regular);
  EXPECT_EQ(DownloadMark::arrowWeight(2.75), Font::bold);
  const auto p = dueCheckPath({0, 0, 24, 24});
  // The size is asserted first because the next lines index the second and third elements.
  ASSERT_EQ(p.elements().size(), 3u);
  EXPECT_NEAR(p.elements()[1].p[0].x, 10.1, 1e-9);
  EXPECT_NEAR(p.elements()[2].p[0].y, 8.6, 1e-9);
  EXPECT_DOUBLE_EQ(RecordDot::pulse(0), 1);
  // The dot pulses between full strength at 0 s and 0.35 at 0.8 s.
  EXPECT_NEAR(RecordDot::pulse(0.8), 0.35, 1e-6);
}

// A tick whose done flag the test flips, under a chosen reduce-motion setting.
struct FlippedTick {
  // Borrowed from the test, which declares it before the harness so that it outlives the view.
  platform::Published<bool>* done;
  bool reduce;
  View body(Ctx&) const { return View(DueTick{done->get(), 18}).env(env::reduceMotion, reduce); }
  // Compares the pointer, not the flag behind it. Flipping the flag leaves two of these equal, so
  // the change has to reach the tick through the published value read in body.
  bool operator==(const FlippedTick&) const = default;
};

// The tick's drawn width across its middle row: its ring or its disc, whichever shows.
double tickWidth(ui::test::Harness& h) {
  // Walks the row at y = 20, the middle of the 40-point frame, and keeps the outermost lit
  // samples, so a ring's dark centre does not matter. An 18-point tick covers 11 to 29; the last
  // quarter-point sample inside it is 28.75, so it measures about 17.75. With nothing lit the
  // result is 0.
  double left = -1, right = -1;
  for (double x = 0; x < 40; x += 0.25)
    if (const auto p = h.pixel(x, 20); p.r + p.g + p.b > 0.3) {
      if (left < 0) left = x;
      right = x;
    }
  return left < 0 ? 0 : right - left;
}

// Ticking pops: the tick jumps to 0.7 of its size and springs back past it; unticking, or
// ticking with reduced motion, keeps its size.
TEST(FaceRender, ATickJumpsSmallThenSpringsBackOnlyWhenTicked) {
  // Each case gives the flag before and after, the motion setting, and whether a pop is expected.
  const struct {
    const char* what;
    bool from, to, reduce, pops;
  } cases[] = {
      {"ticked", false, true, false, true},
      {"ticked with reduced motion", false, true, true, false},
      {"unticked", true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Published<bool> done{c.from};
    ui::test::Harness h(View(FlippedTick{&done, c.reduce}).frame(40, 40).background(View(Palette::black)), {40, 40});
    // Lets the starting state come to rest, so what is measured later comes from the flip alone.
    h.advance(1);
    h.settle();
    done.set(c.to);
    h.settle();
    // Measures one frame after the flip. At 0.7 of 18 points the tick is 12.6 wide, under the
    // limit of 14; a spring easing down from full size would still be wider at this point.
    h.advance(1.0 / 60);
    h.settle();
    const double early = tickWidth(h);
    double smallest = early, largest = early;
    // Forty frames are two thirds of a second. The extremes are gathered over the whole run
    // because the moment of the peak is not known beforehand.
    for (int i = 0; i < 40; ++i) {
      h.advance(1.0 / 60);
      h.settle();
      const double w = tickWidth(h);
      smallest = std::min(smallest, w);
      largest = std::max(largest, w);
    }
    if (c.pops) {
      EXPECT_LT(early, 14) << "the shrink is a jump, not a spring";
      EXPECT_GT(largest, early + 2) << "then it springs back";
      EXPECT_GT(largest, 17.5) << "past its size";
    } else {
      // A tick at rest measures about 17.75, so 16.5 leaves room for sampling, while a jump to
      // 12.6 at any frame would fail.
      EXPECT_GT(smallest, 16.5) << "no pop";
    }
  }
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {
TEST(FaceRender, WingWordsFitTheirMeasureUpToTheCap) {
  for (const std::string text : {"Downloaded", "Due now", "Saved to Parlo", "Water the plants"}) {
    // The 200-point canvas is wider than the longest allowed word with its padding, 114 + 2 * 4 =
    // 122, so a word can be cut only by its own cap.
    ui::test::Harness h(View(WingWord{text, WingType::wingLabel, Palette::ink, Alignment::trailing()})
                        .padding(4)
                        .background(View(Palette::black)),
                    {200, 30});
    h.advance(0.1);
    const auto word = h.get(ui::test::byText(text));
    // Only a word past the 114-point cap is cut.
    EXPECT_EQ(word.isTruncated(), WingType::wingLabel.width(text) + 1 > kWingWordLimit) << text;
    // The cap holds for the drawn frame too, with a hundredth of a point for rounding.
    EXPECT_LE(word.frame().width(), kWingWordLimit + 0.01);
  }
}
}  // namespace
}  // namespace halvo

namespace halvo {
namespace {
TEST(FaceRender, TimerClockReadsTheTimeLeft) {
  auto all = everyKind();
  ui::test::Harness h(Island{ActivityWings{all["timer"], kHousing, FocusIn::Change::first, nullptr},
                         wingsWidth(all["timer"]), kHousing.height},
                  {wingsWidth(all["timer"]) + 40, kHousing.height + 24});
  h.advance(1);
  // The timer ends 600 s after the clock's start. One second in, 599 s are left, which is 9:59;
  // 10:00 is accepted as well in case the figure has not stepped yet.
  EXPECT_TRUE(h.exists(ui::test::byText("9:59")) || h.exists(ui::test::byText("10:00"))) << h.tree();
}
}  // namespace
}  // namespace halvo

namespace halvo {
namespace {
// The meeting's right wing is its countdown: orange from two minutes before the start
// until the end, the secondary ink before that.
TEST(FaceRender, TheMeetingWingCountsDownInOrangeOnlyInItsUrgentWindow) {
  struct Case {
    const char* words;
    std::chrono::seconds fromStart;
    bool orange;
  };
  // Five minutes ahead is outside the two-minute window and 100 s is inside it. The third meeting
  // began three minutes ago and ends half an hour after the clock's start, so it is still running.
  const Case cases[] = {{"in 5m", std::chrono::minutes(5), false},
                        {"in 1m", std::chrono::seconds(100), true},
                        {"In progress", -std::chrono::minutes(3), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const auto a = activity("m", Meeting{"Design review", kStart + c.fromStart, kStart + std::chrono::minutes(30), {}, {}});
    const double w = wingsWidth(a);
    ui::test::Harness h(Island{ActivityWings{a, kHousing, FocusIn::Change::first, nullptr}, w, kHousing.height},
                        {w + 40, kHousing.height + 24});
    h.advance(1);
    const auto words = h.drawn(c.words);
    // Stops the case if the words were not drawn, since the checks below read their ink; the tree
    // is printed to show what was there instead.
    ASSERT_TRUE(words) << h.tree();
    EXPECT_TRUE(words->whole());
    // Compared with the case's flag, so orange appearing too early fails just as much as orange
    // missing.
    EXPECT_EQ(anyPixel(h, words->ink(), 255, 159, 10), c.orange);
    EXPECT_FALSE(anyPixel(h, words->ink(), 255, 255, 255)) << "never in white";
  }
}

// A working agent's right wing is its state label: the shimmering "Working", or the
// settled state's badge and words, whole within the wing.
TEST(FaceRender, AWorkingAgentsWingShowsItsStateLabel) {
  using S = AgentWorking::State::Kind;
  // Settled states only. The file count is written when there is one: 3 gives "3 files", while 0
  // leaves plain "Done".
  const std::pair<AgentWorking::State, const char*> cases[] = {
      {{S::done, 3}, "Done \u00B7 3 files"}, {{S::denied, 0}, "Denied"}, {{S::done, 0}, "Done"}};
  for (const auto& [state, words] : cases) {
    SCOPED_TRACE(words);
    AgentWorking working;
    working.state = state;
    const auto a = activity("w", working);
    const double w = wingsWidth(a);
    ui::test::Harness h(Island{ActivityWings{a, kHousing, FocusIn::Change::first, nullptr}, w, kHousing.height},
                        {w + 40, kHousing.height + 24});
    h.advance(1);
    const auto drawn = h.drawn(words);
    ASSERT_TRUE(drawn) << h.tree();
    EXPECT_TRUE(drawn->whole());
    // 20 + w is the island's right edge. The label has to end 11 points before it, with half a
    // point of slack for the edges of the letters.
    EXPECT_LE(drawn->ink().maxX(), 20 + w - 11 + 0.5) << "inside the right wing";
    h.writePNG(faceRenderArtifact(std::string("wings-working-") + std::to_string(static_cast<int>(state.kind)) + ".png"));
  }
}
}  // namespace
}  // namespace halvo

namespace halvo {
namespace {
// A permission prompt and an offer that is filling in peek as their wings; a question
// and an offer still offering get their own peek.
TEST(FaceRender, ThePeekShowsTheWingsOfAPermissionPromptAndOfAFillingOffer) {
  // Left at its defaults, a pending approval is a permission prompt; giving its kind a list of
  // questions, as below, turns it into a question.
  PendingApproval permission;
  PendingApproval question;
  question.kind = std::vector<Question>{Question{"Plan", "Go on?", false, {}}};
  CodeOffer offering;
  offering.accounts.push_back({"a", "GitHub", "ann"});
  // A copy of the offer with its account, so that the two code cases differ in nothing but their
  // state.
  CodeOffer filling = offering;
  filling.state = CodeOffer::State::of(CodeOffer::State::Kind::filling);
  PasswordsOffer loginFilled;
  loginFilled.state = PasswordsOffer::State::of(PasswordsOffer::State::Kind::filled);
  PasswordsOffer loginCodeFilled;
  CodeOffer filled = offering;
  filled.state = CodeOffer::State::of(CodeOffer::State::Kind::filled);
  // A login offer can carry the state of a code offer. Here that inner offer is already filled,
  // and the outer one has to be treated as filled too.
  loginCodeFilled.state = PasswordsOffer::State::forCode(filled);
  // The flag says whether the peek should show the wings. It is true for the permission prompt and
  // for offers that are filling or filled, and false where the user still has something to answer
  // or choose.
  const std::pair<const char*, std::pair<ActivityContent, bool>> cases[] = {
      {"permission", {AgentPrompt{permission, 1}, true}},  {"question", {AgentPrompt{question, 1}, false}},
      {"code filling", {filling, true}},                   {"code offering", {offering, false}},
      {"login filled", {loginFilled, true}},              {"login's code filled", {loginCodeFilled, true}},
      {"login offering", {PasswordsOffer{}, false}},
  };
  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    const auto a = activity("x", c.first);
    ui::test::Harness h(Island{ActivityPeek{a, {kHousing, 480, FocusIn::Change::first, nullptr}}, 480, 150}, {520, 174});
    h.advance(0.5);
    // The wings are recognised by their id inside the peek's tree, so the check does not depend on
    // the words each kind draws.
    EXPECT_EQ(h.exists(ui::test::byId(ViewId(std::string("wings")))), c.second);
  }
}
}  // namespace
}  // namespace halvo
