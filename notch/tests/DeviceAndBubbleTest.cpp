// The battery marks, the device peek and the activity bubble: drawn offscreen into
// $HALVO_ARTIFACT_DIR/faces/ and probed for the colours and words each state shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "notch/faces/ActivityBubble.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/DeviceMarks.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "notch/tests/FaceArtifacts.hpp"
#include "quorvokit/QuorvoApp.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace std::chrono;

std::string deviceAndBubbleArtifact(const std::string& name) { return faceArtifact(name); }

// Expected channels come as 0 to 255 and are scaled to the 0 to 1 range of Color before comparing.
// The tolerance of 0.08 allows about 20 steps out of 255 in each channel, and alpha is not looked
// at.
bool near(Color c, double r, double g, double b, double tol = 0.08) {
  return std::abs(c.r - r / 255) < tol && std::abs(c.g - g / 255) < tol && std::abs(c.b - b / 255) < tol;
}
// Samples the rectangle every half point, so the result is a number of samples, not of points: 60
// by 40 points give 120 times 80, or 9600 samples. The far edges are left out, so two rectangles
// side by side share no sample.
int count(ui::test::Harness& h, Rect r, double red, double green, double blue) {
  int n = 0;
  for (double x = r.minX(); x < r.maxX(); x += 0.5)
    for (double y = r.minY(); y < r.maxY(); y += 0.5) n += near(h.pixel(x, y), red, green, blue);
  return n;
}

View deviceAndBubbleOnBlack(View v, double w, double h) { return v.frame(w, h).background(View(Palette::black)); }

LiveActivity activity(ActivityContent content) {
  LiveActivity a;
  a.id = "a";
  a.content = std::move(content);
  return a;
}

// The order is left ear, right ear, case, single level; an empty optional, written {} or nullopt,
// stands for no reading. Kind and name are fixed, so tests can look for the words Buds Pro.
BatteryDevice buds(std::optional<int> l, std::optional<int> r, std::optional<int> c, std::optional<int> single = {}) {
  return BatteryDevice{"aa", "Buds Pro", "airpods", "", l, r, c, single, ""};
}

TEST(DeviceMarks, BudsKindsAndLevelsFollowTheReading) {
  using Bud = DeviceLevels::Bud;
  // An ear or case without a reading is left out of the list instead of being listed as zero, and
  // a lone single level adds no entry.
  EXPECT_EQ(DeviceLevels::buds(buds(80, 19, std::nullopt)), (std::vector<Bud>{{"L", 80}, {"R", 19}}));
  EXPECT_EQ(DeviceLevels::buds(buds(std::nullopt, 70, 40)), (std::vector<Bud>{{"R", 70}, {"Case", 40}}));
  EXPECT_TRUE(DeviceLevels::buds(buds({}, {}, {}, 55)).empty());
  // A single level wins even when an ear is lower: 90 here, not 19. Without it, 19 comes out of
  // 80, 19 and 50, and the case counts when nothing else has a reading.
  EXPECT_EQ(deviceLevel(buds(80, 19, 50, 90)), 90);
  EXPECT_EQ(deviceLevel(buds(80, 19, 50)), 19);
  EXPECT_EQ(deviceLevel(buds({}, {}, 50)), 50);
  EXPECT_EQ(deviceLevel(buds({}, {}, {})), std::nullopt);
  // The limit excludes 20 itself, and a true second argument forces red at any level, even 100.
  EXPECT_FALSE(DeviceLevels::isRed(20, false));
  EXPECT_TRUE(DeviceLevels::isRed(19, false));
  EXPECT_TRUE(DeviceLevels::isRed(100, true));
  const struct {
    std::string kind;
    Glyph glyph;
  } kinds[] = {{"airpods", Glyph::earbuds}, {"headphones", Glyph::headphones}, {"mouse", Glyph::mouse},
               {"keyboard", Glyph::keyboard}, {"trackpad", Glyph::laptop}, {"speaker", Glyph::wifi}};
  for (const auto& k : kinds) EXPECT_EQ(DeviceGlyph::glyph(deviceKindOf(k.kind)), k.glyph) << k.kind;
}

