// The Cloud faces on the closed notch: each bubble, the export ring and wings, the locked
// wing and mark, and the four peeks with the actions their buttons fire, drawn offscreen
// into $HALVO_ARTIFACT_DIR/cloud-faces/ and probed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "cloud/CloudKeepSteps.hpp"
#include "cloud/screens/CloudFaceRow.hpp"
#include "cloud/screens/CloudPeeks.hpp"
#include "kit/style/Palette.hpp"
#include "notch/ClosedPanes.hpp"
#include "notch/faces/ActivityBubble.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "notch/tests/FaceArtifacts.hpp"
#include "notch/tests/FiredActions.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using facetest::Fired;
using KeepStage = CloudKeepProgress::Stage;
using Plain = ActivityAction::Plain;

// Width, height and corner radius, in that order, as the housing rebuilt further down shows. The
// peeks, the wings and the height functions in these tests all take these values, so a change here
// moves the limits of the layout checks too.
const IslandHousing kCloudFacesHousing{200, 32, 10};
// The width each peek is laid out in. The pictures are 40 wider, which leaves 20 of backdrop on
// either side of the island.
constexpr double kWidth = 452;

// Takes the expected colour as 0 to 255 and the pixel as 0 to 1, and compares channel by channel.
// `tol` is on the 0 to 1 scale: the default 0.08 lets each channel be about 20 of 255 off, enough
// for smoothed edges. One channel outside it is a miss.
bool cloudFacesNear(Color c, double r, double g, double b, double tol = 0.08) {
  return std::abs(c.r - r / 255) < tol && std::abs(c.g - g / 255) < tol && std::abs(c.b - b / 255) < tol;
}

// Whether any pixel of the box is near the colour.
struct Box {
  // Left, top, right and bottom in the harness's points. The left and top edges are sampled, the
  // right and bottom ones are not.
  double x0, y0, x1, y1;
};
// Samples every half point, so thin strokes and small glyphs aren't stepped over, and stops at the
// first hit. A 20 by 20 box takes at most 1600 samples. A box with no area gives false, which
// would make an EXPECT_FALSE pass without looking at anything.
bool anyNear(ui::test::Harness& h, Box box, double r, double g, double b, double tol = 0.08) {
  for (double y = box.y0; y < box.y1; y += 0.5)
    for (double x = box.x0; x < box.x1; x += 0.5)
      if (cloudFacesNear(h.pixel(x, y), r, g, b, tol)) return true;
  return false;
}

// Puts the peek on a black rounded card of exactly `height`, aligned to the top, so content that
// is too tall runs out at the bottom. The canvas is 40 wider and 24 taller, and the grey-blue
// backdrop shows the card's edge in the picture. Checks on pixels or ink must add that margin of
// 20 and 12.
View onIsland(View peek, double height) {
  return ZStack(Alignment::top(), {View(Shape::roundedRect(22).fill(Palette::black)).frame(kWidth, height),
                                   peek.frame(kWidth, height, Alignment::top())})
      .frame(kWidth + 40, height + 24)
      .background(View(Color{0.28, 0.30, 0.36, 1}));
}

// A peek on the island's black, settled and drawn into the artifacts.
std::unique_ptr<ui::test::Harness> shown(View peek, double height, const std::string& png) {
  // The harness is returned with the peek still live, so a test can go on to tap it and query it.
  // The canvas size has to be the one onIsland() frames, or the card would no longer stand 20 in
  // and 12 down.
  auto h = std::make_unique<ui::test::Harness>(onIsland(std::move(peek), height), Size{kWidth + 40, height + 24});
  // One second lets the entrance finish before the picture is taken and the texts are probed. The
  // test of the `growing` entrance builds its own harness because it needs the moments before
  // this.
  h->advance(1);
  EXPECT_TRUE(h->writePNG(cloudFaceArtifact(png)));
  return h;
}

// Gives bubbles, rings and wings a plain black ground of a fixed size, so the colour probes meet
// only the view's own ink and its blends with black.
View onBlack(View v, double w, double h) {
  return ZStack({View(Palette::black), std::move(v)}).frame(w, h);
}

// A folder of 3 items and 2.4 MB, with the stage and its progress left open. What `done` counts
// depends on the stage: 1'200'000 in upload reads as "Uploading 1 of 2 MB", while 2 in check reads
// as "2 of 3" parts.
CloudKeepProgress keepAt(KeepStage stage, std::int64_t done, bool paused = false) {
  return CloudKeepProgress{"aXRlbS0x", "Quarterly plans", true, 3, 2'400'000, 2'400'084, 3, stage, done, paused};
}

// An export of 4 MB in which `stage`, `doneBytes` and `stopped` are set independently. The tests
// use that for mixed cases, such as done with 0 bytes, or more bytes done than the total.
CloudExportProgress exportAt(CloudExportProgress::Stage stage, std::int64_t doneBytes, bool stopped = false) {
  CloudExportProgress p;
  p.stage = stage;
  p.folderName = "Halvo Cloud 30 Dec 2026";
  p.place = "Downloads";
  p.items = 3;
  p.files = 3;
  p.bytes = 4'000'000;
  p.doneBytes = doneBytes;
  p.stopped = stopped;
  return p;
}

// Offline gets its own sentence, button title and action; any other kind gets the words of a full
// Cloud. Without `bytes` the failure has no size to show.
CloudKeepFailed failedWith(CloudFailure::Kind kind, std::optional<std::int64_t> bytes) {
  CloudFailure f;
  f.kind = kind;
  f.sentence = kind == CloudFailure::Kind::offline
                   ? "This Mac went offline at 9:41, so Quarterly plans waits. It carries on when the Mac is back online."
                   : "Halvo Cloud is full, so Quarterly plans was not kept. Nothing was uploaded.";
  f.actionTitle = kind == CloudFailure::Kind::offline ? "Open Wi-Fi settings" : "Write to us";
  f.action = kind == CloudFailure::Kind::offline ? CloudFailure::Action::openWiFi : CloudFailure::Action::writeToUs;
  return CloudKeepFailed{f, "Quarterly plans", bytes, "/home/u/Quarterly plans"};
}

