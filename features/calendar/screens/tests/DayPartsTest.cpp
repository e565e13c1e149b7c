// The day's timeline: events as blocks in their hours, overlapping ones side by side, a
// tapped block handed back; and the day's heading.
#include "features/calendar/screens/DayParts.hpp"

#include <gtest/gtest.h>

#include "features/calendar/CalendarDay.hpp"
#include "features/calendar/screens/tests/CalendarPageFixture.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using calendartest::artifact;
using calendartest::kNow;

MeetingManager::EventInfo timed(std::string id, double start, double minutes) {
  MeetingManager::EventInfo e;
  e.id = id;
  e.title = id;
  e.start = start;
  e.end = start + minutes * 60;
  return e;
}

TEST(DayTimelineBlocks, OverlappingEventsShareTheWidthAndOthersTakeItAll) {
  const double day = CalendarDay::dayStart(kNow);
  const double ten = day + 10 * 3600;
  struct Case {
    const char* name;
    std::vector<MeetingManager::EventInfo> events;
    bool sideBySide;
  } cases[] = {
      {"overlapping", {timed("review", ten, 30), timed("planning", ten + 600, 30)}, true},
      {"back to back", {timed("review", ten, 60), timed("planning", ten + 3600, 60)}, false},
      // Drawn at least 18 points tall, a half hour reaches into the next: they part.
      {"half hours back to back", {timed("review", ten, 30), timed("planning", ten + 1800, 30)}, true},
      {"one inside the other", {timed("review", ten, 120), timed("planning", ten + 1800, 30)}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tapped;
    test::Harness h(View(DayTimeline{day, c.events, 19, [&tapped](const MeetingManager::EventInfo& e) { tapped.push_back(e.id); }})
                        .padding(12)
                        .background(Shape::rect().fill(Color(0.08, 0.08, 0.09, 1))),
                    Size{420, 230});
    h.settle();
    const auto a = h.find(test::byId(ViewId("review"))), b = h.find(test::byId(ViewId("planning")));
    ASSERT_TRUE(a && b) << c.name << "\n" << h.tree();
    const Rect fa = a.frame(), fb = b.frame();
    const bool apart = fa.maxX() <= fb.minX() || fb.maxX() <= fa.minX();
    EXPECT_EQ(apart, c.sideBySide) << c.name;
    if (c.sideBySide) {
      EXPECT_GT(std::min(fa.width(), fb.width()), 100) << c.name << ": each keeps half the width";
    } else {
      EXPECT_NEAR(fa.width(), fb.width(), 0.5) << c.name;
      EXPECT_GT(fa.width(), 300) << c.name << ": the whole width";
    }
    EXPECT_LT(fa.minY(), fb.minY()) << c.name << ": the later start lies lower";
    h.writePNG(artifact(std::string("timeline-") + (c.sideBySide ? "side-by-side-" : "stacked-") + std::to_string(&c - cases)));
    h.tap(test::byText("planning"));
    EXPECT_EQ(tapped, std::vector<std::string>{"planning"}) << c.name;
  }
}

// A tappable block is a pressable button: its help offers to edit what can be edited, and
// the press shrinks it a little.
TEST(DayTimelineBlocks, ATappableBlockSaysWhatAClickDoesAndGivesUnderThePress) {
  const double day = CalendarDay::dayStart(kNow);
  const double ten = day + 10 * 3600;
  auto manual = timed("standup", ten, 30), synced = timed("review", ten + 3600, 30), other = timed("holiday", ten + 7200, 30);
  manual.isManual = true;
  synced.ekID = "ek-1";
  test::Harness h(View(DayTimeline{day, {manual, synced, other}, 19, [](const MeetingManager::EventInfo&) {}}), Size{420, 230});
  h.settle();
  EXPECT_EQ(h.get(test::byId(ViewId("standup"))).helpText(), "Edit standup");
  EXPECT_EQ(h.get(test::byId(ViewId("review"))).helpText(), "Edit review");
  EXPECT_EQ(h.get(test::byId(ViewId("holiday"))).helpText(), "holiday");
  h.press(test::byText("review"));
  h.advance(0.5);
  EXPECT_NEAR(h.get(test::byText("review")).scale(), 0.97, 1e-3);
  h.release();
  h.advance(0.5);
  EXPECT_NEAR(h.get(test::byText("review")).scale(), 1, 1e-3);
}

TEST(DayHeadingWords, TheWeekdayAndTheDayNumber) {
  test::Harness h(View(DayHeading{kNow, true}), Size{200, 40});
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("Wednesday")));
  EXPECT_TRUE(h.exists(test::byText("4")));
}

}  // namespace
}  // namespace halvo