TEST(DeviceMarks, LevelsDrawRedBelowTwentyAndTheirWords) {
  // L 80 white, R 19 red.
  ui::test::Harness two(deviceAndBubbleOnBlack(DeviceLevels{buds(80, 19, std::nullopt), false, false}, 120, 60), {120, 60});
  two.settle();
  EXPECT_TRUE(two.writePNG(deviceAndBubbleArtifact("device-levels.png")));
  EXPECT_TRUE(two.exists(ui::test::byText("L 80%")));
  EXPECT_TRUE(two.exists(ui::test::byText("R 19%")));
  // The 120-point frame is split at x 60, so each ring is counted in its own half. The left half
  // must hold no red sample at all, while the right needs more than ten, so a few stray edge
  // pixels cannot pass for a ring.
  EXPECT_EQ(count(two, {0, 0, 60, 40}, 255, 69, 58), 0) << "the left ring is red";
  EXPECT_GT(count(two, {60, 0, 60, 40}, 255, 69, 58), 10) << "the right ring is not red";
  // Low: every level red.
  ui::test::Harness low(deviceAndBubbleOnBlack(DeviceLevels{buds(80, 90, std::nullopt), true, false}, 120, 60), {120, 60});
  low.settle();
  // 80 is well above the limit of 20, so red in the left half can only come from the low flag.
  EXPECT_GT(count(low, {0, 0, 60, 40}, 255, 69, 58), 10);
  // A single level shows only its figure; buds hide it; nothing reads "No battery reading yet".
  ui::test::Harness single(deviceAndBubbleOnBlack(DeviceLevels{buds({}, {}, {}, 55), false, true}, 120, 30), {120, 30});
  single.settle();
  EXPECT_TRUE(single.exists(ui::test::byText("55%")));
  ui::test::Harness both(deviceAndBubbleOnBlack(DeviceLevels{buds(60, 70, {}, 55), false, false}, 120, 60), {120, 60});
  both.settle();
  EXPECT_FALSE(both.exists(ui::test::byText("55%")));
  ui::test::Harness none(deviceAndBubbleOnBlack(DeviceLevels{buds({}, {}, {}), false, false}, 200, 30), {200, 30});
  none.settle();
  EXPECT_TRUE(none.exists(ui::test::byText("No battery reading yet")));
}

TEST(DeviceMarks, ThePeekSaysConnectedOrLowBatteryAndOffersNoButton) {
  // The right ear reads 12 in the low run and 64 in the connected one. With 80 and 50 beside it,
  // no level in the connected run falls under 20, so no red is expected there.
  for (const bool low : {false, true}) {
    const ActivityContent::Device flash{buds(80, low ? 12 : 64, 50),
                                        low ? ActivityContent::Device::Event::low : ActivityContent::Device::Event::connected};
    ui::test::Harness h(deviceAndBubbleOnBlack(ActivityPeek{activity(flash), {{200, 32, 10}, 460, FocusIn::Change::first, nullptr}}, 460, 120),
                    {460, 120});
    h.advance(0.8);
    EXPECT_TRUE(h.writePNG(deviceAndBubbleArtifact(low ? "peek-device-low-levels.png" : "peek-device-connected-levels.png")));
    EXPECT_TRUE(h.exists(ui::test::byText(low ? "low battery" : "connected")));
    EXPECT_TRUE(h.exists(ui::test::byText("Buds Pro")));
    EXPECT_TRUE(h.exists(ui::test::byText("Case 50%")));
    EXPECT_FALSE(h.exists(ui::test::byTypeName("ButtonImpl"))) << "the device peek has a button";
    // One comparison checks both runs: more than ten red samples must be found when low is true,
    // and must not be when it is false. The probe starts at y 40, so the strip above it is not
    // counted.
    EXPECT_EQ(count(h, {0, 40, 460, 80}, 255, 69, 58) > 10, low) << "low turns every level red";
  }
}