// The pane for a drop refused while Cloud is read-only. Only `more` varies: it is the extra
// sentence that the peek shows when there is one and leaves out when it is empty.
CloudLockedDrop lockedPane(std::string more) {
  CloudLockedDrop d;
  d.sentence = "Cloud is read-only right now, so Quarterly plans was not kept.";
  d.more = std::move(more);
  d.hint = "Nothing was uploaded.";
  d.state = "Read-only";
  d.actionTitle = "Download everything";
  d.action = CloudLockedDrop::Action::exportAll;
  return d;
}

// The notch draws a Cloud activity through Cloud's row of its face table.
class CloudFaces : public ::testing::Test {
 protected:
  // Registers the Cloud row before any test body runs. The wings are handed a pointer to this
  // table, so it lives in the fixture and outlasts every harness a test makes. The bubbles and
  // peeks are built directly and don't take it.
  CloudFaces() { faces.add(ActivityContent::Kind::cloud, cloudFaceRow()); }
  ActivityFaceTable faces;
};

// Draws the bubbles at their real size and looks for their colours, then enlarges the export ring
// four times to read single points of its arc, which would be too fine to place at 40 by 40.
TEST_F(CloudFaces, EachBubbleDrawsItsMarkAndTheRingFillsToItsFraction) {
  CloudApprovalAsk ask;
  ask.browser = "Firefox";
  struct Row {
    std::string name;
    CloudActivity cloud;
    // Left empty for the export rows, whose ring is judged by its green here and by its arc
    // further down.
    std::optional<std::array<double, 3>> ink;  // a colour the bubble shows
    bool green;                                // the done ring's green
  };
  const std::vector<Row> rows = {
      {"keep", CloudActivity{keepAt(KeepStage::upload, 1)}, std::array<double, 3>{255, 255, 255}, false},
      {"approval", CloudActivity{ask}, std::array<double, 3>{255, 255, 255}, false},
      {"locked", CloudActivity{lockedPane("")}, std::array<double, 3>{255, 255, 255}, false},
      {"failed", CloudActivity{failedWith(CloudFailure::Kind::full, 1)}, std::array<double, 3>{255, 159, 10}, false},
      {"export-empty", CloudActivity{exportAt(CloudExportProgress::Stage::down, 0)}, std::nullopt, false},
      {"export-half", CloudActivity{exportAt(CloudExportProgress::Stage::down, 2'000'000)}, std::nullopt, false},
      {"export-done", CloudActivity{exportAt(CloudExportProgress::Stage::done, 4'000'000)}, std::nullopt, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ui::test::Harness h(onBlack(View(CloudBubble{row.cloud}), 40, 40), {40, 40});
    h.advance(0.5);
    EXPECT_TRUE(h.writePNG(cloudFaceArtifact("bubble-" + row.name + ".png")));
    // Only the middle 20 by 20 of the bubble is searched, so the colour has to come from the mark
    // in the centre and not from something at the edge.
    if (row.ink) {
      EXPECT_TRUE(anyNear(h, Box{10, 10, 30, 30}, (*row.ink)[0], (*row.ink)[1], (*row.ink)[2]));
    }
    // Compared with the row's flag instead of only expected true, so the check works both ways:
    // the finished export must show the green, and the other six bubbles must show none of it.
    EXPECT_EQ(anyNear(h, Box{0, 0, 40, 40}, 48, 209, 88), row.green);
    // The failed mark must be orange alone. The tighter 0.05 counts a pixel as white only when
    // each channel is above about 242.
    if (row.name == "failed") {
      EXPECT_FALSE(anyNear(h, Box{0, 0, 40, 40}, 255, 255, 255, 0.05));
    }
  }
  // The ring's arc: none at 0, the right half at a half, all of it done (radius 4 × 8.9).
  auto arcAt = [](const CloudExportProgress& p, double angle) {
    // Reads one point on the ring at `angle`, measured clockwise from the top. The ring is scaled
    // about the centre of a 100 by 100 canvas, so its radius of 8.9 becomes 35.6. No time is
    // advanced, so the arc has to stand at its fraction in the first drawing.
    ui::test::Harness h(onBlack(View(CloudExportRing{cloudExportFraction(p), p.stage == CloudExportProgress::Stage::done})
                                .scaleEffect(4),
                            100, 100),
                    {100, 100});
    const double r = 4 * 8.9;
    const Color c = h.pixel(50 + r * std::sin(angle), 50 - r * std::cos(angle));
    // The green channel alone tells a lit arc from the track: white has 1 and the done green
    // 209/255, about 0.82, both above 0.6.
    return c.g > 0.6;  // white or green, not the dim track
  };
  // A quarter turn, π/2. At r = 35.6 it lands on (85.6, 50), the right of the ring, and three
  // quarters on (14.4, 50), the left. With 2 of 4 MB done the arc runs from the top down the right
  // side to the bottom, so the first point is lit and the second is not.
  const double quarter = std::acos(-1) / 2;
  EXPECT_FALSE(arcAt(exportAt(CloudExportProgress::Stage::down, 0), quarter));
  EXPECT_TRUE(arcAt(exportAt(CloudExportProgress::Stage::down, 2'000'000), quarter));
  EXPECT_FALSE(arcAt(exportAt(CloudExportProgress::Stage::down, 2'000'000), 3 * quarter));
  // More done than there is to fetch fills the ring, still white until done.
  EXPECT_TRUE(arcAt(exportAt(CloudExportProgress::Stage::check, 9'000'000), 3 * quarter));
  // The stage wins over the count: a finished export draws a full ring even with 0 bytes reported.
  EXPECT_TRUE(arcAt(exportAt(CloudExportProgress::Stage::done, 0), 3 * quarter));
}

// Each activity is drawn twice: in a canvas of 560, where there is room to spare, for its words
// and colours, and then at the width the closed pane would take, where the words must fit beside
// the housing.
TEST_F(CloudFaces, ExportWingsAndTheLockedWing) {
  struct Row {
    std::string name;
    CloudActivity cloud;
    std::string leading, trailing;
    // Whether the trailing status is drawn in the warning orange, which here only the stopped
    // export is.
    bool orange;
  };
  const std::vector<Row> rows = {
      {"export-running", CloudActivity{exportAt(CloudExportProgress::Stage::down, 1'000'000)}, "Everything", "1 of 4 MB", false},
      {"export-stopped", CloudActivity{exportAt(CloudExportProgress::Stage::room, 1'000'000, true)}, "Everything",
       "Stopped, 1 of 4 MB", true},
      {"locked", CloudActivity{lockedPane("")}, "Keep in Cloud", "Read-only", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LiveActivity a;
    a.id = "cloud";
    a.content = row.cloud;
    ui::test::Harness h(onBlack(View(ActivityWings{a, kCloudFacesHousing, FocusIn::Change::first, nullptr, &faces}).frame(560, kCloudFacesHousing.height), 560,
                            kCloudFacesHousing.height),
                    {560, kCloudFacesHousing.height});
    h.advance(1);
    EXPECT_TRUE(h.writePNG(cloudFaceArtifact("wings-" + row.name + ".png")));
    EXPECT_TRUE(h.exists(ui::test::byText(row.leading)));
    EXPECT_TRUE(h.exists(ui::test::byText(row.trailing)));
    // The box covers the right end only, from 400 to 556, so orange elsewhere in the wings doesn't
    // count. The equality also requires that the running export and the locked wing show none.
    EXPECT_EQ(anyNear(h, Box{400, 4, 556, kCloudFacesHousing.height - 4}, 255, 159, 10, 0.1), row.orange);
    // At the pane's own width each wing's words stand whole inside their wing, beside the
    // camera housing (drawn grey here to show it).
    const auto pane = ClosedPanes::Pane::wings(a).target(kCloudFacesHousing, faces, {});
    // One width serves both sides: the leading words must end within the first `wing` points and
    // the trailing words must start within the last. What lies between belongs to the housing.
    const double wing = ClosedPanes::wingMeasure(a.content, faces).wing();
    ui::test::Harness inPane(
        onBlack(ZStack({View(Shape::roundedRect(kCloudFacesHousing.radius).fill(Color{0.3, 0.3, 0.3, 1}))
                            .frame(kCloudFacesHousing.width, kCloudFacesHousing.height),
                        View(ActivityWings{a, kCloudFacesHousing, FocusIn::Change::first, nullptr, &faces})
                            .frame(pane.width, kCloudFacesHousing.height)}),
                pane.width, kCloudFacesHousing.height),
        {pane.width, kCloudFacesHousing.height});
    inPane.advance(1);
    EXPECT_TRUE(inPane.writePNG(cloudFaceArtifact("wings-" + row.name + "-in-pane.png")));
    const Rect leading = inPane.get(ui::test::byText(row.leading)).frame();
    const Rect trailing = inPane.get(ui::test::byText(row.trailing)).frame();
    // The half point of slack allows for rounding in the layout. This check and the next are what
    // catch words sliding under the camera, which the existence checks above would not notice.
    EXPECT_LE(leading.maxX(), wing + 0.5) << "the leading words run past their wing";
    EXPECT_GE(trailing.minX(), pane.width - wing - 0.5) << "the trailing words run past their wing";
    EXPECT_GE(leading.minX(), 0);
    EXPECT_LE(trailing.maxX(), pane.width);
    // Fitting inside the wing isn't enough, since a shortened word would fit as well. Both sides
    // must also be uncut.
    EXPECT_FALSE(inPane.get(ui::test::byText(row.leading)).isTruncated());
    EXPECT_FALSE(inPane.get(ui::test::byText(row.trailing)).isTruncated());
  }
  // The export's status is drawn whole, in a wing as wide as it needs.
  for (const auto& [done, total, words] : std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>{
           {1'000'000, 4'000'000, "Stopped, 1 of 4 MB"}, {1'200'000'000, 4'500'000'000, "Stopped, 1.2 of 4.5 GB"}}) {
    SCOPED_TRACE(words);
    // A stopped export, because "Stopped, " in front of the amounts makes the longest status. The
    // second case replaces the 4 MB total with 4.5 GB, whose decimals make it longer still.
    CloudExportProgress p = exportAt(CloudExportProgress::Stage::list, done, true);
    p.bytes = total;
    // Measured with no width limit, so `need` is the natural width of the words on one line.
    const double need = measuredTextWidth(words, WingType::wingLabel, std::numeric_limits<double>::infinity());
    // Guards the test itself. If the words came to fit the ordinary limit, for instance after a
    // change of font, the checks below would pass without exercising the wider status, so this
    // fails first. The next line keeps the words within the export's own limit.
    EXPECT_GT(need, kWingWordLimit) << "no longer a case for the wider status";
    EXPECT_LE(need, kCloudExportStatusLimit);
    LiveActivity a;
    a.id = "cloud";
    a.content = CloudActivity{p};
    EXPECT_GE(ClosedPanes::wingMeasure(a.content, faces).trailing, need);
    ui::test::Harness h(onBlack(View(ActivityWings{a, kCloudFacesHousing, FocusIn::Change::first, nullptr, &faces}).frame(640, kCloudFacesHousing.height), 640,
                            kCloudFacesHousing.height),
                    {640, kCloudFacesHousing.height});
    h.advance(1);
    const Rect shown = h.get(ui::test::byText(words)).frame();
    // The measure rounds up and adds 1, so it can exceed the drawn width by almost 2: words 100.3
    // wide measure as 102, and 102 - 2 is still below 100.3. Allowing less would fail words that
    // are whole.
    EXPECT_GT(shown.width(), need - 2) << "the status is cut";  // measured as ceil(width) + 1
    // True only for the GB case, the wider of the two, so one picture is written for the pair.
    if (total > 4'000'000) {
      EXPECT_TRUE(h.writePNG(cloudFaceArtifact("wings-export-stopped-gb.png")));
    }
  }
  // The mark: the cloud in the secondary ink and the badge's plain fill at its corner.
  ui::test::Harness mark(onBlack(View(CloudLockedMark{}), 40, 40), {40, 40});
  mark.advance(0.5);
  EXPECT_TRUE(mark.writePNG(cloudFaceArtifact("locked-mark.png")));
  // The tolerance of 0.03, under 8 of 255, keeps this to the badge's flat fill; the lock and the
  // cloud are much lighter.
  EXPECT_TRUE(anyNear(mark, Box{24, 22, 34, 32}, 58, 58, 60, 0.03));
  // With 0.45 any pixel whose channels are all above about 140 passes. The lock is so small that
  // smoothing may leave no pixel of it near full white.
  EXPECT_TRUE(anyNear(mark, Box{24, 22, 34, 32}, 255, 255, 255, 0.45));  // the tiny lock, smoothed
  // The products are about 146, 146 and 152, the grey looked for in the cloud. The box lies up and
  // to the left of the badge so that the cloud's own ink is read.
  EXPECT_TRUE(anyNear(mark, Box{12, 12, 26, 24}, 235 * 0.62, 235 * 0.62, 245 * 0.62, 0.1));
}

// For each stage the peek is drawn at the height it asks for, its texts are checked for presence
// and absence, and each button is tapped in turn with the action it fires compared.
TEST_F(CloudFaces, TheKeepPeekFollowsItsStagesAndItsButtonsFire) {
  struct Row {
    std::string name;
    CloudKeepProgress keep;
    // Decides what a kept item's peek says and offers: one place gives "On this Mac too" with
    // "Remove from this Mac", the other "Only in Cloud" with "Undo". The rows still under way
    // leave it at its defaults.
    CloudKeepPlace place;
    std::string title, status;
    std::vector<std::string> shown;
    // Button titles with the action each must fire, in the order they are tapped. The last one's
    // lower edge is also used for the check against the card's bottom.
    std::vector<std::pair<std::string, Plain>> buttons;
    std::vector<std::string> absent;
  };
  const std::vector<Row> rows = {
      {"compress", keepAt(KeepStage::compress, 0), {}, "Keeping", "compressing",
       {"Encrypting on this Mac", "Uploading", "2.4 MB \u00B7 3 items", "Names and contents are encrypted on this Mac."},
       {{"Stop", Plain::stop}}, {"Open in Cloud"}},
      {"upload", keepAt(KeepStage::upload, 1'200'000), {}, "Keeping", "uploading", {"Uploading 1 of 2 MB"}, {{"Stop", Plain::stop}},
       {"paused here"}},
      {"paused", keepAt(KeepStage::upload, 1'200'000, true), {}, "Keeping", "paused", {"paused here"}, {{"Stop", Plain::stop}}, {}},
      {"check", keepAt(KeepStage::check, 2), {}, "Keeping", "checking", {"Checking every part", "2 of 3"}, {{"Stop", Plain::stop}}, {}},
      {"kept-here", keepAt(KeepStage::kept, 3), {false, true, true}, "Kept in Cloud", "just now",
       {"Checked: every part arrived", "3 of 3 parts", "On this Mac too", "3 items, counts as 2.4 MB"},
       {{"Open in Cloud", Plain::openTarget}, {"Remove from this Mac", Plain::cancel}}, {"Undo", "Stop"}},
      {"kept-removed", keepAt(KeepStage::kept, 3), {true, false, false}, "Kept in Cloud", "just now",
       {"Removed from this Mac: it's only in Cloud now", "Only in Cloud"},
       {{"Undo", Plain::resume}, {"Open in Cloud", Plain::openTarget}}, {"Remove from this Mac", "3 of 3 parts"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // New for every row, so the count at the end holds only this row's taps.
    Fired fired;
    // The height comes from the peek's own static function and the card is drawn exactly that
    // tall. A line added to the body without being counted there shows up as a button past the
    // bottom.
    const double h = CloudKeepPeek::height(row.keep, kCloudFacesHousing);
    auto peekShown = shown(View(CloudKeepPeek{row.keep, {kCloudFacesHousing, kWidth, FocusIn::Change::first, fired.sink()}, row.place}), h,
        "peek-keep-" + row.name + ".png");
    ui::test::Harness& peek = *peekShown;
    for (const auto& text : std::vector<std::string>{row.title, row.status, "Quarterly plans"})
      EXPECT_TRUE(peek.exists(ui::test::byText(text))) << text;
    for (const auto& text : row.shown) EXPECT_TRUE(peek.exists(ui::test::byText(text))) << text;
    for (const auto& text : row.absent) EXPECT_FALSE(peek.exists(ui::test::byText(text))) << text;
    for (const auto& [title, action] : row.buttons) {
      peek.tap(ui::test::byText(title));
      // Must stop the test, not just note a failure, because back() on an empty vector is
      // undefined.
      ASSERT_FALSE(fired.actions.empty()) << title;
      EXPECT_EQ(fired.actions.back(), ActivityAction(action)) << title;
    }
    // One action for each tap: a button that fires twice would pass the comparison of the last
    // action but fails here.
    EXPECT_EQ(fired.actions.size(), row.buttons.size());
    // Nothing is drawn past the card's bottom.
    EXPECT_LE(peek.get(ui::test::byText(row.buttons.back().first)).frame().maxY(), h);
  }
}

// Both kinds of failure go through one peek, so this checks that the title, the size and the
// button's words follow the failure while the layout holds the whole sentence.
TEST_F(CloudFaces, TheFailurePeekSaysPausedOrNotKeptAndItsSize) {
  struct Row {
    std::string name;
    CloudKeepFailed failed;
    std::string title;
    // Only whether it holds a value is used. Both sizes in the table are 2.4 MB, which is the text
    // looked for below.
    std::optional<std::string> size;
  };
  const std::vector<Row> rows = {
      {"offline", failedWith(CloudFailure::Kind::offline, 2'400'000), "Paused", "2.4 MB"},
      {"full", failedWith(CloudFailure::Kind::full, 2'400'000), "Not kept", "2.4 MB"},
      {"full-no-size", failedWith(CloudFailure::Kind::full, std::nullopt), "Not kept", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fired fired;
    const double h = CloudKeepFailPeek::height(row.failed, kCloudFacesHousing);
    auto peekShown = shown(View(CloudKeepFailPeek{row.failed, {kCloudFacesHousing, kWidth, FocusIn::Change::first, fired.sink()}}), h,
        "peek-failed-" + row.name + ".png");
    ui::test::Harness& peek = *peekShown;
    EXPECT_TRUE(peek.exists(ui::test::byText(row.title)));
    EXPECT_TRUE(peek.exists(ui::test::byText(row.failed.failure.sentence)));
    // The sentences differ in length and the height is worked out before drawing, so this shows
    // that the height leaves room for all the lines the sentence wraps to.
    EXPECT_FALSE(peek.get(ui::test::byText(row.failed.failure.sentence)).isTruncated());
    EXPECT_EQ(peek.exists(ui::test::byText("2.4 MB")), row.size.has_value());
    // Looks for the orange in the left end of the band only, away from the buttons and the body.
    EXPECT_TRUE(anyNear(peek, Box{20, 4, 230, kCloudFacesHousing.height}, 255, 159, 10, 0.1));
    peek.tap(ui::test::byText("Not now"));
    peek.tap(ui::test::byText(row.failed.failure.actionTitle));
    // The order matches the order of the taps. The peek reports openTarget for "Open Wi-Fi
    // settings" and for "Write to us" alike; it doesn't tell the listener which of the two the
    // failure carried.
    EXPECT_EQ(fired.actions, (std::vector<ActivityAction>{Plain::dismiss, Plain::openTarget}));
  }
}

TEST_F(CloudFaces, TheExportPeekAndTheRefusedDropPane) {
  struct Row {
    std::string name;
    CloudExportProgress progress;
    // The button's title changes once the export is done, from "Open" to "Show in Finder", but the
    // action it fires stays openTarget.
    std::string status, button;
  };
  const std::vector<Row> rows = {
      {"running", exportAt(CloudExportProgress::Stage::down, 1'000'000), "on its way", "Open"},
      {"stopped", exportAt(CloudExportProgress::Stage::down, 1'000'000, true), "stopped", "Open"},
      {"done", exportAt(CloudExportProgress::Stage::done, 4'000'000), "done", "Show in Finder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fired fired;
    const double h = CloudExportPeek::height(row.progress, kCloudFacesHousing);
    auto peekShown = shown(View(CloudExportPeek{row.progress, {kCloudFacesHousing, kWidth, FocusIn::Change::first, fired.sink()}}), h,
        "peek-export-" + row.name + ".png");
    ui::test::Harness& peek = *peekShown;
    EXPECT_TRUE(peek.exists(ui::test::byText("Download everything")));
    EXPECT_TRUE(peek.exists(ui::test::byText(row.status)));
    EXPECT_TRUE(peek.exists(ui::test::byText("Downloads \u203A Halvo Cloud 30 Dec 2026")));
    peek.tap(ui::test::byText(row.button));
    EXPECT_EQ(fired.actions, (std::vector<ActivityAction>{Plain::openTarget}));
    EXPECT_LE(peek.get(ui::test::byText(row.button)).frame().maxY(), h);
  }
  // Runs the refused drop once without the extra sentence and once with it. The height is asked
  // for again each time, since it depends on the pane's contents.
  for (const std::string& more : {std::string(), std::string("Halvo's developers are looking at the account.")}) {
    SCOPED_TRACE(more);
    Fired fired;
    const auto pane = lockedPane(more);
    const double h = CloudLockedPeek::height(pane, kCloudFacesHousing);
    auto peekShown = shown(View(CloudLockedPeek{pane, {kCloudFacesHousing, kWidth, FocusIn::Change::first, fired.sink()}}), h,
        more.empty() ? "peek-locked.png" : "peek-locked-more.png");
    ui::test::Harness& peek = *peekShown;
    EXPECT_TRUE(peek.exists(ui::test::byText("Keep in Cloud")));
    EXPECT_TRUE(peek.exists(ui::test::byText("Read-only")));
    EXPECT_TRUE(peek.exists(ui::test::byText(pane.sentence)));
    // With nothing more to say there must be no text view for it at all; a blank one would still
    // take up a line's space.
    EXPECT_EQ(peek.findAll(ui::test::byText(more)).size(), more.empty() ? 0u : 1u);
    peek.tap(ui::test::byText("Not now"));
    peek.tap(ui::test::byText("Download everything"));
    EXPECT_EQ(fired.actions, (std::vector<ActivityAction>{Plain::dismiss, Plain::openTarget}));
  }
}

TEST_F(CloudFaces, ApprovalChipsWrapInsideThePeekAndTheWingsKeepTheFirstWord) {
  CloudApprovalAsk ask;
  ask.requestId = "r";
  ask.browser = "Firefox Developer Edition";
  ask.near = "Lisbon, Portugal";
  // Nine words of one repeated letter each: 9 letters for the first, 10 for the second, up to 17
  // for the last, except the fifth with 400. All differ, so each chip can be found by its text,
  // and the long one can't fit on any row.
  for (int i = 0; i < 9; ++i) ask.words.push_back(std::string(i == 4 ? 400 : 9 + i, static_cast<char>('a' + i)));
  EXPECT_GE(CloudApprovalPeek::chipRows(ask.words, kWidth), 3u);
  Fired fired;
  const double h = CloudApprovalPeek::height(ask, kCloudFacesHousing, kWidth);
  auto peekShown = shown(View(CloudApprovalPeek{ask, {kCloudFacesHousing, kWidth, FocusIn::Change::first, fired.sink()}}), h,
      "peek-approval-nine-words.png");
  ui::test::Harness& peek = *peekShown;
  // The band has room for little, so it keeps the first word of the browser's name, while the
  // headline below gives the name in full.
  EXPECT_TRUE(peek.exists(ui::test::byText("Firefox")));
  EXPECT_TRUE(peek.exists(ui::test::byText("Firefox Developer Edition wants to open your Halvo Cloud")));
  EXPECT_TRUE(peek.exists(ui::test::byText("From its address: Lisbon, Portugal.")));
  for (const auto& word : ask.words) {
    const auto chip = peek.get(ui::test::byText(word));
    // The message prints 12 letters at most, so a failure on the 400-letter word stays readable.
    EXPECT_GE(chip.frame().minX(), 0) << word.substr(0, 12);
    EXPECT_LE(chip.frame().maxX(), kWidth) << word.substr(0, 12);
    EXPECT_LE(chip.frame().maxY(), h) << word.substr(0, 12);
  }
  // The oversized word is cut inside its chip; the checks above show that the chip itself stays
  // within the peek.
  EXPECT_TRUE(peek.get(ui::test::byText(ask.words[4])).isTruncated());
  // Both answers are tapped on the same peek and both arrive. The view doesn't close itself to a
  // second answer; it is the ask's stage, set from outside, that stops them, as the confirming
  // case below shows.
  peek.tap(ui::test::byText("They match"));
  peek.tap(ui::test::byText("They don't match"));
  EXPECT_EQ(fired.actions, (std::vector<ActivityAction>{Plain::allow, Plain::deny}));

  // Confirming: both answers show and fire nothing.
  ask.stage.kind = CloudApprovalAsk::Stage::Case::confirming;
  // A recorder of its own, since `fired` already holds the two answers from above.
  Fired quiet;
  ui::test::Harness confirming(onIsland(View(CloudApprovalPeek{ask, {kCloudFacesHousing, kWidth, FocusIn::Change::first, quiet.sink()}}), h),
                           {kWidth + 40, h + 24});
  confirming.advance(1);
  confirming.tap(ui::test::byText("They match"));
  EXPECT_TRUE(quiet.actions.empty());
  EXPECT_TRUE(confirming.exists(ui::test::byText("wants to open Cloud")));
}

// The approval peek by stage and by what the browser sent.
TEST_F(CloudFaces, TheApprovalPeekByStage) {
  using St = CloudApprovalAsk::Stage::Case;
  // Builds an ask with `words` numbered words, "word0", "word1" and so on, whose shared stem lets
  // the test count the chips by a partial match. Only the failed stage is given a sentence.
  auto ask = [](std::string browser, std::optional<std::string> near, int words, St stage) {
    CloudApprovalAsk a;
    a.requestId = "r";
    a.browser = std::move(browser);
    a.near = std::move(near);
    for (int i = 0; i < words; ++i) a.words.push_back(std::string("word") + std::to_string(i));
    a.stage.kind = stage;
    if (stage == St::failed) a.stage.sentence = "The tab closed before Halvo could answer it.";
    return a;
  };
  struct Row {
    std::string name;
    CloudApprovalAsk ask;
    std::string band, trailing;
    std::vector<std::string> shown, absent;
    std::size_t chips;
    // Not the same as the buttons being there: while confirming, they are drawn and tapped but
    // must fire nothing.
    bool answers;  // the two answers fire
  };
  CloudApprovalAsk noted = ask("Safari", "Leeds", 4, St::ask);
  noted.note = "Cancelled, nothing was sent.";
  // The names stress what the browser may send. Three spaces give "A browser" in the band, while
  // the headline keeps them as sent, so it begins with four spaces. A fifth word gets its chip
  // like the others, and with no words the instruction still shows.
  const std::vector<Row> rows = {
      {"three-words", ask("Chrome on Linux", "Leeds, UK", 4, St::ask), "Chrome", "wants to open Cloud",
       {"Chrome on Linux wants to open your Halvo Cloud", "From its address: Leeds, UK."}, {}, 4, true},
      {"empty-browser", ask("   ", std::nullopt, 4, St::ask), "A browser", "wants to open Cloud",
       {"    wants to open your Halvo Cloud", "Where it is wasn't sent."}, {}, 4, true},
      {"five-words", ask("Firefox", std::nullopt, 5, St::ask), "Firefox", "wants to open Cloud", {}, {}, 5, true},
      {"no-words", ask("Firefox", std::nullopt, 0, St::ask), "Firefox", "wants to open Cloud",
       {"The page shows four words. Approve it only if they're these:"}, {}, 0, true},
      {"note", noted, "Safari", "wants to open Cloud", {"Cancelled, nothing was sent."}, {}, 4, true},
      {"confirming", ask("Firefox", std::nullopt, 4, St::confirming), "Firefox", "wants to open Cloud", {}, {}, 4, false},
      {"sent", ask("Firefox", std::nullopt, 4, St::sent), "Firefox", "approved", {"Approved"}, {"They match"}, 0, false},
      {"failed", ask("Firefox", std::nullopt, 4, St::failed), "Firefox", "wants to open Cloud",
       {"The tab closed before Halvo could answer it."}, {"They match", "Firefox wants to open your Halvo Cloud"}, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fired fired;
    const double h = CloudApprovalPeek::height(row.ask, kCloudFacesHousing, kWidth);
    auto peekShown = shown(View(CloudApprovalPeek{row.ask, {kCloudFacesHousing, kWidth, FocusIn::Change::first, fired.sink()}}), h,
        "peek-approval-" + row.name + ".png");
    ui::test::Harness& peek = *peekShown;
    EXPECT_TRUE(peek.exists(ui::test::byText(row.band)));
    EXPECT_TRUE(peek.exists(ui::test::byText(row.trailing)));
    for (const auto& text : row.shown) EXPECT_TRUE(peek.exists(ui::test::byText(text))) << text;
    for (const auto& text : row.absent) EXPECT_FALSE(peek.exists(ui::test::byText(text))) << text;
    // The instruction "The page shows four words…" also contains "word", so it adds one match
    // wherever it is drawn. Four chips give 5 matches, no words give 1, and the sent and failed
    // stages, which drop the instruction with the chips, give 0.
    EXPECT_EQ(peek.findAll(ui::test::byTextContaining("word")).size(), row.chips + (row.chips || row.name == "no-words" ? 1 : 0));
    // The sent and failed stages have no answers, so this part is skipped for them, and the count
    // of actions below must then be 0.
    if (peek.exists(ui::test::byText("They match"))) {
      // The line and the answers share one row, at least 8 apart, the line whole.
      const auto line = peek.get(ui::test::byText("It can read your files until its tab closes."));
      const Rect deny = peek.get(ui::test::byText("They don't match")).frame();
      const Rect allow = peek.get(ui::test::byText("They match")).frame();
      EXPECT_FALSE(line.isTruncated());
      // The line and the buttons differ in height, so their middles are compared, with 4 points of
      // play, and not their tops.
      EXPECT_NEAR(line.frame().midY(), deny.midY(), 4);
      EXPECT_LE(line.frame().maxX() + 8, deny.minX());
      EXPECT_LE(allow.maxY(), h);
      peek.tap(ui::test::byText("They match"));
      peek.tap(ui::test::byText("They don't match"));
    }
    // Covers three cases: two answers from a live ask, none from a confirming one although both
    // buttons were tapped, and none where there was nothing to tap.
    EXPECT_EQ(fired.actions.size(), row.answers ? 2u : 0u);
    // The wings read the same words as the band.
    LiveActivity a;
    a.id = "cloud.approval";
    a.content = CloudActivity{row.ask};
    ui::test::Harness wings(onBlack(View(ActivityWings{a, kCloudFacesHousing, FocusIn::Change::first, nullptr, &faces}), 560, kCloudFacesHousing.height),
                        {560, kCloudFacesHousing.height});
    wings.advance(1);
    EXPECT_TRUE(wings.exists(ui::test::byText(row.band)));
    EXPECT_TRUE(wings.exists(ui::test::byText(row.trailing)));
  }
}

// The answers' row enters at its own step, a note above it or not: on `growing` the line
// beside the answers is still unseen just before 0.138 s and showing soon after.
TEST_F(CloudFaces, TheApprovalAnswersEnterAtTheirOwnStep) {
  // Stands beside the answers in the same row, so its opacity tells when that row enters.
  const std::string line = "It can read your files until its tab closes.";
  for (const bool withNote : {false, true}) {
    SCOPED_TRACE(withNote ? "note" : "no note");
    CloudApprovalAsk ask;
    ask.requestId = "r";
    ask.browser = "Firefox";
    ask.words = {"amber", "birch", "cedar", "delta"};
    if (withNote) ask.note = "Cancelled, nothing was sent.";
    const double h = CloudApprovalPeek::height(ask, kCloudFacesHousing, kWidth);
    // Drawn with `growing`, whose entrance runs in steps; the other tests use `first` and look
    // once it has settled. Nothing is tapped, so no sink is given.
    ui::test::Harness peek(onIsland(View(CloudApprovalPeek{ask, {kCloudFacesHousing, kWidth, FocusIn::Change::growing, nullptr}}), h),
                           Size{kWidth + 40, h + 24});
    // Just short of the step at 0.138 s. The 0.04 added later brings the time to 0.17, past it, so
    // the two readings stand on either side of the moment the row enters.
    peek.advance(0.13);
    // The line is already in the view tree and only transparent, which is why it can be fetched
    // here and its opacity must be exactly 0.
    EXPECT_EQ(peek.get(ui::test::byText(line)).opacity(), 0);
    if (withNote) {
      // The note enters before the answers. That it is already showing while the line is not
      // proves that the two have separate steps, and that the note doesn't push the answers to a
      // later one.
      EXPECT_GT(peek.get(ui::test::byText(*ask.note)).opacity(), 0);
    }
    peek.advance(0.04);
    EXPECT_GT(peek.get(ui::test::byText(line)).opacity(), 0);
  }
}

// The band's and the trailing wing's words in every stage, by the glyph runs drawn: each
// whole, the band's beside the housing in its own side and clear of every other text.
TEST_F(CloudFaces, TheApprovalWordsStandWholeBesideTheHousing) {
  using St = CloudApprovalAsk::Stage::Case;
  struct Row {
    const char* name;
    St stage;
    const char* browser;
    const char* leading;
    const char* trailing;
  };
  // One row for each stage. The confirming one also carries a longer name, "Chromium on Linux", to
  // show that the band still keeps its first word.
  const Row rows[] = {{"ask", St::ask, "Firefox", "Firefox", "wants to open Cloud"},
                      {"confirming", St::confirming, "Chromium on Linux", "Chromium", "wants to open Cloud"},
                      {"failed", St::failed, "Firefox", "Firefox", "wants to open Cloud"},
                      {"sent", St::sent, "Firefox", "Firefox", "approved"}};
  // The band's right side, in the picture's points (the island stands 20 in and 12 down).
  const double side = PeekBand::sideWidth(kWidth, kCloudFacesHousing.width);
  // The right end is 20 + 452 - 14 = 458 in the picture. The trailing word must lie between 458
  // less the side's width and 458.
  const double rightEnd = 20 + kWidth - 14, bandTop = 12;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CloudApprovalAsk ask;
    ask.requestId = "r";
    ask.browser = row.browser;
    ask.words = {"maple", "river", "stone", "cloud"};
    ask.stage.kind = row.stage;
    if (row.stage == St::failed) ask.stage.sentence = "The tab closed before Halvo could answer it.";
    const double h = CloudApprovalPeek::height(ask, kCloudFacesHousing, kWidth);
    auto peek = shown(View(CloudApprovalPeek{ask, {kCloudFacesHousing, kWidth, FocusIn::Change::first, nullptr}}), h,
                      std::string("peek-approval-band-") + row.name + ".png");
    // What was really painted, text by text with its ink. A view's frame can be right while its
    // glyphs are cut or spill over, so this test doesn't rely on frames.
    const auto drawn = peek->drawnTexts();
    // Finds the first drawn text that matches exactly, or end() if there is none. The results
    // point into `drawn`, which must stay unchanged while they are used.
    const auto at = [&](const char* text) {
      return std::find_if(drawn.begin(), drawn.end(), [&](const DrawnText& t) { return t.text == text; });
    };
    const auto word = at(row.trailing), lead = at(row.leading);
    // These two stop the test when a word is missing, because the lines below dereference the
    // iterators.
    ASSERT_NE(word, drawn.end());
    ASSERT_NE(lead, drawn.end());
    EXPECT_TRUE(word->whole());
    EXPECT_TRUE(lead->whole());
    EXPECT_GE(word->ink().minX(), rightEnd - side - 0.5) << "into the housing";
    EXPECT_LE(word->ink().maxX(), rightEnd + 0.5);
    EXPECT_GE(word->ink().minY(), bandTop);
    EXPECT_LE(word->ink().maxY(), bandTop + kCloudFacesHousing.height) << "below the band";
    for (const auto& t : drawn) {
      // Every text stays above the body's foot margin, however many lines the name takes.
      EXPECT_LE(t.ink().maxY(), bandTop + h - 16) << t.text;
      // Skips the word itself by its address, not by its text, so a second copy of the same words
      // would still be checked for overlap.
      if (&t == &*word) continue;
      // Compared line by line: the box around a wrapped text also covers the blank space beside
      // its short lines, and would report overlaps where nothing is drawn.
      for (const auto& l : t.lines) EXPECT_FALSE(l.intersects(word->ink())) << t.text;
    }

    LiveActivity a;
    a.id = "cloud.approval";
    a.content = CloudActivity{ask};
    ui::test::Harness wings(onBlack(View(ActivityWings{a, kCloudFacesHousing, FocusIn::Change::first, nullptr, &faces}), 560,
                                    kCloudFacesHousing.height),
                            {560, kCloudFacesHousing.height});
    wings.advance(1);
    const auto wing = wings.drawn(row.trailing);
    ASSERT_TRUE(wing);
    EXPECT_TRUE(wing->whole());
  }

  // The word gives way to 0.85 of its size and no further: beside a housing that leaves
  // less room than that it is cut at 0.85, as tall as a word of 0.85 is.
  CloudApprovalAsk ask;
  ask.requestId = "r";
  ask.browser = "Firefox";
  // Draws the band beside a housing of the given width and returns the trailing word as painted.
  // Only the band is read, so a fixed card height of 200 does instead of the peek's own, with the
  // canvas 24 taller as onIsland() needs.
  const auto bandWord = [&](double housingWidth) {
    const IslandHousing housing{housingWidth, kCloudFacesHousing.height, kCloudFacesHousing.radius};
    ui::test::Harness h(onIsland(View(CloudApprovalPeek{ask, {housing, kWidth, FocusIn::Change::first, nullptr}}), 200),
                        {kWidth + 40, 224});
    h.advance(1);
    return h.drawn("wants to open Cloud");
  };
  // The housing that leaves a band side of `side` points.
  const auto housingFor = [](double room) { return kWidth - 2 * (room + 20) + 14; };
  // The 1000 is far more than the words take, so this is their full width on one line, from which
  // the two tight housings are worked out.
  const double need = measuredTextWidth("wants to open Cloud", WingType::wingNote, 1000);
  // If the words were 100 wide, `least` would leave 0.86 × 100 + 1 = 87 points, from a housing of
  // 452 - 2 × 107 + 14 = 252, just enough for the 85 they take at 0.85. `narrow` would leave 70,
  // too little even then, so the words must be cut. `roomy` has a housing of no width and shows
  // them at full size.
  const auto roomy = bandWord(0), least = bandWord(housingFor(need * 0.86 + 1)), narrow = bandWord(housingFor(need * 0.7));
  ASSERT_TRUE(roomy && least && narrow);
  EXPECT_TRUE(roomy->whole());
  EXPECT_TRUE(least->whole()) << "at 0.85 it still fits";
  EXPECT_FALSE(narrow->whole());
  // Height shows the scale even when the width is cut. Had the word kept shrinking to fit the
  // narrow side, its ink would be lower than 0.85 of the roomy one's.
  EXPECT_NEAR(narrow->ink().height(), roomy->ink().height() * 0.85, 1) << "cut at 0.85 of its size, not smaller";
}

}  // namespace
}  // namespace halvo
