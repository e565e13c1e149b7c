// The open panel's meeting banner: its countdown and live window around the start, the
// buttons each state and each given action bring, and the strip drawn.
#include "features/calendar/screens/MeetingBanner.hpp"

#include <gtest/gtest.h>

#include "features/calendar/screens/tests/CalendarPageFixture.hpp"
#include "platform/Observation.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using std::chrono::seconds;

constexpr const char* kRecord = "Record this meeting in Parlo";
constexpr const char* kCheck = "Quick camera and mic check before you join";

TEST(MeetingBanner, CountdownAndLiveWindowAroundTheStart) {
  const Date now = Date{} + std::chrono::hours(24 * 365 * 56);
  const struct {
    int ahead;  // seconds from now to the start
    const char* words;
    bool live;
  } cases[] = {{5400, "in 90 min", false}, {180, "in 3 min", false}, {121, "in 2 min", false},
               {120, "in 2 min", true},    {60, "in 1 min", true},   {59, "Starting now", true},
               {0, "In progress", true},   {-1799, "In progress", true},
               {-1800, "In progress", false}};  // after the end: still "In progress", no longer live
  for (const auto& c : cases) {
    const Meeting m{"Design review", now + seconds(c.ahead), now + seconds(c.ahead + 1800), std::nullopt, "#3478F6"};
    EXPECT_EQ(MeetingBanner::countdownText(m.start, now), c.words) << c.ahead;
    EXPECT_EQ(MeetingBanner::isLive(m, now), c.live) << c.ahead;
  }
}

// A banner for a meeting starting `ahead` seconds after the host clock's first now.
struct BannerAt {
  int ahead = 0;
  bool record = true, check = true;
  std::vector<std::string>* calls = nullptr;
  std::shared_ptr<std::optional<Date>> anchor = std::make_shared<std::optional<Date>>();
  View body(Ctx& ctx) const {
    if (!*anchor) *anchor = ctx.clock().wallNow();
    const Date start = **anchor + seconds(ahead);
    auto* out = calls;
    MeetingBanner b{Meeting{"Design review", start, start + seconds(1800), std::nullopt, "#3478F6"},
                    [out] { out->push_back("join"); }, nullptr, nullptr};
    if (check) b.onCameraCheck = [out] { out->push_back("check"); };
    if (record) b.onRecord = [out] { out->push_back("record"); };
    return View(b).frame(480, std::nullopt);
  }
};

TEST(MeetingBanner, ButtonsFollowTheLiveWindowAndTheGivenActions) {
  const struct {
    const char* name;
    int ahead;
    bool record, check;
    bool showsRecord, showsCheck;
  } cases[] = {
      {"three minutes ahead", 180, true, true, false, true},
      {"live", 60, true, true, true, true},
      {"live, Parlo cannot record", 60, false, true, false, true},
      {"neither action", 60, false, false, false, false},
      {"after the end", -1800, true, true, false, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    test::Harness h(View(BannerAt{c.ahead, c.record, c.check, &calls}).padding(10).background(Color::black()), Size{500, 64});
    h.settle();
    EXPECT_EQ(h.exists(test::byLabel(kRecord)), c.showsRecord) << c.name;
    EXPECT_EQ(h.exists(test::byLabel(kCheck)), c.showsCheck) << c.name;
    ASSERT_TRUE(h.exists(test::byText("Join"))) << c.name;
    h.tap(test::byText("Join"));
    if (c.showsCheck) h.tap(test::byLabel(kCheck));
    if (c.showsRecord) h.tap(test::byLabel(kRecord));
    std::vector<std::string> want{"join"};
    if (c.showsCheck) want.push_back("check");
    if (c.showsRecord) want.push_back("record");
    EXPECT_EQ(calls, want) << c.name;
  }
}

// Mounts its banner only once the test says so, at a moment off the clock's 15-s boundaries.
struct Later : platform::Observable {
  platform::Published<bool> shown{false};
};
struct ShownLater {
  std::shared_ptr<Later> later;
  BannerAt banner;
  View body(Ctx&) const {
    return later->shown.get() ? View(banner).padding(10).background(Color::black()) : View(Color::black());
  }
};

TEST(MeetingBanner, TheStripRedrawsEveryFifteenSecondsFromItsBuildAndIsFortyFourPointsHigh) {
  std::vector<std::string> calls;
  auto later = std::make_shared<Later>();
  test::Harness h(View(ShownLater{later, BannerAt{125, true, true, &calls}}), Size{500, 64});
  h.advance(7);
  later->shown.set(true);
  // Built 125 s ahead: not live yet; the window opens 5 s later, on the clock's boundary, and the
  // record button comes with the first firing after it.
  h.settle();
  ASSERT_TRUE(h.writePNG(calendartest::artifact("meeting-banner")));
  EXPECT_TRUE(h.exists(test::byText("in 2 min")));
  EXPECT_FALSE(h.exists(test::byLabel(kRecord)));
  h.advance(8);
  h.settle();
  EXPECT_FALSE(h.exists(test::byLabel(kRecord))) << "no redraw on the clock's own 15-s boundary";
  h.advance(6);
  h.settle();
  EXPECT_FALSE(h.exists(test::byLabel(kRecord))) << "nothing changes between firings";
  EXPECT_TRUE(h.exists(test::byText("in 2 min")));
  h.advance(1);
  h.settle();
  EXPECT_TRUE(h.exists(test::byLabel(kRecord))) << "the firing 15 s after the build finds it live";
  EXPECT_TRUE(h.exists(test::byText("in 1 min")));
  ASSERT_TRUE(h.writePNG(calendartest::artifact("meeting-banner-live")));
  // The strip's 1-point border lies on its 44-point edge: the row above it stays black.
  EXPECT_GT(h.pixel(250, 10).r, 0.02);
  EXPECT_LT(h.pixel(250, 9).r, 0.01);
  EXPECT_GT(h.pixel(250, 53).r, 0.02);
  EXPECT_LT(h.pixel(250, 54).r, 0.01);
}

}  // namespace
}  // namespace halvo