TEST(DeviceMarks, TheBatteryFillGrowsToItsLevelAndSaysWhatItShows) {
  // The percentage is held to 0 to 100 before it becomes a width: 150 gives the full 14.6 and -3
  // gives 0. With false as the second argument, 50 percent gives 0.73, a twentieth of the full
  // width, which is compared with a margin because the product need not be exact.
  EXPECT_DOUBLE_EQ(BatteryMark::fillWidth(150, true), 14.6);
  EXPECT_DOUBLE_EQ(BatteryMark::fillWidth(-3, true), 0);
  EXPECT_NEAR(BatteryMark::fillWidth(50, false), 0.73, 1e-9);
  // The spoken label repeats the reading as given, without the limit the fill width applies: 150
  // stays 150.
  EXPECT_EQ(BatteryMark::accessibilityLabel(150, true), "Charging, 150 percent");
  EXPECT_EQ(BatteryMark::accessibilityLabel(19, false), "Unplugged, 19 percent");
  // Being plugged in outranks a low level: 19 percent is red on battery but green on power.
  struct Case {
    int percent;
    bool plugged;
    double r, g, b;
  } cases[] = {{19, false, 255, 69, 58}, {19, true, 48, 209, 88}, {84, true, 48, 209, 88}};
  for (const auto& c : cases) {
    ui::test::Harness h(deviceAndBubbleOnBlack(BatteryMark{c.percent, c.plugged}, 26, 26), {26, 26});
    // Time must pass before probing so that the fill has grown. The probe stays near the mark's
    // left end, because a 19 percent fill covers only a short stretch there.
    h.advance(2);
    EXPECT_GT(count(h, {4, 10, 4, 6}, c.r, c.g, c.b), 2) << c.percent << (c.plugged ? " plugged" : "");
    if (c.percent == 84) {
      EXPECT_TRUE(h.writePNG(deviceAndBubbleArtifact("battery-mark-charging.png")));
    }
  }
}

// Every kind's bubble, on a 36-point circle.
TEST(ActivityBubble, EveryKindShowsOneMarkWithNoTextAndNoControl) {
  // A fixed midnight keeps the due, timer and notice entries independent of the day the test runs.
  const Date start = Date(sys_days(year_month_day(year(2026), month(1), day(1))));
  using Download = ActivityContent::Download;
  // Each entry is checked alone and then drawn into the shared picture, so a new kind needs only a
  // line here; its name identifies it in a failure message.
  const std::vector<std::pair<std::string, ActivityContent>> kinds = {
      {"download", Download{"r.pdf", Download::State::running, 42, 100, {}, {}}},
      {"download-finished", Download{"r.pdf", Download::State::finished, 1, 0, {}, {}}},
      {"volume", ActivityContent::Volume{{0.6, false}}},
      {"charging", ActivityContent::Charging{40, true}},
      {"battery", ActivityContent::Charging{40, false}},
      {"device-low", ActivityContent::Device{buds(10, 10, {}), ActivityContent::Device::Event::low}},
      {"due", ActivityContent::TaskDue{"r", "Milk", start, ""}},
      {"timer", ActivityContent::Countdown{TimerPhase::work, 1500, start + seconds(600), 0}},
      {"recording", ActivityContent::QuorvoRecording{ActivityContent::QuorvoRecording::App::parlo, BeaconState::paused(5)}},
      {"parlo-filed", ActivityContent::ParloFiled{"Standup"}},
      {"zeruzi-done", ActivityContent::ZeruziDone{false}},
      {"notice", TeamNotice{"n", "Freeze", start, {}}},
      {"listening", ActivityContent::Listening{}},
      {"review", ActivityContent::ReviewNudge{}},
  };
  std::vector<View> row;
  for (const auto& [name, content] : kinds) {
    ui::test::Harness h(View(ActivityBubble{activity(content)})
                        .frame(36, 36)
                        .background(Shape::circle().fill(Palette::black))
                        .frame(40, 40)
                        .background(View(Color{0.28, 0.30, 0.36, 1})),
                    {40, 40});
    h.advance(0.5);
    EXPECT_FALSE(h.exists(ui::test::byTypeName("ButtonImpl"))) << name;
    EXPECT_FALSE(h.exists(ui::test::byTypeName("TextImpl"))) << name;
    row.push_back(View(ActivityBubble{activity(content)}).frame(36, 36).background(Shape::circle().fill(Palette::black)));
  }
  // Each mark takes 36 points plus a gap of 8, and the padding adds 16 where the last gap is
  // missing, hence 8 + 44 for each kind: 624 points for 14 kinds. The height is 36 plus twice 8.
  ui::test::Harness all(HStack(VAlign::center, 8, row).padding(8).background(View(Color{0.28, 0.30, 0.36, 1})),
                    {8 + 44.0 * kinds.size(), 52});
  all.advance(0.5);
  EXPECT_TRUE(all.writePNG(deviceAndBubbleArtifact("bubbles.png")));
  // The download ring is white in the bubble (cyan in the wings); finished, it is full.
  EXPECT_TRUE(ActivityBubble::downloadFraction(Download{"r", Download::State::finished, 0, 0, {}, {}}) == 1.0);
  // With a total of 0 there is nothing to divide by, so a running download has no fraction,
  // although 5 bytes have come in. A finished one ignores the sizes, which is why 0 of 0 above
  // still reads 1.
  EXPECT_EQ(ActivityBubble::downloadFraction(Download{"r", Download::State::running, 5, 0, {}, {}}), std::nullopt);
}

// The volume's waves fill by level over a faint copy; the body is always lit.
TEST(ActivityBubble, TheVolumeGlyphFillsByItsLevel) {
  // Draws the glyph at one level and returns how many half-point samples are bright. The cut at
  // 0.6 is there to leave out the faint copy, so only the body and the filled part of the waves
  // are counted.
  auto lit = [](double level) {
    ui::test::Harness b(View(levelGlyphMark(Glyph::volume, level, 60, Font::light, Palette::ink))
                        .frame(60, 60)
                        .background(View(Palette::black)),
                    {60, 60});
    b.settle();
    if (level == 0.5) {
      EXPECT_TRUE(b.writePNG(deviceAndBubbleArtifact("volume-glyph-half.png")));
    }
    int n = 0;
    for (double x = 0; x < 60; x += 0.5)
      for (double y = 0; y < 60; y += 0.5) n += b.pixel(x, y).r > 0.6;
    return n;
  };
  // Level 0 leaves just the body and serves as the baseline. A level above 1 must draw exactly
  // like 1, and NaN exactly like 0, so a bad reading can neither overfill the glyph nor blank it.
  const int none = lit(0), half = lit(0.5), full = lit(1), over = lit(3), nan = lit(NAN);
  EXPECT_GT(none, 0) << "the speaker's body is not lit";
  EXPECT_GT(half, none);
  EXPECT_GT(full, half);
  EXPECT_EQ(over, full);
  EXPECT_EQ(nan, none);
}

TEST(ActivityBubble, TheMeetingCalendarIsOrangeFromTwoMinutesBeforeUntilTheEnd) {
  // This harness is built only for its clock. The cases rely on the later harnesses starting at
  // the same wall time; one second of difference would push the 121 and 120 second cases across
  // the limit.
  ui::test::Harness h(View(Color::clear()), {10, 10});
  const Date now = h.clock().wallNow();
  // Each pair sits one second apart on either side of a limit. Orange begins at exactly 120
  // seconds before the start. The meeting lasts 1800 seconds, so at -1800 it ends right now and is
  // no longer orange, while at -1799 one second is left.
  const struct {
    seconds toStart;
    bool orange;
  } cases[] = {{seconds(121), false}, {seconds(120), true}, {seconds(-1800), false}, {seconds(-1799), true}};
  for (const auto& c : cases) {
    // A 30-minute meeting starting `toStart` from now.
    const Meeting m{"Review", now + c.toStart, now + c.toStart + minutes(30), {}, {}};
    ui::test::Harness b(View(ActivityBubble{activity(m)}).frame(20, 20).background(View(Palette::black)), {20, 20});
    b.settle();
    // Orange ink: strong red, middling green, little blue (antialiased edges included).
    int orange = 0, white = 0;
    for (double x = 0; x < 20; x += 0.5)
      for (double y = 0; y < 20; y += 0.5) {
        const auto px = b.pixel(x, y);
        // Green and blue are judged as shares of red, not as fixed values: an edge pixel blended
        // with black dims all channels alike and keeps its proportions. White differs in that its
        // blue stays above 0.8 of red, so no sample can count as both.
        orange += px.r > 0.5 && px.b < 0.2 * px.r && px.g > 0.35 * px.r && px.g < 0.8 * px.r;
        white += px.r > 0.5 && px.b > 0.8 * px.r;
      }
    EXPECT_EQ(orange > 3, c.orange) << c.toStart.count() << " orange " << orange << " white " << white;
    EXPECT_EQ(white > 3, !c.orange) << c.toStart.count();
  }
}

}  // namespace
}  // namespace halvo
